#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

namespace nolk {

// The due text of a minutes task as the backend stores it: a date, a date
// and time, or any words the writer chose.
struct MeetingMinutesTaskDueAt final {
    // The date a picker starts on: the text's date at local midnight, else now.
    static QDateTime parseInitial(const QString &text);
    // A date or date-time prefix in the locale's "yMMMd" form (the time left
    // out); any other text as it is, trimmed. The locale is a tag like "zh_CN".
    static QString formatDetailDisplay(const QString &text, const QString &localeTag);
};

} // namespace nolk
