/*
 * Maps the four languages to their wire codes and to localized texts, and maps codes back. The
 * code strings are written once, in translationLanguageCode, and the reverse lookup compares
 * against its results, so the two directions cannot drift apart. Texts come from the S passed in,
 * so nothing here depends on a current locale.
 */
#include "app/services/translation/translation_language.h"

#include "app/generated/l10n/l10n.h"

using namespace Qt::StringLiterals;

namespace nolk {

const QList<TranslationLanguage> &translationLanguages()
{
    static const QList<TranslationLanguage> languages {TranslationLanguage::chinese, TranslationLanguage::english,
                                                       TranslationLanguage::japanese, TranslationLanguage::korean};
    return languages;
}

QString translationLanguageCode(TranslationLanguage language)
{
    // Without a default label a compiler can warn when a new enumerator is not handled here; the
    // return after the switch covers a value outside the enum with an empty string.
    switch (language) {
    case TranslationLanguage::chinese: return u"chinese"_s;
    case TranslationLanguage::english: return u"english"_s;
    case TranslationLanguage::japanese: return u"japanese"_s;
    case TranslationLanguage::korean: return u"korean"_s;
    }
    return {};
}

std::optional<TranslationLanguage> translationLanguageFromCode(const QString &code)
{
    // Wire codes are tried before locale codes. Both comparisons are exact and case-sensitive:
    // "korean" and "ko-KR" give korean, while "ko", "ko-kr" and an empty string give nullopt.
    for (TranslationLanguage language : translationLanguages()) {
        if (translationLanguageCode(language) == code)
            return language;
    }
    if (code == u"zh-CN")
        return TranslationLanguage::chinese;
    if (code == u"en-US")
        return TranslationLanguage::english;
    if (code == u"ja-JP")
        return TranslationLanguage::japanese;
    if (code == u"ko-KR")
        return TranslationLanguage::korean;
    return std::nullopt;
}

QString translationLanguageLabel(const S &s, TranslationLanguage language)
{
    switch (language) {
    case TranslationLanguage::chinese: return s.translationLangChinese();
    case TranslationLanguage::english: return s.translationLangEnglish();
    case TranslationLanguage::japanese: return s.translationLangJapanese();
    case TranslationLanguage::korean: return s.translationLangKorean();
    }
    return {};
}

QString translationLanguageLabel(const S &s, const QString &code)
{
    const std::optional<TranslationLanguage> language = translationLanguageFromCode(code);
    // An unknown code stays visible: "ja-JP" gives the Japanese label, "fr" comes back as "fr".
    return language ? translationLanguageLabel(s, *language) : code;
}

QString translationLanguageMe(const S &s, TranslationLanguage language)
{
    // The language picks the text, not the locale of `s`, so the two panels can show different
    // languages from one S.
    switch (language) {
    case TranslationLanguage::chinese: return s.translationMeChinese();
    case TranslationLanguage::english: return s.translationMeEnglish();
    case TranslationLanguage::japanese: return s.translationMeJapanese();
    case TranslationLanguage::korean: return s.translationMeKorean();
    }
    return {};
}

QString translationLanguageYou(const S &s, TranslationLanguage language)
{
    switch (language) {
    case TranslationLanguage::chinese: return s.translationYouChinese();
    case TranslationLanguage::english: return s.translationYouEnglish();
    case TranslationLanguage::japanese: return s.translationYouJapanese();
    case TranslationLanguage::korean: return s.translationYouKorean();
    }
    return {};
}

} // namespace nolk
