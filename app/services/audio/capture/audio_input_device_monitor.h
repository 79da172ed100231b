#pragma once

#include "app/services/audio/capture/audio_recorder.h"
#include "runtime/clock/timer.h"

#include <QtCore/QList>
#include <QtCore/QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

namespace nolk {

// Polls the user-selectable input devices every 2 s for the record window
// and publishes the list when an id or a label changed.
class AudioInputDeviceMonitor final : public QObject {
    Q_OBJECT
public:
    using DeviceLister = std::function<QCoro::Task<Result<QList<InputDevice>, QString>>()>;

    // Without a lister: a fresh microphone recorder lists them each time.
    explicit AudioInputDeviceMonitor(DeviceLister lister = {}, QObject *parent = nullptr);

    void start();
    void stop();
    // Nothing while a refresh runs or after dispose.
    [[nodiscard]] QCoro::Task<> refresh();
    void dispose();

    const QList<InputDevice> &devices() const { return m_devices; }
    static constexpr std::chrono::milliseconds kInterval {2000};

Q_SIGNALS:
    void devicesChanged(const QList<nolk::InputDevice> &devices);

private:
    DeviceLister m_lister;
    QList<InputDevice> m_devices;
    Timer m_pollTimer;
    bool m_disposed = false;
    bool m_refreshing = false;
};

} // namespace nolk
