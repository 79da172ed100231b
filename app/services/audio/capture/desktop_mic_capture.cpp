/*
 * Finds a microphone that really delivers audio and keeps its stream flowing to the caller's
 * handlers. A start lists the inputs, orders them into candidates and opens them one after another
 * on the same recorder. Each opened stream goes through a probe that forwards audio while it
 * judges it, so nothing heard during the probe is lost. An accepted probe hands over the
 * subscription that keeps the forwarding alive; a refused one is disconnected, and the recorder is
 * stopped before the next candidate opens. Listening uses the same probe on a single device,
 * window after window, without reopening the stream.
 */
#include "app/services/audio/capture/desktop_mic_capture.h"

#include "app/services/audio/pcm_frame_buffer.h"
#include "runtime/async/signal_latch.h"
#include "runtime/async/sleep.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"
#include "runtime/log/log.h"

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <set>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {

// Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
inline namespace desktop_mic_capture_internal {

constexpr auto kDesktopMicCaptureTag = u"DesktopMicCapture";

// A source may hand over its first audio late: a null sink's monitor (as
// virtual microphones are made) or a headset switching its profile delivers
// nothing for a second or two after its stream opened.
constexpr std::chrono::milliseconds kFirstAudioGrace {3000};
// How late a block may come after the audio of the one before ran out.
constexpr std::chrono::milliseconds kBlockSlack {500};

// What a probe leaves behind. `subscription` is set only when `accepted` is true; the other fields
// describe a refused stream as well, for the log and for the decision to go on listening.
struct ProbeForwardResult {
    std::shared_ptr<MicStreamSubscription> subscription;
    int peak = 0;
    bool gotData = false;
    bool accepted = false;
    // The stream failed or ended.
    bool ended = false;
};

// What the probe's three deciders (data, end or error, timer) share; the first decision wins.
struct MicProbeState {
    // Also the context object of the probe's connections, so it has to live as long as they do.
    // The slots hold the shared state for that reason, even after the probe has returned.
    SignalLatch decided;
    bool accepted = false;
    // Highest absolute sample so far; 0 means digital silence.
    int peak = 0;
    bool gotData = false;
    int count = 0;
    // The audio delivered so far: a source may hand it over in blocks far
    // apart, so its span is its own length, not the time between arrivals.
    qint64 bytes = 0;
    // Monotonic time at which the last chunk that was not empty arrived.
    std::chrono::milliseconds last {0};
    // The length of the audio the last chunk carried.
    std::chrono::milliseconds lastSpan {0};
    bool ended = false;

    // Settles the probe once. Chunks go on arriving after acceptance, and a later error or end
    // must not turn the accepted result around.
    void decide(bool accept)
    {
        if (decided.isFired())
            return;
        // Set before the latch fires, because firing may resume the waiting probe, which reads it.
        accepted = accept;
        decided.fire();
    }
};

QString micCandidateLabel(const std::optional<InputDevice> &candidate)
{
    return candidate ? candidate->label : u"OS default"_s;
}

// Two devices count as the same when these keys are equal: " USB Mic " and "usb mic" both give
// "usb mic".
QString micLabelKey(const InputDevice &device)
{
    return device.label.trimmed().toLower();
}

// Connects the handlers to a recorder that has already started and waits for the first decision.
// Enough audio accepts, an error or the end refuses, and the timer either refuses or gives the
// stream more time. `requirePeak` also asks for at least one sample that is not zero.
QCoro::Task<ProbeForwardResult> probeWhileForwarding(std::chrono::milliseconds duration, MicChunkHandler onChunk,
                                                     MicErrorHandler onError, bool requirePeak, qint64 bytesPerSecond,
                                                     std::shared_ptr<AudioRecorder> recorder)
{
    // A probe of 350 ms asks for 175 ms of audio, which is 5600 bytes at 32000 bytes per second; a
    // probe of 3 s asks for 200 ms, which is 6400 bytes.
    const std::chrono::milliseconds minSpan = duration >= 400ms ? 200ms : duration / 2;
    // Whole bytes of audio: a span of `minSpan` at the stream's rate.
    const qint64 minBytes = (minSpan.count() * bytesPerSecond + 999) / 1000;
    const std::chrono::milliseconds started = Clock::current().monotonic();
    // Silent so far, the stream is waited for up to the grace; a stream that
    // delivers in blocks longer than the probe, until its next block is due.
    const std::chrono::milliseconds firstAudioBy = started + std::max(duration, kFirstAudioGrace);
    // The hard end of all extensions. With a probe of 350 ms the first audio may take 3 s and the
    // decision 6 s; with one of 15 s these are 15 s and 18 s.
    const std::chrono::milliseconds latest = firstAudioBy + kFirstAudioGrace;
    auto state = std::make_shared<MicProbeState>();
    auto subscription = std::make_shared<MicStreamSubscription>(recorder);
    MicProbeState *const probe = state.get();
    subscription->add(QObject::connect(
        recorder.get(), &AudioRecorder::pcmChunk, &probe->decided,
        [state, onChunk, minBytes, requirePeak, bytesPerSecond](const QByteArray &chunk) {
            // An empty chunk is no sign of life and must not count towards the two chunks needed.
            if (chunk.isEmpty())
                return;
            state->gotData = true;
            ++state->count;
            state->bytes += chunk.size();
            state->last = Clock::current().monotonic();
            // For example, 3200 bytes at 32000 bytes per second last 100 ms. An unknown rate gives
            // 0 instead of a division by zero.
            state->lastSpan = std::chrono::milliseconds(bytesPerSecond > 0 ? chunk.size() * 1000 / bytesPerSecond : 0);
            // Forwarded before any decision, so the handler also receives the audio of a candidate
            // that is refused later.
            if (onChunk)
                onChunk(chunk);
            state->peak = std::max(state->peak, estimatePcm16PeakAbs(chunk));
            // One chunk is not enough, however long it is: the second shows that the stream goes
            // on. Once decided, this slot only forwards and keeps its counts.
            if (state->count >= 2 && state->bytes >= minBytes && (!requirePeak || state->peak >= 1))
                state->decide(true);
        }));
    subscription->add(QObject::connect(recorder.get(), &AudioRecorder::streamError, &probe->decided,
                                       [state, onError](const QString &error) {
                                           // Connected for as long as the subscription lives, so
                                           // errors after acceptance still reach the caller.
                                           if (onError)
                                               onError(error);
                                           state->ended = true;
                                           state->decide(false);
                                       }));
    subscription->add(QObject::connect(recorder.get(), &AudioRecorder::streamEnded, &probe->decided, [state] {
        state->ended = true;
        state->decide(false);
    }));
    Timer timer;
    timer.setSingleShot(true);
    // The timer is a local of this coroutine, as is a reference to the state, so the slot below
    // can use plain pointers to both.
    Timer *const deadline = &timer;
    QObject::connect(&timer, &Timer::timeout, &probe->decided,
                     [probe, deadline, minBytes, requirePeak, firstAudioBy, latest] {
                         const std::chrono::milliseconds now = Clock::current().monotonic();
                         const bool heard = !requirePeak || probe->peak >= 1;
                         if (probe->count >= 2 && heard && probe->bytes >= minBytes && now - probe->last <= 500ms) {
                             probe->decide(true);
                             return;
                         }
                         // Left at 0 the deadline lies in the past and the probe refuses. Only a
                         // stream with no chunk yet, or one whose last block is still playing out,
                         // gets a later one.
                         std::chrono::milliseconds until {0};
                         if (probe->count == 0)
                             until = firstAudioBy;
                         else if (heard && now - probe->last <= probe->lastSpan)
                             until = probe->last + probe->lastSpan + kBlockSlack;
                         // Example: the first chunk of 100 ms arrives at 2.9 s and the timer fires
                         // at 3.0 s. That audio lasts until 3.0 s, so with the slack the next
                         // check is at 3.5 s; if nothing has come by then, the stream is refused.
                         until = std::min(until, latest);
                         if (until > now) {
                             deadline->start(until - now);
                             return;
                         }
                         probe->decide(false);
                     });
    timer.start(duration);
    // A latch that has already fired does not emit again for a late waiter, so awaiting it then
    // would never return.
    if (!probe->decided.isFired())
        co_await qCoro(&probe->decided, &SignalLatch::fired);
    timer.stop();
    // Disconnected before the caller stops the recorder, so what the recorder still emits on its
    // way down does not reach the handlers.
    if (!state->accepted)
        subscription->cancel();
    co_return ProbeForwardResult {state->accepted ? subscription : nullptr, state->peak, state->gotData,
                                  state->accepted, state->ended};
}

// 16-bit mono PCM at 16 kHz from the candidate, none being the system default.
AudioRecordConfig micStreamConfig(const std::optional<InputDevice> &candidate)
{
    AudioRecordConfig config;
    config.bitRate = 128000;
    config.sampleRate = 16000;
    config.numChannels = 1;
    config.device = candidate;
    return config;
}

qint64 micStreamBytesPerSecond(const AudioRecordConfig &config)
{
    // Two bytes per sample: 16000 * 1 * 2 = 32000. The cast comes first so that the product is
    // computed in 64 bits.
    return qint64(config.sampleRate) * config.numChannels * 2;
}

void logMicrophoneStarted(const std::optional<InputDevice> &candidate, int peak)
{
    Log::info(kDesktopMicCaptureTag,
              u"microphone started: "_s + micCandidateLabel(candidate) + u" (peak "_s + QString::number(peak) + u')');
}

// Passes the recorder's answer on without logging it; the callers here ignore it, since a failed
// stop does not change what they do next. The pointer is taken by value so that the recorder
// outlives the await.
QCoro::Task<std::optional<QString>> micRecorderStopQuietly(std::shared_ptr<AudioRecorder> recorder)
{
    QCoro::Task<std::optional<QString>> stopping = recorder->stop();
    co_return co_await std::move(stopping);
}

} // namespace desktop_mic_capture_internal

MicStreamSubscription::MicStreamSubscription(std::shared_ptr<AudioRecorder> recorder)
    : m_recorder(std::move(recorder))
{
}

// Dropping the last reference ends the forwarding, so whoever wants the audio has to keep the
// subscription.
MicStreamSubscription::~MicStreamSubscription()
{
    cancel();
}

// Can be called repeatedly: the list is empty after the first call and `isActive` turns false.
// Disconnecting also releases the slots and the probe state they hold.
void MicStreamSubscription::cancel()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        QObject::disconnect(connection);
    m_connections.clear();
}

// Judged by the label alone, as a substring in lower case. The space in " hfp" keeps the letters
// from matching in the middle of a word.
bool isBluetoothHandsFreeInput(const InputDevice &device)
{
    const QString label = device.label.toLower();
    static const QStringList markers {u"hands-free"_s, u"hands free"_s, u"hand-free"_s,
                                      u"ag audio"_s,   u"(hfp)"_s,      u" hfp"_s};
    return std::any_of(markers.begin(), markers.end(),
                       [&label](const QString &marker) { return label.contains(marker); });
}

// Such a device, when it alone is wanted, is probed for longer, has to deliver a sample that is
// not zero, and is not swapped for another id with the same label. No device means the system
// default, which is not pinned.
bool isHardPinnedInputDevice(const std::optional<InputDevice> &device)
{
    if (!device)
        return false;
    const QString label = device->label.toLower();
    return label.contains(u"iphone"_s) || label.contains(u"ipad"_s) || label.contains(u"连续互通"_s)
        || label.contains(u"continuity"_s);
}

std::optional<InputDevice> resolveInputDeviceByLabel(const QList<InputDevice> &devices, const InputDevice &device)
{
    const QString key = micLabelKey(device);
    // Without this, all devices that have no label would pass for the same one.
    if (key.isEmpty())
        return std::nullopt;
    for (const InputDevice &listed : devices) {
        if (micLabelKey(listed) == key)
            return listed;
    }
    return std::nullopt;
}

QList<InputDevice> rankDesktopInputDevices(const QList<InputDevice> &devices)
{
    QList<InputDevice> ranked = devices;
    // The sort has to be stable to keep the listed order within both groups: hands-free, USB,
    // built-in becomes USB, built-in, hands-free.
    std::stable_sort(ranked.begin(), ranked.end(), [](const InputDevice &a, const InputDevice &b) {
        return !isBluetoothHandsFreeInput(a) && isBluetoothHandsFreeInput(b);
    });
    return ranked;
}

// With `deviceOnly` and a device, only that device is tried, under its current id and the one
// asked for. Otherwise the order is the asked device, the system default, then the ranked list.
// Asking for b with a (hands-free), b and c listed gives b, default, c, a.
QList<std::optional<InputDevice>> buildMicStartCandidates(const QList<InputDevice> &devices, bool deviceOnly,
                                                          bool hardPinned, const std::optional<InputDevice> &device)
{
    QList<std::optional<InputDevice>> candidates;
    std::set<QString> ids;
    bool systemDefault = false;
    const auto add = [&](const std::optional<InputDevice> &candidate) {
        if (!candidate) {
            // The empty one passed in, not a temporary: GCC 12 took the move of a
            // temporary empty optional for a read of its unset device.
            if (!systemDefault)
                candidates.append(candidate);
            systemDefault = true;
            return;
        }
        // The insert fails for an id already seen, so a device that was asked for and is also
        // listed is tried once, at its earlier place.
        if (ids.insert(candidate->id).second)
            candidates.append(candidate);
    };
    if (deviceOnly && device) {
        if (!hardPinned) {
            // The same microphone may be listed under a new id. Asked for id A while its label is
            // now listed as id B, the order is B, then A.
            const std::optional<InputDevice> byLabel = resolveInputDeviceByLabel(devices, *device);
            if (byLabel && byLabel->id != device->id)
                add(byLabel);
        }
        add(device);
        return candidates;
    }
    if (device)
        add(device);
    add(std::nullopt);
    for (const InputDevice &listed : rankDesktopInputDevices(devices))
        add(listed);
    return candidates;
}

// A failed listing is logged and not passed on, because the asked device and the system default
// can still be tried without a list.
QCoro::Task<QList<InputDevice>> listDesktopInputDevices(std::shared_ptr<AudioRecorder> recorder)
{
    QCoro::Task<Result<QList<InputDevice>, QString>> listing = recorder->listInputDevices();
    const Result<QList<InputDevice>, QString> listed = co_await std::move(listing);
    if (!listed) {
        Log::warning(kDesktopMicCaptureTag, u"listing input devices failed: "_s + listed.error());
        co_return QList<InputDevice> {};
    }
    co_return listed.value();
}

QCoro::Task<MicStreamStartResult> tryStartMicrophoneStream(std::optional<InputDevice> device, bool deviceOnly,
                                                           MicChunkHandler onChunk, MicErrorHandler onError,
                                                           std::shared_ptr<AudioRecorder> recorder,
                                                           std::chrono::milliseconds probeDuration)
{
    QCoro::Task<QList<InputDevice>> listing = listDesktopInputDevices(recorder);
    const QList<InputDevice> devices = co_await std::move(listing);
    // A pin counts only when the caller accepts no other device.
    const bool hardPinned = deviceOnly && isHardPinnedInputDevice(device);
    const QList<std::optional<InputDevice>> candidates
        = buildMicStartCandidates(devices, deviceOnly, hardPinned, device);
    if (candidates.isEmpty()) {
        Log::warning(kDesktopMicCaptureTag, u"no microphone candidates"_s);
        co_return MicStreamStartResult {};
    }
    bool pauseBefore = false;
    for (const std::optional<InputDevice> &candidate : candidates) {
        // Gives the audio system half a second to settle after a refused stream or a start error
        // that hints at a device not ready yet.
        if (pauseBefore) {
            QCoro::Task<> pausing = sleepFor(500ms);
            co_await std::move(pausing);
        }
        pauseBefore = false;
        // The recorder is shared by all candidates, so a stream left running has to end before the
        // next one starts.
        if (recorder->isRecording()) {
            QCoro::Task<std::optional<QString>> stopping = micRecorderStopQuietly(recorder);
            co_await std::move(stopping);
        }
        const AudioRecordConfig config = micStreamConfig(candidate);
        QCoro::Task<Result<void, QString>> starting = recorder->startStream(config);
        const Result<void, QString> started = co_await std::move(starting);
        if (!started) {
            Log::warning(kDesktopMicCaptureTag,
                         u"start failed on "_s + micCandidateLabel(candidate) + u": "_s + started.error());
            const QString text = started.error().toLower();
            // Other start errors go on to the next candidate at once, since no stream was opened
            // that would need time to close.
            pauseBefore = text.contains(u"10868"_s) || text.contains(u"not running"_s) || text.contains(u"not ready"_s);
            continue;
        }
        const bool pinned = hardPinned && isHardPinnedInputDevice(candidate);
        // Raises a shorter probe to 15 s, the default of 350 ms included; a longer one asked for
        // by the caller stays.
        const std::chrono::milliseconds probeTime = pinned && probeDuration < 15s ? 15s : probeDuration;
        QCoro::Task<ProbeForwardResult> probing
            = probeWhileForwarding(probeTime, onChunk, onError, pinned, micStreamBytesPerSecond(config), recorder);
        const ProbeForwardResult probe = co_await std::move(probing);
        if (probe.accepted) {
            MicStartFallback fallback = MicStartFallback::none;
            // Asked for id A and running id B under the same label gives `refreshedUid`, so that
            // the caller can store the new id. A device with another label is told apart only by
            // `device` in the result.
            if (!candidate)
                fallback = deviceOnly ? MicStartFallback::osDefault : MicStartFallback::none;
            else if (device && candidate->id != device->id && micLabelKey(*candidate) == micLabelKey(*device))
                fallback = MicStartFallback::refreshedUid;
            logMicrophoneStarted(candidate, probe.peak);
            co_return MicStreamStartResult {probe.subscription, candidate, fallback, probe.peak};
        }
        Log::warning(kDesktopMicCaptureTag,
                     u"microphone refused: "_s + micCandidateLabel(candidate) + u" (peak "_s
                         + QString::number(probe.peak) + u", data="_s + (probe.gotData ? u"yes"_s : u"no"_s) + u')');
        QCoro::Task<std::optional<QString>> stopping = micRecorderStopQuietly(recorder);
        co_await std::move(stopping);
        pauseBefore = true;
    }
    Log::warning(kDesktopMicCaptureTag, u"all microphone candidates failed"_s);
    co_return MicStreamStartResult {};
}

// Opens the stream once and leaves it open between windows, for a device that may start delivering
// much later. `wanted` is read only before each window, so a withdrawal takes effect when the
// current window ends, after 3 s or, if the probe is extended, up to 6 s.
QCoro::Task<MicStreamStartResult> listenForMicrophone(std::optional<InputDevice> device, MicChunkHandler onChunk,
                                                      MicErrorHandler onError, std::shared_ptr<AudioRecorder> recorder,
                                                      std::function<bool()> wanted)
{
    if (recorder->isRecording()) {
        QCoro::Task<std::optional<QString>> stopping = micRecorderStopQuietly(recorder);
        co_await std::move(stopping);
    }
    const AudioRecordConfig config = micStreamConfig(device);
    QCoro::Task<Result<void, QString>> starting = recorder->startStream(config);
    const Result<void, QString> started = co_await std::move(starting);
    if (!started) {
        Log::warning(kDesktopMicCaptureTag,
                     u"listening failed on "_s + micCandidateLabel(device) + u": "_s + started.error());
        co_return MicStreamStartResult {};
    }
    Log::info(kDesktopMicCaptureTag, u"listening for the microphone: "_s + micCandidateLabel(device));
    while (wanted && wanted()) {
        // Each window counts from zero, so the two chunks and 200 ms of audio have to fall within
        // one window. Silent samples count as audio here, as no peak is asked for.
        QCoro::Task<ProbeForwardResult> probing = probeWhileForwarding(kFirstAudioGrace, onChunk, onError, false,
                                                                       micStreamBytesPerSecond(config), recorder);
        const ProbeForwardResult probe = co_await std::move(probing);
        if (probe.accepted) {
            logMicrophoneStarted(device, probe.peak);
            co_return MicStreamStartResult {probe.subscription, device, MicStartFallback::none, probe.peak};
        }
        // A stream that has failed or ended will not deliver again, so further windows would only
        // wait in vain.
        if (probe.ended) {
            Log::warning(kDesktopMicCaptureTag, u"listening ended on "_s + micCandidateLabel(device));
            break;
        }
    }
    // Reached when the stream ended, when it is no longer wanted, and when `wanted` is empty, in
    // which case no window runs at all.
    QCoro::Task<std::optional<QString>> stopping = micRecorderStopQuietly(recorder);
    co_await std::move(stopping);
    co_return MicStreamStartResult {};
}

} // namespace nolk
