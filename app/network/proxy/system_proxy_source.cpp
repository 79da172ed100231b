/*
 * Asks the host for its proxy settings over a method channel and answers with either a map or the
 * reason there is none. Both kinds of failure become an unavailable answer, which fetchSettings
 * logs before going on with empty settings.
 */
#include "app/network/proxy/system_proxy_source.h"

#include "runtime/channels/method_channel.h"

using namespace Qt::StringLiterals;

namespace nolk {

QCoro::Task<SystemProxySourceAnswer> SystemProxyHostSource::read()
{
    const MethodChannel channel(kChannelName.toString());
    QCoro::Task<MethodResult> calling = channel.invokeMethod(u"getSettings"_s);
    const MethodResult answer = co_await std::move(calling);
    if (answer.isNotImplemented())
        co_return SystemProxySourceAnswer::unavailable(u"the host has no system proxy channel"_s);
    if (answer.isError())
        co_return SystemProxySourceAnswer::unavailable(u"the host's system proxy channel failed: "_s
                                                       + answer.error().code + u": "_s + answer.error().message);
    // Anything but a map says nothing: the empty settings.
    co_return SystemProxySourceAnswer::of(answer.value().toMap());
}

// Makes a new source at each call; currentSource is what keeps one for reuse.
std::shared_ptr<SystemProxySettingsSource> createHostSystemProxySource()
{
    return std::make_shared<SystemProxyHostSource>();
}

} // namespace nolk
