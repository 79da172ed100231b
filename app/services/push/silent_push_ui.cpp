/*
 * Extracts from a published event or its params what a listener needs to update its view: finished
 * replies, schedule ranges, deleted files, credit, plan and connector states. Texts, integers and
 * times go through the loose readers, while plan codes, billing cycles and billing times have
 * their own parsers. Results are returned by value and the inputs stay unchanged.
 */
#include "app/services/push/silent_push_ui.h"

#include "app/services/push/silent_push_bus.h"
#include "app/services/push/silent_push_params.h"

using namespace Qt::StringLiterals;

namespace nolk {

bool isConversationSilentAiReplyUpdate(const SilentPushEvent &event)
{
    if (event.kind != u"conversation"_s || event.action != u"updated"_s)
        return false;
    // "updated" is also what the dispatcher gives a conversation push without an action, so the
    // reason has to tell a reply's end from other updates.
    const QString reason = silentPushText(event.params.value(u"reason"_s)).value_or(QString());
    return reason == u"ai_done"_s || reason == u"ai_failed"_s;
}

std::optional<QString> focusScheduleIdFromParams(const QJsonObject &params)
{
    return silentPushText(params.value(u"scheduleId"_s));
}

std::optional<std::pair<QDateTime, QDateTime>> focusScheduleEventRange(const QJsonObject &params)
{
    if (params.isEmpty())
        return std::nullopt;
    const std::optional<QDateTime> start = silentPushLocalTime(params.value(u"startTime"_s));
    const std::optional<QDateTime> end = silentPushLocalTime(params.value(u"endTime"_s));
    if (!start && !end)
        return std::nullopt;
    const QJsonValue allDayValue = params.value(u"allDay"_s);
    // Only a JSON true makes it all-day; a text "true" does not.
    const bool allDay = allDayValue.isBool() && allDayValue.toBool();
    constexpr qint64 kHourMs = 3'600'000;
    QDateTime from;
    // A missing start is derived from the end: 15:00 gives 14:00, or midnight of the end's day
    // when all-day.
    if (start)
        from = *start;
    else
        from = allDay ? QDateTime(end->date(), QTime(0, 0)) : end->addMSecs(-kHourMs);
    QDateTime to;
    // A missing end is derived from the start: 09:30 gives 10:30, or the next midnight when
    // all-day.
    if (end)
        to = *end;
    else
        to = allDay ? QDateTime(from.date(), QTime(0, 0)).addDays(1) : from.addMSecs(kHourMs);
    // Keeps the range from being empty or reversed: 10:00 to 09:00 becomes 10:00 to 10:01.
    if (to <= from)
        to = from.addSecs(60);
    return std::pair {from, to};
}

std::optional<QString> focusSyncWireProvider(const QJsonObject &params)
{
    return silentPushText(params.value(u"provider"_s));
}

std::pair<std::optional<QString>, std::optional<QString>> cloudFileDeleteIdsFromParams(const QJsonObject &params)
{
    // The two are independent: one may be present without the other, and the caller has to check
    // each.
    return {silentPushText(params.value(u"groupId"_s)), silentPushText(params.value(u"resourceId"_s))};
}

std::optional<qint64> subscriptionCreditTopupBalance(const QJsonObject &params)
{
    return silentPushInteger(params.value(u"totalPoints"_s));
}

std::optional<qint64> subscriptionCreditTopupUpdatedAt(const QJsonObject &params)
{
    return silentPushInteger(params.value(u"rechargedAt"_s));
}

std::optional<SubscriptionStatus> subscriptionStatusFromSilentParams(const QJsonObject &params,
                                                                     const std::optional<SubscriptionStatus> &current)
{
    const std::optional<QString> planText = silentPushText(params.value(u"planCode"_s));
    const std::optional<QString> status = silentPushText(params.value(u"status"_s));
    if (params.isEmpty() || (!planText && !status))
        return std::nullopt;
    SubscriptionStatusChanges changes;
    // The trimmed text is wrapped again, so the parser sees no surrounding blanks. Without a plan
    // in the push, changes.planCode stays untouched.
    if (planText)
        changes.planCode = parseBillingPlanCode(QJsonValue(*planText));
    changes.status = status;
    if (silentPushText(params.value(u"lastPlanCode"_s)))
        changes.lastPlanCode = parseBillingPlanCode(params.value(u"lastPlanCode"_s));
    changes.billingCycle = parseBillingCycle(params.value(u"billingCycle"_s));
    changes.autoRenewStatus = silentPushText(params.value(u"autoRenewStatus"_s));
    changes.variantCode = silentPushText(params.value(u"variantCode"_s));
    changes.sourceChannel = silentPushText(params.value(u"sourceChannel"_s));
    changes.startTime = billingAsTimestampMs(params.value(u"startTime"_s));
    changes.expireTime = billingAsTimestampMs(params.value(u"expireTime"_s));
    // The changes are laid over a copy of the current status, so the caller has to store the
    // result for it to take effect.
    return current.value_or(SubscriptionStatus {}).copyWith(changes);
}

std::optional<std::pair<QString, QString>> connectorSilentStatusFromParams(const QJsonObject &params)
{
    const std::optional<QString> appCode = silentPushText(params.value(u"appCode"_s));
    const std::optional<QString> status = silentPushText(params.value(u"status"_s));
    // A status without its app, or an app without a status, cannot be applied, so half a pair
    // counts as none.
    if (!appCode || !status)
        return std::nullopt;
    return std::pair {*appCode, *status};
}

} // namespace nolk
