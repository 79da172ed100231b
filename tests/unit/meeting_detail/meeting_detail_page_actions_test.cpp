/*
 * Drives the meeting detail page state against a fake gateway and checks how it frames its tabs,
 * polls, and handles feedback, renames, deletion, tasks and the identity. In the fixture tests
 * openPage stores a meeting, signs in, builds the page and loads it; a test then runs an action as
 * a press would and looks at the recorded requests, the toasts and the page. Tests of polling
 * install the fake clock after the page is open and before the action that starts the poll, then
 * step it one interval at a time. Answers can be held at the gateway to observe the page while a
 * request is out.
 */
#include "app/generated/l10n/l10n.h"
#include "app/providers/meeting/meeting_detail_notifier.h"
#include "app/providers/meeting/meeting_detail_page_state.h"
#include "app/services/meeting/recordings/meeting_service.h"
#include "runtime/async/spawn.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/unit/app_state/app_state_test_support.h"
#include "tests/unit/meeting_detail/meeting_detail_test_support.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// A finished meeting with a transcript, knowledge and insight; `extra` replaces keys.
QJsonObject finishedMeetingRow(const QJsonObject &extra = {})
{
    // Defaults to a meeting with content in each tab the tests frame: segments, a summary, an
    // insight and knowledge.
    QJsonObject row = parse(R"({
        "meetingId": "m-1", "title": "周会", "status": "Completed", "summaryStatus": 1,
        "segments": [{"segmentId": "s-1", "text": "大家好"}],
        "summary": "overview",
        "aiInsight": {"summary": "calm"},
        "knowledge": {"factLayer": [{"groupTitle": "g", "detailList": ["a", "b"]}]}})");
    // Keys are replaced whole, not merged. An extra of {"knowledge": {"status": "Failed"}}
    // therefore also removes the factLayer, which is how the tests get a failed module without
    // content.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

// Takes the extras as JSON object text; "{}" gives the finished meeting as it is.
MeetingDetail detailOf(const char *extra)
{
    return MeetingDetail::fromJson(finishedMeetingRow(parse(extra)));
}

// The page state of one meeting on the fake gateway, signed in, with its
// toasts recorded and its dialogs scripted.
class MeetingDetailPageActionsTest : public AppStateTest {
protected:
    void SetUp() override
    {
        AppStateTest::SetUp();
        makeContainer();
    }
    void TearDown() override
    {
        // The page was built on the container, so it goes before the base fixture is torn down.
        page.reset();
        AppStateTest::TearDown();
    }

    void openPage(const QJsonObject &row = finishedMeetingRow())
    {
        // The row is in place before signing in, so a load set off by the sign-in already finds
        // it.
        meetings->setItems({row});
        signIn();
        // The holder's own first load ends first: a page opened while it runs
        // would take its answer later, and an applied detail clears what runs.
        const ProviderSubscription holding = container->listen(
            meetingDetailProvider(u"m-1"_s),
            [](const AsyncValue<MeetingDetailSnapshot> &, const AsyncValue<MeetingDetailSnapshot> &) {});
        // The subscription's callback is empty because it is there to be held; the state is looked
        // at with read until a value is in and nothing loads.
        ASSERT_TRUE(waitUntil([&] {
            const AsyncValue<MeetingDetailSnapshot> held = container->read(meetingDetailProvider(u"m-1"_s));
            return !held.isLoading() && held.hasValue();
        }));
        page = std::make_unique<MeetingDetailPageState>(*container, u"m-1"_s, auth);
        // Connected before the first load, so that toasts raised during loading are recorded as
        // well.
        QObject::connect(page.get(), &MeetingDetailPageState::toastRequested,
                         [this](const QString &text, NolkTone tone) {
                             toasts.append({text, tone});
                         });
        // The callbacks read confirmDelete, typedTitle and typedIdentity when they are called, so
        // a test can change these between two actions without setting the dialogs again.
        MeetingDetailPageDialogs dialogs;
        dialogs.confirmDelete = [this]() -> QCoro::Task<bool> { return answer(confirmDelete); };
        dialogs.rename = [this](QString, MeetingDetailPageDialogs::RenameSubmit submit) {
            return renameWith(std::move(submit), typedTitle);
        };
        dialogs.editIdentity = [this](MeetingDetailPageDialogs::IdentitySubmit submit) {
            return identityWith(std::move(submit), typedIdentity);
        };
        page->setDialogs(std::move(dialogs));
        // The test starts the load itself and waits for it, so the detail is there when openPage
        // returns.
        ASSERT_TRUE(waitFor(page->_loadDetail()));
        ASSERT_TRUE(page->detail());
        settle();
    }
    // A static coroutine taking its argument by value: the frame owns what it needs after the
    // lambda that called it has returned.
    static QCoro::Task<bool> answer(bool value) { co_return value; }
    // The dialog as the user saves a title: submits it and closes with what the server stored.
    static QCoro::Task<std::optional<QString>> renameWith(MeetingDetailPageDialogs::RenameSubmit submit, QString title)
    {
        // submit is a by-value parameter, so it lives in the coroutine frame for as long as the
        // request behind this co_await runs.
        const MeetingTitleUpdate result = co_await submit(std::move(title));
        co_return result.title;
    }
    // The identity dialog as the user applies a description: true once the server took it.
    static QCoro::Task<bool> identityWith(MeetingDetailPageDialogs::IdentitySubmit submit, QString description)
    {
        // A result without resMessage counts as accepted; the dialog answers false when there is
        // one.
        const MeetingActionResult result = co_await submit(std::move(description));
        co_return !result.resMessage;
    }
    // Counts since the start of the test, the opening of the page included. Tests therefore take a
    // baseline of the detail path first and compare with that.
    int requestsTo(QStringView path) const { return int(gateway.requestsTo(path.toString()).size()); }
    void advance(std::chrono::milliseconds by)
    {
        // Needs the clock to have been emplaced by the test. Moving the time makes timers due, and
        // settling lets the work they wake run before the caller looks.
        clock->clock().advance(by);
        settle();
    }

    std::unique_ptr<MeetingDetailPageState> page;
    // In the order they were raised, as text and tone.
    QList<std::pair<QString, NolkTone>> toasts;
    bool confirmDelete = true;
    QString typedTitle;
    QString typedIdentity = u"我是产品负责人"_s;
    // Empty until a test emplaces it, so opening the page does not run on fake time.
    std::optional<ScopedFakeClock> clock;
};

TEST(MeetingDetailPageArtifactTest, EachTabIsFramedByItsContentItsModuleAndThePagesFlags)
{
    // The detail text goes through detailOf; the three members after the tab are flags put on the
    // page by hand, so that no request is needed to reach a state.
    struct Case {
        const char *name;
        const char *detail;
        MeetingDetailTab tab;
        QSet<MeetingDetailTab> regenerating;
        bool stale;
        bool identityPending;
        MeetingArtifactState expected;
    };
    using T = MeetingDetailTab;
    using A = MeetingArtifactState;
    // Regeneration outranks a reported failure, and whether content exists decides between
    // retrying and processing: the failed knowledge with a factLayer is retrying, knowledge set to
    // null is processing. Stale needs content and does not touch the transcript. The insight is
    // the exception among regenerating tabs: while its identity is pending or its edited identity
    // is being produced, it shows processing although it has a summary. Translation stays ready
    // even in a failed meeting.
    const QList<Case> cases {
        {"content is shown", "{}", T::knowledge, {}, false, false, A::ready},
        {"a module still produced", R"({"knowledge": "Transcribing"})", T::knowledge, {}, false, false, A::processing},
        {"a failed module", R"({"knowledge": {"status": "Failed"}})", T::knowledge, {}, false, false, A::failed},
        {"regenerating keeps the old content", "{}", T::knowledge, {T::knowledge}, false, false, A::retrying},
        {"regenerating without content",
         R"({"knowledge": null})",
         T::knowledge,
         {T::knowledge},
         false,
         false,
         A::processing},
        {"regenerating outlasts a failure report",
         R"({"knowledge": {"status": "Failed", "factLayer": [{"groupTitle": "g"}]}})",
         T::knowledge,
         {T::knowledge},
         false,
         false,
         A::retrying},
        {"stale content", "{}", T::minutes, {}, true, false, A::stale},
        {"stale without content is plain", R"({"summary": ""})", T::minutes, {}, true, false, A::ready},
        {"the transcript is never stale", "{}", T::transcript, {}, true, false, A::ready},
        {"a failed transcription",
         R"({"segments": [], "status": "TranscriptFailed"})",
         T::transcript,
         {},
         false,
         false,
         A::failed},
        {"a transcription under way",
         R"({"segments": [], "status": "Transcribing", "summaryStatus": 0})",
         T::transcript,
         {},
         false,
         false,
         A::processing},
        {"the identity being regenerated", "{}", T::insight, {T::insight}, false, true, A::processing},
        {"an edited identity being produced",
         R"({"aiInsight": {"summary": "x", "identityJudgmentEdited": true, "status": "Transcribing"}})",
         T::insight,
         {},
         false,
         false,
         A::processing},
        {"the translation is always shown", R"({"status": "Failed"})", T::translation, {}, false, false, A::ready},
    };
    ProviderContainer container;
    for (const Case &c : cases) {
        // A fresh page for each row, so flags from one case cannot reach the next.
        MeetingDetailPageState page(container, u"m-1"_s);
        page.setRegeneratingTabs(c.regenerating);
        page.setArtifactsStale(c.stale);
        page.setInsightIdentityPending(c.identityPending);
        EXPECT_EQ(page._artifactState(detailOf(c.detail), c.tab), c.expected) << c.name;
    }
}

TEST_F(MeetingDetailPageActionsTest, ThePipelineRetryKeepsTheTranscriptAndFramesEveryOtherTab)
{
    // The blank summary takes the content of the minutes away, which matters below: without
    // content the tab is processing, with content it would be retrying.
    openPage(finishedMeetingRow(parse(R"({"status": "MinutesFailed", "summary": ""})")));
    // A copy, because a reload replaces the page's detail while the checks below need the one from
    // before.
    const MeetingDetail shown = *page->detail();
    EXPECT_TRUE(shown.shouldUsePipelineRetry());
    EXPECT_EQ(page->_artifactState(shown, MeetingDetailTab::minutes), MeetingArtifactState::failed);
    // The clock has to be in place before the retry, whose poll is stepped with advance further
    // down.
    clock.emplace();
    // "重试" restarts the whole pipeline, not the module.
    ASSERT_TRUE(waitFor(page->_onArtifactRetry(MeetingDetailTab::minutes)));
    // The failed pipeline status makes the detail ask for a pipeline retry, so the press on one
    // tab goes to the pipeline path and none to the module path.
    EXPECT_EQ(requestsTo(MeetingService::kRetryPipelinePath), 1);
    EXPECT_EQ(requestsTo(MeetingService::kRegenerateModulePath), 0);
    ASSERT_TRUE(page->pipelineRetrying());
    // The three frames of a retry: the transcript stays as it is, the minutes have nothing to
    // show, and knowledge keeps its old content while it is made again.
    EXPECT_EQ(page->_artifactState(shown, MeetingDetailTab::transcript), MeetingArtifactState::ready);
    EXPECT_EQ(page->_artifactState(shown, MeetingDetailTab::minutes), MeetingArtifactState::processing);
    EXPECT_EQ(page->_artifactState(shown, MeetingDetailTab::knowledge), MeetingArtifactState::retrying);
    // Taken up again at the first reload: the retry's poll ends.
    const int reads = requestsTo(kDetailPath);
    advance(MeetingDetailPageState::kRegeneratePollInterval);
    // The poll ends within this one reload, so exactly one more read of the detail is expected.
    ASSERT_TRUE(waitUntil([&] { return !page->pipelineRetrying(); }));
    EXPECT_EQ(requestsTo(kDetailPath), reads + 1);
    EXPECT_EQ(page->detail()->status, u"Transcribing"_s);
}

TEST_F(MeetingDetailPageActionsTest, ARefusedPipelineRetryEndsAtOnceWithADangerToast)
{
    openPage(finishedMeetingRow(parse(R"({"status": "Failed"})")));
    // Replaces the route after the page is open, so the loading itself is not affected.
    gateway.route("POST", MeetingService::kRetryPipelinePath.toString(), FakeResponse::error(500, u"忙"_s));
    ASSERT_TRUE(waitFor(page->_retryMeetingPipeline()));
    // The flag is down as soon as the action returns; no poll follows a refusal.
    EXPECT_FALSE(page->pipelineRetrying());
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts.at(0).second, NolkTone::danger);
    // The wording is left open here; the tone and the presence of a text are what this test fixes.
    EXPECT_FALSE(toasts.at(0).first.isEmpty());
}

TEST_F(MeetingDetailPageActionsTest, ARegenerationSendsOneRequestAndPollsTwelveRoundsWhileTheModuleFails)
{
    // The replaced knowledge has a status and no content, and the fake keeps reporting the
    // failure, so the poll never sees a result.
    openPage(finishedMeetingRow(parse(R"({"knowledge": {"status": "Failed"}})")));
    clock.emplace();
    // Tabs that cannot be regenerated send nothing.
    for (const MeetingDetailTab tab :
         {MeetingDetailTab::transcript, MeetingDetailTab::realtimeInterpret, MeetingDetailTab::translation})
        ASSERT_TRUE(waitFor(page->_regenerateModule(tab)));
    EXPECT_EQ(requestsTo(MeetingService::kRegenerateModulePath), 0);
    // Two quick presses: one request.
    spawn(u"test", u"first"_s, page->_regenerateModule(MeetingDetailTab::knowledge));
    // Started while the first press has not been answered, since spawn does not wait. The request
    // count must not grow.
    spawn(u"test", u"second"_s, page->_regenerateModule(MeetingDetailTab::knowledge));
    ASSERT_TRUE(waitUntil([&] { return requestsTo(MeetingService::kRegenerateModulePath) == 1; }));
    // Gives a second request the time to arrive before the count is checked again; without it the
    // check could pass too early.
    settle();
    EXPECT_EQ(requestsTo(MeetingService::kRegenerateModulePath), 1);
    // The tab travels in capitals under the key "meetingtab".
    const QJsonObject body = gateway.requestsTo(MeetingService::kRegenerateModulePath.toString()).at(0).json().object();
    EXPECT_EQ(body.value(u"meetingtab"_s).toString(), u"KNOWLEDGE"_s);
    // The detail still says failed, but a running regeneration takes precedence and there is no
    // content to keep.
    EXPECT_EQ(page->_artifactState(*page->detail(), MeetingDetailTab::knowledge), MeetingArtifactState::processing);

    const int reads = requestsTo(kDetailPath);
    // Each interval must bring one reload. The loop waits for the request and then settles, so
    // that the answer is taken in and the next wait has begun before time moves again.
    for (int round = 1; round <= MeetingDetailPageState::kRegeneratePollMaxRounds; ++round) {
        advance(MeetingDetailPageState::kRegeneratePollInterval);
        ASSERT_TRUE(waitUntil([&] { return requestsTo(kDetailPath) == reads + round; })) << round;
        settle();
        // The last round is left out because the tab leaves the regenerating set in that round.
        if (round < MeetingDetailPageState::kRegeneratePollMaxRounds) {
            EXPECT_TRUE(page->regeneratingTabs().contains(MeetingDetailTab::knowledge)) << round;
        }
    }
    ASSERT_TRUE(waitUntil([&] { return page->regeneratingTabs().isEmpty(); }));
    // With the regeneration given up, the module's own failure shows again.
    EXPECT_EQ(page->_artifactState(*page->detail(), MeetingDetailTab::knowledge), MeetingArtifactState::failed);
    // Two further intervals would expose a poll that was still running.
    advance(MeetingDetailPageState::kRegeneratePollInterval * 2);
    EXPECT_EQ(requestsTo(kDetailPath), reads + MeetingDetailPageState::kRegeneratePollMaxRounds)
        << "the poll ended after its twelfth round";
}

TEST_F(MeetingDetailPageActionsTest, APipelineRetryEndsARunningModulePollAndLeavingThePageEndsEveryPoll)
{
    openPage(finishedMeetingRow(parse(R"({"status": "MinutesFailed"})")));
    clock.emplace();
    // Starts a module poll for the pipeline retry to take over.
    ASSERT_TRUE(waitFor(page->_regenerateModule(MeetingDetailTab::insight)));
    ASSERT_TRUE(page->regeneratingTabs().contains(MeetingDetailTab::insight));
    // Set by hand, so the check after the retry shows that the retry clears it.
    page->setArtifactsStale(true);
    ASSERT_TRUE(waitFor(page->_retryMeetingPipeline()));
    // The pipeline produces the modules again itself, so the single module's poll has no more to
    // wait for.
    EXPECT_TRUE(page->regeneratingTabs().isEmpty());
    EXPECT_FALSE(page->artifactsStale());
    // Leaving the page ends both polls before their next round.
    const int reads = requestsTo(kDetailPath);
    // The page object stays alive after dispose; what is tested is that its polls do not go on,
    // across three intervals.
    page->dispose();
    advance(MeetingDetailPageState::kRegeneratePollInterval * 3);
    EXPECT_EQ(requestsTo(kDetailPath), reads) << "a left page reloads nothing";
}

TEST_F(MeetingDetailPageActionsTest, ARefusedRegenerationTellsWhyAndLeavesTheTabAsItWas)
{
    openPage();
    gateway.route("POST", MeetingService::kRegenerateModulePath.toString(), FakeResponse::error(500, u"太忙"_s));
    // Makes the page stale before the attempt, so the refusal is met with old content on show.
    page->setArtifactsStale(true);
    ASSERT_TRUE(waitFor(page->_regenerateModule(MeetingDetailTab::minutes)));
    EXPECT_TRUE(page->regeneratingTabs().isEmpty());
    ASSERT_EQ(toasts.size(), 1);
    // A refused regeneration speaks in a neutral tone, while a refused pipeline retry uses danger.
    EXPECT_EQ(toasts.at(0).second, NolkTone::neutral);
}

TEST_F(MeetingDetailPageActionsTest, AThumbShowsAtOnceAndARefusalPutsBackWhatWasShown)
{
    // A stored dislike gives the refusal something other than the default to restore.
    openPage(finishedMeetingRow(parse(R"({"feedback": [{"tab": "knowledge", "status": "dislike"}]})")));
    const auto status = [&](MeetingFeedbackTab tab) { return page->feedbackStatusOf(tab); };
    EXPECT_EQ(status(MeetingFeedbackTab::summary), MeetingFeedbackStatus::cancel) << "none stored";
    EXPECT_EQ(status(MeetingFeedbackTab::knowledge), MeetingFeedbackStatus::dislike);

    // Held: the like shows before the answer, and a second press does nothing.
    FakeResponse held;
    // A streamed answer stops at the named hold until the test releases it, which keeps the
    // request open long enough to look at the page. The refusal is carried in the body as resCode
    // "500" with its message.
    held.streamed = true;
    held.headers = {{"Content-Type", "application/json"}};
    held.steps = {StreamStep::hold(u"feedback"_s),
                  StreamStep::write(QJsonDocument(QJsonObject {{u"resCode"_s, u"500"_s}, {u"resMessage"_s, u"稍后"_s}})
                                        .toJson(QJsonDocument::Compact)),
                  StreamStep::end()};
    gateway.route("POST", MeetingService::kFeedbackPath.toString(), held);
    spawn(u"test", u"like"_s, page->_submitFeedback(MeetingFeedbackTab::knowledge, MeetingFeedbackStatus::like));
    // Checked straight after the spawn, with no waiting: the like has to be set before the
    // coroutine first suspends for the answer.
    EXPECT_EQ(status(MeetingFeedbackTab::knowledge), MeetingFeedbackStatus::like);
    EXPECT_TRUE(page->feedbackSubmitting().contains(MeetingFeedbackTab::knowledge));
    // Once the gateway holds the answer the request is known to be out, so the next press really
    // meets a submission in flight.
    ASSERT_TRUE(waitUntil([&] { return gateway.heldCount(u"feedback"_s) == 1; }))
        << requestsTo(MeetingService::kFeedbackPath);
    // This returns although the first answer is still held, which shows that the second press does
    // not queue behind it.
    ASSERT_TRUE(waitFor(page->_submitFeedback(MeetingFeedbackTab::knowledge, MeetingFeedbackStatus::dislike)));
    EXPECT_EQ(status(MeetingFeedbackTab::knowledge), MeetingFeedbackStatus::like);
    gateway.release(u"feedback"_s);
    ASSERT_TRUE(waitUntil([&] { return page->feedbackSubmitting().isEmpty(); }));
    // Back to the dislike that was shown before the press, not to cancel.
    EXPECT_EQ(status(MeetingFeedbackTab::knowledge), MeetingFeedbackStatus::dislike) << "the refusal restores it";
    ASSERT_EQ(toasts.size(), 1);
    // The toast repeats the message the server sent.
    EXPECT_EQ(toasts.at(0), std::make_pair(u"稍后"_s, NolkTone::danger));
    // Both presses together made one request.
    EXPECT_EQ(requestsTo(MeetingService::kFeedbackPath), 1);
}

TEST_F(MeetingDetailPageActionsTest, ThumbsSendTheTabsWireCodeAndThePressedThumbAgainWithdrawsIt)
{
    openPage(finishedMeetingRow(parse(R"({"feedback": [{"tab": "summary", "status": "like"}]})")));
    // Puts the last feedback request into one string, "tab/type", or returns an empty one when
    // nothing was sent.
    const auto sent = [&]() -> QString {
        const QList<RecordedRequest> requests = gateway.requestsTo(MeetingService::kFeedbackPath.toString());
        if (requests.isEmpty())
            return QString();
        const QJsonObject body = requests.last().json().object();
        return body.value(u"tab"_s).toString() + u'/' + body.value(u"type"_s).toString();
    };
    // The summary already has a like, so pressing like again sends cancel.
    ASSERT_TRUE(waitFor(page->_submitFeedback(MeetingFeedbackTab::summary, MeetingFeedbackStatus::like)));
    EXPECT_EQ(sent(), u"summary/cancel"_s);
    EXPECT_EQ(page->feedbackStatusOf(MeetingFeedbackTab::summary), MeetingFeedbackStatus::cancel);
    ASSERT_TRUE(
        waitFor(page->_submitFeedback(MeetingFeedbackTab::realtimeInterpretation, MeetingFeedbackStatus::dislike)));
    // The wire code has an underscore and lower case; the reading side accepts the same code for
    // stored feedback.
    EXPECT_EQ(sent(), u"realtime_interpretation/dislike"_s);
    // The server's answer wins over what was sent.
    gateway.routeEnvelope("POST", MeetingService::kFeedbackPath.toString(), QJsonObject {{u"status"_s, u"like"_s}});
    // The page sends dislike and the answer says like, so like is what must show.
    ASSERT_TRUE(waitFor(page->_submitFeedback(MeetingFeedbackTab::transcript, MeetingFeedbackStatus::dislike)));
    EXPECT_EQ(page->feedbackStatusOf(MeetingFeedbackTab::transcript), MeetingFeedbackStatus::like);
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(MeetingDetailPageActionsTest, ARenameShowsTheServersTitleAndRefreshesTheList)
{
    openPage();
    // Spaces on both sides, to show that the title is trimmed before it is sent.
    typedTitle = u"  新的标题 "_s;
    // The list was already requested while opening, so growth is measured from here.
    const int lists = requestsTo(MeetingService::kListPath);
    ASSERT_TRUE(waitFor(page->_renameMeeting()));
    const QList<RecordedRequest> updates = gateway.requestsTo(MeetingService::kTitleUpdatePath.toString());
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(updates.at(0).json().object().value(u"title"_s).toString(), u"新的标题"_s);
    EXPECT_EQ(page->detail()->title, u"新的标题"_s);
    // Asks for more requests, not for an exact number, so an additional refresh does not break the
    // test.
    EXPECT_GT(requestsTo(MeetingService::kListPath), lists) << "the recordings list shows the new title";

    // A refused rename changes nothing.
    gateway.route("POST", MeetingService::kTitleUpdatePath.toString(), FakeResponse::error(500, u"不行"_s));
    typedTitle = u"别的"_s;
    ASSERT_TRUE(waitFor(page->_renameMeeting()));
    // The typed title is dropped and the one from the last accepted rename stays.
    EXPECT_EQ(page->detail()->title, u"新的标题"_s);
}

TEST_F(MeetingDetailPageActionsTest, ADeletionAsksFirstAndLeavesOnlyWhenTheServerDeleted)
{
    openPage();
    // Counts the signal that leaves the page. The deletion runs three times below: cancelled in
    // the dialog, refused by the server, then accepted; it may rise in the last run alone.
    int left = 0;
    QObject::connect(page.get(), &MeetingDetailPageState::backToRecordsRequested, [&] { ++left; });
    confirmDelete = false;
    ASSERT_TRUE(waitFor(page->_deleteCurrentMeeting()));
    EXPECT_EQ(requestsTo(MeetingService::kDeletePath), 0) << "a cancelled confirmation sends nothing";
    confirmDelete = true;
    meetings->refuseDeletion(u"m-1"_s);
    ASSERT_TRUE(waitFor(page->_deleteCurrentMeeting()));
    // A refusal explains itself with a toast and keeps the user on the page.
    EXPECT_EQ(left, 0);
    ASSERT_EQ(toasts.size(), 1);
    meetings->acceptDeletions();
    ASSERT_TRUE(waitFor(page->_deleteCurrentMeeting()));
    EXPECT_EQ(left, 1);
    EXPECT_EQ(toasts.last().first, S::current().meetingDeletedCount(1));
    // The fake no longer knows the meeting, so the request took effect and the page did not merely
    // leave.
    EXPECT_TRUE(meetings->meeting(u"m-1"_s).isEmpty());
}

TEST(MeetingDetailPageRulesTest, ATitleCountsCodePointsAsTyped)
{
    const QString emoji = u"😀"_s;
    // The limit is 30 code points, while QString::size() counts UTF-16 units. An emoji takes two
    // units, so 30 of them have size 60 and still fit, and 31 do not. Thirty characters followed
    // by a space make 31 and are too long, because the text is counted before trimming.
    const QList<std::pair<QString, bool>> cases {
        {QString(30, u'a'), true}, {QString(31, u'a'), false}, {QString(30, u'会') + u" "_s, false},
        {emoji.repeated(4), true}, {emoji.repeated(30), true}, {emoji.repeated(31), false},
    };
    for (const auto &[typed, within] : cases)
        EXPECT_EQ(MeetingDetailPageState::titleWithinLimit(typed), within) << typed.size();
}

TEST_F(MeetingDetailPageActionsTest, TheMenusEditAndTemplateEntriesFollowTheMinutesAndTheirNote)
{
    openPage();
    const S s = S::current();
    struct Case {
        const char *name;
        const char *detail;
        bool canEdit;
        std::optional<QString> editReason;
        bool canChange;
        std::optional<QString> changeReason;
    };
    // A reason is present exactly where the entry is disabled; std::nullopt goes with true.
    // Editing needs finished minutes and, if there is a note, one that is neither failed,
    // unmatched nor in progress. Changing the template is blocked just while something is being
    // generated: a failed note, failed minutes and NO_MATCH still allow it, so the user can pick
    // another template.
    const QList<Case> cases {
        {"finished minutes", "{}", true, std::nullopt, true, std::nullopt},
        {"minutes still produced", R"({"summaryStatus": 0, "status": "Analyzing"})", false,
         s.meetingMinutesEditDisabledGenerating(), false, s.meetingTemplateChangeDisabledGenerating()},
        {"a template without editing", R"({"templateNotes": [{"noteId": 4, "templateId": 7, "status": "NO_MATCH"}]})",
         false, s.meetingMinutesEditDisabledNoMatch(), true, std::nullopt},
        {"a note being made", R"({"templateNotes": [{"noteId": 4, "templateId": 7, "status": "PROCESSING"}]})", false,
         s.meetingMinutesEditDisabledGenerating(), false, s.meetingTemplateChangeDisabledGenerating()},
        {"a failed note", R"({"templateNotes": [{"noteId": 4, "templateId": 7, "status": "FAILED"}]})", false,
         s.meetingMinutesEditDisabledFailed(), true, std::nullopt},
        {"failed minutes", R"({"detailedSummary": {"status": "Failed"}})", false, s.meetingMinutesEditDisabledFailed(),
         true, std::nullopt},
    };
    for (const Case &c : cases) {
        // The detail is handed in, so the rows do not depend on what the open page loaded. The
        // page itself contributes its meeting service.
        const MeetingDetail detail = detailOf(c.detail);
        EXPECT_EQ(page->_canEditFromHeader(detail), c.canEdit) << c.name;
        EXPECT_EQ(page->_editMinutesDisabledTooltip(detail), c.editReason) << c.name;
        EXPECT_EQ(page->_canChangeTemplate(detail), c.canChange) << c.name;
        EXPECT_EQ(page->_changeTemplateDisabledTooltip(detail), c.changeReason) << c.name;
    }
    // Without a meeting service nothing edits.
    MeetingDetailPageState offline(*container, u"m-1"_s);
    // This page was built without the third argument, so even the finished minutes, which allow
    // editing in the first row above, cannot be edited.
    EXPECT_FALSE(offline._canEditFromHeader(detailOf("{}")));
    EXPECT_EQ(offline._changeTemplateDisabledTooltip(detailOf("{}")), s.meetingTemplateChangeDisabledUnavailable());
}

TEST_F(MeetingDetailPageActionsTest, TickingATaskSendsOneRequestAndARefusalKeepsItsStateWithAToast)
{
    openPage(finishedMeetingRow(parse(R"({"todo": [{"id": "t-1", "event": "写周报", "completed": 0}]})")));
    // Resolved anew on each call, since the page may show another state than the list it loaded; a
    // stored item would miss the change.
    const auto shown = [&] { return page->_resolveTodos(page->detail()->minutes.todos).at(0); };
    ASSERT_FALSE(shown().completed);

    // Held: the box is disabled while the answer is out, and a second tick sends nothing.
    FakeResponse held;
    held.streamed = true;
    held.headers = {{"Content-Type", "application/json"}};
    // The answer behind the hold is a success envelope without data, so the new state has to come
    // from what was sent.
    held.steps = {StreamStep::hold(u"todo"_s), StreamStep::write(FakeResponse::envelope(QJsonValue::Null).body),
                  StreamStep::end()};
    gateway.route("POST", MeetingService::kTodoCompletePath.toString(), held);
    spawn(u"test", u"tick"_s, page->_toggleTodoCompleted(shown()));
    // The id is in flight as soon as the spawn returns, before the gateway has seen the request.
    EXPECT_TRUE(page->todosInFlight().contains(u"t-1"_s));
    ASSERT_TRUE(waitUntil([&] { return gateway.heldCount(u"todo"_s) == 1; }));
    // Comes back while the first answer is held, so the second tick neither waits nor sends.
    ASSERT_TRUE(waitFor(page->_toggleTodoCompleted(shown())));
    // A tick waits for the server, unlike a thumb, which shows at once.
    EXPECT_FALSE(shown().completed) << "no change before the server confirms";
    gateway.release(u"todo"_s);
    ASSERT_TRUE(waitUntil([&] { return page->todosInFlight().isEmpty(); }));
    EXPECT_TRUE(shown().completed);
    EXPECT_EQ(requestsTo(MeetingService::kTodoCompletePath), 1);
    const QJsonObject body = gateway.requestsTo(MeetingService::kTodoCompletePath.toString()).last().json().object();
    EXPECT_EQ(body.value(u"todoId"_s), u"t-1"_s);
    // The wire takes the number 1 for a completed task, not true.
    EXPECT_EQ(body.value(u"completed"_s), 1);
    EXPECT_TRUE(toasts.isEmpty());

    // Unticking is refused: the task stays ticked and the reason shows.
    gateway.route("POST", MeetingService::kTodoCompletePath.toString(), FakeResponse::error(500, u"忙"_s));
    // shown() is ticked by now, so the same toggle asks for the opposite.
    ASSERT_TRUE(waitFor(page->_toggleTodoCompleted(shown())));
    EXPECT_TRUE(shown().completed);
    EXPECT_TRUE(page->todosInFlight().isEmpty());
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts.at(0).second, NolkTone::neutral);

    // A task without an id sends nothing.
    ASSERT_TRUE(waitFor(page->_toggleTodoCompleted(MeetingTodoItem {})));
    // The accepted tick and the refused untick make two; the item without an id added none.
    EXPECT_EQ(requestsTo(MeetingService::kTodoCompletePath), 2);
}

// The insight after an identity change: being written again, then done with the new judgement.
QJsonObject insightRow(bool regenerating)
{
    // The whole aiInsight is replaced. Both forms are marked as edited and keep a summary; the
    // running one has a status and no judgement, the finished one a judgement and no status, which
    // is the difference the poll waits for.
    return finishedMeetingRow(QJsonObject {
        {u"aiInsight"_s,
         regenerating ? QJsonObject {{u"summary"_s, u"calm"_s},
                                     {u"identityJudgmentEdited"_s, true},
                                     {u"status"_s, u"Transcribing"_s}}
                      : QJsonObject {{u"summary"_s, u"calm"_s},
                                     {u"identityJudgmentEdited"_s, true},
                                     {u"identityJudgment"_s, QJsonObject {{u"role"_s, u"产品负责人"_s}}}}}});
}

TEST_F(MeetingDetailPageActionsTest, ASavedIdentityShowsTheInsightRegeneratingUntilThePollSeesItDone)
{
    openPage();
    clock.emplace();
    // The endpoint's success carries no data, so the page has to learn the new insight by loading
    // the detail again.
    gateway.routeEnvelope("POST", MeetingService::kIdentityJudgmentPath.toString(), QJsonValue::Null);
    // The route above does not change the fake's meeting. The test puts in the row a server would
    // now give, before the edit, so the first reload already finds the insight in progress.
    meetings->setItems({insightRow(true)});
    ASSERT_TRUE(waitFor(page->_editInsightIdentity()));
    const QList<RecordedRequest> sent = gateway.requestsTo(MeetingService::kIdentityJudgmentPath.toString());
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.at(0).json().object().value(u"description"_s).toString(), u"我是产品负责人"_s);
    EXPECT_EQ(sent.at(0).json().object().value(u"meetingId"_s).toString(), u"m-1"_s);
    // The edit marks the page twice: the pending identity selects the processing frame, and the
    // insight counts as a regenerating tab.
    EXPECT_TRUE(page->insightIdentityPending());
    EXPECT_TRUE(page->regeneratingTabs().contains(MeetingDetailTab::insight));
    EXPECT_TRUE(page->_isInsightIdentityRegenerating(page->detail()));
    // The old summary is still there, yet the tab shows processing and not retrying.
    EXPECT_EQ(page->_artifactState(*page->detail(), MeetingDetailTab::insight), MeetingArtifactState::processing);
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts.at(0).first, S::current().meetingIdentityUpdatedTitle());
    // This poll has its own flag, interval and limit, apart from those of a module regeneration.
    ASSERT_TRUE(page->generatingPollActive());

    const int reads = requestsTo(kDetailPath);
    advance(MeetingDetailPageState::kGeneratingPollInterval);
    ASSERT_TRUE(waitUntil([&] { return requestsTo(kDetailPath) == reads + 1; }));
    // The request has been seen, but its answer must be taken in before the poll's decision to go
    // on can be checked.
    settle();
    EXPECT_TRUE(page->generatingPollActive()) << "still written again";
    // From now on a reload finds the judgement and no status, so the next round is the last.
    meetings->setItems({insightRow(false)});
    advance(MeetingDetailPageState::kGeneratingPollInterval);
    ASSERT_TRUE(waitUntil([&] { return !page->generatingPollActive(); }));
    EXPECT_FALSE(page->insightIdentityPending());
    EXPECT_FALSE(page->regeneratingTabs().contains(MeetingDetailTab::insight));
    // The optional is read after the poll has ended, when the finished row has been loaded.
    EXPECT_EQ(page->detail()->insight.identityJudgment->role, u"产品负责人"_s);
    EXPECT_EQ(page->_artifactState(*page->detail(), MeetingDetailTab::insight), MeetingArtifactState::ready);
}

TEST_F(MeetingDetailPageActionsTest, TheIdentityPollEndsAfterItsLastRoundAndWhenThePageGoes)
{
    openPage();
    clock.emplace();
    gateway.routeEnvelope("POST", MeetingService::kIdentityJudgmentPath.toString(), QJsonValue::Null);
    // The row stays in progress for the whole test, so nothing but the round limit or leaving the
    // page can end the poll.
    meetings->setItems({insightRow(true)});
    ASSERT_TRUE(waitFor(page->_editInsightIdentity()));
    ASSERT_TRUE(page->generatingPollActive());
    // Not const, since the second half takes a new baseline after the first poll's reads.
    int reads = requestsTo(kDetailPath);
    for (int round = 1; round <= MeetingDetailPageState::kGeneratingPollMaxCycles; ++round) {
        advance(MeetingDetailPageState::kGeneratingPollInterval);
        ASSERT_TRUE(waitUntil([&] { return requestsTo(kDetailPath) == reads + round; })) << round;
    }
    ASSERT_TRUE(waitUntil([&] { return !page->generatingPollActive(); }));
    advance(MeetingDetailPageState::kGeneratingPollInterval * 2);
    // The count stands still over two further intervals, so the limit holds and no late round
    // follows.
    EXPECT_EQ(requestsTo(kDetailPath), reads + MeetingDetailPageState::kGeneratingPollMaxCycles);

    // Again, and the page goes before the next round.
    ASSERT_TRUE(waitFor(page->_editInsightIdentity()));
    // A poll that ran out does not prevent a new one: the next edit starts it again.
    ASSERT_TRUE(page->generatingPollActive());
    reads = requestsTo(kDetailPath);
    // Goes before the first round of the second poll, so not even one reload may follow.
    page->dispose();
    advance(MeetingDetailPageState::kGeneratingPollInterval * 3);
    EXPECT_EQ(requestsTo(kDetailPath), reads) << "a left page polls no more";
}

TEST_F(MeetingDetailPageActionsTest, ARefusedIdentityChangesNothing)
{
    openPage();
    gateway.route("POST", MeetingService::kIdentityJudgmentPath.toString(), FakeResponse::error(500, u"稍后"_s));
    ASSERT_TRUE(waitFor(page->_editInsightIdentity()));
    EXPECT_FALSE(page->insightIdentityPending());
    EXPECT_TRUE(page->regeneratingTabs().isEmpty());
    // The page raises no toast here; the result handed back to the dialog's submit carries the
    // message.
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_FALSE(page->generatingPollActive());
    typedIdentity = u"   "_s;
    // The route now accepts, so if the blank text were sent, the page would show a pending
    // identity and a second request.
    gateway.routeEnvelope("POST", MeetingService::kIdentityJudgmentPath.toString(), QJsonValue::Null);
    ASSERT_TRUE(waitFor(page->_editInsightIdentity()));
    // The one request is the refused one from before.
    EXPECT_EQ(requestsTo(MeetingService::kIdentityJudgmentPath), 1) << "a blank description is not sent";
    EXPECT_FALSE(page->insightIdentityPending());
}

} // namespace
} // namespace nolk::test
