#pragma once

#include "app/models/message_center_item.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nolk {

class AuthService;

// One page of messages as the service returns it.
struct MessageCenterResult {
    QList<MessageCenterItem> items;
    int pageId = 1;
    int pageSize = 20;
    int totalCount = 0;
    // Null on success, else the text shown to the user.
    std::optional<QString> resMessage;

    bool hasMore() const { return !resMessage && qint64(pageId) * pageSize < totalCount; }

    friend bool operator==(const MessageCenterResult &, const MessageCenterResult &) = default;
};

struct MessageCenterFetchArgs {
    int pageId = 1;
    int pageSize = 20;
    std::optional<QString> type;
    bool unreadOnly = false;
};

// The client of the message-center endpoints and the meeting unread count.
// It never fails: a failure is an error result, a null count or false. It
// sends nothing while its auth service holds no session.
class MessageCenterService final {
public:
    static constexpr QStringView kRootPath = u"/pellax-management/api/v0/message-center";
    static constexpr QStringView kMeetingUnreadCountPath = u"/pellax-meeting/v0/meeting/unread/count";

    explicit MessageCenterService(std::shared_ptr<AuthService> authService);

    [[nodiscard]] QCoro::Task<MessageCenterResult> fetchMessages(MessageCenterFetchArgs args = {}) const;
    // resContent.totalUnread; null signed out or on failure.
    [[nodiscard]] QCoro::Task<std::optional<int>> fetchUnreadCount() const;
    // resContent.count of the meeting service; null signed out or on failure.
    [[nodiscard]] QCoro::Task<std::optional<int>> fetchMeetingUnreadCount() const;
    [[nodiscard]] QCoro::Task<bool> markMessageRead(QString messageId) const;
    [[nodiscard]] QCoro::Task<bool> markAllMessagesRead() const;
    [[nodiscard]] QCoro::Task<bool> clearAllMessages() const;
    // Holds nothing to release.
    void dispose() { }

    const std::shared_ptr<AuthService> &authService() const { return m_authService; }

private:
    bool isSignedIn() const;

    std::shared_ptr<AuthService> m_authService;
};

} // namespace nolk
