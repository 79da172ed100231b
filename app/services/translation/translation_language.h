#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace nolk {

class S;

// A language of the face-to-face screen, known by the code the socket
// carries and the server's recognition results name.
enum class TranslationLanguage { chinese, english, japanese, korean };

// In the order of the picker and of the lookup.
const QList<TranslationLanguage> &translationLanguages();
QString translationLanguageCode(TranslationLanguage language);
// By code, else by locale code ("zh-CN", "en-US", "ja-JP", "ko-KR").
std::optional<TranslationLanguage> translationLanguageFromCode(const QString &code);
QString translationLanguageLabel(const S &s, TranslationLanguage language);
// The label of a code, or the code itself outside the four.
QString translationLanguageLabel(const S &s, const QString &code);
// "Me" and "You" as a reader of `language` says them.
QString translationLanguageMe(const S &s, TranslationLanguage language);
QString translationLanguageYou(const S &s, TranslationLanguage language);

} // namespace nolk
