#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <optional>

namespace nolk {

// The backend's replies about calendar connections, external calendars and
// OAuth steps. Texts take any value's text form; a number field that holds
// another kind of value fails the whole reading (none).

enum class CalendarProviderAuthStatus { idle, authorizing, authorized, expired, failed, syncFailed };

struct CalendarProviderAuthStatusX {
    // An error or expiry status wins over the connected flag.
    static CalendarProviderAuthStatus fromApiStatus(const QString &status, bool connected);
};

struct CalendarConnectionItem {
    QString provider;
    QString status = QStringLiteral("DISCONNECTED");
    bool connected = false;
    std::optional<QString> accountEmail;
    qint64 selectedCalendarCount = 0;
    std::optional<QString> subtitle;

    static std::optional<CalendarConnectionItem> fromJson(const QJsonObject &json);
    CalendarProviderAuthStatus uiStatus() const;
};

struct CalendarConnectionsSnapshot {
    QList<CalendarConnectionItem> connections;

    static std::optional<CalendarConnectionsSnapshot> fromJson(const QJsonObject &json);
    // The first row whose provider is exactly `provider`.
    std::optional<CalendarConnectionItem> byProvider(const QString &provider) const;
};

struct ExternalCalendarInfo {
    QString provider;
    QString accountId;
    std::optional<QString> accountEmail;
    QString calendarId;
    QString calendarName; // the calendar id when the reply names none
    std::optional<QString> ownerName;
    std::optional<QString> ownerEmail;
    std::optional<QString> calendarType;
    std::optional<QString> role;
    bool selected = false;
    std::optional<QString> syncStatus;
    std::optional<qint64> lastSyncTime;
    std::optional<QString> lastErrorCode;
    std::optional<QString> lastErrorMessage;

    static std::optional<ExternalCalendarInfo> fromJson(const QJsonObject &json);
    bool hasSyncError() const;
    ExternalCalendarInfo copyWith(bool isSelected) const;
};

struct CalendarOAuthStart {
    QString requestId;
    QString authUrl;
    std::optional<qint64> expiresAt; // ms since the epoch

    static std::optional<CalendarOAuthStart> fromJson(const QJsonObject &json);
};

struct CalendarOAuthResult {
    QString status = QStringLiteral("pending");
    std::optional<QString> email;
    std::optional<QString> errorMessage;

    static CalendarOAuthResult fromJson(const QJsonObject &json);
    bool isSuccess() const;
    bool isFailed() const;
    bool isExpired() const;
};

// The outcome of every sync action: a message key such as
// "__session_expired__" (or the backend's own message) on failure, and what
// the action gives.
struct CalendarSyncActionResult {
    bool success = false;
    std::optional<QString> resMessage;
    QVariant resContent;

    static CalendarSyncActionResult ok(QVariant content = {});
    static CalendarSyncActionResult fail(QString message, QVariant content = {});
};

} // namespace nolk
