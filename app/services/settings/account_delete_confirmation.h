#pragma once

#include <QtCore/QString>

namespace nolk {

struct UiLocale;

// The confirmation the deletion request carries: the server's fixed phrase
// for English, Japanese and Simplified Chinese, else what the user typed.
QString resolveDeleteAccountApiConfirmation(const UiLocale &locale, const QString &typedText);
// The delete button acts only on the locale's phrase exactly, blanks around it aside.
bool isDeletePhraseTyped(const QString &typedText, const QString &phrase);

} // namespace nolk
