/*
 * Calls the message-center endpoints and turns each outcome into a plain value. The public methods
 * are not coroutines: they check the session and the input, then hand back either a ready answer
 * or the task of a free coroutine that does the request. Those coroutines own their arguments and
 * do not touch the service object, so a request can outlive it. A reply passes through the
 * transport result, the status code and the envelope before its content is read.
 */
#include "app/services/push/message_center_service.h"

#include "app/generated/l10n/l10n.h"
#include "app/models/shared_model_json.h"
#include "app/network/http/api_http_json.h"
#include "app/services/auth/auth_service.h"
#include "runtime/log/log.h"

#include <QtCore/QJsonArray>
#include <QtCore/QUrl>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kMessageCenterServiceTag = u"MessageCenterService";

int messageCenterInteger(const QJsonValue &value, int fallback)
{
    return int(shared_model_json::readInteger(value, fallback));
}

// Echoes the requested page, and the set resMessage is what marks the failure: hasMore then
// answers false whatever the counts are.
MessageCenterResult messageCenterError(int pageId, int pageSize, QString message)
{
    MessageCenterResult result;
    result.pageId = pageId;
    result.pageSize = pageSize;
    result.resMessage = std::move(message);
    return result;
}

// A 2xx reply whose envelope reads as a success; anything that is not an object is no success.
bool messageCenterIsSuccess(const ApiHttpResponse &response)
{
    // The status is tested apart from the envelope, so a body that reads as success does not
    // rescue a 404.
    if (response.statusCode < 200 || response.statusCode > 299)
        return false;
    return ApiHttpJson::isOk(ApiHttpJson::asMap(response));
}

void messageCenterLogFailure(QStringView operation, const ApiHttpError &error)
{
    Log::debug(kMessageCenterServiceTag, operation + u" error: "_s + error.describe());
}

QCoro::Task<MessageCenterResult> messageCenterFetchMessages(MessageCenterFetchArgs args)
{
    ApiHttpQuery query {{u"pageId"_s, QString::number(args.pageId)}, {u"pageSize"_s, QString::number(args.pageSize)}};
    if (args.unreadOnly)
        query.append({u"unreadOnly"_s, u"true"_s});
    const QString type = args.type.value_or(QString()).trimmed();
    if (!type.isEmpty())
        query.append({u"type"_s, type});
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    const QString path = MessageCenterService::kRootPath + u"/messages"_s;
    QCoro::Task<ApiHttpResult> getting = ApiHttpJson::get(path, ApiHttpJsonGetArgs {.queryParameters = query});
    const ApiHttpResult reply = co_await std::move(getting);
    if (!reply.isSuccess()) {
        messageCenterLogFailure(u"fetchMessages", reply.error());
        co_return messageCenterError(args.pageId, args.pageSize, S::current().meetingDetailNetworkError());
    }
    const QJsonObject envelope = ApiHttpJson::asMap(reply.value());
    if (!messageCenterIsSuccess(reply.value())) {
        // The server's own text goes to the user when it sent one; the load-failed text stands in
        // only for an absent resMessage.
        const QJsonValue message = envelope.value(u"resMessage"_s);
        const QString text
            = shared_model_json::isAbsent(message) ? S::current().messageCenterLoadFailed() : jsonTextOrEmpty(message);
        co_return messageCenterError(args.pageId, args.pageSize, text);
    }
    const QJsonValue contentValue = envelope.value(u"resContent"_s);
    // Absent content is accepted and reads as an empty page, while content of the wrong type is an
    // error. The same split holds for pageContent below.
    if (!shared_model_json::isAbsent(contentValue) && !contentValue.isObject()) {
        Log::debug(kMessageCenterServiceTag, u"fetchMessages error: resContent is not an object"_s);
        co_return messageCenterError(args.pageId, args.pageSize, S::current().meetingDetailNetworkError());
    }
    const QJsonObject content = contentValue.toObject();
    const QJsonValue pageContent = content.value(u"pageContent"_s);
    if (!shared_model_json::isAbsent(pageContent) && !pageContent.isArray()) {
        Log::debug(kMessageCenterServiceTag, u"fetchMessages error: pageContent is not a list"_s);
        co_return messageCenterError(args.pageId, args.pageSize, S::current().meetingDetailNetworkError());
    }
    MessageCenterResult result;
    for (const QJsonValue &entry : pageContent.toArray()) {
        // Entries that are no objects are skipped, so a page can hold fewer items than the server
        // sent.
        if (entry.isObject())
            result.items.append(MessageCenterItem::fromJson(entry.toObject()));
    }
    // Paging fields missing from the reply fall back to the request, and a missing total to 0,
    // which ends paging. With pageId 2, pageSize 20 and totalCount 41, hasMore sees 40 < 41 and is
    // true; on page 3 it sees 60 and is false.
    result.pageId = messageCenterInteger(content.value(u"pageId"_s), args.pageId);
    result.pageSize = messageCenterInteger(content.value(u"pageSize"_s), args.pageSize);
    result.totalCount = messageCenterInteger(content.value(u"totalCount"_s), 0);
    co_return result;
}

QCoro::Task<std::optional<int>> messageCenterFetchCount(QString path, QString key, QString operation)
{
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<ApiHttpResult> getting = ApiHttpJson::get(path);
    const ApiHttpResult reply = co_await std::move(getting);
    if (!reply.isSuccess()) {
        messageCenterLogFailure(operation, reply.error());
        co_return std::nullopt;
    }
    if (!messageCenterIsSuccess(reply.value()))
        co_return std::nullopt;
    // toObject gives an empty object for content of another type, so an accepted reply without the
    // key counts as 0. None is kept for failures.
    const QJsonObject content = ApiHttpJson::asMap(reply.value()).value(u"resContent"_s).toObject();
    co_return messageCenterInteger(content.value(key), 0);
}

QCoro::Task<bool> messageCenterPost(QString path)
{
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<ApiHttpResult> posting = ApiHttpJson::post(path);
    const ApiHttpResult reply = co_await std::move(posting);
    if (!reply.isSuccess()) {
        messageCenterLogFailure(u"message-center mutation", reply.error());
        co_return false;
    }
    co_return messageCenterIsSuccess(reply.value());
}

// A ready answer wrapped in a task, as the public methods are no coroutines and must return one
// even when they send nothing. The two below do the same for counts and flags.
QCoro::Task<MessageCenterResult> messageCenterReady(MessageCenterResult result)
{
    co_return result;
}

QCoro::Task<std::optional<int>> messageCenterNoCount()
{
    co_return std::nullopt;
}

QCoro::Task<bool> messageCenterRefused()
{
    co_return false;
}

} // namespace

MessageCenterService::MessageCenterService(std::shared_ptr<AuthService> authService)
    : m_authService(std::move(authService))
{
}

bool MessageCenterService::isSignedIn() const
{
    return m_authService && m_authService->session().has_value();
}

QCoro::Task<MessageCenterResult> MessageCenterService::fetchMessages(MessageCenterFetchArgs args) const
{
    // The session is looked at once, when the call is made, and not again when the reply arrives.
    if (!isSignedIn()) {
        return messageCenterReady(
            messageCenterError(args.pageId, args.pageSize, S::current().calendarSessionExpired()));
    }
    return messageCenterFetchMessages(std::move(args));
}

QCoro::Task<std::optional<int>> MessageCenterService::fetchUnreadCount() const
{
    if (!isSignedIn())
        return messageCenterNoCount();
    return messageCenterFetchCount(kRootPath + u"/messages/unread-count"_s, u"totalUnread"_s, u"fetchUnreadCount"_s);
}

QCoro::Task<std::optional<int>> MessageCenterService::fetchMeetingUnreadCount() const
{
    if (!isSignedIn())
        return messageCenterNoCount();
    return messageCenterFetchCount(kMeetingUnreadCountPath.toString(), u"count"_s, u"fetchMeetingUnreadCount"_s);
}

QCoro::Task<bool> MessageCenterService::markMessageRead(QString messageId) const
{
    const QString id = messageId.trimmed();
    if (!isSignedIn() || id.isEmpty())
        return messageCenterRefused();
    // Encoding keeps the id a single path segment: "a/b" becomes "a%2Fb" instead of adding a
    // level. The encoded bytes are ASCII, so the Latin-1 conversion loses nothing.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(id));
    return messageCenterPost(kRootPath + u"/messages/"_s + encoded + u"/read"_s);
}

QCoro::Task<bool> MessageCenterService::markAllMessagesRead() const
{
    if (!isSignedIn())
        return messageCenterRefused();
    return messageCenterPost(kRootPath + u"/messages/read"_s);
}

QCoro::Task<bool> MessageCenterService::clearAllMessages() const
{
    if (!isSignedIn())
        return messageCenterRefused();
    return messageCenterPost(kRootPath + u"/messages/clear"_s);
}

} // namespace nolk
