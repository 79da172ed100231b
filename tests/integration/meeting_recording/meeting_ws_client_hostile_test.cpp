/*
 * Plays scripts of raw WebSocket frames to the meeting client and checks that oversized messages
 * end the connection with close code 1009, while binary messages, meeting id events without an id
 * and list payloads leave it running. A test sets the script before it connects, as frames may
 * arrive together with the handshake's answer. The fixture turns the client's signals into lists
 * and a counter. Frames are handled in order, so a script can end in BACK_MEETING_RESUME_ACK: once
 * that is counted, the results of the frames before it can be read without further waiting.
 */
#include "app/services/auth/auth_service.h"
#include "app/services/meeting/meeting_ws_client.h"
#include "runtime/deploy/deployment_settings.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/network/hostile_websocket_server.h"
#include "tests/support/network/network_test_fixture.h"
#include "tests/support/nolk_test_process.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

using State = MeetingWsConnectionState;
using Server = HostileWebSocketServer;

// WebSocket opcodes: the first frame of a message names its type, and later fragments of the same
// message carry 0x0.
constexpr int kText = 0x1;
constexpr int kBinary = 0x2;
constexpr int kContinuation = 0x0;

QByteArray event(const char *json)
{
    return Server::text(QByteArray(json));
}

// The meeting client against a server that breaks the rules of the session.
class MeetingWsClientHostileTest : public NetworkTestFixture {
protected:
    // The order matters: the server must listen before its address is written to the deployment
    // file, and the variable must name that file before the settings are reloaded.
    void SetUp() override
    {
        NetworkTestFixture::SetUp();
        ASSERT_TRUE(server.listen());
        const QString deployment = writeGatewayDeploymentFile(server.baseUrl());
        ASSERT_FALSE(deployment.isEmpty());
        qputenv("NOLK_DEPLOYMENT_FILE", QFile::encodeName(deployment));
        DeploymentSettings::reload();
        auth = std::make_unique<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro));
        ASSERT_TRUE(signInStoredSession(*auth, u"u-1001"_s));
        // The user id is fixed and matches the session signed in above. The two empty optionals
        // are the schedule id and the schedule title.
        client = std::make_unique<MeetingWsClient>([] { return std::optional<QString>(u"u-1001"_s); }, std::nullopt,
                                                   std::nullopt);
        QObject::connect(client.get(), &MeetingWsClient::errorOccurred, &context,
                         [this](const MeetingWsError &error) { errors.push_back(error); });
        QObject::connect(client.get(), &MeetingWsClient::meetingIdReceived, &context,
                         [this](const BackMeetingIdData &data) { meetingIds.push_back(data.meetingId); });
        QObject::connect(client.get(), &MeetingWsClient::resumeAckReceived, &context, [this] { ++resumeAcks; });
    }
    void TearDown() override
    {
        // The client goes first, while the server, the clock and the lists its signals write to
        // still exist.
        client.reset();
        NetworkTestFixture::TearDown();
    }
    // A wait that ends without a result counts as a failed connect.
    bool connect() { return test::waitFor(client->connect()).value_or(false); }
    int malformedErrors() const
    {
        return int(std::count_if(errors.begin(), errors.end(), [](const MeetingWsError &error) {
            return error.kind == MeetingWsError::Kind::malformedFrame;
        }));
    }

    // Declared first and so destroyed last: the client's timers run on this clock, and it moves
    // just when a test advances it.
    ScopedFakeClock clock;
    Server server;
    std::unique_ptr<AuthService> auth;
    std::unique_ptr<MeetingWsClient> client;
    QObject context;
    std::vector<MeetingWsError> errors;
    std::vector<QString> meetingIds;
    int resumeAcks = 0;
};

TEST_F(MeetingWsClientHostileTest, AMessageOverTheBoundClosesWith1009BeforeItIsHeldAndTheClientReconnects)
{
    constexpr qint64 kBound = MeetingWsClient::kMaxIncomingMessageBytes;
    const QByteArray piece(64 * 1024, 'a');
    // A well-formed event whose envelope adds 54 bytes to an id of kBound characters, so the
    // message is over the bound by 54. Were it decoded all the same, the id would show up in
    // meetingIds.
    const QByteArray oversizedMeetingId
        = R"({"event":"BACK_MEETING_ID","payload":{"meetingId":")" + QByteArray(kBound, 'x') + R"("}})";
    struct Case {
        const char *name;
        // The number in a step is its repeat count; -1 repeats it for as long as the client reads.
        std::vector<Server::Step> script;
    };
    const Case cases[] = {
        // One frame that announces 512 MiB and sends for as long as it is read.
        {"one huge frame", {{Server::frameHead(kText, 512ull << 20)}, {piece, -1}}},
        // A message of small frames that never ends.
        {"endless fragments", {{Server::frame(kText, piece, false)}, {Server::frame(kContinuation, piece, false), -1}}},
        {"a binary message just over the bound", {{Server::frame(kBinary, QByteArray(kBound + 1, 'b'))}}},
        {"a text message just over the bound", {{Server::frame(kText, oversizedMeetingId)}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.setScript(c.script);
        // Server and client are shared by the cases, so connections and close codes are compared
        // with their counts at the start of the case.
        const int before = server.connectionCount();
        const qsizetype closes = server.closeCodes().size();
        meetingIds.clear();
        // The message may come with the handshake's answer: lost while it opens.
        connect();
        ASSERT_TRUE(waitUntil([&] { return server.closeCodes().size() == closes + 1; }, 30s));
        EXPECT_EQ(server.closeCodes().back(), 1009);
        ASSERT_TRUE(waitUntil([&] { return client->state() == State::error; }));
        EXPECT_TRUE(meetingIds.empty());
        // 256 MiB is half of what the huge frame announces, so staying below it shows that reading
        // ended early.
        EXPECT_LT(server.repeatedBytesWritten(), 256ll << 20) << "the client stopped reading";

        // As after any lost connection: a new one three seconds later.
        server.setScript({{event(R"({"event":"BACK_MEETING_ID","payload":{"meetingId":"m-1"}})")}});
        clock->advance(MeetingWsClient::kFirstReconnectDelay);
        ASSERT_TRUE(waitUntil([&] { return client->sessionReady(); }));
        // One connection was closed for size and one is the reconnect.
        EXPECT_EQ(server.connectionCount(), before + 2);
        EXPECT_EQ(meetingIds, std::vector<QString> {u"m-1"_s});
        // Disposing closes the second connection. Waiting for its close code keeps it from being
        // taken for the first close of the next case.
        client->dispose();
        ASSERT_TRUE(waitUntil([&] { return server.closeCodes().size() == closes + 2; }));
    }
}

TEST_F(MeetingWsClientHostileTest, BinaryMessagesAreDroppedAndTheSessionGoesOn)
{
    // One whole message of 1 MiB, then one of 20 bytes in two fragments (false marks a frame that
    // is not the last). The meeting id behind them shows that the client still reads.
    server.setScript({
        {Server::frame(kBinary, QByteArray(1024 * 1024, 'b'))},
        {Server::frame(kBinary, QByteArray(10, 'c'), false)},
        {Server::frame(kContinuation, QByteArray(10, 'd'))},
        {event(R"({"event":"BACK_MEETING_ID","payload":{"meetingId":"m-2"}})")},
    });
    ScopedLogCapture logs;
    ASSERT_TRUE(connect());
    ASSERT_TRUE(waitUntil([&] { return client->sessionReady(); }));
    EXPECT_EQ(meetingIds, std::vector<QString> {u"m-2"_s});
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(client->state(), State::connected);
    EXPECT_TRUE(logs.contains(LogLevel::Warning, u"WS_MEETING", u"binary message dropped bytes=1048576"));
    EXPECT_TRUE(server.closeCodes().isEmpty());
}

TEST_F(MeetingWsClientHostileTest, AMeetingIdEventWithoutAnIdIsMalformedAndChangesNothing)
{
    // The id is missing, null, empty or blank, and the payload is given both directly and inside
    // pdata. Two spaces count as no id.
    const char *emptyIds[] = {
        R"({"event":"BACK_MEETING_ID"})",
        R"({"event":"BACK_MEETING_ID","payload":{}})",
        R"({"event":"BACK_MEETING_ID","payload":{"pdata":{"meetingId":null}}})",
        R"({"event":"BACK_MEETING_ID","payload":{"meetingId":""}})",
        R"({"event":"BACK_MEETING_ID","payload":{"meetingId":"  "}})",
    };
    std::vector<Server::Step> script;
    for (const char *text : emptyIds)
        script.push_back({event(text)});
    script.push_back({event(R"({"event":"BACK_MEETING_RESUME_ACK"})")});
    server.setScript(script);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(waitUntil([&] { return resumeAcks == 1; }));
    // One error for each text, five in all.
    EXPECT_EQ(malformedErrors(), int(std::size(emptyIds)));
    EXPECT_TRUE(meetingIds.empty());
    EXPECT_FALSE(client->sessionReady()) << "no id made the session ready";
    client->dispose();

    // Once a real id came, an empty one replaces nothing.
    errors.clear();
    server.setScript({{event(R"({"event":"BACK_MEETING_ID","payload":{"meetingId":"m-3"}})")},
                      {event(R"({"event":"BACK_MEETING_ID","payload":{"meetingId":""}})")},
                      {event(R"({"event":"BACK_MEETING_RESUME_ACK"})")}});
    ASSERT_TRUE(connect());
    ASSERT_TRUE(waitUntil([&] { return resumeAcks == 2; }));
    EXPECT_EQ(meetingIds, std::vector<QString> {u"m-3"_s});
    EXPECT_EQ(malformedErrors(), 1);
    EXPECT_TRUE(client->sessionReady());
}

TEST_F(MeetingWsClientHostileTest, PayloadsThatAreListsAreReportedAsMalformed)
{
    // A list as the payload, a list as pdata, and an empty list on an acknowledgement that would
    // need no payload at all.
    const char *lists[] = {
        R"({"event":"BACK_MEETING_ASR_TEXT","payload":[{"segmentId":"s"}]})",
        R"({"event":"BACK_MEETING_ID","payload":{"pdata":["m-4"]}})",
        R"({"event":"BACK_MEETING_PAUSE_ACK","payload":[]})",
    };
    std::vector<Server::Step> script;
    for (const char *text : lists)
        script.push_back({event(text)});
    script.push_back({event(R"({"event":"BACK_MEETING_RESUME_ACK"})")});
    server.setScript(script);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(waitUntil([&] { return resumeAcks == 1; }));
    // Must hold before errors[0] is read. Errors come in the order of the frames, so the first
    // belongs to the ASR text.
    ASSERT_EQ(malformedErrors(), int(std::size(lists)));
    EXPECT_TRUE(errors[0].message.contains(u"BACK_MEETING_ASR_TEXT: the payload is a list"_s))
        << errors[0].message.toStdString();
    EXPECT_TRUE(meetingIds.empty());
    EXPECT_EQ(client->state(), State::connected) << "a bad frame does not end the session";
}

} // namespace
} // namespace nolk::test
