/*
 * Keeps the message list of one page and shows it as day-grouped rows. The first page comes from
 * messageCenterFirstPageProvider, pushed messages from SilentPushBus, and further pages and read
 * marks from the injected operations. These paths change m_items and the unread count, then call
 * showItems(), which rebuilds the model's rows, and reportUnread(). Pushed messages that arrive
 * before a first page is applied wait in m_pending and are merged by applyFirstPageSnapshot(). The
 * coroutines hold a QPointer to the page and stop after their await if the page has gone.
 */
#include "app/providers/message_center/message_center_page_state.h"

#include "app/generated/l10n/l10n.h"
#include "app/providers/message_center/message_center_providers.h"
#include "app/services/push/silent_push_bus.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"

#include <QtCore/QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kMessageCenterPageTag = u"MessageCenterPage";

using MessageCenterGuard = QPointer<MessageCenterPageState>;

// The clock's time is turned to local time before the date is taken, so groups change at the
// user's midnight and not at that of another zone.
QDate messageCenterToday()
{
    return Clock::current().now().toLocalTime().date();
}

QList<MessageCenterListModel::Entry> messageCenterEntries(const QList<MessageCenterItem> &items, bool loadingMore,
                                                          QDate today)
{
    using Entry = MessageCenterListModel::Entry;
    using Kind = MessageCenterListModel::EntryKind;
    const QList<MessageCenterGroup> groups = messageCenterGroups(items, today);
    QList<Entry> entries;
    // Room for the largest result: 3 messages on 2 days with a page loading give 3 + 2 + 1 = 6
    // rows.
    entries.reserve(items.size() + groups.size() + 1);
    for (const MessageCenterGroup &group : groups) {
        entries.append({Kind::header, group.day, -1, false});
        for (const qsizetype row : group.rows)
            entries.append({Kind::message, group.day, row, false});
        // The group's rows have just been appended, so the last entry closes it. The loading row
        // comes later and belongs to no group.
        entries.last().lastInGroup = true;
    }
    if (loadingMore)
        entries.append({Kind::loadingMore, {}, -1, false});
    return entries;
}

// The same row for a view: a header of the same day, or a message of the same id.
bool messageCenterSameRow(const MessageCenterListModel::Entry &a, const QList<MessageCenterItem> &aItems,
                          const MessageCenterListModel::Entry &b, const QList<MessageCenterItem> &bItems)
{
    if (a.kind != b.kind)
        return false;
    // Each position is looked up in its own list, because an entry's item index means nothing in
    // the other one. Read state is left out on purpose of the match: a message that was only
    // marked read still counts as the same row.
    if (a.kind == MessageCenterListModel::EntryKind::message)
        return aItems.at(a.item).messageId == bItems.at(b.item).messageId;
    return a.day == b.day;
}

} // namespace

// --- rows ---

int MessageCenterListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

// The pointer goes into m_items, so it must not be kept across a setItems() call, which replaces
// that list.
const MessageCenterItem *MessageCenterListModel::itemAt(int row) const
{
    if (row < 0 || row >= m_entries.size() || m_entries.at(row).kind != EntryKind::message)
        return nullptr;
    return &m_items.at(m_entries.at(row).item);
}

// Gives the row in the view, not the position in items(): headers count too, so the first message
// of the first day is at row 1. Returns -1 for an id that is not shown.
int MessageCenterListModel::rowOf(const QString &messageId) const
{
    for (int row = 0; row < m_entries.size(); ++row)
        if (const MessageCenterItem *item = itemAt(row); item && item->messageId == messageId)
            return row;
    return -1;
}

QVariant MessageCenterListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const Entry &entry = m_entries.at(index.row());
    // Answered before the branches by kind, as this role applies to headers and the loading row as
    // well.
    if (role == KindRole)
        return int(entry.kind);
    const S texts = S::current();
    if (entry.kind == EntryKind::header)
        return role == Qt::DisplayRole || role == Qt::AccessibleTextRole ? messageCenterDayLabel(entry.day, texts)
                                                                         : QVariant();
    if (entry.kind == EntryKind::loadingMore)
        return {};
    const MessageCenterItem &item = m_items.at(entry.item);
    switch (role) {
    case Qt::DisplayRole: return item.title;
    case MessageIdRole: return item.messageId;
    case ReadRole: return item.isRead();
    // Joins title, then body or else related title, then day and time, then read state. The
    // related title is used only when the trimmed body is empty, and empty parts are left out so
    // that no stray commas are read aloud.
    case Qt::AccessibleTextRole: {
        QStringList parts {item.title};
        const QString body = item.body.value_or(QString()).trimmed();
        const QString related = item.relatedTitle.value_or(QString()).trimmed();
        if (!body.isEmpty())
            parts.append(body);
        else if (!related.isEmpty())
            parts.append(related);
        const QString time = messageCenterTimeLabel(item);
        if (!time.isEmpty())
            parts.append(messageCenterDayLabel(entry.day, texts) + u' ' + time);
        parts.append(item.isRead() ? texts.messageCenterRowRead() : texts.messageCenterRowUnread());
        return parts.join(u", "_s);
    }
    default: return {};
    }
}

Qt::ItemFlags MessageCenterListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return Qt::NoItemFlags;
    // Only messages take the keyboard's current row.
    return m_entries.at(index.row()).kind == EntryKind::message ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
                                                                : Qt::ItemIsEnabled;
}

// Works out the smallest change to the rows. With header, a, b and a loading row shown, kept is 3;
// if the new rows are header, a, b, c, the loading row 3 is removed and c is inserted at row 3.
// When the rows kept are not a prefix of the new ones, as when a push puts a message on top, the
// model is reset instead.
void MessageCenterListModel::setItems(QList<MessageCenterItem> items, bool loadingMore, QDate today)
{
    QList<Entry> entries = messageCenterEntries(items, loadingMore, today);
    qsizetype kept = m_entries.size();
    // The old loading row is never matched: it goes and, if a page still loads, comes back among
    // the added rows at the end.
    if (kept > 0 && m_entries.last().kind == EntryKind::loadingMore)
        --kept;
    bool prefix = kept <= entries.size();
    for (qsizetype row = 0; prefix && row < kept; ++row)
        prefix = messageCenterSameRow(m_entries.at(row), m_items, entries.at(row), items);
    if (!prefix) {
        beginResetModel();
        m_items = std::move(items);
        m_entries = std::move(entries);
        endResetModel();
        return;
    }
    // The removal is finished before the insertion begins, since Qt's model protocol needs
    // rowCount() to agree with the rows announced at each step.
    if (kept < m_entries.size()) {
        beginRemoveRows({}, int(kept), int(m_entries.size() - 1));
        m_entries.resize(kept);
        endRemoveRows();
    }
    const qsizetype added = entries.size() - kept;
    m_items = std::move(items);
    if (added > 0) {
        beginInsertRows({}, int(kept), int(entries.size() - 1));
        m_entries = std::move(entries);
        endInsertRows();
    } else {
        m_entries = std::move(entries);
    }
    // Read states and the group ends of the rows that stayed.
    if (kept > 0)
        Q_EMIT dataChanged(index(0), index(int(kept - 1)));
}

// --- the page's state ---

MessageCenterPageState::Operations MessageCenterPageState::Operations::of(std::shared_ptr<MessageCenterService> service)
{
    // Each function captures the shared pointer by value, so the service lives at least as long as
    // any copy of these operations.
    Operations operations;
    operations.fetchMessages
        = [service](MessageCenterFetchArgs args) { return service->fetchMessages(std::move(args)); };
    operations.markMessageRead = [service](QString id) { return service->markMessageRead(std::move(id)); };
    operations.markAllMessagesRead = [service] { return service->markAllMessagesRead(); };
    return operations;
}

MessageCenterPageState::MessageCenterPageState(ProviderContainer &container, Operations operations, QObject *parent)
    : QObject(parent)
    , m_container(container)
    , m_operations(std::move(operations))
    , m_model(new MessageCenterListModel(this))
{
    // A push published before the page opened is never applied.
    m_busVersion = SilentPushBus::instance().version();
    // The callback checks a QPointer, so a call that comes after the page has gone does nothing.
    m_busListener = SilentPushBus::instance().addListener([guard = MessageCenterGuard(this)](const auto &) {
        if (guard)
            guard->onSilentPushBus();
    });
    m_firstPageSubscription = m_container.listen(messageCenterFirstPageProvider,
                                                 [this](const AsyncValue<MessageCenterFirstPageSnapshot> &previous,
                                                        const AsyncValue<MessageCenterFirstPageSnapshot> &next) {
                                                     // The same page published again (a refresh that shared the build's
                                                     // request) would drop the pushed messages merged into it.
                                                     const bool repeated
                                                         = !previous.isLoading() && previous.value() == next.value();
                                                     // Only a finished value that is new gets applied.
                                                     // Loading and valueless states just emit changed(),
                                                     // so that views ask isFirstPagePending() again. A
                                                     // value that was shown as loading before and is now
                                                     // final is applied even if equal.
                                                     if (!next.isLoading() && next.value() && !repeated)
                                                         applyFirstPageSnapshot(*next.value(), false);
                                                     else
                                                         Q_EMIT changed();
                                                 });
}

MessageCenterPageState::~MessageCenterPageState()
{
    // The bus is a shared instance that this page does not own, so its registration has to be
    // taken back here.
    SilentPushBus::instance().removeListener(m_busListener);
}

// Returns a copy, which stays valid while applying it emits signals that may lead to further
// provider changes.
std::optional<MessageCenterFirstPageSnapshot> MessageCenterPageState::heldSnapshot() const
{
    const AsyncValue<MessageCenterFirstPageSnapshot> value = m_container.read(messageCenterFirstPageProvider);
    return value.value();
}

// A refresh over an earlier value is loading too, but does not count as pending because there is
// something to show.
bool MessageCenterPageState::isFirstPagePending() const
{
    const AsyncValue<MessageCenterFirstPageSnapshot> value = m_container.read(messageCenterFirstPageProvider);
    return value.isLoading() && !value.value();
}

void MessageCenterPageState::start()
{
    if (const std::optional<MessageCenterFirstPageSnapshot> snapshot = heldSnapshot())
        applyFirstPageSnapshot(*snapshot, m_items.isEmpty());
    // Not awaited: a new page reaches the list through the subscription made in the constructor.
    spawn(kMessageCenterPageTag, u"refreshSilently"_s,
          m_container.notifier(messageCenterFirstPageProvider)->refreshSilently());
}

QCoro::Task<> MessageCenterPageState::refresh()
{
    const MessageCenterGuard guard(this);
    // Only a load with nothing applied and nothing shown turns on the loading state; later
    // refreshes leave the list and its error text in place until the result is in. Read before the
    // await, since the listener may fill the list meanwhile.
    const bool firstLoad = m_items.isEmpty() && !m_loaded;
    if (firstLoad) {
        m_loading = true;
        m_errorText.reset();
        Q_EMIT changed();
    }
    QCoro::Task<std::optional<AsyncError>> refreshing
        = m_container.notifier(messageCenterFirstPageProvider)->refreshSilently(/*forceNetwork=*/true);
    co_await std::move(refreshing);
    if (!guard)
        co_return;
    if (const std::optional<MessageCenterFirstPageSnapshot> snapshot = heldSnapshot()) {
        // Applied here as well as by the listener, which skips a repeated value; without this a
        // first load that ends in such a value would stay in the loading state.
        applyFirstPageSnapshot(*snapshot, firstLoad);
    } else if (firstLoad) {
        // With no snapshot there is nothing to apply, so the loading state must be ended by hand.
        m_loading = false;
        Q_EMIT changed();
    }
}

void MessageCenterPageState::applyFirstPageSnapshot(const MessageCenterFirstPageSnapshot &snapshot, bool clearOnError)
{
    // Taken out and emptied in one step, so that queued messages are merged once and not again
    // with the next snapshot.
    const QList<MessageCenterItem> pending = std::exchange(m_pending, {});
    m_loading = false;
    m_errorText = snapshot.errorMessage;
    if (!snapshot.errorMessage) {
        // A good page replaces the whole list, including further pages loaded since, so the page
        // id and hasMore go back along with it.
        m_items = mergeSilentPushMessageItems(snapshot.items, pending);
        m_pageId = int(snapshot.pageId);
        m_hasMore = snapshot.hasMore();
    } else {
        // A failed page that still holds the last good items shows them.
        if (m_items.isEmpty() && !snapshot.items.isEmpty()) {
            m_items = snapshot.items;
            m_pageId = int(snapshot.pageId);
            // Page 1 of size 20 with 45 messages in total gives 20 < 45, so there is more.
            m_hasMore = snapshot.pageId * snapshot.pageSize < snapshot.totalCount;
        }
        if (!pending.isEmpty())
            m_items = mergeSilentPushMessageItems(m_items, pending);
        else if (clearOnError && snapshot.items.isEmpty())
            m_items.clear();
    }
    // Set after a failed page too: from here on pushes are merged at once and no longer queued.
    m_loaded = true;
    // The total never falls below what the list itself shows: a snapshot total of 1 with 3 unread
    // messages shown gives 3.
    m_unreadCount = std::max(snapshot.totalUnread, messageCenterUnreadIn(m_items));
    showItems();
    reportUnread();
}

void MessageCenterPageState::onSilentPushBus()
{
    const SilentPushBus &bus = SilentPushBus::instance();
    if (bus.version() == m_busVersion)
        return;
    // Noted before the event is examined, so an event that holds no message is not looked at
    // again.
    m_busVersion = bus.version();
    if (!bus.lastEvent())
        return;
    const std::optional<MessageCenterPushedMessage> pushed = messageCenterPushedMessage(*bus.lastEvent());
    if (!pushed)
        return;
    if (m_loaded)
        applySilentMessage(pushed->item, pushed->totalUnread);
    else
        m_pending.append(pushed->item);
}

void MessageCenterPageState::applySilentMessage(const MessageCenterItem &item, std::optional<int> totalUnread)
{
    // The list before the merge is kept, because afterwards the pushed id would be found in any
    // case.
    const QList<MessageCenterItem> previous = m_items;
    m_items = mergeSilentPushMessageItems(previous, {item});
    const int shownUnread = messageCenterUnreadIn(m_items);
    if (totalUnread) {
        m_unreadCount = std::max(*totalUnread, shownUnread);
    } else if (!item.isRead()) {
        // Without a server total the count is worked out here: at 4, an unread message with an
        // unknown id makes it 5, while a second push of that id adds nothing. A message that
        // arrives already read leaves the count alone.
        const QString id = item.messageId.trimmed();
        const bool known = std::any_of(previous.begin(), previous.end(), [&id](const MessageCenterItem &shown) {
            return shown.messageId.trimmed() == id;
        });
        if (!known)
            ++m_unreadCount;
        m_unreadCount = std::max(m_unreadCount, shownUnread);
    }
    showItems();
    reportUnread();
}

void MessageCenterPageState::loadMore()
{
    if (m_loading || m_loadingMore || !m_hasMore)
        return;
    // Set before the request starts, so that repeated calls while scrolling are turned away by the
    // check above. showItems() then adds the loading row.
    m_loadingMore = true;
    showItems();
    spawn(kMessageCenterPageTag, u"loadMore"_s, fetchNextPage());
}

QCoro::Task<> MessageCenterPageState::fetchNextPage()
{
    const MessageCenterGuard guard(this);
    QCoro::Task<MessageCenterResult> fetching
        = m_operations.fetchMessages(MessageCenterFetchArgs {.pageId = m_pageId + 1, .pageSize = kPageSize});
    const MessageCenterResult result = co_await std::move(fetching);
    if (!guard)
        co_return;
    m_loadingMore = false;
    if (result.resMessage) {
        // m_pageId has not moved, so the next loadMore() asks for the same page again. This call
        // also removes the loading row.
        showItems();
        Q_EMIT notice(*result.resMessage);
        co_return;
    }
    // Pages can overlap: if a message is added at the head of the server's list after page 1 was
    // read, the 20th message moves to place 21 and comes again with page 2. Ids already shown are
    // skipped, as are repeats within the result.
    QSet<QString> shown;
    shown.reserve(m_items.size());
    for (const MessageCenterItem &item : std::as_const(m_items))
        shown.insert(item.messageId);
    for (const MessageCenterItem &item : result.items) {
        if (shown.contains(item.messageId))
            continue;
        shown.insert(item.messageId);
        m_items.append(item);
    }
    m_pageId = result.pageId;
    m_hasMore = result.hasMore();
    m_unreadCount = std::max(m_unreadCount, messageCenterUnreadIn(m_items));
    showItems();
    reportUnread();
}

void MessageCenterPageState::markRead(const QString &messageId)
{
    const auto it = std::find_if(m_items.cbegin(), m_items.cend(),
                                 [&messageId](const MessageCenterItem &item) { return item.messageId == messageId; });
    if (it == m_items.cend() || it->isRead() || m_inFlight.contains(messageId))
        return;
    // Marks the id as busy before sending, so a second tap sends nothing until the answer is in.
    m_inFlight.insert(messageId);
    Q_EMIT changed();
    spawn(kMessageCenterPageTag, u"markRead"_s, sendMarkRead(messageId));
}

// The id is taken by value, so the coroutine owns its copy; a reference could dangle once
// markRead()'s caller has returned.
QCoro::Task<> MessageCenterPageState::sendMarkRead(QString messageId)
{
    const MessageCenterGuard guard(this);
    QCoro::Task<bool> marking = m_operations.markMessageRead(messageId);
    const bool marked = co_await std::move(marking);
    if (!guard)
        co_return;
    m_inFlight.remove(messageId);
    if (!marked) {
        Q_EMIT changed();
        Q_EMIT notice(S::current().messageCenterMarkReadFailed());
        co_return;
    }
    // The list is searched afresh, since it may have been replaced during the wait. The count
    // drops only if the message is still unread, so one already turned read by another path is not
    // subtracted twice.
    for (MessageCenterItem &item : m_items) {
        if (item.messageId != messageId)
            continue;
        if (!item.isRead()) {
            item = item.markRead();
            m_unreadCount = std::max(0, m_unreadCount - 1);
        }
        break;
    }
    showItems();
    reportUnread();
}

void MessageCenterPageState::markAllRead()
{
    if (m_markingAll || m_unreadCount == 0)
        return;
    m_markingAll = true;
    Q_EMIT changed();
    spawn(kMessageCenterPageTag, u"markAllRead"_s, sendMarkAllRead());
}

QCoro::Task<> MessageCenterPageState::sendMarkAllRead()
{
    const MessageCenterGuard guard(this);
    QCoro::Task<bool> marking = m_operations.markAllMessagesRead();
    const bool marked = co_await std::move(marking);
    if (!guard)
        co_return;
    m_markingAll = false;
    if (!marked) {
        Q_EMIT changed();
        Q_EMIT notice(S::current().messageCenterMarkAllFailed());
        co_return;
    }
    // One and the same time for every message marked here.
    const QDateTime now = Clock::current().now();
    // Messages that were already read keep their state untouched.
    for (MessageCenterItem &item : m_items)
        if (!item.isRead())
            item = item.markRead(now);
    m_unreadCount = 0;
    showItems();
    reportUnread();
}

// The items stay the same; only the date they are grouped against is read anew by showItems().
void MessageCenterPageState::regroup()
{
    showItems();
}

void MessageCenterPageState::showItems()
{
    m_model->setItems(m_items, m_loadingMore, messageCenterToday());
    // Emitted after the model is up to date, so that listeners find rows and state in agreement.
    Q_EMIT changed();
}

void MessageCenterPageState::reportUnread()
{
    Q_EMIT unreadCountChanged(m_unreadCount);
}

} // namespace nolk
