#pragma once

#include <QtCore/QObject>

#include <chrono>
#include <memory>

namespace nolk {

class Clock;
class TimerBackend;

// A QTimer-like timer that runs on the current Clock. The clock is taken when
// the timer starts, so a fake clock installed by a test drives every timer
// started after it.
class Timer final : public QObject {
    Q_OBJECT
public:
    explicit Timer(QObject *parent = nullptr);
    ~Timer() override;

    void setInterval(std::chrono::milliseconds interval) { m_interval = interval; }
    std::chrono::milliseconds interval() const { return m_interval; }
    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    bool isSingleShot() const { return m_singleShot; }

    void start();
    void start(std::chrono::milliseconds interval);
    void stop();
    bool isActive() const;
    std::chrono::milliseconds remaining() const;

    // Fires `slot` once after `delay`; the call is dropped when `context` goes.
    template<typename Slot>
    static void singleShot(std::chrono::milliseconds delay, QObject *context, Slot &&slot)
    {
        auto *timer = new Timer(context);
        timer->setSingleShot(true);
        QObject::connect(timer, &Timer::timeout, context, std::forward<Slot>(slot));
        QObject::connect(timer, &Timer::timeout, timer, &QObject::deleteLater);
        timer->start(delay);
    }

Q_SIGNALS:
    void timeout();

private:
    void fire();

    std::unique_ptr<TimerBackend> m_backend;
    quint64 m_backendClock = 0; // the serial of the clock the backend came from
    std::chrono::milliseconds m_interval {0};
    bool m_singleShot = false;
};

} // namespace nolk
