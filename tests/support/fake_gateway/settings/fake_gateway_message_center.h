#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QMap>
#include <QtCore/QString>

#include <memory>
#include <optional>

namespace nolk::test {

class FakeGateway;

// The message-center endpoints and the meeting unread count over one list of
// messages (newest first) that the test changes.
class FakeMessageCenterService final {
public:
    static constexpr QStringView kMessagesPath = u"/pellax-management/api/v0/message-center/messages";
    static constexpr QStringView kUnreadCountPath = u"/pellax-management/api/v0/message-center/messages/unread-count";
    static constexpr QStringView kReadAllPath = u"/pellax-management/api/v0/message-center/messages/read";
    static constexpr QStringView kClearPath = u"/pellax-management/api/v0/message-center/messages/clear";
    // Followed by the encoded id and "/read".
    static constexpr QStringView kMessagePrefix = u"/pellax-management/api/v0/message-center/messages/";
    static constexpr QStringView kMeetingUnreadCountPath = u"/pellax-meeting/v0/meeting/unread/count";
    // Demo gateway only: makes the newest messages unread again.
    static constexpr QStringView kDemoUnreadPath = u"/demo/message-center/unread";

    static std::shared_ptr<FakeMessageCenterService> install(FakeGateway &gateway, QJsonArray messages = {});

    QJsonArray &messages() { return m_messages; }
    // The unread count answered instead of the list's own; none: the list's.
    void setUnreadCount(std::optional<int> count) { m_unreadCount = count; }
    // The unread count answers a server refusal while set.
    void setUnreadCountFailing(bool failing) { m_unreadFailing = failing; }
    // Pages answer a server refusal (resCode "500") while set.
    void setListFailing(bool failing) { m_listFailing = failing; }
    // Mark-read, mark-all and clear answer a refusal while set.
    void setMutationsFailing(bool failing) { m_mutationsFailing = failing; }
    void setMeetingUnreadCount(int count) { m_meetingUnread = count; }
    // The page answers only once FakeGateway::release(key) is called.
    void holdPage(int pageId, const QString &key) { m_heldPages.insert(pageId, key); }
    // The page answers these messages instead of its slice of the list.
    void overridePage(int pageId, QJsonArray messages) { m_pageOverrides.insert(pageId, std::move(messages)); }

    int unreadInList() const;

private:
    FakeMessageCenterService() = default;
    static void route(FakeGateway &gateway, const std::shared_ptr<FakeMessageCenterService> &service);

    QJsonArray m_messages;
    std::optional<int> m_unreadCount;
    bool m_unreadFailing = false;
    bool m_listFailing = false;
    bool m_mutationsFailing = false;
    int m_meetingUnread = 0;
    QMap<int, QString> m_heldPages;
    QMap<int, QJsonArray> m_pageOverrides;
};

// One message as the server sends it; no readAt when `readAt` is empty.
QJsonObject fakeMessageCenterItem(const QString &id, const QString &type, const QString &title, const QString &body,
                                  const QString &createdAt, const QString &readAt = {});
// The demo user's notifications, newest first, spread over the days before `now`.
QJsonArray fakeMessageCenterDemoMessages(const QDateTime &now);
void addMessageCenterDemoRoutes(FakeGateway &gateway);
// The demo gateway's message list, where its pushes also add their messages; none off the demo.
std::shared_ptr<FakeMessageCenterService> demoMessageCenterService();

} // namespace nolk::test
