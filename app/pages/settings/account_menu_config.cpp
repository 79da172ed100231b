/*
 * Turns each AccountMenuKey into what a settings menu entry needs: a translated label, an icon
 * path and a fixed text id. itemsOfS() walks keys() in order and has itemOfS() join key, label and
 * icon for each one; itemOf() does the same for a single key, taking the texts from a widget.
 * Labels are plain strings resolved at the time of the call, so a list built earlier keeps its old
 * language until it is built again. A new entry needs a case in all three switches and a place in
 * keys().
 */
#include "app/pages/settings/account_menu_config.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Added to the theme's section spacing in settingsNavWidth(): a spacing of 24 would give a width
// of 260.
constexpr qreal kSettingsNavExtraWidth = 236;

// Icons are not unique: accountSecurity and privacy share the lock, transcription and developer
// the sliders, so an icon can't tell entries apart.
QString accountMenuIcon(AccountMenuKey key)
{
    // With no default case, compilers that check enum switches can warn when a new key is left
    // out. A value outside the enum falls through to the empty string below.
    switch (key) {
    case AccountMenuKey::accountSecurity: return u"assets/icons/nolk/lock.svg"_s;
    case AccountMenuKey::memory: return u"assets/icons/nolk/memory-clock.svg"_s;
    case AccountMenuKey::appearance: return u"assets/icons/nolk/sun-brief.svg"_s;
    case AccountMenuKey::transcription: return u"assets/icons/nolk/sliders.svg"_s;
    case AccountMenuKey::soundManagement: return u"assets/icons/nolk/mic.svg"_s;
    case AccountMenuKey::modelSettings: return u"assets/icons/nolk/model-grid.svg"_s;
    case AccountMenuKey::language: return u"assets/icons/nolk/globe.svg"_s;
    case AccountMenuKey::subscriptionUsage: return u"assets/icons/nolk/credit-card.svg"_s;
    case AccountMenuKey::cloudStorage: return u"assets/icons/nolk/cloud.svg"_s;
    case AccountMenuKey::systemPermissions: return u"assets/icons/nolk/shield.svg"_s;
    case AccountMenuKey::notifications: return u"assets/icons/nolk/bell.svg"_s;
    case AccountMenuKey::privacy: return u"assets/icons/nolk/lock.svg"_s;
    case AccountMenuKey::feedback: return u"assets/icons/nolk/chat-bubble.svg"_s;
    case AccountMenuKey::about: return u"assets/icons/nolk/warning.svg"_s;
    case AccountMenuKey::developer: return u"assets/icons/nolk/sliders.svg"_s;
    }
    return {};
}

} // namespace

// The list is built on the first call and lives until the program ends, so callers may hold on to
// the reference. The developer key is left out, though the lookups below still answer for it.
const QList<AccountMenuKey> &AccountMenuConfig::keys()
{
    // This order is the order of the entries that itemsOfS() returns; moving a key here moves its
    // entry.
    static const QList<AccountMenuKey> order {
        AccountMenuKey::accountSecurity, AccountMenuKey::memory,
        AccountMenuKey::appearance,      AccountMenuKey::transcription,
        AccountMenuKey::soundManagement, AccountMenuKey::modelSettings,
        AccountMenuKey::language,        AccountMenuKey::subscriptionUsage,
        AccountMenuKey::cloudStorage,    AccountMenuKey::systemPermissions,
        AccountMenuKey::notifications,   AccountMenuKey::privacy,
        AccountMenuKey::feedback,        AccountMenuKey::about,
    };
    return order;
}

// Reads the text from the given S on every call and caches nothing, so the language is the one
// that S carries.
QString AccountMenuConfig::labelOf(const S &s, AccountMenuKey key)
{
    switch (key) {
    case AccountMenuKey::accountSecurity: return s.settingsMenuAccountSecurity();
    case AccountMenuKey::memory: return s.settingsMenuMemory();
    case AccountMenuKey::appearance: return s.settingsMenuAppearance();
    case AccountMenuKey::transcription: return s.settingsMenuTranscription();
    case AccountMenuKey::soundManagement: return s.settingsMenuSound();
    case AccountMenuKey::modelSettings: return s.settingsMenuModel();
    case AccountMenuKey::language: return s.settingsMenuLanguage();
    case AccountMenuKey::subscriptionUsage: return s.settingsMenuSubscription();
    case AccountMenuKey::cloudStorage: return s.settingsMenuCloud();
    case AccountMenuKey::systemPermissions: return s.settingsMenuPermissions();
    case AccountMenuKey::notifications: return s.settingsMenuNotifications();
    case AccountMenuKey::privacy: return s.settingsMenuPrivacy();
    case AccountMenuKey::feedback: return s.settingsMenuFeedback();
    case AccountMenuKey::about: return s.settingsMenuAbout();
    // The developer tools are not an entry of this menu.
    case AccountMenuKey::developer: return s.settingsMenuAccountSecurity();
    }
    return {};
}

// Ids don't depend on the language, unlike labels, and no two keys share one. They are spelled in
// lower case with hyphens: soundManagement gives "sound-management".
QString AccountMenuConfig::idOf(AccountMenuKey key)
{
    switch (key) {
    case AccountMenuKey::accountSecurity: return u"account-security"_s;
    case AccountMenuKey::memory: return u"memory"_s;
    case AccountMenuKey::appearance: return u"appearance"_s;
    case AccountMenuKey::transcription: return u"transcription"_s;
    case AccountMenuKey::soundManagement: return u"sound-management"_s;
    case AccountMenuKey::modelSettings: return u"model-settings"_s;
    case AccountMenuKey::language: return u"language"_s;
    case AccountMenuKey::subscriptionUsage: return u"subscription-usage"_s;
    case AccountMenuKey::cloudStorage: return u"cloud-storage"_s;
    case AccountMenuKey::systemPermissions: return u"system-permissions"_s;
    case AccountMenuKey::notifications: return u"notifications"_s;
    case AccountMenuKey::privacy: return u"privacy"_s;
    case AccountMenuKey::feedback: return u"feedback"_s;
    case AccountMenuKey::about: return u"about"_s;
    case AccountMenuKey::developer: return u"developer"_s;
    }
    return {};
}

// The id is not part of the result; code that needs it calls idOf() with the key.
AccountMenuItemInfo AccountMenuConfig::itemOfS(const S &s, AccountMenuKey key)
{
    return {key, labelOf(s, key), accountMenuIcon(key)};
}

AccountMenuItemInfo AccountMenuConfig::itemOf(const QWidget *context, AccountMenuKey key)
{
    return itemOfS(S::of(context), key);
}

// Composes a new list on each call, one entry per key in keys(), so the developer tools don't
// appear in it.
QList<AccountMenuItemInfo> AccountMenuConfig::itemsOfS(const S &s)
{
    QList<AccountMenuItemInfo> items;
    for (const AccountMenuKey key : keys())
        items.append(itemOfS(s, key));
    return items;
}

// Follows the spacing of the theme that applies to the given widget, so the width has to be asked
// for again when that spacing changes.
qreal settingsNavWidth(const QWidget *context)
{
    return nolkSpace(context).sectionDefault() + kSettingsNavExtraWidth;
}

} // namespace nolk
