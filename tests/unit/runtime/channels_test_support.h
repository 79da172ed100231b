#pragma once

#include "runtime/channels/cbor_codec.h"
#include "tests/support/log_capture.h"

#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace nolk::test {

std::string describe(const QVariant &value);
std::string describe(const MethodResult &result);

// Equal values of the same types all the way down: 1 and 1.0 differ here.
::testing::AssertionResult sameValue(const QVariant &expected, const QVariant &actual);
::testing::AssertionResult sameResult(const MethodResult &expected, const MethodResult &actual);

} // namespace nolk::test
