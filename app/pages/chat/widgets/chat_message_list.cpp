#include "app/pages/chat/widgets/chat_message_list.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/chat/conversation_service.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/business/chat_reply/chat_bubble.h"
#include "app/widgets/business/markdown/chat_markdown.h"
#include "app/widgets/media/nolk_style_media.h"
#include "runtime/clock/clock.h"
#include "runtime/ui/selection_area.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <limits>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr int kBottomPadding = 8;
constexpr int kOlderGap = 4;
constexpr int kOlderSpinner = 20;
constexpr int kOlderSpinnerMargin = 16;
// A part of a row built between frames: short enough that input never waits long.
constexpr std::chrono::milliseconds kPartBudget(3);
// Far rows whose widgets may wait while rows near the view are built.
constexpr size_t kFarRowsWaiting = 2;
// No row is built this turn (an index, not an optional: GCC misreads one here as unset).
constexpr size_t kNoRow = std::numeric_limits<size_t>::max();

bool reachedByTab(const QWidget *widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) && widget->isVisible() && widget->isEnabled();
}

// The stops under `root` in the order of the window's tab chain, hidden ones
// too, so that a control that shows later keeps its place. The chain walk
// finds the pieces of a subtree that joined the chain at different times.
QList<QWidget *> tabStopsUnder(QWidget *root)
{
    QList<QWidget *> stops;
    QWidget *start = root->window();
    for (QWidget *widget = start->nextInFocusChain(); widget && widget != start; widget = widget->nextInFocusChain())
        if ((widget->focusPolicy() & Qt::TabFocus) && (widget == root || root->isAncestorOf(widget)))
            stops.append(widget);
    return stops;
}

// Tab already goes through the reachable ones of `order` one after another.
bool tabStopsFollow(const QList<QWidget *> &order)
{
    QWidget *previous = nullptr;
    for (QWidget *stop : order) {
        if (!reachedByTab(stop))
            continue;
        if (previous) {
            QWidget *next = previous->nextInFocusChain();
            while (next && next != previous && !reachedByTab(next))
                next = next->nextInFocusChain();
            if (next != stop)
                return false;
        }
        previous = stop;
    }
    return true;
}

} // namespace

// The wait of one scroll animation. Its coroutine resumes there and then, in
// the call that ends it, so that none is left suspended: a later turn of the
// loop may never come (the window closing at exit).
struct ChatScrollAnimationWait {
    std::coroutine_handle<> waiter;
    std::optional<bool> current;

    void end(bool stillCurrent)
    {
        if (current)
            return;
        current = stillCurrent;
        if (const std::coroutine_handle<> resumed = std::exchange(waiter, {}))
            resumed.resume();
    }
};

// Not file-local: a coroutine frame that holds it has linkage.
class ChatScrollAnimationAwaiter final {
public:
    explicit ChatScrollAnimationAwaiter(std::shared_ptr<ChatScrollAnimationWait> wait)
        : m_wait(std::move(wait))
    {
    }
    bool await_ready() const noexcept { return m_wait->current.has_value(); }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { m_wait->waiter = waiter; }
    bool await_resume() const { return *m_wait->current; }

private:
    std::shared_ptr<ChatScrollAnimationWait> m_wait;
};

// --- the scroll manager ---

ChatScrollManager::ChatScrollManager(Callbacks callbacks)
    : m_callbacks(std::move(callbacks))
{
}

ChatScrollManager::~ChatScrollManager()
{
    *m_alive = false;
}

void ChatScrollManager::attach(ChatMessageList *list)
{
    m_list = list;
}

bool ChatScrollManager::hasPosition() const
{
    return m_list && m_list->hasPosition();
}

bool ChatScrollManager::isScrolledAwayFromLatest() const
{
    return hasPosition() && m_list->offset() > kAwayFromLatest;
}

bool ChatScrollManager::shouldAutoScrollToLatest() const
{
    return hasPosition() && m_list->offset() <= kAwayFromLatest;
}

void ChatScrollManager::changed()
{
    if (m_callbacks.onChanged)
        m_callbacks.onChanged();
}

void ChatScrollManager::afterNextFrame(std::function<void()> step)
{
    QTimer::singleShot(0, [alive = std::weak_ptr<bool>(m_alive), step = std::move(step)] {
        if (const auto live = alive.lock(); live && *live)
            step();
    });
}

void ChatScrollManager::jumpToZero()
{
    isProgrammaticScroll = true;
    m_list->jumpTo(0);
    isProgrammaticScroll = false;
    if (showScrollToBottom) {
        showScrollToBottom = false;
        changed();
    }
}

void ChatScrollManager::jumpToLatestImmediate()
{
    if (hasPosition())
        jumpToZero();
}

void ChatScrollManager::scrollToLatestAfterUserSend()
{
    pendingSendScroll = true;
    stickToBottom = true;
    autoScrollLocked = false;
    if (showScrollToBottom) {
        showScrollToBottom = false;
        changed();
    }
    afterNextFrame([this] {
        if (!mounted())
            return;
        jumpToLatestImmediate();
        afterNextFrame([this] {
            if (!mounted() || !pendingSendScroll)
                return;
            jumpToLatestImmediate();
            if (shouldAutoScrollToLatest())
                pendingSendScroll = false;
        });
    });
}

void ChatScrollManager::scheduleSendScrollJump()
{
    if (sendJumpScheduled)
        return;
    sendJumpScheduled = true;
    afterNextFrame([this] {
        sendJumpScheduled = false;
        if (!mounted() || !pendingSendScroll)
            return;
        jumpToLatestImmediate();
        if (shouldAutoScrollToLatest())
            pendingSendScroll = false;
    });
}

void ChatScrollManager::followLatestIfStuck()
{
    if (autoScrollLocked || showScrollToBottom || isScrolledAwayFromLatest()) {
        autoScrollLocked = true;
        stickToBottom = false;
        return;
    }
    if (followScheduled)
        return;
    followScheduled = true;
    afterNextFrame([this] {
        followScheduled = false;
        if (!mounted() || !hasPosition())
            return;
        if (m_list->isUserScrolling()) {
            autoScrollLocked = true;
            stickToBottom = false;
            return;
        }
        if (autoScrollLocked || !shouldAutoScrollToLatest()) {
            autoScrollLocked = isScrolledAwayFromLatest();
            stickToBottom = !autoScrollLocked;
            return;
        }
        if (stickToBottom && std::abs(m_list->offset()) >= 0.5)
            jumpToZero();
    });
}

bool ChatScrollManager::onScrollNotification(const ChatScrollNotification &notification)
{
    if (notification.depth != 0)
        return false;
    if (notification.kind == ChatScrollNotification::Kind::userDirection) {
        onUserScrollNotification(notification.direction);
    } else if (!isProgrammaticScroll) {
        syncStickToBottomFromScroll();
        updateScrollToBottomVisibility();
    }
    return false;
}

void ChatScrollManager::onUserScrollNotification(ChatScrollNotification::Direction direction)
{
    if (isProgrammaticScroll) {
        syncAutoScrollLockFromScroll();
        return;
    }
    if (direction == ChatScrollNotification::Direction::idle) {
        syncStickToBottomFromScroll();
    } else {
        autoScrollLocked = true;
        stickToBottom = false;
    }
    updateScrollToBottomVisibility();
}

void ChatScrollManager::updateScrollToBottomVisibility()
{
    if (!hasPosition())
        return;
    const bool away = m_list->offset() > kAwayFromLatest;
    if (away) {
        autoScrollLocked = true;
        stickToBottom = false;
    } else if (showScrollToBottom && m_callbacks.flushDeferredStreamUi) {
        m_callbacks.flushDeferredStreamUi(true);
    }
    if (away == showScrollToBottom)
        return;
    if (mounted()) {
        showScrollToBottom = away;
        changed();
    }
}

void ChatScrollManager::syncStickToBottomFromScroll()
{
    if (!hasPosition())
        return;
    syncAutoScrollLockFromScroll();
    if (autoScrollLocked)
        return;
    if (!isProgrammaticScroll)
        stickToBottom = shouldAutoScrollToLatest();
    else if (!shouldAutoScrollToLatest())
        stickToBottom = false;
}

void ChatScrollManager::syncAutoScrollLockFromScroll()
{
    autoScrollLocked = isScrolledAwayFromLatest();
    if (autoScrollLocked)
        stickToBottom = false;
    else if (!isProgrammaticScroll)
        stickToBottom = true;
}

void ChatScrollManager::onMessageScroll()
{
    if (!hasPosition())
        return;
    syncStickToBottomFromScroll();
    updateScrollToBottomVisibility();
}

QCoro::Task<> ChatScrollManager::scrollToLatest()
{
    if (!hasPosition())
        co_return;
    const std::weak_ptr<bool> alive = m_alive;
    if (m_callbacks.flushDeferredStreamUi)
        m_callbacks.flushDeferredStreamUi(true);
    pendingSendScroll = false;
    autoScrollLocked = false;
    stickToBottom = true;
    isProgrammaticScroll = true;
    const QPointer<ChatMessageList> list = m_list;
    if (list) {
        QCoro::Task<bool> animating = list->animateTo(0, kScrollToLatestMs);
        // A newer press took over the animation and the flags.
        if (!co_await std::move(animating))
            co_return;
    }
    const auto live = alive.lock();
    if (!live || !*live)
        co_return;
    isProgrammaticScroll = false;
    if (mounted() && showScrollToBottom) {
        showScrollToBottom = false;
        changed();
    }
}

void ChatScrollManager::reset()
{
    showScrollToBottom = false;
    autoScrollLocked = false;
    pendingSendScroll = false;
    stickToBottom = true;
    resetOffset();
}

void ChatScrollManager::resetOffset()
{
    if (hasPosition())
        m_list->jumpTo(0);
}

// --- the jump-to-latest button ---

ChatScrollToBottomButton::ChatScrollToBottomButton(std::function<void()> onTap, QWidget *parent)
    : NolkPressable(parent)
{
    setObjectName(u"chat-scroll-to-bottom"_s);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(kEdge, kEdge);
    setOnPressed(std::move(onTap));
    applyTexts();
}

QSize ChatScrollToBottomButton::sizeHint() const
{
    return {kEdge, kEdge};
}

void ChatScrollToBottomButton::applyTexts()
{
    const QString label = S::of(this).chatScrollToLatest();
    setToolTip(label);
    setSemanticLabel(label);
}

void ChatScrollToBottomButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        applyTexts();
    NolkPressable::changeEvent(event);
}

void ChatScrollToBottomButton::paintControl(QPainter &painter, bool hovered, bool)
{
    const NolkColors colors = nolkColors(this);
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colors.borderDefault, 1));
    painter.setBrush(hovered ? colors.backgroundSubtle : colors.backgroundSurface);
    painter.drawEllipse(circle);
    const qreal icon = nolkIconSize(this).inlineSize();
    const QRectF box(circle.center().x() - icon / 2, circle.center().y() - icon / 2, icon, icon);
    NolkIcon::paint(painter, box, u"assets/icons/nolk/chevron-down.svg"_s, colors.textSecondary, false);
    paintFocusRing(painter, circle, kEdge / 2.0);
}

// --- one message ---

ChatMessageItem::ChatMessageItem(const ChatMessage &message, ChatBubbleInputs inputs, ChatMessageTimeInfo header,
                                 bool isFirst, QWidget *parent, ChatBubbleBuild build)
    : LineBreakSelectionContainer(nullptr, true, parent)
{
    setObjectName(u"chat-message-"_s + message.id());
    setFocusPolicy(Qt::TabFocus);
    // A row that grows paints what it adds; what it showed stays in place.
    setAttribute(Qt::WA_StaticContents);
    nolkInstallAccessibility();
    QLayout *column = layout();
    m_header = new NolkMonoLabel(QString(), NolkTextTone::tertiary, NolkTextWeight::medium, this);
    m_header->setObjectName(u"chat-message-time"_s);
    m_header->setTextAlign(Qt::AlignHCenter);
    column->addWidget(m_header);
    m_bubble = new ChatBubble(message, std::move(inputs), build, this);
    m_bubble->setObjectName(message.id());
    column->addWidget(m_bubble);
    applyHeader(header, isFirst);
}

const ChatMessage &ChatMessageItem::message() const
{
    return m_bubble->message();
}

void ChatMessageItem::update(const ChatMessage &message, ChatBubbleInputs inputs, ChatMessageTimeInfo header,
                             bool isFirst)
{
    m_bubble->update(message, std::move(inputs));
    applyHeader(header, isFirst);
}

void ChatMessageItem::applyHeader(const ChatMessageTimeInfo &header, bool isFirst)
{
    m_header->setVisible(header.show);
    if (!header.show)
        return;
    m_header->setText(header.text);
    m_header->setContentsMargins(0, isFirst ? 0 : 12, 0, 8);
}

int ChatMessageItem::heightAt(int width)
{
    QLayout *column = layout();
    // A row just made is 100 px wide: its one layout pass runs at the size it is shown at.
    if (this->width() != width)
        resize(width, column->hasHeightForWidth() ? column->totalHeightForWidth(width) : height());
    column->activate();
    const int h = column->hasHeightForWidth() ? column->totalHeightForWidth(width) : column->totalSizeHint().height();
    return std::max(h, 0);
}

bool ChatMessageItem::buildNextPart(std::chrono::milliseconds deadline, int width)
{
    QLayout *column = layout();
    const auto measure = [column, width] {
        if (column->hasHeightForWidth())
            column->totalHeightForWidth(width);
    };
    if (!m_polishedInParts) {
        // The style and the layout of the bubble's own texts come first, as
        // they would when it is shown.
        ensurePolished();
        measure();
        m_polishedInParts = true;
        if (Clock::current().monotonic() >= deadline)
            return isComplete();
    }
    while (hasPartsToBuild()) {
        m_bubble->buildNextPart(std::chrono::milliseconds(0));
        measure();
        if (Clock::current().monotonic() >= deadline)
            break;
    }
    return isComplete();
}

QList<QWidget *> ChatMessageItem::focusStops() const
{
    struct Stop {
        QPoint at;
        QWidget *widget;
    };
    std::vector<Stop> stops;
    for (QWidget *child : findChildren<QWidget *>()) {
        if ((child->focusPolicy() & Qt::TabFocus) && child->isEnabled() && child->isVisibleTo(this))
            stops.push_back({child->mapTo(this, QPoint(0, 0)), child});
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    std::stable_sort(stops.begin(), stops.end(), [rtl](const Stop &a, const Stop &b) {
        if (a.at.y() != b.at.y())
            return a.at.y() < b.at.y();
        return rtl ? a.at.x() > b.at.x() : a.at.x() < b.at.x();
    });
    QList<QWidget *> out;
    out.reserve(qsizetype(stops.size()));
    for (const Stop &stop : stops)
        out.append(stop.widget);
    return out;
}

NolkSemantics ChatMessageItem::semantics() const
{
    // What the reader hears is what a copy would give: the texts as shown,
    // not the reply's markdown source.
    QStringList texts;
    if (m_header->isVisibleTo(this))
        texts.append(m_header->text());
    bool anyText = false;
    // A long paragraph's pieces out of view have no widgets: it reads whole, once.
    QList<const QWidget *> longTexts;
    for (const SelectableText *piece : m_bubble->findChildren<SelectableText *>()) {
        if (!piece->isVisibleTo(m_bubble) || longTexts.contains(piece->parentWidget()))
            continue;
        const std::optional<QString> whole = chatMarkdownLongTextCopy(piece->parentWidget());
        if (whole)
            longTexts.append(piece->parentWidget());
        if (const QString text = whole.value_or(piece->copyText()); !text.isEmpty()) {
            texts.append(text);
            anyText = true;
        }
    }
    if (!anyText)
        texts.append(message().content());
    return {.role = QAccessible::ListItem, .label = texts.join(u'\n')};
}

void ChatMessageItem::paintEvent(QPaintEvent *)
{
    if (!hasFocus() || !m_focusFromKeyboard)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The ring's corner follows the row's own, along the middle of its stroke.
    const qreal inset = nolkStroke(this).focusRing() / 2;
    nolkPaintFocusRing(painter, *this, QRectF(rect()), nolkShape(this).controlDefault() + inset);
}

void ChatMessageItem::resizeEvent(QResizeEvent *event)
{
    // The row keeps what it painted as it grows: the focus ring along its edge is drawn again.
    if (hasFocus() && m_focusFromKeyboard)
        QWidget::update();
    QWidget::resizeEvent(event);
}

void ChatMessageItem::focusInEvent(QFocusEvent *event)
{
    m_focusFromKeyboard = nolkFocusFromKeyboard(*event, m_focusFromKeyboard);
    QWidget::update();
    QWidget::focusInEvent(event);
}

void ChatMessageItem::focusOutEvent(QFocusEvent *event)
{
    QWidget::update();
    QWidget::focusOutEvent(event);
}

// --- the list ---

ChatMessageList::ChatMessageList(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setObjectName(u"chat-message-list"_s);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The viewport paints the page's canvas, or the ambient blobs behind it,
    // itself, so that a scroll over the canvas moves what is already painted
    // and repaints only the strip it reveals.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);
    verticalScrollBar()->installEventFilter(this);
    // The role first: naming the list may already make its interface.
    nolkSetAccessibleRole(this, QAccessible::List);
    setAccessibleName(S::of(this).chatMessageListA11y());

    m_olderSlot = new QWidget(viewport());
    m_olderSlot->setObjectName(u"chat-older-messages-slot"_s);
    m_olderSpinner = new NolkSpinner(m_olderSlot);
    m_olderSpinner->setSpinnerSize(kOlderSpinner);
    m_olderSlot->hide();

    m_jumpButton = new ChatScrollToBottomButton(
        [this] {
            if (m_inputs.onScrollToLatest)
                m_inputs.onScrollToLatest();
        },
        this);
    m_jumpButton->hide();

    m_prebuild = new QTimer(this);
    m_prebuild->setSingleShot(true);
    m_prebuild->setInterval(0);
    connect(m_prebuild, &QTimer::timeout, this, &ChatMessageList::prebuildStep);

    connect(verticalScrollBar(), &QScrollBar::sliderPressed, this, [this] {
        m_userDragging = true;
        Q_EMIT scrollNotification(
            {ChatScrollNotification::Kind::userDirection, ChatScrollNotification::Direction::forward, 0});
    });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { revealFocused(now); });
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, [this] {
        m_userDragging = false;
        Q_EMIT scrollNotification(
            {ChatScrollNotification::Kind::userDirection, ChatScrollNotification::Direction::idle, 0});
    });
}

ChatMessageList::~ChatMessageList()
{
    // The rows go after this, and a focused one moves the keyboard as it goes.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    if (m_animation)
        m_animation->stop();
    endAnimationWait(true);
}

bool ChatMessageList::hasPosition() const
{
    return viewport()->height() > 0 && isVisible();
}

qreal ChatMessageList::offset() const
{
    const QScrollBar *bar = verticalScrollBar();
    return qreal(bar->maximum() - bar->value());
}

qreal ChatMessageList::maxOffset() const
{
    return qreal(verticalScrollBar()->maximum());
}

void ChatMessageList::jumpTo(qreal offset)
{
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->maximum() - int(std::lround(std::clamp(offset, 0.0, maxOffset()))));
}

QCoro::Task<bool> ChatMessageList::animateTo(qreal target, int durationMs)
{
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        connect(m_animation, &QVariantAnimation::valueChanged, this,
                [this](const QVariant &value) { jumpTo(value.toReal()); });
        connect(m_animation, &QAbstractAnimation::finished, this, [this] { endAnimationWait(true); });
    }
    // A stopped animation never says it finished: its waiter ends here.
    m_animation->stop();
    endAnimationWait(false);
    m_animation->setDuration(durationMs);
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    m_animation->setEasingCurve(curve);
    m_animation->setStartValue(offset());
    m_animation->setEndValue(target);
    const auto wait = std::make_shared<ChatScrollAnimationWait>();
    m_animationWait = wait;
    m_animation->start();
    // The list may be gone after the wait: only the wait is read.
    co_return co_await ChatScrollAnimationAwaiter(wait);
}

void ChatMessageList::endAnimationWait(bool current)
{
    if (const std::shared_ptr<ChatScrollAnimationWait> wait = std::exchange(m_animationWait, nullptr))
        wait->end(current);
}

int ChatMessageList::columnWidth() const
{
    return std::min(kMaxColumnWidth, std::max(0, viewport()->width()));
}

int ChatMessageList::columnX() const
{
    return (viewport()->width() - columnWidth()) / 2;
}

int ChatMessageList::slotHeight() const
{
    if (m_inputs.loadingOlder)
        return kOlderSpinner + 2 * kOlderSpinnerMargin;
    return m_inputs.hasMoreOlder ? kOlderGap : 0;
}

int ChatMessageList::contentHeight() const
{
    return m_tops.empty() ? 0 : m_tops.back() + kBottomPadding;
}

int ChatMessageList::rowTop(int index) const
{
    return index >= 0 && index < int(m_tops.size()) ? m_tops[size_t(index)] : -1;
}

ChatBubbleInputs ChatMessageList::inputsFor(int index) const
{
    const Row &row = m_rows[size_t(index)];
    const ChatMessage &message = row.message;
    const QString id = message.id();
    const bool isReply = message.role() == MessageRole::assistant;
    ChatBubbleInputs in;
    in.streaming = m_inputs.replyInProgress && m_inputs.streamingMessageId == id;
    if (in.streaming) {
        in.streamingStatusText = m_inputs.streamStatusText;
        in.streamingAgentName = m_inputs.agentType;
        in.streamingMode = m_inputs.conversationMode;
    }
    for (const auto &[messageId, feedback] : m_inputs.feedbackByMessageId)
        if (messageId == id)
            in.feedback = feedback;
    if (m_inputs.onFeedback)
        in.onFeedback = [f = m_inputs.onFeedback, message](AssistantMessageFeedback feedback) { f(message, feedback); };
    if (m_inputs.onDelete)
        in.onDelete = [f = m_inputs.onDelete, message] { f(message); };
    if (isReply) {
        if (m_inputs.onShare)
            in.createShareLink = [f = m_inputs.onShare, message] { return f(message); };
        in.ttsService = m_inputs.ttsService;
        if (m_inputs.onRetryReply && pairedUserForAssistant(m_inputs.messages, message))
            in.onRegenerate = [f = m_inputs.onRetryReply, message] { f(message); };
        in.onSubscription = m_inputs.onOpenSubscriptionUsage;
        in.cardActionsEnabled = index == int(m_rows.size()) - 1 && !m_inputs.replyInProgress;
        if (m_inputs.onConfirmScheduleCard)
            in.onConfirmScheduleCard = [f = m_inputs.onConfirmScheduleCard, message](const ChatContentBlock &block,
                                                                                     const ChatScheduleCardItem &item) {
                return f(message, block, item);
            };
        if (m_inputs.onAuthorizeConnector)
            in.onAuthorizeConnector = [f = m_inputs.onAuthorizeConnector,
                                       message](const ChatConnectorStatusItem &item) { f(message, item); };
        in.authorizingConnector = m_inputs.authorizingConnectorApp;
        in.onFollowUp = m_inputs.onFollowUp;
    } else if (m_inputs.onEditUserMessage) {
        in.onEdit = [f = m_inputs.onEditUserMessage, message] { f(message); };
    }
    in.isNewestReply = index == m_lastAssistant;
    in.showMoreMenu = m_inputs.replyMoreActions;
    in.userActions = m_inputs.userMessageActions;
    return in;
}

ChatMessageTimeInfo ChatMessageList::headerFor(int index) const
{
    std::optional<QDateTime> previous;
    if (index > 0)
        previous = m_rows[size_t(index - 1)].message.timestamp();
    return formatChatMessageTime(S::of(this), m_rows[size_t(index)].message.timestamp(), index == 0, locale().name(),
                                 previous);
}

void ChatMessageList::setInputs(ChatMessageListInputs inputs)
{
    const bool marksChanged = inputs.replyInProgress != m_inputs.replyInProgress
        || inputs.streamingMessageId != m_inputs.streamingMessageId
        || inputs.streamStatusText != m_inputs.streamStatusText || inputs.agentType != m_inputs.agentType
        || inputs.conversationMode != m_inputs.conversationMode
        || inputs.feedbackByMessageId != m_inputs.feedbackByMessageId
        || inputs.knowledgeSavedIds != m_inputs.knowledgeSavedIds
        || inputs.authorizingConnectorApp != m_inputs.authorizingConnectorApp;
    m_inputs = std::move(inputs);

    // Rows are kept by message id, so a streamed update remeasures one row.
    std::vector<Row> rows;
    rows.reserve(size_t(m_inputs.messages.size()));
    size_t searchFrom = 0;
    for (const ChatMessage &message : std::as_const(m_inputs.messages)) {
        Row row;
        row.message = message;
        for (size_t i = searchFrom; i < m_rows.size(); ++i) {
            if (m_rows[i].message.id() != message.id())
                continue;
            Row &old = m_rows[i];
            row.height = old.height;
            row.measuredWidth = old.measuredWidth;
            row.item = old.item;
            row.dirty = marksChanged || !(old.message == message);
            if (row.dirty)
                row.measuredWidth = -1;
            old.item = nullptr;
            searchFrom = i + 1;
            break;
        }
        rows.push_back(std::move(row));
    }
    for (Row &gone : m_rows)
        if (gone.item)
            delete gone.item.data();
    // Neighbours decide headers, actions and the newest reply: the rows
    // around a change take their inputs again.
    const bool countChanged = rows.size() != m_rows.size();
    m_rows = std::move(rows);
    m_lastAssistant = -1;
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        if (m_rows[size_t(i)].message.role() == MessageRole::assistant) {
            m_lastAssistant = i;
            break;
        }
    }
    if (countChanged) {
        for (Row &row : m_rows) {
            if (row.item) {
                row.dirty = true;
                row.measuredWidth = -1;
            }
        }
    }
    applyStateViews();
    relayout();
}

void ChatMessageList::applyStateViews()
{
    const bool empty = m_inputs.messages.isEmpty();
    const bool failed = m_inputs.loadFailed && empty && !m_inputs.loadingMessages;
    const bool loading = !failed && m_inputs.loadingMessages && empty;
    delete m_failed;
    m_failed = nullptr;
    if (failed) {
        const S s = S::of(this);
        auto *retry = new NolkButton(s.commonRetry());
        retry->setObjectName(u"chat-messages-retry"_s);
        retry->setSize(NolkControlSize::sm);
        retry->setVariant(NolkButtonVariant::primary);
        retry->setOnPressed([this] {
            if (m_inputs.onRetryLoad)
                m_inputs.onRetryLoad();
        });
        m_failed = new NolkEmptyState(
            NolkEmptyState::Params {
                .icon = m_inputs.offline ? u"assets/icons/nolk/wifi-off.svg"_s : u"assets/icons/nolk/doc.svg"_s,
                .title = s.chatMessagesLoadFailed(),
                .action = retry,
                .layout = NolkEmptyStateLayout::page,
            },
            this);
        m_failed->setObjectName(u"chat-messages-load-failed"_s);
        m_failed->setMaximumWidth(240);
        m_failed->show();
    }
    if (loading && !m_loading) {
        m_loading = new NolkSpinner(this);
        m_loading->setObjectName(u"chat-messages-loading"_s);
        m_loading->show();
    } else if (!loading && m_loading) {
        delete m_loading;
        m_loading = nullptr;
    }
    m_jumpButton->setVisible(!empty && m_inputs.showScrollToBottom);
    if (m_jumpButton->isVisible())
        m_jumpButton->raise();
    placeJumpButton();
}

void ChatMessageList::placeJumpButton()
{
    const QSize hint = m_jumpButton->sizeHint();
    const int inset = int(nolkSpace(this).insetCard());
    m_jumpButton->setGeometry((width() - hint.width()) / 2, height() - inset - hint.height(), hint.width(),
                              hint.height());
    if (m_failed) {
        const QSize size = m_failed->sizeHint().boundedTo(QSize(240, height()));
        m_failed->setGeometry((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                              size.height());
    }
    if (m_loading) {
        const QSize size = m_loading->sizeHint();
        m_loading->setGeometry((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                               size.height());
    }
}

void ChatMessageList::setRange(int content, qreal keepOffset)
{
    QScrollBar *bar = verticalScrollBar();
    const int max = std::max(0, content - viewport()->height());
    m_settingRange = true;
    bar->setPageStep(std::max(1, viewport()->height()));
    bar->setRange(0, max);
    bar->setValue(max - int(std::lround(std::clamp(keepOffset, 0.0, qreal(max)))));
    m_settingRange = false;
}

void ChatMessageList::schedulePrebuild()
{
    if (m_prebuildPending && !m_prebuild->isActive())
        m_prebuild->start();
}

void ChatMessageList::prebuildStep()
{
    if (!m_prebuildPending || !isVisible())
        return;
    relayout(true);
    // A row placed outside the view paints nothing: the next one follows at once.
    schedulePrebuild();
}

void ChatMessageList::relayout(bool prebuild)
{
    if (m_inRelayout)
        return;
    m_inRelayout = true;
    m_prebuildPending = false;
    const LayoutFrame frame = layoutFrame();
    qreal keepOffset = offset();
    rebuildTops(frame.slot);
    if (frame.empty)
        m_tops.clear();
    const size_t prebuilt = prebuild ? buildInIdleTime(frame, keepOffset) : kNoRow;
    measureRows(frame, prebuilt, keepOffset);
    setRange(frame.empty ? 0 : contentHeight(), keepOffset);
    const int value = verticalScrollBar()->value();
    scrollPaintedRows(frame, value);
    placeRows(frame, value);
    m_inRelayout = false;
}

ChatMessageList::LayoutFrame ChatMessageList::layoutFrame() const
{
    LayoutFrame frame;
    frame.width = columnWidth();
    frame.x = columnX();
    frame.viewHeight = viewport()->height();
    frame.slot = slotHeight();
    frame.empty = m_rows.empty();
    frame.overscan = std::max(frame.viewHeight / 2, 200);
    // Ahead of a scroll the rows are built from further off: a reply's row
    // takes more than the idle time of the one frame that brings it from
    // the overscan into view, and a row finished in the frame that reveals
    // it leaves the next frame less idle time, so that one late row makes
    // the next late too; on a busy machine two frames' idle time is not
    // always enough. Not as far as the far rows, which would go again.
    frame.reachAbove = m_scrollingToOldest ? 3 * frame.overscan : frame.overscan;
    frame.reachBelow = m_scrollingToOldest ? frame.overscan : 3 * frame.overscan;
    frame.selection = SelectionArea::of(this);
    return frame;
}

void ChatMessageList::rebuildTops(int slot)
{
    // Measured rows keep their height; a row not seen yet counts as the average.
    m_tops.assign(m_rows.size() + 1, 0);
    int y = slot;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        m_tops[i] = y;
        y += m_rows[i].height >= 0 ? m_rows[i].height : m_averageHeight;
    }
    m_tops[m_rows.size()] = y;
}

bool ChatMessageList::isFarRow(const LayoutFrame &frame, size_t i, int value) const
{
    // Widgets far from the viewport go, in idle time like the rows that
    // come: a frame has no use for it. Their heights stay; the row that holds
    // the keyboard focus stays, wherever it is, and so do the rows the text
    // selection reaches, so that it can still be copied and extended.
    return (m_tops[i + 1] < value - 3 * frame.overscan || m_tops[i] > value + frame.viewHeight + 3 * frame.overscan)
        && !m_rows[i].item->isAncestorOf(QApplication::focusWidget())
        && !(frame.selection && frame.selection->reaches(m_rows[i].item));
}

size_t ChatMessageList::buildInIdleTime(const LayoutFrame &frame, qreal keepOffset)
{
    // An idle turn builds a part of the row near the view that is not whole
    // yet, the nearest on the side the scroll goes to first, or else drops
    // far widgets, a few milliseconds' worth: the rows the view comes to go
    // first, unless more than a few far ones wait. A row is measured once whole.
    size_t prebuilt = kNoRow;
    if (frame.empty || frame.width <= 0)
        return prebuilt;
    setRange(contentHeight(), keepOffset);
    const int value = verticalScrollBar()->value();
    int nearest = std::numeric_limits<int>::max();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if ((m_rows[i].item && !m_rows[i].item->hasPartsToBuild()) || m_tops[i + 1] < value - frame.reachAbove
            || m_tops[i] > value + frame.viewHeight + frame.reachBelow)
            continue;
        const bool above = m_tops[i + 1] <= value;
        const int distance = (above ? value - m_tops[i + 1] : m_tops[i] - (value + frame.viewHeight))
            + (above == m_scrollingToOldest ? 0 : frame.overscan);
        if (distance < nearest) {
            nearest = distance;
            prebuilt = i;
        }
    }
    std::vector<size_t> far;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].item && isFarRow(frame, i, value))
            far.push_back(i);
    }
    if (prebuilt == kNoRow || far.size() > kFarRowsWaiting) {
        prebuilt = kNoRow;
        const std::chrono::milliseconds deadline = Clock::current().monotonic() + kPartBudget;
        for (size_t i : far) {
            delete m_rows[i].item.data();
            if (Clock::current().monotonic() >= deadline)
                break;
        }
    }
    if (!far.empty())
        m_prebuildPending = true;
    if (prebuilt == kNoRow)
        return prebuilt;
    Row &row = m_rows[prebuilt];
    if (!row.item) {
        // The bubble alone: its markdown follows in the next turns.
        row.item = new ChatMessageItem(row.message, inputsFor(int(prebuilt)), headerFor(int(prebuilt)), prebuilt == 0,
                                       viewport(), ChatBubbleBuild::inParts);
        watchReads(row.item);
        ++m_itemsMade;
        row.dirty = false;
        row.measuredWidth = -1;
    } else {
        row.item->buildNextPart(Clock::current().monotonic() + kPartBudget, frame.width);
    }
    return prebuilt;
}

void ChatMessageList::watchReads(ChatMessageItem *item)
{
    // A long text read on a worker changes its row when it arrives: the
    // row's views are built (now in view, else in idle time) and it is measured again.
    connect(item->bubble(), &ChatBubble::partsRead, this, [this, item] {
        for (Row &row : m_rows) {
            if (row.item == item)
                row.measuredWidth = -1;
        }
        m_prebuildPending = true;
        relayout();
        schedulePrebuild();
    });
}

void ChatMessageList::measureRows(const LayoutFrame &frame, size_t prebuilt, qreal &keepOffset)
{
    const int width = frame.width;
    const int viewHeight = frame.viewHeight;
    // Measuring a row can change the rows in view: a few passes settle it.
    for (int pass = 0; pass < 4 && !frame.empty && width > 0; ++pass) {
        setRange(contentHeight(), keepOffset);
        const int value = verticalScrollBar()->value();
        const int top = value - frame.reachAbove;
        const int bottom = value + viewHeight + frame.reachBelow;
        const auto first = std::upper_bound(m_tops.begin(), m_tops.end() - 1, top);
        size_t from = size_t(std::max<ptrdiff_t>(0, (first - m_tops.begin()) - 1));
        bool heightsChanged = false;
        for (size_t i = from; i < m_rows.size() && m_tops[i] < bottom; ++i) {
            Row &row = m_rows[i];
            const bool inView = m_tops[i + 1] > value && m_tops[i] < value + viewHeight;
            if ((!row.item || row.item->hasPartsToBuild()) && !inView) {
                // Built in idle time, after the frame.
                m_prebuildPending = true;
                continue;
            }
            // A row is never shown half-built: one revealed before it is whole finishes now.
            if (row.item && row.item->hasPartsToBuild()) {
                row.item->completeBuild();
                row.measuredWidth = -1;
            }
            if (!row.item) {
                row.item = new ChatMessageItem(row.message, inputsFor(int(i)), headerFor(int(i)), i == 0, viewport());
                watchReads(row.item);
                ++m_itemsMade;
                row.dirty = false;
                row.measuredWidth = -1;
            } else if (row.dirty) {
                row.item->update(row.message, inputsFor(int(i)), headerFor(int(i)), i == 0);
                row.dirty = false;
                row.measuredWidth = -1;
            }
            if (row.measuredWidth != width) {
                const int h = row.item->heightAt(width);
                row.measuredWidth = width;
                if (h != row.height) {
                    // A row built below the view after the frame showed it
                    // grows away from the view: what is in view stays put.
                    if (prebuilt == i && m_tops[i] >= value + viewHeight)
                        keepOffset += (h - (row.height >= 0 ? row.height : m_averageHeight));
                    row.height = h;
                    heightsChanged = true;
                }
            }
        }
        if (!heightsChanged)
            break;
        rebuildTops(frame.slot);
    }
    int measured = 0;
    qint64 total = 0;
    for (const Row &row : m_rows) {
        if (row.height >= 0) {
            ++measured;
            total += row.height;
        }
    }
    if (measured > 0)
        m_averageHeight = int(total / measured);
}

void ChatMessageList::scrollPaintedRows(const LayoutFrame &frame, int value)
{
    // The rows in view move with the pixels they painted: a scroll, or a
    // reply that grows while the list follows its end, paints the strip it
    // reveals rather than the view. The first row shown in view tells how
    // far they moved; a row that moved otherwise is placed on its own.
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const Row &row = m_rows[i];
        if (!row.item || !row.item->isVisible() || m_tops[i + 1] <= value || m_tops[i] >= value + frame.viewHeight)
            continue;
        if (const int moved = m_tops[i] - value - row.item->y(); moved != 0) {
            // Over drifting blobs the background does not move with the
            // rows: the view is painted again. Elsewhere pixels are moved
            // only where nothing waits to be painted again: what the update
            // changed (a block built or taken away, a table grown) is painted
            // first where it is, then moves with the rest.
            if (NolkAmbientBackground::drawingBlobsBehind(viewport())) {
                viewport()->update();
            } else {
                if (!viewport()->testAttribute(Qt::WA_WState_InPaintEvent))
                    QCoreApplication::sendPostedEvents(window(), QEvent::UpdateRequest);
                viewport()->scroll(0, moved);
            }
        }
        break;
    }
}

void ChatMessageList::placeRows(const LayoutFrame &frame, int value)
{
    const int x = frame.x;
    const int width = frame.width;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        Row &row = m_rows[i];
        if (!row.item)
            continue;
        if (isFarRow(frame, i, value))
            m_prebuildPending = true;
        if (row.item->hasPartsToBuild())
            continue;
        row.item->setGeometry(x, m_tops[i] - value, width, std::max(0, row.height));
        if (!row.item->isVisible())
            row.item->show();
    }
    m_olderSlot->setVisible(!frame.empty && (m_inputs.hasMoreOlder || m_inputs.loadingOlder));
    if (m_olderSlot->isVisible()) {
        m_olderSlot->setGeometry(x, -value, width, frame.slot);
        m_olderSpinner->setVisible(m_inputs.loadingOlder);
        m_olderSpinner->setGeometry((width - kOlderSpinner) / 2, kOlderSpinnerMargin, kOlderSpinner, kOlderSpinner);
    }
}

bool ChatMessageList::focusNextPrevChild(bool next)
{
    syncTabOrder();
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void ChatMessageList::setTabNeighbours(QWidget *before, QWidget *after)
{
    m_tabBefore = before;
    m_tabAfter = after;
}

void ChatMessageList::syncTabOrder()
{
    // A widget made in a window, or moved into it, joins the window's tab
    // chain at its end: rows get widgets in the order they are revealed, the
    // composer moves between the greeting and the conversation, and the
    // window's other widgets (a sidebar, panels) come before and after the
    // page. Put the page's stops in the order of the screen. Only when the
    // keyboard moves, so that neither a scroll nor a streamed event pays for it.
    QList<QWidget *> order;
    if (m_tabBefore && m_tabBefore->window() == window())
        order.append(m_tabBefore.data());
    order.append(this);
    for (const Row &row : m_rows) {
        if (!row.item)
            continue;
        order.append(row.item.data());
        order.append(row.item->focusStops());
    }
    if (m_jumpButton->isVisibleTo(this))
        order.append(m_jumpButton);
    if (m_tabAfter && m_tabAfter->window() == window())
        order.append(tabStopsUnder(m_tabAfter));
    if (tabStopsFollow(order))
        return;
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void ChatMessageList::revealFocused(QWidget *focused)
{
    if (!focused || !viewport()->isAncestorOf(focused))
        return;
    const QRect box(focused->mapTo(viewport(), QPoint(0, 0)), focused->size());
    const int viewHeight = viewport()->height();
    int dy = 0;
    // A stop taller than the view shows its top.
    if (box.top() < 0 || box.height() > viewHeight)
        dy = box.top();
    else if (box.bottom() >= viewHeight)
        dy = box.bottom() + 1 - viewHeight;
    if (dy == 0)
        return;
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->value() + dy);
}

void ChatMessageList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
    placeJumpButton();
}

void ChatMessageList::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    if (NolkAmbientBackground *ambient = NolkAmbientBackground::drawingBlobsBehind(viewport()))
        ambient->paintFrameUnder(painter, viewport(), event->rect());
    else
        painter.fillRect(event->rect(), nolk(this).backgroundCanvas);
}

void ChatMessageList::keyPressEvent(QKeyEvent *event)
{
    // Shift with the arrows extends the page's text selection rather than
    // scrolling; copy and select all are the page's too.
    if (SelectionArea::isSelectionKey(event)) {
        event->ignore();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void ChatMessageList::scrollContentsBy(int, int dy)
{
    if (m_settingRange)
        return;
    // The layout moves the rows with the pixels.
    if (dy != 0)
        m_scrollingToOldest = dy > 0;
    m_reachedDistanceToOldest = qreal(verticalScrollBar()->value());
    relayout();
    m_reachedDistanceToOldest = std::min(m_reachedDistanceToOldest, maxOffset() - offset());
    Q_EMIT offsetChanged();
    Q_EMIT scrollNotification(
        {ChatScrollNotification::Kind::offsetChanged, ChatScrollNotification::Direction::idle, 0});
}

bool ChatMessageList::viewportEvent(QEvent *event)
{
    // After the frame is painted, not before: the frame goes first.
    if (event->type() == QEvent::Paint)
        schedulePrebuild();
    // A row's content grew or shrank after it was measured (a formula or a
    // picture arrived): measure the rows with widgets again.
    if (event->type() == QEvent::LayoutRequest && !m_inRelayout) {
        for (Row &row : m_rows) {
            if (row.item)
                row.measuredWidth = -1;
        }
        relayout();
    }
    return QAbstractScrollArea::viewportEvent(event);
}

bool ChatMessageList::eventFilter(QObject *watched, QEvent *event)
{
    return QAbstractScrollArea::eventFilter(watched, event);
}

void ChatMessageList::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        setAccessibleName(S::of(this).chatMessageListA11y());
        for (Row &row : m_rows) {
            row.dirty = true;
            row.measuredWidth = -1;
        }
        applyStateViews();
        relayout();
    }
    QAbstractScrollArea::changeEvent(event);
}

QList<ChatMessageItem *> ChatMessageList::builtItems() const
{
    QList<ChatMessageItem *> out;
    for (const Row &row : m_rows)
        if (row.item)
            out.append(row.item.data());
    return out;
}

ChatMessageItem *ChatMessageList::itemFor(const QString &messageId) const
{
    for (const Row &row : m_rows)
        if (row.message.id() == messageId)
            return row.item.data();
    return nullptr;
}

} // namespace nolk
