#pragma once

#include "app/models/message_center_item.h"
#include "app/services/push/message_center_list.h"
#include "app/services/push/message_center_service.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QDate>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace nolk {

struct MessageCenterFirstPageSnapshot;

// The message list as rows: a header row per day, then that day's messages,
// and a last row while a further page loads. An appended page is inserted
// after the rows that stayed, so the view keeps its place.
class MessageCenterListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum class EntryKind { header, message, loadingMore };
    struct Entry {
        EntryKind kind = EntryKind::message;
        MessageCenterDay day;
        // Position in items() of a message row.
        qsizetype item = -1;
        bool lastInGroup = false;
    };
    enum Role {
        KindRole = Qt::UserRole + 1,
        MessageIdRole,
        ReadRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    const QList<MessageCenterItem> &items() const { return m_items; }
    const Entry &entryAt(int row) const { return m_entries.at(row); }
    // The message of a message row; none for other rows.
    const MessageCenterItem *itemAt(int row) const;
    int rowOf(const QString &messageId) const;
    void setItems(QList<MessageCenterItem> items, bool loadingMore, QDate today);

private:
    QList<MessageCenterItem> m_items;
    QList<Entry> m_entries;
};

// The message center page's state: the shown list over the cached first
// page, pushed messages, further pages, marking read, and the unread count
// it reports after every change.
class MessageCenterPageState final : public QObject {
    Q_OBJECT
public:
    static constexpr int kPageSize = 20;

    // The service calls the page makes; tests give their own.
    struct Operations {
        std::function<QCoro::Task<MessageCenterResult>(MessageCenterFetchArgs)> fetchMessages;
        std::function<QCoro::Task<bool>(QString)> markMessageRead;
        std::function<QCoro::Task<bool>()> markAllMessagesRead;

        static Operations of(std::shared_ptr<MessageCenterService> service);
    };

    MessageCenterPageState(ProviderContainer &container, Operations operations, QObject *parent = nullptr);
    ~MessageCenterPageState() override;

    // Shows the held first page, then refreshes it quietly.
    void start();
    // Pull-to-refresh and Retry: the first page again.
    [[nodiscard]] QCoro::Task<> refresh();
    // The next page, when there is one and nothing else loads.
    void loadMore();
    // Marked read only once the server confirms.
    void markRead(const QString &messageId);
    void markAllRead();

    MessageCenterListModel *model() const { return m_model; }
    const QList<MessageCenterItem> &items() const { return m_items; }
    bool isLoading() const { return m_loading; }
    bool isLoadingMore() const { return m_loadingMore; }
    bool isMarkingAll() const { return m_markingAll; }
    bool hasMore() const { return m_hasMore; }
    bool isLoaded() const { return m_loaded; }
    int pageId() const { return m_pageId; }
    int unreadCount() const { return m_unreadCount; }
    const std::optional<QString> &errorText() const { return m_errorText; }
    bool isInFlight(const QString &messageId) const { return m_inFlight.contains(messageId); }
    // The cached first page has not produced its first value yet.
    bool isFirstPagePending() const;
    // Days regrouped against a new date (after midnight).
    void regroup();

Q_SIGNALS:
    void changed();
    void unreadCountChanged(int count);
    void notice(const QString &text);

private:
    void applyFirstPageSnapshot(const MessageCenterFirstPageSnapshot &snapshot, bool clearOnError);
    void onSilentPushBus();
    void applySilentMessage(const MessageCenterItem &item, std::optional<int> totalUnread);
    [[nodiscard]] QCoro::Task<> fetchNextPage();
    [[nodiscard]] QCoro::Task<> sendMarkRead(QString messageId);
    [[nodiscard]] QCoro::Task<> sendMarkAllRead();
    std::optional<MessageCenterFirstPageSnapshot> heldSnapshot() const;
    void showItems();
    void reportUnread();

    ProviderContainer &m_container;
    Operations m_operations;
    MessageCenterListModel *m_model;
    ProviderSubscription m_firstPageSubscription;
    quint64 m_busListener = 0;
    quint64 m_busVersion = 0;
    QList<MessageCenterItem> m_items;
    QList<MessageCenterItem> m_pending;
    QSet<QString> m_inFlight;
    bool m_loading = true;
    bool m_loadingMore = false;
    bool m_markingAll = false;
    bool m_hasMore = false;
    bool m_loaded = false;
    int m_pageId = 1;
    int m_unreadCount = 0;
    std::optional<QString> m_errorText;
};

} // namespace nolk
