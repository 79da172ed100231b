#pragma once

#include "runtime/channels/method_channel.h"

#include <QtCore/QStringView>

#include <qcoro/qcorotask.h>

#include <memory>

class QDBusConnection;
class QString;

namespace nolk {

// A reply known at once, as the task a method-call handler returns.
[[nodiscard]] QCoro::Task<MethodResult> desktopImmediateReply(MethodResult result);

// A channel on one engine's messenger whose calls go to `handle`; it answers while it lives.
std::unique_ptr<MethodChannel> desktopMethodChannel(QStringView name, BinaryMessenger &messenger,
                                                    QCoro::Task<MethodResult> (*handle)(MethodCall));

// Whether `service` runs on `bus` now or the bus can start it. Blocks on the bus: run it on a worker.
bool desktopBusServiceKnown(const QDBusConnection &bus, const QString &service);

} // namespace nolk
