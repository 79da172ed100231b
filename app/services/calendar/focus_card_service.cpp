/*
 * Sends the user's confirmation of a schedule card to the backend and reduces the answer to a
 * FocusCardActionResult. submitCardAction checks session and arguments, derives the action number
 * from the card's status and builds the body; focusCardPost then sends it and reads the envelope.
 * Both checks end in focusCardRefused, so a refused call makes no request. The action number
 * steers the request as well as the reading of the answer.
 */
#include "app/services/calendar/focus_card_service.h"

#include "app/common/text/json_text_form.h"
#include "app/common/text/ordered_json.h"
#include "app/generated/l10n/l10n.h"
#include "app/network/http/api_http_json.h"
#include "app/services/auth/auth_service.h"
#include "app/services/calendar/calendar_service.h"
#include "runtime/log/log.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kFocusCardTag = u"FocusCardService";

// Wraps a refusal as a finished task, since submitCardAction is a plain function that returns a
// task and not a coroutine itself.
QCoro::Task<FocusCardActionResult> focusCardRefused(QString message)
{
    co_return FocusCardActionResult {.message = std::move(message)};
}

// A free coroutine with its arguments by value: the frame owns them across the await and does not
// depend on the service staying alive.
QCoro::Task<FocusCardActionResult> focusCardPost(QString path, QByteArray body, int enterType)
{
    // Stands in as the message when the server gives none, so a failed change answers "modify" and
    // a failed deletion "delete".
    const QString actionWord = enterType == 1 ? u"modify"_s : enterType == 2 ? u"delete"_s : u"create"_s;
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<ApiHttpResult> posting = ApiHttpJson::post(path, ApiHttpJsonPostArgs {.data = std::move(body)});
    const ApiHttpResult result = co_await std::move(posting);
    if (!result.isSuccess()) {
        Log::debug(kFocusCardTag, u"submitFocusCardAction error: "_s + result.error().describe());
        co_return FocusCardActionResult {.message = actionWord};
    }
    const QJsonObject envelope = ApiHttpJson::asMap(result.value());
    if (!FocusCardService::isAccepted(result.value().statusCode, envelope)) {
        // A message of blanks only counts as missing and gives way to the action word.
        const QString message = jsonTextOrEmpty(envelope.value(u"resMessage"_s)).trimmed();
        co_return FocusCardActionResult {.message = message.isEmpty() ? actionWord : message};
    }
    const QJsonValue content = envelope.value(u"resContent"_s);
    // Stays null for a creation, or when the content is not an object.
    QJsonValue calendarList(QJsonValue::Null);
    if (content.isObject() && enterType == 1)
        calendarList = content.toObject().value(u"updateCalendarList"_s);
    else if (content.isObject() && enterType == 2)
        calendarList = content.toObject().value(u"deleteCalendarList"_s);
    co_return FocusCardActionResult {.ok = true,
                                     .calendarList = calendarList.isUndefined() ? QJsonValue() : calendarList};
}

} // namespace

FocusCardService::FocusCardService(std::shared_ptr<AuthService> authService)
    : m_authService(std::move(authService))
{
}

bool FocusCardService::isAccepted(int httpStatus, const QJsonObject &envelope)
{
    // Both must hold: an "OK" envelope under another HTTP status is still a refusal.
    return httpStatus == 200 && ApiHttpJson::isOk(envelope);
}

QCoro::Task<FocusCardActionResult> FocusCardService::submitCardAction(QString contentId, QString conversationId,
                                                                      QStringList idList, QString messageId,
                                                                      QStringList ruleIdList,
                                                                      ChatScheduleCardStatus status) const
{
    // The id goes into the path, so one that pathSegment cannot turn into a segment is treated
    // like a missing session.
    const std::optional<QString> user = m_authService && m_authService->session()
        ? CalendarService::pathSegment(m_authService->session()->userId)
        : std::nullopt;
    if (!user)
        return focusCardRefused(S::current().calendarSessionExpired());
    if (conversationId.isEmpty() || messageId.isEmpty() || contentId.isEmpty() || idList.isEmpty()
        || ruleIdList.isEmpty())
        return focusCardRefused(S::current().focusCardParametersIncomplete());
    // Every status other than the two pending ones is sent as 0, which focusCardPost words as
    // "create".
    const int enterType = status == ChatScheduleCardStatus::pendingUpdate ? 1
        : status == ChatScheduleCardStatus::pendingDelete                 ? 2
                                                                          : 0;
    // The endpoint documents its keys in this order.
    OrderedJsonObject body;
    body.insert(u"conversationId"_s, conversationId)
        .insert(u"messageId"_s, messageId)
        .insert(u"contentId"_s, contentId)
        .insert(u"idList"_s, QJsonArray::fromStringList(idList))
        .insert(u"ruleIdList"_s, QJsonArray::fromStringList(ruleIdList))
        .insert(u"focusType"_s, 0)
        .insert(u"enterType"_s, enterType);
    const QString path = kCardPathPrefix + *user;
    return focusCardPost(path, body.toJson(), enterType);
}

} // namespace nolk
