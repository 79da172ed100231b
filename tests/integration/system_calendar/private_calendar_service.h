#pragma once

#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include <memory>
#include <vector>

namespace nolk::test {

// The desktop's calendar service (Evolution Data Server's source registry
// and calendar factory) on a bus daemon of its own, with throwaway home and
// XDG folders, so that nothing of the user's own calendars is read or
// written. Started once for the test executable, on first use.
class PrivateCalendarService final {
public:
    // The process's service, started at the first call; null when the
    // service's programs are not installed or it did not come up.
    static PrivateCalendarService *shared();
    // Stops the shared service (the executable's end).
    static void stopShared();

    ~PrivateCalendarService();

    // The bus address to put in DBUS_SESSION_BUS_ADDRESS.
    const QString &address() const { return m_address; }
    // Points this process's session bus at the service's bus.
    void useAsSessionBus() const;

private:
    PrivateCalendarService() = default;
    bool start();
    bool startProgram(const QString &program);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_address;
    QProcess m_daemon;
    std::vector<std::unique_ptr<QProcess>> m_programs;
};

} // namespace nolk::test
