#include "runtime/log/log.h"

#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

struct LogState {
    QMutex mutex;
    std::vector<std::shared_ptr<LogSink>> sinks;
    bool console = true;
    LogLevel minimum = LogLevel::Debug;
};

LogState &state()
{
    static LogState s;
    return s;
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
    const char *category = context.category ? context.category : "default";
    const QString tag = qstrcmp(category, "default") == 0 ? u"Qt"_s : QString::fromUtf8(category);
    Log::write(level, tag, message);
    if (type == QtFatalMsg) {
        Log::flushSinks();
        std::abort();
    }
}

} // namespace

void Log::debug(QStringView tag, const QString &message) { write(LogLevel::Debug, tag, message); }
void Log::info(QStringView tag, const QString &message) { write(LogLevel::Info, tag, message); }
void Log::warning(QStringView tag, const QString &message) { write(LogLevel::Warning, tag, message); }
void Log::error(QStringView tag, const QString &message) { write(LogLevel::Error, tag, message); }

void Log::write(LogLevel level, QStringView tag, const QString &message)
{
    if (t_inLog)
        return;
    LogState &s = state();
    LogRecord record{QDateTime::currentDateTime(), level, tag.toString(), message};
    t_inLog = true;
    {
        QMutexLocker lock(&s.mutex);
        if (level >= s.minimum) {
            if (s.console) {
                const QByteArray line = formatLine(record).toUtf8();
                std::fprintf(stderr, "%s\n", line.constData());
            }
            for (const auto &sink : s.sinks)
                sink->write(record);
        }
    }
    t_inLog = false;
}

void Log::addSink(std::shared_ptr<LogSink> sink)
{
    QMutexLocker lock(&state().mutex);
    state().sinks.push_back(std::move(sink));
}

void Log::removeSink(const std::shared_ptr<LogSink> &sink)
{
    QMutexLocker lock(&state().mutex);
    auto &sinks = state().sinks;
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
}

void Log::flushSinks()
{
    std::vector<std::shared_ptr<LogSink>> sinks;
    {
        QMutexLocker lock(&state().mutex);
        sinks = state().sinks;
    }
    for (const auto &sink : sinks)
        sink->flush();
}

void Log::setConsoleEnabled(bool enabled)
{
    QMutexLocker lock(&state().mutex);
    state().console = enabled;
}

void Log::setMinimumLevel(LogLevel level)
{
    QMutexLocker lock(&state().mutex);
    state().minimum = level;
}

LogLevel Log::minimumLevel()
{
    QMutexLocker lock(&state().mutex);
    return state().minimum;
}

void Log::installQtMessageHandler() { qInstallMessageHandler(qtMessageHandler); }

QString Log::formatLine(const LogRecord &record)
{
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
