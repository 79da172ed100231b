#pragma once

#include "app/models/chat/chat_messages_first_page_snapshot.h"
#include "app/providers/cached_async_notifier.h"
#include "runtime/state/async_notifier_provider.h"
#include "runtime/state/provider.h"
#include "runtime/state/provider_family.h"

#include <QtCore/QSet>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

namespace nolk {

struct MessagePage;

// The newest history page of one conversation: the signed-in user's disk
// copy first, then the server's, written to disk when it differs. A
// conversation the server no longer has fails with a
// ConversationNotFoundException detail, and its disk copy goes.
class ChatMessagesFirstPageNotifier final : public CachedAsyncNotifier<ChatMessagesFirstPageSnapshot> {
public:
    static constexpr QStringView kCacheKeyPrefix = u"chat/messages/";

    explicit ChatMessagesFirstPageNotifier(QString conversationId);

    QString cacheKey() const override;
    std::optional<ChatMessagesFirstPageSnapshot> decodePayload(const QJsonObject &payload) const override;
    QJsonObject encodePayload(const ChatMessagesFirstPageSnapshot &value) const override;
    bool dataEquals(const std::optional<ChatMessagesFirstPageSnapshot> &previous,
                    const ChatMessagesFirstPageSnapshot &next) const override;
    [[nodiscard]] QCoro::Task<AsyncResult<ChatMessagesFirstPageSnapshot>> fetchRemote() override;
    [[nodiscard]] QCoro::Task<AsyncResult<ChatMessagesFirstPageSnapshot>> build(Ref ref) override;

    // True while a build runs, also after its disk copy showed: the server's answer is still to come.
    bool isBuilding() const { return *m_builds > 0; }

private:
    QString m_conversationId;
    std::shared_ptr<int> m_builds = std::make_shared<int>(0);
};

// The snapshot's messages oldest first, with its cursor and model.
MessagePage chatMessagesFirstPageToMessagePage(const ChatMessagesFirstPageSnapshot &snapshot);

using ChatMessagesFirstPageMember = AsyncNotifierProvider<ChatMessagesFirstPageNotifier>;
extern const Family<ChatMessagesFirstPageMember, QString> chatMessagesFirstPageProvider;

// The conversations whose first page a chat page has created in this
// container: opened again, they refresh in the background.
extern const Provider<std::shared_ptr<QSet<QString>>> chatMessagesFirstPageOpenedProvider;

// Canned pages for a container: when set, the holders ask it instead of the server; none fails.
using ChatMessagesFirstPageLoader
    = std::function<QCoro::Task<std::optional<ChatMessagesFirstPageSnapshot>>(QString conversationId)>;
extern const Provider<ChatMessagesFirstPageLoader> chatMessagesFirstPageLoaderProvider;

} // namespace nolk
