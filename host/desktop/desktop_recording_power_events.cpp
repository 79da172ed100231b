/*
 * Turns D-Bus signals about sleep, screen lock and lid into "systemEvent" calls on a method
 * channel. The constructor subscribes to the signals, each slot reduces its signal to one word,
 * and emitEvent() sends that word from the object's own thread. Screen lock reports are compared
 * with the last known state, while sleep and lid reports go out as they come. registerWith() puts
 * each source into a process-wide list that owns it.
 */
#include "host/desktop/desktop_recording_power_events.h"

#include "runtime/async/spawn.h"
#include "runtime/channels/method_channel.h"
#include "runtime/log/log.h"

#include <QtCore/QPointer>
#include <QtCore/QThread>

#include <vector>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kRecordingPowerLogTag = u"MEETING";

// Holding pointers keeps each object at its address when the vector grows, which the signal
// connections rely on. Nothing here removes an entry.
std::vector<std::unique_ptr<DesktopRecordingPowerEvents>> &recordingPowerEventSources()
{
    static std::vector<std::unique_ptr<DesktopRecordingPowerEvents>> sources;
    return sources;
}

} // namespace

DesktopRecordingPowerEvents::DesktopRecordingPowerEvents(BinaryMessenger &messenger, QDBusConnection system,
                                                         QDBusConnection session)
    : m_channel(std::make_unique<MethodChannel>(kChannelName.toString(), messenger))
{
    // Slots are matched by their text signature, so the argument types in SLOT() have to agree
    // with both the slot's declaration and what the signal carries.
    system.connect(u"org.freedesktop.login1"_s, u"/org/freedesktop/login1"_s, u"org.freedesktop.login1.Manager"_s,
                   u"PrepareForSleep"_s, this, SLOT(onPrepareForSleep(bool)));
    // On both screen savers the service name is also the interface name, hence `service` is passed
    // twice.
    for (const auto &[service, path] : {std::pair {u"org.freedesktop.ScreenSaver"_s, u"/org/freedesktop/ScreenSaver"_s},
                                        std::pair {u"org.gnome.ScreenSaver"_s, u"/org/gnome/ScreenSaver"_s}}) {
        session.connect(service, path, service, u"ActiveChanged"_s, this, SLOT(onScreenSaverActiveChanged(bool)));
    }
    // UPower has no lid signal of its own here; the lid arrives through the standard
    // property-change signal, which also reports unrelated properties.
    system.connect(u"org.freedesktop.UPower"_s, u"/org/freedesktop/UPower"_s, u"org.freedesktop.DBus.Properties"_s,
                   u"PropertiesChanged"_s, this, SLOT(onUPowerPropertiesChanged(QString, QVariantMap, QStringList)));
}

// Defined here because the header only declares MethodChannel, and destroying the unique_ptr needs
// the full type.
DesktopRecordingPowerEvents::~DesktopRecordingPowerEvents() = default;

void DesktopRecordingPowerEvents::registerWith(BinaryMessenger &messenger)
{
    recordingPowerEventSources().push_back(std::make_unique<DesktopRecordingPowerEvents>(
        messenger, QDBusConnection::systemBus(), QDBusConnection::sessionBus()));
}

qsizetype DesktopRecordingPowerEvents::sourceCount()
{
    return qsizetype(recordingPowerEventSources().size());
}

void DesktopRecordingPowerEvents::emitEvent(const QString &value)
{
    // A call from another thread is queued to the object's thread and then runs this method again
    // from the top. The value is copied into the lambda, since the caller's reference may be gone
    // by then.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [self = QPointer(this), value] {
            if (self)
                self->emitEvent(value);
        });
        return;
    }
    Log::info(kRecordingPowerLogTag, u"[POWER_NATIVE] "_s + value);
    // Nothing depends on the answer.
    spawn(kRecordingPowerLogTag, u"systemEvent"_s, m_channel->invokeMethod(u"systemEvent"_s, value));
}

void DesktopRecordingPowerEvents::onPrepareForSleep(bool start)
{
    // logind sends true before the computer sleeps and false after it has resumed.
    emitEvent(start ? u"sleep"_s : u"wake"_s);
}

void DesktopRecordingPowerEvents::onScreenSaverActiveChanged(bool active)
{
    // The state starts out empty, which equals neither value, so the first report is always sent.
    // If both interfaces then announce true, the first sends "locked" and the second stops here.
    if (m_screenLocked == active)
        return;
    m_screenLocked = active;
    emitEvent(active ? u"locked"_s : u"unlocked"_s);
}

void DesktopRecordingPowerEvents::onUPowerPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                                            const QStringList &)
{
    // Battery and other property changes say nothing about the lid.
    if (interface != u"org.freedesktop.UPower"_s)
        return;
    // The map holds just the properties that changed. Without the lid among them the value is
    // invalid, its type is not Bool and no event goes out.
    const QVariant lid = changed.value(u"LidIsClosed"_s);
    if (lid.typeId() == QMetaType::Bool)
        emitEvent(lid.toBool() ? u"lidClosed"_s : u"lidOpened"_s);
}

} // namespace nolk
