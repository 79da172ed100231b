/*
 * Checks how lists of desktop windows become meeting apps, start and end signals, a parsed scan
 * reply and the geometry of a prompt window. The classifier tests feed hand-built windows to
 * stateless functions and compare sets of app keys. The tracker tests pass each classified
 * snapshot into a stateful tracker under a simulated clock, so the order and number of updates
 * decide the result. The reader test first parses a raw reply directly, then reads a scan through
 * the platform channel, before and after a handler is registered.
 */
#include "app/app/meeting_sync_prompt_sub_window.h"
#include "app/services/meeting/window/meeting_app_detector.h"
#include "runtime/channels/binary_messenger.h"
#include "runtime/channels/method_channel.h"
#include "tests/support/coro_wait.h"

#include <QtCore/QVariantMap>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The default size of 800 x 600 clears the size limits tried below, so a case sets width and
// height only when size is its subject. The pid stays unset, which the classifier treats as an
// unknown process and not as a mismatch.
MeetingAppWindow win(QString app, QString title, qint64 width = 800, qint64 height = 600)
{
    MeetingAppWindow w;
    w.app = std::move(app);
    w.title = std::move(title);
    w.width = width;
    w.height = height;
    return w;
}

// `minimized` has three states: true can hold a meeting, false means hidden for another reason,
// and nullopt means the state could not be told. Taking the window by value leaves the caller's
// copy unchanged.
MeetingAppWindow offScreen(MeetingAppWindow w, std::optional<bool> minimized)
{
    w.onScreen = false;
    w.minimized = minimized;
    return w;
}

MeetingAppWindow withPid(MeetingAppWindow w, qint64 pid)
{
    w.pid = pid;
    return w;
}

MeetingAppWindow withClass(MeetingAppWindow w, QString windowClass)
{
    w.windowClass = std::move(windowClass);
    return w;
}

TEST(MeetingAppDetectorTest, TheClassifierKnowsEachAppsMeetingWindows)
{
    // The home window carries pid 7 so that the untitled windows below can match it (7),
    // contradict it (8) or leave the process unknown.
    const MeetingAppWindow tencentHome = withPid(win(u"tencent"_s, u"腾讯会议"_s), 7);
    struct Case {
        const char *name;
        QList<MeetingAppWindow> windows;
        // Holds app keys, not windows, so two Tencent windows that count together still give one
        // entry.
        QSet<QString> meetings;
    };
    // A Tencent home title proves nothing alone; it takes a second home or an untitled window
    // beside it that is large enough and not known to belong to another process. At height 300,
    // width 400 passes and 359 fails, so the limit lies between them. The DingTalk pair shows that
    // the class filter rejects Qt5QWindow but not every class starting with Qt.
    const Case cases[] = {
        {"zoom meeting in any case", {win(u"zoom"_s, u"  ZOOM Meeting  "_s)}, {u"zoom"_s}},
        {"zoom webinar", {win(u"zoom"_s, u"Zoom Webinar"_s)}, {u"zoom"_s}},
        {"zoom home is no meeting", {win(u"zoom"_s, u"Zoom Workplace"_s)}, {}},
        {"feishu video meeting", {win(u"feishu"_s, u"飞书会议"_s)}, {u"feishu"_s}},
        {"feishu chat is no meeting", {win(u"feishu"_s, u"Feishu"_s)}, {}},
        {"one tencent home is not a meeting", {tencentHome}, {}},
        {"two tencent homes are", {tencentHome, tencentHome}, {u"tencent"_s}},
        {"tencent call window beside its home",
         {tencentHome, withPid(win(u"tencent"_s, u""_s, 400, 300), 7)},
         {u"tencent"_s}},
        {"tencent call window of another process", {tencentHome, withPid(win(u"tencent"_s, u""_s, 400, 300), 8)}, {}},
        {"tencent call window of unknown process", {tencentHome, win(u"tencent"_s, u""_s, 400, 300)}, {u"tencent"_s}},
        {"tencent untitled window too small", {tencentHome, withPid(win(u"tencent"_s, u""_s, 359, 300), 7)}, {}},
        {"tencent join meeting in any case", {win(u"tencent"_s, u"Join Meeting"_s)}, {}},
        {"tencent join a meeting", {win(u"tencent"_s, u"join a meeting"_s)}, {}},
        {"tencent meeting by title", {win(u"tencent"_s, u"Weekly meeting"_s)}, {u"tencent"_s}},
        {"dingtalk meeting", {win(u"dingtalk"_s, u"钉钉会议"_s)}, {u"dingtalk"_s}},
        {"dingtalk Qt window ignored", {withClass(win(u"dingtalk"_s, u"钉钉会议"_s), u"Qt5QWindow"_s)}, {}},
        {"dingtalk other class counts", {withClass(win(u"dingtalk"_s, u"钉钉会议"_s), u"QtWindow"_s)}, {u"dingtalk"_s}},
        {"an unknown app never passes", {win(u"teams"_s, u"meeting"_s)}, {}},
        {"off screen without a native window is skipped", {offScreen(win(u"zoom"_s, u"Zoom Meeting"_s), true)}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classifyMeetingWindows(c.windows), c.meetings);
    }
}

TEST(MeetingAppDetectorTest, SnapshotsTellVisibleHeldAndUnknownMeetings)
{
    // Off screen and explicitly not minimised, which leaves the Zoom window below in no set. Here
    // the sharing flag together with the window class makes it count as visible.
    MeetingAppWindow sharingFeishu = offScreen(win(u"feishu"_s, u"视频会议"_s), false);
    sharingFeishu.sharing = true;
    sharingFeishu.windowClass = u"Chrome_WidgetWin_0"_s;
    struct Case {
        const char *name;
        QList<MeetingAppWindow> windows;
        QSet<QString> visible, held, unknown;
    };
    // The sets may overlap: Zoom of unknown state is both held and unknown, while Tencent of
    // unknown state is only unknown. For Tencent the size bound is strict, so 501 x 500 qualifies
    // and 500 x 500 does not.
    const Case cases[] = {
        {"a minimised zoom meeting is held", {offScreen(win(u"zoom"_s, u"Zoom Meeting"_s), true)}, {}, {u"zoom"_s}, {}},
        {"zoom of unknown state is held and unknown",
         {offScreen(win(u"zoom"_s, u"Zoom Meeting"_s), std::nullopt)},
         {},
         {u"zoom"_s},
         {u"zoom"_s}},
        {"zoom hidden but not minimised is neither", {offScreen(win(u"zoom"_s, u"Zoom Meeting"_s), false)}, {}, {}, {}},
        {"a sharing feishu window of its class is visible", {sharingFeishu}, {u"feishu"_s}, {}, {}},
        {"tencent of unknown state is not held",
         {offScreen(win(u"tencent"_s, u"Weekly meeting"_s, 501, 500), std::nullopt)},
         {},
         {},
         {u"tencent"_s}},
        {"tencent at exactly 500 x 500 is no unknown candidate",
         {offScreen(win(u"tencent"_s, u"Weekly meeting"_s, 500, 500), std::nullopt)},
         {},
         {},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MeetingAppSnapshot snapshot = classifyMeetingSnapshot(c.windows);
        EXPECT_EQ(snapshot.visible, c.visible);
        EXPECT_EQ(snapshot.held, c.held);
        EXPECT_EQ(snapshot.unknown, c.unknown);
    }
    // Both windows belong to zoom and would compete for the same key. Only m-1 may appear, because
    // a session id is taken from a window that classifies as a meeting.
    MeetingAppWindow session = win(u"zoom"_s, u"Zoom Meeting"_s);
    session.sessionId = u"m-1"_s;
    MeetingAppWindow notMeeting = win(u"zoom"_s, u"Zoom Workplace"_s);
    notMeeting.sessionId = u"home"_s;
    EXPECT_EQ(classifyMeetingSnapshot({session, notMeeting}).sessions,
              (QHash<QString, QString> {{u"zoom"_s, u"m-1"_s}}));
}

// One update a second, as the shell polls.
class TrackerRun {
public:
    // Classifies and updates at the current time, then moves the clock, so the first call runs at
    // second 0 and call n at second n - 1. The raw windows go in as well, since the tracker also
    // follows an individual call window.
    QList<MeetingAppSignal> step(const QList<MeetingAppWindow> &windows)
    {
        const MeetingAppSnapshot snapshot = classifyMeetingSnapshot(windows);
        const QList<MeetingAppSignal> out
            = tracker.update(snapshot.visible, snapshot.held, snapshot.sessions, windows, at);
        at = at.addSecs(1);
        return out;
    }
    MeetingAppSignalTracker tracker;
    // A fixed start keeps the runs independent of the real clock; only the differences between
    // updates matter.
    QDateTime at = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
};

TEST(MeetingAppDetectorTest, TheTrackerStartsAtTheSecondUpdateAndEndsTwoSecondsAfterAbsence)
{
    using K = MeetingAppSignalKind;
    const QList<MeetingAppWindow> zoom {win(u"zoom"_s, u"Zoom Meeting"_s)};
    const QList<MeetingAppWindow> minimised {offScreen(win(u"zoom"_s, u"Zoom Meeting"_s), true)};
    const QList<MeetingAppWindow> none;
    const MeetingAppSignal started {u"zoom"_s, K::started};
    const MeetingAppSignal ended {u"zoom"_s, K::ended};
    struct Case {
        const char *name;
        QList<QList<MeetingAppWindow>> updates;
        QList<QList<MeetingAppSignal>> expected;
    };
    // With updates at seconds 0 to 4, the start comes at 1, absence begins at 2 and the end comes
    // at 4. In the return case absence begins again at 4, so second 5 is only one second in;
    // counting from 2 would have ended it. A held update between sightings clears the count, so
    // the start moves from second 2 to 3.
    const Case cases[] = {
        {"seen once then gone gives nothing", {zoom, none, none, none}, {{}, {}, {}, {}}},
        {"start at the second, end at the third absent update",
         {zoom, zoom, none, none, none},
         {{}, {started}, {}, {}, {ended}}},
        {"coming back before 2 s keeps it active",
         {zoom, zoom, none, zoom, none, none},
         {{}, {started}, {}, {}, {}, {}}},
        {"held keeps an active meeting", {zoom, zoom, minimised, minimised, minimised}, {{}, {started}, {}, {}, {}}},
        {"held resets the count of an idle one", {zoom, minimised, zoom, zoom}, {{}, {}, {}, {started}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh run for each case, so neither sighting counts nor the clock carry over.
        TrackerRun run;
        for (qsizetype i = 0; i < c.updates.size(); ++i)
            EXPECT_EQ(run.step(c.updates[i]), c.expected[i]) << "update " << i;
    }
}

TEST(MeetingAppDetectorTest, ANewSessionIdRestartsAndALostCallWindowNoLongerHolds)
{
    MeetingAppWindow first = win(u"zoom"_s, u"Zoom Meeting"_s);
    first.sessionId = u"m-1"_s;
    MeetingAppWindow second = first;
    second.sessionId = u"m-2"_s;
    TrackerRun run;
    run.step({first});
    // Stops here if the meeting never started, since the session change below is only meaningful
    // for an active one.
    ASSERT_EQ(run.step({first}).size(), 1);
    EXPECT_TRUE(run.step({second}).isEmpty()) << "a new session makes it idle without an end";
    EXPECT_FALSE(run.tracker.isActive(u"zoom"_s));
    // The update that brought m-2 already counted as its first sighting, so this one is the second
    // and starts it.
    EXPECT_EQ(run.step({second}), (QList<MeetingAppSignal> {{u"zoom"_s, MeetingAppSignalKind::started}}));

    // The followed call window goes: its minimised remains do not hold the meeting.
    MeetingAppWindow call = win(u"zoom"_s, u"Zoom Meeting"_s);
    // The id and native window flag let the tracker follow this exact window. The remains have a
    // different id, so although they still classify as held, absence runs from their first update
    // and the end arrives on the third, two seconds later.
    call.id = u"1:10"_s;
    call.nativeWindowPresent = true;
    MeetingAppWindow remains = offScreen(win(u"zoom"_s, u"Zoom Meeting"_s), true);
    remains.id = u"ax:1:Zoom Meeting"_s;
    TrackerRun lost;
    lost.step({call});
    lost.step({call});
    EXPECT_TRUE(lost.step({remains}).isEmpty());
    EXPECT_TRUE(lost.step({remains}).isEmpty());
    EXPECT_EQ(lost.step({remains}), (QList<MeetingAppSignal> {{u"zoom"_s, MeetingAppSignalKind::ended}}));
    lost.tracker.reset();
    EXPECT_FALSE(lost.tracker.isActive(u"zoom"_s));
}

TEST(MeetingAppDetectorTest, TheScanReaderSkipsMalformedEntriesAndReportsAMissingChannel)
{
    // Only the first entry has both app and title as strings. Its other fields probe conversion:
    // pid 12.9 is cut to 12, the string "false" leaves the window on screen, and the number 1 is
    // not accepted as a minimised state.
    const QVariantList reply {
        QVariantMap {{u"app"_s, u"zoom"_s},
                     {u"title"_s, u"Zoom Meeting"_s},
                     {u"pid"_s, 12.9},
                     {u"onScreen"_s, u"false"_s},
                     {u"minimized"_s, 1},
                     {u"sharing"_s, true}},
        QVariantMap {{u"app"_s, u"zoom"_s}},
        QVariantMap {{u"app"_s, 3}, {u"title"_s, u"x"_s}},
        u"not a map"_s,
    };
    const QList<MeetingAppWindow> windows = MeetingAppDetector::windowsFromReply(reply);
    // Asserted, because the checks below index the first element.
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows[0].pid, 12);
    EXPECT_TRUE(windows[0].onScreen) << "only an exact false is off screen";
    EXPECT_FALSE(windows[0].minimized.has_value());
    EXPECT_TRUE(windows[0].sharing);
    EXPECT_TRUE(MeetingAppDetector::windowsFromReply(QVariant()).isEmpty());
    EXPECT_TRUE(MeetingAppDetector::windowsFromReply(u"text"_s).isEmpty());

    // Must run before the handler is registered below, otherwise the channel would answer. The
    // outer optional comes from the wait and the inner result from the scan, so they are checked
    // in that order.
    const std::optional<Result<MeetingAppScan, MeetingAppScanError>> missing
        = test::waitFor(MeetingAppDetector::readScan());
    ASSERT_TRUE(missing);
    ASSERT_FALSE(missing->isSuccess());
    EXPECT_TRUE(missing->error().channelMissing);

    MethodChannel host(MeetingAppDetector::kChannelName.toString(), BinaryMessenger::platform());
    // The reply is captured by value, so the handler keeps its own copy for as long as it is
    // registered.
    host.setMethodCallHandler(
        [reply](MethodCall) -> QCoro::Task<MethodResult> { co_return MethodResult::success(reply); });
    const auto scanned = test::waitFor(MeetingAppDetector::readScan());
    ASSERT_TRUE(scanned && scanned->isSuccess());
    EXPECT_EQ(scanned->value().windows.size(), 1);
    EXPECT_EQ(scanned->value().snapshot.visible, QSet<QString> {u"zoom"_s});
}

TEST(MeetingAppDetectorTest, ThePromptWindowFitsItsPanel)
{
    struct Case {
        qreal panelHeight;
        QSizeF window;
    };
    // Width is fixed at 420 and height stays within 120 to 320. A panel of 150.2 gives a whole
    // 172, so the window is taller than its panel; that margin is why a panel of 300 already
    // reaches the upper limit.
    const Case cases[] = {{80, {420, 120}}, {150.2, {420, 172}}, {400, {420, 320}}, {300, {420, 320}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.panelHeight);
        EXPECT_EQ(MeetingSyncPromptSubWindow::windowSizeForPanelHeight(c.panelHeight), c.window);
    }
    // The window sits 10 in from the top right corner: 1920 - 420 - 10 = 1490. The second area has
    // its own origin, which must be added: 100 + 1280 - 420 - 10 = 950 and 30 + 10 = 40.
    EXPECT_EQ(MeetingSyncPromptSubWindow::windowPosition(QRectF(0, 0, 1920, 1080)), QPointF(1490, 10));
    EXPECT_EQ(MeetingSyncPromptSubWindow::windowPosition(QRectF(100, 30, 1280, 800)), QPointF(950, 40));
}

} // namespace
} // namespace nolk::test
