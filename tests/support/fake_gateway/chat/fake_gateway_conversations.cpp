/*
 * Serves a conversation list and a conversation delete from one shared array of rows, so a deleted
 * row is gone from the next list. Both handlers capture the same service object, and a test can
 * change its rows, delay or failure flags between requests. A helper builds numbered rows to fill
 * it with.
 */
#include "tests/support/fake_gateway/chat/fake_gateway_conversations.h"

#include "tests/support/fake_gateway/fake_gateway.h"

#include <QtCore/QJsonObject>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk::test {

std::shared_ptr<FakeConversationService> FakeConversationService::install(FakeGateway &gateway, QJsonArray rows)
{
    std::shared_ptr<FakeConversationService> service(new FakeConversationService);
    service->m_rows = std::move(rows);
    // The handlers keep the service alive as long as the gateway routes to them.
    const std::shared_ptr<FakeConversationService> self = service;
    gateway.route("POST", kListPath.toString(), [self](const RecordedRequest &request) {
        const QJsonObject body = request.json().object();
        // A missing or non-numeric value takes the default, and zero or a negative number is
        // raised to 1, so the start index below cannot be negative.
        const int pageId = std::max(1, body.value(u"pageId"_s).toInt(1));
        const int pageSize = std::max(1, body.value(u"pageSize"_s).toInt(20));
        // Noted before the failure check, so pages that were answered with an error are listed
        // too.
        self->m_requestedPages.append(pageId);
        if (self->m_failing)
            return FakeResponse::envelope(QJsonValue::Null, u"500"_s, u"conversation list unavailable"_s)
                .withDelay(self->m_delay);
        QJsonArray content;
        // Page 3 of size 20 starts at row 40; with 45 rows the loop sends rows 40 to 44, and page
        // 4 comes back empty. Widening before the multiplication keeps large page numbers from
        // overflowing int.
        const qsizetype from = qsizetype(pageId - 1) * pageSize;
        for (qsizetype i = from; i < std::min<qsizetype>(self->m_rows.size(), from + pageSize); ++i)
            content.append(self->m_rows.at(i));
        const QJsonObject page {
            {u"pageContent"_s, content},
            {u"pageId"_s, pageId},
            {u"pageSize"_s, pageSize},
            {u"totalCount"_s, self->m_totalCount.value_or(int(self->m_rows.size()))},
        };
        return FakeResponse::envelope(page).withDelay(self->m_delay);
    });
    gateway.route("POST", kDeletePath.toString(), [self](const RecordedRequest &request) {
        const QString id = request.json().object().value(u"conversationId"_s).toString();
        if (self->m_refusingDeletes)
            return FakeResponse::envelope(QJsonValue::Null, u"500"_s, u"delete refused"_s).withDelay(self->m_delay);
        self->m_deletedIds.append(id);
        // Runs backwards so that removing a row does not shift the ones still to be checked. Rows
        // sharing the id all go, and an unknown id still gets a success answer.
        for (qsizetype i = self->m_rows.size() - 1; i >= 0; --i) {
            if (self->m_rows.at(i).toObject().value(u"conversationId"_s).toString() == id)
                self->m_rows.removeAt(i);
        }
        return FakeResponse::envelope(QJsonValue::Null).withDelay(self->m_delay);
    });
    return service;
}

QJsonArray fakeConversationRows(int count, qint64 newestMs, const QString &tag)
{
    QJsonArray rows;
    for (int i = 0; i < count; ++i) {
        rows.append(QJsonObject {
            {u"conversationId"_s, QString(u"c-"_s + QString::number(i))},
            {u"title"_s, QString(tag + u' ' + QString::number(i))},
            {u"isRead"_s, i % 3 != 0},
            {u"createdAt"_s, u""_s},
            {u"updatedAt"_s, newestMs - qint64(i) * 60'000},
        });
    }
    return rows;
}

} // namespace nolk::test
