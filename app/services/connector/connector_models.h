#pragma once

#include "app/models/connector_connection_status.h"
#include "runtime/async/result.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <initializer_list>
#include <optional>

namespace nolk {

// A failure of the connector client; screens show `message` as it stands.
struct ConnectorApiException {
    QString message;
    // A request cancelled through its token, or by the client: callers tell
    // it by this, not by its text, which is the user's language.
    bool cancelled = false;

    static ConnectorApiException cancellation();
    bool isCancellation() const { return cancelled; }

    friend bool operator==(const ConnectorApiException &, const ConnectorApiException &) = default;
};

// A permission the app asks for; no screen shows it.
struct ConnectorPermission {
    QString code;
    QString displayName;
    QString description;
    QString access;

    // Fails on a present key that is not a string.
    static Result<ConnectorPermission, ConnectorApiException> fromJson(const QJsonObject &json);
    friend bool operator==(const ConnectorPermission &, const ConnectorPermission &) = default;
};

struct ConnectorSkill {
    QString code;
    QString displayName;
    QString description;

    // Fails on a present key that is not a string.
    static Result<ConnectorSkill, ConnectorApiException> fromJson(const QJsonObject &json);
    friend bool operator==(const ConnectorSkill &, const ConnectorSkill &) = default;
};

// One entry of the connector catalogue.
struct ConnectorApp {
    QString code; // the app's identifier, its key in every lookup
    QString provider; // the OAuth provider family it authorises through
    QString displayName;
    QString description;
    QString iconUrl;
    QList<ConnectorPermission> permissions;
    QList<ConnectorSkill> skills;
    std::optional<QString> status;
    std::optional<QString> accountId;
    std::optional<QString> accountLabel;

    // Fails when one of the text keys holds something other than a string.
    static Result<ConnectorApp, ConnectorApiException> fromJson(const QJsonObject &json);

    ConnectorConnectionStatus connectionStatus() const;
    bool isConnected() const;
    bool isFullyConnected() const { return connectionStatus() == ConnectorConnectionStatus::connected; }
    bool needsAuthorization() const { return !isFullyConnected(); }

    // The account is kept unless one is given.
    ConnectorApp copyWith(const QString &nextStatus, const std::optional<QString> &nextAccountId = std::nullopt) const;
    ConnectorApp copyWithConnected(const std::optional<QString> &nextAccountId) const;
    ConnectorApp copyWithPartial(const std::optional<QString> &nextAccountId) const;

    friend bool operator==(const ConnectorApp &, const ConnectorApp &) = default;
};

struct ConnectorAppsResponse {
    QList<ConnectorApp> apps;

    // Map elements of "apps" become apps, those without a code are dropped;
    // no list gives an empty catalogue. An app that does not parse fails it all.
    static Result<ConnectorAppsResponse, ConnectorApiException> fromJson(const QJsonObject &json);
};

struct ConnectorOAuthSessionStart {
    QString sessionId;
    QString authorizationUrl;

    static ConnectorOAuthSessionStart fromJson(const QJsonObject &json);
};

struct ConnectorOAuthNextAction {
    QString type;

    static ConnectorOAuthNextAction fromJson(const QJsonObject &json);
    bool isApproveAllPermissions() const;
};

// One answer of a session's status poll.
struct ConnectorOAuthSessionStatus {
    QString status;
    std::optional<QString> accountId;
    std::optional<ConnectorOAuthNextAction> nextAction;

    static ConnectorOAuthSessionStatus fromJson(const QJsonObject &json);
    bool isSucceeded() const;
    bool isExpired() const;
    bool isFailed() const;
};

// The first candidate that reads as a non-blank text other than "null" in any
// letter case, trimmed; numbers count. None when no candidate qualifies.
std::optional<QString> connectorFirstNonEmptyString(std::initializer_list<QJsonValue> candidates);

} // namespace nolk
