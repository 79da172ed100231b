/*
 * Calls the settings endpoints for support, memory, subscription and third-party connections and
 * reduces their answers to plain JSON objects, maps or flags. Each public call forwards to a free
 * coroutine that takes its arguments by value, so a running task does not depend on the repository
 * object. An answer passes two gates: the HTTP result must be a success, then the envelope's
 * resCode must be accepted by isOk or contentMap. The memory calls split these gates, with shared
 * get and post helpers for the first and small wrappers or the caller for the second. The
 * subscription snapshot instead comes through the billing repository.
 */
#include "app/services/settings/settings_extras_repository.h"

#include "app/common/text/json_text_form.h"
#include "app/network/http/api_http_json.h"
#include "app/services/billing/billing_models.h"
#include "app/services/billing/billing_repository.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

QString settingsExtrasPlanLabel(const QString &planCode)
{
    if (planCode == u"FREE"_s)
        return u"Free"_s;
    // Keeps the first character and lowers the rest: "PRO" gives "Pro" and "PRO_MAX" gives
    // "Pro_max". An empty code stays empty.
    return planCode.left(1) + planCode.mid(1).toLower();
}

QCoro::Task<std::optional<QVariantMap>> settingsExtrasFetchSnapshot()
{
    const BillingRepository billing;
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<BillingResult<SubscriptionStatus>> fetching = billing.fetchSubscriptionStatus();
    const BillingResult<SubscriptionStatus> status = co_await std::move(fetching);
    // The value may be read only after this check; a failed fetch ends as none, not as a snapshot
    // of defaults.
    if (!status)
        co_return std::nullopt;
    co_return SettingsExtrasRepository::subscriptionSnapshot(status.value());
}

QCoro::Task<QList<QJsonObject>> settingsExtrasFetchConnections()
{
    const ApiHttpQuery query {{u"platform"_s, u"NOTION"_s}};
    QCoro::Task<ApiHttpResult> getting = ApiHttpJson::get(
        SettingsExtrasRepository::kThirdPartyConnectionsPath.toString(), ApiHttpJsonGetArgs {.queryParameters = query});
    const ApiHttpResult result = co_await std::move(getting);
    QList<QJsonObject> connections;
    if (!result.isSuccess())
        co_return connections;
    const QJsonObject envelope = ApiHttpJson::asMap(result.value());
    const QJsonValue content = envelope.value(u"resContent"_s);
    // The content here is a list, which contentMap would refuse, so the code and the type are
    // checked by hand. A failure and a user without connections both give an empty list.
    if (!SettingsExtrasRepository::isOk(envelope) || !content.isArray())
        co_return connections;
    for (const QJsonValue &element : content.toArray()) {
        if (element.isObject())
            connections.append(element.toObject());
    }
    co_return connections;
}

QCoro::Task<std::optional<QString>> settingsExtrasFetchSupportEmail()
{
    QCoro::Task<ApiHttpResult> getting = ApiHttpJson::get(SettingsExtrasRepository::kSupportConfigPath.toString());
    const ApiHttpResult result = co_await std::move(getting);
    if (!result.isSuccess())
        co_return std::nullopt;
    const std::optional<QJsonObject> content = SettingsExtrasRepository::contentMap(ApiHttpJson::asMap(result.value()));
    if (!content)
        co_return std::nullopt;
    co_return jsonTextForm(content->value(u"supportEmail"_s));
}

QCoro::Task<std::optional<QList<QJsonObject>>> settingsExtrasFetchFeedbacks()
{
    // Only the first page is ever shown.
    const ApiHttpQuery query {{u"pageId"_s, u"1"_s}, {u"pageSize"_s, u"20"_s}};
    QCoro::Task<ApiHttpResult> getting = ApiHttpJson::get(SettingsExtrasRepository::kFeedbacksPath.toString(),
                                                          ApiHttpJsonGetArgs {.queryParameters = query});
    const ApiHttpResult result = co_await std::move(getting);
    if (!result.isSuccess())
        co_return std::nullopt;
    const std::optional<QJsonObject> content = SettingsExtrasRepository::contentMap(ApiHttpJson::asMap(result.value()));
    if (!content)
        co_return std::nullopt;
    co_return SettingsExtrasRepository::feedbackItemsOf(*content);
}

QCoro::Task<bool> settingsExtrasSubmitFeedback(QString content)
{
    // "source" and "platform" are the values the support desk sorts by.
    const QJsonObject body {{u"content"_s, content}, {u"source"_s, u"我的反馈"_s}, {u"platform"_s, u"macOS"_s}};
    QCoro::Task<ApiHttpResult> posting
        = ApiHttpJson::post(SettingsExtrasRepository::kFeedbacksPath.toString(), ApiHttpJsonPostArgs {.data = body});
    const ApiHttpResult result = co_await std::move(posting);
    // The order matters: the value is read only once the request is known to have succeeded. A
    // delivered request still counts as failed when the envelope carries another code.
    co_return result.isSuccess() && SettingsExtrasRepository::isOk(ApiHttpJson::asMap(result.value()));
}

QString settingsExtrasMemoryPath(QStringView operation)
{
    return SettingsExtrasRepository::kMemoryPath + operation;
}

// The envelope of a memory call; none when the request failed.
QCoro::Task<std::optional<QJsonObject>> settingsExtrasMemoryGet(QString operation, ApiHttpQuery query)
{
    QCoro::Task<ApiHttpResult> getting
        = ApiHttpJson::get(settingsExtrasMemoryPath(operation), ApiHttpJsonGetArgs {.queryParameters = query});
    const ApiHttpResult result = co_await std::move(getting);
    if (!result.isSuccess())
        co_return std::nullopt;
    co_return ApiHttpJson::asMap(result.value());
}

// An envelope from here only means that the request went through. Its resCode is not yet judged,
// so each caller must pass it to isOk or contentMap.
QCoro::Task<std::optional<QJsonObject>> settingsExtrasMemoryPost(QString operation, QJsonObject body)
{
    QCoro::Task<ApiHttpResult> posting
        = ApiHttpJson::post(settingsExtrasMemoryPath(operation), ApiHttpJsonPostArgs {.data = QJsonValue(body)});
    const ApiHttpResult result = co_await std::move(posting);
    if (!result.isSuccess())
        co_return std::nullopt;
    co_return ApiHttpJson::asMap(result.value());
}

QCoro::Task<std::optional<QList<QJsonObject>>> settingsExtrasFetchMemories(QString dimension)
{
    ApiHttpQuery query {{u"pageId"_s, u"1"_s},
                        {u"pageSize"_s, QString::number(SettingsExtrasRepository::kMemoryPageSize)}};
    // An empty dimension leaves the parameter out, so the list is asked for without that filter.
    if (!dimension.isEmpty())
        query.append({u"dimension"_s, dimension});
    QCoro::Task<std::optional<QJsonObject>> getting = settingsExtrasMemoryGet(u"list"_s, std::move(query));
    const std::optional<QJsonObject> envelope = co_await std::move(getting);
    const std::optional<QJsonObject> content
        = envelope ? SettingsExtrasRepository::contentMap(*envelope) : std::nullopt;
    if (!content)
        co_return std::nullopt;
    QList<QJsonObject> memories;
    // A missing or non-list "pageContent" reads as an empty array, so the answer is an empty list.
    // None is kept for a failed request, a refused code or content that is not an object.
    for (const QJsonValue &element : content->value(u"pageContent"_s).toArray()) {
        if (element.isObject())
            memories.append(element.toObject());
    }
    co_return memories;
}

// Adds the envelope check to a memory call. The task is taken by value and so lives in this
// coroutine's frame until its answer arrives.
QCoro::Task<std::optional<QJsonObject>> settingsExtrasMemoryContent(QCoro::Task<std::optional<QJsonObject>> calling)
{
    const std::optional<QJsonObject> envelope = co_await std::move(calling);
    co_return envelope ? SettingsExtrasRepository::contentMap(*envelope) : std::nullopt;
}

// For calls where the code alone decides; resContent is not looked at.
QCoro::Task<bool> settingsExtrasMemoryOk(QCoro::Task<std::optional<QJsonObject>> calling)
{
    const std::optional<QJsonObject> envelope = co_await std::move(calling);
    co_return envelope &&SettingsExtrasRepository::isOk(*envelope);
}

QCoro::Task<bool> settingsExtrasDeleteMemory(QString itemId)
{
    QCoro::Task<std::optional<QJsonObject>> posting
        = settingsExtrasMemoryPost(u"delete"_s, QJsonObject {{u"itemId"_s, itemId}});
    const std::optional<QJsonObject> envelope = co_await std::move(posting);
    if (!envelope || !SettingsExtrasRepository::isOk(*envelope))
        co_return false;
    const QJsonValue content = envelope->value(u"resContent"_s);
    // Only an explicit JSON false under "deleted" turns a success into a failure. Content
    // {"deleted": false} gives false, while {}, missing content or the text "false" gives true.
    co_return !(content.isObject() && content.toObject().value(u"deleted"_s) == QJsonValue(false));
}

QCoro::Task<std::optional<bool>> settingsExtrasFetchHasData()
{
    QCoro::Task<std::optional<QJsonObject>> getting = settingsExtrasMemoryGet(u"has-data"_s, {});
    const std::optional<QJsonObject> envelope = co_await std::move(getting);
    if (!envelope || !SettingsExtrasRepository::isOk(*envelope))
        co_return std::nullopt;
    const QJsonValue content = envelope->value(u"resContent"_s);
    // A success without an object is a definite no, kept apart from the none of a failed call.
    if (!content.isObject())
        co_return false;
    co_return SettingsExtrasRepository::memoryHasData(content.toObject());
}

} // namespace

QList<QJsonObject> SettingsExtrasRepository::feedbackItemsOf(const QJsonObject &content)
{
    QJsonValue list;
    // The first key present wins whatever it holds: {"items": null, "content": [{}]} gives an
    // empty list, because the search stops at "items".
    for (const QString &key : {u"items"_s, u"content"_s, u"pageContent"_s}) {
        if (content.contains(key)) {
            list = content.value(key);
            break;
        }
    }
    QList<QJsonObject> items;
    for (const QJsonValue &element : list.toArray()) {
        if (element.isObject())
            items.append(element.toObject());
    }
    return items;
}

QCoro::Task<std::optional<QString>> SettingsExtrasRepository::fetchSupportEmail() const
{
    return settingsExtrasFetchSupportEmail();
}

QCoro::Task<std::optional<QList<QJsonObject>>> SettingsExtrasRepository::fetchFeedbacks() const
{
    return settingsExtrasFetchFeedbacks();
}

QCoro::Task<bool> SettingsExtrasRepository::submitFeedback(QString content) const
{
    return settingsExtrasSubmitFeedback(std::move(content));
}

bool SettingsExtrasRepository::memoryHasData(const QJsonObject &content)
{
    // Presence decides, not the value: {"has_data": false, "hasData": true} is a no.
    const QJsonValue value
        = content.contains(u"has_data"_s) ? content.value(u"has_data"_s) : content.value(u"hasData"_s);
    // The match is exact for each type, so the number 2 and the texts "1" and "TRUE" are all a no.
    return value == QJsonValue(true) || (value.isDouble() && value.toDouble() == 1)
        || (value.isString() && value.toString() == u"true"_s);
}

bool SettingsExtrasRepository::isOk(const QJsonObject &envelope)
{
    const QJsonValue code = envelope.value(u"resCode"_s);
    return code.isString() && (code.toString() == u"OK"_s || code.toString() == u"200"_s);
}

std::optional<QJsonObject> SettingsExtrasRepository::contentMap(const QJsonObject &envelope)
{
    const QJsonValue content = envelope.value(u"resContent"_s);
    // A success whose content is a list or is missing also gives none. Callers that must tell this
    // from a failure test isOk themselves.
    if (!isOk(envelope) || !content.isObject())
        return std::nullopt;
    return content.toObject();
}

QVariantMap SettingsExtrasRepository::subscriptionSnapshot(const SubscriptionStatus &status)
{
    const QString planCode = billingPlanCodeWire(status.planCode);
    // An invalid QVariant stands for no expiry. The keys below are present in every snapshot, so a
    // reader has to test the value, not whether the key exists.
    const QVariant expireAt = status.expireTime ? QVariant(*status.expireTime) : QVariant();
    return {
        {u"planCode"_s, planCode},
        {u"status"_s, status.status},
        {u"billingCycle"_s, status.billingCycle ? QVariant(billingCycleWire(*status.billingCycle)) : QVariant()},
        {u"expireAt"_s, expireAt},
        {u"expireTime"_s, expireAt},
        // The status carries no separate billing date: a renewal falls due when the period ends.
        {u"nextBillingTime"_s, expireAt},
        {u"autoRenewStatus"_s, status.autoRenewStatus},
        {u"planLabel"_s, settingsExtrasPlanLabel(planCode)},
    };
}

QCoro::Task<std::optional<QVariantMap>> SettingsExtrasRepository::fetchDesktopSubscriptionStatus() const
{
    return settingsExtrasFetchSnapshot();
}

QCoro::Task<QList<QJsonObject>> SettingsExtrasRepository::fetchThirdPartyConnections() const
{
    return settingsExtrasFetchConnections();
}

QCoro::Task<std::optional<QList<QJsonObject>>> SettingsExtrasRepository::fetchMemories(QString dimension) const
{
    return settingsExtrasFetchMemories(std::move(dimension));
}

QCoro::Task<std::optional<QJsonObject>> SettingsExtrasRepository::fetchMemoryDetail(QString itemId) const
{
    // None does not tell a failed request from a success that carried no object.
    return settingsExtrasMemoryContent(settingsExtrasMemoryGet(u"detail"_s, {{u"itemId"_s, itemId}}));
}

QCoro::Task<std::optional<QJsonObject>> SettingsExtrasRepository::updateMemory(QString content, QString itemId) const
{
    // The new content goes out as given. A success without an object in the answer is also none,
    // so none does not prove that the memory was left unchanged.
    return settingsExtrasMemoryContent(
        settingsExtrasMemoryPost(u"update"_s, QJsonObject {{u"itemId"_s, itemId}, {u"content"_s, content}}));
}

QCoro::Task<bool> SettingsExtrasRepository::deleteMemory(QString itemId) const
{
    return settingsExtrasDeleteMemory(std::move(itemId));
}

QCoro::Task<bool> SettingsExtrasRepository::deleteAllMemories() const
{
    // Posts an empty object as the body. Unlike deleteMemory, it judges by the code alone and
    // ignores a "deleted" flag in the answer.
    return settingsExtrasMemoryOk(settingsExtrasMemoryPost(u"delete-all"_s, QJsonObject {}));
}

QCoro::Task<bool> SettingsExtrasRepository::exportMemoryToEmail(QString email) const
{
    return settingsExtrasMemoryOk(settingsExtrasMemoryPost(u"export-email"_s, QJsonObject {{u"email"_s, email}}));
}

QCoro::Task<std::optional<bool>> SettingsExtrasRepository::fetchMemoryHasData() const
{
    return settingsExtrasFetchHasData();
}

} // namespace nolk
