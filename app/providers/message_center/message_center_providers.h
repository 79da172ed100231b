#pragma once

#include "app/models/first_page_snapshot.h"
#include "app/models/message_center_item.h"
#include "app/providers/cached_async_notifier.h"
#include "runtime/state/async_notifier_provider.h"
#include "runtime/state/provider.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

namespace nolk {

class MessageCenterService;
struct MessageCenterResult;

// The message center's cached first page with the user's unread total.
struct MessageCenterFirstPageSnapshot : FirstPageSnapshot<MessageCenterItem> {
    int totalUnread = 0;

    static MessageCenterFirstPageSnapshot fromResult(const MessageCenterResult &result, int totalUnread);
    // The common first-page form plus "totalUnread".
    static std::optional<MessageCenterFirstPageSnapshot> fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    friend bool operator==(const MessageCenterFirstPageSnapshot &, const MessageCenterFirstPageSnapshot &) = default;
};

// The unread total of a first page: the server's count when it has one and
// it is not below the page's own unread items, else those items.
int messageCenterUnreadTotal(const QList<MessageCenterItem> &items, std::optional<int> serverCount);

// The first page of messages: the disk copy first, then the server's page.
class MessageCenterFirstPageNotifier final : public CachedAsyncNotifier<MessageCenterFirstPageSnapshot> {
public:
    static constexpr QStringView kCacheKey = u"messages/list_p1";

    QString cacheKey() const override { return kCacheKey.toString(); }
    std::optional<MessageCenterFirstPageSnapshot> decodePayload(const QJsonObject &payload) const override;
    QJsonObject encodePayload(const MessageCenterFirstPageSnapshot &value) const override;
    bool dataEquals(const std::optional<MessageCenterFirstPageSnapshot> &previous,
                    const MessageCenterFirstPageSnapshot &next) const override;
    [[nodiscard]] QCoro::Task<AsyncResult<MessageCenterFirstPageSnapshot>> fetchRemote() override;
};

// A client over the window's auth service; a new auth service gives a new client.
std::shared_ptr<MessageCenterService> buildMessageCenterService(Ref &ref);
extern const Provider<std::shared_ptr<MessageCenterService>> messageCenterServiceProvider;

// Canned first pages for a container: when present, the holder calls it instead of the service.
using MessageCenterFirstPageLoader = std::function<QCoro::Task<MessageCenterFirstPageSnapshot>()>;
extern const Provider<MessageCenterFirstPageLoader> messageCenterFirstPageLoaderProvider;

extern const AsyncNotifierProvider<MessageCenterFirstPageNotifier> messageCenterFirstPageProvider;

} // namespace nolk
