/*
 * Turns a ready MethodResult into a task and counts an empty result as failure.
 */
#include "tests/support/method_results.h"

namespace nolk::test {

QCoro::Task<MethodResult> answerWith(MethodResult result)
{
    co_return result;
}

bool succeeded(const std::optional<MethodResult> &result)
{
    return result && result->isSuccess();
}

} // namespace nolk::test
