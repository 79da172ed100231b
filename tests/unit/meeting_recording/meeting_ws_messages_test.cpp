/*
 * Checks the meeting socket's protocol from the outside in: frames are encoded and decoded, their
 * bodies are parsed into typed payloads, and the session address is built from a gateway and
 * parameters. Decoding yields an event name and an optional JSON body, and a payload's fromJson
 * then turns such a body into a struct or reports it malformed. The tests pin down where parsing
 * is lenient and where it is strict. A last test covers the limit on inbound silence.
 */
#include "app/services/meeting/meeting_ws_client.h"
#include "app/services/meeting/meeting_ws_messages.h"

#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Text that does not parse, or is not an object, gives an empty object without a complaint. A
// typing error in a test's JSON would thus be read as {} and not reported here.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

TEST(MeetingWsFrameTest, OutboundFramesPutTheRequestUnderPayloadPdata)
{
    // The whole text is compared, so compact output and the order of the keys count too. A request
    // without fields still carries an empty pdata object.
    EXPECT_EQ(encodeMeetingWsFrame(meeting_ws_event::kReqMeetingStop, {{u"needSave"_s, 1}}),
              uR"({"event":"REQ_MEETING_STOP","payload":{"pdata":{"needSave":1}}})"_s);
    EXPECT_EQ(encodeMeetingWsFrame(meeting_ws_event::kReqMeetingPause, {}),
              uR"({"event":"REQ_MEETING_PAUSE","payload":{"pdata":{}}})"_s);
}

TEST(MeetingWsFrameTest, InboundFramesFindTheirNameAndBody)
{
    struct Case {
        const char *name;
        QString text;
        QString event;
        // No value means the payload was absent or not an object. An empty object means that there
        // was one with nothing in it, and the rows keep the two apart.
        std::optional<QJsonObject> body;
    };
    const std::vector<Case> cases {
        {"pdata", uR"({"event":"BACK_MEETING_ID","payload":{"pdata":{"meetingId":"m"}}})"_s, u"BACK_MEETING_ID"_s,
         object(R"({"meetingId":"m"})")},
        {"payload itself without pdata", uR"({"event":"E","payload":{"meetingId":"m"}})"_s, u"E"_s,
         object(R"({"meetingId":"m"})")},
        {"pdata not an object", uR"({"event":"E","payload":{"pdata":3,"x":1}})"_s, u"E"_s,
         object(R"({"pdata":3,"x":1})")},
        {"payload not an object", uR"({"event":"E","payload":"text"})"_s, u"E"_s, std::nullopt},
        {"no payload", uR"({"event":"BACK_MEETING_PAUSE_ACK"})"_s, u"BACK_MEETING_PAUSE_ACK"_s, std::nullopt},
        {"eventType when event is null", uR"({"event":null,"eventType":"T","payload":{}})"_s, u"T"_s, QJsonObject()},
        {"eventType when event is absent", uR"({"eventType":"T"})"_s, u"T"_s, std::nullopt},
        {"no name at all", uR"({"payload":{}})"_s, QString(), QJsonObject()},
    };
    // Two layers are unwrapped: success says the text was acceptable JSON, and the inner optional
    // says it held a frame. Both are asserted before the frame is read.
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const auto decoded = decodeMeetingWsFrame(row.text);
        ASSERT_TRUE(decoded.isSuccess()) << decoded.error().toStdString();
        ASSERT_TRUE(decoded.value().has_value());
        EXPECT_EQ(decoded.value()->event, row.event);
        EXPECT_EQ(decoded.value()->body, row.body);
    }

    const auto null = decodeMeetingWsFrame(u" null "_s);
    ASSERT_TRUE(null.isSuccess());
    EXPECT_FALSE(null.value().has_value()) << "a JSON null is no frame";

    // Besides broken JSON, this covers valid JSON that is not an object, and several values in one
    // text. An event of the wrong type fails even beside a good eventType, because the fallback
    // serves only a null or absent event.
    for (const QString &bad : {u"{nope"_s, u"[1]"_s, u"42"_s, u"\"text\""_s, u""_s, u"{} {}"_s, u"{},{}"_s,
                               uR"({"event":7,"eventType":"BACK_MEETING_ID"})"_s, uR"({"eventType":true})"_s}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_FALSE(decodeMeetingWsFrame(bad).isSuccess());
    }
}

TEST(MeetingWsPayloadTest, AsrTextDefaultsFlagsAndStartTimes)
{
    // Only the id and the end flag are given, so the remaining checks show the defaults: flags
    // off, texts empty, start time 00:00 and the speaker id absent rather than empty.
    const auto minimal = BackMeetingAsrTextData::fromJson(object(R"({"segmentId":"s1","isEnd":1})"));
    ASSERT_TRUE(minimal.isSuccess());
    EXPECT_EQ(minimal.value().segmentId, u"s1"_s);
    EXPECT_TRUE(minimal.value().isEnd);
    EXPECT_FALSE(minimal.value().isMark);
    EXPECT_EQ(minimal.value().fixedText, QString());
    EXPECT_EQ(minimal.value().tmpText, QString());
    EXPECT_EQ(minimal.value().segmentStartTime, u"00:00"_s);
    EXPECT_FALSE(minimal.value().speakerId.has_value());

    struct FlagCase {
        const char *json;
        bool expected;
    };
    // A flag is on only for the JSON value true or a number equal to 1. Text is not converted, so
    // "1" and "true" leave it off, and so does the number 2. None of these values makes the
    // payload malformed.
    for (const FlagCase &row :
         std::vector<FlagCase> {{R"({"isEnd":true})", true},
                                {R"({"isEnd":1})", true},
                                {R"({"isEnd":"1"})", false},
                                {R"({"isEnd":"true"})", false},
                                {R"({"isEnd":2})", false},
                                {R"({"isEnd":1.0})", true}, // Qt reads an integral real as the integer
                                {R"({"isEnd":false})", false},
                                {R"({"isEnd":null})", false}}) {
        SCOPED_TRACE(row.json);
        const auto data = BackMeetingAsrTextData::fromJson(object(row.json));
        ASSERT_TRUE(data.isSuccess());
        EXPECT_EQ(data.value().isEnd, row.expected);
    }

    struct StartCase {
        const char *json;
        QString expected;
    };
    // Start times are normalised to two digits a part. A bare number counts as seconds, so 75
    // becomes 60 + 15, written 01:15. Three parts keep the hours, which do not wrap at 24, and
    // null or unreadable text falls back to 00:00 without an error.
    for (const StartCase &row : std::vector<StartCase> {{R"({"segmentStartTime":"1:5"})", u"01:05"_s},
                                                        {R"({"segmentStartTime":"75"})", u"01:15"_s},
                                                        {R"({"segmentStartTime":"1:02:03"})", u"01:02:03"_s},
                                                        {R"({"segmentStartTime":"30:00:00"})", u"30:00:00"_s},
                                                        {R"({"segmentStartTime":null})", u"00:00"_s},
                                                        {R"({"segmentStartTime":"x:y"})", u"00:00"_s}}) {
        SCOPED_TRACE(row.json);
        const auto data = BackMeetingSegmentCompleteData::fromJson(object(row.json));
        ASSERT_TRUE(data.isSuccess());
        EXPECT_EQ(data.value().segmentStartTime, row.expected);
    }
}

TEST(MeetingWsPayloadTest, AFieldOfTheWrongTypeMakesTheFrameMalformed)
{
    // The payload types share no base here, so each row carries a function that runs one type's
    // fromJson and reports only whether parsing succeeded.
    struct Case {
        const char *name;
        std::function<bool(const QJsonObject &)> reads;
        const char *json;
        bool ok;
    };
    // The isSuccess called in these lambdas belongs to the parse result. The acknowledgement types
    // have a method of the same name that judges the server's status, which is a different
    // question.
    const auto asr = [](const QJsonObject &json) { return BackMeetingAsrTextData::fromJson(json).isSuccess(); };
    const auto stop = [](const QJsonObject &json) { return BackMeetingStopAckData::fromJson(json).isSuccess(); };
    const auto mark = [](const QJsonObject &json) { return BackMeetingMarkAckData::fromJson(json).isSuccess(); };
    const auto rename
        = [](const QJsonObject &json) { return BackMeetingSpeakerRenameAckData::fromJson(json).isSuccess(); };
    const auto translate
        = [](const QJsonObject &json) { return BackMeetingSegmentTranslateData::fromJson(json).isSuccess(); };
    const auto error = [](const QJsonObject &json) { return BackMeetingErrorData::fromJson(json).isSuccess(); };
    const auto id = [](const QJsonObject &json) { return BackMeetingIdData::fromJson(json).isSuccess(); };
    // A field that is present must have its type: a number is no id, and a count must be an
    // integer, so "3" and 3.5 both fail where 3 passes. Null counts as absent. The error payload
    // is the exception and accepts any value for its code and message, so that a report of an
    // error is not itself refused.
    const std::vector<Case> cases {
        {"asr segment id a number", asr, R"({"segmentId":42})", false},
        {"asr speaker name an object", asr, R"({"speakerName":{}})", false},
        {"asr null texts", asr, R"({"segmentId":null,"fixedText":null})", true},
        {"meeting id a number", id, R"({"meetingId":7})", false},
        {"stop ack segment count as text", stop, R"({"status":"success","segmentCount":"3"})", false},
        {"stop ack segment count a real", stop, R"({"status":"success","segmentCount":3.5})", false},
        {"stop ack meeting id checked", stop, R"({"status":"success","meetingId":1})", false},
        {"stop ack well formed", stop, R"({"status":"success","meetingId":"m","segmentCount":3})", true},
        {"mark ack code checked", mark, R"({"status":"success","code":500})", false},
        {"rename ack segment id checked", rename, R"({"status":"success","segmentId":9})", false},
        {"translate start and end are lenient", translate, R"({"startTime":"x","endTime":[1]})", true},
        {"translate error code not text", translate, R"({"errorCode":5})", false},
        {"error codes take any value", error, R"({"code":42,"message":{"a":1}})", true},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.reads(object(row.json)), row.ok);
    }
}

TEST(MeetingWsPayloadTest, AcknowledgementsSucceedOnlyOnTheExactStatus)
{
    // The status is compared exactly, without folding case or trimming, so of these five only the
    // first succeeds. The same five go through each acknowledgement type listed below.
    for (const char *status : {"success", "SUCCESS", "Success", " success", ""}) {
        SCOPED_TRACE(status);
        const QJsonObject json {{u"status"_s, QString::fromLatin1(status)}};
        const bool expected = QByteArrayView(status) == "success";
        EXPECT_EQ(BackMeetingStopAckData::fromJson(json).value().isSuccess(), expected);
        EXPECT_EQ(BackMeetingMarkAckData::fromJson(json).value().isSuccess(), expected);
        EXPECT_EQ(BackMeetingSpeakerRenameAckData::fromJson(json).value().isSuccess(), expected);
        EXPECT_EQ(BackMeetingTranslateAckData::fromJson(json).value().isSuccess(), expected);
        EXPECT_EQ(BackMeetingRealtimeInterpretAckData::fromJson(json).value().isSuccess(), expected);
    }
    // An empty object parses without an error but does not count as an acknowledgement. Parsing
    // and success must be checked separately.
    EXPECT_FALSE(BackMeetingStopAckData::fromJson({}).value().isSuccess()) << "no status is a failure";

    // The special codes are recognised without any status field, and their case matters as it does
    // for the status.
    EXPECT_TRUE(BackMeetingRealtimeInterpretAckData::fromJson(object(R"({"code":"INTERPRETATIONS_TIMES_FINISH"})"))
                    .value()
                    .isQuotaExhausted());
    EXPECT_FALSE(BackMeetingRealtimeInterpretAckData::fromJson(object(R"({"code":"interpretations_times_finish"})"))
                     .value()
                     .isQuotaExhausted());
    EXPECT_TRUE(BackMeetingSpeakerRenameAckData::fromJson(object(R"({"code":"SEGMENT_NOT_PERSISTED"})"))
                    .value()
                    .isSegmentNotPersisted());
}

TEST(MeetingWsPayloadTest, ErrorCodesAndMessagesFallBackToTheirOtherSpelling)
{
    struct Case {
        const char *json;
        QString code;
        QString message;
    };
    // The shorter names win and the longer ones step in when they are null or absent. In the fifth
    // row the null code yields to errorCode, while message "m" is taken over errorMessage "e".
    // Values that are not text are written out as text, so 42 becomes "42" and true becomes
    // "true".
    const std::vector<Case> cases {
        {R"({"errorCode":"ASR_ERROR","errorMessage":"x"})", u"ASR_ERROR"_s, u"x"_s},
        {R"({"code":42})", u"42"_s, QString()},
        {R"({"code":1.5,"message":true})", u"1.5"_s, u"true"_s},
        {R"({"code":null,"errorCode":"POINTS_NOT_ENOUGH","message":"m","errorMessage":"e"})", u"POINTS_NOT_ENOUGH"_s,
         u"m"_s},
        {R"({})", QString(), QString()},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.json);
        const auto data = BackMeetingErrorData::fromJson(object(row.json));
        ASSERT_TRUE(data.isSuccess());
        EXPECT_EQ(data.value().code, row.code);
        EXPECT_EQ(data.value().message, row.message);
    }
    // A code read through the fallback name must drive the predicates too, and exactly one of the
    // four may hold for it.
    const auto asr = BackMeetingErrorData::fromJson(object(R"({"errorCode":"ASR_ERROR","errorMessage":"x"})")).value();
    EXPECT_TRUE(asr.isAsrError());
    EXPECT_FALSE(asr.isPointsNotEnough() || asr.isInterpretError() || asr.isResumeClientBehindServer());
    // Built directly from a code and an empty message, which shows that the predicates look at the
    // code alone.
    EXPECT_TRUE((BackMeetingErrorData {u"RESUME_CLIENT_BEHIND_SERVER"_s, {}}).isResumeClientBehindServer());
    EXPECT_TRUE((BackMeetingErrorData {u"INTERPRET_ERROR"_s, {}}).isInterpretError());
    EXPECT_TRUE((BackMeetingErrorData {u"POINTS_NOT_ENOUGH"_s, {}}).isPointsNotEnough());
    EXPECT_FALSE((BackMeetingErrorData {u"asr_error"_s, {}}).isAsrError());

    // Translation payloads store the code as errorCode, and a body that has only code and message
    // still fills both error fields.
    const auto translated
        = BackMeetingSegmentTranslateData::fromJson(object(R"({"code":"TRANSLATE_FAILED","message":"busy"})")).value();
    EXPECT_EQ(translated.errorCode, u"TRANSLATE_FAILED"_s);
    EXPECT_EQ(translated.errorMessage, u"busy"_s);
    EXPECT_TRUE(translated.isError());
    // An errorCode that is present but empty does not mark the translation as failed.
    EXPECT_FALSE(BackMeetingSegmentTranslateData::fromJson(object(R"({"errorCode":"","translatedText":"t"})"))
                     .value()
                     .isError());
    // A null errorCode counts as missing, so the value comes from code.
    const auto ack = BackMeetingTranslateAckData::fromJson(object(R"({"code":"C","errorCode":null})")).value();
    EXPECT_EQ(ack.errorCode, u"C"_s);
}

TEST(MeetingWsPayloadTest, InterpretPacketsReadLenientOffsetsAndSegmentIds)
{
    struct Case {
        const char *json;
        qint64 offsetMs;
    };
    // Offsets are cut towards zero, so 1500.9 gives 1500 and -2.7 gives -2, not -3. Numeric text
    // is accepted. Other text, a boolean or a missing field gives 0 and not a parse error.
    for (const Case &row : std::vector<Case> {{R"({"offsetMs":"1500"})", 1500},
                                              {R"({"offsetMs":1500.9})", 1500},
                                              {R"({"offsetMs":-2.7})", -2},
                                              {R"({"offsetMs":"abc"})", 0},
                                              {R"({"offsetMs":true})", 0},
                                              {R"({})", 0}}) {
        SCOPED_TRACE(row.json);
        EXPECT_EQ(BackMeetingRealtimeInterpretData::fromJson(object(row.json)).value().offsetMs, row.offsetMs);
    }
    // Ids that are not text are written out rather than dropped: 2 becomes "2" and null becomes
    // "null", so the list keeps its length and order. The flags accept 1 as well as true.
    const auto packet = BackMeetingRealtimeInterpretData::fromJson(
                            object(R"({"blockId":"b","segmentIds":["s1",2,null,1.5],"segmentStartTime":"  ",
                                       "streaming":1,"isEnd":true,"content":"c"})"))
                            .value();
    EXPECT_EQ(packet.segmentIds, (QStringList {u"s1"_s, u"2"_s, u"null"_s, u"1.5"_s}));
    // Here a missing start time stays absent, unlike in the ASR payload, where it becomes 00:00. A
    // caller can tell that no time was sent.
    EXPECT_FALSE(packet.segmentStartTime.has_value()) << "blank start times are absent";
    EXPECT_TRUE(packet.streaming);
    EXPECT_TRUE(packet.isEnd);
    // A lone string in place of the array gives an empty list, not a list of one and not a
    // failure.
    EXPECT_EQ(BackMeetingRealtimeInterpretData::fromJson(object(R"({"segmentIds":"s1","segmentStartTime":"65"})"))
                  .value()
                  .segmentIds,
              QStringList());
    EXPECT_EQ(
        BackMeetingRealtimeInterpretData::fromJson(object(R"({"segmentStartTime":"65"})")).value().segmentStartTime,
        u"01:05"_s);
}

TEST(MeetingWsUrlTest, TheSchemeHostAndPortFollowTheGateway)
{
    struct Case {
        const char *name;
        QString baseUrl;
        QString prefix;
    };
    // The scheme maps https to wss and http to ws. A port appears only if the gateway names one,
    // and the gateway's own path is dropped, so /base/path leaves no trace in the result.
    const std::vector<Case> cases {
        {"https with a port", u"https://gw.example.com:8443"_s, u"wss://gw.example.com:8443/pellax-meeting/meeting?"_s},
        {"http without a port", u"http://gw.example.com"_s, u"ws://gw.example.com/pellax-meeting/meeting?"_s},
        {"https default port is not named", u"https://gw.example.com/base/path"_s,
         u"wss://gw.example.com/pellax-meeting/meeting?"_s},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // With default parameters only the part up to the question mark is compared. The query has
        // its own test.
        const QUrl url = MeetingWsClient::buildSessionUrl(row.baseUrl, {});
        EXPECT_TRUE(url.toString(QUrl::FullyEncoded).startsWith(row.prefix)) << url.toString().toStdString();
    }
}

TEST(MeetingWsUrlTest, TheQueryKeepsItsOrderAndEncodesEachComponent)
{
    // Every optional parameter is set here. The expected text fixes their order, derives deviceId
    // from the user id, and trims the device name. An ampersand inside a value must become %26, or
    // the server would split the value there.
    MeetingWsUrlParameters full;
    full.userId = u"u 1"_s;
    full.meetingId = u"m-9"_s;
    // Zero is a real elapsed time and must be sent. Only an unset or negative value leaves the
    // parameter out.
    full.clientRecordElapsedMs = 0;
    full.scheduleId = u"sch&1"_s;
    full.scheduleTitle = u"Weekly sync 周会"_s;
    full.recordingDeviceName = u"  MacBook Pro  "_s;
    EXPECT_EQ(MeetingWsClient::buildSessionUrl(u"https://gw.example.com"_s, full).toString(QUrl::FullyEncoded),
              u"wss://gw.example.com/pellax-meeting/meeting?deviceId=desktop-u%201&userId=u%201&meetingId=m-9"
              "&clientRecordElapsedMs=0&scheduleId=sch%261&scheduleTitle=Weekly%20sync%20%E5%91%A8%E4%BC%9A"
              "&recordingDeviceType=COMPUTER&recordingScene=MEETING&recordingDeviceName=MacBook%20Pro"_s);

    // Empty or blank optional values and a negative elapsed time drop out of the query altogether.
    // The user id is the exception: it stays as an empty userId=, and the device id then falls
    // back to desktop-unknown.
    MeetingWsUrlParameters sparse;
    sparse.meetingId = u""_s;
    sparse.clientRecordElapsedMs = -1;
    sparse.scheduleId = u""_s;
    sparse.recordingDeviceName = u"   "_s;
    EXPECT_EQ(MeetingWsClient::buildSessionUrl(u"http://127.0.0.1:8080"_s, sparse).toString(QUrl::FullyEncoded),
              u"ws://127.0.0.1:8080/pellax-meeting/meeting?deviceId=desktop-unknown&userId="
              "&recordingDeviceType=COMPUTER&recordingScene=MEETING"_s);
}

TEST(MeetingWsWatchdogTest, FifteenSecondsOfSilenceCountAsALostConnection)
{
    using namespace std::chrono_literals;
    // The first argument is the time of the last inbound message and the second is now. 24,999 -
    // 10,000 = 14,999 ms is still alive, while exactly 15,000 ms counts as lost.
    EXPECT_FALSE(meetingWsInboundWatchdogTriggered(10s, 24999ms));
    EXPECT_TRUE(meetingWsInboundWatchdogTriggered(10s, 25s));
    EXPECT_TRUE(meetingWsInboundWatchdogTriggered(10s, 40s));
}

} // namespace
} // namespace nolk::test
