#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace nolk {

struct ModelOptionItem;
struct ModelSettingsData;

// One entry of the chat composer's model menu.
struct ChatModelOption {
    QString model; // the id sent with a chat request
    QString label;
    QString shortLabel;
    QString description;
    QString minPlan; // "FREE", "PLUS", "PRO", "MAX" or empty
    bool unlocked = false;

    static ChatModelOption fromScenarioOption(const ModelOptionItem &option);
    QJsonObject toJson() const;
    // The label, else the model id.
    QString displayLabel() const;
    // The short label, else the display label; what the chat header shows.
    QString headerLabel() const;

    friend bool operator==(const ChatModelOption &, const ChatModelOption &) = default;
};

// The chat model menu in order, and the model to preselect.
struct ChatModelCatalog {
    QString modelToUse; // empty when none could be determined
    QList<ChatModelOption> modelList;

    // From the "chat" scenario: free models first, then Plus, Pro, Max, then
    // unknown plans, each group in the server's order.
    static ChatModelCatalog fromModelSettingsData(const ModelSettingsData &settings);
    QJsonObject toJson() const;

    friend bool operator==(const ChatModelCatalog &, const ChatModelCatalog &) = default;
};

// The order of a plan code: FREE and empty 0, PLUS 1, PRO 2, MAX 3, others 4.
int chatModelPlanRank(const QString &plan);

// False when there is no previous catalogue, the model to use differs, or the
// options' JSON forms differ in anything (an unlocked flag included).
bool chatModelCatalogEquals(const std::optional<ChatModelCatalog> &previous, const ChatModelCatalog &next);

} // namespace nolk
