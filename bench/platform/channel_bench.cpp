/*
 * Measures what a method call between two linked messengers costs, sets it against one and two
 * bare queued calls, and times the CBOR codec by itself on a nested map. The three loop benchmarks
 * share one pattern: start the work, then turn the calling thread's event loop until a local flag
 * becomes true. The codec benchmarks need no loop; both work on the same sample map, so their byte
 * counts and rates can be compared.
 */
#include "runtime/channels/binary_messenger.h"
#include "runtime/channels/cbor_codec.h"
#include "runtime/channels/method_channel.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QObject>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

const QString kChannel = u"nolk.bench/ping"_s;

QCoro::Task<nolk::MethodResult> echo(nolk::MethodCall call)
{
    co_return nolk::MethodResult::success(call.arguments);
}

// The task is dropped by the caller, and a QCoro coroutine still runs to its end after that. It
// takes pointers, so the channel and the flag must outlive it; the benchmark ensures this by
// spinning until the flag is set before either goes out of scope.
QCoro::Task<> callOnce(const nolk::MethodChannel *channel, bool *done)
{
    const nolk::MethodResult result = co_await channel->invokeMethod(u"ping"_s, qint64(1));
    benchmark::DoNotOptimize(result.isSuccess());
    *done = true;
}

void spinUntil(const bool &done)
{
    // Polls without WaitForMoreEvents, so the thread does not sleep between events and wake-up
    // time stays out of the figures.
    while (!done)
        QCoreApplication::processEvents();
}

// A method call there and back: encode, two queued hops, the handler coroutine, decode.
void BM_MethodChannelRoundTrip(benchmark::State &state)
{
    nolk::BinaryMessenger appEnd;
    nolk::BinaryMessenger platformEnd;
    nolk::BinaryMessenger::link(appEnd, platformEnd);
    nolk::MethodChannel platformSide(kChannel, platformEnd);
    platformSide.setMethodCallHandler(echo);
    const nolk::MethodChannel appSide(kChannel, appEnd);
    for (auto _ : state) {
        bool done = false;
        callOnce(&appSide, &done);
        spinUntil(done);
    }
}
BENCHMARK(BM_MethodChannelRoundTrip);

// The floor: one queued call through the event loop.
void BM_QueuedCall(benchmark::State &state)
{
    QObject receiver;
    for (auto _ : state) {
        bool done = false;
        QMetaObject::invokeMethod(
            &receiver, [&done] { done = true; }, Qt::QueuedConnection);
        spinUntil(done);
    }
}
BENCHMARK(BM_QueuedCall);

// Two queued hops, there and back: what a channel round trip does with the loop.
void BM_QueuedCallThereAndBack(benchmark::State &state)
{
    QObject caller;
    QObject receiver;
    for (auto _ : state) {
        bool done = false;
        QMetaObject::invokeMethod(
            &receiver,
            [&caller, &done] {
                // Posted only once the outer call runs, so the two hops follow each other instead
                // of waiting in the queue together.
                QMetaObject::invokeMethod(
                    &caller, [&done] { done = true; }, Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
        spinUntil(done);
    }
}
BENCHMARK(BM_QueuedCallThereAndBack);

// About 10 kB encoded: the size of a settings snapshot or a page of list items.
QVariantMap sampleMap()
{
    QVariantMap map;
    for (int i = 0; i < 60; ++i) {
        // For i = 4 the entry has id 1000004, score 4.5, pinned false (4 % 3 is 1) and a thumbnail
        // of 32 bytes of value 4. The invalid QVariant makes the codec handle a null too.
        map.insert(u"item_%1"_s.arg(i),
                   QVariantMap {
                       {u"id"_s, qint64(1'000'000 + i)},
                       {u"title"_s, u"Weekly sync – notes %1 (Zoë, 会议)"_s.arg(i)},
                       {u"score"_s, 0.5 + i},
                       {u"pinned"_s, i % 3 == 0},
                       {u"tags"_s, QVariantList {u"meeting"_s, u"audio"_s, qint64(i)}},
                       {u"thumbnail"_s, QByteArray(32, char(i))},
                       {u"owner"_s, QVariant()},
                   });
    }
    return map;
}

void BM_CborEncodeMap(benchmark::State &state)
{
    const QVariant value = sampleMap();
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray bytes = nolk::StandardMessageCodec::encode(value);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.constData());
    }
    state.counters["bytes"] = double(size);
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}
BENCHMARK(BM_CborEncodeMap);

void BM_CborDecodeMap(benchmark::State &state)
{
    // Encoded once ahead of the loop, so that only decoding is timed.
    const QByteArray bytes = nolk::StandardMessageCodec::encode(sampleMap());
    for (auto _ : state) {
        std::optional<QVariant> value = nolk::StandardMessageCodec::decode(bytes);
        benchmark::DoNotOptimize(value);
    }
    state.counters["bytes"] = double(bytes.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_CborDecodeMap);

} // namespace
