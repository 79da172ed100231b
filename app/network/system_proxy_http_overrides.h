#pragma once

#include <qcoro/qcorotask.h>

namespace nolk {

// The engine's proxy hook for HTTP clients. Until the system proxy lands these
// do nothing: every connection goes as Qt's defaults send it.
[[nodiscard]] QCoro::Task<> installSystemProxyHttpOverrides();
[[nodiscard]] QCoro::Task<> refreshSystemProxyHttpOverrides();

} // namespace nolk
