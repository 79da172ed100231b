/*
 * Drives the word interpret controller against a fake gateway and checks what the panel would
 * show. Two plain tests call the controller's static helpers directly, while the fixture tests
 * script the fake service, start a request through a small coroutine and wait on the controller's
 * state. A script builds its frames from the request body, because the frames must carry the task
 * id sent with the request. Answers made with heldAnswer stop at named holds, so a test can look
 * at the state between two pieces before it releases the next one. The shared fixture controller
 * is disposed before the base fixture is torn down.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/meeting/interpret/word_interpret_controller.h"
#include "tests/integration/meeting_interpret/meeting_interpret_test_support.h"
#include "tests/support/log_capture.h"

#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using Kind = MeetingWordInterpretErrorKind;
using Status = MeetingWordInterpretStatus;
using FakeService = FakeMeetingInterpretService;

// The defaults leave the speaker absent (nullopt), which is a different input from a speaker name
// made of blanks; the context test uses both.
MeetingSegment segment(const QString &id, const QString &start, const QString &fixed, const QString &tmp = {},
                       std::optional<QString> speaker = std::nullopt)
{
    MeetingSegment s;
    s.segmentId = id;
    s.segmentStartTime = start;
    s.fixedText = fixed;
    s.tmpText = tmp;
    s.speakerName = std::move(speaker);
    return s;
}

// Run() passes an offset of 60000 ms, so the context window reaches from before the start to 01:30
// and takes in both segments, at 10 s and at 60 s.
const QList<MeetingSegment> kSegments {
    segment(u"s1"_s, u"00:10"_s, u"Welcome"_s, {}, u"Ann"_s),
    segment(u"s2"_s, u"01:00"_s, u"the roadmap"_s, u" slips"_s, u"Bo"_s),
};

QString taskOf(const QJsonObject &body)
{
    return body.value(u"taskId"_s).toString();
}

// Each request is answered in pieces held at "<selected text>-1", "-2", ... and "-end".
FakeMeetingInterpretService::Script heldAnswer(QStringList pieces)
{
    // The pieces are captured by value because the script runs later, once a request comes in.
    return [pieces](const QJsonObject &body) {
        // The hold names come from the selection as the request carries it. For "roadmap" with two
        // pieces they are "roadmap-1", "roadmap-2" and "roadmap-end".
        return FakeResponse::eventStream(
            FakeService::answerSteps(taskOf(body), pieces, body.value(u"selectedText"_s).toString() + u"-"_s));
    };
}

// For streams whose frames need exact control, with no holds unless the steps bring their own. The
// step list is built per request from the task id in its body, as a frame with a foreign id would
// be filtered out.
FakeMeetingInterpretService::Script frames(std::function<std::vector<StreamStep>(const QString &taskId)> steps)
{
    return [steps](const QJsonObject &body) { return FakeResponse::eventStream(steps(taskOf(body))); };
}

class WordInterpretControllerTest : public MeetingInterpretTest {
protected:
    void TearDown() override
    {
        // Dispose runs while the base fixture is still up. The controller's own destructor would
        // come later, since a fixture's members are destroyed after TearDown.
        controller.dispose();
        MeetingInterpretTest::TearDown();
    }

    // Starts a request; the slot fills when startInterpret returns.
    std::shared_ptr<std::optional<bool>> start(const QString &selection, const QString &meetingId = u"m-1"_s)
    {
        // Hands the coroutine a pointer to the fixture's controller; a test that owns its
        // controller calls run() itself.
        return startTask(run(&controller, selection, meetingId));
    }
    // The strings are taken by value so that they live in the coroutine frame across the
    // suspension. Being static, it keeps no hold on the fixture, and after the await it does not
    // touch the controller, which may be gone by then.
    static QCoro::Task<bool> run(WordInterpretController *c, QString selection, QString meetingId)
    {
        QCoro::Task<> task = c->startInterpret(60000, std::move(meetingId), kSegments, std::move(selection));
        co_await std::move(task);
        // The value carries no verdict: true merely fills the slot, so a failed or abandoned
        // request settles just like a successful one.
        co_return true;
    }
    bool settles(const std::shared_ptr<std::optional<bool>> &pending)
    {
        return waitUntil([&] { return pending->has_value(); });
    }

    WordInterpretController controller;
};

TEST(WordInterpretRules, ValidationAndMessages)
{
    // The limit is 100 characters after trimming: 100 ideographs with three blanks around them
    // pass at a raw length of 103, while 101 letters fail. A selection also needs something to
    // interpret, so blanks, punctuation and a lone emoji are invalid, but a single Arabic-Indic
    // digit is accepted.
    const struct {
        QString text;
        std::optional<Kind> kind;
    } cases[] = {
        {QString(100, u'a'), std::nullopt},
        {u"  "_s + QString(100, u'字') + u" "_s, std::nullopt},
        {QString(101, u'a'), Kind::selectionTooLong},
        {u" ,.!? … "_s, Kind::invalidSelection},
        {u""_s, Kind::invalidSelection},
        {u"😀"_s, Kind::invalidSelection},
        {u"٣"_s, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WordInterpretController::validateSelection(c.text), c.kind) << c.text.toStdString();

    const S texts = S::current();
    EXPECT_EQ(WordInterpretController::errorMessage(texts, Kind::invalidSelection),
              texts.meetingWordInterpretInvalidSelection());
    EXPECT_EQ(WordInterpretController::errorMessage(texts, Kind::selectionTooLong),
              texts.meetingWordInterpretSelectionTooLong());
    // The limit is spelled out in the localized text, so a change of the 100 tested above has to
    // reach the translation too.
    EXPECT_TRUE(texts.meetingWordInterpretSelectionTooLong().contains(u"100"_s));
    EXPECT_EQ(WordInterpretController::errorMessage(texts, Kind::meetingNotReady),
              texts.meetingWordInterpretMeetingNotReady());
    EXPECT_EQ(WordInterpretController::errorMessage(texts, Kind::failed), texts.meetingWordInterpretFailed());
    // With no kind at all the general failure text is used.
    EXPECT_EQ(WordInterpretController::errorMessage(texts, std::nullopt), texts.meetingWordInterpretFailed());
}

TEST(WordInterpretRules, ContextKeepsNinetySecondsBeforeAndThirtyAfter)
{
    // For the offset 120000 the window runs from 00:30 to 02:30 with both edges included, so the
    // segments at 00:29 and 02:31 mark the first seconds outside it. A start time that cannot be
    // parsed counts as zero.
    const QList<MeetingSegment> segments {
        segment(u"early"_s, u"00:29"_s, u"too early"_s),
        segment(u"first"_s, u"00:30"_s, u"just in"_s, {}, u" Ann "_s),
        segment(u"blank"_s, u"01:00"_s, u"  "_s, u" "_s, u"Bo"_s),
        segment(u"nospeaker"_s, u"01:30"_s, u"fixed"_s, u" tail "_s, u"  "_s),
        segment(u"last"_s, u"02:30"_s, u"edge"_s, {}, u"Cy"_s),
        segment(u"late"_s, u"02:31"_s, u"too late"_s),
        segment(u"bad"_s, u"xx"_s, u"at zero"_s),
    };
    // The blank segment vanishes although it has a speaker, and a blank speaker name yields a line
    // without a prefix. Fixed and temporary text are joined before the trim, so "fixed" and " tail
    // " become "fixed tail".
    EXPECT_EQ(WordInterpretController::buildContextAroundOffsetMs(120000, segments),
              u"Ann：just in\nfixed tail\nCy：edge"_s);
    // Here the window ends at 00:30. The unparsable segment now falls inside it and stays last,
    // because lines follow the list order and not the time.
    EXPECT_EQ(WordInterpretController::buildContextAroundOffsetMs(0, segments), u"too early\nAnn：just in\nat zero"_s);
    // The window from 08:30 to 10:30 holds no segment, which gives an empty string.
    EXPECT_EQ(WordInterpretController::buildContextAroundOffsetMs(600000, segments), QString());
}

TEST_F(WordInterpretControllerTest, ASelectionStreamsItsAnswer)
{
    service->scriptInterpret(heldAnswer({u"The roadmap "_s, u"is the plan."_s}));
    // The spy is set up before the start so that it also counts changes emitted before
    // startInterpret first suspends.
    QSignalSpy changes(&controller, &WordInterpretController::changed);
    const auto pending = start(u"  roadmap  "_s);
    // Checked without running the event loop: the panel has to open in its loading state before
    // any reply arrives. The selection is stored trimmed, and the status stays idle until the
    // stream begins.
    EXPECT_TRUE(controller.isOpen());
    EXPECT_TRUE(controller.isLoading());
    EXPECT_EQ(controller.selectedText(), u"roadmap"_s);
    EXPECT_EQ(controller.status(), Status::idle);
    ASSERT_TRUE(waitUntil([&] { return controller.status() == Status::streaming; }));
    // Streaming is reached while the first piece is still held, so the status must not depend on
    // content being there.
    EXPECT_TRUE(controller.content().isEmpty());

    gateway.release(u"roadmap-1"_s);
    ASSERT_TRUE(waitUntil([&] { return controller.content() == u"The roadmap "_s; }));
    EXPECT_TRUE(controller.isLoading());
    gateway.release(u"roadmap-2"_s);
    gateway.release(u"roadmap-end"_s);
    ASSERT_TRUE(settles(pending));
    EXPECT_EQ(controller.content(), u"The roadmap is the plan."_s);
    EXPECT_EQ(controller.status(), Status::success);
    EXPECT_FALSE(controller.isLoading());
    EXPECT_FALSE(controller.retryable());
    EXPECT_TRUE(controller.isOpen());
    // A lower bound, because the exact number of notifications is not part of the contract checked
    // here.
    EXPECT_GE(changes.count(), 4);

    const QList<RecordedRequest> sent = gateway.requestsTo(FakeService::kSelectionInterpretPath.toString());
    ASSERT_EQ(sent.size(), 1);
    const QJsonObject body = sent[0].json().object();
    EXPECT_TRUE(body.value(u"taskId"_s).toString().startsWith(u"sel-"_s));
    // The context joins fixed and temporary text, so "the roadmap" and " slips" arrive as one
    // line, with a full-width colon after the speaker.
    EXPECT_EQ(body.value(u"meetingContext"_s).toString(), u"Ann：Welcome\nBo：the roadmap slips"_s);
    EXPECT_EQ(body.value(u"offsetMs"_s).toInteger(), 60000);
    // A missing key also reads as a null string, which compares equal to an empty one, so this
    // holds whether the field is blank or left out.
    EXPECT_EQ(body.value(u"scheduleId"_s).toString(), QString());
}

TEST_F(WordInterpretControllerTest, ANewSelectionAbandonsTheOldOne)
{
    // Each answer contains its own selection, so text leaking from the abandoned stream would be
    // visible in the content.
    service->scriptInterpret([](const QJsonObject &body) {
        const QString selected = body.value(u"selectedText"_s).toString();
        return FakeResponse::eventStream(
            FakeService::answerSteps(taskOf(body), {selected + u" answer"_s}, selected + u"-"_s));
    });
    const auto first = start(u"alpha"_s);
    ASSERT_TRUE(waitUntil([&] { return controller.status() == Status::streaming; }));
    // The generation tells requests apart; it has to grow with the second start, even though the
    // first stream is still open.
    const quint64 firstGeneration = controller.requestGeneration();
    const auto second = start(u"beta"_s);
    EXPECT_GT(controller.requestGeneration(), firstGeneration);
    EXPECT_EQ(controller.selectedText(), u"beta"_s);
    // The abandoned request stops listening at once.
    ASSERT_TRUE(settles(first));
    // The old stream's pieces are released first, which gives stale chunks a chance to arrive
    // before the new answer is complete.
    gateway.release(u"alpha-1"_s);
    gateway.release(u"alpha-end"_s);
    gateway.release(u"beta-1"_s);
    gateway.release(u"beta-end"_s);
    ASSERT_TRUE(settles(second));
    EXPECT_EQ(controller.content(), u"beta answer"_s);
    EXPECT_EQ(controller.status(), Status::success);
}

TEST_F(WordInterpretControllerTest, EventsAreFilteredByTaskSequenceAndEnd)
{
    service->scriptInterpret(frames([](const QString &task) {
        const auto chunk = [&](const QString &taskId, const QString &text, std::optional<int> seq) {
            QJsonObject fields {{u"content"_s, text}};
            if (seq)
                fields.insert(u"seq"_s, *seq);
            return StreamStep::write(FakeService::interpretFrame(taskId, u"chunk"_s, fields));
        };
        // The controller has to append 1, skip the repeated 1, accept 3 despite the gap, and then
        // skip 2 as it is lower than 3. A chunk without a number passes, a foreign task id does
        // not. The end event adds its own content, and neither the chunk nor the error after it
        // may change the result.
        return std::vector<StreamStep> {
            StreamStep::write(FakeService::interpretFrame(task, u"start"_s)),
            chunk(task, u"a"_s, 1),
            chunk(task, u"[dup]"_s, 1),
            chunk(task, u"b"_s, 3),
            chunk(task, u"[lower]"_s, 2),
            chunk(task, u"c"_s, std::nullopt),
            chunk(u"sel-other"_s, u"[other task]"_s, 9),
            chunk(u" "_s, u"d"_s, std::nullopt), // a blank task id counts as none
            StreamStep::write(FakeService::interpretFrame(task, u"end"_s, {{u"content"_s, u"e"_s}, {u"seq"_s, 10}})),
            chunk(task, u"[after end]"_s, 11),
            StreamStep::write(FakeService::interpretErrorFrame(task, u"LATE"_s, u"late"_s, true)),
            StreamStep::end(),
        };
    }));
    const auto pending = start(u"filter"_s);
    ASSERT_TRUE(settles(pending));
    EXPECT_EQ(controller.content(), u"abcde"_s);
    EXPECT_EQ(controller.status(), Status::success);
    // The number comes from the end event: neither the 9 of the other task nor the 11 sent after
    // the end may be taken over.
    EXPECT_EQ(controller.lastSeq(), 10);
    EXPECT_EQ(controller.errorKind(), std::nullopt);
}

TEST_F(WordInterpretControllerTest, ErrorsKeepTheContentAndDecideTheRetry)
{
    // Once content has arrived, the server's retryable flag decides. With no content yet the retry
    // is offered even when the server says false. A blank server message is stored as no message.
    const struct {
        const char *name;
        bool contentFirst;
        QJsonValue retryable;
        QString message;
        bool expectRetry;
        std::optional<QString> serverMessage;
    } cases[] = {
        {"after content, not retryable", true, false, u"Quota used up"_s, false, u"Quota used up"_s},
        {"after content, retryable", true, true, u"Busy"_s, true, u"Busy"_s},
        {"before content the retry is offered", false, false, u"  "_s, true, std::nullopt},
    };
    for (const auto &c : cases) {
        const bool contentFirst = c.contentFirst;
        const QJsonValue retryable = c.retryable;
        const QString message = c.message;
        service->scriptInterpret(frames([=](const QString &task) {
            std::vector<StreamStep> steps {StreamStep::write(FakeService::interpretFrame(task, u"start"_s))};
            if (contentFirst)
                steps.push_back(StreamStep::write(
                    FakeService::interpretFrame(task, u"chunk"_s, {{u"content"_s, u"partial"_s}, {u"seq"_s, 1}})));
            steps.push_back(StreamStep::write(FakeService::interpretErrorFrame(task, u"E"_s, message, retryable)));
            steps.push_back(StreamStep::end());
            return steps;
        }));
        // The cases share one controller, so every start must clear the previous result: the last
        // case expects empty content right after one that left "partial".
        const auto pending = start(u"error"_s);
        ASSERT_TRUE(settles(pending)) << c.name;
        EXPECT_EQ(controller.status(), Status::failed) << c.name;
        EXPECT_EQ(controller.errorKind(), Kind::failed) << c.name;
        EXPECT_EQ(controller.content(), contentFirst ? u"partial"_s : QString()) << c.name;
        EXPECT_EQ(controller.retryable(), c.expectRetry) << c.name;
        EXPECT_EQ(controller.serverErrorMessage(), c.serverMessage) << c.name;
        EXPECT_FALSE(controller.isLoading()) << c.name;
        EXPECT_TRUE(controller.isOpen()) << c.name;
    }
}

TEST_F(WordInterpretControllerTest, AStreamThatEndsWithoutAnEndEventSettles)
{
    // When the connection closes without an end event, the content decides: any text that is not
    // blank counts as a complete answer, otherwise the request fails and can be retried.
    const struct {
        const char *name;
        QString content;
        Status status;
        bool retryable;
    } cases[] = {
        {"a partial answer counts", u"half an answer"_s, Status::success, false},
        {"a blank answer fails", u"   "_s, Status::failed, true},
        {"nothing at all fails", QString(), Status::failed, true},
    };
    for (const auto &c : cases) {
        const QString content = c.content;
        service->scriptInterpret(frames([content](const QString &task) {
            std::vector<StreamStep> steps;
            // A null string means no chunk is sent at all, whereas the blank string of the case
            // before is not null and does travel as a chunk.
            if (!content.isNull())
                steps.push_back(StreamStep::write(
                    FakeService::interpretFrame(task, u"chunk"_s, {{u"content"_s, content}, {u"seq"_s, 1}})));
            // A line starting with a colon is a comment in an event stream. It keeps the body from
            // being empty without delivering an event, which sets this apart from the EMPTY_BODY
            // case below.
            steps.push_back(StreamStep::write(": bye\n\n"));
            steps.push_back(StreamStep::end());
            return steps;
        }));
        const auto pending = start(u"settle"_s);
        ASSERT_TRUE(settles(pending)) << c.name;
        EXPECT_EQ(controller.status(), c.status) << c.name;
        EXPECT_EQ(controller.retryable(), c.retryable) << c.name;
        EXPECT_FALSE(controller.isLoading()) << c.name;
        if (c.status == Status::failed) {
            EXPECT_EQ(controller.errorKind(), Kind::failed) << c.name;
        }
    }
}

TEST_F(WordInterpretControllerTest, ClientMadeErrorsReachThePanelAsFailures)
{
    const S texts = S::current();
    // Neither response contains an error frame, so the error has to be made on the client: once
    // for an event stream without a body, once for an HTTP failure.
    const struct {
        const char *name;
        FakeResponse response;
    } cases[] = {
        {"EMPTY_BODY", FakeResponse::raw({}, "text/event-stream")},
        {"transport", FakeResponse::error(500)},
    };
    for (const auto &c : cases) {
        const FakeResponse response = c.response;
        service->scriptInterpret([response](const QJsonObject &) { return response; });
        const auto pending = start(u"client"_s);
        ASSERT_TRUE(settles(pending)) << c.name;
        EXPECT_EQ(controller.status(), Status::failed) << c.name;
        EXPECT_TRUE(controller.retryable()) << c.name;
        // The localized general text stands in the server message here, unlike a blank message in
        // an error frame, which leaves it unset.
        EXPECT_EQ(controller.serverErrorMessage(), texts.meetingWordInterpretFailed()) << c.name;
    }
}

TEST_F(WordInterpretControllerTest, WithoutAMeetingIdThePanelOpensNotReady)
{
    // A blank id counts as missing. Unlike a rejected selection, this error opens the panel and
    // offers a retry.
    const auto pending = start(u"roadmap"_s, u"  "_s);
    ASSERT_TRUE(settles(pending));
    EXPECT_TRUE(controller.isOpen());
    EXPECT_FALSE(controller.isLoading());
    EXPECT_EQ(controller.errorKind(), Kind::meetingNotReady);
    EXPECT_TRUE(controller.retryable());
    EXPECT_EQ(controller.meetingId(), u"  "_s) << "kept as passed in";

    // A retry repeats the request with the stored (missing) id.
    ASSERT_TRUE(test::waitFor(controller.retry()));
    EXPECT_EQ(controller.errorKind(), Kind::meetingNotReady);
    // Neither the first attempt nor the retry may reach the service.
    EXPECT_TRUE(gateway.requestsTo(FakeService::kSelectionInterpretPath.toString()).isEmpty());

    // A new selection analysis uses the id the page knows by then.
    const auto later = start(u"roadmap"_s, u"m-2"_s);
    ASSERT_TRUE(settles(later));
    EXPECT_EQ(controller.status(), Status::success);
    EXPECT_EQ(gateway.requestsTo(FakeService::kSelectionInterpretPath.toString()).size(), 1);
}

TEST_F(WordInterpretControllerTest, RetryRepeatsTheLastRequest)
{
    service->scriptInterpret([](const QJsonObject &) { return FakeResponse::error(500); });
    const auto pending = start(u"roadmap"_s);
    ASSERT_TRUE(settles(pending));
    ASSERT_TRUE(controller.retryable());
    service->scriptInterpret(heldAnswer({u"Now it works."_s}));
    // The holds are released ahead of the retry because waitFor blocks the test until the retry
    // has finished; there is no later moment to release them.
    gateway.release(u"roadmap-1"_s);
    gateway.release(u"roadmap-end"_s);
    ASSERT_TRUE(test::waitFor(controller.retry()));
    EXPECT_EQ(controller.status(), Status::success);
    EXPECT_EQ(controller.content(), u"Now it works."_s);
    const QList<RecordedRequest> sent = gateway.requestsTo(FakeService::kSelectionInterpretPath.toString());
    ASSERT_EQ(sent.size(), 2);
    // The retry has to work from the stored segments, so both requests carry the same context.
    EXPECT_EQ(sent[1].json().object().value(u"meetingContext"_s), sent[0].json().object().value(u"meetingContext"_s));
}

TEST_F(WordInterpretControllerTest, ARejectedSelectionKeepsThePanelAsItWas)
{
    // Punctuation alone fails validation. The error and the selection are recorded, but the panel
    // stays closed, no request goes out and no retry is offered, since the same text would be
    // rejected again.
    const auto pending = start(u"?!"_s);
    ASSERT_TRUE(settles(pending));
    EXPECT_FALSE(controller.isOpen());
    EXPECT_EQ(controller.errorKind(), Kind::invalidSelection);
    EXPECT_FALSE(controller.retryable());
    EXPECT_EQ(controller.selectedText(), u"?!"_s);
    EXPECT_TRUE(gateway.requestsTo(FakeService::kSelectionInterpretPath.toString()).isEmpty());
}

TEST_F(WordInterpretControllerTest, ClosingThePanelCancelsTheStream)
{
    service->scriptInterpret(heldAnswer({u"never shown"_s}));
    const auto pending = start(u"roadmap"_s);
    ASSERT_TRUE(waitUntil([&] { return controller.status() == Status::streaming; }));
    // Created once streaming has begun, so it counts just the close and whatever might follow it.
    QSignalSpy changes(&controller, &WordInterpretController::changed);
    controller.closePanel();
    // The whole reset is announced as a single change, not one per field.
    EXPECT_EQ(changes.count(), 1);
    // Settling comes before the release: closing must end the wait by itself, although the stream
    // is still held.
    ASSERT_TRUE(settles(pending));
    gateway.release(u"roadmap-1"_s);
    gateway.release(u"roadmap-end"_s);
    // This wait is meant to time out. It gives the released pieces 200 ms to show up wrongly.
    EXPECT_FALSE(waitUntil([&] { return !controller.content().isEmpty(); }, 200ms));
    EXPECT_FALSE(controller.isOpen());
    EXPECT_FALSE(controller.isLoading());
    EXPECT_EQ(controller.status(), Status::idle);
    EXPECT_EQ(controller.selectedText(), QString());
    EXPECT_EQ(controller.offsetMs(), std::nullopt);
    EXPECT_EQ(controller.contextSegments(), std::nullopt);
    EXPECT_EQ(changes.count(), 1) << "the abandoned stream stays silent";
}

TEST_F(WordInterpretControllerTest, ADisposedControllerIgnoresItsStream)
{
    service->scriptInterpret(heldAnswer({u"late"_s}));
    // Held on the heap and apart from the fixture's controller, so the test can destroy it in the
    // middle of a stream.
    auto owned = std::make_unique<WordInterpretController>();
    const auto pending = startTask(run(owned.get(), u"roadmap"_s, u"m-1"_s));
    ASSERT_TRUE(waitUntil([&] { return owned->status() == Status::streaming; }));
    // The coroutine is suspended inside startInterpret at this point. It still has to run to its
    // end once the object is gone, which the last line checks.
    owned.reset();
    gateway.release(u"roadmap-1"_s);
    gateway.release(u"roadmap-end"_s);
    EXPECT_TRUE(settles(pending));
}

TEST_F(WordInterpretControllerTest, TheLogCarriesOnlyShortPreviewsOfMeetingText)
{
    // One hundred characters is the longest selection that passes validation, and well above the
    // preview length.
    const QString selection = u"S"_s.repeated(100);
    const QString answer = u"A"_s.repeated(300);
    service->scriptInterpret(frames([answer](const QString &task) {
        // The answer is sent in the chunk and again in the end event, and both are appended: 300 +
        // 300 gives the length of 600 expected in the log.
        return std::vector<StreamStep> {
            StreamStep::write(FakeService::interpretFrame(task, u"start"_s)),
            StreamStep::write(FakeService::interpretFrame(task, u"chunk"_s, {{u"content"_s, answer}, {u"seq"_s, 1}})),
            StreamStep::write(FakeService::interpretFrame(task, u"end"_s, {{u"content"_s, answer}, {u"seq"_s, 2}})),
            StreamStep::end(),
        };
    }));
    ScopedLogCapture log;
    const auto pending = start(selection);
    ASSERT_TRUE(settles(pending));
    const QStringList lines = log.lines().filter(u"[MEETING] WORD_INTERPRET "_s);
    ASSERT_GE(lines.size(), 5) << lines.join(u'\n').toStdString();
    // The suffix tells how many characters were cut, so 100 characters with 60 left out mean a
    // preview of 40.
    const QString cut = u"S"_s.repeated(WordInterpretController::kLogPreviewLength) + u"…(+60)"_s;
    EXPECT_TRUE(lines.filter(u" start task=sel-"_s).value(0).contains(u"selected=\""_s + cut + u"\" contextLen="_s));
    EXPECT_EQ(lines.filter(u"] WORD_INTERPRET start_event task=sel-"_s).size(), 1);
    // Value(0) yields an empty string if no line matches, so a missing log line fails the
    // expectation instead of reading out of range.
    EXPECT_TRUE(lines.filter(u" end task="_s).value(0).endsWith(u" totalLen=600"_s));
    EXPECT_TRUE(lines.filter(u" stream_done task="_s)
                    .value(0)
                    .endsWith(u" status=MeetingWordInterpretStatus.success contentLen=600"_s));
    for (const QString &line : lines) {
        // Checked on every captured controller line, so a new log statement that prints the full
        // selection, or a run of the answer longer than the preview, fails here too.
        EXPECT_FALSE(line.contains(selection)) << line.toStdString();
        EXPECT_FALSE(line.contains(u"A"_s.repeated(WordInterpretController::kLogPreviewLength + 1)))
            << line.toStdString();
    }

    (void)test::waitFor(controller.startInterpret(0, u"m-1"_s, {}, u"!!"_s));
    // The log is read afresh because the earlier list was taken before this call. A selection
    // shorter than the preview is logged whole, with no suffix.
    EXPECT_TRUE(log.lines().contains(
        u"[MEETING] WORD_INTERPRET reject kind=MeetingWordInterpretErrorKind.invalidSelection selected=\"!!\""_s));
}

} // namespace
} // namespace nolk::test
