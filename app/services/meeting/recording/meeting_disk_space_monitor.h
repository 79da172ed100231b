#pragma once

#include "app/services/meeting/recording/meeting_local_storage_alert.h"
#include "runtime/clock/timer.h"

#include <QtCore/QObject>

#include <chrono>

namespace nolk {

// Measures the recording's disk at once and then every 20 s for as long as
// it runs (the record window's life), and tells each class it finds. What a
// class means for the recording is the record session's to decide.
class MeetingDiskSpaceMonitor final : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kInterval {20};

    explicit MeetingDiskSpaceMonitor(QObject *parent = nullptr);

    // Starts over: a running schedule is cancelled, one measurement runs now.
    void start();
    void stop();
    bool isRunning() const { return m_timer.isActive(); }

Q_SIGNALS:
    // After every measurement of the schedule, while the monitor runs.
    void measured(nolk::MeetingLocalStorageAlert alert);

private:
    void tick();

    Timer m_timer;
    // A slow disk: a tick while one measurement is under way is skipped.
    bool m_measuring = false;
};

} // namespace nolk
