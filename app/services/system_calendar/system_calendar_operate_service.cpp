/*
 * Applies a JSON list of calendar changes to the host's calendar through the bridge and tallies
 * the outcome. operate() hands its data to operateAll(), which turns the input into an array,
 * sends it down the update or the delete path, and builds the result, its message and at most one
 * analytics report from the returned counts. Updates go on to writeSystemCalendarSchedules(),
 * which converts and saves one schedule at a time, while deletes call the bridge directly.
 * Failures are counted and do not end the loops. Each host call is awaited before the next begins.
 */
#include "app/services/system_calendar/system_calendar_operate_service.h"

#include "app/common/text/json_text_form.h"
#include "app/models/calendar/system_calendar_sync_models.h"
#include "app/services/analytics/business_analytics.h"
#include "app/services/system_calendar/desktop_system_calendar_bridge.h"
#include "app/services/system_calendar/system_calendar_event_converter.h"
#include "runtime/log/log.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kOperateLogTag = u"SystemCalendarOperate";

using OperateCounts = SystemCalendarWriteCounts;

// The array is taken by value because the coroutine frame has to keep it alive across the awaits.
// Once an item is readable the counts are per schedule, not per item: an entry with five schedules
// adds five to the totals, and one with a calendar id but no schedules adds nothing.
QCoro::Task<OperateCounts> operateApplyUpdates(const DesktopSystemCalendarBridge *bridge, QJsonArray items)
{
    OperateCounts counts;
    for (const QJsonValue &item : items) {
        if (!item.isObject()) {
            ++counts.failures;
            continue;
        }
        const std::optional<SystemCalendarVal> calendar = SystemCalendarVal::fromJson(item.toObject());
        if (!calendar) {
            // A field of the wrong kind: the item as a whole cannot be applied.
            Log::warning(kOperateLogTag, u"update skipped: the calendar entry cannot be read"_s);
            ++counts.failures;
            continue;
        }
        const QString calendarId
            = calendar->calendarInfo ? calendar->calendarInfo->calendarId.value_or(QString()) : QString();
        const QList<SysScheduleVal> schedules = calendar->scheduleList.value_or(QList<SysScheduleVal> {});
        if (calendarId.isEmpty()) {
            // Without a calendar id no schedule of the entry can be written, so three schedules
            // count as three failures. An entry that has no schedules either still counts as one,
            // or it would leave no trace in the totals.
            counts.failures += schedules.isEmpty() ? 1 : int(schedules.size());
            continue;
        }
        QCoro::Task<SystemCalendarWriteCounts> writing = writeSystemCalendarSchedules(*bridge, calendarId, schedules);
        const SystemCalendarWriteCounts written = co_await std::move(writing);
        counts.successes += written.successes;
        counts.failures += written.failures;
    }
    co_return counts;
}

// One item is one event here, so each item adds exactly one to either the successes or the
// failures.
QCoro::Task<OperateCounts> operateApplyDeletes(const DesktopSystemCalendarBridge *bridge, QJsonArray items)
{
    OperateCounts counts;
    for (const QJsonValue &item : items) {
        if (!item.isObject()) {
            ++counts.failures;
            continue;
        }
        const QJsonObject map = item.toObject();
        const QString calendarId = jsonTextOrEmpty(map.value("calendarId"_L1));
        const QString eventId = jsonTextOrEmpty(map.value("localSystemId"_L1));
        // The host call takes both ids, so an item lacking either is counted without reaching the
        // bridge.
        if (calendarId.isEmpty() || eventId.isEmpty()) {
            ++counts.failures;
            Log::debug(kOperateLogTag, u" delete skipped calendarId="_s + calendarId + u" eventId="_s + eventId);
            continue;
        }
        QCoro::Task<bool> deleting = bridge->deleteEvent(calendarId, eventId);
        if (co_await std::move(deleting))
            ++counts.successes;
        else
            ++counts.failures;
    }
    co_return counts;
}

// Works on its own parameters only, which is what lets it go on after the service is gone. The
// bridge is held by pointer and has to stay until the task ends.
QCoro::Task<SystemCalendarOperateResult> operateAll(const DesktopSystemCalendarBridge *bridge,
                                                    SystemCalendarOperateAnalytics analytics, QJsonValue data,
                                                    bool isUpdate)
{
    QJsonArray items;
    // A lone object becomes a list of one. Other kinds, such as null or a string, leave the list
    // empty and are refused like an empty array, before any host call.
    if (data.isArray())
        items = data.toArray();
    else if (data.isObject())
        items.append(data);
    const QString event = SystemCalendarOperateService::kAnalyticsEvent.toString();
    if (items.isEmpty()) {
        if (analytics.failure)
            analytics.failure(event, u"event_data_invalid"_s, {});
        co_return SystemCalendarOperateResult {false, u"event data is invalid"_s, 0, 0};
    }
    QCoro::Task<OperateCounts> applying
        = isUpdate ? operateApplyUpdates(bridge, items) : operateApplyDeletes(bridge, items);
    const OperateCounts counts = co_await std::move(applying);
    SystemCalendarOperateResult result;
    // One success is enough: with 2 written and 1 failed, ok is true although failedCount is 1.
    result.ok = counts.successes > 0;
    result.successCount = counts.successes;
    result.failedCount = counts.failures;
    const QString successes = QString::number(counts.successes);
    const QString failures = QString::number(counts.failures);
    result.message = isUpdate ? u"更新成功 "_s + successes + u" 个，更新失败 "_s + failures + u" 个"_s
                              : u"删除成功 "_s + successes + u" 个，删除失败 "_s + failures + u" 个"_s;
    const QVariantMap properties {
        {u"operation"_s, isUpdate ? u"update"_s : u"delete"_s},
        {u"success_count"_s, result.successCount},
        {u"failed_count"_s, result.failedCount},
    };
    // Stricter than ok: 2 successes with 1 failure are reported as a failure, with the message as
    // the reason. So is 0 and 0, the tally of a calendar entry without schedules.
    if (result.failedCount < 1 && result.ok) {
        if (analytics.success)
            analytics.success(event, properties);
    } else if (analytics.failure) {
        analytics.failure(event, result.message, properties);
    }
    co_return result;
}

} // namespace

QCoro::Task<SystemCalendarWriteCounts> writeSystemCalendarSchedules(const DesktopSystemCalendarBridge &bridge,
                                                                    QString calendarId, QList<SysScheduleVal> schedules)
{
    SystemCalendarWriteCounts counts;
    for (const SysScheduleVal &schedule : schedules) {
        std::optional<QVariantMap> arguments = SystemCalendarEventConverter::toDeviceEventArgs(schedule, calendarId);
        if (!arguments) {
            ++counts.failures;
            continue;
        }
        QCoro::Task<std::optional<QString>> writing = bridge.createOrUpdateEvent(std::move(*arguments));
        const std::optional<QString> eventId = co_await std::move(writing);
        // The event id the host returns is the evidence of a save, so a missing or empty one
        // counts as a failure.
        if (eventId && !eventId->isEmpty())
            ++counts.successes;
        else
            ++counts.failures;
    }
    co_return counts;
}

// Both functions capture nothing, so copies of this set can outlive whoever asked for it. A custom
// set may leave either one empty, since operateAll() tests each before calling it.
SystemCalendarOperateAnalytics SystemCalendarOperateAnalytics::business()
{
    return {
        [](const QString &event, const QVariantMap &properties) { BusinessAnalytics::success(event, properties); },
        [](const QString &event, const QString &reason, const QVariantMap &properties) {
            BusinessAnalytics::failure(event, reason, properties);
        },
    };
}

SystemCalendarOperateService::SystemCalendarOperateService(const DesktopSystemCalendarBridge &bridge,
                                                           SystemCalendarOperateAnalytics analytics)
    : m_bridge(bridge)
    , m_analytics(std::move(analytics))
{
}

// Not a coroutine itself, so no suspended frame refers to this object.
QCoro::Task<SystemCalendarOperateResult> SystemCalendarOperateService::operate(QJsonValue data, bool isUpdate) const
{
    // The work holds copies, not this service: its owner may drop it meanwhile.
    return operateAll(&m_bridge, m_analytics, std::move(data), isUpdate);
}

} // namespace nolk
