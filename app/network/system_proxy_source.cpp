/*
 * Asks the desktop portal over D-Bus for one proxy key at a time and gathers the answers in a
 * settings map. The mode comes first, and if it can't be read the whole answer is unavailable; a
 * later key that fails only leaves its own entry out. Each key passes through callRead and
 * readKey, which turn silence, error replies and empty replies into a reason text.
 */
#include "app/network/system_proxy_source.h"

#include "runtime/async/sleep.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCall>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusVariant>

#include <qcoro/qcorosignal.h>

#include <chrono>
#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

const QString kService = u"org.freedesktop.portal.Desktop"_s;
const QString kPath = u"/org/freedesktop/portal/desktop"_s;
const QString kInterface = u"org.freedesktop.portal.Settings"_s;
const QString kProxySchema = u"org.gnome.system.proxy"_s;
// A proxy refresh runs before requests; a portal that does not answer must not hold them up.
constexpr std::chrono::milliseconds kPortalTimeout = 500ms;

// Peels off variant layers until a plain value is left. The portal's Read returns a variant inside
// a variant, so taking off a single layer would not be enough.
QVariant unwrap(QVariant value)
{
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

QCoro::Task<QDBusMessage> callRead(QDBusConnection bus, QString ns, QString key)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, u"Read"_s);
    message << ns << key;
    QDBusPendingCallWatcher watcher(bus.asyncCall(message, int(kPortalTimeout.count())));
    if (!watcher.isFinished())
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    co_return watcher.reply();
}

// Either value is set and error is empty, or value is missing and error says why.
struct KeyRead {
    std::optional<QVariant> value;
    QString error;
};

QCoro::Task<KeyRead> readKey(QDBusConnection bus, QString ns, QString key)
{
    // The same 500 ms bounds the D-Bus call and the coroutine around it. Whichever runs out first,
    // the result is a KeyRead without a value, only with a different reason.
    QCoro::Task<std::optional<QDBusMessage>> call = withTimeout(callRead(bus, ns, key), kPortalTimeout);
    const std::optional<QDBusMessage> reply = co_await std::move(call);
    if (!reply)
        co_return KeyRead {std::nullopt, u"the desktop portal did not answer"_s};
    // An error reply gives its error name as the reason; a normal reply without arguments has no
    // such name and becomes "no value".
    if (reply->type() != QDBusMessage::ReplyMessage || reply->arguments().isEmpty())
        co_return KeyRead {std::nullopt, reply->errorName().isEmpty() ? u"no value"_s : reply->errorName()};
    co_return KeyRead {unwrap(reply->arguments().constFirst()), {}};
}

class DesktopPortalProxySource final : public SystemProxySettingsSource {
public:
    explicit DesktopPortalProxySource(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
    }

    // The keys are read in turn, so the waits add up: in manual mode seven reads follow the mode,
    // and a portal that falls silent after it can take about 7 × 500 ms = 3.5 s.
    QCoro::Task<SystemProxySourceAnswer> read() override
    {
        const QDBusConnection bus = m_bus;
        if (!bus.isConnected())
            co_return SystemProxySourceAnswer::unavailable(u"no session bus"_s);
        QCoro::Task<KeyRead> modeRead = readKey(bus, kProxySchema, u"mode"_s);
        const KeyRead mode = co_await std::move(modeRead);
        if (!mode.value)
            co_return SystemProxySourceAnswer::unavailable(mode.error);
        QVariantMap settings;
        QCoro::Task<KeyRead> ignoredRead = readKey(bus, kProxySchema, u"ignore-hosts"_s);
        const KeyRead ignored = co_await std::move(ignoredRead);
        if (ignored.value)
            settings.insert(u"bypassHosts"_s, ignored.value->toStringList());
        if (mode.value->toString() == u"manual"_s) {
            for (const QString &kind : {u"http"_s, u"https"_s, u"socks"_s}) {
                const QString ns = kProxySchema + u'.' + kind;
                QCoro::Task<KeyRead> hostRead = readKey(bus, ns, u"host"_s);
                const KeyRead host = co_await std::move(hostRead);
                QCoro::Task<KeyRead> portRead = readKey(bus, ns, u"port"_s);
                const KeyRead port = co_await std::move(portRead);
                // A host without a port, or the reverse, makes no endpoint, and the kind is left
                // out of the map.
                if (!host.value || !port.value)
                    continue;
                const QString hostText = host.value->toString();
                // A blank host keeps its entry but marks it disabled. The inner kind is the
                // protocol spoken to the proxy, so the "https" entry carries "http" and only
                // "socks" carries "socks".
                settings.insert(kind,
                                QVariantMap {{u"enabled"_s, !hostText.trimmed().isEmpty()},
                                             {u"host"_s, hostText},
                                             {u"port"_s, *port.value},
                                             {u"kind"_s, kind == u"socks"_s ? u"socks"_s : u"http"_s}});
            }
        }
        co_return SystemProxySourceAnswer::of(settings);
    }

private:
    QDBusConnection m_bus;
};

} // namespace

std::shared_ptr<SystemProxySettingsSource> createDesktopPortalProxySource()
{
    return std::make_shared<DesktopPortalProxySource>(QDBusConnection::sessionBus());
}

} // namespace nolk
