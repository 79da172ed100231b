/*
 * Loads the message center's first page together with the unread total and publishes it through an
 * async notifier provider. fetchRemote() passes the held page to messageCenterFetchFirstPage(),
 * which uses an injected loader if there is one and otherwise asks the service for the page and
 * the count. A failed result is combined with the held page, so that its items survive the error.
 * The notifier's other overrides turn a snapshot into JSON and back and decide whether a new one
 * differs from the last.
 */
#include "app/providers/message_center/message_center_providers.h"

#include "app/models/lists/list_fingerprints.h"
#include "app/models/shared_model_json.h"
#include "app/providers/app_providers.h"
#include "app/services/push/message_center_service.h"

using namespace Qt::StringLiterals;

namespace nolk {

const Provider<std::shared_ptr<MessageCenterService>> messageCenterServiceProvider {
    QStringLiteral("messageCenterServiceProvider"), &buildMessageCenterService};
// The default is an empty function, which tests false in messageCenterFetchFirstPage() and so
// selects the service. An override with a real function replaces both requests.
const Provider<MessageCenterFirstPageLoader> messageCenterFirstPageLoaderProvider {
    QStringLiteral("messageCenterFirstPageLoaderProvider"), [](Ref &) { return MessageCenterFirstPageLoader(); }};

const AsyncNotifierProvider<MessageCenterFirstPageNotifier> messageCenterFirstPageProvider {
    QStringLiteral("messageCenterFirstPageProvider")};

namespace {

// A failed page keeps the items it would replace: the user still sees
// (and the disk still holds) the last good page, with the error beside it.
MessageCenterFirstPageSnapshot messageCenterKeepHeldItems(MessageCenterFirstPageSnapshot fetched,
                                                          const std::optional<MessageCenterFirstPageSnapshot> &held)
{
    // The fetched page passes unchanged when it succeeded or when there are no held items to save;
    // in the latter case its error is still carried along.
    if (!fetched.errorMessage || !held || held->items.isEmpty())
        return fetched;
    // Page id, size and totals stay those of the held page, so they keep matching its items; only
    // the error is new.
    MessageCenterFirstPageSnapshot kept = *held;
    kept.errorMessage = fetched.errorMessage;
    return kept;
}

// Both parameters are taken by value, because the coroutine reads them after it may have been
// suspended and the caller's objects may have changed or gone by then.
QCoro::Task<AsyncResult<MessageCenterFirstPageSnapshot>>
messageCenterFetchFirstPage(Ref ref, std::optional<MessageCenterFirstPageSnapshot> held)
{
    // This local copy lives in the coroutine's frame, which keeps the callable and its captures
    // alive while its task is awaited.
    const MessageCenterFirstPageLoader loader = ref.read(messageCenterFirstPageLoaderProvider);
    if (loader) {
        // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
        QCoro::Task<MessageCenterFirstPageSnapshot> loading = loader();
        const MessageCenterFirstPageSnapshot snapshot = co_await std::move(loading);
        co_return messageCenterKeepHeldItems(snapshot, held);
    }
    const std::shared_ptr<MessageCenterService> service = ref.read(messageCenterServiceProvider);
    if (!service)
        co_return AsyncError {u"no message center service"_s};
    // Both requests run at once; the page is awaited first.
    QCoro::Task<std::optional<int>> counting = service->fetchUnreadCount();
    QCoro::Task<MessageCenterResult> fetching = service->fetchMessages(MessageCenterFetchArgs {});
    const MessageCenterResult result = co_await std::move(fetching);
    const std::optional<int> count = co_await std::move(counting);
    co_return messageCenterKeepHeldItems(
        MessageCenterFirstPageSnapshot::fromResult(result, messageCenterUnreadTotal(result.items, count)), held);
}

} // namespace

// The server's count is only a lower bound: a count of 2 with 3 unread items gives 3, and a count
// of 7 with the same items gives 7. With no count, the 3 unread items stand alone.
int messageCenterUnreadTotal(const QList<MessageCenterItem> &items, std::optional<int> serverCount)
{
    const int unread = int(std::count_if(items.begin(), items.end(), [](const auto &item) { return !item.isRead(); }));
    return serverCount ? std::max(*serverCount, unread) : unread;
}

MessageCenterFirstPageSnapshot MessageCenterFirstPageSnapshot::fromResult(const MessageCenterResult &result,
                                                                          int totalUnread)
{
    return MessageCenterFirstPageSnapshot {fromPage(result), totalUnread};
}

std::optional<MessageCenterFirstPageSnapshot> MessageCenterFirstPageSnapshot::fromJson(const QJsonObject &json)
{
    std::optional<FirstPageSnapshot<MessageCenterItem>> page = FirstPageSnapshot<MessageCenterItem>::fromJson(json);
    if (!page)
        return std::nullopt;
    // An absent total falls back to 0, whereas a page that cannot be read makes the whole snapshot
    // nullopt.
    return MessageCenterFirstPageSnapshot {std::move(*page),
                                           int(shared_model_json::readInteger(json.value(u"totalUnread"_s), 0))};
}

QJsonObject MessageCenterFirstPageSnapshot::toJson() const
{
    QJsonObject json = FirstPageSnapshot<MessageCenterItem>::toJson();
    // The key has to match the one fromJson() reads, or the total would be lost on the way back.
    json.insert(u"totalUnread"_s, totalUnread);
    return json;
}

std::optional<MessageCenterFirstPageSnapshot>
MessageCenterFirstPageNotifier::decodePayload(const QJsonObject &payload) const
{
    return MessageCenterFirstPageSnapshot::fromJson(payload);
}

QJsonObject MessageCenterFirstPageNotifier::encodePayload(const MessageCenterFirstPageSnapshot &value) const
{
    return value.toJson();
}

// The total and the error take part, so a changed unread count or a new error over the same items
// still counts as a change. With no previous value there is nothing to equal.
bool MessageCenterFirstPageNotifier::dataEquals(const std::optional<MessageCenterFirstPageSnapshot> &previous,
                                                const MessageCenterFirstPageSnapshot &next) const
{
    if (!previous)
        return false;
    return previous->pageId == next.pageId && previous->pageSize == next.pageSize
        && previous->totalCount == next.totalCount && previous->totalUnread == next.totalUnread
        && previous->errorMessage == next.errorMessage
        && messageCenterListFingerprintEquals(previous->items, next.items);
}

QCoro::Task<AsyncResult<MessageCenterFirstPageSnapshot>> MessageCenterFirstPageNotifier::fetchRemote()
{
    // A state still loading may carry another user's page from before a rebuild.
    const AsyncValue<MessageCenterFirstPageSnapshot> &held = state();
    return messageCenterFetchFirstPage(ref(), held.isLoading() ? std::nullopt : held.value());
}

// Watching the auth service ties this service to it: when that provider changes, this one is built
// again. The dispose callback holds a weak pointer, so it does not itself keep the service alive,
// and it calls dispose() only if someone still does.
std::shared_ptr<MessageCenterService> buildMessageCenterService(Ref &ref)
{
    auto service = std::make_shared<MessageCenterService>(ref.watch(authServiceProvider));
    const std::weak_ptr<MessageCenterService> weak = service;
    ref.onDispose([weak] {
        if (const std::shared_ptr<MessageCenterService> alive = weak.lock())
            alive->dispose();
    });
    return service;
}

} // namespace nolk
