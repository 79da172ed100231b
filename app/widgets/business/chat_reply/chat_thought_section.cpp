/*
 * Shows a reply's reasoning as a bordered section that opens and closes: a header with a spinner
 * or chevron and a label, and below it the text in a scroll area of limited height. New inputs
 * come in through setInputs(), clicks through toggle(); both update the stored state and then call
 * apply(), which brings the child widgets, the press handler and the chevron's animation in line
 * with it. The text area derives its height from the text wrapped at its own width and asks for a
 * new layout when that changes.
 */
#include "app/widgets/business/chat_reply/chat_thought_section.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/chat/chat_reply_formats.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/business/chat_reply/chat_reply_text.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

const QString kThoughtChevron = u"assets/icons/nolk/chevron-down.svg"_s;

// The 10 px chevron, turned by the section's animation.
class ChatThoughtChevron final : public QWidget {
public:
    explicit ChatThoughtChevron(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(u"chat-thought-chevron"_s);
        setFixedSize(10, 10);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setTurns(qreal turns)
    {
        m_turns = turns;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The origin moves to the middle first, so the icon turns in place: 0.5 turns is 180
        // degrees and points it up.
        painter.translate(5, 5);
        painter.rotate(m_turns * 360.0);
        NolkIcon::paint(painter, QRectF(-5, -5, 10, 10), kThoughtChevron, nolk(this).textDisabled, false);
    }

private:
    qreal m_turns = 0;
};

} // namespace

ChatThoughtSummary::ChatThoughtSummary(QWidget *parent)
    : QScrollArea(parent)
{
    setObjectName(u"chat-thought-summary"_s);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    const qreal caption = nolkType(this).supportingCaption.fontSize.value_or(12);
    m_text = new ChatReplyText({}, caption, NolkTextTone::secondary, NolkTextWeight::regular, 19);
    setWidget(m_text);
    // After setWidget(), which turns it on: the reply's background shows through.
    m_text->setAutoFillBackground(false);
    setMaximumHeight(kMaxHeight);
}

void ChatThoughtSummary::setText(const QString &text)
{
    // Unchanged text, as when only the timing is new, costs no new layout.
    if (text == m_text->text())
        return;
    m_text->setText(text);
    // Tab stops here to scroll a long thought, and a screen reader reads it out.
    setAccessibleName(text);
    updateGeometry();
}

QString ChatThoughtSummary::text() const
{
    return m_text->text();
}

QSize ChatThoughtSummary::sizeHint() const
{
    // Before the first layout the viewport can be very narrow, and text wrapped there would ask
    // for far too much height, hence the floor of 40. Text 38 high gets 38, text 300 high gets 95.
    const int width = std::max(viewport()->width(), 40);
    return {width, std::min(kMaxHeight, m_text->heightForWidth(width))};
}

void ChatThoughtSummary::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // The height follows the text at the width it got.
    const int wanted = std::min(kMaxHeight, m_text->heightForWidth(viewport()->width()));
    // Only a mismatch asks for a new layout; once the height fits, resizing settles.
    if (wanted != height())
        updateGeometry();
}

// apply() comes last because it needs the label, which is made in the body. The chevron is put at
// its end position before that, so apply() finds nothing to animate and a new section appears
// already open or closed.
ChatThoughtSection::ChatThoughtSection(Inputs inputs, QWidget *parent)
    : NolkPressable(parent)
    , m_inputs(std::move(inputs))
    , m_spinner(chatAccentSpinner(14, 1, this))
    , m_chevron(new ChatThoughtChevron(this))
    , m_summary(new ChatThoughtSummary(this))
    , m_turn(new QVariantAnimation(this))
{
    setObjectName(u"chat-thought-section"_s);
    setSemanticLabel(S::current().chatThoughtProcess());
    setFocusPolicy(Qt::StrongFocus);
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *column = new QVBoxLayout(this);
    const int pad = int(space.stackRelated());
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(pad);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(int(space.inlineTight()));
    header->addWidget(m_spinner, 0, Qt::AlignVCenter);
    const qreal caption = nolkType(this).supportingCaption.fontSize.value_or(12);
    m_label = new ChatReplyText({}, caption, NolkTextTone::tertiary);
    m_label->setMaxLines(1);
    m_label->setEllipsis(true);
    header->addWidget(m_label, 1, Qt::AlignVCenter);
    header->addWidget(m_chevron, 0, Qt::AlignVCenter);
    column->addLayout(header);
    column->addWidget(m_summary);
    m_turn->setDuration(180);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_turns = value.toReal();
        static_cast<ChatThoughtChevron *>(m_chevron)->setTurns(m_turns);
    });
    m_expanded = m_inputs.thinking;
    m_turns = m_expanded ? 0.5 : 0;
    static_cast<ChatThoughtChevron *>(m_chevron)->setTurns(m_turns);
    apply();
}

ChatThoughtSection::~ChatThoughtSection() = default;

void ChatThoughtSection::setInputs(Inputs inputs)
{
    if (inputs.thinking == m_inputs.thinking && inputs.startMs == m_inputs.startMs && inputs.endMs == m_inputs.endMs
        && inputs.text == m_inputs.text)
        return;
    // Read before the move overwrites it. The branches act on the change of state, so more text
    // during thinking leaves the section as it is.
    const bool wasThinking = m_inputs.thinking;
    m_inputs = std::move(inputs);
    if (wasThinking && !m_inputs.thinking && !m_pinned)
        m_expanded = false;
    else if (!wasThinking && m_inputs.thinking)
        m_expanded = true;
    apply();
}

QString ChatThoughtSection::headerLabel() const
{
    const S s = S::current();
    if (m_inputs.thinking)
        return s.chatThinking();
    if (!m_inputs.endMs)
        return s.chatThinkingDone();
    return s.chatThinkingDone() + u" · "_s + formatThoughtDurationMs(m_inputs.startMs, *m_inputs.endMs);
}

void ChatThoughtSection::toggle()
{
    m_expanded = !m_expanded;
    // Closing by click also drops the pin, so the next end of thinking may close the section by
    // itself again.
    m_pinned = m_expanded;
    apply();
}

void ChatThoughtSection::apply()
{
    m_spinner->setVisible(m_inputs.thinking);
    m_chevron->setVisible(!m_inputs.thinking);
    m_label->setText(headerLabel());
    m_summary->setText(m_inputs.text);
    m_summary->setVisible(m_expanded);
    setExpandedState(m_inputs.thinking ? std::nullopt : std::optional<bool>(m_expanded));
    // The empty handler makes presses do nothing while thinking; afterwards toggle() is installed
    // once, not at each apply().
    if (m_inputs.thinking)
        setOnPressed({});
    else if (!hasOnPressed())
        setOnPressed([this] { toggle(); });
    const qreal target = m_expanded ? 0.5 : 0;
    // No start when the chevron is there or already on its way, so text arriving mid-turn doesn't
    // restart the animation. A reversal begins at the present angle: closing at 0.3 runs from 0.3
    // to 0.
    if (target != m_turns && m_turn->endValue() != target) {
        m_turn->stop();
        m_turn->setStartValue(m_turns);
        m_turn->setEndValue(target);
        m_turn->start();
    }
    updateGeometry();
}

void ChatThoughtSection::paintControl(QPainter &painter, bool, bool)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = nolkShape(this).containerCard();
    painter.setPen(QPen(nolk(this).borderDefault, 1));
    painter.setBrush(Qt::NoBrush);
    // Half a pixel in, so the 1 px pen, centred on the path, isn't cut off at the edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(box, radius, radius);
    paintFocusRing(painter, box, radius);
}

} // namespace nolk
