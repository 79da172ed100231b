#pragma once

#include <QtCore/QString>

#include <concepts>
#include <memory>
#include <type_traits>
#include <utility>

namespace nolk {

enum class LogLevel { Debug, Info, Warning, Error };

struct LogRecord {
    qint64 timeMs = 0; // wall time the line was logged, ms since the epoch
    LogLevel level = LogLevel::Info;
    QString tag; // component tag, written as "[Tag]"
    QString message;
};

// An output of the log facade. write() is called on the logging thread, under
// the facade's lock: a sink only stamps and queues, slow work goes elsewhere.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(const LogRecord &record) = 0;
    virtual void flush() { }
};

// A message that is built into a QString only when its level is written,
// such as a string builder expression.
template<typename Text>
concept LogText = std::convertible_to<Text, QString> && !std::same_as<std::remove_cvref_t<Text>, QString>;

// The one logging facade. Every component logs through it; the console and
// any registered sinks (the rotating log file among them) receive each line.
class Log final {
public:
    static void debug(QStringView tag, const QString &message);
    static void info(QStringView tag, const QString &message);
    static void warning(QStringView tag, const QString &message);
    static void error(QStringView tag, const QString &message);
    static void write(LogLevel level, QStringView tag, const QString &message);

    // A line below the minimum level costs a level check: its text is never built.
    template<LogText Text>
    static void debug(QStringView tag, Text &&message)
    {
        write(LogLevel::Debug, tag, std::forward<Text>(message));
    }
    template<LogText Text>
    static void info(QStringView tag, Text &&message)
    {
        write(LogLevel::Info, tag, std::forward<Text>(message));
    }
    template<LogText Text>
    static void warning(QStringView tag, Text &&message)
    {
        write(LogLevel::Warning, tag, std::forward<Text>(message));
    }
    template<LogText Text>
    static void error(QStringView tag, Text &&message)
    {
        write(LogLevel::Error, tag, std::forward<Text>(message));
    }
    template<LogText Text>
    static void write(LogLevel level, QStringView tag, Text &&message)
    {
        if (isEnabled(level))
            write(level, tag, QString(std::forward<Text>(message)));
    }

    // False when a line of `level` would reach no output.
    static bool isEnabled(LogLevel level);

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
