#pragma once

#include <QtCore/QString>

class QDateTime;
class QLocale;

namespace nolk {

// When a recording started, for the window's header: "M月d日 HH:mm" for
// Chinese and Japanese, "MMM d, HH:mm" for every other language, in the
// locale's own words.
QString formatMeetingRecordingStartedAt(const QDateTime &time, const QLocale &locale);

} // namespace nolk
