#pragma once

#include "app/models/chat/conversation.h"
#include "app/services/push/silent_push_bus.h"
#include "app/widgets/base/nolk_pressable.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QGraphicsOpacityEffect;
class QVBoxLayout;
class QVariantAnimation;

namespace nolk {

class AuthService;
class ConversationTile;
class NolkIconButton;
class NolkSpinner;
class NolkText;
class S;
class Timer;

struct SidebarConversationListActions {
    std::function<void()> goHome; // the shell's _goHome
    std::function<void()> newChat; // the shell's _onNewChat
    std::function<void()> scheduleSilentRefreshSidebar; // the shell's 1 s debounce
    std::function<void(const QString &)> selectConversationInChat; // ChatPageController.selectConversation
};

// The recent section's expand toggle: an extra-small round icon button whose
// chevron turns over with the section.
class SidebarRecentToggle final : public NolkPressable {
    Q_OBJECT
public:
    explicit SidebarRecentToggle(QWidget *parent = nullptr);
    // Half turns: 1 points the chevron up.
    void setTurn(qreal turn);
    qreal turn() const { return m_turn; }
    QSize sizeHint() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;

private:
    qreal m_turn = 0;
};

// The header of the recent section: its title, then the expand toggle and
// the new-chat button, both shown only while the pointer is over the header.
class SidebarRecentHeader final : public QWidget {
    Q_OBJECT
public:
    SidebarRecentHeader(bool expanded, std::function<void()> onToggle, std::function<void()> onNewChat,
                        QWidget *parent = nullptr);
    ~SidebarRecentHeader() override;

    void setExpanded(bool expanded);
    bool expanded() const { return m_expanded; }
    bool hovered() const { return m_hovered; }
    SidebarRecentToggle *toggleButton() const { return m_toggle; }
    NolkIconButton *newChatButton() const { return m_newChat; }
    // The toggle's turn in half turns (1 expanded, 0 collapsed) and the
    // buttons' opacity, as drawn now and where they are going.
    qreal toggleTurn() const { return m_turn; }
    qreal buttonsOpacity() const { return m_opacity; }
    qreal targetToggleTurn() const { return m_expanded ? 1 : 0; }
    qreal targetButtonsOpacity() const { return m_hovered ? 1 : 0; }

    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _setHovered(bool hovered);
    void applyTexts();
    void layoutParts();
    void animateTo(qreal turn, qreal opacity);
    void applyAnimation(qreal t);

    bool m_expanded;
    bool m_hovered = false;
    NolkText *m_title;
    SidebarRecentToggle *m_toggle;
    NolkIconButton *m_newChat;
    qreal m_turn;
    qreal m_opacity = 0;
    qreal m_fromTurn = 0, m_toTurn = 0, m_fromOpacity = 0, m_toOpacity = 0;
    QVariantAnimation *m_animation;
    QGraphicsOpacityEffect *m_toggleOpacity;
    QGraphicsOpacityEffect *m_newChatOpacity;
};

// The recent section of the expanded sidebar: the user's conversations,
// newest activity first, kept in step with the server without flicker.
class SidebarConversationList final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kConversationPageSize = 20;
    static constexpr std::chrono::milliseconds kSilentPatchDelay {120};

    SidebarConversationList(ProviderContainer &container, std::shared_ptr<AuthService> auth,
                            SidebarConversationListActions actions, QWidget *parent = nullptr);
    ~SidebarConversationList() override;

    [[nodiscard]] QCoro::Task<> loadConversations(); // initial load, pull-to-refresh
    [[nodiscard]] QCoro::Task<> silentLoadConversations(); // quiet reload
    void applyConversationFirstPage(const ConversationFirstPageSnapshot &page, bool silent, bool endLoading = false);
    void onConversationScroll(int value, int maximum); // the shell's scroll area reports its bar
    void onConversationSilentPush(const SilentPushEvent &event);
    void markConversationReadLocally(const QString &id);
    void onFirstNewConversationReplyCompleted(const QString &id);
    void onAssistantReplyFinished(const QString &id);
    void onConversationSilentDeleted(const QString &id);
    std::optional<QString> selectedConversationId() const;
    void setSelectedConversationId(std::optional<QString> id); // the local field and selectedConversationIdProvider
    bool conversationsRequested() const;
    const QList<Conversation> &conversations() const;

    // A row's tap and its menu's delete.
    void onSelectConversation(const Conversation &row);
    [[nodiscard]] QCoro::Task<> deleteConversation(Conversation row);

    bool loadingConversations() const { return m_loadingConversations; }
    bool hasMoreConversations() const { return m_hasMoreConversations; }
    // The server's page number of the last page shown.
    int conversationPagesLoaded() const { return m_conversationPagesLoaded; }
    bool loadMoreLatched() const { return m_loadMoreLatched; }
    bool recentExpanded() const { return m_recentExpanded; }
    void setRecentExpanded(bool expanded);
    const QSet<QString> &optimisticReadIds() const { return m_optimisticReadIds; }
    const QSet<QString> &silentlyDeletedIds() const { return m_silentlyDeletedIds; }
    // How often the rows were rebuilt (each state change is one).
    int rebuildCount() const { return m_rebuildCount; }
    SidebarRecentHeader *recentHeader() const { return m_header; }
    QList<ConversationTile *> tiles() const;
    NolkText *emptyText() const { return m_empty; }
    NolkSpinner *spinner() const { return m_spinner; }

    // The row's time text relative to `now` (local time).
    static QString conversationMetaText(const S &s, const Conversation &row, const QDateTime &now);
    static std::optional<bool> silentUnreadToIsRead(const QJsonValue &value);
    static qint64 silentTimestampMs(const QJsonValue &value);

protected:
    bool event(QEvent *event) override;

private:
    QList<Conversation> mergeSilentConversationPage(const QList<Conversation> &current,
                                                    const QList<Conversation> &page) const;
    QList<Conversation> overlayOptimisticReads(QList<Conversation> rows) const;
    QList<Conversation> withoutSilentlyDeletedConversations(QList<Conversation> rows) const;
    void syncOptimisticReadIdsFromServer(const QList<Conversation> &page);
    static bool conversationListsEqual(const QList<Conversation> &a, const QList<Conversation> &b);
    // Refreshes the first-page holder quietly; false when the list or its container went meanwhile.
    [[nodiscard]] QCoro::Task<bool> refreshFirstPageHolder();
    [[nodiscard]] QCoro::Task<> loadMoreConversations();
    void patchConversationReadState(const QString &id);
    void flushPendingConversationSilents();
    void patchConversationFromSilentParams(const QJsonObject &params, const QString &subAction);
    QString conversationMeta(const Conversation &row) const;
    bool signedIn() const;
    QString sessionUserId() const;
    bool isSelectedRow(const Conversation &row) const;
    void setState(const std::function<void()> &change);
    void rebuildRows();
    void run(const std::function<void()> &action) const;

    QPointer<ProviderContainer> m_container;
    std::shared_ptr<AuthService> m_auth;
    SidebarConversationListActions m_actions;
    std::vector<ProviderSubscription> m_subscriptions;

    QList<Conversation> m_conversations;
    bool m_loadingConversations = false;
    bool m_hasMoreConversations = true;
    bool m_loadMoreLatched = false;
    bool m_conversationsRequested = false;
    int m_conversationPagesLoaded = 1;
    std::optional<QString> m_selectedConversationId;
    QString m_navId;
    QSet<QString> m_optimisticReadIds;
    QSet<QString> m_silentlyDeletedIds;
    // In arrival order; a later push of the same id replaces the data in place.
    QList<std::pair<QString, std::pair<QJsonObject, QString>>> m_pendingConversationPatches;
    Timer *m_conversationPatchFlushTimer;
    bool m_recentExpanded = true;
    int m_rebuildCount = 0;

    SidebarRecentHeader *m_header;
    QWidget *m_rowsHost;
    QVBoxLayout *m_rowsLayout;
    QList<ConversationTile *> m_tiles;
    NolkText *m_empty;
    QWidget *m_spinnerBox;
    NolkSpinner *m_spinner;
};

} // namespace nolk
