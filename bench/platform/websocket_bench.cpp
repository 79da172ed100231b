/*
 * Compares a plain QWebSocket with one opened by the connector, once for opening and once for a
 * short text message and its echo. Both kinds connect to the same scripted path of one endpoint in
 * this process, so the difference between a pair of figures is the connector's. Handlers and a
 * coroutine set local flags while `spinUntil` turns the event loop. A failed opening is passed on
 * as a null or unconnected socket, which `echoLoop` turns into a skipped benchmark.
 */
#include "app/network/streams/nolk_web_socket.h"
#include "runtime/log/log.h"
#include "tests/support/fake_gateway/fake_gateway_websocket.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtWebSockets/QWebSocket>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// One echo endpoint for the whole run, on a path that needs no session.
nolk::test::FakeWebSocketEndpoint &endpoint()
{
    // Built on first use and never deleted, so no destructor runs at exit after the application
    // object is gone. The log level it sets holds for the whole process.
    static nolk::test::FakeWebSocketEndpoint *server = [] {
        // Console lines would measure the terminal, not the socket.
        nolk::Log::setMinimumLevel(nolk::LogLevel::Warning);
        auto *created = new nolk::test::FakeWebSocketEndpoint();
        created->listen();
        created->script(u"/public/bench"_s, nolk::test::FakeWebSocketAnswer::echo());
        return created;
    }();
    return *server;
}

// Takes the flag by reference because handlers change it during `processEvents`. Running out of
// time is not reported, so callers must look at the result themselves.
void spinUntil(const bool &done)
{
    const QDeadlineTimer deadline(std::chrono::seconds(30));
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

std::unique_ptr<QWebSocket> openBare()
{
    auto socket = std::make_unique<QWebSocket>();
    bool done = false;
    QObject::connect(socket.get(), &QWebSocket::connected, [&done] { done = true; });
    // An error ends the wait too, so a refused connection does not spin for 30 seconds. `error` is
    // also the name of a getter, hence the overload choice.
    QObject::connect(socket.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                     [&done](QAbstractSocket::SocketError) { done = true; });
    socket->open(endpoint().url(u"/public/bench"_s));
    spinUntil(done);
    // The handlers refer to the local `done`, and the socket outlives it, so they must go before
    // the return.
    QObject::disconnect(socket.get(), nullptr, nullptr, nullptr);
    return socket;
}

std::unique_ptr<QWebSocket> openNolk()
{
    std::optional<nolk::WebSocketConnectResult> result;
    bool done = false;
    [](std::optional<nolk::WebSocketConnectResult> *out, bool *finished) -> QCoro::Task<> {
        QCoro::Task<nolk::WebSocketConnectResult> opening
            = nolk::connectNolkWebSocket(endpoint().url(u"/public/bench"_s), {}, u"WS_BENCH"_s);
        *out = co_await std::move(opening);
        *finished = true;
    }(&result, &done);
    spinUntil(done);
    // An empty result means the wait ran out, and a failed one that the connector gave up; both
    // become a null pointer.
    if (!result || !result->isSuccess())
        return {};
    return std::move(*result).value();
}

// One text message out and its echo back.
void echoLoop(benchmark::State &state, QWebSocket *socket)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        state.SkipWithError("the WebSocket did not open");
        return;
    }
    bool received = false;
    QObject::connect(socket, &QWebSocket::textMessageReceived, [&received] { received = true; });
    const QString payload(64, u'x');
    for (auto _ : state) {
        // Cleared before sending, so that only an echo arriving from here on ends the wait.
        received = false;
        socket->sendTextMessage(payload);
        spinUntil(received);
    }
    // The handler refers to the local `received`, which ends before the caller's socket does.
    QObject::disconnect(socket, &QWebSocket::textMessageReceived, nullptr, nullptr);
}

void BM_BareQWebSocketEcho(benchmark::State &state)
{
    const std::unique_ptr<QWebSocket> socket = openBare();
    echoLoop(state, socket.get());
}
BENCHMARK(BM_BareQWebSocketEcho)->Unit(benchmark::kMicrosecond);

// The same round trip on a socket the connector opened: after the handshake
// the frames take the same path, so the two should match.
void BM_NolkWebSocketEcho(benchmark::State &state)
{
    const std::unique_ptr<QWebSocket> socket = openNolk();
    echoLoop(state, socket.get());
}
BENCHMARK(BM_NolkWebSocketEcho)->Unit(benchmark::kMicrosecond);

// Opening: a bare handshake against the connector's (headers, proxy refresh, tap).
void BM_BareQWebSocketOpen(benchmark::State &state)
{
    for (auto _ : state) {
        std::unique_ptr<QWebSocket> socket = openBare();
        benchmark::DoNotOptimize(socket.get());
        // Drops the connection at once, so no closing handshake is counted in the opening time.
        socket->abort();
    }
}
BENCHMARK(BM_BareQWebSocketOpen)->Unit(benchmark::kMicrosecond);

void BM_NolkWebSocketOpen(benchmark::State &state)
{
    for (auto _ : state) {
        std::unique_ptr<QWebSocket> socket = openNolk();
        if (!socket) {
            state.SkipWithError("the WebSocket did not open");
            return;
        }
        socket->abort();
    }
}
BENCHMARK(BM_NolkWebSocketOpen)->Unit(benchmark::kMicrosecond);

} // namespace
