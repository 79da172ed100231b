#pragma once

#include <QtCore/QObject>

namespace nolk {

// A one-shot "it happened" that coroutines can await with qCoro(latch, &SignalLatch::fired).
class SignalLatch final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isFired() const { return m_fired; }
    void fire()
    {
        if (m_fired)
            return;
        m_fired = true;
        Q_EMIT fired();
    }

Q_SIGNALS:
    void fired();

private:
    bool m_fired = false;
};

} // namespace nolk
