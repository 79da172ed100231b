#pragma once

#include "app/network/proxy/system_proxy_source.h"

#include <qcoro/qcorotask.h>

namespace nolk::test {

// The desktop's proxy settings as a test sets them.
class FixedProxySource final : public SystemProxySettingsSource {
public:
    SystemProxySourceAnswer answer = SystemProxySourceAnswer::unavailable(QStringLiteral("none in this test"));
    [[nodiscard]] QCoro::Task<SystemProxySourceAnswer> read() override
    {
        // A copy: GCC 12 moves from a member named in co_return.
        const SystemProxySourceAnswer copy = answer;
        co_return copy;
    }
};

} // namespace nolk::test
