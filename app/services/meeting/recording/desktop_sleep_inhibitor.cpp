/*
 * Holds a logind delay lock on sleep in the form of a file descriptor. acquire() asks for it over
 * D-Bus without blocking, and release() drops it. Because a release can come while the request is
 * still out, a generation counter marks that request as outdated, and its reply is then not kept.
 */
#include "app/services/meeting/recording/desktop_sleep_inhibitor.h"

#include "runtime/log/log.h"

#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCall>
#include <QtDBus/QDBusPendingCallWatcher>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kSleepInhibitorLogTag = u"MEETING";
// logind answers at once; this only stops a bus that hangs.
constexpr int kInhibitCallTimeoutMs = 2000;

// The connection is taken by value, so the coroutine has its own copy across the wait.
QCoro::Task<QDBusMessage> callInhibit(QDBusConnection bus)
{
    QDBusMessage message = QDBusMessage::createMethodCall(u"org.freedesktop.login1"_s, u"/org/freedesktop/login1"_s,
                                                          u"org.freedesktop.login1.Manager"_s, u"Inhibit"_s);
    // "delay" only postpones sleep for a limited time; it does not forbid it.
    message << u"sleep"_s << u"Nolk"_s << u"Saving the recording before the computer sleeps"_s << u"delay"_s;
    QDBusPendingCallWatcher watcher(bus.asyncCall(message, kInhibitCallTimeoutMs));
    if (!watcher.isFinished())
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    co_return watcher.reply();
}

} // namespace

DesktopSleepInhibitor::DesktopSleepInhibitor(QDBusConnection systemBus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(systemBus))
{
}

DesktopSleepInhibitor::~DesktopSleepInhibitor() = default;

QCoro::Task<bool> DesktopSleepInhibitor::acquire()
{
    if (isHeld())
        co_return true;
    // A second caller gets false at once, although the request under way may still succeed.
    if (m_acquiring)
        co_return false;
    if (!m_bus.isConnected()) {
        Log::warning(kSleepInhibitorLogTag, u"[POWER] no sleep inhibitor: no system bus"_s);
        co_return false;
    }
    m_acquiring = true;
    const Guard guard(this, m_generation);
    const QPointer<DesktopSleepInhibitor> self(this);
    QCoro::Task<QDBusMessage> calling = callInhibit(m_bus);
    const QDBusMessage reply = co_await std::move(calling);
    // Checked apart from the guard: after a release the guard fails while the object lives on, and
    // a flag left set would make later acquires return false.
    if (self)
        m_acquiring = false;
    if (!guard)
        co_return false;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        Log::warning(kSleepInhibitorLogTag, u"[POWER] no sleep inhibitor: "_s + reply.errorName());
        co_return false;
    }
    const auto descriptor = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
    if (!descriptor.isValid()) {
        Log::warning(kSleepInhibitorLogTag, u"[POWER] no sleep inhibitor: logind gave no descriptor"_s);
        co_return false;
    }
    // The copy shares the descriptor with the reply and keeps it open once the reply is gone.
    m_descriptor = descriptor;
    Log::info(kSleepInhibitorLogTag, u"[POWER] sleep inhibitor held"_s);
    co_return true;
}

void DesktopSleepInhibitor::release()
{
    // An acquire still out is stale from now on.
    m_generation.bump();
    if (!isHeld())
        return;
    m_descriptor = QDBusUnixFileDescriptor();
    Log::info(kSleepInhibitorLogTag, u"[POWER] sleep inhibitor released"_s);
}

} // namespace nolk
