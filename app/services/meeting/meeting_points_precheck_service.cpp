/*
 * Asks the backend with one POST whether a user may use the fixed ability code, and turns each
 * outcome into a MeetingPointsPrecheckResult. precheck trims the id, sends the request and leaves
 * the reading of the answer to fromResponse. Request and answer are logged through the same text
 * helper.
 */
#include "app/services/meeting/meeting_points_precheck_service.h"

#include "app/common/text/json_text_form.h"
#include "app/common/text/text_values.h"
#include "app/network/http/api_http_json.h"
#include "runtime/log/log.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kPointsPrecheckLogTag = u"POINTS";

// QJsonDocument wraps only objects and arrays, so other values take the separate path at the end.
QString pointsPrecheckBodyText(const QJsonValue &body)
{
    if (body.isObject())
        return QString::fromUtf8(QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact));
    if (body.isArray())
        return QString::fromUtf8(QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact));
    return jsonTextOrEmpty(body);
}

} // namespace

MeetingPointsPrecheckService &MeetingPointsPrecheckService::instance()
{
    // Created on first use and never deleted, so the reference stays valid during static
    // destruction.
    static MeetingPointsPrecheckService *const instance = new MeetingPointsPrecheckService;
    return *instance;
}

QCoro::Task<MeetingPointsPrecheckResult> MeetingPointsPrecheckService::precheck(std::optional<QString> userId) const
{
    const QString id = trimmedOrEmpty(userId);
    // A blank id stops here, before a request is sent.
    if (id.isEmpty()) {
        Log::info(kPointsPrecheckLogTag, u"precheck skipped: missing_userId abilityCode="_s + kAbilityCode.toString());
        co_return MeetingPointsPrecheckResult::fail(u"missing_userId"_s);
    }
    const QJsonObject body {{u"userId"_s, id}, {u"abilityCode"_s, kAbilityCode.toString()}};
    Log::info(kPointsPrecheckLogTag, u"precheck req="_s + pointsPrecheckBodyText(body));
    // The task is a named object, which keeps the temporaries of the call out of the co_await
    // expression.
    QCoro::Task<ApiHttpResult> request = ApiHttpJson::post(kPrecheckPath.toString(), {.data = QJsonValue(body)});
    const ApiHttpResult result = co_await std::move(request);
    if (!result.isSuccess()) {
        Log::warning(kPointsPrecheckLogTag, u"precheck failed: "_s + result.error().describe());
        // The error's details go to the log only; the result carries no reason, unlike the one for
        // a missing id.
        co_return MeetingPointsPrecheckResult::fail();
    }
    const QJsonValue answer = result.value().data;
    Log::info(kPointsPrecheckLogTag, u"precheck res="_s + pointsPrecheckBodyText(answer));
    co_return MeetingPointsPrecheckResult::fromResponse(answer);
}

} // namespace nolk
