#pragma once

#include "app/services/audio/capture/audio_recorder.h"
#include "app/services/meeting/recording/low_volume_audio_monitor.h"
#include "runtime/async/guard.h"
#include "runtime/clock/timer.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace nolk {

class AudioInputDeviceMonitor;
class AudioRecorderService;
class MeetingRecordPageViews;
struct DesktopCaptureHealth;

// The record window's microphone: which input is current, following the
// system default, falling back when the input goes and reporting its return,
// the user's pick, the informational banners and whether the input is heard
// (too quiet, or missing from the recording). Changes the user sees end in
// changed(); the level calls from the recording leave that to their caller.
class MeetingRecordMicrophone final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDeviceFollowDelay {700};
    static constexpr std::chrono::milliseconds kDeviceBannerDuration {6000};
    static constexpr std::chrono::milliseconds kInputDetectGrace {4000};

    struct Host {
        // True while recording or paused: inputs are followed only then.
        std::function<bool()> isRecording;
        // Every input went while recording.
        std::function<QCoro::Task<>()> lostEveryInput;
    };

    // `life` is the owner's: once it moves on, no resumed work goes further.
    MeetingRecordMicrophone(AudioRecorderService &recorder, std::shared_ptr<AudioInputDeviceMonitor> inputDevices,
                            std::shared_ptr<MeetingRecordPageViews> views, Host host, const Generation &life,
                            QObject *parent = nullptr);
    ~MeetingRecordMicrophone() override;

    // Watches the inputs and the recording's health.
    void start();
    // The timers end and the inputs are no longer watched.
    void stop();
    // The banners' timer ends (the window is closing).
    void stopBannerTimer() { m_deviceBannerDismissTimer.stop(); }

    std::optional<InputDevice> selectedInputDevice() const { return m_selectedInputDevice; }
    std::optional<QString> micSwitchedBannerText() const { return m_micSwitchedBannerText; }
    std::optional<QString> micReappearedBannerText() const { return m_micReappearedBannerText; }
    bool micSwitchInProgress() const { return m_micSwitchInProgress; }
    QList<InputDevice> knownInputDevices() const { return m_knownInputDevices; }
    bool lowVolumeActive() const { return m_lowVolumeActive; }
    bool micUnavailable() const { return m_micUnavailable; }

    // A new recording: neither the user's nor a fallback input stays pinned.
    void clearPins();
    // The default input the recording starts on.
    void setSystemDefaultInput(const std::optional<QString> &defaultId);
    // The recording started: the input it records is shown.
    void showResolvedInput();
    // The level flags start again; a missing microphone track still shows.
    void resetLevels();
    // A frame's volume from the recording.
    void onFrameVolume(int volume);
    // Recognised text showed the input is heard; true when it was too quiet.
    bool heard();

    // The microphone button: the user picks an input.
    [[nodiscard]] QCoro::Task<> selectInput();

Q_SIGNALS:
    void changed();

private:
    Guard guard() const { return Guard(this, m_life); }
    std::optional<InputDevice> activeInputDevice() const;
    bool microphoneTrackMissing() const;
    void onDesktopCaptureHealthChanged(const DesktopCaptureHealth &health);
    [[nodiscard]] QCoro::Task<> handleDevicesChanged();
    [[nodiscard]] QCoro::Task<> maybeFollowSystemDefaultInput(std::optional<QString> defaultId, bool alreadySwitched,
                                                              std::optional<QString> previousDefaultId,
                                                              bool isDeferredRetry);
    void maybeSchedulePinnedInputReassert(const QList<InputDevice> &devices, const std::optional<QString> &defaultId,
                                          bool alreadySwitched, const std::optional<QString> &previousDefaultId);
    [[nodiscard]] QCoro::Task<> reassertPinnedInputDevice(InputDevice device);
    [[nodiscard]] QCoro::Task<bool> setPreferredMicDevice(InputDevice device, bool strict);
    // A switch worked: the fresh input's silence raises no warning for a while.
    void applySwitchedInput(const InputDevice &device);
    void beginInputDetectGraceAfterMicSwitch();
    void showMicUnavailableBanner();
    void scheduleInformationalDeviceBannerDismiss(bool switchBanner, bool reappearedBanner);

    AudioRecorderService *m_recorder;
    std::shared_ptr<AudioInputDeviceMonitor> m_inputDevices;
    std::shared_ptr<MeetingRecordPageViews> m_views;
    Host m_host;
    Generation m_life;

    Timer m_deviceBannerDismissTimer;
    Timer m_pinnedInputReassertTimer;
    Timer m_deferredDefaultFollowTimer;

    std::optional<InputDevice> m_selectedInputDevice;
    QList<InputDevice> m_knownInputDevices;
    std::optional<QString> m_systemDefaultInputId;
    std::optional<QString> m_lastSystemDefaultInputId;
    std::optional<QString> m_lostInputDeviceId;
    std::optional<QString> m_lostInputDeviceLabel;
    bool m_fallbackInputPinned = false;
    bool m_userInputPinned = false;
    bool m_micSwitchInProgress = false;
    std::optional<QString> m_micSwitchedBannerText;
    std::optional<QString> m_micReappearedBannerText;
    std::optional<qint64> m_inputDetectGraceUntilMs;
    std::optional<InputDevice> m_pinnedReassertDevice;
    std::optional<QString> m_deferredFollowDefaultId;
    std::optional<QString> m_deferredFollowPreviousDefaultId;

    LowVolumeAudioMonitor m_lowVolumeMonitor;
    bool m_lowVolumeActive = false;
    bool m_micUnavailable = false;
};

} // namespace nolk
