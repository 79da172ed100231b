/*
 * Hooks a recording sink into the global log for the lifetime of the object, and answers queries
 * from copies of what it holds. The minimum level is saved before it is lowered to Debug, and the
 * destructor puts it back.
 */
#include "tests/support/log_capture.h"

#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>

namespace nolk::test {

// The mutex covers both writing and copying, so a thread may log while another reads the records.
class ScopedLogCapture::Sink final : public LogSink {
public:
    void write(const LogRecord &record) override
    {
        QMutexLocker lock(&m_mutex);
        m_records.push_back(record);
    }

    std::vector<LogRecord> records() const
    {
        QMutexLocker lock(&m_mutex);
        return m_records;
    }

private:
    mutable QMutex m_mutex;
    std::vector<LogRecord> m_records;
};

ScopedLogCapture::ScopedLogCapture()
    : m_sink(std::make_shared<Sink>())
    , m_previousLevel(Log::minimumLevel())
{
    Log::setMinimumLevel(LogLevel::Debug);
    Log::addSink(m_sink);
}

ScopedLogCapture::~ScopedLogCapture()
{
    Log::removeSink(m_sink);
    Log::setMinimumLevel(m_previousLevel);
}

std::vector<LogRecord> ScopedLogCapture::records() const
{
    return m_sink->records();
}

QStringList ScopedLogCapture::lines() const
{
    QStringList lines;
    for (const LogRecord &record : m_sink->records())
        lines.append(Log::formatLine(record));
    return lines;
}

// Level and tag must match exactly, while the text may be any part of the message.
bool ScopedLogCapture::contains(LogLevel level, QStringView tag, QStringView text) const
{
    for (const LogRecord &record : m_sink->records()) {
        if (record.level == level && record.tag == tag && record.message.contains(text))
            return true;
    }
    return false;
}

int ScopedLogCapture::count(LogLevel level, QStringView tag) const
{
    int lines = 0;
    for (const LogRecord &record : m_sink->records())
        lines += record.level == level && record.tag == tag ? 1 : 0;
    return lines;
}

} // namespace nolk::test
