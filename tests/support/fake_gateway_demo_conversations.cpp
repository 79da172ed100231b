#include "tests/support/fake_gateway.h"
#include "tests/support/fake_gateway_conversations.h"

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

} // namespace

void addConversationDemoRoutes(FakeGateway &gateway)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QStringList &topics = demoConversationTopics();
    QJsonArray rows;
    for (int i = 0; i < 64; ++i) {
        const qint64 at = now - demoConversationAgeMs(i);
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
