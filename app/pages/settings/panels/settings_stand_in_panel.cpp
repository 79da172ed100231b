/*
 * Fills a panel with one tile whose title and subtitle come from two functions given at
 * construction. The constructor has applyTexts call them with the panel as context and build the
 * tile, and a LanguageChange event runs it again.
 */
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
        // A layout item does not own its widget, so both are deleted. Once the layout is empty, as
        // it is on the first call, takeAt gives null and the loop ends.
        delete item->widget();
        delete item;
    }
    SettingsValueTileParams tile;
    tile.title = m_titleOf(this);
    tile.subtitle = capabilityText();
    // The old tile went with the old scroll view, so m_tile is pointed at the new one.
    m_tile = new SettingsValueTile(std::move(tile));
    m_layout->addWidget(new SettingsPanelScrollView({new SettingsPanelSection(std::nullopt, {m_tile})}));
}

void SettingsStandInPanel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        applyTexts();
    QWidget::changeEvent(event);
}

} // namespace nolk
