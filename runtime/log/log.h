#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <memory>

namespace nolk {

enum class LogLevel { Debug, Info, Warning, Error };

struct LogRecord {
    QDateTime time;      // local time the line was stamped
    LogLevel level = LogLevel::Info;
    QString tag;         // component tag, written as "[Tag]"
    QString message;
};

// An output of the log facade. write() is called on the logging thread, under
// the facade's lock: a sink only stamps and queues, slow work goes elsewhere.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(const LogRecord &record) = 0;
    virtual void flush() {}
};

// The one logging facade. Every component logs through it; the console and
// any registered sinks (the rotating log file among them) receive each line.
class Log final {
public:
    static void debug(QStringView tag, const QString &message);
    static void info(QStringView tag, const QString &message);
    static void warning(QStringView tag, const QString &message);
    static void error(QStringView tag, const QString &message);
    static void write(LogLevel level, QStringView tag, const QString &message);

    static void addSink(std::shared_ptr<LogSink> sink);
    static void removeSink(const std::shared_ptr<LogSink> &sink);
    static void flushSinks();

    static void setConsoleEnabled(bool enabled);
    static void setMinimumLevel(LogLevel level);
    static LogLevel minimumLevel();

    // Routes qDebug()/qWarning()/... through the facade, the category as tag.
    static void installQtMessageHandler();

    // "[Tag] message"; the form every output shares.
    static QString formatLine(const LogRecord &record);
    static QStringView levelName(LogLevel level);
};

} // namespace nolk
