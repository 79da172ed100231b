#pragma once

#include "runtime/channels/cbor_codec.h"
#include "runtime/log/log.h"

#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace nolk::test {

// Collects the log lines written while it is alive.
class ScopedLogCapture final {
public:
    ScopedLogCapture();
    ~ScopedLogCapture();

    bool contains(LogLevel level, QStringView tag, QStringView text) const;
    int count(LogLevel level, QStringView tag) const;

private:
    class Sink;
    std::shared_ptr<Sink> m_sink;
};

std::string describe(const QVariant &value);
std::string describe(const MethodResult &result);

// Equal values of the same types all the way down: 1 and 1.0 differ here.
::testing::AssertionResult sameValue(const QVariant &expected, const QVariant &actual);
::testing::AssertionResult sameResult(const MethodResult &expected, const MethodResult &actual);

} // namespace nolk::test
