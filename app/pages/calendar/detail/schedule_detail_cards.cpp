/*
 * Builds the cards of a schedule's detail and the hand-painted rows and button inside them. A card
 * reads its data in its constructor and fills its column; the brief, resources, tasks and text
 * cards collapse to zero size when they have nothing to show. Lists take one path: a card turns
 * its data into ScheduleInfoListItem values, ScheduleInfoListCard makes a row of each, and the row
 * paints itself and runs the item's onTap. A missing callback leaves a row inert or a button out.
 * Apart from running animations nothing changes a card after it is built, so new data or flags
 * need new cards.
 */
#include "app/pages/calendar/detail/schedule_detail_cards.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/calendar/detail/schedule_markdown_text.h"
#include "app/services/calendar/calendar_date_format.h"
#include "app/services/calendar/entry/schedule_detail_plan.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Used both for the text of a split highlight and for centring the dot beside it; if the two
// differed, the dot would drift off the first line.
constexpr qreal kHighlightLineHeight = 1.6;
constexpr qreal kNotesLineHeight = 1.55;
// A fixed width makes the text after the prefix start at the same x in all rows that have one.
constexpr int kHighlightPrefixWidth = 18;

NolkSurface *raisedPanel(QWidget *child, QWidget *parent)
{
    auto *panel = new NolkSurface(NolkSurfaceVariant::elevated, child, parent);
    return panel;
}

// Returns the box rather than its layout, so that it can serve as the parent of its children and
// be put in a panel. Use columnOf to add to it.
QWidget *stackColumn(QWidget *parent, qreal spacing)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(int(spacing));
    return box;
}

// The cast is unchecked, so the box must come from stackColumn or otherwise carry a QVBoxLayout.
QVBoxLayout *columnOf(QWidget *box)
{
    return static_cast<QVBoxLayout *>(box->layout());
}

// A thin bar whose lit stretch runs along it for as long as it is shown.
class ScheduleIndeterminateBar final : public QWidget, public NolkSemanticsSource {
public:
    // The colours come as pointers to members of NolkColors, not as values, so each paint looks
    // them up in the theme's colours of that moment. The animation is a child of the bar and is
    // destroyed with it.
    ScheduleIndeterminateBar(int height, QColor NolkColors::*track, QColor NolkColors::*bar, QWidget *parent)
        : QWidget(parent)
        , m_track(track)
        , m_bar(bar)
        , m_run(new QVariantAnimation(this))
    {
        setFixedHeight(height);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_run->setStartValue(0.0);
        m_run->setEndValue(1.0);
        m_run->setDuration(1400);
        // Minus one loops without end; the run from 0 to 1 restarts until the bar is destroyed.
        m_run->setLoopCount(-1);
        connect(m_run, &QVariantAnimation::valueChanged, this, [this] { update(); });
        m_run->start();
    }

    // Reports a busy progress bar without a value, since there is no measure of how far the work
    // has come.
    NolkSemantics semantics() const override
    {
        NolkSemantics s;
        s.role = QAccessible::ProgressBar;
        s.busy = true;
        return s;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const NolkColors colors = nolk(this);
        const qreal radius = height() / 2.0;
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.*m_track);
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
        // The lit part is 30 percent of the width and travels from just outside the left edge to
        // just outside the right. At a width of 200 it is 60 wide, with its left edge at -60, 70
        // and 200 for t of 0, 0.5 and 1. It is out of sight at both ends, so the jump back when
        // the loop restarts does not show.
        const qreal t = m_run->currentValue().toReal();
        const qreal span = width() * 0.3;
        const qreal left = -span + (width() + span) * t;
        painter.setBrush(colors.*m_bar);
        // The intersection trims the part that hangs over an edge, so the rounded ends are drawn
        // inside the track.
        painter.drawRoundedRect(QRectF(left, 0, span, height()).intersected(QRectF(rect())), radius, radius);
    }

private:
    QColor NolkColors::*m_track;
    QColor NolkColors::*m_bar;
    QVariantAnimation *m_run;
};

// The accent circle before a highlight, centred on its first line.
class ScheduleAiHighlightDot final : public QWidget, public NolkSemanticsSource {
public:
    // Takes the style of the row's text, with its line height already set, because the circle's
    // place follows from the height of one line.
    ScheduleAiHighlightDot(const NolkTextStyle &rowStyle, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(u"calendar-schedule-ai-highlight-dot"_s);
        const qreal diameter = nolkSpace(parent).stackRelated();
        // With a font size of 14, a line height of 1.6 and a diameter of 8, the line is 22.4 high
        // and the offset is 7.2. A circle taller than the line gets offset 0 rather than a
        // negative one.
        const qreal lineBox = rowStyle.fontSize.value_or(14) * rowStyle.height.value_or(1);
        m_offset = std::max(0.0, (lineBox - diameter) / 2);
        m_diameter = diameter;
        // The offset is part of the widget's height, as the row aligns the widget to its top: in
        // the same example it is 8 wide and 16 high, with the circle at the bottom.
        setFixedSize(int(std::ceil(diameter)), int(std::ceil(diameter + m_offset)));
    }

    // A mark, not content: a screen reader reads the highlight's text.
    NolkSemantics semantics() const override
    {
        NolkSemantics s;
        s.hidden = true;
        return s;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(nolk(this).actionAccent);
        painter.drawEllipse(QRectF(0, m_offset, m_diameter, m_diameter));
    }

private:
    qreal m_offset = 0;
    qreal m_diameter = 0;
};

// Puts a dot before one highlight. A highlight that splits gets its prefix in a narrow column and
// the rest in semibold; one that does not is shown whole, trimmed and in the default weight.
QWidget *highlightRow(const QString &highlight, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    const qreal gap = nolkSpace(parent).stackRelated();
    layout->setSpacing(int(gap));
    NolkTextStyle style = nolkVariantStyle(nolkType(parent), NolkTextVariant::body);
    style.height = kHighlightLineHeight;
    layout->addWidget(new ScheduleAiHighlightDot(style, row), 0, Qt::AlignTop);
    const std::optional<ScheduleAiHighlightParts> parts = splitScheduleAiHighlight(highlight);
    if (parts) {
        auto *prefix
            = new NolkText(parts->prefix, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular, row);
        prefix->setFixedWidth(kHighlightPrefixWidth);
        // The prefix column is too narrow for wrapping to make sense, so it is held to one line.
        prefix->setMaxLines(1);
        layout->addWidget(prefix, 0, Qt::AlignTop);
        auto *rest = new ScheduleMarkdownText(parts->rest, NolkTextVariant::body, NolkTextWeight::semibold, row);
        rest->setLineHeight(kHighlightLineHeight);
        rest->setBlockGap(nolkSpace(parent).inlineTight());
        layout->addWidget(rest, 1);
    } else {
        layout->addWidget(new ScheduleMarkdownText(highlight.trimmed(), NolkTextVariant::body, std::nullopt, row), 1);
    }
    return row;
}

} // namespace

// ---- list card ----

ScheduleInfoListRow::ScheduleInfoListRow(ScheduleInfoListItem item, QWidget *parent)
    : NolkPressable(parent)
    , m_item(std::move(item))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A row without an action takes no handler and no keyboard focus, so tabbing passes over it.
    if (m_item.onTap) {
        setOnPressed(m_item.onTap);
        setFocusPolicy(Qt::StrongFocus);
    }
    // The label and trailing text are painted separately but read as one phrase, such as "Send
    // notes, Jun 3".
    setSemanticLabel(m_item.trailing ? m_item.label + u", "_s + *m_item.trailing : m_item.label);
    // A check row is announced as a checkbox with its state, not as a button. Other rows without
    // an action are announced as list items, and those with one keep the role of the base class.
    if (m_item.kind == ScheduleInfoListItemKind::multiSelect) {
        setIsButton(false);
        setSemanticRole(QAccessible::CheckBox);
        setCheckedState(m_item.completed);
    } else if (!m_item.onTap) {
        setSemanticRole(QAccessible::ListItem);
    }
}

// The width is a mere wish, as the horizontal policy is expanding. The height is binding under the
// fixed vertical policy: the minimum target, rounded up so that it is never undercut.
QSize ScheduleInfoListRow::sizeHint() const
{
    return QSize(240, int(std::ceil(nolkGeometry(this).minimumTarget())));
}

// Lets a row shrink to the width of one target, well below the 240 of the hint, while its height
// stays the same.
QSize ScheduleInfoListRow::minimumSizeHint() const
{
    return QSize(int(std::ceil(nolkGeometry(this).minimumTarget())), sizeHint().height());
}

NolkSemantics ScheduleInfoListRow::semantics() const
{
    NolkSemantics s = NolkPressable::semantics();
    // An inert row is still read, as text rather than a disabled control.
    if (!m_item.onTap)
        s.enabled = true;
    return s;
}

// Lays everything out as for left to right: x moves inward from the left past the mark, right
// moves inward past the chevron and trailing text, and the label gets what is left. Boxes are
// mirrored just before drawing, so the arithmetic is the same in both directions.
void ScheduleInfoListRow::paintControl(QPainter &painter, bool, bool)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const NolkColors colors = nolk(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    const qreal inset = space.insetCard();
    const qreal icon = nolkIconSize(this).inlineSize();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Reflects a box about the middle of the row. At a row width of 300, a box from 12 to 28 moves
    // to 272, which leaves the same 12 pixels on the other side.
    const auto mirrored = [&](QRectF box) {
        if (rtl)
            box.moveLeft(width() - box.right());
        return box;
    };
    qreal x = inset;
    const QRectF mark = mirrored(QRectF(x, (height() - icon) / 2, icon, icon));
    if (m_item.kind == ScheduleInfoListItemKind::multiSelect) {
        // Half a pixel on each side keeps the one pixel outline inside the mark's box.
        const QRectF circle = mark.adjusted(0.5, 0.5, -0.5, -0.5);
        if (m_item.completed) {
            painter.setPen(QPen(colors.actionAccent, 1));
            painter.setBrush(colors.actionAccent);
            painter.drawEllipse(circle);
            NolkIcon::paint(painter, mark.adjusted(2, 2, -2, -2), NolkIcons::check, colors.textInverse, false);
        } else {
            painter.setPen(QPen(colors.borderStrong, 1));
            painter.setBrush(colors.backgroundSurface);
            painter.drawEllipse(circle);
        }
    } else if (m_item.iconAsset) {
        NolkIcon::paint(painter, mark, *m_item.iconAsset, colors.textSecondary, false);
    }
    // The mark's space is taken even when the item has no icon, so labels line up from row to row.
    x += icon + space.stackRelated();
    qreal right = width() - inset;
    // Check rows have no chevron, so their trailing text runs up to the inset. In right to left
    // layouts the box is mirrored and the icon is told so as well.
    if (m_item.kind != ScheduleInfoListItemKind::multiSelect) {
        const QRectF chevron = mirrored(QRectF(right - icon, (height() - icon) / 2, icon, icon));
        NolkIcon::paint(painter, chevron, NolkIcons::chevronRight, colors.textTertiary, rtl);
        right -= icon + space.inlineTight();
    }
    const NolkTextStyle labelStyle = nolkVariantStyle(nolkType(this), NolkTextVariant::label);
    const Qt::Alignment align = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    if (m_item.trailing && !m_item.trailing->isEmpty()) {
        // The trailing text gets its measured width plus a pixel of slack, but at most half of the
        // room left, so a long one cannot push out the label. With x at 40 and right at 240, a
        // text 130 wide is held to 100.
        const qreal trailingWidth
            = std::min(NolkTextPainter::measure(*m_item.trailing, labelStyle).width() + 1, (right - x) / 2);
        NolkTextPainter::draw(painter, mirrored(QRectF(right - trailingWidth, 0, trailingWidth, height())),
                              *m_item.trailing, labelStyle, colors.textTertiary, align, 1, true);
        right -= trailingWidth + space.stackRelated();
    }
    const QColor labelColor = m_item.kind == ScheduleInfoListItemKind::multiSelect && m_item.completed
        ? colors.textPrimary
        : colors.textSecondary;
    // On a very narrow row right can fall below x; the clamp then gives the label an empty box
    // rather than one of negative width.
    NolkTextPainter::draw(painter, mirrored(QRectF(x, 0, std::max(0.0, right - x), height())), m_item.label, labelStyle,
                          labelColor, align, 1, true);
    // Drawn last, so that no part of the row covers it.
    paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), nolkShape(this).controlDefault());
}

ScheduleInfoListCard::ScheduleInfoListCard(QList<ScheduleInfoListItem> items, QWidget *parent)
    : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QWidget *rows = stackColumn(this, 0);
    // A divider goes before each row but the first, so three items get two. The items are moved
    // into their rows and must not be read after this loop.
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            columnOf(rows)->addWidget(new NolkDivider(Qt::Horizontal, nolk(this).borderSubtle, rows));
        auto *row = new ScheduleInfoListRow(std::move(items[i]), rows);
        m_rows.append(row);
        columnOf(rows)->addWidget(row);
    }
    NolkSurface *panel = raisedPanel(rows, this);
    // The rows paint their own inset and the dividers run edge to edge, so the panel adds no
    // padding.
    panel->setPadding(QMargins());
    panel->setClip(true);
    outer->addWidget(panel);
}

// ---- generate button ----

ScheduleAiGenerateButton::ScheduleAiGenerateButton(QString label, bool loading, std::function<void()> action,
                                                   QWidget *parent)
    : NolkPressable(parent)
    , m_label(std::move(label))
    , m_loading(loading)
{
    setObjectName(u"calendar-schedule-ai-generate"_s);
    setSemanticLabel(m_label);
    setBusyState(loading);
    // While loading, the action is dropped even if one was passed, so a press cannot start a
    // second request.
    if (action && !loading) {
        setOnPressed(std::move(action));
        setFocusPolicy(Qt::StrongFocus);
    }
    // The animation exists just for the loading state, which is fixed for the button's lifetime;
    // leaving that state takes a new button. Its ticks do nothing but ask for a repaint.
    if (loading) {
        m_spin = new QVariantAnimation(this);
        m_spin->setStartValue(0.0);
        m_spin->setEndValue(1.0);
        m_spin->setDuration(900);
        m_spin->setLoopCount(-1);
        connect(m_spin, &QVariantAnimation::valueChanged, this, [this] { update(); });
        m_spin->start();
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

ScheduleAiGenerateButton::~ScheduleAiGenerateButton() = default;

// Being inactive outranks being pressed, so a button that cannot act stays at 0.42 whatever the
// pointer does. paintControl applies the result to the whole button.
qreal ScheduleAiGenerateButton::currentOpacity() const
{
    if (!isInteractive())
        return 0.42;
    return pressed() ? 0.68 : 1.0;
}

QSize ScheduleAiGenerateButton::sizeHint() const
{
    const NolkTextStyle style = nolkVariantStyle(nolkType(this), NolkTextVariant::caption);
    const qreal inset = nolkSpace(this).insetControl();
    // Must add up the same pieces that paintControl lays out. With a text of 80 and an inset of 10
    // the width is 101, the last pixel being slack; a spinner of 16 with a gap of 4 makes it 121.
    qreal width = NolkTextPainter::measure(m_label, style).width() + 2 * inset + 1;
    if (m_loading)
        width += nolkIconSize(this).inlineSize() + nolkSpace(this).inlineTight();
    return QSize(int(std::ceil(width)), 28);
}

NolkSemantics ScheduleAiGenerateButton::semantics() const
{
    NolkSemantics s = NolkPressable::semantics();
    s.label = m_label;
    return s;
}

// The hover fill is left out while loading and where hover backgrounds are switched off for this
// widget.
void ScheduleAiGenerateButton::paintControl(QPainter &painter, bool hovered, bool)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so the outline, spinner, text and focus ring all fade
    // together.
    painter.setOpacity(currentOpacity());
    const NolkColors colors = nolk(this);
    const bool hoverFill = hovered && !m_loading && NolkHoverBackground::isEnabledOf(this);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the height gives fully round ends: a button 28 high has a box of 27 and a radius of
    // 13.5.
    const qreal radius = box.height() / 2;
    painter.setPen(QPen(colors.borderDefault, 1));
    painter.setBrush(hoverFill ? colors.backgroundSubtle : colors.backgroundSurface);
    painter.drawRoundedRect(box, radius, radius);
    const qreal inset = nolkSpace(this).insetControl();
    qreal x = inset;
    if (m_loading) {
        const qreal edge = nolkIconSize(this).inlineSize();
        // The animation's value from 0 to 1 is the spinner's phase; the fallback of 0 covers a
        // button without an animation.
        NolkSpinner::paint(painter, QRectF(x, (height() - edge) / 2, edge, edge), colors.textPrimary,
                           m_spin ? m_spin->currentValue().toReal() : 0);
        x += edge + nolkSpace(this).inlineTight();
    }
    const NolkTextStyle style = nolkVariantStyle(nolkType(this), NolkTextVariant::caption).withWeight(400);
    NolkTextPainter::draw(painter, QRectF(x, 0, width() - x - inset, height()), m_label, style, colors.textPrimary,
                          Qt::AlignLeft | Qt::AlignVCenter, 1, true);
    paintFocusRing(painter, box, radius);
}

// ---- cards ----

ScheduleDetailCard::ScheduleDetailCard(QWidget *parent)
    : QWidget(parent)
    , m_column(new QVBoxLayout(this))
{
    // The column has no margins, because the space around a card is up to the layout that holds
    // it.
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(int(nolkSpace(this).stackRelated()));
}

// Collapses a card that has nothing to show and records the fact. The constructors that call this
// return right after it and before adding a child, so no content is left inside the zero size.
void ScheduleDetailCard::markEmpty()
{
    m_empty = true;
    setFixedSize(0, 0);
}

// Unlike the other cards this one does not collapse: without advice it shows an empty state. The
// generating flag and the callback matter in that case alone, so advice that already exists is
// shown without a button.
ScheduleAiAdviceCard::ScheduleAiAdviceCard(const CalendarAiDetail &aiDetail, const QString &aiSuggestion,
                                           bool generating, std::function<void()> onGenerate, QWidget *parent)
    : ScheduleDetailCard(parent)
{
    setObjectName(u"calendar-schedule-ai-advice"_s);
    const S s = S::of(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    QWidget *body = stackColumn(this, space.stackRelated());
    auto *heading = new NolkMonoLabel(s.calendarAiAdviceTitle(), NolkTextTone::accent, NolkTextWeight::medium, body);
    heading->setHeading(true);
    columnOf(body)->addWidget(heading);
    switch (scheduleAiAdviceContent(aiDetail, aiSuggestion)) {
    case ScheduleAiAdviceContent::empty: {
        // A running generation shows the button even without a callback, as its label and spinner
        // are the sign of progress. With neither, no button is made.
        if (onGenerate || generating) {
            m_generate = new ScheduleAiGenerateButton(
                generating ? s.calendarGenerateAiSuggestionLoading() : s.calendarGenerateAiSuggestion(), generating,
                generating ? std::function<void()>() : std::move(onGenerate), body);
        }
        NolkEmptyState::Params params;
        params.icon = u"assets/icons/nolk/nav-calendar.svg"_s;
        params.title = s.calendarAiSuggestionEmptyTitle();
        params.message = s.calendarAiSuggestionEmptyMessage();
        params.action = m_generate;
        params.layout = NolkEmptyStateLayout::list;
        params.compact = true;
        auto *empty = new NolkEmptyState(params, body);
        empty->setObjectName(u"calendar-schedule-ai-empty"_s);
        columnOf(body)->addWidget(empty);
        break;
    }
    case ScheduleAiAdviceContent::structured: {
        const QString title = aiDetail.title.trimmed();
        // A blank title is skipped, and the highlights then follow directly under the heading.
        if (!title.isEmpty()) {
            columnOf(body)->addWidget(
                new ScheduleMarkdownText(title, NolkTextVariant::body, NolkTextWeight::semibold, body));
        }
        for (const QString &highlight : aiDetail.highLightList)
            columnOf(body)->addWidget(highlightRow(highlight, body));
        break;
    }
    case ScheduleAiAdviceContent::plain:
        columnOf(body)->addWidget(
            new ScheduleMarkdownText(aiSuggestion.trimmed(), NolkTextVariant::body, std::nullopt, body));
        break;
    }
    column()->addWidget(raisedPanel(body, this));
}

// A checklist takes precedence and is then the whole card. Otherwise one panel stacks whatever
// applies: the preparing notice, the summary, and the deep preparation or its loading bar.
ScheduleMeetingBriefCard::ScheduleMeetingBriefCard(const std::optional<CalendarMeetingBrief> &brief,
                                                   const std::optional<CalendarFocusDeep> &focusDeep, bool deepLoading,
                                                   std::function<void()> onLoadFocusDeep, QWidget *parent)
    : ScheduleDetailCard(parent)
{
    setObjectName(u"calendar-schedule-meeting-brief"_s);
    // Checked before anything is added, so that no section label is left standing over nothing.
    if (!scheduleMeetingBriefCardShown(brief, focusDeep, deepLoading)) {
        markEmpty();
        return;
    }
    const S s = S::of(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    column()->addWidget(new NolkSectionLabel(s.calendarPrepTitle(), 0.0, 0.0, this));
    if (brief && !brief->items.isEmpty()) {
        // The initialiser fills the item by position: label, kind, completed, then three fields
        // left empty. A change to the order of the struct's fields must be carried over here.
        // Without an onTap the rows show their state but cannot be toggled.
        QList<ScheduleInfoListItem> items;
        for (const CalendarMeetingBriefItem &item : brief->items)
            items.append({item.text, ScheduleInfoListItemKind::multiSelect, item.completed, {}, {}, {}});
        column()->addWidget(new ScheduleInfoListCard(std::move(items), this));
        return;
    }
    QWidget *body = stackColumn(this, space.stackRelated());
    // Status 1 adds the bar and message but does not end the card, so a summary that is already
    // there still appears below them.
    if (brief && brief->status == 1) {
        columnOf(body)->addWidget(
            new ScheduleIndeterminateBar(3, &NolkColors::statusWarningSoft, &NolkColors::statusWarning, body));
        columnOf(body)->addWidget(new NolkText(s.calendarPrepPreparingMessage(), NolkTextVariant::body,
                                               NolkTextTone::secondary, NolkTextWeight::regular, body));
    }
    const bool summaryShown = brief && !brief->summary.isEmpty();
    if (summaryShown) {
        auto *summary = new ScheduleMarkdownText(brief->summary, NolkTextVariant::body, std::nullopt, body);
        summary->setLineHeight(kNotesLineHeight);
        columnOf(body)->addWidget(summary);
    }
    // Content that is already there stays visible during a reload, and the reload button's label
    // shows the progress. The thin bar in the other branch is for a load with nothing to show yet.
    if (focusDeep && focusDeep->hasContent()) {
        // The extra gap parts the deep preparation from the summary; without a summary it would
        // just push the block down.
        if (summaryShown)
            columnOf(body)->addSpacing(int(space.inlineTight()));
        QWidget *deep = stackColumn(body, space.inlineTight());
        deep->setObjectName(u"calendar-schedule-deep-prep"_s);
        auto *header = new QWidget(deep);
        auto *headerRow = new QHBoxLayout(header);
        headerRow->setContentsMargins(0, 0, 0, 0);
        auto *title = new NolkText(s.calendarDeepPrepTitle(), NolkTextVariant::label, NolkTextTone::primary,
                                   NolkTextWeight::semibold, header);
        title->setHeading(true);
        title->setMaxLines(1);
        title->setEllipsis(true);
        headerRow->addWidget(title, 1);
        // No callback means no button. During a load the button stays in place with another label
        // but gets no handler, so the load cannot be asked for twice.
        if (onLoadFocusDeep) {
            m_reload = new NolkButton(deepLoading ? s.calendarStatusInProgress() : s.calendarDeepPrepLoad(), header);
            m_reload->setObjectName(u"calendar-schedule-deep-reload"_s);
            m_reload->setVariant(NolkButtonVariant::ghost);
            m_reload->setSize(NolkControlSize::sm);
            m_reload->setFocusPolicy(Qt::StrongFocus);
            if (!deepLoading)
                m_reload->setOnPressed(std::move(onLoadFocusDeep));
            headerRow->addWidget(m_reload);
        }
        columnOf(deep)->addWidget(header);
        if (!focusDeep->summary.isEmpty()) {
            auto *goal = new ScheduleMarkdownText(focusDeep->summary, NolkTextVariant::body, std::nullopt, deep);
            goal->setLineHeight(kNotesLineHeight);
            columnOf(deep)->addWidget(goal);
        }
        for (const QString &agenda : focusDeep->agenda) {
            columnOf(deep)->addWidget(new NolkText(u"· "_s + agenda, NolkTextVariant::body, NolkTextTone::primary,
                                                   NolkTextWeight::regular, deep));
        }
        // The caption appears only when a risk follows it. A risk reads "Budget open — ask
        // finance", or just its title when it has no action, which avoids a dangling dash.
        if (!focusDeep->risks.isEmpty()) {
            columnOf(deep)->addWidget(new NolkText(s.calendarRiskActions(), NolkTextVariant::caption,
                                                   NolkTextTone::secondary, NolkTextWeight::regular, deep));
            for (const CalendarFocusDeepRisk &risk : focusDeep->risks) {
                const QString line = risk.action.isEmpty() ? risk.title : risk.title + u" — "_s + risk.action;
                columnOf(deep)->addWidget(
                    new NolkText(line, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular, deep));
            }
        }
        columnOf(body)->addWidget(deep);
    } else if (deepLoading) {
        columnOf(body)->addWidget(
            new ScheduleIndeterminateBar(2, &NolkColors::actionAccentSoft, &NolkColors::actionAccent, body));
    }
    column()->addWidget(raisedPanel(body, this));
}

// Shows the schedule's links as a list whose rows open a web address or a meeting through the
// page's callbacks.
ScheduleResourcesCard::ScheduleResourcesCard(
    const CalendarSchedule &schedule, const std::optional<CalendarFocusDeep> &focusDeep,
    std::function<void(const QString &meetingId, const QString &title)> onOpenMeeting,
    std::function<void(const QString &url)> onOpenUrl, QWidget *parent)
    : ScheduleDetailCard(parent)
{
    setObjectName(u"calendar-schedule-resources"_s);
    const S s = S::of(this);
    const QList<ScheduleResourceRow> rows = scheduleResourceRows(s, schedule, focusDeep);
    if (rows.isEmpty()) {
        markEmpty();
        return;
    }
    QList<ScheduleInfoListItem> items;
    // QList::first must not be asked for more than the list holds, hence the smaller of the size
    // and the limit. Rows past the limit are dropped without a sign that there are more.
    for (const ScheduleResourceRow &row : rows.first(std::min<qsizetype>(rows.size(), kScheduleResourceRowsShown))) {
        ScheduleInfoListItem item;
        item.label = row.label;
        item.kind = row.kind == ScheduleResourceRow::Kind::file ? ScheduleInfoListItemKind::file
                                                                : ScheduleInfoListItemKind::meeting;
        item.iconAsset = row.iconAsset;
        item.trailing = row.trailing;
        // The lambdas copy the callback and the row's values, because rows is local and gone by
        // the time of a tap. A row whose action has no callback gets no onTap and stays inert.
        if (row.action == ScheduleResourceRow::Action::openUrl && onOpenUrl)
            item.onTap = [onOpenUrl, url = row.url] { onOpenUrl(url); };
        else if (row.action == ScheduleResourceRow::Action::openMeeting && onOpenMeeting)
            item.onTap = [onOpenMeeting, id = row.meetingId, title = row.meetingTitle] { onOpenMeeting(id, title); };
        items.append(std::move(item));
    }
    column()->addWidget(new NolkSectionLabel(s.calendarLinks(), 0.0, 0.0, this));
    m_list = new ScheduleInfoListCard(std::move(items), this);
    column()->addWidget(m_list);
}

// Lists linked tasks as check rows for reading. No item gets an onTap, so a tap neither opens a
// task nor changes its state.
ScheduleRelatedTasksCard::ScheduleRelatedTasksCard(const QList<CalendarLinkedTask> &tasks, QWidget *parent)
    : ScheduleDetailCard(parent)
{
    setObjectName(u"calendar-schedule-related-tasks"_s);
    if (tasks.isEmpty()) {
        markEmpty();
        return;
    }
    const S s = S::of(this);
    const QString tag = scheduleDetailLocaleTag();
    QList<ScheduleInfoListItem> items;
    for (const CalendarLinkedTask &task : tasks.first(std::min<qsizetype>(tasks.size(), kScheduleRelatedTasksShown))) {
        ScheduleInfoListItem item;
        item.label = task.title.isEmpty() ? s.calendarLinkedTaskFallback() : task.title;
        item.kind = ScheduleInfoListItemKind::multiSelect;
        // Status 2 is the one shown as checked; any other value leaves the circle open.
        item.completed = task.status == 2;
        // A task without an end time has no trailing text, which leaves the full width to its
        // label.
        if (task.endTime)
            item.trailing = formatCalendarMonthDayLabel(tag, *task.endTime);
        items.append(std::move(item));
    }
    column()->addWidget(new NolkSectionLabel(s.calendarRelatedTasks(), 0.0, 0.0, this));
    m_list = new ScheduleInfoListCard(std::move(items), this);
    column()->addWidget(m_list);
}

// The text is trimmed for the emptiness check but shown as it was passed, so inner and outer line
// breaks are handed on to the label.
ScheduleTextCard::ScheduleTextCard(const QString &title, const QString &text, QWidget *parent)
    : ScheduleDetailCard(parent)
{
    setObjectName(u"calendar-schedule-notes"_s);
    if (text.trimmed().isEmpty()) {
        markEmpty();
        return;
    }
    const qreal gap = nolkSpace(this).inlineTight();
    column()->addWidget(new NolkSectionLabel(title, 0.0, 0.0, this));
    auto *body = new NolkText(text, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular, this);
    // The wrapper insets the text a little on both sides, while the section label above keeps the
    // full width of the card.
    auto *indent = new QWidget(this);
    auto *row = new QHBoxLayout(indent);
    row->setContentsMargins(int(gap), 0, int(gap), 0);
    // The text was made as a child of the card; it has to belong to the wrapper whose layout
    // places it.
    body->setParent(indent);
    row->addWidget(body);
    column()->addWidget(indent);
}

} // namespace nolk
