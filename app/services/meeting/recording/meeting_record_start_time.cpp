/*
 * Picks one of two date patterns from the locale's canonical language code, then formats the time
 * with it under the full locale tag.
 */
#include "app/services/meeting/recording/meeting_record_start_time.h"

#include "app/generated/intl/intl_locale.h"
#include "app/utils/date_skeleton_format.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>

using namespace Qt::StringLiterals;

namespace nolk {

QString formatMeetingRecordingStartedAt(const QDateTime &time, const QLocale &locale)
{
    const QString tag = locale.name();
    // For "zh_CN" the part before the underscore, "zh", is canonicalised; startsWith then also
    // accepts longer codes that begin with "zh".
    const QString language = intl::canonicalLanguageCode(tag.section(u'_', 0, 0));
    const QString pattern = language.startsWith(u"zh"_s) || language == u"ja"_s ? u"M月d日 HH:mm"_s : u"MMM d, HH:mm"_s;
    return formatIcuDatePattern(time, pattern, tag);
}

} // namespace nolk
