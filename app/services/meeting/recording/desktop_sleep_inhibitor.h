#pragma once

#include "runtime/async/guard.h"

#include <QtCore/QObject>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusUnixFileDescriptor>

#include <qcoro/qcorotask.h>

namespace nolk {

// A logind delay inhibitor for sleep: while it is held, logind waits (at most
// its own InhibitDelayMaxSec) before the computer sleeps, so that a running
// recording can stop and save first. Letting go of it closes its descriptor.
class DesktopSleepInhibitor final : public QObject {
    Q_OBJECT

public:
    explicit DesktopSleepInhibitor(QDBusConnection systemBus, QObject *parent = nullptr);
    ~DesktopSleepInhibitor() override;

    // Takes the inhibitor unless it is held; false when logind refused it or
    // is not there. A release meanwhile wins: what arrives is let go at once.
    [[nodiscard]] QCoro::Task<bool> acquire();
    void release();
    bool isHeld() const { return m_descriptor.isValid(); }

private:
    QDBusConnection m_bus;
    QDBusUnixFileDescriptor m_descriptor;
    Generation m_generation;
    bool m_acquiring = false;
};

} // namespace nolk
