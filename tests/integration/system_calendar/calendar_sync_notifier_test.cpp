/*
 * Drives the calendar sync notifier inside a provider container and compares its state, the
 * gateway's request log and the saved preferences. Each test calls ready() before it acts, which
 * leaves Google authorized and Outlook expired, and then usually replaces gateway routes to bring
 * about the case it wants. Actions are waited for to their end, unless the test must step in
 * halfway; then the task is started in the background and a held answer or a fake clock decides
 * when it goes on. State is read afresh after each step, since a copy does not follow later
 * changes.
 */
#include "app/providers/app_providers.h"
#include "app/providers/app_state_seams.h"
#include "app/providers/calendar/calendar_sync_notifier.h"
#include "app/services/auth/auth_service.h"
#include "app/services/auth/desktop_protocol_bridge.h"
#include "app/services/calendar_sync/calendar_oauth_pollers.h"
#include "app/services/system_calendar/calendar_sync_prefs.h"
#include "app/utils/open_external_url.h"
#include "host/calendar/calendar_ics_store.h"
#include "host/calendar/desktop_calendar_channel.h"
#include "runtime/channels/binary_messenger.h"
#include "runtime/channels/method_channel.h"
#include "runtime/paths/standard_paths.h"
#include "runtime/prefs/preferences_store.h"
#include "runtime/state/provider_container.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_gateway/calendar/fake_gateway_calendar_sync.h"
#include "tests/support/network/network_test_fixture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QUrl>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

using test::FakeCalendarSyncService;
using test::FakeResponse;
using Status = CalendarProviderAuthStatus;

// The notifier in a container of its own against the fake gateway, signed in
// as the demo user, with a browser that records what it opens.
class CalendarSyncNotifierTest : public test::NetworkTestFixture {
protected:
    // The container comes last because its override needs the signed-in auth service. Nothing
    // builds the notifier yet; the first read of its provider does, so a test can still change
    // routes or fake the clock beforehand.
    void SetUp() override
    {
        NetworkTestFixture::SetUp();
        auth = std::make_shared<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro));
        service = FakeCalendarSyncService::install(gateway);
        ASSERT_TRUE(signInStoredSession(*auth, u"u-1001"_s));
        ExternalUrlLauncher::setForTesting([this](const QUrl &url) {
            opened.append(url);
            return true;
        });
        container
            = std::make_unique<ProviderContainer>(std::vector<Override> {authServiceProvider.overrideWithValue(auth)});
    }
    // The container goes first, and the notifier with it, while the auth service and the gateway
    // it works with are still there. The launcher's lambda holds this and must be gone before the
    // fixture is.
    void TearDown() override
    {
        container.reset();
        ExternalUrlLauncher::setForTesting({});
        auth.reset();
        NetworkTestFixture::TearDown();
    }
    static QString prefix() { return FakeCalendarSyncService::kPrefix.toString(); }
    CalendarSyncNotifier *notifier() { return container->notifier(calendarSyncProvider); }
    // Returns a copy, and builds the notifier if nothing has read the provider yet.
    CalendarSyncState state() { return container->read(calendarSyncProvider); }
    // Builds the notifier and waits for the pass that its build schedules.
    bool ready()
    {
        static_cast<void>(state());
        return test::waitUntil([&] { return state().ready; });
    }

    std::shared_ptr<AuthService> auth;
    std::shared_ptr<FakeCalendarSyncService> service;
    std::unique_ptr<ProviderContainer> container;
    QList<QUrl> opened;
};

// Fixes the starting point that the other tests build on, and then that invalidating the holder
// brings a full new pass.
TEST_F(CalendarSyncNotifierTest, TheFirstPassFollowsTheBackendAndTheSnapshot)
{
    ASSERT_TRUE(ready());
    const CalendarSyncState s = state();
    EXPECT_EQ(s.googleStatus, Status::authorized);
    EXPECT_TRUE(s.googleEnabled);
    EXPECT_EQ(s.googleEmail, u"mia@example.com"_s);
    EXPECT_EQ(s.googleCalendars.size(), 3);
    // The snapshot's expired Outlook wins over the binding, with its hint.
    EXPECT_EQ(s.outlookStatus, Status::expired);
    EXPECT_EQ(s.recoveryKind, CalendarSyncRecoveryKind::expired);
    EXPECT_EQ(s.recoveryProvider, CalendarSyncProvider::outlook);
    EXPECT_EQ(s.outlookEmail, u"mia@contoso.com"_s);
    EXPECT_FALSE(s.systemEnabled);
    // The pass also writes what it learned to the preferences, under the user's id.
    EXPECT_TRUE(CalendarSyncPrefs::googleEnabled(PreferencesStore::instance(), u"u-1001"_s));
    EXPECT_FALSE(calendarShowSystemSync());

    // The account's list data going rebuilds it from the start.
    seam::AppStateNeighbourServices::current().invalidateHolder(*container, seam::NeighbourHolder::calendarSync);
    // This read rebuilds the notifier. The event loop has not run since, so the new pass cannot
    // have finished and the initial state shows.
    EXPECT_FALSE(state().ready);
    EXPECT_EQ(state().googleStatus, Status::idle);
    ASSERT_TRUE(ready());
    EXPECT_EQ(state().googleStatus, Status::authorized);
}

// A pass that began before a disconnect carries old news about Google. Its late result must not
// bring Google back, yet must still apply to Outlook.
TEST_F(CalendarSyncNotifierTest, ADisconnectDuringAPassStaysDisconnected)
{
    ASSERT_TRUE(ready());
    // The pass's last answer waits until the disconnect has finished.
    FakeResponse snapshot = FakeResponse::envelope(QJsonObject {
        {u"connections"_s,
         QJsonArray {QJsonObject {{u"provider"_s, u"google"_s}, {u"status"_s, u"CONNECTED"_s}, {u"connected"_s, true}},
                     QJsonObject {{u"provider"_s, u"outlook"_s}, {u"status"_s, u"TOKEN_EXPIRED"_s}}}}});
    snapshot.streamed = true;
    // The hold step comes before the body, so the pass stays stuck on this answer until the test
    // releases it.
    snapshot.steps
        = {test::StreamStep::hold(u"snapshot"_s), test::StreamStep::write(snapshot.body), test::StreamStep::end()};
    gateway.route("GET", prefix() + u"/calendar/connections/u-1001"_s, snapshot);
    const auto passing = test::startTask(notifier()->reconcile(true));
    const auto second = test::startTask(notifier()->reconcile(false)); // shares the pass
    // Makes sure the pass has already asked for the snapshot. Otherwise the disconnect might
    // finish before the pass got that far, and the two would not overlap.
    ASSERT_TRUE(test::waitUntil([&] { return gateway.heldCount(u"snapshot"_s) == 1; }));
    ASSERT_TRUE(test::waitFor(notifier()->disconnect(CalendarSyncProvider::google)));
    EXPECT_EQ(state().googleStatus, Status::idle);
    // The released answer still calls Google CONNECTED, so a pass that took it over unchecked
    // would turn Google back to authorized.
    gateway.release(u"snapshot"_s);
    // Both callers must be answered, the one that started the pass and the one that joined it.
    ASSERT_TRUE(test::waitUntil([&] { return *passing && *second; }));
    const CalendarSyncState s = state();
    EXPECT_EQ(s.googleStatus, Status::idle);
    EXPECT_FALSE(s.googleEnabled);
    EXPECT_TRUE(s.googleCalendars.isEmpty());
    EXPECT_FALSE(s.googleEmail);
    // The disconnect's message also outlives the end of the pass.
    EXPECT_EQ(s.lastMessage, u"__unbind_success__"_s);
    EXPECT_FALSE(CalendarSyncPrefs::googleEnabled(PreferencesStore::instance(), u"u-1001"_s));
    // Outlook was left alone meanwhile: the pass's result stands there.
    EXPECT_EQ(s.outlookStatus, Status::expired);
}

// Takes both providers through a connect on the fake service's own answers. Google ends with a
// saved default selection, while Outlook ends with a message that asks for a selection.
TEST_F(CalendarSyncNotifierTest, ConnectingOnTheDemoCompletesByPolling)
{
    ASSERT_TRUE(ready());
    // The first pass leaves Google authorized, so it is disconnected first to make the connect
    // start from nothing.
    ASSERT_TRUE(test::waitFor(notifier()->disconnect(CalendarSyncProvider::google)));
    ASSERT_TRUE(test::waitFor(notifier()->connect(CalendarSyncProvider::google)));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().path(), u"/calendar-oauth/google"_s);
    CalendarSyncState s = state();
    EXPECT_EQ(s.googleStatus, Status::authorized);
    EXPECT_EQ(s.lastMessage, u"__connect_success__"_s);
    EXPECT_EQ(s.googleEmail, u"mia@example.com"_s);
    EXPECT_FALSE(notifier()->isAuthorizing(CalendarSyncProvider::google));
    // The default selection: the calendars the backend marks selected.
    bool savedPrimaryOnly = false;
    for (const test::RecordedRequest &request : gateway.requests()) {
        // Assigned rather than or-ed, so the last selection request decides. The arrays must be
        // equal: primary together with a second calendar would not pass.
        if (request.path.contains(u"/google/calendars/selection/"_s))
            savedPrimaryOnly = request.json().object().value(u"calendarIds"_s).toArray() == QJsonArray {u"primary"_s};
    }
    EXPECT_TRUE(savedPrimaryOnly);

    ASSERT_TRUE(test::waitFor(notifier()->connect(CalendarSyncProvider::outlook)));
    s = state();
    EXPECT_EQ(s.outlookStatus, Status::authorized);
    EXPECT_EQ(s.lastMessage, u"__outlook_select__"_s);
    EXPECT_EQ(s.outlookCalendars.size(), 1);
}

// An authorization that succeeds but yields no calendars is undone, both in the state and on the
// backend.
TEST_F(CalendarSyncNotifierTest, AGoogleAccountWithoutCalendarsIsUnbound)
{
    ASSERT_TRUE(ready());
    // Replaced only after ready(), so the first pass still saw the usual list and the connect is
    // the first to meet the empty one.
    gateway.routeEnvelope("GET", prefix() + u"/calendar/google/calendars/u-1001"_s, QJsonArray {});
    ASSERT_TRUE(test::waitFor(notifier()->connect(CalendarSyncProvider::google)));
    const CalendarSyncState s = state();
    EXPECT_EQ(s.googleStatus, Status::idle);
    EXPECT_EQ(s.lastMessage, u"__google_no_calendars__"_s);
    EXPECT_FALSE(s.googleEmail);
    bool unbound = false;
    // Requests about the binding use the manage path too, so the path alone proves nothing; type 2
    // in the body marks the unbinding. One such request anywhere in the log is enough.
    for (const test::RecordedRequest &request : gateway.requests())
        unbound = unbound
            || (request.path.endsWith(u"/calendar/google/manage"_s)
                && request.json().object().value(u"type"_s).toInt() == 2);
    EXPECT_TRUE(unbound);
}

// Cancelling shows in two stages: the status turns idle at once, and turns failed when the poll
// itself ends and the account proves unbound.
TEST_F(CalendarSyncNotifierTest, ACancelledAuthorizationOfAnUnboundAccountFails)
{
    // Faked before the notifier is built, so the poll's wait ends only when the test advances the
    // clock.
    test::ScopedFakeClock clock;
    ASSERT_TRUE(ready());
    // Outlook's binding answer is a bare boolean, while Google's is an object with an auth field.
    gateway.route("POST", prefix() + u"/calendar/outlook/manage"_s, FakeResponse::envelope(false));
    gateway.routeEnvelope("GET", prefix() + u"/calendar/outlook/oauth/result/req-outlook"_s,
                          QJsonObject {{u"status"_s, u"pending"_s}});
    const auto connecting = test::startTask(notifier()->connect(CalendarSyncProvider::outlook));
    ASSERT_TRUE(test::waitUntil([&] { return notifier()->isAuthorizing(CalendarSyncProvider::outlook); }));
    EXPECT_EQ(state().outlookStatus, Status::authorizing);
    // Waits until the poll sits in its 2 s wait, so that the advance below has a timer to end.
    ASSERT_TRUE(test::waitUntil([&] { return !clock->remainingTimes().empty(); }));
    notifier()->cancelPendingAuthorization();
    EXPECT_EQ(state().outlookStatus, Status::idle);
    // The poll notices the cancel only when its wait runs out, so connect cannot finish before
    // this.
    clock->advance(2s);
    ASSERT_TRUE(test::waitUntil([&] { return *connecting; }));
    const CalendarSyncState s = state();
    EXPECT_EQ(s.outlookStatus, Status::failed);
    EXPECT_EQ(s.recoveryKind, CalendarSyncRecoveryKind::authFailed);
    EXPECT_EQ(s.recoveryProvider, CalendarSyncProvider::outlook);
}

// The backend's result alone does not decide: after a settled failure the binding has the last
// word. The failing rounds therefore need an unbound account.
TEST_F(CalendarSyncNotifierTest, AnUnsettledAuthorizationRecordsItsFailureUnlessTheAccountIsBound)
{
    ASSERT_TRUE(ready());
    struct Case {
        QString settled;
        Status status;
        CalendarSyncRecoveryKind recovery;
    };
    gateway.route("POST", prefix() + u"/calendar/google/manage"_s,
                  FakeResponse::envelope(QJsonObject {{u"auth"_s, false}}));
    for (const Case &c : QList<Case> {{u"expired"_s, Status::expired, CalendarSyncRecoveryKind::expired},
                                      {u"failed"_s, Status::failed, CalendarSyncRecoveryKind::authFailed}}) {
        // Settled at the first check, so these rounds need no fake clock.
        gateway.routeEnvelope("GET", prefix() + u"/calendar/google/oauth/result/req-google"_s,
                              QJsonObject {{u"status"_s, c.settled}});
        ASSERT_TRUE(test::waitFor(notifier()->connect(CalendarSyncProvider::google)));
        EXPECT_EQ(state().googleStatus, c.status) << c.settled.toStdString();
        EXPECT_EQ(state().recoveryKind, c.recovery) << c.settled.toStdString();
        EXPECT_EQ(state().recoveryProvider, CalendarSyncProvider::google);
        // A failure is told through the recovery kind and provider; no message goes with it.
        EXPECT_FALSE(state().lastMessage);
    }
    // Bound all the same: it goes on as after a success.
    gateway.route("POST", prefix() + u"/calendar/google/manage"_s,
                  FakeResponse::envelope(QJsonObject {{u"auth"_s, true}}));
    // The result route still answers failed from the last round, so this success can only come
    // from the binding.
    ASSERT_TRUE(test::waitFor(notifier()->connect(CalendarSyncProvider::google)));
    EXPECT_EQ(state().googleStatus, Status::authorized);
    EXPECT_EQ(state().lastMessage, u"__connect_success__"_s);
    EXPECT_EQ(state().recoveryKind, CalendarSyncRecoveryKind::none);
}

// An opened calendar address and a return to the foreground each cut the poll's wait short. The
// clock is not advanced in this test, so every check after the first comes from such a nudge.
TEST_F(CalendarSyncNotifierTest, ACalendarReturnAddressNudgesTheRunningPollButASignInOneDoesNot)
{
    test::ScopedFakeClock clock;
    ASSERT_TRUE(ready());
    gateway.route("POST", prefix() + u"/calendar/outlook/manage"_s, FakeResponse::envelope(false));
    const QString results = prefix() + u"/calendar/outlook/oauth/result/req-outlook"_s;
    gateway.routeEnvelope("GET", results, QJsonObject {{u"status"_s, u"pending"_s}});
    const auto connecting = test::startTask(notifier()->connect(CalendarSyncProvider::outlook));
    // The poll waits out its 2 s after the given number of checks.
    const auto waiting = [&](qsizetype checks) {
        // Both conditions are needed. The count alone could be right while the answer is still on
        // its way, and the timer alone could belong to the wait before.
        return test::waitUntil([&] {
            const std::vector<std::chrono::milliseconds> left = clock->remainingTimes();
            return gateway.requestsTo(results).size() == checks
                && std::find(left.begin(), left.end(), CalendarOAuthPoller::kPollInterval) != left.end();
        });
    };
    ASSERT_TRUE(waiting(1));
    // The sign-in address goes first, and the wait after the two asks for exactly two checks: the
    // opening one and the one the calendar address brings.
    Q_EMIT DesktopProtocolBridge::instance().urlOpened(QUrl(u"tarvexdintl://google-login?provider=google"_s));
    Q_EMIT DesktopProtocolBridge::instance().urlOpened(QUrl(u"tarvexdintl://calendar?provider=outlook"_s));
    ASSERT_TRUE(waiting(2));
    // Scripted before the app resumes, so the check that resuming triggers already finds the
    // success.
    gateway.routeEnvelope("GET", results, QJsonObject {{u"status"_s, u"success"_s}});
    notifier()->onAppLifecycleChanged(AppLifecycleState::Resumed);
    ASSERT_TRUE(test::waitUntil([&] { return *connecting; }));
    EXPECT_EQ(state().lastMessage, u"__outlook_select__"_s);
}

// The first push failing must take back the registration made just before it and leave no trace in
// the state. A second attempt with a good answer then shows that nothing blocks a retry.
TEST_F(CalendarSyncNotifierTest, ASystemSelectionWhoseFirstPushFailsWithdrawsTheRegistration)
{
    // The host's calendar over a folder with one calendar.
    CalendarIcsStore::setSystemTimeZoneForTesting("UTC");
    const QString folder = StandardPaths::applicationSupport() + u"/calendars"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    // Two days ahead of the current date, so the event is still to come whenever the test runs: on
    // 10 March it is dated 12 March, 09:00 to 10:00 UTC.
    const QByteArray day = QDateTime::currentDateTimeUtc().addDays(2).toString(u"yyyyMMdd"_s).toLatin1();
    QFile file(folder + u"/work.ics"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nX-WR-CALNAME:work\r\nBEGIN:VEVENT\r\nUID:e-1\r\n"
        "DTSTAMP:20260101T000000Z\r\nDTSTART:"
        + day + "T090000Z\r\nDTEND:" + day + "T100000Z\r\nSUMMARY:Review\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    // Closing flushes the file, so the calendar is complete on disk before anything reads it.
    file.close();
    // Registered before ready(), so the channel is in place when the notifier is built.
    const auto channel = DesktopCalendarChannel::registerWith(BinaryMessenger::platform());
    ASSERT_TRUE(ready());
    // Two layers of optional: the outer one is empty when the wait gave up, the inner one when the
    // notifier had no list to give. Both are checked before the list is taken out below.
    const std::optional<std::optional<QList<SystemCalendarListItem>>> listed
        = test::waitFor(notifier()->refreshSystemCalendars());
    ASSERT_TRUE(listed && *listed && !(*listed)->isEmpty());
    QList<SystemCalendarListItem> calendars = **listed;
    for (SystemCalendarListItem &calendar : calendars)
        calendar.selected = false;
    // With nothing selected the call is refused before it registers anything; the count of two
    // registrations further down would otherwise be off.
    EXPECT_EQ(test::waitFor(notifier()->completeSystemSelection(calendars))->resMessage, u"__select_at_least_one__"_s);
    calendars.first().selected = true;

    const QString registration = prefix() + u"/calendar-sync/u-1001"_s;
    service->answerSysSyncWith({FakeResponse::error(500)});
    std::optional<CalendarSyncActionResult> result = test::waitFor(notifier()->completeSystemSelection(calendars));
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->success);
    QList<test::RecordedRequest> registrations = gateway.requestsTo(registration);
    // The order matters: switched on first, then off again once the push has failed.
    ASSERT_EQ(registrations.size(), 2);
    EXPECT_EQ(registrations[0].json().object().value(u"isSync"_s), QJsonValue(true));
    EXPECT_EQ(registrations[1].json().object().value(u"isSync"_s), QJsonValue(false));
    EXPECT_FALSE(state().systemEnabled);
    EXPECT_EQ(state().systemStatus, Status::idle);
    EXPECT_FALSE(state().systemSyncingSelection);
    EXPECT_FALSE(state().lastMessage);

    service->answerSysSyncWith({FakeResponse::envelope(QJsonObject {})});
    result = test::waitFor(notifier()->completeSystemSelection(calendars));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->success);
    // The log is not cleared between attempts: the two registrations from before plus one new one,
    // with no withdrawal this time.
    EXPECT_EQ(gateway.requestsTo(registration).size(), 3);
    EXPECT_TRUE(state().systemEnabled);
    EXPECT_EQ(state().systemStatus, Status::authorized);
    EXPECT_TRUE(calendarShowSystemSync());
    EXPECT_EQ(CalendarSyncPrefs::readSystemCalendars(PreferencesStore::instance(), u"u-1001"_s).size(),
              calendars.size());

    ASSERT_TRUE(test::waitFor(notifier()->disconnect(CalendarSyncProvider::system)));
    EXPECT_FALSE(state().systemEnabled);
    EXPECT_FALSE(calendarShowSystemSync());
}

// Walks through one success, an Outlook failure, a Google failure and finally nothing to sync. The
// steps share one notifier, so each starts from the state and the routes the last one left.
TEST_F(CalendarSyncNotifierTest, PullRefreshAndAfterSaveMarkWhatFailed)
{
    ASSERT_TRUE(ready());
    int reloads = 0;
    // A coroutine lambda keeps its captures in the lambda object, not in its frame, so it needs a
    // name that outlives the tasks it starts.
    const auto reload = [&reloads]() -> QCoro::Task<> {
        ++reloads;
        co_return;
    };
    // All good: the hint goes.
    EXPECT_EQ(test::waitFor(notifier()->syncForPullRefresh(reload)), true);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(state().recoveryKind, CalendarSyncRecoveryKind::none);
    // The answer is itself an optional: true or false when something was synced, empty when
    // nothing was switched on.
    EXPECT_EQ(test::waitFor(notifier()->syncConnectedCalendarsAfterSave()), std::optional<bool>(true));

    // Outlook's status request failing fails the refresh even though every other step went well.
    gateway.route("POST", prefix() + u"/calendar/outlook/manage"_s, FakeResponse::error(500));
    EXPECT_EQ(test::waitFor(notifier()->syncForPullRefresh(reload)), false);
    // The reload runs even though the refresh as a whole failed.
    EXPECT_EQ(reloads, 2);
    EXPECT_EQ(state().outlookStatus, Status::syncFailed);
    EXPECT_EQ(state().recoveryKind, CalendarSyncRecoveryKind::syncFailed);
    EXPECT_EQ(state().recoveryProvider, CalendarSyncProvider::outlook);

    // Google's sync failing after a save.
    gateway.route("POST", prefix() + u"/google-calendar/sync/u-1001"_s, FakeResponse::error(500));
    EXPECT_EQ(test::waitFor(notifier()->syncConnectedCalendarsAfterSave()), std::optional<bool>(false));
    EXPECT_EQ(state().googleStatus, Status::syncFailed);
    // The hint moves from Outlook to Google: the latest failure takes it over.
    EXPECT_EQ(state().recoveryProvider, CalendarSyncProvider::google);

    // Nothing switched on: nothing synced and the hint stays.
    ASSERT_TRUE(test::waitFor(notifier()->disconnect(CalendarSyncProvider::google)));
    // Acknowledged before the copy is taken, so the comparison below shows only what the sync call
    // changes.
    notifier()->acknowledgeRecoveryToast();
    const CalendarSyncState before = state();
    const std::optional<std::optional<bool>> nothing = test::waitFor(notifier()->syncConnectedCalendarsAfterSave());
    ASSERT_TRUE(nothing);
    // This tests whether the inner optional is empty, not its value: an answer of false would
    // count as present and fail here.
    EXPECT_FALSE(*nothing);
    EXPECT_EQ(state().recoveryKind, before.recoveryKind);
}

// A push names its provider as free text: "  Google " with blanks and a capital must still be
// understood as Google.
TEST_F(CalendarSyncNotifierTest, SilentPushesResyncTheNamedProviderOnly)
{
    ASSERT_TRUE(ready());
    const int before = int(gateway.requests().size());
    ASSERT_TRUE(test::waitFor(
        seam::AppStateNeighbourServices::current().calendarSyncSilentResyncFromPush(*container, u"  Google "_s)));
    QStringList paths;
    const QList<test::RecordedRequest> requests = gateway.requests();
    // Starts at the mark taken before the push, so the requests of the first pass stay out of the
    // comparison.
    for (qsizetype i = before; i < requests.size(); ++i)
        paths.append(requests[i].path);
    // The whole list is compared, so the order counts, first the sync and then the calendars, and
    // any request for Outlook would fail it.
    EXPECT_EQ(paths,
              (QStringList {prefix() + u"/google-calendar/sync/u-1001"_s,
                            prefix() + u"/calendar/google/calendars/u-1001"_s}));
    EXPECT_EQ(state().googleStatus, Status::authorized);
    EXPECT_FALSE(state().googleSyncingSelection);
    // Nothing for an unknown provider, nor for the system calendar while it is off.
    ASSERT_TRUE(test::waitFor(notifier()->silentResyncFromPush(u"yahoo"_s)));
    ASSERT_TRUE(test::waitFor(notifier()->silentResyncFromPush(u"icloud"_s)));
    // requests was copied before these two calls, so equal sizes mean that neither sent anything.
    EXPECT_EQ(gateway.requests().size(), requests.size());
}

// A thousand passes over failing and malformed answers must each finish for both callers and leave
// no timer behind.
TEST_F(CalendarSyncNotifierTest, SoakOfReconcilePassesWithScriptedFailuresLeavesNothingRunning)
{
    test::ScopedFakeClock clock;
    ASSERT_TRUE(ready());
    std::vector<FakeResponse> answers;
    // Answers 0, 3 and 6 are errors and the other four report a bound account, so passes meet both
    // kinds.
    for (int i = 0; i < 7; ++i)
        answers.push_back(i % 3 == 0 ? FakeResponse::error(500)
                                     : FakeResponse::envelope(QJsonObject {{u"auth"_s, true}}));
    gateway.routeSequence("POST", prefix() + u"/calendar/google/manage"_s, answers);
    gateway.route("GET", prefix() + u"/calendar/connections/u-1001"_s, FakeResponse::malformedJson());
    gateway.route("POST", prefix() + u"/calendar/outlook/manage"_s, FakeResponse::error(502));
    int passes = 0;
    // The notifier and the counter come in as parameters, which are kept in the coroutine's own
    // frame across its suspensions.
    const auto soak = [](CalendarSyncNotifier *n, int &count) -> QCoro::Task<> {
        for (int i = 0; i < 1000; ++i) {
            // Two callers share each pass.
            const auto second = test::startTask(n->reconcile());
            QCoro::Task<> first = n->reconcile(i % 2 == 0);
            co_await std::move(first);
            // Checked as soon as the awaited caller is done, so a pass counts only if the other
            // caller has been answered by then as well.
            if (*second)
                ++count;
        }
    };
    // The bound is raised to 60 s, since one wait covers all thousand passes.
    ASSERT_TRUE(test::waitFor(soak(notifier(), passes), 60s));
    EXPECT_EQ(passes, 1000);
    EXPECT_TRUE(state().ready);
    // A timer left on the fake clock would mean that some pass ended without cleaning up its wait.
    EXPECT_TRUE(clock->remainingTimes().empty());
}

} // namespace
} // namespace nolk
