/*
 * Turns a saved preference or the system locale into a language tag, and a tag into one of a fixed
 * set of interface locales. normalize folds spellings and regions into the tags of a rule table
 * and lets unknown ones through; resolveUiLocale then narrows the result, with en/US as the
 * fallback. The preference is cached in g_preferenceTag, which current() reads without touching
 * the store, so refreshFromPrefs or persist must run before a saved choice takes effect.
 */
#include "app/network/chain/accept_language.h"

#include "app/common/text/text_values.h"
#include "app/generated/intl/intl_locale.h"
#include "runtime/prefs/preferences_store.h"
#include "runtime/testing/test_hooks.h"

#include <QtCore/QStringList>

#include <array>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Already normalized when set; no value means that the system locale decides.
std::optional<QString> g_preferenceTag;
std::optional<QLocale> g_systemLocaleOverride;

// The spellings and the prefix are compared with a lower-cased tag, so they must be lower case
// themselves; unused slots stay empty. The prefix must not be empty, as it would match any tag and
// hide the rules after it.
struct NormalizeRule {
    std::array<QStringView, 3> exact;
    QStringView prefix;
    QStringView result;
};

// First match wins; the order matters (zh-hant-hk before zh-hant-).
constexpr NormalizeRule kNormalizeRules[] = {
    {{u"zh-cn", u"zh", u"zh-hans"}, u"zh-hans-", u"zh-CN"},
    {{u"zh-hk", u"zh-hant-hk", {}}, u"zh-hant-hk", u"zh-HK"},
    {{u"zh-tw", u"zh-hant", u"zh-hant-tw"}, u"zh-hant-", u"zh-TW"},
    {{u"en", u"en-us", {}}, u"en-", u"en-US"},
    {{u"ar", u"ar-ae", {}}, u"ar-", u"ar-AE"},
    {{u"ja", u"ja-jp", {}}, u"ja-", u"ja-JP"},
    {{u"ko", u"ko-kr", {}}, u"ko-", u"ko-KR"},
    {{u"th", u"th-th", {}}, u"th-", u"th-TH"},
    {{u"vi", u"vi-vn", {}}, u"vi-", u"vi-VN"},
    {{u"fil", u"fil-ph", u"tl"}, u"fil-", u"fil-PH"},
    {{u"id", u"id-id", {}}, u"id-", u"id-ID"},
    {{u"es-mx", u"es", {}}, u"es-", u"es-MX"},
};

UiLocale uiLocale(QStringView language, QStringView country)
{
    return UiLocale {language.toString(), std::nullopt, country.toString()};
}

} // namespace

QString AcceptLanguage::current()
{
    return g_preferenceTag ? *g_preferenceTag : fromSystem();
}

QString AcceptLanguage::fromSystem()
{
    return tagForSystemLocale(g_systemLocaleOverride.value_or(QLocale::system()));
}

// Chinese is decided here by script and region, without the rule table: zh_Hant_MO gives zh-HK, a
// TW region gives zh-TW, and plain zh gives zh-CN. Other languages go through normalize, so de
// with AT stays de-AT while en with GB becomes en-US.
QString AcceptLanguage::tagForSystemLocale(const QLocale &locale)
{
    const QString language = QLocale::languageToCode(locale.language());
    const QString region
        = locale.territory() == QLocale::AnyTerritory ? QString() : QLocale::territoryToCode(locale.territory());
    const QString script = locale.script() == QLocale::AnyScript ? QString() : QLocale::scriptToCode(locale.script());
    if (language != u"zh"_s)
        return normalize(region.isEmpty() ? language : language + u'-' + region);
    if (script == u"Hant"_s || region == u"HK"_s || region == u"TW"_s || region == u"MO"_s)
        return region == u"TW"_s ? u"zh-TW"_s : u"zh-HK"_s;
    return u"zh-CN"_s;
}

// Underscores become hyphens and case is ignored for matching: "zh_Hans_SG" is compared as
// "zh-hans-sg" and gives zh-CN by its prefix. A tag without a rule keeps its own case, so "fr_FR"
// returns as "fr-FR".
QString AcceptLanguage::normalize(const QString &tag)
{
    QString trimmed = tag.trimmed();
    trimmed.replace(u'_', u'-');
    // A blank tag means the system locale, not the cached preference.
    if (trimmed.isEmpty())
        return fromSystem();
    const QString lower = trimmed.toLower();
    for (const NormalizeRule &rule : kNormalizeRules) {
        for (QStringView exact : rule.exact) {
            if (!exact.isEmpty() && lower == exact)
                return rule.result.toString();
        }
        if (lower.startsWith(rule.prefix))
            return rule.result.toString();
    }
    return trimmed;
}

// No tag means the current one, preference included, whereas a blank tag goes to the system locale
// through normalize.
UiLocale AcceptLanguage::toToolkitLocale(const std::optional<QString> &tag)
{
    const QString normalized = normalize(tag.value_or(current()));
    const QStringList parts = normalized.split(u'-');
    // A toolkit locale carries current codes: "in-ID" is Indonesian, "iw" Hebrew.
    const QString language = intl::canonicalLanguageCode(parts.value(0));
    if (parts.size() < 2)
        return UiLocale {language, std::nullopt, std::nullopt};
    return UiLocale {language, std::nullopt, intl::canonicalCountryCode(parts.at(1))};
}

UiLocale AcceptLanguage::resolveUiLocale(const std::optional<QString> &tag)
{
    const UiLocale locale = toToolkitLocale(tag);
    const QString &language = locale.languageCode;
    const QString region = locale.countryCode.value_or(QString());
    if (language == u"ko"_s)
        return uiLocale(u"ko", u"KR");
    // There is one traditional Chinese interface locale, so zh-TW ends as zh/HK.
    if (language == u"zh"_s)
        return region == u"HK"_s || region == u"TW"_s ? uiLocale(u"zh", u"HK") : uiLocale(u"zh", u"CN");
    if (language == u"ja"_s)
        return uiLocale(u"ja", u"JP");
    if (language == u"en"_s)
        return uiLocale(u"en", u"US");
    if (language == u"th"_s)
        return uiLocale(u"th", u"TH");
    if (language == u"vi"_s)
        return uiLocale(u"vi", u"VN");
    if (language == u"fil"_s)
        return uiLocale(u"fil", u"PH");
    if (language == u"id"_s)
        return uiLocale(u"id", u"ID");
    // normalize has already turned "es" and tags such as "es-AR" into es-MX, so Spanish arrives
    // here with the region MX.
    if (language == u"es"_s && region == u"MX"_s)
        return uiLocale(u"es", u"MX");
    if (language == u"ar"_s)
        return uiLocale(u"ar", u"AE");
    return uiLocale(u"en", u"US");
}

// Expects a locale that resolveUiLocale has narrowed: TW is already HK by then, and a zh locale
// with a region other than HK gives zh-CN.
QString AcceptLanguage::uiTagFromToolkitLocale(const UiLocale &locale)
{
    const QString &language = locale.languageCode;
    const QString region = locale.countryCode.value_or(QString());
    if (language == u"zh"_s)
        return region == u"HK"_s ? u"zh-HK"_s : u"zh-CN"_s;
    if (language == u"ja"_s)
        return u"ja-JP"_s;
    if (language == u"ko"_s)
        return u"ko-KR"_s;
    if (language == u"th"_s)
        return u"th-TH"_s;
    if (language == u"vi"_s)
        return u"vi-VN"_s;
    if (language == u"fil"_s)
        return u"fil-PH"_s;
    if (language == u"id"_s)
        return u"id-ID"_s;
    if (language == u"es"_s && region == u"MX"_s)
        return u"es-MX"_s;
    if (language == u"ar"_s)
        return u"ar-AE"_s;
    return u"en-US"_s;
}

// Ignores the saved preference. A system tag of zh-TW becomes zh/HK and then zh-HK; fr-FR becomes
// en/US and then en-US.
QString AcceptLanguage::effectiveSystemUiTag()
{
    return uiTagFromToolkitLocale(resolveUiLocale(fromSystem()));
}

QCoro::Task<> AcceptLanguage::refreshFromPrefs()
{
    const QString stored = trimmedOrEmpty(PreferencesStore::instance().getString(kPreferenceKey.toString()));
    // Normalizes the cached copy only; the stored text stays as it was.
    g_preferenceTag = stored.isEmpty() ? std::nullopt : std::optional(normalize(stored));
    co_return;
}

// The cache changes before the store is awaited, so current() gives the new tag at once and keeps
// it even when the returned result is false. A blank tag removes the key and goes back to the
// system locale.
QCoro::Task<bool> AcceptLanguage::persist(std::optional<QString> tag)
{
    const QString trimmed = trimmedOrEmpty(tag);
    PreferencesStore &prefs = PreferencesStore::instance();
    const QString key = kPreferenceKey.toString();
    if (trimmed.isEmpty()) {
        g_preferenceTag.reset();
        co_return co_await prefs.remove(key);
    }
    const QString normalized = normalize(trimmed);
    g_preferenceTag = normalized;
    co_return co_await prefs.setString(key, normalized);
}

// Asks the store, not the cache, so it is right even before refreshFromPrefs has run.
QCoro::Task<bool> AcceptLanguage::hasUserPreference()
{
    co_return !trimmedOrEmpty(PreferencesStore::instance().getString(kPreferenceKey.toString())).isEmpty();
}

QCoro::Task<QString> AcceptLanguage::selectedLanguageId()
{
    const bool hasPreference = co_await hasUserPreference();
    if (!hasPreference)
        co_return u"system"_s;
    // Refreshed first, so that current() returns the stored choice and not an older cached one.
    co_await refreshFromPrefs();
    co_return current();
}

void AcceptLanguage::setSystemLocaleForTesting(std::optional<QLocale> locale)
{
    // Only setting a locale needs the undo hook; clearing it already leaves the default state.
    if (locale) {
        static bool undoPending = false;
        TestHooks::onResetOnce(undoPending, [] { g_systemLocaleOverride.reset(); });
    }
    g_systemLocaleOverride = std::move(locale);
}

// Clears memory only: a preference still in the store comes back with the next refreshFromPrefs.
void AcceptLanguage::resetForTesting()
{
    g_preferenceTag.reset();
    g_systemLocaleOverride.reset();
}

} // namespace nolk
