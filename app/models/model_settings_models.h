#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace nolk {

// The read-aloud voice a model option stands for.
struct TtsVoiceSelection {
    QString voiceId;
    int platform = 0; // 0 when unknown

    friend bool operator==(const TtsVoiceSelection &, const TtsVoiceSelection &) = default;
};

size_t qHash(const TtsVoiceSelection &selection, size_t seed = 0) noexcept;

// The model settings' text rule: a text value trimmed, anything else "".
QString modelSettingsText(const QJsonValue &value);

// One choice of a scenario (a chat model, a read-aloud voice).
struct ModelOptionItem {
    QString id;
    QString label;
    QString subtitle;
    QString minPlan;
    bool unlocked = true; // true unless the server says false
    bool defaultOption = false;
    bool selected = false;
    std::optional<int> platform;
    std::optional<QString> voiceId; // none when empty

    static ModelOptionItem fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    friend bool operator==(const ModelOptionItem &, const ModelOptionItem &) = default;
};

// The options of a scenario's "options", "frequentModels" and "otherModels"
// lists, once each in the order first seen. A repeat that fills a missing
// label or subtitle merges into the first; any other repeat is ignored.
QList<ModelOptionItem> mergeModelOptions(const QList<QList<ModelOptionItem>> &lists);

// What serves one scenario ("chat", "tts", ...) and what the user may choose.
struct ModelScenarioItem {
    QString key;
    QString label;
    QString categoryLabel;
    QString selectedModelId;
    // The server's, else the selected option's label, else the default option's.
    QString selectedLabel;
    QList<ModelOptionItem> frequentModels;
    // Every option the server lists for the scenario, merged.
    QList<ModelOptionItem> options;

    static ModelScenarioItem fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    // With `modelId` selected and its lists re-marked by it.
    ModelScenarioItem copyWithSelection(const QString &modelId, const QString &label) const;
    // Read-aloud only: the voice of the picked frequent model (the selected
    // one, else the first), its platform looked up among the options when it
    // names none.
    std::optional<TtsVoiceSelection> ttsPreviewVoice() const;
    QString ttsPreviewLabel() const;
    friend bool operator==(const ModelScenarioItem &, const ModelScenarioItem &) = default;

private:
    std::optional<ModelOptionItem> pickedFrequentModel() const;
};

struct ModelPlanItem {
    QString code;
    QString label;
    QString description;
    bool current = false;

    static ModelPlanItem fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    friend bool operator==(const ModelPlanItem &, const ModelPlanItem &) = default;
};

struct ModelUpgradeSku {
    QString skuCode;
    QString label;
    QString description;

    static ModelUpgradeSku fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    friend bool operator==(const ModelUpgradeSku &, const ModelUpgradeSku &) = default;
};

// The model settings' remote data: plans, and which model serves each scenario.
struct ModelSettingsData {
    QString currentPlan;
    QString currentPlanLabel;
    QString plansSectionTitle;
    bool maxUpgradeAvailable = false;
    QString homeSummary;
    QList<ModelPlanItem> plans;
    QList<ModelScenarioItem> scenarios;
    QList<ModelUpgradeSku> maxUpgradeSkus;

    static ModelSettingsData fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    std::optional<QString> chatSelectedModelId() const;
    std::optional<ModelScenarioItem> ttsScenario() const;
    std::optional<TtsVoiceSelection> ttsSelectedVoice() const;
    std::optional<TtsVoiceSelection> ttsPreviewVoice() const;
    QString ttsPreviewLabel() const;
    bool hasTtsPreviewVoice() const { return ttsPreviewVoice().has_value(); }
    ModelSettingsData copyWithScenarios(QList<ModelScenarioItem> scenarios) const;

    friend bool operator==(const ModelSettingsData &, const ModelSettingsData &) = default;
};

} // namespace nolk
