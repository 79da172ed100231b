/*
 * Turns each conversation request into a POST or GET, unwraps the JSON envelope of the answer and
 * reduces a failure to an empty result. The public request methods are plain functions: they check
 * the session and their arguments at call time, then hand over to a coroutine in the unnamed
 * namespace, either one that sends the request or one that finishes at once with a refusal. Those
 * coroutines take their arguments by value and never touch the service object, so a running
 * request does not depend on its lifetime. The static readers parse strictly: one value of the
 * wrong type rejects the whole page, while an absent one gets a default.
 */
#include "app/services/chat/conversation_service.h"

#include "app/generated/l10n/l10n.h"
#include "app/models/shared_model_json.h"
#include "app/network/http/api_http_json.h"
#include "app/services/auth/auth_service.h"
#include "runtime/log/log.h"

#include <QtCore/QJsonArray>
#include <QtCore/QUrl>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kConversationServiceTag = u"ConversationService";

// A page field of the list answer: absent gives the default, an integral
// number its value, anything else fails the page.
std::optional<qint64> conversationServicePageNumber(const QJsonValue &value, qint64 fallback)
{
    // 3 and 3.0 both give 3, while 2.5 and the string "3" give none, which makes
    // readConversationPage drop the page.
    if (shared_model_json::isAbsent(value))
        return fallback;
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The finite test comes first because trunc leaves an infinity equal to itself, so the
    // comparison alone would let it through.
    if (!std::isfinite(number) || std::trunc(number) != number)
        return std::nullopt;
    return static_cast<qint64>(number);
}

// The arguments are by value because the coroutine frame must own them: a reference to a caller's
// string could dangle once the request suspends.
QCoro::Task<std::optional<ConversationPage>> conversationServiceFetchPage(int pageId, QString userId)
{
    const QJsonObject body {
        {u"userId"_s, userId}, {u"pageId"_s, pageId}, {u"pageSize"_s, ConversationService::kPageSize}};
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<ApiHttpResult> posting
        = ApiHttpJson::post(ConversationService::kListPath.toString(), ApiHttpJsonPostArgs {.data = QJsonValue(body)});
    const ApiHttpResult result = co_await std::move(posting);
    if (!result.isSuccess()) {
        Log::warning(kConversationServiceTag, u"fetchConversations failed: "_s + result.error().describe());
        co_return std::nullopt;
    }
    const QJsonObject envelope = ApiHttpJson::asMap(result.value());
    // A request that got through can still carry a refusal in its envelope, so the transport
    // result alone does not decide.
    if (!ApiHttpJson::isOk(envelope))
        co_return std::nullopt;
    // The requested id goes along as the fallback for an answer that leaves out its own pageId.
    co_return ConversationService::readConversationPage(envelope.value(u"resContent"_s), pageId);
}

// The content of the answer is not read: only the envelope's verdict counts.
QCoro::Task<bool> conversationServiceDelete(QString conversationId)
{
    const QJsonObject body {{u"conversationId"_s, conversationId}};
    QCoro::Task<ApiHttpResult> posting = ApiHttpJson::post(ConversationService::kDeletePath.toString(),
                                                           ApiHttpJsonPostArgs {.data = QJsonValue(body)});
    const ApiHttpResult result = co_await std::move(posting);
    if (!result.isSuccess()) {
        Log::warning(kConversationServiceTag, u"deleteConversation failed: "_s + result.error().describe());
        co_return false;
    }
    co_return ApiHttpJson::isOk(ApiHttpJson::asMap(result.value()));
}

// A coroutine that has nothing to wait for. It lets fetchConversations, which is no coroutine
// itself, return a finished task of the same type as a real request.
QCoro::Task<std::optional<ConversationPage>> conversationServiceNoPage()
{
    co_return std::nullopt;
}

QCoro::Task<bool> conversationServiceRefused()
{
    co_return false;
}

// The answer to a POST of `body`; none when it could not be had.
QCoro::Task<std::optional<ApiHttpResponse>> conversationServicePost(QString path, QJsonObject body)
{
    // Failures are not logged here, unlike in the list and delete requests; the caller only learns
    // that there is no response.
    QCoro::Task<ApiHttpResult> posting = ApiHttpJson::post(path, ApiHttpJsonPostArgs {.data = QJsonValue(body)});
    const ApiHttpResult result = co_await std::move(posting);
    if (!result.isSuccess())
        co_return std::nullopt;
    // The whole response is handed on rather than its envelope, because the share request also
    // looks at the status code.
    co_return result.value();
}

// Shared by the requests whose answer is only a yes or no: read marks, feedback and message
// deletion. No response and an envelope that is not OK both give false.
QCoro::Task<bool> conversationServicePostIsOk(QString path, QJsonObject body)
{
    QCoro::Task<std::optional<ApiHttpResponse>> posting = conversationServicePost(std::move(path), std::move(body));
    const std::optional<ApiHttpResponse> response = co_await std::move(posting);
    co_return response &&ApiHttpJson::isOk(ApiHttpJson::asMap(*response));
}

QCoro::Task<ConversationMessagesFetchResult> conversationServiceFetchMessages(QString beforeCursor,
                                                                              QString conversationId, QString userId)
{
    QJsonObject body {
        {u"userId"_s, userId}, {u"conversationId"_s, conversationId}, {u"pageSize"_s, ConversationService::kPageSize}};
    // A blank cursor leaves the key out altogether instead of sending an empty text; that is how
    // the newest page is asked for.
    if (const QString cursor = beforeCursor.trimmed(); !cursor.isEmpty())
        body.insert(u"beforeCursor"_s, cursor);
    QCoro::Task<std::optional<ApiHttpResponse>> posting
        = conversationServicePost(ConversationService::kMessagesPath.toString(), body);
    const std::optional<ApiHttpResponse> response = co_await std::move(posting);
    // A default result has no page and conversationNotFound false, which is how a caller tells a
    // failure from a conversation that is gone.
    if (!response)
        co_return ConversationMessagesFetchResult {};
    const QJsonObject envelope = ApiHttpJson::asMap(*response);
    // Tested before isOk, so that this code keeps its own outcome even when the envelope does not
    // count as OK; the other order could turn it into a plain failure.
    if (ConversationService::isConversationNotFound(envelope))
        co_return ConversationMessagesFetchResult {.conversationNotFound = true};
    if (!ApiHttpJson::isOk(envelope))
        co_return ConversationMessagesFetchResult {};
    // readMessagePage may still give none for malformed content, and the result then reads as a
    // failure like the ones above.
    co_return ConversationMessagesFetchResult {.page
                                               = ConversationService::readMessagePage(envelope.value(u"resContent"_s))};
}

// Signed out is not reported as a failure: the page is present but has no messages and no cursor,
// so hasMore() is false and a caller has nothing further to load.
QCoro::Task<ConversationMessagesFetchResult> conversationServiceEmptyMessages()
{
    co_return ConversationMessagesFetchResult {.page = MessagePage {}};
}

QCoro::Task<std::optional<ChatMessage>> conversationServiceFetchMessageInfo(QString messageId)
{
    // Encoding keeps the id within one path segment: "a/b" becomes "a%2Fb" and cannot add a
    // segment of its own.
    const QString path = ConversationService::kMessageInfoPrefix.toString()
        + QString::fromLatin1(QUrl::toPercentEncoding(messageId)) + ConversationService::kMessageInfoSuffix;
    QCoro::Task<ApiHttpResult> getting = ApiHttpJson::get(path);
    const ApiHttpResult result = co_await std::move(getting);
    // Exactly 200 is required here, in addition to the envelope check below; the yes-or-no
    // requests go by the envelope alone.
    if (!result.isSuccess() || result.value().statusCode != 200)
        co_return std::nullopt;
    const QJsonObject envelope = ApiHttpJson::asMap(result.value());
    const QJsonValue content = envelope.value(u"resContent"_s);
    // Content that is not an object is refused before parsing, since toObject would turn it into
    // an empty object and so into a message without data.
    if (!ApiHttpJson::isOk(envelope) || !content.isObject())
        co_return std::nullopt;
    co_return ChatMessage::fromHistoryJson(content.toObject());
}

QCoro::Task<std::optional<ChatMessage>> conversationServiceNoMessage()
{
    co_return std::nullopt;
}

// Setting resMessage is what marks the failure: isSuccess() is false as soon as there is one,
// whatever the text says.
MessageShareCreateResult conversationServiceShareFailure(QString message)
{
    return MessageShareCreateResult {.resMessage = std::move(message)};
}

QCoro::Task<MessageShareCreateResult> conversationServiceShareRefused(QString message)
{
    co_return conversationServiceShareFailure(std::move(message));
}

// Expects ids that are already trimmed and not empty, as createMessageShare prepares them. Each
// way out is either a link or a message that can be shown to the user.
QCoro::Task<MessageShareCreateResult> conversationServiceCreateShare(QStringList messageIds)
{
    QCoro::Task<std::optional<ApiHttpResponse>> posting
        = conversationServicePost(ConversationService::kSharePath.toString(),
                                  QJsonObject {{u"messageIdList"_s, QJsonArray::fromStringList(messageIds)}});
    const std::optional<ApiHttpResponse> response = co_await std::move(posting);
    if (!response)
        co_return conversationServiceShareFailure(S::current().chatShareLinkCreateFailed());
    const QJsonObject envelope = ApiHttpJson::asMap(*response);
    // Only this branch can succeed. Any other status or envelope falls through to the server's own
    // explanation at the end.
    if (response->statusCode == 200 && ApiHttpJson::isOk(envelope)) {
        const QJsonValue content = envelope.value(u"resContent"_s);
        if (!content.isObject())
            co_return conversationServiceShareFailure(S::current().chatShareLinkCreateFailed());
        const QJsonObject map = content.toObject();
        const QString shareUrl = jsonTextOrEmpty(map.value(u"shareUrl"_s)).trimmed();
        // The link is the one value a share cannot do without. A missing shareId merely stays
        // empty and a missing expiresAt becomes none.
        if (shareUrl.isEmpty())
            co_return conversationServiceShareFailure(S::current().chatShareLinkCreateFailed());
        const QJsonValue expiresAt = map.value(u"expiresAt"_s);
        co_return MessageShareCreateResult {
            .shareId = jsonTextOrEmpty(map.value(u"shareId"_s)).trimmed(),
            .shareUrl = shareUrl,
            .expiresAt = shared_model_json::isAbsent(expiresAt) ? std::nullopt
                                                                : std::optional<QString>(jsonTextOrEmpty(expiresAt)),
        };
    }
    const QString message = jsonTextOrEmpty(envelope.value(u"resMessage"_s));
    // The server's text wins when it says something; a blank one would show the user an empty
    // error, so the general message replaces it.
    if (!message.trimmed().isEmpty())
        co_return conversationServiceShareFailure(std::move(message));
    co_return conversationServiceShareFailure(S::current().chatShareLinkCreateFailed());
}

} // namespace

// Copies whatever page it is given and does not check pageId; passing the first page is up to the
// caller.
ConversationFirstPageSnapshot conversationFirstPageOf(const ConversationPage &page)
{
    return ConversationFirstPageSnapshot {page.pageContent, page.pageId, page.pageSize, page.totalCount, std::nullopt};
}

ConversationService::ConversationService(std::shared_ptr<AuthService> authService)
    : m_authService(std::move(authService))
{
}

// A missing auth service counts as signed out. The session is asked for on each call, so signing
// in or out takes effect with the next request.
bool ConversationService::signedIn() const
{
    return m_authService && m_authService->session().has_value();
}

// Absent content is a valid empty answer: no rows, the requested page id, a page size of kPageSize
// and a total of 0. Content of another type, such as a text or an array, gives none.
std::optional<ConversationPage> ConversationService::readConversationPage(const QJsonValue &content,
                                                                          int requestedPageId)
{
    if (!shared_model_json::isAbsent(content) && !content.isObject())
        return std::nullopt;
    const QJsonObject map = content.toObject();
    const QJsonValue rows = map.value(u"pageContent"_s);
    if (!shared_model_json::isAbsent(rows) && !rows.isArray())
        return std::nullopt;
    ConversationPage page;
    const QJsonArray array = rows.toArray();
    // One unreadable row fails the page instead of being skipped, so a caller never takes a
    // shortened list for the full one.
    for (const QJsonValue &entry : array) {
        if (!entry.isObject())
            return std::nullopt;
        std::optional<Conversation> row = Conversation::fromJson(entry.toObject());
        if (!row)
            return std::nullopt;
        page.pageContent.append(std::move(*row));
    }
    const std::optional<qint64> pageId = conversationServicePageNumber(map.value(u"pageId"_s), requestedPageId);
    const std::optional<qint64> pageSize = conversationServicePageNumber(map.value(u"pageSize"_s), kPageSize);
    // Without a totalCount the total is 0, not the number of rows, so a page can hold rows and
    // still report 0.
    const std::optional<qint64> totalCount = conversationServicePageNumber(map.value(u"totalCount"_s), 0);
    if (!pageId || !pageSize || !totalCount)
        return std::nullopt;
    page.pageId = *pageId;
    page.pageSize = *pageSize;
    page.totalCount = *totalCount;
    return page;
}

std::optional<MessagePage> ConversationService::readMessagePage(const QJsonValue &content)
{
    using shared_model_json::isAbsent;
    if (!isAbsent(content) && !content.isObject())
        return std::nullopt;
    const QJsonObject map = content.toObject();
    const QJsonValue rows = map.value(u"pageContent"_s);
    if (!isAbsent(rows) && !rows.isArray())
        return std::nullopt;
    const QJsonArray items = rows.toArray();
    // Checked for all items before any is parsed, so that an entry that is not an object rejects
    // the page rather than reaching the history parser.
    if (std::any_of(items.begin(), items.end(), [](const QJsonValue &item) { return !item.isObject(); }))
        return std::nullopt;
    const std::optional<std::optional<QString>> nextCursor = readPageText(map.value(u"nextCursor"_s));
    const std::optional<std::optional<QString>> model = readPageText(map.value(u"model"_s));
    // This tests the outer optionals only: an absent or blank cursor or model is fine, one of
    // another type is not.
    if (!nextCursor || !model)
        return std::nullopt;
    MessagePage page;
    // The server sends the newest first.
    page.messages = ChatMessage::listFromHistoryJson(items);
    // The answer m3, m2, m1 becomes m1, m2, m3, the order MessagePage promises.
    std::reverse(page.messages.begin(), page.messages.end());
    // Takes off the outer optional, known to be set here; the inner one may still be none, which
    // means there is no older page.
    page.nextCursor = *nextCursor;
    page.model = *model;
    return page;
}

// Three outcomes are told apart: " abc " gives "abc", an absent value or "  " gives a set outer
// optional around none, and the number 7 gives an outer none.
std::optional<std::optional<QString>> ConversationService::readPageText(const QJsonValue &value)
{
    // The typed empty optional is needed: std::nullopt would make the outer optional empty and
    // turn an absent field into a type error.
    if (shared_model_json::isAbsent(value))
        return std::optional<QString>();
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString().trimmed();
    return text.isEmpty() ? std::optional<QString>() : std::optional<QString>(text);
}

bool ConversationService::isConversationNotFound(const QJsonObject &envelope)
{
    return ApiHttpJson::resCode(envelope) == u"CONVERSATION_NOT_FOUND";
}

QCoro::Task<std::optional<ConversationPage>> ConversationService::fetchConversations(int pageId, QString userId) const
{
    if (!signedIn())
        return conversationServiceNoPage();
    return conversationServiceFetchPage(pageId, std::move(userId));
}

QCoro::Task<bool> ConversationService::deleteConversation(QString conversationId) const
{
    if (!signedIn())
        return conversationServiceRefused();
    return conversationServiceDelete(std::move(conversationId));
}

QCoro::Task<ConversationMessagesFetchResult>
ConversationService::fetchMessages(QString beforeCursor, QString conversationId, QString userId) const
{
    if (!signedIn())
        return conversationServiceEmptyMessages();
    return conversationServiceFetchMessages(std::move(beforeCursor), std::move(conversationId), std::move(userId));
}

// The id is sent trimmed; a blank one is refused without a request.
QCoro::Task<bool> ConversationService::markMessageReadStatus(QString messageId) const
{
    const QString id = messageId.trimmed();
    if (!signedIn() || id.isEmpty())
        return conversationServiceRefused();
    return conversationServicePostIsOk(kReadStatusPath.toString(), QJsonObject {{u"messageId"_s, id}});
}

QCoro::Task<std::optional<ChatMessage>> ConversationService::fetchMessageInfo(QString messageId) const
{
    const QString id = messageId.trimmed();
    if (!signedIn() || id.isEmpty())
        return conversationServiceNoMessage();
    return conversationServiceFetchMessageInfo(id);
}

// Cleans the ids before anything is sent and gives each refusal its own message. The session is
// checked first, so a signed-out user with nothing chosen is told about the session.
QCoro::Task<MessageShareCreateResult> ConversationService::createMessageShare(QStringList messageIds) const
{
    if (!signedIn())
        return conversationServiceShareRefused(S::current().calendarSessionExpired());
    QStringList ids;
    // The list " a ", "", "b" becomes "a", "b"; the order is kept.
    for (const QString &id : std::as_const(messageIds)) {
        if (const QString trimmed = id.trimmed(); !trimmed.isEmpty())
            ids.append(trimmed);
    }
    if (ids.isEmpty())
        return conversationServiceShareRefused(S::current().chatShareNothingChosen());
    return conversationServiceCreateShare(std::move(ids));
}

// All four ids and the type are required, and one empty value refuses the call. They are tested
// and sent as given, without trimming.
QCoro::Task<bool> ConversationService::submitMessageFeedback(QString contentId, QString conversationId,
                                                             QString messageId, QString type) const
{
    if (!signedIn() || contentId.isEmpty() || conversationId.isEmpty() || messageId.isEmpty() || type.isEmpty())
        return conversationServiceRefused();
    return conversationServicePostIsOk(kFeedbackPath.toString(),
                                       QJsonObject {{u"conversationId"_s, conversationId},
                                                    {u"messageId"_s, messageId},
                                                    {u"contentId"_s, contentId},
                                                    {u"type"_s, type}});
}

QCoro::Task<bool> ConversationService::deleteConversationMessages(QString conversationId,
                                                                  std::optional<QString> messageId,
                                                                  QStringList messageIds) const
{
    // Both ways of naming messages are joined into one list, the single id first. An empty single
    // id counts as not given.
    QStringList ids;
    if (messageId && !messageId->isEmpty())
        ids.append(*messageId);
    ids.append(messageIds);
    // Without a message id the body would name only the conversation, so such a call is refused
    // and never reaches the server.
    if (!signedIn() || conversationId.isEmpty() || ids.isEmpty())
        return conversationServiceRefused();
    QJsonObject body {{u"conversationId"_s, conversationId}};
    // The count of the joined list decides the key, not which argument was used: messageIds
    // holding just "a" is sent as "messageId", while messageId "a" with messageIds "b" is sent as
    // "messageIds".
    if (ids.size() == 1)
        body.insert(u"messageId"_s, ids.first());
    else
        body.insert(u"messageIds"_s, QJsonArray::fromStringList(ids));
    return conversationServicePostIsOk(kDeleteMessagesPath.toString(), body);
}

} // namespace nolk
