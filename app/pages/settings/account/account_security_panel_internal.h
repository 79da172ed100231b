#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

class QWidget;

namespace nolk {

// What the account panel's files share: the log tag, the object names tests
// and UI automation find controls by, and a few sizes.
inline constexpr QStringView kAccountSecurityTag = u"AccountSecurityPanel";
inline constexpr QStringView kAccountAvatarKey = u"account-avatar";
inline constexpr QStringView kAccountAvatarRowKey = u"account-avatar-row";
inline constexpr QStringView kAccountNameRowKey = u"account-name-row";
inline constexpr QStringView kAccountGenderRowKey = u"account-gender-row";
inline constexpr QStringView kAccountSignOutRowKey = u"settings-sign-out";
inline constexpr QStringView kAccountDeleteRowKey = u"account-delete-row";
inline constexpr QStringView kAccountDeletePhraseKey = u"account-delete-phrase";
inline constexpr QStringView kAccountDeleteButtonKey = u"account-delete-button";
inline constexpr QStringView kAccountExportLinkKey = u"account-export-link";
inline constexpr QStringView kAccountExportEmailKey = u"account-export-email";
inline constexpr QStringView kAccountExportButtonKey = u"account-export-button";
inline constexpr QStringView kAccountExportDoneKey = u"account-export-done";
inline constexpr QStringView kAccountBackToDeleteKey = u"account-back-to-delete";
inline constexpr QStringView kAccountGenderOptionKey = u"account-gender-"; // + wire value
inline constexpr QStringView kAccountNicknameFieldKey = u"account-nickname-field";
inline constexpr QStringView kAccountPickFileKey = u"account-avatar-pick-file";
inline constexpr QStringView kAccountUseCameraKey = u"account-avatar-use-camera";
inline constexpr QStringView kAccountCancelSubscriptionKey = u"account-cancel-subscription";

inline constexpr qreal kAccountRowAvatarSize = 32;
inline constexpr qreal kAccountDialogAvatarSize = 72;
inline constexpr qreal kAccountExportDoneWidth = 420;
inline constexpr qreal kAccountExportDoneIconSize = 56;

// The round profile picture, the person glyph while there is none.
QWidget *accountAvatarView(const QString &url, qreal size, QWidget *parent = nullptr);
// The picture files the file dialog offers.
inline QStringList accountAvatarExtensions()
{
    return {QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("gif"),
            QStringLiteral("webp"), QStringLiteral("heic"), QStringLiteral("heif")};
}

} // namespace nolk
