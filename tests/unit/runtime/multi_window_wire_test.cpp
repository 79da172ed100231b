/*
 * Exercises the link between a main process and its window processes from the bottom up: token and
 * peer checks, the start-up record handed over a pipe, framing and requests on a socket, and the
 * client that joins through them. The connection tests put both ends in one process over a real
 * socket, so waitUntil or waitFor has to turn the event loop before anything arrives. Tests that
 * read raw frames from frameReceived do so without startExchange or before calling it. Tests of
 * requests between two connections call startExchange on both ends first. Latches hold coroutines
 * suspended until a test chooses to let them go.
 */
#include "runtime/async/signal_latch.h"
#include "runtime/windows/local_socket_security.h"
#include "runtime/windows/multi_window_client.h"
#include "runtime/windows/multi_window_connection.h"
#include "runtime/windows/window_process_launcher.h"
#include "tests/support/coro_wait.h"
#include "tests/support/log_capture.h"
#include "tests/support/method_results.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_files.h"

#include <QtCore/QFile>
#include <QtCore/QtEndian>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>
#include <QtTest/QSignalSpy>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The latch is taken by value, so the coroutine's frame keeps it alive while suspended, even when
// the caller has dropped its own pointer.
QCoro::Task<MethodResult> answerOnceFired(std::shared_ptr<SignalLatch> latch)
{
    // A signal that was emitted earlier does not wake a later co_await, so without this check a
    // call made after fire() would hang.
    if (!latch->isFired())
        co_await qCoro(latch.get(), &SignalLatch::fired);
    co_return MethodResult::success();
}

// Gives waitFor a task with a result, so a time-out has to show as an empty optional;
// returnOnceFired covers the task without one, where it shows as false.
QCoro::Task<int> valueOnceFired(std::shared_ptr<SignalLatch> latch)
{
    if (!latch->isFired())
        co_await qCoro(latch.get(), &SignalLatch::fired);
    co_return 1;
}

QCoro::Task<> returnOnceFired(std::shared_ptr<SignalLatch> latch)
{
    if (!latch->isFired())
        co_await qCoro(latch.get(), &SignalLatch::fired);
}

// A call started now whose result the test looks at later.
using Outcome = std::shared_ptr<std::optional<MethodResult>>;

// Two connected ends over a real local socket.
struct SocketPair {
    // The server listens before the client connects, and the accepted socket is taken only once it
    // is pending. The last wait turns the loop until the connecting side knows it is connected
    // too, so tests can write at once.
    SocketPair()
    {
        server.listen(TestEnvironment::root() + u"/pair.socket"_s);
        auto *clientSocket = new QLocalSocket;
        clientSocket->connectToServer(server.fullServerName());
        waitUntil([&] { return server.hasPendingConnections(); });
        // Tests fetch this socket again with findChild on near, so they rely on the connection
        // having made it its child.
        near = std::make_unique<MultiWindowConnection>(clientSocket);
        far = std::make_unique<MultiWindowConnection>(server.nextPendingConnection());
        waitUntil([&] { return clientSocket->state() == QLocalSocket::ConnectedState; });
    }

    // Members are destroyed in reverse order, so both connections go before the server that
    // accepted far's socket.
    QLocalServer server;
    std::unique_ptr<MultiWindowConnection> near;
    std::unique_ptr<MultiWindowConnection> far;
};

TEST(CoroWaitTest, ATimeOutFailsTheTestAndGivesNothing)
{
    // Released only at the end: the waits below run out first.
    auto latch = std::make_shared<SignalLatch>();
    // Starts with a value, so the check below proves that waitFor itself returned an empty
    // optional rather than leaving an old one in place.
    std::optional<int> value = 0;
    // The macro expects exactly one non-fatal failure containing this text and swallows it, so the
    // failure that waitFor records does not fail this test.
    EXPECT_NONFATAL_FAILURE(value = test::waitFor(valueOnceFired(latch), std::chrono::milliseconds(20)),
                            "did not finish within 20 ms");
    EXPECT_FALSE(value.has_value()) << "callers that check still can";
    // Starts as true for the same reason: only a returned false can pass the check below.
    bool finished = true;
    EXPECT_NONFATAL_FAILURE(finished = test::waitFor(returnOnceFired(latch), std::chrono::milliseconds(20)),
                            "did not finish within 20 ms");
    EXPECT_FALSE(finished);

    // From here isFired() is true, so the two new coroutines skip their co_await and finish
    // without suspending.
    latch->fire();
    EXPECT_EQ(test::waitFor(valueOnceFired(latch)), std::optional<int>(1));
    EXPECT_TRUE(test::waitFor(returnOnceFired(latch)));
}

TEST(LocalSocketSecurityTest, TokensCompareWhole)
{
    const QByteArray token = "0123456789abcdef";
    // Each unequal row guards against a different shortcut: a difference only in the last byte (f
    // against F), only in the first, a token that is a 15-byte prefix, and one that has a 17th
    // byte after a full match. Comparing just the common length would accept the last two.
    const struct {
        QByteArray expected;
        QByteArray presented;
        bool equal;
    } cases[] = {
        {token, token, true},
        {token, "0123456789abcdeF", false},
        {token, "x123456789abcdef", false},
        {token, "0123456789abcde", false},
        {token, "0123456789abcdef0", false},
        {token, "", false},
        {"", "", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LocalSocketSecurity::tokensEqual(c.expected, c.presented), c.equal) << c.presented.constData();
}

TEST(LocalSocketSecurityTest, SessionTokensAreLongAndFresh)
{
    const QByteArray first = LocalSocketSecurity::newSessionToken();
    const QByteArray second = LocalSocketSecurity::newSessionToken();
    // 64 characters of hex carry 32 bytes. The fromHex check below rules out a token without any
    // hex digit, since fromHex skips characters it cannot read.
    EXPECT_EQ(first.size(), 64);
    EXPECT_NE(first, second);
    EXPECT_FALSE(QByteArray::fromHex(first).isEmpty());
}

TEST(LocalSocketSecurityTest, PeerCredentialsComeFromTheSocket)
{
    // Both ends are made by this process, so the user recorded for the peer is the one running the
    // test.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_TRUE(LocalSocketSecurity::peerIsSameUser(pair[0]));
    ::close(pair[0]);
    ::close(pair[1]);

    // Not a socket, or no descriptor at all: never admitted.
    const int file = ::open("/dev/null", O_RDONLY);
    EXPECT_FALSE(LocalSocketSecurity::peerIsSameUser(file));
    ::close(file);
    EXPECT_FALSE(LocalSocketSecurity::peerIsSameUser(-1));
}

TEST(LocalSocketSecurityTest, APeerOfAnotherUserIsNotLetIn)
{
    // Only a privileged process may change its user id, so elsewhere the child could not become a
    // different peer and the test would prove nothing.
    if (::getuid() != 0)
        GTEST_SKIP() << "only root can start a child that runs as another user";
    constexpr uid_t kNobody = 65534;
    // An abstract address: no folder whose permissions the other user would need.
    sockaddr_un address {};
    // The address was zeroed, and the name is copied from sun_path + 1, so the first path byte
    // stays zero. That is what makes Linux treat the name as abstract and create no file.
    address.sun_family = AF_UNIX;
    const QByteArray name = "nolk-peer-test-" + QByteArray::number(::getpid());
    std::memcpy(address.sun_path + 1, name.constData(), size_t(name.size()));
    // An abstract name has no terminator; the length alone ends it. With process id 1234 the name
    // has 19 bytes, and with the 2-byte family field and the leading zero the length is 22. The
    // child must connect with the same length to reach the same name.
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr *>(&address), length), 0);
    // A connect completes once it is queued here, without an accept. The child can therefore
    // connect and exit before the parent accepts.
    ASSERT_EQ(::listen(listener, 1), 0);

    // The child drops to the other user and connects; nothing in it allocates.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed first: after setuid gives up root, setgid would be refused. Exit
        // code 2 means the switch failed, 1 that the socket or connect failed, 0 that it
        // connected.
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(2);
        const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ::_exit(socket >= 0 && ::connect(socket, reinterpret_cast<const sockaddr *>(&address), length) == 0 ? 0 : 1);
    }
    int status = -1;
    // WNOHANG makes each poll return at once, so a child that hangs runs into waitUntil's time
    // limit instead of blocking the test in waitpid.
    ASSERT_TRUE(waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the child could not connect as the other user";

    // The kernel keeps the credentials of the connect, after the child is gone too.
    const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    EXPECT_FALSE(LocalSocketSecurity::peerIsSameUser(accepted));
    ::close(accepted);
    ::close(listener);
}

TEST(LocalSocketSecurityTest, SocketFolderIsPrivate)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString folder = LocalSocketSecurity::privateSocketFolder();
    EXPECT_EQ(folder, runtime + u"/Nolk"_s);
    EXPECT_EQ(modeOf(folder), 0700u);

    // A runtime folder that is only a link elsewhere is not ours to trust.
    const QString link = TestEnvironment::root() + u"/runtime-link"_s;
    // The link leads to the very folder that was accepted above, so being a link is the only
    // reason left to turn it down.
    ASSERT_TRUE(QFile::link(runtime, link));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(link));
    const QString fallback = LocalSocketSecurity::privateSocketFolder();
    EXPECT_EQ(fallback, TestEnvironment::home() + u"/.local/share/Nolk/sockets"_s);
    EXPECT_EQ(modeOf(fallback), 0700u);

    // With no runtime folder named at all, the choice must end at the same fallback as with the
    // linked one.
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(LocalSocketSecurity::privateSocketFolder(), fallback);
}

TEST(WindowBootstrapTest, TravelsThroughAnInheritedPipe)
{
    const WindowBootstrap sent {
        .serverName = u"/run/user/1000/Nolk/windows-1.socket"_s,
        .token = LocalSocketSecurity::newSessionToken(),
        .windowId = u"7"_s,
        .visibility = WindowVisibility::Shown,
    };
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const QByteArray bytes = sent.encode();
    // The record is small enough for the pipe's buffer, so this write returns although nobody
    // reads yet. Closing the write end afterwards gives the reader its end of file; while it
    // stayed open, reading to the end would block.
    ASSERT_EQ(::write(fds[1], bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fds[1]);
    // The variable carries only the number of the read end; the token itself travels in the pipe
    // and never appears in the environment.
    qputenv(WindowProcessLauncher::kBootstrapVariable, QByteArray::number(fds[0]));

    const std::optional<WindowBootstrap> received = WindowBootstrap::takeFromEnvironment();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->serverName, sent.serverName);
    EXPECT_EQ(received->token, sent.token);
    EXPECT_EQ(received->windowId, u"7"_s);
    EXPECT_EQ(received->visibility, WindowVisibility::Shown);
    EXPECT_FALSE(qEnvironmentVariableIsSet(WindowProcessLauncher::kBootstrapVariable))
        << "children must not inherit it";
    // F_GETFD fails with -1 on a descriptor that is not open, which shows that takeFromEnvironment
    // closed the read end itself.
    EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1) << "the pipe is closed after reading";
    EXPECT_FALSE(WindowBootstrap::takeFromEnvironment()) << "taken once";
}

TEST(WindowBootstrapTest, AnythingElseIsNoBootstrap)
{
    const int file = ::open("/dev/null", O_RDONLY);
    // Each value fails at another step: it does not parse, it names standard input, it names a
    // number that this test expects not to be open, or it names an open file that is no pipe.
    const struct {
        const char *name;
        QByteArray value;
    } environments[] = {
        {"not a number", "three"},
        {"a standard stream", "0"},
        {"a closed descriptor", "987"},
        {"not a pipe", QByteArray::number(file)},
    };
    for (const auto &c : environments) {
        qputenv(WindowProcessLauncher::kBootstrapVariable, c.value);
        EXPECT_FALSE(WindowBootstrap::takeFromEnvironment()) << c.name;
        // A rejected value is removed as well, so a bad variable cannot reach child processes or
        // be tried again.
        EXPECT_FALSE(qEnvironmentVariableIsSet(WindowProcessLauncher::kBootstrapVariable)) << c.name;
    }
    ::close(file);

    const QByteArray token = "abc";
    // After the empty map, each shape breaks one rule and keeps the rest well formed: shown is
    // absent, the token is text instead of bytes, the server name is empty, the windowId is a
    // number instead of a string.
    const QVariantMap shapes[] = {
        {},
        {{u"server"_s, u"s"_s}, {u"token"_s, token}, {u"windowId"_s, u"1"_s}},
        {{u"server"_s, u"s"_s}, {u"token"_s, u"text, not bytes"_s}, {u"windowId"_s, u"1"_s}, {u"shown"_s, false}},
        {{u"server"_s, QString()}, {u"token"_s, token}, {u"windowId"_s, u"1"_s}, {u"shown"_s, false}},
        {{u"server"_s, u"s"_s}, {u"token"_s, token}, {u"windowId"_s, 1}, {u"shown"_s, false}},
    };
    for (const QVariantMap &shape : shapes)
        EXPECT_FALSE(WindowBootstrap::decode(StandardMessageCodec::encode(shape)));
    EXPECT_FALSE(WindowBootstrap::decode("not cbor at all"));
}

TEST(MultiWindowConnectionTest, RequestsAndRepliesGoBothWays)
{
    SocketPair pair;
    pair.near->startExchange();
    pair.far->startExchange();
    // Sends the operation and the value back, so the checks below see both survive the trip. The
    // value 1.5 must come back as a double and not as text or a whole number.
    pair.far->setRequestHandler([](QString op, QVariantMap body) {
        return answerWith(MethodResult::success(QVariantMap {{u"op"_s, op}, {u"echo"_s, body.value(u"v"_s)}}));
    });
    pair.near->setRequestHandler(
        [](QString, QVariantMap) { return answerWith(MethodResult::error(u"nope"_s, u"refused"_s, 42)); });

    const std::optional<MethodResult> answered = test::waitFor(pair.near->request(u"ping"_s, {{u"v"_s, 1.5}}));
    ASSERT_TRUE(answered && answered->isSuccess());
    EXPECT_EQ(answered->value().toMap().value(u"op"_s), u"ping"_s);
    EXPECT_EQ(answered->value().toMap().value(u"echo"_s).typeId(), QMetaType::Double);

    // The same socket carries a request the other way, from far to near, and the error's code,
    // message and details must all arrive.
    const std::optional<MethodResult> refused = test::waitFor(pair.far->request(u"x"_s, {}));
    ASSERT_TRUE(refused && refused->isError());
    EXPECT_EQ(refused->error(), (MethodError {u"nope"_s, u"refused"_s, qint64(42)}));

    // An end without a handler answers "not implemented".
    pair.far->setRequestHandler({});
    const std::optional<MethodResult> unanswered = test::waitFor(pair.near->request(u"y"_s, {}));
    ASSERT_TRUE(unanswered);
    EXPECT_TRUE(unanswered->isNotImplemented());
}

TEST(MultiWindowConnectionTest, FramesSurviveAnySplit)
{
    SocketPair pair;
    QList<QVariantMap> received;
    QObject::connect(pair.far.get(), &MultiWindowConnection::frameReceived,
                     [&](const QVariantMap &frame) { received.append(frame); });
    QByteArray stream;
    // Three frames numbered 0, 1 and 2 are joined into one byte string, so the receiver can find
    // their borders only from the frames' own lengths.
    for (int i = 0; i < 3; ++i)
        stream += MultiWindowConnection::encodeFrame({{u"kind"_s, u"event"_s}, {u"n"_s, i}});
    // One byte at a time, then all three at once.
    auto *socket = pair.near->findChild<QLocalSocket *>();
    for (char byte : stream) {
        socket->write(&byte, 1);
        socket->flush();
        // Turning the loop after each byte gives the far end the chance to read a partial header
        // or body, which it must keep until the rest comes.
        QCoreApplication::processEvents();
    }
    socket->write(stream);
    ASSERT_TRUE(waitUntil([&] { return received.size() == 6; }));
    // The stream was sent twice, so the six frames count 0, 1, 2, 0, 1, 2, which is i % 3.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(received[i].value(u"n"_s).toLongLong(), i % 3);
    EXPECT_TRUE(pair.far->isOpen());
}

TEST(MultiWindowConnectionTest, OversizedOrUnreadableFramesCloseTheConnection)
{
    // A frame is a 4-byte big-endian length followed by its body. This one announces one byte more
    // than the greeting limit and sends no body, so the length alone must be enough to close.
    QByteArray oversized(4, '\0');
    qToBigEndian(quint32(MultiWindowConnection::kGreetingFrameLimit + 1), oversized.data());
    QByteArray garbage(4, '\0');
    qToBigEndian(quint32(3), garbage.data());
    garbage += "\xff\xff\xff";
    // A properly encoded list with a correct length: it can be decoded, but a frame has to be a
    // map, so it must close the connection too.
    const QByteArray notAMap = []() -> QByteArray {
        QByteArray payload = StandardMessageCodec::encode(QVariantList {1, 2});
        QByteArray header(4, '\0');
        qToBigEndian(quint32(payload.size()), header.data());
        return header + payload;
    }();
    // Each case needs a new pair, since the one before it ends closed.
    for (const QByteArray &bytes : {oversized, garbage, notAMap}) {
        SocketPair pair;
        QSignalSpy closed(pair.far.get(), &MultiWindowConnection::closed);
        pair.near->findChild<QLocalSocket *>()->write(bytes);
        EXPECT_TRUE(waitUntil([&] { return closed.count() == 1; }));
        EXPECT_FALSE(pair.far->isOpen());
    }
}

// Once the peer is admitted a frame is one message, up to the codec's bound.
TEST(MultiWindowConnectionTest, AnAdmittedPeersFramesAreHeldToTheMessageBound)
{
    // The largest frame arrives whole.
    QByteArray padding(StandardMessageCodec::kMaxMessageBytes, 'x');
    QVariantMap largest {{u"kind"_s, u"event"_s}, {u"pad"_s, padding}};
    // Measures what the encoding adds around the padding. If a full-size padding encodes to 30
    // bytes over the bound, chopping 30 brings the whole frame exactly to it. The assertion below
    // confirms that the shorter padding did not also change the size of its own length field.
    const qsizetype over = StandardMessageCodec::encode(largest).size() - StandardMessageCodec::kMaxMessageBytes;
    padding.chop(over);
    // The map still holds the uncut padding, so the shortened copy has to replace it.
    largest.insert(u"pad"_s, padding);
    ASSERT_EQ(StandardMessageCodec::encode(largest).size(), StandardMessageCodec::kMaxMessageBytes);
    {
        // The braces end this pair before the next one is made, because every SocketPair listens
        // on the same socket path.
        SocketPair pair;
        // Stands in for admitting the peer: without it the far end would still hold frames to the
        // greeting limit and refuse this one.
        pair.far->setFrameLimit(MultiWindowConnection::kFrameLimit);
        QList<QVariantMap> received;
        QObject::connect(pair.far.get(), &MultiWindowConnection::frameReceived,
                         [&](const QVariantMap &frame) { received.append(frame); });
        pair.near->sendFrame(largest);
        ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }));
        EXPECT_EQ(received.first().value(u"pad"_s).toByteArray().size(), padding.size());
        EXPECT_TRUE(pair.far->isOpen());
    }
    // One byte more closes the connection as soon as the length is read, before any body.
    SocketPair pair;
    pair.far->setFrameLimit(MultiWindowConnection::kFrameLimit);
    QSignalSpy closed(pair.far.get(), &MultiWindowConnection::closed);
    QByteArray header(4, '\0');
    qToBigEndian(quint32(StandardMessageCodec::kMaxMessageBytes + 1), header.data());
    pair.near->findChild<QLocalSocket *>()->write(header);
    EXPECT_TRUE(waitUntil([&] { return closed.count() == 1; }));
    EXPECT_FALSE(pair.far->isOpen());
}

TEST(MultiWindowConnectionTest, PendingRequestsFailWhenThePeerGoes)
{
    SocketPair pair;
    pair.near->startExchange();
    pair.far->startExchange();
    // The far end answers only after it is gone.
    auto release = std::make_shared<SignalLatch>();
    // The handler shares the latch and stays suspended on it, so no reply can come before the far
    // end is destroyed.
    pair.far->setRequestHandler([release](QString, QVariantMap) { return answerOnceFired(release); });
    const Outcome outcome = startTask(pair.near->request(u"hang"_s, {}));
    QCoreApplication::processEvents();
    EXPECT_FALSE(outcome->has_value());

    pair.far.reset();
    ASSERT_TRUE(waitUntil([&] { return outcome->has_value(); }));
    ASSERT_TRUE((*outcome)->isError());
    EXPECT_EQ((*outcome)->error().code, u"connection_lost"_s);
    // A request made after the loss must get the same error by itself; no peer is left that could
    // ever answer it.
    const std::optional<MethodResult> after = test::waitFor(pair.near->request(u"later"_s, {}));
    ASSERT_TRUE(after && after->isError());
    EXPECT_EQ(after->error().code, u"connection_lost"_s);
    // A handler coroutine still suspended runs on from here with its connection already destroyed,
    // so its late answer must not reach into that connection.
    release->fire();
}

TEST(MultiWindowClientTest, JoinsWithTheTokenCallsThroughAndNoticesTheLoss)
{
    QLocalServer server;
    ASSERT_TRUE(server.listen(TestEnvironment::root() + u"/main.socket"_s));
    MultiWindowClient client({.serverName = server.fullServerName(),
                              .token = "secret",
                              .windowId = u"3"_s,
                              .visibility = WindowVisibility::Hidden});
    // Set before connecting, so the handler is in place for the first call that the main side can
    // make.
    client.setWindowMethodHandler(
        [](MethodCall call) { return answerWith(MethodResult::success(QString(u"answered "_s + call.method))); });
    client.connectToServer();

    // Asked before the join: waits for it.
    auto listed = std::make_shared<std::optional<LayerResult<QList<WindowDefinition>>>>();
    // The task and the result pointer are parameters, not captures: parameters are kept in the
    // coroutine's frame, while captures would vanish with this temporary lambda at the end of the
    // statement, before the task resumes.
    [](QCoro::Task<LayerResult<QList<WindowDefinition>>> task, decltype(listed) out) -> QCoro::Task<> {
        *out = co_await std::move(task);
    }(client.windows(), listed);

    ASSERT_TRUE(waitUntil([&] { return server.hasPendingConnections(); }));
    // The test plays the main process by hand from here, so it decides when the client is
    // welcomed.
    MultiWindowConnection main(server.nextPendingConnection());
    QList<QVariantMap> greetings;
    QObject::connect(&main, &MultiWindowConnection::frameReceived,
                     [&](const QVariantMap &frame) { greetings.append(frame); });
    ASSERT_TRUE(waitUntil([&] { return !greetings.isEmpty(); }));
    EXPECT_EQ(greetings[0].value(u"kind"_s), u"hello"_s);
    EXPECT_EQ(greetings[0].value(u"token"_s), QByteArray("secret"));
    EXPECT_EQ(greetings[0].value(u"windowId"_s), u"3"_s);
    // The greeting has gone out but no welcome has come back, so the earlier call must still be
    // waiting.
    EXPECT_FALSE(listed->has_value());

    const QVariantList windows {QVariantMap {{u"windowId"_s, u"0"_s}, {u"arguments"_s, QString()}},
                                QVariantMap {{u"windowId"_s, u"3"_s}, {u"arguments"_s, u"{\"a\":1}"_s}}};
    // The handler and the exchange are set up before the welcome is sent, because the welcome lets
    // the waiting windows() call go ahead and its request needs an answer.
    main.setRequestHandler([windows](QString op, QVariantMap) {
        return answerWith(op == u"windows"_s ? MethodResult::success(windows) : MethodResult::notImplemented());
    });
    main.startExchange();
    main.sendFrame({{u"kind"_s, u"welcome"_s}, {u"windowId"_s, u"3"_s}, {u"arguments"_s, u"{\"a\":1}"_s}});

    ASSERT_TRUE(waitUntil([&] { return listed->has_value(); }));
    ASSERT_TRUE(listed->value().isSuccess());
    const QList<WindowDefinition> expected {{u"0"_s, QString()}, {u"3"_s, u"{\"a\":1}"_s}};
    EXPECT_EQ(listed->value().value(), expected);
    const auto self = test::waitFor(client.currentWindow());
    ASSERT_TRUE(self && self->isSuccess());
    EXPECT_EQ(self->value(), (WindowDefinition {u"3"_s, u"{\"a\":1}"_s}));

    // The main side calls this window's method handler.
    const auto answered = test::waitFor(main.request(u"invoke"_s, {{u"method"_s, u"hello"_s}}));
    ASSERT_TRUE(answered && answered->isSuccess());
    EXPECT_EQ(answered->value(), u"answered hello"_s);

    QList<QList<WindowDefinition>> changes;
    QObject::connect(&client, &MultiWindowLayer::windowsChanged,
                     [&](const QList<WindowDefinition> &list) { changes.append(list); });
    main.sendEvent(u"windowsChanged"_s, {{u"windows"_s, windows}});
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 1; }));
    EXPECT_EQ(changes[0], expected);

    QSignalSpy lost(&client, &MultiWindowLayer::connectionLost);
    main.close();
    ASSERT_TRUE(waitUntil([&] { return lost.count() == 1; }));
    // Addressed to window 0 and not to the client's own window 3, so the call needs the lost
    // connection.
    const auto afterLoss = test::waitFor(client.invokeMethod(u"0"_s, u"anything"_s));
    ASSERT_TRUE(afterLoss && afterLoss->isError());
    EXPECT_EQ(afterLoss->error().code, u"connection_lost"_s);
}

TEST(MultiWindowClientTest, ARefusedJoinIsLoggedWithItsReason)
{
    QLocalServer server;
    ASSERT_TRUE(server.listen(TestEnvironment::root() + u"/main.socket"_s));
    MultiWindowClient client({.serverName = server.fullServerName(),
                              .token = "secret",
                              .windowId = u"3"_s,
                              .visibility = WindowVisibility::Hidden});
    const ScopedLogCapture log;
    QSignalSpy lost(&client, &MultiWindowLayer::connectionLost);
    client.connectToServer();
    ASSERT_TRUE(waitUntil([&] { return server.hasPendingConnections(); }));
    MultiWindowConnection main(server.nextPendingConnection());
    QSignalSpy greeted(&main, &MultiWindowConnection::frameReceived);
    // The refusal is sent only after the client's greeting has arrived, as an answer to a join
    // that was really asked for.
    ASSERT_TRUE(waitUntil([&] { return greeted.count() == 1; }));
    // The reason travels in the last frame before the close, so the client has to read that frame
    // before it handles the loss; otherwise the log would lack the message.
    main.closeWith({{u"kind"_s, u"refused"_s}, {u"message"_s, u"window 3 has already joined"_s}});

    ASSERT_TRUE(waitUntil([&] { return lost.count() == 1; }));
    EXPECT_FALSE(client.isJoined());
    EXPECT_TRUE(log.contains(LogLevel::Warning, u"MultiWindow",
                             u"the main window's process refused the join: window 3 has already joined"));
    const auto listed = test::waitFor(client.windows());
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->error().code, u"connection_lost"_s);
}

TEST(MultiWindowClientTest, AMainProcessThatIsGoneFailsEveryCall)
{
    MultiWindowClient client({.serverName = TestEnvironment::root() + u"/nobody.socket"_s,
                              .token = "secret",
                              .windowId = u"5"_s,
                              .visibility = WindowVisibility::Hidden});
    QSignalSpy lost(&client, &MultiWindowLayer::connectionLost);
    client.connectToServer();
    const auto listed = test::waitFor(client.windows());
    ASSERT_TRUE(listed);
    EXPECT_FALSE(listed->isSuccess());
    EXPECT_EQ(listed->error().code, u"connection_lost"_s);
    // Checked without another wait: by the time the call has failed, the loss must have been
    // announced, and only once.
    EXPECT_EQ(lost.count(), 1);
    // Its own window needs no main process.
    const auto own = test::waitFor(client.invokeMethod(u"5"_s, u"unhandled"_s));
    ASSERT_TRUE(own);
    // Window 5 is the client itself, so the call is settled locally, and without a method handler
    // the result is "not implemented" rather than a lost connection.
    EXPECT_TRUE(own->isNotImplemented());
}

} // namespace
} // namespace nolk::test
