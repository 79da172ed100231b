#pragma once

#include <QtCore/QEasingCurve>
#include <QtCore/QObject>

#include <chrono>
#include <functional>

namespace nolk {

class Timer;

// A number moved from one value to another over a duration, one step a
// frame, on the injectable clock: a test finishes it by advancing its fake
// clock instead of waiting.
class MeetingClockTween final {
public:
    static constexpr std::chrono::milliseconds kFrame {16};

    // `onValue` gets every step, the last one exactly the target.
    MeetingClockTween(QObject *owner, std::function<void(double)> onValue);
    ~MeetingClockTween();
    MeetingClockTween(const MeetingClockTween &) = delete;
    MeetingClockTween &operator=(const MeetingClockTween &) = delete;

    // A running tween ends first (its `done` hears false).
    void start(double from, double to, std::chrono::milliseconds duration, const QEasingCurve &curve,
               std::function<void(bool completed)> done = {});
    // Ends where it is; `done` hears `completed`.
    void stop(bool completed);
    bool isRunning() const;
    double target() const { return m_to; }

private:
    void tick();

    Timer *m_timer;
    std::function<void(double)> m_onValue;
    std::function<void(bool)> m_done;
    QEasingCurve m_curve;
    double m_from = 0;
    double m_to = 0;
    std::chrono::milliseconds m_start {0};
    std::chrono::milliseconds m_duration {0};
};

} // namespace nolk
