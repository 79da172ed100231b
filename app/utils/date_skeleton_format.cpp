/*
 * Formats instants through ICU, either by a skeleton that the locale arranges or by a pattern
 * taken literally. Both public functions ask a small per-thread store for a ready formatter and
 * fall back to a fixed Qt layout when ICU gives none.
 */
#include "app/utils/date_skeleton_format.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

icu::Locale gregorianLocale(const QString &localeTag)
{
    QString tag = localeTag;
    tag.replace(u'-', u'_');
    // "en-US" becomes "en_US@calendar=gregorian;numbers=latn". The keywords override a locale's
    // own defaults, such as the Buddhist calendar of th_TH.
    return icu::Locale((tag + u"@calendar=gregorian;numbers=latn"_s).toUtf8().constData());
}

QString qtString(const icu::UnicodeString &text)
{
    // Both sides hold UTF-16 units, and QString copies them, so the result outlives the ICU
    // string.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

enum class FormatKind { pattern, skeleton };

// A format takes far longer to make than to use, and a list of messages
// formats two per row it shows: the last few made stay, one set per thread,
// since a format is not to be shared between threads. None when ICU refuses.
const icu::DateFormat *keptFormat(FormatKind kind, QStringView text, const QString &localeTag, bool inUtc)
{
    // The first four fields together are the key: the same text means different things as a
    // pattern and as a skeleton.
    struct Kept {
        FormatKind kind;
        QString text;
        QString localeTag;
        bool inUtc = false;
        std::unique_ptr<icu::DateFormat> format;
    };
    constexpr size_t kKept = 16;
    thread_local std::vector<Kept> kept;
    for (size_t i = 0; i < kept.size(); ++i) {
        const Kept &k = kept[i];
        if (k.kind == kind && k.text == text && k.localeTag == localeTag && k.inUtc == inUtc) {
            // Moves the hit to the front and shifts those before it back by one: A B C D with a
            // hit on C becomes C A B D. From here k names another element, hence front() below.
            std::rotate(kept.begin(), kept.begin() + ptrdiff_t(i), kept.begin() + ptrdiff_t(i) + 1);
            return kept.front().format.get();
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString icuText(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
    std::unique_ptr<icu::DateFormat> format;
    if (kind == FormatKind::pattern)
        format = std::make_unique<icu::SimpleDateFormat>(icuText, gregorianLocale(localeTag), status);
    else
        format.reset(icu::DateFormat::createInstanceForSkeleton(icuText, gregorianLocale(localeTag), status));
    // A refusal is not kept, so the next call asks ICU again.
    if (U_FAILURE(status) || !format)
        return nullptr;
    if (inUtc)
        format->setTimeZone(*icu::TimeZone::getGMT());
    // Hits move to the front, so the last one is the least recently used.
    if (kept.size() == kKept)
        kept.pop_back();
    kept.insert(kept.begin(), Kept {kind, text.toString(), localeTag, inUtc, std::move(format)});
    // The store owns the format. Sixteen newly made formats later it may be gone, so callers use
    // the pointer at once and do not hold it.
    return kept.front().format.get();
}

} // namespace

QString formatIcuDateSkeleton(const QDateTime &time, const char16_t *skeleton, const QString &localeTag, bool inUtc)
{
    const icu::DateFormat *format = keptFormat(FormatKind::skeleton, QStringView(skeleton), localeTag, inUtc);
    // Compared as text, not as pointers. Any skeleton other than "Hm" falls back to weekday, month
    // and day.
    if (!format)
        return time.toString(std::u16string_view(skeleton) == u"Hm" ? u"HH:mm"_s : u"ddd, MMM d"_s);
    icu::UnicodeString out;
    // UDate counts milliseconds since the epoch, so the value passes unchanged; the format's zone,
    // not that of the QDateTime, decides the fields shown.
    format->format(UDate(time.toMSecsSinceEpoch()), out);
    return qtString(out);
}

QString formatIcuDatePattern(const QDateTime &time, const QString &pattern, const QString &localeTag, bool inUtc)
{
    const icu::DateFormat *format = keptFormat(FormatKind::pattern, pattern, localeTag, inUtc);
    if (!format)
        return time.toString(u"yyyy-MM-dd HH:mm"_s);
    icu::UnicodeString out;
    format->format(UDate(time.toMSecsSinceEpoch()), out);
    return qtString(out);
}

} // namespace nolk
