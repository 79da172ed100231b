/*
 * Runs one recording at a time, from the microphone recorder or the desktop recorder, and passes
 * its sound on as base64 frames with a volume. A start checks permission and device, opens the
 * recorder and only then subscribes to it; chunks go through the frame buffer to the frame
 * callback. Stops are bounded in time and may outlive their bound, so m_run numbers the runs and
 * late work compares its number before changing shared state. Restarts and device switches queue
 * on one lifecycle lock. Code that resumes after a wait checks a Guard before it uses members.
 */
#include "app/services/audio/capture/audio_recorder_service.h"

#include "app/services/audio/capture/audio_input_device_selection.h"
#include "app/services/audio/capture/desktop_audio_input_bridge.h"
#include "runtime/async/guard.h"
#include "runtime/async/signal_latch.h"
#include "runtime/async/sleep.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {

// Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
inline namespace audio_recorder_service_internal {

constexpr auto kAudioRecorderServiceTag = u"Audio";

// Like the helpers below, this takes the recorder by value so that the coroutine frame owns a
// reference until the operation ends. The service can then drop its own pointer, or give up after
// a time-out, while the operation finishes.
QCoro::Task<Result<void, QString>> desktopAudioRecorderStartHeld(std::shared_ptr<DesktopAudioRecorder> recorder,
                                                                 bool forceMicOnly, bool deviceOnly,
                                                                 std::optional<InputDevice> device)
{
    QCoro::Task<Result<void, QString>> starting = recorder->start(forceMicOnly, deviceOnly, std::move(device), 16000);
    co_return co_await std::move(starting);
}

QCoro::Task<> desktopAudioRecorderStopHeld(std::shared_ptr<DesktopAudioRecorder> recorder)
{
    QCoro::Task<> stopping = recorder->stop();
    co_await std::move(stopping);
}

QCoro::Task<> desktopAudioRecorderDisposeHeld(std::shared_ptr<DesktopAudioRecorder> recorder)
{
    QCoro::Task<> disposing = recorder->dispose();
    co_await std::move(disposing);
}

QCoro::Task<bool> desktopAudioRecorderSwitchHeld(std::shared_ptr<DesktopAudioRecorder> recorder, bool deviceOnly,
                                                 InputDevice device)
{
    QCoro::Task<bool> switching = recorder->switchMicrophone(deviceOnly, std::move(device));
    co_return co_await std::move(switching);
}

QCoro::Task<> audioRecorderPauseHeld(std::shared_ptr<AudioRecorder> recorder)
{
    QCoro::Task<> pausing = recorder->pause();
    co_await std::move(pausing);
}

// A recorder whose start finished after its run had ended: nobody owns it any more.
QCoro::Task<> audioRecorderRelease(std::shared_ptr<AudioRecorder> recorder)
{
    QCoro::Task<std::optional<QString>> stopping = audioRecorderStopHeld(recorder);
    // Dispose follows even when the stop has not answered within 800 ms, so the two bounds add up
    // to at most 1.3 s of waiting.
    QCoro::Task<std::optional<std::optional<QString>>> stopBounded = withTimeout(std::move(stopping), 800ms);
    co_await std::move(stopBounded);
    QCoro::Task<> disposing = audioRecorderDisposeHeld(recorder);
    QCoro::Task<bool> disposeBounded = withTimeout(std::move(disposing), 500ms);
    co_await std::move(disposeBounded);
}

QString audioRecorderFailureText(const std::optional<AudioRecorderStartFailure> &failure)
{
    return failure ? audioRecorderStartFailureName(*failure) : u"none"_s;
}

} // namespace audio_recorder_service_internal

QString audioRecorderStartFailureName(AudioRecorderStartFailure failure)
{
    switch (failure) {
    case AudioRecorderStartFailure::permissionDenied: return u"permissionDenied"_s;
    case AudioRecorderStartFailure::noInputDevice: return u"noInputDevice"_s;
    case AudioRecorderStartFailure::startFailed: return u"startFailed"_s;
    }
    return u"startFailed"_s;
}

void AudioRecorderService::Stopwatch::start()
{
    // A second start while running must not move m_startedAt, or the stretch already running would
    // be lost.
    if (m_running)
        return;
    m_running = true;
    m_startedAt = Clock::current().monotonic();
}

void AudioRecorderService::Stopwatch::stop()
{
    if (!m_running)
        return;
    m_accumulated += Clock::current().monotonic() - m_startedAt;
    m_running = false;
}

void AudioRecorderService::Stopwatch::reset()
{
    // Running or not is left as it is: a running watch goes on from zero, a stopped one stays
    // stopped at zero.
    m_accumulated = 0ms;
    m_startedAt = Clock::current().monotonic();
}

// Sums the closed stretches and the open one. Started at 10 s, stopped at 14 s and started again
// at 20 s, it gives 4 s + 3 s = 7 s when read at 23 s, so pauses do not count.
std::chrono::milliseconds AudioRecorderService::Stopwatch::elapsed() const
{
    return m_running ? m_accumulated + (Clock::current().monotonic() - m_startedAt) : m_accumulated;
}

AudioRecorderService &AudioRecorderService::instance()
{
    static AudioRecorderService *const instance = new AudioRecorderService;
    return *instance;
}

AudioRecorderService::AudioRecorderService(QObject *parent)
    : QObject(parent)
{
    m_durationTimer.setInterval(1s);
    connect(&m_durationTimer, &Timer::timeout, this, [this] {
        // After a microphone pause the timer keeps ticking while the stopwatch stands still; this
        // test keeps those ticks silent.
        if (m_stopwatch.isRunning())
            Q_EMIT durationChanged(m_stopwatch.elapsed());
    });
}

AudioRecorderService::~AudioRecorderService()
{
    dropSubscriptions();
}

// The order of the tests matters. Forced microphone-only answers true even before a capture runs,
// while an unforced request can only be judged once dual capture is active; then the live
// recorder's own answer is preferred to the flag stored at start.
bool AudioRecorderService::isDesktopSystemAudioUnavailable() const
{
    if (!m_includeSystemAudio)
        return false;
    if (m_forceDesktopMicOnly)
        return true;
    if (!m_dualCaptureActive)
        return false;
    return m_desktopRecorder ? m_desktopRecorder->micOnlyFallback() : m_desktopMicOnlyFallback;
}

// State alone is not enough: a microphone stream that ends by itself sets idle but leaves
// m_micRecorder and the subscriptions in place. The next start sees them here and resets first.
bool AudioRecorderService::hasLeftovers() const
{
    return m_state != AudioRecorderState::idle || m_micRecorder || m_desktopRecorder || m_dualCaptureActive
        || !m_pcmSubscription.isEmpty();
}

void AudioRecorderService::setState(AudioRecorderState state)
{
    if (m_state == state)
        return;
    // Stored before the signal, so a slot that reads the state sees the new one. Setting the same
    // state twice signals once, which lets the stop paths set idle repeatedly.
    m_state = state;
    Q_EMIT stateChanged(state);
}

void AudioRecorderService::setDesktopCaptureHealth(DesktopCaptureHealth health)
{
    if (health == m_desktopCaptureHealth)
        return;
    m_desktopCaptureHealth = std::move(health);
    if (!m_desktopCaptureHealth.isComplete())
        Log::warning(kAudioRecorderServiceTag,
                     u"AudioRecorderService: desktop capture "_s + m_desktopCaptureHealth.toString());
    Q_EMIT desktopCaptureHealthChanged(m_desktopCaptureHealth);
}

// Can be called repeatedly, as disconnecting an empty connection does nothing. The stop path calls
// it before it stops a recorder, so neither late chunks nor the recorder's own stop signal reach
// the service during the teardown.
void AudioRecorderService::dropSubscriptions()
{
    QObject::disconnect(m_stateSubscription);
    m_stateSubscription = {};
    for (const QMetaObject::Connection &connection : std::as_const(m_pcmSubscription))
        QObject::disconnect(connection);
    m_pcmSubscription.clear();
}

// Refuses a second start while one is under way, and clears leftovers before opening anything. A
// fresh recording passes resetDuration true, which also zeroes the restart count; restarts pass
// false to keep the elapsed time, the frame count and the growing settle time.
QCoro::Task<bool> AudioRecorderService::startStreamRecording(bool includeSystemAudio, bool forceDesktopMicOnly,
                                                             bool resetDuration)
{
    if (m_starting) {
        m_lastStartFailure = AudioRecorderStartFailure::startFailed;
        Log::info(kAudioRecorderServiceTag, u"AudioRecorderService: start ignored, already starting"_s);
        co_return false;
    }
    const Guard guard(this);
    m_starting = true;
    m_lastStartFailure.reset();
    if (resetDuration)
        m_restartCount = 0;
    m_includeSystemAudio = includeSystemAudio;
    // Forcing the microphone alone has meaning only for a capture that asked for system audio, so
    // it is dropped otherwise. Both flags outlive the stop, and restarts read them to repeat the
    // same kind of capture.
    m_forceDesktopMicOnly = includeSystemAudio && forceDesktopMicOnly;

    if (hasLeftovers()) {
        Log::info(kAudioRecorderServiceTag, u"AudioRecorderService: leftovers of an earlier run, forced reset"_s);
        QCoro::Task<> resetting = forceReset();
        co_await std::move(resetting);
        if (!guard)
            co_return false;
    }
    // Read only after the forced reset, which raises m_run itself. If m_run were 4 and the number
    // taken earlier, the reset would make it 5 and this start would take itself for one overtaken
    // by a stop.
    const quint64 run = m_run;
    QCoro::Task<bool> starting
        = includeSystemAudio ? startDesktopDualCapture(resetDuration, run) : startMicrophoneOnly(resetDuration, run);
    const bool started = co_await std::move(starting);
    if (!guard)
        co_return false;
    m_starting = false;
    co_return started;
}

QCoro::Task<bool> AudioRecorderService::startMicrophoneOnly(bool resetDuration, quint64 run)
{
    const Guard guard(this);
    std::shared_ptr<AudioRecorder> recorder = AudioRecorder::create();
    // Stored before the first wait so that a stop arriving during the permission question or the
    // opening finds the recorder and can dispose of it.
    m_micRecorder = recorder;

    QCoro::Task<bool> asking = recorder->hasPermission();
    const bool permitted = co_await std::move(asking);
    if (!guard)
        co_return false;
    if (!permitted) {
        m_lastStartFailure = AudioRecorderStartFailure::permissionDenied;
        Log::warning(kAudioRecorderServiceTag, u"AudioRecorderService: microphone permission not granted"_s);
        QCoro::Task<> resetting = forceReset();
        co_await std::move(resetting);
        co_return false;
    }

    QCoro::Task<ResolvedInput> resolving = resolveInputDevice(recorder);
    const ResolvedInput input = co_await std::move(resolving);
    if (!guard)
        co_return false;
    // A refusal comes from a strict preference whose device is not in the list. Recording from
    // another microphone would break that promise, so the start fails with its own reason.
    if (!input.mayStart) {
        m_lastStartFailure = AudioRecorderStartFailure::noInputDevice;
        Log::warning(kAudioRecorderServiceTag,
                     u"AudioRecorderService: preferred input device not listed: "_s
                         + m_preferredInputDeviceId.value_or(QString()));
        QCoro::Task<> resetting = forceReset();
        co_await std::move(resetting);
        co_return false;
    }

    AudioRecordConfig config;
    config.bitRate = 32000;
    config.sampleRate = 16000;
    config.numChannels = 1;
    config.device = input.device;
    // The recorder may now pause by itself; the state subscription below turns that into a paused
    // state and a halted stopwatch.
    config.pauseOnInterruption = true;
    QCoro::Task<Result<void, QString>> opening = recorder->startStream(config);
    const Result<void, QString> opened = co_await std::move(opening);
    if (!guard)
        co_return false;
    // Two tests for two moments. A stop takes m_micRecorder away at once but raises m_run only
    // when it is done, so the pointer shows a stop still in progress and the number one that has
    // finished.
    if (run != m_run || m_micRecorder != recorder) {
        // A stop ended this run while the stream was opening.
        m_lastStartFailure = AudioRecorderStartFailure::startFailed;
        Log::warning(kAudioRecorderServiceTag, u"AudioRecorderService: start overtaken by a stop"_s);
        // No forceReset here: the shared state may already belong to a later run. Only this
        // recorder is let go, in the background, and only if its stream really opened.
        if (opened)
            spawn(kAudioRecorderServiceTag, u"release"_s, audioRecorderRelease(recorder));
        co_return false;
    }
    if (!opened) {
        m_lastStartFailure = AudioRecorderStartFailure::startFailed;
        Log::warning(kAudioRecorderServiceTag, u"AudioRecorderService: start failed: "_s + opened.error());
        QCoro::Task<> resetting = forceReset();
        co_await std::move(resetting);
        co_return false;
    }

    beginCapture(resetDuration);
    // The recorder's signals drive the state in microphone mode, including the change to paused
    // that pauseRecording() merely asks for. The connection is kept apart from the PCM ones
    // because dual capture has no such signal and sets its states itself.
    m_stateSubscription = connect(recorder.get(), &AudioRecorder::stateChanged, this, [this](AudioRecordState state) {
        switch (state) {
        case AudioRecordState::pause:
            m_stopwatch.stop();
            setState(AudioRecorderState::paused);
            break;
        case AudioRecordState::record:
            m_stopwatch.start();
            setState(AudioRecorderState::recording);
            break;
        case AudioRecordState::stop:
            m_stopwatch.stop();
            setState(AudioRecorderState::idle);
            break;
        }
    });
    m_pcmSubscription.append(
        connect(recorder.get(), &AudioRecorder::pcmChunk, this, &AudioRecorderService::handleChunk));
    m_pcmSubscription.append(connect(recorder.get(), &AudioRecorder::streamError, this, [](const QString &error) {
        Log::warning(kAudioRecorderServiceTag, u"AudioRecorderService: stream error: "_s + error);
    }));
    // Set directly because the subscription above came after the stream opened, so a record signal
    // sent during the opening had no listener here.
    setState(AudioRecorderState::recording);
    m_durationTimer.start();
    QString line = u"AudioRecorderService: recording started (PCM16 16kHz"_s;
    if (input.device)
        line += u", device="_s + input.device->label;
    Log::info(kAudioRecorderServiceTag, line + u')');
    co_return true;
}

// On a restart the count and the time go on: after 40 s of recording, the stopwatch resumes at 40
// s, and the gap between the captures is not counted.
void AudioRecorderService::beginCapture(bool resetDuration)
{
    if (resetDuration) {
        m_stopwatch.reset();
        m_emittedFrameCount = 0;
    }
    m_stopwatch.start();
    // A stopped capture may have left part of a frame: the new one starts afresh.
    m_frameBuffer.clear();
}

// Picks the device in steps: the preferred one if listed, then the desktop's default, then none,
// which leaves the choice to the recorder. With preferred "usb-1" and only "builtin" listed, a
// strict preference gives no device and no start; otherwise a default of "builtin" gives that
// device. A failed or empty listing returns before strictness is looked at.
QCoro::Task<AudioRecorderService::ResolvedInput>
AudioRecorderService::resolveInputDevice(std::shared_ptr<AudioRecorder> recorder)
{
    const Guard guard(this);
    QCoro::Task<Result<QList<InputDevice>, QString>> listing = recorder->listInputDevices();
    const Result<QList<InputDevice>, QString> listed = co_await std::move(listing);
    if (!guard)
        co_return ResolvedInput {};
    if (!listed) {
        Log::warning(kAudioRecorderServiceTag,
                     u"AudioRecorderService: listing input devices failed: "_s + listed.error());
        co_return ResolvedInput {};
    }
    const QList<InputDevice> devices = filterUserSelectableInputDevices(listed.value());
    if (devices.isEmpty())
        co_return ResolvedInput {};
    if (m_preferredInputDeviceId && !m_preferredInputDeviceId->isEmpty()) {
        if (std::optional<InputDevice> picked = pickInputDevice(devices, m_preferredInputDeviceId)) {
            m_resolvedInputDevice = picked;
            co_return ResolvedInput {picked, true};
        }
        if (m_strictPreferredInput)
            co_return ResolvedInput {std::nullopt, false};
    }
    QCoro::Task<std::optional<QString>> asking = DesktopAudioInputBridge::getDefaultInputDeviceId();
    const std::optional<QString> defaultId = co_await std::move(asking);
    co_return ResolvedInput {pickInputDevice(devices, defaultId), true};
}

// Uses a throwaway microphone recorder to ask for permission and list devices, disposes of it,
// then starts the desktop recorder. The findings are kept in locals and judged only after the
// disposal, so that no refusal leaves the probe undisposed.
QCoro::Task<bool> AudioRecorderService::startDesktopDualCapture(bool resetDuration, quint64 run)
{
    const Guard guard(this);
    std::shared_ptr<AudioRecorder> probe = AudioRecorder::create();
    QCoro::Task<bool> asking = probe->hasPermission();
    const bool permitted = co_await std::move(asking);
    if (!guard)
        co_return false;
    std::optional<InputDevice> preferred;
    bool deviceOnly = false;
    bool blocked = false;
    if (permitted && m_preferredInputDeviceId) {
        QCoro::Task<Result<QList<InputDevice>, QString>> listing = probe->listInputDevices();
        const Result<QList<InputDevice>, QString> listed = co_await std::move(listing);
        if (!guard)
            co_return false;
        // The outcome sets two flags. A listed device with a strict preference gives deviceOnly, a
        // missing one gives blocked; without strictness both stay false and the recorder starts
        // with the preferred device or with none. A failed listing counts as a missing device.
        preferred = listed ? pickInputDevice(filterUserSelectableInputDevices(listed.value()), m_preferredInputDeviceId)
                           : std::nullopt;
        if (preferred) {
            m_resolvedInputDevice = preferred;
            deviceOnly = m_strictPreferredInput;
        } else {
            blocked = m_strictPreferredInput;
        }
    }
    // The probe only asks and lists.
    QCoro::Task<> disposing = audioRecorderDisposeHeld(probe);
    QCoro::Task<bool> disposeBounded = withTimeout(std::move(disposing), 500ms);
    if (!co_await std::move(disposeBounded))
        Log::warning(kAudioRecorderServiceTag, u"AudioRecorderService: probe recorder dispose timed out"_s);
    if (!guard)
        co_return false;
    // Unlike the microphone path, these refusals need no reset, because no recorder has been
    // stored and nothing is subscribed yet.
    if (!permitted) {
        m_lastStartFailure = AudioRecorderStartFailure::permissionDenied;
        Log::warning(kAudioRecorderServiceTag, u"AudioRecorderService: microphone permission not granted"_s);
        co_return false;
    }
    if (blocked) {
        m_lastStartFailure = AudioRecorderStartFailure::noInputDevice;
        Log::warning(kAudioRecorderServiceTag,
                     u"AudioRecorderService: preferred input device not listed: "_s
                         + m_preferredInputDeviceId.value_or(QString()));
        co_return false;
    }

    std::shared_ptr<DesktopAudioRecorder> desktop = DesktopAudioRecorder::create();
    if (!desktop) {
        m_lastStartFailure = AudioRecorderStartFailure::startFailed;
        Log::warning(kAudioRecorderServiceTag, u"AudioRecorderService: desktop dual capture is not available"_s);
        co_return false;
    }
    // Stored before the start, which may take up to 35 s, so that a stop in the meantime can find
    // and stop it.
    m_desktopRecorder = desktop;
    QCoro::Task<Result<void, QString>> starting
        = desktopAudioRecorderStartHeld(desktop, m_forceDesktopMicOnly, deviceOnly, preferred);
    QCoro::Task<std::optional<Result<void, QString>>> bounded = withTimeout(std::move(starting), 35s);
    const std::optional<Result<void, QString>> started = co_await std::move(bounded);
    if (!guard)
        co_return false;
    // The order guards the access: an empty `started` means the time ran out and must be ruled out
    // before *started is read. The run number comes last, as it matters only for a start that
    // succeeded.
    const QString failure = !started ? u"desktop dual capture start timed out (35s)"_s
        : !*started                  ? started->error()
        : run != m_run               ? u"start overtaken by a stop"_s
                                     : QString();
    if (!failure.isEmpty()) {
        m_lastStartFailure = AudioRecorderStartFailure::startFailed;
        Log::warning(kAudioRecorderServiceTag, u"AudioRecorderService: desktop dual capture failed: "_s + failure);
        // A stop that overtook this start has already taken the pointer and handles the recorder
        // itself; stopping it here as well would do the work twice.
        if (m_desktopRecorder == desktop) {
            QCoro::Task<> stopping = stopDesktopRecorderQuietly();
            co_await std::move(stopping);
        }
        co_return false;
    }

    m_dualCaptureActive = true;
    m_desktopMicOnlyFallback = desktop->micOnlyFallback();
    if (m_desktopMicOnlyFallback)
        Log::warning(kAudioRecorderServiceTag,
                     u"AudioRecorderService: desktop capture records the microphone alone ("_s
                         + desktop->health().toString() + u')');
    beginCapture(resetDuration);
    m_pcmSubscription.append(
        connect(desktop.get(), &DesktopAudioRecorder::audioChunk, this, &AudioRecorderService::handleChunk));
    m_pcmSubscription.append(connect(desktop.get(), &DesktopAudioRecorder::audioError, this, [](const QString &error) {
        Log::warning(kAudioRecorderServiceTag, u"AudioRecorderService: desktop stream error: "_s + error);
    }));
    m_pcmSubscription.append(connect(desktop.get(), &DesktopAudioRecorder::healthChanged, this,
                                     &AudioRecorderService::setDesktopCaptureHealth));
    // Read once by hand after connecting, since healthChanged reports only later changes and the
    // health reached during the start would be missed.
    setDesktopCaptureHealth(desktop->health());
    setState(AudioRecorderState::recording);
    m_durationTimer.start();
    Log::info(kAudioRecorderServiceTag,
              u"AudioRecorderService: desktop dual capture started (backend="_s + desktop->captureBackend()
                  + u", preferredMic="_s + (preferred ? preferred->label : u"default"_s) + u", actualMic="_s
                  + (m_resolvedInputDevice ? m_resolvedInputDevice->label : u"default"_s) + u')');
    co_return true;
}

void AudioRecorderService::handleChunk(const QByteArray &chunk)
{
    // Chunk and frame borders are independent: one chunk may complete no frame or several, and the
    // rest waits in the buffer for the next chunk. Frames are counted even without a callback, so
    // the count follows the captured sound and not its delivery.
    const QList<QByteArray> frames = m_frameBuffer.add(chunk);
    for (const QByteArray &frame : frames) {
        ++m_emittedFrameCount;
        if (!m_onAudioFrame)
            continue;
        const QString base64 = QString::fromLatin1(frame.toBase64());
        m_onAudioFrame(base64, estimatePcm16LeMonoVolume(frame));
    }
}

// Gives the teardown 1.5 s and then declares the service idle whatever came of it. The
// microphone's own bounds, 800 ms and 500 ms, fit into that; the desktop recorder's 5 s do not, so
// a slow one goes on stopping after this returns. A second call during a stop returns none at once
// and does not wait for the first.
QCoro::Task<std::optional<QString>> AudioRecorderService::stopRecording()
{
    if (m_state == AudioRecorderState::idle && !m_micRecorder && !m_desktopRecorder && !m_dualCaptureActive
        && m_pcmSubscription.isEmpty())
        co_return std::nullopt;
    if (m_stopping) {
        Log::info(kAudioRecorderServiceTag, u"AudioRecorderService: stop ignored, already stopping"_s);
        co_return std::nullopt;
    }
    const Guard guard(this);
    m_stopping = true;
    QCoro::Task<std::optional<QString>> stopping = stopRecordingImpl(false);
    QCoro::Task<std::optional<std::optional<QString>>> bounded = withTimeout(std::move(stopping), 1500ms);
    const std::optional<std::optional<QString>> stopped = co_await std::move(bounded);
    if (!guard)
        co_return std::nullopt;
    if (!stopped)
        Log::warning(kAudioRecorderServiceTag, u"AudioRecorderService: stopRecording timed out"_s);
    markIdleAfterStop();
    m_stopping = false;
    co_return stopped ? *stopped : std::nullopt;
}

QCoro::Task<std::optional<QString>> AudioRecorderService::stopRecordingImpl(bool quiet)
{
    const Guard guard(this);
    // The number at entry tells a late finish from a timely one. If the run was 7 and the caller
    // timed out, markIdleAfterStop() made it 8; this coroutine then still disposes of its recorder
    // but leaves the stopwatch and state alone.
    const quint64 run = m_run;
    m_durationTimer.stop();
    dropSubscriptions();
    if (m_dualCaptureActive || m_desktopRecorder) {
        QCoro::Task<> stoppingDesktop = stopDesktopRecorderQuietly();
        co_await std::move(stoppingDesktop);
        if (!guard)
            co_return std::nullopt;
    }
    std::optional<QString> result;
    // Taking the pointer out before waiting makes this coroutine the one that stops the recorder,
    // and leaves the member free for a new run.
    std::shared_ptr<AudioRecorder> recorder = std::exchange(m_micRecorder, nullptr);
    if (recorder) {
        QCoro::Task<std::optional<QString>> stopping = audioRecorderStopHeld(recorder);
        QCoro::Task<std::optional<std::optional<QString>>> stopBounded = withTimeout(std::move(stopping), 800ms);
        const std::optional<std::optional<QString>> stopped = co_await std::move(stopBounded);
        if (!guard)
            co_return std::nullopt;
        if (stopped)
            result = *stopped;
        else if (!quiet)
            Log::warning(kAudioRecorderServiceTag, u"AudioRecorderService: microphone stop timed out (800ms)"_s);
        QCoro::Task<> disposing = audioRecorderDisposeHeld(recorder);
        QCoro::Task<bool> disposeBounded = withTimeout(std::move(disposing), 500ms);
        const bool disposed = co_await std::move(disposeBounded);
        if (!guard)
            co_return std::nullopt;
        if (!disposed)
            Log::warning(kAudioRecorderServiceTag, u"AudioRecorderService: microphone dispose timed out (500ms)"_s);
    }
    // A stop that outlived its bound leaves the run that followed alone.
    if (run == m_run) {
        m_stopwatch.stop();
        setState(AudioRecorderState::idle);
        if (!quiet)
            Log::info(
                kAudioRecorderServiceTag,
                u"AudioRecorderService: recording stopped after "_s
                    + QString::number(std::chrono::duration_cast<std::chrono::seconds>(m_stopwatch.elapsed()).count())
                    + u" s"_s);
    }
    co_return result;
}

// Clears the flags and takes the recorder before its first wait, so an overlapping call finds null
// and returns. After that it uses only its local pointer, which is why it needs no Guard. Dispose
// is tried even when the stop timed out.
QCoro::Task<> AudioRecorderService::stopDesktopRecorderQuietly()
{
    m_dualCaptureActive = false;
    m_desktopMicOnlyFallback = false;
    std::shared_ptr<DesktopAudioRecorder> desktop = std::exchange(m_desktopRecorder, nullptr);
    if (!desktop)
        co_return;
    QCoro::Task<> stopping = desktopAudioRecorderStopHeld(desktop);
    QCoro::Task<bool> bounded = withTimeout(std::move(stopping), 5s);
    if (!co_await std::move(bounded))
        Log::warning(kAudioRecorderServiceTag, u"AudioRecorderService: desktop recorder stop timed out (5s)"_s);
    QCoro::Task<> disposing = desktopAudioRecorderDisposeHeld(desktop);
    co_await std::move(disposing);
}

// Brings the fields to idle without waiting, whether the teardown finished or not. Dropping the
// pointers is fine during a slow stop, because the helper coroutines hold their own references.
// Raising m_run closes the run for anything still working under the old number.
void AudioRecorderService::markIdleAfterStop()
{
    m_durationTimer.stop();
    dropSubscriptions();
    m_dualCaptureActive = false;
    m_desktopMicOnlyFallback = false;
    setDesktopCaptureHealth({});
    m_micRecorder.reset();
    m_desktopRecorder.reset();
    m_stopwatch.stop();
    setState(AudioRecorderState::idle);
    ++m_run;
}

// The same bounded teardown as stopRecording(), but without its early returns, so a start can use
// it while m_starting is set. It raises m_run, so a caller that goes on must read the number
// afterwards.
QCoro::Task<> AudioRecorderService::forceReset()
{
    const Guard guard(this);
    QCoro::Task<std::optional<QString>> stopping = stopRecordingImpl(true);
    QCoro::Task<std::optional<std::optional<QString>>> bounded = withTimeout(std::move(stopping), 1500ms);
    const std::optional<std::optional<QString>> stopped = co_await std::move(bounded);
    if (!guard)
        co_return;
    if (!stopped)
        Log::warning(kAudioRecorderServiceTag, u"AudioRecorderService: forced reset timed out"_s);
    markIdleAfterStop();
}

QCoro::Task<> AudioRecorderService::pauseRecording()
{
    if (m_state != AudioRecorderState::recording)
        co_return;
    const Guard guard(this);
    // The desktop recorder is stopped to pause it, but stays in m_desktopRecorder with dual
    // capture still marked active; a later stop or restart takes it down. No signal reports this
    // pause, so stopwatch, timer and state are set here by hand.
    if (m_dualCaptureActive && m_desktopRecorder) {
        for (const QMetaObject::Connection &connection : std::as_const(m_pcmSubscription))
            QObject::disconnect(connection);
        m_pcmSubscription.clear();
        QCoro::Task<> stopping = desktopAudioRecorderStopHeld(m_desktopRecorder);
        co_await std::move(stopping);
        if (!guard)
            co_return;
        m_stopwatch.stop();
        m_durationTimer.stop();
        setState(AudioRecorderState::paused);
        co_return;
    }
    if (m_micRecorder) {
        QCoro::Task<> pausing = audioRecorderPauseHeld(m_micRecorder);
        co_await std::move(pausing);
    }
}

// Does not continue the paused stream: it stops what is left, lets the device settle and opens a
// new capture. The elapsed time survives because the restart does not reset it.
QCoro::Task<bool> AudioRecorderService::resumeRecording()
{
    if (m_state != AudioRecorderState::paused)
        co_return false;
    QCoro::Task<bool> restarting = restartStreamRecording();
    co_return co_await std::move(restarting);
}

QCoro::Task<bool> AudioRecorderService::restartStreamRecording()
{
    QCoro::Task<bool> locked = withStreamLifecycleLock([this] { return restartStreamRecordingLocked(false); });
    co_return co_await std::move(locked);
}

// Must run with the lifecycle lock held. Code already under the lock has to call this and not
// restartStreamRecording(), which would wait for a latch that fires only when its own caller
// finishes.
QCoro::Task<bool> AudioRecorderService::restartStreamRecordingLocked(bool quickSettle)
{
    const Guard guard(this);
    // Plain starts and stops do not take the lock, so their flags are polled instead: up to 60
    // waits of 50 ms, 3 s in all. After that the restart goes ahead anyway.
    for (std::chrono::milliseconds waited = 0ms; (m_starting || m_stopping) && waited < 3000ms; waited += 50ms) {
        QCoro::Task<> pausing = sleepFor(50ms);
        co_await std::move(pausing);
        if (!guard)
            co_return false;
    }
    QCoro::Task<std::optional<QString>> stopping = stopRecording();
    co_await std::move(stopping);
    if (!guard)
        co_return false;
    const int n = m_restartCount++;
    // The first restart of a recording settles for 800 ms and later ones for 1.5 s, while a device
    // switch takes 350 ms. Switches raise the count too, so a resume after one switch already
    // waits 1.5 s.
    const std::chrono::milliseconds settle = quickSettle ? 350ms : n == 0 ? 800ms : 1500ms;
    QCoro::Task<> settling = sleepFor(settle);
    co_await std::move(settling);
    if (!guard)
        co_return false;
    QCoro::Task<bool> starting = startStreamRecording(m_includeSystemAudio, m_forceDesktopMicOnly, false);
    if (co_await std::move(starting))
        co_return true;
    if (!guard)
        co_return false;
    Log::warning(kAudioRecorderServiceTag,
                 u"AudioRecorderService: restart failed, retry after settle (lastFailure="_s
                     + audioRecorderFailureText(m_lastStartFailure) + u')');
    // One retry after a longer pause, and its result is final. The settling adds up to 350 + 800
    // ms for a quick restart and at least 800 + 2000 ms otherwise, besides the stop and the
    // starts.
    QCoro::Task<> settlingLonger = sleepFor(quickSettle ? 800ms : 2000ms);
    co_await std::move(settlingLonger);
    if (!guard)
        co_return false;
    QCoro::Task<bool> retrying = startStreamRecording(m_includeSystemAudio, m_forceDesktopMicOnly, false);
    co_return co_await std::move(retrying);
}

// A queue made of latches: each call puts its own latch at the tail before it waits for the one it
// replaced, so operations run in the order of the calls. With A running, B waits for A's latch and
// C for B's.
QCoro::Task<bool> AudioRecorderService::withStreamLifecycleLock(std::function<QCoro::Task<bool>()> operation)
{
    const Guard guard(this);
    const std::shared_ptr<SignalLatch> previous = m_lifecycleTail;
    const auto mine = std::make_shared<SignalLatch>();
    m_lifecycleTail = mine;
    if (previous && !previous->isFired())
        co_await qCoro(previous.get(), &SignalLatch::fired);
    if (!guard) {
        // Fired even when the service is gone, or the calls queued behind this one would wait for
        // ever.
        mine->fire();
        co_return false;
    }
    QCoro::Task<bool> running = operation();
    const bool result = co_await std::move(running);
    mine->fire();
    co_return result;
}

QCoro::Task<bool> AudioRecorderService::setPreferredInputDevice(InputDevice device, bool strict)
{
    // The lambda may run long after this call, so it holds the device by value, and the coroutine
    // it starts gets its own copy.
    QCoro::Task<bool> locked = withStreamLifecycleLock(
        [this, device = std::move(device), strict] { return switchInputDeviceLocked(device, strict); });
    co_return co_await std::move(locked);
}

// Takes over the new preference first, since the restart reads it from the members, and puts the
// old one back if the capture cannot use it. While idle there is nothing to try, so the choice is
// stored for the next start and counts as a success.
QCoro::Task<bool> AudioRecorderService::switchInputDeviceLocked(InputDevice device, bool strict)
{
    const Guard guard(this);
    const std::optional<QString> oldId = m_preferredInputDeviceId;
    const std::optional<InputDevice> oldDevice = m_resolvedInputDevice;
    const bool oldStrict = m_strictPreferredInput;
    const QString id = device.id.trimmed();
    m_preferredInputDeviceId = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    m_resolvedInputDevice = device;
    // An id that is blank after trimming means no preference, and strictness without one would
    // have no device to insist on.
    m_strictPreferredInput = strict && m_preferredInputDeviceId.has_value();
    if (m_state == AudioRecorderState::idle)
        co_return true;

    // A recording desktop capture can change its microphone in place, without a gap. If that fails
    // only the preference is rolled back and no restart follows. A paused one goes through the
    // restart below, as its recorder has been stopped.
    if (m_state == AudioRecorderState::recording && m_dualCaptureActive && m_desktopRecorder) {
        QCoro::Task<bool> switching = desktopAudioRecorderSwitchHeld(m_desktopRecorder, m_strictPreferredInput, device);
        const bool switched = co_await std::move(switching);
        if (!guard)
            co_return false;
        if (switched) {
            Log::info(kAudioRecorderServiceTag, u"AudioRecorderService: microphone switched to "_s + device.label);
            co_return true;
        }
        m_preferredInputDeviceId = oldId;
        m_resolvedInputDevice = oldDevice;
        m_strictPreferredInput = oldStrict;
        co_return false;
    }

    // Noted now because the restart passes through idle and ends in recording; a capture that was
    // paused is paused again afterwards.
    const bool wasPaused = m_state == AudioRecorderState::paused;
    QCoro::Task<bool> restarting = restartStreamRecordingLocked(true);
    const bool restarted = co_await std::move(restarting);
    if (!guard)
        co_return false;
    if (restarted) {
        if (wasPaused) {
            QCoro::Task<> pausing = pauseRecording();
            co_await std::move(pausing);
        }
        co_return true;
    }
    m_preferredInputDeviceId = oldId;
    m_resolvedInputDevice = oldDevice;
    m_strictPreferredInput = oldStrict;
    // The failed attempt has stopped the capture, so the old device must be started anew. Even
    // when that works the answer is false: switching from A to B and ending on A means the
    // requested device was refused.
    QCoro::Task<bool> restoring = restartStreamRecordingLocked(true);
    const bool restored = co_await std::move(restoring);
    if (!guard)
        co_return false;
    if (restored && wasPaused) {
        QCoro::Task<> pausing = pauseRecording();
        co_await std::move(pausing);
    } else if (!restored) {
        Log::warning(kAudioRecorderServiceTag,
                     u"AudioRecorderService: restore previous mic after switch fail also failed (lastFailure="_s
                         + audioRecorderFailureText(m_lastStartFailure) + u')');
    }
    co_return false;
}

// A running capture keeps its device; the cleared preference is read at the next start or restart.
void AudioRecorderService::clearInputDevicePreference()
{
    m_preferredInputDeviceId.reset();
    m_resolvedInputDevice.reset();
    m_strictPreferredInput = false;
}

// Moves the zero point of time and frame count to now without touching the recorder. Dropping the
// partial frame keeps sound from before this moment out of the first frame, and the signal shows
// zero at once instead of at the next timer tick.
void AudioRecorderService::beginSessionTimeline()
{
    m_emittedFrameCount = 0;
    m_frameBuffer.clear();
    m_stopwatch.reset();
    m_stopwatch.start();
    Q_EMIT durationChanged(0ms);
}

} // namespace nolk
