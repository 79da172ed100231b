#pragma once

#include "runtime/log/log.h"

#include <QtCore/QStringList>

#include <memory>
#include <vector>

namespace nolk::test {

// Collects every log line written while it is alive, debug lines included.
class ScopedLogCapture final {
public:
    ScopedLogCapture();
    ~ScopedLogCapture();
    ScopedLogCapture(const ScopedLogCapture &) = delete;
    ScopedLogCapture &operator=(const ScopedLogCapture &) = delete;

    std::vector<LogRecord> records() const;
    // "[Tag] message", as the log writes them.
    QStringList lines() const;
    bool contains(LogLevel level, QStringView tag, QStringView text) const;
    int count(LogLevel level, QStringView tag) const;

private:
    class Sink;
    std::shared_ptr<Sink> m_sink;
    LogLevel m_previousLevel;
};

} // namespace nolk::test
