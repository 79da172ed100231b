/*
 * Builds the small popovers in which the composer picks a time, a date or one of several choices,
 * and hands the pick back as a coroutine result. Each show function gives showComposerPopover a
 * builder for its picker and a function that finds the widget to focus first. A press in the
 * picker runs a callback that pops the dialog route with the value, and the awaiting task turns
 * the route's result into an optional. Rows and day cells share one arrow key helper, fed by the
 * event filter of the picker that holds them.
 */
#include "app/pages/calendar/composer/calendar_composer_pickers.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/calendar/calendar_date_format.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/desktop_key_sound.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_style_painter.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "runtime/ui/overlay_layer.h"

#include <QtCore/QLocale>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

// Rows, day cells and text buttons paint themselves at this opacity while pressed. Their painters
// go back to 1 before the focus ring, so the ring keeps its full strength.
constexpr qreal kPressedOpacity = 0.72;
const QString kCheckIcon = u"assets/icons/nolk/check.svg"_s;
const QString kChevronDown = u"assets/icons/nolk/chevron-down.svg"_s;
const QString kChevronRight = u"assets/icons/nolk/chevron-right.svg"_s;
const QString kBack = u"assets/icons/nolk/back.svg"_s;

QString calendarTag()
{
    return composerCalendarTag();
}

NolkTextStyle weighted(NolkTextStyle style, NolkTextWeight weight)
{
    // Semibold gives 600, medium 500 and any other weight 400. The style comes in by value, so the
    // caller's type scale is left unchanged.
    style.fontWeight = weight == NolkTextWeight::semibold ? 600 : weight == NolkTextWeight::medium ? 500 : 400;
    return style;
}

// Up and Down (and, on a grid, Left and Right) move the keyboard between the items.
template<typename Item>
bool moveFocus(const QList<Item *> &items, QObject *watched, QKeyEvent *key, int columns)
{
    // A watched object of another type casts to null and is not found, so the key goes on to its
    // normal handling.
    const qsizetype at = items.indexOf(qobject_cast<Item *>(watched));
    if (at < 0)
        return false;
    qsizetype to = at;
    switch (key->key()) {
    // The index runs row by row, so one step up or down is a whole row: 1 in a list, 7 in the day
    // grid.
    case Qt::Key_Up: to = at - columns; break;
    case Qt::Key_Down: to = at + columns; break;
    case Qt::Key_Left:
        // A list has no sideways neighbours; the key is left to others instead of being swallowed.
        if (columns == 1)
            return false;
        to = at - 1;
        break;
    case Qt::Key_Right:
        if (columns == 1)
            return false;
        // On a grid this runs on past the end of a row: from index 6 it goes to 7, the first cell
        // of the next row.
        to = at + 1;
        break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = items.size() - 1; break;
    default: return false;
    }
    // Moves past an end stop at the first or last item. With 42 day cells, Down from index 38 asks
    // for 45 and lands on 41. The list cannot be empty here, because the watched item was found in
    // it, so the upper bound is at least 0.
    to = std::clamp<qsizetype>(to, 0, items.size() - 1);
    items.at(to)->setFocus(Qt::TabFocusReason);
    // The key counts as handled even when the clamp left the focus where it was, so an arrow at
    // the edge does not reach the widgets around the picker.
    return true;
}

// The route's whole window: taps beside the popover close it, the popover
// sits where the anchor and the placement rules put it.
class ComposerPopoverFrame final : public QWidget {
public:
    // Takes the popover as a child, so it is deleted together with the frame. The route is held
    // weakly and checked before use.
    ComposerPopoverFrame(NolkDialogRoute &route, QWidget *popover, CalendarPopoverAnchor anchor,
                         CalendarPopoverAlign align)
        : m_route(&route)
        , m_popover(popover)
        , m_anchor(anchor)
        , m_align(align)
    {
        setObjectName(u"m03-composer-popover-frame"_s);
        popover->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }
    bool event(QEvent *event) override
    {
        // The frame has no layout of its own, so it must measure again when the popover's size
        // hint changes, as when the calendar swaps its day grid for the month chooser.
        if (event->type() == QEvent::LayoutRequest)
            place();
        return QWidget::event(event);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // Accepted in either case, so a press beside or on the popover does not travel on to the
        // widgets behind the frame.
        event->accept();
        if (m_route && !m_popover->geometry().contains(event->position().toPoint()))
            m_route->dismiss();
    }

private:
    void place()
    {
        // The popover takes its hint or its minimum size, whichever is larger, and is then cut to
        // the frame. A hint of 248 by 300 in a frame 400 wide and 260 high gives 248 by 260. The
        // origin is worked out from the cut size, so placement and geometry agree.
        const QSize hint = m_popover->sizeHint().expandedTo(m_popover->minimumSize());
        const QSize size(std::min(hint.width(), width()), std::min(hint.height(), height()));
        const QPointF origin = calendarPopoverOrigin(m_anchor, QSizeF(this->size()), QSizeF(size), m_align);
        m_popover->setGeometry(QRect(origin.toPoint(), size));
    }

    QPointer<NolkDialogRoute> m_route;
    QWidget *m_popover;
    CalendarPopoverAnchor m_anchor;
    CalendarPopoverAlign m_align;
};

// A raised panel of the kit around a picker.
NolkSurface *raisedPanel(QWidget *content, std::optional<qreal> width, std::optional<qreal> height)
{
    auto *surface = new NolkSurface(NolkSurfaceVariant::elevated, content);
    surface->setShadowRole(&NolkEffects::overlay);
    surface->setClip(true);
    // An absent extent is passed on as such. The time popover gives both, since its rows scroll;
    // the date and choice popovers give only a width, as their height hangs on their content.
    surface->setFixedExtent(width, height);
    return surface;
}

template<typename T>
QCoro::Task<std::optional<T>> showComposerPopover(QWidget *context, CalendarPopoverAnchor anchor,
                                                  CalendarPopoverAlign align,
                                                  std::function<QWidget *(NolkDialogRoute &)> buildPopover,
                                                  std::function<QWidget *(QWidget *)> firstFocus)
{
    NolkDialogRoute::Setup setup;
    // A popover without a scrim over the full window: the frame must cover everything to catch
    // presses beside the popover and to place it in window coordinates.
    setup.barrierDismissible = true;
    setup.frame = NolkDialogRoute::Frame::fullWindow;
    setup.scrim = false;
    QPointer<QWidget> focusTarget;
    // The builder runs with references to this coroutine's locals and parameters. It fills
    // focusTarget, which is read as soon as present returns, so the popover has to be built by
    // then.
    NolkDialogAwaiter awaiter = NolkDialogRoute::present(
        context,
        [&](NolkDialogRoute &route) -> QWidget * {
            QWidget *popover = buildPopover(route);
            // Looked up before the popover is wrapped, because the finder searches only the
            // popover's own children. It is held weakly in case the widget goes away.
            focusTarget = firstFocus ? firstFocus(popover) : nullptr;
            auto *frame = new ComposerPopoverFrame(route, popover, anchor, align);
            return new NolkHoverBackground(false, frame);
        },
        setup);
    QCoro::Task<std::optional<QVariant>> ending = awaitComposerRoute(std::move(awaiter), focusTarget);
    const std::optional<QVariant> result = co_await std::move(ending);
    // A pick arrives as the value given to popWith; the optional lets the caller tell a pick from
    // a route that ended without one.
    co_return nolkDialogResultAs<T>(result);
}

} // namespace

QCoro::Task<std::optional<QVariant>> awaitComposerRoute(NolkDialogAwaiter awaiter, QWidget *focus)
{
    // A QCoro task starts running at once, so the focus moves before the first suspension and the
    // raw pointer is not needed after it.
    if (focus)
        focus->setFocus(Qt::TabFocusReason);
    std::optional<QVariant> result = co_await awaiter;
    // Keys held while the route was open must not stay logically pressed.
    DesktopKeyboardFocus::scheduleKeyboardStateSync();
    co_return result;
}

QString composerCalendarTag()
{
    // The UI's locale is the default one once the catalogue is loaded.
    const QString tag = QLocale().name();
    // The whole tag has to be in the list; there is no match by language alone. If de_CH is not
    // listed, the result is en_US even when de_DE is.
    return calendarIntlLocaleTags().contains(tag) ? tag : u"en_US"_s;
}

CalendarPopoverAnchor calendarEntryPopoverPosition(const QWidget *context, const QWidget *anchor)
{
    // Finds the window the popover is measured against. The overlay layer's window wins over the
    // context's own, so that the anchor and the popover frame use the same coordinates.
    const QWidget *window = context ? context->window() : nullptr;
    if (context) {
        if (OverlayLayer *layer = OverlayLayer::of(const_cast<QWidget *>(context)); layer && layer->window())
            window = layer->window();
    }
    // Without a window there is no size to work from, so the fallback gets an empty one.
    if (!window)
        return calendarPopoverFallbackAnchor(QSizeF());
    // mapTo works only up the anchor's own parent chain, so an anchor in another window cannot be
    // measured. A missing or hidden one has no useful place either. These cases use the fallback
    // for the window's size.
    if (!anchor || !anchor->isVisible() || anchor->window() != window->window())
        return calendarPopoverFallbackAnchor(QSizeF(window->size()));
    const QPointF topLeft = anchor->mapTo(window, QPointF(0, 0));
    const QPointF bottomRight = anchor->mapTo(window, QPointF(anchor->width(), anchor->height()));
    const QRectF box = QRectF(topLeft, bottomRight).normalized();
    // The anchor is kept as distances to the four window edges. In a window of 1000 by 700, a
    // button at 300, 200 that is 120 by 32 gives left 300, top 200, right 580 and bottom 468.
    return CalendarPopoverAnchor(box.left(), box.top(), window->width() - box.right(), window->height() - box.bottom());
}

ComposerPickerRow::ComposerPickerRow(Kind kind, QString label, bool selected, bool first, QWidget *parent)
    : NolkPressable(parent)
    , m_kind(kind)
    , m_label(std::move(label))
    , m_selected(selected)
    , m_first(first)
{
    // Strong focus lets a row take the keyboard by Tab and by click, which the arrow key handling
    // of the lists builds on.
    setFocusPolicy(Qt::StrongFocus);
    setSemanticLabel(m_label);
    setIsButton(true);
    setSelectedState(selected);
}

QSize ComposerPickerRow::sizeHint() const
{
    if (m_kind == Kind::time) {
        // The same formula as ComposerTimeList::rowHeight; the two must stay equal, since the list
        // fixes the rows to that height and works out its scroll offset from it.
        const qreal height = std::max<qreal>(24, nolkGeometry(this).controlCompact() - nolkSpace(this).inlineTight());
        return QSize(120, nolkPx(height));
    }
    return QSize(200, nolkPx(nolkGeometry(this).minimumTarget()));
}

void ComposerPickerRow::paintControl(QPainter &painter, bool, bool pressed)
{
    const NolkColors colors = nolk(this);
    const NolkTypeScale type = nolkType(this);
    const qreal gap = nolkSpace(this).stackRelated();
    const qreal icon = nolkIconSize(this).inlineSize();
    painter.setRenderHint(QPainter::Antialiasing);
    if (pressed)
        painter.setOpacity(kPressedOpacity);
    const QRectF box = rect();
    if (m_kind == Kind::time) {
        if (m_selected)
            painter.fillRect(box, colors.backgroundSubtle);
        const NolkTextStyle style
            = weighted(type.controlLabel, m_selected ? NolkTextWeight::medium : NolkTextWeight::regular);
        const QColor ink = m_selected ? colors.actionAccent : colors.textPrimary;
        // The room for the check mark is kept free in rows that are not selected too, so the times
        // line up. With a gap of 8, an icon of 16 and a width of 120, the text runs from 8 to 88
        // and the mark from 96 to 112.
        const QRectF text = box.adjusted(gap, 0, -(gap + icon + gap), 0);
        NolkTextPainter::draw(painter, text, m_label, style, ink);
        if (m_selected) {
            const QRectF mark(box.right() - gap - icon, box.center().y() - icon / 2, icon, icon);
            NolkIcon::paint(painter, mark, kCheckIcon, colors.actionAccent, false);
        }
    } else {
        painter.fillRect(box, m_selected ? colors.actionAccentSoft : QColor(Qt::transparent));
        // The line belongs to the top edge of a row, so the first row has none and the list shows
        // lines only between rows. The half pixel puts the pen on the middle of a pixel row and
        // keeps it sharp.
        if (!m_first) {
            painter.setPen(QPen(colors.borderSubtle, 1));
            painter.drawLine(box.topLeft() + QPointF(0, 0.5), box.topRight() + QPointF(0, 0.5));
        }
        // The radio mark: an outline ring, a dot when chosen.
        const qreal ring = nolkSpace(this).inlineTight();
        const QRectF mark(box.left() + gap * 1.5, box.center().y() - icon / 2, icon, icon);
        painter.setPen(QPen(m_selected ? colors.actionAccent : colors.borderStrong, ring / 2));
        painter.setBrush(Qt::NoBrush);
        // The ring is pulled in by half its pen width, so the stroke stays inside the mark. With a
        // ring value of 4 the pen is 2 wide and the inset is 1.
        painter.drawEllipse(mark.adjusted(ring / 4, ring / 4, -ring / 4, -ring / 4));
        if (m_selected) {
            const qreal dot = nolkSpace(this).stackRelated();
            painter.setPen(Qt::NoPen);
            painter.setBrush(colors.actionAccent);
            painter.drawEllipse(QRectF(mark.center().x() - dot / 2, mark.center().y() - dot / 2, dot, dot));
        }
        const NolkTextStyle style
            = weighted(type.bodyDefault, m_selected ? NolkTextWeight::medium : NolkTextWeight::regular);
        // The text starts one gap after the mark and ends one gap before the edge. With a gap of 8
        // and an icon of 16 in a row 200 wide, the mark ends at 28 and the text takes 156, from 36
        // to 192.
        const QRectF text(mark.right() + gap, box.top(), box.right() - mark.right() - 2 * gap, box.height());
        NolkTextPainter::draw(painter, text, m_label, style, m_selected ? colors.actionAccent : colors.textPrimary,
                              Qt::AlignLeft | Qt::AlignVCenter, 1, true);
    }
    painter.setOpacity(1);
    paintFocusRing(painter, box.adjusted(1, 1, -1, -1), 4);
}

ComposerTimeList::ComposerTimeList(QTime selected, std::function<void(QTime)> onSelected, QWidget *parent)
    : QWidget(parent)
    , m_selected(selected)
    , m_scroll(new QScrollArea(this))
{
    auto *column = new QWidget;
    auto *rows = new QVBoxLayout(column);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // Drops seconds and milliseconds, so 09:30:15 still marks the 09:30 slot. A time between two
    // slots marks none.
    const QTime mark(selected.hour(), selected.minute());
    for (const QTime &slot : calendarComposerTimeSlots()) {
        // The row list is still empty for the first slot only, which is how that row learns that
        // it is the first.
        auto *row = new ComposerPickerRow(ComposerPickerRow::Kind::time, slot.toString(u"HH:mm"_s), slot == mark,
                                          m_rows.isEmpty());
        // Each row holds its own copy of the callback and its slot, as both the parameter and the
        // loop variable are gone when the press comes.
        row->setOnPressed([onSelected, slot] { onSelected(slot); });
        row->installEventFilter(this);
        // Rows keep their height: the list scrolls instead of squeezing them into the box.
        row->setFixedHeight(nolkPx(rowHeight()));
        rows->addWidget(row);
        m_rows.append(row);
    }
    m_scroll->setWidget(column);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rows take the keyboard, not the scroll area, so Tab has no extra stop and the arrow keys
    // move between times instead of scrolling.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setAutoFillBackground(false);
    column->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
}

qreal ComposerTimeList::rowHeight() const
{
    // At least 24, however small the theme's controls are. A compact control of 32 less a tight
    // gap of 4 gives 28.
    return std::max<qreal>(24, nolkGeometry(this).controlCompact() - nolkSpace(this).inlineTight());
}

ComposerPickerRow *ComposerTimeList::initialRow() const
{
    for (ComposerPickerRow *row : m_rows) {
        if (row->isSelected())
            return row;
    }
    // With no selected slot the first row gets the focus; an empty list gives null, which
    // awaitComposerRoute accepts.
    return m_rows.value(0);
}

bool ComposerTimeList::event(QEvent *event)
{
    // Once, after the first frame: the selection as the third visible row.
    if (event->type() == QEvent::Show && !m_scrollScheduled) {
        // Set at once, so a later Show does not pull the list back from where the user has
        // scrolled it. The timer is bound to this list and does not fire once the list is gone.
        m_scrollScheduled = true;
        QTimer::singleShot(0, this, &ComposerTimeList::scrollToSelected);
    }
    return QWidget::event(event);
}

void ComposerTimeList::scrollToSelected()
{
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // The column must have its full height before the bar's maximum is read, because that maximum
    // goes into the offset.
    m_scroll->widget()->adjustSize();
    bar->setValue(nolkPx(calendarComposerTimeListOffset(m_selected, rowHeight(), bar->maximum())));
}

bool ComposerTimeList::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && moveFocus(m_rows, watched, static_cast<QKeyEvent *>(event), 1))
        return true;
    // Moving the focus with the keys does not scroll by itself, so a row that gets it is brought
    // into view. The event is not consumed; the row still handles its own focus change.
    if (event->type() == QEvent::FocusIn) {
        if (auto *row = qobject_cast<ComposerPickerRow *>(watched))
            m_scroll->ensureWidgetVisible(row, 0, 0);
    }
    return QWidget::eventFilter(watched, event);
}

ComposerDayCell::ComposerDayCell(QDate day, bool selected, bool today, bool inMonth, QWidget *parent)
    : NolkPressable(parent)
    , m_day(day)
    , m_selected(selected)
    , m_today(today)
    , m_inMonth(inMonth)
{
    setFocusPolicy(Qt::StrongFocus);
    // Noon stands for the day, because midnight does not exist on some days in zones that change
    // their clocks then.
    QString label = formatCalendarAccessibilityDateLabel(calendarTag(), QDateTime(day, QTime(12, 0)));
    if (today)
        label += u" · "_s + S::current().calendarToday();
    setSemanticLabel(label);
    setIsButton(true);
    setSelectedState(selected);
    setObjectName(u"m03-create-date-picker-day-"_s + calendarPickerDateKey(QDateTime(day, QTime(12, 0))));
}

QSize ComposerDayCell::sizeHint() const
{
    // The calendar fixes its cells to a height from the same formula, so a change here has to be
    // made in buildGrid as well.
    const int side = nolkPx(nolkGeometry(this).controlCompact() - nolkSpace(this).stackRelated());
    return QSize(side, side);
}

void ComposerDayCell::paintControl(QPainter &painter, bool, bool pressed)
{
    const NolkColors colors = nolk(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (pressed)
        painter.setOpacity(kPressedOpacity);
    const qreal side = std::min(width(), height());
    const QRectF circle(rect().center().x() - side / 2 + 0.5, rect().center().y() - side / 2 + 0.5, side - 1, side - 1);
    if (m_selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.actionAccent);
        painter.drawEllipse(circle);
    }
    const NolkTypeScale type = nolkType(this);
    QColor ink = colors.textPrimary;
    // Selected wins over today, and today over a day of a neighbouring month. A selected today is
    // therefore drawn in the inverse colour on the filled circle, without the accent that marks
    // today otherwise.
    if (m_selected)
        ink = colors.textInverse;
    else if (m_today)
        ink = colors.actionAccent;
    else if (!m_inMonth)
        ink = colors.textDisabled;
    const NolkTextStyle style
        = weighted(type.controlLabel, m_selected ? NolkTextWeight::semibold : NolkTextWeight::regular);
    NolkTextPainter::draw(painter, rect(), QString::number(m_day.day()), style, ink, Qt::AlignCenter, 1);
    painter.setOpacity(1);
    paintFocusRing(painter, circle, side / 2);
}

namespace {

// A text button of the compact calendar (the period label and Today).
class ComposerTextPressable final : public NolkPressable {
public:
    ComposerTextPressable(QString text, NolkTextWeight weight, bool caption, bool chevron, QWidget *parent = nullptr)
        : NolkPressable(parent)
        , m_text(std::move(text))
        , m_weight(weight)
        , m_caption(caption)
        , m_chevron(chevron)
    {
        setFocusPolicy(Qt::StrongFocus);
        setSemanticLabel(m_text);
    }
    void setText(const QString &text)
    {
        // The spoken label follows the shown text, and the layout is asked again because the width
        // of the hint hangs on the text.
        m_text = text;
        setSemanticLabel(text);
        updateGeometry();
        update();
    }
    QSize sizeHint() const override
    {
        const QSizeF text = NolkTextPainter::measure(m_text, style(), -1, 1);
        // The chevron brings its own tight gap, and 8 is added around the content. A text of 60
        // with an icon of 16 and a gap of 4 asks for 88.
        const qreal icon = m_chevron ? nolkIconSize(this).inlineSize() + nolkSpace(this).inlineTight() : 0;
        const qreal height = m_caption ? nolkGeometry(this).controlCompact() - nolkSpace(this).inlineTight()
                                       : nolkGeometry(this).controlCompact();
        return QSize(nolkPx(text.width() + icon + 8), nolkPx(height));
    }

protected:
    void paintControl(QPainter &painter, bool, bool pressed) override
    {
        const NolkColors colors = nolk(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (pressed)
            painter.setOpacity(kPressedOpacity);
        const qreal icon = m_chevron ? nolkIconSize(this).inlineSize() : 0;
        // A caption is centred in the accent colour. Otherwise the text is drawn from the left and
        // stops before the chevron: at a width of 88 with an icon of 16 it runs from 2 to 68 and
        // the chevron from 70 to 86.
        if (m_caption) {
            NolkTextPainter::draw(painter, rect(), m_text, style(), colors.actionAccent, Qt::AlignCenter, 1);
        } else {
            const QRectF text = QRectF(rect()).adjusted(2, 0, -(icon + 4), 0);
            NolkTextPainter::draw(painter, text, m_text, style(), colors.textPrimary, Qt::AlignLeft | Qt::AlignVCenter,
                                  1, true);
            const QRectF mark(width() - icon - 2, height() / 2.0 - icon / 2, icon, icon);
            NolkIcon::paint(painter, mark, kChevronDown, colors.textSecondary, false);
        }
        painter.setOpacity(1);
        paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 4);
    }

private:
    NolkTextStyle style() const
    {
        const NolkTypeScale type = nolkType(this);
        return weighted(m_caption ? type.supportingCaption : type.controlLabel, m_weight);
    }

    QString m_text;
    NolkTextWeight m_weight;
    bool m_caption;
    bool m_chevron;
};

} // namespace

// Only 7 is kept as first weekday; any other value, such as 6, becomes 1. The shown month is kept
// as its first day, so that steps by month or year never meet a day the target month lacks. The
// header is built once here, while the body below it is replaced on each rebuild.
ComposerCompactCalendar::ComposerCompactCalendar(QDate selected, QDate today, int firstWeekday,
                                                 std::function<void(QDate)> onSelected, QWidget *parent)
    : QWidget(parent)
    , m_selected(selected)
    , m_today(today)
    , m_firstWeekday(firstWeekday == 7 ? 7 : 1)
    , m_onSelected(std::move(onSelected))
    , m_month(selected.year(), selected.month(), 1)
{
    auto *column = new QVBoxLayout(this);
    const int pad = nolkPx(nolkSpace(this).stackRelated());
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(0);
    // Made without text; the rebuild at the end of the constructor fills it in and does so again
    // with each change of month.
    auto *period = new ComposerTextPressable(QString(), NolkTextWeight::semibold, false, true);
    period->setObjectName(u"m03-create-date-picker-period"_s);
    period->setOnPressed([this] { setPeriodPickerOpen(!m_periodPickerOpen); });
    m_period = period;
    header->addWidget(period);
    header->addStretch(1);
    auto *previous = new NolkIconButton(kBack, S::current().calendarPreviousMonth());
    previous->setObjectName(u"m03-create-date-picker-previous-month"_s);
    previous->setSize(NolkControlSize::sm);
    previous->setFocusPolicy(Qt::StrongFocus);
    previous->setOnPressed([this] { showMonth(m_month.addMonths(-1)); });
    header->addWidget(previous);
    header->addSpacing(nolkPx(nolkSpace(this).stackRelated()));
    auto *next = new NolkIconButton(kChevronRight, S::current().calendarNextMonth());
    next->setObjectName(u"m03-create-date-picker-next-month"_s);
    next->setSize(NolkControlSize::xs);
    next->setFocusPolicy(Qt::StrongFocus);
    next->setOnPressed([this] { showMonth(m_month.addMonths(1)); });
    header->addWidget(next);
    auto *headerRow = new QWidget;
    headerRow->setLayout(header);
    headerRow->setFixedHeight(nolkPx(nolkGeometry(this).controlCompact()));
    column->addWidget(headerRow);

    m_bodyLayout = new QVBoxLayout;
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_bodyLayout);
    // Comes last, because it writes to the period button and adds to the body layout, which both
    // have to exist.
    rebuild();
}

ComposerDayCell *ComposerCompactCalendar::initialCell() const
{
    // Looks for the selected day, then today, then takes the first cell. Days of neighbouring
    // months count too, so a selected 31 March is found in an April grid that shows it. While the
    // month chooser is open there are no cells and the result is null.
    for (ComposerDayCell *cell : m_cells) {
        if (cell->isSelected())
            return cell;
    }
    for (ComposerDayCell *cell : m_cells) {
        if (cell->day() == m_today)
            return cell;
    }
    return m_cells.value(0);
}

void ComposerCompactCalendar::showMonth(QDate firstOfMonth)
{
    // Has to be read before the rebuild, which hides the old body and with it the focused widget.
    // A focused arrow in the header lies outside the body and keeps the focus, so it can be
    // pressed again.
    const bool hadFocus = m_body && m_body->isAncestorOf(focusWidget());
    m_month = QDate(firstOfMonth.year(), firstOfMonth.month(), 1);
    rebuild();
    if (hadFocus) {
        // The cells are new after the rebuild; the check covers the month chooser, which has none.
        if (ComposerDayCell *cell = initialCell())
            cell->setFocus(Qt::OtherFocusReason);
    }
}

void ComposerCompactCalendar::setPeriodPickerOpen(bool open)
{
    m_periodPickerOpen = open;
    rebuild();
}

void ComposerCompactCalendar::rebuild()
{
    // The cast holds because the constructor sets m_period to a ComposerTextPressable and its
    // header is never rebuilt.
    static_cast<ComposerTextPressable *>(m_period)->setText(
        formatCalendarPeriodLabel(calendarTag(), QDateTime(m_month, QTime(12, 0)), false));
    m_period->setSelectedState(m_periodPickerOpen);
    m_period->setExpandedState(m_periodPickerOpen);
    // The old cells live on until the deferred delete, but must leave the list now, or the arrow
    // keys and initialCell would reach cells of the previous body.
    m_cells.clear();
    if (m_body) {
        // Deleted later: the press that rebuilt the body may be one of its own.
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = m_periodPickerOpen ? buildPeriodPicker() : buildGrid();
    m_bodyLayout->addWidget(m_body);
    updateGeometry();
}

QWidget *ComposerCompactCalendar::buildGrid()
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const int cellHeight = nolkPx(nolkGeometry(this).controlCompact() - nolkSpace(this).stackRelated());
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // Labels and days are both laid out from the same first weekday; they would stand over the
    // wrong columns if only one of them changed.
    const QStringList weekdays = calendarWeekdayHeaderLabels(calendarTag(), m_firstWeekday);
    for (int c = 0; c < 7; ++c) {
        auto *label = new NolkText(weekdays.value(c), NolkTextVariant::caption, NolkTextTone::tertiary,
                                   NolkTextWeight::regular);
        label->setTextAlign(Qt::AlignCenter);
        label->setFixedHeight(cellHeight);
        grid->addWidget(label, 0, c);
        grid->setColumnStretch(c, 1);
    }
    const QList<QDate> days = calendarComposerMonthGrid(m_month, m_firstWeekday);
    for (int i = 0; i < days.size(); ++i) {
        const QDate day = days.at(i);
        // The month comparison marks the days that fill the first and last weeks. They are drawn
        // dimmed but can be picked like the others.
        auto *cell = new ComposerDayCell(day, day == m_selected, day == m_today, day.month() == m_month.month());
        cell->setFixedHeight(cellHeight);
        cell->setOnPressed([this, day] { m_onSelected(day); });
        cell->installEventFilter(this);
        // Row 0 holds the weekday labels, so the days start in row 1. Index 9 goes to row 2,
        // column 2.
        grid->addWidget(cell, 1 + i / 7, i % 7);
        m_cells.append(cell);
    }
    column->addLayout(grid);
    column->addSpacing(nolkPx(nolkSpace(this).inlineTight()));
    column->addWidget(new NolkDivider(Qt::Horizontal));
    auto *today = new ComposerTextPressable(S::current().calendarToday(), NolkTextWeight::medium, true, false);
    today->setObjectName(u"m03-create-date-picker-today"_s);
    // Picks today like a press on its cell, and does not merely show its month; in the popover
    // this closes the route.
    today->setOnPressed([this] { m_onSelected(QDate(m_today.year(), m_today.month(), m_today.day())); });
    column->addWidget(today);
    return body;
}

// A small month and year chooser: the year with its arrows over twelve months.
QWidget *ComposerCompactCalendar::buildPeriodPicker()
{
    auto *body = new QWidget;
    body->setObjectName(u"calendar-period-picker"_s);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, nolkPx(nolkSpace(this).stackRelated()), 0, 0);
    column->setSpacing(nolkPx(nolkSpace(this).inlineTight()));
    auto *yearRow = new QHBoxLayout;
    auto *previous = new NolkIconButton(kBack, S::current().calendarPreviousYear());
    previous->setObjectName(u"calendar-period-previous-year"_s);
    previous->setFocusPolicy(Qt::StrongFocus);
    // Goes through showMonth with the chooser still open, so the rebuild makes the chooser again
    // for the new year. The month stays: from March 2024 it goes to March 2023.
    previous->setOnPressed([this] { showMonth(m_month.addYears(-1)); });
    auto *year = new NolkText(formatCalendarYearLabel(calendarTag(), m_month.year()), NolkTextVariant::label,
                              NolkTextTone::primary, NolkTextWeight::semibold);
    year->setTextAlign(Qt::AlignCenter);
    auto *next = new NolkIconButton(kChevronRight, S::current().calendarNextYear());
    next->setObjectName(u"calendar-period-next-year"_s);
    next->setFocusPolicy(Qt::StrongFocus);
    next->setOnPressed([this] { showMonth(m_month.addYears(1)); });
    yearRow->addWidget(previous);
    yearRow->addWidget(year, 1);
    yearRow->addWidget(next);
    column->addLayout(yearRow);
    auto *grid = new QGridLayout;
    grid->setSpacing(nolkPx(nolkSpace(this).inlineTight()));
    for (int month = 1; month <= 12; ++month) {
        const bool current = month == m_month.month();
        auto *button
            = new ComposerTextPressable(formatCalendarMonthLabel(calendarTag(), month),
                                        current ? NolkTextWeight::semibold : NolkTextWeight::regular, true, false);
        button->setObjectName(u"calendar-period-month-%1"_s.arg(month));
        button->setSelectedState(current);
        button->setOnPressed([this, month] {
            // The month is set directly and not through showMonth, since closing the chooser
            // rebuilds anyway; one press then costs one rebuild.
            m_month = QDate(m_month.year(), month, 1);
            setPeriodPickerOpen(false);
        });
        // Four months to a row: month 7 lands in row 1, column 2.
        grid->addWidget(button, (month - 1) / 4, (month - 1) % 4);
    }
    column->addLayout(grid);
    return body;
}

bool ComposerCompactCalendar::eventFilter(QObject *watched, QEvent *event)
{
    // The 7 has to match the columns of buildGrid. Only day cells are watched, so the buttons of
    // the month chooser keep their own key handling.
    if (event->type() == QEvent::KeyPress && moveFocus(m_cells, watched, static_cast<QKeyEvent *>(event), 7))
        return true;
    return QWidget::eventFilter(watched, event);
}

ComposerSingleSelectList::ComposerSingleSelectList(const QList<CalendarComposerChoice> &options,
                                                   const QString &selected, std::function<void(QString)> onSelected,
                                                   QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const CalendarComposerChoice &option : options) {
        // Options are matched by value, not by label. If two share the selected value, both rows
        // are marked, and initialRow takes the first of them.
        auto *row = new ComposerPickerRow(ComposerPickerRow::Kind::choice, option.label, option.value == selected,
                                          m_rows.isEmpty());
        row->setObjectName(u"m03-composer-choice-"_s + option.value);
        // Copied for the press handler, since the option is only a reference into the caller's
        // list.
        const QString value = option.value;
        row->setOnPressed([onSelected, value] { onSelected(value); });
        row->installEventFilter(this);
        column->addWidget(row);
        m_rows.append(row);
    }
}

ComposerPickerRow *ComposerSingleSelectList::initialRow() const
{
    for (ComposerPickerRow *row : m_rows) {
        if (row->isSelected())
            return row;
    }
    // A selected value that is not among the options leaves the focus to the first row; without
    // options there is no row and the result is null.
    return m_rows.value(0);
}

bool ComposerSingleSelectList::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && moveFocus(m_rows, watched, static_cast<QKeyEvent *>(event), 1))
        return true;
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<std::optional<QTime>> showComposerTimePopover(QWidget *context, CalendarPopoverAnchor anchor,
                                                          QTime selected, QString key)
{
    return showComposerPopover<QTime>(
        context, anchor, CalendarPopoverAlign::left,
        [selected, key](NolkDialogRoute &route) -> QWidget * {
            // The picker may outlive the route for a moment. The weak pointer turns a press that
            // comes then into nothing instead of a call on a deleted route.
            const QPointer<NolkDialogRoute> guard(&route);
            auto *list = new ComposerTimeList(selected, [guard](QTime time) {
                if (guard)
                    guard->popWith(time);
            });
            list->setObjectName(key);
            // The fixed height makes the list scroll: with rows of 28, a panel of 168 shows six of
            // them at a time.
            return raisedPanel(list, 144, 168);
        },
        [](QWidget *popover) -> QWidget * {
            auto *list = popover->findChild<ComposerTimeList *>();
            return list ? list->initialRow() : nullptr;
        });
}

QCoro::Task<std::optional<QDate>> showComposerDatePopover(QWidget *context, CalendarPopoverAnchor anchor,
                                                          QDate selected, QString key, QDate today, int firstWeekday)
{
    return showComposerPopover<QDate>(
        context, anchor, CalendarPopoverAlign::left,
        [selected, key, today, firstWeekday](NolkDialogRoute &route) -> QWidget * {
            const QPointer<NolkDialogRoute> guard(&route);
            auto *calendar = new ComposerCompactCalendar(selected, today, firstWeekday, [guard](QDate day) {
                if (guard)
                    guard->popWith(day);
            });
            calendar->setObjectName(key);
            // No height is given, because the calendar changes between the day grid and the month
            // chooser while it is open.
            return raisedPanel(calendar, 248, std::nullopt);
        },
        [](QWidget *popover) -> QWidget * {
            // The finder gets the panel and not the calendar, so it has to search for the calendar
            // among the panel's children.
            auto *calendar = popover->findChild<ComposerCompactCalendar *>();
            return calendar ? calendar->initialCell() : nullptr;
        });
}

QCoro::Task<std::optional<QString>> showComposerSingleSelectPopover(QWidget *context, CalendarPopoverAnchor anchor,
                                                                    QList<CalendarComposerChoice> options,
                                                                    QString selected, QString semanticLabel,
                                                                    QString key)
{
    return showComposerPopover<QString>(
        context, anchor, CalendarPopoverAlign::right,
        [options, selected, semanticLabel, key](NolkDialogRoute &route) -> QWidget * {
            const QPointer<NolkDialogRoute> guard(&route);
            auto *list = new ComposerSingleSelectList(options, selected, [guard](const QString &value) {
                if (guard)
                    guard->popWith(value);
            });
            NolkSurface *surface = raisedPanel(list, 232, std::nullopt);
            // Here the key names the panel, together with the spoken label, while the time and
            // date popovers put their key on the picker inside.
            surface->setObjectName(key);
            surface->setAccessibleName(semanticLabel);
            return surface;
        },
        [](QWidget *popover) -> QWidget * {
            auto *list = popover->findChild<ComposerSingleSelectList *>();
            return list ? list->initialRow() : nullptr;
        });
}

} // namespace nolk
