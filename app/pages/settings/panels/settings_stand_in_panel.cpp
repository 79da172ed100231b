#include "app/pages/settings/panels/settings_stand_in_panel.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QEvent>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

QVBoxLayout *settingsStandInLayout(QWidget *panel)
{
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

} // namespace

SettingsStandInPanel::SettingsStandInPanel(const QString &id, Text title, Text capability, QWidget *parent)
    : QWidget(parent)
    , m_titleOf(std::move(title))
    , m_capabilityOf(std::move(capability))
    , m_layout(settingsStandInLayout(this))
{
    setObjectName(id + u"-stand-in-panel"_s);
    applyTexts();
}

QString SettingsStandInPanel::capabilityText() const
{
    return m_capabilityOf(this);
}

void SettingsStandInPanel::applyTexts()
{
    // Rows take their texts at creation: a new language builds a new one.
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    SettingsValueTileParams tile;
    tile.title = m_titleOf(this);
    tile.subtitle = capabilityText();
    m_tile = new SettingsValueTile(std::move(tile));
    m_layout->addWidget(new SettingsPanelScrollView({new SettingsPanelSection(std::nullopt, {m_tile})}));
}

void SettingsStandInPanel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        applyTexts();
    QWidget::changeEvent(event);
}

SettingsAccountStandInPanel::SettingsAccountStandInPanel(SettingsPanelHost host, QWidget *parent)
    : QWidget(parent)
    , m_host(std::move(host))
    , m_layout(settingsStandInLayout(this))
{
    setObjectName(u"account-security-stand-in-panel"_s);
    ProviderContainer &container = *m_host.container;
    const auto changed = [this](const auto &, const auto &) { rebuild(); };
    m_subscriptions.push_back(container.listen(profileSettingsProvider, changed));
    m_subscriptions.push_back(container.listen(accountSettingsProvider, changed));
    rebuild();
}

SettingsAccountStandInPanel::~SettingsAccountStandInPanel() = default;

void SettingsAccountStandInPanel::rebuild()
{
    delete m_body.data();
    ProviderContainer &container = *m_host.container;
    const AsyncValue<ProfileSettings> profile = container.read(profileSettingsProvider);
    const AsyncValue<AccountSettings> account = container.read(accountSettingsProvider);
    const S s = S::of(this);
    QWidget *body = nullptr;
    if (profile.hasError()) {
        body = new SettingsPanelError([this] { m_host.container->invalidate(profileSettingsProvider); },
                                      s.settingsProfileLoadFailed());
    } else if (!profile.value()) {
        body = new SettingsPanelLoading;
    } else {
        const auto value = [](const QString &title, const QString &text) {
            SettingsValueTileParams tile;
            tile.title = title;
            tile.value = text;
            return new SettingsValueTile(std::move(tile));
        };
        QList<QWidget *> rows {
            value(s.settingsSecurityName(), profile.value()->nickname),
            value(s.settingsSecurityGender(), profile.value()->gender),
        };
        if (account.value())
            rows.append(value(s.commonEmail(), account.value()->email));
        SettingsValueTileParams signOut;
        signOut.title = s.settingsSecuritySignOut();
        signOut.destructive = true;
        signOut.showChevron = false;
        signOut.onTap = m_host.signOut;
        auto *signOutTile = new SettingsValueTile(std::move(signOut));
        signOutTile->setObjectName(u"settings-sign-out"_s);
        body = new SettingsPanelScrollView({new SettingsPanelSection(s.settingsSecurityProfileSection(), rows),
                                            new SettingsPanelSection(std::nullopt, {signOutTile})});
        static_cast<SettingsPanelScrollView *>(body)->column()->setSpacing(int(nolkSpace(this).sectionDefault()));
    }
    m_body = body;
    m_layout->addWidget(body);
    body->show();
}

void SettingsAccountStandInPanel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        rebuild();
    QWidget::changeEvent(event);
}

} // namespace nolk
