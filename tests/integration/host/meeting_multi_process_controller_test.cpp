/*
 * Checks the meeting controller against real files, the method channel and the process table:
 * claiming a launch file, writing one for a child, choosing the container folder, logging, and
 * watching a parent process. Each test starts and ends with a reset, because the controller is one
 * shared object whose armed state, cached folder and platform hooks would otherwise carry over. A
 * claim arms the controller, and the chrome calls and the parent watch work only once it is armed,
 * so many tests write a launch file, claim it, then look at files, replies and the native log. The
 * watchdog tests run on a fake clock and record exits instead of ending the process.
 */
#include "host/meeting/meeting_multi_process_controller.h"
#include "runtime/channels/method_channel.h"
#include "runtime/paths/standard_paths.h"
#include "tests/integration/host/meeting_process_test_support.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

using Controller = MeetingMultiProcessController;

// Group and others may not read, write or enter a meeting folder.
constexpr QFileDevice::Permissions kMeetingFolderAnyone {QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                                         | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                         | QFileDevice::WriteOther | QFileDevice::ExeOther};

// A launch file names its addressee by process id, so a file with this number can be claimed here
// and one with ownPid() + 1 belongs to someone else.
qint64 ownPid()
{
    return QCoreApplication::applicationPid();
}

class MeetingControllerTest : public ::testing::Test {
protected:
    void SetUp() override { Controller::resetForTesting(); }
    void TearDown() override { Controller::resetForTesting(); }

    Controller &controller() { return Controller::shared(); }

    // Sends a method from the app side and waits for the reply. If the wait runs out, the caller
    // gets an error result with the code "timeout", so an isSuccess() check fails instead of the
    // test hanging.
    MethodResult call(const QString &method, const QVariant &arguments = {})
    {
        // Registers at first use. A test that needs to see the controller without a channel must
        // therefore not go through this helper first.
        if (!controller().channel)
            controller().registerChannel(BinaryMessenger::platform());
        const MethodChannel app(Controller::kChannelName.toString());
        const std::optional<MethodResult> result = test::waitFor(app.invokeMethod(method, arguments));
        return result.value_or(MethodResult::error(u"timeout"_s, {}));
    }

    // Armed by a real claim of a fresh launch file naming this process.
    void arm(const QJsonObject &extra = {})
    {
        // pid and timestamp are inserted after the copy, so they win over the same keys in extra;
        // other fields such as parent_pid pass through unchanged.
        QJsonObject launch = extra;
        launch.insert(u"pid"_s, ownPid());
        // The file holds whole seconds, so 1700000000999 ms becomes 1700000000. Reading the
        // runtime clock keeps the file fresh under a fake clock too.
        launch.insert(u"timestamp"_s, Clock::current().nowMs() / 1000);
        writeMeetingJson(meetingLaunchFilePath(), launch);
        // A failed ASSERT returns from this helper only. The calling test then goes on, with a
        // controller that may not be armed.
        ASSERT_TRUE(controller().claimMeetingLaunchConfig());
        ASSERT_TRUE(controller().meetingModeArmed);
    }
};

// The pid is judged before the age. A file for another process stays even at 60 s old, while a
// stale file for this process is deleted. Each row checks the returned claim, the armed flag and
// the file together, so a refusal that still arms the controller would be noticed.
TEST_F(MeetingControllerTest, TheClaimTakesOnlyAFreshFileNamingThisProcess)
{
    struct Case {
        const char *name;
        // Held as JSON so that a row can carry text or a number beyond 32 bits as well as a plain
        // pid.
        QJsonValue pid; // undefined: no pid
        std::optional<qint64> ageSeconds; // none: no timestamp
        bool claimed;
        bool fileStays;
    };
    // The row beyond 32 bits adds 2^32 to the own pid. For pid 1234 that is 4294968530, whose low
    // 32 bits are 1234 again, so a comparison after narrowing would wrongly match it.
    const Case cases[] = {
        {"fresh", ownPid(), 0, true, false},
        {"exactly 29 s old", ownPid(), 29, true, false},
        {"30 s old is stale and deleted", ownPid(), 30, false, false},
        {"in the future", ownPid(), -1000, true, false},
        {"no timestamp is stale", ownPid(), std::nullopt, false, false},
        {"another process", ownPid() + 1, 0, false, true},
        {"another process, stale: left for its owner", ownPid() + 1, 60, false, true},
        {"no pid", QJsonValue(QJsonValue::Undefined), 0, false, true},
        {"pid 0", 0, 0, false, true},
        {"negative pid", -4, 0, false, true},
        {"pid beyond 32 bits", 4294967296.0 + double(ownPid()), 0, false, true},
        {"pid as text", QString::number(ownPid()), 0, false, true},
    };
    // A stopped clock: the ages at the edge must not gain a second between writing and claiming.
    ScopedFakeClock clock(QDateTime::currentDateTime());
    // One base for all rows: with now at 1000, an age of 29 writes 971, and an age of -1000 writes
    // 2000, a time in the future that still counts as fresh.
    const qint64 now = Clock::current().nowMs() / 1000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An armed controller answers a further claim from its stored configuration without
        // reading the file, so each row needs an unarmed one.
        Controller::resetForTesting();
        QJsonObject launch {{u"conversation_id"_s, u"c-1"_s}, {u"parent_pid"_s, 1}};
        if (!c.pid.isUndefined())
            launch.insert(u"pid"_s, c.pid);
        if (c.ageSeconds)
            launch.insert(u"timestamp"_s, now - *c.ageSeconds);
        writeMeetingJson(meetingLaunchFilePath(), launch);
        const std::optional<QVariantMap> claimed = controller().claimMeetingLaunchConfig();
        EXPECT_EQ(claimed.has_value(), c.claimed);
        EXPECT_EQ(controller().meetingModeArmed, c.claimed);
        EXPECT_EQ(QFileInfo::exists(meetingLaunchFilePath()), c.fileStays);
        // Rows with fileStays leave the file behind; it must not reach the next row or a later
        // test.
        QFile::remove(meetingLaunchFilePath());
    }
}

// The caller gets the file's fields without pid, plus claimed, and spike as false where the file
// does not set it. The stored copy answers later claims, and already_armed is added to those
// replies only.
TEST_F(MeetingControllerTest, TheClaimedConfigurationDropsThePidAndMarksTheClaim)
{
    const qint64 now = unixSecondsNow();
    writeMeetingJson(meetingLaunchFilePath(),
                     {{u"pid"_s, ownPid()},
                      {u"parent_pid"_s, 1},
                      {u"timestamp"_s, now},
                      {u"ws_port"_s, 4711},
                      {u"schedule_title"_s, u"Weekly"_s}});
    const std::optional<QVariantMap> claimed = controller().claimMeetingLaunchConfig();
    ASSERT_TRUE(claimed);
    EXPECT_FALSE(claimed->contains(u"pid"_s));
    EXPECT_EQ(claimed->value(u"parent_pid"_s).toLongLong(), 1);
    EXPECT_EQ(claimed->value(u"timestamp"_s).toLongLong(), now);
    EXPECT_EQ(claimed->value(u"claimed"_s), QVariant(true));
    EXPECT_EQ(claimed->value(u"spike"_s), QVariant(false));
    EXPECT_EQ(claimed->value(u"ws_port"_s).toInt(), 4711);
    EXPECT_FALSE(claimed->contains(u"already_armed"_s));
    // parent_pid 1 starts no watch.
    EXPECT_FALSE(controller().parentWatchdogActive());
    EXPECT_TRUE(meetingNativeLogText().contains(u"parentWatchdogSkipped,reason:invalidParentPid,parentPid:1"_s));

    // A second claim touches no file and answers the first configuration.
    writeMeetingJson(meetingLaunchFilePath(), {{u"pid"_s, ownPid() + 1}, {u"timestamp"_s, now}});
    // The file now names another process, which a fresh read would refuse. A success with the
    // first title therefore comes from the stored configuration.
    const MethodResult again = call(u"claimMeetingLaunchConfig"_s);
    ASSERT_TRUE(again.isSuccess());
    const QVariantMap second = again.value().toMap();
    EXPECT_EQ(second.value(u"already_armed"_s), QVariant(true));
    EXPECT_EQ(second.value(u"schedule_title"_s), QVariant(u"Weekly"_s));
    EXPECT_EQ(second.value(u"spike"_s), QVariant(false));
    EXPECT_TRUE(QFileInfo::exists(meetingLaunchFilePath()));
    EXPECT_FALSE(controller().claimedLaunchPayload->contains(u"already_armed"_s)) << "returned, not stored";
}

// The false for spike only fills a gap; a value in the file wins. This file also has no
// parent_pid, which does not stop the claim but skips the watch, with a log line different from
// the one for an unusable parent.
TEST_F(MeetingControllerTest, AFileThatSetsSpikeKeepsIt)
{
    writeMeetingJson(meetingLaunchFilePath(),
                     {{u"pid"_s, ownPid()}, {u"timestamp"_s, unixSecondsNow()}, {u"spike"_s, true}});
    const std::optional<QVariantMap> claimed = controller().claimMeetingLaunchConfig();
    ASSERT_TRUE(claimed);
    EXPECT_EQ(claimed->value(u"spike"_s), QVariant(true));
    EXPECT_TRUE(meetingNativeLogText().contains(u"claimMissingParentPid,watchdogSkipped"_s));
}

// The splash check is looser than the claim. A missing, zero or negative pid passes, and a
// positive pid must be this process's own. It must stay a pure read, so each row also checks that
// the file is still there and that nothing was armed.
TEST_F(MeetingControllerTest, TheSplashCheckReadsWithoutClaiming)
{
    struct Case {
        const char *name;
        std::optional<qint64> pid;
        qint64 ageSeconds;
        bool expected;
    };
    // These rows need no stopped clock: 0 and 3 s are far below the limit of 30 s, and a file that
    // is 30 s old can only get older.
    const Case cases[] = {
        {"no pid, fresh", std::nullopt, 0, true},       {"pid 0, fresh", 0, 0, true},
        {"negative pid, fresh", -3, 0, true},           {"own pid, fresh", ownPid(), 3, true},
        {"another pid, fresh", ownPid() + 1, 0, false}, {"own pid, stale", ownPid(), 30, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject launch {{u"timestamp"_s, unixSecondsNow() - c.ageSeconds}};
        if (c.pid)
            launch.insert(u"pid"_s, *c.pid);
        writeMeetingJson(meetingLaunchFilePath(), launch);
        EXPECT_EQ(controller().shouldSkipNativeSplashForMeetingLaunch(), c.expected);
        EXPECT_TRUE(QFileInfo::exists(meetingLaunchFilePath()));
        EXPECT_FALSE(controller().meetingModeArmed);
    }
    QFile::remove(meetingLaunchFilePath());
    EXPECT_FALSE(controller().shouldSkipNativeSplashForMeetingLaunch()) << "no file";
    // A file without pid is never claimed.
    writeMeetingJson(meetingLaunchFilePath(), {{u"timestamp"_s, unixSecondsNow()}});
    EXPECT_FALSE(controller().claimMeetingLaunchConfig());
    EXPECT_TRUE(QFileInfo::exists(meetingLaunchFilePath()));
    // The claim inside arm() deletes the launch file, so the true answer that follows comes from
    // the armed state and not from a file.
    arm();
    EXPECT_TRUE(controller().shouldSkipNativeSplashForMeetingLaunch()) << "armed";
}

// Writing is a merge with the file already there: its pid is carried over unless the payload
// brings one, and parent_pid is set to this process. Valid JSON that is not an object is simply
// replaced, but broken JSON makes the write fail and keeps the old bytes.
TEST_F(MeetingControllerTest, WritingThePayloadCarriesAnEarlierPidAndNamesTheParent)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> existing;
        QVariantMap payload;
        std::optional<qint64> expectedPid; // none: no pid written
        bool fails;
    };
    // An earlier pid survives only when it is positive: 4242 and 4243.0 are carried over as
    // integers, 0 is dropped, and a payload pid of 77 beats an earlier 4242.
    const Case cases[] = {
        {"missing file", std::nullopt, {{u"conversation_id"_s, u"c"_s}}, std::nullopt, false},
        {"earlier positive pid", QByteArray("{\"pid\": 4242}"), {}, 4242, false},
        {"earlier pid as real", QByteArray("{\"pid\": 4243.0}"), {}, 4243, false},
        {"earlier pid 0", QByteArray("{\"pid\": 0}"), {}, std::nullopt, false},
        {"payload pid wins", QByteArray("{\"pid\": 4242}"), {{u"pid"_s, 77}}, 77, false},
        {"existing array", QByteArray("[1, 2]"), {}, std::nullopt, false},
        {"invalid JSON", QByteArray("{broken"), {}, std::nullopt, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(meetingLaunchFilePath());
        if (c.existing) {
            // Opening a file for writing does not create its folder, and on the first row that has
            // a file the folder may not exist yet.
            QDir().mkpath(meetingFallbackFolder());
            // Closed, and so flushed, at the end of this block, before the controller reads the
            // file during the call.
            QFile file(meetingLaunchFilePath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.existing);
        }
        const MethodResult result = call(u"writeLaunchMeetingPayload"_s, c.payload);
        if (c.fails) {
            ASSERT_TRUE(result.isError());
            EXPECT_EQ(result.error().code, u"write_failed"_s);
            EXPECT_FALSE(result.error().message.isEmpty());
            // The failed write must not have truncated the file, so the raw bytes are compared
            // rather than parsed JSON.
            QFile file(meetingLaunchFilePath());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), *c.existing) << "the earlier file stays";
            continue;
        }
        ASSERT_TRUE(result.isSuccess()) << result.error().message.toStdString();
        const QJsonObject written = readMeetingJson(meetingLaunchFilePath());
        EXPECT_EQ(written.value(u"parent_pid"_s).toInteger(), ownPid());
        if (c.expectedPid)
            EXPECT_EQ(written.value(u"pid"_s).toInteger(), *c.expectedPid);
        else
            EXPECT_FALSE(written.contains(u"pid"_s));
        // A number may come back from JSON with another type than the int in the payload. QVariant
        // compares numbers by value, so 77 still equals 77.
        for (auto it = c.payload.cbegin(); it != c.payload.cend(); ++it)
            EXPECT_EQ(written.value(it.key()).toVariant(), it.value());
    }
    // A list gets its own error code, so a caller can tell a wrong argument from a failed write.
    const MethodResult notMap = call(u"writeLaunchMeetingPayload"_s, QVariantList {1});
    ASSERT_TRUE(notMap.isError());
    EXPECT_EQ(notMap.error().code, u"bad_args"_s);
    EXPECT_EQ(notMap.error().message, u"expected map"_s);
}

// A process that has claimed a launch must not name itself as the parent in a payload it writes.
// The claim has deleted the launch file, so the file read here is the one just written.
TEST_F(MeetingControllerTest, AnArmedProcessWritesNoParent)
{
    arm();
    ASSERT_TRUE(controller().writeLaunchPayload({{u"schedule_id"_s, u"s"_s}}));
    EXPECT_FALSE(readMeetingJson(meetingLaunchFilePath()).contains(u"parent_pid"_s));
}

// Asks the same chrome and dock methods first unarmed and then armed. Unarmed, they answer false
// and log the reason; armed, they answer true. An unknown method is reported as not implemented,
// which is different from an error.
TEST_F(MeetingControllerTest, TheChannelAnswersItsMethods)
{
    const MethodResult ping = call(u"ping"_s);
    ASSERT_TRUE(ping.isSuccess());
    const QVariantMap pong = ping.value().toMap();
    EXPECT_EQ(pong.value(u"ok"_s), QVariant(true));
    EXPECT_EQ(pong.value(u"armed"_s), QVariant(false));
    EXPECT_EQ(pong.value(u"appGroupPath"_s).toString(), meetingFallbackFolder()) << "no team identifier on Linux";
    EXPECT_EQ(pong.value(u"bundlePath"_s).toString(), QCoreApplication::applicationDirPath());
    EXPECT_EQ(call(u"getAppGroupPath"_s, QVariantMap {}).value().toString(), meetingFallbackFolder());

    // Not armed: the chrome calls change nothing.
    const QVariant flags[] = {QVariantMap {{u"isMeeting"_s, true}}, QVariant(true)};
    for (const QVariant &flag : flags)
        EXPECT_EQ(call(u"armMeetingChrome"_s, flag).value(), QVariant(false));
    EXPECT_EQ(call(u"setMeetingDockRecording"_s, QVariantMap {{u"active"_s, true}}).value(), QVariant(false));
    EXPECT_FALSE(controller().dockRecordingActive);
    EXPECT_EQ(call(u"isMeetingModeArmed"_s).value(), QVariant(false));
    EXPECT_EQ(call(u"hasMeetingSubprocess"_s).value(), QVariant(false));
    EXPECT_EQ(call(u"activateMeetingSubprocess"_s).value(), QVariant(false));
    // With nothing to claim, the reply carries an empty variant rather than false.
    EXPECT_EQ(call(u"claimMeetingLaunchConfig"_s).value(), QVariant());
    EXPECT_TRUE(call(u"noSuchMethod"_s).isNotImplemented());
    EXPECT_TRUE(meetingNativeLogText().contains(u"armMeetingChromeBlocked,reason:notArmed"_s));
    EXPECT_TRUE(meetingNativeLogText().contains(u"setMeetingDockRecordingBlocked,reason:notArmed"_s));

    arm();
    EXPECT_EQ(call(u"isMeetingModeArmed"_s).value(), QVariant(true));
    // A bare true is isMeeting; a non-Bool is false.
    EXPECT_EQ(call(u"armMeetingChrome"_s, QVariant(true)).value(), QVariant(true));
    EXPECT_TRUE(meetingNativeLogText().contains(u"armMeetingChromeOk,isMeeting:true"_s));
    // The answer true means that the call was accepted, not that recording is on: the number 1 is
    // not a bool and is read as false, as the log line shows.
    EXPECT_EQ(call(u"setMeetingDockRecording"_s, QVariantMap {{u"active"_s, 1}}).value(), QVariant(true));
    EXPECT_TRUE(meetingNativeLogText().contains(u"setMeetingDockRecordingOk,active:false"_s));
}

// The answer true means keep running, and only a plain false from the app lets the quit go ahead.
// No channel, no handler, null, the number 0 and an error all keep the app running, so a failing
// app side cannot cause a quit.
TEST_F(MeetingControllerTest, TheQuitQuestionKeepsRunningUnlessTheAppSaysFalse)
{
    EXPECT_EQ(test::waitFor(controller().askAppBeforeMainQuit()), true) << "no channel yet";
    controller().registerChannel(BinaryMessenger::platform());
    EXPECT_EQ(test::waitFor(controller().askAppBeforeMainQuit()), true) << "no handler on the app side";
    MethodChannel app(Controller::kChannelName.toString());
    struct Case {
        const char *name;
        MethodResult answer;
        bool keepRunning;
    };
    const Case cases[] = {
        {"false", MethodResult::success(false), false},
        {"true", MethodResult::success(true), true},
        {"null", MethodResult::success(), true},
        {"a number", MethodResult::success(0), true},
        {"an error", MethodResult::error(u"e"_s, u"m"_s), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MethodResult answer = c.answer;
        QStringList asked;
        app.setMethodCallHandler([answer, &asked](MethodCall call) -> QCoro::Task<MethodResult> {
            asked << call.method;
            // The inner lambda captures nothing and takes the answer as a parameter. A coroutine
            // copies its parameters into its own frame, while captures live in the lambda object,
            // which may be gone before the coroutine finishes.
            return [](MethodResult a) -> QCoro::Task<MethodResult> { co_return a; }(answer);
        });
        EXPECT_EQ(test::waitFor(controller().askAppBeforeMainQuit()), c.keepRunning);
        // Exactly one question per quit request: a second call or another method name would change
        // this list.
        EXPECT_EQ(asked, QStringList {u"onMainAppQuitRequested"_s});
    }
}

// The team may come from the bundle prefix, the code signature or the keychain group, and is
// joined to the group name by a single point: ABCDEFGHIJ and "ABCDEFGHIJ." lead to the same
// folder. Without a usable team the fallback folder is chosen, so a path comes back in each row.
TEST_F(MeetingControllerTest, TheContainerIsTheTeamGroupOrTheFallback)
{
    const QString groupRoot = StandardPaths::appGroupContainer() + u"/Group Containers/"_s;
    struct Case {
        const char *name;
        std::optional<QString> bundlePrefix;
        std::optional<QString> codeSignatureTeam;
        std::optional<QString> keychainGroup;
        std::optional<QString> override;
        QString expectedFolder; // relative to groupRoot, or "" for the fallback
        // An entry may be just a part of a log line, and an empty list checks the folder alone.
        QStringList expectedLines;
    };
    const QString suffix = u"group.com.tarvex.quillbox.macos"_s;
    // A keychain group gives a team only if its first part looks like one: UVWXYZ1234 does, the
    // word group and the 7 characters of ABCDEFG do not. A malformed override is rejected and the
    // default group is used with the team. A well-formed override without a team is skipped as
    // incomplete, which ends in the fallback folder.
    const Case cases[] = {
        {"no team identifier",
         {},
         {},
         {},
         {},
         {},
         {u"teamIdMissing,skipAppGroup,expected:TEAMID."_s + suffix,
          u"appGroupUnavailable,fallback:ApplicationSupport,todo:enable TEAMID."_s + suffix}},
        {"bundle prefix with point",
         u"ABCDEFGHIJ."_s,
         {},
         {},
         {},
         u"ABCDEFGHIJ."_s + suffix,
         {u"usingAppGroup,id:ABCDEFGHIJ."_s + suffix}},
        {"bundle prefix without point", u"ABCDEFGHIJ"_s, {}, {}, {}, u"ABCDEFGHIJ."_s + suffix, {}},
        {"code signature", {}, u"KLMNOPQRST"_s, {}, {}, u"KLMNOPQRST."_s + suffix, {}},
        {"keychain group", {}, {}, u"UVWXYZ1234.com.tarvex.shared"_s, {}, u"UVWXYZ1234."_s + suffix, {}},
        {"keychain group named group", {}, {}, u"group.com.tarvex"_s, {}, {}, {u"teamIdMissing"_s}},
        {"keychain team of 7", {}, {}, u"ABCDEFG.com.tarvex"_s, {}, {}, {u"teamIdMissing"_s}},
        {"placeholder prefix", u"TEAMID"_s, {}, {}, {}, {}, {u"appGroupUnavailable"_s}},
        {"group override with prefix",
         u"ABCDEFGHIJ."_s,
         {},
         {},
         u"group.com.other"_s,
         u"ABCDEFGHIJ.group.com.other"_s,
         {u"usingAppGroup,id:ABCDEFGHIJ.group.com.other"_s}},
        {"group override without prefix",
         {},
         {},
         {},
         u"group.com.other"_s,
         {},
         {u"skipInvalidOrIncompleteAppGroupId,id:group.com.other"_s}},
        {"build variable override",
         u"ABCDEFGHIJ."_s,
         {},
         {},
         u"$(TeamIdentifierPrefix)group.x"_s,
         u"ABCDEFGHIJ."_s + suffix,
         {u"rejectInvalidAppGroupOverride,id:$(TeamIdentifierPrefix)group.x"_s}},
        {"dashes override",
         u"ABCDEFGHIJ."_s,
         {},
         {},
         u"--group.x"_s,
         u"ABCDEFGHIJ."_s + suffix,
         {u"rejectInvalidAppGroupOverride,id:--group.x"_s}},
        {"path override",
         u"ABCDEFGHIJ."_s,
         {},
         {},
         u"ABCDEFGHIJ.group.x/../../escape"_s,
         u"ABCDEFGHIJ."_s + suffix,
         {u"rejectInvalidAppGroupOverride"_s}},
        {"dot-dot override",
         u"ABCDEFGHIJ."_s,
         {},
         {},
         u".."_s,
         u"ABCDEFGHIJ."_s + suffix,
         {u"rejectInvalidAppGroupOverride,id:.."_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The resolved folder is cached, so without a reset a row with no override would get an
        // earlier row's folder.
        Controller::resetForTesting();
        const ScopedLogCapture capture;
        MeetingProcessPlatform platform;
        // The hooks copy the row because the controller keeps them beyond this statement and calls
        // them during the resolution.
        platform.bundleAppIdentifierPrefix = [c] { return c.bundlePrefix; };
        platform.codeSignatureTeamIdentifier = [c] { return c.codeSignatureTeam; };
        platform.keychainAccessGroup = [c] { return c.keychainGroup; };
        Controller::setPlatformForTesting(platform);
        const std::optional<QString> path = controller().resolveAppGroupPath(c.override);
        const QString expected = c.expectedFolder.isEmpty() ? meetingFallbackFolder() : groupRoot + c.expectedFolder;
        ASSERT_TRUE(path);
        EXPECT_EQ(*path, expected);
        EXPECT_EQ(controller().nativeLogDirectoryPath, expected);
        EXPECT_TRUE(QFileInfo(expected).isDir());
        // The mask leaves only the rights of group and others: mode 0700 gives nothing, while 0750
        // would leave ReadGroup and ExeGroup and fail.
        EXPECT_EQ(QFileInfo(expected).permissions() & kMeetingFolderAnyone, QFileDevice::Permissions())
            << "the meeting folder is the user's alone";
        // The file that tests whether the folder can be written must be gone again after a
        // successful resolution.
        EXPECT_FALSE(QFileInfo::exists(expected + u"/.nolk_write_probe"_s));
        const QString lines = capture.lines().join(u'\n');
        for (const QString &line : c.expectedLines)
            EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\n" << lines.toStdString();
        // Joined without a check, the path override would climb out: Group
        // Containers/ABCDEFGHIJ.group.x/../../escape is the folder escape beside Group Containers.
        EXPECT_FALSE(QFileInfo::exists(StandardPaths::appGroupContainer() + u"/escape"_s));
    }
}

// A resolution without an override answers from the cache and does not look at the disk, so the
// returned folder may be missing. launchFileURL() is the call that makes it again, with the same
// private rights. An override resolves anew and replaces the cached folder.
TEST_F(MeetingControllerTest, TheCacheAnswersUntilAnOverrideMovesIt)
{
    const std::optional<QString> first = controller().resolveAppGroupPath();
    ASSERT_TRUE(first);
    ASSERT_TRUE(QDir(*first).removeRecursively());
    EXPECT_EQ(controller().resolveAppGroupPath(), first) << "the cache, even though the folder is gone";
    EXPECT_FALSE(QFileInfo::exists(*first));
    const Result<QString, MeetingFileError> launch = controller().launchFileURL();
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch.value(), *first + u"/launch_meeting.json"_s);
    EXPECT_TRUE(QFileInfo(*first).isDir()) << "the file location makes the folder again";
    EXPECT_EQ(QFileInfo(*first).permissions() & kMeetingFolderAnyone, QFileDevice::Permissions());

    MeetingProcessPlatform platform;
    platform.bundleAppIdentifierPrefix = [] { return std::optional<QString>(u"ABCDEFGHIJ"_s); };
    Controller::setPlatformForTesting(platform);
    const std::optional<QString> moved = controller().resolveAppGroupPath(u"group.com.other"_s);
    ASSERT_TRUE(moved);
    EXPECT_TRUE(moved->endsWith(u"/ABCDEFGHIJ.group.com.other"_s));
    // exitFileURL() is given no override, so its path under the moved folder shows that the cache
    // itself changed and not just one answer.
    EXPECT_EQ(controller().exitFileURL().value(), *moved + u"/meeting_exit.json"_s);
}

// Finding a team is not enough: the folder must also accept a probe file. If it does not, the
// resolution logs this and goes on to the fallback instead of failing.
TEST_F(MeetingControllerTest, AContainerThatTakesNoProbeIsSkipped)
{
    const QString blocked
        = StandardPaths::appGroupContainer() + u"/Group Containers/ABCDEFGHIJ.group.com.tarvex.quillbox.macos"_s;
    // A folder where the probe file would go: the probe cannot be written, whoever runs this.
    ASSERT_TRUE(QDir().mkpath(blocked + u"/.nolk_write_probe"_s));
    MeetingProcessPlatform platform;
    platform.bundleAppIdentifierPrefix = [] { return std::optional<QString>(u"ABCDEFGHIJ."_s); };
    Controller::setPlatformForTesting(platform);
    const ScopedLogCapture capture;
    EXPECT_EQ(controller().resolveAppGroupPath(), meetingFallbackFolder());
    EXPECT_TRUE(capture.contains(LogLevel::Info, u"MeetingMultiProcess",
                                 u"appGroupNotWritable,id:ABCDEFGHIJ.group.com.tarvex.quillbox.macos"));
}

TEST_F(MeetingControllerTest, IdentifiersAndContainerPathsAreChecked)
{
    // true means refused. Two forms pass: a name that starts with "group." and a team, a point and
    // then such a name. ABCDEFGH.com.tarvex has a team but no group part, so it is refused, as are
    // the unfilled placeholder team and names with a slash or a space.
    const std::pair<QString, bool> identifiers[] = {
        {u"group.com.tarvex.quillbox.macos"_s, false},
        {u"ABCDEFGH.group.com.tarvex.quillbox.macos"_s, false},
        {u"TEAMID.group.com.tarvex.quillbox.macos"_s, true},
        {u"ABCDEFGH.com.tarvex"_s, true},
        {u"$(TeamIdentifierPrefix)group.x"_s, true},
        {u"TeamIdentifierPrefixgroup.x"_s, true},
        {u"--group.x"_s, true},
        {u"ABCDEFGH"_s, true},
        {u".ABCDEFGH.group.x"_s, true},
        {u"ABCDEFGH.group.x/.."_s, true},
        {u"group.x y"_s, true},
        {u"."_s, true},
        {u".."_s, true},
        {u""_s, true},
    };
    for (const auto &[identifier, invalid] : identifiers)
        EXPECT_EQ(Controller::isInvalidAppGroupIdentifier(identifier), invalid) << identifier.toStdString();
    // The path check is stricter than the identifier check: a bare group name passes above, but a
    // container folder with that name is refused because the team is missing from it.
    const std::pair<QString, bool> paths[] = {
        {u"/home/u/Library/Group Containers/group.com.tarvex.quillbox.macos"_s, true},
        {u"/home/u/Group Containers/--x"_s, true},
        {u"/x/TeamIdentifierPrefix/y"_s, true},
        {u"/home/u/Group Containers/ABCDEFGH.group.com.tarvex.quillbox.macos"_s, false},
    };
    for (const auto &[path, invalid] : paths)
        EXPECT_EQ(Controller::isInvalidAppGroupContainerPath(path), invalid) << path.toStdString();
}

// Until a container is resolved there is no place for the log file, so lines go to the system log
// only, and they are not added to the file later.
TEST_F(MeetingControllerTest, TheNativeLogStartsWithTheContainerAndStaysBounded)
{
    const ScopedLogCapture capture;
    controller().appendNativeLog(u"before the container"_s);
    EXPECT_FALSE(QFileInfo::exists(meetingNativeLogPath()));
    EXPECT_TRUE(capture.lines().join(u'\n').contains(u"before the container"_s)) << "the system log has it";
    ASSERT_TRUE(controller().resolveAppGroupPath());
    controller().appendNativeLog(u"after the container"_s);
    const QStringList lines = meetingNativeLogText().split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_FALSE(meetingNativeLogText().contains(u"before the container"_s));
    const QString last = lines.last();
    // Anchored at both ends, so a line is exactly a time to the second with Z or an offset such as
    // +02:00, the tag in brackets, and the message. Milliseconds or trailing text would fail.
    const QRegularExpression shape(
        u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(Z|[+-]\\d\\d:\\d\\d) \\[MeetingMultiProcess\\] after the container$"_s);
    EXPECT_TRUE(shape.match(last).hasMatch()) << last.toStdString();

    // Filled past the bound of the other log files, the file moves aside.
    const QByteArray filler(600 * 1024, 'x');
    const QString folder = meetingFallbackFolder();
    // Each append is 614400 + 1 bytes, so the two together make 1228802, which is over the 1048576
    // of one log file.
    Controller::appendDataToLogFile(filler + '\n', meetingNativeLogPath(), folder);
    Controller::appendDataToLogFile(filler + '\n', meetingNativeLogPath(), folder);
    controller().appendNativeLog(u"in a new file"_s);
    EXPECT_LE(QFileInfo(meetingNativeLogPath()).size(), 2 * 1024 * 1024);
    const QStringList rotated = QDir(folder).entryList({u"meeting_native_*.log"_s}, QDir::Files);
    ASSERT_FALSE(rotated.isEmpty());
    // The limit here is 1049600 bytes, less than the 1228802 of both blocks. The move must
    // therefore happen before the append that would pass the bound, not after it.
    for (const QString &name : rotated)
        EXPECT_LE(QFileInfo(folder + u'/' + name).size(), 1048576 + 1024);
    EXPECT_TRUE(meetingNativeLogText().contains(u"in a new file"_s));
}

// --- watchdogs, on the fake clock and real processes ---

class MeetingWatchdogTest : public MeetingControllerTest {
protected:
    void SetUp() override
    {
        // The base reset runs first, so that it cannot undo the hook set below.
        MeetingControllerTest::SetUp();
        MeetingProcessPlatform platform;
        // A recorded status stands in for ending the process, so the test survives the exit it
        // provokes and can count how often it came.
        platform.hardExit = [this](int status) { exits.push_back(status); };
        Controller::setPlatformForTesting(platform);
    }

    // The claim starts the watch itself from the parent_pid in the file, so tests need no separate
    // start call.
    void armWatching(qint64 parentPid) { arm({{u"parent_pid"_s, parentPid}}); }

    // As a member it is in place before SetUp() and until after TearDown(), so the watch started
    // by a claim ticks only when a test advances it.
    ScopedFakeClock clock;
    std::vector<int> exits;
};

// The parent is a real process while the time is fake, so the end of the process and the moment of
// its discovery can be controlled separately. Discovery must stop the watch, leave an exit marker
// and end the process once, with status 0.
TEST_F(MeetingWatchdogTest, AGoneParentIsNoticedAtTheNextTickAndEndsTheProcess)
{
    QProcess parent;
    parent.start(u"/bin/sleep"_s, {u"600"_s});
    ASSERT_TRUE(parent.waitForStarted(10000));
    armWatching(parent.processId());
    ASSERT_TRUE(controller().parentWatchdogActive());
    EXPECT_TRUE(
        meetingNativeLogText().contains(u"parentWatchdogStarted,parentPid:"_s + QString::number(parent.processId())));
    clock->advance(5s);
    EXPECT_TRUE(exits.empty()) << "a living parent";

    // Taken before the kill, because QProcess reports no id once the process has finished.
    const qint64 parentPid = parent.processId();
    parent.kill();
    // Waiting also collects the ended child, so its entry has left the process table before the
    // next tick looks for it.
    ASSERT_TRUE(parent.waitForFinished(10000));
    // The 5 s above end on a tick, so the next one is due 1000 ms later: 999 ms must not reach it
    // and one more millisecond must.
    clock->advance(999ms);
    EXPECT_TRUE(exits.empty()) << "not before the tick";
    clock->advance(1ms);
    ASSERT_EQ(exits, std::vector<int> {0});
    EXPECT_FALSE(controller().parentWatchdogActive());
    QFile markerFile(meetingExitFilePath());
    ASSERT_TRUE(markerFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = markerFile.readAll();
    EXPECT_FALSE(bytes.contains('\n')) << "compact";
    const QJsonObject marker = QJsonDocument::fromJson(bytes).object();
    EXPECT_EQ(marker.value(u"orphan"_s), QJsonValue(true));
    EXPECT_EQ(marker.value(u"needSave"_s).toInt(), 1);
    EXPECT_EQ(marker.value(u"reason"_s).toString(), u"parent_watchdog"_s);
    EXPECT_EQ(marker.value(u"parent_pid"_s).toInteger(), parentPid);
    // The clock still stands at the tick that wrote the marker, so the seconds can be compared
    // exactly.
    EXPECT_EQ(marker.value(u"timestamp"_s).toInteger(), clock->now().toSecsSinceEpoch());
    const QString log = meetingNativeLogText();
    EXPECT_TRUE(log.contains(u"parentGone,hardExitMeetingSubprocess,parentPid:"_s + QString::number(parentPid)));
    EXPECT_TRUE(log.contains(u"wroteWatchdogExitMarker,path:"_s + meetingExitFilePath()));
}

// An exit file that is already there carries its own result, so the watch must leave it alone.
// Ending the process does not depend on writing the marker: status 0 is recorded all the same.
TEST_F(MeetingWatchdogTest, AnExitFileAlreadyThereIsNeverReplaced)
{
    // The id of a process that has already ended, so the first tick after one second finds the
    // parent gone.
    const qint64 gone = endedProcessId();
    writeMeetingJson(meetingExitFilePath(), {{u"needSave"_s, 0}, {u"openPaywall"_s, true}});
    armWatching(gone);
    clock->advance(1s);
    ASSERT_EQ(exits, std::vector<int> {0});
    const QJsonObject exit = readMeetingJson(meetingExitFilePath());
    EXPECT_EQ(exit.value(u"openPaywall"_s), QJsonValue(true));
    EXPECT_FALSE(exit.contains(u"reason"_s));
    EXPECT_FALSE(meetingNativeLogText().contains(u"wroteWatchdogExitMarker"_s));
}

// The launch is still claimed and armed with each of these parents; only the watch is left out,
// and the log gives the reason.
TEST_F(MeetingWatchdogTest, ParentsThatStartNoWatch)
{
    for (const qint64 pid : {qint64(0), qint64(1), ownPid()}) {
        SCOPED_TRACE(pid);
        Controller::resetForTesting();
        armWatching(pid);
        EXPECT_FALSE(controller().parentWatchdogActive());
        EXPECT_TRUE(meetingNativeLogText().contains(u"parentWatchdogSkipped,reason:invalidParentPid,parentPid:"_s
                                                    + QString::number(pid)));
    }
    // Not armed: a start only cancels.
    Controller::resetForTesting();
    // A watch on an ended process would act at its first tick, so 3 s without an exit show that
    // none was started.
    controller().startParentWatchdog(endedProcessId());
    EXPECT_FALSE(controller().parentWatchdogActive());
    clock->advance(3s);
    EXPECT_TRUE(exits.empty());
}

TEST_F(MeetingWatchdogTest, ASecondStartReplacesTheFirstWatch)
{
    QProcess parent;
    parent.start(u"/bin/sleep"_s, {u"600"_s});
    ASSERT_TRUE(parent.waitForStarted(10000));
    armWatching(endedProcessId());
    // No time has passed since the claim, so the first watch has not ticked yet. It would end the
    // process after one second; 3 s without an exit show that it was cancelled and not kept beside
    // the new one.
    controller().startParentWatchdog(parent.processId());
    clock->advance(3s);
    EXPECT_TRUE(exits.empty()) << "the gone process is no longer watched";
    parent.kill();
    parent.waitForFinished(10000);
}

TEST_F(MeetingWatchdogTest, LivenessFollowsTheProcessTable)
{
    EXPECT_TRUE(controller().isParentProcessAlive(ownPid()));
    EXPECT_FALSE(controller().isParentProcessAlive(endedProcessId()));
    // A zombie has ended although its entry is still there.
    const pid_t zombie = ::fork();
    ASSERT_GE(zombie, 0);
    // _exit() leaves at once, so the forked copy runs no exit handlers and does not write the test
    // program's buffered output a second time.
    if (zombie == 0)
        ::_exit(0);
    // The child ends a moment after the fork, so its state is polled. In /proc/<pid>/stat the
    // state letter follows the command name in brackets, which makes ") Z" the mark of a zombie.
    EXPECT_TRUE(test::waitUntil([&] {
        QFile stat(u"/proc/"_s + QString::number(zombie) + u"/stat"_s);
        return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z");
    }));
    // Signal 0 still succeeds for a zombie, so a check by signal alone would call it alive.
    EXPECT_FALSE(controller().isParentProcessAlive(zombie));
    // Collects the child, so that the zombie does not stay in the process table for the rest of
    // the run.
    int status = 0;
    ::waitpid(zombie, &status, 0);
}

// EPERM says that the process exists but may not be signalled by this user. Reading it as gone
// would end a meeting whose parent is still running.
TEST_F(MeetingWatchdogTest, AParentThatCannotBeSignalledCountsAsAlive)
{
    MeetingProcessPlatform platform;
    platform.hardExit = [this](int status) { exits.push_back(status); };
    // An empty answer means not known, which makes the controller fall back to the signal probe
    // below.
    platform.runningProcessAlive = [](qint64) { return std::optional<bool>(); };
    platform.signalZero = [](qint64) { return MeetingSignalProbe {.returnValue = -1, .error = EPERM}; };
    Controller::setPlatformForTesting(platform);
    armWatching(4242);
    clock->advance(3s);
    EXPECT_TRUE(exits.empty());
    // Advancing by 3 s gives three ticks and exactly three lines, so the start of the watch adds
    // no probe line of its own.
    EXPECT_EQ(meetingNativeLogText().count(u"parentProbeTreatAsAlive,parentPid:4242,killRc:-1,errno:"_s
                                           + QString::number(EPERM)),
              3)
        << "one line per tick";
}

// When the child's end is reported, an orphan exit file is written if none is there, and the app
// is told whether that happened. The second report finds the first one's file, so it writes
// nothing but still reaches the app.
TEST_F(MeetingWatchdogTest, AnEndedChildLeavesAnOrphanExitUnlessOneIsThere)
{
    controller().registerChannel(BinaryMessenger::platform());
    MethodChannel app(Controller::kChannelName.toString());
    QVariantList told;
    app.setMethodCallHandler([&told](MethodCall call) -> QCoro::Task<MethodResult> {
        told << QVariantMap {{u"method"_s, call.method}, {u"arguments"_s, call.arguments}};
        return [](MethodResult a) -> QCoro::Task<MethodResult> { co_return a; }(MethodResult::success());
    });
    controller().notifyMeetingSubprocessTerminated(true, 1);
    // The notice reaches the app side through the channel later than the call returns, so the test
    // waits for it before reading what was told.
    ASSERT_TRUE(test::waitUntil([&] { return told.size() == 1; }));
    QFile orphanFile(meetingExitFilePath());
    ASSERT_TRUE(orphanFile.open(QIODevice::ReadOnly));
    const QJsonObject orphan = QJsonDocument::fromJson(orphanFile.readAll()).object();
    EXPECT_TRUE(orphan.value(u"meetingId"_s).isNull());
    EXPECT_TRUE(orphan.contains(u"meetingId"_s));
    EXPECT_EQ(orphan.value(u"needSave"_s).toInt(), 1);
    EXPECT_EQ(orphan.value(u"orphan"_s), QJsonValue(true));
    EXPECT_EQ(orphan.value(u"timestamp"_s).toInteger(), clock->now().toSecsSinceEpoch());
    const QVariantMap first = told.at(0).toMap().value(u"arguments"_s).toMap();
    EXPECT_EQ(told.at(0).toMap().value(u"method"_s).toString(), u"onMeetingSubprocessTerminated"_s);
    EXPECT_EQ(first.value(u"wroteOrphanExit"_s), QVariant(true));
    EXPECT_EQ(first.value(u"orphan"_s), QVariant(true));
    EXPECT_EQ(first.value(u"needSave"_s).toInt(), 1);

    // The exit file of the first report is deliberately still in place, so wroteOrphanExit must
    // now be false.
    controller().notifyMeetingSubprocessTerminated(true, 1);
    ASSERT_TRUE(test::waitUntil([&] { return told.size() == 2; }));
    EXPECT_EQ(told.at(1).toMap().value(u"arguments"_s).toMap().value(u"wroteOrphanExit"_s), QVariant(false));
    EXPECT_TRUE(meetingNativeLogText().contains(u"exitFileAlreadyPresent,skipOrphanWrite,path:"_s));

    // Any other process's end changes nothing.
    QFile::remove(meetingExitFilePath());
    // The exit file has just been removed, so if it is still absent afterwards, nothing was
    // written for a process the controller does not follow.
    controller().applicationDidTerminate(ownPid() + 1);
    EXPECT_FALSE(QFileInfo::exists(meetingExitFilePath()));
}

// The write does not depend on anyone listening. The file is read straight after the call with no
// wait, so it must be written before the call returns.
TEST_F(MeetingWatchdogTest, WithoutAChannelTheOrphanExitIsStillWritten)
{
    controller().notifyMeetingSubprocessTerminated(true, 1);
    EXPECT_EQ(readMeetingJson(meetingExitFilePath()).value(u"orphan"_s), QJsonValue(true));
}

} // namespace
} // namespace nolk::test
