/*
 * Sends log lines to stderr and to the registered sinks. The level shortcuts and Qt's message
 * handler meet in Log::write(), which drops what isEnabled() refuses and stamps the rest with the
 * current Clock's time. The switches are atomics read without a lock; the sink list is guarded by
 * a mutex.
 */
#include "runtime/log/log.h"

#include "runtime/clock/clock.h"

#include <QtCore/QByteArray>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

struct LogState {
    QMutex mutex;
    // Guarded by mutex. Whoever changes the list must also update sinkCount under the same lock,
    // or write() may skip the sinks.
    std::vector<std::shared_ptr<LogSink>> sinks;
    // Read without the lock, so a line nobody writes costs no more than this.
    std::atomic<int> sinkCount {0};
    std::atomic<bool> console {true};
    std::atomic<LogLevel> minimum {LogLevel::Debug};
};

LogState &state()
{
    // Never destroyed: destructors that run in static destruction still log.
    static LogState *const s = new LogState;
    return *s;
}

thread_local bool t_inLog = false; // a sink that logs must not recurse into itself

void qtMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    LogLevel level = LogLevel::Debug;
    switch (type) {
    case QtDebugMsg: level = LogLevel::Debug; break;
    case QtInfoMsg: level = LogLevel::Info; break;
    case QtWarningMsg: level = LogLevel::Warning; break;
    case QtCriticalMsg:
    case QtFatalMsg: level = LogLevel::Error; break;
    }
    // Asked before the tag is converted, so a dropped message costs no string work.
    if (Log::isEnabled(level)) {
        const char *category = context.category ? context.category : "default";
        // Qt's unnamed category is "default" and shows as "[Qt]"; a named one such as "qt.network"
        // keeps its name.
        const QString tag = qstrcmp(category, "default") == 0 ? u"Qt"_s : QString::fromUtf8(category);
        Log::write(level, tag, message);
    }
    if (type == QtFatalMsg) {
        // abort() runs no destructors, so lines still queued in a sink must be flushed first.
        Log::flushSinks();
        std::abort();
    }
}

} // namespace

void Log::debug(QStringView tag, const QString &message)
{
    write(LogLevel::Debug, tag, message);
}
void Log::info(QStringView tag, const QString &message)
{
    write(LogLevel::Info, tag, message);
}
void Log::warning(QStringView tag, const QString &message)
{
    write(LogLevel::Warning, tag, message);
}
void Log::error(QStringView tag, const QString &message)
{
    write(LogLevel::Error, tag, message);
}

void Log::write(LogLevel level, QStringView tag, const QString &message)
{
    if (!isEnabled(level))
        return;
    LogState &s = state();
    // Until this is cleared, isEnabled() is false on this thread, so a line logged by the clock or
    // a sink is dropped. A sink's own line would otherwise wait for the mutex this thread already
    // holds.
    t_inLog = true;
    const LogRecord record {Clock::current().nowMs(), level, tag.toString(), message};
    if (s.console.load(std::memory_order_relaxed)) {
        // One call per line: stdio's own lock keeps lines of several threads apart.
        QByteArray line = formatLine(record).toUtf8();
        line.append('\n');
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    }
    if (s.sinkCount.load(std::memory_order_relaxed) > 0) {
        QMutexLocker lock(&s.mutex);
        for (const auto &sink : s.sinks)
            sink->write(record);
    }
    t_inLog = false;
}

bool Log::isEnabled(LogLevel level)
{
    const LogState &s = state();
    // Relies on the enum running from Debug up to Error: with a minimum of Warning, Info is
    // dropped and Error passes.
    if (t_inLog || level < s.minimum.load(std::memory_order_relaxed))
        return false;
    return s.console.load(std::memory_order_relaxed) || s.sinkCount.load(std::memory_order_relaxed) > 0;
}

void Log::addSink(std::shared_ptr<LogSink> sink)
{
    LogState &s = state();
    QMutexLocker lock(&s.mutex);
    s.sinks.push_back(std::move(sink));
    s.sinkCount.store(int(s.sinks.size()), std::memory_order_relaxed);
}

void Log::removeSink(const std::shared_ptr<LogSink> &sink)
{
    LogState &s = state();
    QMutexLocker lock(&s.mutex);
    // Compares pointers: a sink added twice is removed entirely, an unknown one changes nothing.
    s.sinks.erase(std::remove(s.sinks.begin(), s.sinks.end(), sink), s.sinks.end());
    s.sinkCount.store(int(s.sinks.size()), std::memory_order_relaxed);
}

void Log::flushSinks()
{
    std::vector<std::shared_ptr<LogSink>> sinks;
    {
        // Only the copy is made under the lock, so a slow flush() does not block logging threads,
        // and the shared pointers keep a sink alive if it is removed meanwhile.
        QMutexLocker lock(&state().mutex);
        sinks = state().sinks;
    }
    for (const auto &sink : sinks)
        sink->flush();
}

void Log::setConsoleEnabled(bool enabled)
{
    state().console.store(enabled, std::memory_order_relaxed);
}

void Log::setMinimumLevel(LogLevel level)
{
    state().minimum.store(level, std::memory_order_relaxed);
}

LogLevel Log::minimumLevel()
{
    return state().minimum.load(std::memory_order_relaxed);
}

void Log::installQtMessageHandler()
{
    qInstallMessageHandler(qtMessageHandler);
}

QString Log::formatLine(const LogRecord &record)
{
    // Tag "Module" and message "ready" give "[Module] ready"; without a tag the brackets are left
    // out too.
    if (record.tag.isEmpty())
        return record.message;
    return u'[' + record.tag + u"] "_s + record.message;
}

QStringView Log::levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug: return u"debug";
    case LogLevel::Info: return u"info";
    case LogLevel::Warning: return u"warning";
    case LogLevel::Error: return u"error";
    }
    return u"info";
}

} // namespace nolk
