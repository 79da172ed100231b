#include "app/utils/date_skeleton_format.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <memory>
#include <string_view>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

icu::Locale gregorianLocale(const QString &localeTag)
{
    QString tag = localeTag;
    tag.replace(u'-', u'_');
    return icu::Locale((tag + u"@calendar=gregorian;numbers=latn"_s).toUtf8().constData());
}

QString qtString(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

} // namespace

QString formatIcuDateSkeleton(const QDateTime &time, const char16_t *skeleton, const QString &localeTag)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString(skeleton), gregorianLocale(localeTag), status));
    if (U_FAILURE(status) || !format)
        return time.toString(std::u16string_view(skeleton) == u"Hm" ? u"HH:mm"_s : u"ddd, MMM d"_s);
    icu::UnicodeString out;
    format->format(UDate(time.toMSecsSinceEpoch()), out);
    return qtString(out);
}

QString formatIcuDatePattern(const QDateTime &time, const QString &pattern, const QString &localeTag)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(
        icu::UnicodeString(reinterpret_cast<const UChar *>(pattern.utf16()), int32_t(pattern.size())),
        gregorianLocale(localeTag), status);
    if (U_FAILURE(status))
        return time.toString(u"yyyy-MM-dd HH:mm"_s);
    icu::UnicodeString out;
    format.format(UDate(time.toMSecsSinceEpoch()), out);
    return qtString(out);
}

} // namespace nolk
