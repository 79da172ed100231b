/*
 * Draws the calendar's month grid and year overview as single painted widgets, whose clickable
 * parts are plain items with a rectangle, a spoken label and a press handler. Changes of content,
 * locale, theme or size go through rebuild(), which lays out the cells, hands new items to
 * setItems() and invalidates the stored picture; painting then reads that layout. Mouse, keyboard
 * and screen readers work on the same items. The widgets do not change the selection themselves:
 * they emit a signal and show another date once setContent() brings it. Keyboard focus is a
 * separate index, drawn over the picture.
 */
#include "app/pages/calendar/month/calendar_month_view.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/calendar/calendar_date_format.h"
#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_context.h"
#include "app/utils/display_helpers.h"
#include "app/widgets/base/painted_item_accessible.h"
#include "app/widgets/media/nolk_style_media.h"
#include "runtime/clock/clock.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAccessibleWidget>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

// Tells the shared accessibility factory how to walk a canvas, so that a painted item can appear
// to a screen reader as an object of its own although no child widget exists for it.
struct CalendarPaintedTraits {
    using Canvas = CalendarPaintedCanvas;
    using Item = CalendarPaintedItem;
    static QList<Item *> items(const Canvas &canvas) { return canvas.items(); }
    static Item *itemAt(const Canvas &canvas, QPoint at) { return canvas.itemAt(at); }
    static Item *current(const Canvas &canvas) { return canvas.focusedItem(); }
    // Only the item under the keyboard focus counts as focusable. In both views that is a day or a
    // month, so chips and the "+n" line can be pressed but not focused.
    static bool focusable(const Canvas &canvas, const Item &item) { return canvas.focusedItem() == &item; }
    static QAccessible::Role role(const Item &item) { return item.role; }
    static void press(Canvas &, Item &item)
    {
        // An item may have no handler, and calling an empty one would throw.
        if (item.press)
            item.press();
    }
};

// Takes the style by value, so the weight and size set here stay out of the theme. Without a size
// the style keeps its own.
QFont monthFont(NolkTextStyle style, int weight, std::optional<qreal> size = std::nullopt)
{
    style.fontWeight = weight;
    if (size)
        style.fontSize = size;
    return style.font();
}

// Multiplies the alpha rather than replacing it: a colour at 0.8 with an opacity of 0.5 ends at
// 0.4.
QColor monthInk(QColor color, qreal opacity)
{
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

// Chinese labels join with the full-width comma.
QString monthSpoken(const QString &tag, const QStringList &parts)
{
    // The test is on the prefix, so a bare "zh" and a tag with a script or region both match.
    return parts.join(tag.startsWith(u"zh"_s) ? u"，"_s : u", "_s);
}

// The fonts of the month grid. rebuild() measures and cuts text with them and paintCells() draws
// with them, so both must build the set from the same theme, or text cut to fit would no longer
// fit.
struct MonthFonts {
    explicit MonthFonts(const NolkTheme &t)
    {
        const NolkTextStyle &label = t.textTheme().labelSmall;
        const NolkTextStyle &small = t.textTheme().bodySmall;
        const qreal micro = t.typeScale().supportingMicro.fontSize.value_or(10);
        header = monthFont(label, 500);
        number = monthFont(small, 400);
        selectedNumber = monthFont(small, 600);
        lunar = monthFont(label, 400, micro);
        chip = monthFont(label, 500, micro);
        overflow = monthFont(label, 500, micro);
    }
    QFont header, number, selectedNumber, lunar, chip, overflow;
};

// Side of the circle behind a day number. rebuild() starts the rest of the cell below it and
// paintCells() draws it, so the two agree only through this constant.
constexpr qreal kMonthDayCircle = 24;

} // namespace

CalendarPaintedCanvas::CalendarPaintedCanvas(QWidget *parent)
    : QWidget(parent)
{
    // The static initialiser runs once in the process, with the first canvas, however many follow.
    static const bool installed = [] {
        QAccessible::installFactory(&paintedItemAccessibleFactory<CalendarPaintedTraits>);
        return true;
    }();
    (void)installed;
    // Focus comes by Tab and by click; the key handlers of both views depend on it.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

const NolkTheme &CalendarPaintedCanvas::theme() const
{
    if (const NolkTheme *scoped = NolkThemeScope::of(this))
        return *scoped;
    // The static pointer keeps the fallback theme alive until the process ends, since callers get
    // a bare reference to it.
    static const std::shared_ptr<const NolkTheme> fallback
        = NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic);
    return *fallback;
}

// Runs the drawing through the stored picture. What a draw function reads must not change without
// the picture being invalidated, which is why the focus frame is drawn after this call and not
// inside it.
void CalendarPaintedCanvas::paintPicture(QPainter &painter, const QRect &exposed,
                                         const std::function<void(QPainter &, const QRect &)> &draw)
{
    m_picture.paint(*this, painter, exposed, &theme(), draw);
}

bool CalendarPaintedCanvas::event(QEvent *event)
{
    // These events change colours, text or direction without a call to a setter, so the picture
    // has to be dropped here. For theme, language, locale and direction changes the views also
    // rebuild their items before they call this.
    const QEvent::Type type = event->type();
    if (nolkIsThemeEvent(event) || type == QEvent::FontChange || type == QEvent::LanguageChange
        || type == QEvent::LocaleChange || type == QEvent::LayoutDirectionChange)
        m_picture.invalidate();
    return QWidget::event(event);
}

// Takes ownership of the items and deletes the former ones at once, so a caller must first replace
// the pointers it keeps to those.
void CalendarPaintedCanvas::setItems(QList<CalendarPaintedItem *> items)
{
    qDeleteAll(m_items);
    m_items = std::move(items);
    for (CalendarPaintedItem *item : m_items)
        item->setParent(this);
    // Assistive tools may still know the old children; the reorder event tells them to ask again.
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&event);
    }
}

// Searches from the last item to the first, so an item added later lies on top. A chip is added
// after its day cell and wins over it, while the space around the chips still belongs to the day.
CalendarPaintedItem *CalendarPaintedCanvas::itemAt(const QPointF &point) const
{
    for (auto it = m_items.crbegin(); it != m_items.crend(); ++it)
        if ((*it)->rect.contains(point))
            return *it;
    return nullptr;
}

QPointF CalendarPaintedCanvas::mirrored(const QPointF &point) const
{
    return layoutDirection() == Qt::RightToLeft ? QPointF(width() - point.x(), point.y()) : point;
}

// Repaints for the focus frame in any case, but speaks only while the widget has the focus:
// otherwise a screen reader would be pulled to an item the keys do not act on.
void CalendarPaintedCanvas::announceFocus()
{
    update();
    CalendarPaintedItem *item = focusedItem();
    if (!hasFocus() || !item || !QAccessible::isActive())
        return;
    QAccessibleEvent event(item, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

void CalendarPaintedCanvas::mousePressEvent(QMouseEvent *event)
{
    // A press with another button clears the remembered item, so it also cancels a click begun
    // with the left one.
    m_pressed = event->button() == Qt::LeftButton ? itemAt(event->position()) : nullptr;
    QWidget::mousePressEvent(event);
}

void CalendarPaintedCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    CalendarPaintedItem *pressed = m_pressed;
    m_pressed = nullptr;
    // A click counts only when press and release hit the same item; dragging off it cancels.
    if (event->button() == Qt::LeftButton && pressed && itemAt(event->position()) == pressed && pressed->press)
        pressed->press();
    QWidget::mouseReleaseEvent(event);
}

void CalendarPaintedCanvas::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    announceFocus();
}

void CalendarPaintedCanvas::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // The focus frame has to go, which takes a repaint but no announcement.
    update();
}

// ---- month ----

MonthCalendarView::MonthCalendarView(QWidget *parent)
    : CalendarPaintedCanvas(parent)
{
    setObjectName(u"calendar-month-grid"_s);
    // Qt does not clear the background of such a widget, so paintCells() must fill the whole
    // rectangle before it draws anything else.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Starts on today, so that the grid has cells and a focused day before the first setContent().
    m_content.selectedDate = calendarDayStart(Clock::current().now().date());
    m_content.now = Clock::current().now();
    rebuild();
}

void MonthCalendarView::setContent(const CalendarMonthViewContent &content)
{
    // A view shown again with what it holds keeps its cells and their picture.
    const CalendarMonthViewContent &held = m_content;
    // Compares what the cells are made from. The time counts only through m_nowSpan: with a shown
    // event that ends at 12:00, going from 10:00 to 11:00 keeps the cells, while 13:00 turns its
    // chip into a past one and rebuilds. The grid does not mark today, so a new day alone needs no
    // rebuild.
    if (content.selectedDate == held.selectedDate && content.showLunar == held.showLunar
        && content.firstWeekday == held.firstWeekday && content.agenda == held.agenda
        && content.summaries == held.summaries && m_nowSpan.holdsAt(content.now)) {
        // The time is stored even so, since the Home key reads it to find today.
        m_content.now = content.now;
        return;
    }
    // A new selection takes the keyboard's day along; a reload keeps it.
    if (content.selectedDate != m_content.selectedDate)
        m_focusDate = content.selectedDate.toLocalTime().date();
    // Must come after the comparison above, which needs the former selection.
    m_content = content;
    rebuild();
}

// An empty tag stands for the current UI locale, which rebuild() looks up each time.
void MonthCalendarView::setLocaleTag(const QString &tag)
{
    if (tag == m_tag)
        return;
    m_tag = tag;
    rebuild();
}

// A negative m_focus means that no day has the focus; the result is then an invalid QDateTime.
QDateTime MonthCalendarView::focusedDay() const
{
    return m_focus >= 0 ? m_cells[m_focus].day : QDateTime();
}

CalendarPaintedItem *MonthCalendarView::focusedItem() const
{
    return m_focus >= 0 ? m_cells[m_focus].item : nullptr;
}

// Seven columns by six rows: 770 by 600 here, and 224 by 264 for the minimum below.
QSize MonthCalendarView::sizeHint() const
{
    return {7 * 110, 6 * 96 + 24};
}

QSize MonthCalendarView::minimumSizeHint() const
{
    return {7 * 32, 6 * 40 + 24};
}

bool MonthCalendarView::event(QEvent *event)
{
    const QEvent::Type type = event->type();
    // The cells hold cut text, resolved colours and mirrored positions, so these events need a new
    // layout and not just a repaint.
    if (nolkIsThemeEvent(event) || type == QEvent::LanguageChange || type == QEvent::LocaleChange
        || type == QEvent::LayoutDirectionChange)
        rebuild();
    return CalendarPaintedCanvas::event(event);
}

void MonthCalendarView::resizeEvent(QResizeEvent *event)
{
    CalendarPaintedCanvas::resizeEvent(event);
    // A view shown again gets its size once more.
    if (size() != m_laidOutSize)
        rebuild();
}

// Works out the whole grid from m_content, the size, the theme and the locale, then finds the
// focused day in it again. Callers only store their new value first; nothing is left to do
// afterwards.
void MonthCalendarView::rebuild()
{
    // Starts a fresh span at the current time; the event chips below add their end times to it.
    m_nowSpan = CalendarScheduleStateSpan(m_content.now);
    m_laidOutSize = size();
    invalidatePicture();
    const NolkTheme &t = theme();
    const NolkColors &colors = t.colors();
    const S texts = S::current();
    const MonthFonts fonts(t);
    const QString tag = m_tag.isEmpty() ? calendarCurrentLocaleTag() : m_tag;
    // Anything but Monday (1) becomes Sunday (7), the two week starts the grid knows.
    const int firstWeekday = m_content.firstWeekday == 1 ? 1 : 7;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const qreal g = t.foundation().spaceInlineTight;

    m_weekdays = calendarWeekdayHeaderLabels(tag, firstWeekday);
    m_days = calendarMonthGridDays(m_content.selectedDate, firstWeekday);
    const QList<CalendarMonthCellEntries> entries
        = calendarMonthCellEntries(m_days, m_content.agenda, m_content.summaries);
    const QDate selected = m_content.selectedDate.toLocalTime().date();
    const int shownMonth = selected.month();
    const qint64 nowMs = m_content.now.toMSecsSinceEpoch();

    const qreal headerHeight = std::ceil(QFontMetricsF(fonts.header).height()) + 2 * g;
    // Six equal rows share what the header leaves: a height of 624 with a header of 24 gives rows
    // of 100. A widget lower than its header gets rows of zero height, not negative ones.
    const qreal rowHeight = std::max<qreal>(0, height() - headerHeight) / 6;
    const qreal columnWidth = width() / 7.0;
    const QFontMetricsF lunarMetrics(fonts.lunar);
    const QFontMetricsF chipMetrics(fonts.chip);
    const QFontMetricsF overflowMetrics(fonts.overflow);
    // A text height of 12 gives ceil(14.4) + 2 = 17, and with the gap of 2 the next chip starts 19
    // lower.
    const qreal chipHeight = std::ceil(chipMetrics.height() * 1.2) + 2;

    QList<CalendarPaintedItem *> items;
    QList<Cell> cells;
    cells.reserve(m_days.size());
    for (qsizetype i = 0; i < m_days.size(); ++i) {
        Cell cell;
        cell.day = m_days[i];
        const QDate date = cell.day.date();
        // This counts days in reading order, while visualColumn is the place from the left. In a
        // right-to-left layout column 2 is drawn in place 4.
        const int column = int(i % 7);
        const int visualColumn = rtl ? 6 - column : column;
        cell.rect = QRectF(visualColumn * columnWidth, headerHeight + int(i / 7) * rowHeight, columnWidth, rowHeight);
        cell.entries = entries[i];
        // The month number is enough, since 42 days in a row cannot hold the same month of two
        // years.
        cell.inMonth = date.month() == shownMonth;
        cell.selected = date == selected;
        cell.number = QString::number(date.day());
        const QString dateKey = calendarPickerDateKey(cell.day);
        const QRectF inner = cell.rect.adjusted(g, g, -g, -g);
        // y runs down the cell. paintCells() repeats the steps for the circle and the lunar label,
        // so a change to those belongs in both; chips and the overflow line are painted at the
        // rectangles stored here.
        qreal y = inner.top() + kMonthDayCircle;
        QString lunarFull;
        if (m_content.showLunar) {
            lunarFull = lunarLabelOf(cell.day);
            y += 2;
            // Only the drawn text is cut; the spoken label keeps the full one.
            cell.lunar = lunarMetrics.elidedText(lunarFull, Qt::ElideRight, inner.width());
            y += lunarMetrics.height();
        }

        auto *cellItem = new CalendarPaintedItem;
        cellItem->setObjectName(u"calendar-month-day-"_s + dateKey);
        cellItem->rect = cell.rect;
        // With a summary the count is its own total, not the length of its item list.
        const int count = cell.entries.summary ? cell.entries.summary->totalCount : int(cell.entries.events.size());
        const QDateTime day = cell.day;
        // The label is put together when it is asked for. It captures copies, because the locals
        // of this loop are gone by then, and speaks a negative total as 0.
        cellItem->describe = [tag, day, lunarFull, count] {
            QStringList spoken {formatCalendarAccessibilityDateLabel(tag, day)};
            if (!lunarFull.isEmpty())
                spoken.append(lunarFull);
            spoken.append(S::current().calendarMonthDayEventCount(std::max(0, count)));
            return monthSpoken(tag, spoken);
        };
        cellItem->press = [this, day] { Q_EMIT dateSelected(day); };
        cell.item = cellItem;
        items.append(cellItem);

        y += g;
        const int chips = cell.entries.chipCount();
        for (int c = 0; c < chips; ++c) {
            Chip chip;
            chip.rect = QRectF(inner.left(), y, inner.width(), chipHeight);
            y += chipHeight + 2;
            auto *chipItem = new CalendarPaintedItem;
            chipItem->rect = chip.rect;
            QString title;
            if (cell.entries.summary) {
                // Summary chips have one fixed colouring and no past state, so they add nothing to
                // m_nowSpan. The handler keeps its own copy of the entry for the signal.
                const CalendarMonthDayItem entry = cell.entries.summary->items[c];
                title = entry.title;
                chip.style.background = colors.actionAccentSoft;
                chip.style.foreground = colors.textPrimary;
                chipItem->setObjectName(u"calendar-month-event-"_s + entry.scheduleId);
                // The chip shows an empty title as it is; a screen reader still needs a name.
                chipItem->name = calendarScheduleDisplayTitle(texts, title);
                chipItem->press = [this, day, entry] { Q_EMIT summaryItemOpened(day, entry); };
            } else {
                const CalendarSchedule event = cell.entries.events[c];
                title = calendarScheduleDisplayTitle(texts, event.title);
                const qint64 endMs = event.endTime.toMSecsSinceEpoch();
                // The comparison is strict: an event that ends at 10:00 is not yet past at 10:00
                // sharp.
                const bool isPast = endMs < nowMs;
                // Only its being past shows: its start changes nothing drawn.
                m_nowSpan.add(endMs, endMs);
                chip.style = CalendarEventCardStyle::resolve(colors, texts, false, isPast, event);
                chipItem->setObjectName(u"calendar-month-event-"_s + event.scheduleId);
                chipItem->name = chip.style.semanticLabel(title);
                chipItem->press = [this, event] { Q_EMIT eventOpened(event); };
            }
            // The margin g on each side is the one paintCells() leaves around the title.
            chip.title = chipMetrics.elidedText(title, Qt::ElideRight, std::max<qreal>(0, chip.rect.width() - 2 * g));
            chip.item = chipItem;
            items.append(chipItem);
            cell.chips.append(chip);
        }
        const int hidden = cell.entries.hiddenCount();
        // Five entries with two chips read "+3". A cell without chips gets no such line, though
        // its spoken count still covers the entries. Pressing the line opens the day, whereas
        // pressing the cell around it only selects the day.
        if (hidden > 0 && chips > 0) {
            cell.overflowText = u"+"_s + QString::number(hidden);
            cell.overflowRect = QRectF(cell.rect.left(), y, cell.rect.width(), overflowMetrics.height());
            auto *overflow = new CalendarPaintedItem;
            overflow->setObjectName(u"calendar-month-overflow-"_s + dateKey);
            overflow->rect = cell.overflowRect;
            overflow->name = cell.overflowText;
            overflow->press = [this, day] { Q_EMIT dayOpened(day); };
            items.append(overflow);
        }
        cells.append(std::move(cell));
    }
    // The new cells go in first: setItems() deletes the old items, and its reorder event can lead
    // a screen reader to ask for the focused item, which is read from m_cells.
    m_cells = std::move(cells);
    setItems(std::move(items));

    // The focused day survives a rebuild as long as the new grid holds it, else the selection
    // takes its place. The index is the distance from the first day: in a grid that starts on 26
    // May, 1 June gives 6.
    if (!m_focusDate.isValid() || m_focusDate < m_days.first().date() || m_focusDate > m_days.last().date())
        m_focusDate = selected;
    m_focus = int(m_days.first().date().daysTo(m_focusDate));
    update();
}

QString MonthCalendarView::lunarLabelOf(const QDateTime &day)
{
    const QDate date = day.date();
    auto found = m_lunarLabels.constFind(date);
    if (found != m_lunarLabels.cend())
        return *found;
    // Bounds the cache by emptying it: once it holds 401 labels, the next unknown date clears it
    // and starts over. Kept labels spare a rebuild, such as each step of a resize, from working
    // out the grid's labels again.
    if (m_lunarLabels.size() > 400)
        m_lunarLabels.clear();
    return *m_lunarLabels.insert(date, calendarLunarLabel(day));
}

// Moves the keyboard's day, without a rebuild as long as it stays in the grid. In a grid from 26
// May to 6 July, going up from 28 May gives 21 May and index -5: m_focus then stays as it is and
// the date is emitted instead.
void MonthCalendarView::moveFocus(const QDate &day)
{
    m_focusDate = day;
    const qint64 index = m_days.first().date().daysTo(day);
    if (index < 0 || index >= m_days.size()) {
        // Past the grid: the page shows the month of that day.
        Q_EMIT dateSelected(calendarDayStart(day));
        return;
    }
    m_focus = int(index);
    announceFocus();
}

void MonthCalendarView::keyPressEvent(QKeyEvent *event)
{
    if (m_focus < 0)
        return CalendarPaintedCanvas::keyPressEvent(event);
    const QDate focus = m_focusDate;
    // In a right-to-left layout the next day lies to the left, so Left adds a day there and Right
    // takes one away. Up and Down move by a week in either layout.
    const int forward = layoutDirection() == Qt::RightToLeft ? -1 : 1;
    switch (event->key()) {
    case Qt::Key_Left: moveFocus(focus.addDays(-forward)); break;
    case Qt::Key_Right: moveFocus(focus.addDays(forward)); break;
    case Qt::Key_Up: moveFocus(focus.addDays(-7)); break;
    case Qt::Key_Down: moveFocus(focus.addDays(7)); break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // Sets m_focusDate alone and emits the date; m_focus is worked out again in rebuild().
        // addMonths() falls back to the last day of a shorter month, so 31 March goes to 30 April.
        m_focusDate = focus.addMonths(event->key() == Qt::Key_PageUp ? -1 : 1);
        Q_EMIT dateSelected(calendarDayStart(m_focusDate));
        break;
    case Qt::Key_Home:
        m_focusDate = m_content.now.toLocalTime().date();
        Q_EMIT dateSelected(calendarDayStart(m_focusDate));
        break;
    case Qt::Key_Return:
    // Enter opens the day, while Space only selects it.
    case Qt::Key_Enter: Q_EMIT dayOpened(m_cells[m_focus].day); break;
    case Qt::Key_Space: Q_EMIT dateSelected(m_cells[m_focus].day); break;
    // Returns before accept(), so that a key without a meaning here can still reach the parent.
    default: return CalendarPaintedCanvas::keyPressEvent(event);
    }
    event->accept();
}

void MonthCalendarView::paintEvent(QPaintEvent *event)
{
    const NolkTheme &t = theme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintPicture(painter, event->rect(), [this](QPainter &layer, const QRect &) { paintCells(layer); });
    // Drawn over the picture, so that moving the focus leaves the picture valid. The inset of 1
    // keeps the line, 2 wide, inside the cell.
    if (hasFocus() && m_focus >= 0 && m_focus < m_cells.size()) {
        const qreal radius = t.foundation().shapeDetail;
        painter.setPen(QPen(t.colors().borderFocus, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(m_cells[m_focus].rect.adjusted(1, 1, -1, -1), radius, radius);
    }
}

void MonthCalendarView::paintCells(QPainter &painter) const
{
    const NolkTheme &t = theme();
    const NolkColors &colors = t.colors();
    const MonthFonts fonts(t);
    const qreal g = t.foundation().spaceInlineTight;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    painter.fillRect(rect(), NolkStyleMediaContext::nolkScaffoldCanvasColor(this));

    // The first row starts right below the header, so its top gives the header height without
    // measuring again.
    const qreal headerHeight = m_cells.isEmpty() ? 0 : m_cells.first().rect.top();
    const qreal columnWidth = width() / 7.0;
    painter.setFont(fonts.header);
    painter.setPen(colors.textTertiary);
    for (int c = 0; c < m_weekdays.size(); ++c) {
        const int visual = rtl ? 6 - c : c;
        const QRectF box(visual * columnWidth, 0, columnWidth, headerHeight);
        painter.drawText(box, Qt::AlignCenter,
                         QFontMetricsF(fonts.header).elidedText(m_weekdays[c], Qt::ElideRight, columnWidth));
    }

    const qreal radius = t.foundation().shapeDetail;
    for (const Cell &cell : m_cells) {
        // Clip and opacity belong to one cell and end with restore(). The clip cuts off chips that
        // run past the bottom of a low cell, which would otherwise paint into the next row.
        painter.save();
        painter.setClipRect(cell.rect);
        painter.setOpacity(cell.inMonth ? 1.0 : 0.4);
        const QRectF inner = cell.rect.adjusted(g, g, -g, -g);
        const QRectF circle(cell.rect.center().x() - kMonthDayCircle / 2, inner.top(), kMonthDayCircle,
                            kMonthDayCircle);
        if (cell.selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colors.actionAccent);
            painter.drawEllipse(circle);
        }
        painter.setFont(cell.selected ? fonts.selectedNumber : fonts.number);
        painter.setPen(cell.selected ? colors.textInverse : colors.textPrimary);
        // TextDontClip shows a number in full even where its font is larger than the circle.
        painter.drawText(circle, Qt::AlignCenter | Qt::TextDontClip, cell.number);
        qreal y = circle.bottom();
        if (!cell.lunar.isEmpty()) {
            y += 2;
            painter.setFont(fonts.lunar);
            painter.setPen(colors.textDisabled);
            const qreal h = QFontMetricsF(fonts.lunar).height();
            painter.drawText(QRectF(inner.left(), y, inner.width(), h), Qt::AlignHCenter | Qt::AlignTop, cell.lunar);
        }
        for (const Chip &chip : cell.chips) {
            // The chip's opacity goes into its colours, because setOpacity() would replace the one
            // set for the cell. The two multiply: a chip at 0.5 on a day outside the month ends at
            // 0.5 * 0.4 = 0.2.
            const qreal opacity = chip.style.opacity;
            painter.setPen(Qt::NoPen);
            painter.setBrush(monthInk(chip.style.background, opacity));
            painter.drawRoundedRect(chip.rect, radius, radius);
            QFont font = fonts.chip;
            font.setStrikeOut(chip.style.strikethrough);
            painter.setFont(font);
            painter.setPen(monthInk(chip.style.foreground, opacity));
            // rtl has already chosen the side; AlignAbsolute keeps Qt from swapping it by the
            // layout direction as well.
            painter.drawText(chip.rect.adjusted(g, 0, -g, 0),
                             (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter, chip.title);
        }
        if (!cell.overflowText.isEmpty()) {
            painter.setFont(fonts.overflow);
            painter.setPen(colors.textTertiary);
            // "+4" is a number with its sign: it reads left to right in either direction.
            painter.drawText(cell.overflowRect, Qt::AlignCenter | Qt::TextForceLeftToRight, cell.overflowText);
        }
        painter.restore();
    }
}

// ---- year ----

struct YearCalendarCanvas::Metrics {
    // metrics() replaces these starting values from the theme and the width; dayGap is the one
    // that stays.
    qreal padding = 20;
    qreal gap = 16;
    qreal rowGap = 24;
    qreal miniWidth = 0;
    qreal titleHeight = 0;
    qreal weekdayHeight = 0;
    qreal dayRow = 20;
    qreal dayGap = 2;
    qreal miniHeight = 0;
    QFont title, weekday, day, strongDay;
};

YearCalendarCanvas::YearCalendarCanvas(QWidget *parent)
    : CalendarPaintedCanvas(parent)
{
    m_now = Clock::current().now();
    m_selected = m_now;
    m_year = m_now.date().year();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    rebuild();
}

// Keeps the months when nothing they show has changed. Of the time only the day matters, since it
// marks today: going from 10:00 to 10:01 is merely stored, while passing midnight rebuilds.
void YearCalendarCanvas::setContent(int year, const QDateTime &now, const QDateTime &selectedDate, int firstWeekday,
                                    const CalendarYearBusyMap &busy)
{
    const int weekday = firstWeekday == 1 ? 1 : 7;
    // A view shown again with what it holds keeps its months and their picture.
    if (year == m_year && year == m_focusYear && selectedDate == m_selected && weekday == m_firstWeekday
        && busy == m_busy && now.date() == m_now.date() && now.toLocalTime().date() == m_now.toLocalTime().date()) {
        m_now = now;
        return;
    }
    // m_focusYear is the year m_focus belongs to. In another year the focus goes to the selected
    // month if it lies there, else to January: with 14 August 2025 selected, 2025 gives 8 and 2026
    // gives 1. Within the same year the focus stays where the keys put it.
    const bool newYear = year != m_focusYear;
    m_year = year;
    m_focusYear = year;
    m_now = now;
    m_selected = selectedDate;
    m_firstWeekday = firstWeekday == 1 ? 1 : 7;
    m_busy = busy;
    if (newYear) {
        const QDate local = selectedDate.toLocalTime().date();
        m_focus = local.year() == year ? local.month() : 1;
    }
    rebuild();
}

void YearCalendarCanvas::setLocaleTag(const QString &tag)
{
    if (tag == m_tag)
        return;
    m_tag = tag;
    rebuild();
}

// m_focus counts from 1. value() answers an index outside the list with a default entry, where
// operator[] would need a valid one.
CalendarPaintedItem *YearCalendarCanvas::focusedItem() const
{
    return m_months.value(m_focus - 1).item;
}

// The one source of sizes for a given width: rebuild() places the months by it, paintEvent() draws
// inside them and heightForWidth() adds them up. They agree only while they use the same width and
// theme.
YearCalendarCanvas::Metrics YearCalendarCanvas::metrics(qreal width) const
{
    const NolkTheme &t = theme();
    Metrics m;
    m.padding = t.foundation().spacePageGutter;
    m.gap = t.foundation().spaceGroupDefault;
    m.rowGap = t.foundation().spaceSectionDefault;
    // Four months and three gaps between two paddings: a width of 800 with a padding of 20 and a
    // gap of 16 gives (800 - 40 - 48) / 4 = 178.
    m.miniWidth = std::max<qreal>(0, (width - 2 * m.padding - 3 * m.gap) / 4);
    m.title = monthFont(t.textTheme().titleSmall, 700);
    const NolkTextStyle &label = t.textTheme().labelSmall;
    m.weekday = monthFont(label, 500);
    m.day = monthFont(label, 500);
    m.strongDay = monthFont(label, 600);
    m.titleHeight = std::ceil(QFontMetricsF(m.title).height());
    m.weekdayHeight = std::ceil(QFontMetricsF(m.weekday).height());
    const qreal dayText = std::ceil(QFontMetricsF(m.day).height());
    m.dayRow = std::clamp<qreal>(m.miniWidth / 7, dayText, 28);
    // Six rows are reserved even for a month that needs fewer, so the months are equally high and
    // line up. With a dayRow of 20 the days take 6 * 20 + 5 * 2 = 130.
    m.miniHeight = m.titleHeight + t.foundation().spaceStackRelated + m.weekdayHeight + t.foundation().spaceInlineTight
        + 6 * m.dayRow + 5 * m.dayGap;
    return m;
}

int YearCalendarCanvas::heightForWidth(int width) const
{
    const Metrics m = metrics(width);
    // Three rows of months: a padding of 20, a rowGap of 24 and a miniHeight of 200 give 40 + 600
    // + 48 = 688.
    return int(std::ceil(2 * m.padding + 3 * m.miniHeight + 2 * m.rowGap));
}

QSize YearCalendarCanvas::sizeHint() const
{
    return {800, heightForWidth(800)};
}

bool YearCalendarCanvas::event(QEvent *event)
{
    const QEvent::Type type = event->type();
    if (nolkIsThemeEvent(event) || type == QEvent::LanguageChange || type == QEvent::LocaleChange
        || type == QEvent::LayoutDirectionChange)
        rebuild();
    return CalendarPaintedCanvas::event(event);
}

void YearCalendarCanvas::resizeEvent(QResizeEvent *event)
{
    CalendarPaintedCanvas::resizeEvent(event);
    // The months follow the width only.
    if (width() != m_laidOutWidth)
        rebuild();
}

// Places twelve months in three rows of four and makes one item for each. The days are not items:
// they are worked out while painting, and a press on one chooses its month.
void YearCalendarCanvas::rebuild()
{
    m_laidOutWidth = width();
    invalidatePicture();
    const QString tag = m_tag.isEmpty() ? calendarCurrentLocaleTag() : m_tag;
    const Metrics m = metrics(width());
    m_weekdays = calendarWeekdayHeaderLabels(tag, m_firstWeekday);
    const QDate now = m_now.toLocalTime().date();
    const QDate selected = m_selected.toLocalTime().date();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    QList<MiniMonth> months;
    QList<CalendarPaintedItem *> items;
    for (int month = 1; month <= 12; ++month) {
        MiniMonth mini;
        mini.month = month;
        // July gives column 2 in the second row; in a right-to-left layout that is place 1 from
        // the left.
        const int column = (month - 1) % 4;
        const int visual = rtl ? 3 - column : column;
        mini.rect = QRectF(m.padding + visual * (m.miniWidth + m.gap),
                           m.padding + ((month - 1) / 4) * (m.miniHeight + m.rowGap), m.miniWidth, m.miniHeight);
        mini.title = formatCalendarMonthLabel(tag, month);
        // Today's month and the selected month get the accent, but only when their year is the one
        // shown.
        mini.accentTitle = (now.year() == m_year && now.month() == month)
            || (selected.year() == m_year && selected.month() == month);
        auto *item = new CalendarPaintedItem;
        item->setObjectName(u"calendar-year-month-"_s + QString::number(month));
        item->rect = mini.rect;
        // The spoken label is made from a full date, with the year as it was at this rebuild.
        item->describe = [tag, year = m_year, month] {
            return formatCalendarPeriodLabel(tag, calendarDayStart(QDate(year, month, 1)), false);
        };
        item->press = [this, month] { Q_EMIT monthChosen(month); };
        mini.item = item;
        items.append(item);
        months.append(mini);
    }
    // Stored before setItems() deletes the old items, since focusedItem() reads its pointer from
    // m_months.
    m_months = std::move(months);
    setItems(std::move(items));
    update();
}

void YearCalendarCanvas::keyPressEvent(QKeyEvent *event)
{
    const int forward = layoutDirection() == Qt::RightToLeft ? -1 : 1;
    int next = m_focus;
    switch (event->key()) {
    case Qt::Key_Left: next -= forward; break;
    case Qt::Key_Right: next += forward; break;
    case Qt::Key_Up: next -= 4; break;
    case Qt::Key_Down: next += 4; break;
    case Qt::Key_Home: next = 1; break;
    case Qt::Key_End: next = 12; break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        Q_EMIT monthChosen(m_focus);
        event->accept();
        return;
    default: return CalendarPaintedCanvas::keyPressEvent(event);
    }
    // Accepted even when the focus cannot move, so that the scroll area around the canvas does not
    // act on the same key.
    event->accept();
    // Steps past the year stop at its ends: down from November gives 15 and lands on 12, up from
    // February gives -2 and lands on 1.
    next = std::clamp(next, 1, 12);
    if (next == m_focus)
        return;
    m_focus = next;
    // setWidget() puts the canvas into the viewport, whose parent is the scroll area, hence the
    // two steps up. A canvas used without one just skips the scrolling. Margins of half the size
    // ask for the whole month, not only its centre.
    if (auto *area = qobject_cast<QScrollArea *>(parentWidget() ? parentWidget()->parentWidget() : nullptr)) {
        const QRect r = m_months[m_focus - 1].rect.toAlignedRect();
        area->ensureVisible(r.center().x(), r.center().y(), r.width() / 2, r.height() / 2);
    }
    announceFocus();
}

// Goes down from the title over the weekdays to the days, with the same heights and gaps that
// metrics() adds up to miniHeight; a change to one needs the other.
void YearCalendarCanvas::paintMiniMonth(QPainter &painter, const MiniMonth &mini, const Metrics &m) const
{
    const NolkTheme &t = theme();
    const NolkColors &colors = t.colors();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QDate now = m_now.toLocalTime().date();
    const QDate selected = m_selected.toLocalTime().date();
    const QRectF r = mini.rect;
    painter.setFont(m.title);
    painter.setPen(mini.accentTitle ? colors.actionAccent : colors.textPrimary);
    painter.drawText(QRectF(r.left(), r.top(), r.width(), m.titleHeight),
                     (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter,
                     QFontMetricsF(m.title).elidedText(mini.title, Qt::ElideRight, r.width()));
    const qreal column = r.width() / 7;
    // Column 0 is the first day of the week. In a right-to-left layout it ends at the right edge:
    // with columns of 20 it starts 20 before r.right().
    const auto columnLeft = [&](int c) { return rtl ? r.right() - (c + 1) * column : r.left() + c * column; };
    qreal y = r.top() + m.titleHeight + t.foundation().spaceStackRelated;
    painter.setFont(m.weekday);
    painter.setPen(colors.textTertiary);
    const QFontMetricsF weekdayMetrics(m.weekday);
    for (int c = 0; c < m_weekdays.size(); ++c)
        painter.drawText(QRectF(columnLeft(c), y, column, m.weekdayHeight), Qt::AlignCenter,
                         weekdayMetrics.elidedText(m_weekdays[c], Qt::ElideRight, column));
    y += m.weekdayHeight + t.foundation().spaceInlineTight;
    const QList<QDate> days = calendarMiniMonthDays(m_year, mini.month, m_firstWeekday);
    // Taken from the shorter side of a day's box, so that the circle fits into narrow and low
    // boxes alike.
    const qreal circle = std::min(column, m.dayRow) - 2;
    for (qsizetype i = 0; i < days.size(); ++i) {
        const QDate day = days[i];
        // A slot outside the month draws nothing but keeps its index, so that the days stay under
        // their weekday: i = 9 is column 2 of the second row.
        if (!day.isValid())
            continue;
        const QRectF box(columnLeft(int(i % 7)), y + (i / 7) * (m.dayRow + m.dayGap), column, m.dayRow);
        const QRectF dot(box.center().x() - circle / 2, box.center().y() - circle / 2, circle, circle);
        const bool isSelected = day == selected;
        const bool isToday = day == now;
        QColor ink = colors.textSecondary;
        // The selection wins over today: when both fall on one day, it gets the filled circle and
        // no ring.
        if (isSelected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colors.actionAccent);
            painter.drawEllipse(dot);
            ink = colors.textInverse;
        } else if (isToday) {
            painter.setPen(QPen(colors.actionAccent, 1));
            painter.setBrush(Qt::NoBrush);
            // Moved in by half the line's width, so that the ring is no larger than the filled
            // circle.
            painter.drawEllipse(dot.adjusted(0.5, 0.5, -0.5, -0.5));
            ink = colors.actionAccent;
        }
        painter.setFont(isSelected || isToday ? m.strongDay : m.day);
        painter.setPen(ink);
        painter.drawText(box, Qt::AlignCenter | Qt::TextDontClip, QString::number(day.day()));
    }
}

void YearCalendarCanvas::paintEvent(QPaintEvent *event)
{
    const NolkTheme &t = theme();
    // The months were placed with the same width, because resizeEvent() rebuilds whenever it
    // changes.
    const Metrics m = metrics(width());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintPicture(painter, event->rect(), [&](QPainter &layer, const QRect &area) {
        layer.fillRect(rect(), NolkStyleMediaContext::nolkScaffoldCanvasColor(this));
        for (const MiniMonth &mini : std::as_const(m_months))
            if (mini.rect.intersects(area))
                paintMiniMonth(layer, mini, m);
    });
    if (hasFocus() && m_focus >= 1 && m_focus <= m_months.size()) {
        const MiniMonth &mini = m_months[m_focus - 1];
        painter.setPen(QPen(t.colors().borderFocus, 2));
        painter.setBrush(Qt::NoBrush);
        // Negative, so the frame lies outside the month: a spacing of 4 widens it by 4 on each
        // side, into the space between the months.
        const qreal inset = -t.foundation().spaceInlineTight;
        painter.drawRoundedRect(mini.rect.adjusted(inset, inset, -inset, -inset), t.foundation().shapeDetail,
                                t.foundation().shapeDetail);
    }
}

YearCalendarView::YearCalendarView(QWidget *parent)
    : QScrollArea(parent)
    , m_canvas(new YearCalendarCanvas)
{
    setObjectName(u"calendar-year-grid"_s);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The canvas follows the size of the viewport but does not go below the minimum height that
    // fitCanvas() sets; the difference is what scrolls.
    setWidgetResizable(true);
    // The scroll area takes ownership here, which is why the canvas is created without a parent.
    setWidget(m_canvas);
    // Focus given to the scroll area passes on to the canvas, whose key handler needs it.
    setFocusProxy(m_canvas);
    connect(m_canvas, &YearCalendarCanvas::monthChosen, this, &YearCalendarView::monthChosen);
}

void YearCalendarView::setContent(int year, const QDateTime &now, const QDateTime &selectedDate, int firstWeekday,
                                  const CalendarYearBusyMap &busy)
{
    m_canvas->setContent(year, now, selectedDate, firstWeekday, busy);
}

bool YearCalendarView::event(QEvent *event)
{
    // A theme brings other fonts and spacing, so the months may need another height at the same
    // width.
    if (nolkIsThemeEvent(event))
        fitCanvas();
    return QScrollArea::event(event);
}

void YearCalendarView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    fitCanvas();
}

void YearCalendarView::fitCanvas()
{
    // Uses the width of the viewport and not of the view, since a vertical scroll bar can take
    // part of the latter.
    m_canvas->setMinimumHeight(m_canvas->heightForWidth(viewport()->width()));
}

} // namespace nolk
