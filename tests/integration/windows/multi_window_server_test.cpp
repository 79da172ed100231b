#include "runtime/windows/multi_window_connection.h"
#include "runtime/windows/multi_window_server.h"
#include "runtime/windows/window_manager.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QtEndian>
#include <QtNetwork/QLocalSocket>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

QCoro::Task<MethodResult> answerWith(MethodResult result)
{
    co_return result;
}

int modeOf(const QString &path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return static_cast<int>(st.st_mode & 0777);
}

QVariantMap probe(const QString &action, QVariantMap more = {})
{
    more.insert(u"action"_s, action);
    return more;
}

class MultiWindowServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    MultiWindowServer server;
};

TEST_F(MultiWindowServerTest, TheSocketLivesInAPrivateFolder)
{
    const QFileInfo socket(server.serverName());
    EXPECT_EQ(socket.absolutePath(), qEnvironmentVariable("XDG_RUNTIME_DIR") + u"/Nolk"_s);
    EXPECT_EQ(modeOf(socket.absolutePath()), 0700);
    EXPECT_EQ(modeOf(socket.absoluteFilePath()) & 077, 0) << "only the owner may connect";
}

TEST_F(MultiWindowServerTest, PeersWithoutTheTokenAreRefused)
{
    const QByteArray wrongToken(64, 'a');
    const auto frame = [](const QVariantMap &map) { return MultiWindowConnection::encodeFrame(map); };
    QByteArray oversized(4, '\0');
    qToBigEndian(quint32(1024 * 1024), oversized.data());
    const struct {
        const char *name;
        QByteArray bytes;
    } peers[] = {
        {"asks before greeting",
         frame({{u"kind"_s, u"request"_s}, {u"id"_s, 1}, {u"op"_s, u"windows"_s}, {u"body"_s, QVariantMap()}})},
        {"greets without a token", frame({{u"kind"_s, u"hello"_s}, {u"windowId"_s, u"1"_s}})},
        {"greets with a wrong token",
         frame({{u"kind"_s, u"hello"_s}, {u"token"_s, wrongToken}, {u"windowId"_s, u"1"_s}})},
        {"greets with the token as text",
         frame({{u"kind"_s, u"hello"_s}, {u"token"_s, QString::fromLatin1(wrongToken)}, {u"windowId"_s, u"1"_s}})},
        {"sends a huge greeting", oversized + QByteArray(64, 'x')},
        {"sends garbage", QByteArray("\x00\x00\x00\x03\xff\xff\xff", 7)},
    };
    for (const auto &peer : peers) {
        QLocalSocket socket;
        socket.connectToServer(server.serverName());
        ASSERT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::ConnectedState; })) << peer.name;
        socket.write(peer.bytes);
        EXPECT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; })) << peer.name;
        EXPECT_TRUE(socket.readAll().isEmpty()) << peer.name << ": told nothing";
    }
    // The session goes on for everybody else.
    const auto windows = test::waitFor(server.windows());
    ASSERT_TRUE(windows && windows->isSuccess());
    EXPECT_EQ(windows->value().size(), 1);
}

TEST_F(MultiWindowServerTest, ASilentPeerIsDroppedWhenTheGreetingTimeRunsOut)
{
    ScopedFakeClock clock;
    QLocalSocket socket;
    socket.connectToServer(server.serverName());
    // The server has taken the connection once its greeting deadline runs.
    ASSERT_TRUE(waitUntil([&] { return clock->activeTimerCount() == 1; }));
    clock->advance(MultiWindowServer::kGreetingTimeout - std::chrono::milliseconds(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(socket.state(), QLocalSocket::ConnectedState);
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
}

TEST_F(MultiWindowServerTest, TheMainEngineAnswersItsOwnCalls)
{
    QWidget window;
    WindowManager manager;
    manager.attach(&window);
    server.setEngineWindow(&manager);
    server.setWindowMethodHandler(
        [](MethodCall call) { return answerWith(MethodResult::success(QString(u"main got "_s + call.method))); });

    const auto self = test::waitFor(server.currentWindow());
    ASSERT_TRUE(self && self->isSuccess());
    EXPECT_EQ(self->value(), (WindowDefinition {u"0"_s, QString()}));
    const auto ping
        = test::waitFor(server.invokeMethod(u"0"_s, MultiWindowLayer::kProbeMethod.toString(), probe(u"ping"_s)));
    ASSERT_TRUE(ping && ping->isSuccess());
    EXPECT_EQ(ping->value().toMap().value(u"processId"_s).toLongLong(), QCoreApplication::applicationPid());
    const auto handled = test::waitFor(server.invokeMethod(u"0"_s, u"hello"_s));
    ASSERT_TRUE(handled && handled->isSuccess());
    EXPECT_EQ(handled->value(), u"main got hello"_s);

    // Its own window through the layer's operations.
    ASSERT_TRUE(test::waitFor(server.showWindow(u"0"_s))->isSuccess());
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(test::waitFor(server.hideWindow(u"0"_s))->isSuccess());
    EXPECT_FALSE(window.isVisible());

    const struct {
        const char *name;
        QCoro::Task<MethodResult> (*call)(MultiWindowServer &);
        QString code;
    } failures[] = {
        {"unknown window", [](MultiWindowServer &s) { return s.invokeMethod(u"42"_s, u"m"_s); }, u"unknown_window"_s},
        {"unknown window's control", [](MultiWindowServer &s) { return s.focusWindow(u"42"_s); }, u"unknown_window"_s},
        {"channel nobody receives", [](MultiWindowServer &s) { return s.invokeChannel(u"nolk/none"_s, u"m"_s); },
         u"no_channel_receiver"_s},
        {"bad probe",
         [](MultiWindowServer &s) {
             return s.invokeMethod(u"0"_s, MultiWindowLayer::kProbeMethod.toString(), probe(u"dance"_s));
         },
         u"bad_request"_s},
    };
    for (const auto &failure : failures) {
        const auto result = test::waitFor(failure.call(server));
        ASSERT_TRUE(result && result->isError()) << failure.name;
        EXPECT_EQ(result->error().code, failure.code) << failure.name;
    }
    server.setWindowMethodHandler({});
    EXPECT_TRUE(test::waitFor(server.invokeMethod(u"0"_s, u"hello"_s))->isNotImplemented());
}

TEST_F(MultiWindowServerTest, ChannelsBelongToTheEngineThatRegistered)
{
    const auto registered = test::waitFor(server.registerChannel(
        u"nolk/meeting_window"_s, [](MethodCall call) { return answerWith(MethodResult::success(call.arguments)); }));
    ASSERT_TRUE(registered && registered->isSuccess());
    const auto echoed = test::waitFor(
        server.invokeChannel(u"nolk/meeting_window"_s, u"meeting_saved"_s, QVariantMap {{u"meetingId"_s, u"m1"_s}}));
    ASSERT_TRUE(echoed && echoed->isSuccess());
    EXPECT_EQ(echoed->value().toMap().value(u"meetingId"_s), u"m1"_s);

    // Registering again in the same engine replaces the handler.
    ASSERT_TRUE(test::waitFor(server.registerChannel(u"nolk/meeting_window"_s, [](MethodCall) {
                    return answerWith(MethodResult::success(u"second"_s));
                }))->isSuccess());
    EXPECT_EQ(test::waitFor(server.invokeChannel(u"nolk/meeting_window"_s, u"x"_s))->value(), u"second"_s);

    ASSERT_TRUE(test::waitFor(server.unregisterChannel(u"nolk/meeting_window"_s))->isSuccess());
    const auto gone = test::waitFor(server.invokeChannel(u"nolk/meeting_window"_s, u"x"_s));
    ASSERT_TRUE(gone && gone->isError());
    EXPECT_EQ(gone->error().code, u"no_channel_receiver"_s);
    EXPECT_FALSE(test::waitFor(server.registerChannel(QString(), {}))->isSuccess()) << "a channel needs a name";
}

TEST_F(MultiWindowServerTest, AWindowThatCannotStartIsAFailureValue)
{
    server.setProgram(u"/nonexistent/Nolk"_s);
    int changes = 0;
    QObject::connect(&server, &MultiWindowLayer::windowsChanged, [&] { ++changes; });
    const auto created = test::waitFor(server.createWindow(u"{}"_s));
    ASSERT_TRUE(created);
    ASSERT_FALSE(created->isSuccess());
    EXPECT_EQ(created->error().code, u"create_failed"_s);
    EXPECT_EQ(test::waitFor(server.windows())->value().size(), 1);
    EXPECT_EQ(changes, 0);
}

} // namespace
} // namespace nolk::test
