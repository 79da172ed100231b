#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

namespace nolk {

class S;

// One gender the profile can store: the wire value and its label.
struct AccountGenderOption {
    QString value;
    QString label;
};

// Male "1", female "2", not set "0", other "3", in that order.
QList<AccountGenderOption> accountGenderOptions(const S &texts);
// The option's label, else the value as it is, else "not set".
QString accountGenderLabel(const S &texts, const QString &value);

// The gender rows, the current one marked ("0" when none is set); the chosen
// wire value, or nothing when the dialog was closed.
[[nodiscard]] QCoro::Task<std::optional<QString>> showAccountGenderDialog(QWidget *context, QString current);

// The nickname editor prefilled with the shown name: the trimmed text on
// Save, nothing on Cancel or close.
[[nodiscard]] QCoro::Task<std::optional<QString>> showAccountNicknameDialog(QWidget *context, QString displayName);

enum class AccountAvatarSource { gallery = 1, camera = 2 };

// The current picture and the two ways to a new one.
[[nodiscard]] QCoro::Task<std::optional<AccountAvatarSource>> showAccountAvatarDialog(QWidget *context,
                                                                                      QString avatarUrl);

} // namespace nolk
