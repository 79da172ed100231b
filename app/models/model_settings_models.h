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

// The model settings' text rule: a text value trimmed, anything else "".
QString modelSettingsText(const QJsonValue &value);

// One choice of a scenario (a chat model, a read-aloud voice).
struct ModelOptionItem {
    QString id;
    QString label;
    QString subtitle;
    QString minPlan;
    bool unlocked = true; // true unless the server says false
    bool isDefault = false;
    bool selected = false;
    std::optional<int> platform;
    std::optional<QString> voiceId; // none when empty

    static ModelOptionItem fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    friend bool operator==(const ModelOptionItem &, const ModelOptionItem &) = default;
};

// What serves one scenario ("chat", "tts", ...) and what the user may choose.
struct ModelScenarioItem {
    QString key;
    QString label;
    QString selectedModelId;
    QString selectedModelLabel;
    QList<ModelOptionItem> options;
    QList<ModelOptionItem> frequentModels;
    QString previewLabel;
    std::optional<TtsVoiceSelection> previewVoice;

    static ModelScenarioItem fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    // The options, then the frequent models not among them.
    QList<ModelOptionItem> mergedOptions() const;
    // With `modelId` selected and its lists re-marked by it.
    ModelScenarioItem copyWithSelection(const QString &modelId, const QString &label) const;
    std::optional<TtsVoiceSelection> ttsPreviewVoice() const { return previewVoice; }
    QString ttsPreviewLabel() const { return previewLabel; }
    friend bool operator==(const ModelScenarioItem &, const ModelScenarioItem &) = default;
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
