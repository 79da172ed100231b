#include "host/desktop/desktop_channel_support.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusReply>

namespace nolk {

QCoro::Task<MethodResult> desktopImmediateReply(MethodResult result)
{
    co_return result;
}

std::unique_ptr<MethodChannel> desktopMethodChannel(QStringView name, BinaryMessenger &messenger,
                                                    QCoro::Task<MethodResult> (*handle)(MethodCall))
{
    auto channel = std::make_unique<MethodChannel>(name.toString(), messenger);
    channel->setMethodCallHandler([handle](MethodCall call) { return handle(std::move(call)); });
    return channel;
}

bool desktopBusServiceKnown(const QDBusConnection &bus, const QString &service)
{
    if (!bus.isConnected())
        return false;
    QDBusConnectionInterface *names = bus.interface();
    if (!names)
        return false;
    const QDBusReply<bool> registered = names->isServiceRegistered(service);
    if (registered.isValid() && registered.value())
        return true;
    const QDBusReply<QStringList> activatable = names->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(service);
}

} // namespace nolk
