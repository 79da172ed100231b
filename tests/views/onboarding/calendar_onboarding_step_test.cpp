/*
 * Drives the calendar onboarding step as a mounted widget, with a scripted account sync behind it
 * in place of the real one. The fixture puts one shared fake into the provider overrides, and
 * `open()` mounts the step with dialog callbacks that answer at once from fixture fields. A test
 * scripts the fake and the answers first, then clicks a row's action and waits until the fake's
 * call log, a toast or a dialog route shows the result. State changes travel back to the step
 * through the fake's `stateChanged` signal, so a message posted by a connect sets off the next
 * step of the flow.
 */
#include "app/common/channels/channel_names.h"
#include "app/pages/onboarding/calendar_onboarding_step.h"
#include "app/pages/onboarding/desktop_onboarding_layout.h"
#include "app/providers/settings/onboarding_providers.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "runtime/async/signal_latch.h"
#include "tests/support/fake_host_channel.h"
#include "tests/views/onboarding/onboarding_view_test_support.h"

#include <QtCore/QPointer>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

using Source = OnboardingCalendarSource;

// GCC 12 moves a member named in a co_return: the fakes hand out copies.
template<typename T>
T copyOf(const T &value)
{
    // The parameter is const, so this return has to copy. The fake's own list stays filled and a
    // second click in the same test gets the same answer.
    return value;
}

// Calendar account sync as the test scripts it; it records what was asked.
class FakeCalendarSync final : public OnboardingCalendarSync {
public:
    OnboardingCalendarSyncState state() const override { return m_state; }
    // The new state is stored before the signal goes out, so a listener that reads `state()` from
    // its slot already sees it. There is no equality check: setting an equal state still emits.
    void set(OnboardingCalendarSyncState next)
    {
        const OnboardingCalendarSyncState previous = std::exchange(m_state, next);
        Q_EMIT stateChanged(previous, m_state);
    }
    void setMessage(std::optional<QString> message)
    {
        // Works on a copy of the whole state, so only the message differs and the rest of the
        // account data survives.
        OnboardingCalendarSyncState next = m_state;
        next.lastMessage = std::move(message);
        set(next);
    }
    QCoro::Task<> reconcile() override
    {
        ++reconciles;
        co_return;
    }
    // Records the call first, then waits if asked to, then posts `connectMessage`. The message is
    // therefore out before the awaiting caller resumes.
    QCoro::Task<> connect(Source source) override
    {
        calls.append(u"connect "_s + onboardingCalendarConnectionKey(source));
        if (holdConnect) {
            // The authorizing state is published before the wait, so a test can look at the row
            // while the connect is pending. It sets the Google status whatever the source, so the
            // hold only fits a Google connect.
            OnboardingCalendarSyncState next = m_state;
            next.googleStatus = OnboardingCalendarAuthStatus::authorizing;
            set(next);
            co_await qCoro(&release, &SignalLatch::fired);
        }
        setMessage(connectMessage);
    }
    QCoro::Task<> disconnect(Source source) override
    {
        calls.append(u"disconnect "_s + onboardingCalendarConnectionKey(source));
        co_return;
    }
    QCoro::Task<OnboardingCalendarActionResult> completeOutlookSelection(QList<QString> ids,
                                                                         QList<OnboardingCalendarEntry>) override
    {
        // The ids are part of the entry, so a choice of o1 reads "outlook o1" and two ids would be
        // joined by a comma.
        calls.append(u"outlook "_s + ids.join(u','));
        co_return OnboardingCalendarActionResult {true, std::nullopt};
    }
    QCoro::Task<OnboardingCalendarActionResult> completeSystemSelection(QList<OnboardingCalendarEntry> chosen) override
    {
        // Only the number of entries is recorded: saving one calendar gives "system save 1",
        // whichever calendar it was.
        calls.append(u"system save "_s + QString::number(chosen.size()));
        co_return OnboardingCalendarActionResult {true, std::nullopt};
    }
    QCoro::Task<> cancelSystemSelection() override
    {
        calls.append(u"cancel system"_s);
        co_return;
    }
    QCoro::Task<std::optional<QList<OnboardingCalendarEntry>>> ensureSystemCalendarsListed() override
    {
        calls.append(u"ensure listed"_s);
        // Refused access is a message plus nullopt, which differs from an empty list: that one
        // means access was given but there is nothing to choose.
        if (!accessGranted) {
            setMessage(OnboardingCalendarMessage::calendarPermission.toString());
            co_return std::nullopt;
        }
        co_return copyOf(systemList);
    }
    QCoro::Task<std::optional<QList<OnboardingCalendarEntry>>> refreshSystemCalendars() override
    {
        co_return copyOf(systemList);
    }
    void clearMessage() override
    {
        // Without a message nothing is emitted. A listener that clears the message from inside
        // `stateChanged` causes one more signal, and a further clear then does nothing.
        if (m_state.lastMessage)
            setMessage(std::nullopt);
    }
    void clearOutlookSelectionSyncing() override { }
    void clearSystemSelectionSyncing() override { }
    void onAppLifecycleChanged(AppLifecycleState state) override { lifecycle.append(state); }
    QCoro::Task<std::optional<OnboardingCalendarConnections>> fetchCalendarConnections() override
    {
        // Counted before the reply, so a higher number proves a request was made, not that the
        // rows already show its result.
        ++fetches;
        co_return copyOf(connections);
    }

    QStringList calls;
    int reconciles = 0;
    int fetches = 0;
    bool holdConnect = false;
    SignalLatch release;
    std::optional<QString> connectMessage = OnboardingCalendarMessage::connectSuccess.toString();
    bool accessGranted = true;
    QList<OnboardingCalendarEntry> systemList;
    std::optional<OnboardingCalendarConnections> connections;
    QList<AppLifecycleState> lifecycle;

private:
    // Private, so each later change passes through `set()` and is signalled to the step.
    OnboardingCalendarSyncState m_state;
};

class CalendarOnboardingStepTest : public OnboardingViewTest {
protected:
    std::vector<Override> overrides() override
    {
        std::vector<Override> all = OnboardingViewTest::overrides();
        // Added after the base fixture's overrides, which stay in force. The lambda holds its own
        // shared pointer to the same fake the test scripts.
        all.push_back(onboardingCalendarSyncProvider.overrideWith(
            [sync = sync](Ref &) -> std::shared_ptr<OnboardingCalendarSync> { return sync; }));
        return all;
    }
    CalendarOnboardingStep *open()
    {
        OnboardingCalendarDialogs dialogs;
        // Stands in for the dialog: it notes what it was given and answers without suspending, so
        // the answer must be set before the click.
        dialogs.systemSelection = [this](QWidget *, QList<OnboardingCalendarEntry> calendars,
                                         bool connected) -> QCoro::Task<OnboardingSystemSelectionResult> {
            shownSystem.append(calendars);
            shownConnected = connected;
            // A local copy is returned, which leaves `systemAnswer` intact for the next click.
            OnboardingSystemSelectionResult answer = systemAnswer;
            co_return answer;
        };
        dialogs.outlookSelection =
            [this](QWidget *, QList<OnboardingCalendarEntry> calendars) -> QCoro::Task<std::optional<QList<QString>>> {
            shownOutlook.append(calendars);
            std::optional<QList<QString>> answer = outlookAnswer;
            co_return answer;
        };
        // The prefix tells a localized message from a raw one: "__expired__" has to appear as
        // "text of __expired__".
        dialogs.localizeMessage = [](const QString &message) -> QString { return u"text of "_s + message; };
        OnboardingStepParams params;
        // The callbacks only count, so the step stays mounted and one test can press both buttons.
        params.onNext = [this] { ++nexts; };
        params.onSkip = [this] { ++skips; };
        params.currentStep = 2;
        params.stepLabels = fullOnboardingStepLabels();
        step = show(new CalendarOnboardingStep(*container, params, dialogs));
        // The first fetch shows the step has started loading, and settling lets the reply reach
        // the rows. Whatever that fetch should return must be set before `open()`. This is an
        // EXPECT because an ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(waitUntil([&] { return sync->fetches >= 1; }));
        settle();
        return step;
    }
    QWidget *action(Source source) const
    {
        return find(u"onboarding-calendar-action-"_s + onboardingCalendarConnectionKey(source));
    }
    QString subtitle(Source source) const
    {
        // A missing row or label gives a null string, so the comparison in the test fails instead
        // of the test crashing.
        QWidget *row = find(u"onboarding-calendar-row-"_s + onboardingCalendarConnectionKey(source));
        auto *text = row ? row->findChild<NolkText *>(u"onboarding-calendar-subtitle"_s) : nullptr;
        return text ? text->text() : QString();
    }

    std::shared_ptr<FakeCalendarSync> sync = std::make_shared<FakeCalendarSync>();
    QPointer<CalendarOnboardingStep> step;
    QList<QList<OnboardingCalendarEntry>> shownSystem;
    QList<QList<OnboardingCalendarEntry>> shownOutlook;
    bool shownConnected = false;
    OnboardingSystemSelectionResult systemAnswer;
    std::optional<QList<QString>> outlookAnswer;
    int nexts = 0;
    int skips = 0;
};

TEST_F(CalendarOnboardingStepTest, RowsJoinTheLiveStateAndTheServersList)
{
    OnboardingCalendarSyncState local;
    // The arguments are ordered by how often the cases need them, not as in the struct, where the
    // email comes before the count.
    const auto item = [](QString provider, bool connected, int count = 0, std::optional<QString> email = {},
                         std::optional<QString> subtitle = {}) {
        return OnboardingCalendarConnection {std::move(provider), u"ok"_s, connected, email, count, subtitle};
    };
    const struct {
        Source source;
        OnboardingCalendarSyncState state;
        std::optional<OnboardingCalendarConnection> item;
        bool connected;
        std::optional<QString> subtitle;
    } cases[] = {
        {Source::google, local, item(u"google"_s, true), true, u"Sync authorized"_s},
        {Source::google, local, item(u"google"_s, true, 0, u"me@example.com"_s), true, u"me@example.com"_s},
        {Source::google, local, std::nullopt, false, std::nullopt},
        {Source::system, local, item(u"icloud"_s, true, 3), true, u"3 calendars synced"_s},
        {Source::system, local, item(u"icloud"_s, true), true, u"Calendars selected for sync"_s},
        {Source::system, local, std::nullopt, false, u"Choose calendars to sync"_s},
        {Source::outlook,
         [] {
             // The live state alone is enough for a connected row: this case has no server item.
             OnboardingCalendarSyncState s;
             s.outlookConnected = true;
             s.outlookEmail = u"work@example.com"_s;
             return s;
         }(),
         std::nullopt, true, u"work@example.com"_s},
        {Source::outlook, local, item(u"outlook"_s, true, 2, u"a@b.c"_s, u"Team calendar"_s), true, u"Team calendar"_s},
        {Source::outlook, local, item(u"outlook"_s, true), true, u"Microsoft work or school account"_s},
    };
    for (const auto &c : cases) {
        const OnboardingCalendarRowMeta meta = onboardingCalendarRowMeta(c.source, c.state, c.item);
        EXPECT_EQ(meta.connected, c.connected);
        EXPECT_EQ(meta.subtitle, c.subtitle);
    }

    sync->connections = OnboardingCalendarConnections {{item(u"google"_s, true)}};
    open();
    EXPECT_EQ(sync->reconciles, 1);
    EXPECT_EQ(subtitle(Source::google), u"Sync authorized"_s) << "the server's item says connected";
    EXPECT_EQ(qobject_cast<NolkPressable *>(action(Source::google)), nullptr) << "a connected account has no action";
    auto *connect = qobject_cast<NolkPressable *>(action(Source::outlook));
    ASSERT_TRUE(connect);
    QAccessibleInterface *a11y = access(connect);
    EXPECT_EQ(a11y->role(), QAccessible::Button);
    EXPECT_EQ(a11y->text(QAccessible::Name), u"Connect"_s);
    // A mask test, since policies such as StrongFocus contain the Tab bit along with others.
    EXPECT_NE(connect->focusPolicy() & Qt::TabFocus, 0);
}

TEST_F(CalendarOnboardingStepTest, TheConnectedSystemCalendarOpensItsSelectionAndCanDisconnect)
{
    OnboardingCalendarSyncState connected;
    connected.systemConnected = true;
    connected.systemCalendars = {{u"c1"_s, u"Work"_s, true}, {u"c2"_s, u"Home"_s, false}};
    sync->set(connected);
    systemAnswer = {OnboardingSystemSelectionAction::disconnect, {}};
    open();
    // Read after `open()`, so that the initial load is not mistaken for the reload that follows
    // the disconnect.
    const int fetched = sync->fetches;
    click(action(Source::system));
    ASSERT_TRUE(waitUntil([&] { return sync->calls.contains(u"disconnect icloud"_s); }));
    ASSERT_EQ(shownSystem.size(), 1);
    // The dialog gets the whole list from the live state, the unselected calendar c2 included.
    EXPECT_EQ(shownSystem.first(), connected.systemCalendars);
    EXPECT_TRUE(shownConnected);
    EXPECT_TRUE(waitUntil([&] { return sync->fetches > fetched; })) << "the list is reloaded";
    EXPECT_FALSE(step->systemSelectionOpen());

    // Cancelling while connected changes nothing.
    systemAnswer = {OnboardingSystemSelectionAction::cancelled, {}};
    // Nothing is expected to happen, so there is no condition to wait for; settling gives a stray
    // cancel the time to show up in the log.
    click(action(Source::system));
    settle();
    EXPECT_FALSE(sync->calls.contains(u"cancel system"_s));
}

TEST_F(CalendarOnboardingStepTest, ANewSystemCalendarIsListedChosenOrCancelled)
{
    // The live state is left unconnected, so the dialog's calendars come from the listing call,
    // which has to be first in the log.
    sync->systemList = {{u"c1"_s, u"Work"_s, false}};
    systemAnswer = {OnboardingSystemSelectionAction::cancelled, {}};
    open();
    click(action(Source::system));
    ASSERT_TRUE(waitUntil([&] { return sync->calls.contains(u"cancel system"_s); }));
    EXPECT_EQ(sync->calls.first(), u"ensure listed"_s);
    EXPECT_FALSE(shownConnected);

    systemAnswer = {OnboardingSystemSelectionAction::saved, {{u"c1"_s, u"Work"_s, true}}};
    click(action(Source::system));
    ASSERT_TRUE(waitUntil([&] { return sync->calls.contains(u"system save 1"_s); }))
        << sync->calls.join(u'|').toStdString();
    EXPECT_TRUE(waitUntil([] { return toastShows(u"Connected"_s); }));

    // Nothing to choose from: a toast and no dialog.
    dismissAllNolkToasts();
    sync->systemList.clear();
    // Two by now, one for the cancelled dialog and one for the saved one. It must still be two
    // after the click on an empty list.
    const qsizetype dialogs = shownSystem.size();
    click(action(Source::system));
    EXPECT_TRUE(waitUntil([] { return toastShows(u"No events in the loaded range"_s); }));
    EXPECT_EQ(shownSystem.size(), dialogs);
}

TEST_F(CalendarOnboardingStepTest, RefusedCalendarAccessOffersTheSettingsAndNotNowOpensNothing)
{
    int opened = 0;
    // Any call on this channel counts, whatever its method, so zero at the end means the host was
    // not asked for anything.
    FakeHostChannel permissions(kDesktopPermissionsChannel.toString(), [&](const MethodCall &) {
        ++opened;
        return MethodResult::success(true);
    });
    sync->accessGranted = false;
    open();
    click(action(Source::system));
    ASSERT_TRUE(waitUntil([] { return !NolkDialogRoute::openRoutes().isEmpty(); }));
    const QList<NolkButton *> buttons = NolkDialogRoute::openRoutes().last()->findChildren<NolkButton *>();
    NolkButton *later = nullptr;
    bool titled = false;
    for (NolkText *text : NolkDialogRoute::openRoutes().last()->findChildren<NolkText *>())
        titled = titled || text->text() == u"Calendar access is off"_s;
    for (NolkButton *button : buttons) {
        // Found by its accessible label. Without a match the pointer stays null and the ASSERT
        // below stops the test before the click.
        if (button->semantics().label == u"Not now"_s)
            later = button;
    }
    EXPECT_TRUE(titled);
    ASSERT_TRUE(later);
    click(later);
    ASSERT_TRUE(waitUntil([] { return NolkDialogRoute::openRoutes().isEmpty(); }));
    // Settles after the dialog has closed, so that a late host call would still be counted before
    // the check for zero.
    settle();
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(shownSystem.isEmpty());
    EXPECT_FALSE(step->systemSelectionOpen());
}

TEST_F(CalendarOnboardingStepTest, GoogleAndOutlookConnectThroughTheSync)
{
    open();
    click(action(Source::google));
    ASSERT_TRUE(waitUntil([&] { return sync->calls.contains(u"connect google"_s); }));
    EXPECT_TRUE(waitUntil([] { return toastShows(u"Connected"_s); }));
    EXPECT_FALSE(sync->state().lastMessage) << "the message is cleared";

    // Outlook: the listener opens the calendar choice and saves it.
    sync->connectMessage = OnboardingCalendarMessage::outlookSelect.toString();
    // Starts from the current state to keep its other fields. The calendars must be there before
    // the click, because the fake's connect posts only a message and adds no list.
    OnboardingCalendarSyncState listed = sync->state();
    listed.outlookCalendars = {{u"o1"_s, u"Team"_s, false}};
    sync->set(listed);
    settle();
    outlookAnswer = QList<QString> {u"o1"_s};
    QWidget *outlook = action(Source::outlook);
    ASSERT_TRUE(outlook);
    click(outlook);
    ASSERT_TRUE(waitUntil([&] { return sync->calls.contains(u"outlook o1"_s); }))
        << sync->calls.join(u'|').toStdString() << shownOutlook.size();
    ASSERT_EQ(shownOutlook.size(), 1);
    EXPECT_EQ(shownOutlook.first().first().id, u"o1"_s);
    // Waits instead of checking at once, since the save is logged before the step's own coroutine
    // has finished.
    EXPECT_TRUE(waitUntil([&] { return !step->outlookSelectionOpen(); }));

    // Any other message is shown in its words.
    sync->connectMessage = u"__expired__"_s;
    click(action(Source::google));
    EXPECT_TRUE(waitUntil([] { return toastShows(u"text of __expired__"_s); }));
}

TEST_F(CalendarOnboardingStepTest, ContinueAndSkipMoveOnWhileAnAuthorisationRunsAndTheAppsActivationIsPassedOn)
{
    // Must be set before the click, as `connect()` reads it once on its way through.
    sync->holdConnect = true;
    open();
    click(action(Source::google));
    ASSERT_TRUE(waitUntil([&] { return sync->state().googleStatus == OnboardingCalendarAuthStatus::authorizing; }));
    settle();
    // Looked up again after the state change, so the test does not rely on a widget from before
    // it.
    auto *connecting = qobject_cast<NolkPressable *>(action(Source::google));
    ASSERT_TRUE(connecting);
    EXPECT_EQ(connecting->semantics().label, u"Connecting…"_s);
    EXPECT_FALSE(connecting->isInteractive());

    // Both buttons are pressed while the connect is still suspended, so one count each shows that
    // neither waits for it.
    click(find(u"nolk-action-group-primary"_s));
    click(find(u"nolk-action-group-secondary"_s));
    EXPECT_EQ(nexts, 1);
    EXPECT_EQ(skips, 1);

    // Goes inactive first, so that becoming active is a real change. The check below looks only
    // for the resumed state and accepts others beside it.
    ApplicationLifecycle::instance().report(Qt::ApplicationInactive, true);
    ApplicationLifecycle::instance().report(Qt::ApplicationActive, true);
    settle();
    EXPECT_TRUE(sync->lifecycle.contains(AppLifecycleState::Resumed));
    // Lets the held connect run to its end while the fixture is still alive, instead of leaving it
    // suspended into teardown.
    sync->release.fire();
    settle();
}

} // namespace
} // namespace nolk::test
