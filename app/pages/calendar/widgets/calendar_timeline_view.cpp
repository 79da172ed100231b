/*
 * Draws schedules as cards on a day or multi-day timeline and opens one on a click, a key or an
 * accessibility press. CalendarDailyAgenda and MultiDayCalendar read the clock and pass days and
 * schedules to a grid and an all-day strip, whose rebuild() makes the cards and hands them to
 * setCards() of their common base, CalendarCardCanvas. The base paints grid and cards through a
 * kept picture, so a change to what they show must invalidate m_layer; the focus ring and the
 * current-time line are drawn over it. Shaped text is cached under the addresses of the fonts in
 * Fonts, so those caches and the fonts must be dropped together. An opened card travels back up as
 * openSchedule.
 */
#include "app/pages/calendar/widgets/calendar_timeline_view.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/design_style/nolk_font_fallbacks.h"
#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_context.h"
#include "app/utils/display_helpers.h"
#include "app/widgets/base/painted_item_accessible.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"

#include <QtCore/QHash>
#include <QtGui/QAccessible>
#include <QtGui/QFontMetricsF>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QResizeEvent>
#include <QtGui/QStaticText>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <array>
#include <functional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {

namespace {

// Takes the style by value and overrides a copy. Without a size the style keeps its own; the
// weight is always replaced, and `mono` replaces the family together with its fallbacks, so that
// no fallback of the proportional face stays behind.
QFont styledFont(NolkTextStyle style, std::optional<qreal> size, int weight, bool mono = false)
{
    if (size)
        style.fontSize = size;
    style.fontWeight = weight;
    if (mono) {
        style.fontFamily = u"JetBrains Mono"_s;
        style.fontFamilyFallback = NolkFontFallbacks::mono();
    }
    return style.font();
}

// Replaces the alpha rather than scaling it: a caller that wants to fade a colour multiplies by
// the colour's own alpha first.
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// The card's outline: a rounded rectangle, with plain corners on the side where the schedule runs
// on into the day before or after. United into one path, it is filled once, so a translucent card
// shows no darker overlap.
QPainterPath cardShape(const CalendarTimelineCard &card)
{
    QPainterPath path;
    path.addRoundedRect(card.rect, card.radius, card.radius);
    if (card.squareTop) {
        QPainterPath top;
        // Half the height is enough to cover both upper corners, as Qt limits a corner's radius to
        // half the side. A card 40 px high gets a plain rectangle over its top 20 px.
        top.addRect(QRectF(card.rect.topLeft(), QSizeF(card.rect.width(), card.rect.height() / 2)));
        path = path.united(top);
    }
    if (card.squareBottom) {
        QPainterPath bottom;
        bottom.addRect(QRectF(card.rect.left(), card.rect.center().y(), card.rect.width(), card.rect.height() / 2));
        path = path.united(bottom);
    }
    return path;
}

// 45° stripes 8 px apart that also cover both corners.
void paintUnansweredStripes(QPainter &painter, const QRectF &area, const QColor &accent)
{
    painter.save();
    // The accent comes with the card's opacity already in its alpha, and the stripes take 12
    // percent of that: an accent at 0.5 is drawn at 0.06.
    painter.setPen(QPen(withAlpha(accent, accent.alphaF() * 0.12), 4));
    const qreal w = area.width();
    const qreal h = area.height();
    // A line moves as far right as it goes down, so the first starts `h` left of the area to end
    // in its bottom left corner. With w 100 and h 40 the starts run from -40 to 136 in steps of 8.
    // The lines overrun both sides, so the caller must have set a clip.
    for (qreal x = -h; x < w + h; x += 8)
        painter.drawLine(QPointF(area.left() + x, area.top()), QPointF(area.left() + x + h, area.bottom()));
    painter.restore();
}

// Dashes and gaps of `dash` px at the height `y`, the first dash at `left`;
// one line with a dash pattern costs far less than a line per dash.
void paintDashedLine(QPainter &painter, qreal left, qreal right, qreal y, qreal dash)
{
    QPen pen = painter.pen();
    // The grid's pen comes with square caps, which would lengthen every dash by half the pen's
    // width at both ends and eat into the gaps.
    pen.setCapStyle(Qt::FlatCap);
    // Qt counts a dash pattern in pen widths, so `dash` is a length in pixels only with a pen 1 px
    // wide, as the grid sets. The lower limit keeps a spacing of 0 from giving a pattern of zero
    // lengths.
    pen.setDashPattern({std::max<qreal>(1, dash), std::max<qreal>(1, dash)});
    painter.save();
    painter.setPen(pen);
    painter.drawLine(QPointF(left, y), QPointF(right, y));
    painter.restore();
}

// The nearest scroll area above the widget, or null. In the week view scroll areas are nested: the
// grid finds the vertical one around it, the strip the horizontal one.
QScrollArea *enclosingScrollArea(QWidget *widget)
{
    for (QWidget *w = widget->parentWidget(); w; w = w->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(w))
            return area;
    return nullptr;
}

// Tells the painted-item accessibility code how to find and press the cards of a canvas. A press
// emits the same openSchedule as a click or the Enter key, so the receivers need not tell them
// apart.
struct CalendarCardTraits {
    using Canvas = CalendarCardCanvas;
    using Item = CalendarTimelineCard;
    static QList<Item *> items(const Canvas &canvas) { return canvas.cards(); }
    static Item *itemAt(const Canvas &canvas, QPoint at) { return canvas.cardAt(at); }
    // value() gives a null pointer for an index outside the list, so a canvas without a current
    // card needs no test of its own here.
    static Item *current(const Canvas &canvas) { return canvas.cards().value(canvas.currentCardIndex()); }
    static bool focusable(const Canvas &, const Item &) { return true; }
    static QAccessible::Role role(const Item &) { return QAccessible::Button; }
    static void press(Canvas &canvas, Item &card) { Q_EMIT canvas.openSchedule(card.schedule); }
};

// How much of the characters' summed advances a shaped line is at least:
// kerning and ligatures narrow a line by less than a tenth.
constexpr qreal kSurelyWiderEstimate = 0.9;

// With `midnightAs24`, a segment that runs on past its day ends in the label of hour 24, the one
// on the grid's last line, instead of the time of segment.end. The day view asks for this, the
// week view does not.
QString cardTimeRange(const CalendarScheduleDaySegment &segment, bool midnightAs24)
{
    const QString end
        = midnightAs24 && segment.endsAfterDay ? calendarTimelineHourLabel(24) : calendarTimelineTimeText(segment.end);
    return calendarTimelineTimeText(segment.start) + u"–"_s + end;
}

} // namespace

// Tells whether the lines laid out for `other` can serve this card. It must compare every card
// field that layOutCardTexts() reads: one added there and not here would leave old text on the
// card after a reload. The radius and the square corners change no text and are left out. Both
// rects must be in the same coordinates, so setCards() mirrors the new ones before it asks.
bool CalendarTimelineCard::laysOutLike(const CalendarTimelineCard &other) const
{
    return rect == other.rect && style == other.style && title == other.title && timeText == other.timeText
        && locationText == other.locationText && attendeesText == other.attendeesText && remark == other.remark
        && layout == other.layout && paddingH == other.paddingH && paddingV == other.paddingV
        && isCurrent == other.isCurrent && compact == other.compact && showStatus == other.showStatus
        && chip == other.chip;
}

// The title, followed by the time when the card has one, and then worded by the style. The chips
// of the all-day strip set no time text, so theirs starts from the title alone.
QString CalendarTimelineCard::accessibleName() const
{
    const QString withTime = timeText.isEmpty() ? title : title + u"，"_s + timeText;
    return style.semanticLabel(withTime);
}

CalendarCardCanvas::CalendarCardCanvas(QWidget *parent)
    : QWidget(parent)
{
    // A static in a function is initialised once per process, so the first canvas registers the
    // factory and the later ones skip it.
    static const bool installed = [] {
        QAccessible::installFactory(&paintedItemAccessibleFactory<CalendarCardTraits>);
        return true;
    }();
    (void)installed;
    setFocusPolicy(Qt::StrongFocus);
    // The canvas leaves gaps between its cards and may draw translucent ones, so Qt must go on
    // painting what lies behind before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// The theme in whose scope the widget stands, or else a light classic one that the static pointer
// keeps alive. Callers use the address as well: fonts() and the paint layer take a different
// address as a different theme.
const NolkTheme &CalendarCardCanvas::theme() const
{
    if (const NolkTheme *scoped = NolkThemeScope::of(this))
        return *scoped;
    static const std::shared_ptr<const NolkTheme> fallback
        = NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic);
    return *fallback;
}

// Mirrors a box within the canvas under right to left: in a width of 400, a box from 10 to 110
// moves to 290 to 390. A second call undoes the first, so a card's rect may pass through here once
// per placing. The result holds for the present width only.
QRectF CalendarCardCanvas::visualRect(const QRectF &box) const
{
    if (layoutDirection() != Qt::RightToLeft)
        return box;
    return QRectF(width() - box.right(), box.top(), box.width(), box.height());
}

// Becomes the owner of `cards` and destroys those shown before, so no pointer to an old card may
// be used afterwards. The new rects must come in left-to-right coordinates. The current card is
// found again by its object name, which is why the names made in rebuild() must stay the same from
// one load to the next.
void CalendarCardCanvas::setCards(QList<CalendarTimelineCard *> cards)
{
    // Cards are laid out from the left and mirrored here, so hit tests,
    // focus and accessibility all read the shown place.
    for (CalendarTimelineCard *card : cards)
        card->rect = visualRect(card->rect);
    const QString currentId = m_current >= 0 ? m_cards[m_current]->objectName() : QString();
    // A card laid out as before keeps the lines already shaped for it: a
    // reload that repeats the shown agenda shapes no text again.
    QHash<QString, CalendarTimelineCard *> previous;
    previous.reserve(m_cards.size());
    // Only lines shaped with the present set of fonts are offered for reuse. Where two cards share
    // a name, the later one takes the place in the table.
    for (CalendarTimelineCard *card : std::as_const(m_cards))
        if (!card->texts.isEmpty() && card->textsGeneration == m_fontsGeneration)
            previous.insert(card->objectName(), card);
    if (!previous.isEmpty()) {
        for (CalendarTimelineCard *card : cards) {
            CalendarTimelineCard *before = previous.value(card->objectName());
            // Two new cards may carry the same name, as the chips of one schedule on several days
            // of the week strip do. The lines can be given away once, so the second one finds
            // `before` empty and shapes its own.
            if (before && !before->texts.isEmpty() && card->laysOutLike(*before)) {
                card->texts = std::move(before->texts);
                card->textsGeneration = m_fontsGeneration;
                before->texts.clear();
            }
        }
    }
    // The old cards may go only now: their names and their lines were read above.
    qDeleteAll(m_cards);
    m_cards = std::move(cards);
    m_layer.invalidate();
    // The lines shaped for the cards before serve these; older ones go.
    m_shapedBefore = std::move(m_shaped);
    // A list or table that was moved from is only promised to be valid, not empty, so it is
    // cleared before it is filled again.
    m_shaped.clear();
    for (CalendarTimelineCard *card : m_cards)
        card->setParent(this);
    m_current = -1;
    // Without cards there is nothing for Tab to stop at.
    setFocusPolicy(m_cards.isEmpty() ? Qt::ClickFocus : Qt::StrongFocus);
    // Skipped when there was no current card. When the card is gone from the new list, m_current
    // stays -1 and no ring is drawn; among equal names the last one wins.
    for (qsizetype i = 0; i < m_cards.size() && !currentId.isEmpty(); ++i)
        if (m_cards[i]->objectName() == currentId)
            m_current = int(i);
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&event);
    }
    update();
}

// True for a canvas on a hidden page of a window that is itself shown. Before the window's first
// show the answer is false, so that the cards are laid out at once and are ready for the first
// frame.
bool CalendarCardCanvas::isOutOfSight() const
{
    return !isVisible() && window()->isVisible();
}

// For a caller that has changed the rects of the present cards in place. The lines depend on the
// card's width for elision and on its edge for mirroring, so they are dropped, but the shaped
// strings survive one round in m_shapedBefore: a string used again is taken from there, one unused
// until the next call goes.
void CalendarCardCanvas::cardsMoved()
{
    for (CalendarTimelineCard *card : std::as_const(m_cards))
        card->texts.clear();
    m_layer.invalidate();
    m_shapedBefore = std::move(m_shaped);
    m_shaped.clear();
    update();
}

void CalendarCardCanvas::setCurrentCardIndex(int index)
{
    moveCurrent(index, true);
}

// Makes a card current, scrolls to it when asked, and announces it. It can't clear the current
// card, as -1 is raised to 0. With `reveal` false the view stays where it is, which focus arriving
// relies on.
void CalendarCardCanvas::moveCurrent(int index, bool reveal)
{
    if (m_cards.isEmpty())
        return;
    // Callers may step past the ends: with five cards, Down on the last asks for 5, gets 4, and
    // returns below as nothing changed.
    index = std::clamp(index, 0, int(m_cards.size()) - 1);
    if (index == m_current)
        return;
    m_current = index;
    QScrollArea *area = reveal ? enclosingScrollArea(this) : nullptr;
    if (area) {
        const QRect r = m_cards[index]->rect.toAlignedRect();
        // ensureVisible() takes a point and the margins to keep round it. A card 60 px high asks
        // for 38 px on either side of its centre and is shown whole; one of 600 px would ask for
        // 308 and gets 200, so its middle comes into sight.
        area->ensureVisible(r.center().x(), r.center().y(), r.width() / 2 + 8, std::min(r.height() / 2 + 8, 200));
    }
    announceCurrent();
    update();
}

// The first or last card, in list order, that touches the part of the canvas in sight. With none
// in sight it falls back to the first or last of the list. On an empty list the result is no valid
// index, so callers check for cards first.
int CalendarCardCanvas::visibleCard(bool first) const
{
    const QRect visible = visibleRegion().boundingRect();
    int found = first ? 0 : int(m_cards.size()) - 1;
    for (qsizetype i = 0; i < m_cards.size(); ++i) {
        if (!m_cards[i]->rect.intersects(visible))
            continue;
        found = int(i);
        if (first)
            break;
    }
    return found;
}

// Searched from the back, as later cards are painted over earlier ones and the one on top should
// take the click. QRectF::contains() accepts a box of negative width, so the width is tested too:
// a card too narrow to be painted can't be hit.
CalendarTimelineCard *CalendarCardCanvas::cardAt(const QPointF &point) const
{
    for (auto it = m_cards.crbegin(); it != m_cards.crend(); ++it)
        if ((*it)->rect.contains(point) && (*it)->rect.width() > 0)
            return *it;
    return nullptr;
}

// Sends the focus to the card rather than the canvas, so that a screen reader reads the card's
// name. Silent while the canvas lacks the focus, so a current card set from code does not draw the
// reader away.
void CalendarCardCanvas::announceCurrent()
{
    if (!hasFocus() || m_current < 0 || !QAccessible::isActive())
        return;
    QAccessibleEvent event(m_cards[m_current], QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

// The card fonts of one theme, kept from paint to paint: a font made anew
// looks its face up again, and so does a copy changed in one property.
struct CalendarCardCanvas::Fonts {
    explicit Fonts(const NolkTheme &t)
    {
        const NolkTextStyle &small = t.textTheme().bodySmall;
        const NolkTextStyle &label = t.textTheme().labelSmall;
        // A theme may leave this size open; 10 is used then.
        const qreal micro = t.typeScale().supportingMicro.fontSize.value_or(10);
        chipTitle = styledFont(label, std::nullopt, 500);
        compactTitle = styledFont(small, 7.5, 600);
        title = styledFont(small, std::nullopt, 600);
        status = styledFont(label, micro, 500);
        compactMeta = styledFont(label, 6.5, 400, true);
        meta = styledFont(label, micro, 400);
        compactAttendees = styledFont(label, 6.5, 400);
        compactRemark = styledFont(label, 6.5, 500);
        remark = styledFont(label, std::nullopt, 500);
        // Whether a title is struck out is for the card's state to say, so a strike-out that came
        // with the theme's style is cleared here and set again only in the struck copies.
        for (QFont *font : {&chipTitle, &compactTitle, &title})
            font->setStrikeOut(false);
        chipTitleStruck = struck(chipTitle);
        compactTitleStruck = struck(compactTitle);
        titleStruck = struck(title);
        hourLabel = monoLabel(label, 8);
        compactHourLabel = monoLabel(label, 7.5);
        NolkTextStyle allDay = label;
        allDay.fontSize = t.typeScale().supportingMicro.fontSize;
        allDayLabel = allDay.font();
    }
    // The hour labels' and the current time's face.
    static QFont monoLabel(NolkTextStyle style, qreal size)
    {
        style.fontFamily = u"JetBrains Mono"_s;
        style.fontFamilyFallback = NolkFontFallbacks::mono();
        style.fontSize = size;
        return style.font();
    }
    static QFont struck(QFont font)
    {
        font.setStrikeOut(true);
        return font;
    }
    // Every font of the set, in the order that prepareFont() counts them. The number of entries
    // must match kCanvasFonts: with fewer, the rest of the array would be null pointers, which
    // loadFaces() follows.
    std::array<const QFont *, kCanvasFonts> all() const
    {
        return {&chipTitle,        &compactTitle,     &title,      &status,          &compactMeta,        &meta,
                &compactAttendees, &compactRemark,    &remark,     &chipTitleStruck, &compactTitleStruck, &titleStruck,
                &hourLabel,        &compactHourLabel, &allDayLabel};
    }
    // Returns a reference to the member and not a copy, because the address of the font is part of
    // the key under which its shaped text is cached.
    const QFont &titleFor(const CalendarTimelineCard &card) const
    {
        const bool strike = card.style.strikethrough;
        if (card.chip)
            return strike ? chipTitleStruck : chipTitle;
        if (card.compact)
            return strike ? compactTitleStruck : compactTitle;
        return strike ? titleStruck : title;
    }
    QFont chipTitle, compactTitle, title, status, compactMeta, meta, compactAttendees, compactRemark, remark;
    QFont chipTitleStruck, compactTitleStruck, titleStruck;
    QFont hourLabel, compactHourLabel, allDayLabel;
};

// Defined here because m_fonts deletes a Fonts, a type that is complete only in this source.
CalendarCardCanvas::~CalendarCardCanvas() = default;

// Makes the fonts on first use, after event() has reset them, or when the theme is another object.
// Raising m_fontsGeneration marks the lines of every card as out of date; paintCard() compares the
// two numbers. A reference from an earlier call is dead once the fonts are made anew.
const CalendarCardCanvas::Fonts &CalendarCardCanvas::fonts() const
{
    const NolkTheme &t = theme();
    if (!m_fonts || m_fontsTheme != &t) {
        m_fonts = std::make_unique<const Fonts>(t);
        m_fontsTheme = &t;
        ++m_fontsGeneration;
        // These caches are keyed by font addresses, and the new set may lie where the old one did:
        // an entry left here could be taken for text in the new font.
        m_shaped.clear();
        m_shapedBefore.clear();
        m_charAdvances.clear();
    }
    return *m_fonts;
}

namespace {

// Digits, letters, the signs of a time range and the words of the language
// the cards show: the characters of most of what a card says.
QString canvasSampleText()
{
    const S texts = S::current();
    return u"0123456789:–· abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ "_s + texts.calendarAllDay()
        + texts.calendarStatusCancelled() + texts.calendarEventDeclined() + texts.calendarEventUnanswered()
        + texts.calendarEventAccepted();
}

} // namespace

void CalendarCardCanvas::loadFaces() const
{
    // Each distinct character of the sample measured alone: its face, or the
    // first fallback that has it, is loaded, without shaping a line. Faces
    // already loaded cost a look-up.
    QString characters;
    // Half of a surrogate pair is no character by itself and can't be measured alone. A repeated
    // character would only look up a face already loaded.
    for (const QChar c : canvasSampleText())
        if (!c.isSurrogate() && !characters.contains(c))
            characters.append(c);
    for (const QFont *font : fonts().all()) {
        const QFontMetricsF metrics(*font, this);
        for (const QChar c : std::as_const(characters))
            (void)metrics.horizontalAdvance(c);
    }
}

// `index` must lie from 0 to kCanvasFonts - 1, as at() throws for anything else. One call handles
// one font, so the work can be spread over several calls.
void CalendarCardCanvas::prepareFont(int index) const
{
    // The sample drawn once where the cards are drawn: its faces, fallbacks
    // included, are loaded and its glyphs rendered, which is most of what a
    // first paint spends on text it has never drawn.
    const QString sample = canvasSampleText();
    const QFont &font = *fonts().all().at(size_t(index));
    const QFontMetricsF metrics(font);
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels, so a sample 600 px long at a ratio of 2 gets 1200 columns. At least
    // one pixel each way, because a painter can't open a null image.
    QImage scratch((QSizeF(metrics.horizontalAdvance(sample), metrics.height()) * ratio).toSize().expandedTo({1, 1}),
                   QImage::Format_ARGB32_Premultiplied);
    scratch.setDevicePixelRatio(ratio);
    // An image has its own resolution, and a font sized in points takes its pixel size from it.
    // Given the widget's, the glyphs come out in the size the cards will ask for: 96 dots per inch
    // divided by 0.0254 is 3780 per metre.
    scratch.setDotsPerMeterX(qRound(logicalDpiX() / 0.0254));
    scratch.setDotsPerMeterY(qRound(logicalDpiY() / 0.0254));
    QPainter painter(&scratch);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font);
    painter.drawStaticText(QPointF(0, 0), QStaticText(sample));
}

void CalendarCardCanvas::preparePicture(const QSize &size)
{
    m_layer.reserve(size, devicePixelRatioF());
}

bool CalendarCardCanvas::event(QEvent *event)
{
    const QEvent::Type type = event->type();
    // The theme or font may change while the theme's address stays, so the fonts are dropped
    // rather than compared. Their return raises the generation, which also throws out the cards'
    // lines: those hold the old colours and, after a change of direction, the old mirrored places.
    if (nolkIsThemeEvent(event) || type == QEvent::FontChange || type == QEvent::LayoutDirectionChange) {
        m_fonts.reset();
        m_layer.invalidate();
    }
    // Words that paintUnderCards() draws itself, such as the strip's all-day label, are part of
    // the picture and no card's text, so the picture has to go even where no card changed.
    if (type == QEvent::LanguageChange || type == QEvent::LocaleChange)
        m_layer.invalidate();
    return QWidget::event(event);
}

// Paints one card in a fixed order: fill and border, stripes, then text under a clip to the card's
// box. The first paint also lays out the card's lines and keeps them, although the card is const
// here. Cards without width or height are skipped, so the steps below can count on a real box.
void CalendarCardCanvas::paintCard(QPainter &painter, const CalendarTimelineCard &card, const Fonts &fonts) const
{
    if (card.rect.width() <= 0 || card.rect.height() <= 0)
        return;
    const NolkTheme &t = theme();
    const CalendarEventCardStyle &style = card.style;
    // The card's opacity goes into its colours: a painter opacity would blend
    // every span of a tall card the slow way.
    const auto ink = [&](const QColor &color) { return withAlpha(color, color.alphaF() * style.opacity); };
    painter.save();
    const QColor fill = ink(style.background);
    // Chips are filled without an outline; timeline cards get a border 1 px wide.
    const QPen pen = card.chip ? QPen(Qt::NoPen) : QPen(ink(style.border), 1);
    painter.setPen(pen);
    painter.setBrush(fill);
    // An alpha of 0 or 255 needs no blending and does not count. One translucent part, fill or
    // border, is enough, since both are drawn in the same call.
    const bool translucent = (fill.alpha() > 0 && fill.alpha() < 255)
        || (pen.style() != Qt::NoPen && pen.color().alpha() > 0 && pen.color().alpha() < 255);
    // The plain rounded rectangle can be drawn directly. A path is built only where corners are
    // squared off, or where the stripes need the outline as their clip.
    if (card.squareTop || card.squareBottom || style.showUnansweredPattern) {
        const QPainterPath shape = cardShape(card);
        calendarPaintInBands(
            painter, card.rect, translucent, [&] { painter.drawPath(shape); }, card.radius);
        if (style.showUnansweredPattern) {
            painter.save();
            // The clip to the outline is undone right after the stripes, so the text below is not
            // drawn under a clip made of curves.
            painter.setClipPath(shape);
            paintUnansweredStripes(painter, card.rect, ink(t.colors().actionAccent));
            painter.restore();
        }
    } else {
        calendarPaintInBands(
            painter, card.rect, translucent, [&] { painter.drawRoundedRect(card.rect, card.radius, card.radius); },
            card.radius);
    }
    // Nothing past the card's box; a whole-pixel rectangle keeps the clip cheap.
    painter.setClipRect(card.rect.toAlignedRect(), Qt::IntersectClip);
    // The title's line is added even when the title is empty, so an empty list means that the card
    // was not laid out yet or was reset.
    if (card.texts.isEmpty() || card.textsGeneration != m_fontsGeneration) {
        card.texts.clear();
        layOutCardTexts(card, fonts, ink);
        card.textsGeneration = m_fontsGeneration;
    }
    for (const CalendarTimelineCard::Text &text : std::as_const(card.texts)) {
        painter.setFont(text.font);
        painter.setPen(text.color);
        painter.drawStaticText(card.rect.topLeft() + text.at, text.text);
    }
    painter.restore();
}

// Finds a string shaped in a font, looking in the present table, then in that of the round before,
// and shaping it only if both lack it. `font` must be a member of fonts(), as its address is the
// key. The reference points into m_shaped and should be used before the next call, which may
// insert and move the entries.
CalendarCardCanvas::ShapedText &CalendarCardCanvas::shapedText(const QFont &font, const QString &text) const
{
    // Keyed by the font's place among the canvas's fonts, which live until the theme or font changes.
    const ShapedKey key {quintptr(&font), text};
    auto found = m_shaped.find(key);
    if (found != m_shaped.end())
        return *found;
    auto before = m_shapedBefore.find(key);
    // Taking the entry over keeps it for another round; whatever nobody asks for is dropped when
    // the tables change places next.
    if (before != m_shapedBefore.end())
        return *m_shaped.insert(key, std::move(*before));
    ShapedText shaped;
    shaped.text = QStaticText(text);
    shaped.text.setTextFormat(Qt::PlainText);
    // Does the layout now, for this font and an unscaled painter. Drawing must set the same font
    // first, as paintCard() does, or Qt would lay the text out again.
    shaped.text.prepare(QTransform(), font);
    // The shaped line's width is its advance, trailing spaces aside: a line
    // that fits is not shaped a second time to learn that it does.
    if (!text.isEmpty() && !text.back().isSpace())
        shaped.advance = shaped.text.size().width();
    return *m_shaped.insert(key, std::move(shaped));
}

qreal CalendarCardCanvas::charAdvance(const QFont &font, const QFontMetricsF &metrics, QChar c) const
{
    // A character's advance looks its face up each time it is asked for;
    // the titles of a week repeat a few dozen characters thousands of times.
    const std::pair<quintptr, char16_t> key {quintptr(&font), c.unicode()};
    auto found = m_charAdvances.constFind(key);
    if (found == m_charAdvances.cend())
        found = m_charAdvances.insert(key, metrics.horizontalAdvance(c));
    return *found;
}

// The width of the whole string. A negative advance means not known yet, which is the case for
// text that is empty or ends in a space; it is measured here once and kept with the shaped text.
qreal CalendarCardCanvas::textAdvance(const QFont &font, const QString &text) const
{
    ShapedText &shaped = shapedText(font, text);
    if (shaped.advance < 0)
        shaped.advance = QFontMetricsF(font).horizontalAdvance(text);
    return shaped.advance;
}

// Cuts `text` to `width` with an ellipsis, or returns it unchanged; callers compare the result
// with the text to learn which happened. The order of the tests saves work: a known shape first,
// then a cheap estimate, then the full shaping, and elidedText() only where those can't settle it.
QString CalendarCardCanvas::elided(const QFont &font, const QFontMetricsF &metrics, const QString &text,
                                   qreal width) const
{
    // A line far wider than its box, by the advances of its characters, is
    // elided at once: shaped whole first, that shape would only be thrown
    // away. The elision decides; the estimate only picks the order.
    const ShapedKey key {quintptr(&font), text};
    if (!m_shaped.contains(key) && !m_shapedBefore.contains(key)) {
        qreal estimate = 0;
        for (const QChar c : text)
            estimate += c.isSurrogate() ? 0 : charAdvance(font, metrics, c);
        // For a box of 100, characters adding up to 120 count as 108 and the line is elided at
        // once; 105 count as 94.5, so the line is shaped and measured. Surrogates add nothing,
        // which can only make the estimate smaller and lead to the full measurement.
        if (estimate * kSurelyWiderEstimate > width) {
            QString line = metrics.elidedText(text, Qt::ElideRight, width);
            if (line != text)
                return line;
        }
    }
    // A line that fitted a width fits any wider one: it is not measured again
    // for each width a column takes.
    ShapedText &shaped = shapedText(font, text);
    // `fits` is the smallest width at which elidedText() has left the text whole: after a fit at
    // 80, a column of 90 needs no new test. A negative advance is unknown and must not pass for a
    // narrow line.
    if ((shaped.advance >= 0 && shaped.advance <= width) || width >= shaped.fits)
        return text;
    QString line = metrics.elidedText(text, Qt::ElideRight, width);
    // Reached when the measured advance is unknown or wider than the box and the elision still
    // kept the whole text. Its answer counts and is remembered.
    if (line == text)
        shaped.fits = std::min(shaped.fits, width);
    return line;
}

// The card's lines, elided and shaped once: a card is rebuilt whenever its
// size, content or theme changes, so they hold for every paint after the first.
void CalendarCardCanvas::layOutCardTexts(const CalendarTimelineCard &card, const Fonts &fonts,
                                         const std::function<QColor(const QColor &)> &ink) const
{
    const NolkTheme &t = theme();
    const CalendarEventCardStyle &style = card.style;
    // Laid out from the card's left; under right to left each line is mirrored
    // in the card, so it starts at the card's right edge.
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    const auto add = [&](const QFont &font, const QColor &color, qreal x, qreal y, const QString &text) {
        QStaticText staticText = shapedText(font, text).text;
        const qreal at = mirrored ? card.rect.left() + card.rect.right() - x - staticText.size().width() : x;
        card.texts.append({std::move(staticText), QPointF(at, y) - card.rect.topLeft(), font, color});
    };
    // On a very narrow card the padding can exceed the width and leave a negative one, so the
    // widths shared out below are held at 0 or more.
    const QRectF inner = card.rect.adjusted(card.paddingH, card.paddingV, -card.paddingH, -card.paddingV);
    const QFont &titleFont = fonts.titleFor(card);
    const QFontMetricsF titleMetrics(titleFont);
    const qreal titleHeight = titleMetrics.height();
    // A chip has a single line, centred in its height. Other cards begin at the top padding and go
    // down line by line.
    qreal y = card.chip ? card.rect.center().y() - titleHeight / 2 : inner.top();

    qreal titleWidth = inner.width();
    // A chip shows its state's word whenever the style has one. A timeline card shows it only
    // where showStatus allows it, and never in its compact form.
    const bool status = style.statusText && (card.chip || (card.showStatus && !card.compact));
    if (status) {
        const QFontMetricsF statusMetrics(fonts.status);
        const qreal gap = t.foundation().spaceInlineTight;
        const qreal wanted = textAdvance(fonts.status, *style.statusText);
        // The word takes what it needs, up to half the line, and the title gets the rest. In 200
        // px with a gap of 4, a word of 60 leaves 136 for the title; one that wants 140 is cut to
        // 100 and leaves 96.
        const qreal statusWidth = std::min(wanted, std::max<qreal>(0, inner.width() / 2));
        titleWidth = std::max<qreal>(0, inner.width() - statusWidth - gap);
        // An elided title fills its width: it is not shaped whole to learn so.
        const QString titleLine = elided(titleFont, titleMetrics, card.title, titleWidth);
        // The word follows the end of the title's text, not the right edge: a title of 50 px puts
        // it 54 px in with a gap of 4. When the title was elided, its full share counts as used.
        const qreal titleText
            = titleLine == card.title ? std::min(titleWidth, textAdvance(titleFont, card.title)) : titleWidth;
        // Centred on the title's line.
        add(fonts.status, ink(style.foreground), inner.left() + titleText + gap,
            y + (titleHeight - statusMetrics.height()) / 2,
            elided(fonts.status, statusMetrics, *style.statusText, statusWidth));
        add(titleFont, ink(style.foreground), inner.left(), y, titleLine);
    } else {
        add(titleFont, ink(style.foreground), inner.left(), y, elided(titleFont, titleMetrics, card.title, titleWidth));
    }
    if (card.chip)
        return;
    y += titleHeight;

    // Which lines a card has room for depends on its layout and height, and on whether there are
    // attendees or a remark to show. The time and place are then tested for text separately.
    const CalendarTimelineCardLines lines = calendarTimelineCardLines(
        card.layout, card.rect.height(), !card.attendeesText.isEmpty(), !card.remark.isEmpty());
    const qreal gap = card.compact ? 0 : 2;
    const QFont &metaFont = card.compact ? fonts.compactMeta : fonts.meta;
    // Puts a line below the last one and moves `y` on. The limit is the card's bottom edge, since
    // the padding is added back: a line that starts inside is kept and cut by the clip in
    // paintCard(), one that would start below is left out. As `y` never goes back, the lines after
    // it are left out too.
    const auto line = [&](const QString &text, const QFont &font, const QColor &color) {
        const QFontMetricsF metrics(font);
        y += gap;
        if (y >= inner.bottom() + card.paddingV)
            return;
        add(font, color, inner.left(), y, elided(font, metrics, text, inner.width()));
        y += metrics.height();
    };
    // Only parts with text are joined, so a schedule without a place shows no stray separator.
    QStringList meta;
    for (const QString &part : {card.timeText, card.locationText})
        if (!part.isEmpty())
            meta.append(part);
    if (lines.meta && !meta.isEmpty())
        line(meta.join(u" · "_s), metaFont, ink(style.secondaryForeground));
    if (lines.attendees)
        line(card.attendeesText, card.compact ? fonts.compactAttendees : metaFont, ink(style.secondaryForeground));
    if (lines.remark)
        line(card.remark, card.compact ? fonts.compactRemark : fonts.remark,
             ink(card.isCurrent ? style.foreground : t.colors().actionAccent));
}

// Paints in three layers: the kept picture of grid and cards, the focus ring, and what
// paintOverCards() adds. The last two may change with a plain update(); what goes into the picture
// also needs an invalidate().
void CalendarCardCanvas::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Fetched before the layer runs, so that m_fontsGeneration is up to date by the time
    // paintCard() compares it with the cards.
    const Fonts &cardFonts = fonts();
    // The grid and the cards come from the picture while they stand; the
    // focus ring and what is drawn over the cards are drawn on it each time.
    m_layer.paint(*this, painter, event->rect(), &theme(), [&](QPainter &layer, const QRect &area) {
        paintUnderCards(layer);
        // The layer chooses the area, which need not be the part this event exposes. Testing the
        // cards against the event's rect instead could leave holes in the picture that a later
        // scroll would show.
        const QRectF visible = area;
        for (const CalendarTimelineCard *card : std::as_const(m_cards))
            if (card->rect.intersects(visible))
                paintCard(layer, *card, cardFonts);
    });
    if (hasFocus() && m_current >= 0) {
        painter.setPen(QPen(theme().colors().borderFocus, 2));
        painter.setBrush(Qt::NoBrush);
        const CalendarTimelineCard *card = m_cards[m_current];
        // One pixel outside the card, with the radius larger by the same amount, so that the ring
        // runs parallel to the card's corners.
        painter.drawRoundedRect(card->rect.adjusted(-1, -1, 1, 1), card->radius + 1, card->radius + 1);
    }
    paintOverCards(painter);
}

// The arrows walk the cards in list order, not by their place on the screen. Keys not used here,
// and all keys while there are no cards, go to QWidget, which leaves them for the parent to
// handle.
void CalendarCardCanvas::keyPressEvent(QKeyEvent *event)
{
    if (m_cards.isEmpty())
        return QWidget::keyPressEvent(event);
    switch (event->key()) {
    case Qt::Key_Down:
    // Without a current card the index is -1, so the step down lands on card 0, and the step up,
    // at -2, is raised to 0 as well. The upper end is held in moveCurrent().
    case Qt::Key_Right: setCurrentCardIndex(std::max(0, m_current + 1)); break;
    case Qt::Key_Up:
    case Qt::Key_Left: setCurrentCardIndex(std::max(0, m_current - 1)); break;
    case Qt::Key_Home: setCurrentCardIndex(0); break;
    case Qt::Key_End: setCurrentCardIndex(int(m_cards.size()) - 1); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (m_current >= 0)
            Q_EMIT openSchedule(m_cards[m_current]->schedule);
        break;
    default: return QWidget::keyPressEvent(event);
    }
    event->accept();
}

// Only remembers the card; opening waits for the release. A press with another button or beside
// the cards clears the memory, so a release that follows opens nothing.
void CalendarCardCanvas::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton ? cardAt(event->position()) : nullptr;
    if (m_pressed)
        setFocus(Qt::MouseFocusReason);
    event->accept();
}

// Opens a card when the left button goes up over the one it went down on, so moving off a card
// before letting go calls the click off. The card becomes current before the signal, so receivers
// already find it so.
void CalendarCardCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    CalendarTimelineCard *card = cardAt(event->position());
    if (card && card == m_pressed && event->button() == Qt::LeftButton) {
        setCurrentCardIndex(int(m_cards.indexOf(card)));
        Q_EMIT openSchedule(card->schedule);
    }
    m_pressed = nullptr;
    event->accept();
}

bool CalendarCardCanvas::focusNextPrevChild(bool next)
{
    // Tab walks the cards before it leaves the view.
    if (hasFocus() && !m_cards.isEmpty()) {
        // With three cards, Tab on the last gives 3, which is outside the list, and the focus
        // leaves the canvas; Shift+Tab on the first gives -1 and does the same. Without a current
        // card, Tab goes to the first.
        const int target = m_current + (next ? 1 : -1);
        if (target >= 0 && target < m_cards.size()) {
            setCurrentCardIndex(target);
            return true;
        }
    }
    return QWidget::focusNextPrevChild(next);
}

void CalendarCardCanvas::focusInEvent(QFocusEvent *event)
{
    // Entering starts at the first card in sight (the last for Shift+Tab), so
    // that focus arriving, by Tab or because a neighbour hid, never scrolls.
    if (!m_cards.isEmpty()) {
        // Tab and Shift+Tab choose a card anew each time. Focus that comes in another way, by a
        // click or with the window, keeps the current card and picks one only if there is none.
        if (event->reason() == Qt::BacktabFocusReason)
            moveCurrent(visibleCard(false), false);
        else if (event->reason() == Qt::TabFocusReason || m_current < 0)
            moveCurrent(visibleCard(true), false);
    }
    // moveCurrent() says nothing when the index stays the same, so a return to the same card is
    // announced from here.
    announceCurrent();
    QWidget::focusInEvent(event);
    update();
}

void CalendarCardCanvas::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

CalendarTimelineGrid::CalendarTimelineGrid(QWidget *parent)
    : CalendarCardCanvas(parent)
{
    setObjectName(u"calendar-timeline"_s);
    setAccessibleName(S::current().navCalendar());
}

// The day is cut to its start, so two calls with different times on one day count as the same
// content in setContent().
void CalendarTimelineGrid::setDay(const QDateTime &day, const QList<CalendarSchedule> &schedules, const QDateTime &now)
{
    setContent(false, {calendarDayStart(day)}, schedules, now);
}

void CalendarTimelineGrid::setDays(const QList<QDateTime> &days, const QList<CalendarSchedule> &schedules,
                                   const QDateTime &now)
{
    QList<QDateTime> starts;
    starts.reserve(days.size());
    for (const QDateTime &day : days)
        starts.append(calendarDayStart(day));
    setContent(true, starts, schedules, now);
}

// Entry for both the day and the multi-day form. Content that equals what is shown only moves the
// clock on; anything else replaces the content and rebuilds the cards at once.
void CalendarTimelineGrid::setContent(bool week, const QList<QDateTime> &days, const QList<CalendarSchedule> &schedules,
                                      const QDateTime &now)
{
    // A view shown again with what it holds keeps its cards and their picture.
    if (m_laidOut && week == m_week && days == m_days && schedules == m_schedules) {
        setNow(now);
        return;
    }
    m_week = week;
    m_days = days;
    m_schedules = schedules;
    // Set directly and not through setNow(), which could rebuild by itself: the rebuild below
    // reads the new time anyway.
    m_now = now;
    if (week)
        setObjectName(days.size() == 7 ? u"calendar-week-fixed-grid"_s : u"calendar-multiday-grid"_s);
    else
        setObjectName(u"calendar-timeline"_s);
    rebuild();
}

void CalendarTimelineGrid::setNow(const QDateTime &now)
{
    if (now == m_now)
        return;
    // Read before m_now changes, since the line's height is worked out from m_now; it is compared
    // with the new height below.
    const qreal line = currentTimeTop();
    // rebuild() gives the span each schedule's start and end. While it holds at the new time, the
    // cards stand as they are and a repaint at most is needed.
    const bool sameCards = m_laidOut && m_nowSpan.holdsAt(now);
    m_now = now;
    if (!sameCards) {
        rebuild();
        return;
    }
    // Only the current-time line moves, and it is drawn over the picture.
    if (currentTimeTop() != line)
        update();
}

// The height is the whole timeline's. In the week form the width is what the columns need; the day
// form takes the width it is given, and 400 is just a starting wish.
QSize CalendarTimelineGrid::sizeHint() const
{
    const qreal height = kCalendarGridEnd + theme().foundation().spaceInsetControl;
    const int width = m_week ? qCeil(m_geometry.totalWidth) : 400;
    return {width, qCeil(height)};
}

qreal CalendarTimelineGrid::currentTimeTop() const
{
    return m_week ? calendarWeekCurrentTimeTop(m_now) : calendarDayTimelineCurrentTimeTop(m_now);
}

void CalendarTimelineGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The cards follow the width only; a view shown again gets its size once more.
    if (m_laidOut && isOutOfSight()) {
        // The cards keep their old places until the Show event in event() looks at this flag, so a
        // hidden page is not laid out for each step of a window being resized.
        m_widthPending = true;
        return;
    }
    if (!m_laidOut || layoutWidth() != m_laidOutWidth)
        followWidth();
}

bool CalendarTimelineGrid::event(QEvent *event)
{
    // The cards' texts and states are worded in the language: the same
    // content is laid out again when it changes.
    const QEvent::Type type = event->type();
    // This runs before the base class resets the fonts. Lines that setCards() carries over here
    // keep the old generation, so the next paint still lays them out with the new fonts and
    // colours.
    if (nolkIsThemeEvent(event) || type == QEvent::LayoutDirectionChange || type == QEvent::LanguageChange
        || type == QEvent::LocaleChange)
        rebuild();
    // Shown before it is painted: the width it took out of sight is placed now.
    if (type == QEvent::Show && std::exchange(m_widthPending, false) && m_laidOut && layoutWidth() != m_laidOutWidth)
        followWidth();
    return CalendarCardCanvas::event(event);
}

// Makes all cards anew from m_days, m_schedules, m_now and the width, and passes them to
// setCards(). A step that depends on new data belongs here; a mere change of width takes the
// cheaper way through followWidth(), which relies on the order of cards made here.
void CalendarTimelineGrid::rebuild()
{
    m_laidOut = true;
    m_laidOutWidth = layoutWidth();
    // Starts again from the present time; the loop below adds the start and end of each schedule
    // shown.
    m_nowSpan = CalendarScheduleStateSpan(m_now);
    const NolkTheme &t = theme();
    const NolkColors &colors = t.colors();
    const qreal g = t.foundation().spaceInlineTight;
    const S texts = S::current();
    const int n = int(m_days.size());
    // MultiDayCalendar puts 12 px on each side of the grid in its compact form but works out its
    // own geometry from the full width. The 24 added for seven days makes up for that: 676 px here
    // are asked for as 700. followWidth() must use the same sum.
    m_geometry = CalendarWeekGridGeometry::forWidth(n == 7 ? m_laidOutWidth + 24 : m_laidOutWidth, n);
    // The scroll view resizes the grid to fit; the minimum height is what keeps it from being
    // squeezed into the viewport and gives the view something to scroll.
    setMinimumHeight(qCeil(kCalendarGridEnd + t.foundation().spaceInsetControl));

    QList<CalendarTimelineCard *> cards;
    // Kept so that followWidth() can place the same cards again without a new layout of the
    // overlaps.
    m_placements = layoutCalendarTimelineDays(m_schedules, m_days);
    const QList<QList<CalendarTimelineDaySegmentPlacement>> &days = m_placements;
    const QDate today = m_now.date();
    const qint64 nowMs = m_now.toMSecsSinceEpoch();
    // The week's cards are named by their date: written once per date.
    QDate keyDate;
    QString key;
    const auto keyOf = [&](const QDateTime &start) -> const QString & {
        // A start without a valid date equals the fresh keyDate, so the empty key is tested too to
        // have it written the first time.
        if (start.date() != keyDate || key.isEmpty()) {
            keyDate = start.date();
            key = calendarTimelineKeyDate(start);
        }
        return key;
    };
    for (int i = 0; i < n; ++i) {
        const bool isToday = m_days[i].date() == today;
        for (const CalendarTimelineDaySegmentPlacement &placement : days[i]) {
            const CalendarScheduleDaySegment &segment = placement.segment;
            auto *card = new CalendarTimelineCard;
            card->schedule = segment.schedule;
            card->squareTop = segment.startsBeforeDay;
            card->squareBottom = segment.endsAfterDay;
            card->layout = calendarTimelineCardLayoutFor(segment.start, segment.end);
            card->title = calendarScheduleDisplayTitle(texts, segment.schedule.title);
            card->locationText = calendarScheduleLocationLine(segment.schedule);
            card->attendeesText = calendarScheduleAttendeesLine(segment.schedule);
            card->remark = segment.schedule.remark.trimmed();
            // The same tests as scheduleIsPastAt and scheduleIsCurrentAt, on instants converted once.
            const auto [startMs, endMs] = placement.scheduleMs
                ? *placement.scheduleMs
                : std::pair(segment.schedule.startTime.toMSecsSinceEpoch(),
                            segment.schedule.endTime.toMSecsSinceEpoch());
            // The end does not belong to the schedule. For one from 9:00 to 10:00, 9:00 sharp is
            // running, and 10:00 sharp is neither running nor past; one millisecond later it is
            // past.
            const bool isPast = endMs < nowMs;
            const bool running = nowMs >= startMs && nowMs < endMs;
            m_nowSpan.add(startMs, endMs);
            if (m_week) {
                card->isCurrent = running;
                card->compact = m_geometry.compact;
                card->showStatus = !card->compact;
                card->paddingH = card->compact ? g : t.foundation().spaceStackRelated;
                card->paddingV = g;
                card->timeText
                    = card->compact ? calendarTimelineTimeText(segment.start) : cardTimeRange(segment, false);
                // A schedule that crosses midnight has a card on each of its days, so the name
                // carries the date as well. Without it setCards() could not tell those cards apart
                // when it looks for the current one.
                card->setObjectName(u"calendar-multiday-entry-"_s + segment.schedule.scheduleId + u'-'
                                    + keyOf(segment.start));
            } else {
                // The day form marks a running schedule only on today's page: one that crosses
                // midnight is not marked on the page of the day before. The week form marks it on
                // each day it shows.
                card->isCurrent = isToday && running;
                card->radius = t.foundation().shapeDetail;
                // Placed before the padding is chosen, because the choice looks at the card's
                // height; placeCard() also sets the padding at the sides.
                placeCard(*card, i, placement);
                // A card under 36 px high, or one of the short layout, gets the smaller padding
                // and so keeps more of its height for text.
                card->paddingV = card->layout != CalendarTimelineCardLayout::short_ && card->rect.height() >= 36
                    ? t.foundation().spaceStackRelated
                    : g;
                card->timeText = cardTimeRange(segment, true);
                card->setObjectName(u"calendar-timeline-entry-"_s + segment.schedule.scheduleId);
            }
            if (m_week)
                placeCard(*card, i, placement);
            // Resolved after isCurrent is set above, since the colours and the state's word depend
            // on it.
            card->style = CalendarEventCardStyle::resolve(colors, texts, card->isCurrent, isPast, segment.schedule);
            cards.append(card);
        }
    }
    setCards(std::move(cards));
    updateGeometry();
    // Sent once geometry and cards are in place: MultiDayCalendar reads weekGeometry() in answer
    // and lines up the strip with it.
    Q_EMIT laidOut();
}

// Sets the parts of a card that depend on the width. The rect is in left-to-right coordinates, so
// the caller still has to mirror it, through setCards() or visualRect().
void CalendarTimelineGrid::placeCard(CalendarTimelineCard &card, int day,
                                     const CalendarTimelineDaySegmentPlacement &placement) const
{
    const qreal g = theme().foundation().spaceInlineTight;
    if (m_week) {
        card.rect = m_geometry.cardRect(day, placement, g);
        card.radius = m_geometry.cornerRadius;
    } else {
        card.rect = calendarDayTimelineCardRect(placement, m_laidOutWidth, g);
        // A quarter of the width, up to 10: a card 24 px wide gets 6, from 40 px on it is 10, so a
        // narrow card keeps half its width for text.
        card.paddingH = std::min<qreal>(card.rect.width() / 4, 10);
    }
}

// Lays the cards out for `width` whatever width the canvas really has, until it is called with no
// value; then the cards follow the real width at once.
void CalendarTimelineGrid::holdWidth(std::optional<int> width)
{
    // Mirrored cards are placed from the right edge the canvas has: they follow it.
    if (layoutDirection() == Qt::RightToLeft)
        width.reset();
    if (width == m_heldWidth)
        return;
    m_heldWidth = width;
    if (m_laidOut && layoutWidth() != m_laidOutWidth)
        followWidth();
}

int CalendarTimelineGrid::layoutWidth() const
{
    return m_heldWidth.value_or(width());
}

void CalendarTimelineGrid::followWidth()
{
    // A new width moves the cards sideways and nothing else (a drawer
    // sliding in or out): the cards stay, placed anew, unless the week
    // turns compact or back, which changes what they show.
    const int n = int(m_days.size());
    const int across = layoutWidth();
    const CalendarWeekGridGeometry geometry = CalendarWeekGridGeometry::forWidth(n == 7 ? across + 24 : across, n);
    qsizetype placed = 0;
    for (const QList<CalendarTimelineDaySegmentPlacement> &day : std::as_const(m_placements))
        placed += day.size();
    // The cards can only be placed again if there is one for each placement, in the order of the
    // last rebuild. If that does not hold, or nothing was laid out yet, they are made anew.
    if (!m_laidOut || placed != cards().size() || (m_week && geometry.compact != m_geometry.compact)) {
        rebuild();
        return;
    }
    // Both are set before the loop, as placeCard() reads the width and the geometry from the
    // members.
    m_laidOutWidth = across;
    m_geometry = geometry;
    qsizetype at = 0;
    for (int i = 0; i < m_placements.size(); ++i) {
        for (const CalendarTimelineDaySegmentPlacement &placement : std::as_const(m_placements[i])) {
            // Walks days and placements in the same order as rebuild() did, so the running index
            // meets the card made from the same placement.
            CalendarTimelineCard &card = *cards()[at++];
            placeCard(card, i, placement);
            // The rects do not pass through setCards() here, so they are mirrored by hand. This
            // uses the canvas's real width, which is why holdWidth() holds nothing under right to
            // left.
            card.rect = visualRect(card.rect);
        }
    }
    cardsMoved();
    updateGeometry();
    Q_EMIT laidOut();
}

// Draws the hour labels, the hour lines and the column lines into the kept picture. Nothing here
// may depend on m_now: setNow() can move the time without invalidating the picture, and it would
// show the old state.
void CalendarTimelineGrid::paintUnderCards(QPainter &painter)
{
    const NolkTheme &t = theme();
    const QColor lineColor = t.colors().borderDefault;
    const qreal dash = t.foundation().spaceInlineTight;
    const qreal contentBottom = kCalendarGridEnd + t.foundation().spaceInsetControl;
    const bool compact = m_week && m_geometry.compact;
    painter.setFont(compact ? fonts().compactHourLabel : fonts().hourLabel);
    const QColor labelColor = compact ? t.colors().textDisabled : t.colors().textTertiary;
    const qreal labelWidth = m_week ? std::max<qreal>(0, m_geometry.gridStart() - t.foundation().spaceStackRelated)
                                    : kCalendarTimeLabelColumn - t.foundation().spaceStackRelated;
    const qreal labelHeight = QFontMetricsF(painter.font()).height();
    // Towards the grid: the painter turns it to the left under right to left.
    const Qt::Alignment toGrid = Qt::AlignRight | Qt::AlignTop;
    const auto line = [&](qreal left, qreal right, qreal y) {
        const QRectF span = visualRect(QRectF(left, y, right - left, 0));
        return std::pair {QPointF(span.left(), y), QPointF(span.right(), y)};
    };

    for (int hour = 0; hour <= 24; ++hour) {
        const qreal y = kCalendarGridTop + kCalendarHourHeight * hour;
        // The last label has no room below its line, so it ends at the bottom of the grid. The
        // others stand a few pixels below the hour in the week and 7 px above it in the day, level
        // with the line.
        const qreal labelTop = hour == 24 ? contentBottom - t.foundation().spaceInsetControl - labelHeight
            : m_week                      ? kCalendarHourHeight * hour + (compact ? 6 : 5)
                                          : y - 7;
        painter.setPen(labelColor);
        painter.drawText(visualRect(QRectF(0, labelTop, labelWidth, labelHeight)), toGrid | Qt::TextDontClip,
                         calendarTimelineHourLabel(hour));
        painter.setPen(QPen(lineColor, 1, Qt::SolidLine, Qt::SquareCap));
        if (!m_week) {
            const auto [from, to] = line(kCalendarTimeLabelColumn, width(), y + 0.5);
            paintDashedLine(painter, from.x(), to.x(), y + 0.5, dash);
            continue;
        }
        for (int i = 0; i < m_days.size(); ++i) {
            const qreal left = m_geometry.columnStart(i);
            const auto [from, to] = line(left, left + m_geometry.columnWidth, y + 0.5);
            if (compact)
                paintDashedLine(painter, from.x(), to.x(), y + 0.5, dash);
            else
                painter.drawLine(from, to);
        }
    }
    if (m_week && !compact) {
        painter.setPen(QPen(lineColor, 1));
        for (int i = 0; i < m_days.size(); ++i) {
            // A box 1 px wide is mirrored instead of a point, so that the line stays inside its
            // column. In a width of 700, a column starting at 100 gets its line at 100.5, or at
            // 599.5 under right to left.
            const qreal x = visualRect(QRectF(m_geometry.columnStart(i), 0, 1, 0)).left() + 0.5;
            painter.drawLine(QPointF(x, 0), QPointF(x, contentBottom));
        }
    }
}

// Marks the present time if one of the days shown is today. It is drawn on each paint over the
// picture, so the clock can move it without drawing the cards again.
void CalendarTimelineGrid::paintOverCards(QPainter &painter)
{
    const NolkTheme &t = theme();
    const QColor danger = t.colors().statusDanger;
    const qreal top = currentTimeTop();
    const auto today = std::find_if(m_days.cbegin(), m_days.cend(),
                                    [&](const QDateTime &day) { return day.date() == m_now.date(); });
    if (today == m_days.cend())
        return;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(danger);
    if (m_week) {
        const qreal left = m_geometry.columnStart(int(today - m_days.cbegin()));
        const qreal mid = top + 4;
        painter.drawEllipse(visualRect(QRectF(left, mid - 3.5, 7, 7)));
        painter.fillRect(visualRect(QRectF(left + 7, mid - 0.5, m_geometry.columnWidth - 7, 1)), danger);
    } else {
        // The label's box is 16 px high with its text centred, so the dot and the line at half of
        // that are level with the text.
        const qreal mid = top + 8;
        const qreal labelWidth = kCalendarTimeLabelColumn - t.foundation().spaceStackRelated;
        painter.setFont(fonts().hourLabel);
        painter.setPen(danger);
        painter.drawText(visualRect(QRectF(0, top, labelWidth, 16)), Qt::AlignRight | Qt::AlignVCenter,
                         calendarTimelineTimeText(m_now));
        const qreal dot = kCalendarTimeLabelColumn;
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(visualRect(QRectF(dot, mid - 6, 12, 12)));
        painter.fillRect(visualRect(QRectF(dot + 12, mid - 0.5, width() - dot - 12, 1)), danger);
    }
    painter.restore();
}

CalendarAllDayStrip::CalendarAllDayStrip(QWidget *parent)
    : CalendarCardCanvas(parent)
{
    setObjectName(u"calendar-day-all-day-strip"_s);
    setAccessibleName(S::current().calendarAllDay());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void CalendarAllDayStrip::setDay(const QList<CalendarSchedule> &schedules, const QDateTime &now)
{
    // The geometry matters only to the week form. Passing the present one on keeps it from
    // counting as a change in the comparison.
    setContent(false, {schedules}, m_geometry, now);
}

void CalendarAllDayStrip::setWeek(const QList<QList<CalendarSchedule>> &byDay, const CalendarWeekGridGeometry &geometry,
                                  const QDateTime &now)
{
    setContent(true, byDay, geometry, now);
}

void CalendarAllDayStrip::setContent(bool week, const QList<QList<CalendarSchedule>> &byDay,
                                     const CalendarWeekGridGeometry &geometry, const QDateTime &now)
{
    const bool same = m_laidOut && week == m_week && byDay == m_byDay && geometry == m_geometry;
    // The strip has no current-time line, so while the chips' states hold there is nothing to
    // repaint. The same content with a time outside the span is rebuilt, as a chip may have become
    // past.
    if (same && m_nowSpan.holdsAt(now)) {
        m_now = now;
        return;
    }
    m_week = week;
    m_byDay = byDay;
    m_geometry = geometry;
    m_now = now;
    setObjectName(week ? u"calendar-week-all-day-strip"_s : u"calendar-day-all-day-strip"_s);
    rebuild();
}

QSize CalendarAllDayStrip::sizeHint() const
{
    return {m_week ? qCeil(m_geometry.totalWidth) : 200, qCeil(m_height)};
}

void CalendarAllDayStrip::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only the day's chips follow the width, and the week's mirrored ones; a
    // change of height is the strip's own.
    if ((!m_week || layoutDirection() == Qt::RightToLeft) && event->size().width() != event->oldSize().width()) {
        if (m_laidOut && isOutOfSight())
            m_widthPending = true;
        else
            rebuild();
    }
}

bool CalendarAllDayStrip::event(QEvent *event)
{
    // The cards' texts and states are worded in the language: the same
    // content is laid out again when it changes.
    const QEvent::Type type = event->type();
    if (nolkIsThemeEvent(event) || type == QEvent::LayoutDirectionChange || type == QEvent::LanguageChange
        || type == QEvent::LocaleChange)
        rebuild();
    // Shown before it is painted: the width it took out of sight is placed now.
    if (type == QEvent::Show && std::exchange(m_widthPending, false) && m_laidOut && width() != m_laidOutWidth)
        rebuild();
    return CalendarCardCanvas::event(event);
}

void CalendarAllDayStrip::rebuild()
{
    m_laidOut = true;
    m_laidOutWidth = width();
    m_nowSpan = CalendarScheduleStateSpan(m_now);
    const NolkTheme &t = theme();
    const qreal gap = t.foundation().spaceInlineTight;
    const qreal related = t.foundation().spaceStackRelated;
    const S texts = S::current();
    // Chips of the week have a fixed height; those of the day are as high as a line of text with
    // padding above and below.
    const qreal chipHeight = m_week ? 36 : 2 * related + QFontMetricsF(t.textTheme().labelSmall.font()).height();
    QList<CalendarTimelineCard *> cards;
    int rows = 0;
    qreal y = 0;
    for (qsizetype day = 0; day < m_byDay.size(); ++day) {
        // The day with the most chips decides how high the week's strip becomes.
        rows = std::max(rows, int(m_byDay[day].size()));
        for (qsizetype row = 0; row < m_byDay[day].size(); ++row) {
            const CalendarSchedule &schedule = m_byDay[day][row];
            auto *card = new CalendarTimelineCard;
            card->chip = true;
            card->schedule = schedule;
            card->title = calendarScheduleDisplayTitle(texts, schedule.title);
            card->radius = t.foundation().shapeDetail;
            card->paddingH = related;
            card->paddingV = m_week ? 0 : related;
            // The false says not current: an all-day chip is never styled as running, only as past
            // or not.
            card->style = CalendarEventCardStyle::resolve(t.colors(), texts, false, scheduleIsPastAt(schedule, m_now),
                                                          schedule);
            m_nowSpan.add(schedule.startTime.toMSecsSinceEpoch(), schedule.endTime.toMSecsSinceEpoch());
            if (m_week) {
                // Rows repeat at the chip's height plus the gap: with a gap of 4 they start at 4,
                // 44 and 84.
                card->rect = QRectF(m_geometry.columnStart(int(day)), gap + row * (chipHeight + gap),
                                    m_geometry.columnWidth, chipHeight);
            } else {
                card->rect = QRectF(0, y, width(), chipHeight);
                y += chipHeight + gap;
            }
            card->setObjectName(u"calendar-all-day-"_s + schedule.scheduleId);
            cards.append(card);
        }
    }
    // In the day form `y` has gone past the last chip and its gap: two chips of 30 px with a gap
    // of 4 make a strip 68 px high.
    m_height = m_week ? calendarWeekAllDayStripHeight(rows, gap) : y;
    setFixedHeight(qCeil(m_height));
    // Shown, the strip takes its width and lays out again within this call:
    // the chips set after that would be those placed for the old width.
    const bool any = !cards.isEmpty();
    setCards(std::move(cards));
    // A strip without chips hides itself and leaves its place in the layout to the grid.
    setVisible(any);
    updateGeometry();
}

void CalendarAllDayStrip::paintUnderCards(QPainter &painter)
{
    // Alone in the day form, the chips need no ground, label or bottom line.
    if (!m_week)
        return;
    const NolkTheme &t = theme();
    painter.fillRect(rect(), t.colors().backgroundCanvas);
    painter.setFont(fonts().allDayLabel);
    painter.setPen(t.colors().textTertiary);
    const qreal gap = t.foundation().spaceInlineTight;
    painter.drawText(visualRect(QRectF(0, gap, kCalendarTimeLabelColumn - t.foundation().spaceStackRelated, height())),
                     Qt::AlignRight | Qt::AlignTop, S::current().calendarAllDay());
    painter.fillRect(QRectF(0, height() - 0.5, width(), 0.5), t.colors().borderDefault);
}

CalendarTimelineScrollView::CalendarTimelineScrollView(QWidget *parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    // The cards take the keyboard; Tab never stops on the frame around them.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

// Scrolls to `initialOffset` once for each new anchor. With the same date again it does nothing,
// so a refresh leaves the view where the user has scrolled it.
void CalendarTimelineScrollView::setAnchor(QDate anchor, qreal initialOffset)
{
    if (m_scrolled && anchor == m_anchor)
        return;
    m_anchor = anchor;
    m_scrolled = true;
    m_pendingOffset = initialOffset;
    // A view in sight has its height: it opens there at once. A hidden one
    // opens there when it is shown and sized, before its first frame, so
    // that it is not drawn at the top first; and in any case after the frame.
    if (isVisible())
        applyPendingOffset();
    // Queued, it runs after the events already waiting. Once it has cleared the offset, later
    // resizes no longer move the view. With `this` as the context, the call is dropped if the view
    // is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            applyPendingOffset();
            m_pendingOffset.reset();
        },
        Qt::QueuedConnection);
}

// May run several times for one wish. If the bar still ends at 200, an offset of 600 stops at 200
// for now; the wish itself is kept unclamped, so the next resize can reach 600.
void CalendarTimelineScrollView::applyPendingOffset()
{
    if (!m_pendingOffset)
        return;
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(std::clamp(qRound(*m_pendingOffset), bar->minimum(), bar->maximum()));
}

void CalendarTimelineScrollView::resizeEvent(QResizeEvent *event)
{
    // The base class comes first, as it brings the scroll bar's range up to date for the clamp
    // that follows.
    QScrollArea::resizeEvent(event);
    applyPendingOffset();
}

CalendarDailyAgenda::CalendarDailyAgenda(QWidget *parent)
    : QWidget(parent)
    , m_strip(new CalendarAllDayStrip(this))
    , m_scroll(new CalendarTimelineScrollView(this))
    , m_grid(new CalendarTimelineGrid)
    , m_tick(new Timer(this))
{
    m_scroll->setObjectName(u"calendar-timeline-scroll"_s);
    // setWidget() makes the scroll view the owner of the grid, which is why the grid is created
    // without a parent.
    m_scroll->setWidget(m_grid);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(8);
    column->addWidget(m_strip);
    column->addWidget(m_scroll, 1);
    connect(m_strip, &CalendarCardCanvas::openSchedule, this, &CalendarDailyAgenda::openSchedule);
    connect(m_grid, &CalendarCardCanvas::openSchedule, this, &CalendarDailyAgenda::openSchedule);
    m_tick->setInterval(60s);
    connect(m_tick, &Timer::timeout, this, [this] {
        const QDateTime now = Clock::current().now();
        m_grid->setNow(now);
    });
}

void CalendarDailyAgenda::setContent(const QDateTime &day, const QList<CalendarSchedule> &schedules)
{
    m_day = calendarDayStart(day);
    m_schedules = schedules;
    refresh();
    m_tick->start();
}

// Splits the schedules for one day: those marked isDaily go to the strip if they overlap the day,
// the others to the grid if they have a segment on it. Both get the same `now`, so they agree on
// what is past.
void CalendarDailyAgenda::refresh()
{
    const QDateTime now = Clock::current().now();
    QList<CalendarSchedule> timed;
    QList<CalendarSchedule> allDay;
    for (const CalendarSchedule &schedule : std::as_const(m_schedules)) {
        if (schedule.isDaily) {
            if (scheduleOverlapsDay(schedule, m_day))
                allDay.append(schedule);
        } else if (calendarTimelineDaySegment(schedule, m_day)) {
            timed.append(schedule);
        }
    }
    // Stable, so that schedules with the same start keep the order they came in and their cards do
    // not change places between loads.
    std::stable_sort(timed.begin(), timed.end(),
                     [](const CalendarSchedule &a, const CalendarSchedule &b) { return a.startTime < b.startTime; });
    m_strip->setDay(allDay, now);
    m_grid->setDay(m_day, timed, now);
    // Comes after the grid has its content. The offset is worked out on every refresh but used
    // only when the day is a new one.
    m_scroll->setAnchor(m_day.date(), calendarDayTimelineInitialOffset(now, timed, m_day));
}

// The strip and the vertical scroll view lie together in m_body, inside the horizontal scroll
// area. So the strip moves sideways with the columns but stays in place while the hours scroll.
MultiDayCalendar::MultiDayCalendar(QWidget *parent)
    : QWidget(parent)
    , m_horizontal(new QScrollArea(this))
    , m_body(new QWidget)
    , m_strip(new CalendarAllDayStrip(m_body))
    , m_scroll(new CalendarTimelineScrollView(m_body))
    , m_grid(new CalendarTimelineGrid)
    , m_tick(new Timer(this))
{
    setObjectName(u"calendar-week-grid"_s);
    m_horizontal->setObjectName(u"calendar-multiday-horizontal-scroll"_s);
    m_horizontal->setFrameShape(QFrame::NoFrame);
    m_horizontal->setFocusPolicy(Qt::NoFocus);
    m_horizontal->setWidgetResizable(true);
    m_horizontal->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setObjectName(u"calendar-multiday-vertical-scroll"_s);
    m_scroll->setWidget(m_grid);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_horizontal);
    auto *column = new QVBoxLayout(m_body);
    column->setSpacing(0);
    column->addWidget(m_strip);
    column->addWidget(m_scroll, 1);
    m_horizontal->setWidget(m_body);
    connect(m_strip, &CalendarCardCanvas::openSchedule, this, &MultiDayCalendar::openSchedule);
    connect(m_grid, &CalendarCardCanvas::openSchedule, this, &MultiDayCalendar::openSchedule);
    // The chips line up with the columns the grid got.
    connect(m_grid, &CalendarTimelineGrid::laidOut, this, &MultiDayCalendar::updateAllDayStrip);
    m_tick->setInterval(60s);
    connect(m_tick, &Timer::timeout, this, [this] { m_grid->setNow(Clock::current().now()); });
}

void MultiDayCalendar::setContent(const QList<QDateTime> &days, const QList<CalendarSchedule> &schedules)
{
    // The sorted-out all-day lists depend on days and schedules alone and are kept for as long as
    // both stay the same.
    if (days != m_days || schedules != m_schedules)
        m_allDay.reset();
    m_days = days;
    m_schedules = schedules;
    refresh();
    m_tick->start();
}

void MultiDayCalendar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!m_days.isEmpty())
        refresh();
}

// Chooses between the compact form, which fits the width, and the wide one, which scrolls
// sideways, then hands the content to the grid. The strip is not touched here: it follows the
// grid's laidOut signal.
void MultiDayCalendar::refresh()
{
    const QDateTime now = Clock::current().now();
    const int n = int(m_days.size());
    const auto geometry = CalendarWeekGridGeometry::forWidth(width(), n);
    const qreal tight = 4; // the inline-tight spacing of the built-in foundation
    if (geometry.compact) {
        // The 12 px on each side are what the grid adds back as 24 when it works out its geometry
        // for seven days; the two must change together.
        m_body->layout()->setContentsMargins(12, int(tight), 12, 0);
        m_body->setMinimumWidth(0);
        m_horizontal->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
        m_body->layout()->setContentsMargins(0, 0, 0, 24);
        // The body never gets narrower than its columns need, so a smaller view gives it a
        // horizontal scroll bar instead of squeezing the cards.
        m_body->setMinimumWidth(qCeil(geometry.totalWidth));
        m_horizontal->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    // The margins just set, and the scroll bar a first show leaves pending,
    // take effect before the cards are placed: they are placed once.
    m_body->layout()->activate();
    m_grid->setDays(m_days, m_schedules, now);
    if (!m_days.isEmpty())
        m_scroll->setAnchor(m_days.first().date(), calendarWeekInitialOffset(m_days, now));
}

void MultiDayCalendar::updateAllDayStrip()
{
    // Other day counts scroll sideways and show all-day events only in their detail.
    if (!m_grid->weekGeometry().compact) {
        // An empty list leaves the strip without chips, and it hides itself.
        m_strip->setWeek({}, m_grid->weekGeometry(), Clock::current().now());
        return;
    }
    // Each day's chips once per content: the grid lays out again on every
    // width a sliding drawer gives it.
    if (!m_allDay) {
        // Each day's bounds and each schedule's instants converted once: a
        // local time's conversion asks the zone rules every time.
        QList<std::pair<qint64, qint64>> bounds;
        bounds.reserve(m_days.size());
        for (const QDateTime &day : std::as_const(m_days)) {
            const QDate date = day.toLocalTime().date();
            // The end is the start of the next date and not the start plus 24 hours, so a day of
            // 23 or 25 hours at a change of the clocks gets its true length.
            bounds.append(
                {calendarDayStart(date).toMSecsSinceEpoch(), calendarDayStart(date.addDays(1)).toMSecsSinceEpoch()});
        }
        QList<QList<CalendarSchedule>> allDay(m_days.size());
        bool hasAllDay = false;
        for (const CalendarSchedule &schedule : std::as_const(m_schedules)) {
            if (!schedule.isDaily)
                continue;
            const bool timed = schedule.startTime.isValid() && schedule.endTime.isValid();
            const qint64 start = timed ? schedule.startTime.toMSecsSinceEpoch() : 0;
            const qint64 end = timed ? schedule.endTime.toMSecsSinceEpoch() : 0;
            for (qsizetype i = 0; i < m_days.size(); ++i) {
                const auto [dayStart, dayEnd] = bounds[i];
                // Both ends are open: a schedule from Monday 0:00 to Tuesday 0:00 is on Monday
                // only, as its end does not lie after Tuesday's start. One without length is on no
                // day. Schedules with an invalid time have no instants to compare and are left to
                // scheduleOverlapsDay().
                if (timed ? start < dayEnd && end > dayStart && end > start
                          : scheduleOverlapsDay(schedule, m_days[i])) {
                    allDay[i].append(schedule);
                    hasAllDay = true;
                }
            }
        }
        // An empty list still counts as worked out, unlike a reset m_allDay, so days without
        // all-day schedules are not searched again on each new width.
        m_allDay = hasAllDay ? std::move(allDay) : QList<QList<CalendarSchedule>> {};
    }
    m_strip->setWeek(*m_allDay, m_grid->weekGeometry(), Clock::current().now());
}

} // namespace nolk
