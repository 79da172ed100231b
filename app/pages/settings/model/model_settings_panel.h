#pragma once

#include "app/models/model_settings_models.h"
#include "app/pages/settings/panels/settings_panel_body.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace nolk {

class ProviderContainer;
class ProviderSubscription;
enum class BillingPlanCode;

// The Models entry: the model chosen for each scenario, a selection dialog
// per scenario, and the plans with what they unlock. Its data is the app's
// model settings and the subscription; it keeps none of its own.
class ModelSettingsPanel final : public QWidget {
    Q_OBJECT
public:
    explicit ModelSettingsPanel(ProviderContainer &container, QWidget *parent = nullptr);
    ~ModelSettingsPanel() override;

    // The selection dialog's title for the scenario.
    static QString scenarioSheetTitle(const ModelScenarioItem &scenario);
    // Opens the selection dialog of the scenario; completes when it closes.
    [[nodiscard]] QCoro::Task<> openScenarioSheet(ModelScenarioItem scenario);

protected:
    void changeEvent(QEvent *event) override;

private:
    void sync();
    QWidget *buildData(const ModelSettingsData &data);
    std::optional<BillingPlanCode> currentPlan() const;
    [[nodiscard]] static QCoro::Task<> selectIn(QPointer<ModelSettingsPanel> self, ProviderContainer *container,
                                                QString modelId, QString scenarioKey);
    void openUpgrade();

    ProviderContainer &m_container;
    SettingsPanelBody m_body;
    std::vector<ProviderSubscription> m_subscriptions;
};

} // namespace nolk
