/*
 * Starts real Nolk processes and judges them from outside, by their native log, the launch and
 * exit files, the process table and the channel's replies. The fixture points this process's
 * controller at the built program, keeps started pids in leftovers and kills what still runs
 * before it resets the controller. Some cases act as the main process themselves, one puts a
 * helper between so that a parent can be killed, and others plant a launch file that the started
 * Nolk must not claim. Signs from another process are awaited up to kMeetingProcessBound, and a
 * missing log line counts once a later sign has appeared.
 */
#include "host/meeting/meeting_multi_process_controller.h"
#include "runtime/channels/method_channel.h"
#include "tests/integration/host/meeting_process_test_support.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/fake_gateway_account.h"
#include "tests/support/network/network_test_fixture.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_files.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/prctl.h>
#include <sys/wait.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

using Controller = MeetingMultiProcessController;

bool nativeLogHas(const QString &line)
{
    // The file is read afresh at each try, and one that does not exist yet reads as empty text, so
    // this may be called before the child has logged anything.
    return test::waitUntil([&] { return meetingNativeLogText().contains(line); }, kMeetingProcessBound);
}

// Real Nolk processes, started the way a main process starts its meeting process.
class MeetingProcessLaunchTest : public ::testing::Test {
protected:
    void SetUp() override { useNolkForMeetingProcesses(); }
    void TearDown() override
    {
        for (const qint64 pid : leftovers) {
            // A failed launch leaves 0 in the list. There is no /proc/0, so the check skips it;
            // kill with pid 0 would signal this test's whole process group.
            if (meetingProcessRuns(pid))
                ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
        // Ends a child still running.
        Controller::resetForTesting();
    }

    qint64 launchChild()
    {
        const qint64 pid = launchNolkMeetingProcess();
        leftovers << pid;
        return pid;
    }

    // The child claimed the launch, watches this process and shows the meeting icon.
    void expectClaimedBy(qint64 child, qint64 parent)
    {
        // The claim is awaited first, and its failure prints the whole log, which shows how far
        // the child came.
        EXPECT_TRUE(nativeLogHas(u"claimSuccess,pid:"_s + QString::number(child)))
            << meetingNativeLogText().toStdString();
        // The parent is passed in because it is not always this process: when the helper launches
        // the child, the watchdog has to name the helper.
        EXPECT_TRUE(nativeLogHas(u"parentWatchdogStarted,parentPid:"_s + QString::number(parent)));
        EXPECT_TRUE(nativeLogHas(u"armMeetingChromeOk,isMeeting:true"_s));
        // This does not wait: it relies on the child having deleted the file by the time the lines
        // above are logged.
        EXPECT_FALSE(QFileInfo::exists(meetingLaunchFilePath())) << "claimed and deleted";
    }

    // A Nolk started as the user starts it, its merged output in `output`.
    void startAsTheUserDoes(QProcess &nolk, QString &output)
    {
        // Standard error is merged in so that log lines written to either stream can be matched.
        nolk.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&nolk, &QProcess::readyRead, [&] { output += QString::fromUtf8(nolk.readAll()); });
        nolk.start(nolkProgramPath(), {});
        ASSERT_TRUE(nolk.waitForStarted(10000));
        leftovers << nolk.processId();
    }

    static void expectAMainWindow(QProcess &nolk, const QString &output)
    {
        // The wait also stops when the process ends, so an early exit fails at once instead of
        // after the full bound. The state check below then tells the two outcomes apart.
        EXPECT_TRUE(
            test::waitUntil([&] { return output.contains(u"[AppBootstrap]"_s) || nolk.state() != QProcess::Running; },
                            kMeetingProcessBound))
            << output.toStdString();
        EXPECT_EQ(nolk.state(), QProcess::Running) << "it runs on as a main window";
    }

    QList<qint64> leftovers;
};

TEST_F(MeetingProcessLaunchTest, TheChildClaimsItsLaunchAndItsEndLeavesTheOrphanExit)
{
    MethodChannel app(Controller::kChannelName.toString());
    QVariantList told;
    // Set before the launch so that no report of the child's end is missed.
    app.setMethodCallHandler([&told](MethodCall call) -> QCoro::Task<MethodResult> {
        if (call.method == u"onMeetingSubprocessTerminated"_s)
            told << call.arguments;
        // The outer lambda is a plain function: it notes the call at once and returns a small
        // coroutine that owns the result as its parameter, so no capture is needed once it has
        // returned.
        return [](MethodResult a) -> QCoro::Task<MethodResult> { co_return a; }(MethodResult::success());
    });
    const qint64 child = launchChild();
    ASSERT_GT(child, 0);
    expectClaimedBy(child, QCoreApplication::applicationPid());
    EXPECT_EQ(callMeetingChannel(u"hasMeetingSubprocess"_s).value(), QVariant(true));
    EXPECT_EQ(callMeetingChannel(u"activateMeetingSubprocess"_s).value(), QVariant(true));

    // Sent only after the claim was checked, so that a claimed meeting is what ends here.
    ASSERT_EQ(::kill(static_cast<pid_t>(child), SIGTERM), 0);
    ASSERT_TRUE(test::waitUntil([&] { return !told.isEmpty(); }, kMeetingProcessBound));
    const QVariantMap news = told.first().toMap();
    EXPECT_EQ(news.value(u"orphan"_s), QVariant(true));
    EXPECT_EQ(news.value(u"needSave"_s).toInt(), 1);
    EXPECT_EQ(news.value(u"wroteOrphanExit"_s), QVariant(true));
    // The report and the file are checked apart. The file is read directly and not consumed, so it
    // is still there to compare: both must say orphan and needSave 1.
    const QJsonObject exit = readMeetingJson(meetingExitFilePath());
    EXPECT_EQ(exit.value(u"orphan"_s), QJsonValue(true));
    EXPECT_EQ(exit.value(u"needSave"_s).toInt(), 1);
    EXPECT_TRUE(exit.contains(u"meetingId"_s));
    EXPECT_TRUE(meetingNativeLogText().contains(u"childTerminated,pid:"_s + QString::number(child)
                                                + u",writeOrphanExit:true"_s));
    // Asked after the report has arrived, when the controller must have let go of the child.
    EXPECT_EQ(callMeetingChannel(u"hasMeetingSubprocess"_s).value(), QVariant(false));
}

TEST_F(MeetingProcessLaunchTest, AtMainExitTheChildIsForceTerminatedWithoutAnExitFile)
{
    const qint64 child = launchChild();
    ASSERT_GT(child, 0);
    expectClaimedBy(child, QCoreApplication::applicationPid());
    // Called on the controller itself and not over the channel. Unlike the SIGTERM case, this end
    // is wanted by the main process, so no orphan exit may be left for a next start.
    Controller::shared().terminateMeetingSubprocessForMainExit();
    // A killed child that has not been reaped yet counts as ended here, since meetingProcessRuns()
    // is false for a zombie.
    EXPECT_TRUE(test::waitUntil([&] { return !meetingProcessRuns(child); }, kMeetingProcessBound));
    EXPECT_FALSE(Controller::shared().hasMeetingSubprocess());
    EXPECT_TRUE(
        meetingNativeLogText().contains(u"mainWillTerminate,forceTerminateChildPid:"_s + QString::number(child)));
    EXPECT_FALSE(QFileInfo::exists(meetingExitFilePath()));
}

TEST_F(MeetingProcessLaunchTest, AChildWhoseParentIsKilledLeavesTheMarkerAndEnds)
{
    // Signed in, the meeting process's gate ends on the points check's notice
    // (nobody answers on the case's deployment): it stays until its parent goes.
    ASSERT_TRUE(storeSignedInSession(FakeAccountUser {}));
    // The child outlives its parent; it becomes this process's child to be reaped here.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
    const QString pidFile = TestEnvironment::root() + u"/meeting_child.pid"_s;
    // The parent's output, and the child's that it forwards.
    const QString output = TestEnvironment::root() + u"/meeting_parent.log"_s;
    QProcess parent;
    // Output goes to a file so that each poll can read it from the start and what the parent wrote
    // remains after it is killed.
    parent.setStandardOutputFile(output);
    parent.setProcessChannelMode(QProcess::MergedChannels);
    parent.start(QCoreApplication::applicationDirPath() + u"/meeting_parent_helper"_s, {nolkProgramPath(), pidFile});
    ASSERT_TRUE(parent.waitForStarted(10000));
    const qint64 parentPid = parent.processId();
    qint64 child = 0;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // The helper commits this file through QSaveFile, which renames a finished file into
            // place, so a half-written pid is never read. Until then the value stays 0; a helper
            // that ends early stops the wait, and the assertion below fails.
            QFile file(pidFile);
            child = file.open(QIODevice::ReadOnly) ? file.readAll().toLongLong() : 0;
            return child > 0 || parent.state() == QProcess::NotRunning;
        },
        kMeetingProcessBound));
    ASSERT_GT(child, 0);
    leftovers << child;
    expectClaimedBy(child, parentPid);
    // Killing the parent before the gate is done would leave open whether the gate or the loss of
    // the parent ended the child.
    ASSERT_TRUE(test::waitUntil([&] { return readBytes(output).contains("entry gate done phase=idle blocking=true"); },
                                kMeetingProcessBound))
        << readBytes(output).toStdString();
    EXPECT_TRUE(meetingProcessRuns(child));

    // SIGKILL gives the parent no chance to end the child or write an exit file, so what follows
    // is the child's own doing.
    parent.kill();
    ASSERT_TRUE(parent.waitForFinished(10000));
    int status = -1;
    // The orphan can be waited for only because this process is its subreaper. WNOHANG lets the
    // loop keep its time bound.
    const bool ended = test::waitUntil(
        [&] { return ::waitpid(static_cast<pid_t>(child), &status, WNOHANG) == static_cast<pid_t>(child); },
        kMeetingProcessBound);
    ASSERT_TRUE(ended) << meetingNativeLogText().toStdString();
    // A normal exit with 0 shows that the child left by itself and was not killed by a signal.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const QJsonObject marker = readMeetingJson(meetingExitFilePath());
    // The reason and the parent's pid tell this marker from the orphan exit that a living main
    // process writes.
    EXPECT_EQ(marker.value(u"reason"_s).toString(), u"parent_watchdog"_s);
    EXPECT_EQ(marker.value(u"parent_pid"_s).toInteger(), parentPid);
    EXPECT_EQ(marker.value(u"orphan"_s), QJsonValue(true));
    EXPECT_EQ(marker.value(u"needSave"_s).toInt(), 1);
    const QString log = meetingNativeLogText();
    EXPECT_TRUE(log.contains(u"parentGone,hardExitMeetingSubprocess,parentPid:"_s + QString::number(parentPid)));
    EXPECT_TRUE(log.contains(u"wroteWatchdogExitMarker,path:"_s + meetingExitFilePath()));
    ::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
}

TEST_F(MeetingProcessLaunchTest, AStaleLaunchFileFromADeadParentIsNotClaimed)
{
    // The parent wrote its timestamp and died before it could name a child.
    const qint64 deadParent = endedProcessId();
    writeMeetingJson(
        meetingLaunchFilePath(),
        {{u"parent_pid"_s, deadParent}, {u"timestamp"_s, unixSecondsNow() - 60}, {u"conversation_id"_s, u"c-stale"_s}});
    QProcess nolk;
    QString output;
    startAsTheUserDoes(nolk, output);
    // The stale file must go although nobody claims it. That the main window came up without a
    // claim is checked after it.
    EXPECT_TRUE(test::waitUntil([&] { return !QFileInfo::exists(meetingLaunchFilePath()); }, kMeetingProcessBound))
        << output.toStdString();
    expectAMainWindow(nolk, output);
    // Read after the main window's sign, so that a claim made during the start would already be in
    // the text.
    const QString log = meetingNativeLogText();
    EXPECT_TRUE(log.contains(u"channelRegistered"_s));
    EXPECT_FALSE(log.contains(u"claimSuccess"_s));
    EXPECT_FALSE(log.contains(u"parentWatchdogStarted"_s));
    EXPECT_FALSE(QFileInfo::exists(meetingExitFilePath()));
    nolk.terminate();
    EXPECT_TRUE(nolk.waitForFinished(30000));
}

TEST_F(MeetingProcessLaunchTest, AFreshLaunchFileForAnotherProcessIsLeftForIt)
{
    // Meant for this process, which is alive: a Nolk the user starts meanwhile is no meeting process.
    writeMeetingJson(meetingLaunchFilePath(),
                     {{u"pid"_s, QCoreApplication::applicationPid()},
                      {u"parent_pid"_s, QCoreApplication::applicationPid()},
                      {u"timestamp"_s, unixSecondsNow()},
                      {u"conversation_id"_s, u"c-other"_s}});
    QProcess nolk;
    QString output;
    startAsTheUserDoes(nolk, output);
    expectAMainWindow(nolk, output);
    // Existence alone would not show that the file was left alone, so its conversation id is
    // compared as well.
    EXPECT_TRUE(QFileInfo::exists(meetingLaunchFilePath())) << "left for the process it names";
    EXPECT_EQ(readMeetingJson(meetingLaunchFilePath()).value(u"conversation_id"_s).toString(), u"c-other"_s);
    EXPECT_FALSE(meetingNativeLogText().contains(u"claimSuccess"_s));
    nolk.terminate();
    EXPECT_TRUE(nolk.waitForFinished(30000));
}

} // namespace
} // namespace nolk::test
