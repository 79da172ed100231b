/*
 * Draws the page from two providers, the model settings and the subscription status, and rebuilds
 * the rows when either one notifies. The constructor, both listeners and a language change all go
 * through sync(), which leaves loading and failure to m_body or shows what buildData() returns. A
 * tap on a scenario row runs openScenarioSheet(), which awaits a dialog and passes a new choice to
 * selectIn() for saving. Nothing here updates a row directly: a saved choice shows once the
 * provider notifies. Dialogs and saves can outlast the panel, so the code that resumes after them
 * checks a QPointer first.
 */
#include "app/pages/settings/model/model_settings_panel.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/billing/m16_first_pay_cashier_dialog.h"
#include "app/providers/settings/billing_providers.h"
#include "app/providers/settings/settings_providers.h"
#include "app/services/billing/billing_formatters.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/settings_panel_widgets.h"
#include "runtime/async/spawn.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QEvent>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kModelSettingsPanelTag = u"ModelSettingsPanel";

// Tiles take an absent text as nullopt, so an empty string from the data is turned into one: ""
// gives nullopt, "Fast" stays "Fast".
std::optional<QString> modelPanelNonEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

QWidget *modelPanelGap(int height)
{
    auto *gap = new QWidget;
    gap->setFixedHeight(height);
    return gap;
}

} // namespace

ModelSettingsPanel::ModelSettingsPanel(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_body(new QVBoxLayout(this), SettingsPanelBody::Leave::retireKeepingFocus)
{
    setObjectName(u"model-settings-panel"_s);
    // The listeners capture a bare this, so they must not run once the panel is gone;
    // m_subscriptions holds them for the panel's lifetime.
    m_subscriptions.push_back(m_container.listen(
        modelSettingsProvider,
        [this](const AsyncValue<ModelSettingsData> &, const AsyncValue<ModelSettingsData> &) { sync(); }));
    // The plan decides which plan rows offer an upgrade, so a subscription change redraws the page
    // even when the model settings stay the same.
    m_subscriptions.push_back(m_container.listen(
        subscriptionStatusProvider,
        [this](const AsyncValue<SubscriptionStatus> &, const AsyncValue<SubscriptionStatus> &) { sync(); }));
    sync();
}

// Defined here because the header only forward-declares ProviderSubscription, and destroying the
// vector needs the complete type. m_subscriptions is declared last and so is destroyed first,
// before the m_body that its callbacks use through sync().
ModelSettingsPanel::~ModelSettingsPanel() = default;

void ModelSettingsPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The widgets hold strings already looked up in the old language, so they are dropped and
    // built again. With nothing shown there is no text to replace.
    if (event->type() == QEvent::LanguageChange && m_body.shown() != SettingsPanelBody::Shown::none) {
        m_body.forget();
        sync();
    }
}

// Gives nullopt when the plan is unknown, either because the status has no value yet or because it
// carries an error; an error counts even if a value is present. Callers must accept an unknown
// plan.
std::optional<BillingPlanCode> ModelSettingsPanel::currentPlan() const
{
    const AsyncValue<SubscriptionStatus> status = m_container.read(subscriptionStatusProvider);
    if (status.hasError() || !status.value())
        return std::nullopt;
    return status.value()->planCode;
}

void ModelSettingsPanel::sync()
{
    const AsyncValue<ModelSettingsData> state = m_container.read(modelSettingsProvider);
    // A false return means there is no data to draw, so the dereference of state.value() below
    // relies on this early exit. The callback lets the body ask for a new load by invalidating the
    // provider.
    if (!m_body.showPending(
            state.hasError(), state.value().has_value(), [this] { m_container.invalidate(modelSettingsProvider); },
            S::of(this).settingsModelLoadFailed()))
        return;
    // Rows are rebuilt from the data; the keyboard stays on the row it was on.
    m_body.show(buildData(*state.value()), SettingsPanelBody::Shown::data);
}

// Builds a new, unparented widget tree from one snapshot of the data; sync() hands it to m_body at
// once. The plan is read once, so the rows and the section title agree on it.
QWidget *ModelSettingsPanel::buildData(const ModelSettingsData &data)
{
    const S s = S::of(this);
    const std::optional<BillingPlanCode> plan = currentPlan();
    const QPointer<ModelSettingsPanel> self(this);

    auto *hint = new NolkText(s.settingsModelScenarioHint(), NolkTextVariant::caption, NolkTextTone::secondary,
                              NolkTextWeight::regular);
    hint->setObjectName(u"model-settings-hint"_s);

    QList<QWidget *> scenarioRows;
    for (const ModelScenarioItem &scenario : data.scenarios) {
        SettingsValueTileParams row;
        row.title = scenario.label;
        row.subtitle = modelPanelNonEmpty(scenario.selectedLabel);
        row.value = modelPanelNonEmpty(scenario.categoryLabel);
        row.valueTone = NolkTextTone::secondary;
        // The scenario is captured by copy because data does not outlive the sync() call that
        // built the row. The dialog therefore offers the options as they were when the row was
        // built.
        row.onTap = [self, scenario] {
            if (self)
                spawn(kModelSettingsPanelTag, u"openScenarioSheet"_s, self->openScenarioSheet(scenario));
        };
        auto *tile = new SettingsValueTile(std::move(row));
        tile->setObjectName(u"model-scenario-"_s + scenario.key);
        scenarioRows.append(tile);
    }
    auto *scenarios = new SettingsPanelSection(std::nullopt, scenarioRows);
    scenarios->setObjectName(u"model-scenarios"_s);

    QList<QWidget *> planRows;
    for (const ModelPlanItem &item : data.plans) {
        SettingsValueTileParams row;
        row.title = item.label;
        row.subtitle = modelPanelNonEmpty(item.description);
        row.showChevron = false;
        // Only plans ranked above the current one get the chip and a tap handler; the current plan
        // and lower ones are plain rows.
        if (isBillingPlanCodeAboveCurrent(item.code, plan)) {
            row.actionLabel = s.settingsModelUpgradeUnlock();
            row.actionAsChip = true;
            row.onTap = [self] {
                if (self)
                    self->openUpgrade();
            };
        }
        auto *tile = new SettingsValueTile(std::move(row));
        // The code is lowercased for the object name, so "PRO" becomes "model-plan-pro"; scenario
        // and option names keep their case.
        tile->setObjectName(u"model-plan-"_s + item.code.toLower());
        planRows.append(tile);
    }
    auto *plans = new SettingsPanelSection(settingsModelPlansSectionTitle(s, plan), planRows);
    plans->setObjectName(u"model-plans"_s);

    return new SettingsPanelScrollView(
        {hint, modelPanelGap(12), scenarios, modelPanelGap(24), plans, modelPanelGap(24)});
}

void ModelSettingsPanel::openUpgrade()
{
    openFirstPayCashierOrUpgradeDialog(this);
}

// Keys are compared exactly, case included. An unrecognised key, such as "Chat" instead of "chat",
// falls through to the generic title built from the scenario's label. Being static, it has no
// widget to take the language from and uses S::current().
QString ModelSettingsPanel::scenarioSheetTitle(const ModelScenarioItem &scenario)
{
    const S &s = S::current();
    if (scenario.key == u"chat"_s)
        return s.settingsModelPickChat();
    if (scenario.key == u"minutes"_s)
        return s.settingsModelPickMinutes();
    if (scenario.key == u"translate"_s)
        return s.settingsModelPickTranslate();
    if (scenario.key == u"asr"_s)
        return s.settingsModelPickAsr();
    if (scenario.key == u"tts"_s)
        return s.settingsModelPickTts();
    return s.settingsModelPickGeneric(scenario.label);
}

// The scenario is taken by value so that it lives in the coroutine frame while the dialog is open,
// even if the row that started it is rebuilt meanwhile. The task also awaits the save, so after a
// new choice it ends later than the dialog does.
QCoro::Task<> ModelSettingsPanel::openScenarioSheet(ModelScenarioItem scenario)
{
    const QPointer<ModelSettingsPanel> self(this);
    const std::optional<BillingPlanCode> plan = currentPlan();
    // The dialog answers the option chosen, or "" for an upgrade.
    NolkDialogBuilder build = [scenario, plan](NolkDialogRoute &route) -> QWidget * {
        const S &s = S::current();
        // The row and close callbacks reach the route through this guard, so a tap that arrives
        // after the route is destroyed does nothing.
        const QPointer<NolkDialogRoute> guard(&route);
        QList<QWidget *> rows;
        for (const ModelOptionItem &option : scenario.options) {
            SettingsCheckableRowParams row;
            row.title = option.label;
            row.subtitle = modelPanelNonEmpty(option.subtitle);
            row.selected = option.id == scenario.selectedModelId || option.selected;
            row.enabled = option.unlocked;
            row.appearance = SettingsCheckableSelectionAppearance::circle;
            row.showDivider = false;
            row.onTap = [guard, id = option.id] {
                if (guard)
                    guard->popWith(id);
            };
            // A locked option offers the upgrade only if its minimum plan is above the current
            // one. If it is locked although the plan already suffices, the row is just disabled.
            if (!option.unlocked && isBillingPlanCodeAboveCurrent(option.minPlan, plan)) {
                row.upgradeLabel = s.settingsModelUpgradeUnlock();
                row.onUpgrade = [guard] {
                    if (guard)
                        guard->popWith(QString());
                };
            }
            auto *checkable = new SettingsCheckableRow(std::move(row));
            checkable->setObjectName(u"model-option-"_s + option.id);
            rows.append(checkable);
        }
        auto *body = new QWidget;
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        column->addWidget(new SettingsPanelSection(std::nullopt, rows));
        auto *hint = new NolkText(s.settingsModelPickHint(), NolkTextVariant::caption, NolkTextTone::secondary,
                                  NolkTextWeight::regular);
        column->addWidget(hint);

        NolkDesktopDialogPanelParams panel;
        panel.title = new NolkDesktopDialogPanelTitle(scenarioSheetTitle(scenario));
        panel.onClose = [guard] {
            if (guard)
                guard->dismiss();
        };
        panel.closeLabel = s.settingsModelPickClose();
        panel.body = body;
        panel.width = NolkDesktopDialogWidth::standard;
        panel.fitContent = true;
        auto *content = new NolkDesktopDialogPanel(std::move(panel));
        content->setObjectName(u"model-scenario-sheet"_s);
        content->setAccessibleName(scenarioSheetTitle(scenario));
        return content;
    };
    NolkDialogOptions options;
    options.barrierDismissible = true;
    options.dialogWidth = NolkDesktopDialogWidth::standard;
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<std::optional<QString>> shown = showNolkDialog<QString>(this, std::move(build), options);
    const std::optional<QString> chosen = co_await std::move(shown);
    // No value means the dialog closed without an answer, which differs from the empty string
    // tested next. The panel may also have been destroyed during the wait, so self is checked
    // before any member is used.
    if (!self || !chosen)
        co_return;
    if (chosen->isEmpty()) {
        self->openUpgrade();
        co_return;
    }
    // Choosing the current model again saves nothing. Only selectedModelId counts here, so an
    // option marked solely by its own selected flag is still sent.
    if (*chosen == scenario.selectedModelId)
        co_return;
    QCoro::Task<> selecting = selectIn(self, &self->m_container, *chosen, scenario.key);
    co_await std::move(selecting);
}

// Static, with its strings held by value, so a save under way does not depend on the panel; self
// serves only to show a refusal. The container must be alive when the call starts and is not used
// after the wait.
QCoro::Task<> ModelSettingsPanel::selectIn(QPointer<ModelSettingsPanel> self, ProviderContainer *container,
                                           QString modelId, QString scenarioKey)
{
    ModelSettingsNotifier *settings = container->notifier(modelSettingsProvider);
    if (!settings)
        co_return;
    QCoro::Task<std::optional<QString>> selecting = settings->selectScenarioModel(modelId, scenarioKey);
    const std::optional<QString> refused = co_await std::move(selecting);
    // No value means the save was accepted. A refusal that arrives after the panel is gone is
    // dropped.
    if (!refused || !self)
        co_return;
    // An empty refusal gets the general failure text; a non-empty one is shown word for word.
    const QString message = refused->isEmpty() ? S::current().settingsModelSaveFailed() : *refused;
    if (scenarioKey == u"tts"_s) {
        NolkToastOptions toast;
        toast.tone = NolkTone::danger;
        showNolkToast(self, message, std::move(toast));
        co_return;
    }
    showSettingsTip(self, message);
}

} // namespace nolk
