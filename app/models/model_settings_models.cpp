/*
 * Reads the model settings from JSON, writes them back and answers which chat model or read-aloud
 * voice is in use. ModelSettingsData::fromJson builds the plans, upgrade offers and scenarios;
 * each scenario merges its three option lists into one and then works out the label to show. The
 * voice questions find the scenario keyed "tts" and search its options or frequent models. Parsing
 * is lenient: a value of the wrong type becomes an empty or default one, and list entries that are
 * not objects are skipped. Selections and scenarios are changed on copies.
 */
#include "app/models/model_settings_models.h"

#include <QtCore/QHash>
#include <QtCore/QJsonArray>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// toArray() gives an empty array for a value that is not one, so a missing or mistyped list ends
// as an empty list and not as an error.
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

// Elements that are objects, as options; those without an id are dropped.
QList<ModelOptionItem> modelSettingsOptionList(const QJsonValue &value)
{
    QList<ModelOptionItem> items;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isObject())
            continue;
        ModelOptionItem item = ModelOptionItem::fromJson(element.toObject());
        if (!item.id.isEmpty())
            items.append(std::move(item));
    }
    return items;
}

// Takes a number or a text holding a whole number: 3 and " 3 " both give 3, while "3.5", null or a
// boolean gives none. A fractional JSON number is cut towards zero, so 2.9 becomes 2.
std::optional<int> modelSettingsOptionalInt(const QJsonValue &value)
{
    if (value.isDouble())
        return int(value.toDouble());
    bool ok = false;
    const int parsed = value.toString().trimmed().toInt(&ok);
    return ok ? std::optional<int>(parsed) : std::nullopt;
}

} // namespace

size_t qHash(const TtsVoiceSelection &selection, size_t seed) noexcept
{
    // Hashes the same two fields that operator== compares, so equal selections hash alike, as
    // QHash requires. A field added to the struct can be left out here, but one that is not
    // compared must not be hashed.
    return qHashMulti(seed, selection.voiceId, selection.platform);
}

QString modelSettingsText(const QJsonValue &value)
{
    return value.isString() ? value.toString().trimmed() : QString();
}

ModelOptionItem ModelOptionItem::fromJson(const QJsonObject &json)
{
    ModelOptionItem item;
    item.id = modelSettingsText(json.value(u"id"_s));
    item.label = modelSettingsText(json.value(u"label"_s));
    const QJsonValue subtitle = json.value(u"subtitle"_s);
    // The description stands in only when the subtitle is missing or null. A subtitle that is
    // present but empty, or not a text, gives "" without looking at the description.
    item.subtitle
        = modelSettingsText(subtitle.isNull() || subtitle.isUndefined() ? json.value(u"description"_s) : subtitle);
    item.minPlan = modelSettingsText(json.value(u"minPlan"_s));
    // Comparing with a JSON boolean keeps the type strict: a missing value, 0 or "false" leaves
    // the option unlocked. The two flags below likewise need a real true, so 1 or "true" does not
    // set them.
    item.unlocked = json.value(u"unlocked"_s) != QJsonValue(false);
    item.defaultOption = json.value(u"defaultOption"_s) == QJsonValue(true);
    item.selected = json.value(u"selected"_s) == QJsonValue(true);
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
                      {u"defaultOption"_s, defaultOption},
                      {u"selected"_s, selected}};
    // The two optional values are left out when unset, and fromJson reads a missing key back as
    // none.
    if (platform)
        json.insert(u"platform"_s, *platform);
    if (voiceId)
        json.insert(u"voiceId"_s, *voiceId);
    return json;
}

// Walks the lists in the order given, so on a conflict the earlier list wins. For example, an
// option "a" without a label followed by an "a" labelled "A" and selected gives one option,
// labelled "A" and selected. Had the first "a" come with both label and subtitle, the later one
// would be passed over, its selected flag included.
QList<ModelOptionItem> mergeModelOptions(const QList<QList<ModelOptionItem>> &lists)
{
    // A hash from id to place and the options in order: linear in the options.
    QHash<QString, qsizetype> placeOf;
    QList<ModelOptionItem> merged;
    for (const QList<ModelOptionItem> &list : lists) {
        for (const ModelOptionItem &incoming : list) {
            if (incoming.id.isEmpty())
                continue;
            const auto known = placeOf.constFind(incoming.id);
            if (known == placeOf.cend()) {
                // The size before the append is the index the new option is about to get, so this
                // line must come first.
                placeOf.insert(incoming.id, merged.size());
                merged.append(incoming);
                continue;
            }
            // The reference stays valid for the rest of this pass because nothing is appended to
            // `merged` after it is taken.
            ModelOptionItem &existing = merged[*known];
            const bool fillsLabel = existing.label.isEmpty() && !incoming.label.isEmpty();
            const bool fillsSubtitle = existing.subtitle.isEmpty() && !incoming.subtitle.isEmpty();
            if (!fillsLabel && !fillsSubtitle)
                continue;
            if (fillsLabel)
                existing.label = incoming.label;
            if (fillsSubtitle)
                existing.subtitle = incoming.subtitle;
            // Reached only when a label or subtitle was filled. The plan, platform and voice fill
            // gaps, the two flags can turn on but not off, and `unlocked` keeps the first option's
            // value.
            if (existing.minPlan.isEmpty())
                existing.minPlan = incoming.minPlan;
            existing.defaultOption = existing.defaultOption || incoming.defaultOption;
            existing.selected = existing.selected || incoming.selected;
            if (!existing.platform)
                existing.platform = incoming.platform;
            if (!existing.voiceId)
                existing.voiceId = incoming.voiceId;
        }
    }
    return merged;
}

ModelScenarioItem ModelScenarioItem::fromJson(const QJsonObject &json)
{
    ModelScenarioItem item;
    item.key = modelSettingsText(json.value(u"key"_s));
    item.label = modelSettingsText(json.value(u"label"_s));
    item.categoryLabel = modelSettingsText(json.value(u"categoryLabel"_s));
    item.selectedModelId = modelSettingsText(json.value(u"selectedModelId"_s));
    // The order of the steps matters: the frequent models are read before the merge that takes
    // them in, and the merge comes before the label lookups that search its result.
    item.frequentModels = modelSettingsOptionList(json.value(u"frequentModels"_s));
    // "options" keeps an option without an id until the merge skips it, like the others.
    item.options = mergeModelOptions({modelSettingsListFromJson<ModelOptionItem>(json.value(u"options"_s)),
                                      item.frequentModels, modelSettingsOptionList(json.value(u"otherModels"_s))});
    item.selectedLabel = modelSettingsText(json.value(u"selectedLabel"_s));
    // The options are unique by id after the merge, so at most one can match the selected model.
    if (item.selectedLabel.isEmpty() && !item.selectedModelId.isEmpty()) {
        const auto selected = std::find_if(item.options.cbegin(), item.options.cend(),
                                           [&](const ModelOptionItem &o) { return o.id == item.selectedModelId; });
        if (selected != item.options.cend())
            item.selectedLabel = selected->label;
    }
    // Tested again instead of being an else branch, because the selected id may match no option or
    // match one with an empty label. Both cases, like having no selection, fall through to the
    // first option flagged as default. Without such an option the label stays empty.
    if (item.selectedLabel.isEmpty()) {
        const auto fallback = std::find_if(item.options.cbegin(), item.options.cend(),
                                           [](const ModelOptionItem &o) { return o.defaultOption; });
        if (fallback != item.options.cend())
            item.selectedLabel = fallback->label;
    }
    return item;
}

// There is no "otherModels" key in the output because those options are already part of the merged
// list.
QJsonObject ModelScenarioItem::toJson() const
{
    return {{u"key"_s, key},
            {u"label"_s, label},
            {u"categoryLabel"_s, categoryLabel},
            {u"selectedModelId"_s, selectedModelId},
            {u"selectedLabel"_s, selectedLabel},
            {u"frequentModels"_s, modelSettingsListToJson(frequentModels)},
            {u"options"_s, modelSettingsListToJson(options)}};
}

std::optional<ModelOptionItem> ModelScenarioItem::pickedFrequentModel() const
{
    if (frequentModels.isEmpty())
        return std::nullopt;
    // When several models are flagged as selected, the first in list order wins.
    const auto selected = std::find_if(frequentModels.cbegin(), frequentModels.cend(),
                                       [](const ModelOptionItem &option) { return option.selected; });
    return selected != frequentModels.cend() ? *selected : frequentModels.first();
}

// Tries the picked model's own platform, then that of the first merged option with the same
// trimmed voice id, then 0. A picked voice "v1" without a platform and an option with voice "v1"
// on platform 2 give {"v1", 2}. When the picked model has no voice the answer is none; the other
// frequent models are not tried.
std::optional<TtsVoiceSelection> ModelScenarioItem::ttsPreviewVoice() const
{
    if (key != u"tts"_s)
        return std::nullopt;
    const std::optional<ModelOptionItem> picked = pickedFrequentModel();
    const QString voiceId = picked ? picked->voiceId.value_or(QString()).trimmed() : QString();
    if (voiceId.isEmpty())
        return std::nullopt;
    // `picked` holds a value here: without one the voice id would be empty and the method would
    // have returned above.
    if (picked->platform)
        return TtsVoiceSelection {voiceId, *picked->platform};
    for (const ModelOptionItem &option : options) {
        if (option.platform && option.voiceId.value_or(QString()).trimmed() == voiceId)
            return TtsVoiceSelection {voiceId, *option.platform};
    }
    return TtsVoiceSelection {voiceId, 0};
}

// Shares its pick with ttsPreviewVoice(), so label and voice belong to the same model. A label can
// come back even when that model has no voice.
QString ModelScenarioItem::ttsPreviewLabel() const
{
    if (key != u"tts"_s)
        return QString();
    const std::optional<ModelOptionItem> picked = pickedFrequentModel();
    return picked ? picked->label : QString();
}

// The id and label are taken as given; an id that no option carries leaves all options unselected.
// Both lists must be re-marked along with selectedModelId, because the preview voice goes by the
// flags of the frequent models while ttsSelectedVoice() goes by the id.
ModelScenarioItem ModelScenarioItem::copyWithSelection(const QString &modelId, const QString &label) const
{
    ModelScenarioItem copy = *this;
    copy.selectedModelId = modelId;
    copy.selectedLabel = label;
    for (ModelOptionItem &option : copy.options)
        option.selected = option.id == modelId;
    for (ModelOptionItem &option : copy.frequentModels)
        option.selected = option.id == modelId;
    return copy;
}

ModelPlanItem ModelPlanItem::fromJson(const QJsonObject &json)
{
    // The aggregate is filled by position, so the order must follow the struct's members; swapping
    // two texts would still compile. toBool() gives false for a missing or non-boolean value.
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

// The first scenario keyed "chat" decides. A blank id there gives none, and later scenarios are
// not consulted.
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

// Returns a copy, which stays usable after this object is gone. The other read-aloud methods of
// this struct go through here, so they agree on the first scenario keyed "tts".
std::optional<ModelScenarioItem> ModelSettingsData::ttsScenario() const
{
    for (const ModelScenarioItem &scenario : scenarios) {
        if (scenario.key == u"tts"_s)
            return scenario;
    }
    return std::nullopt;
}

// Goes from the selected model id to its option and from there to the option's voice. Unlike
// ttsPreviewVoice() it ignores the frequent models, and a missing platform becomes 0 without a
// search among the other options.
std::optional<TtsVoiceSelection> ModelSettingsData::ttsSelectedVoice() const
{
    const std::optional<ModelScenarioItem> tts = ttsScenario();
    if (!tts)
        return std::nullopt;
    const QString selected = tts->selectedModelId.trimmed();
    if (selected.isEmpty())
        return std::nullopt;
    for (const ModelOptionItem &option : tts->options) {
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

// The list is taken by value and moved in, so a caller that passes a temporary pays for no extra
// copy.
ModelSettingsData ModelSettingsData::copyWithScenarios(QList<ModelScenarioItem> nextScenarios) const
{
    ModelSettingsData copy = *this;
    copy.scenarios = std::move(nextScenarios);
    return copy;
}

} // namespace nolk
