#include "host/meeting/meeting_process_platform.h"

#include "runtime/log/log.h"
#include "runtime/paths/standard_paths.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// The state letter of /proc/<pid>/stat, after the parenthesised command name.
std::optional<bool> procStatAlive(qint64 pid)
{
    if (pid < 1)
        return std::nullopt;
    QFile stat(u"/proc/"_s + QString::number(pid) + u"/stat"_s);
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size())
        return std::nullopt;
    const char state = line.at(close + 2);
    // A zombie or dead task has ended even though its entry is still there.
    return state != 'Z' && state != 'X';
}

} // namespace

MeetingProcessPlatform MeetingProcessPlatform::defaults()
{
    MeetingProcessPlatform platform;
    platform.bundleAppIdentifierPrefix = [] { return std::optional<QString>(); };
    platform.codeSignatureTeamIdentifier = [] { return std::optional<QString>(); };
    platform.keychainAccessGroup = [] { return std::optional<QString>(); };
    // One folder per group below the program's shared hand-over folder.
    platform.groupContainerPath = [](const QString &identifier) {
        const QString root = StandardPaths::appGroupContainer();
        return root.isEmpty() ? QString() : QString(root + u"/Group Containers/"_s + identifier);
    };
    platform.applicationSupportPath = [] { return StandardPaths::applicationSupport(); };
    platform.programPath = [] { return QCoreApplication::applicationFilePath(); };
    platform.runningProcessAlive = procStatAlive;
    platform.signalZero = [](qint64 pid) {
        errno = 0;
        const int rc = ::kill(static_cast<pid_t>(pid), 0);
        return MeetingSignalProbe {.returnValue = rc, .error = errno};
    };
    platform.hardExit = [](int status) {
        Log::flushSinks();
        // Static destructors would run under a live application object: the
        // marker and the native log are on disk already, nothing else is owed.
        ::_exit(status);
    };
    return platform;
}

} // namespace nolk
