#include "app/services/settings/account_delete_confirmation.h"

#include "app/generated/l10n/l10n.h"

using namespace Qt::StringLiterals;

namespace nolk {

QString resolveDeleteAccountApiConfirmation(const UiLocale &locale, const QString &typedText)
{
    const QString language = locale.languageCode.toLower();
    if (language == u"en"_s)
        return u"Delete my account"_s;
    // The endpoint compares what it is sent with these fixed confirmations; they are never shown.
    if (language == u"ja"_s)
        return u"マイアカウントを削除"_s;
    if (language == u"zh"_s && locale.countryCode.value_or(QString()).toUpper() != u"HK"_s)
        return u"删除我的账户"_s;
    return typedText.trimmed();
}

bool isDeletePhraseTyped(const QString &typedText, const QString &phrase)
{
    return !phrase.isEmpty() && typedText.trimmed() == phrase;
}

} // namespace nolk
