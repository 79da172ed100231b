/*
 * Simulates a message center over one in-memory JSON list that all its routes share. Reading marks
 * a message by writing its readAt time into that list, so the list and the computed unread count
 * reflect it on the next request. Switches on the service can make the list, the unread count or
 * the changing routes fail, and they are checked before anything is touched. Single pages can also
 * be replaced or held back, to bring about replies the list alone would not give.
 */
#include "tests/support/fake_gateway/settings/fake_gateway_message_center.h"

#include "tests/support/fake_gateway/fake_gateway.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QUrl>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

FakeResponse fakeMessageCenterRefusal()
{
    return FakeResponse::envelope(QJsonValue::Null, u"500"_s, u"temporarily unavailable"_s);
}

// A missing, null or blank readAt all count as unread, because toString gives an empty string for
// anything that is not a string.
bool fakeMessageCenterIsUnread(const QJsonObject &message)
{
    return message.value(u"readAt"_s).toString().trimmed().isEmpty();
}

QString fakeMessageCenterNow()
{
    return QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_s);
}

} // namespace

std::shared_ptr<FakeMessageCenterService> FakeMessageCenterService::install(FakeGateway &gateway, QJsonArray messages)
{
    std::shared_ptr<FakeMessageCenterService> service(new FakeMessageCenterService);
    service->m_messages = std::move(messages);
    route(gateway, service);
    return service;
}

// Counts the whole list, whatever type or page a client is looking at.
int FakeMessageCenterService::unreadInList() const
{
    int unread = 0;
    for (const QJsonValue &message : m_messages)
        unread += fakeMessageCenterIsUnread(message.toObject()) ? 1 : 0;
    return unread;
}

// The handlers keep the service alive as long as the gateway routes to them.
void FakeMessageCenterService::route(FakeGateway &gateway, const std::shared_ptr<FakeMessageCenterService> &service)
{
    gateway.route("GET", kMessagesPath.toString(), [service](const RecordedRequest &request) {
        if (service->m_listFailing)
            return fakeMessageCenterRefusal();
        // A missing or unreadable number converts to 0 and is raised to 1, so the start index
        // cannot turn negative. A request without pageSize therefore gets one message per page.
        const int pageId = std::max(1, request.query.queryItemValue(u"pageId"_s).toInt());
        const int pageSize = std::max(1, request.query.queryItemValue(u"pageSize"_s).toInt());
        const bool unreadOnly = request.query.queryItemValue(u"unreadOnly"_s) == u"true"_s;
        const QString type = request.query.queryItemValue(u"type"_s);
        QJsonArray matching;
        for (const QJsonValue &value : service->m_messages) {
            const QJsonObject message = value.toObject();
            if (unreadOnly && !fakeMessageCenterIsUnread(message))
                continue;
            if (!type.isEmpty() && message.value(u"type"_s).toString() != type)
                continue;
            matching.append(message);
        }
        QJsonArray page;
        // A replaced page is sent as it is, without filter or size limit, while totalCount still
        // comes from the matching messages, so the two can disagree.
        if (const auto it = service->m_pageOverrides.constFind(pageId); it != service->m_pageOverrides.constEnd()) {
            page = *it;
        } else {
            // Filtering is already done, so pages count matching messages only: page 2 of size 20
            // starts at index 20. A page past the end is empty, not an error.
            for (qsizetype i = qsizetype(pageId - 1) * pageSize; i < matching.size() && page.size() < pageSize; ++i)
                page.append(matching.at(i));
        }
        const QJsonObject content {{u"pageContent"_s, page},
                                   {u"pageId"_s, pageId},
                                   {u"pageSize"_s, pageSize},
                                   {u"totalCount"_s, matching.size()}};
        FakeResponse response = FakeResponse::envelope(content);
        if (const auto held = service->m_heldPages.constFind(pageId); held != service->m_heldPages.constEnd()) {
            response.streamed = true;
            // The finished body moves into a streamed reply that waits on the hold step before
            // writing. It has to be copied into the write step before the body is cleared.
            response.steps = {StreamStep::hold(*held), StreamStep::write(response.body), StreamStep::end()};
            response.body.clear();
        }
        return response;
    });
    gateway.route("GET", kUnreadCountPath.toString(), [service](const RecordedRequest &) {
        if (service->m_unreadFailing)
            return fakeMessageCenterRefusal();
        // A count that was set wins over the list, and the routes that mark or clear messages do
        // not adjust it.
        return FakeResponse::envelope(
            QJsonObject {{u"totalUnread"_s, service->m_unreadCount.value_or(service->unreadInList())}});
    });
    gateway.route("GET", kMeetingUnreadCountPath.toString(), [service](const RecordedRequest &) {
        return FakeResponse::envelope(QJsonObject {{u"count"_s, service->m_meetingUnread}});
    });
    gateway.route("POST", kReadAllPath.toString(), [service](const RecordedRequest &) {
        if (service->m_mutationsFailing)
            return fakeMessageCenterRefusal();
        // Taken once, so all messages marked by this request carry the same time. Those already
        // read keep their earlier one.
        const QString now = fakeMessageCenterNow();
        for (qsizetype i = 0; i < service->m_messages.size(); ++i) {
            QJsonObject message = service->m_messages.at(i).toObject();
            if (fakeMessageCenterIsUnread(message)) {
                message.insert(u"readAt"_s, now);
                // The object is a copy of the array's element, so the change is lost unless it is
                // written back.
                service->m_messages.replace(i, message);
            }
        }
        return FakeResponse::envelope(QJsonValue::Null);
    });
    gateway.route("POST", kClearPath.toString(), [service](const RecordedRequest &) {
        if (service->m_mutationsFailing)
            return fakeMessageCenterRefusal();
        service->m_messages = QJsonArray();
        return FakeResponse::envelope(QJsonValue::Null);
    });
    gateway.routePrefix("POST", kMessagePrefix.toString(), [service](const RecordedRequest &request) {
        if (service->m_mutationsFailing)
            return fakeMessageCenterRefusal();
        // The id is one encoded segment of the target: a slash in it stays "%2F".
        QString target = QString::fromLatin1(request.target);
        // The query is cut off first, as the check for the "/read" ending would fail with it.
        target = target.left(target.indexOf(u'?') < 0 ? target.size() : target.indexOf(u'?'));
        const QString prefix = kMessagePrefix.toString();
        if (!target.startsWith(prefix) || !target.endsWith(u"/read"_s))
            return FakeResponse::error(404, u"no such route"_s);
        // The 5 is the length of "/read". What lies between prefix and ending is the encoded id:
        // "a%2Fb" passes the slash check below and is then decoded to "a/b". Decoding first would
        // make such an id look like two segments.
        const QString encoded = target.mid(prefix.size(), target.size() - prefix.size() - 5);
        if (encoded.contains(u'/'))
            return FakeResponse::error(404, u"no such route"_s);
        const QString id = QUrl::fromPercentEncoding(encoded.toLatin1());
        for (qsizetype i = 0; i < service->m_messages.size(); ++i) {
            QJsonObject message = service->m_messages.at(i).toObject();
            if (message.value(u"messageId"_s).toString() != id)
                continue;
            // Marking a read message again succeeds and keeps its first time.
            if (fakeMessageCenterIsUnread(message)) {
                message.insert(u"readAt"_s, fakeMessageCenterNow());
                service->m_messages.replace(i, message);
            }
            return FakeResponse::envelope(QJsonValue::Null);
        }
        // An unknown id gets an envelope with its own code, unlike the plain 404 for a target of
        // the wrong shape.
        return FakeResponse::envelope(QJsonValue::Null, u"NOT_FOUND"_s, u"no such message"_s);
    });
}

QJsonObject fakeMessageCenterItem(const QString &id, const QString &type, const QString &title, const QString &body,
                                  const QString &createdAt, const QString &readAt)
{
    QJsonObject message {{u"messageId"_s, id}, {u"type"_s, type}, {u"title"_s, title}, {u"createdAt"_s, createdAt}};
    // Empty values are left out entirely; a message built without readAt counts as unread.
    if (!body.isEmpty())
        message.insert(u"body"_s, body);
    if (!readAt.isEmpty())
        message.insert(u"readAt"_s, readAt);
    return message;
}

} // namespace nolk::test
