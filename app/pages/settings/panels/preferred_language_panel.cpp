/*
 * Keeps one body at a time in a single layout, the loading row or the list of language rows, and
 * swaps them through build. The constructor shows the loading body and queues the read of the
 * stored choice; loadIn then clears m_loading and builds the rows. A tap goes through _onSelect to
 * selectIn, which marks the rows, stores the tag and only then sets localeProvider. The rows are
 * marked from m_selection, and a LanguageChange event builds them again.
 */
#include "app/pages/settings/panels/preferred_language_panel.h"

#include "app/generated/l10n/l10n.h"
#include "app/network/chain/accept_language.h"
#include "app/providers/app_providers.h"
#include "app/services/settings/settings_service.h"
#include "app/widgets/business/settings_panel_widgets.h"
#include "runtime/async/spawn.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QEvent>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kLanguagePanelTag = u"PreferredLanguagePanel";

} // namespace

PreferredLanguagePanel::PreferredLanguagePanel(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(u"preferred-language-panel"_s);
    m_layout->setContentsMargins(0, 0, 0, 0);
    build();
    const QPointer<PreferredLanguagePanel> self(this);
    // Queued, so the read starts from the event loop once construction is over; naming this as the
    // context drops the call if the panel is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                spawn(kLanguagePanelTag, u"loading the language"_s, self->_loadSelection());
        },
        Qt::QueuedConnection);
}

const QStringList &PreferredLanguagePanel::choices()
{
    static const QStringList ids {u"system"_s, u"en-US"_s, u"ja-JP"_s,  u"ko-KR"_s, u"zh-CN"_s, u"zh-HK"_s,
                                  u"th-TH"_s,  u"vi-VN"_s, u"fil-PH"_s, u"id-ID"_s, u"es-MX"_s, u"ar-AE"_s};
    return ids;
}

QString PreferredLanguagePanel::labelFor(const QWidget *context, const QString &languageId)
{
    const S s = S::of(context);
    if (languageId == u"en-US"_s)
        return s.settingsLanguageEnglish();
    if (languageId == u"ja-JP"_s)
        return s.settingsLanguageJapanese();
    if (languageId == u"ko-KR"_s)
        return s.settingsLanguageKorean();
    if (languageId == u"zh-CN"_s)
        return s.settingsLanguageSimplifiedChinese();
    if (languageId == u"zh-HK"_s)
        return s.settingsLanguageTraditionalChineseHk();
    if (languageId == u"th-TH"_s)
        return s.settingsLanguageThai();
    if (languageId == u"vi-VN"_s)
        return s.settingsLanguageVietnamese();
    if (languageId == u"fil-PH"_s)
        return s.settingsLanguageFilipino();
    if (languageId == u"id-ID"_s)
        return s.settingsLanguageIndonesian();
    if (languageId == u"es-MX"_s)
        return s.settingsLanguageSpanishMexico();
    if (languageId == u"ar-AE"_s)
        return s.settingsLanguageArabic();
    // Reached by "system" and by an id with no branch above, so a choice added to choices() needs
    // a branch too, or its row reads as following the system.
    return s.settingsLanguageFollowSystem();
}

QCoro::Task<> PreferredLanguagePanel::_loadSelection()
{
    return loadIn(QPointer<PreferredLanguagePanel>(this));
}

// Static with a guarded pointer, because the panel may be destroyed during the wait; no member is
// touched afterwards until self has been checked.
QCoro::Task<> PreferredLanguagePanel::loadIn(QPointer<PreferredLanguagePanel> self)
{
    QCoro::Task<QString> reading = AcceptLanguage::selectedLanguageId();
    const QString selected = co_await std::move(reading);
    if (!self)
        co_return;
    // A stored tag that is no choice here (Taiwan's, say) shows as following the system.
    self->m_selection = choices().contains(selected) ? selected : u"system"_s;
    // Must be cleared before build, which would otherwise put the loading body up again.
    self->m_loading = false;
    self->build();
}

QCoro::Task<> PreferredLanguagePanel::_onSelect(QString languageId)
{
    return selectIn(QPointer<PreferredLanguagePanel>(this), std::move(languageId));
}

// The id is taken by value, so the coroutine keeps its own copy even if the tapped row is rebuilt
// during the wait. Tapping the row already selected ends at the first test: nothing is stored and
// the locale is not set again.
QCoro::Task<> PreferredLanguagePanel::selectIn(QPointer<PreferredLanguagePanel> self, QString languageId)
{
    if (!self || languageId == self->m_selection)
        co_return;
    self->m_selection = languageId;
    // The rows change before the store is awaited, so the tap shows at once.
    self->syncRows();
    const SettingsService service;
    QCoro::Task<bool> storing = service.updatePreferredLanguage(languageId);
    co_await std::move(storing);
    if (!self)
        co_return;
    // The main window follows the stored tag, or the system's when none is stored.
    self->m_container.notifier(localeProvider)->setState(AcceptLanguage::current());
}

// Replaces the body with the one m_loading calls for. The old rows go with the old body, so m_rows
// is emptied first; otherwise row() and syncRows would reach deleted widgets.
void PreferredLanguagePanel::build()
{
    delete m_body.data();
    m_rows.clear();
    QWidget *body = nullptr;
    if (m_loading) {
        body = new SettingsPanelLoading;
    } else {
        const S s = S::of(this);
        QList<QWidget *> rows;
        const QPointer<PreferredLanguagePanel> self(this);
        for (const QString &id : choices()) {
            SettingsCheckableRowParams params;
            params.title = labelFor(this, id);
            if (id == u"system"_s)
                params.subtitle
                    = s.settingsLanguageFollowSystemDesc(labelFor(this, AcceptLanguage::effectiveSystemUiTag()));
            params.selected = id == m_selection;
            params.appearance = SettingsCheckableSelectionAppearance::circle;
            params.onTap = [self, id] {
                if (self)
                    spawn(kLanguagePanelTag, u"choosing the language"_s, self->_onSelect(id));
            };
            auto *row = new SettingsCheckableRow(std::move(params));
            row->setObjectName(u"preferred-language-"_s + id);
            m_rows.insert(id, row);
            rows.append(row);
        }
        body = new SettingsPanelScrollView({new SettingsPanelSection(std::nullopt, rows)});
    }
    m_body = body;
    m_layout->addWidget(body);
    body->show();
}

// The rows show a new selection in place, so the focus stays where it was.
void PreferredLanguagePanel::syncRows()
{
    for (auto it = m_rows.constBegin(); it != m_rows.constEnd(); ++it)
        it.value()->setSelected(it.key() == m_selection);
}

// The labels and the system row's subtitle are read again in the new language.
void PreferredLanguagePanel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange && !m_loading) {
        // The rebuild deletes the focused row, so its id is looked up first and the new row under
        // that id takes the focus. With the zh-CN row focused, key gives "zh-CN"; with no row
        // focused it gives an empty string, which finds no row. The cast pointer is only compared,
        // never followed.
        QWidget *focused = focusWidget();
        const QString focusedId = m_rows.key(static_cast<SettingsCheckableRow *>(focused));
        build();
        if (SettingsCheckableRow *again = m_rows.value(focusedId))
            again->setFocus(Qt::OtherFocusReason);
    }
    QWidget::changeEvent(event);
}

} // namespace nolk
