/*
 * Loads the newest history page of a conversation and turns it into a list the chat page can show.
 * The notifier supplies the cache key, the encoding, the comparison and the remote fetch, while
 * its base class runs the build that uses them. The fetch asks an installed loader first and
 * otherwise posts to the server as the signed-in user, checking the answer field by field before
 * it builds a snapshot. A shared counter tells whether a build is still under way.
 */
#include "app/providers/chat/chat_messages_first_page_notifier.h"

#include "app/models/chat/chat_message.h"
#include "app/models/shared_model_json.h"
#include "app/network/http/api_http_json.h"
#include "app/providers/app_providers.h"
#include "app/services/auth/auth_service.h"
#include "app/services/chat/conversation_service.h"

#include <QtCore/QJsonArray>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {

const Family<ChatMessagesFirstPageMember, QString> chatMessagesFirstPageProvider {
    QStringLiteral("chatMessagesFirstPageProvider"),
    [](const QString &conversationId) { return std::make_unique<ChatMessagesFirstPageNotifier>(conversationId); }};
const Provider<std::shared_ptr<QSet<QString>>> chatMessagesFirstPageOpenedProvider {
    QStringLiteral("chatMessagesFirstPageOpenedProvider"), [](Ref &) { return std::make_shared<QSet<QString>>(); }};
// The default is an empty function, which the fetch reads as "no loader" and goes to the server.
const Provider<ChatMessagesFirstPageLoader> chatMessagesFirstPageLoaderProvider {
    QStringLiteral("chatMessagesFirstPageLoaderProvider"), [](Ref &) { return ChatMessagesFirstPageLoader(); }};

namespace {

// The arguments are taken by value so that the coroutine keeps its own copies while it is
// suspended. Every failure comes back as an AsyncError with a text.
QCoro::Task<AsyncResult<ChatMessagesFirstPageSnapshot>> chatMessagesFetchFirstPage(Ref ref, QString conversationId)
{
    const QString id = conversationId.trimmed();
    if (id.isEmpty())
        co_return AsyncError {u"empty conversation id"_s, {}};
    if (const ChatMessagesFirstPageLoader loader = ref.read(chatMessagesFirstPageLoaderProvider)) {
        // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
        QCoro::Task<std::optional<ChatMessagesFirstPageSnapshot>> loading = loader(id);
        const std::optional<ChatMessagesFirstPageSnapshot> snapshot = co_await std::move(loading);
        if (!snapshot)
            co_return AsyncError {u"messages unavailable"_s, {}};
        co_return *snapshot;
    }
    const std::shared_ptr<AuthService> auth = ref.read(authServiceProvider);
    const QString userId = auth && auth->session() ? auth->session()->userId.trimmed() : QString();
    if (userId.isEmpty())
        co_return AsyncError {u"signed out"_s, {}};
    const QJsonObject body {
        {u"userId"_s, userId}, {u"conversationId"_s, id}, {u"pageSize"_s, ConversationService::kPageSize}};
    QCoro::Task<ApiHttpResult> posting = ApiHttpJson::post(ConversationService::kMessagesPath.toString(),
                                                           ApiHttpJsonPostArgs {.data = QJsonValue(body)});
    const ApiHttpResult result = co_await std::move(posting);
    if (!result.isSuccess())
        co_return AsyncError {u"messages list failed"_s, {}};
    const QJsonObject envelope = ApiHttpJson::asMap(result.value());
    // Tested before the general success check, which would answer with a plain failure and lose
    // the typed detail that names the conversation.
    if (ConversationService::isConversationNotFound(envelope))
        co_return AsyncError {u"ConversationNotFoundException(conversationId: "_s + id + u")"_s,
                              ConversationNotFoundException {id}};
    if (!ApiHttpJson::isOk(envelope))
        co_return AsyncError {u"messages list failed"_s, {}};
    // Absent content passes and reads as an empty object, so it gives a page without rows. Content
    // of another type, such as an array, fails.
    const QJsonValue content = envelope.value(u"resContent"_s);
    if (!shared_model_json::isAbsent(content) && !content.isObject())
        co_return AsyncError {u"messages list failed"_s, {}};
    const QJsonObject map = content.toObject();
    const QJsonValue rows = map.value(u"pageContent"_s);
    const QJsonValue pageSize = map.value(u"pageSize"_s);
    // The outer optional is empty when the field cannot be read, which fails the page below; the
    // inner one is empty when there is simply no value, which the snapshot keeps.
    const std::optional<std::optional<QString>> nextCursor
        = ConversationService::readPageText(map.value(u"nextCursor"_s));
    const std::optional<std::optional<QString>> model = ConversationService::readPageText(map.value(u"model"_s));
    if ((!shared_model_json::isAbsent(rows) && !rows.isArray()) || !nextCursor || !model
        || (!shared_model_json::isAbsent(pageSize) && !pageSize.isDouble()))
        co_return AsyncError {u"messages list failed"_s, {}};
    ChatMessagesFirstPageSnapshot snapshot;
    for (const QJsonValue &item : rows.toArray()) {
        // A row that is not an object is skipped, so one bad row does not cost the whole page.
        if (item.isObject())
            snapshot.rawPageContent.append(item.toObject());
    }
    snapshot.pageSize = shared_model_json::readInteger(pageSize, ConversationService::kPageSize);
    snapshot.nextCursor = *nextCursor;
    snapshot.model = *model;
    co_return snapshot;
}

// Counts the build while it runs; the count outlives a holder whose container ended.
QCoro::Task<AsyncResult<ChatMessagesFirstPageSnapshot>>
chatMessagesCountedBuild(QCoro::Task<AsyncResult<ChatMessagesFirstPageSnapshot>> build, std::shared_ptr<int> builds)
{
    // A count, not a flag, because builds may overlap: with two running it is 2, and the first to
    // end leaves 1, so isBuilding() stays true.
    ++*builds;
    AsyncResult<ChatMessagesFirstPageSnapshot> result = co_await std::move(build);
    --*builds;
    co_return result;
}

} // namespace

ChatMessagesFirstPageNotifier::ChatMessagesFirstPageNotifier(QString conversationId)
    : m_conversationId(std::move(conversationId))
{
}

QString ChatMessagesFirstPageNotifier::cacheKey() const
{
    // The id is trimmed as in the fetch, so " 42 " and "42" share the key "chat/messages/42".
    return kCacheKeyPrefix.toString() + m_conversationId.trimmed();
}

std::optional<ChatMessagesFirstPageSnapshot>
ChatMessagesFirstPageNotifier::decodePayload(const QJsonObject &payload) const
{
    return ChatMessagesFirstPageSnapshot::fromJson(payload);
}

QJsonObject ChatMessagesFirstPageNotifier::encodePayload(const ChatMessagesFirstPageSnapshot &value) const
{
    return value.toJson();
}

bool ChatMessagesFirstPageNotifier::dataEquals(const std::optional<ChatMessagesFirstPageSnapshot> &previous,
                                               const ChatMessagesFirstPageSnapshot &next) const
{
    return chatMessagesFingerprintEquals(previous, next);
}

QCoro::Task<AsyncResult<ChatMessagesFirstPageSnapshot>> ChatMessagesFirstPageNotifier::fetchRemote()
{
    return chatMessagesFetchFirstPage(ref(), m_conversationId);
}

QCoro::Task<AsyncResult<ChatMessagesFirstPageSnapshot>> ChatMessagesFirstPageNotifier::build(Ref ref)
{
    // The wrapper spans the whole base build, so the count drops only after the base has given its
    // final result.
    return chatMessagesCountedBuild(CachedAsyncNotifier<ChatMessagesFirstPageSnapshot>::build(std::move(ref)),
                                    m_builds);
}

MessagePage chatMessagesFirstPageToMessagePage(const ChatMessagesFirstPageSnapshot &snapshot)
{
    QJsonArray items;
    for (const QJsonObject &item : snapshot.rawPageContent)
        items.append(item);
    MessagePage page;
    page.messages = ChatMessage::listFromHistoryJson(items);
    // The rows are turned round to put the oldest first, the order in which the chat session
    // appends new messages.
    std::reverse(page.messages.begin(), page.messages.end());
    page.nextCursor = snapshot.nextCursor;
    page.model = snapshot.model;
    return page;
}

} // namespace nolk
