#pragma once

#include "runtime/channels/cbor_codec.h"
#include "runtime/channels/event_channel.h"
#include "runtime/channels/method_channel.h"
#include "runtime/clock/timer.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <chrono>
#include <functional>
#include <map>
#include <optional>

namespace nolk::test {

// The system-audio plug-in's two channels on the platform end, scripted: each
// method answers from `answers` (a missing entry answers as the real plug-in
// would: a capture of a tone, backend "pulseMonitor"), after its delay on the
// runtime clock. While capturing it sends a 440 Hz tone in chunks of
// `chunkBytes` every `chunkInterval`, so a fake clock drives it.
class FakeSystemAudioPlugin final : public QObject {
    Q_OBJECT
public:
    FakeSystemAudioPlugin();
    ~FakeSystemAudioPlugin() override;

    std::map<QString, MethodResult> answers;
    // Asked before `answers`; nothing means the usual answer.
    std::function<std::optional<MethodResult>(const MethodCall &call)> script;
    std::map<QString, std::chrono::milliseconds> delays;
    std::chrono::milliseconds chunkInterval {20};
    qsizetype chunkBytes = 640;
    // Events sent instead of PCM, once each, at the next chunk.
    QVariantList oddEvents;

    QStringList methods;
    bool capturing = false;
    bool listening = false;
    qint64 chunksSent = 0;

private:
    [[nodiscard]] QCoro::Task<MethodResult> handle(MethodCall call);
    void sendChunk();

    MethodChannel m_methods;
    EventChannel m_stream;
    EventSink m_sink;
    Timer m_timer;
};

// Runs the task on the fake clock in 5 ms steps, each after a few turns of the
// loop for the channel replies, for at most a minute of fake time; `took` is
// the fake time it needed.
template<typename T>
std::optional<T> driveOnFakeClock(FakeClock &clock, QCoro::Task<T> task, std::chrono::milliseconds *took = nullptr)
{
    const auto result = startTask(std::move(task));
    const std::chrono::milliseconds started = clock.monotonic();
    while (!result->has_value() && clock.monotonic() - started < std::chrono::minutes(1)) {
        for (int turn = 0; turn < 8 && !result->has_value(); ++turn)
            clock.advance(std::chrono::milliseconds(0));
        if (!result->has_value())
            clock.advance(std::chrono::milliseconds(5));
    }
    if (took)
        *took = clock.monotonic() - started;
    return std::move(*result);
}

} // namespace nolk::test
