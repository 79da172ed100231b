/*
 * Keeps one process-wide time of the last meeting exit and turns it into the delay a chat start
 * has to await.
 */
#include "app/services/audio/capture/audio_recording_handoff_guard.h"

#include "runtime/async/sleep.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"

#include <chrono>
#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {

namespace {

constexpr auto kAudioRecordingHandoffGuardTag = u"AudioRecordingHandoffGuard";

std::optional<std::chrono::milliseconds> &audioHandoffMeetingExit()
{
    // Allocated once and never deleted, so no destructor runs for it at process exit.
    static auto *const exitAt = new std::optional<std::chrono::milliseconds>;
    return *exitAt;
}

} // namespace

void AudioRecordingHandoffGuard::markMeetingExit()
{
    audioHandoffMeetingExit() = Clock::current().monotonic();
}

QCoro::Task<> AudioRecordingHandoffGuard::waitForChatStartWindow()
{
    const std::optional<std::chrono::milliseconds> exitAt = audioHandoffMeetingExit();
    if (!exitAt)
        co_return;
    // An exit 500 ms ago leaves 700 ms to wait; from 1200 ms on the result is zero or negative and
    // the caller goes on at once. Waiting does not clear the mark.
    const std::chrono::milliseconds wait = 1200ms - (Clock::current().monotonic() - *exitAt);
    if (wait <= 0ms)
        co_return;
    Log::info(kAudioRecordingHandoffGuardTag,
              u"wait "_s + QString::number(wait.count()) + u"ms before chat recording start"_s);
    co_await sleepFor(wait);
}

void AudioRecordingHandoffGuard::resetForTesting()
{
    audioHandoffMeetingExit().reset();
}

} // namespace nolk
