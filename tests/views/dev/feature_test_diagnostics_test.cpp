/*
 * Tests the diagnostic pages for meeting detection, user info, permissions, location and push
 * messages. Each case feeds its page from something it controls, such as a scripted scan, a
 * replaced source function, host facilities or a signed-in auth service, and reads the result from
 * the page's accessors, its named child widgets, the clipboard or the log. Polling pages follow
 * the fixture's clock: a case advances it, then waits until the page has finished the work that
 * fell due. Sources share their state with the test through shared pointers, so a case can change
 * the next answer while the page is already running.
 */
#include "app/pages/dev/feature_test_location_page.h"
#include "app/pages/dev/feature_test_meeting_detection_page.h"
#include "app/pages/dev/feature_test_permissions_page.h"
#include "app/pages/dev/feature_test_user_info_page.h"
#include "app/pages/dev/feature_test_wns_page.h"
#include "app/pages/dev/nolk_env_overlay.h"
#include "app/providers/app_providers.h"
#include "app/services/auth/auth_service.h"
#include "app/widgets/base/nolk_selectable_text.h"
#include "host/desktop/desktop_permissions_channel.h"
#include "runtime/channels/binary_messenger.h"
#include "runtime/channels/method_channel.h"
#include "runtime/ui/navigator.h"
#include "tests/support/log_capture.h"
#include "tests/views/onboarding/onboarding_view_test_support.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

using FeatureTestDiagnosticsTest = OnboardingViewTest;

// Leaves `minimized` unset, which stands for a state that is not known; the scan line test relies
// on this.
MeetingAppWindow callWindow(const QString &app, const QString &id)
{
    MeetingAppWindow window;
    window.app = app;
    window.id = id;
    window.pid = 42;
    window.title = app == u"zoom" ? u"Zoom Meeting"_s : u"会议中"_s;
    window.windowClass = u"cls"_s;
    window.width = 1200;
    window.height = 800;
    return window;
}

// Every app among `windows` shows a meeting.
MeetingAppScan scanOf(QList<MeetingAppWindow> windows)
{
    // Only `visible` is filled; the other parts of the snapshot keep their defaults. It is a set,
    // so many windows of one app add a single key.
    MeetingAppScan scan;
    for (const MeetingAppWindow &window : windows)
        scan.snapshot.visible.insert(window.app);
    // Moved last, because the loop above still reads the list.
    scan.windows = std::move(windows);
    return scan;
}

// Hands out the scan the test sets, or its error.
struct ScriptedScans {
    // Shared with the source, so writing through this pointer changes what the page's next scan
    // returns. It begins as a successful scan without windows.
    std::shared_ptr<Result<MeetingAppScan, MeetingAppScanError>> next
        = std::make_shared<Result<MeetingAppScan, MeetingAppScanError>>(MeetingAppScan {});
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    // Captures the two pointers and not `this`, so the page may keep the source for longer than
    // this struct lives.
    FeatureTestMeetingDetectionPage::ScanSource source() const
    {
        return [next = next, calls = calls]() -> QCoro::Task<Result<MeetingAppScan, MeetingAppScanError>> {
            // Counted when a scan begins, not when it ends. A test that needs the result must
            // therefore also wait for scanning() to turn false.
            ++*calls;
            // A copy: the task would move from what it is handed.
            Result<MeetingAppScan, MeetingAppScanError> scan = *next;
            co_return scan;
        };
    }
};

// Counts lines, not occurrences: a line that holds the text twice adds one.
int linesWith(const ScopedLogCapture &log, const QString &text)
{
    int count = 0;
    for (const QString &line : log.lines())
        count += line.contains(text) ? 1 : 0;
    return count;
}

// Each cycle adds four events, a start and an end for each of two apps. Over 21 cycles that makes
// 84, so the four oldest must drop out to leave 80.
TEST_F(FeatureTestDiagnosticsTest, EventsComeNewestFirstAndTheOldestGoBeyondEighty)
{
    ScriptedScans scans;
    auto *page = show(new FeatureTestMeetingDetectionPage(scans.source()));
    // Lets the page's own first scan pass before the pause. It finds no windows, so it adds no
    // event to the count.
    settle();
    page->toggle(); // paused: the test drives every scan
    ASSERT_FALSE(page->polling());
    const MeetingAppScan both = scanOf({callWindow(u"zoom"_s, u"w1"_s), callWindow(u"feishu"_s, u"w2"_s)});
    // Guards the sum the test rests on: with one app the cycles would give only 42 events and
    // never reach the limit.
    ASSERT_EQ(both.snapshot.visible.size(), 2);
    // Per cycle: two present scans start both apps, two absent ones 2 s apart end them.
    for (int cycle = 0; cycle < 21; ++cycle) {
        *scans.next = both;
        ASSERT_TRUE(test::waitFor(page->poll()));
        ASSERT_TRUE(test::waitFor(page->poll()));
        // The order is checked in the first cycle only, while the list holds nothing but these two
        // starts.
        if (cycle == 0) {
            ASSERT_EQ(page->events().size(), 2);
            EXPECT_TRUE(page->events()[0].endsWith(u"  feishu: started"_s)) << "reported last, shown first";
            EXPECT_TRUE(page->events()[1].endsWith(u"  zoom: started"_s));
        }
        *scans.next = MeetingAppScan {};
        // The first empty scan begins the absence; the one 2.1 s later is past the 2 s limit and
        // ends both apps.
        ASSERT_TRUE(test::waitFor(page->poll()));
        (*clock)->advance(2100ms);
        ASSERT_TRUE(test::waitFor(page->poll()));
    }
    EXPECT_EQ(page->events().size(), FeatureTestMeetingDetectionPage::kMaxEvents);
    EXPECT_TRUE(page->events()[0].endsWith(u": ended"_s));
    // The rows on screen must be trimmed along with the list, or widgets would pile up on a page
    // left open.
    EXPECT_EQ(page->findChildren<QWidget *>(u"meeting-diag-event"_s).size(), 80);
}

TEST_F(FeatureTestDiagnosticsTest, PauseStopsTheScansAndResumeStartsTheAppsFromZero)
{
    // Opened before the page is built, since the page logs its start line on its own.
    ScopedLogCapture log;
    ScriptedScans scans;
    *scans.next = scanOf({callWindow(u"zoom"_s, u"w1"_s)});
    auto *page = show(new FeatureTestMeetingDetectionPage(scans.source()));
    // The call count rises at the start of a scan, so the second condition is what tells that the
    // page has taken the result.
    ASSERT_TRUE(waitUntil([&] { return *scans.calls == 1 && !page->scanning(); }));
    EXPECT_TRUE(page->polling());
    EXPECT_EQ(linesWith(log, u"[MeetingDetectionDiag] started"_s), 1);
    (*clock)->advance(1s);
    ASSERT_TRUE(waitUntil([&] { return *scans.calls == 2 && !page->scanning(); }));
    EXPECT_TRUE(page->tracker().isActive(u"zoom"_s)) << "the second scan in a row starts it";
    ASSERT_EQ(page->events().size(), 1);

    auto *toggle = page->findChild<QWidget *>(u"meeting-diag-toggle"_s);
    EXPECT_EQ(access(toggle)->text(QAccessible::Name), u"Pause scanning"_s);
    EXPECT_NE(toggle->focusPolicy() & Qt::TabFocus, 0);
    click(toggle);
    EXPECT_FALSE(page->running());
    EXPECT_FALSE(page->polling());
    EXPECT_EQ(access(toggle)->text(QAccessible::Name), u"Resume scanning"_s);
    EXPECT_EQ(linesWith(log, u"[MeetingDetectionDiag] paused"_s), 1);
    (*clock)->advance(5s);
    // Five seconds would be enough for several scans at one per second; settle() gives any that
    // fell due the chance to run.
    settle();
    EXPECT_EQ(*scans.calls, 2) << "no scans while paused";
    click(page->findChild<QWidget *>(u"meeting-diag-scan-now"_s));
    ASSERT_TRUE(waitUntil([&] { return *scans.calls == 3 && !page->scanning(); })) << "scan now still scans";

    // Resuming scans at once: the fourth call arrives without the clock being moved.
    click(toggle);
    ASSERT_TRUE(waitUntil([&] { return *scans.calls == 4 && !page->scanning(); }));
    EXPECT_TRUE(page->polling());
    // The zoom window never went away, but this is only the first scan since the reset. The app is
    // not active again yet and no second start event appears.
    EXPECT_FALSE(page->tracker().isActive(u"zoom"_s)) << "the reset tracker needs two scans again";
    EXPECT_EQ(page->events().size(), 1) << "events survive a pause";
    EXPECT_EQ(linesWith(log, u"[MeetingDetectionDiag] resumed"_s), 1);

    // Deleted within the case, while the log capture and the call counter still live, so that the
    // stop line and the silence afterwards can be checked.
    delete page;
    EXPECT_EQ(linesWith(log, u"[MeetingDetectionDiag] stopped"_s), 1);
    const int before = *scans.calls;
    (*clock)->advance(3s);
    settle();
    EXPECT_EQ(*scans.calls, before) << "the page stops scanning when it goes";
}

TEST_F(FeatureTestDiagnosticsTest, AnEmptyWindowListSaysSoAndAFailureKeepsTheLastScan)
{
    ScopedLogCapture log;
    ScriptedScans scans;
    auto *page = show(new FeatureTestMeetingDetectionPage(scans.source()));
    ASSERT_TRUE(waitUntil([&] { return *scans.calls == 1 && !page->scanning(); }));
    // The label exists in any case and is only shown or hidden. isVisibleTo() asks about the label
    // relative to the page, whatever the state of the window around it.
    auto *none = page->findChild<QWidget *>(u"meeting-diag-no-windows"_s);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isVisibleTo(page));
    EXPECT_TRUE(page->errorText().isEmpty());
    EXPECT_FALSE(page->findChild<QWidget *>(u"meeting-diag-error"_s)->isVisibleTo(page));
    for (const QString &app : meetingDiagnosticAppKeys())
        EXPECT_EQ(access(page->findChild<QWidget *>(u"meeting-diag-app-"_s + app))->text(QAccessible::Name),
                  app + u", No meeting detected, absent"_s);

    *scans.next = MeetingAppScanError {.message = u"boom"_s};
    // The clock stands still here, so no timed scan can pick up the error as well and the log gets
    // exactly one failure line.
    ASSERT_TRUE(test::waitFor(page->poll()));
    EXPECT_EQ(page->errorText(), u"boom"_s);
    // The earlier scan stays available next to the error, so one failed scan does not blank the
    // page.
    EXPECT_TRUE(page->lastScan().has_value());
    EXPECT_EQ(linesWith(log, u"[MeetingDetectionDiag] scan failed: boom"_s), 1);
    *scans.next = MeetingAppScan {};
    // Any successful scan clears the error, even one that finds no windows.
    ASSERT_TRUE(test::waitFor(page->poll()));
    EXPECT_TRUE(page->errorText().isEmpty());
}

// The line is meant for the log, so it must stay below 8192 bytes although the titles alone come
// to about 800,000 characters. It must still be valid JSON, with its keys in a fixed order.
TEST_F(FeatureTestDiagnosticsTest, TheScanLineKeepsItsKeyOrderAndStaysSmall)
{
    MeetingAppWindow unknown = callWindow(u"zoom"_s, u"w1"_s);
    // The quotes check the escaping: written raw, they would break the JSON parse below.
    unknown.title = u"Zoom \"Meeting\""_s;
    QList<MeetingAppWindow> windows {unknown};
    for (int i = 0; i < 200; ++i) {
        MeetingAppWindow window = callWindow(u"tencent"_s, u"t"_s + QString::number(i));
        window.title = QString(4000, u'x');
        // Set to false here and left unset on the first window, so the line has to tell "not
        // minimized" from "unknown".
        window.minimized = false;
        windows.append(window);
    }
    const MeetingAppScan scan = scanOf(windows);
    MeetingAppSignalTracker tracker;
    // An app starts on its second scan in a row, so the tracker is fed the same scan twice. Only
    // the second call's signals go into the line.
    tracker.update(scan.snapshot.visible, scan.snapshot.held, scan.snapshot.sessions, scan.windows);
    const QList<MeetingAppSignal> signalList
        = tracker.update(scan.snapshot.visible, scan.snapshot.held, scan.snapshot.sessions, scan.windows);
    const QString line = meetingDiagnosticScanLine(scan, tracker, signalList, (*clock)->now(), false);
    // Measured in UTF-8 bytes; the length of the QString counts UTF-16 units and could be smaller.
    EXPECT_LT(line.toUtf8().size(), 8 * 1024);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
    const QStringList keys {u"at"_s,           u"visible"_s, u"held"_s,
                            u"unknown"_s,      u"active"_s,  u"lockedWindowIds"_s,
                            u"recordWindow"_s, u"signals"_s, u"windows"_s};
    qsizetype at = 0;
    // Searches the raw text, because QJsonObject sorts its keys and would hide the written order.
    // With `at` at 0 the first key needs an index above -1, so a missing key, which gives -1,
    // fails as well; each later key must not come before the one found last.
    for (const QString &key : keys) {
        const qsizetype next = line.indexOf(u'"' + key + u"\":"_s);
        EXPECT_GT(next, at - 1) << key.toStdString();
        at = next;
    }
    const QJsonObject object = document.object();
    EXPECT_EQ(object[u"recordWindow"_s], false);
    // The first window must survive the shortening, in first place and with its title whole.
    const QJsonObject first = object[u"windows"_s].toArray().first().toObject();
    EXPECT_EQ(first[u"title"_s], u"Zoom \"Meeting\""_s);
    EXPECT_TRUE(first[u"minimized"_s].isNull()) << "an unknown state is null";
    EXPECT_EQ(first[u"size"_s], u"1200x800"_s);
    EXPECT_TRUE(line.contains(u"\"minimized\":null"_s));
}

// Blanks around the value are trimmed first, and an empty rest stays empty. Five characters show
// bullets only, 8 to 16 show bullets and the last four, and 24 show the first six and the last
// four around an ellipsis.
TEST(DevMaskSecret, ShowsTheEndsOnlyOfALongSecretAndBulletsForAShortOne)
{
    // The number of bullets is fixed at eight, so the mask does not give away the length of a
    // short secret.
    const QString bullets(8, QChar(0x2022));
    const struct {
        QString value, masked;
    } cases[] = {
        {u""_s, u""_s},
        {u"   "_s, u""_s},
        {u"abcde"_s, bullets},
        {u"abcdefgh"_s, bullets + u"efgh"_s},
        {u"abcdefghijklm"_s, bullets + u"jklm"_s},
        {u"abcdefghijklmnop"_s, bullets + u"mnop"_s},
        {u" abcdefghijklmnopqrstuvwx "_s, u"abcdef…uvwx"_s},
        {QString(30, u'a') + QString(30, u'b') + u"wxyz"_s, u"aaaaaa…wxyz"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(devMaskSecret(c.value), c.masked) << c.value.size() << " characters";
}

// Long enough to be masked with both ends showing: it becomes tok-01…wxyz.
constexpr QStringView kLongToken = u"tok-0123456789abcdefghijklmnopqrstuvwxyz";

class FeatureTestUserInfoTest : public OnboardingViewTest {
protected:
    // Signs in before the list is handed over, so the page finds a session on its first load. The
    // provider gives out the same object as `auth`, which lets a case change the session later.
    std::vector<Override> overrides() override
    {
        auth = std::make_shared<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro));
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value and this
        // function has to return one.
        EXPECT_TRUE(signInStoredSession(*auth, u"u-1"_s, kLongToken.toString()));
        std::vector<Override> list = OnboardingViewTest::overrides();
        list.push_back(authServiceProvider.overrideWithValue(auth));
        return list;
    }
    // Starts from the page's default sources and replaces the build number, the device token and
    // the calendar id, so these three do not depend on the machine. Without an argument there is
    // no device token.
    FeatureTestUserInfoPage::Sources sources(std::optional<QString> deviceToken = std::nullopt)
    {
        FeatureTestUserInfoPage::Sources result = FeatureTestUserInfoPage::Sources::defaults();
        result.buildNumber = [] { return QString(); };
        // Counts its calls through the shared counter, which is how the refresh test can tell that
        // the page read again.
        result.deviceToken = [deviceToken, reads = reads]() -> QCoro::Task<std::optional<QString>> {
            ++*reads;
            std::optional<QString> copy = deviceToken;
            co_return copy;
        };
        result.calendarDeviceId = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        return result;
    }
    std::shared_ptr<AuthService> auth;
    std::shared_ptr<int> reads = std::make_shared<int>(0);
};

TEST_F(FeatureTestUserInfoTest, EveryShownOrCopiedTokenIsMasked)
{
    auto *page = show(new FeatureTestUserInfoPage(container.get(), sources()));
    ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
    const QString masked = devMaskSecret(kLongToken.toString());
    // Pins the mask itself, so the comparisons below cannot pass with a mask that returns the
    // token unchanged.
    ASSERT_EQ(masked, u"tok-01…wxyz"_s);
    EXPECT_EQ(page->shownValue(u"signedIn"_s), u"true"_s);
    EXPECT_EQ(page->shownValue(u"userId"_s), u"u-1"_s);
    EXPECT_EQ(page->shownValue(u"userToken (masked)"_s), masked);
    EXPECT_EQ(page->shownValue(u"appVersion"_s), u"1.0.0"_s) << "no build number: the version alone";
    EXPECT_EQ(page->shownValue(u"deviceToken (push)"_s), u"(Empty: no APNs token)"_s);
    EXPECT_EQ(page->shownValue(u"calendarDeviceId"_s), u"(Not available; may be empty on Windows)"_s);
    // These two cards hold whole texts with the token somewhere inside, so the test looks for the
    // mask and for the absence of the full token. A missing card counts as empty text and fails
    // the first check.
    for (const QString &label : {u"headers.json"_s, u"raw"_s}) {
        const QString shown = page->shownValue(label).value_or(QString());
        EXPECT_TRUE(shown.contains(masked)) << label.toStdString();
        EXPECT_FALSE(shown.contains(kLongToken.toString())) << label.toStdString();
    }
    EXPECT_TRUE(page->shownValue(u"raw"_s)->contains(u"\n  \"userId\": \"u-1\""_s)) << "two-space indent";

    // Emptied first, so text left by an earlier case cannot pass for a copy.
    QGuiApplication::clipboard()->clear();
    for (const QString &label : {u"userToken (masked)"_s, u"headers.json"_s, u"raw"_s}) {
        auto *copy = page->findChild<QWidget *>(u"dev-copy-"_s + label);
        ASSERT_TRUE(copy) << label.toStdString();
        EXPECT_EQ(access(copy)->role(), QAccessible::Button);
        EXPECT_EQ(access(copy)->text(QAccessible::Name), u"Copy "_s + label);
        EXPECT_NE(copy->focusPolicy() & Qt::TabFocus, 0);
        click(copy);
        const QString copied = QGuiApplication::clipboard()->text();
        EXPECT_TRUE(copied.contains(masked)) << label.toStdString();
        EXPECT_FALSE(copied.contains(kLongToken.toString())) << label.toStdString();
    }
    click(page->findChild<QWidget *>(u"dev-copy-environment"_s));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), devEnvironmentTexts(AppEnvironment::pro).second)
        << "the part after the dot alone";
    EXPECT_FALSE(page->findChild<QWidget *>(u"dev-copy-platform"_s)) << "no copy button";
}

TEST_F(FeatureTestUserInfoTest, SignedOutTheSessionRowsAreEmptyAndTheirCopiesToast)
{
    // Done before the page is built, so its first load already sees no session.
    ASSERT_TRUE(test::waitFor(auth->clearLocalSession(u"test"_s)));
    auto *page = show(new FeatureTestUserInfoPage(container.get(), sources(u"device-token-1"_s)));
    ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
    EXPECT_EQ(page->shownValue(u"signedIn"_s), u"false"_s);
    for (const QString &label : {u"userId"_s, u"userNickname"_s, u"userToken (masked)"_s})
        EXPECT_EQ(page->shownValue(label), u"(Empty)"_s) << label.toStdString();
    EXPECT_FALSE(page->shownValue(u"raw"_s)) << "no session.json card";
    EXPECT_EQ(page->shownValue(u"deviceToken (push)"_s), u"device-token-1"_s);
    // A marker text: if the empty copy wrote anything at all, this would be gone.
    QGuiApplication::clipboard()->setText(u"kept"_s);
    click(page->findChild<QWidget *>(u"dev-copy-userToken (masked)"_s));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"kept"_s) << "an empty copy leaves the clipboard alone";
    auto *refresh = page->findChild<QWidget *>(u"dev-refresh"_s);
    EXPECT_EQ(access(refresh)->text(QAccessible::Name), u"Refresh"_s);
    click(refresh);
    ASSERT_TRUE(waitUntil([&] { return !page->loading(); }));
    // One read from the first load and one from the refresh.
    EXPECT_EQ(*reads, 2);
}

// The host's own permissions channel over facilities the test sets.
class FeatureTestPermissionsTest : public OnboardingViewTest {
protected:
    // Present or readable facilities come out as granted and absent ones as denied, while the
    // calendar names its status itself. With this mix the expected table has both outcomes, so a
    // page that showed one fixed answer would fail.
    void SetUp() override
    {
        OnboardingViewTest::SetUp();
        DesktopPermissionFacilities facilities;
        facilities.audioInputPresent = [] { return true; };
        facilities.videoInputPresent = [] { return false; };
        facilities.picturesFolderReadable = [] { return true; };
        facilities.locationServicePresent = [] { return false; };
        facilities.notificationServicePresent = [] { return true; };
        facilities.calendarStatus = [] { return u"denied"_s; };
        DesktopPermissionsChannel::setFacilitiesForTesting(facilities);
        // Registered after the facilities are set, so that the first question the page asks is
        // already answered from them.
        host = DesktopPermissionsChannel::registerWith(BinaryMessenger::platform());
    }
    // The base goes first, while the channel can still answer. The channel follows, and only then
    // are the test's facilities taken away.
    void TearDown() override
    {
        OnboardingViewTest::TearDown();
        host.reset();
        DesktopPermissionsChannel::setFacilitiesForTesting(std::nullopt);
    }
    std::unique_ptr<MethodChannel> host;
};

TEST_F(FeatureTestPermissionsTest, StatusesComeFromTheHostEveryTwoSecondsAndOnActivation)
{
    // Before the loop runs: showing it lets the first answers arrive, sooner or later.
    auto *page = new FeatureTestPermissionsPage;
    EXPECT_EQ(page->statusLine(DesktopPermissionKind::camera), u"Shown: Checking… · TCC: —"_s);
    EXPECT_FALSE(page->findChild<QWidget *>(u"dev-refresh"_s)->isEnabled()) << "disabled while loading";
    show(page);
    ASSERT_TRUE(waitUntil([&] { return page->refreshes() == 1; }));
    EXPECT_TRUE(page->findChild<QWidget *>(u"dev-refresh"_s)->isEnabled());
    const struct {
        DesktopPermissionKind kind;
        QString line;
    } cases[] = {
        {DesktopPermissionKind::microphone, u"Shown: On · TCC: granted"_s},
        {DesktopPermissionKind::camera, u"Shown: Off · TCC: denied"_s},
        {DesktopPermissionKind::photos, u"Shown: On · TCC: granted"_s},
        {DesktopPermissionKind::location, u"Shown: Off · TCC: denied"_s},
        {DesktopPermissionKind::notifications, u"Shown: On · TCC: granted"_s},
        {DesktopPermissionKind::calendar, u"Shown: Off · TCC: denied"_s},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(page->statusLine(c.kind), c.line) << desktopPermissionWireName(c.kind).toStdString();
        auto *card = page->findChild<QWidget *>(u"dev-permission-"_s + desktopPermissionWireName(c.kind));
        ASSERT_TRUE(card);
        auto *ask = card->findChild<QWidget *>(u"dev-permission-request"_s);
        EXPECT_EQ(access(ask)->role(), QAccessible::Button);
        EXPECT_EQ(access(ask)->text(QAccessible::Name), u"Request "_s + devPermissionLabel(c.kind));
        EXPECT_NE(ask->focusPolicy() & Qt::TabFocus, 0);
        EXPECT_NE(card->findChild<QWidget *>(u"dev-permission-settings"_s)->focusPolicy() & Qt::TabFocus, 0);
    }

    (*clock)->advance(FeatureTestPermissionsPage::kRefreshInterval - 1ms);
    // One millisecond short of the interval nothing may happen; the next millisecond brings the
    // second refresh.
    settle();
    EXPECT_EQ(page->refreshes(), 1);
    (*clock)->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return page->refreshes() == 2; }));
    // sendEvent() delivers at once and does not take ownership, so an event on the stack will do
    // and can be sent again below.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(page->window(), &activate);
    ASSERT_TRUE(waitUntil([&] { return page->refreshes() == 3; })) << "the window gaining focus refreshes";
    // Two triggers at once run one refresh.
    (*clock)->advance(FeatureTestPermissionsPage::kRefreshInterval);
    QCoreApplication::sendEvent(page->window(), &activate);
    // Waits for four or more and then settles, so that a surplus fifth refresh has time to arrive
    // and fails the exact check below.
    ASSERT_TRUE(waitUntil([&] { return page->refreshes() >= 4; }));
    settle();
    EXPECT_EQ(page->refreshes(), 4);
}

TEST_F(FeatureTestDiagnosticsTest, TheLocationPageShowsTheCachedAndTheFreshPlaceAndCopiesTheLatest)
{
    // Empty at first, so the first request fails; filled in later, it makes the second succeed on
    // the same page.
    auto answer = std::make_shared<std::optional<UserLocation>>();
    // The second function always answers with no place, so the text both labels show later can
    // only stem from the first.
    auto *page = show(new FeatureTestLocationPage({[answer]() -> QCoro::Task<std::optional<UserLocation>> {
                                                       std::optional<UserLocation> copy = *answer;
                                                       co_return copy;
                                                   },
                                                   [] { return std::optional<UserLocation>(); }}));
    auto *copy = page->findChild<QWidget *>(u"dev-location-copy"_s);
    EXPECT_EQ(access(copy)->text(QAccessible::Name), u"Copy the latest result"_s);
    EXPECT_NE(copy->focusPolicy() & Qt::TabFocus, 0);
    QGuiApplication::clipboard()->setText(u"kept"_s);
    click(copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"kept"_s) << "nothing to copy";

    ASSERT_TRUE(test::waitFor(page->requestLocation()));
    EXPECT_EQ(page->errorText(), u"No location (access not allowed or the lookup failed)"_s);
    *answer = UserLocation {u"Zhejiang"_s, u"Hangzhou"_s, u"Xihu"_s, u"120.123456"_s, u"30.123456"_s};
    click(page->findChild<QWidget *>(u"dev-location-request"_s));
    ASSERT_TRUE(waitUntil([&] { return !page->busy(); }));
    EXPECT_TRUE(page->errorText().isEmpty());
    // The expected text comes from the page's own formatter, so its indent and one field are
    // checked separately before it is compared with the labels and the clipboard.
    const QString text = FeatureTestLocationPage::locationText(*answer);
    EXPECT_TRUE(text.startsWith(u"{\n  \""_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"\"city\": \"Hangzhou\""_s));
    EXPECT_EQ(page->findChild<NolkSelectableText *>(u"dev-location-cached"_s)->text(), text);
    EXPECT_EQ(page->findChild<NolkSelectableText *>(u"dev-location-latest"_s)->text(), text);
    click(copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
}

// Uses the signed-in fixture, so the session rows have values while the WNS rows do not. The
// expected texts hold on systems other than Windows.
TEST_F(FeatureTestUserInfoTest, ThePushPageSaysWnsIsWindowsOnlyAndShowsItsRowsEmpty)
{
    auto *page = show(new FeatureTestWnsPage(container.get()));
    EXPECT_EQ(page->shownValue(u"error"_s), u"WNS channel requests work on Windows only"_s);
    for (const QString &label : {u"azureAppId (passed to CreateChannelAsync)"_s, u"hasPackageIdentity"_s,
                                 u"channelUri (cached)"_s, u"lastError"_s})
        EXPECT_EQ(page->shownValue(label), u"(Empty)"_s) << label.toStdString();
    // Without a package identity these rows show a fixed note, and there is no value to offer a
    // copy button for.
    for (const QString &label : {u"packageFamilyName (PFN)"_s, u"packageFullName"_s}) {
        EXPECT_EQ(page->shownValue(label), u"(None · unpackaged)"_s);
        EXPECT_FALSE(page->findChild<QWidget *>(u"dev-copy-"_s + label)) << label.toStdString();
    }
    EXPECT_EQ(page->shownValue(u"signedIn"_s), u"true"_s);
    EXPECT_EQ(page->shownValue(u"userId"_s), u"u-1"_s);
    EXPECT_EQ(page->shownValue(u"busy"_s), u"false"_s);
    // The request is disabled here, yet the refresh below still works and leaves one entry in the
    // diagnostics.
    EXPECT_FALSE(page->findChild<QWidget *>(u"dev-wns-request"_s)->isEnabled());
    auto *refresh = page->findChild<QWidget *>(u"dev-refresh"_s);
    EXPECT_EQ(access(refresh)->text(QAccessible::Name), u"Refresh diagnostics"_s);
    click(refresh);
    EXPECT_EQ(page->diagnostics().size(), 1);
}

} // namespace
} // namespace nolk::test
