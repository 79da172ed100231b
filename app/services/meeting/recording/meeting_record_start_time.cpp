#include "app/services/meeting/recording/meeting_record_start_time.h"

#include "app/generated/intl/intl_locale.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace nolk {

QString formatMeetingRecordingStartedAt(const QDateTime &time, const QLocale &locale)
{
    const QString tag = locale.name();
    const QString language = intl::canonicalLanguageCode(tag.section(u'_', 0, 0));
    const QString pattern = language.startsWith(u"zh"_s) || language == u"ja"_s ? u"M月d日 HH:mm"_s : u"MMM d, HH:mm"_s;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale(tag.toUtf8().constData());
    const icu::UnicodeString icuPattern(reinterpret_cast<const UChar *>(pattern.utf16()), int32_t(pattern.size()));
    icu::SimpleDateFormat format(icuPattern, icuLocale, status);
    if (U_FAILURE(status))
        return time.toString(u"MMM d, HH:mm"_s);
    // The Gregorian calendar and Western digits in every locale.
    const icu::Locale gregorian((tag + u"@calendar=gregorian;numbers=latn"_s).toUtf8().constData());
    icu::SimpleDateFormat fixed(icuPattern, gregorian, status);
    icu::UnicodeString out;
    (U_SUCCESS(status) ? fixed : format).format(UDate(time.toMSecsSinceEpoch()), out);
    return QString(reinterpret_cast<const QChar *>(out.getBuffer()), out.length());
}

} // namespace nolk
