/*
 * Polls the microphone list on a timer and signals when the filtered list differs from the last
 * one published. Timer ticks and start() both go through refresh(), which asks the lister, filters
 * the answer and compares it with m_devices. A failed listing is logged and leaves m_devices as it
 * was, so a passing error does not look like every device being unplugged.
 */
#include "app/services/audio/capture/audio_input_device_monitor.h"

#include "app/services/audio/capture/audio_input_device_selection.h"
#include "runtime/async/guard.h"
#include "runtime/async/spawn.h"
#include "runtime/log/log.h"

using namespace Qt::StringLiterals;

namespace nolk {

// Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
inline namespace audio_input_device_monitor_internal {

constexpr auto kAudioInputDeviceMonitorTag = u"AudioInputDeviceMonitor";

QCoro::Task<Result<QList<InputDevice>, QString>> audioInputMonitorDefaultList()
{
    std::shared_ptr<AudioRecorder> recorder = AudioRecorder::create();
    QCoro::Task<Result<QList<InputDevice>, QString>> listing = recorder->listInputDevices();
    const Result<QList<InputDevice>, QString> listed = co_await std::move(listing);
    QCoro::Task<> disposing = audioRecorderDisposeHeld(recorder);
    co_await std::move(disposing);
    co_return listed;
}

} // namespace audio_input_device_monitor_internal

AudioInputDeviceMonitor::AudioInputDeviceMonitor(DeviceLister lister, QObject *parent)
    : QObject(parent)
    , m_lister(lister ? std::move(lister) : DeviceLister(&audioInputMonitorDefaultList))
{
    m_pollTimer.setInterval(kInterval);
    connect(&m_pollTimer, &Timer::timeout, this,
            [this] { spawn(u"AudioInputDeviceMonitor", u"refresh"_s, refresh()); });
}

void AudioInputDeviceMonitor::start()
{
    if (m_disposed)
        return;
    // The timer first fires a whole interval after it starts, so this refresh fills the list at
    // once.
    spawn(u"AudioInputDeviceMonitor", u"refresh"_s, refresh());
    m_pollTimer.start();
}

void AudioInputDeviceMonitor::stop()
{
    // Only the timer ends here: a refresh already waiting for its listing may still publish.
    m_pollTimer.stop();
}

QCoro::Task<> AudioInputDeviceMonitor::refresh()
{
    if (m_disposed || m_refreshing)
        co_return;
    const Guard guard(this);
    // A listing slower than the interval makes later ticks return early instead of piling up. The
    // flag is cleared before the result is looked at, so a failed listing does not block the next
    // tick.
    m_refreshing = true;
    QCoro::Task<Result<QList<InputDevice>, QString>> listing = m_lister();
    const Result<QList<InputDevice>, QString> listed = co_await std::move(listing);
    if (!guard)
        co_return;
    m_refreshing = false;
    if (m_disposed)
        co_return;
    if (!listed) {
        Log::warning(kAudioInputDeviceMonitorTag, u"AudioInputDeviceMonitor.refresh error: "_s + listed.error());
        co_return;
    }
    const QList<InputDevice> devices = filterUserSelectableInputDevices(listed.value());
    // Same ids and labels in the same order: nothing to tell.
    if (devices == m_devices)
        co_return;
    m_devices = devices;
    Q_EMIT devicesChanged(m_devices);
}

void AudioInputDeviceMonitor::dispose()
{
    m_disposed = true;
    stop();
}

} // namespace nolk
