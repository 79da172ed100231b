#pragma once

#include "app/providers/app_providers.h"
#include "app/providers/cached_async_notifier.h"
#include "app/services/chat/conversation_service.h"
#include "runtime/state/async_notifier_provider.h"
#include "runtime/state/provider.h"

#include <functional>
#include <memory>
#include <optional>

namespace nolk {

// The sidebar's conversation list, first page: the disk copy first, then the server's page.
class SidebarConversationsFirstPageNotifier final : public CachedAsyncNotifier<ConversationFirstPageSnapshot> {
public:
    static constexpr QStringView kCacheKey = u"chat/conversations_p1";

    QString cacheKey() const override { return kCacheKey.toString(); }
    std::optional<ConversationFirstPageSnapshot> decodePayload(const QJsonObject &payload) const override;
    QJsonObject encodePayload(const ConversationFirstPageSnapshot &value) const override;
    bool dataEquals(const std::optional<ConversationFirstPageSnapshot> &previous,
                    const ConversationFirstPageSnapshot &next) const override;
    [[nodiscard]] QCoro::Task<AsyncResult<ConversationFirstPageSnapshot>> fetchRemote() override;
};

// The shell's conversation client over the window's auth service.
extern const Provider<std::shared_ptr<ConversationService>> conversationServiceProvider;

// Canned first pages for a container: when present, the holder calls it
// instead of the service; none fails the fetch.
using ConversationFirstPageLoader = std::function<QCoro::Task<std::optional<ConversationFirstPageSnapshot>>()>;
extern const Provider<ConversationFirstPageLoader> conversationFirstPageLoaderProvider;

extern const AsyncNotifierProvider<SidebarConversationsFirstPageNotifier> sidebarConversationsFirstPageProvider;

} // namespace nolk
