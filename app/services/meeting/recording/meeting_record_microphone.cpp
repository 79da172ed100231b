/*
 * Keeps the recording's microphone in step with the inputs present, the system default and the
 * user's pick. A device change is compared with the last known list and default, which may lead to
 * a fallback, a banner, a followed default or a delayed re-assert of a pinned input. These
 * switches and the user's pick go through one call to the recorder, and its result decides between
 * a quiet grace period and the unavailable state. Frame volumes and recording health feed the
 * level flags separately. Coroutines test a guard after each await before touching members, since
 * the object may be gone or its owner moved on.
 */
#include "app/services/meeting/recording/meeting_record_microphone.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/audio/capture/audio_input_device_monitor.h"
#include "app/services/audio/capture/audio_input_device_selection.h"
#include "app/services/audio/capture/audio_recorder_service.h"
#include "app/services/audio/capture/desktop_audio_input_bridge.h"
#include "app/services/meeting/recording/meeting_mic_device_change.h"
#include "app/services/meeting/recording/meeting_record_page_state.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"

#include <QtCore/QDateTime>

#include <utility>

using namespace Qt::StringLiterals;

namespace nolk {

// Every co_await below takes a task built apart (`auto stepN = ...`): GCC 12
// destroys temporaries in the operand of a co_await twice.

inline namespace meeting_record_microphone_internal {

constexpr QStringView kMicrophoneTag = u"MEETING";

} // namespace meeting_record_microphone_internal

MeetingRecordMicrophone::MeetingRecordMicrophone(AudioRecorderService &recorder,
                                                 std::shared_ptr<AudioInputDeviceMonitor> inputDevices,
                                                 std::shared_ptr<MeetingRecordPageViews> views, Host host,
                                                 const Generation &life, QObject *parent)
    : QObject(parent)
    , m_recorder(&recorder)
    , m_inputDevices(std::move(inputDevices))
    , m_views(std::move(views))
    , m_host(std::move(host))
    , m_life(life)
{
    m_deviceBannerDismissTimer.setSingleShot(true);
    m_pinnedInputReassertTimer.setSingleShot(true);
    QObject::connect(&m_pinnedInputReassertTimer, &Timer::timeout, this, [this] {
        // The input may have changed during the delay, so the re-assert goes ahead only if the one
        // noted when the timer was set is still active.
        const std::optional<InputDevice> active = activeInputDevice();
        if (m_pinnedReassertDevice && active && active->id == m_pinnedReassertDevice->id)
            spawn(kMicrophoneTag, u"pinned input re-assert"_s, reassertPinnedInputDevice(*active));
    });
    m_deferredDefaultFollowTimer.setSingleShot(true);
    QObject::connect(&m_deferredDefaultFollowTimer, &Timer::timeout, this, [this] {
        // Passes the default ids saved at the first attempt and marks this as the retry, so a
        // second miss shows the banner instead of starting the timer again.
        spawn(kMicrophoneTag, u"deferred default follow"_s,
              maybeFollowSystemDefaultInput(m_deferredFollowDefaultId, false, m_deferredFollowPreviousDefaultId, true));
    });
}

MeetingRecordMicrophone::~MeetingRecordMicrophone()
{
    // The monitor is shared and may outlive this object, so its watching is ended here even if the
    // owner never called stop().
    stop();
}

void MeetingRecordMicrophone::start()
{
    QObject::connect(m_inputDevices.get(), &AudioInputDeviceMonitor::devicesChanged, this,
                     [this] { spawn(kMicrophoneTag, u"microphone change"_s, handleDevicesChanged()); });
    m_inputDevices->start();
    // This is the baseline for the first change: an input counts as lost only if the known list
    // had it.
    m_knownInputDevices = m_inputDevices->devices();
    QObject::connect(m_recorder, &AudioRecorderService::desktopCaptureHealthChanged, this,
                     &MeetingRecordMicrophone::onDesktopCaptureHealthChanged);
}

void MeetingRecordMicrophone::stop()
{
    m_deviceBannerDismissTimer.stop();
    m_pinnedInputReassertTimer.stop();
    m_deferredDefaultFollowTimer.stop();
    m_inputDevices->stop();
}

void MeetingRecordMicrophone::clearPins()
{
    m_fallbackInputPinned = false;
    m_userInputPinned = false;
}

void MeetingRecordMicrophone::setSystemDefaultInput(const std::optional<QString> &defaultId)
{
    m_systemDefaultInputId = defaultId;
    // Both ids start equal, so the first device change compares with the default the recording
    // began on. Left at an older value, the last id would make that change look like a moved
    // default.
    m_lastSystemDefaultInputId = defaultId;
}

void MeetingRecordMicrophone::showResolvedInput()
{
    const std::optional<InputDevice> current
        = m_selectedInputDevice ? m_selectedInputDevice : m_recorder->resolvedInputDevice();
    // Stores the result as the selection, so from here on activeInputDevice() no longer has to ask
    // the recorder if an input was found.
    m_selectedInputDevice = resolveDisplayInputDevice(m_inputDevices->devices(), current, m_systemDefaultInputId);
}

void MeetingRecordMicrophone::resetLevels()
{
    m_lowVolumeMonitor.reset();
    m_lowVolumeActive = false;
    // A recording that goes on without its microphone still says so.
    m_micUnavailable = microphoneTrackMissing();
}

bool MeetingRecordMicrophone::microphoneTrackMissing() const
{
    return m_recorder->desktopCaptureHealth().isMissing(DesktopCaptureTrack::microphone);
}

void MeetingRecordMicrophone::onDesktopCaptureHealthChanged(const DesktopCaptureHealth &health)
{
    const std::optional<DesktopCaptureGap> gap = health.gap(DesktopCaptureTrack::microphone);
    // Only the step into the unavailable state is handled; further health reports while it lasts
    // neither log nor emit again.
    if (!gap || m_micUnavailable)
        return;
    m_lowVolumeMonitor.reset();
    m_lowVolumeActive = false;
    m_micUnavailable = true;
    Log::info(kMicrophoneTag,
              u"microphone unavailable (recording health: "_s + desktopCaptureGapReasonName(gap->reason) + u')');
    Q_EMIT changed();
}

void MeetingRecordMicrophone::onFrameVolume(int volume)
{
    const bool inGrace = m_inputDetectGraceUntilMs && Clock::current().nowMs() < *m_inputDetectGraceUntilMs;
    // Resetting on each frame of the grace period means quiet frames from that time never count
    // towards a warning. A warning already showing is left to the resolver below.
    if (inGrace && !m_lowVolumeActive)
        m_lowVolumeMonitor.reset();
    // While the microphone track is missing the frames carry the computer's audio alone.
    if (m_micUnavailable && volume > 0 && !microphoneTrackMissing())
        m_micUnavailable = false;
    // Runs after the unavailable flag was brought up to date, because that flag is one of the
    // inputs to the decision.
    const bool low
        = resolveMeetingLowVolumeFlag(m_lowVolumeMonitor, m_lowVolumeActive, inGrace, m_micUnavailable, volume);
    if (low != m_lowVolumeActive) {
        m_lowVolumeActive = low;
        if (low)
            Log::info(kMicrophoneTag, u"input volume too low for ~5s (vol="_s + QString::number(volume) + u")"_s);
    }
}

bool MeetingRecordMicrophone::heard()
{
    // Read before the reset, since the caller needs to know whether a warning was showing.
    const bool wasLowVolume = m_lowVolumeActive;
    m_lowVolumeMonitor.reset();
    m_lowVolumeActive = false;
    return wasLowVolume;
}

std::optional<InputDevice> MeetingRecordMicrophone::activeInputDevice() const
{
    // The selection wins over what the recorder resolved. It is set before the recorder confirms a
    // switch, so during one this already names the new input.
    return m_selectedInputDevice ? m_selectedInputDevice : m_recorder->resolvedInputDevice();
}

QCoro::Task<> MeetingRecordMicrophone::handleDevicesChanged()
{
    const Guard alive = guard();
    const std::optional<QString> defaultId = co_await DesktopAudioInputBridge::getDefaultInputDeviceId();
    if (!alive)
        co_return;
    // Kept aside because the member is overwritten further down, while the follow and re-assert
    // steps still need the old id to see a move.
    const std::optional<QString> previousDefault = m_lastSystemDefaultInputId;
    m_systemDefaultInputId = defaultId;
    const QList<InputDevice> devices = m_inputDevices->devices();
    const std::optional<InputDevice> active = activeInputDevice();
    const MeetingMicDeviceChangeDecision decision
        = decideMeetingMicDeviceChange(m_lostInputDeviceId, devices, m_knownInputDevices, active, defaultId);
    // Updated only after the decision has used the old list, and before the awaits below, so a
    // change arriving during a switch is compared with this list.
    m_knownInputDevices = devices;
    const S texts = S::current();
    bool switched = false;
    switch (decision.action) {
    case MeetingMicDeviceChangeAction::previousDeviceReappeared: {
        QString backName = decision.reappearedDevice->label.trimmed();
        if (backName.isEmpty())
            backName = m_lostInputDeviceLabel.value_or(QString()).trimmed();
        // The returned input is only announced; the recording stays on its present one, and the
        // banner names both. With either name empty there is no banner and the lost input stays
        // remembered.
        const std::optional<InputDevice> now = activeInputDevice();
        QString currentName = now ? now->label.trimmed() : QString();
        if (currentName.isEmpty() && now)
            currentName = now->id;
        if (!backName.isEmpty() && !currentName.isEmpty()) {
            m_micSwitchedBannerText.reset();
            m_micReappearedBannerText = texts.meetingMicDeviceReappearedBanner(backName, currentName);
            m_lostInputDeviceId.reset();
            m_lostInputDeviceLabel.reset();
            Q_EMIT changed();
            scheduleInformationalDeviceBannerDismiss(false, true);
        }
        break;
    }
    case MeetingMicDeviceChangeAction::noDeviceAvailable:
        m_selectedInputDevice.reset();
        // The id is remembered so that a later change listing it again can be recognised as its
        // return.
        m_lostInputDeviceId = active ? std::optional<QString>(active->id) : std::nullopt;
        m_lostInputDeviceLabel = decision.lostDeviceLabel;
        m_micSwitchedBannerText.reset();
        Q_EMIT changed();
        if (m_host.isRecording()) {
            auto lost = m_host.lostEveryInput();
            co_await std::move(lost);
            if (!alive)
                co_return;
        }
        break;
    case MeetingMicDeviceChangeAction::switchedToFallback: {
        if (!decision.fallbackDevice)
            break;
        const InputDevice fallback = *decision.fallbackDevice;
        const QString name = fallback.label.trimmed().isEmpty() ? fallback.id : fallback.label.trimmed();
        m_pinnedInputReassertTimer.stop();
        // The pin keeps the recording on the fallback: a later move of the system default is
        // answered by re-asserting it, not by following. A pick by the user or clearPins() lifts
        // it.
        m_fallbackInputPinned = true;
        m_userInputPinned = false;
        m_selectedInputDevice = fallback;
        m_lostInputDeviceId = active ? std::optional<QString>(active->id) : std::nullopt;
        m_lostInputDeviceLabel = decision.lostDeviceLabel;
        m_micReappearedBannerText.reset();
        m_micSwitchedBannerText = texts.meetingMicSwitchedBanner(name);
        m_lowVolumeActive = false;
        m_micUnavailable = false;
        // The selection and banner are shown before the recorder has answered; a failed switch
        // takes them back below.
        Q_EMIT changed();
        scheduleInformationalDeviceBannerDismiss(true, false);
        auto step26 = setPreferredMicDevice(fallback, false);
        const bool ok = co_await std::move(step26);
        if (!alive)
            co_return;
        if (ok) {
            beginInputDetectGraceAfterMicSwitch();
        } else {
            // Restores the input that was active before the change and drops the pin. The
            // unavailable state that follows also clears the switched banner set above.
            m_selectedInputDevice = active;
            m_fallbackInputPinned = false;
            Q_EMIT changed();
            showMicUnavailableBanner();
        }
        // Set after a failed switch too, so neither the default follow nor the re-assert tries
        // another switch for the same change.
        switched = true;
        break;
    }
    case MeetingMicDeviceChangeAction::none:
        m_selectedInputDevice = resolveDisplayInputDevice(devices, active, defaultId);
        Q_EMIT changed();
        break;
    }
    // Stored before the follow step suspends. If the default moves from A to B, this pass works
    // with A and B, and a later change that still reports B sees no move.
    m_lastSystemDefaultInputId = defaultId;
    auto step27 = maybeFollowSystemDefaultInput(defaultId, switched, previousDefault, false);
    co_await std::move(step27);
    if (!alive)
        co_return;
    maybeSchedulePinnedInputReassert(devices, defaultId, switched, previousDefault);
}

// The ids are taken by value because the coroutine suspends, and the retry passes members that
// another change can overwrite meanwhile.
QCoro::Task<> MeetingRecordMicrophone::maybeFollowSystemDefaultInput(std::optional<QString> defaultId,
                                                                     bool alreadySwitched,
                                                                     std::optional<QString> previousDefaultId,
                                                                     bool isDeferredRetry)
{
    // A pinned input is never replaced by a moved default; maybeSchedulePinnedInputReassert()
    // deals with that case instead.
    if (!m_host.isRecording() || alreadySwitched || m_userInputPinned || m_fallbackInputPinned
        || !shouldReassertPinnedInputOnSystemDefaultChange(defaultId, previousDefaultId))
        co_return;
    const Guard alive = guard();
    std::shared_ptr<AudioInputDeviceMonitor> monitor = m_inputDevices;
    co_await monitor->refresh();
    if (!alive)
        co_return;
    const std::optional<InputDevice> target = pickInputDevice(monitor->devices(), defaultId);
    // The new default may not be listed yet. The first miss saves both ids and tries again after
    // 700 ms; a miss on that retry gives up with the banner.
    if (!target) {
        if (isDeferredRetry) {
            showMicUnavailableBanner();
        } else {
            m_deferredFollowDefaultId = defaultId;
            m_deferredFollowPreviousDefaultId = previousDefaultId;
            m_deferredDefaultFollowTimer.start(kDeviceFollowDelay);
        }
        co_return;
    }
    const std::optional<InputDevice> active = activeInputDevice();
    if (active && active->id == target->id) {
        // When a selection exists it is the active input, so its id already matches; this fills in
        // the selection when the active input came from the recorder.
        if (!m_selectedInputDevice || m_selectedInputDevice->id != target->id) {
            m_selectedInputDevice = target;
            Q_EMIT changed();
        }
        co_return;
    }
    // Pending timers belong to an earlier default and must not start another switch once this one
    // is under way.
    m_deferredDefaultFollowTimer.stop();
    m_pinnedInputReassertTimer.stop();
    auto step28 = setPreferredMicDevice(*target, false);
    const bool ok = co_await std::move(step28);
    if (!alive)
        co_return;
    if (!ok) {
        showMicUnavailableBanner();
        co_return;
    }
    // No pin is set, so the recording goes on following later moves of the default.
    applySwitchedInput(*target);
}

void MeetingRecordMicrophone::maybeSchedulePinnedInputReassert(const QList<InputDevice> &devices,
                                                               const std::optional<QString> &defaultId,
                                                               bool alreadySwitched,
                                                               const std::optional<QString> &previousDefaultId)
{
    if (!m_host.isRecording() || alreadySwitched)
        return;
    const std::optional<InputDevice> pinned = activeInputDevice();
    // An input that is no longer listed cannot be asserted again, so no timer is started for it.
    if (!pinned || !pickInputDevice(devices, pinned->id))
        return;
    if (!(m_fallbackInputPinned || m_userInputPinned)
        || !shouldReassertPinnedInputOnSystemDefaultChange(defaultId, previousDefaultId))
        return;
    // With A pinned and the default moving from B to C, A is noted here and handed to the recorder
    // again 700 ms later, provided it is still the active input.
    m_pinnedReassertDevice = pinned;
    m_pinnedInputReassertTimer.start(kDeviceFollowDelay);
}

QCoro::Task<> MeetingRecordMicrophone::reassertPinnedInputDevice(InputDevice device)
{
    const Guard alive = guard();
    // Strict, as with the user's own pick; the fallback and the default follow pass false.
    auto step29 = setPreferredMicDevice(device, true);
    const bool ok = co_await std::move(step29);
    if (!alive)
        co_return;
    if (!ok) {
        showMicUnavailableBanner();
        co_return;
    }
    applySwitchedInput(device);
}

QCoro::Task<> MeetingRecordMicrophone::selectInput()
{
    // A press during a running switch is ignored, so the dialog does not open on an input that is
    // about to change.
    if (m_micSwitchInProgress)
        co_return;
    const Guard alive = guard();
    // Waiting automatic switches are dropped so that they cannot fire while the user is choosing.
    m_pinnedInputReassertTimer.stop();
    m_deferredDefaultFollowTimer.stop();
    // The local shared pointer keeps the monitor alive across the awaits, even if this object is
    // destroyed meanwhile.
    std::shared_ptr<AudioInputDeviceMonitor> monitor = m_inputDevices;
    co_await monitor->refresh();
    if (!alive)
        co_return;
    const std::optional<QString> defaultId = co_await DesktopAudioInputBridge::getDefaultInputDeviceId();
    if (!alive)
        co_return;
    m_systemDefaultInputId = defaultId;
    std::shared_ptr<MeetingRecordPageViews> views = m_views;
    const QList<InputDevice> devices = monitor->devices();
    const std::optional<InputDevice> current = activeInputDevice();
    auto step30 = views->showMicInputDeviceDialog(devices, current, defaultId);
    const std::optional<InputDevice> chosen = co_await std::move(step30);
    // Closing the dialog without a choice leaves the selection and the pins as they were.
    if (!alive || !chosen)
        co_return;
    m_fallbackInputPinned = false;
    m_userInputPinned = true;
    co_await monitor->refresh();
    if (!alive)
        co_return;
    // Read after the last await before the selection is overwritten, since the active input may
    // have changed while the dialog was open. It serves both the rollback and the banner check.
    const std::optional<InputDevice> previous = activeInputDevice();
    m_selectedInputDevice = chosen;
    Q_EMIT changed();
    auto step31 = setPreferredMicDevice(*chosen, true);
    const bool ok = co_await std::move(step31);
    if (!alive)
        co_return;
    if (!ok) {
        m_selectedInputDevice = previous;
        Q_EMIT changed();
        showMicUnavailableBanner();
        co_return;
    }
    beginInputDetectGraceAfterMicSwitch();
    m_micSwitchedBannerText.reset();
    m_micReappearedBannerText.reset();
    // Once the user has chosen, the return of the input lost earlier is no longer worth a banner.
    m_lostInputDeviceId.reset();
    m_lostInputDeviceLabel.reset();
    m_lowVolumeActive = false;
    m_micUnavailable = false;
    // Picking the input already in use shows no banner, though it was still set on the recorder
    // and given a new grace period.
    if (!previous || previous->id != chosen->id) {
        const QString name = chosen->label.trimmed().isEmpty() ? chosen->id : chosen->label.trimmed();
        m_micSwitchedBannerText = S::current().meetingMicSwitchedBanner(name);
        scheduleInformationalDeviceBannerDismiss(true, false);
    }
    Q_EMIT changed();
}

QCoro::Task<bool> MeetingRecordMicrophone::setPreferredMicDevice(InputDevice device, bool strict)
{
    const Guard alive = guard();
    // Raised around the recorder call and announced both times, so the view can show the switch
    // and selectInput() can refuse a second one.
    m_micSwitchInProgress = true;
    Q_EMIT changed();
    AudioRecorderService *recorder = m_recorder;
    auto step32 = recorder->setPreferredInputDevice(device, strict);
    const bool ok = co_await std::move(step32);
    // The result is returned even when the guard has failed, so callers must test their own guard
    // before they use it.
    if (alive) {
        m_micSwitchInProgress = false;
        Q_EMIT changed();
    }
    co_return ok;
}

void MeetingRecordMicrophone::applySwitchedInput(const InputDevice &device)
{
    // Unlike the fallback and the user's pick, this path sets no banner text; only the selection
    // and the level flags change.
    beginInputDetectGraceAfterMicSwitch();
    m_selectedInputDevice = device;
    m_lowVolumeActive = false;
    m_micUnavailable = false;
    Q_EMIT changed();
}

void MeetingRecordMicrophone::beginInputDetectGraceAfterMicSwitch()
{
    m_lowVolumeMonitor.reset();
    // A switch at 10,000 ms sets the end to 14,000: a frame at 13,999 still resets the monitor,
    // and one at 14,000 is judged normally.
    m_inputDetectGraceUntilMs = Clock::current().nowMs() + kInputDetectGrace.count();
    Log::info(kMicrophoneTag,
              u"input detect grace until "_s
                  + QDateTime::fromMSecsSinceEpoch(*m_inputDetectGraceUntilMs).toString(Qt::ISODateWithMs));
}

void MeetingRecordMicrophone::showMicUnavailableBanner()
{
    m_lowVolumeMonitor.reset();
    Log::info(kMicrophoneTag, u"microphone unavailable (device switch failed)"_s);
    // Not final: onFrameVolume() clears it at the first frame with a volume above zero while the
    // microphone track is present.
    m_micUnavailable = true;
    m_lowVolumeActive = false;
    // The informational banners go, as they would name a switch or return that the failure has
    // overtaken.
    m_micSwitchedBannerText.reset();
    m_micReappearedBannerText.reset();
    Q_EMIT changed();
}

void MeetingRecordMicrophone::scheduleInformationalDeviceBannerDismiss(bool switchBanner, bool reappearedBanner)
{
    if (!switchBanner && !reappearedBanner)
        return;
    m_deviceBannerDismissTimer.stop();
    // Each call connects a new handler with its own choice of banners. Without the disconnect the
    // older ones would run as well, and a handler set for the reappeared banner could clear one it
    // was not meant for.
    QObject::disconnect(&m_deviceBannerDismissTimer, &Timer::timeout, this, nullptr);
    QObject::connect(&m_deviceBannerDismissTimer, &Timer::timeout, this, [this, switchBanner, reappearedBanner] {
        if (switchBanner)
            m_micSwitchedBannerText.reset();
        if (reappearedBanner)
            m_micReappearedBannerText.reset();
        Q_EMIT changed();
    });
    // Starts a full six seconds for the latest banner, whatever was left of the one before.
    m_deviceBannerDismissTimer.start(kDeviceBannerDuration);
}

} // namespace nolk
