#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QtGlobal>

#include <time.h>

namespace nolk::test {

// Sets the process time zone (a POSIX TZ string, no zone data needed) for one test.
class ScopedTimeZone final {
public:
    explicit ScopedTimeZone(const char *tz)
        : m_previous(qgetenv("TZ"))
        , m_hadPrevious(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", tz);
        ::tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_hadPrevious)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone &) = delete;
    ScopedTimeZone &operator=(const ScopedTimeZone &) = delete;

private:
    QByteArray m_previous;
    bool m_hadPrevious;
};

} // namespace nolk::test
