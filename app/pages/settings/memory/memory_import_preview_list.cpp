/*
 * Paints a filterable list of checkable rows inside one widget, so a row is a position in an
 * offset table and not a child widget. Row data and filter pick the shown rows; their heights
 * start as estimates and turn exact when a row is painted, made current or reached by the idle
 * timer. Methods taking `index` mean a position among the shown rows, those taking `rowIndex` a
 * place in the full row list. A toggle just reports the row's id, and the marks change when the
 * selected ids are set again. Accessible objects at the end expose the painted rows as check
 * boxes.
 */
#include "app/pages/settings/memory/memory_import_preview_list.h"

#include "app/pages/settings/memory/memory_import_views.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_checkbox.h"
#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_style_painter.h"
#include "app/widgets/base/nolk_widget_metrics.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtGui/QAccessible>
#include <QtGui/QFontMetricsF>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr qreal kPreviewDisabledOpacity = 0.42;
constexpr qreal kPreviewPressedOpacity = 0.68;
// The rows one idle turn measures: about two milliseconds of shaping.
constexpr int kIdleMeasureRows = 24;
// The painted rows' layouts kept beyond the ones in view.
constexpr size_t kKeptTexts = 96;

} // namespace

// The shaped title and description of one row. Measuring fills them and painting draws from them,
// so a row in view is not shaped twice.
struct MemoryImportPreviewList::RowTexts {
    NolkTextLayoutCache title;
    NolkTextLayoutCache description;
};

// Sizes and styles taken from the theme, font and screen. `metrics()` builds them on first use and
// `dropMeasures()` discards them when one of those changes.
struct MemoryImportPreviewList::Metrics {
    qreal pad = 0;
    qreal mark = 0;
    // Where the text begins, counted from the left edge when reading left to right. In a
    // right-to-left layout the mark moves to the right and the text starts at `pad`, with the same
    // text width.
    qreal textLeft = 0;
    qreal tight = 0;
    qreal dpr = 1;
    NolkTextStyle title;
    NolkTextStyle description;
    NolkTextStyle sensitive;
    // For estimates: a line's height and the advance of a narrow and a wide character.
    qreal titleLine = 0;
    qreal descriptionLine = 0;
    qreal titleNarrow = 0;
    qreal titleWide = 0;
    qreal descriptionNarrow = 0;
    qreal descriptionWide = 0;
};

MemoryImportPreviewList::MemoryImportPreviewList(QWidget *parent)
    : QWidget(parent)
{
    memoryImportInstallPreviewListAccessibility();
    setObjectName(kMemoryImportListKey.toString());
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The height follows from the width through `heightForWidth()`, so a layout has to ask again
    // whenever the width changes.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMouseTracking(true);
    // Stays unfocusable until `syncFocusPolicy()` finds an enabled row among those shown.
    setFocusPolicy(Qt::NoFocus);
    m_idleMeasure.setSingleShot(true);
    // A zero interval fires once the event loop is free. The timer is single shot, so each batch
    // has to start the next one itself.
    m_idleMeasure.setInterval(0);
    connect(&m_idleMeasure, &QTimer::timeout, this, &MemoryImportPreviewList::idleMeasure);
}

// Defined here because destroying the held `RowTexts` and `Metrics` needs their complete types.
MemoryImportPreviewList::~MemoryImportPreviewList() = default;

// Replaces the rows and all that is stored by row index. The selected ids stay, since they are
// matched by id and not by position.
void MemoryImportPreviewList::setRows(QList<Row> rows)
{
    m_rows = std::move(rows);
    // Two (width, height) slots per row; a width of -1 matches no real width and so marks an empty
    // slot.
    m_measured.assign(size_t(m_rows.size()), {{{-1, 0}, {-1, 0}}});
    m_advances.assign(size_t(m_rows.size()), {-1, -1});
    m_texts.clear();
    rowsChanged();
}

// Measured heights and shaped texts survive a filter change because they are keyed by row index,
// so going back to an earlier filter does not measure its rows anew.
void MemoryImportPreviewList::setFilter(MemoryImportFilter filter)
{
    if (m_filter == filter)
        return;
    m_filter = filter;
    rowsChanged();
}

void MemoryImportPreviewList::rowsChanged()
{
    m_shown.clear();
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).filter == m_filter)
            m_shown.push_back(i);
    }
    // No widget is -1 wide, so the next geometry query lays the rows out again.
    m_layoutWidth = -1;
    // The current and pressed rows are positions in the old list and would point at other rows
    // now. A mouse release still to come finds -1 and toggles nothing.
    m_current = -1;
    m_pressed = -1;
    m_idleFrom = 0;
    m_geometryPending = false;
    syncFocusPolicy();
    updateGeometry();
    update();
    scheduleIdleMeasure();
    // Sent after the shown rows are replaced, so that a screen reader asking back gets the new
    // ones.
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&event);
    }
}

// Repaints and announces just the shown rows whose mark flips: going from {a, b} to {b, c} touches
// a and c and leaves b alone. Rows hidden by the filter need nothing, as they look up their id
// when they are painted.
void MemoryImportPreviewList::setSelectedIds(const QSet<QString> &ids)
{
    if (ids == m_selected)
        return;
    for (int i = 0; i < shownCount(); ++i) {
        const QString &id = shownRow(i).id;
        if (m_selected.contains(id) == ids.contains(id))
            continue;
        update(rowRect(i));
        if (QAccessible::isActive()) {
            QAccessible::State changed;
            changed.checked = true;
            QAccessibleStateChangeEvent event(this, changed);
            event.setChild(i);
            QAccessible::updateAccessibility(&event);
        }
    }
    m_selected = ids;
}

void MemoryImportPreviewList::setOnToggle(std::function<void(const QString &)> onToggle)
{
    m_onToggle = std::move(onToggle);
}

QString MemoryImportPreviewList::accessibleRowName(int index) const
{
    const Row &row = shownRow(index);
    return row.description.isEmpty() ? row.title : row.title + u"，"_s + row.description;
}

// An index out of range gives an empty rectangle, and updating that does nothing. Callers
// therefore pass a current row of -1 without a check.
QRect MemoryImportPreviewList::rowRect(int index) const
{
    if (index < 0 || index >= shownCount())
        return {};
    // The offsets may belong to another width that `heightForWidth()` was asked about, so they are
    // matched to the real width before use.
    if (m_layoutWidth != width())
        layoutAt(width());
    return QRect(0, m_offsets.prefix(index), width(), m_offsets.height(index));
}

QRectF MemoryImportPreviewList::markRect(int index) const
{
    const Metrics &m = metrics();
    const QRect row = rowRect(index);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // `QRect::right()` is the last pixel inside, hence the + 1: a row 360 wide has `right()` 359
    // and its edge at 360. The result must agree with the mark box in `paintEvent()`.
    return QRectF(rtl ? row.right() + 1 - m.pad - m.mark : m.pad, row.top() + m.pad, m.mark, m.mark);
}

qreal MemoryImportPreviewList::contentOpacity(int index) const
{
    // Disabled is tested first, so such a row keeps its own dimming whatever is pressed.
    if (!shownRow(index).enabled)
        return kPreviewDisabledOpacity;
    return index == m_pressed ? kPreviewPressedOpacity : 1.0;
}

QColor MemoryImportPreviewList::descriptionColor(int index) const
{
    return nolkToneColor(nolk(this), shownRow(index).sensitive ? NolkTextTone::warning : NolkTextTone::tertiary);
}

// Hands the row's id to the callback and leaves the selection as it is; the mark changes once
// `setSelectedIds()` brings the new set. An index of -1 is ignored, which lets the key handler
// call this with no current row.
void MemoryImportPreviewList::toggleRow(int index)
{
    if (index < 0 || index >= shownCount() || !shownRow(index).enabled)
        return;
    // A copy: the toggle may replace the rows.
    const QString id = shownRow(index).id;
    // The callback is copied too, so it can be replaced while it runs.
    if (const std::function<void(const QString &)> onToggle = m_onToggle)
        onToggle(id);
}

// Counts the shown rows whose exact height at the present width is known, in either slot.
int MemoryImportPreviewList::measuredCount() const
{
    int count = 0;
    for (int rowIndex : m_shown) {
        const auto &slots = m_measured[size_t(rowIndex)];
        count += slots[0].first == width() || slots[1].first == width();
    }
    return count;
}

const MemoryImportPreviewList::Metrics &MemoryImportPreviewList::metrics() const
{
    if (m_metrics)
        return *m_metrics;
    auto m = std::make_unique<Metrics>();
    m->pad = nolkSpace(this).insetCard();
    m->mark = NolkSelectionMark::edgeFor(this, NolkSelectionMarkSize::compact);
    m->textLeft = m->pad + m->mark + nolkSpace(this).stackRelated();
    m->tight = nolkSpace(this).inlineTight();
    m->dpr = devicePixelRatioF();
    m->title = titleStyle();
    m->description = descriptionStyle(false);
    m->sensitive = descriptionStyle(true);
    // One letter is laid out to learn the height of a single line in the given style.
    const auto line = [&](const NolkTextStyle &style) {
        NolkTextLayoutCache scratch;
        return scratch.measure(u"M"_s, style, m->dpr, -1, 0).height();
    };
    m->titleLine = line(m->title);
    m->descriptionLine = line(m->description);
    const QFontMetricsF titleFont(m->title.font());
    const QFontMetricsF descriptionFont(m->description.font());
    m->titleNarrow = titleFont.averageCharWidth();
    // One CJK character stands for the advance of all wide ones, so an estimate needs no shaping.
    m->titleWide = titleFont.horizontalAdvance(u'中');
    m->descriptionNarrow = descriptionFont.averageCharWidth();
    m->descriptionWide = descriptionFont.horizontalAdvance(u'中');
    m_metrics = std::move(m);
    return *m_metrics;
}

NolkTextStyle MemoryImportPreviewList::titleStyle() const
{
    NolkTextStyle style = nolkVariantStyle(nolkType(this), NolkTextVariant::body);
    // The colour has to be set: `paintEvent()` dereferences it when it dims the text.
    style.color = nolkToneColor(nolk(this), NolkTextTone::primary);
    style.fontWeight = nolkFontWeightOf(NolkTextWeight::medium);
    return style;
}

NolkTextStyle MemoryImportPreviewList::descriptionStyle(bool sensitive) const
{
    NolkTextStyle style = nolkVariantStyle(nolkType(this), NolkTextVariant::caption);
    style.color = nolkToneColor(nolk(this), sensitive ? NolkTextTone::warning : NolkTextTone::tertiary);
    return style;
}

// Never shapes text: it returns a measured height if either slot has this width and an estimate
// otherwise. That keeps laying out a long list cheap.
int MemoryImportPreviewList::knownHeight(int rowIndex, int width) const
{
    for (const auto &[measured, height] : m_measured[size_t(rowIndex)]) {
        if (measured == width)
            return height;
    }
    return estimateHeight(rowIndex, width);
}

int MemoryImportPreviewList::estimateHeight(int rowIndex, int width) const
{
    // The line count from the characters' usual advances: close enough for the
    // rows out of view until they are measured.
    const Metrics &m = metrics();
    const Row &row = m_rows.at(rowIndex);
    std::pair<qreal, qreal> &advances = m_advances[size_t(rowIndex)];
    // The summed advances do not depend on the width, so they are worked out once per row and
    // another width costs only a division.
    if (advances.first < 0) {
        // Characters from 0x1100 up count as wide. The halves of a surrogate pair count as narrow,
        // so a pair adds two narrow advances.
        const auto advance = [](const QString &text, qreal narrow, qreal wide) {
            qreal sum = 0;
            for (QChar c : text)
                sum += c.unicode() >= 0x1100 && !c.isSurrogate() ? wide : narrow;
            return sum;
        };
        advances = {advance(row.title, m.titleNarrow, m.titleWide),
                    advance(row.description, m.descriptionNarrow, m.descriptionWide)};
    }
    // At least 1, so that a very narrow list neither divides by zero nor gets a negative line
    // count.
    const qreal textWidth = std::max<qreal>(1, width - m.textLeft - m.pad);
    // An advance of 500 in a text width of 200 gives 2.5, rounded up to 3 lines. Empty text still
    // takes one line.
    const auto lines = [textWidth](qreal advance) { return std::max<qreal>(1, std::ceil(advance / textWidth)); };
    qreal height = lines(advances.first) * m.titleLine;
    if (!row.description.isEmpty())
        height += m.tight + lines(advances.second) * m.descriptionLine;
    // The content is never lower than the mark. With a pad of 12, a title of 20, a gap of 4 and
    // two description lines of 16, the row is 24 + 56 = 80 high. `measureHeight()` must keep the
    // same sum, or estimates would drift from the real heights.
    return int(std::ceil(2 * m.pad + std::max(height, m.mark)));
}

// Shapes the texts at exactly the width `paintEvent()` draws them in; another width there would
// wrap the lines differently from the height stored here.
int MemoryImportPreviewList::measureHeight(int rowIndex, int width) const
{
    const Metrics &m = metrics();
    const Row &row = m_rows.at(rowIndex);
    const qreal textWidth = std::max<qreal>(1, width - m.textLeft - m.pad);
    // A row in view keeps its layouts for the paint; the others are shaped once and let go.
    const auto kept = m_texts.find(rowIndex);
    RowTexts scratch;
    RowTexts &texts = kept != m_texts.end() ? *kept->second : scratch;
    qreal height = texts.title.measure(row.title, m.title, m.dpr, textWidth, 0).height();
    if (!row.description.isEmpty())
        height += m.tight
            + texts.description
                  .measure(row.description, row.sensitive ? m.sensitive : m.description, m.dpr, textWidth, 0)
                  .height();
    return int(std::ceil(2 * m.pad + std::max(height, m.mark)));
}

// Rebuilds all offsets for one width and records it in `m_layoutWidth`. The offsets hold for that
// width alone, so code that needs the widget's geometry compares it with `width()` first.
void MemoryImportPreviewList::layoutAt(int width) const
{
    m_layoutWidth = width;
    std::vector<int> heights;
    heights.reserve(m_shown.size());
    for (int rowIndex : m_shown)
        heights.push_back(knownHeight(rowIndex, width));
    m_offsets.assign(std::move(heights));
}

// Makes one shown row exact at the laid-out width and returns how many pixels it grew, negative if
// it shrank: an estimate of 80 that measures 64 returns -16. The offsets must already be laid out.
int MemoryImportPreviewList::measureShown(int index) const
{
    const int rowIndex = m_shown[size_t(index)];
    auto &slots = m_measured[size_t(rowIndex)];
    // A height found in a slot is already in the offsets, because `layoutAt()` reads the same
    // slots, so nothing moves.
    if (slots[0].first == m_layoutWidth)
        return 0;
    // The slots hold the last two widths used, newest first. A list that switches between, say,
    // 360 and 345 as a scroll bar comes and goes finds both and shapes nothing again.
    if (slots[1].first == m_layoutWidth) {
        std::swap(slots[0], slots[1]);
        return 0;
    }
    const int height = measureHeight(rowIndex, m_layoutWidth);
    slots[1] = slots[0];
    slots[0] = {m_layoutWidth, height};
    const int grown = height - m_offsets.height(index);
    if (grown != 0)
        m_offsets.set(index, height);
    return grown;
}

// Layouts may ask about widths the widget never gets. The offsets then stay at the width last
// asked for until someone needs the real one.
int MemoryImportPreviewList::heightForWidth(int width) const
{
    if (m_shown.empty())
        return 0;
    if (width != m_layoutWidth)
        layoutAt(width);
    return m_offsets.total();
}

QSize MemoryImportPreviewList::sizeHint() const
{
    // Before the widget has a width, 360 stands in for it.
    return QSize(360, heightForWidth(width() > 0 ? width() : 360));
}

// The width may shrink to nothing, but the full height is required: the list does not scroll
// itself and leaves that to an enclosing area.
QSize MemoryImportPreviewList::minimumSizeHint() const
{
    return QSize(0, sizeHint().height());
}

// A timer already running is left alone, so calls from paints and resizes do not push the next
// batch back.
void MemoryImportPreviewList::scheduleIdleMeasure()
{
    if (!m_shown.empty() && !m_idleMeasure.isActive())
        m_idleMeasure.start();
}

// The rows not in view, a few at a time, so that the list's height is soon
// exact without holding a turn of the loop.
void MemoryImportPreviewList::idleMeasure()
{
    if (m_shown.empty() || width() <= 0)
        return;
    // A different width makes the earlier progress worthless, so the pass begins again at the
    // first row.
    if (m_layoutWidth != width()) {
        layoutAt(width());
        m_idleFrom = 0;
    }
    // Rows below the view move nothing in sight: the list's new height waits
    // for the end of the pass, so that each step costs no repaint. Rows above
    // it move the page by what they grew, so that what is in view stays put.
    const QRect seen = visibleRegion().boundingRect();
    bool inSight = false;
    // Pixels gained by rows above the view in this turn. `seen` keeps its old place while the
    // offsets move, so comparisons add this: with the view's top at 500 and 20 gained, a row
    // ending at 515 still lies above it.
    int above = 0;
    int at = m_idleFrom;
    const int end = std::min(shownCount(), m_idleFrom + kIdleMeasureRows);
    for (; at < end; ++at) {
        // Decided before the row is measured, since measuring changes the offset of its lower
        // edge.
        const bool aboveView = !seen.isEmpty() && m_offsets.prefix(at + 1) <= seen.top() + above;
        if (const int grown = measureShown(at); grown != 0) {
            m_geometryPending = true;
            // True also for rows above the view, as they start before its lower edge. Growth above
            // is thus always applied in the turn that found it and not lost with the local sum.
            inSight = inSight || (!seen.isEmpty() && m_offsets.prefix(at) <= seen.bottom() + above);
            if (aboveView)
                above += grown;
        }
    }
    m_idleFrom = at;
    const bool done = at >= shownCount();
    if (m_geometryPending && (inSight || done)) {
        m_geometryPending = false;
        // Must come before `keepViewStill()`, which delivers the layout request posted here.
        updateGeometry();
        if (above != 0)
            keepViewStill(above);
    }
    if (!done)
        m_idleMeasure.start();
}

// An area counts only if the list lies inside its scrolled widget; other scroll areas among the
// parents are passed over.
QScrollArea *MemoryImportPreviewList::enclosingScrollArea() const
{
    for (QWidget *up = parentWidget(); up; up = up->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(up);
        if (area && area->widget() && area->widget()->isAncestorOf(this))
            return area;
    }
    return nullptr;
}

// Scrolls by what the rows above gained: a bar at 500 with 20 gained goes to 520, and the rows in
// view keep their place on screen. The layout runs first because the bar clamps its value to its
// range, which still fits the old height. With a null receiver the pending layout requests of all
// widgets are delivered.
void MemoryImportPreviewList::keepViewStill(int grownAbove)
{
    QScrollArea *area = enclosingScrollArea();
    if (!area)
        return;
    // The page takes its new height now, so that the bar moves in the same frame.
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QScrollBar *bar = area->verticalScrollBar();
    bar->setValue(bar->value() + grownAbove);
}

// Forgets what depends on theme, font, screen or direction, but keeps the shown rows and the
// current one, as these stay valid.
void MemoryImportPreviewList::dropMeasures()
{
    m_metrics.reset();
    m_measured.assign(size_t(m_rows.size()), {{{-1, 0}, {-1, 0}}});
    m_advances.assign(size_t(m_rows.size()), {-1, -1});
    m_texts.clear();
    m_layoutWidth = -1;
    m_idleFrom = 0;
    updateGeometry();
    update();
    scheduleIdleMeasure();
}

// Creating the entry is what makes `measureHeight()` keep its layouts, so call this before
// measuring a row that is about to be painted. The reference lasts until the entry is pruned or
// cleared.
MemoryImportPreviewList::RowTexts &MemoryImportPreviewList::textsFor(int rowIndex)
{
    std::unique_ptr<RowTexts> &texts = m_texts[rowIndex];
    if (!texts)
        texts = std::make_unique<RowTexts>();
    return *texts;
}

// Takes shown positions and turns them into row indices, the keys of `m_texts`. The shown indices
// ascend, so a range test works; rows of another filter can lie between them and are dropped by
// the filter test. Up to 96 entries nothing is removed.
void MemoryImportPreviewList::pruneTexts(int firstPainted, int lastPainted)
{
    if (m_texts.size() <= kKeptTexts)
        return;
    const int first = m_shown[size_t(firstPainted)];
    const int last = m_shown[size_t(lastPainted)];
    for (auto it = m_texts.begin(); it != m_texts.end();) {
        if (it->first < first || it->first > last || m_rows.at(it->first).filter != m_filter)
            it = m_texts.erase(it);
        else
            ++it;
    }
}

void MemoryImportPreviewList::paintEvent(QPaintEvent *event)
{
    if (m_shown.empty())
        return;
    if (m_layoutWidth != width())
        layoutAt(width());
    const QRect area = event->rect();
    const int first = m_offsets.rowAt(area.top());
    // The rows in view are measured before they are drawn; each moves the ones below it.
    int last = first;
    bool changed = false;
    // The offset is read afresh on each turn, because measuring a row moves the ones after it and
    // may push them out of the painted area.
    for (int i = first; i < shownCount() && m_offsets.prefix(i) <= area.bottom(); ++i) {
        textsFor(m_shown[size_t(i)]);
        // `measureShown()` stands first, so that `||` cannot skip it once a change was seen.
        changed = measureShown(i) != 0 || changed;
        last = i;
    }
    if (changed) {
        updateGeometry();
        scheduleIdleMeasure();
    }

    const Metrics &m = metrics();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), Qt::AlignLeading | Qt::AlignTop);
    const QColor divider = nolk(this).borderSubtle;
    const qreal radius = nolkShape(this).controlDefault();
    QPainter painter(this);
    for (int i = first; i <= last; ++i) {
        const Row &row = shownRow(i);
        const QRect box = rowRect(i);
        RowTexts &texts = textsFor(m_shown[size_t(i)]);
        const qreal textWidth = std::max<qreal>(1, box.width() - m.textLeft - m.pad);
        painter.save();
        painter.translate(box.topLeft());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // Dimmed through the colours: text under a painter's opacity takes a far slower path.
        const qreal opacity = contentOpacity(i);
        const auto dimmed = [opacity](QColor color) {
            color.setAlphaF(float(color.alphaF() * opacity));
            return color;
        };
        // In the coordinates of the row, as the painter was moved to its top left corner.
        // `markRect()` gives the same box in list coordinates.
        const QRectF markBox(rtl ? box.width() - m.pad - m.mark : m.pad, m.pad, m.mark, m.mark);
        painter.setOpacity(opacity);
        NolkSelectionMark::paint(painter, markBox, this, NolkSelectionMarkKind::multi, isShownSelected(i),
                                 NolkSelectionMarkSize::compact);
        painter.setOpacity(1);
        const qreal x = rtl ? m.pad : m.textLeft;
        // Measured again although the row's height is known: its layouts may have been pruned
        // since, and this refills them before drawing.
        const qreal titleHeight = texts.title.measure(row.title, m.title, m.dpr, textWidth, 0).height();
        texts.title.draw(painter, QRectF(x, m.pad, textWidth, titleHeight), row.title, m.title, dimmed(*m.title.color),
                         align, 0, false);
        if (!row.description.isEmpty()) {
            const NolkTextStyle &description = row.sensitive ? m.sensitive : m.description;
            const qreal top = m.pad + titleHeight + m.tight;
            texts.description.draw(painter, QRectF(x, top, textWidth, box.height() - top), row.description, description,
                                   dimmed(*description.color), align, 0, false);
        }
        painter.restore();
        // Drawn on the last pixel line inside the row, so it needs no height of its own. The last
        // row gets none.
        if (i + 1 < shownCount())
            painter.fillRect(QRectF(0, box.bottom(), box.width(), 1), divider);
        // The ring is left out when the focus came by mouse.
        if (i == m_current && hasFocus() && m_focusFromKeyboard)
            nolkPaintFocusRing(painter, *this, QRectF(box).adjusted(1, 1, -1, -1), radius);
    }
    // Last, because the loop above holds references into the entries this may erase.
    pruneTexts(first, last);
}

void MemoryImportPreviewList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (width() != m_layoutWidth) {
        m_idleFrom = 0;
        scheduleIdleMeasure();
    }
}

int MemoryImportPreviewList::shownAt(QPoint point) const
{
    if (m_shown.empty() || !rect().contains(point))
        return -1;
    if (m_layoutWidth != width())
        layoutAt(width());
    const int index = m_offsets.rowAt(point.y());
    // Space below the last row belongs to none, even if the widget is taller than its rows.
    return point.y() < m_offsets.total() ? index : -1;
}

void MemoryImportPreviewList::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const int index = shownAt(event->position().toPoint());
    // A press on a disabled row is accepted without effect, so that it does not travel on to the
    // parent.
    if (index < 0 || !shownRow(index).enabled) {
        event->accept();
        return;
    }
    m_pressed = index;
    setFocus(Qt::MouseFocusReason);
    setCurrent(index, false);
    update(rowRect(index));
    event->accept();
}

void MemoryImportPreviewList::mouseMoveEvent(QMouseEvent *event)
{
    syncCursor(event->position().toPoint());
    QWidget::mouseMoveEvent(event);
}

void MemoryImportPreviewList::mouseReleaseEvent(QMouseEvent *event)
{
    // The press ends before the toggle, whose callback may replace the rows. The row is toggled
    // only if the release lands on it, so dragging off cancels.
    const int pressed = std::exchange(m_pressed, -1);
    if (pressed < 0 || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    update(rowRect(pressed));
    event->accept();
    if (shownAt(event->position().toPoint()) == pressed)
        toggleRow(pressed);
}

void MemoryImportPreviewList::leaveEvent(QEvent *event)
{
    unsetCursor();
    QWidget::leaveEvent(event);
}

void MemoryImportPreviewList::syncCursor(QPoint point)
{
    const int index = shownAt(point);
    const Qt::CursorShape shape = index >= 0 && shownRow(index).enabled ? Qt::PointingHandCursor : Qt::ArrowCursor;
    if (cursor().shape() != shape)
        setCursor(shape);
}

void MemoryImportPreviewList::keyPressEvent(QKeyEvent *event)
{
    // Shift is not in the list, so the keys below work with it held. The other modifiers leave the
    // key to the base class.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    int target = -1;
    switch (event->key()) {
    case Qt::Key_Up: target = nextEnabled(m_current, -1); break;
    case Qt::Key_Down: target = nextEnabled(m_current, 1); break;
    case Qt::Key_Home: target = nextEnabled(-1, 1); break;
    case Qt::Key_End: target = nextEnabled(shownCount(), -1); break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        // Holding the key toggles once: repeats are accepted but do nothing.
        if (!event->isAutoRepeat())
            toggleRow(m_current);
        return;
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
    // At either end no target is found and the current row stays. The key was accepted all the
    // same, so it does not go on to the parent.
    if (target >= 0) {
        m_focusFromKeyboard = true;
        setCurrent(target, true);
    }
}

// Skips disabled rows and does not test `from` itself, so -1 and `shownCount()` serve as starts
// just outside the list. With row 1 disabled, going down from 0 gives 2; -1 means there is none.
int MemoryImportPreviewList::nextEnabled(int from, int step) const
{
    for (int i = from + step; i >= 0 && i < shownCount(); i += step) {
        if (shownRow(i).enabled)
            return i;
    }
    return -1;
}

// Repaints both the old and the new row, since the focus ring moves between them. Calling it with
// the current row again still reveals and announces that row.
void MemoryImportPreviewList::setCurrent(int index, bool reveal)
{
    if (index != m_current) {
        update(rowRect(m_current));
        m_current = index;
    }
    update(rowRect(m_current));
    // Never under a press: the row would move before its release.
    if (reveal)
        ensureCurrentVisible();
    if (hasFocus() && m_current >= 0 && QAccessible::isActive()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(m_current);
        QAccessible::updateAccessibility(&focus);
    }
}

void MemoryImportPreviewList::ensureCurrentVisible()
{
    if (m_current < 0)
        return;
    if (m_layoutWidth != width())
        layoutAt(width());
    // Measured before the rectangle is read, so that the scroll aims at the row's exact height.
    if (measureShown(m_current) != 0)
        updateGeometry();
    if (QScrollArea *area = enclosingScrollArea()) {
        const QRect box = rowRect(m_current);
        const QPoint centre = mapTo(area->widget(), box.center());
        // The centre plus half the height as margin brings in the whole row: one 80 high is asked
        // for with 41 pixels above and below its centre.
        area->ensureVisible(centre.x(), centre.y(), 0, box.height() / 2 + 1);
    }
}

// With no enabled row shown the list refuses focus, so Tab passes over it.
void MemoryImportPreviewList::syncFocusPolicy()
{
    const bool any = std::any_of(m_shown.begin(), m_shown.end(), [this](int i) { return m_rows.at(i).enabled; });
    setFocusPolicy(any ? Qt::StrongFocus : Qt::NoFocus);
}

void MemoryImportPreviewList::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    m_focusFromKeyboard = nolkFocusFromKeyboard(*event, m_focusFromKeyboard);
    // A missing or disabled current row is replaced by the first enabled one, so the arrow keys
    // have a place to start from.
    if (m_current < 0 || m_current >= shownCount() || !shownRow(m_current).enabled)
        m_current = nextEnabled(-1, 1);
    // After a click `mousePressEvent()` sets the current row itself, without scrolling.
    if (event->reason() != Qt::MouseFocusReason)
        setCurrent(m_current, true);
}

void MemoryImportPreviewList::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // Takes the focus ring off the current row.
    update(rowRect(m_current));
}

bool MemoryImportPreviewList::event(QEvent *event)
{
    // Dropped before the base class handles the event, so that sizes asked for meanwhile come from
    // fresh metrics. A screen change counts because the text is shaped for the device pixel ratio.
    if (nolkIsThemeEvent(event) || event->type() == QEvent::FontChange || event->type() == QEvent::ScreenChangeInternal
        || event->type() == QEvent::LayoutDirectionChange)
        dropMeasures();
    return QWidget::event(event);
}

// One painted row as a check box of the list.
class MemoryImportPreviewRowAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    MemoryImportPreviewRowAccessible(MemoryImportPreviewList *list, int index)
        : m_list(list)
        , m_index(index)
    {
    }

    // The object stands for a position, not for a fixed row. After a filter change it describes
    // whatever row is now there, and it turns invalid when the list is gone or too short.
    bool isValid() const override { return m_list && m_index >= 0 && m_index < m_list->shownCount(); }
    // A painted row has no object of its own; `indexOfChild()` of the list relies on this to tell
    // rows from widgets.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_list.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        return isValid() && t == QAccessible::Name ? m_list->accessibleRowName(m_index) : QString();
    }
    void setText(QAccessible::Text, const QString &) override { }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect box = m_list->rowRect(m_index);
        return QRect(m_list->mapToGlobal(box.topLeft()), box.size());
    }
    QAccessible::Role role() const override { return QAccessible::CheckBox; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid())
            return s;
        const bool enabled = m_list->shownRow(m_index).enabled;
        s.checkable = true;
        s.checked = m_list->isShownSelected(m_index);
        s.disabled = !enabled;
        s.focusable = enabled;
        s.focused = m_list->hasFocus() && m_list->currentRow() == m_index;
        s.invisible = !m_list->isVisible();
        s.offscreen = !m_list->visibleRegion().intersects(m_list->rowRect(m_index));
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast adjusts the pointer to the second base class, which a bare `this` turned into
        // `void *` would not do.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override
    {
        if (!isValid() || !m_list->shownRow(m_index).enabled)
            return {};
        return {pressAction(), toggleAction()};
    }
    void doAction(const QString &name) override
    {
        // The name check also stops invalid and disabled rows, as they offer no actions.
        if (!actionNames().contains(name))
            return;
        // As from the keyboard: the list has the focus on the row it toggles.
        if (m_list->focusPolicy() & Qt::TabFocus)
            m_list->setFocus(Qt::OtherFocusReason);
        m_list->setCurrent(m_index, true);
        // Press and toggle do the same. This comes last because the callback may replace the rows
        // and leave the index pointing at another one.
        m_list->toggleRow(m_index);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }
    int index() const { return m_index; }

private:
    QPointer<MemoryImportPreviewList> m_list;
    int m_index;
};

// Makes row objects when they are asked for and keeps their ids by shown position, so a repeated
// request returns the same object.
class MemoryImportPreviewListAccessible final : public QAccessibleWidget {
public:
    explicit MemoryImportPreviewListAccessible(MemoryImportPreviewList *list)
        : QAccessibleWidget(list, QAccessible::List)
    {
    }
    // The rows were registered by hand, so they have to be deleted by hand.
    ~MemoryImportPreviewListAccessible() override { dropRows(); }

    MemoryImportPreviewList *list() const { return static_cast<MemoryImportPreviewList *>(widget()); }

    int childCount() const override
    {
        dropStale();
        return list()->shownCount();
    }
    QAccessibleInterface *child(int index) const override
    {
        dropStale();
        if (index < 0 || index >= list()->shownCount())
            return nullptr;
        if (const auto found = m_rows.constFind(index); found != m_rows.cend())
            return QAccessible::accessibleInterface(*found);
        auto *row = new MemoryImportPreviewRowAccessible(list(), index);
        // Registering gives the row to Qt's accessibility cache; it lives until its id is deleted
        // in `dropStale()` or `dropRows()`.
        m_rows.insert(index, QAccessible::registerAccessibleInterface(row));
        return row;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // These tests make the cast below valid: an interface without an object whose parent is
        // this list is a row created in `child()`.
        if (!child || child->object() || child->parent() != this)
            return -1;
        return static_cast<const MemoryImportPreviewRowAccessible *>(child)->index();
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // The point comes in screen coordinates; outside the rows no child is returned.
        const int index = list()->shownAt(list()->mapFromGlobal(QPoint(x, y)));
        return index < 0 ? nullptr : child(index);
    }
    QAccessibleInterface *focusChild() const override
    {
        return list()->hasFocus() && list()->currentRow() >= 0 ? child(list()->currentRow()) : nullptr;
    }

private:
    // Rows past the end of a shorter filter go; the others read their row live.
    void dropStale() const
    {
        const int count = list()->shownCount();
        for (auto it = m_rows.begin(); it != m_rows.end();) {
            if (it.key() >= count) {
                QAccessible::deleteAccessibleInterface(it.value());
                it = m_rows.erase(it);
            } else {
                ++it;
            }
        }
    }
    void dropRows()
    {
        for (const QAccessible::Id id : std::as_const(m_rows))
            QAccessible::deleteAccessibleInterface(id);
        m_rows.clear();
    }

    // Mutable because the const queries `childCount()` and `child()` drop and add entries.
    mutable QHash<int, QAccessible::Id> m_rows;
};

namespace {
QAccessibleInterface *memoryImportPreviewListFactory(const QString &, QObject *object)
{
    if (auto *list = qobject_cast<MemoryImportPreviewList *>(object))
        return new MemoryImportPreviewListAccessible(list);
    // Null for other objects lets Qt go on to its other factories.
    return nullptr;
}
} // namespace

void memoryImportInstallPreviewListAccessibility()
{
    // A static local is initialised once, so the factory is installed a single time however many
    // lists are created.
    static const bool installed = [] {
        QAccessible::installFactory(&memoryImportPreviewListFactory);
        return true;
    }();
    (void)installed;
}

} // namespace nolk
