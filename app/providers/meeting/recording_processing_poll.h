#pragma once

#include "runtime/clock/timer.h"

#include <QtCore/QObject>

#include <chrono>
#include <functional>

namespace nolk {

// The recordings page's poll of the processing list: a tick every 8 s on the
// runtime clock while something processes.
class RecordingProcessingPoll final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kInterval {8};

    explicit RecordingProcessingPoll(std::function<void()> onTick, QObject *parent = nullptr);

    // Polls while `due`; each call starts the interval again.
    void sync(bool due);
    bool isActive() const { return m_timer.isActive(); }

private:
    std::function<void()> m_onTick;
    Timer m_timer;
};

} // namespace nolk
