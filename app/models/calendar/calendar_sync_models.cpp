/*
 * Reads the calendar backend's JSON replies into plain records and interprets their status words.
 * The fromJson readers share the small helpers at the top: texts go through the common text form,
 * flags need a real boolean true, and a number of the wrong kind makes the reader return none.
 * That failure travels upwards, so one bad connection row fails its whole snapshot. Status texts
 * are stored as received and are normalised only when a method such as uiStatus or hasSyncError
 * asks.
 */
#include "app/models/calendar/calendar_sync_models.h"

#include "app/common/text/json_text_form.h"
#include "app/models/calendar/system_calendar_sync_models.h"

#include <QtCore/QJsonArray>

#include <algorithm>
#include <initializer_list>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// A number truncated, none when absent; false when the value is of another kind.
bool syncModelNumber(const QJsonObject &json, QLatin1StringView key, std::optional<qint64> &out)
{
    // syncJsonInteger only ever sets this flag, so it has to start out false; an absent number
    // leaves out empty and still counts as success.
    bool failed = false;
    out = syncJsonInteger(json.value(key), failed);
    return !failed;
}

std::optional<QString> syncModelOptionalText(const QJsonObject &json, QLatin1StringView key)
{
    return jsonTextForm(json.value(key));
}

QString syncModelText(const QJsonObject &json, QLatin1StringView key)
{
    return jsonTextOrEmpty(json.value(key));
}

bool syncModelIsTrue(const QJsonObject &json, QLatin1StringView key)
{
    // Comparing with a JSON true keeps the text "true" and the number 1 from counting as set.
    return json.value(key) == QJsonValue(true);
}

bool syncModelIsNonBlank(const std::optional<QString> &value)
{
    return value && !value->trimmed().isEmpty();
}

} // namespace

// Maps the backend's many spellings to one state, ignoring case and outer spaces. The connected
// flag is looked at only after the error and in-progress words, so "expired" with connected true
// gives expired, while an unlisted word such as "DISCONNECTED" with connected true gives
// authorized.
CalendarProviderAuthStatus CalendarProviderAuthStatusX::fromApiStatus(const QString &status, bool connected)
{
    const QString token = status.trimmed().toUpper();
    const auto is = [&token](std::initializer_list<QLatin1StringView> names) {
        return std::find(names.begin(), names.end(), token) != names.end();
    };
    if (is({"EXPIRED"_L1, "TOKEN_EXPIRED"_L1}))
        return CalendarProviderAuthStatus::expired;
    if (is({"FAILED"_L1, "FAIL"_L1, "ERROR"_L1, "AUTH_FAILED"_L1}))
        return CalendarProviderAuthStatus::failed;
    if (is({"AUTHORIZING"_L1, "PENDING"_L1, "PROCESSING"_L1}))
        return CalendarProviderAuthStatus::authorizing;
    if (is({"SYNC_FAILED"_L1, "SYNCFAILED"_L1}))
        return CalendarProviderAuthStatus::syncFailed;
    if (connected || is({"READY"_L1, "SUCCESS"_L1, "SUCCEEDED"_L1, "CONNECTED"_L1, "AUTHORIZED"_L1}))
        return CalendarProviderAuthStatus::authorized;
    // Unknown or empty words without the connected flag end here.
    return CalendarProviderAuthStatus::idle;
}

std::optional<CalendarConnectionItem> CalendarConnectionItem::fromJson(const QJsonObject &json)
{
    CalendarConnectionItem item;
    item.provider = syncModelText(json, "provider"_L1);
    // Assigned only when there is a text, so that otherwise the member's default "DISCONNECTED"
    // stays.
    if (const std::optional<QString> status = syncModelOptionalText(json, "status"_L1))
        item.status = *status;
    item.connected = syncModelIsTrue(json, "connected"_L1);
    item.accountEmail = syncModelOptionalText(json, "accountEmail"_L1);
    std::optional<qint64> count;
    // A null or missing count is fine and becomes 0 below; a count sent as the text "3" fails the
    // whole item.
    if (!syncModelNumber(json, "selectedCalendarCount"_L1, count))
        return std::nullopt;
    item.selectedCalendarCount = count.value_or(0);
    item.subtitle = syncModelOptionalText(json, "subtitle"_L1);
    return item;
}

CalendarProviderAuthStatus CalendarConnectionItem::uiStatus() const
{
    return CalendarProviderAuthStatusX::fromApiStatus(status, connected);
}

std::optional<CalendarConnectionsSnapshot> CalendarConnectionsSnapshot::fromJson(const QJsonObject &json)
{
    // A reply without a connections array gives an empty snapshot, not a failure.
    CalendarConnectionsSnapshot snapshot;
    const QJsonValue connections = json.value("connections"_L1);
    if (!connections.isArray())
        return snapshot;
    for (const QJsonValue &row : connections.toArray()) {
        // Rows that are not objects are skipped, but an object that cannot be read discards the
        // rows already collected as well.
        if (!row.isObject())
            continue;
        std::optional<CalendarConnectionItem> item = CalendarConnectionItem::fromJson(row.toObject());
        if (!item)
            return std::nullopt;
        snapshot.connections.append(std::move(*item));
    }
    return snapshot;
}

std::optional<CalendarConnectionItem> CalendarConnectionsSnapshot::byProvider(const QString &provider) const
{
    // The comparison is case-sensitive, and with duplicate providers the earlier row wins.
    for (const CalendarConnectionItem &item : connections) {
        if (item.provider == provider)
            return item;
    }
    return std::nullopt;
}

std::optional<ExternalCalendarInfo> ExternalCalendarInfo::fromJson(const QJsonObject &json)
{
    ExternalCalendarInfo info;
    info.provider = syncModelText(json, "provider"_L1);
    info.accountId = syncModelText(json, "accountId"_L1);
    info.accountEmail = syncModelOptionalText(json, "accountEmail"_L1);
    info.calendarId = syncModelText(json, "calendarId"_L1);
    // calendarId must be read before this line, because it is the fallback name.
    info.calendarName = syncModelOptionalText(json, "calendarName"_L1).value_or(info.calendarId);
    info.ownerName = syncModelOptionalText(json, "ownerName"_L1);
    info.ownerEmail = syncModelOptionalText(json, "ownerEmail"_L1);
    info.calendarType = syncModelOptionalText(json, "calendarType"_L1);
    info.role = syncModelOptionalText(json, "role"_L1);
    info.selected = syncModelIsTrue(json, "selected"_L1);
    info.syncStatus = syncModelOptionalText(json, "syncStatus"_L1);
    if (!syncModelNumber(json, "lastSyncTime"_L1, info.lastSyncTime))
        return std::nullopt;
    info.lastErrorCode = syncModelOptionalText(json, "lastErrorCode"_L1);
    info.lastErrorMessage = syncModelOptionalText(json, "lastErrorMessage"_L1);
    return info;
}

bool ExternalCalendarInfo::hasSyncError() const
{
    // A missing status becomes an empty text, which matches neither list and so leaves the
    // decision to the error fields.
    const QString status = syncStatus.value_or(QString()).trimmed().toUpper();
    if (status == "SUCCESS"_L1 || status == "SYNCED"_L1 || status == "SYNCING"_L1 || status == "PENDING"_L1)
        return false;
    if (status == "FAILED"_L1 || status == "ERROR"_L1 || status == "SYNC_FAILED"_L1 || status == "FAIL"_L1)
        return true;
    // Reached only for a status in neither list. With "SYNCED" a leftover lastErrorMessage is
    // ignored; with no status the same message makes this true, unless it is blank.
    return syncModelIsNonBlank(lastErrorCode) || syncModelIsNonBlank(lastErrorMessage);
}

ExternalCalendarInfo ExternalCalendarInfo::copyWith(bool isSelected) const
{
    ExternalCalendarInfo copy = *this;
    copy.selected = isSelected;
    return copy;
}

std::optional<CalendarOAuthStart> CalendarOAuthStart::fromJson(const QJsonObject &json)
{
    CalendarOAuthStart start;
    // The "state" value stands in only when requestId has no text at all.
    start.requestId = syncModelOptionalText(json, "requestId"_L1).value_or(syncModelText(json, "state"_L1));
    start.authUrl = syncModelText(json, "authUrl"_L1);
    if (!syncModelNumber(json, "expiresAt"_L1, start.expiresAt))
        return std::nullopt;
    return start;
}

CalendarOAuthResult CalendarOAuthResult::fromJson(const QJsonObject &json)
{
    CalendarOAuthResult result;
    // Without a status text the default "pending" stays, and it matches none of the three checks
    // below.
    if (const std::optional<QString> status = syncModelOptionalText(json, "status"_L1))
        result.status = *status;
    result.email = syncModelOptionalText(json, "email"_L1);
    result.errorMessage = syncModelOptionalText(json, "errorMessage"_L1);
    return result;
}

bool CalendarOAuthResult::isSuccess() const
{
    // The three checks use separate word lists, so at most one of them is true for a status. All
    // three are false for a word that none of them lists, so a caller cannot take "not failed" as
    // success.
    const QString token = status.trimmed().toLower();
    return token == "success"_L1 || token == "succeeded"_L1 || token == "ok"_L1 || token == "authorized"_L1
        || token == "connected"_L1;
}

bool CalendarOAuthResult::isFailed() const
{
    const QString token = status.trimmed().toLower();
    return token == "failed"_L1 || token == "fail"_L1 || token == "error"_L1 || token == "cancelled"_L1
        || token == "canceled"_L1;
}

bool CalendarOAuthResult::isExpired() const
{
    return status.trimmed().toLower() == "expired"_L1;
}

CalendarSyncActionResult CalendarSyncActionResult::ok(QVariant content)
{
    // The braces fill the members in declaration order: success, resMessage, resContent.
    // Reordering the struct would break both factories.
    return {true, std::nullopt, std::move(content)};
}

CalendarSyncActionResult CalendarSyncActionResult::fail(QString message, QVariant content)
{
    return {false, std::move(message), std::move(content)};
}

} // namespace nolk
