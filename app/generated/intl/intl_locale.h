#pragma once

#include <QtCore/QString>

#include <functional>
#include <optional>

namespace nolk::intl {

// Locale names as the message library handles them ("zh_CN", "fil_PH", "en").

// "zh-cn" -> "zh_CN", "fil_ph" -> "fil_PH", "C" -> "en_ISO"; names of four
// characters or fewer and names without a separator at index 2 or 3 stay as
// they are; a part after the separator of four characters or more is kept.
QString canonicalizedLocale(const QString &localeName);

// The part before the separator, lower-cased ("zh_CN" -> "zh").
QString shortLocale(const QString &localeName);

// The twin of a deprecated pair (iw/he, fil/tl, id/in, no/nb); any other name is its own twin.
QString deprecatedLocale(const QString &localeName);

// The first of the name, its canonical form, its short form, the twins of
// the name, of the short form and of the canonical form, and "fallback" that
// `exists` accepts; none when it accepts none.
std::optional<QString> verifiedLocale(const QString &localeName, const std::function<bool(const QString &)> &exists);

// A language or region subtag with deprecated codes replaced by their current
// ones ("iw" -> "he", "in" -> "id", "BU" -> "MM"), from ICU's alias data.
QString canonicalLanguageCode(const QString &languageCode);
QString canonicalCountryCode(const QString &countryCode);

} // namespace nolk::intl
