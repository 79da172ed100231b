/*
 * Drives the meeting translation code against a fake gateway, first the controller alone, then the
 * controller as its binding runs it from the page state. A test scripts the status route and,
 * where a stream matters, the translate route, then hydrates the turns, starts a load and compares
 * turns, flags and request counts. A load asks for the status first: a complete answer fills the
 * turns at once, an incomplete one leads on to the event stream. Scripts must be in place before
 * the load that needs them, and whatever follows a hold arrives only once the test releases its
 * key.
 */
#include "app/generated/l10n/l10n.h"
#include "app/providers/meeting/meeting_detail_notifier.h"
#include "app/providers/meeting/meeting_detail_page_state.h"
#include "app/providers/meeting/meeting_detail_translation_binding.h"
#include "app/services/meeting/detail/meeting_detail_translation_controller.h"
#include "runtime/async/spawn.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting_interpret.h"
#include "tests/unit/app_state/app_state_test_support.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using Target = MeetingTranslationTarget;
using Service = FakeMeetingInterpretService;

// The two routes are counted apart: status requests show how often the server was asked, translate
// requests whether a stream was opened.
const QString kStatusPath = Service::kTranslateStatusPath.toString();
const QString kTranslatePath = Service::kTranslatePath.toString();

// No speaker id is set, so an empty name leaves the segment without any speaker, the case in which
// the turn falls back to the unknown-speaker label.
MeetingTranscriptSegment segment(const QString &id, const QString &text, const QString &speaker = u"Ann"_s)
{
    MeetingTranscriptSegment s;
    s.segmentId = id;
    s.text = text;
    s.speakerName = speaker;
    return s;
}

// Four segments that make three turns: s-2 is blank and gets none, so s-1, s-3 and s-4 sit at turn
// indexes 0, 1 and 2. Index checks below count turns, not segments. s-3 is the one without a
// speaker name.
QList<MeetingTranscriptSegment> threeSegments()
{
    return {segment(u"s-1"_s, u"大家好"_s), segment(u"s-2"_s, u"  "_s), segment(u"s-3"_s, u"开始吧"_s, {}),
            segment(u"s-4"_s, u"好的"_s)};
}

// The end flag is false, so the stream goes on after this frame. Passing {} as target sends an
// empty language, for which the controller fills in the target it is loading.
QByteArray translationFrame(const QString &segmentId, const QString &text, const QString &target = u"en-US"_s)
{
    return Service::frame(u"message"_s,
                          QJsonObject {{u"segmentId"_s, segmentId},
                                       {u"targetLanguage"_s, target},
                                       {u"translatedText"_s, text},
                                       {u"end"_s, false}});
}

// The end frame names no segment. It completes the load even when some turn never got a text.
QByteArray endFrame()
{
    return Service::frame(u"message"_s, QJsonObject {{u"end"_s, true}});
}

// The answer that sends a load on to the translate stream. Its segment list is empty, so it puts
// no text on a turn by itself.
FakeResponse incompleteStatus()
{
    return FakeResponse::envelope(QJsonObject {{u"complete"_s, false}, {u"segments"_s, QJsonArray()}});
}

// Each pair is a segment id and its translated text. A segment left out of the list stays
// untranslated although the answer as a whole counts as complete.
FakeResponse completeStatus(const QList<std::pair<QString, QString>> &segments)
{
    QJsonArray list;
    for (const auto &[id, text] : segments)
        list.append(QJsonObject {{u"segmentId"_s, id}, {u"translatedText"_s, text}});
    return FakeResponse::envelope(QJsonObject {{u"complete"_s, true}, {u"segments"_s, list}});
}

// A status answer held at `key` until the test releases it.
FakeResponse heldStatus(const QString &key, const FakeResponse &answer)
{
    // The copy keeps the rest of the answer, while its body moves behind the hold step. The steps
    // read the body from `answer`, so clearing the copy's own body afterwards loses nothing.
    FakeResponse held = answer;
    held.streamed = true;
    held.steps = {StreamStep::hold(key), StreamStep::write(answer.body), StreamStep::end()};
    held.body.clear();
    return held;
}

// A signed-in controller on the fake gateway, with what it told recorded.
class MeetingDetailTranslationControllerTest : public AppStateTest {
protected:
    // The controller is built last, on the signed-in `auth`, when the fake service already stands
    // behind the gateway.
    void SetUp() override
    {
        AppStateTest::SetUp();
        service = Service::install(gateway);
        makeContainer();
        signIn();
        controller = std::make_unique<MeetingDetailTranslationController>(
            std::make_shared<const MeetingTranslateHttpService>(auth));
        // The connection has no context object and lasts as long as the controller. The lambda
        // writes to the fixture, so the controller must be gone before the fixture is; TearDown
        // sees to that.
        QObject::connect(controller.get(), &MeetingDetailTranslationController::changed, [this] { ++notified; });
    }
    void TearDown() override
    {
        // The controller goes first because it was built on `auth`, which belongs to the base
        // fixture about to be torn down.
        controller.reset();
        AppStateTest::TearDown();
    }
    // The id is passed with spaces around it, so these tests also rely on it being trimmed to
    // "m-1". The default languages, Chinese to English, make enUS a valid target.
    void hydrate(const std::optional<QString> &target = u"en"_s, const std::optional<QString> &source = u"zh"_s,
                 const QList<MeetingTranscriptSegment> &segments = threeSegments())
    {
        controller->hydrateFromDetail(u" m-1 "_s, segments, source, target);
    }
    // One entry per turn, in turn order. An untranslated turn gives an empty string, so a gap
    // stays visible in the comparison.
    QStringList translations() const
    {
        QStringList texts;
        for (const MeetingTranslationTurnItem &item : controller->items())
            texts.append(item.translation);
        return texts;
    }
    int requestsTo(const QString &path) const { return int(gateway.requestsTo(path).size()); }

    std::shared_ptr<Service> service;
    std::unique_ptr<MeetingDetailTranslationController> controller;
    int notified = 0;
};

TEST_F(MeetingDetailTranslationControllerTest, HydrationKeepsTheTextSegmentsAndParsesTheLanguages)
{
    // Language tags are read loosely: " EN_us " with its spaces, case and underscore still gives
    // enUS, and "zh-Hans" gives zhCN.
    hydrate(u" EN_us "_s, u"zh-Hans"_s);
    EXPECT_EQ(controller->meetingId(), u"m-1"_s);
    EXPECT_EQ(controller->detailTarget(), Target::enUS);
    EXPECT_EQ(controller->sourceLanguage(), Target::zhCN);
    ASSERT_EQ(controller->items().size(), 3) << "a blank segment has no turn";
    EXPECT_EQ(controller->items().at(1).speakerName, S::current().meetingSpeakerUnknown())
        << "no name and no speaker id";
    // The turn carries the normal form of the tag, not the text that was stored.
    EXPECT_EQ(controller->items().at(0).targetLanguage, u"en-US"_s);

    // Target and source are compared after parsing: "ja" and "ja-JP" both mean Japanese, so the
    // target is dropped. The cases share one controller, so the last one also shows that the
    // Korean target of the case before does not linger.
    const struct {
        const char *name;
        std::optional<QString> target, source;
        std::optional<Target> expected;
    } cases[] = {
        {"the source language itself is no target", u"ja"_s, u"ja-JP"_s, std::nullopt},
        {"Traditional Chinese is none", u"zh-TW"_s, u"en"_s, std::nullopt},
        {"an alias", u"kr"_s, std::nullopt, Target::koKR},
        {"nothing stored", std::nullopt, u"en"_s, std::nullopt},
    };
    for (const auto &c : cases) {
        hydrate(c.target, c.source);
        EXPECT_EQ(controller->detailTarget(), c.expected) << c.name;
        // No load has run here; hasStarted() already follows from hydration having found a usable
        // target.
        EXPECT_EQ(controller->hasStarted(), c.expected.has_value()) << c.name;
    }
}

TEST_F(MeetingDetailTranslationControllerTest, ACompleteStatusShowsTheStoredTranslationWithoutAStream)
{
    // The expectations inside the script run when the request is served and check what was really
    // sent: the trimmed id and the normal tag "en-US" for the stored "en". The answer names s-9,
    // which has no turn, and omits s-3, so the turns read "Hello all", empty, "OK".
    service->scriptTranslateStatus([](const QJsonObject &body) {
        EXPECT_EQ(body.value(u"meetingId"_s).toString(), u"m-1"_s);
        EXPECT_EQ(body.value(u"targetLanguage"_s).toString(), u"en-US"_s);
        return completeStatus({{u"s-1"_s, u"Hello all"_s}, {u"s-9"_s, u"unknown"_s}, {u"s-4"_s, u"OK"_s}});
    });
    hydrate();
    // Nobody chose a language here: selecting the tab loads the target that hydration took from
    // the detail.
    ASSERT_TRUE(waitFor(controller->onTabSelected()));
    EXPECT_EQ(translations(), (QStringList {u"Hello all"_s, QString(), u"OK"_s}));
    EXPECT_TRUE(controller->complete());
    EXPECT_FALSE(controller->loading() || controller->streaming() || controller->hasError());
    EXPECT_EQ(requestsTo(kTranslatePath), 0);
    const S texts = S::current();
    EXPECT_EQ(controller->translationDisplayText(1, texts), u"—"_s) << "complete: nothing is waited for";
    // Index 7 lies beyond the three turns and gives the dash too, so a caller may ask with an
    // index that no longer exists.
    EXPECT_EQ(controller->translationDisplayText(7, texts), u"—"_s);
}

TEST_F(MeetingDetailTranslationControllerTest, AStreamFillsTheTurnsFrameByFrame)
{
    service->scriptTranslateStatus([](const QJsonObject &) { return incompleteStatus(); });
    service->scriptTranslate([](const QJsonObject &) {
        // Before the hold only s-1 is sent, with spaces around its text. After it come the same
        // text without them, a segment without a turn, s-4 with an empty target, and the end. The
        // repeat equals the trimmed text already held, so it must count as no change.
        return FakeResponse::eventStream({
            StreamStep::write(translationFrame(u"s-1"_s, u" Hello all "_s)),
            StreamStep::hold(u"first"_s),
            StreamStep::write(translationFrame(u"s-1"_s, u"Hello all"_s)),
            StreamStep::write(translationFrame(u"s-unknown"_s, u"Nobody"_s)),
            StreamStep::write(translationFrame(u"s-4"_s, u"OK"_s, {})),
            StreamStep::write(endFrame()),
            StreamStep::end(),
        });
    });
    hydrate();
    // The spy is attached after hydration, so it counts just the rows that the stream changes: s-1
    // and s-4.
    QSignalSpy rows(controller.get(), &MeetingDetailTranslationController::itemChanged);
    // The load is spawned, not awaited: it cannot finish while the stream is held, and the test
    // has to look at it halfway.
    spawn(u"test"_s, u"load"_s, controller->loadForTarget(Target::enUS));
    ASSERT_TRUE(waitUntil([&] { return !controller->items().at(0).translation.isEmpty(); }));
    EXPECT_TRUE(controller->streaming());
    EXPECT_EQ(controller->items().at(0).translation, u"Hello all"_s) << "trimmed";
    // Turn 0 has its text, so turn 1 is the first one without and the only one shown as waiting.
    // Turn 2 is empty as well but shows the dash.
    EXPECT_EQ(controller->waitingSegmentIndex(), 1);
    const S texts = S::current();
    EXPECT_EQ(controller->translationDisplayText(1, texts), texts.meetingTranslationWaiting());
    EXPECT_EQ(controller->translationDisplayText(2, texts), u"—"_s);
    // Taken while the stream is held, so the difference covers the four later frames. Two of them,
    // the repeat and the unknown segment, are silent.
    const int before = notified;
    gateway.release(u"first"_s);
    ASSERT_TRUE(waitUntil([&] { return controller->complete(); }));
    EXPECT_FALSE(controller->streaming());
    EXPECT_EQ(translations(), (QStringList {u"Hello all"_s, QString(), u"OK"_s}));
    EXPECT_EQ(controller->items().at(2).targetLanguage, u"en-US"_s) << "an empty frame target takes the chosen one";
    EXPECT_EQ(rows.size(), 2) << "a repeated translation and an unknown segment change no row";
    EXPECT_EQ(notified - before, 2) << "one for s-4, one for the end";
    // s-3 never got a text, yet nothing waits any more: the end of the stream settles this, not
    // the last empty turn.
    EXPECT_EQ(controller->waitingSegmentIndex(), std::nullopt);
}

TEST_F(MeetingDetailTranslationControllerTest, AnErrorFrameFailsTheStreamAndACleanCloseCompletesIt)
{
    // Three endings after the same first frame. An error text is trimmed, an error code without a
    // text falls back to the general message, and an empty `last` means that the stream just
    // closes.
    const struct {
        const char *name;
        QByteArray last;
        bool complete;
        QString error;
    } cases[] = {
        {"an error frame with its text",
         Service::frame(u"message"_s, QJsonObject {{u"errorCode"_s, u"E1"_s}, {u"errorMessage"_s, u" 配额不足 "_s}}),
         false, u"配额不足"_s},
        {"an error code alone", Service::frame(u"message"_s, QJsonObject {{u"errorCode"_s, u"E2"_s}}), false,
         S::current().meetingTranslationFailed()},
        {"closed without an end frame", {}, true, {}},
    };
    for (const auto &c : cases) {
        service->scriptTranslateStatus([](const QJsonObject &) { return incompleteStatus(); });
        // `c` is captured by copy because the gateway keeps the script and runs it later, when the
        // request comes in.
        service->scriptTranslate([c](const QJsonObject &) {
            std::vector<StreamStep> steps {StreamStep::write(translationFrame(u"s-1"_s, u"Hi"_s))};
            if (!c.last.isEmpty())
                steps.push_back(StreamStep::write(c.last));
            steps.push_back(StreamStep::end());
            return FakeResponse::eventStream(steps);
        });
        // One controller serves all three cases, so the error of the second must have been cleared
        // by the time the third expects none.
        hydrate();
        ASSERT_TRUE(waitFor(controller->loadForTarget(Target::enUS))) << c.name;
        EXPECT_EQ(controller->complete(), c.complete) << c.name;
        EXPECT_FALSE(controller->streaming() || controller->loading()) << c.name;
        // value_or folds "no error" into the empty string that the last case expects.
        EXPECT_EQ(controller->errorMessage().value_or(QString()), c.error) << c.name;
        EXPECT_EQ(controller->hasError(), !c.error.isEmpty()) << c.name;
        EXPECT_EQ(controller->items().at(0).translation, u"Hi"_s) << c.name << ": what came before stays";
    }
}

TEST_F(MeetingDetailTranslationControllerTest, AFailedStatusShowsItsErrorAndRetryLoadsAgain)
{
    // With the status request failing, the load ends in an error the user can see instead of going
    // on to the stream.
    service->scriptTranslateStatus([](const QJsonObject &) { return FakeResponse::error(503); });
    hydrate();
    ASSERT_TRUE(waitFor(controller->onTabSelected()));
    EXPECT_EQ(controller->errorMessage(), S::current().meetingDetailServiceError());
    EXPECT_TRUE(controller->hasError());
    EXPECT_FALSE(controller->loading());

    // The new script must be set before retry(), which asks for the status again. The count of 2
    // below is the failed request plus this one.
    service->scriptTranslateStatus([](const QJsonObject &) { return completeStatus({{u"s-1"_s, u"Hi"_s}}); });
    ASSERT_TRUE(waitFor(controller->retry()));
    EXPECT_FALSE(controller->hasError());
    EXPECT_EQ(controller->errorMessage(), std::nullopt);
    EXPECT_TRUE(controller->complete());
    EXPECT_EQ(requestsTo(kStatusPath), 2);

    // A blank id trims to nothing. retry() then sets the "unavailable" message without calling the
    // server, so the count stays at 2.
    controller->hydrateFromDetail(u"  "_s, threeSegments(), u"zh"_s, u"en"_s);
    ASSERT_TRUE(waitFor(controller->retry()));
    EXPECT_EQ(controller->errorMessage(), S::current().meetingTranslationUnavailable());
    EXPECT_EQ(requestsTo(kStatusPath), 2) << "no meeting, no request";
}

TEST_F(MeetingDetailTranslationControllerTest, LeavingTheTabMidStreamKeepsThePartialTranslationsAndComingBackStreamsOn)
{
    int streams = 0;
    service->scriptTranslateStatus([](const QJsonObject &) { return incompleteStatus(); });
    service->scriptTranslate([&streams](const QJsonObject &) {
        ++streams;
        // The first stream stops before its end frame, so it is still open when the tab is left.
        // The second sends only s-3 and s-4; "Hello all" in the final list can therefore only have
        // been kept from the first.
        if (streams == 1)
            return FakeResponse::eventStream({StreamStep::write(translationFrame(u"s-1"_s, u"Hello all"_s)),
                                              StreamStep::hold(u"never"_s), StreamStep::write(endFrame())});
        return FakeResponse::eventStream({StreamStep::write(translationFrame(u"s-3"_s, u"Let us start"_s)),
                                          StreamStep::write(translationFrame(u"s-4"_s, u"OK"_s)),
                                          StreamStep::write(endFrame()), StreamStep::end()});
    });
    hydrate();
    spawn(u"test"_s, u"tab"_s, controller->onTabSelected());
    ASSERT_TRUE(waitUntil([&] { return controller->items().at(0).translation == u"Hello all"_s; }));
    // No wait follows: leaving must clear streaming() at once, and an interrupted stream must not
    // count as complete.
    controller->onTabLeft();
    EXPECT_FALSE(controller->streaming());
    EXPECT_FALSE(controller->complete());
    EXPECT_EQ(controller->items().at(0).translation, u"Hello all"_s);

    // Back on the tab: the status is asked quietly, the partial text stays on screen meanwhile.
    service->scriptTranslateStatus([](const QJsonObject &) { return heldStatus(u"status"_s, incompleteStatus()); });
    spawn(u"test"_s, u"tab"_s, controller->onTabSelected());
    // A held count of 1 means that the status request has reached the gateway and is unanswered,
    // the moment at which a spinner would show.
    ASSERT_TRUE(waitUntil([&] { return gateway.heldCount(u"status"_s) == 1; }));
    EXPECT_FALSE(controller->loading()) << "a quiet load shows no spinner";
    EXPECT_EQ(controller->items().at(0).translation, u"Hello all"_s);
    gateway.release(u"status"_s);
    ASSERT_TRUE(waitUntil([&] { return controller->complete(); }));
    EXPECT_EQ(streams, 2);
    EXPECT_EQ(translations(), (QStringList {u"Hello all"_s, u"Let us start"_s, u"OK"_s}));
    // The first stream still waits at its hold; it is let go so that nothing stays held when the
    // test ends.
    gateway.release(u"never"_s);
}

TEST_F(MeetingDetailTranslationControllerTest, AResultForATargetTheUserLeftIsDropped)
{
    // The answer depends on the target asked for: English is held back and Japanese comes at once,
    // so the replies arrive in the opposite order to the choices.
    service->scriptTranslateStatus([](const QJsonObject &body) {
        const QString target = body.value(u"targetLanguage"_s).toString();
        if (target == u"en-US"_s)
            return heldStatus(u"english"_s, completeStatus({{u"s-1"_s, u"Hello"_s}}));
        return completeStatus({{u"s-1"_s, u"こんにちは"_s}});
    });
    hydrate();
    spawn(u"test"_s, u"english"_s, controller->confirmTarget(Target::enUS));
    ASSERT_TRUE(waitUntil([&] { return gateway.heldCount(u"english"_s) == 1; }));
    EXPECT_TRUE(controller->loading());
    ASSERT_TRUE(waitFor(controller->confirmTarget(Target::jaJP)));
    EXPECT_EQ(controller->selectedTarget(), Target::jaJP);
    EXPECT_EQ(controller->items().at(0).translation, u"こんにちは"_s);
    gateway.release(u"english"_s);
    ASSERT_TRUE(waitUntil([&] { return requestsTo(kStatusPath) == 2; }));
    // Without this pause the checks below could pass merely because the late English answer had
    // not been handled yet.
    settle();
    EXPECT_EQ(controller->items().at(0).translation, u"こんにちは"_s);
    // The turn's language has to stay with its text: an English answer let in late would change
    // both.
    EXPECT_EQ(controller->items().at(0).targetLanguage, u"ja-JP"_s);

    // The source language is not a target: choosing it changes nothing.
    ASSERT_TRUE(waitFor(controller->confirmTarget(Target::zhCN)));
    EXPECT_EQ(controller->selectedTarget(), Target::jaJP);
    EXPECT_EQ(requestsTo(kStatusPath), 2);
}

TEST_F(MeetingDetailTranslationControllerTest, ConcurrentAsksForOneTargetShareOneStatusRequest)
{
    service->scriptTranslateStatus([](const QJsonObject &) { return heldStatus(u"shared"_s, incompleteStatus()); });
    hydrate();
    // Being off the tab first makes the probe the only source of a status request.
    controller->onTabLeft();
    spawn(u"test"_s, u"probe"_s, controller->probeCompletionStatus());
    ASSERT_TRUE(waitUntil([&] { return gateway.heldCount(u"shared"_s) == 1; }));
    // The request already held keeps the script it was served with. This script would answer a
    // second one at once, and the request count would then be 2.
    service->scriptTranslateStatus([](const QJsonObject &) { return completeStatus({{u"s-1"_s, u"Hi"_s}}); });
    spawn(u"test"_s, u"load"_s, controller->loadForTarget(Target::enUS));
    // The spawned load needs time to reach its status step while the probe's request is still
    // pending; released earlier, there might be nothing left to join.
    settle();
    gateway.release(u"shared"_s);
    ASSERT_TRUE(waitUntil([&] { return !controller->loading(); }));
    EXPECT_EQ(requestsTo(kStatusPath), 1) << "the load joined the probe's request";
    // The shared answer was incomplete, which sends a load on to the stream; leaving the tab stops
    // that before the teardown.
    controller->onTabLeft();
}

// The page state of one meeting with its translation binding, on the fake gateway.
class MeetingDetailTranslationBindingTest : public AppStateTest {
protected:
    // The status is scripted here, before a page exists, because loading the detail is enough to
    // make the binding ask for it. Signing in is left to openPage(), which puts the meeting in
    // place first.
    void SetUp() override
    {
        AppStateTest::SetUp();
        service = Service::install(gateway);
        service->scriptTranslateStatus([](const QJsonObject &) { return completeStatus({{u"s-1"_s, u"Hello"_s}}); });
        makeContainer();
    }
    void TearDown() override
    {
        // The binding was built on the page, so it has to go before it, and both before the base
        // fixture.
        binding.reset();
        page.reset();
        AppStateTest::TearDown();
    }
    // Only the text of s-1 varies, so two rows made with different texts differ in the transcript
    // and in nothing else. The languages, Chinese to English, let the binding find a target.
    static QJsonObject row(const QString &firstText)
    {
        return QJsonDocument::fromJson(uR"({"meetingId": "m-1", "title": "周会", "status": "Completed",
            "summaryStatus": 1, "translateLanguage": "en", "transcriptLanguage": "zh",
            "segments": [{"segmentId": "s-1", "text": "%1"}, {"segmentId": "s-2", "text": "好的"}]})"_s.arg(firstText)
                                           .toUtf8())
            .object();
    }
    // The binding is created before the detail is loaded, so it sees the first detail arrive. A
    // failed ASSERT only leaves this helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void openPage()
    {
        meetings->setItems({row(u"大家好"_s)});
        signIn();
        page = std::make_unique<MeetingDetailPageState>(*container, u"m-1"_s, auth);
        binding = std::make_unique<MeetingDetailTranslationBinding>(*page, auth);
        ASSERT_TRUE(waitFor(page->_loadDetail()));
        settle();
    }
    int statusRequests() const { return int(gateway.requestsTo(kStatusPath).size()); }

    std::shared_ptr<Service> service;
    std::unique_ptr<MeetingDetailPageState> page;
    std::unique_ptr<MeetingDetailTranslationBinding> binding;
};

TEST_F(MeetingDetailTranslationBindingTest, OnlyAChangedTranscriptOrLanguageAsksTheServerAgain)
{
    ASSERT_NO_FATAL_FAILURE(openPage());
    ASSERT_TRUE(waitUntil([&] { return binding->controller()->complete(); }));
    // How many requests opening takes is left open, at least one; later checks compare with this
    // number instead of a fixed one.
    const int first = statusRequests();
    EXPECT_GE(first, 1);
    EXPECT_EQ(binding->controller()->items().at(0).translation, u"Hello"_s) << "probed off the tab";

    ASSERT_TRUE(waitFor(page->_loadDetail(true)));
    settle();
    EXPECT_EQ(statusRequests(), first) << "the same transcript: no call";
    EXPECT_EQ(binding->controller()->items().at(0).translation, u"Hello"_s) << "translations survive a reload";

    // One added punctuation mark, "大家好" to "大家好！", is enough for the transcript to count as
    // changed.
    meetings->setItems({row(u"大家好！"_s)});
    ASSERT_TRUE(waitFor(page->_loadDetail(true)));
    ASSERT_TRUE(waitUntil([&] { return statusRequests() == first + 1; }));
    settle();
    EXPECT_EQ(gateway.requestsTo(kTranslatePath).size(), 0) << "off the tab only the status is asked";
}

TEST_F(MeetingDetailTranslationBindingTest, OnTheTabAChangedSegmentLoadsTheTranslationOnceMore)
{
    ASSERT_NO_FATAL_FAILURE(openPage());
    // The tab is found by its place in the available tabs, since the page takes an index and not
    // the tab itself.
    const QList<MeetingDetailTab> tabs = page->detail()->availableTabs();
    page->_onMeetingDetailTabIndexChanged(int(tabs.indexOf(MeetingDetailTab::translation)));
    ASSERT_TRUE(waitUntil([&] { return binding->controller()->complete(); }));
    settle();
    // Read after settling, so that requests from opening the page and from entering the tab are
    // both in the baseline.
    const int first = statusRequests();

    ASSERT_TRUE(waitFor(page->_loadDetail(true)));
    settle();
    EXPECT_EQ(statusRequests(), first) << "the same transcript on the tab: no call";

    // The new text differs from the "Hello" on screen, so the wait below can tell a finished
    // second load from the translation that stayed.
    service->scriptTranslateStatus([](const QJsonObject &) { return completeStatus({{u"s-1"_s, u"Hello!"_s}}); });
    meetings->setItems({row(u"大家好！"_s)});
    ASSERT_TRUE(waitFor(page->_loadDetail(true)));
    ASSERT_TRUE(waitUntil([&] { return binding->controller()->items().at(0).translation == u"Hello!"_s; }));
    settle();
    EXPECT_EQ(statusRequests(), first + 1) << "one load for the changed segment";
    EXPECT_EQ(binding->controller()->items().at(0).sourceText, u"大家好！"_s);
    EXPECT_FALSE(binding->controller()->loading()) << "a quiet load: the shown translation stayed meanwhile";
}

TEST_F(MeetingDetailTranslationBindingTest, EnteringAndLeavingTheTabLoadsAndStopsTheTranslation)
{
    // Replaced before the page opens; with the complete status from SetUp the turns would be
    // filled without any stream.
    service->scriptTranslateStatus([](const QJsonObject &) { return incompleteStatus(); });
    service->scriptTranslate([](const QJsonObject &) {
        return FakeResponse::eventStream(
            {StreamStep::write(translationFrame(u"s-1"_s, u"Hello"_s)), StreamStep::hold(u"rest"_s),
             StreamStep::write(translationFrame(u"s-2"_s, u"OK"_s)), StreamStep::write(endFrame())});
    });
    ASSERT_NO_FATAL_FAILURE(openPage());
    const QList<MeetingDetailTab> tabs = page->detail()->availableTabs();
    const int translation = int(tabs.indexOf(MeetingDetailTab::translation));
    // indexOf gives -1 for a missing tab, which must not be passed on as an index.
    ASSERT_GE(translation, 0);
    page->_onMeetingDetailTabIndexChanged(translation);
    ASSERT_TRUE(waitUntil([&] { return binding->controller()->items().at(0).translation == u"Hello"_s; }));
    EXPECT_TRUE(binding->controller()->streaming());
    page->_onMeetingDetailTabIndexChanged(0);
    // Checked without a wait: the tab change itself has to stop the stream.
    EXPECT_FALSE(binding->controller()->streaming());
    EXPECT_EQ(binding->controller()->items().at(0).translation, u"Hello"_s);
    // Releasing the hold lets the gateway go on to the s-2 frame. The turn has to stay empty,
    // although a live stream would have set it to "OK".
    gateway.release(u"rest"_s);
    settle();
    EXPECT_EQ(binding->controller()->items().at(1).translation, QString()) << "a stream left behind is not read on";
}

} // namespace
} // namespace nolk::test
