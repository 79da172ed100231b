#pragma once

#include "app/common/channels/channel_names.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_audio_recorder.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_gateway/settings/fake_gateway_voice.h"
#include "tests/support/fake_host_channel.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <memory>

namespace nolk::test {

// What a dictation talks to in a test, wherever it runs (the composer or its
// session alone): the gateway's voice socket hearing three words, a scripted
// microphone and the host's permission answer.
inline std::unique_ptr<FakeVoiceGateway> fakeDictationVoice(FakeGateway &gateway)
{
    auto voice = std::make_unique<FakeVoiceGateway>(gateway);
    voice->setAsrWords({QStringLiteral("今天"), QStringLiteral("天气"), QStringLiteral("很好")});
    return voice;
}

// Whole 320 ms frames a chunk, so that every chunk is a frame of speech.
inline std::shared_ptr<FakeAudioRecorderScript> installFakeSpeakingMicrophone()
{
    std::shared_ptr<FakeAudioRecorderScript> microphone = installFakeAudioRecorders();
    microphone->chunkBytes = 10240;
    microphone->chunkInterval = std::chrono::milliseconds(320);
    microphone->source
        = [](qint64 index, qsizetype bytes) { return fakeAudioTone(index * (bytes / 2), bytes, 300, 8000); };
    return microphone;
}

// The permissions channel, answering what `permission` holds when it is asked.
inline std::unique_ptr<FakeHostChannel> fakePermissionsAnswering(const QString *permission)
{
    return std::make_unique<FakeHostChannel>(kDesktopPermissionsChannel.toString(), [permission](const MethodCall &) {
        return MethodResult::success(*permission);
    });
}

// Runs the loop with the fake clock moving `step` a turn until `done`. A turn
// waits for the loop's next event, so fake time moves at the pace of real
// time: a long span needs its own bound.
inline bool advanceFakeClockUntil(FakeClock &clock, const std::function<bool()> &done, std::chrono::milliseconds step,
                                  std::chrono::milliseconds bound)
{
    return waitUntil(
        [&] {
            if (done())
                return true;
            clock.advance(step);
            return done();
        },
        bound);
}

// Moves the fake clock `total` on in 20 ms turns of the loop.
inline void advanceFakeClockBy(FakeClock &clock, std::chrono::milliseconds total)
{
    constexpr std::chrono::milliseconds kTurn {20};
    for (std::chrono::milliseconds gone {0}; gone < total; gone += kTurn) {
        clock.advance(kTurn);
        QCoreApplication::processEvents();
    }
}

} // namespace nolk::test
