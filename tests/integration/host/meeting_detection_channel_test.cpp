/*
 * Checks how a desktop scan turns running applications and their windows into the records a
 * meeting detector replies with. The first tests hand getWindows an in-memory source, so app
 * recognition, title, size, layer and state rules can be tried one window at a time. Two tables
 * then pin the mapping from identifiers, names and X window classes to app keys. The last tests go
 * through the method channel against a private Xvfb server, where windows only count once a client
 * list names them. Expected replies are compared whole, so an extra key or a changed order fails
 * as well.
 */
#include "host/desktop/desktop_meeting_detection_channel.h"
#include "host/desktop/meeting_window_list_x11.h"
#include "runtime/channels/binary_messenger.h"
#include "runtime/channels/method_channel.h"
#include "runtime/testing/test_hooks.h"
#include "tests/integration/host/x_test_windows.h"
#include "tests/integration/startup/xvfb_test_support.h"
#include "tests/support/coro_wait.h"

#include <QtCore/QStandardPaths>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The desktop as a test states it, with a count of what the scan read.
class FakeMeetingWindowSource final : public MeetingWindowSource {
public:
    QList<MeetingDetectionRunningApp> apps;
    // An engaged but empty list means a desktop with no windows, while nullopt means the list
    // itself could not be read.
    std::optional<QList<MeetingDetectionWindowInfo>> windows = QList<MeetingDetectionWindowInfo>();
    bool trusted = true;
    // Keyed by process and then by window title, with true for a minimised window. Two windows of
    // one title in one process therefore share a single entry.
    QHash<qint64, QHash<QString, bool>> states;
    int windowListReads = 0;

    QList<MeetingDetectionRunningApp> runningApplications() override { return apps; }
    std::optional<QList<MeetingDetectionWindowInfo>> windowList() override
    {
        // Counted on every call, whatever is returned, so a test can prove that the scan stopped
        // before asking for windows.
        ++windowListReads;
        return windows;
    }
    bool canReadWindowStates() override { return trusted; }
    std::optional<QHash<QString, bool>> minimizedStates(qint64 pid) override
    {
        // A process without an entry gives nullopt rather than an empty hash. Tests that leave the
        // states unset therefore get records without a minimized key, even though the source is
        // trusted by default.
        if (!trusted || !states.contains(pid))
            return std::nullopt;
        return states.value(pid);
    }
};

// These pids tie the windows in the tables to the applications in meetingTestDesktop; a window is
// attributed through its owner pid, not its title. Firefox has no constant and appears as plain
// 401.
constexpr qint64 kZoomPid = 101;
constexpr qint64 kZoomShareHostPid = 102;
constexpr qint64 kTencentPid = 201;
constexpr qint64 kLarkHelperPid = 301;

// The tests state an off-screen window by passing nullopt for onScreen, not false. The expected
// record still says false, so a missing flag has to be read as not on screen.
MeetingDetectionWindowInfo meetingTestWindow(qint64 pid, qint64 number, const QString &title, QSizeF size,
                                             std::optional<bool> onScreen, qint64 layer = 0)
{
    return {.ownerPid = pid, .layer = layer, .number = number, .bounds = size, .name = title, .onScreen = onScreen};
}

// One process for each recognised kind used below, plus Firefox as the one that must be ignored.
// The window list starts empty and each test fills in its own.
FakeMeetingWindowSource meetingTestDesktop()
{
    FakeMeetingWindowSource source;
    source.apps = {
        {kZoomPid, u"us.zoom.xos"_s, u"zoom.us"_s},
        {kZoomShareHostPid, u"us.zoom.CptHost"_s, u"CptHost"_s},
        {kTencentPid, u"com.tencent.meeting"_s, u"腾讯会议"_s},
        {kLarkHelperPid, u"com.electron.lark.iron"_s, u"Lark Meeting"_s},
        {401, u"org.mozilla.firefox"_s, u"Firefox"_s},
    };
    return source;
}

// Builds the full record of a window that the window list itself supplied. Its id joins pid and
// window number, so pid 101 with number 7 gives "101:7". Windows known only from their states have
// another id form and fewer keys, and must not be built with this.
QVariantMap meetingTestRecord(const QString &app, const QString &title, qint64 pid, qint64 number, bool onScreen,
                              int width, int height)
{
    // The QString around the id matters when QT_USE_STRINGBUILDER is on: the concatenation is then
    // a builder type, which a QVariant would not hold as a string.
    return {{u"app"_s, app},
            {u"title"_s, title},
            {u"id"_s, QString(QString::number(pid) + u':' + QString::number(number))},
            {u"pid"_s, pid},
            {u"onScreen"_s, onScreen},
            {u"nativeWindowPresent"_s, true},
            {u"width"_s, width},
            {u"height"_s, height}};
}

// Works on a copy of the record, and a key that is already present is replaced by the value from
// the second map.
QVariantMap withMeetingTestKeys(QVariantMap record, const QVariantMap &more)
{
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        record.insert(it.key(), it.value());
    return record;
}

// Firefox carries a perfect meeting title and DingTalk has a name but no identifier; neither
// yields an app key. With no recognised app the scan must return before the window list is read,
// hence the count of zero.
TEST(DesktopMeetingDetectionTest, NoRecognisedAppGivesNothingWithoutReadingTheWindowList)
{
    FakeMeetingWindowSource source;
    source.apps = {{401, u"org.mozilla.firefox"_s, u"Firefox"_s}, {402, QString(), u"DingTalk"_s}};
    source.windows = QList {meetingTestWindow(401, 1, u"Zoom Meeting"_s, {1280, 720}, true)};
    EXPECT_TRUE(DesktopMeetingDetectionChannel::getWindows(source).isEmpty());
    EXPECT_EQ(source.windowListReads, 0);
}

// Each row puts a single window on the standard desktop and expects either its exact record or
// nothing. Neighbouring rows usually change one property, so they show which one decides: "Zoom
// Workplace" is dropped off screen while a Zoom meeting title is kept there, and an untitled
// window is kept for Tencent but dropped for Zoom.
TEST(DesktopMeetingDetectionTest, EachWindowIsRecordedOrDroppedByItsOwnerTitleSizeAndState)
{
    struct Case {
        const char *what;
        MeetingDetectionWindowInfo window;
        std::optional<QVariantMap> record;
    };
    // Titles match without regard to case, as "My ZOOM MEETING" shows, but are reported as
    // written. Sizes are truncated, not rounded: 640.7 by 480.2 becomes 640 by 480, where rounding
    // would give 641. A window of 300 by 200 is too small, while 360 by 240 passes.
    const Case cases[] = {
        {"a Zoom meeting on screen", meetingTestWindow(kZoomPid, 7, u"My ZOOM MEETING"_s, {1280, 720}, true),
         meetingTestRecord(u"zoom"_s, u"My ZOOM MEETING"_s, kZoomPid, 7, true, 1280, 720)},
        {"sizes are cut to whole points", meetingTestWindow(kZoomPid, 7, u"Zoom Webinar"_s, {640.7, 480.2}, true),
         meetingTestRecord(u"zoom"_s, u"Zoom Webinar"_s, kZoomPid, 7, true, 640, 480)},
        {"too small on screen", meetingTestWindow(kZoomPid, 7, u"Zoom Meeting"_s, {300, 200}, true), std::nullopt},
        {"not on the application layer", meetingTestWindow(kZoomPid, 7, u"Zoom Meeting"_s, {1280, 720}, true, 1),
         std::nullopt},
        {"a Zoom window without a title", meetingTestWindow(kZoomPid, 7, QString(), {1280, 720}, true), std::nullopt},
        {"a Zoom window titled blanks", meetingTestWindow(kZoomPid, 7, u" \n\t"_s, {1280, 720}, true), std::nullopt},
        {"a Zoom meeting off screen", meetingTestWindow(kZoomPid, 7, u"Zoom 会议"_s, {1280, 720}, std::nullopt),
         meetingTestRecord(u"zoom"_s, u"Zoom 会议"_s, kZoomPid, 7, false, 1280, 720)},
        {"another Zoom window off screen",
         meetingTestWindow(kZoomPid, 7, u"Zoom Workplace"_s, {900, 600}, std::nullopt), std::nullopt},
        {"Tencent's main window untitled off screen",
         meetingTestWindow(kTencentPid, 9, QString(), {900, 600}, std::nullopt),
         meetingTestRecord(u"tencent"_s, QString(), kTencentPid, 9, false, 900, 600)},
        {"Tencent untitled on screen", meetingTestWindow(kTencentPid, 9, QString(), {360, 240}, true),
         meetingTestRecord(u"tencent"_s, QString(), kTencentPid, 9, true, 360, 240)},
        {"Tencent's TencentMeeting off screen",
         meetingTestWindow(kTencentPid, 9, u"TencentMeeting"_s, {900, 600}, std::nullopt), std::nullopt},
        {"Tencent's TencentMeeting on screen", meetingTestWindow(kTencentPid, 9, u"TencentMeeting"_s, {900, 600}, true),
         meetingTestRecord(u"tencent"_s, u"TencentMeeting"_s, kTencentPid, 9, true, 900, 600)},
        {"a meeting helper's window off screen",
         meetingTestWindow(kLarkHelperPid, 3, u"Meeting"_s, {900, 600}, std::nullopt),
         meetingTestRecord(u"feishu"_s, u"Meeting"_s, kLarkHelperPid, 3, false, 900, 600)},
        {"an unrecognised app", meetingTestWindow(401, 5, u"Zoom Meeting"_s, {1280, 720}, true), std::nullopt},
        {"no owner",
         {.layer = 0, .number = 5, .bounds = QSizeF(1280, 720), .name = u"Zoom Meeting"_s, .onScreen = true},
         std::nullopt},
        {"no bounds",
         {.ownerPid = kZoomPid, .layer = 0, .number = 5, .name = u"Zoom Meeting"_s, .onScreen = true},
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh desktop for each row keeps one case's window from leaking into the next.
        FakeMeetingWindowSource source = meetingTestDesktop();
        source.windows = QList {c.window};
        const QVariantList reply = DesktopMeetingDetectionChannel::getWindows(source);
        if (c.record)
            EXPECT_EQ(reply, QVariantList {*c.record});
        else
            EXPECT_TRUE(reply.isEmpty()) << QVariant(reply).toString().toStdString();
    }
}

// A share is recognised from a second window, and its mark goes on the meeting window's record.
// The helper window never becomes a record itself, which is why each case expects exactly one.
TEST(DesktopMeetingDetectionTest, ScreenSharingMarksTheOffScreenMeetingWindow)
{
    struct Case {
        const char *what;
        QList<MeetingDetectionWindowInfo> windows;
        bool sharing;
    };
    // Both meeting windows are off screen, the state in which they are still recorded without any
    // help from the share window. The mark is then the only thing that differs between the cases.
    const MeetingDetectionWindowInfo tencentMain
        = meetingTestWindow(kTencentPid, 9, QString(), {900, 600}, std::nullopt);
    const MeetingDetectionWindowInfo zoomMeeting
        = meetingTestWindow(kZoomPid, 7, u"Zoom Meeting"_s, {1280, 720}, std::nullopt);
    // The order of the windows must not matter, so the float container is listed before the
    // meeting window it marks. Share windows also escape the ordinary filters: they may be as
    // small as 100 by 40, and Zoom's frame sits on layer 1 under a different pid from the meeting.
    // They count only while on screen, as the off-screen tracker shows.
    const Case cases[] = {
        {"Tencent's share tracker on screen",
         {tencentMain, meetingTestWindow(kTencentPid, 10, u"screen_share_tracker"_s, {100, 40}, true)},
         true},
        {"Tencent's float container on screen",
         {meetingTestWindow(kTencentPid, 10, u"screen_share_float_container"_s, {100, 40}, true), tencentMain},
         true},
        {"Tencent's tracker off screen",
         {tencentMain, meetingTestWindow(kTencentPid, 10, u"screen_share_tracker"_s, {100, 40}, std::nullopt)},
         false},
        {"Zoom's share host frame on screen",
         {zoomMeeting, meetingTestWindow(kZoomShareHostPid, 11, u"ZOOM Sharing Frame Window"_s, {1920, 1080}, true, 1)},
         true},
        {"Zoom's share status bar on screen",
         {zoomMeeting, meetingTestWindow(kZoomPid, 12, u"zoom share statusbar window"_s, {300, 30}, true)},
         true},
        {"Zoom for Linux's share toolbar on screen",
         {zoomMeeting, meetingTestWindow(kZoomPid, 12, u"as_toolbar"_s, {300, 30}, true)},
         true},
        {"no share window", {zoomMeeting}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeMeetingWindowSource source = meetingTestDesktop();
        source.windows = c.windows;
        const QVariantList reply = DesktopMeetingDetectionChannel::getWindows(source);
        // Fatal on purpose, since first() below needs a non-empty list.
        ASSERT_EQ(reply.size(), 1) << QVariant(reply).toString().toStdString();
        const QVariantMap record = reply.first().toMap();
        EXPECT_EQ(record.value(u"onScreen"_s), false);
        // When nothing is shared the key has to be absent, not present with false.
        EXPECT_EQ(record.contains(u"sharing"_s), c.sharing);
        if (c.sharing) {
            EXPECT_EQ(record.value(u"sharing"_s), true);
        }
    }
}

// Runs the same desktop twice, once with readable window states and once without. Without them the
// reply holds just the two plain window-list records; with them it gains the minimized and sharing
// keys and one further record.
TEST(DesktopMeetingDetectionTest, MinimisedStatesComeOnlyWhereTheyCanBeRead)
{
    const MeetingDetectionWindowInfo lark
        = meetingTestWindow(kLarkHelperPid, 3, u"Meeting"_s, {900, 600}, std::nullopt);
    const MeetingDetectionWindowInfo zoom = meetingTestWindow(kZoomPid, 7, u"Zoom Meeting"_s, {1280, 720}, true);
    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "states readable" : "states not readable");
        FakeMeetingWindowSource source = meetingTestDesktop();
        source.trusted = trusted;
        source.windows = QList {lark, zoom};
        // The states are filled in on both passes, so only the trusted flag decides whether they
        // show. LarkSSPromptWindow is not minimised and gets no record of its own.
        source.states = {
            {kLarkHelperPid, {{u"Meeting"_s, true}, {u"LarkSSPromptWindow"_s, false}}},
            // Only the states know this one: the window list gives it no name.
            {kZoomPid, {{u"Zoom Meeting"_s, false}, {u"Breakout room"_s, true}}},
        };
        const QVariantList reply = DesktopMeetingDetectionChannel::getWindows(source);
        const QVariantMap larkRecord = meetingTestRecord(u"feishu"_s, u"Meeting"_s, kLarkHelperPid, 3, false, 900, 600);
        const QVariantMap zoomRecord = meetingTestRecord(u"zoom"_s, u"Zoom Meeting"_s, kZoomPid, 7, true, 1280, 720);
        if (!trusted) {
            EXPECT_EQ(reply, (QVariantList {larkRecord, zoomRecord}));
            continue;
        }
        // A window known only from its states has no window number, so its id is built from "ax",
        // the pid and the title. It also lacks nativeWindowPresent, width and height, because
        // nothing supplied them.
        const QVariantMap breakout {
            {u"app"_s, u"zoom"_s}, {u"title"_s, u"Breakout room"_s}, {u"id"_s, u"ax:101:Breakout room"_s},
            {u"pid"_s, kZoomPid},  {u"onScreen"_s, false},           {u"minimized"_s, true}};
        // Window-list records come first, in list order, and the states-only record follows.
        // Zoom's own entry is false in the states, and that adds no minimized key to its record.
        EXPECT_EQ(reply,
                  (QVariantList {withMeetingTestKeys(larkRecord, {{u"minimized"_s, true}, {u"sharing"_s, true}}),
                                 zoomRecord, breakout}));
    }
}

// Exercises the identifier and the name separately and together; a null QString stands for an
// application that reports none. Where both Zoom and Lark could match, as with "Zoom for Lark",
// the key is zoom.
TEST(DesktopMeetingDetectionTest, AppKeysFollowTheIdentifierThenTheName)
{
    struct Case {
        QString bundle;
        QString name;
        std::optional<QString> key;
    };
    const Case cases[] = {
        {u"us.zoom.xos"_s, u"zoom.us"_s, u"zoom"_s},
        {u"com.example.lark"_s, u"Zoom for Lark"_s, u"zoom"_s},
        {u"com.bytedance.Feishu"_s, QString(), u"feishu"_s},
        {u"com.electron.lark"_s, u"Lark"_s, u"feishu"_s},
        {QString(), u"飞书"_s, u"feishu"_s},
        {u"com.tencent.meeting"_s, u"TencentMeeting"_s, u"tencent"_s},
        {u"com.tencent.wemeet"_s, QString(), u"tencent"_s},
        {QString(), u"腾讯会议"_s, u"tencent"_s},
        {u"com.alibaba.DingTalkMac"_s, u"DingTalk"_s, u"dingtalk"_s},
        {u"com.dingding.app"_s, QString(), u"dingtalk"_s},
        {QString(), u"钉钉"_s, u"dingtalk"_s},
        {QString(), u"钉钉会议"_s, u"dingtalk"_s},
        // The name alone names DingTalk only in Chinese, and only without an identifier.
        {QString(), u"DingTalk"_s, std::nullopt},
        {u"org.example.notes"_s, u"钉钉"_s, std::nullopt},
        {u"org.mozilla.firefox"_s, u"Firefox"_s, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString(c.bundle + u" / "_s + c.name).toStdString());
        // The pid is 1 in every row, so the key can only come from the two strings.
        EXPECT_EQ(DesktopMeetingDetectionChannel::appKey({1, c.bundle, c.name}), c.key);
    }
}

// On X11 there is no bundle identifier, so one is derived from the window class. Known Zoom and
// Tencent classes are translated to the identifiers used elsewhere, and others fall back to the
// class in lower case: "Bytedance-feishu" becomes "bytedance-feishu", and Navigator under firefox
// becomes "firefox", not "navigator".
TEST(DesktopMeetingDetectionTest, LinuxWindowClassesStandForTheAppsIdentifiers)
{
    struct Case {
        QString instance;
        QString wmClass;
        QString identifier;
        std::optional<QString> key;
    };
    const Case cases[] = {
        {u"zoom"_s, u"zoom"_s, u"us.zoom.xos"_s, u"zoom"_s},
        {u"zoom "_s, u"Zoom"_s, u"us.zoom.xos"_s, u"zoom"_s},
        {u"cpthost"_s, u"cpthost"_s, u"us.zoom.cpthost"_s, u"zoom"_s},
        {u"wemeetapp"_s, u"wemeetapp"_s, u"com.tencent.meeting"_s, u"tencent"_s},
        {u"bytedance-feishu"_s, u"Bytedance-feishu"_s, u"bytedance-feishu"_s, u"feishu"_s},
        {u"lark"_s, u"Lark"_s, u"lark"_s, u"feishu"_s},
        {u"dingtalk"_s, u"DingTalk"_s, u"dingtalk"_s, u"dingtalk"_s},
        {u"com.alibabainc.dingtalk"_s, u"com.alibabainc.dingtalk"_s, u"com.alibabainc.dingtalk"_s, u"dingtalk"_s},
        // The instance name alone, under a class of another name.
        {u"zoom"_s, u"Zoom Workplace"_s, u"us.zoom.xos"_s, u"zoom"_s},
        {u"wemeetapp"_s, u"WeMeet"_s, u"com.tencent.meeting"_s, u"tencent"_s},
        {u"Navigator"_s, u"firefox"_s, u"firefox"_s, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wmClass.toStdString());
        const MeetingDetectionRunningApp app = meetingDetectionAppFromWmClass(7, c.instance, c.wmClass);
        EXPECT_EQ(app.pid, 7);
        EXPECT_EQ(app.bundleIdentifier, c.identifier);
        // Feeding the result to appKey checks that both halves agree. An identifier that appKey
        // did not recognise would make the application invisible to the scan.
        EXPECT_EQ(DesktopMeetingDetectionChannel::appKey(app), c.key);
    }
}

// The channel as the application calls it, over the X server's window list.
class MeetingDetectionXTest : public ::testing::Test {
protected:
    // The server must be running before the display can be opened, and DISPLAY is switched last.
    // The skip and the fatal assertions both return from here, and GoogleTest then does not run
    // the test body.
    void SetUp() override
    {
        const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_s);
        if (xvfb.isEmpty())
            GTEST_SKIP() << "Xvfb is missing";
        ASSERT_TRUE(server.start(xvfb)) << "Xvfb did not start";
        ASSERT_TRUE(display.open(server.display()));
        useDisplay(server.display());
    }

    // Points the process at another X server and registers the way back before changing anything.
    // Calls may be repeated within a test, and each saves the value left by the one before it.
    static void useDisplay(const QString &name)
    {
        // qgetenv gives an empty array both for an unset and for an empty variable, so the second
        // flag is needed to restore the difference. The lambda copies both, as it runs after this
        // function has returned.
        const QByteArray saved = qgetenv("DISPLAY");
        const bool had = qEnvironmentVariableIsSet("DISPLAY");
        TestHooks::onReset([saved, had] {
            if (had)
                qputenv("DISPLAY", saved);
            else
                qunsetenv("DISPLAY");
        });
        qputenv("DISPLAY", name.toLocal8Bit());
    }

    // Registers the host side anew for each call and invokes it by channel name. The host pointer
    // looks idle, but it has to stay in scope until waitFor has returned, so that the handler
    // exists while the call is answered.
    static std::optional<MethodResult> call(const QString &method)
    {
        const std::unique_ptr<MethodChannel> host
            = DesktopMeetingDetectionChannel::registerWith(BinaryMessenger::platform());
        const MethodChannel channel(DesktopMeetingDetectionChannel::kChannelName.toString());
        return test::waitFor(channel.invokeMethod(method));
    }

    static QVariantList getWindows()
    {
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value. A missing or failed answer is still reported here, so a test that
        // expects an empty list cannot pass by accident.
        const std::optional<MethodResult> result = call(u"getWindows"_s);
        EXPECT_TRUE(result && result->isSuccess());
        return result ? result->value().toList() : QVariantList();
    }

    // A Zoom meeting on screen, 1280 x 720, of process 4242.
    quint32 createZoomMeetingWindow()
    {
        // The returned X window id serves as the window number in the expected record.
        return display.createWindow({.instanceName = u"zoom"_s,
                                     .className = u"zoom"_s,
                                     .title = u"Zoom Meeting"_s,
                                     .pid = 4242,
                                     .size = {1280, 720}});
    }

    // Declared before the display so that it is destroyed after it: the connection goes away while
    // its server still exists.
    PrivateXServer server;
    XTestDisplay display;
};

// Of the seven windows on the server, two become window-list records and the DingTalk pair becomes
// one states-only record. The small Zoom window, the dock window and the browser drop out,
// although two of these carry a meeting title.
TEST_F(MeetingDetectionXTest, ReportsTheMeetingAppsWindowsOfTheClientList)
{
    const quint32 zoomMeeting = createZoomMeetingWindow();
    const quint32 zoomSmall = display.createWindow(
        {.instanceName = u"zoom"_s, .className = u"zoom"_s, .title = u"zoom"_s, .pid = 4242, .size = {300, 200}});
    const quint32 zoomDock = display.createWindow({.instanceName = u"zoom"_s,
                                                   .className = u"zoom"_s,
                                                   .title = u"Zoom Meeting"_s,
                                                   .pid = 4242,
                                                   .size = {1280, 720},
                                                   .windowType = "_NET_WM_WINDOW_TYPE_DOCK"});
    const quint32 tencent = display.createWindow({.instanceName = u"wemeetapp"_s,
                                                  .className = u"wemeetapp"_s,
                                                  .title = u"腾讯会议"_s,
                                                  .pid = 4343,
                                                  .size = {900, 600},
                                                  .minimized = true});
    // Two windows of one title, one of them minimised; neither is on screen.
    const quint32 dingtalkMinimized = display.createWindow({.instanceName = u"dingtalk"_s,
                                                            .className = u"DingTalk"_s,
                                                            .title = u"钉钉会议"_s,
                                                            .pid = 4444,
                                                            .minimized = true});
    const quint32 dingtalkWithdrawn = display.createWindow({.instanceName = u"dingtalk"_s,
                                                            .className = u"DingTalk"_s,
                                                            .title = u"钉钉会议"_s,
                                                            .pid = 4444,
                                                            .mapped = false});
    const quint32 browser = display.createWindow(
        {.instanceName = u"Navigator"_s, .className = u"firefox"_s, .title = u"Zoom Meeting - Firefox"_s, .pid = 4545});
    // The windows have to exist on the server before the scan looks for them.
    display.sync();

    // No window manager keeps a client list yet: there is no list to read.
    EXPECT_TRUE(getWindows().isEmpty());

    display.setClientList({zoomMeeting, zoomSmall, zoomDock, tencent, dingtalkMinimized, dingtalkWithdrawn, browser});
    const QVariantList reply = getWindows();
    const QVariantMap expectedZoom
        = meetingTestRecord(u"zoom"_s, u"Zoom Meeting"_s, 4242, zoomMeeting, true, 1280, 720);
    // A minimised window is off screen but keeps its size of 900 by 600 in the record.
    const QVariantMap expectedTencent = withMeetingTestKeys(
        meetingTestRecord(u"tencent"_s, u"腾讯会议"_s, 4343, tencent, false, 900, 600), {{u"minimized"_s, true}});
    // States are keyed by title, so the two windows give one record. It stays minimised even
    // though the window listed later is not. The pid is an int here and a qint64 elsewhere, which
    // QVariant compares by value.
    const QVariantMap expectedDingtalk {{u"app"_s, u"dingtalk"_s},        {u"title"_s, u"钉钉会议"_s},
                                        {u"id"_s, u"ax:4444:钉钉会议"_s}, {u"pid"_s, 4444},
                                        {u"onScreen"_s, false},           {u"minimized"_s, true}};
    EXPECT_EQ(reply, (QVariantList {expectedZoom, expectedTencent, expectedDingtalk}))
        << QVariant(reply).toString().toStdString();

    // An unknown method is not answered as one.
    const std::optional<MethodResult> other = call(u"getWindow"_s);
    // Must hold before the optional is dereferenced on the next line.
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->isNotImplemented());
}

// A missing display has to give a successful, empty answer and not an error, because getWindows
// also checks for success.
TEST_F(MeetingDetectionXTest, WithoutAnXDisplayTheScanFindsNothing)
{
    const quint32 zoom = createZoomMeetingWindow();
    display.setClientList({zoom});
    // The baseline: the window is found while DISPLAY is right, so the empty replies below can
    // only come from changing it.
    ASSERT_EQ(getWindows().size(), 1);
    // A Wayland session without XWayland, and a display nobody serves.
    for (const QString &name : {QString(), u":65000"_s}) {
        SCOPED_TRACE(name.toStdString());
        // The null name leaves DISPLAY set but empty, which is not the same as unset.
        useDisplay(name);
        EXPECT_TRUE(getWindows().isEmpty());
    }
}

} // namespace
} // namespace nolk::test
