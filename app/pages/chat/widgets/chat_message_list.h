#pragma once

#include "app/models/chat/chat_connector_status.h"
#include "app/models/chat/chat_message.h"
#include "app/models/chat/chat_schedule_card_data.h"
#include "app/providers/chat/chat_session_notifier.h"
#include "app/services/chat/chat_reply_formats.h"
#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/business/chat_reply/chat_bubble.h"
#include "app/widgets/business/markdown/line_break_selection_container.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtWidgets/QAbstractScrollArea>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;
class QVariantAnimation;

namespace nolk {

class ChatBubble;
class ChatMessageList;
struct ChatScrollAnimationWait;
class ChatTtsService;
class NolkEmptyState;
class NolkSpinner;
class NolkText;
class SelectionArea;
struct MessageShareCreateResult;

// What the page hands the list: the snapshot's values and the page's actions.
struct ChatMessageListInputs {
    QList<ChatMessage> messages; // oldest first
    bool loadFailed = false;
    bool loadingMessages = false;
    bool loadingOlder = false;
    bool hasMoreOlder = false;
    bool offline = false;
    bool showScrollToBottom = false;
    bool replyInProgress = false;
    std::optional<QString> streamingMessageId;
    QString streamStatusText;
    QString agentType;
    QString conversationMode;
    QStringList knowledgeSavedIds;
    ChatFeedbackByMessageId feedbackByMessageId;
    ChatTtsService *ttsService = nullptr;
    QString authorizingConnectorApp;
    bool replyMoreActions = true;
    bool userMessageActions = true;

    std::function<void()> onRetryLoad;
    std::function<void()> onScrollToLatest;
    std::function<void(const QString &messageId, bool saved)> onKnowledgeSaved;
    std::function<void(const ChatMessage &message, AssistantMessageFeedback feedback)> onFeedback;
    std::function<QCoro::Task<MessageShareCreateResult>(const ChatMessage &message)> onShare;
    std::function<void(const ChatMessage &message)> onRetryReply;
    std::function<void(const ChatMessage &message)> onDelete;
    std::function<void(const ChatMessage &message)> onEditUserMessage;
    std::function<void()> onOpenSubscriptionUsage;
    std::function<QCoro::Task<bool>(const ChatMessage &message, const ChatContentBlock &block,
                                    const ChatScheduleCardItem &item)>
        onConfirmScheduleCard;
    std::function<void(const ChatMessage &message, const ChatConnectorStatusItem &item)> onAuthorizeConnector;
    std::function<void(const QString &text)> onFollowUp;
};

// A scroll event of the list as the scroll manager reads it.
struct ChatScrollNotification {
    enum class Kind { userDirection, offsetChanged };
    enum class Direction { idle, forward, reverse };
    Kind kind = Kind::offsetChanged;
    Direction direction = Direction::idle;
    int depth = 0;
};

// When the list follows a streaming reply, when it stops because the user
// reads the history, and when the jump-to-latest button shows. The offset
// counts from the latest end (the list is reversed).
class ChatScrollManager final {
public:
    static constexpr qreal kAwayFromLatest = 120;
    static constexpr int kScrollToLatestMs = 240;

    struct Callbacks {
        std::function<bool()> isMounted;
        std::function<void()> onChanged;
        std::function<void(bool force)> flushDeferredStreamUi;
    };

    explicit ChatScrollManager(Callbacks callbacks);
    ~ChatScrollManager();

    // The list whose position the manager reads; none while no list is shown.
    void attach(ChatMessageList *list);
    ChatMessageList *list() const { return m_list; }

    void scrollToLatestAfterUserSend();
    void scheduleSendScrollJump();
    void followLatestIfStuck();
    void jumpToLatestImmediate();
    [[nodiscard]] QCoro::Task<> scrollToLatest();
    bool onScrollNotification(const ChatScrollNotification &notification);
    void onMessageScroll();
    void updateScrollToBottomVisibility();
    void syncStickToBottomFromScroll();
    void syncAutoScrollLockFromScroll();
    void reset();
    void resetOffset();
    bool isScrolledAwayFromLatest() const;
    bool shouldAutoScrollToLatest() const;

    bool showScrollToBottom = false;
    bool stickToBottom = true;
    bool autoScrollLocked = false;
    bool isProgrammaticScroll = false;
    bool pendingSendScroll = false;
    bool sendJumpScheduled = false;
    bool followScheduled = false;

private:
    bool hasPosition() const;
    bool mounted() const { return m_callbacks.isMounted && m_callbacks.isMounted(); }
    void changed();
    void jumpToZero();
    void onUserScrollNotification(ChatScrollNotification::Direction direction);
    // Runs `step` after the next frame, while the manager lives.
    void afterNextFrame(std::function<void()> step);

    Callbacks m_callbacks;
    QPointer<ChatMessageList> m_list;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The circular jump-to-latest button.
class ChatScrollToBottomButton final : public NolkPressable {
    Q_OBJECT
public:
    static constexpr int kEdge = 36;

    explicit ChatScrollToBottomButton(std::function<void()> onTap, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;
    void changeEvent(QEvent *event) override;

private:
    void applyTexts();
};

// One message: a time header when it has one, over its bubble. It is a stop
// of the keyboard before its own controls and reads as its texts; text
// copied across messages keeps each on its own line.
class ChatMessageItem final : public LineBreakSelectionContainer, public NolkSemanticsSource {
    Q_OBJECT
public:
    ChatMessageItem(const ChatMessage &message, ChatBubbleInputs inputs, ChatMessageTimeInfo header, bool isFirst,
                    QWidget *parent = nullptr, ChatBubbleBuild build = ChatBubbleBuild::whole);

    void update(const ChatMessage &message, ChatBubbleInputs inputs, ChatMessageTimeInfo header, bool isFirst);
    ChatBubble *bubble() const { return m_bubble; }
    NolkText *header() const { return m_header; }
    const ChatMessage &message() const;
    // The height the item takes at `width`.
    int heightAt(int width);
    // A row made in parts is measured and shown once whole.
    bool isComplete() const { return m_bubble->isComplete(); }
    // A row whose only parts left are texts read on a worker is shown as it
    // is and laid out again when they arrive.
    bool hasPartsToBuild() const { return m_bubble->hasPartsToBuild(); }
    // Builds more of a row made in parts until `deadline`, each new view
    // polished and measured at `width` as it comes, so that the row is
    // measured and shown at once when it is whole.
    bool buildNextPart(std::chrono::milliseconds deadline, int width);
    void completeBuild() { m_bubble->completeBuild(); }
    // What the keyboard reaches in the item after the item itself, top to bottom.
    QList<QWidget *> focusStops() const;

    NolkSemantics semantics() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void applyHeader(const ChatMessageTimeInfo &header, bool isFirst);

    bool m_focusFromKeyboard = false;
    bool m_polishedInParts = false;

    NolkText *m_header = nullptr;
    ChatBubble *m_bubble = nullptr;
};

// The conversation, oldest at the top and newest at the bottom, scrolling
// from the latest end. Only the rows in and near the viewport have widgets;
// every row's height is kept once measured, so a long conversation costs its
// visible rows. The older-page slot sits above the first row.
class ChatMessageList final : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kMaxColumnWidth = 750;
    static constexpr int kEstimatedRowHeight = 96;

    explicit ChatMessageList(QWidget *parent = nullptr);
    ~ChatMessageList() override;

    void setInputs(ChatMessageListInputs inputs);
    const ChatMessageListInputs &inputs() const { return m_inputs; }

    // The position: offset from the latest end and its greatest value.
    bool hasPosition() const;
    qreal offset() const;
    qreal maxOffset() const;
    void jumpTo(qreal offset);
    // Animated, with the standard ease-out curve; ends when the animation
    // does or the list goes (true), or at once when a newer animation takes
    // its place (false: the newer one's caller carries on).
    [[nodiscard]] QCoro::Task<bool> animateTo(qreal offset, int durationMs);
    // How far the last scroll came to the oldest end, measured before the rows
    // it revealed were laid out (their heights may push the end away again).
    qreal reachedDistanceToOldest() const { return m_reachedDistanceToOldest; }
    // The user holds the scroll bar (a drag either way).
    bool isUserScrolling() const { return m_userDragging; }

    // The widgets of the rows laid out now, top to bottom.
    QList<ChatMessageItem *> builtItems() const;
    ChatMessageItem *itemFor(const QString &messageId) const;
    // How many row widgets were made since the list was made.
    int itemsMade() const { return m_itemsMade; }
    int rowCount() const { return int(m_rows.size()); }
    // The top of a row in content coordinates (tests and the benchmark).
    int rowTop(int index) const;
    QWidget *olderSlot() const { return m_olderSlot; }
    NolkEmptyState *failedState() const { return m_failed; }
    NolkSpinner *loadingSpinner() const { return m_loading; }
    ChatScrollToBottomButton *scrollToBottomButton() const { return m_jumpButton; }
    // The stop the keyboard reaches just before the list (the page's title)
    // and the widget whose stops come just after it (the composer).
    void setTabNeighbours(QWidget *before, QWidget *after);
    // Tab goes from the stop before the list into the list, through the rows
    // top to bottom, then the jump button, then the stops after the list; the
    // page calls it before the keyboard moves the focus.
    void syncTabOrder();

Q_SIGNALS:
    void scrollNotification(const ChatScrollNotification &notification);
    // Every change of the offset, as the page's scroll listener sees it.
    void offsetChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    struct Row {
        ChatMessage message;
        int height = -1; // -1: not measured yet
        int measuredWidth = -1;
        bool dirty = true; // the widget must take the row's message and inputs again
        QPointer<ChatMessageItem> item;
    };

    // What one layout pass works with: the column, the view, how far from it
    // rows are built and the text selection that keeps rows.
    struct LayoutFrame {
        int width = 0;
        int x = 0;
        int viewHeight = 0;
        int slot = 0;
        int overscan = 0;
        int reachAbove = 0;
        int reachBelow = 0;
        bool empty = true;
        const SelectionArea *selection = nullptr;
    };

    // Lays out the rows in view; with `prebuild`, also builds a part of the
    // one row near the view that is not whole yet, the one the scroll comes
    // to, and drops the widgets of rows far from the view.
    void relayout(bool prebuild = false);
    LayoutFrame layoutFrame() const;
    // The rows' tops from their heights, the average for a row not measured yet.
    void rebuildTops(int slot);
    bool isFarRow(const LayoutFrame &frame, size_t i, int value) const;
    // The idle turn's part of a row near the view, or the far widgets it
    // drops; the row it built a part of, if any.
    size_t buildInIdleTime(const LayoutFrame &frame, qreal keepOffset);
    // Lays out again the row of `item` when a text it reads on a worker arrives.
    void watchReads(ChatMessageItem *item);
    // Builds and measures the rows in and near the view until their heights
    // settle; a row built below the view moves `keepOffset` with it.
    void measureRows(const LayoutFrame &frame, size_t prebuilt, qreal &keepOffset);
    // Moves the painted pixels with the rows in view.
    void scrollPaintedRows(const LayoutFrame &frame, int value);
    // Gives the built rows and the older messages' slot their places.
    void placeRows(const LayoutFrame &frame, int value);
    // Rows near the view get their widgets in idle time after a frame, a
    // part of a few milliseconds a turn of the event loop, so that the frame
    // that reveals a row finds it built and input waits for no whole row.
    void schedulePrebuild();
    void prebuildStep();
    int columnWidth() const;
    int columnX() const;
    int slotHeight() const;
    int contentHeight() const;
    ChatBubbleInputs inputsFor(int index) const;
    ChatMessageTimeInfo headerFor(int index) const;
    void applyStateViews();
    void placeJumpButton();
    // A row the keyboard entered comes into view, so that its neighbours get widgets.
    void revealFocused(QWidget *focused);
    void setRange(int contentHeight, qreal keepOffset);
    void endAnimationWait(bool current);

    ChatMessageListInputs m_inputs;
    std::vector<Row> m_rows;
    std::vector<int> m_tops;
    int m_lastAssistant = -1;
    int m_itemsMade = 0;
    int m_averageHeight = kEstimatedRowHeight;
    bool m_userDragging = false;
    qreal m_reachedDistanceToOldest = 0;
    bool m_inRelayout = false;
    bool m_prebuildPending = false; // a row near the view has no widget yet, or one far away has
    bool m_scrollingToOldest = true;
    QTimer *m_prebuild = nullptr;
    bool m_settingRange = false;
    QWidget *m_olderSlot = nullptr;
    NolkSpinner *m_olderSpinner = nullptr;
    NolkEmptyState *m_failed = nullptr;
    NolkSpinner *m_loading = nullptr;
    ChatScrollToBottomButton *m_jumpButton = nullptr;
    QVariantAnimation *m_animation = nullptr;
    std::shared_ptr<ChatScrollAnimationWait> m_animationWait;
    QPointer<QWidget> m_tabBefore;
    QPointer<QWidget> m_tabAfter;
};

} // namespace nolk
