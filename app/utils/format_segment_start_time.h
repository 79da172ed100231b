#pragma once

#include <QtCore/QString>

namespace nolk {

// A transcript segment's start time as the server writes it ("75", "1:15",
// "00:01:15"): the last three colon-separated parts are hours, minutes and
// seconds; a part that is not an integer counts as 0, a negative total as 0.
qint64 parseSegmentStartMs(const QString &text);

// The normal form: "MM:SS" under an hour, "HH:MM:SS" from one hour on (all
// whole hours, at least two digits).
QString formatSegmentStartTime(const QString &text);

} // namespace nolk
