/*
 * Tracks the desktop's colour scheme and motion preference over D-Bus. The constructor subscribes
 * to the portal's change signal, while load() fetches the current values through read(), which
 * waits for each reply without blocking the event loop. Both paths fill a copy of the portal
 * settings and hand it to applyPortal(). The changed signal compares effective settings, override
 * included, so listeners hear only of differences they can see.
 */
#include "runtime/ui/desktop_appearance.h"

#include "runtime/async/guard.h"
#include "runtime/async/sleep.h"
#include "runtime/log/log.h"

#include <QtCore/QCoreApplication>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCall>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusVariant>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kDesktopAppearanceTag = u"DesktopAppearance";
const QString kService = u"org.freedesktop.portal.Desktop"_s;
const QString kPath = u"/org/freedesktop/portal/desktop"_s;
const QString kInterface = u"org.freedesktop.portal.Settings"_s;
const QString kAppearance = u"org.freedesktop.appearance"_s;
const QString kColorScheme = u"color-scheme"_s;
const QString kReducedMotion = u"reduced-motion"_s;
// Portals older than the reduced-motion key still pass GNOME's own animation switch through.
const QString kGnomeInterface = u"org.gnome.desktop.interface"_s;
const QString kEnableAnimations = u"enable-animations"_s;

// The portal's older Read wraps the value in one more variant.
QVariant unwrap(QVariant value)
{
    // Strips as many layers as there are: one for a ReadOne reply, two for Read, and none for a
    // plain value.
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

Brightness brightnessOf(const QVariant &colorScheme)
{
    // 1 prefers dark; 0 (no preference), 2 (light) and anything unknown read as light.
    return colorScheme.toUInt() == 1 ? Brightness::Dark : Brightness::Light;
}

// The strings and the bus are taken by value because the coroutine may outlive the caller's
// arguments.
QCoro::Task<QDBusMessage> callPortal(QDBusConnection bus, QString method, QString ns, QString key)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    message << ns << key;
    QDBusPendingCallWatcher watcher(bus.asyncCall(message));
    if (!watcher.isFinished())
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    co_return watcher.reply();
}

} // namespace

DesktopAppearance &DesktopAppearance::instance()
{
    static DesktopAppearance *const appearance = new DesktopAppearance(QDBusConnection::sessionBus());
    return *appearance;
}

DesktopAppearance::DesktopAppearance(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
    // Without a bus there is nothing to follow: read() gives nullopt at once and the default
    // settings stand.
    if (!m_bus.isConnected())
        return;
    // The slot is matched by its signature's names, which must be known types by then.
    qRegisterMetaType<QDBusVariant>();
    if (!m_bus.connect(kService, kPath, kInterface, u"SettingChanged"_s, this,
                       SLOT(portalSettingChanged(QString, QString, QDBusVariant))))
        Log::warning(kDesktopAppearanceTag, u"cannot follow the desktop portal's changes"_s);
}

DesktopAppearance::~DesktopAppearance() = default;

QCoro::Task<std::optional<QVariant>> DesktopAppearance::read(QString ns, QString key)
{
    if (!m_bus.isConnected())
        co_return std::nullopt;
    // A local copy, so that nothing after the first wait touches a member; the object may be gone
    // by then.
    const QDBusConnection bus = m_bus;
    std::optional<QDBusMessage> reply = co_await withTimeout(callPortal(bus, u"ReadOne"_s, ns, key), kPortalTimeout);
    // Only a missing ReadOne leads to the older Read. Each call has its own timeout, so the two
    // together can take up to 4000 ms.
    if (reply && reply->type() == QDBusMessage::ErrorMessage
        && reply->errorName() == u"org.freedesktop.DBus.Error.UnknownMethod"_s)
        reply = co_await withTimeout(callPortal(bus, u"Read"_s, ns, key), kPortalTimeout);
    if (!reply) {
        Log::warning(kDesktopAppearanceTag, u"the desktop portal did not answer for "_s + key);
        co_return std::nullopt;
    }
    // Any other error, such as an unknown key, means the value is not available.
    if (reply->type() != QDBusMessage::ReplyMessage || reply->arguments().isEmpty())
        co_return std::nullopt;
    co_return unwrap(reply->arguments().constFirst());
}

QCoro::Task<bool> DesktopAppearance::load()
{
    const Guard guard(this);
    const std::optional<QVariant> scheme = co_await read(kAppearance, kColorScheme);
    // Checked after each wait, before members are touched, as the object can be destroyed while
    // the coroutine is suspended.
    if (!guard)
        co_return false;
    std::optional<QVariant> motion = co_await read(kAppearance, kReducedMotion);
    if (!guard)
        co_return false;
    m_portalHasReducedMotion = motion.has_value();
    AppearanceSettings next = m_portal;
    if (scheme)
        next.brightness = brightnessOf(*scheme);
    if (motion) {
        next.reducedMotion = motion->toUInt() == 1;
    } else {
        // The GNOME switch has the opposite sense: animations enabled means reducedMotion is
        // false. It is asked only when the standard key gave no value.
        const std::optional<QVariant> animations = co_await read(kGnomeInterface, kEnableAnimations);
        if (!guard)
            co_return false;
        if (animations)
            next.reducedMotion = !animations->toBool();
    }
    applyPortal(next);
    if (!scheme)
        Log::info(kDesktopAppearanceTag, u"no desktop portal; light, full motion"_s);
    // Success depends on the colour scheme alone; a missing motion preference does not make it
    // false.
    co_return scheme.has_value();
}

void DesktopAppearance::portalSettingChanged(const QString &ns, const QString &key, const QDBusVariant &value)
{
    const QVariant plain = unwrap(value.variant());
    AppearanceSettings next = m_portal;
    if (ns == kAppearance && key == kColorScheme) {
        next.brightness = brightnessOf(plain);
    } else if (ns == kAppearance && key == kReducedMotion) {
        // From here on the standard key wins: after reduced-motion arrives as 1, a later
        // enable-animations of true is ignored.
        m_portalHasReducedMotion = true;
        next.reducedMotion = plain.toUInt() == 1;
    } else if (ns == kGnomeInterface && key == kEnableAnimations && !m_portalHasReducedMotion) {
        next.reducedMotion = !plain.toBool();
    } else {
        return;
    }
    applyPortal(next);
}

void DesktopAppearance::applyPortal(AppearanceSettings next)
{
    // Taken before the assignment for comparison. While an override is set both sides equal it, so
    // the new portal value is stored silently.
    const AppearanceSettings before = settings();
    m_portal = next;
    if (settings() != before)
        Q_EMIT changed(settings());
}

void DesktopAppearance::setOverride(std::optional<AppearanceSettings> override)
{
    const AppearanceSettings before = settings();
    // Passing nullopt uncovers the latest portal values, and changed is emitted if they differ
    // from the override.
    m_override = override;
    if (settings() != before)
        Q_EMIT changed(settings());
}

} // namespace nolk
