/*
 * Turns the backend's reply to a recording precheck into a small value that callers can query.
 * Parsing is a chain of early exits: a body that is not an object, a code other than OK and absent
 * content each end in a failure with its own message, and success is set only after all three
 * checks. The queries read those same fields, so the message text also decides which kind of
 * failure is reported.
 */
#include "app/models/meeting/meeting_points_precheck_result.h"

#include "app/common/text/json_text_form.h"

#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>

using namespace Qt::StringLiterals;

namespace nolk {

bool MeetingPointsPrecheckResult::isMissingUserId() const
{
    return message && message->trimmed() == u"missing_userId"_s;
}

bool MeetingPointsPrecheckResult::isNetworkFailure() const
{
    if (success || isMissingUserId())
        return false;
    // No message and a blank one both end up empty here, so fail() without an argument counts as a
    // network failure while "invalid_response" does not.
    const QString reason = message.value_or(QString()).trimmed();
    return reason.isEmpty() || reason == u"network"_s;
}

bool MeetingPointsPrecheckResult::isFreeAccount() const
{
    return accountLevel && accountLevel->toUpper() == u"FREE"_s;
}

MeetingPointsPrecheckResult MeetingPointsPrecheckResult::fail(std::optional<QString> message)
{
    MeetingPointsPrecheckResult result;
    result.message = std::move(message);
    return result;
}

MeetingPointsPrecheckResult MeetingPointsPrecheckResult::fromResponse(const QJsonValue &body)
{
    if (!body.isObject())
        return fail(u"invalid_response"_s);
    const QJsonObject envelope = body.toObject();
    const std::optional<QString> code = jsonTextForm(envelope.value(u"resCode"_s));
    // Exactly "OK": this endpoint's answers are not folded.
    if (code != u"OK"_s) {
        const std::optional<QString> reason = jsonTextForm(envelope.value(u"resMessage"_s));
        // The server's text wins and the code stands in for it; with neither, the message stays
        // unset and isNetworkFailure() is true.
        return fail(reason ? reason : code);
    }
    const QJsonValue content = envelope.value(u"resContent"_s);
    if (!content.isObject())
        return fail(u"missing_resContent"_s);
    const QJsonObject answer = content.toObject();
    MeetingPointsPrecheckResult result;
    result.success = true;
    const QJsonValue allowed = answer.value(u"allowed"_s);
    result.allowed = allowed.isBool() && allowed.toBool();
    result.accountLevel = jsonTextForm(answer.value(u"accountLevel"_s));
    return result;
}

} // namespace nolk
