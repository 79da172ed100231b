/*
 * Rewrites locale names and single subtags into forms that a catalogue table can match. Name
 * handling works on plain strings: verifiedLocale builds its candidates with the three name
 * functions and hands them to the caller's predicate one by one. Subtag handling checks the shape
 * of a code first, answers shipped codes from fixed lists and asks ICU for the rest. A code that
 * ICU cannot resolve comes back unchanged, so callers get no error.
 */
#include "app/generated/intl/intl_locale.h"

#include <unicode/locid.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk::intl {
namespace {

// Finds the end of a two- or three-letter language: 2 for "zh_CN", 3 for "fil_PH", -1 when neither
// place holds a separator. Each size check comes before the index it guards.
qsizetype separatorIndex(QStringView name)
{
    if (name.size() < 3)
        return -1;
    if (name[2] == u'-' || name[2] == u'_')
        return 2;
    if (name.size() < 4)
        return -1;
    if (name[3] == u'-' || name[3] == u'_')
        return 3;
    return -1;
}

bool isAsciiLetters(QStringView code)
{
    return std::all_of(code.begin(), code.end(),
                       [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); });
}

// ICU's canonical form of a locale id (CLDR aliases applied).
std::optional<icu::Locale> canonicalIcuLocale(const QString &localeId)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale(localeId.toLatin1().constData());
    locale.canonicalize(status);
    if (U_FAILURE(status) || locale.isBogus())
        return std::nullopt;
    return locale;
}

// The catalogues' own subtags, current as they stand: the start answers them
// without waking ICU's alias tables (about a megabyte of code and data).
bool isShippedLanguage(QStringView code)
{
    static constexpr QStringView shipped[] {u"ar", u"en", u"es", u"fil", u"id", u"ja", u"ko", u"th", u"vi", u"zh"};
    // The comparison is case-sensitive, so "ZH" is not found here and goes on to ICU.
    return std::find(std::begin(shipped), std::end(shipped), code) != std::end(shipped);
}

bool isShippedCountry(QStringView code)
{
    static constexpr QStringView shipped[] {u"AE", u"CN", u"HK", u"ID", u"JP", u"KR",
                                            u"MX", u"PH", u"TH", u"US", u"VN"};
    return std::find(std::begin(shipped), std::end(shipped), code) != std::end(shipped);
}

} // namespace

QString canonicalizedLocale(const QString &localeName)
{
    if (localeName == u"C")
        return u"en_ISO"_s;
    if (localeName.size() < 5)
        return localeName;
    const qsizetype separator = separatorIndex(localeName);
    if (separator < 0)
        return localeName;
    // Only the region changes case: "ZH-cn" gives "ZH_CN". From "zh-Hans-CN" comes "zh_Hans-CN",
    // because the rest, "Hans-CN", is longer than three characters.
    const QString language = localeName.left(separator);
    QString region = localeName.mid(separator + 1);
    if (region.size() <= 3)
        region = region.toUpper();
    return language + u'_' + region;
}

QString shortLocale(const QString &localeName)
{
    if (localeName == u"invalid")
        return u"in"_s;
    if (localeName.size() < 2)
        return localeName;
    const qsizetype separator = separatorIndex(localeName);
    // Without a separator, "EN" becomes "en", while a name of four characters or more keeps its
    // case.
    if (separator < 0)
        return localeName.size() < 4 ? localeName.toLower() : localeName;
    return localeName.left(separator).toLower();
}

QString deprecatedLocale(const QString &localeName)
{
    static const QList<std::pair<QString, QString>> twins {
        {u"iw"_s, u"he"_s}, {u"fil"_s, u"tl"_s}, {u"id"_s, u"in"_s}, {u"no"_s, u"nb"_s}};
    // Whole names are compared, so "iw" gives "he" but "iw_IL" passes through unchanged.
    for (const auto &[first, second] : twins) {
        if (localeName == first)
            return second;
        if (localeName == second)
            return first;
    }
    return localeName;
}

std::optional<QString> verifiedLocale(const QString &localeName, const std::function<bool(const QString &)> &exists)
{
    if (exists(localeName))
        return localeName;
    const QString canonical = canonicalizedLocale(localeName);
    const QString shortName = shortLocale(localeName);
    // No candidate adds a region: "en-us" reaches "en_US" through its canonical form, but a bare
    // "en" does not.
    for (const QString &candidate : {canonical, shortName, deprecatedLocale(localeName), deprecatedLocale(shortName),
                                     deprecatedLocale(canonical), u"fallback"_s}) {
        if (exists(candidate))
            return candidate;
    }
    return std::nullopt;
}

QString canonicalLanguageCode(const QString &languageCode)
{
    // ICU would read more than a subtag into anything else ("zh-cn" is a whole tag).
    if (languageCode.size() < 2 || languageCode.size() > 8 || !isAsciiLetters(languageCode))
        return languageCode;
    if (isShippedLanguage(languageCode))
        return languageCode;
    const auto locale = canonicalIcuLocale(languageCode);
    if (!locale || !*locale->getLanguage())
        return languageCode;
    return QString::fromLatin1(locale->getLanguage());
}

QString canonicalCountryCode(const QString &countryCode)
{
    // An empty code also passes this test; the size check below turns it away.
    const bool isDigits
        = std::all_of(countryCode.begin(), countryCode.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (!((countryCode.size() == 2 && isAsciiLetters(countryCode)) || (countryCode.size() == 3 && isDigits)))
        return countryCode;
    if (isShippedCountry(countryCode))
        return countryCode;
    // ICU reads a region only after a language, so the undetermined language "und" goes in front.
    const auto locale = canonicalIcuLocale(u"und_"_s + countryCode);
    if (!locale || !*locale->getCountry())
        return countryCode;
    return QString::fromLatin1(locale->getCountry());
}

} // namespace nolk::intl
