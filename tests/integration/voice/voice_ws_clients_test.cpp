/*
 * Runs the speech recognition and read-aloud WebSocket clients against a fake voice gateway, with
 * time under the tests' control. A typical test signs in, connects a client, lets the gateway
 * answer by itself or pushes messages by hand, then compares what the listener heard with what the
 * gateway recorded. Socket traffic needs the event loop to turn, while timeouts and heartbeats
 * need the fake clock to move, so the tests wait for a message to arrive before they advance the
 * time. Listeners collect results in arrival order, which lets a test check order as well as
 * content.
 */
#include "app/services/audio/capture/audio_recorder_service.h"
#include "app/services/audio/playback/common_tts_ws_client.h"
#include "app/services/auth/auth_service.h"
#include "app/services/chat/asr_ws_client.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_audio_recorder.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_gateway/settings/fake_gateway_voice.h"
#include "tests/support/network/network_test_fixture.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// Shared by both client suites through aliases. The clock is a member, so it is already in place
// when SetUp builds the services and when a test later creates its client.
class VoiceWsClientTest : public NetworkTestFixture {
protected:
    void SetUp() override
    {
        NetworkTestFixture::SetUp();
        useGatewayDeployment();
        // Built on the gateway, so the base SetUp has to run first.
        voice = std::make_unique<FakeVoiceGateway>(gateway);
        auth = std::make_shared<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro));
    }
    void TearDown() override
    {
        // The reverse of SetUp: the voice fake holds on to the gateway's routes and goes before
        // the base class takes its network parts down.
        voice.reset();
        NetworkTestFixture::TearDown();
    }
    // A failed assertion here leaves this helper but not the calling test. The default user id
    // reappears in the expected device id, desktop-u-2001.
    void signIn(const QString &userId = u"u-2001"_s) { ASSERT_TRUE(signInStoredSession(*auth, userId)); }

    // Runs the loop with the fake clock moving `step` a turn until `done`.
    bool advanceUntil(const std::function<bool()> &done, std::chrono::milliseconds step = 20ms)
    {
        return waitUntil([&] {
            // Checked before the clock moves, so a condition that already holds costs no fake
            // time; checked again after the step, so its effect can end the wait in the same turn.
            if (done())
                return true;
            clock->advance(step);
            return done();
        });
    }

    // Declared first, so it is destroyed after the gateway fake and the auth service.
    ScopedFakeClock clock;
    std::unique_ptr<FakeVoiceGateway> voice;
    std::shared_ptr<AuthService> auth;
};

// Voice input --------------------------------------------------------------------

struct AsrHeard final : AsrWsListener {
    void onAsrResult(const AsrResultData &result) override { results.push_back(result); }
    void onVadTimeout() override { ++vadTimeouts; }
    void onError(const QString &message) override { errors.append(message); }

    // One entry per callback, so an index is also the position in the server's sequence.
    std::vector<AsrResultData> results;
    int vadTimeouts = 0;
    QStringList errors;
};

using AsrWsClientTest = VoiceWsClientTest;

TEST_F(AsrWsClientTest, AScriptedMicrophoneGivesPartialAndFinalTexts)
{
    signIn();
    voice->setAsrWords({u"今天"_s, u"天气"_s, u"很好"_s});
    AsrHeard heard;
    AsrWsClient client(auth, &heard);
    // The wait yields an optional, so a connect that never finishes compares unequal to true and
    // fails here too.
    ASSERT_EQ(test::waitFor(client.connect()), true);
    EXPECT_EQ(client.state(), AsrWsState::configured);
    const QList<QJsonObject> config = voice->asrRequestsOf(u"REQ_ASR_CONFIG");
    ASSERT_EQ(config.size(), 1);
    // QJsonObject keeps its keys sorted, so the compact text can be compared as a whole whatever
    // order the keys were sent in.
    EXPECT_EQ(QJsonDocument(config.first()).toJson(QJsonDocument::Compact),
              R"({"language":"chinese","platform":0,"type":"pcm","vadTimeoutEnabled":true})");
    const QList<RecordedRequest> upgrades = gateway.requestsTo(FakeVoiceGateway::kAsrPath.toString());
    ASSERT_EQ(upgrades.size(), 1);
    EXPECT_EQ(upgrades.first().header("X-Device-Id"), "desktop-u-2001");
    // Speech input identifies the device in the header alone; the read-aloud client also puts it
    // in the query.
    EXPECT_TRUE(upgrades.first().query.isEmpty());

    // The microphone: the recorder service's 320 ms frames of a spoken tone.
    std::shared_ptr<FakeAudioRecorderScript> script = installFakeAudioRecorders();
    // Each index moves the tone on by bytes / 2, one step for every two bytes. With 10240 bytes,
    // index 2 starts at 10240, so neighbouring frames join without a jump.
    script->source = [](qint64 index, qsizetype bytes) { return fakeAudioTone(index * (bytes / 2), bytes, 300, 8000); };
    AudioRecorderService recorder;
    recorder.setOnAudioFrame([&](const QString &base64, int) { client.sendAudio(base64); });
    // Started as a task instead of awaited directly, so that advanceUntil can step the clock while
    // the recorder is still starting. The stop below is run the same way.
    auto started = startTask(recorder.startStreamRecording());
    ASSERT_TRUE(advanceUntil([&] { return started->has_value(); }));
    ASSERT_EQ(**started, true);
    ASSERT_TRUE(advanceUntil([&] { return heard.results.size() >= 3; }));
    // A word first arrives as provisional text and moves to the fixed text when the next one
    // comes: the second result has the first word fixed and the second word provisional.
    EXPECT_EQ(heard.results[0].tmpText, u"今天"_s);
    EXPECT_EQ(heard.results[1].fixedText, u"今天"_s);
    EXPECT_EQ(heard.results[1].tmpText, u"天气"_s);
    EXPECT_FALSE(heard.results[2].isEnd);
    // Taken off before the stop, so a frame delivered while the recorder winds down is not sent to
    // the client.
    recorder.setOnAudioFrame({});
    auto stopped = startTask(recorder.stopRecording());
    ASSERT_TRUE(advanceUntil([&] { return stopped->has_value(); }));

    const std::optional<AsrFinalTextResult> final = test::waitFor(client.finishAndAwaitFinalText());
    ASSERT_TRUE(final);
    // The three words are joined without separators. The second field is false because the server
    // sent an end result; it is true when the client has to fall back after its timeout.
    EXPECT_EQ(*final, (AsrFinalTextResult {u"今天天气很好"_s, false}));
    EXPECT_TRUE(heard.results.back().isEnd);
    const QList<QJsonObject> audio = voice->asrRequestsOf(u"REQ_ASR_AUDIO_DATA");
    // At least three microphone frames and the closing message.
    ASSERT_GE(audio.size(), 4);
    // 320 ms at 32 bytes per millisecond is 10240 bytes before the base64 encoding.
    EXPECT_EQ(QByteArray::fromBase64(audio.first().value("audioData"_L1).toString().toLatin1()).size(), 10240);
    // The end is a message of its own with empty audio, not a mark on the last real frame.
    EXPECT_EQ(audio.last(), (QJsonObject {{u"audioData"_s, QString()}, {u"isEnd"_s, true}}));
    EXPECT_TRUE(heard.errors.isEmpty()) << heard.errors.join(u'\n').toStdString();
    client.disconnect();
    EXPECT_EQ(client.state(), AsrWsState::closed);
}

TEST_F(AsrWsClientTest, SilenceEndsInTheServersVadTimeout)
{
    signIn();
    // Three silent frames are enough for the fake server, which matches the three sends below.
    voice->setAsrVadSilentFrames(3);
    AsrHeard heard;
    AsrWsClient client(auth, &heard);
    ASSERT_EQ(test::waitFor(client.connect()), true);
    // Zero samples in the same size as a recorded frame, so no recorder is needed.
    const QString silence = QString::fromLatin1(QByteArray(10240, '\0').toBase64());
    for (int i = 0; i < 3; ++i)
        client.sendAudio(silence);
    ASSERT_TRUE(waitUntil([&] { return heard.vadTimeouts == 1; }));
    EXPECT_TRUE(heard.results.empty());
}

TEST_F(AsrWsClientTest, AMissingOrRefusedConfigAckFailsTheConnect)
{
    struct Case {
        // How the fake server answers the config request.
        FakeVoiceGateway::AsrAck ack;
        // Fake time that has to pass before the connect fails: 10 s for a missing answer, none for
        // a refusal.
        std::chrono::milliseconds wait;
    };
    for (const Case c : {Case {FakeVoiceGateway::AsrAck::none, 10s}, Case {FakeVoiceGateway::AsrAck::failed, 0ms}}) {
        SCOPED_TRACE(int(c.ack));
        signIn();
        voice->setAsrAck(c.ack);
        AsrHeard heard;
        AsrWsClient client(auth, &heard);
        auto connecting = startTask(client.connect());
        // The clock may move only after the config request has gone out, or the time would pass
        // before the client waits for the answer. A refusal can end the connect first, so that
        // ends the wait as well.
        ASSERT_TRUE(
            waitUntil([&] { return connecting->has_value() || !voice->asrRequestsOf(u"REQ_ASR_CONFIG").isEmpty(); }));
        const std::chrono::milliseconds before = clock->monotonic();
        if (c.wait > 0ms) {
            // Stops at 9999 ms to show that the connect is still pending, then adds the last
            // millisecond.
            clock->advance(c.wait - 1ms);
            ASSERT_FALSE(connecting->has_value()) << "gave up before 10 s";
            clock->advance(1ms);
        }
        ASSERT_TRUE(waitUntil([&] { return connecting->has_value(); }));
        EXPECT_EQ(**connecting, false);
        // For the refused case the limit is 0 ms, so the failure has to come without any fake time
        // passing.
        EXPECT_LE(clock->monotonic() - before, c.wait);
        EXPECT_EQ(heard.errors, QStringList {u"ASR config ack failed or timed out"_s});
        EXPECT_EQ(client.state(), AsrWsState::closed);
        // Audio is dropped once the session was not accepted.
        client.sendAudio(u"AAAA"_s);
        EXPECT_TRUE(voice->asrRequestsOf(u"REQ_ASR_AUDIO_DATA").isEmpty());
        // The new fake is constructed before the assignment destroys the old one, so both exist on
        // the gateway for a moment.
        voice = std::make_unique<FakeVoiceGateway>(gateway);
    }
}

TEST_F(AsrWsClientTest, NoAudioGoesOutBeforeTheConfigIsAccepted)
{
    signIn();
    // Withholding the answer keeps the client between an open socket and an accepted config, so
    // the test can act in that gap.
    voice->setAsrAck(FakeVoiceGateway::AsrAck::none);
    AsrHeard heard;
    AsrWsClient client(auth, &heard);
    auto connecting = startTask(client.connect());
    ASSERT_TRUE(waitUntil([&] { return !voice->asrRequestsOf(u"REQ_ASR_CONFIG").isEmpty(); }));
    // An open socket is only connected; configured, the state in which audio may go out, follows
    // the accepted config.
    EXPECT_EQ(client.state(), AsrWsState::connected);
    // Differs from the payload sent later, so the one that arrives tells which call got through.
    // The early one is dropped, not queued until the config is accepted.
    client.sendAudio(u"RUFSTFk="_s);
    voice->sendAsr(u"BACK_ASR_CONFIG_ACK", {{u"status"_s, u"success"_s}, {u"message"_s, u"ok"_s}});
    ASSERT_TRUE(waitUntil([&] { return connecting->has_value(); }));
    ASSERT_EQ(**connecting, true);
    client.sendAudio(u"TEFURQ=="_s);
    // Both would go out on one socket in order: the late one's arrival shows the early one's absence.
    ASSERT_TRUE(waitUntil([&] { return !voice->asrRequestsOf(u"REQ_ASR_AUDIO_DATA").isEmpty(); }));
    const QList<QJsonObject> audio = voice->asrRequestsOf(u"REQ_ASR_AUDIO_DATA");
    ASSERT_EQ(audio.size(), 1);
    EXPECT_EQ(audio.first().value("audioData"_L1).toString(), u"TEFURQ=="_s);
    client.disconnect();
}

TEST_F(AsrWsClientTest, WithoutAnEndResultTheFinalTextIsTheLastPartialAfter30s)
{
    signIn();
    // The server stays silent after the closing message, which leaves the client to its own
    // timeout.
    voice->setAsrAnswersEnd(false);
    AsrHeard heard;
    AsrWsClient client(auth, &heard);
    ASSERT_EQ(test::waitFor(client.connect()), true);
    // The end mark has to be a JSON boolean or number to count. The text is still kept and becomes
    // the fallback below.
    voice->sendAsr(u"RESP_ASR_RESULT", {{u"text"_s, u"你好"_s}, {u"isEnd"_s, u"true"_s}});
    ASSERT_TRUE(waitUntil([&] { return !heard.results.empty(); }));
    EXPECT_FALSE(heard.results.front().isEnd) << "a text \"true\" is not an end";

    auto finishing = startTask(client.finishAndAwaitFinalText());
    // No audio was sent before, so this single message is the closing one. Seeing it first makes
    // sure the 30 s are already running when the clock moves.
    ASSERT_TRUE(waitUntil([&] { return voice->asrRequestsOf(u"REQ_ASR_AUDIO_DATA").size() == 1; }));
    clock->advance(29999ms);
    ASSERT_FALSE(finishing->has_value());
    clock->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return finishing->has_value(); }));
    // True in the second field marks a text taken by timeout, without an end result.
    EXPECT_EQ(**finishing, (AsrFinalTextResult {u"你好"_s, true}));
}

TEST_F(AsrWsClientTest, AnEndResultWithoutTextTakesTheLastTextAndOneCountsAsTrue)
{
    signIn();
    AsrHeard heard;
    AsrWsClient client(auth, &heard);
    ASSERT_EQ(test::waitFor(client.connect()), true);
    // The closing message gets no automatic answer, so the test can send its own end result.
    voice->setAsrAnswersEnd(false);
    // When both are present the client remembers the full text, not the shorter fixed part.
    voice->sendAsr(u"RESP_ASR_RESULT", {{u"fixedText"_s, u"早上"_s}, {u"text"_s, u"早上好"_s}});
    ASSERT_TRUE(waitUntil([&] { return client.lastText() == u"早上好"_s; }));
    auto finishing = startTask(client.finishAndAwaitFinalText());
    ASSERT_TRUE(waitUntil([&] { return voice->asrRequestsOf(u"REQ_ASR_AUDIO_DATA").size() == 1; }));
    // An empty text does not overwrite the remembered one, and a numeric 1 is accepted as the end
    // mark. As a real end result arrived, the second field below stays false.
    voice->sendAsr(u"RESP_ASR_RESULT", {{u"text"_s, QString()}, {u"isEnd"_s, 1}});
    ASSERT_TRUE(waitUntil([&] { return finishing->has_value(); }));
    EXPECT_EQ(**finishing, (AsrFinalTextResult {u"早上好"_s, false}));
}

TEST_F(AsrWsClientTest, ASecondConnectWhileConnectingOpensNoSecondSocket)
{
    signIn();
    voice->setAsrAck(FakeVoiceGateway::AsrAck::none);
    AsrHeard heard;
    AsrWsClient client(auth, &heard);
    auto first = startTask(client.connect());
    // Answers false without waiting for the first attempt, which is still held up by the missing
    // config answer.
    EXPECT_EQ(test::waitFor(client.connect()), false);
    ASSERT_TRUE(waitUntil([&] { return !voice->asrRequestsOf(u"REQ_ASR_CONFIG").isEmpty(); }));
    voice->sendAsr(u"BACK_ASR_CONFIG_ACK", {{u"status"_s, u"success"_s}});
    ASSERT_TRUE(waitUntil([&] { return first->has_value(); }));
    EXPECT_EQ(**first, true);
    // Once configured, another connect is a success that reuses the session, as the count of one
    // shows.
    EXPECT_EQ(test::waitFor(client.connect()), true);
    EXPECT_EQ(voice->asrSessionCount(), 1);
}

TEST_F(AsrWsClientTest, ServerErrorsAndUnreadableFramesReachTheListener)
{
    signIn();
    AsrHeard heard;
    AsrWsClient client(auth, &heard);
    ASSERT_EQ(test::waitFor(client.connect()), true);
    voice->sendAsr(u"BACK_ERROR", {{u"message"_s, u"quota"_s}});
    // Without a message the client supplies its own text, Unknown error.
    voice->sendAsr(u"BACK_ERROR", {});
    voice->sendAsrRaw(u"{not json"_s);
    voice->sendAsrRaw(u"null"_s);
    voice->sendAsr(u"RESP_ASR_RESULT", {{u"text"_s, 3}});
    ASSERT_TRUE(waitUntil([&] { return heard.errors.size() == 4; }));
    EXPECT_EQ(heard.errors[0], u"quota"_s);
    EXPECT_EQ(heard.errors[1], u"Unknown error"_s);
    EXPECT_TRUE(heard.errors[2].startsWith(u"Parse error: "_s));
    EXPECT_TRUE(heard.errors[3].startsWith(u"Parse error: "_s));
    EXPECT_TRUE(heard.results.empty());
}

TEST_F(AsrWsClientTest, WithoutASessionTheConnectFails)
{
    AsrHeard heard;
    AsrWsClient client(auth, &heard);
    EXPECT_EQ(test::waitFor(client.connect()), false);
    // A connect that cannot start ends in the error state, whereas a refused config ends in
    // closed. No socket reaches the gateway.
    EXPECT_EQ(client.state(), AsrWsState::error);
    ASSERT_EQ(heard.errors.size(), 1);
    EXPECT_TRUE(heard.errors.first().startsWith(u"Connect failed: "_s)) << heard.errors.first().toStdString();
    EXPECT_EQ(voice->asrSessionCount(), 0);
}

TEST_F(AsrWsClientTest, TheHeartbeatRunsEvery10s)
{
    signIn();
    AsrHeard heard;
    AsrWsClient client(auth, &heard);
    ASSERT_EQ(test::waitFor(client.connect()), true);
    // One millisecond short of the interval, so an early heartbeat would show.
    clock->advance(9999ms);
    EXPECT_TRUE(voice->asrRequestsOf(u"REQ_HEARTBEAT").isEmpty());
    clock->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return voice->asrRequestsOf(u"REQ_HEARTBEAT").size() == 1; }));
    // Exact equality works because waiting for the message does not move the fake clock.
    EXPECT_EQ(voice->asrRequestsOf(u"REQ_HEARTBEAT").first().value("timestamp"_L1).toInteger(), clock->nowMs());
}

// Read-aloud speech --------------------------------------------------------------

struct TtsHeard final : CommonTtsWsListener {
    void onTtsFlag(const CommonTtsFlagData &flag) override
    {
        // A missing flag is written as a dash, which keeps it apart from an empty one.
        events.append(u"flag "_s + flag.finishFlag.value_or(u"-"_s));
    }
    void onBinaryPcm(const QByteArray &pcm) override
    {
        events.append(u"pcm "_s + QString::number(pcm.size()));
        // The sum does not depend on how the audio was cut into pieces.
        bytes += pcm.size();
    }
    void onError(const QString &message) override { events.append(u"error "_s + message); }

    // Flags, audio and errors share one list, so a test can check their order across kinds.
    QStringList events;
    qsizetype bytes = 0;
};

using CommonTtsWsClientTest = VoiceWsClientTest;

TEST_F(CommonTtsWsClientTest, ATextComesBackAsItsWholePcmBeforeTheFinishFlag)
{
    signIn();
    voice->setTtsMsPerCharacter(100); // 10 characters: 1 s, 48000 bytes
    TtsHeard heard;
    CommonTtsWsClient client(auth);
    // Set before the connect, so nothing the server sends can arrive unheard.
    client.setListener(&heard);
    ASSERT_EQ(test::waitFor(client.connect()), true);
    const RecordedRequest upgrade = gateway.requestsTo(FakeVoiceGateway::kTtsPath.toString()).first();
    EXPECT_EQ(upgrade.query.toString(), u"deviceId=desktop-u-2001&userId=u-2001"_s);
    EXPECT_EQ(upgrade.header("X-Device-Id"), "desktop-u-2001");
    client.sendTtsText(2, u"0123456789"_s, u"v-1"_s);
    ASSERT_TRUE(waitUntil([&] { return heard.events.contains(u"flag FINISH"_s); }));
    // START is first, the remainder piece and FINISH are last, so the size loop below covers only
    // the pieces in between. 48000 bytes hold at most five pieces of 8192 or more, plus a rest.
    EXPECT_EQ(heard.events.first(), u"flag START"_s);
    EXPECT_EQ(heard.bytes, 48000);
    // Joined into pieces of at least 8192 bytes (the last one the rest).
    for (qsizetype i = 1; i + 2 < heard.events.size(); ++i)
        EXPECT_GE(heard.events[i].mid(4).toInt(), 8192) << heard.events[i].toStdString();
    EXPECT_EQ(heard.events.last(), u"flag FINISH"_s);
    const QList<QJsonObject> texts = voice->ttsRequestsOf(u"REQ_TTS_TEXT");
    ASSERT_EQ(texts.size(), 1);
    // Compared as raw bytes because the key order matters here: parsing into a QJsonObject would
    // sort the keys and hide a change.
    const QByteArray sent = gateway.webSocketMessages(FakeVoiceGateway::kTtsPath.toString()).front().data;
    EXPECT_EQ(
        sent,
        R"({"event":"REQ_TTS_TEXT","payload":{"pdata":{"text":"0123456789","isEnd":1,"voiceId":"v-1","platform":2}}})");
}

// Eight messages make 8000 bytes, still under the limit; the ninth makes 9000 and releases the
// piece. The tenth stays behind until the time limit releases it.
TEST_F(CommonTtsWsClientTest, SmallMessagesAreJoinedUntil8192BytesOr16ms)
{
    signIn();
    TtsHeard heard;
    CommonTtsWsClient client(auth);
    client.setListener(&heard);
    ASSERT_EQ(test::waitFor(client.connect()), true);
    for (int i = 0; i < 10; ++i)
        voice->sendTtsBinary(QByteArray(1000, char(i)));
    // The clock stands still during this wait, so only the size can have released the piece.
    ASSERT_TRUE(waitUntil([&] { return heard.events.size() == 1; }));
    EXPECT_EQ(heard.events, QStringList {u"pcm 9000"_s});
    // The comma expression moves the clock 1 ms in each turn that has not succeeded yet and yields
    // false, so the wait goes on.
    ASSERT_TRUE(waitUntil([&] { return heard.bytes == 10000 || (clock->advance(1ms), false); }));
    EXPECT_EQ(heard.events, (QStringList {u"pcm 9000"_s, u"pcm 1000"_s}));
}

TEST_F(CommonTtsWsClientTest, FlagsErrorsAndUnreadableFramesAsTheyCome)
{
    signIn();
    TtsHeard heard;
    CommonTtsWsClient client(auth);
    client.setListener(&heard);
    ASSERT_EQ(test::waitFor(client.connect()), true);
    // Too small to be released by size, and no time passes. The flag that follows pushes it out
    // first, so audio does not fall behind the flag that ends it.
    voice->sendTtsBinary(QByteArray(100, 'a'));
    // Passed on as received, with its spaces and lower case.
    voice->sendTts(u"BACK_COMMON_TTS_FLAG", {{u"finishFlag"_s, u" finish "_s}});
    voice->sendTts(u"BACK_ERROR", {});
    voice->sendTts(u"BACK_ERROR", {{u"errorMessage"_s, u"voice gone"_s}});
    voice->sendTts(u"BACK_COMMON_TTS_FLAG", {});
    // A heartbeat answer and an empty audio message add no event to the expected list.
    voice->sendTts(u"BACK_HEARTBEAT", {});
    voice->sendTtsBinary(QByteArray());
    // An empty voice id leaves the key out of the request, while platform 0 is still sent.
    client.sendTtsText(0, u"hi"_s, QString());
    ASSERT_TRUE(
        waitUntil([&] { return heard.events.size() >= 5 && voice->ttsRequestsOf(u"REQ_TTS_TEXT").size() == 1; }));
    EXPECT_EQ(
        heard.events,
        (QStringList {u"pcm 100"_s, u"flag  finish "_s, u"error TTS error"_s, u"error voice gone"_s, u"flag -"_s}));
    EXPECT_FALSE(voice->ttsRequestsOf(u"REQ_TTS_TEXT").first().contains(u"voiceId"_s));
    EXPECT_EQ(voice->ttsRequestsOf(u"REQ_TTS_TEXT").first().value("platform"_L1), 0);
}

TEST_F(CommonTtsWsClientTest, ADisconnectDuringTheConnectClosesTheNewSocketQuietly)
{
    signIn();
    TtsHeard heard;
    CommonTtsWsClient client(auth);
    client.setListener(&heard);
    auto connecting = startTask(client.connect());
    // Comes while the connect is still pending, so the connect has to notice it when it resumes
    // and give up its socket.
    client.disconnect();
    ASSERT_TRUE(waitUntil([&] { return connecting->has_value(); }));
    EXPECT_EQ(**connecting, false);
    EXPECT_EQ(client.state(), CommonTtsWsState::closed);
    EXPECT_TRUE(heard.events.isEmpty());
    // Also satisfied when no session was opened at all; what counts is that none stays open.
    ASSERT_TRUE(waitUntil([&] {
        const QList<WebSocketSessionRecord> sessions = gateway.webSocketSessions();
        return std::all_of(sessions.begin(), sessions.end(), [](const auto &s) { return !s.open; });
    }));
    client.sendTtsText(0, u"late"_s, QString());
    EXPECT_TRUE(voice->ttsRequestsOf(u"REQ_TTS_TEXT").isEmpty());
}

TEST(CommonTtsWsAddressTest, WithoutAUserTheDeviceIsUnknownAndNoUserIdIsSent)
{
    // Needs no fixture, as only the address is built. https becomes wss and http becomes ws, the
    // host and port stay, and the base address's own path, such as /base, is replaced.
    EXPECT_EQ(CommonTtsWsClient::buildUrl(u"https://gw.example:8443/base"_s, std::nullopt).toString(),
              u"wss://gw.example:8443/pellax-voice/common/tts?deviceId=desktop-unknown"_s);
    EXPECT_EQ(CommonTtsWsClient::buildUrl(u"http://gw.example"_s, u"u-9"_s).toString(),
              u"ws://gw.example/pellax-voice/common/tts?deviceId=desktop-u-9&userId=u-9"_s);
    EXPECT_EQ(AsrWsClient::buildUrl(u"https://gw.example/x"_s).toString(),
              u"wss://gw.example/pellax-voice/asr/v1/overseas"_s);
}

TEST_F(CommonTtsWsClientTest, WithoutASessionTheConnectFailsWithItsReason)
{
    TtsHeard heard;
    CommonTtsWsClient client(auth);
    client.setListener(&heard);
    EXPECT_EQ(test::waitFor(client.connect()), false);
    // As for speech input, a missing session gives the error state and one error with the reason.
    EXPECT_EQ(client.state(), CommonTtsWsState::error);
    ASSERT_EQ(heard.events.size(), 1);
    EXPECT_TRUE(heard.events.first().startsWith(u"error Connect failed: "_s)) << heard.events.first().toStdString();
}

TEST_F(CommonTtsWsClientTest, TheHeartbeatRunsEvery15s)
{
    signIn();
    // No listener is set: the connection and its heartbeat work without one.
    CommonTtsWsClient client(auth);
    ASSERT_EQ(test::waitFor(client.connect()), true);
    clock->advance(14999ms);
    EXPECT_TRUE(voice->ttsRequestsOf(u"REQ_HEARTBEAT").isEmpty());
    clock->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return voice->ttsRequestsOf(u"REQ_HEARTBEAT").size() == 1; }));
    // The time travels as clientTime here, where speech input uses timestamp.
    EXPECT_EQ(voice->ttsRequestsOf(u"REQ_HEARTBEAT").first().value("clientTime"_L1).toInteger(), clock->nowMs());
}

} // namespace
} // namespace nolk::test
