/*
 * Checks the auth state through whole session changes: restore, sign-in, sign-out, session loss
 * and environment switches, run with a real notifier and auth service against the fake gateway. A
 * test drives a change and then reads the traces it leaves: the published state, the recorded
 * order of side effects, the log, the gateway's requests and the user's cache files. Where a
 * sign-in precedes the change under test, its events are cleared before new ones are compared.
 * Some steps are deferred to a later turn, so the place of settle() matters to what a test proves.
 */
#include "app/common/environment/app_constant.h"
#include "app/common/environment/nolk_dev_tools_unlock.h"
#include "app/network/session/auth_session_store.h"
#include "app/providers/app_providers.h"
#include "app/providers/app_state_seams.h"
#include "app/providers/meeting/meeting_list_first_page_notifier.h"
#include "app/services/auth/auth_service.h"
#include "app/services/media/oss_sts_credentials.h"
#include "runtime/prefs/preferences_store.h"
#include "runtime/state/provider.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/fake_gateway_object_store.h"
#include "tests/support/log_capture.h"
#include "tests/unit/app_state/app_state_test_support.h"

#include <QtCore/QJsonArray>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Lives as long as the process and not the fixture, so the test that uses it sets it back to 0
// first.
int identityBuilds = 0;

// Counts its builds; rebuilt by the session identity only.
inline const Provider<int> identityKeyedProvider {u"identityKeyedProvider"_s, [](Ref &ref) {
                                                      // Watching the identity is what ties the rebuild to
                                                      // it. The value is the number of the build, so
                                                      // reading 2 means one rebuild since the first.
                                                      watchAuthSessionIdentity(ref);
                                                      return ++identityBuilds;
                                                  }};

class AuthStateNotifierTest : public AppStateTest {
protected:
    AuthStateNotifier *notifier() { return container->notifier(authStateProvider); }
    AuthState state() { return container->read(authStateProvider); }
    // Moves five shell values away from what a reset leaves, so that a reset that skips a checked
    // one shows.
    void dirtyShell()
    {
        container->notifier(shellNavIdProvider)->setState(u"meeting"_s);
        container->notifier(selectedConversationIdProvider)->setState(u"c-1"_s);
        container->notifier(pendingPushMeetingIdProvider)->setState(u"m-1"_s);
        container->notifier(pendingPushOpenHotwordExtractProvider)->setState(true);
        container->notifier(connectorFocusAppCodeProvider)->setState(u"notion"_s);
    }
    // Covers four of the values dirtyShell() sets; the connector focus is compared separately in
    // the sign-in test.
    void expectShellReset()
    {
        EXPECT_EQ(container->read(shellNavIdProvider), u"home"_s);
        EXPECT_EQ(container->read(selectedConversationIdProvider), std::nullopt);
        EXPECT_EQ(container->read(pendingPushMeetingIdProvider), std::nullopt);
        EXPECT_FALSE(container->read(pendingPushOpenHotwordExtractProvider));
    }
    // The meeting service was asked once to keep an orphaned draft, for the signed-in user.
    void expectOneOrphanDraftSave()
    {
        // The request may arrive after the session change has finished, so it is waited for. The
        // settle() that follows gives an unwanted second request a chance to show before the count
        // is taken.
        ASSERT_TRUE(waitUntil([this] { return !orphanDraftSaves().isEmpty(); }));
        settle();
        const QList<RecordedRequest> saves = orphanDraftSaves();
        ASSERT_EQ(saves.size(), 1);
        EXPECT_EQ(saves.first().json().object(), (QJsonObject {{u"userId"_s, u"u-1001"_s}}));
        EXPECT_EQ(saves.first().query.queryItemValue(u"userId"_s), u"u-1001"_s);
    }
    // Loads the recordings' first page, which writes the user's disk copy.
    QList<MeetingListItem> loadMeetings()
    {
        // This read builds the provider and starts its load; the reads in the wait merely poll it.
        container->read(meetingListFirstPageProvider);
        waitUntil([this] { return !container->read(meetingListFirstPageProvider).isLoading(); });
        settle();
        const AsyncValue<MeetingFirstPageSnapshot> value = container->read(meetingListFirstPageProvider);
        // A load that ends without data gives an empty list, so callers that depend on rows
        // compare the size.
        return value.value() ? value.value()->items : QList<MeetingListItem>();
    }
    void storeSession(const QString &env)
    {
        // Writes the credentials straight to the preferences without logging in, as an earlier run
        // would leave them. The gateway does not learn of the token this way.
        ASSERT_EQ(test::waitFor(AuthSessionStore::writeCredentials(PreferencesStore::instance(), env, u"u-1001"_s,
                                                                   u"tok-demo-1001"_s, 5, 1, u"Demo"_s)),
                  true);
    }
};

TEST_F(AuthStateNotifierTest, StartsUnknownAndRestoresAStoredSession)
{
    EXPECT_EQ(state(), AuthState {});
    storeSession(u"pro"_s);
    // Restoring a session has the stored token checked by the gateway, so the fake account service
    // must know it. The next test leaves this line out and ends signed out.
    account->acceptToken(u"tok-demo-1001"_s);
    ScopedLogCapture log;
    ASSERT_TRUE(test::waitFor(notifier()->restore()));
    EXPECT_EQ(state(), (AuthState {AuthStatus::signedIn, u"u-1001"_s, AppEnvironment::pro}));
    EXPECT_TRUE(log.contains(LogLevel::Info, u"AuthState", u"restore → signedIn userId=u-1001"));
    EXPECT_EQ(events, (QStringList {u"push.bind"_s, u"audio.flush"_s})) << "the refresh waits for a later turn";
    settle();
    EXPECT_EQ(events,
              (QStringList {u"push.bind"_s, u"audio.flush"_s, u"lists.invalidate"_s, u"billing.invalidate"_s,
                            u"account.refresh"_s}));
    expectOneOrphanDraftSave();
}

TEST_F(AuthStateNotifierTest, RestoreWithoutAValidSessionEndsSignedOut)
{
    storeSession(u"pro"_s); // the server does not know the token
    ScopedLogCapture log;
    ASSERT_TRUE(test::waitFor(notifier()->restore()));
    EXPECT_EQ(state(), (AuthState {AuthStatus::signedOut, std::nullopt, AppEnvironment::pro}));
    EXPECT_TRUE(log.contains(LogLevel::Info, u"AuthState", u"restore → signedOut"));
    // Settling first gives the steps that a successful restore defers time to appear; without it
    // the empty lists would prove less.
    settle();
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(orphanDraftSaves().isEmpty());
}

TEST_F(AuthStateNotifierTest, SignInOrdersItsStepsAndResetsTheShell)
{
    // The values are set while nobody is signed in, so the reset seen below must come from the
    // sign-in itself.
    dirtyShell();
    signIn();
    EXPECT_EQ(state(), (AuthState {AuthStatus::signedIn, u"u-1001"_s, AppEnvironment::pro}));
    EXPECT_EQ(events,
              (QStringList {u"push.bind"_s, u"audio.flush"_s, u"lists.invalidate"_s, u"billing.invalidate"_s,
                            u"account.refresh"_s}));
    expectOneOrphanDraftSave();
    expectShellReset();
    EXPECT_EQ(container->read(connectorFocusAppCodeProvider), std::nullopt);
}

TEST_F(AuthStateNotifierTest, SignOutDeletesTheCachesBeforeItPublishesAndAsksForTheDraftOncePerRun)
{
    signIn();
    meetings->setItems(fakeMeetingRows(2));
    ASSERT_EQ(loadMeetings().size(), 2);
    // The profile summary keeps its own copy next to it.
    ASSERT_TRUE(cacheFiles(u"u-1001"_s).contains(u"meeting_list_p1.json"_s));
    // This has to come after signIn(), which resets the shell too and would undo it.
    dirtyShell();
    events.clear();
    std::optional<QStringList> filesWhenPublished;
    // The listener looks at the folder at the moment the signed-out state is delivered. Looking
    // after signOut() has returned could not tell whether the files went before or after the state
    // was published.
    const ProviderSubscription watching
        = container->listen(authStateProvider, [&](const AuthState &, const AuthState &next) {
              if (next.status == AuthStatus::signedOut)
                  filesWhenPublished = cacheFiles(u"u-1001"_s);
          });

    const auto error = test::waitFor(notifier()->signOut());
    // Two layers: the outer optional is empty when the wait ran out, the inner one holds the first
    // failure. An inner nullopt therefore means that the sign-out finished without an error.
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, std::nullopt);
    EXPECT_EQ(state(), (AuthState {AuthStatus::signedOut, std::nullopt, AppEnvironment::pro}));
    EXPECT_EQ(account->logoutCount(), 1);
    EXPECT_FALSE(auth->session());
    expectShellReset();
    settle();
    ASSERT_TRUE(filesWhenPublished);
    EXPECT_TRUE(filesWhenPublished->isEmpty()) << "deleted before the signed-out state went out";
    // A sign-out invalidates the lists but not the billing group, unlike a sign-in or an
    // environment switch.
    EXPECT_EQ(events, (QStringList {u"push.unbind"_s, u"bus.clear"_s, u"lists.invalidate"_s}));

    events.clear();
    signIn();
    settle();
    EXPECT_EQ(orphanDraftSaves().size(), 1) << "asked once per run";
    // Makes the next read load again, so the file found below was written after the second
    // sign-in.
    container->invalidate(meetingListFirstPageProvider);
    ASSERT_EQ(loadMeetings().size(), 2);
    EXPECT_TRUE(cacheFiles(u"u-1001"_s).contains(u"meeting_list_p1.json"_s)) << "a new sign-in writes again";
}

TEST_F(AuthStateNotifierTest, SignOutReportsTheFirstFailureAndStillEndsSignedOut)
{
    signIn();
    // Just the server's logout is refused here; the push unbinding still succeeds, so the logout's
    // message is the first failure.
    gateway.route("DELETE", u"/pellax-account/tokens"_s,
                  FakeResponse::envelope(QJsonValue::Null, u"500"_s, u"logout refused"_s));
    auto error = test::waitFor(notifier()->signOut());
    ASSERT_TRUE(error && *error);
    EXPECT_EQ(**error, u"logout refused"_s);
    EXPECT_EQ(state().status, AuthStatus::signedOut);
    EXPECT_EQ(container->read(shellNavIdProvider), u"home"_s);

    signIn();
    // The logout route still refuses, so two steps fail in this sign-out. Unbinding comes before
    // the logout, which is why its message is the one returned.
    seam::AppStateSessionServices::current().pushSessionBindingUnbind
        = [](std::shared_ptr<AuthService>) -> QCoro::Task<Result<void, QString>> {
        co_return Result<void, QString>::failure(u"push service down"_s);
    };
    ScopedLogCapture log;
    error = test::waitFor(notifier()->signOut());
    ASSERT_TRUE(error && *error);
    EXPECT_EQ(**error, u"push service down"_s) << "the unbinding failed first";
    EXPECT_TRUE(log.contains(LogLevel::Warning, u"AuthState", u"push unbind failed (continuing): push service down"));
    EXPECT_EQ(state().status, AuthStatus::signedOut);
}

TEST_F(AuthStateNotifierTest, ASignOutThatBreaksOffFallsBackToALocalClear)
{
    signIn();
    events.clear();
    // A failed unbinding is logged and passed over, but a failed bus clear breaks the normal
    // sequence off. It comes after the unbinding and before the server's logout, hence the
    // recorded unbinding and the logout count of 0 below.
    seam::AppStateSessionServices::current().silentPushBusClear
        = [] { return Result<void, QString>::failure(u"bus gone"_s); };
    ScopedLogCapture log;
    const auto error = test::waitFor(notifier()->signOut());
    ASSERT_TRUE(error && *error);
    EXPECT_EQ(**error, u"bus gone"_s);
    EXPECT_TRUE(log.contains(LogLevel::Error, u"AuthState", u"signOut error (forcing local clear): bus gone"));
    EXPECT_EQ(state().status, AuthStatus::signedOut);
    EXPECT_FALSE(auth->session());
    EXPECT_EQ(account->logoutCount(), 0) << "the fallback clears locally only";
    settle();
    // The failing replacement records nothing, so no "bus.clear" appears. The lists are
    // invalidated all the same, as in an ordinary sign-out.
    EXPECT_EQ(events, (QStringList {u"push.unbind"_s, u"lists.invalidate"_s}));
}

TEST_F(AuthStateNotifierTest, SessionLoss)
{
    struct Case {
        const char *name;
        bool force;
        bool dropStoredCredentials;
        AuthStatus after;
        QString logLine;
    };
    // The first case has stored credentials but is forced past them, the second recovers from
    // them, and the third is not forced but finds nothing to recover from.
    const Case cases[] = {
        {"forced", true, false, AuthStatus::signedOut,
         u"clearSignedInState reason=AuthState.handleSessionLost.forceSignOut"_s},
        {"recovered from stored credentials", false, false, AuthStatus::signedIn,
         u"handleSessionLost recovered from prefs userId=u-1001"_s},
        {"nothing stored", false, true, AuthStatus::signedOut, u"handleSessionLost: no persisted credentials"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        signIn();
        // This follows signIn(), which stores the credentials; dropping them earlier would have no
        // effect on the case.
        if (c.dropStoredCredentials) {
            ASSERT_EQ(
                test::waitFor(AuthSessionStore::clearCredentials(PreferencesStore::instance(), u"pro"_s, u"pro"_s)),
                true);
        }
        events.clear();
        // The counts are compared with their values before the call because they run on through
        // the loop: the recovered case ends with a real sign-out, which adds a server logout.
        const qsizetype draftSaves = orphanDraftSaves().size();
        const int logouts = account->logoutCount();
        ScopedLogCapture log;
        ASSERT_TRUE(test::waitFor(notifier()->handleSessionLost(c.force)));
        settle();
        EXPECT_EQ(state().status, c.after);
        EXPECT_TRUE(log.contains(LogLevel::Info, u"AuthState", c.logLine)) << log.lines().join(u'\n').toStdString();
        EXPECT_EQ(account->logoutCount(), logouts) << "never the server logout";
        if (c.after == AuthStatus::signedIn) {
            EXPECT_EQ(events, QStringList {u"push.bind"_s}) << "no refresh, flush or draft on recovery";
            EXPECT_EQ(orphanDraftSaves().size(), draftSaves);
            // Recovery leaves the user signed in, so the session is ended here and the next case
            // begins signed out like the others.
            ASSERT_TRUE(test::waitFor(notifier()->signOut()));
        } else {
            EXPECT_FALSE(auth->session());
        }
    }

    ScopedLogCapture log;
    // The last case ended signed out, so there is no session left to lose; the single log line
    // says that the call was skipped.
    ASSERT_TRUE(test::waitFor(notifier()->handleSessionLost()));
    EXPECT_EQ(log.count(LogLevel::Info, u"AuthState"), 1);
    EXPECT_TRUE(
        log.contains(LogLevel::Info, u"AuthState", u"handleSessionLost skipped: already signedOut forceSignOut=false"));
}

TEST_F(AuthStateNotifierTest, AnEnvironmentSwitchClearsTheUserAndLandsInTheNewEnvironment)
{
    NolkDevToolsUnlock::listenable().setUnlocked(true);
    {
        ScopedLogCapture log;
        ASSERT_TRUE(test::waitFor(notifier()->switchEnvironment(AppEnvironment::pro)));
        EXPECT_EQ(log.count(LogLevel::Info, u"AuthState"), 0) << "the current environment: nothing happens";
        EXPECT_EQ(state(), AuthState {});
    }
    signIn();
    meetings->setItems(fakeMeetingRows(1));
    loadMeetings();
    // Without files at this point, the empty folder after the switch would prove nothing.
    ASSERT_FALSE(cacheFiles(u"u-1001"_s).isEmpty());
    dirtyShell();
    const std::shared_ptr<FakeObjectStore> store = FakeObjectStore::install(gateway);
    // Fills the credentials cache so that its being empty after the switch means something. A wait
    // that runs out is turned into an upload error and fails the assertion as well.
    ASSERT_TRUE(test::waitFor(OssStsCredentialsService::instance().fetch()).value_or(OssUploadError()).isSuccess());
    events.clear();
    ASSERT_TRUE(test::waitFor(notifier()->switchEnvironment(AppEnvironment::dev)));
    // The next upload asks the new gateway for credentials.
    EXPECT_FALSE(OssStsCredentialsService::instance().hasCachedCredentials());
    EXPECT_EQ(state(), (AuthState {AuthStatus::signedOut, std::nullopt, AppEnvironment::dev}));
    EXPECT_TRUE(cacheFiles(u"u-1001"_s).isEmpty());
    expectShellReset();
    settle();
    // These are the steps of a sign-out plus the billing group. Nothing is bound or refreshed,
    // because the switch ends signed out in dev.
    EXPECT_EQ(events, (QStringList {u"push.unbind"_s, u"bus.clear"_s, u"lists.invalidate"_s, u"billing.invalidate"_s}));

    // Back to pro, where the session was stored at the switch: signed in again.
    events.clear();
    ASSERT_TRUE(test::waitFor(notifier()->switchEnvironment(AppEnvironment::pro)));
    settle();
    EXPECT_EQ(state(), (AuthState {AuthStatus::signedIn, u"u-1001"_s, AppEnvironment::pro}));
    // A session picked up by a switch binds push and refreshes the account, but does not flush
    // pending audio as a restore or a sign-in does.
    EXPECT_EQ(events,
              (QStringList {u"push.bind"_s, u"lists.invalidate"_s, u"billing.invalidate"_s, u"account.refresh"_s}))
        << "signed out before: no unbinding, no cache clearing";
}

TEST_F(AuthStateNotifierTest, ASwitchAskedForWhileAnotherRunsIsRefused)
{
    NolkDevToolsUnlock::listenable().setUnlocked(true);
    signIn();
    ScopedLogCapture log;
    // The task is started without being waited for, so the first switch is still under way when
    // the second is asked for.
    const auto first = test::startTask(notifier()->switchEnvironment(AppEnvironment::dev));
    ASSERT_TRUE(notifier()->isSwitchingEnvironment()) << "the signed-in switch waits on its clearing";
    // A refused switch completes normally and its task reports no failure; the refusal shows in
    // the log and in the unchanged environment.
    ASSERT_TRUE(test::waitFor(notifier()->switchEnvironment(AppEnvironment::pre)));
    EXPECT_TRUE(log.contains(LogLevel::Info, u"AuthState", u"environment switch to pre refused: another switch runs"));
    // The pointer leads to a flag that turns true when the first switch has finished.
    ASSERT_TRUE(test::waitUntil([&] { return *first; }));
    settle();
    EXPECT_FALSE(notifier()->isSwitchingEnvironment());
    EXPECT_EQ(state(), (AuthState {AuthStatus::signedOut, std::nullopt, AppEnvironment::dev}));
    EXPECT_EQ(AppConstant::persistedEnv(), u"dev"_s) << "the refused switch persisted nothing";
    // Once it ended, the next switch runs.
    ASSERT_TRUE(test::waitFor(notifier()->switchEnvironment(AppEnvironment::pre)));
    EXPECT_EQ(AppConstant::persistedEnv(), u"pre"_s);
}

TEST_F(AuthStateNotifierTest, TheSessionIdentityRebuildsItsWatchersOnlyWhenUserOrEnvironmentChange)
{
    identityBuilds = 0;
    // The subscription keeps the provider in use throughout. Its builds run 1 at the first read, 2
    // after the first restore, 3 after the sign-in and 4 after the sign-out; the repeated restore
    // and the recovered session add none.
    const ProviderSubscription keep = container->listen(identityKeyedProvider, [](const int &, const int &) {});
    EXPECT_EQ(container->read(identityKeyedProvider), 1);
    ASSERT_TRUE(test::waitFor(notifier()->restore())); // unknown → signed out in pro: the environment changes
    settle();
    EXPECT_EQ(container->read(identityKeyedProvider), 2);
    ASSERT_TRUE(test::waitFor(notifier()->restore())); // the same again
    settle();
    EXPECT_EQ(container->read(identityKeyedProvider), 2);
    signIn();
    EXPECT_EQ(container->read(identityKeyedProvider), 3);
    ASSERT_TRUE(test::waitFor(notifier()->handleSessionLost())); // recovered: the same user and environment
    settle();
    EXPECT_EQ(container->read(identityKeyedProvider), 3);
    ASSERT_TRUE(test::waitFor(notifier()->signOut()));
    settle();
    EXPECT_EQ(container->read(identityKeyedProvider), 4);
}

TEST_F(AuthStateNotifierTest, TwoUsersOneAfterTheOtherNeverSeeEachOthersData)
{
    signIn();
    // The second argument ends up at the end of the row titles, which is how the rows of the two
    // users are told apart.
    meetings->setItems(fakeMeetingRows(2, u"first"_s));
    ASSERT_EQ(loadMeetings().size(), 2);
    ASSERT_TRUE(test::waitFor(notifier()->signOut()));
    settle();

    FakeAccountOptions second;
    second.user.userId = u"u-2002"_s;
    second.user.userToken = u"tok-2002"_s;
    // Installing the service again replaces the account's answers, so the same login in signIn()
    // now brings in u-2002.
    account = FakeAccountService::install(gateway, second);
    meetings->setItems(fakeMeetingRows(1, u"second"_s));
    QList<QJsonObject> shown;
    // Listening starts before the second sign-in so that passing states are caught too, such as
    // old rows shown briefly until the new page arrives. The final list alone would not reveal
    // them.
    const ProviderSubscription watching = container->listen(
        meetingListFirstPageProvider,
        [&](const AsyncValue<MeetingFirstPageSnapshot> &, const AsyncValue<MeetingFirstPageSnapshot> &next) {
            if (next.value())
                for (const MeetingListItem &item : next.value()->items)
                    shown.append(item.toJson());
        });
    signIn();
    const QList<MeetingListItem> items = loadMeetings();
    ASSERT_EQ(items.size(), 1);
    for (const QJsonObject &item : shown)
        EXPECT_TRUE(item.value(u"title"_s).toString().endsWith(u"second"_s)) << "never the first user's rows";
    // The first user's folder was emptied at the sign-out, and nothing in the second session may
    // write to it again.
    EXPECT_TRUE(cacheFiles(u"u-1001"_s).isEmpty());
    EXPECT_TRUE(cacheFiles(u"u-2002"_s).contains(u"meeting_list_p1.json"_s));
}

} // namespace
} // namespace nolk::test
