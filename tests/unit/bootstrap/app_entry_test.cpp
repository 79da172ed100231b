/*
 * Drives the application's start from the launch arguments up to the visible main window, with a
 * recorder standing in for the services around it. A test either dispatches one hand-made window
 * controller or runs the whole AppEntry::main(), then reads what was left behind: the recorder's
 * call names, the captured log lines and the window held by WindowManager. That state is shared by
 * the process, so the fixture sets it up before a case and clears it afterwards. Call lists are
 * compared whole, so an extra, missing or reordered step fails the test.
 */
#include "app/app/app_entry.h"
#include "app/app/nolk_desktop_app.h"
#include "app/common/environment/app_constant.h"
#include "app/common/environment/nolk_dev_tools_unlock.h"
#include "app/generated/l10n/l10n.h"
#include "app/network/chain/timezone_service.h"
#include "app/network/http/api_http_manager.h"
#include "app/network/session/auth_session_bridge.h"
#include "app/providers/app_providers.h"
#include "app/services/auth/auth_service.h"
#include "app/services/core/desktop_log_file_sink.h"
#include "app/services/media/file_preview_service.h"
#include "runtime/deploy/deployment_settings.h"
#include "runtime/prefs/preferences_store.h"
#include "runtime/ui/window_manager.h"
#include "tests/support/coro_wait.h"
#include "tests/support/log_capture.h"
#include "tests/support/network/network_test_fixture.h"
#include "tests/unit/bootstrap/bootstrap_fixture.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Looks the screen up by object name and skips hidden widgets, so a screen that was built but not
// shown counts as absent. Null means no failure is on display, which the meeting test also checks
// for.
QWidget *launchFailedScreen()
{
    const QWidgetList topLevels = QApplication::topLevelWidgets();
    for (QWidget *widget : topLevels) {
        if (widget->objectName() == u"meeting-window-launch-failed"_s && widget->isVisible())
            return widget;
    }
    return nullptr;
}

// The installed services point back into the recorder member. TearDown runs before members are
// destroyed, so resetting the services there removes those pointers while the recorder still
// exists.
class AppEntryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The bridges register on this layer, so it has to be there before a test calls the entry.
        ensureMainEngineLayer();
        resetNetworkState();
        services.install();
    }
    void TearDown() override
    {
        // Windows go first, while the services and network state they were built on are still in
        // place.
        const QWidgetList topLevels = QApplication::topLevelWidgets();
        for (QWidget *widget : topLevels)
            delete widget;
        // Some cases expect window() to be null after a start that stops early, so no window of an
        // earlier case may stay attached.
        WindowManager::instance().attach(nullptr);
        AppBootstrapServices::reset();
        resetNetworkState();
        // The start's log file writes into this case's folders, and would take later cases' lines.
        DesktopLogFileSink::resetForTesting();
    }

    // Counts lines equal to this text, not lines containing it, so a second registration attempt
    // that logs something else does not add to the count.
    static qsizetype bridgeRegistrations(const ScopedLogCapture &log)
    {
        return log.lines().count(u"[AuthSessionBridge] registerMainWindow ok"_s);
    }

    RecordingServices services;
};

// The main engine is told apart by the value false: no sub window was run, so the start may go on.
// The exit bridge shows up in the recorder, the session bridge in its own state and in the log.
TEST_F(AppEntryTest, TheMainEngineRegistersBothBridgesInOrder)
{
    ScopedLogCapture log;
    const auto decided = test::waitFor(DesktopMultiWindowEntry::tryRunSubWindow());
    // The first half covers a wait that gave nothing, the second a result that is a failure;
    // value() is read only once both are ruled out.
    ASSERT_TRUE(decided && decided->isSuccess());
    EXPECT_FALSE(decided->value());
    EXPECT_EQ(services.calls, QStringList {u"MeetingRecordExitBridge.registerMainWindow"_s});
    EXPECT_TRUE(AuthSessionBridge::isRegistered());
    EXPECT_EQ(bridgeRegistrations(log), 1);
    EXPECT_TRUE(log.lines().contains(u"[DesktopMultiWindowEntry] rawArguments="_s));
}

// The texts fail at different depths: blank, not JSON, JSON that is no object, then objects whose
// businessId is missing, not handled or not a string. They must all end on the same screen, with
// no service called and no session bridge registered.
TEST_F(AppEntryTest, UnusableArgumentsShowTheLaunchFailureScreenOnly)
{
    const QString cases[] = {
        u" "_s,
        u"   "_s,
        u"{not json"_s,
        u"[1, 2]"_s,
        u"\"meeting_record\""_s,
        u"{}"_s,
        u"{\"businessId\":\"meeting_settings\"}"_s,
        u"{\"businessId\":7}"_s,
    };
    for (const QString &raw : cases) {
        SCOPED_TRACE(raw.toStdString());
        // The recorder lives across the rounds, so calls of the previous text must not count for
        // this one.
        services.calls.clear();
        ScopedLogCapture log;
        NolkDesktopWindowController controller({u"3"_s, raw});
        const auto controllerRan = test::waitFor(DesktopMultiWindowEntry::dispatch(controller));
        ASSERT_TRUE(controllerRan && controllerRan->isSuccess());
        // True although the arguments are unusable: the window has been dealt with by the failure
        // screen. The main engine gets false instead.
        EXPECT_TRUE(controllerRan->value());
        EXPECT_TRUE(services.calls.isEmpty()) << services.calls.join(u", "_s).toStdString();
        EXPECT_FALSE(AuthSessionBridge::isRegistered());
        EXPECT_TRUE(log.lines().contains(u"[DesktopMultiWindowEntry] rawArguments="_s + raw));
        QWidget *screen = launchFailedScreen();
        ASSERT_TRUE(screen);
        const auto *message = screen->findChild<QLabel *>(u"meeting-window-launch-failed-message"_s);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->text(), S::current().meetingWindowLaunchFailed());
        // QLabel's default format guesses whether a text is rich text; plain text shows any markup
        // literally.
        EXPECT_EQ(message->textFormat(), Qt::PlainText);
        EXPECT_EQ(WindowManager::instance().window(), screen) << "the layer shows, hides and closes it";
        // A leftover visible screen would be found in the next round even if that round showed
        // nothing.
        delete screen;
    }
}

// The two launches use the window ids 5 and 6, so the recorded id tells whose controller reached
// the bootstrap.
TEST_F(AppEntryTest, MeetingArgumentsRunTheirBootstrapWithThisController)
{
    // The raw string holds a line break between two members, which JSON takes as plain whitespace.
    NolkDesktopWindowController record({u"5"_s, uR"({"businessId":"meeting_record","conversationId":"c-1",
        "scheduleId":"","scheduleTitle":"Weekly","showEntryReminder":true})"_s});
    const auto recordRan = test::waitFor(DesktopMultiWindowEntry::dispatch(record));
    ASSERT_TRUE(recordRan && recordRan->isSuccess());
    EXPECT_TRUE(recordRan->value());
    EXPECT_EQ(services.calls, QStringList {u"MeetingRecordSubWindowBootstrap.run"_s});
    EXPECT_EQ(services.controllerWindowId, u"5"_s);
    ASSERT_TRUE(services.recordArguments);
    // The empty scheduleId arrives as nullopt, not as an empty string; the id c-1, the title and
    // the flag pass through unchanged.
    EXPECT_EQ(*services.recordArguments, (MeetingRecordWindowArguments {u"c-1"_s, std::nullopt, u"Weekly"_s, true}));

    services.calls.clear();
    NolkDesktopWindowController sync({u"6"_s, u"{\"businessId\":\"meeting_sync_prompt\",\"ended\":true}"_s});
    const auto syncRan = test::waitFor(DesktopMultiWindowEntry::dispatch(sync));
    ASSERT_TRUE(syncRan && syncRan->isSuccess());
    EXPECT_TRUE(syncRan->value());
    EXPECT_EQ(services.calls, QStringList {u"MeetingSyncPromptSubWindow.run"_s});
    EXPECT_EQ(services.controllerWindowId, u"6"_s);
    ASSERT_TRUE(services.syncArguments);
    EXPECT_TRUE(services.syncArguments->ended);
    EXPECT_EQ(launchFailedScreen(), nullptr);
}

// Takes the branch where the claim succeeds: the record bootstrap runs, and the calendar and
// protocol steps of the main bootstrap are never reached.
TEST_F(AppEntryTest, AClaimedMeetingLaunchRunsTheMeetingProcessNotTheMainWindow)
{
    // The recorder reads this field when the claim is called, so setting it after install() but
    // before main() is early enough.
    services.launch = MeetingLaunchConfig {.webSocketPort = 4711,
                                           .conversationId = u"conv"_s,
                                           .scheduleId = u"sched"_s,
                                           .scheduleTitle = u"Title"_s,
                                           .showEntryReminder = true};
    ASSERT_TRUE(test::waitFor(AppEntry::main()));
    EXPECT_TRUE(AuthSessionBridge::isRegistered());
    EXPECT_EQ(services.calls,
              (QStringList {u"MeetingRecordExitBridge.registerMainWindow"_s,
                            u"MeetingMultiProcessEntry.tryClaimMeetingSubprocess"_s,
                            u"MeetingRecordProcessBootstrap.run"_s}));
    ASSERT_TRUE(services.recordArguments);
    // The port has no place in the arguments; the other four fields of the launch carry over one
    // to one.
    EXPECT_EQ(*services.recordArguments, (MeetingRecordWindowArguments {u"conv"_s, u"sched"_s, u"Title"_s, true}));
    EXPECT_EQ(WindowManager::instance().window(), nullptr);
}

// Leaves the recorder's launch unset, so the claim answers nullopt and the start continues into
// the main bootstrap. The checks then follow the environment pro through the HTTP manager, the
// preferences, the header cache and the providers.
TEST_F(AppEntryTest, TheMainBootstrapStartsTheEngineServicesInOrder)
{
    // A developer's choice left in the file never reaches the client.
    ASSERT_EQ(test::waitFor(PreferencesStore::instance().setString(AppConstant::kEnvKey.toString(), u"dev"_s)), true);
    ASSERT_EQ(test::waitFor(PreferencesStore::instance().setString(AppConstant::kLegacyEnvKey.toString(), u"dev"_s)),
              true);
    ScopedLogCapture log;
    ASSERT_TRUE(test::waitFor(AppEntry::main()));
    EXPECT_EQ(services.calls,
              (QStringList {
                  u"MeetingRecordExitBridge.registerMainWindow"_s,
                  u"MeetingMultiProcessEntry.tryClaimMeetingSubprocess"_s,
                  u"CalendarDateFormattingInit.ensureInitialized"_s,
                  u"DesktopProtocolBridge.ensureBound"_s,
              }));
    EXPECT_EQ(bridgeRegistrations(log), 1) << "the bootstrap's own registration returns at once";

    const ApiHttpConfig config = ApiHttpManager::instance().config();
    EXPECT_EQ(config.baseUrl, DeploymentSettings::current().environment(u"pro"_s).gatewayBaseUrl);
    EXPECT_EQ(config.connectTimeout, 30000);
    EXPECT_EQ(config.sendTimeout, 30000);
    EXPECT_EQ(config.receiveTimeout, 30000);
    EXPECT_TRUE(ApiHttpManager::instance().hasClient());
    const PreferencesStore &prefs = PreferencesStore::instance();
    // Both keys held dev before the start, so finding pro here proves that the start rewrote them.
    EXPECT_EQ(prefs.getString(AppConstant::kEnvKey.toString()), u"pro"_s);
    EXPECT_EQ(prefs.getString(AppConstant::kLegacyEnvKey.toString()), u"pro"_s);
    EXPECT_FALSE(TimezoneService::current().isEmpty());
    const ApiHttpHeaders headers = ApiHttpManager::syncHeaders();
    EXPECT_EQ(headers.value(u"x-client-type"_s), u"macos"_s) << "the header cache was built";
    // value_or turns a missing header into an empty string, so one check covers both a missing and
    // an empty header.
    EXPECT_FALSE(headers.value(u"accept-language"_s).value_or(QString()).isEmpty());

    QWidget *window = WindowManager::instance().window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->objectName(), u"main-window"_s);
    EXPECT_EQ(window->windowTitle(), u"Nolk"_s);
    EXPECT_EQ(window->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)) << "no maximum size";
    // The window may be shown after main() has finished, so its visibility is waited for and not
    // read once.
    EXPECT_TRUE(test::waitUntil([window] { return window->isVisible(); }));
    auto *root = window->findChild<NolkDesktopApp *>();
    ASSERT_TRUE(root);
    // isVisibleTo looks only at the widgets between the root view and the window, so it tells
    // whether the view itself was left hidden.
    EXPECT_TRUE(root->isVisibleTo(window));
    EXPECT_TRUE(window->updatesEnabled()) << "the window paints once the root view is in";
    auto *container = window->findChild<ProviderContainer *>();
    ASSERT_TRUE(container);
    // The environment has to reach the provider graph as well; an API built for another one would
    // not show in the HTTP manager's configuration.
    const std::shared_ptr<AuthService> auth = container->read(authServiceProvider);
    ASSERT_TRUE(auth);
    EXPECT_EQ(auth->api().environment, AppEnvironment::pro);
    EXPECT_TRUE(log.lines().contains(u"[AppBootstrap] root view started in pro"_s));
}

// A download killed mid-way left its temporary file; the next start removes
// it once its first frame is up, and leaves the folder's other files.
TEST_F(AppEntryTest, TheStartRemovesWhatDownloadsOfAKilledRunLeftBehind)
{
    // Linux gives out process ids below pid_max, so the limit itself names no running process.
    // With a limit of 32768 the leftover is called .download-32768-1.part.tmp-32768-5e.
    QFile pidMax(u"/proc/sys/kernel/pid_max"_s);
    ASSERT_TRUE(pidMax.open(QIODevice::ReadOnly));
    const QString gone = QString::fromLatin1(pidMax.readAll().trimmed());
    const QString folder = FilePreviewService::tempFolder();
    // With an empty folder the paths below would start at the root of the file system.
    ASSERT_FALSE(folder.isEmpty());
    const QString left = folder + u"/.download-"_s + gone + u"-1.part.tmp-"_s + gone + u"-5e"_s;
    const QString whole = folder + u"/0b6e2e4c-1d2f-4c55-9a57-0e0d7c3a9b11.pdf"_s;
    for (const QString &path : {left, whole}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(1024 * 1024));
    }
    ASSERT_TRUE(test::waitFor(AppEntry::main()));
    // The removal waits for the first frame, so it can come after main() is done.
    EXPECT_TRUE(test::waitUntil([&] { return !QFileInfo::exists(left); }));
    // Read only after the leftover is gone: by then the cleanup has run, so this file's survival
    // means something.
    EXPECT_TRUE(QFileInfo::exists(whole));
}

// The calendar step comes after the window is created and before the root view is added, so
// failing it stops the start between the two.
TEST_F(AppEntryTest, AStartEndingBeforeTheRootViewLeavesAWindowThatPaints)
{
    AppBootstrapServices::replaceForTesting().calendarDateFormattingEnsureInitialized
        = []() -> QCoro::Task<bool> { co_return false; };
    ScopedLogCapture log;
    ASSERT_TRUE(test::waitFor(AppEntry::main()));
    // The logged error has to name the step that gave up, since the start itself still finishes
    // normally.
    EXPECT_TRUE(log.contains(LogLevel::Error, u"AppEntry", u"CalendarDateFormattingInit.ensureInitialized"));
    QWidget *window = WindowManager::instance().window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->findChild<NolkDesktopApp *>(), nullptr);
    // Qt does not paint a widget whose updates are disabled, so a start that holds them back must
    // release them on this early exit too.
    EXPECT_TRUE(window->updatesEnabled());
}

TEST_F(AppEntryTest, AnExistingHttpManagerIsKeptAndGetsAFreshClient)
{
    ApiHttpManager &existing = ApiHttpManager::instance();
    existing.init(ApiHttpConfig {.baseUrl = u"http://127.0.0.1:1/"_s});
    // Holding the old client keeps it alive, so the new one cannot land at the same address and
    // make the comparison below fail by chance.
    const std::shared_ptr<const ApiHttpClient> before = existing.client();
    ASSERT_TRUE(test::waitFor(AppEntry::main()));
    EXPECT_EQ(&ApiHttpManager::instance(), &existing);
    EXPECT_NE(existing.client(), before);
    EXPECT_EQ(existing.config().baseUrl, DeploymentSettings::current().environment(u"pro"_s).gatewayBaseUrl);
}

// The order shows in what is missing: the exit bridge is recorded, the refused session bridge
// stops the start, and the claim that would follow is never called.
TEST_F(AppEntryTest, ARefusedBridgeEndsTheStartBeforeTheMainBootstrap)
{
    RefusingWindowLayer refusing;
    // Only the session bridge uses this layer; the exit bridge is the recorder's stub and still
    // answers true.
    AuthSessionBridge::setLayerForTesting(&refusing);
    ScopedLogCapture log;
    ASSERT_TRUE(test::waitFor(AppEntry::main()));
    EXPECT_EQ(services.calls, QStringList {u"MeetingRecordExitBridge.registerMainWindow"_s});
    EXPECT_EQ(WindowManager::instance().window(), nullptr);
    EXPECT_TRUE(log.contains(LogLevel::Error, u"AppEntry", u"tryRunSubWindow failed"));
}

// start() hands back no task to wait for, so the test polls for the results instead.
TEST_F(AppEntryTest, StartReturnsAtOnceAndTheMainWindowComesUp)
{
    AppEntry::start();
    EXPECT_TRUE(test::waitUntil([] {
        // The window is null until the bootstrap has created it, so the pointer is tested before
        // the visibility.
        const QWidget *window = WindowManager::instance().window();
        return window && window->isVisible();
    }));
    QWidget *window = WindowManager::instance().window();
    EXPECT_EQ(window->objectName(), u"main-window"_s);
    EXPECT_FALSE(window->windowIcon().isNull());
    // The window can be up before its root view is in, so the view gets a wait of its own.
    EXPECT_TRUE(test::waitUntil([window] { return window->findChild<NolkDesktopApp *>() != nullptr; }));
}

} // namespace
} // namespace nolk::test
