/*
 * Drives the controller that follows one meeting's hotword extraction against a fake gateway:
 * status codes coming from outside, item reads, polling, and starting, confirming and cancelling.
 * The phase is what the dialog shows and the extract status what is known of the run; they move
 * separately, since a finished run needs a read before its terms can appear. Running tasks sit in
 * a static map shared by all controllers, so the fixture clears it around each test. Tests with
 * polling install the fake clock before the poll starts, advance it by the interval, then wait for
 * the gateway's answer.
 */
#include "app/services/meeting/detail/meeting_hotword_controller.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/network/network_test_fixture.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QUrlQuery>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using HotwordPhase = MeetingHotwordPhase;
using ExtractStatus = MeetingHotwordExtractStatus;

// A term with a selected word counts as added, one without as pending. The key is therefore left
// out when no word is given, not written as an empty string.
QJsonObject hotwordTerm(qint64 id, const QString &detected, const QStringList &candidates,
                        const QString &selected = QString())
{
    QJsonObject term {
        {u"id"_s, id}, {u"detectedTerm"_s, detected}, {u"candidateTerms"_s, QJsonArray::fromStringList(candidates)}};
    if (!selected.isEmpty())
        term.insert(u"selectedTerm"_s, selected);
    return term;
}

// Without a status the key is missing altogether, which is not the same as code 0: the controller
// then judges by the terms and by whether the dialog is open.
QJsonObject itemsPage(const QJsonArray &terms, std::optional<int> status, int points = 10)
{
    QJsonObject page {{u"terms"_s, terms}, {u"consumedPoints"_s, points}};
    if (status)
        page.insert(u"hotwordExtractStatus"_s, *status);
    return page;
}

// Neither term has a selected word, so both start out as pending, with ids 1 and 2.
const QJsonArray kTwoTerms {hotwordTerm(1, u"诺克"_s, {u"Nolk"_s, u"Nolc"_s}),
                            hotwordTerm(2, u"派拉克斯"_s, {u"Pellax"_s})};

// One meeting's controller on the fake gateway, signed in as "u-1".
class MeetingHotwordControllerTest : public NetworkTestFixture {
protected:
    // The static task map outlives a controller and is emptied before the new one is made, or a
    // task left by another test could pass for a running extraction.
    void SetUp() override
    {
        NetworkTestFixture::SetUp();
        signInHeaders();
        MeetingHotwordController::activeTasks().clear();
        controller = std::make_unique<MeetingHotwordController>(u"m-1"_s, u"u-1"_s);
        QObject::connect(controller.get(), &MeetingHotwordController::changed, [this] { ++notifications; });
    }
    void TearDown() override
    {
        // The controller goes before the map is cleared and before the base fixture takes the
        // network down.
        controller.reset();
        MeetingHotwordController::activeTasks().clear();
        NetworkTestFixture::TearDown();
    }

    // Sets the page that item reads get from here on. A test calls it again to change what the
    // server says between two reads.
    void serveItems(const QJsonObject &page)
    {
        gateway.routeEnvelope("GET", MeetingHotwordRepository::kItemsPath.toString(), page);
    }
    int itemReads() const { return int(gateway.requestsTo(MeetingHotwordRepository::kItemsPath.toString()).size()); }
    // True means that the load came to its end in time, not that the server answered well.
    bool loaded(bool showLoading = true) { return test::waitFor(controller->load(showLoading)); }
    // Opens the dialog and waits for its first read.
    bool opened()
    {
        // markOpened() gives nothing to wait on, so the end of its read is seen from outside. The
        // count shows that a new request went out, the phase that its answer was handled; either
        // alone could hold too early.
        const int before = itemReads();
        controller->markOpened();
        return waitUntil([&] { return itemReads() > before && controller->phase() != HotwordPhase::loading; });
    }
    QList<qint64> ids(const QList<MeetingAsrHotwordItem> &items) const
    {
        QList<qint64> out;
        for (const MeetingAsrHotwordItem &item : items)
            out.append(item.id);
        return out;
    }

    std::unique_ptr<MeetingHotwordController> controller;
    int notifications = 0;
};

TEST_F(MeetingHotwordControllerTest, AnItemsPageSetsPhaseAndStatusByWhatItCarries)
{
    // The running case starts a poll. As the clock stands still, no poll comes due to disturb a
    // case.
    ScopedFakeClock clock;
    struct Case {
        const char *name;
        std::optional<int> held; // a status code applied before the read
        bool open;
        QJsonObject page;
        HotwordPhase phase;
        ExtractStatus status;
        bool unread;
        qsizetype items;
    };
    // The table fixes the codes: 0 is none, 1 running, 2 unread, 3 read. With no code but two
    // terms, an open dialog makes them read and a closed one unread. A running page shows no items
    // even though it carries two terms, and the unknown code 7 leaves the 3 applied before it in
    // force.
    const QList<Case> cases {
        {"nothing yet", std::nullopt, true, itemsPage({}, 0), HotwordPhase::intro, ExtractStatus::none, false, 0},
        {"running, terms ignored", std::nullopt, true, itemsPage(kTwoTerms, 1), HotwordPhase::extracting,
         ExtractStatus::extracting, false, 0},
        {"no status, terms, open", std::nullopt, true, itemsPage(kTwoTerms, std::nullopt), HotwordPhase::ready,
         ExtractStatus::read, false, 2},
        {"no status, terms, closed", std::nullopt, false, itemsPage(kTwoTerms, std::nullopt), HotwordPhase::ready,
         ExtractStatus::unread, true, 2},
        {"unread, closed", std::nullopt, false, itemsPage(kTwoTerms, 2), HotwordPhase::ready, ExtractStatus::unread,
         true, 2},
        {"finished without terms", std::nullopt, true, itemsPage({}, 3), HotwordPhase::empty, ExtractStatus::read,
         false, 0},
        {"unknown status keeps the held one", 3, true, itemsPage({}, 7), HotwordPhase::empty, ExtractStatus::read,
         false, 0},
    };
    for (const Case &c : cases) {
        controller = std::make_unique<MeetingHotwordController>(u"m-1"_s, u"u-1"_s);
        serveItems(c.page);
        // The held code must be applied before the read, or there would be nothing for the unknown
        // status to keep.
        if (c.held)
            controller->applyExtractStatus(*c.held, c.open);
        // Opening starts a read of its own, next to the load below; both get the same page, so
        // their order does not matter.
        if (c.open)
            controller->markOpened();
        ASSERT_TRUE(loaded()) << c.name;
        EXPECT_EQ(controller->phase(), c.phase) << c.name;
        EXPECT_EQ(controller->extractStatus(), c.status) << c.name;
        EXPECT_EQ(controller->hasUnread(), c.unread) << c.name;
        EXPECT_EQ(controller->items().size(), c.items) << c.name;
        // Ends the case's poll before the next controller takes its place.
        controller->dispose();
    }
}

TEST_F(MeetingHotwordControllerTest, OutsideStatusCodesMoveTheStatusTheMarkAndThePoll)
{
    ScopedFakeClock clock;
    serveItems(itemsPage({}, 1));
    struct Case {
        const char *name;
        std::optional<int> before; // applied first, with the dialog closed
        int code;
        bool open;
        ExtractStatus status;
        bool unread, awaiting, polling;
        HotwordPhase phase;
        bool taskKept; // the meeting stays in activeTasks
    };
    // Code 2 marks the header only while the dialog is closed; the status is unread either way.
    // Ending a run stops the poll and drops the task but leaves the phase at extracting, as the
    // terms are not there yet. Code 0 goes straight back to the intro, since no read has to
    // follow. Code 9 changes nothing: status, poll, phase and task stay as code 1 left them.
    const QList<Case> cases {
        {"a run starts", std::nullopt, 1, false, ExtractStatus::extracting, false, true, true, HotwordPhase::extracting,
         true},
        {"a run ends, dialog closed", 1, 2, false, ExtractStatus::unread, true, false, false, HotwordPhase::extracting,
         false},
        {"a run ends, dialog open", 1, 2, true, ExtractStatus::unread, false, false, false, HotwordPhase::extracting,
         false},
        {"a run ends as read", 1, 3, false, ExtractStatus::read, false, false, false, HotwordPhase::extracting, false},
        {"a run is stopped", 1, 0, false, ExtractStatus::none, false, false, false, HotwordPhase::intro, false},
        {"waiting results are withdrawn", 2, 0, false, ExtractStatus::none, false, false, false, HotwordPhase::intro,
         false},
        {"results without a run", std::nullopt, 2, false, ExtractStatus::unread, true, false, false,
         HotwordPhase::intro, false},
        {"an unknown code", 1, 9, false, ExtractStatus::extracting, false, true, true, HotwordPhase::extracting, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        controller = std::make_unique<MeetingHotwordController>(u"m-1"_s, u"u-1"_s);
        int notified = 0;
        QObject::connect(controller.get(), &MeetingHotwordController::changed, [&notified] { ++notified; });
        // Put in by hand, because no start() runs here. `taskKept` then tells whether the status
        // code removed the entry.
        MeetingHotwordController::activeTasks().insert(u"m-1"_s, u"t-1"_s);
        if (c.before)
            controller->applyExtractStatus(*c.before, false);
        // Counted after the preparing code, so that the difference belongs to the tested code
        // alone.
        const int before = notified;
        controller->applyExtractStatus(c.code, c.open);
        EXPECT_EQ(controller->extractStatus(), c.status);
        EXPECT_EQ(controller->hasUnread(), c.unread);
        EXPECT_EQ(controller->awaitingResult(), c.awaiting);
        EXPECT_EQ(controller->isPolling(), c.polling);
        EXPECT_EQ(controller->phase(), c.phase) << "a finished run's phase is the next read's to set";
        EXPECT_EQ(MeetingHotwordController::activeTasks().contains(u"m-1"_s), c.taskKept);
        EXPECT_EQ(notified - before, c.code == 9 ? 0 : 1) << "one notification, none for an unknown code";
        controller->dispose();
    }

    // The detail's code goes the same way; a detail without one changes nothing.
    controller = std::make_unique<MeetingHotwordController>(u"m-1"_s, u"u-1"_s);
    // No code at all is not code 0: it leaves the status alone instead of resetting it, while code
    // 1 starts the poll just as applyExtractStatus does.
    controller->hydrateFromDetail(std::nullopt, false);
    EXPECT_EQ(controller->extractStatus(), ExtractStatus::none);
    controller->hydrateFromDetail(1, false);
    EXPECT_EQ(controller->extractStatus(), ExtractStatus::extracting);
    EXPECT_TRUE(controller->isPolling());
}

TEST_F(MeetingHotwordControllerTest, ARunningExtractionIsPolledEveryThreeSecondsUntilItsTermsArrive)
{
    ScopedFakeClock clock;
    serveItems(itemsPage({}, 1));
    // This starts the poll; opening the dialog then reads at once, without waiting for an
    // interval.
    controller->applyExtractStatus(1, true);
    ASSERT_TRUE(opened());
    EXPECT_EQ(controller->phase(), HotwordPhase::extracting) << "loading, then extracting";
    // The read made by opening is part of the baseline, so round 1 expects exactly one more.
    const int afterOpen = itemReads();
    for (int round = 1; round <= 3; ++round) {
        // Each interval has to bring one read. Waiting for it before the next step keeps the
        // rounds from overlapping.
        clock->advance(MeetingHotwordController::kPollInterval);
        ASSERT_TRUE(waitUntil([&] { return itemReads() == afterOpen + round; })) << round;
    }
    // The page changes between two polls, so the next one brings the terms and ends the run.
    serveItems(itemsPage(kTwoTerms, 2));
    clock->advance(MeetingHotwordController::kPollInterval);
    ASSERT_TRUE(waitUntil([&] { return controller->phase() == HotwordPhase::ready; }));
    EXPECT_EQ(controller->extractStatus(), ExtractStatus::unread) << "as the server says";
    EXPECT_FALSE(controller->hasUnread()) << "the dialog is open";
    EXPECT_FALSE(controller->isPolling());
    // Three more intervals pass after the terms arrived; a poll still alive would add to this
    // count.
    const int done = itemReads();
    clock->advance(MeetingHotwordController::kPollInterval * 3);
    EXPECT_EQ(itemReads(), done);
}

TEST_F(MeetingHotwordControllerTest, AnOverlappingPollThatAnswersLateIsVoid)
{
    ScopedFakeClock clock;
    // This answer says "running" and is held back, while the next one says "finished" with two
    // terms. Applied in order of arrival, the older answer would undo the newer.
    FakeResponse late = FakeResponse::envelope(itemsPage({}, 1));
    late.streamed = true;
    late.steps = {StreamStep::hold(u"late"_s), StreamStep::write(late.body), StreamStep::end()};
    // The answers go out in the order of the requests: the first poll gets the held one, the
    // second the terms, and the read at the end of the test the failure.
    gateway.routeSequence("GET", MeetingHotwordRepository::kItemsPath.toString(),
                          {late, FakeResponse::envelope(itemsPage(kTwoTerms, 2)), FakeResponse::error(500)});
    controller->applyExtractStatus(1, false);
    clock->advance(MeetingHotwordController::kPollInterval);
    ASSERT_TRUE(waitUntil([&] { return gateway.heldCount(u"late"_s) == 1; }));
    // The second poll goes out while the first is still unanswered: polling does not wait for an
    // earlier read.
    clock->advance(MeetingHotwordController::kPollInterval);
    ASSERT_TRUE(waitUntil([&] { return controller->phase() == HotwordPhase::ready; }));
    EXPECT_TRUE(controller->hasUnread());
    gateway.release(u"late"_s);
    ASSERT_TRUE(waitUntil([&] { return gateway.heldCount(u"late"_s) == 0; }));
    // A read after it, which fails: the late answer has reached the client by
    // its end, and had it applied, the status would be running again.
    ASSERT_TRUE(test::waitFor(controller->load(false)));
    // The failed read leaves the status and both terms as they were, so anything other than
    // "unread" here could only come from the late answer.
    EXPECT_EQ(controller->extractStatus(), ExtractStatus::unread);
    EXPECT_EQ(controller->items().size(), 2);
    EXPECT_FALSE(controller->isPolling());
}

TEST_F(MeetingHotwordControllerTest, StartRunsOnceAndFiltersSuccessLikeFailures)
{
    ScopedFakeClock clock;
    serveItems(itemsPage({}, 1));
    gateway.routeEnvelope("POST", MeetingHotwordRepository::kExtractPath.toString(),
                          QJsonObject {{u"taskId"_s, u"t-9"_s}});
    // The outer optional is empty when the task did not finish in time. Inside it, nullopt means
    // success and a string means failure: the text to show, or an empty one when there is nothing
    // to say.
    const std::optional<std::optional<QString>> started = test::waitFor(controller->start());
    ASSERT_TRUE(started);
    EXPECT_EQ(*started, std::nullopt);
    EXPECT_EQ(controller->phase(), HotwordPhase::extracting);
    EXPECT_EQ(controller->extractStatus(), ExtractStatus::extracting);
    EXPECT_EQ(MeetingHotwordController::activeTasks().value(u"m-1"_s), u"t-9"_s);
    EXPECT_TRUE(controller->isPolling());
    // A second start during a run reports success as well but sends nothing, which the request
    // count below confirms.
    const std::optional<std::optional<QString>> again = test::waitFor(controller->start());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, std::nullopt);
    EXPECT_EQ(gateway.requestsTo(MeetingHotwordRepository::kExtractPath.toString()).size(), 1);

    // A page opened again for the meeting keeps showing the running extraction.
    MeetingHotwordController reopened(u"m-1"_s, u"u-1"_s);
    // This controller was given no status code. The task still in the shared map and the served
    // page with code 1 both say that the run goes on.
    reopened.markOpened();
    ASSERT_TRUE(waitUntil([&] { return reopened.phase() != HotwordPhase::loading; }));
    EXPECT_EQ(reopened.phase(), HotwordPhase::extracting);
    reopened.dispose();

    struct Case {
        const char *name;
        FakeResponse response;
        QString answer;
    };
    // The text "OK" on a failure would read like a success, so it is dropped and the answer is
    // empty. A real refusal is passed on trimmed. A reply without a task id counts as a failure
    // too, as there is no run to follow.
    const QList<Case> cases {
        {"OK on a failure", FakeResponse::envelope(QJsonValue::Null, u"E1"_s, u"OK"_s), QString()},
        {"refusal", FakeResponse::envelope(QJsonValue::Null, u"E1"_s, u" 点数不足 "_s), u"点数不足"_s},
        {"no task id", FakeResponse::envelope(QJsonObject {}), QString()},
    };
    for (const Case &c : cases) {
        // Each case begins without a known task; one left in the map could make start() take the
        // extraction for running.
        MeetingHotwordController::activeTasks().clear();
        MeetingHotwordController fresh(u"m-2"_s, u"u-1"_s);
        gateway.route("POST", MeetingHotwordRepository::kExtractPath.toString(), c.response);
        const std::optional<std::optional<QString>> answer = test::waitFor(fresh.start());
        ASSERT_TRUE(answer) << c.name;
        // QString() inside the optional is an empty text, not nullopt, so the comparison tells a
        // silent failure from a success.
        EXPECT_EQ(*answer, std::optional<QString>(c.answer)) << c.name;
        // A failed start leaves no trace: the intro is back, the starting flag is off and nothing
        // polls.
        EXPECT_EQ(fresh.phase(), HotwordPhase::intro) << c.name;
        EXPECT_FALSE(fresh.isStarting()) << c.name;
        EXPECT_FALSE(fresh.isPolling()) << c.name;
    }
    // The user id is blank, and the start fails with an empty text.
    MeetingHotwordController anonymous(u"m-3"_s, u" "_s);
    EXPECT_EQ(test::waitFor(anonymous.start()), std::optional<std::optional<QString>>(QString()));
}

TEST_F(MeetingHotwordControllerTest, ChoicesAreCheckedBeforeAnythingIsSent)
{
    // Term 3 already has its word, so only 1 and 2 are pending, and "Pellax" is taken for the
    // duplicate case below.
    serveItems(itemsPage(QJsonArray {hotwordTerm(1, u"诺克"_s, {u"Nolk"_s}), hotwordTerm(2, u"x"_s, {u"y"_s}),
                                     hotwordTerm(3, u"已加"_s, {u"Pellax"_s}, u"Pellax"_s)},
                         2));
    ASSERT_TRUE(opened());
    ASSERT_EQ(ids(controller->pending()), (QList<qint64> {1, 2}));
    EXPECT_EQ(controller->selectedWord(1), std::nullopt) << "nothing chosen yet";

    struct Case {
        const char *name;
        QString typed;
        QString code;
    };
    // Each typed text breaks one rule and gives that rule's code. The comma is the full-width one,
    // and " Pellax " counts as a duplicate because it is trimmed before it is compared with the
    // word of term 3.
    const QList<Case> cases {
        {"tab", u"No\tlk"_s, u"control"_s},
        {"blank", u"   "_s, u"empty"_s},
        {"comma", u"a，b"_s, u"comma"_s},
        {"only marks", u"!!"_s, u"invalid"_s},
        {"already added", u" Pellax "_s, u"duplicate"_s},
    };
    for (const Case &c : cases) {
        // All cases type into term 1, so each also has to replace the issue left by the one
        // before.
        controller->editManual(1, c.typed);
        // confirm() returns the rule's code in the place where a refusal's text would come, and
        // keeps the same code in the draft as its issue.
        const std::optional<std::optional<QString>> answer = test::waitFor(controller->confirm(1));
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(*answer, std::optional<QString>(c.code)) << c.name;
        const MeetingHotwordDraft draft = *controller->draftOf(1);
        EXPECT_EQ(draft.issue, std::optional<QString>(c.code)) << c.name;
        EXPECT_TRUE(draft.manual) << c.name;
        EXPECT_EQ(draft.manualText, c.typed) << c.name << ": the choice stays";
    }
    // Five failed confirms and not one request: the check comes before the network.
    EXPECT_TRUE(gateway.requestsTo(MeetingHotwordRepository::kConfirmPath.toString()).isEmpty());

    // Typing selects the hand-typed option; choosing a candidate keeps the typed text.
    controller->editManual(2, u"  two   words "_s);
    // The word is the typed text with its ends trimmed and inner runs of spaces made one, "  two
    // words " to "two words". The draft keeps the text exactly as typed, so editing goes on from
    // what the user sees.
    EXPECT_EQ(controller->selectedWord(2), u"two words"_s);
    controller->selectCandidate(2, u" y "_s);
    EXPECT_EQ(controller->selectedWord(2), u"y"_s);
    EXPECT_EQ(controller->draftOf(2)->manualText, u"  two   words "_s);
    // Choosing a candidate leaves no issue on the draft.
    EXPECT_FALSE(controller->draftOf(2)->issue);
    controller->selectManual(2);
    EXPECT_EQ(controller->selectedWord(2), u"two words"_s);
    // The hand-typed option stays selected but gives no word when the text is blank; it does not
    // fall back to the candidate chosen earlier.
    controller->editManual(2, u"   "_s);
    EXPECT_EQ(controller->selectedWord(2), std::nullopt);
}

TEST_F(MeetingHotwordControllerTest, AConfirmSendsOnceAndMovesTheTermToAdded)
{
    serveItems(itemsPage(kTwoTerms, 2));
    ASSERT_TRUE(opened());
    controller->selectCandidate(1, u"Nolk"_s);
    // Holding the answer keeps the first confirm in flight, so the second call can be made against
    // a term that is still saving.
    FakeResponse held = FakeResponse::envelope(QJsonValue::Null);
    held.streamed = true;
    held.steps = {StreamStep::hold(u"confirm"_s), StreamStep::write(held.body), StreamStep::end()};
    gateway.route("POST", MeetingHotwordRepository::kConfirmPath.toString(), held);
    // The task is started, not awaited, as it cannot end before the release. The saving flag must
    // be set by the time this returns, before any answer, since it is what a second click meets.
    const std::shared_ptr<std::optional<std::optional<QString>>> first = startTask(controller->confirm(1));
    EXPECT_TRUE(controller->draftOf(1)->saving);
    const std::optional<std::optional<QString>> second = test::waitFor(controller->confirm(1));
    ASSERT_TRUE(second);
    // The empty text says "not done, nothing to show"; nullopt would claim that this second call
    // had saved the term.
    EXPECT_EQ(*second, std::optional<QString>(QString())) << "a confirm of the term is in flight";
    ASSERT_TRUE(waitUntil([&] { return gateway.heldCount(u"confirm"_s) == 1; }));
    gateway.release(u"confirm"_s);
    ASSERT_TRUE(waitUntil([&] { return first->has_value(); }));
    EXPECT_EQ(**first, std::nullopt);
    EXPECT_EQ(gateway.requestsTo(MeetingHotwordRepository::kConfirmPath.toString()).size(), 1);
    // The whole body is compared, so a missing or an extra field fails the test.
    EXPECT_EQ(gateway.requestsTo(MeetingHotwordRepository::kConfirmPath.toString()).constFirst().json().object(),
              (QJsonObject {
                  {u"userId"_s, u"u-1"_s}, {u"meetingId"_s, u"m-1"_s}, {u"id"_s, 1}, {u"selectedTerm"_s, u"Nolk"_s}}));
    // Success moves the term from pending to added without a new read, and its draft is gone. Its
    // word joins the added terms, against which later choices are checked for duplicates.
    EXPECT_EQ(ids(controller->added()), (QList<qint64> {1}));
    EXPECT_EQ(ids(controller->pending()), (QList<qint64> {2}));
    EXPECT_FALSE(controller->draftOf(1));
    EXPECT_TRUE(controller->addedTerms().contains(u"Nolk"_s));

    // A refusal keeps the choice and marks the save; a reload keeps unconfirmed drafts.
    controller->editManual(2, u"Pellax AI"_s);
    gateway.route("POST", MeetingHotwordRepository::kConfirmPath.toString(),
                  FakeResponse::envelope(QJsonValue::Null, u"E1"_s, u"服务繁忙"_s));
    const std::optional<std::optional<QString>> refused = test::waitFor(controller->confirm(2));
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, std::optional<QString>(u"服务繁忙"_s));
    // The server's text goes to the caller, while the draft keeps just the fixed code "save". The
    // draft's issue thus tells a failed save from a broken rule.
    EXPECT_EQ(controller->draftOf(2)->issue, std::optional<QString>(u"save"_s));
    EXPECT_EQ(controller->selectedWord(2), u"Pellax AI"_s);
    // The page read here knows nothing of the typed word, so it can only have survived in the
    // draft.
    ASSERT_TRUE(loaded(false));
    EXPECT_EQ(controller->selectedWord(2), u"Pellax AI"_s);
}

TEST_F(MeetingHotwordControllerTest, CancelEndsInTheIntroOrReloadsOnARefusal)
{
    ScopedFakeClock clock;
    serveItems(itemsPage(kTwoTerms, 2));
    ASSERT_TRUE(opened());
    // A run starts while the terms of an earlier one are held, so cancelling has to reach the
    // intro in spite of them.
    controller->applyExtractStatus(1, true);
    // The task is entered by hand, as this run began with a status code and not with start().
    MeetingHotwordController::activeTasks().insert(u"m-1"_s, u"t-1"_s);
    gateway.routeEnvelope("POST", MeetingHotwordRepository::kCancelPath.toString(), QJsonValue::Null);
    const std::optional<std::optional<QString>> cancelled = test::waitFor(controller->cancel());
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(*cancelled, std::nullopt);
    EXPECT_EQ(controller->phase(), HotwordPhase::intro) << "even with terms held";
    EXPECT_EQ(controller->extractStatus(), ExtractStatus::none);
    EXPECT_FALSE(MeetingHotwordController::activeTasks().contains(u"m-1"_s));
    EXPECT_FALSE(controller->isPolling());

    controller->applyExtractStatus(1, true);
    // The cancel is refused while the items page still reports code 2 with terms, as if the run
    // had finished just before the cancel arrived.
    gateway.route("POST", MeetingHotwordRepository::kCancelPath.toString(),
                  FakeResponse::envelope(QJsonValue::Null, u"E1"_s, u"已完成"_s));
    // Taken before the cancel, so that the wait below finds exactly one new read, the one that
    // follows the refusal.
    const int reads = itemReads();
    const std::optional<std::optional<QString>> refused = test::waitFor(controller->cancel());
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, std::optional<QString>(u"已完成"_s));
    EXPECT_FALSE(controller->isCancelling());
    ASSERT_TRUE(waitUntil([&] { return itemReads() == reads + 1 && controller->phase() == HotwordPhase::ready; }))
        << "the server's real state is read again";
}

TEST_F(MeetingHotwordControllerTest, SilentResultsMarkTheHeaderUntilTheDialogOpens)
{
    ScopedFakeClock clock;
    serveItems(itemsPage(kTwoTerms, 2));
    // The dialog stays closed through both codes, so the finished run can only show as a mark on
    // the header.
    controller->applyExtractStatus(1, false);
    controller->applySilent(2, false);
    EXPECT_TRUE(controller->hasUnread());
    EXPECT_EQ(itemReads(), 0) << "a closed dialog reads nothing";
    // Opening clears the mark, turns unread into read and shows loading right away, before the
    // server has answered.
    controller->markOpened();
    EXPECT_FALSE(controller->hasUnread());
    EXPECT_EQ(controller->extractStatus(), ExtractStatus::read);
    EXPECT_EQ(controller->phase(), HotwordPhase::loading);
    ASSERT_TRUE(waitUntil([&] { return controller->phase() == HotwordPhase::ready; }));
    // The served page still says code 2, which is unread, but with the dialog open it must not
    // bring the mark back.
    EXPECT_FALSE(controller->hasUnread());

    controller->applySilent(3, true);
    EXPECT_EQ(controller->phase(), HotwordPhase::loading) << "an open dialog reads again";
    ASSERT_TRUE(waitUntil([&] { return controller->phase() == HotwordPhase::ready; }));
}

TEST_F(MeetingHotwordControllerTest, AnswersAfterTheDisposalChangeNothing)
{
    ScopedFakeClock clock;
    // The held page would make the phase ready and bring two terms if it were still applied.
    FakeResponse held = FakeResponse::envelope(itemsPage(kTwoTerms, 2));
    held.streamed = true;
    held.steps = {StreamStep::hold(u"items"_s), StreamStep::write(held.body), StreamStep::end()};
    gateway.route("GET", MeetingHotwordRepository::kItemsPath.toString(), held);
    // Starts the poll, so the disposal has both a timer and a read in flight to deal with.
    controller->applyExtractStatus(1, false);
    controller->markOpened();
    ASSERT_TRUE(waitUntil([&] { return gateway.heldCount(u"items"_s) == 1; }));
    // Taken once the read is on its way, so the notifications of opening are already in it.
    const int before = notifications;
    controller->dispose();
    gateway.release(u"items"_s);
    ASSERT_TRUE(waitUntil([&] { return gateway.heldCount(u"items"_s) == 0; }));
    // Two intervals pass, long enough for a poll to come due if the disposal had left it running.
    clock->advance(MeetingHotwordController::kPollInterval * 2);
    // The phase stays where the disposal found it; neither the late answer nor the clock moves it
    // on.
    EXPECT_EQ(controller->phase(), HotwordPhase::loading);
    EXPECT_EQ(notifications, before);
    EXPECT_FALSE(controller->isPolling());
}

} // namespace
} // namespace nolk::test
