#pragma once

#include "runtime/channels/method_channel.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk::test {

// A handler's answer, given at once.
[[nodiscard]] QCoro::Task<MethodResult> answerWith(MethodResult result);
// Whether a call came back, and as a success.
bool succeeded(const std::optional<MethodResult> &result);

} // namespace nolk::test
