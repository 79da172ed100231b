#include "tests/support/fake_gateway/chat/fake_gateway_chat.h"
#include "tests/support/fake_gateway/chat/fake_gateway_chat_history.h"
#include "tests/support/fake_gateway/chat/fake_gateway_conversations.h"
#include "tests/support/fake_gateway/fake_gateway.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Topics the demo user has asked about; cycled with a running number.
const QStringList &demoConversationTopics()
{
    static const auto *const topics = new QStringList {
        u"季度复盘要点整理"_s, u"Draft the launch announcement"_s,
        u"客户访谈纪要总结"_s, u"Summarise the design review"_s,
        u"下周出差行程安排"_s, u"Compare three CRM tools"_s,
        u"会议录音转写校对"_s, u"Plan the team offsite"_s,
        u"产品需求文档初稿"_s, u"Explain the pricing change"_s,
        u"竞品功能对比表"_s,   u"Weekly status for the board"_s,
    };
    return *topics;
}

// The age of the demo's conversation `index`: the first minutes ago, then
// hours, yesterday and days back, so every kind of time label shows.
qint64 demoConversationAgeMs(int index)
{
    constexpr qint64 minute = 60'000;
    constexpr qint64 hour = 60 * minute;
    if (index < 4)
        return index * 7 * minute;
    if (index < 10)
        return (index - 3) * 2 * hour;
    if (index < 16)
        return 24 * hour + (index - 10) * hour;
    return (index - 14) * 18 * hour;
}

// The history of the demo's conversation `index`, oldest first: the first
// has enough turns to page back through, the others a few; every reply is
// one of the chat's demo replies, so tables, code, formulas and diagrams show.
QJsonArray demoConversationHistory(int index, const QString &title, qint64 lastAt)
{
    const int turns = index == 0 ? 24 : 2 + index % 3;
    QJsonArray items;
    const QString tag = u"demo-"_s + QString::number(index + 1);
    for (int turn = 0; turn < turns; ++turn) {
        // Older turns lie further back; some are minutes apart, some hours.
        const qint64 at = lastAt - qint64(turns - turn) * (turn % 3 == 0 ? 3'600'000 : 240'000);
        const QString question = tag + u"-q"_s + QString::number(turn);
        const QString answer = tag + u"-a"_s + QString::number(turn);
        const FakeChatReply reply = FakeChatService::demoReply((index + turn) % FakeChatService::demoReplyCount());
        const QString text = turn == 0 ? title : reply.title;
        items.append(QJsonObject {
            {u"messageId"_s, question},
            {u"responseMessageId"_s, answer},
            {u"role"_s, u"user"_s},
            {u"timestamp"_s, at},
            {u"contentJson"_s, QJsonArray {QJsonObject {{u"type"_s, u"text"_s}, {u"text"_s, text}}}},
        });
        QJsonArray content {QJsonObject {{u"type"_s, u"text"_s},
                                         {u"subType"_s, u"body"_s},
                                         {u"text"_s, reply.body},
                                         {u"contentId"_s, QString(u"ct-"_s + answer)}}};
        if (!reply.graph.isEmpty())
            content.append(QJsonObject {{u"type"_s, u"text"_s}, {u"subType"_s, u"graph"_s}, {u"text"_s, reply.graph}});
        items.append(QJsonObject {
            {u"messageId"_s, answer},
            {u"role"_s, u"assistant"_s},
            {u"timestamp"_s, at + 4000},
            {u"contentJson"_s, content},
        });
    }
    return items;
}

} // namespace

void addConversationDemoRoutes(FakeGateway &gateway)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QStringList &topics = demoConversationTopics();
    QJsonArray rows;
    const std::shared_ptr<FakeChatHistoryService> history = FakeChatHistoryService::install(gateway);
    for (int i = 0; i < 64; ++i) {
        const qint64 at = now - demoConversationAgeMs(i);
        const QString title = topics.at(i % topics.size());
        history->setConversation(u"demo-conv-"_s + QString::number(i + 1), demoConversationHistory(i, title, at));
        rows.append(QJsonObject {
            {u"conversationId"_s, QString(u"demo-conv-"_s + QString::number(i + 1))},
            {u"title"_s, QString(topics.at(i % topics.size()) + u" #"_s + QString::number(i + 1))},
            {u"isRead"_s, i % 5 != 1},
            {u"createdAt"_s, QDateTime::fromMSecsSinceEpoch(at - 3'600'000).toString(Qt::ISODate)},
            {u"updatedAt"_s, at},
        });
    }
    FakeConversationService::install(gateway, rows);
}

} // namespace nolk::test
