/*
 * Starts, switches and stops a recording whose chunks come in from the system capture and the
 * microphone, wait in the rings of one mixer and leave as audioChunk signals. A dual start builds
 * the mixer, subscribes to system audio, tries the microphone and starts the mixer last; some
 * system audio failures lead to a microphone-only start instead. Stops and failed starts share one
 * way down, rollbackStart(). The methods are coroutines that can be overtaken while they wait, so
 * after an await they check the guard for a destroyed recorder, m_generation with the mixer
 * pointer for a stop or switch, and m_startAttempt for a rolled back start.
 */
#include "app/services/audio/capture/macos_audio_recorder.h"

#include "app/services/audio/capture/audio_recorder.h"
#include "app/services/audio/capture/desktop_mic_capture.h"
#include "app/services/audio/capture/dual_pcm_stream_mixer.h"
#include "runtime/async/guard.h"
#include "runtime/async/sleep.h"
#include "runtime/async/spawn.h"
#include "runtime/log/log.h"

#include <QtCore/QPointer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {

// Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
inline namespace macos_audio_recorder_internal {

constexpr auto kMacosAudioRecorderTag = u"MacosAudioRecorder";

// Text for log lines. No device gives "default", and a label of blanks gives the id: label "  "
// with id "usb-1" reads "usb-1". Unlike macosRecorderDeviceName() it can come out empty, when
// label and id are both empty.
QString macosRecorderDeviceText(const std::optional<InputDevice> &device)
{
    if (!device)
        return u"default"_s;
    return device->label.trimmed().isEmpty() ? device->id : device->label.trimmed();
}

// The label when there is one, else the id, else "unknown".
QString macosRecorderDeviceName(const std::optional<InputDevice> &device)
{
    if (device && !device->label.trimmed().isEmpty())
        return device->label.trimmed();
    if (device && !device->id.isEmpty())
        return device->id;
    return u"unknown"_s;
}

// Makes a whole health with this one gap. Passing it to setHealth() therefore also replaces a
// microphone gap, which fits its callers: they use it once the microphone has started.
DesktopCaptureHealth systemAudioMissing(DesktopCaptureGapReason reason, QString detail)
{
    DesktopCaptureHealth health;
    health.gaps.append(DesktopCaptureGap {DesktopCaptureTrack::systemAudio, reason, std::move(detail)});
    return health;
}

// The switch has no default, so a compiler can warn when an enumerator is added. The case for none
// shares the return after the switch.
QString micStartFallbackName(MicStartFallback fallback)
{
    switch (fallback) {
    case MicStartFallback::osDefault: return u"osDefault"_s;
    case MicStartFallback::refreshedUid: return u"refreshedUid"_s;
    case MicStartFallback::none: break;
    }
    return u"none"_s;
}

// The recorder is taken by value so that the coroutine frame owns it until the stop is through,
// even after the caller's time bound has passed. The text from stop() is discarded; the true only
// lets withTimeout() tell a finished stop from an empty optional, which means timed out.
QCoro::Task<bool> macosRecorderStopHeld(std::shared_ptr<AudioRecorder> recorder)
{
    QCoro::Task<std::optional<QString>> stopping = recorder->stop();
    co_await std::move(stopping);
    co_return true;
}

// Holds the recorder by value for the same reason as macosRecorderStopHeld(). It yields nothing,
// and withTimeout() then answers with a plain bool: true when it finished in time.
QCoro::Task<> macosRecorderDisposeHeld(std::shared_ptr<AudioRecorder> recorder)
{
    QCoro::Task<> disposing = recorder->dispose();
    co_await std::move(disposing);
}

// The capture is a child of the recorder and goes with it, hence the QPointer. A capture that is
// already gone counts as stopped.
QCoro::Task<NolkSystemAudioResult<void>> macosSystemStopHeld(QPointer<NolkSystemAudioCapture> capture)
{
    if (!capture)
        co_return NolkSystemAudioResult<void>::success();
    QCoro::Task<NolkSystemAudioResult<void>> stopping = capture->stopCapture();
    co_return co_await std::move(stopping);
}

} // namespace macos_audio_recorder_internal

// The system capture has this object as its parent, so Qt deletes it; the raw pointer needs no
// delete.
MacosAudioRecorder::MacosAudioRecorder(QObject *parent)
    : DesktopAudioRecorder(parent)
    , m_micRecorder(AudioRecorder::create())
    , m_systemCapture(new NolkSystemAudioCapture(this))
{
}

// A destructor cannot await, so the bounded stops of rollbackStart() do not run here. The
// subscriptions are cut first because the system handler reads m_mixer, and the members are
// destroyed before the QObject base deletes the capture.
MacosAudioRecorder::~MacosAudioRecorder()
{
    dropSystemSubscription();
    dropMicSubscription();
}

QString MacosAudioRecorder::captureBackend() const
{
    return nolkSystemAudioBackendName(m_systemCapture->backend());
}

// An equal health returns early, so listeners hear about changes and not about repeats. The member
// is written before the signal, so a slot that calls health() reads the new value.
void MacosAudioRecorder::setHealth(DesktopCaptureHealth health)
{
    if (health == m_health)
        return;
    m_health = std::move(health);
    if (!m_health.isComplete())
        Log::warning(kMacosAudioRecorderTag, u"recording health: "_s + m_health.toString());
    Q_EMIT healthChanged(m_health);
}

// Swaps the microphone's gap and leaves the system audio's gap alone; no reason just removes it.
// The edit is made on a copy and handed over once, so replacing one microphone gap by another
// gives one signal and not two.
void MacosAudioRecorder::setMicrophoneGap(std::optional<DesktopCaptureGapReason> reason, const QString &detail)
{
    DesktopCaptureHealth health = m_health;
    health.gaps.removeIf([](const DesktopCaptureGap &gap) { return gap.track == DesktopCaptureTrack::microphone; });
    if (reason)
        health.gaps.append(DesktopCaptureGap {DesktopCaptureTrack::microphone, *reason, detail});
    setHealth(std::move(health));
}

void MacosAudioRecorder::emitMixedChunk(const QByteArray &chunk)
{
    // m_closed is set by dispose(), after which frames go nowhere.
    if (!chunk.isEmpty() && !m_closed)
        Q_EMIT audioChunk(chunk);
}

void MacosAudioRecorder::pushMicChunk(const QByteArray &chunk)
{
    if (m_mixer)
        m_mixer->micRing().push(chunk);
}

// The mixer is built but not started, so the caller can settle its inputs first. Until then,
// arriving chunks wait in its bounded rings, where the oldest are dropped on overflow. The
// callback may hold a plain this because the recorder owns the mixer.
void MacosAudioRecorder::createMixer(bool micEnabled, bool systemEnabled)
{
    dropMixer();
    m_mixer = std::make_unique<DualPcmStreamMixer>(
        micEnabled, [this](const QByteArray &chunk) { emitMixedChunk(chunk); }, systemEnabled);
}

// Leaves m_mixer null, which the chunk handlers test for and which makes isCurrent() fail for
// coroutines that still remember the old mixer. Calling it without a mixer does nothing.
void MacosAudioRecorder::dropMixer()
{
    if (!m_mixer)
        return;
    m_mixer->stop();
    m_mixer->clear();
    m_mixer.reset();
}

void MacosAudioRecorder::dropSystemSubscription()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_systemSubscription))
        QObject::disconnect(connection);
    m_systemSubscription.clear();
}

// The subscription is shared, so letting go of this pointer need not end the stream; hence the
// explicit cancel.
void MacosAudioRecorder::dropMicSubscription()
{
    if (m_micSubscription)
        m_micSubscription->cancel();
    m_micSubscription.reset();
}

// Both marks are needed. A new mixer may be given the address of a deleted one, which the
// generation tells apart, while a roll back on its own replaces the mixer without raising the
// generation. The pointer is compared here, not dereferenced.
bool MacosAudioRecorder::isCurrent(quint64 generation, const DualPcmStreamMixer *mixer) const
{
    return m_running && m_generation == generation && m_mixer.get() == mixer;
}

// Ends a running recording, then takes one of three ways: microphone only on request, microphone
// only when the backend list is empty, or the dual start. The error is a text for the caller. The
// requested sample rate is ignored.
QCoro::Task<Result<void, QString>> MacosAudioRecorder::start(bool forceMicOnly, bool deviceOnly,
                                                             std::optional<InputDevice> preferredDevice, int)
{
    const Guard guard(this);
    if (m_running) {
        QCoro::Task<> stopping = stop();
        co_await std::move(stopping);
        if (!guard)
            co_return u"recorder released"_s;
    }
    // The only rate the recorder service uses.
    m_sampleRate = 16000;
    m_micOnlyFallback = false;
    m_micActive = false;
    m_preferredDevice = std::move(preferredDevice);
    m_deviceOnly = deviceOnly;
    // Gaps of the previous run must not show in this one; the start that follows adds its own.
    setHealth({});
    if (forceMicOnly) {
        QCoro::Task<Result<void, QString>> starting = startMicOnly();
        Result<void, QString> started = co_await std::move(starting);
        // A failed microphone-only start has already rolled itself back, so the error is just
        // passed on and no gap is recorded.
        if (!guard || !started)
            co_return started;
        m_micOnlyFallback = true;
        setHealth(systemAudioMissing(DesktopCaptureGapReason::micOnlyRequested, {}));
        co_return started;
    }

    QCoro::Task<NolkSystemAudioResult<QList<NolkSystemAudioBackend>>> asking
        = m_systemCapture->fetchAvailableBackends();
    const NolkSystemAudioResult<QList<NolkSystemAudioBackend>> backends = co_await std::move(asking);
    if (!guard)
        co_return u"recorder released"_s;
    if (!backends) {
        // The dual start is tried: it knows best why system audio cannot be had.
        Log::warning(kMacosAudioRecorderTag, u"available backends failed: "_s + backends.error().toString());
    } else if (backends.value().isEmpty()) {
        Log::warning(kMacosAudioRecorderTag, u"no system-audio backend, fallback mic-only"_s);
        const QStringList unknown = m_systemCapture->lastUnknownBackends();
        QCoro::Task<Result<void, QString>> falling
            = fallBackToMicOnly(DesktopCaptureGapReason::noBackend,
                                unknown.isEmpty() ? QString() : u"unknown backends: "_s + unknown.join(u", "_s));
        co_return co_await std::move(falling);
    }
    QCoro::Task<Result<void, QString>> starting = startDual();
    co_return co_await std::move(starting);
}

// Brings up system audio first, then the microphone. A system start that times out or fails is
// rolled back before anything else is tried, since startMicOnly() builds its own mixer and needs a
// fresh microphone recorder.
QCoro::Task<Result<void, QString>> MacosAudioRecorder::startDual()
{
    const Guard guard(this);
    // Has to exist before the system subscription, whose handler drops chunks while there is no
    // mixer. The microphone is off until its try has been decided.
    createMixer(false, true);
    // Remembered so that a late system start can notice a roll back. With attempt 0, a start still
    // pending after 8 s is rolled back, which raises the counter to 1; when it does come through,
    // startSystemCapture() sees 0 against 1 and connects nothing.
    const quint64 attempt = m_startAttempt;
    QCoro::Task<NolkSystemAudioResult<void>> starting = startSystemCapture(attempt);
    QCoro::Task<std::optional<NolkSystemAudioResult<void>>> bounded
        = withTimeout(std::move(starting), kSystemStartTimeout);
    const std::optional<NolkSystemAudioResult<void>> started = co_await std::move(bounded);
    if (!guard)
        co_return u"recorder released"_s;
    // The outer optional is empty on a timeout; the result inside it carries the start's own
    // success or error.
    if (!started) {
        // A sound server that hangs costs the system audio, never the meeting.
        const QString text = u"macOS system audio start timed out"_s;
        Log::warning(kMacosAudioRecorderTag, text + u", fallback mic-only"_s);
        QCoro::Task<> rollingBack = rollbackStart();
        co_await std::move(rollingBack);
        if (!guard)
            co_return u"recorder released"_s;
        QCoro::Task<Result<void, QString>> falling = fallBackToMicOnly(DesktopCaptureGapReason::startTimedOut, text);
        co_return co_await std::move(falling);
    }
    if (!*started) {
        // This reference stays valid across the awaits below, because started lives in the
        // coroutine frame.
        const NolkSystemAudioError &error = started->error();
        const QString code = error.isPlugin() ? error.exception.code : QString();
        std::optional<DesktopCaptureGapReason> fallback;
        // Sorts the failures that are answered by recording the microphone alone from those that
        // fail the start. NO_SCREEN_PERMISSION becomes permissionRefused and falls back, whereas
        // the CAPTURE_ERROR from startSystemCapture() matches no code here, so its text is
        // returned as the error.
        if (code == u"UNSUPPORTED_OS" || code == u"UNSUPPORTED_BACKEND")
            fallback = DesktopCaptureGapReason::unsupported;
        else if (code == u"NO_SCREEN_PERMISSION" || code == u"NO_AUDIO_CAPTURE_PERMISSION")
            fallback = DesktopCaptureGapReason::permissionRefused;
        else if (error.isMissingPlugin() || error.text.contains(u"MissingPluginException"_s))
            fallback = DesktopCaptureGapReason::pluginMissing;
        Log::warning(kMacosAudioRecorderTag,
                     (fallback ? u"system audio unavailable, fallback mic-only: "_s : u"start failed: "_s)
                         + error.toString());
        QCoro::Task<> rollingBack = rollbackStart();
        co_await std::move(rollingBack);
        if (!guard)
            co_return u"recorder released"_s;
        if (fallback) {
            QCoro::Task<Result<void, QString>> falling = fallBackToMicOnly(*fallback, error.toString());
            co_return co_await std::move(falling);
        }
        co_return error.toString();
    }

    QCoro::Task<Result<MicTry, QString>> trying = tryMicrophone();
    const Result<MicTry, QString> mic = co_await std::move(trying);
    if (!guard)
        co_return u"recorder released"_s;
    // Apart from a released recorder, tryMicrophone() returns an error just when the caller
    // insisted on one device. System audio alone would not satisfy that, so the whole start is
    // undone.
    if (!mic) {
        Log::warning(kMacosAudioRecorderTag, u"start failed: "_s + mic.error());
        QCoro::Task<> rollingBack = rollbackStart();
        co_await std::move(rollingBack);
        co_return mic.error();
    }
    const bool micStarted = mic.value().started;
    // Set before the mixer starts, so that its first step already knows which inputs count.
    m_mixer->setMicEnabled(micStarted);
    m_mixer->start();
    m_running = true;
    m_micActive = micStarted;
    setMicrophoneGap(mic.value().missing);
    // A denied permission is not waited for; a microphone that was allowed but did not deliver is.
    // m_running must be true by now, as the listener gives up when isCurrent() fails.
    if (mic.value().missing == DesktopCaptureGapReason::micStartFailed)
        listenForLateMicrophone();
    Log::info(kMacosAudioRecorderTag,
              u"dual capture started (sampleRate="_s + QString::number(m_sampleRate) + u", backend="_s
                  + captureBackend() + u", preferred="_s + macosRecorderDeviceText(m_preferredDevice) + u", mic="_s
                  + (micStarted ? macosRecorderDeviceText(m_preferredDevice) : u"none"_s) + u')');
    co_return Result<void, QString>::success();
}

// The fallback flag and the gap are written after the microphone has started. If it fails too, the
// caller gets the microphone's error and the reason passed in here is not recorded.
QCoro::Task<Result<void, QString>> MacosAudioRecorder::fallBackToMicOnly(DesktopCaptureGapReason reason, QString detail)
{
    const Guard guard(this);
    QCoro::Task<Result<void, QString>> starting = startMicOnly();
    Result<void, QString> started = co_await std::move(starting);
    if (!guard || !started)
        co_return started;
    m_micOnlyFallback = true;
    setHealth(systemAudioMissing(reason, std::move(detail)));
    co_return started;
}

// Subscribes to the PCM stream once the start succeeded, was not overtaken and really has a
// stream. The attempt is passed in, because by the time the start returns the member may have
// moved on.
QCoro::Task<NolkSystemAudioResult<void>> MacosAudioRecorder::startSystemCapture(quint64 attempt)
{
    const Guard guard(this);
    QCoro::Task<NolkSystemAudioResult<void>> starting = m_systemCapture->startCapture(NolkSystemAudioConfig {});
    NolkSystemAudioResult<void> started = co_await std::move(starting);
    if (!guard || !started)
        co_return started;
    if (attempt != m_startAttempt)
        co_return NolkSystemAudioError::other(u"system capture start overtaken"_s);
    if (!m_systemCapture->hasPcmStream())
        co_return NolkSystemAudioError::plugin(
            {u"CAPTURE_ERROR"_s, u"System audio stream not ready after startCapture"_s, {}});
    // A subscription left in place would push the same chunk into the ring twice.
    dropSystemSubscription();
    m_systemSubscription.append(
        connect(m_systemCapture, &NolkSystemAudioCapture::pcmChunk, this, [this](const QByteArray &chunk) {
            if (m_mixer)
                m_mixer->systemRing().push(chunk);
        }));
    // A stream error is just logged: this handler changes neither the health nor the running
    // state.
    m_systemSubscription.append(
        connect(m_systemCapture, &NolkSystemAudioCapture::pcmError, this, [](const QString &error) {
            Log::warning(kMacosAudioRecorderTag, u"system stream error: "_s + error);
        }));
    co_return started;
}

// Decides what a missing microphone means. With m_deviceOnly it is an error; otherwise it is a
// MicTry with started false and the reason, and the recording goes on with system audio.
QCoro::Task<Result<MacosAudioRecorder::MicTry, QString>> MacosAudioRecorder::tryMicrophone()
{
    const Guard guard(this);
    // A copy of its own keeps this recorder alive during the wait, even if releaseMicRecorder()
    // swaps the member meanwhile.
    std::shared_ptr<AudioRecorder> recorder = m_micRecorder;
    QCoro::Task<bool> asking = recorder->hasPermission();
    const bool permitted = co_await std::move(asking);
    if (!guard)
        co_return u"recorder released"_s;
    if (!permitted) {
        if (m_deviceOnly)
            co_return u"麦克风权限未授予，无法使用指定麦克风"_s;
        Log::warning(kMacosAudioRecorderTag, u"mic permission denied, continuing system-only"_s);
        co_return MicTry {false, DesktopCaptureGapReason::micPermissionDenied};
    }
    QCoro::Task<MicStreamStartResult> starting = startMicStream(m_preferredDevice, m_deviceOnly, kProbe);
    const MicStreamStartResult result = co_await std::move(starting);
    if (!guard)
        co_return u"recorder released"_s;
    m_micSubscription = result.subscription;
    const bool started = m_micSubscription != nullptr;
    // The device that was really opened can differ from the one asked for; later log lines and
    // restores should name the real one.
    if (result.device)
        m_preferredDevice = result.device;
    if (m_deviceOnly && !started)
        co_return QString(u"指定麦克风启动失败: "_s + macosRecorderDeviceName(m_preferredDevice));
    co_return MicTry {started, started ? std::nullopt : std::optional(DesktopCaptureGapReason::micStartFailed)};
}

// Not a coroutine itself: it hands on the task of tryStartMicrophoneStream(). The handlers can
// outlive the recorder, so the chunk handler goes through a QPointer and the error handler
// captures nothing.
QCoro::Task<MicStreamStartResult> MacosAudioRecorder::startMicStream(std::optional<InputDevice> device, bool deviceOnly,
                                                                     std::chrono::milliseconds probe)
{
    const QPointer<MacosAudioRecorder> self(this);
    // Pushed into the microphone ring of whatever mixer is current; none after a stop.
    MicChunkHandler onChunk = [self](const QByteArray &chunk) {
        if (self)
            self->pushMicChunk(chunk);
    };
    MicErrorHandler onError
        = [](const QString &error) { Log::warning(kMacosAudioRecorderTag, u"mic stream error: "_s + error); };
    return tryStartMicrophoneStream(std::move(device), deviceOnly, std::move(onChunk), std::move(onError),
                                    m_micRecorder, probe);
}

// Here the microphone is the one input, so a denied permission or a missing stream fails the
// start. Both failures roll back before returning, which leaves callers nothing to undo.
QCoro::Task<Result<void, QString>> MacosAudioRecorder::startMicOnly()
{
    const Guard guard(this);
    createMixer(true, false);
    std::shared_ptr<AudioRecorder> recorder = m_micRecorder;
    QCoro::Task<bool> asking = recorder->hasPermission();
    const bool permitted = co_await std::move(asking);
    if (!guard)
        co_return u"recorder released"_s;
    if (!permitted) {
        QCoro::Task<> rollingBack = rollbackStart();
        co_await std::move(rollingBack);
        co_return u"麦克风权限未授予，无法录音"_s;
    }
    QCoro::Task<MicStreamStartResult> starting = startMicStream(m_preferredDevice, m_deviceOnly, kProbe);
    const MicStreamStartResult result = co_await std::move(starting);
    if (!guard)
        co_return u"recorder released"_s;
    m_micSubscription = result.subscription;
    if (!m_micSubscription) {
        QCoro::Task<> rollingBack = rollbackStart();
        co_await std::move(rollingBack);
        co_return u"麦克风采集启动失败"_s;
    }
    if (result.device)
        m_preferredDevice = result.device;
    // Started after the subscription is held, so a failed try emits no frames.
    m_mixer->start();
    m_running = true;
    m_micActive = true;
    Log::info(kMacosAudioRecorderTag,
              u"mic-only started (preferred="_s + macosRecorderDeviceText(m_preferredDevice) + u')');
    co_return Result<void, QString>::success();
}

// Everything that can be ended at once comes before the first await: the attempt is raised, the
// flags fall, and subscriptions and mixer go, so no chunk is mixed during the waits. The slow part
// is bounded: at most 5000 ms for system audio, then 800 ms to stop and 500 ms to dispose the
// microphone, about 6.3 s in all.
QCoro::Task<> MacosAudioRecorder::rollbackStart()
{
    const Guard guard(this);
    ++m_startAttempt;
    m_running = false;
    m_micActive = false;
    dropSystemSubscription();
    dropMicSubscription();
    dropMixer();
    QCoro::Task<> stopping = stopSystemCaptureBounded();
    co_await std::move(stopping);
    if (!guard)
        co_return;
    QCoro::Task<> releasing = releaseMicRecorder();
    co_await std::move(releasing);
}

// A timeout and a failure are both logged and not reported, so the caller goes on to release the
// microphone either way.
QCoro::Task<> MacosAudioRecorder::stopSystemCaptureBounded()
{
    const Guard guard(this);
    QCoro::Task<NolkSystemAudioResult<void>> stopping = macosSystemStopHeld(m_systemCapture);
    QCoro::Task<std::optional<NolkSystemAudioResult<void>>> bounded
        = withTimeout(std::move(stopping), kSystemStopTimeout);
    const std::optional<NolkSystemAudioResult<void>> stopped = co_await std::move(bounded);
    if (!stopped)
        Log::warning(kMacosAudioRecorderTag, u"stop system capture timed out"_s);
    else if (!*stopped)
        Log::warning(kMacosAudioRecorderTag, u"stop system capture failed: "_s + stopped->error().toString());
}

// Replaces the recorder by a fresh one before waiting, so the member is usable again while the old
// one is wound down through the local pointer. Timeouts are logged and the old recorder is let go
// regardless.
QCoro::Task<> MacosAudioRecorder::releaseMicRecorder()
{
    const Guard guard(this);
    std::shared_ptr<AudioRecorder> recorder = std::exchange(m_micRecorder, AudioRecorder::create());
    if (!recorder)
        co_return;
    // An idle recorder skips the stop and goes straight to its disposal.
    if (recorder->isRecording()) {
        QCoro::Task<bool> stopping = macosRecorderStopHeld(recorder);
        QCoro::Task<std::optional<bool>> bounded = withTimeout(std::move(stopping), 800ms);
        if (!co_await std::move(bounded))
            Log::warning(kMacosAudioRecorderTag, u"microphone stop timed out"_s);
    }
    QCoro::Task<> disposing = macosRecorderDisposeHeld(recorder);
    QCoro::Task<bool> bounded = withTimeout(std::move(disposing), 500ms);
    if (!co_await std::move(bounded))
        Log::warning(kMacosAudioRecorderTag, u"microphone dispose timed out"_s);
}

QCoro::Task<> MacosAudioRecorder::stop()
{
    const Guard guard(this);
    // Raised even when there is nothing to stop, so that a switch or a late microphone listener
    // still waiting finds itself outdated.
    ++m_generation;
    // m_running alone would not tell, because both kinds of start subscribe before they set it.
    if (!m_running && m_systemSubscription.isEmpty() && !m_micSubscription)
        co_return;
    // What a stop ends is what a failed start rolls back.
    QCoro::Task<> ending = rollbackStart();
    co_await std::move(ending);
    if (!guard)
        co_return;
    Log::info(kMacosAudioRecorderTag, u"stopped"_s);
}

// Final for this object: m_micRecorder stays null, and the start paths dereference it. After a
// run, the recorder disposed here is the fresh one that the roll back put in place. A second call
// finds nothing left to release.
QCoro::Task<> MacosAudioRecorder::dispose()
{
    const Guard guard(this);
    QCoro::Task<> stopping = stop();
    co_await std::move(stopping);
    if (!guard)
        co_return;
    m_closed = true;
    std::shared_ptr<AudioRecorder> recorder = std::exchange(m_micRecorder, nullptr);
    if (recorder) {
        QCoro::Task<> disposing = macosRecorderDisposeHeld(recorder);
        QCoro::Task<bool> bounded = withTimeout(std::move(disposing), 500ms);
        co_await std::move(bounded);
    }
}

// Gives two kinds of failure. An empty optional means that the recorder is gone or the switch was
// overtaken, and the caller must leave the state alone; a result without a subscription means that
// the device did not start.
QCoro::Task<std::optional<MicStreamStartResult>>
MacosAudioRecorder::startSwitchedMicStream(std::optional<InputDevice> device, bool deviceOnly,
                                           std::chrono::milliseconds settle, quint64 generation,
                                           const DualPcmStreamMixer *mixer)
{
    const Guard guard(this);
    // A fresh recorder for each try: the sound server's client of the last one goes with it.
    QCoro::Task<> releasing = releaseMicRecorder();
    co_await std::move(releasing);
    if (!guard)
        co_return std::nullopt;
    QCoro::Task<> settling = sleepFor(settle);
    co_await std::move(settling);
    // One check after the pause covers both waits, so a stop during the release or the pause keeps
    // the device from being opened at all.
    if (!guard || !isCurrent(generation, mixer))
        co_return std::nullopt;
    // The probe may take 3000 ms here, against 350 ms at a start.
    QCoro::Task<MicStreamStartResult> starting = startMicStream(std::move(device), deviceOnly, kSwitchProbe);
    MicStreamStartResult result = co_await std::move(starting);
    if (!guard || !isCurrent(generation, mixer)) {
        // Overtaken by a stop or another switch: what started is not fed anywhere.
        if (result.subscription)
            result.subscription->cancel();
        co_return std::nullopt;
    }
    co_return result;
}

// True means that the requested microphone is running. False covers no recording, an overtaken
// switch and a failed device, even when the previous microphone was brought back.
QCoro::Task<bool> MacosAudioRecorder::switchMicrophone(bool deviceOnly, std::optional<InputDevice> device)
{
    if (!m_running || !m_mixer)
        co_return false;
    const Guard guard(this);
    // Outdates an earlier switch or late listener. Both tries below use this one number, so a
    // single stop or newer switch ends the whole sequence.
    const quint64 generation = ++m_generation;
    // Used after an await only when startSwitchedMicStream() returned a result, which it does
    // while isCurrent() holds for this mixer.
    DualPcmStreamMixer *const mixer = m_mixer.get();
    const std::optional<InputDevice> oldDevice = m_preferredDevice;
    const bool oldDeviceOnly = m_deviceOnly;
    m_preferredDevice = device;
    m_deviceOnly = deviceOnly;

    // The mixer passes system audio through alone meanwhile.
    dropMicSubscription();
    mixer->setMicEnabled(false);
    m_micActive = false;
    // Samples of the old microphone still in the ring would otherwise be mixed once the new one is
    // enabled.
    mixer->micRing().clear();
    QCoro::Task<std::optional<MicStreamStartResult>> starting
        = startSwitchedMicStream(device, deviceOnly, kSwitchSettle, generation, mixer);
    const std::optional<MicStreamStartResult> switched = co_await std::move(starting);
    if (!guard || !switched)
        co_return false;
    const MicStreamStartResult &result = *switched;
    m_micSubscription = result.subscription;
    if (result.device)
        m_preferredDevice = result.device;
    if (m_micSubscription) {
        mixer->setMicEnabled(true);
        m_micActive = true;
        setMicrophoneGap(std::nullopt);
        Log::info(kMacosAudioRecorderTag,
                  u"microphone switched to "_s + macosRecorderDeviceText(m_preferredDevice) + u" (fallback="_s
                      + micStartFallbackName(result.fallback) + u", peak="_s + QString::number(result.probePeak)
                      + u')');
        co_return true;
    }

    // The old device gets one try, after a longer pause of 500 ms instead of 200 ms.
    Log::warning(kMacosAudioRecorderTag, u"microphone switch failed on "_s + macosRecorderDeviceName(device));
    QCoro::Task<std::optional<MicStreamStartResult>> restoring
        = startSwitchedMicStream(oldDevice, oldDeviceOnly, kSwitchRetryPause, generation, mixer);
    const std::optional<MicStreamStartResult> back = co_await std::move(restoring);
    if (!guard || !back)
        co_return false;
    const MicStreamStartResult &restored = *back;
    m_micSubscription = restored.subscription;
    // Undoes the choice made at the top of the switch, preferring the device that really opened
    // over the remembered one.
    m_preferredDevice = restored.device ? restored.device : oldDevice;
    m_deviceOnly = oldDeviceOnly;
    const bool running = m_micSubscription != nullptr;
    mixer->setMicEnabled(running);
    m_micActive = running;
    setMicrophoneGap(running ? std::nullopt : std::optional(DesktopCaptureGapReason::micStartFailed),
                     running ? QString() : macosRecorderDeviceName(oldDevice));
    Log::info(kMacosAudioRecorderTag,
              u"previous microphone "_s + (running ? u"restored: "_s : u"not restored: "_s)
                  + macosRecorderDeviceText(m_preferredDevice));
    // By now m_preferredDevice is the old device again, so that is the one listened for.
    if (!running)
        listenForLateMicrophone();
    co_return false;
}

// Not awaited, so the start or switch can return at once. The listener is tied to the present
// generation and mixer, and a later stop or switch outdates it.
void MacosAudioRecorder::listenForLateMicrophone()
{
    spawn(kMacosAudioRecorderTag, u"late microphone"_s, takeLateMicrophone(m_generation, m_mixer.get()));
}

QCoro::Task<> MacosAudioRecorder::takeLateMicrophone(quint64 generation, const DualPcmStreamMixer *mixer)
{
    const Guard guard(this);
    const QPointer<MacosAudioRecorder> self(this);
    // What the stream delivers before it is taken is not mixed in.
    const auto taken = std::make_shared<bool>(false);
    // The stream is already open while it is being listened to, so chunks can arrive before the
    // checks below. The shared flag holds them back until the microphone is accepted.
    MicChunkHandler onChunk = [self, taken](const QByteArray &chunk) {
        if (self && *taken)
            self->pushMicChunk(chunk);
    };
    MicErrorHandler onError
        = [](const QString &error) { Log::warning(kMacosAudioRecorderTag, u"mic stream error: "_s + error); };
    // self is tested first, so isCurrent() is not called on a recorder that is gone.
    std::function<bool()> wanted = [self, generation, mixer] { return self && self->isCurrent(generation, mixer); };
    QCoro::Task<MicStreamStartResult> listening = listenForMicrophone(
        m_preferredDevice, std::move(onChunk), std::move(onError), m_micRecorder, std::move(wanted));
    const MicStreamStartResult result = co_await std::move(listening);
    // A subscription held by now means that another path has supplied the microphone; a second
    // stream would feed the same ring.
    if (!guard || !isCurrent(generation, mixer) || m_micSubscription) {
        if (result.subscription)
            result.subscription->cancel();
        co_return;
    }
    // Listening ended without a microphone; the gap in the health stays as it was.
    if (!result.subscription)
        co_return;
    *taken = true;
    m_micSubscription = result.subscription;
    m_mixer->micRing().clear();
    m_mixer->setMicEnabled(true);
    m_micActive = true;
    setMicrophoneGap(std::nullopt);
    Log::info(kMacosAudioRecorderTag, u"microphone taken late: "_s + macosRecorderDeviceText(m_preferredDevice));
}

} // namespace nolk
