/*
 * Runs a MultiWindowServer inside the test process and checks who may join it, how calls to
 * windows and channels are answered, and what comes back when a window program cannot start. The
 * fixture gives each case a fresh server that already listens. Window programs are shell scripts
 * that copy the hand-over they get into a file, so that the test can greet with the same token and
 * window id from its own process. Raw sockets send broken greetings, while Peer sends well-formed
 * ones. The waits spin the event loop, which the test's own sockets need to make progress.
 */
#include "runtime/ui/window_manager.h"
#include "runtime/windows/multi_window_connection.h"
#include "runtime/windows/multi_window_server.h"
#include "runtime/windows/window_process_launcher.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/method_results.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_files.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QtEndian>
#include <QtNetwork/QLocalSocket>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// `more` is taken by value, so the insert changes the helper's own copy; an "action" key already
// in it is overwritten.
QVariantMap probe(const QString &action, QVariantMap more = {})
{
    more.insert(u"action"_s, action);
    return more;
}

// A window program that keeps a copy of its hand-over, then either waits to
// be ended or becomes `then` with the copy as its hand-over.
QString handOverCopier(const QString &copy, const QString &then = {})
{
    // The script lies beside the copy: a copy at /tmp/x gives the script /tmp/x.sh.
    const QString path = copy + u".sh"_s;
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return {};
    const QByteArray variable(WindowProcessLauncher::kBootstrapVariable);
    // The variable holds the number of a file descriptor, not the hand-over itself: with the value
    // 5 the script reads /dev/fd/5. Reading drains the pipe, which is why the form that goes on to
    // another program has to supply the bytes again.
    script.write("#!/bin/bash\ncat \"/dev/fd/$" + variable + "\" > '" + QFile::encodeName(copy) + "'\n");
    // Both branches end in exec, so the process id stays that of the shell that was launched.
    if (then.isEmpty())
        script.write("exec sleep 600\n");
    else
        // The hand-over must come through a pipe, as the launcher gives it.
        script.write("exec 9< <(cat '" + QFile::encodeName(copy) + "')\n" + variable + "=9 exec '"
                     + QFile::encodeName(then) + "'\n");
    // Closing writes out the buffered text. It must also come before the launch, because Linux
    // refuses to execute a file that is still open for writing.
    script.close();
    // A file made by QFile has no execute bit, so the launch would be refused without this.
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// Polls the copy, since the script runs at its own pace. A missing file, or one that does not
// decode yet, counts as not ready. After the default bound of waitUntil the result is empty, so
// callers assert it before they look inside.
std::optional<WindowBootstrap> readHandOver(const QString &copy)
{
    std::optional<WindowBootstrap> handed;
    waitUntil([&] {
        // Opened afresh in each round, so that the read starts at the first byte and takes in what
        // was written since.
        QFile file(copy);
        handed = file.open(QIODevice::ReadOnly) ? WindowBootstrap::decode(file.readAll()) : std::nullopt;
        return handed.has_value();
    });
    return handed;
}

// One connection to the server that greets with a hand-over, as a window does.
struct Peer {
    // The outcome of the connect is kept in `connected` for the case to check, because a
    // constructor cannot use gtest's ASSERT macros.
    explicit Peer(const QString &serverName)
    {
        auto *socket = new QLocalSocket;
        connection = std::make_unique<MultiWindowConnection>(socket);
        connection->setFrameLimit(MultiWindowConnection::kFrameLimit);
        // The lambda holds `this`, so a Peer must stay at its address while its connection lives.
        QObject::connect(connection.get(), &MultiWindowConnection::frameReceived,
                         [this](const QVariantMap &frame) { frames.append(frame); });
        socket->connectToServer(serverName);
        connected = waitUntil([socket] { return socket->state() == QLocalSocket::ConnectedState; });
    }

    // True means that the server reacted, by a frame or by closing. It does not mean that the
    // greeting was accepted: a refusal also gives true, so the case has to look at lastKind().
    bool greet(const WindowBootstrap &bootstrap)
    {
        connection->sendFrame(
            {{u"kind"_s, u"hello"_s}, {u"token"_s, bootstrap.token}, {u"windowId"_s, bootstrap.windowId}});
        return waitUntil([this] { return !frames.isEmpty() || !connection->isOpen(); });
    }

    // Gives an empty string when nothing has arrived, so a comparison with an expected kind fails
    // instead of reading from an empty list.
    QString lastKind() const { return frames.isEmpty() ? QString() : frames.last().value(u"kind"_s).toString(); }

    std::unique_ptr<MultiWindowConnection> connection;
    QList<QVariantMap> frames;
    bool connected = false;
};

// A failed listen() is fatal in SetUp, and gtest then skips the body of the case.
class MultiWindowServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    MultiWindowServer server;
};

TEST_F(MultiWindowServerTest, TheSocketLivesInAPrivateFolder)
{
    const QFileInfo socket(server.serverName());
    EXPECT_EQ(socket.absolutePath(), qEnvironmentVariable("XDG_RUNTIME_DIR") + u"/Nolk"_s);
    EXPECT_EQ(modeOf(socket.absolutePath()), 0700u);
    // Masks out the owner's bits: 0600 and 0700 both give 0, while 0660 would give 060 and fail.
    EXPECT_EQ(modeOf(socket.absoluteFilePath()) & 077, 0u) << "only the owner may connect";
}

// The bytes go out through plain sockets, so a row can break the framing that
// MultiWindowConnection would keep. These peers must be closed without a word, whereas a peer that
// holds the token is told the reason, as a later case checks.
TEST_F(MultiWindowServerTest, PeersWithoutTheTokenAreRefused)
{
    // Sent once as bytes and once as a string, so that both a wrong value and a wrong type are
    // tried.
    const QByteArray wrongToken(64, 'a');
    const auto frame = [](const QVariantMap &map) { return MultiWindowConnection::encodeFrame(map); };
    QByteArray oversized(4, '\0');
    // Announces 1024 * 1024 = 1048576 bytes, which is 00 10 00 00 in big-endian order, but the row
    // sends just 64 after it. The rest never comes, so the server has to close on the announced
    // size.
    qToBigEndian(quint32(1024 * 1024), oversized.data());
    // The garbage row passes its length, 7, because its literal starts with zero bytes and would
    // otherwise be taken as empty. It announces three bytes and delivers three, so the frame is
    // complete and it is the content that must be rejected.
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
        // The client never disconnects by itself here, so this state shows that the server closed
        // the connection.
        EXPECT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; })) << peer.name;
        // An answer sent before the close would still be in the read buffer at this point.
        EXPECT_TRUE(socket.readAll().isEmpty()) << peer.name << ": told nothing";
    }
    // The session goes on for everybody else.
    const auto windows = test::waitFor(server.windows());
    ASSERT_TRUE(windows && windows->isSuccess());
    // The one entry is the main window; none of the refused peers was added.
    EXPECT_EQ(windows->value().size(), 1);
}

TEST_F(MultiWindowServerTest, ASilentPeerIsDroppedWhenTheGreetingTimeRunsOut)
{
    // Installed after listen() but before the connect, so the deadline that starts with this
    // connection runs on the fake clock.
    ScopedFakeClock clock;
    QLocalSocket socket;
    socket.connectToServer(server.serverName());
    // The server has taken the connection once its greeting deadline runs.
    ASSERT_TRUE(waitUntil([&] { return clock->activeTimerCount() == 1; }));
    // Stops one millisecond short of the limit and then adds that millisecond. The two steps pin
    // the deadline from both sides: neither an early nor a late drop passes.
    clock->advance(MultiWindowServer::kGreetingTimeout - std::chrono::milliseconds(1));
    // Lets an early disconnect reach the client, which the next check would otherwise miss.
    QCoreApplication::processEvents();
    EXPECT_EQ(socket.state(), QLocalSocket::ConnectedState);
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
}

TEST_F(MultiWindowServerTest, OnlyTheProcessStartedForAWindowJoinsAndOnlyOnce)
{
    // The window is a real Nolk whose hand-over a copy is kept of: the same
    // process (exec keeps its id) joins with it.
    const QString nolk = QCoreApplication::applicationDirPath() + u"/Nolk"_s;
    // Checked first because the script would start even without this program, and the failure
    // would then show up much later.
    ASSERT_TRUE(QFileInfo(nolk).isExecutable());
    const QString joinedCopy = TestEnvironment::root() + u"/joined-hand-over"_s;
    server.setProgram(handOverCopier(joinedCopy, nolk));
    const auto joined = test::waitFor(server.createWindow(u"{}"_s));
    ASSERT_TRUE(joined && joined->isSuccess());
    const std::optional<WindowBootstrap> handed = readHandOver(joinedCopy);
    ASSERT_TRUE(handed);
    ASSERT_EQ(handed->windowId, joined->value());
    // The answer proves that the window has joined, which the success of createWindow() alone does
    // not. The bound is longer than the default because a whole program has to start first.
    const auto answered = test::waitFor(
        server.invokeMethod(handed->windowId, MultiWindowLayer::kProbeMethod.toString(), probe(u"ping"_s)), 60s);
    ASSERT_TRUE(succeeded(answered)) << (answered ? answered->error().message.toStdString() : "timed out");
    EXPECT_EQ(answered->value().toMap().value(u"windowId"_s), handed->windowId);

    // A window that waits for its own process to join.
    const QString waitingCopy = TestEnvironment::root() + u"/waiting-hand-over"_s;
    server.setProgram(handOverCopier(waitingCopy));
    // Succeeds although this program never greets, so the window stays in the state of waiting to
    // join.
    const auto waiting = test::waitFor(server.createWindow(u"{}"_s));
    ASSERT_TRUE(waiting && waiting->isSuccess());
    const std::optional<WindowBootstrap> waitingHandOver = readHandOver(waitingCopy);
    ASSERT_TRUE(waitingHandOver);

    // Holders of the token in another process (this one): told why, and closed.
    const ScopedLogCapture log;
    // The rows differ in the rule they break: an id that has already joined, an id that nobody was
    // started for, and an id that still waits, but for another process.
    const struct {
        QString windowId;
        QString reason;
    } intruders[] = {
        {handed->windowId, u"window "_s + handed->windowId + u" has already joined"_s},
        {u"7"_s, u"no window 7 waits to join"_s},
        {waitingHandOver->windowId, u"window "_s + waitingHandOver->windowId + u" belongs to another process"_s},
    };
    for (const auto &intruder : intruders) {
        SCOPED_TRACE(intruder.reason.toStdString());
        Peer second(server.serverName());
        ASSERT_TRUE(second.connected);
        // Keeps the token of the first hand-over and swaps the window id. The row of the waiting
        // window relies on one token serving both windows, as otherwise the refusal would be about
        // the token.
        WindowBootstrap claimed = *handed;
        claimed.windowId = intruder.windowId;
        // The result is dropped because greet() returns at the first frame, and the close may come
        // after that; the next line waits for it.
        second.greet(claimed);
        ASSERT_TRUE(waitUntil([&] { return !second.connection->isOpen(); }));
        // Fatal on a mismatch, since frames.last() below needs at least one frame.
        ASSERT_EQ(second.lastKind(), u"refused"_s);
        EXPECT_EQ(second.frames.last().value(u"message"_s), intruder.reason);
        EXPECT_TRUE(log.contains(LogLevel::Warning, u"MultiWindow",
                                 QString(u"refused a window connection: "_s + intruder.reason)));
    }

    // The window keeps its calls.
    const auto again = test::waitFor(
        server.invokeMethod(handed->windowId, MultiWindowLayer::kProbeMethod.toString(), probe(u"ping"_s)), 60s);
    // An answer here shows that the refused greeting under the same id did not displace the
    // connection that had joined.
    EXPECT_TRUE(succeeded(again));
}

TEST_F(MultiWindowServerTest, TheMainEngineAnswersItsOwnCalls)
{
    QWidget window;
    WindowManager manager;
    manager.attach(&window);
    server.setEngineWindow(&manager);
    // Puts the method name into its answer, so the reply shows which call reached this handler.
    server.setWindowMethodHandler(
        [](MethodCall call) { return answerWith(MethodResult::success(QString(u"main got "_s + call.method))); });

    const auto self = test::waitFor(server.currentWindow());
    ASSERT_TRUE(self && self->isSuccess());
    EXPECT_EQ(self->value(), (WindowDefinition {u"0"_s, QString()}));
    const auto ping
        = test::waitFor(server.invokeMethod(u"0"_s, MultiWindowLayer::kProbeMethod.toString(), probe(u"ping"_s)));
    ASSERT_TRUE(ping && ping->isSuccess());
    // The handler above would have answered with text, which gives an empty map and a process id
    // of 0. The test's own id therefore shows that the probe was answered in this process and not
    // by that handler.
    EXPECT_EQ(ping->value().toMap().value(u"processId"_s).toLongLong(), QCoreApplication::applicationPid());
    const auto handled = test::waitFor(server.invokeMethod(u"0"_s, u"hello"_s));
    ASSERT_TRUE(handled && handled->isSuccess());
    EXPECT_EQ(handled->value(), u"main got hello"_s);

    // Its own window through the layer's operations.
    ASSERT_TRUE(succeeded(test::waitFor(server.showWindow(u"0"_s))));
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(succeeded(test::waitFor(server.hideWindow(u"0"_s))));
    EXPECT_FALSE(window.isVisible());

    // Lambdas without captures convert to plain function pointers, so each row can carry its own
    // call and take the server as an argument.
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
             // Goes to a window that exists, so the failure comes from the unknown action and not
             // from the id.
             return s.invokeMethod(u"0"_s, MultiWindowLayer::kProbeMethod.toString(), probe(u"dance"_s));
         },
         u"bad_request"_s},
    };
    for (const auto &failure : failures) {
        const auto result = test::waitFor(failure.call(server));
        ASSERT_TRUE(result && result->isError()) << failure.name;
        EXPECT_EQ(result->error().code, failure.code) << failure.name;
    }
    // Takes the handler away. The window still exists, so the call ends as not implemented rather
    // than as the unknown_window error above.
    server.setWindowMethodHandler({});
    const auto unhandled = test::waitFor(server.invokeMethod(u"0"_s, u"hello"_s));
    ASSERT_TRUE(unhandled);
    EXPECT_TRUE(unhandled->isNotImplemented());
}

TEST_F(MultiWindowServerTest, ChannelsBelongToTheEngineThatRegistered)
{
    // Hands the arguments back, so the meetingId in the reply shows that they reached the handler.
    const auto registered = test::waitFor(server.registerChannel(
        u"nolk/echo"_s, [](MethodCall call) { return answerWith(MethodResult::success(call.arguments)); }));
    ASSERT_TRUE(registered && registered->isSuccess());
    const auto echoed = test::waitFor(
        server.invokeChannel(u"nolk/echo"_s, u"meeting_saved"_s, QVariantMap {{u"meetingId"_s, u"m1"_s}}));
    ASSERT_TRUE(echoed && echoed->isSuccess());
    EXPECT_EQ(echoed->value().toMap().value(u"meetingId"_s), u"m1"_s);

    // Registering again in the same engine replaces the handler.
    ASSERT_TRUE(succeeded(test::waitFor(server.registerChannel(
        u"nolk/echo"_s, [](MethodCall) { return answerWith(MethodResult::success(u"second"_s)); }))));
    // The first handler would return the call's arguments, so this text can come from the second
    // one alone.
    const auto second = test::waitFor(server.invokeChannel(u"nolk/echo"_s, u"x"_s));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->value(), u"second"_s);

    ASSERT_TRUE(succeeded(test::waitFor(server.unregisterChannel(u"nolk/echo"_s))));
    // A name that was taken back gives the same code as one that was never registered.
    const auto gone = test::waitFor(server.invokeChannel(u"nolk/echo"_s, u"x"_s));
    ASSERT_TRUE(gone && gone->isError());
    EXPECT_EQ(gone->error().code, u"no_channel_receiver"_s);
    const auto nameless = test::waitFor(server.registerChannel(QString(), {}));
    ASSERT_TRUE(nameless);
    EXPECT_FALSE(nameless->isSuccess()) << "a channel needs a name";
}

TEST_F(MultiWindowServerTest, AWindowThatCannotStartIsAFailureValue)
{
    server.setProgram(u"/nonexistent/Nolk"_s);
    // Counts the signals because the list alone is not enough: a window that was added and removed
    // again would also leave one entry, but with a count above 0.
    int changes = 0;
    QObject::connect(&server, &MultiWindowLayer::windowsChanged, [&] { ++changes; });
    const auto created = test::waitFor(server.createWindow(u"{}"_s));
    ASSERT_TRUE(created);
    ASSERT_FALSE(created->isSuccess());
    // Reading the error relies on the fatal check above, which rules out a success.
    EXPECT_EQ(created->error().code, u"create_failed"_s);
    const auto windows = test::waitFor(server.windows());
    ASSERT_TRUE(windows);
    EXPECT_EQ(windows->value().size(), 1);
    EXPECT_EQ(changes, 0);
}

} // namespace
} // namespace nolk::test
