/*
 * Drives the meeting WebSocket client against a fake gateway and checks its handshake, the frames
 * it sends, the events it decodes, its heartbeat and watchdog, its reconnects and the failure
 * kinds it reports. A test signs in, creates a client together with a recorder, connects, and then
 * makes the fake session speak, fall silent or drop the line. The recorder turns the client's
 * signals into lists that the tests read after waiting for a known last effect. Tests about time
 * create a fake clock before the client, so that timers run just when the clock is advanced.
 */
#include "app/network/session/auth_session_store.h"
#include "app/services/auth/auth_service.h"
#include "app/services/meeting/meeting_ws_client.h"
#include "runtime/deploy/deployment_settings.h"
#include "runtime/prefs/preferences_store.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting_session.h"
#include "tests/support/log_capture.h"
#include "tests/support/network/network_test_fixture.h"
#include "tests/support/nolk_test_process.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

using State = MeetingWsConnectionState;

// Text that does not parse gives an empty object, not an error, so a typo in a literal shows up as
// missing fields.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Everything the client reported, in order.
struct MeetingWsRecorder {
    // The recorder must exist before the client connects, or the first state changes are lost. The
    // lambdas hold this, so the recorder has to stay where it is; the QObject member rules out
    // copying and moving. When context is destroyed, Qt removes the connections.
    explicit MeetingWsRecorder(MeetingWsClient &client)
    {
        QObject::connect(&client, &MeetingWsClient::connectionStateChanged, &context,
                         [this](State state) { states.push_back(state); });
        QObject::connect(&client, &MeetingWsClient::errorOccurred, &context,
                         [this](const MeetingWsError &error) { errors.push_back(error); });
        QObject::connect(&client, &MeetingWsClient::meetingIdReceived, &context,
                         [this](const BackMeetingIdData &data) { meetingIds.push_back(data); });
        QObject::connect(&client, &MeetingWsClient::asrTextReceived, &context,
                         [this](const BackMeetingAsrTextData &data) { asr.push_back(data); });
        QObject::connect(&client, &MeetingWsClient::segmentCompleteReceived, &context,
                         [this](const BackMeetingSegmentCompleteData &data) { completed.push_back(data); });
        QObject::connect(&client, &MeetingWsClient::stopAckReceived, &context,
                         [this](const BackMeetingStopAckData &data) { stopAcks.push_back(data); });
        QObject::connect(&client, &MeetingWsClient::pauseAckReceived, &context, [this] { ++pauseAcks; });
        QObject::connect(&client, &MeetingWsClient::resumeAckReceived, &context, [this] { ++resumeAcks; });
        QObject::connect(&client, &MeetingWsClient::markAckReceived, &context,
                         [this](const BackMeetingMarkAckData &data) { markAcks.push_back(data); });
        QObject::connect(&client, &MeetingWsClient::interpretAckReceived, &context,
                         [this](const BackMeetingRealtimeInterpretAckData &data) { interpretAcks.push_back(data); });
        QObject::connect(&client, &MeetingWsClient::interpretPacketReceived, &context,
                         [this](const BackMeetingRealtimeInterpretData &data) { interpretPackets.push_back(data); });
        QObject::connect(&client, &MeetingWsClient::translateAckReceived, &context,
                         [this](const BackMeetingTranslateAckData &data) { translateAcks.push_back(data); });
        QObject::connect(&client, &MeetingWsClient::segmentTranslateReceived, &context,
                         [this](const BackMeetingSegmentTranslateData &data) { translations.push_back(data); });
        QObject::connect(&client, &MeetingWsClient::speakerRenameAckReceived, &context,
                         [this](const BackMeetingSpeakerRenameAckData &data) { renameAcks.push_back(data); });
        QObject::connect(&client, &MeetingWsClient::backErrorReceived, &context,
                         [this](const BackMeetingErrorData &data) { backErrors.push_back(data); });
    }

    int events() const
    {
        return int(meetingIds.size() + asr.size() + completed.size() + stopAcks.size() + markAcks.size()
                   + interpretAcks.size() + interpretPackets.size() + translateAcks.size() + translations.size()
                   + renameAcks.size() + backErrors.size())
            + pauseAcks + resumeAcks;
    }

    QObject context;
    std::vector<State> states;
    std::vector<MeetingWsError> errors;
    std::vector<BackMeetingIdData> meetingIds;
    std::vector<BackMeetingAsrTextData> asr;
    std::vector<BackMeetingSegmentCompleteData> completed;
    std::vector<BackMeetingStopAckData> stopAcks;
    // Pause and resume acknowledgements are counted, not stored, since the tests need no data from
    // them.
    int pauseAcks = 0;
    int resumeAcks = 0;
    std::vector<BackMeetingMarkAckData> markAcks;
    std::vector<BackMeetingRealtimeInterpretAckData> interpretAcks;
    std::vector<BackMeetingRealtimeInterpretData> interpretPackets;
    std::vector<BackMeetingTranslateAckData> translateAcks;
    std::vector<BackMeetingSegmentTranslateData> translations;
    std::vector<BackMeetingSpeakerRenameAckData> renameAcks;
    std::vector<BackMeetingErrorData> backErrors;
};

// SetUp leaves the client out, because a test first chooses its clock, user, schedule and server
// behaviour, and then calls makeClient. connect and connectReady need that client to exist.
class MeetingWsClientTest : public NetworkTestFixture {
protected:
    void SetUp() override
    {
        NetworkTestFixture::SetUp();
        // Comes before the services are built, so that they find the fake gateway's deployment.
        useGatewayDeployment();
        session = std::make_unique<FakeMeetingSession>(gateway);
        auth = std::make_unique<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro));
    }
    void TearDown() override
    {
        // The client is closed down before the server side it talks to. The recorder is still
        // alive at this point, so signals sent during the client's destruction have somewhere to
        // go.
        client.reset();
        session.reset();
        NetworkTestFixture::TearDown();
    }

    // A failed ASSERT here or in connectReady leaves the helper, not the test that called it; the
    // test is marked as failed but runs on.
    void signIn(const QString &userId = u"u-1001"_s) { ASSERT_TRUE(signInStoredSession(*auth, userId)); }

    MeetingWsClient &makeClient(std::optional<QString> scheduleId = {}, std::optional<QString> scheduleTitle = {})
    {
        // The id is looked up when the client asks for it, and is empty while nobody is signed in.
        // The lambda holds a plain pointer, so auth must outlive the client, as TearDown and the
        // member order ensure.
        const auto userId = [service = auth.get()]() -> std::optional<QString> {
            return service->session() ? std::optional<QString>(service->session()->userId) : std::nullopt;
        };
        client = std::make_unique<MeetingWsClient>(userId, std::move(scheduleId), std::move(scheduleTitle));
        recorder = std::make_unique<MeetingWsRecorder>(*client);
        return *client;
    }

    bool connect(MeetingWsConnectOptions options = {})
    {
        // A wait that ends without a result is reported as a failed connect.
        return test::waitFor(client->connect(options)).value_or(false);
    }

    // Connected, and the server's meeting id has made the session ready.
    void connectReady()
    {
        ASSERT_TRUE(connect());
        ASSERT_TRUE(waitUntil([&] { return client->sessionReady(); }));
    }

    // Members are destroyed from the bottom up, so the session and the auth service outlast the
    // client that uses them.
    std::unique_ptr<FakeMeetingSession> session;
    std::unique_ptr<AuthService> auth;
    std::unique_ptr<MeetingWsClient> client;
    std::unique_ptr<MeetingWsRecorder> recorder;
};

TEST_F(MeetingWsClientTest, OpensTheSessionUrlWithItsQueryInOrderAndTheDeviceHeader)
{
    signIn();
    MeetingWsClient &ws = makeClient(u"sch-7"_s, u"Design review 设计"_s);
    // Becomes meetingId and clientRecordElapsedMs in the query, which ask the server to go on with
    // meeting m-42 at 95 seconds.
    ws.setResumeContext(u"m-42"_s, 95000);
    // The outer spaces are trimmed, while the one inside stays and is sent as %20.
    ws.setRecordingDeviceName(u" Built-in Microphone "_s);
    ASSERT_TRUE(connect());

    const QList<RecordedRequest> upgrades = gateway.requestsTo(u"/pellax-meeting/meeting"_s);
    ASSERT_EQ(upgrades.size(), 1);
    // Compared as one string, so the order of the parameters counts too. The device id is
    // "desktop-" plus the user id, and the title is percent-encoded as UTF-8: 设 becomes %E8%AE%BE
    // and 计 becomes %E8%AE%A1.
    EXPECT_EQ(upgrades[0].target,
              "/pellax-meeting/meeting?deviceId=desktop-u-1001&userId=u-1001&meetingId=m-42"
              "&clientRecordElapsedMs=95000&scheduleId=sch-7"
              "&scheduleTitle=Design%20review%20%E8%AE%BE%E8%AE%A1&recordingDeviceType=COMPUTER"
              "&recordingScene=MEETING&recordingDeviceName=Built-in%20Microphone");
    EXPECT_EQ(upgrades[0].header("X-Device-Id"), "desktop-u-1001");
    EXPECT_EQ(upgrades[0].header("x-user-token"), "tok-1");
    EXPECT_EQ(recorder->states, (std::vector<State> {State::connecting, State::connected}));
    ASSERT_TRUE(waitUntil([&] { return recorder->meetingIds.size() == 1; }));
    EXPECT_EQ(recorder->meetingIds[0].meetingId, u"m-42"_s) << "the server resumes the meeting named";
    EXPECT_TRUE(ws.canSendAudio());

    // A second connect while connected changes nothing, and turns reconnection back on.
    ws.cancelAutoReconnect();
    EXPECT_TRUE(connect());
    EXPECT_TRUE(ws.autoReconnectEnabled());
    // Still the single upgrade from the start, so the second connect was answered by the open
    // connection.
    EXPECT_EQ(gateway.requestsTo(u"/pellax-meeting/meeting"_s).size(), 1);
}

TEST_F(MeetingWsClientTest, SendsEveryRequestAsItsJsonFrame)
{
    signIn();
    ScopedFakeClock clock(QDateTime::fromMSecsSinceEpoch(1700000000000)); // no heartbeat in between
    MeetingWsClient &ws = makeClient();
    ws.sendPause(); // not connected: dropped without a word
    // A silent server accepts the connection but sends no meeting id, which holds the client in
    // the state of being connected yet not ready.
    session->setSilent(true);
    ASSERT_TRUE(connect());
    ws.sendMeetingTranslate(true, u"zh_CN"_s); // the session is not ready yet: dropped
    session->setSilent(false);
    session->sendEvent(u"BACK_MEETING_ID", {{u"meetingId"_s, u"m-1"_s}});
    // Requests that need a ready session are dropped until the id has been handled, so the sends
    // below must wait for it.
    ASSERT_TRUE(waitUntil([&] { return ws.sessionReady(); }));
    ws.sendAudioBase64(u"AAAA"_s);
    ws.sendPause();
    ws.sendResume();
    // The flag travels as the number 1 or 0, unlike the enabled flags below, which travel as
    // booleans.
    ws.sendStop(true);
    ws.sendStop(false);
    ws.sendMark(1500);
    // The speaker id is trimmed, and one that is blank after that is left out of the payload
    // instead of being sent empty.
    ws.sendSpeakerRename(u"seg-1"_s, u"  spk-2 "_s, u"Alice"_s);
    ws.sendSpeakerRename(u"seg-2"_s, u"   "_s, u"Bob"_s);
    // The target language is trimmed in the same way. It is left out when it is blank, and also
    // when translation is turned off, even though a language was given.
    ws.sendMeetingTranslate(true, u" en_US "_s);
    ws.sendMeetingTranslate(true, u"  "_s);
    ws.sendMeetingTranslate(false, u"en_US"_s);
    ws.sendRealtimeInterpret(true);
    ws.sendRealtimeInterpret(false);
    const std::vector<std::pair<QString, QJsonObject>> expected {
        {u"REQ_MEETING_AUDIO_DATA"_s, object(R"({"audioData":"AAAA"})")},
        {u"REQ_MEETING_PAUSE"_s, {}},
        {u"REQ_MEETING_RESUME"_s, {}},
        {u"REQ_MEETING_STOP"_s, object(R"({"needSave":1})")},
        {u"REQ_MEETING_STOP"_s, object(R"({"needSave":0})")},
        {u"REQ_MEETING_MARK"_s, object(R"({"offsetMs":1500})")},
        {u"REQ_MEETING_SPEAKER_RENAME"_s, object(R"({"segmentId":"seg-1","speakerId":"spk-2","speakerName":"Alice"})")},
        {u"REQ_MEETING_SPEAKER_RENAME"_s, object(R"({"segmentId":"seg-2","speakerName":"Bob"})")},
        {u"REQ_MEETING_TRANSLATE"_s, object(R"({"enabled":true,"targetLanguage":"en_US"})")},
        {u"REQ_MEETING_TRANSLATE"_s, object(R"({"enabled":true})")},
        {u"REQ_MEETING_TRANSLATE"_s, object(R"({"enabled":false})")},
        {u"REQ_MEETING_REALTIME_INTERPRET"_s, object(R"({"enabled":true})")},
        {u"REQ_MEETING_REALTIME_INTERPRET"_s, object(R"({"enabled":false})")},
    };
    // Thirteen frames are expected. Had the early pause or translate request gone out after all,
    // it would come first and shift the comparison below.
    ASSERT_TRUE(waitUntil([&] { return session->frames().size() == qsizetype(expected.size()); }));
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first.toStdString());
        const QJsonObject &frame = session->frames()[qsizetype(i)];
        // QJsonObject returns its keys sorted, so this shows that the frame has these two keys and
        // no others.
        EXPECT_EQ(frame.keys(), (QStringList {u"event"_s, u"payload"_s}));
        EXPECT_EQ(frame.value("event"_L1).toString(), expected[i].first);
        EXPECT_EQ(frame.value("payload"_L1).toObject(), (QJsonObject {{u"pdata"_s, expected[i].second}}));
    }
    // Comparing parsed objects hides spacing and key order, so the first frame is also checked as
    // the exact text on the wire.
    const std::vector<WebSocketMessage> raw = gateway.webSocketMessages(u"/pellax-meeting/meeting"_s);
    ASSERT_FALSE(raw.empty());
    EXPECT_EQ(raw.front().text(), uR"({"event":"REQ_MEETING_AUDIO_DATA","payload":{"pdata":{"audioData":"AAAA"}}})"_s);
    EXPECT_TRUE(recorder->errors.empty());
}

TEST_F(MeetingWsClientTest, TheHeartbeatCarriesTheClockEveryFiveSeconds)
{
    signIn();
    ScopedFakeClock clock(QDateTime::fromMSecsSinceEpoch(1700000000000));
    makeClient();
    connectReady();
    clock->advance(5s);
    ASSERT_TRUE(waitUntil([&] { return session->requestsOf(u"REQ_HEARTBEAT").size() == 1; }));
    // The start time of the clock plus 5000 ms.
    EXPECT_EQ(session->requestsOf(u"REQ_HEARTBEAT")[0], (QJsonObject {{u"timestamp"_s, qint64(1700000005000)}}));
    clock->advance(5s);
    ASSERT_TRUE(waitUntil([&] { return session->requestsOf(u"REQ_HEARTBEAT").size() == 2; }));
    EXPECT_EQ(session->requestsOf(u"REQ_HEARTBEAT")[1].value("timestamp"_L1).toInteger(), 1700000010000);
    // The answers keep the connection alive past the watchdog's limit.
    clock->advance(30s);
    // Two heartbeats so far and one for each five seconds of the thirty make 2 + 6 = 8. Thirty
    // seconds is twice the watchdog's limit, so without the answers the connection would have been
    // given up.
    ASSERT_TRUE(waitUntil([&] { return session->requestsOf(u"REQ_HEARTBEAT").size() == 8; }));
    EXPECT_EQ(client->state(), State::connected);
    EXPECT_TRUE(recorder->errors.empty());
}

// Sends one event after another without waiting and checks the results at the end. Flags arrive
// both as booleans and as 0 or 1, and some numbers arrive as strings; the typed payloads must come
// out the same either way.
TEST_F(MeetingWsClientTest, DecodesEveryInboundEventToItsTypedPayload)
{
    signIn();
    makeClient();
    connectReady();
    // A start time in seconds is turned into a clock text: "65" is one minute and five seconds, so
    // 01:05.
    session->sendEvent(u"BACK_MEETING_ASR_TEXT", object(R"({"segmentId":"s1","isEnd":0,"segmentStartTime":"65",
        "isMark":true,"fixedText":"Hello","tmpText":" wor","speakerId":"spk-1","speakerName":"Speaker 1"})"));
    // 3723 seconds are 3600 + 120 + 3, which gives 01:02:03; the hours appear because they are not
    // zero.
    session->sendEvent(u"BACK_MEETING_SEGMENT_COMPLETE", object(R"({"segmentId":"s1","text":"Hello world",
        "speakerId":"spk-1","speakerName":"Speaker 1","speakerAvatar":"https://a/x.png","speakerAvatarInitial":"S",
        "segmentStartTime":"3723","isMark":1})"));
    session->sendEvent(u"BACK_MEETING_STOP_ACK", object(R"({"status":"success","message":"saved","meetingId":"m",
        "segmentCount":3})"));
    // Sent raw because the event has no payload key at all, and it must still count as an
    // acknowledgement.
    session->sendRaw(uR"({"event":"BACK_MEETING_PAUSE_ACK"})"_s);
    session->sendEvent(u"BACK_MEETING_RESUME_ACK", {});
    session->sendEvent(u"BACK_MEETING_MARK_ACK", object(R"({"status":"failed","message":"too many","markId":"k1"})"));
    // The status says success, yet the code alone is enough for isQuotaExhausted to be true.
    session->sendEvent(u"BACK_MEETING_REALTIME_INTERPRET_ACK",
                       object(R"({"enabled":1,"status":"success","code":"INTERPRETATIONS_TIMES_FINISH"})"));
    // The offset is a string here and must become the number 1500. The start time is already split
    // by colons; "0:1:5" loses its zero hour and is padded to 01:05.
    session->sendEvent(u"BACK_MEETING_REALTIME_INTERPRET", object(R"({"blockId":"b1","offsetMs":"1500",
        "segmentStartTime":"0:1:5","content":"你好","streaming":true,"isEnd":0,"segmentIds":["s1","s2"]})"));
    session->sendEvent(u"BACK_MEETING_TRANSLATE_ACK",
                       object(R"({"enabled":true,"targetLanguage":"zh_CN","status":"success"})"));
    session->sendEvent(u"BACK_MEETING_SEGMENT_TRANSLATE", object(R"({"segmentId":"s1","targetLanguage":"zh_CN",
        "translatedText":"你好世界","isEnd":true,"startTime":0,"endTime":1200})"));
    session->sendEvent(u"BACK_MEETING_SPEAKER_RENAME_ACK", object(R"({"status":"failed","code":"SEGMENT_NOT_PERSISTED",
        "message":"later","speakerId":"spk-1","speakerName":"Ann","segmentId":"s1","meetingId":"m"})"));
    session->sendEvent(u"BACK_MEETING_CLOUD_SYNC_STATUS", object(R"({"cloudSyncPaused":true,"storageMode":"LOCAL"})"));
    session->sendEvent(u"BACK_HEARTBEAT", {});
    session->sendEvent(u"BACK_SOMETHING_NEW", object(R"({"x":1})"));
    // A different envelope: the name is under eventType, the fields sit directly in payload
    // without pdata, and they are called errorCode and errorMessage. All of this must decode like
    // the usual form.
    session->sendRaw(
        uR"({"eventType":"BACK_ERROR","payload":{"errorCode":"POINTS_NOT_ENOUGH","errorMessage":"no points"}})"_s);
    // The error event was sent last, so once it has arrived the events before it have been handled
    // and the lists can be read.
    ASSERT_TRUE(waitUntil([&] { return recorder->backErrors.size() == 1; }));

    ASSERT_EQ(recorder->asr.size(), 1u);
    const BackMeetingAsrTextData &asr = recorder->asr[0];
    EXPECT_EQ(asr.segmentId, u"s1"_s);
    EXPECT_FALSE(asr.isEnd);
    EXPECT_EQ(asr.segmentStartTime, u"01:05"_s);
    EXPECT_TRUE(asr.isMark);
    EXPECT_EQ(asr.fixedText, u"Hello"_s);
    EXPECT_EQ(asr.tmpText, u" wor"_s);
    EXPECT_EQ(asr.speakerId, u"spk-1"_s);
    EXPECT_EQ(asr.speakerName, u"Speaker 1"_s);

    ASSERT_EQ(recorder->completed.size(), 1u);
    const BackMeetingSegmentCompleteData &done = recorder->completed[0];
    EXPECT_EQ(done.text, u"Hello world"_s);
    EXPECT_EQ(done.speakerAvatar, u"https://a/x.png"_s);
    EXPECT_EQ(done.speakerAvatarInitial, u"S"_s);
    EXPECT_EQ(done.segmentStartTime, u"01:02:03"_s);
    EXPECT_TRUE(done.isMark);

    ASSERT_EQ(recorder->stopAcks.size(), 1u);
    EXPECT_TRUE(recorder->stopAcks[0].isSuccess());
    EXPECT_EQ(recorder->stopAcks[0].message, u"saved"_s);
    EXPECT_EQ(recorder->pauseAcks, 1) << "a pause ack needs no payload";
    EXPECT_EQ(recorder->resumeAcks, 1);
    ASSERT_EQ(recorder->markAcks.size(), 1u);
    EXPECT_FALSE(recorder->markAcks[0].isSuccess());
    EXPECT_EQ(recorder->markAcks[0].message, u"too many"_s);
    ASSERT_EQ(recorder->interpretAcks.size(), 1u);
    EXPECT_TRUE(recorder->interpretAcks[0].enabled);
    EXPECT_TRUE(recorder->interpretAcks[0].isQuotaExhausted());
    ASSERT_EQ(recorder->interpretPackets.size(), 1u);
    const BackMeetingRealtimeInterpretData &packet = recorder->interpretPackets[0];
    EXPECT_EQ(packet.blockId, u"b1"_s);
    EXPECT_EQ(packet.offsetMs, 1500);
    EXPECT_EQ(packet.segmentStartTime, u"01:05"_s);
    EXPECT_EQ(packet.content, u"你好"_s);
    EXPECT_TRUE(packet.streaming);
    EXPECT_FALSE(packet.isEnd);
    EXPECT_EQ(packet.segmentIds, (QStringList {u"s1"_s, u"s2"_s}));
    ASSERT_EQ(recorder->translateAcks.size(), 1u);
    EXPECT_TRUE(recorder->translateAcks[0].isSuccess());
    EXPECT_EQ(recorder->translateAcks[0].targetLanguage, u"zh_CN"_s);
    ASSERT_EQ(recorder->translations.size(), 1u);
    EXPECT_EQ(recorder->translations[0].translatedText, u"你好世界"_s);
    EXPECT_TRUE(recorder->translations[0].isEnd);
    EXPECT_FALSE(recorder->translations[0].isError());
    ASSERT_EQ(recorder->renameAcks.size(), 1u);
    EXPECT_TRUE(recorder->renameAcks[0].isSegmentNotPersisted());
    EXPECT_EQ(recorder->renameAcks[0].speakerName, u"Ann"_s);
    EXPECT_EQ(recorder->backErrors[0].code, u"POINTS_NOT_ENOUGH"_s);
    EXPECT_EQ(recorder->backErrors[0].message, u"no points"_s);
    EXPECT_TRUE(recorder->backErrors[0].isPointsNotEnough());
    EXPECT_EQ(recorder->meetingIds.size(), 1u) << "the opening meeting id only";
    EXPECT_TRUE(recorder->errors.empty()) << "heartbeats, cloud-sync news and unknown names are no errors";
}

TEST_F(MeetingWsClientTest, MalformedFramesAreReportedAndSkipped)
{
    signIn();
    session->setSilent(true); // no meeting id yet: this test sends its own
    makeClient();
    ASSERT_TRUE(connect());
    session->setSilent(false);
    // Beyond missing ids and broken JSON, the list holds wrong types. An event name of 42 is
    // malformed even though a usable eventType stands beside it. A numeric segmentId and a
    // segmentCount given as a string are refused as well, whereas offsetMs may be a string.
    const QStringList malformed {
        uR"({"event":"BACK_MEETING_ID","payload":{}})"_s, // no id
        uR"({"event":"BACK_MEETING_ID"})"_s,
        u"{not json"_s,
        u"[1,2]"_s,
        uR"({"event":42,"eventType":"BACK_MEETING_PAUSE_ACK"})"_s,
        uR"({"event":"BACK_MEETING_ASR_TEXT","payload":{"pdata":{"segmentId":42}}})"_s,
        uR"({"event":"BACK_MEETING_STOP_ACK","payload":{"pdata":{"status":"success","segmentCount":"2"}}})"_s,
    };
    for (const QString &text : malformed)
        session->sendRaw(text);
    // A binary message and a JSON null are passed over without an error; the count below includes
    // just the texts in the list.
    session->sendBinary("\x01\x02");
    session->sendRaw(u"null"_s);
    // Marks the end of the input: once it is acknowledged, the frames before it have been handled.
    session->sendEvent(u"BACK_MEETING_RESUME_ACK", {});
    ASSERT_TRUE(waitUntil([&] { return recorder->resumeAcks == 1; }));

    ASSERT_EQ(recorder->errors.size(), size_t(malformed.size()));
    for (const MeetingWsError &error : recorder->errors) {
        SCOPED_TRACE(error.message.toStdString());
        EXPECT_EQ(error.kind, MeetingWsError::Kind::malformedFrame);
        // A malformed frame is no connection failure, so its kind is unknown and it has no HTTP
        // status.
        EXPECT_EQ(error.failure(), (WebSocketConnectFailureInfo {u"unknown"_s, {}}));
    }
    EXPECT_TRUE(recorder->meetingIds.empty()) << "an event without an id gives none";
    EXPECT_TRUE(recorder->asr.empty());
    EXPECT_TRUE(recorder->stopAcks.empty()) << "that stop is never acknowledged";
    EXPECT_EQ(recorder->pauseAcks, 0);
    EXPECT_EQ(client->state(), State::connected) << "a bad frame does not end the session";
}

TEST_F(MeetingWsClientTest, AMeetingIdWithoutABodyLeavesTheSessionNotReady)
{
    signIn();
    // With the clock standing still no heartbeat is sent, so the frames counted at the end come
    // from the calls below.
    ScopedFakeClock clock;
    session->setSilent(true);
    makeClient();
    ASSERT_TRUE(connect());
    session->setSilent(false);
    session->sendRaw(uR"({"event":"BACK_MEETING_ID"})"_s);
    session->sendEvent(u"BACK_MEETING_RESUME_ACK", {});
    ASSERT_TRUE(waitUntil([&] { return recorder->resumeAcks == 1; }));
    EXPECT_FALSE(client->sessionReady());
    EXPECT_FALSE(client->canSendAudio());
    EXPECT_TRUE(recorder->meetingIds.empty());
    // Needs a ready session and is dropped. If it were sent, it would be the first frame the
    // server records, ahead of the rename.
    client->sendRealtimeInterpret(true);
    client->sendSpeakerRename(u"s"_s, {}, u"N"_s); // needs only the connection
    ASSERT_TRUE(waitUntil([&] { return session->frames().size() == 1; }));
    EXPECT_EQ(session->frames()[0].value("event"_L1).toString(), u"REQ_MEETING_SPEAKER_RENAME"_s);
}

TEST_F(MeetingWsClientTest, FifteenSecondsOfSilenceEndInTheWatchdogErrorAndAReconnectThreeSecondsLater)
{
    signIn();
    ScopedFakeClock clock;
    ScopedLogCapture log;
    // The silent server does not answer heartbeats either, so nothing but the frame sent below can
    // hold off the watchdog.
    session->setSilent(true);
    makeClient();
    ASSERT_TRUE(connect());

    // A frame of any content within the limit keeps the connection.
    clock->advance(10s);
    session->sendRaw(uR"({"event":"BACK_MEETING_RESUME_ACK"})"_s);
    // The frame has to be received before the clock moves on, because the watchdog counts its 15
    // seconds from the moment of receipt.
    ASSERT_TRUE(waitUntil([&] { return recorder->resumeAcks == 1; }));
    clock->advance(10s);
    EXPECT_TRUE(recorder->errors.empty()) << "10 s since the last frame";
    clock->advance(5s - 1ms);
    EXPECT_TRUE(recorder->errors.empty()) << "just short of 15 s of silence";
    // Now 25 s after connecting and exactly 15 s after the frame at 10 s. The timeout fires inside
    // the advance, so the checks that follow need no wait.
    clock->advance(1ms);
    ASSERT_EQ(recorder->errors.size(), 1u);
    EXPECT_EQ(recorder->errors[0].kind, MeetingWsError::Kind::watchdogTimeout);
    EXPECT_EQ(recorder->errors[0].message, u"WebSocket inbound watchdog timeout: 15s"_s);
    EXPECT_EQ(recorder->errors[0].failure(), (WebSocketConnectFailureInfo {u"network"_s, {}}));
    EXPECT_EQ(client->state(), State::error);
    EXPECT_TRUE(client->isReconnectPending());
    EXPECT_EQ(session->sessionCount(), 1);

    // The server has to speak again before the reconnect, or the new session would never get the
    // id that makes it ready.
    session->setSilent(false);
    clock->advance(3s - 1ms);
    EXPECT_EQ(gateway.requestsTo(u"/pellax-meeting/meeting"_s).size(), 1) << "not before 3 s";
    clock->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return client->state() == State::connected && client->sessionReady(); }));
    EXPECT_EQ(session->sessionCount(), 2);
    // The client goes from error straight to connecting; it does not pass through closed on its
    // way to a reconnect.
    EXPECT_EQ(
        recorder->states,
        (std::vector<State> {State::connecting, State::connected, State::error, State::connecting, State::connected}));
    EXPECT_FALSE(log.contains(LogLevel::Warning, u"WS_MEETING", u"reconnect"));
}

TEST_F(MeetingWsClientTest, AMalformedFrameFeedsTheWatchdogToo)
{
    signIn();
    ScopedFakeClock clock;
    session->setSilent(true);
    makeClient();
    ASSERT_TRUE(connect());
    clock->advance(10s);
    session->sendRaw(u"{not json"_s);
    // Waiting for the error shows that the bad frame was read at 10 s, before the clock moves on.
    // The limit then falls at 25 s and not at 15 s.
    ASSERT_TRUE(waitUntil([&] { return recorder->errors.size() == 1; }));
    EXPECT_EQ(recorder->errors[0].kind, MeetingWsError::Kind::malformedFrame);
    clock->advance(15s - 1ms);
    EXPECT_EQ(recorder->errors.size(), 1u) << "the server was heard within the limit";
    clock->advance(1ms);
    ASSERT_EQ(recorder->errors.size(), 2u);
    EXPECT_EQ(recorder->errors[1].kind, MeetingWsError::Kind::watchdogTimeout);
}

TEST_F(MeetingWsClientTest, AUserCloseNeverReconnects)
{
    signIn();
    ScopedFakeClock clock;
    makeClient();
    connectReady();
    // Closing by request ends in closed, whereas a lost connection ends in error with a reconnect
    // pending.
    EXPECT_TRUE(test::waitFor(client->disconnect()));
    EXPECT_EQ(client->state(), State::closed);
    EXPECT_FALSE(client->sessionReady());
    ASSERT_TRUE(waitUntil([&] { return !session->isOpen(); }));
    const QList<WebSocketSessionRecord> sessions = gateway.webSocketSessions();
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions[0].closeCode, 1000) << "closed with a close frame";

    // Far beyond the three seconds after which a lost connection would be opened again.
    clock->advance(10min);
    EXPECT_EQ(session->sessionCount(), 1);
    EXPECT_EQ(client->state(), State::closed);
    EXPECT_TRUE(recorder->errors.empty());
    EXPECT_EQ(clock->activeTimerCount(), 0) << "no heartbeat, watchdog or reconnect runs";
    client->sendPause();
    // Gives a frame that was wrongly sent the chance to reach the server before the check that
    // there is none.
    QCoreApplication::processEvents();
    EXPECT_TRUE(session->frames().isEmpty());

    // A later connect starts again from closed.
    ASSERT_TRUE(connect());
    EXPECT_EQ(session->sessionCount(), 2);
    // dispose, like disconnect, leaves the client closed for good: ten more minutes bring no third
    // session.
    client->dispose();
    EXPECT_EQ(client->state(), State::closed);
    clock->advance(10min);
    EXPECT_EQ(session->sessionCount(), 2);
}

TEST_F(MeetingWsClientTest, ADroppedSocketIsReportedAndReconnected)
{
    signIn();
    ScopedFakeClock clock;
    makeClient();
    connectReady();
    session->dropConnection();
    ASSERT_TRUE(waitUntil([&] { return client->state() == State::error; }));
    EXPECT_TRUE(client->isReconnectPending());
    EXPECT_FALSE(client->sessionReady());
    // How many errors a dropped socket raises is left open, possibly none; those that do come must
    // be stream errors of the network kind.
    for (const MeetingWsError &error : recorder->errors) {
        EXPECT_EQ(error.kind, MeetingWsError::Kind::streamError);
        EXPECT_EQ(error.failure().kind, u"network"_s);
    }
    clock->advance(3s);
    ASSERT_TRUE(waitUntil([&] { return client->sessionReady(); }));
    EXPECT_EQ(session->sessionCount(), 2);
}

TEST_F(MeetingWsClientTest, AListenerThatTurnsReconnectionOffOnTheLossGetsNone)
{
    signIn();
    ScopedFakeClock clock;
    ScopedLogCapture log;
    makeClient();
    connectReady();
    // The cancel runs inside the client's own state signal, while it is still dealing with the
    // loss. Whatever the client does after the signal must not schedule a reconnect that the
    // listener has just refused.
    QObject::connect(client.get(), &MeetingWsClient::connectionStateChanged, &recorder->context, [this](State state) {
        if (state == State::error)
            client->cancelAutoReconnect();
    });
    // 1001 is the close code for an endpoint that is going away. The server starts this close, so
    // without the listener a reconnect would follow.
    session->closeSession(1001, u"going away"_s);
    ASSERT_TRUE(waitUntil([&] { return client->state() == State::error; }));
    EXPECT_FALSE(client->isReconnectPending());
    clock->advance(5min);
    EXPECT_EQ(session->sessionCount(), 1);
    EXPECT_TRUE(log.contains(LogLevel::Info, u"WS_MEETING",
                             u"transport closed code=1001 reason=going away userInitiated=false"));
}

TEST_F(MeetingWsClientTest, AClearedListenerHearsNothingMore)
{
    signIn();
    ScopedFakeClock clock;
    makeClient();
    connectReady();
    // Connecting has already been recorded, so the test checks that the number of states does not
    // grow instead of expecting an empty list.
    const size_t states = recorder->states.size();
    client->clearListener();
    session->sendEvent(u"BACK_ERROR", {{u"code"_s, u"ASR_ERROR"_s}});
    session->sendRaw(u"{broken"_s);
    session->dropConnection();
    // The client is asked directly, since the recorder no longer hears of state changes.
    ASSERT_TRUE(waitUntil([&] { return client->state() == State::error; }));
    EXPECT_EQ(recorder->states.size(), states);
    EXPECT_TRUE(recorder->errors.empty());
    EXPECT_TRUE(recorder->backErrors.empty());
    EXPECT_TRUE(client->isReconnectPending()) << "the client itself carries on until it is closed";
    client->dispose();
    EXPECT_FALSE(client->isReconnectPending());
}

TEST_F(MeetingWsClientTest, RefusedHandshakesAndSocketErrorsMapToFailureKinds)
{
    signIn();
    makeClient();
    struct Case {
        const char *name;
        int status;
        WebSocketConnectFailureInfo expected;
    };
    // The status decides the kind: 401 and 403 mean auth, 503 means service, and 404 is a plain
    // handshake failure. The status itself is kept in the result.
    for (const Case &row : std::vector<Case> {{"401", 401, {u"auth"_s, 401}},
                                              {"403", 403, {u"auth"_s, 403}},
                                              {"503", 503, {u"service"_s, 503}},
                                              {"404", 404, {u"handshake"_s, 404}}}) {
        SCOPED_TRACE(row.name);
        // Each row expects exactly one error, so those of the row before must go.
        recorder->errors.clear();
        session->refuseHandshakes(row.status, 1);
        // No retry is scheduled, which would otherwise open a connection of its own while a later
        // row is running.
        EXPECT_FALSE(connect({.scheduleReconnectOnFailure = false}));
        ASSERT_EQ(recorder->errors.size(), 1u);
        EXPECT_EQ(recorder->errors[0].kind, MeetingWsError::Kind::connectFailed);
        EXPECT_EQ(recorder->errors[0].failure(), row.expected);
        EXPECT_EQ(client->state(), State::error);
        EXPECT_FALSE(client->isReconnectPending());
    }
    EXPECT_EQ(session->refusedCount(), 4);
    EXPECT_EQ(session->sessionCount(), 0);

    // Errors that never had a handshake, by what Qt says went wrong.
    struct ErrorCase {
        const char *name;
        MeetingWsError error;
        QString kind;
    };
    // Builds the error by hand, since failure() works from the fields of the error alone and needs
    // no connection.
    const auto withSocketError = [](MeetingWsError::Kind kind, QAbstractSocket::SocketError code) {
        MeetingWsError error;
        error.kind = kind;
        error.transport.socketError = code;
        return error;
    };
    MeetingWsError watchdog;
    watchdog.kind = MeetingWsError::Kind::watchdogTimeout;
    watchdog.transport.reason = WebSocketConnectError::Reason::timedOut;
    MeetingWsError noSession;
    noSession.transport.reason = WebSocketConnectError::Reason::missingUserSession;
    // Two rows share the kind connectFailed and differ in the socket error: an unknown host counts
    // as network, a failed TLS handshake as unknown. The watchdog row has no socket error, and the
    // last row is auth because no user session was there to connect with.
    const std::vector<ErrorCase> errors {
        {"stream reset", withSocketError(MeetingWsError::Kind::streamError, QAbstractSocket::RemoteHostClosedError),
         u"network"_s},
        {"stream timed out", withSocketError(MeetingWsError::Kind::streamError, QAbstractSocket::SocketTimeoutError),
         u"network"_s},
        {"host not found", withSocketError(MeetingWsError::Kind::connectFailed, QAbstractSocket::HostNotFoundError),
         u"network"_s},
        {"tls", withSocketError(MeetingWsError::Kind::connectFailed, QAbstractSocket::SslHandshakeFailedError),
         u"unknown"_s},
        {"malformed", withSocketError(MeetingWsError::Kind::malformedFrame, QAbstractSocket::UnknownSocketError),
         u"unknown"_s},
        {"watchdog", watchdog, u"network"_s},
        {"no session", noSession, u"auth"_s},
    };
    for (const ErrorCase &row : errors) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.error.failure().kind, row.kind);
        EXPECT_FALSE(row.error.failure().statusCode.has_value());
    }
    EXPECT_EQ((WebSocketConnectFailureInfo {u"auth"_s, 401}).toLogLine(), u"kind=auth httpStatus=401"_s);
    // Without a status the httpStatus part is left out, not printed empty.
    EXPECT_EQ((WebSocketConnectFailureInfo {u"network"_s, {}}).toLogLine(), u"kind=network"_s);
}

TEST_F(MeetingWsClientTest, AFailedConnectRetriesAfterThreeSeconds)
{
    signIn();
    ScopedFakeClock clock;
    makeClient();
    // One handshake is refused, so the retry gets through.
    session->refuseHandshakes(503, 1);
    // Connects with the default options, which schedule a retry after a failure.
    EXPECT_FALSE(connect());
    EXPECT_EQ(client->state(), State::error);
    ASSERT_TRUE(client->isReconnectPending());
    clock->advance(3s);
    ASSERT_TRUE(waitUntil([&] { return client->sessionReady(); }));
    // The refused attempt and the retry.
    EXPECT_EQ(gateway.requestsTo(u"/pellax-meeting/meeting"_s).size(), 2);
}

TEST_F(MeetingWsClientTest, ADisconnectWhileConnectingWins)
{
    signIn();
    makeClient();
    // Started without waiting for its result, so that the calls below meet a connect that is still
    // under way.
    const auto connecting = startTask(client->connect());
    EXPECT_EQ(client->state(), State::connecting);
    // The fallback is true here, so a wait that runs out fails the check instead of passing for
    // the expected false.
    EXPECT_FALSE(test::waitFor(client->connect()).value_or(true)) << "a second connect yields false at once";
    EXPECT_TRUE(test::waitFor(client->disconnect()));
    ASSERT_TRUE(waitUntil([&] { return connecting->has_value(); }));
    // The first connect must still finish, and with false. The outer star reaches the optional
    // result and the inner one its value.
    EXPECT_FALSE(**connecting);
    EXPECT_EQ(client->state(), State::closed);
    EXPECT_TRUE(waitUntil([&] { return !session->isOpen(); })) << "a socket that opened late is closed";
}

TEST_F(MeetingWsClientTest, LateAcknowledgementsArriveWhenTheServerSendsThem)
{
    signIn();
    ScopedFakeClock clock;
    makeClient();
    connectReady();
    session->holdAcks(true);
    client->sendPause();
    client->sendMark(3200);
    client->sendStop(true);
    // All three requests must have reached the server before the release, or an acknowledgement
    // might not yet be among those held back.
    ASSERT_TRUE(waitUntil([&] { return session->frames().size() == 3; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder->pauseAcks, 0);
    EXPECT_TRUE(recorder->markAcks.empty());
    session->releaseAcks();
    // The stop was requested last and is acknowledged last, so the pause and mark acknowledgements
    // are in by then.
    ASSERT_TRUE(waitUntil([&] { return recorder->stopAcks.size() == 1; }));
    EXPECT_EQ(recorder->pauseAcks, 1);
    ASSERT_EQ(recorder->markAcks.size(), 1u);
    EXPECT_TRUE(recorder->markAcks[0].isSuccess());
    EXPECT_TRUE(recorder->stopAcks[0].isSuccess());
}

TEST_F(MeetingWsClientTest, TheDemoSessionTranscribesTheAudioItHears)
{
    // Replaces the plain session from SetUp. This has to happen before the client connects, so
    // that it meets the demo session.
    session = std::make_unique<FakeMeetingSession>(gateway, FakeMeetingSession::Options {.demo = true});
    signIn();
    makeClient();
    connectReady();
    client->sendMeetingTranslate(true, u"zh_CN"_s);
    // Translation must be on before the audio starts, or the first line could finish without being
    // translated.
    ASSERT_TRUE(waitUntil([&] { return recorder->translateAcks.size() == 1; }));
    const FakeMeetingSession::Line &first = FakeMeetingSession::conversation()[0];
    // 10240 zero bytes for 320 ms are 32 bytes per millisecond, so the twenty frames below stand
    // for 6.4 seconds. What the audio contains does not matter: the demo session answers with its
    // prepared lines.
    const QString frame = QString::fromLatin1(QByteArray(10240, '\0').toBase64());
    // 320 ms a frame: the first line, its pause and the start of the second.
    for (int i = 0; i < 20; ++i)
        client->sendAudioBase64(frame);
    ASSERT_TRUE(waitUntil([&] { return recorder->translations.size() == 1; }));

    // Partial texts of the second line may already be in the list, so those of seg-1 are picked
    // out first.
    std::vector<BackMeetingAsrTextData> firstLine;
    std::copy_if(recorder->asr.begin(), recorder->asr.end(), std::back_inserter(firstLine),
                 [](const BackMeetingAsrTextData &data) { return data.segmentId == u"seg-1"_s; });
    // At least two partial texts and the final one, so that there is some growth to compare.
    ASSERT_GE(firstLine.size(), 3u);
    // Starting from zero also requires the first partial text not to be empty.
    qsizetype previous = 0;
    for (size_t i = 0; i + 1 < firstLine.size(); ++i) {
        EXPECT_FALSE(firstLine[i].isEnd);
        EXPECT_GT(firstLine[i].tmpText.size(), previous) << "partial texts grow";
        previous = firstLine[i].tmpText.size();
        EXPECT_TRUE(first.text.startsWith(firstLine[i].tmpText));
    }
    EXPECT_TRUE(firstLine.back().isEnd);
    EXPECT_EQ(firstLine.back().fixedText, first.text);
    ASSERT_EQ(recorder->completed.size(), 1u);
    EXPECT_EQ(recorder->completed[0].segmentId, u"seg-1"_s);
    EXPECT_EQ(recorder->completed[0].text, first.text);
    EXPECT_EQ(recorder->completed[0].speakerName, u"Speaker 1"_s);
    EXPECT_EQ(recorder->completed[0].segmentStartTime, u"00:00"_s);
    EXPECT_EQ(recorder->translations[0].segmentId, u"seg-1"_s);
    EXPECT_EQ(recorder->translations[0].translatedText, first.translation);
    EXPECT_TRUE(recorder->errors.empty());

    // A rename names the speaker's later segments.
    client->sendSpeakerRename(u"seg-1"_s, u"spk-2"_s, u"Bob"_s);
    ASSERT_TRUE(waitUntil([&] { return recorder->renameAcks.size() == 1; }));
    EXPECT_TRUE(recorder->renameAcks[0].isSuccess());
    // Another 30 x 320 ms = 9.6 seconds of audio, enough to finish the second line. Further lines
    // may finish too, so the wait accepts two or more.
    for (int i = 0; i < 30; ++i)
        client->sendAudioBase64(frame);
    ASSERT_TRUE(waitUntil([&] { return recorder->completed.size() >= 2; }));
    EXPECT_EQ(recorder->completed[1].speakerName, u"Bob"_s);
    EXPECT_NE(recorder->completed[1].segmentStartTime, u"00:00"_s);
}

} // namespace
} // namespace nolk::test
