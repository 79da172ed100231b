/*
 * Times calls from this process to a second one that holds a window: a small method call, then a
 * channel call with three payload sizes. Both benchmarks share one session, built on first use, so
 * starting the window process is paid once and outside the timed loops. Each call is a coroutine
 * task, which runToEnd drives by turning the event loop until a result arrives or the time bound
 * is reached. If setup fails, the session stays not ready and the benchmarks skip with an error.
 */
#include "runtime/windows/multi_window_server.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr int kBoundMs = 60000;

// The coroutine holds its own share of the result slot. If runToEnd gives up first, a late answer
// is still written to live memory, where nobody reads it.
template<typename T>
QCoro::Task<> keepInto(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out)
{
    *out = co_await std::move(task);
}

// Runs the loop until the task ends, within a real-time bound.
template<typename T>
std::optional<T> runToEnd(QCoro::Task<T> task)
{
    auto result = std::make_shared<std::optional<T>>();
    keepInto<T>(std::move(task), result);
    const QDeadlineTimer deadline(kBoundMs);
    // WaitForMoreEvents blocks until something happens. The 5 ms timer guarantees a wake-up,
    // without which a silent peer would keep the deadline from being checked.
    QTimer tick;
    tick.start(5);
    while (!result->has_value() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // Empty when the deadline came first, which is why callers test the optional before
    // isSuccess().
    return std::move(*result);
}

// One session for every benchmark: this process serves the layer, a real Nolk window joins it.
struct Session {
    nolk::MultiWindowServer *server = nullptr;
    QString windowId;
    QString channel = u"nolk/bench_echo"_s;
    bool ready = false;
};

Session &session()
{
    // The initialiser runs once, and an early return leaves ready false for good: a later
    // benchmark sees the same failure and does not try again.
    static Session *const shared = [] {
        auto *s = new Session;
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // Owned by the application, so its window process ends with it.
        s->server = new nolk::MultiWindowServer(QCoreApplication::instance());
        if (!s->server->listen())
            return s;
        s->server->setProgram(QCoreApplication::applicationDirPath() + u"/Nolk"_s);
        const auto created = runToEnd(s->server->createWindow(u"{}"_s));
        if (!created || !created->isSuccess())
            return s;
        s->windowId = created->value();
        const QVariantMap registration {{u"action"_s, u"registerChannel"_s}, {u"name"_s, s->channel}};
        const auto registered = runToEnd(
            s->server->invokeMethod(s->windowId, nolk::MultiWindowLayer::kProbeMethod.toString(), registration));
        s->ready = registered && registered->isSuccess();
        return s;
    }();
    return *shared;
}

// A window method answered by the other process's layer.
void BM_WindowMethodRoundTrip(benchmark::State &state)
{
    Session &s = session();
    if (!s.ready) {
        state.SkipWithError("no window process");
        return;
    }
    const QVariantMap ping {{u"action"_s, u"ping"_s}};
    for (auto _ : state) {
        const auto answer
            = runToEnd(s.server->invokeMethod(s.windowId, nolk::MultiWindowLayer::kProbeMethod.toString(), ping));
        if (!answer || !answer->isSuccess()) {
            state.SkipWithError("call failed");
            return;
        }
    }
}
BENCHMARK(BM_WindowMethodRoundTrip)->Unit(benchmark::kMicrosecond);

// A channel call whose payload goes to the other process and back.
void BM_ChannelRoundTrip(benchmark::State &state)
{
    Session &s = session();
    if (!s.ready) {
        state.SkipWithError("no window process");
        return;
    }
    const QByteArray payload(state.range(0), 'p');
    for (auto _ : state) {
        const auto answer = runToEnd(s.server->invokeChannel(s.channel, u"echo"_s, payload));
        if (!answer || !answer->isSuccess()) {
            state.SkipWithError("call failed");
            return;
        }
    }
    // The payload counts once per direction: 4096 bytes add 8192 per iteration.
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_ChannelRoundTrip)->Arg(64)->Arg(4096)->Arg(256 * 1024)->Unit(benchmark::kMicrosecond);

} // namespace
