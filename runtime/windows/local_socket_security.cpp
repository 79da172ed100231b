/*
 * Finds a folder for Unix sockets that belongs to the current user, asks the kernel who is at the
 * other end of a connection, and makes and compares session tokens. The methods share no state and
 * can be called in any order. A folder that cannot be had comes back empty, an unknown process as
 * 0, and a failed check as false.
 */
#include "runtime/windows/local_socket_security.h"

#include "runtime/log/log.h"
#include "runtime/paths/standard_paths.h"
#include "runtime/windows/multi_window_log_tag.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>

#include <array>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr int kTokenBytes = 32;

QString folderName()
{
    const QString name = QCoreApplication::applicationName();
    // With an empty name the socket folder would be the runtime folder itself.
    return name.isEmpty() ? u"Nolk"_s : name;
}

// The runtime folder counts only when it is really ours: a directory of this user, not a link.
bool usableRuntimeDirectory(const QString &path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    struct stat st { };
    // lstat() describes a link itself, where stat() would follow it and let a link to a directory
    // pass the test below.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

} // namespace

QString LocalSocketSecurity::privateSocketFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (usableRuntimeDirectory(runtime)) {
        const QString folder = QDir::cleanPath(runtime) + u'/' + folderName();
        if (StandardPaths::ensurePrivateDirectory(folder))
            return folder;
    }
    const QString support = StandardPaths::applicationSupport();
    if (!support.isEmpty()) {
        const QString folder = support + u"/sockets"_s;
        if (StandardPaths::ensurePrivateDirectory(folder))
            return folder;
    }
    Log::error(kMultiWindowLogTag, u"no private folder for the window socket"_s);
    return {};
}

bool LocalSocketSecurity::peerIsSameUser(qintptr socketDescriptor)
{
    if (socketDescriptor < 0)
        return false;
    struct ucred credentials { };
    socklen_t length = sizeof(credentials);
    // The kernel fills in these credentials, not the peer. A short answer is refused because it
    // would leave zeros in the struct, and uid 0 is root.
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || length != sizeof(credentials))
        return false;
    return credentials.uid == ::getuid();
}

qint64 LocalSocketSecurity::peerProcessId(qintptr socketDescriptor)
{
    if (socketDescriptor < 0)
        return 0;
    struct ucred credentials { };
    socklen_t length = sizeof(credentials);
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || length != sizeof(credentials))
        return 0;
    return credentials.pid;
}

QByteArray LocalSocketSecurity::newSessionToken()
{
    // 32 bytes are eight 32-bit words, which toHex() turns into 64 characters.
    std::array<quint32, kTokenBytes / sizeof(quint32)> words {};
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    return QByteArray(reinterpret_cast<const char *>(words.data()), kTokenBytes).toHex();
}

bool LocalSocketSecurity::tokensEqual(QByteArrayView expected, QByteArrayView presented)
{
    // Two empty views would otherwise compare as equal, since the loop below would not run.
    if (expected.isEmpty())
        return false;
    // Walk the expected length whatever was presented, so timing tells nothing about the prefix.
    unsigned char difference = expected.size() == presented.size() ? 0 : 1;
    // Differences pile up through the OR and there is no early exit: "a1" against "a3" leaves 2. A
    // missing byte counts as zero, and the unequal length has already set the result to false.
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const char other = i < presented.size() ? presented[i] : char(0);
        difference |= static_cast<unsigned char>(expected[i] ^ other);
    }
    return difference == 0;
}

} // namespace nolk
