#include "app/models/model_settings_models.h"

#include <QtCore/QJsonArray>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

template<typename Item>
QList<Item> modelSettingsListFromJson(const QJsonValue &value)
{
    QList<Item> items;
    for (const QJsonValue &element : value.toArray()) {
        if (element.isObject())
            items.append(Item::fromJson(element.toObject()));
    }
    return items;
}

template<typename Item>
QJsonArray modelSettingsListToJson(const QList<Item> &items)
{
    QJsonArray list;
    for (const Item &item : items)
        list.append(item.toJson());
    return list;
}

std::optional<int> modelSettingsOptionalInt(const QJsonValue &value)
{
    if (value.isDouble())
        return int(value.toDouble());
    bool ok = false;
    const int parsed = value.toString().trimmed().toInt(&ok);
    return ok ? std::optional<int>(parsed) : std::nullopt;
}

} // namespace

QString modelSettingsText(const QJsonValue &value)
{
    return value.isString() ? value.toString().trimmed() : QString();
}

ModelOptionItem ModelOptionItem::fromJson(const QJsonObject &json)
{
    ModelOptionItem item;
    item.id = modelSettingsText(json.value(u"id"_s));
    item.label = modelSettingsText(json.value(u"label"_s));
    item.subtitle = modelSettingsText(json.value(u"subtitle"_s));
    item.minPlan = modelSettingsText(json.value(u"minPlan"_s));
    item.unlocked = json.value(u"unlocked"_s) != QJsonValue(false);
    item.isDefault = json.value(u"default"_s).toBool();
    item.selected = json.value(u"selected"_s).toBool();
    item.platform = modelSettingsOptionalInt(json.value(u"platform"_s));
    const QString voiceId = modelSettingsText(json.value(u"voiceId"_s));
    if (!voiceId.isEmpty())
        item.voiceId = voiceId;
    return item;
}

QJsonObject ModelOptionItem::toJson() const
{
    QJsonObject json {{u"id"_s, id},
                      {u"label"_s, label},
                      {u"subtitle"_s, subtitle},
                      {u"minPlan"_s, minPlan},
                      {u"unlocked"_s, unlocked},
                      {u"default"_s, isDefault},
                      {u"selected"_s, selected}};
    if (platform)
        json.insert(u"platform"_s, *platform);
    if (voiceId)
        json.insert(u"voiceId"_s, *voiceId);
    return json;
}

ModelScenarioItem ModelScenarioItem::fromJson(const QJsonObject &json)
{
    ModelScenarioItem item;
    item.key = modelSettingsText(json.value(u"scenario"_s));
    item.label = modelSettingsText(json.value(u"label"_s));
    item.selectedModelId = modelSettingsText(json.value(u"selectedModelId"_s));
    item.selectedModelLabel = modelSettingsText(json.value(u"selectedModelLabel"_s));
    item.options = modelSettingsListFromJson<ModelOptionItem>(json.value(u"options"_s));
    item.frequentModels = modelSettingsListFromJson<ModelOptionItem>(json.value(u"frequentModels"_s));
    item.previewLabel = modelSettingsText(json.value(u"previewLabel"_s));
    const QString previewVoiceId = modelSettingsText(json.value(u"previewVoiceId"_s));
    if (!previewVoiceId.isEmpty())
        item.previewVoice = TtsVoiceSelection {previewVoiceId,
                                               modelSettingsOptionalInt(json.value(u"previewPlatform"_s)).value_or(0)};
    return item;
}

QJsonObject ModelScenarioItem::toJson() const
{
    QJsonObject json {{u"scenario"_s, key},
                      {u"label"_s, label},
                      {u"selectedModelId"_s, selectedModelId},
                      {u"selectedModelLabel"_s, selectedModelLabel},
                      {u"options"_s, modelSettingsListToJson(options)},
                      {u"frequentModels"_s, modelSettingsListToJson(frequentModels)},
                      {u"previewLabel"_s, previewLabel}};
    if (previewVoice) {
        json.insert(u"previewVoiceId"_s, previewVoice->voiceId);
        json.insert(u"previewPlatform"_s, previewVoice->platform);
    }
    return json;
}

QList<ModelOptionItem> ModelScenarioItem::mergedOptions() const
{
    QList<ModelOptionItem> merged = options;
    for (const ModelOptionItem &frequent : frequentModels) {
        const bool known = std::any_of(merged.cbegin(), merged.cend(),
                                       [&](const ModelOptionItem &option) { return option.id == frequent.id; });
        if (!known)
            merged.append(frequent);
    }
    return merged;
}

ModelScenarioItem ModelScenarioItem::copyWithSelection(const QString &modelId, const QString &label) const
{
    ModelScenarioItem copy = *this;
    copy.selectedModelId = modelId;
    copy.selectedModelLabel = label;
    for (ModelOptionItem &option : copy.options)
        option.selected = option.id == modelId;
    for (ModelOptionItem &option : copy.frequentModels)
        option.selected = option.id == modelId;
    return copy;
}

ModelPlanItem ModelPlanItem::fromJson(const QJsonObject &json)
{
    return ModelPlanItem {modelSettingsText(json.value(u"code"_s)), modelSettingsText(json.value(u"label"_s)),
                          modelSettingsText(json.value(u"description"_s)), json.value(u"current"_s).toBool()};
}

QJsonObject ModelPlanItem::toJson() const
{
    return {{u"code"_s, code}, {u"label"_s, label}, {u"description"_s, description}, {u"current"_s, current}};
}

ModelUpgradeSku ModelUpgradeSku::fromJson(const QJsonObject &json)
{
    return ModelUpgradeSku {modelSettingsText(json.value(u"skuCode"_s)), modelSettingsText(json.value(u"label"_s)),
                            modelSettingsText(json.value(u"description"_s))};
}

QJsonObject ModelUpgradeSku::toJson() const
{
    return {{u"skuCode"_s, skuCode}, {u"label"_s, label}, {u"description"_s, description}};
}

ModelSettingsData ModelSettingsData::fromJson(const QJsonObject &json)
{
    ModelSettingsData data;
    data.currentPlan = modelSettingsText(json.value(u"currentPlan"_s));
    data.currentPlanLabel = modelSettingsText(json.value(u"currentPlanLabel"_s));
    data.plansSectionTitle = modelSettingsText(json.value(u"plansSectionTitle"_s));
    data.maxUpgradeAvailable = json.value(u"maxUpgradeAvailable"_s) == QJsonValue(true);
    data.homeSummary = modelSettingsText(json.value(u"homeSummary"_s));
    data.plans = modelSettingsListFromJson<ModelPlanItem>(json.value(u"plans"_s));
    data.scenarios = modelSettingsListFromJson<ModelScenarioItem>(json.value(u"scenarios"_s));
    data.maxUpgradeSkus = modelSettingsListFromJson<ModelUpgradeSku>(json.value(u"maxUpgradeSkus"_s));
    return data;
}

QJsonObject ModelSettingsData::toJson() const
{
    return {{u"currentPlan"_s, currentPlan},
            {u"currentPlanLabel"_s, currentPlanLabel},
            {u"plansSectionTitle"_s, plansSectionTitle},
            {u"maxUpgradeAvailable"_s, maxUpgradeAvailable},
            {u"homeSummary"_s, homeSummary},
            {u"plans"_s, modelSettingsListToJson(plans)},
            {u"scenarios"_s, modelSettingsListToJson(scenarios)},
            {u"maxUpgradeSkus"_s, modelSettingsListToJson(maxUpgradeSkus)}};
}

std::optional<QString> ModelSettingsData::chatSelectedModelId() const
{
    for (const ModelScenarioItem &scenario : scenarios) {
        if (scenario.key != u"chat"_s)
            continue;
        const QString id = scenario.selectedModelId.trimmed();
        return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    }
    return std::nullopt;
}

std::optional<ModelScenarioItem> ModelSettingsData::ttsScenario() const
{
    for (const ModelScenarioItem &scenario : scenarios) {
        if (scenario.key == u"tts"_s)
            return scenario;
    }
    return std::nullopt;
}

std::optional<TtsVoiceSelection> ModelSettingsData::ttsSelectedVoice() const
{
    const std::optional<ModelScenarioItem> tts = ttsScenario();
    if (!tts)
        return std::nullopt;
    const QString selected = tts->selectedModelId.trimmed();
    if (selected.isEmpty())
        return std::nullopt;
    for (const ModelOptionItem &option : tts->mergedOptions()) {
        if (option.id != selected)
            continue;
        const QString voiceId = option.voiceId.value_or(QString()).trimmed();
        if (voiceId.isEmpty())
            return std::nullopt;
        return TtsVoiceSelection {voiceId, option.platform.value_or(0)};
    }
    return std::nullopt;
}

std::optional<TtsVoiceSelection> ModelSettingsData::ttsPreviewVoice() const
{
    const std::optional<ModelScenarioItem> tts = ttsScenario();
    return tts ? tts->ttsPreviewVoice() : std::nullopt;
}

QString ModelSettingsData::ttsPreviewLabel() const
{
    const std::optional<ModelScenarioItem> tts = ttsScenario();
    return tts ? tts->ttsPreviewLabel() : QString();
}

ModelSettingsData ModelSettingsData::copyWithScenarios(QList<ModelScenarioItem> nextScenarios) const
{
    ModelSettingsData copy = *this;
    copy.scenarios = std::move(nextScenarios);
    return copy;
}

} // namespace nolk
