/*
 * Answers meeting list requests from state the test can change between calls. The handler reads
 * the items, total, failure flag and delay at request time through a weak pointer, so the caller
 * must hold on to what install() returns or get 503.
 */
#include "tests/support/fake_gateway_meeting.h"

#include "tests/support/fake_gateway.h"

#include <QtCore/QJsonObject>

using namespace Qt::StringLiterals;

namespace nolk::test {

std::shared_ptr<FakeMeetingListService> FakeMeetingListService::install(FakeGateway &gateway)
{
    // The constructor is private, so std::make_shared could not call it.
    std::shared_ptr<FakeMeetingListService> service(new FakeMeetingListService);
    const std::weak_ptr<FakeMeetingListService> weak = service;
    gateway.route("POST", kListPath.toString(), [weak](const RecordedRequest &request) {
        const std::shared_ptr<FakeMeetingListService> self = weak.lock();
        if (!self)
            return FakeResponse::error(503);
        if (self->m_failing)
            return FakeResponse::envelope(QJsonValue::Null, u"500"_s, u"meeting list unavailable"_s)
                .withDelay(self->m_delay);
        const QJsonObject body = request.json().object();
        // Each page number gets the same items; the requested pageId is only echoed, or 1 when
        // absent.
        const QJsonObject page {
            {u"items"_s, self->m_items},
            {u"pageId"_s, body.value(u"pageId"_s).toInt(1)},
            {u"pageSize"_s, 20},
            {u"totalCount"_s, self->m_totalCount},
        };
        return FakeResponse::envelope(page).withDelay(self->m_delay);
    });
    gateway.routeEnvelope("POST", kOrphanDraftPath.toString(), QJsonValue::Null);
    return service;
}

void FakeMeetingListService::setItems(QJsonArray items, int totalCount)
{
    // The size must be read before the items are moved away. Three items with a total of 40 look
    // like one page of a longer list.
    m_totalCount = totalCount >= 0 ? totalCount : int(items.size());
    m_items = std::move(items);
}

QJsonArray fakeMeetingRows(int count, const QString &tag)
{
    QJsonArray rows;
    for (int i = 0; i < count; ++i) {
        rows.append(QJsonObject {
            {u"meetingId"_s, QString(u"m-"_s + QString::number(i))},
            {u"title"_s, QString(u"Meeting "_s + QString::number(i) + u' ' + tag)},
            {u"summaryStatus"_s, 1},
            {u"status"_s, 2},
            {u"createdAt"_s, u"2024-03-01 08:00:00"_s},
            {u"summary"_s, QString(u"summary of "_s + tag)},
            {u"topicTags"_s, QJsonArray {u"a"_s, u"b"_s}},
        });
    }
    return rows;
}

} // namespace nolk::test
