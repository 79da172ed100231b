#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

namespace nolk {

// A date or clock in the locale's own pattern for an ICU skeleton ("Hm",
// "yMMMd"), in the Gregorian calendar with Western digits; Qt's own format
// when ICU declines. The locale is a tag such as "zh_CN" or "en-US".
// `inUtc`: the fields of the instant in UTC instead of the local zone (a
// month or weekday name picked by a fixed UTC instant).
QString formatIcuDateSkeleton(const QDateTime &time, const char16_t *skeleton, const QString &localeTag,
                              bool inUtc = false);

// The same for an LDML pattern as a catalogue writes it ("M月d日", "MMM d, y").
QString formatIcuDatePattern(const QDateTime &time, const QString &pattern, const QString &localeTag,
                             bool inUtc = false);

} // namespace nolk
