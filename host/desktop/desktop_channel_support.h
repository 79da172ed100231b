#pragma once

#include "runtime/channels/method_channel.h"

#include <QtCore/QStringView>

#include <qcoro/qcorotask.h>

#include <memory>

namespace nolk {

// A reply known at once, as the task a method-call handler returns.
QCoro::Task<MethodResult> desktopImmediateReply(MethodResult result);

// A channel on one engine's messenger whose calls go to `handle`; it answers while it lives.
std::unique_ptr<MethodChannel> desktopMethodChannel(QStringView name, BinaryMessenger &messenger,
                                                    QCoro::Task<MethodResult> (*handle)(MethodCall));

} // namespace nolk
