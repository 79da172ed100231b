/*
 * Builds the chat model menu from the settings' "chat" scenario and picks the model to preselect.
 * The options are copied and sorted by plan rank, then the preselected id is sought in three
 * steps: the scenario's selected id, an option flagged as selected, and an option named by the
 * home summary. A later step runs only while the id is still empty. The JSON forms serve both
 * output and comparison.
 */
#include "app/models/chat/chat_model_catalog.h"

#include "app/models/model_settings_models.h"
#include "app/models/shared_model_json.h"

#include <QtCore/QJsonArray>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

QJsonArray chatModelOptionsJson(const QList<ChatModelOption> &options)
{
    QJsonArray list;
    for (const ChatModelOption &option : options)
        list.append(option.toJson());
    return list;
}

} // namespace

ChatModelOption ChatModelOption::fromScenarioOption(const ModelOptionItem &option)
{
    // The label fills both name fields, so headerLabel gives the label, or the model id when the
    // label is empty.
    return ChatModelOption {option.id, option.label, option.label, option.subtitle, option.minPlan, option.unlocked};
}

QJsonObject ChatModelOption::toJson() const
{
    return {{u"model"_s, model},           {u"label"_s, label},
            {u"shortLabel"_s, shortLabel}, {u"description"_s, description},
            {u"minPlan"_s, minPlan},       {u"unlocked"_s, unlocked}};
}

QString ChatModelOption::displayLabel() const
{
    return label.isEmpty() ? model : label;
}

QString ChatModelOption::headerLabel() const
{
    return shortLabel.isEmpty() ? displayLabel() : shortLabel;
}

int chatModelPlanRank(const QString &plan)
{
    // Case and outer spaces do not matter: " pro " ranks 2.
    const QString code = plan.trimmed().toUpper();
    if (code.isEmpty() || code == u"FREE"_s)
        return 0;
    if (code == u"PLUS"_s)
        return 1;
    if (code == u"PRO"_s)
        return 2;
    if (code == u"MAX"_s)
        return 3;
    return 4;
}

ChatModelCatalog ChatModelCatalog::fromModelSettingsData(const ModelSettingsData &settings)
{
    const auto chat = std::find_if(settings.scenarios.cbegin(), settings.scenarios.cend(),
                                   [](const ModelScenarioItem &scenario) { return scenario.key == u"chat"_s; });
    QList<ModelOptionItem> options = chat != settings.scenarios.cend() ? chat->options : QList<ModelOptionItem>();
    // The sort must be stable to keep the server's order within a rank: PRO, FREE x, FREE y
    // becomes x, y, PRO.
    std::stable_sort(options.begin(), options.end(), [](const ModelOptionItem &a, const ModelOptionItem &b) {
        return chatModelPlanRank(a.minPlan) < chatModelPlanRank(b.minPlan);
    });

    ChatModelCatalog catalog;
    if (chat != settings.scenarios.cend())
        catalog.modelToUse = chat->selectedModelId.trimmed();
    if (catalog.modelToUse.isEmpty()) {
        // The search runs over the sorted copy, so of two flagged options the one with the lower
        // plan wins.
        const auto flagged
            = std::find_if(options.cbegin(), options.cend(), [](const ModelOptionItem &o) { return o.selected; });
        if (flagged != options.cend())
            catalog.modelToUse = flagged->id;
    }
    const QString homeSummary = settings.homeSummary.trimmed();
    // Without the check for an empty summary, an option with an empty label would match it.
    if (catalog.modelToUse.isEmpty() && !homeSummary.isEmpty()) {
        const auto named = std::find_if(options.cbegin(), options.cend(), [&](const ModelOptionItem &o) {
            return o.label == homeSummary || o.id == homeSummary;
        });
        if (named != options.cend())
            catalog.modelToUse = named->id;
    }
    for (const ModelOptionItem &option : options) {
        // An option without an id could not be requested, so it stays out of the menu.
        if (!option.id.isEmpty())
            catalog.modelList.append(ChatModelOption::fromScenarioOption(option));
    }
    return catalog;
}

QJsonObject ChatModelCatalog::toJson() const
{
    return {{u"modelToUse"_s, modelToUse}, {u"modelList"_s, chatModelOptionsJson(modelList)}};
}

bool chatModelCatalogEquals(const std::optional<ChatModelCatalog> &previous, const ChatModelCatalog &next)
{
    if (!previous || previous->modelToUse != next.modelToUse)
        return false;
    // Only fields that toJson writes take part, so a new option field must be added there to count
    // as a change.
    return deepJsonEquals(chatModelOptionsJson(previous->modelList), chatModelOptionsJson(next.modelList));
}

} // namespace nolk
