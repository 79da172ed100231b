/*
 * Serves the memory operations below kPath from one in-memory list of JSON objects. install()
 * stores the list and route() registers a handler for each operation inside a shared wrapper. The
 * wrapper first looks for a queued answer; without one it runs the operation's function on the
 * service and puts the returned value in an envelope. A queued answer therefore skips the
 * function: no memory changes, and neither the asked dimension nor the export address is recorded.
 */
#include "tests/support/fake_gateway/settings/fake_gateway_user_memory.h"

#include "tests/support/fake_gateway/fake_gateway.h"

#include <QtCore/QJsonArray>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// `time` is written twice, at the top level and as the record time of the generation basis, next
// to the source label.
QJsonObject fakeMemory(const QString &id, const QString &dimension, const QString &label, const QString &content,
                       const QString &source, const QString &time)
{
    return {{u"itemId"_s, id},
            {u"dimension"_s, dimension},
            {u"dimensionLabel"_s, label},
            {u"content"_s, content},
            {u"time"_s, time},
            {u"generationBasis"_s, QJsonObject {{u"sourceLabel"_s, source}, {u"recordTime"_s, time}}}};
}

} // namespace

QList<QJsonObject> FakeUserMemories::demoMemories()
{
    // Adjacent literals join before the suffix applies, so the u prefix and _s cover both parts.
    const QString longText = u"在北京一家做企业软件的公司担任产品经理，负责会议纪要和日程协同两条产品线，"
                             "每周要和设计、研发、销售三个团队开例会，经常需要把讨论的结论整理成待办并同步给客户。"_s;
    // The items differ in shape on purpose of coverage: the last one names its id `item_id`, which
    // indexOf() accepts too.
    return {
        fakeMemory(u"m-1"_s, u"background"_s, u"背景"_s, longText, u"聊天"_s, u"2026-12-01 09:30"_s),
        fakeMemory(u"m-2"_s, u"social"_s, u"人际"_s, u"和设计负责人林晓合作最多，她偏好先看原型再讨论细节。"_s,
                   u"会议"_s, u"2026-12-03 14:00"_s),
        fakeMemory(u"m-3"_s, u"goal"_s, u"Goals"_s,
                   u"Ship the calendar sync to all enterprise customers before the end of the first quarter, "
                   "then start on the shared meeting notes that several large accounts have asked for."_s,
                   u"Source: meeting"_s, u"2026-12-05 10:15"_s),
        fakeMemory(u"m-4"_s, u"habit"_s, u"习惯"_s, u"每天早上九点前查看当天日程，下午三点以后不安排会议。"_s,
                   u"日程"_s, u"2026-12-08 08:45"_s),
        fakeMemory(u"m-5"_s, u"dislike"_s, u"Dislikes"_s, u"Dislikes meetings without an agenda."_s, u"chat"_s,
                   u"2026-12-10 17:20"_s),
        // No generation basis: its own source and time serve.
        QJsonObject {{u"item_id"_s, u"m-6"_s},
                     {u"memory_field_name"_s, u"背景"_s},
                     {u"dimension"_s, u"background"_s},
                     {u"content"_s, u"母语是中文，工作中也常用英文写邮件。"_s},
                     {u"source"_s, u"知识库"_s},
                     {u"recordTime"_s, u"2026-12-12 11:00"_s}},
    };
}

std::shared_ptr<FakeUserMemories> FakeUserMemories::install(FakeGateway &gateway, QList<QJsonObject> memories)
{
    std::shared_ptr<FakeUserMemories> self(new FakeUserMemories);
    self->m_memories = std::move(memories);
    route(gateway, self);
    return self;
}

void FakeUserMemories::queueAnswer(const QString &operation, FakeResponse answer)
{
    // The first use of an operation creates its queue, and answers leave in the order they were
    // added. The name has to equal the one given in route(), or the answer stays queued.
    m_queued[operation].push_back(std::move(answer));
}

void FakeUserMemories::queueCode(const QString &operation, const QString &code)
{
    // Goes through queueAnswer(), so refusals and full answers for one operation keep their common
    // order.
    queueAnswer(operation, FakeResponse::envelope(QJsonObject {}, code, u"refused"_s));
}

bool FakeUserMemories::takeQueued(const QString &operation, FakeResponse &answer)
{
    // find() avoids adding an entry for an operation that never had an answer. A used-up queue
    // stays in the hash, hence the extra empty() test.
    auto it = m_queued.find(operation);
    if (it == m_queued.end() || it->empty())
        return false;
    answer = std::move(it->front());
    it->pop_front();
    return true;
}

qsizetype FakeUserMemories::indexOf(const QString &itemId) const
{
    // Either spelling of the id key matches and the first hit wins: in the demo list "m-6" is
    // found at 5 through `item_id`.
    for (qsizetype i = 0; i < m_memories.size(); ++i) {
        const QJsonObject &item = m_memories.at(i);
        if (item.value(u"itemId"_s).toString() == itemId || item.value(u"item_id"_s).toString() == itemId)
            return i;
    }
    return -1;
}

// The handlers keep the service alive as long as the gateway routes to them.
void FakeUserMemories::route(FakeGateway &gateway, const std::shared_ptr<FakeUserMemories> &self)
{
    // `gateway` is captured by reference because this helper runs just during route(). The
    // registered handler outlives the call, so it copies `self`, the operation and the function.
    const auto on = [&gateway, self](QByteArray method, const QString &operation, auto answer) {
        gateway.route(method, kPath + operation, [self, operation, answer](const RecordedRequest &request) {
            FakeResponse queued;
            if (self->takeQueued(operation, queued))
                return queued;
            return FakeResponse::envelope(answer(*self, request));
        });
    };
    on("GET", u"list"_s, [](FakeUserMemories &s, const RecordedRequest &request) {
        const QString dimension = request.query.queryItemValue(u"dimension"_s);
        // Noted for each list request that reaches this function, with an empty entry when no
        // dimension was asked, so positions match the order of requests.
        s.askedDimensions.append(dimension);
        // A missing or unreadable page size becomes 0, and the loop then stops before its first
        // item.
        const int size = request.query.queryItemValue(u"pageSize"_s).toInt();
        QJsonArray page;
        for (const QJsonObject &item : s.m_memories) {
            // Tested before appending, so a page size of 2 without a dimension gives m-1 and m-2
            // of the demo list.
            if (page.size() >= size)
                break;
            if (dimension.isEmpty() || item.value(u"dimension"_s).toString() == dimension)
                page.append(item);
        }
        return QJsonValue(QJsonObject {{u"pageContent"_s, page}, {u"total"_s, s.m_memories.size()}});
    });
    on("GET", u"detail"_s, [](FakeUserMemories &s, const RecordedRequest &request) {
        const qsizetype at = s.indexOf(request.query.queryItemValue(u"itemId"_s));
        // Both branches are QJsonValue, since the wrapper needs one return type from the function;
        // no match gives null content.
        return at < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(s.m_memories.at(at));
    });
    on("POST", u"update"_s, [](FakeUserMemories &s, const RecordedRequest &request) {
        const QJsonObject body = request.json().object();
        const qsizetype at = s.indexOf(body.value(u"itemId"_s).toString());
        if (at < 0)
            return QJsonValue(QJsonValue::Null);
        // Just the content changes; the item's time and source stay. A body without `content`
        // gives an undefined value, for which QJsonObject::insert() removes the key.
        s.m_memories[at].insert(u"content"_s, body.value(u"content"_s));
        return QJsonValue(s.m_memories.at(at));
    });
    on("POST", u"delete"_s, [](FakeUserMemories &s, const RecordedRequest &request) {
        const qsizetype at = s.indexOf(request.json().object().value(u"itemId"_s).toString());
        if (at >= 0)
            s.m_memories.removeAt(at);
        // `at` still holds the index found before the removal, so it tells whether something was
        // deleted. An id without a match changes nothing and answers false.
        return QJsonValue(QJsonObject {{u"deleted"_s, at >= 0}});
    });
    on("POST", u"delete-all"_s, [](FakeUserMemories &s, const RecordedRequest &) {
        // A following has-data request then answers false, unless hasDataContent overrides it.
        s.m_memories.clear();
        return QJsonValue(QJsonValue::Null);
    });
    on("POST", u"export-email"_s, [](FakeUserMemories &s, const RecordedRequest &request) {
        s.lastExportEmail = request.json().object().value(u"email"_s).toString();
        return QJsonValue(QJsonValue::Null);
    });
    on("GET", u"has-data"_s, [](FakeUserMemories &s, const RecordedRequest &) {
        // A set override is sent as it is, whatever its JSON type, so a test can try other shapes;
        // otherwise the answer follows the list.
        if (s.hasDataContent)
            return *s.hasDataContent;
        return QJsonValue(QJsonObject {{u"has_data"_s, !s.m_memories.isEmpty()}});
    });
}

} // namespace nolk::test
