/*
 * Drives the translation WebSocket client against a fake gateway and records what its listener
 * hears. The fixture supplies a signed-in session, the server and a fake clock; connected()
 * returns a client whose socket the server has seen, and from there tests push frames, step the
 * clock or break the connection. They cover the address, the frames sent, strict decoding, the 30
 * s heartbeat, the 16 s retry and the races between opening, waiting and closing. Time moves by
 * clock->advance, after which events must be processed before a result can be seen.
 */
#include "app/services/auth/auth_service.h"
#include "app/services/translation/translation_ws_client.h"
#include "app/services/translation/translation_ws_messages.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_translation.h"
#include "tests/support/network/network_test_fixture.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QUrlQuery>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// Everything the client told its listener, in order.
struct Heard final : TranslationWsListener {
    void onConnectionStateChanged(WsConnectionState state) override { states.push_back(state); }
    void onChatId(const ChatIdData &data) override { chats.push_back(data); }
    void onAsrText(const AsrTextData &data) override { texts.push_back(data); }
    // The acknowledgement brings no data, so a count is kept. The decoding test also uses it as a
    // marker that a frame has been handled.
    void onTranslateStopAck() override { ++stopAcks; }
    // Errors that the service reports in a BACK_ERROR frame come here; failed openings and frames
    // that cannot be decoded go to onError instead.
    void onBackError(const ErrorData &data) override { backErrors.push_back(data); }
    void onError(const QString &error) override { errors.append(error); }

    std::vector<WsConnectionState> states;
    std::vector<ChatIdData> chats;
    std::vector<AsrTextData> texts;
    int stopAcks = 0;
    std::vector<ErrorData> backErrors;
    QStringList errors;
};

// Holds what the client tests share. The server is built on the base fixture's gateway, so it is
// created after the base is set up and released before the base is torn down.
class TranslationWsClientTest : public NetworkTestFixture {
protected:
    void SetUp() override
    {
        NetworkTestFixture::SetUp();
        useGatewayDeployment();
        server = std::make_unique<FakeTranslationGateway>(gateway, FakeTranslationGateway::Options {});
        auth = std::make_shared<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro));
    }
    void TearDown() override
    {
        server.reset();
        NetworkTestFixture::TearDown();
    }
    // A failed ASSERT leaves only this helper, not the test that called it, so the test would run
    // on without a session.
    void signIn(const QString &userId = u"u-3001"_s) { ASSERT_TRUE(signInStoredSession(*auth, userId)); }

    // Returns when both ends agree that the socket is open, so a test may let the server send at
    // once. The client keeps a pointer to `heard`, which therefore has to be declared before the
    // client in the test. EXPECT is used because ASSERT cannot leave a function that returns a
    // value.
    std::unique_ptr<TranslationWsClient> connected(Heard &heard)
    {
        auto client = std::make_unique<TranslationWsClient>(auth);
        client->setListener(&heard);
        EXPECT_EQ(test::waitFor(client->connect()), true);
        EXPECT_TRUE(waitUntil([&] { return server->hasOpenSession(); }));
        return client;
    }

    // Heartbeats and retries follow this clock, which lets tests cover 16 s or 30 s without
    // waiting for them.
    ScopedFakeClock clock;
    std::unique_ptr<FakeTranslationGateway> server;
    std::shared_ptr<AuthService> auth;
};

TEST_F(TranslationWsClientTest, OpensTheSocketWithTheUsersQueryAndDeviceHeader)
{
    signIn();
    Heard heard;
    std::unique_ptr<TranslationWsClient> client = connected(heard);
    EXPECT_EQ(client->state(), WsConnectionState::connected);
    EXPECT_EQ(heard.states, (std::vector {WsConnectionState::connecting, WsConnectionState::connected}));
    const QList<RecordedRequest> upgrades = gateway.requestsTo(FakeTranslationGateway::kPath.toString());
    ASSERT_EQ(upgrades.size(), 1);
    // The device id is "desktop-" followed by the user id, and the header and the query must carry
    // the same one.
    EXPECT_EQ(upgrades.first().header("X-Device-Id"), "desktop-u-3001");
    EXPECT_EQ(upgrades.first().query.toString(), u"deviceId=desktop-u-3001&userId=u-3001&localLang=zh-CN"_s);

    // Connecting again neither opens a second socket nor sends anything.
    EXPECT_EQ(test::waitFor(client->connect()), true);
    EXPECT_EQ(server->sessionCount(), 1);
    client->disconnect();
    EXPECT_EQ(client->state(), WsConnectionState::closed);
}

TEST_F(TranslationWsClientTest, TheAddressFollowsTheGatewaysSchemeAndPort)
{
    struct Case {
        QString base;
        std::optional<QString> userId;
        QString url;
    };
    // https becomes wss and http becomes ws, and a port is kept when there is one. An absent user
    // and an empty one give the same result: "desktop-unknown" as device and an empty userId.
    const std::vector<Case> cases {
        {u"https://gw.example.com:8443"_s, u"u-1"_s,
         u"wss://gw.example.com:8443/pellax-translate/translate?deviceId=desktop-u-1&userId=u-1&localLang=zh-CN"_s},
        {u"https://gw.example.com"_s, std::nullopt,
         u"wss://gw.example.com/pellax-translate/translate?deviceId=desktop-unknown&userId=&localLang=zh-CN"_s},
        {u"http://127.0.0.1:18790"_s, u""_s,
         u"ws://127.0.0.1:18790/pellax-translate/translate?deviceId=desktop-unknown&userId=&localLang=zh-CN"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TranslationWsClient::buildUrl(c.base, c.userId).toString().toStdString(), c.url.toStdString());
}

TEST_F(TranslationWsClientTest, SendsTheConfigurationTheStopAndAHeartbeatEvery30s)
{
    signIn();
    Heard heard;
    // With the answers off, the check further down that the listener heard nothing is not upset by
    // a reply to the configuration.
    server->setAnswersConfig(false);
    std::unique_ptr<TranslationWsClient> client = connected(heard);
    // The fake clock stands still until advance, so requestTs must be exactly this value.
    const qint64 now = clock->nowMs();
    client->sendAsrTranslateConfig(u"chinese"_s, u"korean"_s);
    client->sendTranslateStop(u"chat-9"_s);
    // The stop is sent second and a WebSocket keeps the order of its messages, so its arrival
    // means that the configuration is in too.
    ASSERT_TRUE(waitUntil([&] { return server->requestsOf(u"REQ_TRANSLATE_STOP").size() == 1; }));
    const std::vector<WebSocketMessage> frames = gateway.webSocketMessages(FakeTranslationGateway::kPath.toString());
    ASSERT_EQ(frames.size(), 2u);
    // Compared as text, which fixes the order of the keys as well as their values.
    EXPECT_EQ(frames[0].text(),
              u"{\"event\":\"REQ_ASR_TRANSLATE_CONFIG\",\"payload\":{\"pdata\":{\"sourceLanguage\":\"chinese\","
              "\"targetLanguage\":\"korean\",\"conversationType\":\"FACE_TO_FACE\",\"extendAttr\":{\"requestTs\":"_s
                  + QString::number(now) + u"}}}}"_s);
    EXPECT_EQ(frames[1].text(),
              u"{\"event\":\"REQ_TRANSLATE_STOP\",\"payload\":{\"pdata\":{\"chatId\":\"chat-9\"}}}"_s);

    // One millisecond short of 30 s. Events are processed so that a heartbeat sent too early would
    // have its chance to show up.
    clock->advance(29999ms);
    QCoreApplication::processEvents();
    EXPECT_TRUE(server->requestsOf(u"REQ_HEARTBEAT").isEmpty());
    clock->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return server->requestsOf(u"REQ_HEARTBEAT").size() == 1; }));
    EXPECT_EQ(server->requestsOf(u"REQ_HEARTBEAT").first().value("clientTs"_L1).toInteger(), clock->nowMs());
    // A second full interval shows that the heartbeat repeats and is not a single shot.
    clock->advance(30000ms);
    ASSERT_TRUE(waitUntil([&] { return server->requestsOf(u"REQ_HEARTBEAT").size() == 2; }));
    // The server's heartbeat answers reach no listener.
    QCoreApplication::processEvents();
    EXPECT_TRUE(heard.errors.isEmpty()) << heard.errors.join(u'\n').toStdString();
    EXPECT_TRUE(heard.chats.empty() && heard.texts.empty() && heard.backErrors.empty());

    client->disconnect();
    // Sends while not connected are dropped without a word.
    client->sendTranslateStop(u"chat-9"_s);
    QCoreApplication::processEvents();
    // Still the one stop from before the disconnect; the later one never left the client.
    EXPECT_EQ(server->requestsOf(u"REQ_TRANSLATE_STOP").size(), 1);
    EXPECT_TRUE(heard.errors.isEmpty());
}

TEST_F(TranslationWsClientTest, DecodesEachEventStrictlyAndKeepsTheConnection)
{
    signIn();
    Heard heard;
    std::unique_ptr<TranslationWsClient> client = connected(heard);
    struct Case {
        const char *name;
        QString frame;
        // What reached the listener: "chat", "asr", "ack", "backError", "error" or "" for nothing.
        QString heard;
    };
    // `pdata` is inserted as it stands, so callers pass JSON text and not a plain string.
    const auto frame = [](const QString &event, const QString &pdata) -> QString {
        return u"{\"event\":\""_s + event + u"\",\"payload\":{\"pdata\":"_s + pdata + u"}}"_s;
    };
    // Three outcomes are covered. A known event with fields of the right type reaches its own
    // callback. A field of the wrong type, such as a text "5" for expireTs or 0.5 for isEnd, is an
    // error and is not converted. Heartbeats, unknown events, a payload without pdata and a JSON
    // null pass in silence.
    const std::vector<Case> cases {
        {"chat id",
         frame(
             u"BACK_CHAT_ID"_s,
             uR"({"chatId":"c1","rtcInfo":{"channelId":"ch","userId":"ru","rtcToken":"t","expireTs":5},"serverTs":1})"_s),
         u"chat"_s},
        {"chat id with a text serverTs", frame(u"BACK_CHAT_ID"_s, uR"({"chatId":"c1","serverTs":"1"})"_s), u"error"_s},
        {"rtcInfo of the wrong type", frame(u"BACK_CHAT_ID"_s, uR"({"chatId":"c1","rtcInfo":[]})"_s), u"error"_s},
        {"expireTs as text", frame(u"BACK_CHAT_ID"_s, uR"({"rtcInfo":{"expireTs":"5"}})"_s), u"error"_s},
        {"asr text",
         frame(
             u"BACK_ASR_TEXT"_s,
             uR"({"chatId":"c1","isEnd":0,"currLang":"english","translations":{"english":"Hi","chinese":"你好"},"sequenceNo":3})"_s),
         u"asr"_s},
        {"isEnd as a real", frame(u"BACK_ASR_TEXT"_s, uR"({"isEnd":0.5})"_s), u"error"_s},
        {"translations as a list", frame(u"BACK_ASR_TEXT"_s, uR"({"translations":["a"]})"_s), u"error"_s},
        {"stop ack",
         frame(u"BACK_TRANSLATE_STOP_ACK"_s, uR"({"chatId":"c1","durationMs":12,"summaryStatus":"done"})"_s), u"ack"_s},
        {"stop ack with a text duration", frame(u"BACK_TRANSLATE_STOP_ACK"_s, uR"({"durationMs":"12"})"_s), u"error"_s},
        {"service error", frame(u"BACK_ERROR"_s, uR"({"errorCode":"E1","errorMessage":"busy","retryable":true})"_s),
         u"backError"_s},
        {"retryable as a number", frame(u"BACK_ERROR"_s, uR"({"retryable":1})"_s), u"error"_s},
        {"heartbeat", frame(u"BACK_HEARTBEAT"_s, u"{}"_s), QString()},
        {"unknown event", frame(u"BACK_SOMETHING"_s, u"{}"_s), QString()},
        {"no data", u"{\"event\":\"BACK_ASR_TEXT\",\"payload\":{}}"_s, QString()},
        {"JSON null", u"null"_s, QString()},
        {"not JSON", u"{\"event\":"_s, u"error"_s},
        {"not an object", u"[1]"_s, u"error"_s},
        {"event as a number", u"{\"event\":3,\"payload\":{\"pdata\":{}}}"_s, u"error"_s},
        {"payload as text", u"{\"event\":\"BACK_ERROR\",\"payload\":\"x\"}"_s, u"error"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied in place: the client still points at this object, so it must not be replaced by
        // another.
        heard = {};
        server->sendRaw(c.frame);
        // A heartbeat answer behind it shows that the frame was handled.
        server->send(u"BACK_HEARTBEAT", {});
        // The heartbeat answer stays invisible to the listener, so this acknowledgement is what
        // the wait can observe. It travels behind the case's frame on the same socket.
        server->sendRaw(frame(u"BACK_TRANSLATE_STOP_ACK"_s, u"{}"_s));
        ASSERT_TRUE(waitUntil([&] { return heard.stopAcks >= 1; }));
        QString what;
        // One acknowledgement comes from the marker, so it takes two for the case's own frame to
        // count as "ack".
        if (!heard.chats.empty())
            what = u"chat"_s;
        else if (!heard.texts.empty())
            what = u"asr"_s;
        else if (heard.stopAcks == 2)
            what = u"ack"_s;
        else if (!heard.backErrors.empty())
            what = u"backError"_s;
        else if (!heard.errors.isEmpty())
            what = u"error"_s;
        EXPECT_EQ(what, c.heard);
        // A bad frame costs only itself. The single session after the loop shows that the client
        // did not quietly reconnect between cases either.
        EXPECT_EQ(client->state(), WsConnectionState::connected);
    }
    EXPECT_EQ(server->sessionCount(), 1);
}

TEST_F(TranslationWsClientTest, RecordsKeepWhatTheScreenReads)
{
    signIn();
    Heard heard;
    std::unique_ptr<TranslationWsClient> client = connected(heard);
    server->sendRaw(
        uR"({"event":"BACK_CHAT_ID","payload":{"pdata":{"chatId":"c7","rtcInfo":{"channelId":"ch-7","rtcToken":"tk"}}}})"_s);
    // An empty pdata still makes a record, with an empty chatId and no rtcInfo, whereas a payload
    // with no pdata at all is dropped.
    server->sendRaw(uR"({"event":"BACK_CHAT_ID","payload":{"pdata":{}}})"_s);
    // Translations keep the message's order and drop members that are not text.
    server->sendRaw(
        uR"({"event":"BACK_ASR_TEXT","payload":{"pdata":{"chatId":"c7","currLang":"korean","translations":{"korean":"안녕","n":5,"english":"Hi","chinese":"你好"}}}})"_s);
    server->sendRaw(uR"({"event":"BACK_ERROR","payload":{"pdata":{"errorCode":"E"}}})"_s);
    // The error was sent last, so once it is here the three frames before it have been handled and
    // their lists can be read.
    ASSERT_TRUE(waitUntil([&] { return heard.backErrors.size() == 1; }));
    ASSERT_EQ(heard.chats.size(), 2u);
    EXPECT_EQ(heard.chats[0].chatId, u"c7"_s);
    // The message had no userId inside rtcInfo; the record takes an empty string and keeps the
    // rest.
    EXPECT_EQ(heard.chats[0].rtcInfo, (RtcInfo {u"ch-7"_s, QString(), u"tk"_s}));
    EXPECT_EQ(heard.chats[1].chatId, QString());
    EXPECT_FALSE(heard.chats[1].rtcInfo);
    ASSERT_EQ(heard.texts.size(), 1u);
    const AsrTextData &text = heard.texts.front();
    EXPECT_EQ(text.isEnd, 1) << "an absent isEnd is a final result";
    // A list of pairs and not a map, since the order decides which language is the target. The
    // member "n" with the number 5 is gone, yet the message itself was accepted.
    EXPECT_EQ(text.translations,
              (QList<std::pair<QString, QString>> {
                  {u"korean"_s, u"안녕"_s}, {u"english"_s, u"Hi"_s}, {u"chinese"_s, u"你好"_s}}));
    // Korean is the spoken language, so the target is the first entry in another language:
    // English, which stands before Chinese here.
    EXPECT_EQ(text.targetLang(), u"english"_s);
    EXPECT_EQ(text.targetText(), u"Hi"_s);
    EXPECT_EQ(heard.backErrors[0].errorMessage, QString());
    EXPECT_FALSE(heard.backErrors[0].retryable);
}

TEST(TranslationAsrTextTest, TextForRowPicksTheSourceTheTargetOrTheFirstOther)
{
    AsrTextData data;
    data.currLang = u"chinese"_s;
    data.translations = {{u"chinese"_s, u"A"_s}, {u"english"_s, u"B"_s}};
    // Chinese is the source and gives A, English is the target and gives B. Korean has no entry,
    // so its row falls back to the first entry that is not Korean, which is A.
    EXPECT_EQ(data.textForRow(u"chinese"_s), u"A"_s);
    EXPECT_EQ(data.textForRow(u"english"_s), u"B"_s);
    EXPECT_EQ(data.textForRow(u"korean"_s), u"A"_s);
    EXPECT_EQ(data.sourceText(), u"A"_s);
    data.translations = {};
    // With no translations the row text is empty and there is no target language at all, so
    // callers must check targetLang before using it.
    EXPECT_EQ(data.textForRow(u"english"_s), QString());
    EXPECT_FALSE(data.targetLang());
    // Spoken in a language of neither side: the first entry that is not the panel's.
    data.currLang = u"french"_s;
    data.translations = {{u"english"_s, u"E"_s}, {u"chinese"_s, u"C"_s}};
    EXPECT_EQ(data.textForRow(u"english"_s), u"E"_s) << "the target language";
    // The Chinese row shows E and not its own entry C: Chinese is neither the spoken language nor
    // the target, so the first entry in another language wins. The source text is empty because
    // there is no French entry.
    EXPECT_EQ(data.textForRow(u"chinese"_s), u"E"_s);
    EXPECT_EQ(data.sourceText(), QString());
}

TEST_F(TranslationWsClientTest, AFailedOpeningRetriesEvery16sUntilTheOwnerCloses)
{
    signIn();
    // Each upgrade on this path is now refused with 503, so no retry in this test can succeed.
    gateway.routeWebSocket(FakeTranslationGateway::kPath.toString(),
                           WebSocketScript {.refuse = [](const RecordedRequest &) { return 503; }});
    Heard heard;
    TranslationWsClient client(auth);
    client.setListener(&heard);
    EXPECT_EQ(test::waitFor(client.connect()), false);
    EXPECT_EQ(client.state(), WsConnectionState::error);
    // A false from connect() is not the end: the client stays in the error state with a retry
    // waiting.
    EXPECT_TRUE(client.isRetryArmed());
    ASSERT_EQ(heard.errors.size(), 1);
    EXPECT_TRUE(heard.errors.first().startsWith(u"WebSocket connect failed"_s)) << heard.errors.first().toStdString();
    // Starts at 2 because connect() was the first attempt. Each round checks that 15999 ms bring
    // no new request and that one more millisecond does, so the requests go from 1 to 2 and then
    // to 3.
    for (int attempt = 2; attempt <= 3; ++attempt) {
        clock->advance(15999ms);
        QCoreApplication::processEvents();
        EXPECT_EQ(gateway.requestsTo(FakeTranslationGateway::kPath.toString()).size(), attempt - 1);
        clock->advance(1ms);
        // Waits for the error and not just the request, so that the attempt has failed before the
        // next retry is checked.
        ASSERT_TRUE(waitUntil([&] { return heard.errors.size() == attempt; }));
        EXPECT_EQ(gateway.requestsTo(FakeTranslationGateway::kPath.toString()).size(), attempt);
        EXPECT_TRUE(client.isRetryArmed());
    }
    client.disconnect();
    EXPECT_FALSE(client.isRetryArmed());
    // 60 s would have room for three more retries, at 16, 32 and 48 s, so an unchanged count of 3
    // shows that disconnect stopped them.
    clock->advance(60s);
    QCoreApplication::processEvents();
    EXPECT_EQ(gateway.requestsTo(FakeTranslationGateway::kPath.toString()).size(), 3);
}

TEST_F(TranslationWsClientTest, ALostConnectionIsRetriedAndAServerCloseReportsNoError)
{
    signIn();
    Heard heard;
    std::unique_ptr<TranslationWsClient> client = connected(heard);
    server->closeSession();
    // A close from the server ends in `error`, which leads to a retry; `closed` is the state after
    // the owner's own disconnect.
    ASSERT_TRUE(waitUntil([&] { return client->state() == WsConnectionState::error; }));
    EXPECT_TRUE(heard.errors.isEmpty()) << heard.errors.join(u'\n').toStdString();
    EXPECT_TRUE(client->isRetryArmed());
    clock->advance(16s);
    ASSERT_TRUE(waitUntil([&] { return client->state() == WsConnectionState::connected; }));
    EXPECT_EQ(server->sessionCount(), 2);
    // The whole path matters: the retry passes through `connecting` again and `closed` never
    // appears.
    EXPECT_EQ(heard.states,
              (std::vector {WsConnectionState::connecting, WsConnectionState::connected, WsConnectionState::error,
                            WsConnectionState::connecting, WsConnectionState::connected}));
    client->disconnect();
}

TEST_F(TranslationWsClientTest, ADisconnectDuringTheOpeningClosesTheNewSocketAndSilencesTheListener)
{
    signIn();
    // On the heap so that it can be destroyed in mid-test; a callback after that would touch freed
    // memory.
    auto heard = std::make_unique<Heard>();
    TranslationWsClient client(auth);
    client.setListener(heard.get());
    // Starts the opening without waiting for it, so that the calls below fall in the middle. The
    // result appears in the optional that `opening` points to.
    auto opening = startTask(client.connect());
    // A second connect while opening answers false at once and opens nothing more.
    EXPECT_EQ(test::waitFor(client.connect()), false);
    // Must come before the listener is destroyed. The client is not given a new listener, so
    // disconnect alone has to keep it from using the old pointer.
    client.disconnect();
    heard.reset(); // the page that listened is gone
    ASSERT_TRUE(waitUntil([&] { return opening->has_value(); }));
    EXPECT_EQ(**opening, false);
    EXPECT_EQ(client.state(), WsConnectionState::closed);
    // The socket did reach the server, so the client has to close it itself: one session was seen
    // and none is left open.
    ASSERT_TRUE(waitUntil([&] { return server->sessionCount() == 1 && !server->hasOpenSession(); }));
    // Whatever the server says now reaches no one, and no retry is armed.
    server->sendRaw(uR"({"event":"BACK_ERROR","payload":{"pdata":{}}})"_s);
    clock->advance(60s);
    QCoreApplication::processEvents();
    EXPECT_FALSE(client.isRetryArmed());
    EXPECT_EQ(gateway.requestsTo(FakeTranslationGateway::kPath.toString()).size(), 1);
}

TEST_F(TranslationWsClientTest, AWaitForTheOpeningUnderWayAnswersHowItEnded)
{
    signIn();
    Heard heard;
    TranslationWsClient client(auth);
    client.setListener(&heard);
    auto opening = startTask(client.connect());
    // Begun while the opening is still under way, so it should share that outcome and not report
    // the state of the moment.
    auto waiting = startTask(client.waitForConnection());
    ASSERT_TRUE(waitUntil([&] { return waiting->has_value(); }));
    EXPECT_EQ(**waiting, true);
    EXPECT_EQ(client.state(), WsConnectionState::connected);
    // When already connected the wait gives true, and after a disconnect it gives false instead of
    // hanging for a connection that nobody is opening.
    EXPECT_EQ(test::waitFor(client.waitForConnection()), true);
    client.disconnect();
    EXPECT_EQ(test::waitFor(client.waitForConnection()), false);
}

} // namespace
} // namespace nolk::test
