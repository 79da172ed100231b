/*
 * Drives the hotword dialog of the meeting detail page through real clicks in a shown window,
 * while a fake gateway answers the item reads and the extraction, cancel and confirm requests. The
 * fixture installs default answers in SetUp, and a test replaces a route before the step that uses
 * it. openPage must come before openDialog, because the controller and the header are reached
 * through `page`. The controller's state moves by the dialog's own requests, by poll rounds on a
 * fake clock and by events on the silent push bus. Results arrive over several event turns, so
 * tests mostly wait on a condition while pumping and then assert.
 */
#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/detail/meeting_detail_hotwords.h"
#include "app/pages/meeting/detail/meeting_detail_page.h"
#include "app/pages/meeting/detail/widgets/meeting_detail_header.h"
#include "app/pages/meeting/detail/widgets/meeting_hotword_dialog.h"
#include "app/providers/settings/settings_providers.h"
#include "app/services/meeting/detail/meeting_hotword_controller.h"
#include "app/services/push/silent_push_bus.h"
#include "app/theme/design_style/nolk_design_style_catalog.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_gateway/fake_gateway_app_state.h"
#include "tests/unit/app_state/app_state_test_support.h"
#include "tests/views/meeting_detail/meeting_detail_window_test.h"
#include "tests/views/purchase_screens_test_support.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtGui/QAccessible>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using Phase = MeetingHotwordPhase;
using Status = MeetingHotwordExtractStatus;

// Taken from the repository's own constants, so the fake routes and the request counts follow the
// paths that the code under test calls.
const QString kItemsPath = MeetingHotwordRepository::kItemsPath.toString();
const QString kExtractPath = MeetingHotwordRepository::kExtractPath.toString();
const QString kConfirmPath = MeetingHotwordRepository::kConfirmPath.toString();
const QString kCancelPath = MeetingHotwordRepository::kCancelPath.toString();

// The one meeting the tests list. Its id must stay "m-1": openPage opens that id and the pushes
// name it.
QJsonObject hotwordRow()
{
    return QJsonDocument::fromJson(R"({"meetingId": "m-1", "title": "周会", "status": "Completed",
        "summaryStatus": 1, "startTime": 1741136820000, "totalDuration": 125000,
        "segments": [{"segmentId": "s-1", "text": "大家好"}], "summary": "overview"})")
        .object();
}

// The body of an items read. `status` is the raw number: the tests send 0 for no run, 1 for a run
// in progress and 2 for results that wait to be read.
QJsonObject itemsPage(const QJsonArray &terms, int status)
{
    return {{u"terms"_s, terms}, {u"consumedPoints"_s, 10}, {u"hotwordExtractStatus"_s, status}};
}

// The id ties a term to its widgets: id 7 gives names such as meeting-hotword-confirm-7 and
// meeting-hotword-candidate-7-0, where the last number is the candidate's index.
QJsonObject hotwordTerm(qint64 id, const QString &detected, const QStringList &candidates)
{
    return {
        {u"id"_s, id}, {u"detectedTerm"_s, detected}, {u"candidateTerms"_s, QJsonArray::fromStringList(candidates)}};
}

// The detail page of "m-1", signed in, with the billing neighbour steered by
// the test: the plan and the balance on the fake gateway; the purchase
// dialogs are read off the open dialogs.
class MeetingHotwordDialogViewTest : public MeetingDetailWindowTest {
protected:
    void SetUp() override
    {
        MeetingDetailWindowTest::SetUp();
        // The task collection is static, so it outlives a page and a test; it is emptied here and
        // again in TearDown to keep one test's run out of the next.
        MeetingHotwordController::activeTasks().clear();
        appState = FakeAppStateService::install(gateway, fakeAppStateDemoData());
        // The defaults describe a meeting without terms and a server that accepts each extraction,
        // cancel and confirm.
        gateway.routeEnvelope("GET", kItemsPath, itemsPage({}, 0));
        gateway.routeEnvelope("POST", kExtractPath, QJsonObject {{u"taskId"_s, u"t-1"_s}});
        gateway.routeEnvelope("POST", kCancelPath, QJsonValue::Null);
        gateway.routeEnvelope("POST", kConfirmPath, QJsonValue::Null);
    }
    void TearDown() override
    {
        // The base deletes the page and lets events settle while the fake clock is still in place.
        // The tasks are emptied last, so that nothing the page leaves there on its way out
        // survives.
        MeetingDetailWindowTest::TearDown();
        clock.reset();
        MeetingHotwordController::activeTasks().clear();
    }

    bool openPage(bool signedIn = true)
    {
        // The page is handed `container.get()` and does not own the container, so a page from an
        // earlier call must be deleted before this runs again.
        makeContainer();
        meetings->setItems({hotwordRow()});
        if (signedIn)
            signIn();
        // Installed once signed in: the sign-in's own waits run on real time.
        // No poll round comes unless a test moves the clock.
        clock.reset();
        clock.emplace();
        MeetingDetailPage::Params params;
        params.container = container.get();
        // Without a sign-in the page gets no auth service at all, rather than one that is signed
        // out.
        params.authService = signedIn ? auth : nullptr;
        params.meetingId = u"m-1"_s;
        // The window's layout makes the page a child of the window, and the QPointer turns null
        // when the page is deleted.
        page = new MeetingDetailPage(std::move(params));
        window->layout()->addWidget(page);
        return waitUntil([&] {
            pump();
            return page->bodyKind() == u"detail"_s;
        });
    }
    // Dereferences `page`, so it may be called only after openPage.
    MeetingHotwordController *controller() const { return page->hotwords()->controller(); }
    // Searched anew on each call, so no test holds a pointer to a dialog that has closed; null
    // when the window has none.
    MeetingHotwordDialog *dialog() const { return window->findChild<MeetingHotwordDialog *>(); }
    // Opens the dialog from the header and waits until its first read is in.
    bool openDialog()
    {
        // A failed assertion inside click returns from click only. The wait below still runs, and
        // openDialog gives false if no dialog came.
        click(page->header()->termsButton());
        return waitUntil([&] {
            pump();
            return dialog() && controller()->phase() != Phase::loading;
        });
    }
    // Looks a widget up by object name and, when T is given, by type. Hidden widgets are passed
    // over, so null means that none is visible, not that none exists.
    template<typename T = QWidget>
    T *keyed(const QString &key) const
    {
        for (T *widget : window->findChildren<T *>(key))
            if (widget->isVisible())
                return widget;
        return nullptr;
    }
    // Gives null when the wait runs out. Callers may pass the result straight to click, whose null
    // check turns a missing widget into a failure.
    template<typename T = QWidget>
    T *waitKeyed(const QString &key)
    {
        // `found` carries the outcome, so the result of waitUntil itself is not needed.
        T *found = nullptr;
        waitUntil([&] {
            pump();
            found = keyed<T>(key);
            return found != nullptr;
        });
        return found;
    }
    // A running total, not a count per step: tests read it before a step and compare with that
    // number afterwards.
    int requests(const QString &path) const { return int(gateway.requestsTo(path).size()); }
    // `status` is a raw JSON value, so a test can send a number, a fraction or a string. The pump
    // at the end lets the effect be asserted right after the call.
    void publish(const QString &meetingId, const QJsonValue &status, const QString &action = u"hotword_extract"_s)
    {
        SilentPushEvent event;
        event.kind = u"meeting"_s;
        event.action = action;
        event.params = {{u"meetingId"_s, meetingId}, {u"status"_s, status}};
        SilentPushBus::instance().publish(event);
        pump();
    }

    // Kept so that a test can change the plan, the points and the failing paths after the service
    // is installed.
    std::shared_ptr<FakeAppStateService> appState;
    // Empty until openPage, because fake time may start only after the sign-in.
    std::optional<ScopedFakeClock> clock;
};

// The page's flag and the controller's flag are separate, so both are checked after opening and
// again after closing.
TEST_F(MeetingHotwordDialogViewTest, TheHeaderOpensTheIntroAndClosingKeepsNothingOpen)
{
    ASSERT_TRUE(openPage());
    ASSERT_NE(controller(), nullptr);
    ASSERT_TRUE(openDialog());
    EXPECT_TRUE(page->hotwords()->dialogOpen());
    EXPECT_TRUE(controller()->isOpen());
    EXPECT_EQ(controller()->phase(), Phase::intro);
    ASSERT_NE(waitKeyed(u"meeting-hotword-start"_s), nullptr);
    EXPECT_NE(keyed(u"meeting-hotword-cost"_s), nullptr);
    EXPECT_EQ(meetingDetailAccessibleName(dialog()->panel()), S::current().meetingHotwordTitle());
    // A second press while it shows opens nothing more.
    page->hotwords()->openHotwords();
    EXPECT_EQ(NolkDialogRoute::openRoutes().size(), 1);
    NolkDialogRoute *route = NolkDialogRoute::openRoutes().constLast();
    // Sent to the route itself at its corner, outside the panel, which dismisses the dialog. The
    // click helper would press the centre instead.
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return !page->hotwords()->dialogOpen();
    }));
    EXPECT_FALSE(controller()->isOpen());
}

// Each case sets a plan, a status and a balance, opens a fresh page and presses start. The three
// cases refused for their plan all have 100 points, so the balance cannot be the reason; the two
// refused for points have an active plan. A balance of 1 starts the run.
TEST_F(MeetingHotwordDialogViewTest, TheAccessGateAsksForAPlanAndPointsBeforeAnExtraction)
{
    struct Case {
        const char *name;
        QString plan;
        QString status;
        // Makes the status request fail, so the plan and status given in the case cannot be read.
        bool statusFails;
        // Without a value the points request fails. That differs from a known balance of 0, yet
        // both must ask for points.
        std::optional<qint64> balance;
        // The purchase screens expected to be open after the press; empty where the extraction
        // starts.
        QStringList opened;
        QString toast;
        bool extracts;
    };
    const S s = S::current();
    const QList<Case> cases {
        {"free plan", u"FREE"_s, u"FREE"_s, false, 100, {u"plans"_s}, s.meetingHotwordSubscriptionRequired(), false},
        {"expired plan",
         u"PLUS"_s,
         u"expired"_s,
         false,
         100,
         {u"plans"_s},
         s.meetingHotwordSubscriptionRequired(),
         false},
        {"no known status",
         u"PLUS"_s,
         u"ACTIVE"_s,
         true,
         100,
         {u"plans"_s},
         s.meetingHotwordSubscriptionRequired(),
         false},
        {"no points", u"PLUS"_s, u"ACTIVE"_s, false, 0, {u"creditsTopup"_s}, s.meetingHotwordPointsRequired(), false},
        {"unknown balance",
         u"PLUS"_s,
         u"ACTIVE"_s,
         false,
         std::nullopt,
         {u"creditsTopup"_s},
         s.meetingHotwordPointsRequired(),
         false},
        {"one point is enough", u"PLUS"_s, u"ACTIVE"_s, false, 1, {}, QString(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one service, so each sets all of its inputs. setFailing is also called
        // with false, which undoes the failure of an earlier case.
        appState->data().subscriptionStatus.insert(u"planCode"_s, c.plan);
        appState->data().subscriptionStatus.insert(u"status"_s, c.status);
        appState->setFailing(FakeAppStateService::kSubscriptionStatusPath.toString(), c.statusFails);
        // No balance: the points summary fails and none was shown before.
        appState->data().pointsSummary = QJsonObject {{u"balance"_s, c.balance.value_or(0)}};
        appState->setFailing(FakeAppStateService::kPointsSummaryPath.toString(), !c.balance);
        dismissAllNolkDialogs();
        // Deletes the page of the round before and so nulls `page`. In the first round it is null
        // already and the delete does nothing.
        delete page.data();
        ASSERT_TRUE(waitUntil([&] {
            pump();
            return NolkDialogRoute::openRoutes().isEmpty();
        })) << "the dialog goes with its page";
        dismissAllNolkToasts();
        MeetingHotwordController::activeTasks().clear();
        ASSERT_TRUE(openPage());
        ASSERT_TRUE(openDialog());
        // Counted after the dialog has opened, so that reads made by opening are not taken for
        // effects of the press.
        const int statusReads = requests(FakeAppStateService::kSubscriptionStatusPath.toString());
        const int extracts = requests(kExtractPath);
        click(waitKeyed<NolkButton>(u"meeting-hotword-start"_s));
        if (c.extracts) {
            ASSERT_TRUE(waitUntil([&] {
                pump();
                return keyed(u"meeting-hotword-processing"_s) != nullptr;
            }));
            EXPECT_EQ(requests(kExtractPath), extracts + 1);
            EXPECT_TRUE(page->header()->termsButton()->findChild<NolkSpinner *>()) << "the header marks the run";
        } else {
            // The toast and the purchase screen are waited for together, since they need not
            // appear in the same turn.
            ASSERT_TRUE(waitUntil([&] {
                pump();
                return toastSays(c.toast) && openPurchaseScreens() == c.opened;
            }));
            EXPECT_EQ(requests(kExtractPath), extracts);
            EXPECT_EQ(controller()->phase(), Phase::intro);
            if (c.opened == QStringList {u"plans"_s}) {
                // The plan is read again after the purchase entry closed.
                EXPECT_TRUE(waitUntil([&] {
                    // With 3 reads before the press this needs at least 5, so a single check at
                    // the press is not enough.
                    return requests(FakeAppStateService::kSubscriptionStatusPath.toString()) >= statusReads + 2;
                }));
            }
        }
    }
}

// The server refuses with code "E1" but sends "OK" as its message. Shown as the reason, that word
// would mislead, so the dialog must use its own failure text and stay on the intro.
TEST_F(MeetingHotwordDialogViewTest, AFailedStartSaysSoWithoutTheServersSuccessWord)
{
    gateway.route("POST", kExtractPath, FakeResponse::envelope(QJsonValue::Null, u"E1"_s, u"OK"_s));
    ASSERT_TRUE(openPage());
    ASSERT_TRUE(openDialog());
    click(waitKeyed<NolkButton>(u"meeting-hotword-start"_s));
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return toastSays(S::current().meetingHotwordFailed());
    }));
    // Checked once the failure toast is up, since an earlier look would pass before any toast had
    // come.
    EXPECT_FALSE(toastSays(u"OK"_s));
    EXPECT_EQ(controller()->phase(), Phase::intro);
}

TEST_F(MeetingHotwordDialogViewTest, TheStopConfirmationClosesItselfWhenResultsArrive)
{
    ASSERT_TRUE(openPage());
    ASSERT_TRUE(openDialog());
    click(waitKeyed<NolkButton>(u"meeting-hotword-start"_s));
    NolkButton *stop = waitKeyed<NolkButton>(u"meeting-hotword-stop"_s);
    ASSERT_NE(stop, nullptr);
    // Status 1 keeps the run going, so the poll round brings no results and the stop button stays.
    gateway.routeEnvelope("GET", kItemsPath, itemsPage({}, 1));
    // Taken before the clock moves. One interval makes one round due, so the total must go from
    // `reads` to `reads + 1`.
    const int reads = requests(kItemsPath);
    (*clock)->advance(MeetingHotwordController::kPollInterval);
    ASSERT_TRUE(waitUntil([&] { return requests(kItemsPath) == reads + 1; })) << "a poll round";
    click(stop);
    ASSERT_TRUE(waitUntil([&] {
        pump();
        // Two routes are open: the hotword dialog and the confirmation on top of it.
        return dialog()->stopConfirmationShowing() && NolkDialogRoute::openRoutes().size() == 2;
    }));
    // The results come by silent push while the confirmation shows.
    gateway.routeEnvelope("GET", kItemsPath,
                          itemsPage(QJsonArray {hotwordTerm(7, u"诺克"_s, {u"Nolk"_s, u"Nolc"_s})}, 2));
    // The items route is changed before this push, because the event carries only the meeting and
    // the status; the terms themselves come from a read.
    publish(u"m-1"_s, 2);
    ASSERT_TRUE(waitUntil([&] {
        pump();
        // One route is left: the confirmation is gone, while the hotword dialog stays and shows
        // the results.
        return NolkDialogRoute::openRoutes().size() == 1 && keyed(u"meeting-hotword-results"_s);
    }));
    EXPECT_FALSE(dialog()->stopConfirmationShowing());
    EXPECT_EQ(requests(kCancelPath), 0) << "nothing is cancelled";
    EXPECT_EQ(controller()->phase(), Phase::ready);
}

// Confirming sends one cancel request and takes the status back to none, which brings back the
// start button and removes the spinner from the header.
TEST_F(MeetingHotwordDialogViewTest, AConfirmedStopEndsTheRunWithoutCharging)
{
    ASSERT_TRUE(openPage());
    ASSERT_TRUE(openDialog());
    click(waitKeyed<NolkButton>(u"meeting-hotword-start"_s));
    click(waitKeyed<NolkButton>(u"meeting-hotword-stop"_s));
    const S s = S::current();
    NolkButton *confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        pump();
        // The confirm button is found by its accessible name among all visible buttons of the
        // window. Should several match, the last one is taken.
        for (NolkButton *button : window->findChildren<NolkButton *>())
            if (button->isVisible() && meetingDetailAccessibleName(button) == s.meetingHotwordStopConfirm())
                confirm = button;
        return confirm != nullptr;
    }));
    click(confirm);
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return toastSays(s.meetingHotwordAborted()) && keyed(u"meeting-hotword-start"_s);
    }));
    EXPECT_EQ(requests(kCancelPath), 1);
    EXPECT_EQ(controller()->extractStatus(), Status::none);
    EXPECT_FALSE(page->header()->termsButton()->findChild<NolkSpinner *>());
}

// The steps build on each other in one open dialog: term 7 is refused for a comma and then saved,
// term 8 is refused by the server, and the view button leaves the dialog.
TEST_F(MeetingHotwordDialogViewTest, ATermOffersThreeCandidatesAndAHandTypedSpelling)
{
    // Five candidates for term 7 go past the limit of three. Status 2 lets the dialog open on the
    // results without an extraction.
    gateway.routeEnvelope(
        "GET", kItemsPath,
        itemsPage(QJsonArray {hotwordTerm(7, u"诺克"_s, {u"Nolk"_s, u"Nolc"_s, u"Knoll"_s, u"Nolke"_s, u"Nok"_s}),
                              hotwordTerm(8, u"派拉克斯"_s, {u"Pellax"_s})},
                  2));
    ASSERT_TRUE(openPage());
    ASSERT_TRUE(openDialog());
    ASSERT_NE(waitKeyed(u"meeting-hotword-results"_s), nullptr);
    // Indexes start at 0, so 7-2 is the third candidate and 7-3 would be the fourth.
    EXPECT_NE(keyed(u"meeting-hotword-candidate-7-2"_s), nullptr);
    EXPECT_EQ(keyed(u"meeting-hotword-candidate-7-3"_s), nullptr) << "only the first three";
    // Two rows of two: the candidates and the hand-typed option.
    QWidget *third = keyed(u"meeting-hotword-candidate-7-2"_s);
    QWidget *first = keyed(u"meeting-hotword-candidate-7-0"_s);
    QWidget *second = keyed(u"meeting-hotword-candidate-7-1"_s);
    EXPECT_EQ(first->y(), second->y());
    EXPECT_GT(third->y(), first->y());
    EXPECT_EQ(third->x(), first->x());

    auto *confirm = keyed<NolkButton>(u"meeting-hotword-confirm-7"_s);
    ASSERT_NE(confirm, nullptr);
    EXPECT_TRUE(confirm->isBlocked()) << "nothing chosen";
    click(keyed(u"meeting-hotword-manual-7"_s));
    EXPECT_TRUE(controller()->draftOf(7)->manual);
    EXPECT_TRUE(confirm->isBlocked()) << "the hand-typed spelling is empty";

    NolkTextField *field = dialog()->manualField(7);
    ASSERT_NE(field, nullptr);
    // Choosing a candidate switches the hand-typed option off, so that the typing below has to
    // switch it on again. Index 1 is "Nolc".
    click(second);
    EXPECT_EQ(controller()->selectedWord(7), u"Nolc"_s);
    // Focus is set first so the test can tell whether it is lost when typing changes the choice.
    field->edit()->setFocus();
    QTest::keyClicks(field->edit(), u"Nolk,AI"_s);
    pump();
    EXPECT_TRUE(controller()->draftOf(7)->manual) << "typing chooses the hand-typed spelling";
    EXPECT_TRUE(field->edit()->hasFocus()) << "the field keeps the keyboard";
    EXPECT_FALSE(confirm->isBlocked());
    // A comma does not block the button. The press is refused on the card instead, before any
    // confirm request is sent.
    click(confirm);
    auto *issue = waitKeyed<NolkText>(u"meeting-hotword-issue-7"_s);
    ASSERT_NE(issue, nullptr);
    EXPECT_EQ(issue->text(), S::current().meetingHotwordComma());
    EXPECT_EQ(requests(kConfirmPath), 0);
    EXPECT_TRUE(nolkToastsOnScreen().isEmpty()) << "the card tells the reason";

    // Emptied first, or the new keys would be added to "Nolk,AI" and the comma would stay.
    field->setText(QString());
    pump();
    QTest::keyClicks(field->edit(), u"Nolk"_s);
    click(confirm);
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return toastSays(S::current().meetingHotwordAddedToast()) && keyed(u"meeting-hotword-added"_s);
    }));
    EXPECT_EQ(requests(kConfirmPath), 1);
    EXPECT_EQ(keyed<NolkText>(u"meeting-hotword-result-title"_s)->text(), S::current().meetingHotwordAddedTitle());
    // A saved term leaves the list, while term 8 stays for the next step.
    EXPECT_EQ(keyed(u"meeting-hotword-term-7"_s), nullptr);

    // A server refusal: its text as a toast, the card marked, the choice kept.
    gateway.route("POST", kConfirmPath, FakeResponse::envelope(QJsonValue::Null, u"E1"_s, u"服务繁忙"_s));
    click(keyed(u"meeting-hotword-candidate-8-0"_s));
    click(keyed<NolkButton>(u"meeting-hotword-confirm-8"_s));
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return toastSays(u"服务繁忙"_s);
    }));
    EXPECT_EQ(keyed<NolkText>(u"meeting-hotword-issue-8"_s)->text(), S::current().meetingHotwordSaveFailed());
    EXPECT_EQ(controller()->selectedWord(8), u"Pellax"_s);

    // The view button closes the dialog and opens the personal terms.
    click(keyed(u"meeting-hotword-view"_s));
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return !page->hotwords()->dialogOpen();
    }));
    // The button leaves the wanted settings menu in a provider, which can be read here without a
    // settings page.
    EXPECT_EQ(container->read(pendingSettingsMenuKeyProvider), std::optional(AccountMenuKey::transcription));
}

// A push must match in both meeting and action: "m-2" with the right action and "m-1" with
// summary_done each leave the status at none.
TEST_F(MeetingHotwordDialogViewTest, OnlyThisMeetingsHotwordPushesReachTheController)
{
    ASSERT_TRUE(openPage());
    ASSERT_NE(controller(), nullptr);
    publish(u"m-2"_s, 1);
    publish(u"m-1"_s, 1, u"summary_done"_s);
    EXPECT_EQ(controller()->extractStatus(), Status::none);
    // A string is accepted too: " 1 " is trimmed and read as 1.
    publish(u"m-1"_s, u" 1 "_s);
    EXPECT_EQ(controller()->extractStatus(), Status::extracting);
    ASSERT_TRUE(page->header()->termsButton()->findChild<NolkSpinner *>());
    // A fraction is cut, not rounded: 2.9 counts as 2, which is unread, and not as 3.
    publish(u"m-1"_s, 2.9);
    EXPECT_EQ(controller()->extractStatus(), Status::unread);
    EXPECT_TRUE(page->hotwords()->termsUnseen()) << "the header marks the waiting results";

    // Text that is no number and a JSON null give no status. A negative fraction is cut towards
    // zero, so -1.7 becomes -1 and not -2.
    EXPECT_EQ(MeetingDetailHotwords::silentStatus(QJsonValue(u"x"_s)), std::nullopt);
    EXPECT_EQ(MeetingDetailHotwords::silentStatus(QJsonValue(-1.7)), std::optional<qint64>(-1));
    EXPECT_EQ(MeetingDetailHotwords::silentStatus(QJsonValue()), std::nullopt);
}

// Builds the hotwords object directly, without an auth service, so it has no controller and its
// calls must cope with that. `page` stays null in this test, so the fixture's controller() must
// not be used.
TEST_F(MeetingHotwordDialogViewTest, APageWithoutAUserHasNoHotwords)
{
    makeContainer();
    MeetingDetailHotwords::Params params;
    params.container = container.get();
    params.meetingId = u"m-1"_s;
    // The window takes the place of the page, so that dialog() would find a dialog opened by
    // mistake.
    params.page = window.get();
    MeetingDetailHotwords hotwords(std::move(params));
    EXPECT_EQ(hotwords.controller(), nullptr);
    hotwords.openHotwords();
    pump();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_FALSE(hotwords.termsExtracting());
    EXPECT_FALSE(hotwords.termsUnseen());
    // Names the right meeting and the default action, so only the absent controller can keep it
    // from starting a run.
    publish(u"m-1"_s, 1);
    EXPECT_FALSE(hotwords.termsExtracting());
}

} // namespace
} // namespace nolk::test
