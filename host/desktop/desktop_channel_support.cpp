/*
 * Gives desktop channels two shared pieces: a coroutine that ends with its reply without ever
 * suspending, and a channel that moves each call into a plain function.
 */
#include "host/desktop/desktop_channel_support.h"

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

} // namespace nolk
