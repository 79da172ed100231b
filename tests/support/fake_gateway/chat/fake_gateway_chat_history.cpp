/*
 * Serves conversation histories held in memory to a client through handlers registered on the
 * gateway, and builds sample histories to fill them. The handlers share one service object: paging
 * and message info read its conversations, deletion rewrites them, and read marks, feedback and
 * deletion bodies pile up for a test to inspect. Items are stored oldest first, and paging
 * reverses them on the way out. Each handler checks the failing switch before it records or
 * changes anything, so a failed request leaves no trace in the service.
 */
#include "tests/support/fake_gateway/chat/fake_gateway_chat_history.h"

#include "tests/support/fake_gateway/fake_gateway.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The error is carried by the envelope's code and message, with null as its data.
FakeResponse fakeChatHistoryFailure()
{
    return FakeResponse::envelope(QJsonValue::Null, u"500"_s, u"history unavailable"_s);
}

// A value that is not an object, or has no string under messageId, gives an empty string instead
// of an error.
QString fakeChatHistoryItemId(const QJsonValue &item)
{
    return item.toObject().value(u"messageId"_s).toString();
}

} // namespace

std::shared_ptr<FakeChatHistoryService> FakeChatHistoryService::install(FakeGateway &gateway)
{
    // The constructor is private, so std::make_shared could not call it; new works here because
    // install is a member.
    std::shared_ptr<FakeChatHistoryService> service(new FakeChatHistoryService);
    // The handlers keep the service alive as long as the gateway routes to them.
    const std::shared_ptr<FakeChatHistoryService> self = service;
    gateway.route("POST", kMessagesPath.toString(), [self](const RecordedRequest &request) {
        if (self->m_failing)
            return fakeChatHistoryFailure();
        const QJsonObject body = request.json().object();
        const auto found = self->m_conversations.constFind(body.value(u"conversationId"_s).toString());
        if (found == self->m_conversations.constEnd())
            return FakeResponse::envelope(QJsonValue::Null, u"CONVERSATION_NOT_FOUND"_s, u"not found"_s);
        const QJsonArray &items = found->items;
        // A missing or non-numeric pageSize means 20. The floor of 1 keeps paging moving: with a
        // size of 0, begin would equal end and nextCursor would name the cursor just received, so
        // a client would ask for the same page for ever.
        const int pageSize = std::max(1, body.value(u"pageSize"_s).toInt(20));
        // The page is the half-open range [begin, end) of the oldest-first array, and without a
        // cursor it ends at the newest item.
        qsizetype end = items.size();
        const QString cursor = body.value(u"beforeCursor"_s).toString();
        // The cursor's own item went out with the previous page, so it becomes the exclusive end.
        // A cursor that matches no item leaves end at 0, which gives an empty page without
        // nextCursor.
        if (!cursor.isEmpty()) {
            end = 0;
            for (qsizetype i = 0; i < items.size(); ++i) {
                if (fakeChatHistoryItemId(items.at(i)) == cursor)
                    end = i;
            }
        }
        // With five items 0 to 4 and a page size of 2, the first page has begin 3 and sends items
        // 4 and 3 with item 3 as nextCursor. The next has end 3 and begin 1 and sends 2 and 1. The
        // last has end 1 and begin 0 and sends item 0 alone.
        const qsizetype begin = std::max<qsizetype>(0, end - pageSize);
        QJsonArray newestFirst;
        for (qsizetype i = end - 1; i >= begin; --i)
            newestFirst.append(items.at(i));
        QJsonObject page {{u"pageContent"_s, newestFirst}, {u"pageSize"_s, pageSize}};
        // nextCursor is left out once the page reaches the oldest item, which is how a client
        // learns that there is nothing more to fetch.
        if (begin > 0)
            page.insert(u"nextCursor"_s, fakeChatHistoryItemId(items.at(begin)));
        if (!found->model.isEmpty())
            page.insert(u"model"_s, found->model);
        FakeResponse response = FakeResponse::envelope(page);
        // A request without a cursor is answered at once even while the gate is set. Older pages
        // turn into a stream that waits at the gate, then writes the body already built above and
        // ends, so their content is fixed before the wait and not at release.
        if (!cursor.isEmpty() && !self->m_olderPagesGate.isEmpty()) {
            response.streamed = true;
            response.steps
                = {StreamStep::hold(self->m_olderPagesGate), StreamStep::write(response.body), StreamStep::end()};
        }
        return response;
    });
    gateway.route("POST", kReadStatusPath.toString(), [self](const RecordedRequest &request) {
        if (self->m_failing)
            return fakeChatHistoryFailure();
        // The id is recorded as sent, without a check that such a message exists.
        self->m_readMarks.append(request.json().object().value(u"messageId"_s).toString());
        return FakeResponse::envelope(QJsonValue::Null);
    });
    // The message id sits in the middle of the path, so this is a prefix route. The read-status,
    // share and feedback paths start with the same prefix but are registered for POST.
    gateway.routePrefix("GET", kMessageInfoPrefix.toString(), [self](const RecordedRequest &request) {
        const QString rest = request.path.mid(kMessageInfoPrefix.size());
        if (self->m_failing || !rest.endsWith(u"/info"_s))
            return fakeChatHistoryFailure();
        // Five is the length of "/info": "m-a0/info" gives "m-a0".
        const QString id = rest.chopped(5);
        // The request names no conversation, so all of them are searched. QHash has no fixed
        // order, so message ids should be unique across conversations for a predictable answer.
        for (const Conversation &conversation : std::as_const(self->m_conversations)) {
            for (const QJsonValue &item : conversation.items) {
                if (fakeChatHistoryItemId(item) == id)
                    return FakeResponse::envelope(item);
            }
        }
        return FakeResponse::envelope(QJsonValue::Null, u"404"_s, u"no such message"_s);
    });
    gateway.route("POST", kSharePath.toString(), [self](const RecordedRequest &request) {
        if (self->m_failing)
            return fakeChatHistoryFailure();
        const QJsonArray ids = request.json().object().value(u"messageIdList"_s).toArray();
        // The first id alone shapes the share id, so a list of "m-a0" and "m-a1" gives "s-m-a0".
        const QString shareId = u"s-"_s + ids.first().toString();
        return FakeResponse::envelope(QJsonObject {{u"shareId"_s, shareId},
                                                   {u"shareUrl"_s, QString(u"https://share.example/"_s + shareId)},
                                                   {u"expiresAt"_s, u"2027-01-01T00:00:00Z"_s}});
    });
    gateway.route("POST", kFeedbackPath.toString(), [self](const RecordedRequest &request) {
        if (self->m_failing)
            return fakeChatHistoryFailure();
        self->m_feedbacks.append(request.json().object());
        return FakeResponse::envelope(QJsonValue::Null);
    });
    gateway.route("POST", kDeleteMessagesPath.toString(), [self](const RecordedRequest &request) {
        if (self->m_failing)
            return fakeChatHistoryFailure();
        const QJsonObject body = request.json().object();
        // The body is recorded before the conversation is looked up, so a deletion for an unknown
        // conversation is recorded too and still answers success.
        self->m_messageDeletions.append(body);
        QStringList ids;
        // A single messageId and a messageIds list are both accepted and may come together.
        // Without the contains check a missing messageId would add an empty id, which would match
        // items that have no id.
        if (body.contains(u"messageId"_s))
            ids.append(body.value(u"messageId"_s).toString());
        for (const QJsonValue &id : body.value(u"messageIds"_s).toArray())
            ids.append(id.toString());
        const auto found = self->m_conversations.find(body.value(u"conversationId"_s).toString());
        if (found != self->m_conversations.end()) {
            // The remaining items are copied to a new array in their old order, so no index shifts
            // during the loop. Deleting a question does not take its reply along unless the
            // reply's id is listed too.
            QJsonArray kept;
            for (const QJsonValue &item : std::as_const(found->items)) {
                if (!ids.contains(fakeChatHistoryItemId(item)))
                    kept.append(item);
            }
            found->items = kept;
        }
        return FakeResponse::envelope(QJsonValue::Null);
    });
    return service;
}

// Setting an id that is already present replaces its items and model; recorded marks, feedback and
// deletions stay.
void FakeChatHistoryService::setConversation(const QString &conversationId, QJsonArray oldestFirst, QString model)
{
    m_conversations.insert(conversationId, Conversation {std::move(oldestFirst), std::move(model)});
}

// A count of zero or less gives an empty array.
QJsonArray fakeChatHistoryTurns(int turns, qint64 firstMs, const QString &tag)
{
    QJsonArray items;
    for (int i = 0; i < turns; ++i) {
        const QString question = tag + u"-q"_s + QString::number(i);
        const QString answer = tag + u"-a"_s + QString::number(i);
        // The index is widened before the multiplication, since in 32-bit int the product would
        // overflow from turn 35,792 on.
        const qint64 at = firstMs + qint64(i) * 60'000;
        // responseMessageId ties the question to the reply appended right after it.
        items.append(QJsonObject {
            {u"messageId"_s, question},
            {u"responseMessageId"_s, answer},
            {u"role"_s, u"user"_s},
            {u"timestamp"_s, at},
            {u"contentJson"_s,
             QJsonArray {
                 QJsonObject {{u"type"_s, u"text"_s}, {u"text"_s, QString(u"Question "_s + QString::number(i))}}}},
        });
        // The reply comes one second after its question, so timestamps rise through the whole
        // array. With firstMs 0, turn 1 has its question at 60,000 and its answer at 61,000.
        items.append(QJsonObject {
            {u"messageId"_s, answer},
            {u"role"_s, u"assistant"_s},
            {u"timestamp"_s, at + 1000},
            {u"contentJson"_s,
             QJsonArray {QJsonObject {{u"type"_s, u"text"_s},
                                      {u"subType"_s, u"body"_s},
                                      {u"text"_s, QString(u"Answer "_s + QString::number(i))},
                                      {u"contentId"_s, QString(u"ct-"_s + answer)}}}},
        });
    }
    return items;
}

} // namespace nolk::test
