/*
 * Helpers the meeting-process tests share: they locate, read and write the files that two
 * processes exchange, and drive the controller in this process as a main process would. A test
 * calls useNolkForMeetingProcesses() first, which gives it a fresh controller and the program to
 * start; launchNolkMeetingProcess() then registers the channel, writes the launch and starts the
 * child. The readers give an empty value for a missing file, so tests can poll them.
 */
#include "tests/integration/host/meeting_process_test_support.h"

#include "host/meeting/meeting_multi_process_controller.h"
#include "runtime/channels/method_channel.h"
#include "runtime/paths/standard_paths.h"
#include "tests/support/coro_wait.h"
#include "tests/support/test_environment.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {

QString meetingFallbackFolder()
{
    return StandardPaths::applicationSupport() + u"/nolk_meeting_multiprocess"_s;
}

QString meetingLaunchFilePath()
{
    return meetingFallbackFolder() + u"/launch_meeting.json"_s;
}

QString meetingExitFilePath()
{
    return meetingFallbackFolder() + u"/meeting_exit.json"_s;
}

QString meetingNativeLogPath()
{
    return meetingFallbackFolder() + u"/meeting_native.log"_s;
}

QString meetingNativeLogText()
{
    QFile file(meetingNativeLogPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void writeMeetingJson(const QString &path, const QJsonObject &object)
{
    // The folder may not exist before a Nolk process has run. The file is closed on return, so its
    // content is on disk before the caller starts a process.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(object).toJson());
}

QJsonObject readMeetingJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Text that is not JSON, or JSON that is not an object, also gives an empty object, so callers
    // see missing values.
    return QJsonDocument::fromJson(file.readAll()).object();
}

qint64 endedProcessId()
{
    QProcess process;
    process.start(u"/bin/true"_s, {});
    if (!process.waitForStarted(10000)) {
        ADD_FAILURE() << "no /bin/true";
        return 0;
    }
    // The id has to be read between start and end, because QProcess reports 0 once the process has
    // finished. Waiting for the end then reaps it.
    const qint64 pid = process.processId();
    process.waitForFinished(10000);
    return pid;
}

qint64 unixSecondsNow()
{
    return QDateTime::currentSecsSinceEpoch();
}

void pointSessionBusAtNothing()
{
    // Set in this process's environment, so it must come before a child is started, which inherits
    // it.
    qputenv("DBUS_SESSION_BUS_ADDRESS", QFile::encodeName(u"unix:path="_s + TestEnvironment::root() + u"/no-bus"_s));
}

QString nolkProgramPath()
{
    return QCoreApplication::applicationDirPath() + u"/Nolk"_s;
}

bool meetingProcessRuns(qint64 pid)
{
    QFile stat(u"/proc/"_s + QString::number(pid) + u"/stat"_s);
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The state letter follows the program name in brackets, and that name may itself hold spaces
    // or brackets, so the last bracket is the one to trust. In "812 (Nolk) Z 1" it is at 9, the
    // letter at 11 is Z, and the result is false.
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && close + 2 < line.size() && line.at(close + 2) != 'Z';
}

void useNolkForMeetingProcesses()
{
    ASSERT_TRUE(QFileInfo(nolkProgramPath()).isExecutable());
    pointSessionBusAtNothing();
    MeetingMultiProcessController::resetForTesting();
    // Only the program path is replaced; the other members keep their defaults.
    MeetingProcessPlatform platform;
    platform.programPath = [] { return nolkProgramPath(); };
    MeetingMultiProcessController::setPlatformForTesting(platform);
}

MethodResult callMeetingChannel(const QString &method, const QVariant &arguments, std::chrono::milliseconds bound)
{
    const MethodChannel app(MeetingMultiProcessController::kChannelName.toString());
    // A timeout becomes an error result, so callers need to check only isSuccess().
    return test::waitFor(app.invokeMethod(method, arguments), bound).value_or(MethodResult::error(u"timeout"_s, {}));
}

qint64 launchNolkMeetingProcess()
{
    MeetingMultiProcessController::shared().registerChannel(BinaryMessenger::platform());
    // The payload comes before the launch so that the child finds it when it starts. Failures are
    // recorded without stopping, since a function with a return value cannot use ASSERT.
    const MethodResult written
        = callMeetingChannel(u"writeLaunchMeetingPayload"_s, QVariantMap {{u"conversation_id"_s, u"c-7"_s}});
    EXPECT_TRUE(written.isSuccess()) << written.error().message.toStdString();
    const MethodResult launched = callMeetingChannel(u"launchMeetingSubprocess"_s);
    EXPECT_TRUE(launched.isSuccess()) << launched.error().message.toStdString();
    const QVariantMap reply = launched.value().toMap();
    EXPECT_EQ(reply.value(u"bundle"_s).toString(), nolkProgramPath());
    EXPECT_FALSE(reply.contains(u"pid_write_error"_s));
    // A reply without a pid, as after a failed launch, converts to 0.
    return reply.value(u"pid"_s).toLongLong();
}

} // namespace nolk::test
