#include "app/services/push/silent_push_ui.h"

#include "app/services/push/silent_push_bus.h"
#include "app/services/push/silent_push_params.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// The plans and cycles the billing screens know; an unknown plan is the free one.
QString silentPushPlanCode(const QJsonValue &value)
{
    const QString code = silentPushText(value).value_or(QString()).toUpper();
    if (code == u"PLUS"_s || code == u"PRO"_s || code == u"MAX"_s)
        return code;
    return u"FREE"_s;
}

std::optional<QString> silentPushBillingCycle(const QJsonValue &value)
{
    const QString cycle = silentPushText(value).value_or(QString()).toUpper();
    if (cycle == u"MONTHLY"_s || cycle == u"QUARTERLY"_s || cycle == u"YEARLY"_s)
        return cycle;
    return std::nullopt;
}

} // namespace

bool isConversationSilentAiReplyUpdate(const SilentPushEvent &event)
{
    if (event.kind != u"conversation"_s || event.action != u"updated"_s)
        return false;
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
    const bool allDay = allDayValue.isBool() && allDayValue.toBool();
    constexpr qint64 kHourMs = 3'600'000;
    QDateTime from;
    if (start)
        from = *start;
    else
        from = allDay ? QDateTime(end->date(), QTime(0, 0)) : end->addMSecs(-kHourMs);
    QDateTime to;
    if (end)
        to = *end;
    else
        to = allDay ? QDateTime(from.date(), QTime(0, 0)).addDays(1) : from.addMSecs(kHourMs);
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
    if (params.isEmpty())
        return std::nullopt;
    const std::optional<QString> status = silentPushText(params.value(u"status"_s));
    const bool hasPlan = silentPushText(params.value(u"planCode"_s)).has_value();
    if (!hasPlan && !status)
        return std::nullopt;

    SubscriptionStatus next = current.value_or(SubscriptionStatus {});
    if (hasPlan)
        next.planCode = silentPushPlanCode(params.value(u"planCode"_s));
    if (status)
        next.status = *status;
    if (silentPushText(params.value(u"lastPlanCode"_s)))
        next.lastPlanCode = silentPushPlanCode(params.value(u"lastPlanCode"_s));
    if (const std::optional<QString> cycle = silentPushBillingCycle(params.value(u"billingCycle"_s)))
        next.billingCycle = *cycle;
    if (const std::optional<QString> autoRenew = silentPushText(params.value(u"autoRenewStatus"_s)))
        next.autoRenewStatus = *autoRenew;
    if (const std::optional<QString> variant = silentPushText(params.value(u"variantCode"_s)))
        next.variantCode = *variant;
    if (const std::optional<QString> channel = silentPushText(params.value(u"sourceChannel"_s)))
        next.sourceChannel = *channel;
    // The status keeps its times as the server's text of the epoch milliseconds.
    if (const std::optional<qint64> startTime = silentPushInteger(params.value(u"startTime"_s)))
        next.startTime = QString::number(*startTime);
    if (const std::optional<qint64> expireTime = silentPushInteger(params.value(u"expireTime"_s)))
        next.expireTime = QString::number(*expireTime);
    return next;
}

std::optional<std::pair<QString, QString>> connectorSilentStatusFromParams(const QJsonObject &params)
{
    const std::optional<QString> appCode = silentPushText(params.value(u"appCode"_s));
    const std::optional<QString> status = silentPushText(params.value(u"status"_s));
    if (!appCode || !status)
        return std::nullopt;
    return std::pair {*appCode, *status};
}

} // namespace nolk
