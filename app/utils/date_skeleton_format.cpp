#include "app/utils/date_skeleton_format.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>
#include <string_view>

using namespace Qt::StringLiterals;

namespace nolk {

QString formatIcuDateSkeleton(const QDateTime &time, const char16_t *skeleton, const QString &localeTag)
{
    QString tag = localeTag;
    tag.replace(u'-', u'_');
    const icu::Locale locale((tag + u"@calendar=gregorian;numbers=latn"_s).toUtf8().constData());
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString(skeleton), locale, status));
    if (U_FAILURE(status) || !format)
        return time.toString(std::u16string_view(skeleton) == u"Hm" ? u"HH:mm"_s : u"ddd, MMM d"_s);
    icu::UnicodeString out;
    format->format(UDate(time.toMSecsSinceEpoch()), out);
    return QString(reinterpret_cast<const QChar *>(out.getBuffer()), out.length());
}

} // namespace nolk
