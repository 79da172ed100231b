/*
 * Builds and paints the bars and panels around the calendar: a toolbar, a week strip, a year and
 * month picker, and the inspector's header and empty state. Setters store what the owner hands in,
 * then a rebuild or applyTexts pass turns it into labels, keys and states on child widgets that
 * the constructors made once. Presses go out as signals or callbacks and leave the stored date,
 * view and year alone, so the owner has to call the setter again for a choice to show. A language
 * or locale event reruns the same text pass. Colours and sizes come through chromeTheme, which the
 * paint methods ask again at every paint.
 */
#include "app/pages/calendar/month/calendar_overview_chrome.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/calendar/month/calendar_month_layout.h"
#include "app/services/calendar/calendar_date_format.h"
#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_segmented_control.h"
#include "app/widgets/base/nolk_text.h"
#include "runtime/clock/clock.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsEffect>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

const QString kChromeChevronDown = u"assets/icons/nolk/chevron-down.svg"_s;
const QString kChromeNavCalendar = u"assets/icons/nolk/nav-calendar.svg"_s;

// Looks for a theme scope around the widget first, so a themed subtree paints in its own colours,
// and falls back to the light classic theme outside any scope.
const NolkTheme &chromeTheme(const QWidget *widget)
{
    if (const NolkTheme *scoped = NolkThemeScope::of(widget))
        return *scoped;
    // The static pointer keeps the fallback theme alive for the whole run, which is what makes
    // returning a reference to it valid.
    static const std::shared_ptr<const NolkTheme> fallback
        = NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic);
    return *fallback;
}

// Takes the style by value, so weight and height change a copy and the shared text theme stays as
// it is. Without a height the style keeps its own line height.
QFont chromeFont(NolkTextStyle style, int weight, std::optional<qreal> height = std::nullopt)
{
    style.fontWeight = weight;
    if (height)
        style.height = height;
    return style.font();
}

// Both events can change what S::current() and the date formatters return, so the widgets with
// translated text reload it on either one.
bool isChromeTextEvent(const QEvent *event)
{
    return event->type() == QEvent::LanguageChange || event->type() == QEvent::LocaleChange;
}

// An empty tag means "follow the UI locale". It is resolved at each rebuild instead of being
// stored, so a widget without a tag of its own picks up a new UI locale by rebuilding.
QString chromeTag(const QString &tag)
{
    return tag.isEmpty() ? calendarCurrentLocaleTag() : tag;
}

// The button starts with an empty label; the owner's text pass names it through
// labelChromeIconButton, so a constructor that calls this has to end in such a pass.
NolkIconButton *chromeIconButton(const QString &icon, const QString &key, QWidget *parent)
{
    auto *button = new NolkIconButton(icon, QString(), parent);
    button->setObjectName(key);
    button->setSize(NolkControlSize::sm);
    return button;
}

// An icon has no text of its own, so the same label serves both as the spoken name and as the
// tooltip.
void labelChromeIconButton(NolkIconButton *button, const QString &label)
{
    button->setSemanticLabel(label);
    button->setToolTip(label);
}

// Opens its own painter on the widget, so it may only be called from that widget's paintEvent and
// with no other painter active. The line fills the last pixel row: at a height of 56 it covers y
// 55 to 56.
void paintChromeBottomBorder(QWidget *widget)
{
    QPainter painter(widget);
    painter.fillRect(QRectF(0, widget->height() - 1, widget->width(), 1), chromeTheme(widget).colors().borderDefault);
}

// The order here is the order of the segments in the switcher. The table holds getters instead of
// finished strings, so it can be built once and still give labels in the language current at the
// time of the call.
const QList<std::pair<CalendarRangeView, QString (S::*)() const>> &chromeViewLabels()
{
    static const QList<std::pair<CalendarRangeView, QString (S::*)() const>> labels {
        {CalendarRangeView::day, &S::calendarViewDay},
        {CalendarRangeView::week, &S::calendarViewWeek},
        {CalendarRangeView::month, &S::calendarViewMonth},
        {CalendarRangeView::year, &S::calendarViewYear},
    };
    return labels;
}

} // namespace

// ---- toolbar ----

CalendarToolbarTitle::CalendarToolbarTitle(QWidget *parent)
    : NolkPressable(parent)
    , m_label(
          new NolkText(QString(), NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold, this))
    , m_chevron(new NolkIcon(kChromeChevronDown, this))
{
    m_label->setObjectName(u"calendar-title-label"_s);
    m_label->setMaxLines(1);
    m_label->setEllipsis(true);
    // Label and chevron let the mouse through, so a click anywhere on the title reaches the
    // pressable itself instead of stopping at a child.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_chevron->setObjectName(u"calendar-date-picker-arrow-right"_s);
    m_chevron->setColorRole(&NolkColors::textTertiary);
    m_chevron->setIconSize(chromeTheme(this).foundation().iconControl - 2);
    m_chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(this);
    const int g = int(chromeTheme(this).foundation().spaceInlineTight);
    row->setContentsMargins(g * 2, g, g * 2, g);
    row->setSpacing(g);
    row->addWidget(m_label);
    row->addWidget(m_chevron);
    // Maximum makes the size hint the upper limit: the title may shrink but does not grow into the
    // free space of the toolbar, which would widen its hover and press area.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setExpandedState(false);
}

// The visible label may be elided; the semantic label gets the full title. The new text changes
// the size hint, so the surrounding layout is told to ask again.
void CalendarToolbarTitle::setTitle(const QString &title)
{
    m_label->setText(title);
    setSemanticLabel(title);
    updateGeometry();
}

// The open state shows in the chevron's object name as well as in the expanded state, so code that
// finds the chevron by key must expect either name. The icon file stays the same.
void CalendarToolbarTitle::setPickerOpen(bool open)
{
    m_chevron->setObjectName(open ? u"calendar-date-picker-arrow-up"_s : u"calendar-date-picker-arrow-right"_s);
    setExpandedState(open);
}

// Limits the label alone, not the whole control: chevron, spacing and margins come on top.
// Negative widths become 0, as Qt does not accept a negative maximum.
void CalendarToolbarTitle::setMaximumTextWidth(int width)
{
    m_label->setMaximumWidth(std::max(0, width));
}

void CalendarToolbarTitle::paintControl(QPainter &painter, bool hovered, bool pressed)
{
    const NolkTheme &t = chromeTheme(this);
    const qreal radius = t.foundation().shapeControlDefault;
    // Hover and press share one fill; at rest nothing is drawn and the toolbar shows through.
    if (hovered || pressed) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(t.colors().backgroundSubtle);
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
    // Drawn last so that the hover fill cannot cover the ring.
    paintFocusRing(painter, QRectF(rect()), radius);
}

CalendarOverviewToolbar::CalendarOverviewToolbar(QWidget *parent)
    : QWidget(parent)
    , m_title(new CalendarToolbarTitle(this))
    , m_today(new NolkButton(QString(), this))
{
    setObjectName(u"calendar-overview-toolbar"_s);
    const NolkTheme &t = chromeTheme(this);
    setFixedHeight(56);
    m_today->setObjectName(u"calendar-today"_s);
    m_today->setVariant(NolkButtonVariant::ghost);
    m_today->setSize(NolkControlSize::xs);
    m_today->setWeight(NolkTextWeight::semibold);
    m_today->setAccessoryPlacement(NolkButtonAccessoryPlacement::edge);
    m_today->setOnPressed([this] { Q_EMIT todayPressed(); });
    m_title->setOnPressed([this] { Q_EMIT titleTapped(); });

    NolkSegmentedControl<CalendarRangeView>::Params params;
    params.value = m_view;
    // Only the view values go into the options; the control gets their text through labelOf, so
    // labels can be renewed later without rebuilding the options.
    for (const auto &[view, label] : chromeViewLabels())
        params.options.append(view);
    params.labelOf = &CalendarOverviewToolbar::viewLabel;
    // A choice is only reported. m_view changes in setView, once the owner has accepted the new
    // view.
    params.onChanged = [this](const CalendarRangeView &view) { Q_EMIT viewChosen(view); };
    params.size = NolkSegmentedSize::compact;
    m_switcher = new NolkSegmentedControl<CalendarRangeView>(std::move(params), this);
    m_switcher->setObjectName(u"calendar-view-switcher"_s);
    m_switcher->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto *row = new QHBoxLayout(this);
    const int padding = int(t.foundation().spacePageGutter);
    row->setContentsMargins(padding, 0, padding, 0);
    row->setSpacing(0);
    row->addWidget(m_title);
    // The stretch takes the spare width, which keeps the title at the left and pushes the today
    // button and the switcher to the right edge.
    row->addStretch(1);
    row->addWidget(m_today);
    row->addSpacing(int(t.foundation().spaceStackRelated));
    row->addWidget(m_switcher);
    // Has to come after the switcher is created, since applyTexts uses it along with the title and
    // the today button.
    applyTexts();
}

// Looks the view up in the table and calls its getter on the current texts. A view without an
// entry gives an empty string.
QString CalendarOverviewToolbar::viewLabel(CalendarRangeView view)
{
    const S texts = S::current();
    for (const auto &[entry, label] : chromeViewLabels())
        if (entry == view)
            return (texts.*label)();
    return {};
}

void CalendarOverviewToolbar::setView(CalendarRangeView view)
{
    // Kept besides the control's own value because applyTexts sets it again when the language
    // changes.
    m_view = view;
    m_switcher->setValue(view);
}

void CalendarOverviewToolbar::setTitle(const QString &title)
{
    m_title->setTitle(title);
}

void CalendarOverviewToolbar::setPickerOpen(bool open)
{
    m_title->setPickerOpen(open);
}

void CalendarOverviewToolbar::applyTexts()
{
    const S texts = S::current();
    m_today->setLabel(texts.calendarToday());
    m_today->setSemanticLabel(texts.calendarToday());
    m_switcher->setValue(m_view); // relabels the segments
    m_switcher->setAccessibleName(texts.calendarRangeViewA11y());
    fitTitle();
}

// Caps the title text at 45 percent of the window's width, not the toolbar's: a window 1000 wide
// allows 450. Longer titles are elided, which leaves room for the today button and the switcher.
void CalendarOverviewToolbar::fitTitle()
{
    const QWidget *frame = window() ? window() : this;
    m_title->setMaximumTextWidth(int(frame->width() * 0.45));
}

bool CalendarOverviewToolbar::event(QEvent *event)
{
    if (isChromeTextEvent(event))
        applyTexts();
    // During construction the toolbar may not yet sit in its final window, so the width measured
    // then can be wrong; it is measured again when shown.
    if (event->type() == QEvent::Show)
        fitTitle();
    return QWidget::event(event);
}

void CalendarOverviewToolbar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitTitle();
}

// ---- week strip ----

WeekStripDay::WeekStripDay(QWidget *parent)
    : NolkPressable(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Stores one day as the strip worked it out; the cell does not compare dates itself. Weekday width
// and the presence of a lunar line both enter the size hint, hence updateGeometry besides the
// repaint.
void WeekStripDay::setDay(const QDateTime &day, const QString &weekday, const QString &lunar, bool isToday,
                          bool isSelected)
{
    m_day = day;
    m_weekday = weekday;
    m_lunar = lunar;
    m_today = isToday;
    m_selected = isSelected;
    setSelectedState(isSelected);
    updateGeometry();
    update();
}

// Adds up the rows that paintControl stacks, so the two must change together. With a gap of 4 and
// a weekday line of 14, the height is 14 + 4 + 28 plus 8 for the outer gaps, 54; a lunar line of
// 12 adds 4 + 12 and makes it 70.
QSize WeekStripDay::sizeHint() const
{
    const NolkTheme &t = chromeTheme(this);
    const qreal g = t.foundation().spaceInlineTight;
    const QFontMetricsF label(t.textTheme().labelSmall.font());
    qreal height = label.height() + g + 28;
    if (!m_lunar.isEmpty())
        height += g + QFontMetricsF(chromeFont(t.textTheme().labelSmall, 400, 1.1)).height();
    const qreal width = std::max<qreal>(label.horizontalAdvance(m_weekday), 28) + 2 * g;
    return {int(std::ceil(width)), int(std::ceil(height + 2 * g))};
}

// The width may shrink to the 28 of the number's circle, where the weekday and lunar texts are
// elided. The height does not shrink, as the rows would no longer fit.
QSize WeekStripDay::minimumSizeHint() const
{
    return {28, sizeHint().height()};
}

// Paints from top to bottom with y as the running edge: weekday, number in its 28 by 28 square,
// then the lunar label if there is one.
void WeekStripDay::paintControl(QPainter &painter, bool hovered, bool pressed)
{
    const NolkTheme &t = chromeTheme(this);
    const NolkColors &colors = t.colors();
    const qreal g = t.foundation().spaceInlineTight;
    painter.setRenderHint(QPainter::Antialiasing);
    if (hovered || pressed) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.backgroundSubtle);
        painter.drawRoundedRect(QRectF(rect()), t.foundation().shapeDetail, t.foundation().shapeDetail);
    }
    const QFont label = chromeFont(t.textTheme().labelSmall, 500);
    const QFontMetricsF labelMetrics(label);
    qreal y = g;
    painter.setFont(label);
    painter.setPen(m_today ? colors.actionAccent : colors.textTertiary);
    painter.drawText(QRectF(0, y, width(), labelMetrics.height()), Qt::AlignCenter,
                     labelMetrics.elidedText(m_weekday, Qt::ElideRight, width()));
    y += labelMetrics.height() + g;
    const QRectF square(width() / 2.0 - 14, y, 28, 28);
    // Selection wins over today for the number: a selected today gets the canvas colour on the
    // dark circle, while its weekday above keeps the accent colour, since that pen looks at
    // m_today alone.
    QColor ink = m_today ? colors.actionAccent : colors.textSecondary;
    if (m_selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.textPrimary);
        painter.drawEllipse(square);
        ink = colors.backgroundCanvas;
    }
    painter.setFont(chromeFont(t.textTheme().bodySmall, m_selected || m_today ? 600 : 400));
    painter.setPen(ink);
    // TextDontClip keeps digits whole when a large font makes them taller than the square.
    painter.drawText(square, Qt::AlignCenter | Qt::TextDontClip, QString::number(m_day.date().day()));
    // QRectF's bottom is y plus height, without the off-by-one of QRect: a square starting at 22
    // ends at 50, so the lunar row begins exactly one gap below it.
    y = square.bottom();
    if (!m_lunar.isEmpty()) {
        y += g;
        const QFont lunar = chromeFont(t.textTheme().labelSmall, 400, 1.1);
        const QFontMetricsF lunarMetrics(lunar);
        painter.setFont(lunar);
        painter.setPen(colors.textDisabled);
        painter.drawText(QRectF(0, y, width(), lunarMetrics.height()), Qt::AlignCenter,
                         lunarMetrics.elidedText(m_lunar, Qt::ElideRight, width()));
    }
    paintFocusRing(painter, QRectF(rect()), t.foundation().shapeDetail);
}

WeekStrip::WeekStrip(QWidget *parent)
    : QWidget(parent)
    , m_previous(chromeIconButton(NolkIcons::chevronRight, u"calendar-week-previous"_s, this))
    , m_next(chromeIconButton(NolkIcons::chevronRight, u"calendar-week-next"_s, this))
{
    setObjectName(u"calendar-week-strip"_s);
    const NolkTheme &t = chromeTheme(this);
    // Both buttons use the right-pointing chevron; half a turn makes this one point left.
    m_previous->setIconRotation(180);
    m_previous->setOnPressed([this] { Q_EMIT previousWeek(); });
    m_next->setOnPressed([this] { Q_EMIT nextWeek(); });
    auto *row = new QHBoxLayout(this);
    const int g = int(t.foundation().spaceStackRelated);
    // The extra pixel at the bottom is for the border line that paintEvent draws, so the day cells
    // do not cover it.
    row->setContentsMargins(int(t.foundation().spacePageGutter), g, int(t.foundation().spacePageGutter), g + 1);
    row->setSpacing(0);
    row->addWidget(m_previous, 0, Qt::AlignVCenter);
    row->addSpacing(g);
    for (int i = 0; i < 7; ++i) {
        auto *day = new WeekStripDay(this);
        // The date is read from the cell at the time of the press, not captured here, because the
        // seven cells are reused and hold other dates after each change of week.
        day->setOnPressed([this, day] { Q_EMIT dayChosen(day->day()); });
        row->addWidget(day, 1);
        m_days.append(day);
    }
    row->addSpacing(g);
    row->addWidget(m_next, 0, Qt::AlignVCenter);
    // The first rebuild needs a valid selection and a current time, so the strip starts on today
    // until setContent brings the real values.
    m_selected = calendarDayStart(Clock::current().now().date());
    m_now = Clock::current().now();
    rebuild();
}

// Any first weekday other than 1 counts as 7, so a value of 3 starts the week on Sunday. The check
// compares this normalised value, because the stored one is normalised too.
void WeekStrip::setContent(const QDateTime &selectedDate, const QDateTime &now, bool showLunar, int firstWeekday)
{
    // The same week on the same day draws the same strip: its labels are kept.
    const int weekday = firstWeekday == 1 ? 1 : 7;
    // Only the local date of now matters: a step from 09:00 to 09:05 just stores the time, while
    // one from 23:59 to 00:01 rebuilds, since the today mark has to move.
    if (selectedDate == m_selected && showLunar == m_showLunar && weekday == m_firstWeekday
        && now.toLocalTime().date() == m_now.toLocalTime().date()) {
        m_now = now;
        return;
    }
    m_selected = selectedDate;
    m_now = now;
    m_showLunar = showLunar;
    m_firstWeekday = firstWeekday == 1 ? 1 : 7;
    rebuild();
}

void WeekStrip::setLocaleTag(const QString &tag)
{
    if (tag == m_tag)
        return;
    m_tag = tag;
    rebuild();
}

// Refills the seven existing cells from the week around the selection. The button labels are
// renewed here too, which lets a language change use the same path.
void WeekStrip::rebuild()
{
    const S texts = S::current();
    const QString tag = chromeTag(m_tag);
    labelChromeIconButton(m_previous, texts.calendarPreviousWeek());
    labelChromeIconButton(m_next, texts.calendarNextWeek());
    const QList<QDateTime> days = calendarWeekDays(m_selected, m_firstWeekday);
    // Today and the selection are reduced to local dates, so their time of day plays no part in
    // which cell is marked.
    const QDate today = m_now.toLocalTime().date();
    const QDate selected = m_selected.toLocalTime().date();
    // Bounded by both lists, so a week list shorter than the row of cells is not read past its
    // end.
    for (int i = 0; i < m_days.size() && i < days.size(); ++i) {
        const QDateTime &day = days[i];
        const QString lunar = m_showLunar ? calendarLunarLabel(day) : QString();
        WeekStripDay *cell = m_days[i];
        // The key follows the date, not the position: moving to another week renames all the cells
        // it refills, and a search by key has to be done again.
        cell->setObjectName(u"calendar-week-day-"_s + calendarPickerDateKey(day));
        cell->setDay(day, formatCalendarWeekdayShort(tag, day), lunar, day.date() == today, day.date() == selected);
        // The cell shows only a short weekday and a number, so the spoken label carries the full
        // date, followed by the lunar label when it is shown.
        QStringList spoken {formatCalendarAccessibilityDateLabel(tag, day)};
        if (!lunar.isEmpty())
            spoken.append(lunar);
        // Chinese locales join the parts with the full-width comma, others with a comma and a
        // space.
        cell->setSemanticLabel(spoken.join(tag.startsWith(u"zh"_s) ? u"，"_s : u", "_s));
    }
}

bool WeekStrip::event(QEvent *event)
{
    // The texts are reloaded before the base class handles the event; the base call must stay, as
    // it runs Qt's own handling and passes a language change on to the children.
    if (isChromeTextEvent(event))
        rebuild();
    return QWidget::event(event);
}

void WeekStrip::paintEvent(QPaintEvent *)
{
    paintChromeBottomBorder(this);
}

// ---- period picker ----

CalendarPeriodMonthCell::CalendarPeriodMonthCell(int month, QWidget *parent)
    : NolkPressable(parent)
    , m_month(month)
{
    setObjectName(u"calendar-period-month-"_s + QString::number(month));
    // Ignored drops the width hint, so the length of a month name cannot make one column wider
    // than the others; the grid's stretch factors divide the width.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(int(chromeTheme(this).foundation().geometryControlCompact));
}

void CalendarPeriodMonthCell::setContent(const QString &label, bool highlighted)
{
    m_label = label;
    m_highlighted = highlighted;
    setSemanticLabel(label);
    setSelectedState(highlighted);
    update();
}

QSize CalendarPeriodMonthCell::sizeHint() const
{
    return {48, int(chromeTheme(this).foundation().geometryControlCompact)};
}

// A minimum width of 0 lets the fixed-width card decide how narrow a cell gets; paintControl
// elides the label to fit.
QSize CalendarPeriodMonthCell::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

void CalendarPeriodMonthCell::paintControl(QPainter &painter, bool hovered, bool pressed)
{
    const NolkTheme &t = chromeTheme(this);
    const NolkColors &colors = t.colors();
    const qreal radius = t.foundation().shapeContainerCompact;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill = m_highlighted ? colors.actionAccent : colors.backgroundSubtle;
    // Only plain cells react to hover and press; the highlighted month keeps its accent fill,
    // which its inverse text colour relies on.
    if (!m_highlighted && (hovered || pressed))
        fill = colors.borderSubtle;
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    const QFont font = chromeFont(t.textTheme().labelSmall, m_highlighted ? 600 : 400);
    const QFontMetricsF metrics(font);
    const qreal inset = t.foundation().spaceInlineTight;
    painter.setFont(font);
    painter.setPen(m_highlighted ? colors.textInverse : colors.textPrimary);
    // The text keeps an inset on both sides: a cell 60 wide with an inset of 4 leaves 52 for the
    // label. The lower bound of 0 covers cells narrower than the two insets, where the difference
    // would be negative.
    painter.drawText(QRectF(rect()).adjusted(inset, 0, -inset, 0), Qt::AlignCenter,
                     metrics.elidedText(m_label, Qt::ElideRight, std::max<qreal>(0, width() - 2 * inset)));
    paintFocusRing(painter, QRectF(rect()), radius);
}

CalendarPeriodPickerCard::CalendarPeriodPickerCard(QWidget *parent)
    : QWidget(parent)
    , m_previous(chromeIconButton(NolkIcons::back, u"calendar-period-previous-year"_s, this))
    , m_next(chromeIconButton(NolkIcons::chevronRight, u"calendar-period-next-year"_s, this))
    , m_yearLabel(new NolkText(QString(), NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold, this))
{
    setObjectName(u"calendar-period-picker"_s);
    const NolkTheme &t = chromeTheme(this);
    // The width is fixed so that the card does not change size with the length of a year or month
    // label.
    setFixedWidth(int(kCalendarPeriodPickerWidth));
    m_yearLabel->setTextAlign(Qt::AlignCenter);
    m_yearLabel->setMaxLines(1);
    m_yearLabel->setEllipsis(true);
    m_previous->setOnPressed([this] { Q_EMIT previousYear(); });
    m_next->setOnPressed([this] { Q_EMIT nextYear(); });

    auto *column = new QVBoxLayout(this);
    const int padding = int(t.foundation().spaceInsetControl);
    const int g = int(t.foundation().spaceInlineTight);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(int(t.foundation().spaceStackRelated));
    auto *header = new QHBoxLayout;
    header->setSpacing(0);
    header->addWidget(m_previous);
    header->addWidget(m_yearLabel, 1);
    header->addWidget(m_next);
    column->addLayout(header);
    auto *grid = new QGridLayout;
    grid->setSpacing(g);
    for (int month = 1; month <= 12; ++month) {
        auto *cell = new CalendarPeriodMonthCell(month, this);
        // The month is captured by value, as each cell stands for the same month for good; only
        // its label and highlight change.
        cell->setOnPressed([this, month] { Q_EMIT monthChosen(month); });
        // Three months to a row: May gives row 4 / 3 = 1 and column 4 % 3 = 1, December row 3 and
        // column 2.
        grid->addWidget(cell, (month - 1) / 3, (month - 1) % 3);
        m_months.append(cell);
    }
    // Equal stretch is what gives the three columns the same width, since the cells offer no width
    // hint of their own.
    for (int c = 0; c < 3; ++c)
        grid->setColumnStretch(c, 1);
    column->addLayout(grid);

    // The effect works from what the card paints, so the shadow follows the rounded corners.
    // setGraphicsEffect takes ownership, and a widget holds one effect at a time: setting another
    // would delete this one.
    auto *shadow = new QGraphicsDropShadowEffect(this);
    QColor ink = t.colors().textPrimary;
    ink.setAlphaF(0.16);
    shadow->setColor(ink);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 6);
    setGraphicsEffect(shadow);
    rebuild();
}

void CalendarPeriodPickerCard::setContent(int year, int month)
{
    m_year = year;
    // Clamping keeps exactly one of the twelve cells highlighted: 0 highlights January and 13
    // December. The year is not carried over in either case.
    m_month = std::clamp(month, 1, 12);
    rebuild();
}

void CalendarPeriodPickerCard::setLocaleTag(const QString &tag)
{
    m_tag = tag;
    rebuild();
}

// Goes over all twelve cells even when only the year has changed, which also clears the highlight
// of the month chosen before.
void CalendarPeriodPickerCard::rebuild()
{
    const S texts = S::current();
    const QString tag = chromeTag(m_tag);
    labelChromeIconButton(m_previous, texts.calendarPreviousYear());
    labelChromeIconButton(m_next, texts.calendarNextYear());
    m_yearLabel->setText(formatCalendarYearLabel(tag, m_year));
    for (CalendarPeriodMonthCell *cell : std::as_const(m_months))
        cell->setContent(formatCalendarMonthLabel(tag, cell->month()), cell->month() == m_month);
}

bool CalendarPeriodPickerCard::event(QEvent *event)
{
    if (isChromeTextEvent(event))
        rebuild();
    return QWidget::event(event);
}

// Fills only the rounded shape; the corners outside it stay unpainted.
void CalendarPeriodPickerCard::paintEvent(QPaintEvent *)
{
    const NolkTheme &t = chromeTheme(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(t.colors().backgroundSurface);
    const qreal radius = t.foundation().shapeContainerCard;
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

// ---- inspector ----

CalendarInspectorChrome::CalendarInspectorChrome(QWidget *parent)
    : QWidget(parent)
    , m_title(new NolkText(QString(), NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold, this))
    , m_submit(new NolkButton(QString(), this))
    , m_edit(new NolkButton(QString(), this))
    , m_close(chromeIconButton(NolkIcons::close, u"calendar-entry-close"_s, this))
{
    setObjectName(u"calendar-inspector-chrome"_s);
    const NolkTheme &t = chromeTheme(this);
    setFixedHeight(56);
    m_title->setMaxLines(1);
    m_title->setEllipsis(true);
    // With its width hint ignored and the only stretch in the row, the title takes what the
    // buttons leave and is elided there, so a long title cannot push them out.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_submit->setObjectName(u"calendar-entry-submit"_s);
    m_edit->setObjectName(u"calendar-entry-edit"_s);
    // Both actions start hidden and appear only through setShowEdit and setShowSubmit, so an
    // inspector that offers neither has just the title and the close button.
    for (NolkButton *button : {m_submit, m_edit}) {
        button->setVariant(NolkButtonVariant::ghost);
        button->setSize(NolkControlSize::xs);
        button->setWeight(NolkTextWeight::semibold);
        button->hide();
    }
    auto *row = new QHBoxLayout(this);
    const int padding = int(t.foundation().spacePageGutter);
    // The one pixel at the bottom leaves room for the border line.
    row->setContentsMargins(padding, 0, padding, 1);
    row->setSpacing(int(t.foundation().spaceStackRelated));
    row->addWidget(m_title, 1);
    row->addWidget(m_submit);
    row->addWidget(m_edit);
    row->addWidget(m_close);
    applyTexts();
}

void CalendarInspectorChrome::setTitle(const QString &title)
{
    m_title->setText(title);
}

void CalendarInspectorChrome::setShowEdit(bool show)
{
    m_edit->setVisible(show);
}

void CalendarInspectorChrome::setShowSubmit(bool show)
{
    m_submit->setVisible(show);
}

// No value brings back the translated save label. An empty string counts as a value and gives an
// empty label.
void CalendarInspectorChrome::setSubmitLabel(const std::optional<QString> &label)
{
    m_submitLabel = label;
    applyTexts();
}

// This header reports through callbacks handed straight to its buttons, where the toolbar, strip
// and picker emit signals. What a callback captures must live as long as the button can be
// pressed.
void CalendarInspectorChrome::setOnEdit(std::function<void()> onEdit)
{
    m_edit->setOnPressed(std::move(onEdit));
}

void CalendarInspectorChrome::setOnSubmit(std::function<void()> onSubmit)
{
    m_submit->setOnPressed(std::move(onSubmit));
}

void CalendarInspectorChrome::setOnClose(std::function<void()> onClose)
{
    m_close->setOnPressed(std::move(onClose));
}

void CalendarInspectorChrome::applyTexts()
{
    const S texts = S::current();
    // Resolved at each pass, so the default label follows the language, while a label set by the
    // owner stays as given until the owner sets a new one.
    const QString submit = m_submitLabel.value_or(texts.calendarSave());
    m_submit->setLabel(submit);
    m_submit->setSemanticLabel(submit);
    m_edit->setLabel(texts.calendarEdit());
    m_edit->setSemanticLabel(texts.calendarEdit());
    labelChromeIconButton(m_close, texts.calendarClose());
}

bool CalendarInspectorChrome::event(QEvent *event)
{
    if (isChromeTextEvent(event))
        applyTexts();
    return QWidget::event(event);
}

void CalendarInspectorChrome::paintEvent(QPaintEvent *)
{
    paintChromeBottomBorder(this);
}

CalendarInspectorEmptyState::CalendarInspectorEmptyState(QWidget *parent)
    : QWidget(parent)
    , m_title(
          new NolkText(QString(), NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold, this))
    , m_message(
          new NolkText(QString(), NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular, this))
{
    setObjectName(u"calendar-inspector-empty"_s);
    const NolkTheme &t = chromeTheme(this);
    auto *icon = new NolkIcon(kChromeNavCalendar, this);
    icon->setIconSize(t.foundation().iconProminent * 2);
    icon->setColorRole(&NolkColors::textTertiary);
    for (NolkText *text : {m_title, m_message})
        text->setTextAlign(Qt::AlignCenter);
    auto *column = new QVBoxLayout(this);
    const int padding = int(t.foundation().spaceSectionSpacious);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(0);
    // Equal stretches here and at the end of the column keep icon, title and message together in
    // the vertical middle at any height.
    column->addStretch(1);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(int(t.foundation().spaceGroupDefault));
    column->addWidget(m_title);
    column->addSpacing(int(t.foundation().spaceStackRelated));
    column->addWidget(m_message);
    column->addStretch(1);
    applyTexts();
}

// Both texts are fixed translations without any data from the calendar, so only construction and a
// language or locale event need to run this.
void CalendarInspectorEmptyState::applyTexts()
{
    const S texts = S::current();
    m_title->setText(texts.calendarEmptyDetailTitle());
    m_message->setText(texts.calendarEmptyDetailMessage());
}

bool CalendarInspectorEmptyState::event(QEvent *event)
{
    if (isChromeTextEvent(event))
        applyTexts();
    return QWidget::event(event);
}

} // namespace nolk
