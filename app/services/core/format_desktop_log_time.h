#pragma once

#include <QtCore/QString>

class QDateTime;

namespace nolk {

// The time stamps of the log format: "2025-03-01T09:05:07+08:00" at the start
// of every line, the same with "-" for ":" in file names and session headers.
class FormatDesktopLogTime final {
public:
    // Local time with its offset, whole seconds; a zero offset is "+00:00".
    static QString formatLocalIso8601(const QDateTime &time);
    // The same for an instant in ms since the epoch, without a QDateTime per
    // call: the zone's offset is looked up once a minute per thread, so a new
    // zone shows from the next minute on.
    static QString formatLocalIso8601(qint64 msecsSinceEpoch);
    // formatLocalIso8601 of the current time.
    static QString linePrefix();
    // The current stamp with every ":" replaced by "-".
    static QString fileNameStamp();
    // Empty stays empty; a line that already starts with a stamp stays as it
    // is; any other line gets linePrefix() and a blank in front.
    static QString stampLogLine(const QString &line);
    // True when `line` starts with a line stamp followed by white space or its end.
    static bool hasLineStamp(QStringView line);
};

} // namespace nolk
