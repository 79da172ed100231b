/*
 * Tests the meeting translation client: the SSE stream of translated segments and the status
 * request that reads a stored translation. Frame parsing is checked alone; the fixture tests
 * script the fake gateway, call the service, then compare the events or result with what was
 * expected and look at the recorded requests. The service takes its user id from an AuthService
 * holding a stored session for u-7. Errors made by the client reach the caller as the stream's
 * last event, or as the message of a status result, not as exceptions.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/auth/auth_service.h"
#include "app/services/meeting/interpret/meeting_translate_http_service.h"
#include "tests/integration/meeting_interpret/meeting_interpret_test_support.h"

#include <QtCore/QJsonArray>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using TranslateEvent = MeetingTranslateSseEvent;
using TranslateService = MeetingTranslateHttpService;

class TranslateServiceTest : public MeetingInterpretTest {
protected:
    // The session is stored after the base setup has prepared the environment. A failed assertion
    // here is fatal, so the test body does not run without a session.
    void SetUp() override
    {
        MeetingInterpretTest::SetUp();
        auth = std::make_shared<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro));
        ASSERT_TRUE(signInStoredSession(*auth, u"u-7"_s));
    }
    // Undoes SetUp in reverse: the fixture lets go of the auth service before the base takes its
    // own parts down.
    void TearDown() override
    {
        auth.reset();
        MeetingInterpretTest::TearDown();
    }

    std::shared_ptr<AuthService> auth;
};

// A frame counts as a message when its event name is absent, empty or "message" after trimming and
// ignoring case; other names give nothing. Ids may be numbers, so 42 becomes "42". The end flag
// accepts true, 1 and the text "true", but neither 0 nor the text "1". Data that is missing, not
// JSON or not an object gives no event.
TEST(TranslateFrameParse, FramesBecomeEventsOrNothing)
{
    const struct {
        const char *name;
        SseFrame frame;
        // Fields left out of an expected event must keep their defaults, as the whole event is
        // compared. An empty optional means the frame is skipped.
        std::optional<TranslateEvent> event;
    } cases[] = {
        {"a segment, its numeric id as text",
         {{u"data"_s,
           uR"({"segmentId":42,"targetLanguage":"en","translatedText":"Hi","end":false,"meetingId":"m"})"_s}},
         TranslateEvent {.segmentId = u"42"_s, .targetLanguage = u"en"_s, .translatedText = u"Hi"_s}},
        {"named MESSAGE in capitals",
         {{u"event"_s, u" MESSAGE "_s}, {u"data"_s, uR"({"segmentId":"s"})"_s}},
         TranslateEvent {.segmentId = u"s"_s}},
        {"an empty name",
         {{u"event"_s, u""_s}, {u"data"_s, uR"({"segmentId":"s"})"_s}},
         TranslateEvent {.segmentId = u"s"_s}},
        {"end as 1", {{u"data"_s, uR"({"end":1})"_s}}, TranslateEvent {.end = true}},
        {"end as the text true", {{u"data"_s, uR"({"end":"true"})"_s}}, TranslateEvent {.end = true}},
        {"end as 0", {{u"data"_s, uR"({"end":0})"_s}}, TranslateEvent {}},
        {"end as the text 1", {{u"data"_s, uR"({"end":"1"})"_s}}, TranslateEvent {}},
        {"an error",
         {{u"data"_s, uR"({"errorCode":"E1","errorMessage":"bad","end":true})"_s}},
         TranslateEvent {.end = true, .errorCode = u"E1"_s, .errorMessage = u"bad"_s}},
        {"another event name", {{u"event"_s, u"error"_s}, {u"data"_s, uR"({"segmentId":"s"})"_s}}, std::nullopt},
        {"an array", {{u"data"_s, u"[1]"_s}}, std::nullopt},
        {"not JSON", {{u"data"_s, u"hello"_s}}, std::nullopt},
        {"no data", {{u"event"_s, u"message"_s}}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TranslateService::parseSseFrame(c.frame), c.event) << c.name;
}

TEST_F(TranslateServiceTest, StreamsSegmentsWithTheDocumentedRequest)
{
    // Five writes but two events: the ping comment, the array and the frame named error are passed
    // over without ending the stream. The last frame has no event name and still counts.
    service->scriptTranslate([](const QJsonObject &) {
        return FakeResponse::eventStream({
            StreamStep::write(": ping\n\n"),
            StreamStep::write(FakeMeetingInterpretService::frame(u"message"_s, QByteArray("[1]"))),
            StreamStep::write(FakeMeetingInterpretService::frame(u"error"_s, QByteArray("{\"segmentId\":\"x\"}"))),
            StreamStep::write(FakeMeetingInterpretService::frame(
                u"message"_s, QJsonObject {{u"segmentId"_s, u"s1"_s}, {u"translatedText"_s, u"Hello"_s}})),
            StreamStep::write(FakeMeetingInterpretService::frame({}, QJsonObject {{u"end"_s, true}})),
            StreamStep::end(),
        });
    });
    const TranslateService translator(auth);
    const QList<TranslateEvent> events
        = drain(translator.translateStream(ApiHttpCancelToken::create(), u" m-9 "_s, u"ja"_s));
    // Guards the indexed reads below.
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].segmentId, u"s1"_s);
    EXPECT_EQ(events[0].translatedText, u"Hello"_s);
    EXPECT_TRUE(events[1].end);
    const QList<RecordedRequest> sent = gateway.requestsTo(TranslateService::kTranslatePath.toString());
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].header("accept"), "text/event-stream");
    // Compared as bytes, so the key order counts too; it is not the alphabetical order a
    // QJsonObject would write. The meeting id has lost the blanks it was passed with.
    EXPECT_EQ(sent[0].body, QByteArray(R"({"userId":"u-7","meetingId":"m-9","targetLanguage":"ja"})"));
}

// The failures differ in where they arise: before a request, in the answer, or inside the stream.
// In each case the last event carries the code, a localized message, the end flag and the
// requested language.
TEST_F(TranslateServiceTest, ClientMadeErrorsEndTheTranslation)
{
    const S texts = S::current();
    const TranslateService translator(auth);
    const TranslateService signedOut(nullptr);
    // This service reads from the given opener, so its case needs nothing scripted on the gateway.
    const TranslateService idle(auth, idleFailingOpener());
    struct Case {
        const char *name;
        std::function<void()> arrange;
        const TranslateService *service;
        QString meetingId;
        QString code;
        QString message;
    };
    // A missing session and a blank meeting id share the code SESSION_INVALID. These and the idle
    // case arrange nothing, because they do not depend on the gateway's answer.
    const QList<Case> cases {
        {"signed out", [] {}, &signedOut, u"m-1"_s, u"SESSION_INVALID"_s, texts.meetingDetailNetworkError()},
        {"a blank meeting id", [] {}, &translator, u" "_s, u"SESSION_INVALID"_s, texts.meetingDetailNetworkError()},
        {"an answer without a body",
         [this] {
             service->scriptTranslate([](const QJsonObject &) { return FakeResponse::raw({}, "text/event-stream"); });
         },
         &translator, u"m-1"_s, u"EMPTY_BODY"_s, texts.meetingTranslationFailed()},
        {"a refused status",
         [this] { service->scriptTranslate([](const QJsonObject &) { return FakeResponse::error(502); }); },
         &translator, u"m-1"_s, u"NETWORK_ERROR"_s, texts.meetingTranslationFailed()},
        {"a failure that is not the HTTP client's", [] {}, &idle, u"m-1"_s, u"UNKNOWN"_s,
         texts.meetingTranslationFailed()},
    };
    for (const Case &c : cases) {
        c.arrange();
        // The count grows over the cases, so it is taken anew before each call.
        const int before = gateway.requestCount();
        const QList<TranslateEvent> events
            = drain(c.service->translateStream(ApiHttpCancelToken::create(), c.meetingId, u"en"_s));
        // Only the last event is looked at, since others may come first: the idle opener sends a
        // frame before it fails.
        ASSERT_FALSE(events.isEmpty()) << c.name;
        const TranslateEvent &last = events.last();
        EXPECT_EQ(last.errorCode, c.code) << c.name;
        EXPECT_EQ(last.errorMessage, c.message) << c.name;
        EXPECT_TRUE(last.end) << c.name;
        EXPECT_EQ(last.segmentId, QString()) << c.name;
        EXPECT_EQ(last.targetLanguage, u"en"_s) << c.name;
        // With no session or meeting id the error is the sole event and the gateway sees nothing.
        if (c.code == u"SESSION_INVALID") {
            EXPECT_EQ(events.size(), 1) << c.name;
            EXPECT_EQ(gateway.requestCount(), before) << c.name << ": no request leaves";
        }
    }
}

// The gateway holds back the second segment until the token is cancelled, so s2 is sent to a
// reader that has already given up.
TEST_F(TranslateServiceTest, CancellingEndsTheStreamBeforeTheNextFrame)
{
    service->scriptTranslate([](const QJsonObject &) {
        return FakeResponse::eventStream({
            StreamStep::write(
                FakeMeetingInterpretService::frame(u"message"_s, QJsonObject {{u"segmentId"_s, u"s1"_s}})),
            StreamStep::hold(u"next"_s),
            StreamStep::write(
                FakeMeetingInterpretService::frame(u"message"_s, QJsonObject {{u"segmentId"_s, u"s2"_s}})),
            StreamStep::end(),
        });
    });
    const auto token = ApiHttpCancelToken::create();
    const TranslateService translator(auth);
    const auto stream = translator.translateStream(token, u"m-1"_s, u"en"_s);
    // Reading s1 first makes sure the stream is open and running when it is cancelled. A read that
    // gives nothing falls back to an empty event and fails here.
    ASSERT_EQ(nextEvent(stream).value_or(TranslateEvent {}).segmentId, u"s1"_s);
    // Cancel before release: the other way round, s2 could be delivered first.
    token->cancel();
    gateway.release(u"next"_s);
    EXPECT_TRUE(drain(stream).isEmpty());
}

TEST_F(TranslateServiceTest, StatusReadsTheStoredTranslation)
{
    const S texts = S::current();
    // Of these four entries two survive: the one with an empty id and the bare number 3 are
    // dropped, and the numeric id 2 is read as "2".
    const QJsonArray segments {QJsonObject {{u"segmentId"_s, u"s1"_s}, {u"translatedText"_s, u"One"_s}},
                               QJsonObject {{u"segmentId"_s, u""_s}, {u"translatedText"_s, u"dropped"_s}},
                               QJsonValue(3), QJsonObject {{u"segmentId"_s, 2}, {u"translatedText"_s, u"Two"_s}}};
    // Segments are handed out only when complete is the JSON value true; the text "true" is not
    // enough here, unlike the stream's end flag. A 503 has its own message, while a 500 gives the
    // general one and its "boom" is not shown. A refused envelope passes on the server's message,
    // or the general one if it has none.
    const struct {
        const char *name;
        FakeResponse response;
        bool complete;
        QList<MeetingTranslatedSegment> segments;
        std::optional<QString> resMessage;
    } cases[] = {
        {"complete, segments without an id dropped",
         FakeResponse::envelope(QJsonObject {{u"complete"_s, true}, {u"segments"_s, segments}}),
         true,
         {{u"s1"_s, u"One"_s}, {u"2"_s, u"Two"_s}},
         std::nullopt},
        {"not complete: no segments",
         FakeResponse::envelope(QJsonObject {{u"complete"_s, false}, {u"segments"_s, segments}}),
         false,
         {},
         std::nullopt},
        {"complete as text is not complete",
         FakeResponse::envelope(QJsonObject {{u"complete"_s, u"true"_s}, {u"segments"_s, segments}}),
         false,
         {},
         std::nullopt},
        {"503", FakeResponse::error(503), false, {}, texts.meetingDetailServiceError()},
        {"another refused status", FakeResponse::error(500, u"boom"_s), false, {}, texts.meetingDetailNetworkError()},
        {"not a success, with a message",
         FakeResponse::envelope(QJsonValue(), u"E42"_s, u"No translation"_s),
         false,
         {},
         u"No translation"_s},
        {"not a success, without a message",
         FakeResponse::json(QJsonObject {{u"resCode"_s, u"E42"_s}}),
         false,
         {},
         texts.meetingDetailNetworkError()},
    };
    const TranslateService translator(auth);
    for (const auto &c : cases) {
        // The lambda keeps its own copy of the answer, and the next pass replaces the script.
        const FakeResponse response = c.response;
        service->scriptTranslateStatus([response](const QJsonObject &) { return response; });
        const std::optional<MeetingTranslateStatusResult> result
            = test::waitFor(translator.fetchTranslateStatus(u" m-1 "_s, u"en"_s));
        // An empty optional here means the wait ran out; a failed request still yields a result.
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->complete, c.complete) << c.name;
        EXPECT_EQ(result->segments, c.segments) << c.name;
        EXPECT_EQ(result->resMessage, c.resMessage) << c.name;
    }
    const QList<RecordedRequest> sent = gateway.requestsTo(TranslateService::kStatusPath.toString());
    ASSERT_FALSE(sent.isEmpty());
    // Trimmed id and fixed key order, as for the stream's request.
    EXPECT_EQ(sent[0].body, QByteArray(R"({"userId":"u-7","meetingId":"m-1","targetLanguage":"en"})"));
}

// A null auth service and a blank meeting id both answer at once with an incomplete result and the
// general message.
TEST_F(TranslateServiceTest, StatusWithoutASessionAsksNothing)
{
    const TranslateService signedOut(nullptr);
    const TranslateService translator(auth);
    // Inside the loop, service is the client under test and hides the fixture's fake of the same
    // name.
    for (const auto &[service, meetingId] : {std::pair {&signedOut, u"m-1"_s}, std::pair {&translator, u"  "_s}}) {
        const auto result = test::waitFor(service->fetchTranslateStatus(meetingId, u"en"_s));
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->complete);
        EXPECT_EQ(result->resMessage, S::current().meetingDetailNetworkError());
    }
    EXPECT_TRUE(gateway.requestsTo(TranslateService::kStatusPath.toString()).isEmpty());
}

} // namespace
} // namespace nolk::test
