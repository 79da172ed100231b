#pragma once

#include "app/providers/settings/settings_providers.h"

#include <QtCore/QList>
#include <QtCore/QString>

class QWidget;

namespace nolk {

class S;

// One entry of the settings menu.
struct AccountMenuItemInfo {
    AccountMenuKey key;
    QString label;
    QString iconAsset;
};

// The settings menu: its fourteen entries in order.
class AccountMenuConfig final {
public:
    static const QList<AccountMenuKey> &keys();
    static QList<AccountMenuItemInfo> itemsOfS(const S &s);
    static AccountMenuItemInfo itemOf(const QWidget *context, AccountMenuKey key);
    static AccountMenuItemInfo itemOfS(const S &s, AccountMenuKey key);
    static QString labelOf(const S &s, AccountMenuKey key);
    // The kebab-case name of an entry ("account-security"), for object names.
    static QString idOf(AccountMenuKey key);
};

// The width of the settings menu column.
qreal settingsNavWidth(const QWidget *context);

} // namespace nolk
