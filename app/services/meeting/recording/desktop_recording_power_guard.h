#pragma once

#include "app/common/channels/channel_names.h"
#include "app/services/meeting/recording/desktop_sleep_inhibitor.h"
#include "runtime/channels/binary_messenger.h"
#include "runtime/clock/timer.h"

#include <QtCore/QObject>
#include <QtCore/QStringView>

#include <chrono>
#include <functional>
#include <memory>

namespace nolk {

class MethodChannel;

// Stops and saves a running recording when the computer goes to sleep, or
// when the screen stays locked or the lid stays closed for the grace period,
// as the host reports these events ("systemEvent" on the power channel).
// One power-driven stop happens per recording. While a recording runs it
// holds a sleep inhibitor, so that sleep waits for the save: let go once the
// save is done or after its bound.
class DesktopRecordingPowerGuard final : public QObject {
    Q_OBJECT

public:
    static constexpr QStringView kChannelName = kRecordingPowerEventsChannel;
    static constexpr std::chrono::seconds kGracePeriod {5};
    // How long sleep waits for a save at most (logind may cut it shorter).
    static constexpr std::chrono::seconds kSleepSaveBound {10};

    struct Callbacks {
        std::function<bool()> isRecording;
        std::function<void()> stopAndSave;
        // After a power-driven stop: the computer or its screen is back.
        std::function<void()> resumed;
    };

    // `sleepInhibitor` null: one on the system bus.
    explicit DesktopRecordingPowerGuard(Callbacks callbacks, BinaryMessenger &messenger = BinaryMessenger::app(),
                                        std::unique_ptr<DesktopSleepInhibitor> sleepInhibitor = nullptr);
    ~DesktopRecordingPowerGuard() override;

    // Installs the channel's handler; holds the sleep inhibitor when a recording runs.
    void start();
    void handleSystemEvent(const QString &event);
    // A recording starts: the next power event may stop it again, and sleep waits for it.
    void resetForRecording();
    // The stop and save that a power event asked for is over (saved or not).
    void saveFinished();
    // Cancels both grace timers, removes the handler and lets go of the inhibitor.
    void dispose();

    bool holdsSleepInhibitor() const;

private:
    void requestStop(const QString &reason);
    void notifyResumed();
    // The screen lock or the lid: held starts its grace period, let go ends it.
    void setHeld(bool &held, Timer &graceTimer, const QString &what, bool nowHeld);
    void onGraceElapsed(const QString &elapsed, bool held, const QString &reason);
    void log(const QString &text) const;
    void holdSleepInhibitor();
    void releaseSleepInhibitor();

    Callbacks m_callbacks;
    BinaryMessenger &m_messenger;
    std::unique_ptr<MethodChannel> m_channel;
    Timer m_lockGraceTimer;
    Timer m_lidGraceTimer;
    std::unique_ptr<DesktopSleepInhibitor> m_sleepInhibitor;
    Timer m_sleepSaveTimer;
    bool m_screenLocked = false;
    bool m_lidClosed = false;
    bool m_stopRequested = false;
};

} // namespace nolk
