#pragma once

#include "app/models/message_center_item.h"
#include "app/services/push/message_center_service.h"
#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/base/nolk_surface.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace nolk {

class NolkText;
class S;

// What the bell gives its panel: the service's calls and its own reactions.
struct SidebarNotificationPanelCalls {
    std::function<QCoro::Task<MessageCenterResult>(MessageCenterFetchArgs)> loadPage;
    std::function<QCoro::Task<std::optional<int>>()> loadUnreadCount;
    std::function<QCoro::Task<bool>(QString)> markRead;
    std::function<QCoro::Task<bool>()> markAllRead;
    std::function<void()> clearAll;
    std::function<void(int)> unreadCountChanged;
    std::function<void(const MessageCenterItem &)> openItem;
    // Escape in the panel.
    std::function<void()> close;
};

// One day's messages under its caption.
struct SidebarNotificationGroupData {
    QString label;
    QList<MessageCenterItem> items;
};

// The caption of an item's group: its type when its time does not parse,
// today, yesterday, else y/M/d without padding.
QString sidebarNotificationGroupLabel(const MessageCenterItem &item, const QDateTime &now, const QString &today,
                                      const QString &yesterday);
// Items in list order grouped by local day; an item whose time does not parse
// is a group of its own. Groups come in the order of their first item.
QList<SidebarNotificationGroupData> sidebarNotificationGroups(const QList<MessageCenterItem> &items,
                                                              const QDateTime &now, const QString &today,
                                                              const QString &yesterday);
// HH:mm of the local time, else the raw createdAt.
QString sidebarNotificationTimeLabel(const MessageCenterItem &item);

// One message: title, body (or type) and time; a click opens it.
class SidebarNotificationRow final : public NolkPressable {
    Q_OBJECT
public:
    SidebarNotificationRow(MessageCenterItem item, QWidget *parent = nullptr);

    const MessageCenterItem &item() const { return m_item; }
    QString secondLine() const;
    QSize sizeHint() const override;
    NolkSemantics semantics() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    MessageCenterItem m_item;
};

// The text link of the panel's header.
class SidebarNotificationLink final : public NolkPressable {
    Q_OBJECT
public:
    explicit SidebarNotificationLink(QString label, QWidget *parent = nullptr);
    void setLabel(const QString &label);
    const QString &label() const { return m_label; }
    QSize sizeHint() const override;
    NolkSemantics semantics() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_label;
};

// The floating panel of the newest messages, grouped by day. It loads the
// first page and the unread count when it is made, marks all read once, and
// pages on as the list nears its end.
class SidebarNotificationPanel final : public NolkSurface {
    Q_OBJECT
public:
    static constexpr int kPanelWidth = 272;
    static constexpr int kPanelMaxHeight = 392;
    static constexpr int kPageSize = 30;
    static constexpr int kLoadMoreDistance = 80;

    explicit SidebarNotificationPanel(SidebarNotificationPanelCalls calls, QWidget *parent = nullptr);
    ~SidebarNotificationPanel() override;

    const QList<MessageCenterItem> &items() const { return m_items; }
    int unreadCount() const { return m_unreadCount; }
    bool isLoading() const { return m_loading; }
    bool isLoadingMore() const { return m_loadingMore; }
    bool hasMore() const { return m_hasMore; }
    int pageId() const { return m_pageId; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    QScrollArea *list() const { return m_scroll; }
    // The scroll reaction: pages on when less than 80 remain below.
    void handleScroll();

    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    [[nodiscard]] QCoro::Task<> loadFirstPage();
    [[nodiscard]] QCoro::Task<> markAllReadOnOpen();
    [[nodiscard]] QCoro::Task<> loadMore();
    [[nodiscard]] QCoro::Task<> onItemTap(MessageCenterItem item);
    [[nodiscard]] QCoro::Task<> markRead(MessageCenterItem item);
    void retry();
    void rebuild();
    void rebuildBody();
    void applyTexts();
    void relayout();
    int bodyHeight() const;

    SidebarNotificationPanelCalls m_calls;
    QList<MessageCenterItem> m_items;
    QSet<QString> m_marking;
    bool m_loading = true;
    bool m_loadingMore = false;
    bool m_hasMore = false;
    bool m_allReadOnOpenDone = false;
    int m_pageId = 1;
    int m_unreadCount = 0;
    std::optional<QString> m_errorMessage;

    QWidget *m_content = nullptr;
    QWidget *m_header = nullptr;
    NolkText *m_title = nullptr;
    SidebarNotificationLink *m_clearAll = nullptr;
    QWidget *m_status = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_listContent = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
};

} // namespace nolk
