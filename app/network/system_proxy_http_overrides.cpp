/*
 * Both coroutines finish at once and change no proxy setting.
 */
#include "app/network/system_proxy_http_overrides.h"

namespace nolk {

QCoro::Task<> installSystemProxyHttpOverrides()
{
    co_return;
}

QCoro::Task<> refreshSystemProxyHttpOverrides()
{
    co_return;
}

} // namespace nolk
