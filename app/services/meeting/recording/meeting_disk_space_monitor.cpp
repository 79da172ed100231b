/*
 * Measures the disk on a timer and signals the results while the schedule runs. start() sets the
 * timer going before its first tick, so that isRunning() holds when the result arrives. At most
 * one measurement is under way at a time.
 */
#include "app/services/meeting/recording/meeting_disk_space_monitor.h"

#include "runtime/async/spawn.h"

#include <QtCore/QPointer>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

QCoro::Task<> diskSpaceMonitorTick(QPointer<MeetingDiskSpaceMonitor> monitor, bool *measuring)
{
    QCoro::Task<MeetingLocalStorageAlert> probing = probeMeetingLocalStorageAlert();
    const MeetingLocalStorageAlert alert = co_await std::move(probing);
    // A measurement that ends after the window went changes nothing.
    if (!monitor)
        co_return;
    *measuring = false;
    // The flag is lowered first, so a listener that calls start() gets a new measurement. After
    // stop() the result is dropped.
    if (monitor->isRunning())
        Q_EMIT monitor->measured(alert);
}

} // namespace

MeetingDiskSpaceMonitor::MeetingDiskSpaceMonitor(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(kInterval);
    connect(&m_timer, &Timer::timeout, this, &MeetingDiskSpaceMonitor::tick);
}

void MeetingDiskSpaceMonitor::start()
{
    m_timer.stop();
    m_timer.start();
    tick();
}

void MeetingDiskSpaceMonitor::stop()
{
    m_timer.stop();
}

void MeetingDiskSpaceMonitor::tick()
{
    // A measurement that takes 50 s skips the ticks at 20 and 40 s, and the next one runs at 60.
    if (m_measuring)
        return;
    m_measuring = true;
    spawn(u"DISK", u"disk space measurement"_s, diskSpaceMonitorTick(QPointer(this), &m_measuring));
}

} // namespace nolk
