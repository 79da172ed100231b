/*
 * Draws what a reply shows while it is being written: a status row with a spinner, a pair of mode
 * and agent badges, and a blinking cursor. resolveChatReplyStatusText() picks a status text out of
 * the session's text and the reply's blocks, and chatModeLabel() turns a mode into the wording of
 * the mode badge. The badges and the cursor read their colours from the theme when they paint, so
 * they store none. The cursor's opacity follows the runtime clock; its timer merely asks for
 * repaints.
 */
#include "app/widgets/business/chat_reply/chat_reply_status.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/business/chat_reply/chat_reply_text.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

const QString kChatBadgeIcon = u"assets/icons/nolk/sparkles.svg"_s;
constexpr qreal kChatBadgeIconSize = 12;
constexpr qreal kChatBadgeLabelSize = 11;

// Scales the colour's own alpha instead of replacing it: a theme colour at alpha 0.5, asked for
// 0.2, comes out at 0.1.
QColor chatWithAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

} // namespace

// A non-blank session text wins whatever `streaming` says; the blocks count only while streaming.
// They are read from the back, skipping other kinds and blank progress: with progress "Searching",
// a text block and progress "  ", the result is "Searching". The result is never an empty string,
// so a caller can take a value as something to show.
std::optional<QString> resolveChatReplyStatusText(const QList<ChatContentBlock> &blocks, const QString &streamingStatus,
                                                  bool streaming)
{
    const QString live = streamingStatus.trimmed();
    if (!live.isEmpty())
        return live;
    if (!streaming)
        return std::nullopt;
    for (auto it = blocks.crbegin(); it != blocks.crend(); ++it) {
        if (it->subType() != u"progress")
            continue;
        const QString text = it->blockText().view().trimmed().toString();
        if (!text.isEmpty())
            return text;
    }
    return std::nullopt;
}

QString chatModeLabel(const S &s, const QString &mode)
{
    if (mode == u"Thinking")
        return s.chatModeDeepThinking();
    if (mode == u"Research")
        return s.chatModeResearch();
    return s.chatModeFast();
}

ChatRouteStatusRow::ChatRouteStatusRow(const QString &text, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"chat-route-status-row"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(int(nolkSpace(this).stackRelated()));
    NolkSpinner *spinner = chatAccentSpinner(14, 1, this);
    row->addWidget(spinner, 0, Qt::AlignVCenter);
    const qreal caption = nolkType(this).supportingCaption.fontSize.value_or(12);
    // Made without a parent: the row's layout is already installed on this widget, so addWidget()
    // reparents the text to it.
    m_text = new ChatReplyText(text, caption, NolkTextTone::secondary);
    row->addWidget(m_text, 1, Qt::AlignVCenter);
    setMinimumHeight(int(nolkGeometry(this).controlCompact()));
}

void ChatRouteStatusRow::setText(const QString &text)
{
    // A repeated status stops here, so it is not announced again. For a new one the text changes
    // before the announcement, because semantics() takes its label from m_text.
    if (text == m_text->text())
        return;
    m_text->setText(text);
    nolkAnnounceLiveRegion(this);
}

QString ChatRouteStatusRow::text() const
{
    return m_text->text();
}

NolkSemantics ChatRouteStatusRow::semantics() const
{
    return {.role = QAccessible::StaticText, .label = m_text->text(), .busy = true, .liveRegion = true};
}

ChatReplyBadge::ChatReplyBadge(Kind kind, QString label, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_label(std::move(label))
{
    setObjectName(kind == Kind::mode ? u"chat-mode-badge"_s : u"chat-agent-badge"_s);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ChatReplyBadge::setLabel(const QString &label)
{
    if (label == m_label)
        return;
    m_label = label;
    // The size policy is fixed, so the layout has to ask sizeHint() again; a repaint alone would
    // draw the new label in the old width.
    updateGeometry();
    update();
}

QFont ChatReplyBadge::labelFont() const
{
    QFont font = nolkType(this).bodyDefault.font();
    font.setPixelSize(int(kChatBadgeLabelSize));
    font.setWeight(QFont::DemiBold);
    return font;
}

// Adds up the same parts that paintEvent() places, so the two must change together. With
// stackRelated at 8, inlineTight at 4 and a label 40.3 wide, the width is 16 + 12 + 4 + 40.3 =
// 72.3, rounded up to 73 so that the label is not cut.
QSize ChatReplyBadge::sizeHint() const
{
    const NolkSpaceMetrics space = nolkSpace(this);
    const QFontMetricsF metrics(labelFont());
    const qreal width
        = 2 * space.stackRelated() + kChatBadgeIconSize + space.inlineTight() + metrics.horizontalAdvance(m_label);
    const qreal height = 2 * space.inlineTight() + std::max(kChatBadgeIconSize, metrics.height());
    return {int(std::ceil(width)), int(std::ceil(height))};
}

NolkSemantics ChatReplyBadge::semantics() const
{
    return {.role = QAccessible::StaticText, .label = m_label};
}

void ChatReplyBadge::paintEvent(QPaintEvent *)
{
    const NolkColors colors = nolk(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    const bool mode = m_kind == Kind::mode;
    const QColor base = mode ? colors.actionAccent : colors.statusSuccess;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = nolkShape(this).controlDefault();
    // Inset by half the 0.5 pen width, so the outline lies wholly inside the widget and is not
    // clipped at its edges.
    const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    painter.setPen(QPen(chatWithAlpha(base, mode ? 0.2 : 0.15), 0.5));
    painter.setBrush(chatWithAlpha(base, mode ? 0.1 : 0.08));
    painter.drawRoundedRect(box, radius, radius);
    const QRectF icon(space.stackRelated(), (height() - kChatBadgeIconSize) / 2, kChatBadgeIconSize,
                      kChatBadgeIconSize);
    NolkIcon::paint(painter, icon, kChatBadgeIcon, chatWithAlpha(base, 0.8), false);
    painter.setFont(labelFont());
    painter.setPen(chatWithAlpha(base, 0.85));
    // QRectF::right() is exactly x plus width, so the label starts one inlineTight after the icon
    // and may run to the widget's right edge.
    const QRectF text(icon.right() + space.inlineTight(), 0, width() - icon.right() - space.inlineTight(), height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_label);
}

ChatModeAgentBadges::ChatModeAgentBadges(QWidget *parent)
    : QWidget(parent)
    , m_mode(new ChatReplyBadge(ChatReplyBadge::Kind::mode, {}, this))
    , m_agent(new ChatReplyBadge(ChatReplyBadge::Kind::agent, {}, this))
{
    setObjectName(u"chat-mode-agent-badges"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(m_mode);
    row->addWidget(m_agent);
    row->addStretch(1);
}

void ChatModeAgentBadges::setValues(const QString &mode, const QString &agent)
{
    m_mode->setVisible(!mode.isEmpty());
    // An empty mode must not reach chatModeLabel(), which would name it the fast mode. The hidden
    // badge keeps its previous label until a mode is given again.
    if (!mode.isEmpty())
        m_mode->setLabel(chatModeLabel(S::current(), mode));
    m_agent->setVisible(!agent.isEmpty());
    m_agent->setLabel(agent);
}

ChatStreamingCursor::ChatStreamingCursor(QWidget *parent)
    : QWidget(parent)
    , m_timer(new Timer(this))
{
    setObjectName(u"chat-streaming-cursor"_s);
    setFixedSize(8, 18);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer->setInterval(std::chrono::milliseconds(16));
    // update() is overloaded; qOverload<>() selects the form without arguments, which repaints the
    // whole cursor.
    connect(m_timer, &Timer::timeout, this, qOverload<>(&QWidget::update));
}

ChatStreamingCursor::~ChatStreamingCursor() = default;

// A triangle wave over 1200 ms, taken from the time since the cursor was shown. At 300 ms it gives
// 300 / 600 = 0.5, at 600 ms 1, at 900 ms (1200 - 900) / 600 = 0.5, and at 1200 ms it starts again
// from 0. Late or dropped timer ticks make the blink coarser but do not slow it down.
qreal ChatStreamingCursor::opacity() const
{
    const qint64 period = 2 * kHalfPeriod.count();
    const qint64 at = (Clock::current().monotonic() - m_startedAt).count() % period;
    const qint64 rising = at <= kHalfPeriod.count() ? at : period - at;
    return double(rising) / double(kHalfPeriod.count());
}

bool ChatStreamingCursor::isAnimating() const
{
    return m_timer->isActive();
}

void ChatStreamingCursor::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Restarts the wave, so the cursor fades in from 0 each time it is shown instead of resuming
    // at some point of the cycle.
    m_startedAt = Clock::current().monotonic();
    m_timer->start();
}

void ChatStreamingCursor::hideEvent(QHideEvent *event)
{
    // No repaints are asked for while hidden; showEvent() starts the timer again.
    m_timer->stop();
    QWidget::hideEvent(event);
}

void ChatStreamingCursor::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity());
    painter.setPen(Qt::NoPen);
    painter.setBrush(nolk(this).actionAccent);
    const qreal radius = nolkShape(this).detail();
    painter.drawRoundedRect(QRectF(0, 0, 8, 18), radius, radius);
}

} // namespace nolk
