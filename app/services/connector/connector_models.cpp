/*
 * Turns the connector service's JSON into value types and answers questions about them. The
 * catalogue is read strictly: a text key of the wrong type fails its object, and readConnectorList
 * passes that failure up until the whole response fails. The session types cannot fail; what they
 * do not find stays empty, for the caller to notice. Where a value has several key spellings,
 * connectorFirstNonEmptyString takes the first usable one, so the order of the candidates is a
 * precedence. Statuses are kept as text and interpreted only when asked about.
 */
#include "app/services/connector/connector_models.h"

#include "app/common/text/json_text_form.h"
#include "app/generated/l10n/l10n.h"

#include <QtCore/QJsonArray>

using namespace Qt::StringLiterals;

namespace nolk {

ConnectorApiException ConnectorApiException::cancellation()
{
    return {S::current().chatCancelled(), true};
}

namespace {

// String keys of the catalogue: trimmed when present, empty when missing or
// null, and a failure of the whole answer when one holds another type.
bool readConnectorTexts(const QJsonObject &json, std::initializer_list<std::pair<QStringView, QString *>> keys,
                        QString &error)
{
    // Targets are filled as the keys are read, so a failure on a later key leaves the earlier ones
    // written; callers return the error and drop the half-read object.
    for (const auto &[key, target] : keys) {
        const QJsonValue value = json.value(key);
        if (value.isUndefined() || value.isNull()) {
            target->clear();
            continue;
        }
        if (!value.isString()) {
            error = u"malformed connector catalogue: "_s + key + u" is not a string"_s;
            return false;
        }
        *target = value.toString().trimmed();
    }
    return true;
}

// Anything but an array gives an empty list, and elements that are not objects are skipped. The
// first object that fails to parse ends the list with its error: an array of a good object, 5 and
// an object whose code is 1 fails at the third element, and the good one is lost too.
template<typename T>
Result<QList<T>, ConnectorApiException> readConnectorList(const QJsonValue &value)
{
    QList<T> items;
    if (!value.isArray())
        return items;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isObject())
            continue;
        Result<T, ConnectorApiException> item = T::fromJson(element.toObject());
        if (!item)
            return item.error();
        items.append(std::move(item).value());
    }
    return items;
}

// A missing or non-object connection gives an empty object, whose lookups are undefined and so get
// passed over as candidates.
QJsonObject connectorNestedConnection(const QJsonObject &json)
{
    return json.value(u"connection").toObject();
}

} // namespace

std::optional<QString> connectorFirstNonEmptyString(std::initializer_list<QJsonValue> candidates)
{
    for (const QJsonValue &candidate : candidates) {
        if (candidate.isNull() || candidate.isUndefined())
            continue;
        // The word "null" sent as text is passed over like a real null, so a later candidate can
        // still supply the value: "Null", "  " and " 42 " together give "42".
        const QString text = jsonTextOrEmpty(candidate).trimmed();
        if (!text.isEmpty() && text.compare(u"null"_s, Qt::CaseInsensitive) != 0)
            return text;
    }
    return std::nullopt;
}

Result<ConnectorPermission, ConnectorApiException> ConnectorPermission::fromJson(const QJsonObject &json)
{
    ConnectorPermission permission;
    QString error;
    // A parse error sets only the message; cancelled stays false, so callers do not mistake it for
    // a cancelled request.
    if (!readConnectorTexts(json,
                            {{u"code", &permission.code},
                             {u"display_name", &permission.displayName},
                             {u"description", &permission.description},
                             {u"access", &permission.access}},
                            error))
        return ConnectorApiException {error};
    return permission;
}

Result<ConnectorSkill, ConnectorApiException> ConnectorSkill::fromJson(const QJsonObject &json)
{
    ConnectorSkill skill;
    QString error;
    if (!readConnectorTexts(
            json, {{u"code", &skill.code}, {u"display_name", &skill.displayName}, {u"description", &skill.description}},
            error))
        return ConnectorApiException {error};
    return skill;
}

Result<ConnectorApp, ConnectorApiException> ConnectorApp::fromJson(const QJsonObject &json)
{
    ConnectorApp app;
    QString error;
    if (!readConnectorTexts(json,
                            {{u"code", &app.code},
                             {u"provider", &app.provider},
                             {u"display_name", &app.displayName},
                             {u"description", &app.description},
                             {u"icon_url", &app.iconUrl}},
                            error))
        return ConnectorApiException {error};
    Result<QList<ConnectorPermission>, ConnectorApiException> permissions
        = readConnectorList<ConnectorPermission>(json.value(u"permissions"));
    if (!permissions)
        return permissions.error();
    Result<QList<ConnectorSkill>, ConnectorApiException> skills
        = readConnectorList<ConnectorSkill>(json.value(u"skills"));
    if (!skills)
        return skills.error();
    app.permissions = std::move(permissions).value();
    app.skills = std::move(skills).value();

    // The nested connection only ever stands in for a top-level key of the same meaning.
    const QJsonObject connection = connectorNestedConnection(json);
    // A blank top-level status does not block the nested one: "" above and "connected" in the
    // connection gives "connected".
    app.status = connectorFirstNonEmptyString({json.value(u"status"), connection.value(u"status")});
    // The three top-level spellings come before the nested ones, so a top-level account_id wins
    // over the connection's provider_account_id.
    app.accountId
        = connectorFirstNonEmptyString({json.value(u"provider_account_id"), json.value(u"providerAccountId"),
                                        json.value(u"account_id"), connection.value(u"provider_account_id"),
                                        connection.value(u"providerAccountId"), connection.value(u"account_id")});
    // The email and label keys are read from the connection only, as the last choices, email
    // first.
    app.accountLabel = connectorFirstNonEmptyString(
        {json.value(u"account_label"), json.value(u"accountLabel"), connection.value(u"account_label"),
         connection.value(u"accountLabel"), connection.value(u"email"), connection.value(u"label")});
    return app;
}

// A missing or unknown status reads as disconnected, so a status word added on the server does not
// count as a connection until it is listed here. Case and outer spaces do not matter: " Partial "
// is partial.
ConnectorConnectionStatus ConnectorApp::connectionStatus() const
{
    const QString normalized = status.value_or(QString()).trimmed().toLower();
    if (normalized == u"connected"_s)
        return ConnectorConnectionStatus::connected;
    if (normalized == u"partial"_s)
        return ConnectorConnectionStatus::partial;
    if (normalized == u"action_required"_s)
        return ConnectorConnectionStatus::actionRequired;
    return ConnectorConnectionStatus::disconnected;
}

// Partial counts as connected here but not in isFullyConnected(), so a partial app answers true to
// both isConnected() and needsAuthorization().
bool ConnectorApp::isConnected() const
{
    const ConnectorConnectionStatus current = connectionStatus();
    return current == ConnectorConnectionStatus::connected || current == ConnectorConnectionStatus::partial;
}

ConnectorApp ConnectorApp::copyWith(const QString &nextStatus, const std::optional<QString> &nextAccountId) const
{
    ConnectorApp copy = *this;
    copy.status = nextStatus;
    // Since no value means "keep", this cannot be used to clear an account.
    if (nextAccountId)
        copy.accountId = nextAccountId;
    return copy;
}

ConnectorApp ConnectorApp::copyWithConnected(const std::optional<QString> &nextAccountId) const
{
    return copyWith(u"connected"_s, nextAccountId);
}

ConnectorApp ConnectorApp::copyWithPartial(const std::optional<QString> &nextAccountId) const
{
    return copyWith(u"partial"_s, nextAccountId);
}

Result<ConnectorAppsResponse, ConnectorApiException> ConnectorAppsResponse::fromJson(const QJsonObject &json)
{
    Result<QList<ConnectorApp>, ConnectorApiException> apps = readConnectorList<ConnectorApp>(json.value(u"apps"));
    if (!apps)
        return apps.error();
    ConnectorAppsResponse response;
    // The codes are already trimmed, so a code of spaces is dropped like a missing one. The rest
    // keep the server's order, and repeated codes are not merged.
    for (ConnectorApp &app : apps.value()) {
        if (!app.code.isEmpty())
            response.apps.append(std::move(app));
    }
    return response;
}

// An answer with none of these keys still gives an object, with empty strings; callers cannot tell
// from the type that the id or the address was missing.
ConnectorOAuthSessionStart ConnectorOAuthSessionStart::fromJson(const QJsonObject &json)
{
    return {.sessionId = connectorFirstNonEmptyString(
                             {json.value(u"connect_session_id"), json.value(u"session_id"), json.value(u"id")})
                             .value_or(QString()),
            .authorizationUrl
            = connectorFirstNonEmptyString({json.value(u"authorization_url"), json.value(u"authorize_url"),
                                            json.value(u"auth_url"), json.value(u"url")})
                  .value_or(QString())};
}

ConnectorOAuthNextAction ConnectorOAuthNextAction::fromJson(const QJsonObject &json)
{
    return {.type = connectorFirstNonEmptyString({json.value(u"type"), json.value(u"Type")}).value_or(QString())};
}

bool ConnectorOAuthNextAction::isApproveAllPermissions() const
{
    return type.trimmed().toUpper() == u"APPROVE_ALL_PERMISSIONS"_s;
}

// A status under neither key becomes an empty string, which is neither succeeded nor failed, so
// polling goes on.
ConnectorOAuthSessionStatus ConnectorOAuthSessionStatus::fromJson(const QJsonObject &json)
{
    ConnectorOAuthSessionStatus status;
    status.status = connectorFirstNonEmptyString({json.value(u"status"), json.value(u"state")}).value_or(QString());
    status.accountId
        = connectorFirstNonEmptyString({json.value(u"account_id"), json.value(u"AccountId"),
                                        json.value(u"provider_account_id"), json.value(u"providerAccountId")});
    // The second spelling is tried only when the first is missing or null. A next_action that
    // holds, say, a string is not replaced by nextAction, and the field stays unset.
    QJsonValue next = json.value(u"next_action");
    if (next.isUndefined() || next.isNull())
        next = json.value(u"nextAction");
    if (next.isObject())
        status.nextAction = ConnectorOAuthNextAction::fromJson(next.toObject());
    return status;
}

// Whole words are compared after trimming and lowering, so " Completed " matches. A word in none
// of the lists of these three methods, such as "pending", leaves the session unsettled.
bool ConnectorOAuthSessionStatus::isSucceeded() const
{
    static const QStringList succeeded {u"succeeded"_s, u"success"_s, u"completed"_s, u"connected"_s, u"authorized"_s};
    return succeeded.contains(status.trimmed().toLower());
}

bool ConnectorOAuthSessionStatus::isExpired() const
{
    static const QStringList expired {u"expired"_s, u"session_expired"_s, u"timeout"_s};
    return expired.contains(status.trimmed().toLower());
}

// Includes the expired statuses, so a caller that treats expiry differently has to ask isExpired()
// as well.
bool ConnectorOAuthSessionStatus::isFailed() const
{
    static const QStringList failed {u"failed"_s, u"error"_s, u"cancelled"_s, u"canceled"_s};
    return isExpired() || failed.contains(status.trimmed().toLower());
}

} // namespace nolk
