/*
 * Supplies the first page of conversations through the fetch, decode, encode and compare hooks of
 * a cached notifier. A fetch takes its page from a loader if the container provides one, and
 * otherwise asks the conversation service on behalf of the signed-in user. Both routes end in the
 * same snapshot type, and a missing page or user becomes an AsyncError.
 */
#include "app/providers/chat/sidebar_conversations_first_page_notifier.h"

#include "app/models/lists/list_fingerprints.h"
#include "app/services/auth/auth_service.h"

using namespace Qt::StringLiterals;

namespace nolk {

const Provider<std::shared_ptr<ConversationService>> conversationServiceProvider {
    QStringLiteral("conversationServiceProvider"),
    [](Ref &ref) { return std::make_shared<ConversationService>(ref.watch(authServiceProvider)); }};
const Provider<ConversationFirstPageLoader> conversationFirstPageLoaderProvider {
    QStringLiteral("conversationFirstPageLoaderProvider"), [](Ref &) { return ConversationFirstPageLoader(); }};

const AsyncNotifierProvider<SidebarConversationsFirstPageNotifier> sidebarConversationsFirstPageProvider {
    QStringLiteral("sidebarConversationsFirstPageProvider")};

namespace {

// Takes the Ref by value so that the coroutine frame holds its own copy across suspension.
QCoro::Task<AsyncResult<ConversationFirstPageSnapshot>> sidebarConversationsFetchFirstPage(Ref ref)
{
    // The local copy keeps the callable, and whatever it captured, alive while its task is
    // awaited.
    const ConversationFirstPageLoader loader = ref.read(conversationFirstPageLoaderProvider);
    // An empty function, the provider's default, falls through to the service. A loader that
    // yields nothing ends in an error and does not fall back to the service.
    if (loader) {
        // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
        QCoro::Task<std::optional<ConversationFirstPageSnapshot>> loading = loader();
        const std::optional<ConversationFirstPageSnapshot> snapshot = co_await std::move(loading);
        if (!snapshot)
            co_return AsyncError {u"conversation first page unavailable"_s, {}};
        co_return *snapshot;
    }
    const std::shared_ptr<AuthService> auth = ref.read(authServiceProvider);
    // A null auth service, no session and a blank id all give an empty string, so an id of "  "
    // counts as signed out and no request is made.
    const QString userId = auth && auth->session() ? auth->session()->userId.trimmed() : QString();
    if (userId.isEmpty())
        co_return AsyncError {u"signed out"_s, {}};
    const std::shared_ptr<ConversationService> service = ref.read(conversationServiceProvider);
    QCoro::Task<std::optional<ConversationPage>> fetching = service->fetchConversations(1, userId);
    const std::optional<ConversationPage> page = co_await std::move(fetching);
    if (!page)
        co_return AsyncError {u"conversation list unavailable"_s, {}};
    co_return conversationFirstPageOf(*page);
}

} // namespace

std::optional<ConversationFirstPageSnapshot>
SidebarConversationsFirstPageNotifier::decodePayload(const QJsonObject &payload) const
{
    return ConversationFirstPageSnapshot::fromJson(payload);
}

QJsonObject SidebarConversationsFirstPageNotifier::encodePayload(const ConversationFirstPageSnapshot &value) const
{
    return value.toJson();
}

bool SidebarConversationsFirstPageNotifier::dataEquals(const std::optional<ConversationFirstPageSnapshot> &previous,
                                                       const ConversationFirstPageSnapshot &next) const
{
    if (!previous)
        return false;
    // The three numbers are compared first, so the lists are fingerprinted only when those agree.
    // With identical items, a totalCount going from 40 to 41 still counts as a change.
    return previous->pageId == next.pageId && previous->pageSize == next.pageSize
        && previous->totalCount == next.totalCount && conversationListFingerprintEquals(previous->items, next.items);
}

QCoro::Task<AsyncResult<ConversationFirstPageSnapshot>> SidebarConversationsFirstPageNotifier::fetchRemote()
{
    return sidebarConversationsFetchFirstPage(ref());
}

} // namespace nolk
