/*
 * Starts window processes and passes each its bootstrap values over an inherited pipe. The
 * starting side encodes the values as one map, writes it whole and closes the write end before the
 * child exists; the child takes the descriptor's number from its environment, reads to the end and
 * decodes strictly, so it gets a complete bootstrap or nothing. Both sides must agree on the
 * variable, the map's keys and descriptors starting at 3.
 */
#include "runtime/windows/window_process_launcher.h"

#include "runtime/log/log.h"
#include "runtime/windows/multi_window_log_tag.h"

#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QVariantMap>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Far more than a bootstrap needs, and well inside one pipe buffer.
constexpr qsizetype kMaxBootstrapBytes = 4096;

// A write may take only part of the bytes, so the loop goes on from what was accepted; an
// interrupted call is retried without advancing.
bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

// Ends at end of file, which comes only when no write end is open any more. The descriptor stays
// open for the caller to close.
std::optional<QByteArray> readPipe(int fd)
{
    struct stat st { };
    // A number can name an open descriptor that is something else; only a pipe is read.
    if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode))
        return std::nullopt;
    QByteArray bytes;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return bytes;
        bytes.append(buffer, n);
        // Exactly 4096 bytes pass, and one more fails.
        if (bytes.size() > kMaxBootstrapBytes)
            return std::nullopt;
    }
}

} // namespace

QByteArray WindowBootstrap::encode() const
{
    return StandardMessageCodec::encode(QVariantMap {
        {u"server"_s, serverName},
        {u"token"_s, token},
        {u"windowId"_s, windowId},
        {u"shown"_s, visibility == WindowVisibility::Shown},
    });
}

// A missing key gives an invalid variant, whose type matches none of those asked for, so absent
// and mistyped fields fail alike.
std::optional<WindowBootstrap> WindowBootstrap::decode(const QByteArray &bytes)
{
    const std::optional<QVariant> value = StandardMessageCodec::decode(bytes);
    if (!value || value->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value->toMap();
    const QVariant server = map.value(u"server"_s);
    const QVariant token = map.value(u"token"_s);
    const QVariant windowId = map.value(u"windowId"_s);
    const QVariant shown = map.value(u"shown"_s);
    if (server.typeId() != QMetaType::QString || token.typeId() != QMetaType::QByteArray
        || windowId.typeId() != QMetaType::QString || shown.typeId() != QMetaType::Bool)
        return std::nullopt;
    WindowBootstrap bootstrap {
        .serverName = server.toString(),
        .token = token.toByteArray(),
        .windowId = windowId.toString(),
        .visibility = shown.toBool() ? WindowVisibility::Shown : WindowVisibility::Hidden,
    };
    // Empty values have the right type and would pass the check above.
    if (bootstrap.serverName.isEmpty() || bootstrap.token.isEmpty() || bootstrap.windowId.isEmpty())
        return std::nullopt;
    return bootstrap;
}

std::optional<WindowBootstrap> WindowBootstrap::takeFromEnvironment()
{
    if (!qEnvironmentVariableIsSet(WindowProcessLauncher::kBootstrapVariable))
        return std::nullopt;
    const QByteArray named = qgetenv(WindowProcessLauncher::kBootstrapVariable);
    // Removed before the value is judged, so even a bad one is not inherited.
    qunsetenv(WindowProcessLauncher::kBootstrapVariable);
    bool ok = false;
    const int fd = named.toInt(&ok);
    // F_GETFD fails for a number that is not open.
    if (!ok || fd < 3 || ::fcntl(fd, F_GETFD) == -1) {
        Log::error(kMultiWindowLogTag, u"window bootstrap names no usable pipe"_s);
        return std::nullopt;
    }
    const std::optional<QByteArray> bytes = readPipe(fd);
    ::close(fd);
    std::optional<WindowBootstrap> bootstrap = bytes ? decode(*bytes) : std::nullopt;
    if (!bootstrap)
        Log::error(kMultiWindowLogTag, u"window bootstrap unreadable"_s);
    return bootstrap;
}

QProcess *WindowProcessLauncher::start(const QString &program, const WindowBootstrap &bootstrap, QObject *parent)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        Log::error(kMultiWindowLogTag, u"cannot make the bootstrap pipe"_s);
        return nullptr;
    }
    int readEnd = fds[0];
    // Below 3 the child's standard streams would overwrite it.
    if (readEnd < 3) {
        // Takes the lowest free number from 3 up; a failure gives -1, which skips the write below.
        const int moved = ::fcntl(readEnd, F_DUPFD_CLOEXEC, 3);
        ::close(readEnd);
        readEnd = moved;
    }
    // Written and closed before the child exists: it reads to the end and never waits on us.
    const bool written = readEnd >= 0 && writeAll(fds[1], bootstrap.encode());
    ::close(fds[1]);
    // A failed duplication ends here too, with no read end left to close.
    if (!written) {
        if (readEnd >= 0)
            ::close(readEnd);
        Log::error(kMultiWindowLogTag, u"cannot write the bootstrap pipe"_s);
        return nullptr;
    }

    auto *process = new QProcess(parent);
    process->setProgram(program);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A descriptor keeps its number across exec, so this number holds in the child.
    environment.insert(QString::fromLatin1(kBootstrapVariable), QString::number(readEnd));
    process->setProcessEnvironment(environment);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // Only this child keeps the read end across exec; the call is async-signal-safe.
    process->setChildProcessModifier([readEnd] { ::fcntl(readEnd, F_SETFD, 0); });
    process->start();
    ::close(readEnd);
    return process;
}

} // namespace nolk
