/*
 * Shows a parsed Markdown table as selectable text cells in a bordered box and scrolls it sideways
 * when it is wider than its column. The view holds that box, a button for the remaining rows, and
 * a scroll area and bar made once the table proves too wide. Rows up to kFirstRows get their own
 * cells; later ones are measured through one hidden cell, drawn as glyph layouts, and given cells
 * when pointer, selection, screen reader or embedded object needs them. Measuring must come before
 * placing, and placing before drawing. Each batch ends in rowsShown, on which the view arranges
 * itself again.
 */
#include "app/widgets/business/markdown/chat_markdown_table.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/business/markdown/chat_markdown.h"
#include "runtime/clock/clock.h"
#include "runtime/ui/selection_area.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QAccessible>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Row and column offsets count this line after every row and column, the last included. The end of
// a row, a column or the whole table is therefore the next offset less this line.
constexpr int kTableLine = 1;
// The first rows a table shown whole adds an event-loop turn, and how long
// a turn measures later rows.
constexpr int kRowsPerTurn = 100;
constexpr std::chrono::milliseconds kMeasurePerTurn {8};
// The least distance beyond the view that later rows drawn are kept.
constexpr int kLaterRowsReach = 200;

// What moves a table's rows into or out of view when it happens to the table or an ancestor.
bool bringsRowsIntoView(const QEvent *event)
{
    return event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show;
}

// Anything but centre or right becomes left, which is also what fillCell gives a column that the
// table's align list does not reach.
Qt::Alignment cellAlignment(ChatMarkdownBlock::Align align)
{
    switch (align) {
    case ChatMarkdownBlock::Align::center: return Qt::AlignHCenter;
    case ChatMarkdownBlock::Align::right: return Qt::AlignRight;
    default: return Qt::AlignLeft;
    }
}

} // namespace

NolkTextStyle chatMarkdownTableCellStyle(const QWidget *context)
{
    NolkTextStyle style = nolkText(context).bodySmall.withColor(nolkColors(context).textSecondary).withWeight(400);
    style.height = 1.6;
    return style;
}

// Fills the part of the config that the chrome copies as its style when constructed. Head text is
// derived from the body cell style, so the two differ in colour and weight alone.
void applyChatMarkdownTableConfig(NolkMarkdownConfig &config, const QWidget *context)
{
    const MeetingMinutesM08EditorTokens tokens = MeetingMinutesM08EditorTokens::of(context);
    const NolkTextStyle cell = chatMarkdownTableCellStyle(context);
    config.table.border = tokens.colors.borderDefault;
    config.table.headerBackground = tokens.colors.backgroundSubtle;
    config.table.headerText = cell.withColor(tokens.colors.textPrimary).withWeight(600);
    config.table.bodyText = cell;
    config.table.cellPadding = NolkSpaceMetrics(tokens.foundation).stackRelated();
    config.table.chromeBackground = tokens.colors.backgroundElevated;
    config.table.chromeRadius = 6;
}

// Without a theme in scope the thumb is black at a tenth opacity, as for a light theme. The alpha
// replaces whatever the theme colour carried.
QColor chatMarkdownTableScrollbarThumbColor(const QWidget *context)
{
    const NolkTheme *theme = NolkThemeScope::of(context);
    const bool dark = theme && theme->brightness() == Brightness::Dark;
    QColor color = theme ? theme->colorScheme().onSurface : QColor(Qt::black);
    color.setAlphaF(dark ? 0.3 : 0.1);
    return color;
}

// The first rows are made here without being shown, since children made before their parent is
// shown appear with it. The count of laid out rows must be set before place(), which sizes its
// arrays from it.
ChatMarkdownTableChrome::ChatMarkdownTableChrome(const ChatMarkdownBlock &table, const NolkMarkdownConfig &config,
                                                 QWidget *parent)
    : SelectionContainer(parent)
    , m_style(config.table)
    , m_table(table)
    , m_config(config)
    , m_headRows(table.headRows)
    , m_columns(chromeColumns(table))
{
    setObjectName(u"chat-markdown-table"_s);
    for (int r = 0; r < std::min(rowLimit(), tableRowCount()); ++r)
        addRow(table, r, config);
    m_laidOut = int(m_cells.size());
    place();
}

// The filters sit on widgets the chrome does not own. One destroyed earlier reads as null through
// its QPointer and is skipped.
ChatMarkdownTableChrome::~ChatMarkdownTableChrome()
{
    for (const QPointer<QWidget> &ancestor : std::as_const(m_watched)) {
        if (ancestor)
            ancestor->removeEventFilter(this);
    }
}

// Works once and cannot be undone: a second call returns at once. Ancestors are watched before
// rows are added, so that a scroll during the following turns already brings later rows into view.
void ChatMarkdownTableChrome::showAll()
{
    if (m_showsAll)
        return;
    m_showsAll = true;
    // Drawn rows have no widget of their own to notice the pointer, so the chrome needs moves
    // without a button held to make their cells in time.
    setMouseTracking(true);
    watchAncestors();
    addShownRows(true);
}

// Continues from the last row laid out up to the current limit, so it serves both showing the
// whole table and rows that arrive later. It may stop early and queue itself again. The signal at
// the end goes out on each call, even one that added nothing.
void ChatMarkdownTableChrome::addShownRows(bool shown)
{
    // The first rows are made a hundred a turn; later ones are only
    // measured, for as long as a turn allows, so that the window keeps
    // answering while the rest comes.
    const int limit = std::min(rowLimit(), tableRowCount());
    const int from = m_laidOut;
    const std::chrono::milliseconds started = Clock::current().monotonic();
    while (m_laidOut < limit) {
        if (m_laidOut < kFirstRows) {
            // Counted from where this turn began: a turn starting at row 100 stops at row 200. The
            // cap holds only when the table is shown whole.
            if (m_showsAll && m_laidOut - from >= kRowsPerTurn)
                break;
            addRow(m_table, m_laidOut, m_config);
        } else {
            // The clock is asked only after one row has been measured, so each turn moves forward
            // however slow a row is.
            if (m_laidOut > from && Clock::current().monotonic() - started >= kMeasurePerTurn)
                break;
            measureRow(m_laidOut);
        }
        ++m_laidOut;
    }
    if (m_laidOut > from)
        place(from);
    // Shown once placed: a widget shown before it has a size is sized to its hint first.
    for (qsizetype r = from; shown && r < m_cells.size(); ++r) {
        for (SelectableText *cell : std::as_const(m_cells[r]))
            cell->show();
    }
    syncLaterRows();
    // One continuation is queued at a time, even if the table grows between turns. It has the
    // chrome as its context, so it is dropped if the chrome is destroyed first.
    if (m_laidOut < limit && !m_addPending) {
        m_addPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_addPending = false;
                addShownRows(true);
            },
            Qt::QueuedConnection);
    }
    Q_EMIT rowsShown();
}

// Rows may be longer or shorter than the declared column count, and the widest wins: with 3
// columns declared and one row of 5, the result is 5. Each row then gets that many cells, which is
// why the code can index a row's cells by any column below m_columns.
int ChatMarkdownTableChrome::chromeColumns(const ChatMarkdownBlock &table)
{
    int columns = table.columns;
    for (const ChatMarkdownTableRows::Row row : table.rows)
        columns = std::max(columns, int(row.size()));
    return columns;
}

// Writes one cell's text, for real cells and the measuring cell alike. The row must exist in the
// table, but the column may lie past the row's end and then gives empty text. The row number alone
// decides between head and body style.
void ChatMarkdownTableChrome::fillCell(SelectableText *cell, const ChatMarkdownBlock &table, int row, int column,
                                       const NolkMarkdownConfig &config) const
{
    const ChatMarkdownRuns runs = column < table.rows[row].size() ? table.rows[row][column] : ChatMarkdownRuns();
    fillChatMarkdownText(cell, runs, row < m_headRows ? m_style.headerText : m_style.bodyText, config,
                         column < table.align.size() ? cellAlignment(table.align[column]) : Qt::AlignLeft);
}

SelectableText *ChatMarkdownTableChrome::newCell()
{
    // The chrome as parent both owns the cell and lets eventFilter tell cells from the watched
    // ancestors.
    auto *cell = new SelectableText(this);
    cell->setObjectName(u"chat-markdown-table-cell"_s);
    // Unwrapped text makes the size hint the text's natural width, from which the column widths
    // are taken.
    cell->setWraps(false);
    cell->setSelectionColors(m_config.selectionBackground, m_config.selectionForeground);
    cell->installEventFilter(this);
    opensChatMarkdownLinks(cell);
    return cell;
}

void ChatMarkdownTableChrome::addRow(const ChatMarkdownBlock &table, int row, const NolkMarkdownConfig &config)
{
    QList<SelectableText *> cells;
    for (int c = 0; c < m_columns; ++c) {
        SelectableText *cell = newCell();
        fillCell(cell, table, row, c, config);
        cells.append(cell);
    }
    m_cells.append(cells);
}

// Records the size hints of a row that has no cells, and whether it holds embedded objects such as
// formulas. Hints are stored row by row: with 4 columns, row 2 column 3 is entry 11. The caller
// must run place() afterwards for the new sizes to take effect.
void ChatMarkdownTableChrome::measureRow(int row)
{
    // One hidden cell measures them all, so a later row is as tall and its
    // columns as wide as its cells are when made.
    if (!m_measure) {
        m_measure = newCell();
        m_measure->setObjectName(u"chat-markdown-table-measure"_s);
        m_measure->hide();
        m_measure->ensurePolished();
    }
    // Grows but never shrinks here, so measuring an earlier row again keeps the hints of the rows
    // after it.
    m_hints.resize(std::max(m_hints.size(), (size_t(row) + 1) * size_t(m_columns)));
    m_needsCells.resize(std::max(m_needsCells.size(), size_t(row) + 1));
    bool objects = false;
    for (int c = 0; c < m_columns; ++c) {
        fillCell(m_measure, m_table, row, c, m_config);
        m_hints[size_t(row) * size_t(m_columns) + size_t(c)] = m_measure->sizeHint();
        // An object replacement character stands for something embedded in the text. A row with
        // one is given real cells near the view and copied through the measuring cell, as its
        // plain runs are not enough.
        objects = objects || m_measure->document()->toRawText().contains(QChar::ObjectReplacementCharacter);
    }
    m_needsCells[size_t(row)] = objects;
    // A layout drawn from the row's former text would otherwise be painted again.
    m_painted.erase(row);
}

// Computes all offsets anew from the hints, but asks cells for fresh hints only from fromRow on;
// earlier rows must not have changed. Later rows keep the hints measureRow stored. With padding 8
// and widest hints of 34 and 54, the columns are 50 and 70 wide, their lefts are 0, 51 and 122,
// and the table is 121 wide.
void ChatMarkdownTableChrome::place(qsizetype fromRow)
{
    // The chrome places its cells itself rather than through a grid of
    // padded boxes: a reply's table made three widgets and two layouts a
    // cell, which a row scrolled into view built and measured anew.
    const int padding = int(m_style.cellPadding);
    const size_t rows = size_t(m_laidOut);
    m_hints.resize(rows * size_t(m_columns));
    for (qsizetype r = std::max<qsizetype>(0, fromRow); r < m_cells.size(); ++r) {
        for (int c = 0; c < m_columns; ++c)
            m_hints[size_t(r) * size_t(m_columns) + size_t(c)] = m_cells[r][c]->sizeHint();
    }
    // One entry more than there are columns or rows: the last marks the end, and a table without
    // rows still has a valid back().
    m_columnLefts.assign(size_t(m_columns) + 1, 0);
    m_rowTops.assign(rows + 1, 0);
    std::vector<int> widths(size_t(m_columns), 0);
    std::vector<int> heights(rows, 0);
    for (size_t r = 0; r < rows; ++r) {
        for (int c = 0; c < m_columns; ++c) {
            const QSize hint = m_hints[r * size_t(m_columns) + size_t(c)];
            widths[size_t(c)] = std::max(widths[size_t(c)], hint.width() + 2 * padding);
            heights[r] = std::max(heights[r], hint.height() + 2 * padding);
        }
    }
    // A line between neighbours; the border is drawn over the outer cells' edges.
    for (int c = 0; c < m_columns; ++c)
        m_columnLefts[size_t(c) + 1] = m_columnLefts[size_t(c)] + widths[size_t(c)] + kTableLine;
    for (size_t r = 0; r < rows; ++r)
        m_rowTops[r + 1] = m_rowTops[r] + heights[r] + kTableLine;
    // All rows are placed again, not only the changed ones, because one wider cell shifts every
    // column after it, and a taller one each row below.
    for (qsizetype r = 0; r < m_cells.size(); ++r)
        placeRow(m_cells[r], int(r));
    for (const auto &[row, cells] : m_made)
        placeRow(cells, row);
    // The chrome sets its own size: neither the view nor the scroll area stretches it. The resize
    // also reaches event(), which brings later rows up to date.
    const QSize size = sizeHint();
    if (this->size() != size)
        resize(size);
    updateGeometry();
}

// Puts cells at their hinted size inside the padding. The row must already have hints and a top.
void ChatMarkdownTableChrome::placeRow(const QList<SelectableText *> &cells, int row)
{
    const int padding = int(m_style.cellPadding);
    for (int c = 0; c < m_columns; ++c) {
        const QSize hint = m_hints[size_t(row) * size_t(m_columns) + size_t(c)];
        const QRect place(columnX(c) + padding, m_rowTops[size_t(row)] + padding, hint.width(), hint.height());
        if (cells[c]->geometry() != place)
            cells[c]->setGeometry(place);
    }
}

// Top and end of a row without the line below it. With tops 0, 31 and 62, row 0 gives 0 and 30,
// where 30 is the pixel of the line. A row not laid out gives an empty span.
std::pair<int, int> ChatMarkdownTableChrome::rowSpan(int row) const
{
    if (row < 0 || size_t(row) + 1 >= m_rowTops.size())
        return {0, 0};
    return {m_rowTops[size_t(row)], m_rowTops[size_t(row) + 1] - kTableLine};
}

// The part of the chrome, in its own coordinates, that no ancestor up to the window cuts off. It
// is empty when the chrome is hidden or scrolled out of sight.
QRect ChatMarkdownTableChrome::visibleRect() const
{
    if (!isVisible())
        return {};
    QRect seen = rect();
    QPoint offset;
    for (const QWidget *widget = this; !widget->isWindow() && widget->parentWidget(); widget = widget->parentWidget()) {
        // The sum of positions is the chrome's origin in the current parent, so shifting the
        // parent's rectangle back by it gives chrome coordinates. With the chrome at y -500 in a
        // viewport 300 high, rows from 500 to 799 are seen.
        offset += widget->pos();
        seen &= widget->parentWidget()->rect().translated(-offset);
        if (seen.isEmpty())
            return {};
    }
    return seen;
}

// Finds the last row whose top is not below y. With tops 0, 31 and 62, y 40 gives row 1, and y 30,
// on the line, gives row 0. Points above or below the table give its first or last row, so a drag
// beyond the edge still names a row.
int ChatMarkdownTableChrome::rowAt(int y) const
{
    const int row = int(std::upper_bound(m_rowTops.begin(), m_rowTops.end(), y) - m_rowTops.begin()) - 1;
    return std::clamp(row, 0, std::max(0, m_laidOut - 1));
}

// Gives a measured row real cells, reusing released ones first. Rows below kFirstRows, rows not
// yet laid out and rows already made are left alone, so callers may pass a row one past either
// end.
void ChatMarkdownTableChrome::makeLaterRow(int row)
{
    if (row < m_cells.size() || row >= m_laidOut || m_made.count(row))
        return;
    QList<SelectableText *> cells;
    for (int c = 0; c < m_columns; ++c) {
        SelectableText *cell = m_spare.isEmpty() ? newCell() : m_spare.takeLast();
        fillCell(cell, m_table, row, c, m_config);
        cells.append(cell);
    }
    placeRow(cells, row);
    for (SelectableText *cell : std::as_const(cells))
        cell->show();
    m_made.emplace(row, cells);
    // The cells show the text from now on, so the drawn copy is no longer needed.
    m_painted.erase(row);
}

// Hides a row's cells and keeps them for the next row made. They remain children of the chrome,
// and makeLaterRow fills them with new text before showing them.
void ChatMarkdownTableChrome::releaseLaterRow(int row)
{
    const auto at = m_made.find(row);
    if (at == m_made.end())
        return;
    for (SelectableText *cell : std::as_const(at->second)) {
        cell->hide();
        m_spare.append(cell);
    }
    m_made.erase(at);
}

// Fits the made and drawn rows to what is in view: far ones go first, so their cells can be reused
// for the near ones made after.
void ChatMarkdownTableChrome::syncLaterRows()
{
    // Making, placing or hiding cells can lead back here. The flag turns such a call away, so the
    // rows are not changed while they are being walked.
    if (m_syncing || (m_laidOut <= m_cells.size() && m_made.empty() && m_painted.empty()))
        return;
    m_syncing = true;
    const QRect seen = visibleRect();
    // Rows drawn are kept a view either way; made rows are given back once
    // out of view, unless they hold the selection or the keyboard.
    const int reach = std::max(seen.height(), kLaterRowsReach);
    const auto near = [&](int row, int distance) {
        // An empty view makes nothing near, so hiding the table drops the drawn layouts and every
        // made row that is not held.
        const auto [top, bottom] = rowSpan(row);
        return !seen.isEmpty() && row < m_laidOut && bottom >= seen.top() - distance && top <= seen.bottom() + distance;
    };
    // Collected first because releasing a row erases it from the map this loop walks.
    std::vector<int> far;
    for (const auto &[row, cells] : m_made) {
        const bool held = std::any_of(cells.begin(), cells.end(), [](const SelectableText *cell) {
            return cell->hasSelection() || cell->hasFocus();
        });
        if (!held && !near(row, m_needsCells[size_t(row)] ? reach : 0))
            far.push_back(row);
    }
    for (int row : far)
        releaseLaterRow(row);
    for (auto at = m_painted.begin(); at != m_painted.end();)
        at = near(at->first, reach) ? std::next(at) : m_painted.erase(at);
    if (!seen.isEmpty() && m_laidOut > m_cells.size()) {
        const int first = std::max(int(m_cells.size()), rowAt(seen.top() - reach / 2));
        const int last = std::min(m_laidOut - 1, rowAt(seen.bottom() + reach / 2));
        // A screen reader reads cells: while one runs, the rows in view have theirs.
        const bool reading = QAccessible::isActive();
        for (int row = first; row <= last; ++row) {
            if (m_needsCells[size_t(row)] || (reading && near(row, 0)))
                makeLaterRow(row);
        }
    }
    m_syncing = false;
}

// Builds the glyph layouts for a row without cells. It overwrites the measuring cell's text, so
// nothing may count on what that cell held before. The row's size is not looked at: the origins
// are relative to each cell's padded corner, which paintEvent supplies.
std::vector<ChatMarkdownTableChrome::PaintedCell> ChatMarkdownTableChrome::paintedRow(int row)
{
    // Each cell's lines taken from the measuring cell, laid out again as it
    // laid them out: a few glyph runs rather than a widget and a document.
    std::vector<PaintedCell> cells;
    for (int c = 0; c < m_columns; ++c) {
        fillCell(m_measure, m_table, row, c, m_config);
        m_measure->sizeHint();
        const QTextDocument *document = m_measure->document();
        PaintedCell cell;
        cell.column = c;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            const QTextLayout *laidOut = block.layout();
            // An empty block has nothing to draw, and skipping it moves nothing, since each later
            // block carries its own origin.
            if (block.text().isEmpty() || laidOut->lineCount() == 0)
                continue;
            auto layout = std::make_unique<QTextLayout>(block.text(), document->defaultFont());
            layout->setTextOption(laidOut->textOption());
            layout->setFormats(block.textFormats());
            layout->setCacheEnabled(true);
            layout->beginLayout();
            for (int i = 0; i < laidOut->lineCount(); ++i) {
                const QTextLine was = laidOut->lineAt(i);
                QTextLine line = layout->createLine();
                if (!line.isValid())
                    break;
                // The line takes as many characters as the measured one had instead of breaking by
                // width anew, so both break at the same places; the width serves alignment.
                line.setNumColumns(was.textLength(), was.width());
                line.setPosition(was.position());
            }
            layout->endLayout();
            cell.blocks.push_back({std::move(layout), document->documentLayout()->blockBoundingRect(block).topLeft()});
        }
        cells.push_back(std::move(cell));
    }
    return cells;
}

// Puts the event filter on every ancestor up to and including the window. It starts by clearing
// the old set, so it can be run again whenever any parent in the chain changes.
void ChatMarkdownTableChrome::watchAncestors()
{
    for (const QPointer<QWidget> &ancestor : std::as_const(m_watched)) {
        if (ancestor)
            ancestor->removeEventFilter(this);
    }
    m_watched.clear();
    // A scroller moves an ancestor rather than the chrome: its moves are what bring rows into view.
    for (QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        ancestor->installEventFilter(this);
        m_watched.append(ancestor);
        // The drawn rows show the area's selection.
        if (auto *area = qobject_cast<SelectionArea *>(ancestor))
            connect(area, &SelectionArea::selectionChanged, this, qOverload<>(&QWidget::update), Qt::UniqueConnection);
        if (ancestor->isWindow())
            break;
    }
}

// Serves two kinds of watched object: cells, whose drags are followed, and ancestors, whose moves,
// sizes and parents decide what is in view. It only looks at the events and leaves their delivery
// to the base class.
bool ChatMarkdownTableChrome::eventFilter(QObject *watched, QEvent *event)
{
    // A selection dragged from a cell onto a drawn row makes the row's
    // cells before the drag reaches them.
    if (event->type() == QEvent::MouseMove && watched->parent() == this) {
        const auto *move = static_cast<QMouseEvent *>(event);
        // During a drag the cell first pressed keeps receiving the moves, so the position is taken
        // from the screen and mapped to the chrome. A move without a button makes nothing here.
        if (move->buttons() != Qt::NoButton)
            makeLaterRow(rowAt(mapFromGlobal(move->globalPosition().toPoint()).y()));
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::ParentChange)
        watchAncestors();
    if (event->type() == QEvent::ParentChange || bringsRowsIntoView(event))
        syncLaterRows();
    return QWidget::eventFilter(watched, event);
}

// Left edge of a column on screen. Offsets are kept left to right and mirrored here: with lefts 0,
// 51 and 122, right to left puts column 0 at 71 and column 1 at 0.
int ChatMarkdownTableChrome::columnX(int column) const
{
    if (layoutDirection() != Qt::RightToLeft)
        return m_columnLefts[size_t(column)];
    const int total = m_columnLefts.back() - kTableLine;
    return total - (m_columnLefts[size_t(column) + 1] - kTableLine);
}

bool ChatMarkdownTableChrome::event(QEvent *event)
{
    // A direction change comes to event(), not to changeEvent().
    if (event->type() == QEvent::LayoutDirectionChange && !m_columnLefts.empty()) {
        place();
        update();
    }
    // The base class handles the event first, so the parent, position and visibility read
    // afterwards are the new ones.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange && m_showsAll)
        watchAncestors();
    else if (bringsRowsIntoView(event))
        syncLaterRows();
    return handled;
}

// Drops the line counted after the last row and column. With no rows or no columns the table has
// no size.
QSize ChatMarkdownTableChrome::sizeHint() const
{
    if (m_columnLefts.size() < 2 || m_rowTops.size() < 2)
        return {0, 0};
    return {m_columnLefts.back() - kTableLine, m_rowTops.back() - kTableLine};
}

// Text of a cell whose row is drawn rather than made. The row must have been measured, which also
// ensures that the measuring cell exists. Changing that cell does not disturb the drawn rows, as
// these keep layouts of their own.
QString ChatMarkdownTableChrome::copyText(int row, int column) const
{
    const ChatMarkdownRuns runs = column < m_table.rows[row].size() ? m_table.rows[row][column] : ChatMarkdownRuns();
    if (!m_needsCells[size_t(row)]) {
        QString text;
        for (const ChatMarkdownRunView run : runs)
            text += run.text;
        return text;
    }
    // A formula copies as its source, as the measuring cell gives it.
    fillCell(m_measure, m_table, row, column, m_config);
    return m_measure->copyText();
}

// First and last row a selection touches, or -1 for both when no cell has one. Made rows come
// after the first rows and are walked in order, so the last match is the lowest row.
std::pair<int, int> ChatMarkdownTableChrome::selectedRows(bool throughEnd) const
{
    const auto selected = [](const QList<SelectableText *> &cells) {
        return std::any_of(cells.begin(), cells.end(), [](const SelectableText *cell) { return cell->hasSelection(); });
    };
    int first = -1;
    int last = -1;
    for (int row = 0; row < m_cells.size(); ++row) {
        if (selected(m_cells[row])) {
            first = first < 0 ? row : first;
            last = row;
        }
    }
    for (const auto &[row, cells] : m_made) {
        if (selected(cells)) {
            first = first < 0 ? row : first;
            last = row;
        }
    }
    if (first < 0)
        return {-1, -1};
    // The last cell made may stand mid-table: a selection ending on it ends there.
    const SelectionArea *area = SelectionArea::of(this);
    // A selection that goes on past the table leaves no mark on the drawn rows at its bottom, so
    // the last row laid out is taken as its end.
    if (throughEnd && (!area || !area->endsIn(this)))
        last = m_laidOut - 1;
    return {first, last};
}

// Looks at the lowest row that has cells, and there at the rightmost cell by position, so it holds
// in either layout direction. True only if the selection reaches that cell's last character.
bool ChatMarkdownTableChrome::lastCellSelectedThrough() const
{
    if (m_made.empty() && m_cells.isEmpty())
        return false;
    const QList<SelectableText *> &cells = m_made.empty() ? m_cells.last() : m_made.rbegin()->second;
    const auto last = std::max_element(
        cells.begin(), cells.end(), [](const SelectableText *a, const SelectableText *b) { return a->x() < b->x(); });
    return last != cells.end() && (*last)->hasSelection() && (*last)->selectionEnd() == (*last)->length();
}

// Rebuilds the copied text when some rows may have no cells; otherwise the contents given are
// joined as they are. If rows 90 and 300 hold the ends of a selection, those give their selected
// parts and each drawn row between gives all its text.
QString ChatMarkdownTableChrome::joinSelected(const QStringList &contents, bool throughEnd) const
{
    // The cells join as the container around the table joins its members.
    const auto join = [this](const QStringList &texts) {
        // The nearest container above decides the separators. With none, the pieces run together.
        for (const QWidget *above = parentWidget(); above; above = above->parentWidget()) {
            if (const auto *container = qobject_cast<const SelectionContainer *>(above))
                return container->joinSelected(texts, false);
        }
        return texts.join(QString());
    };
    if (m_laidOut <= m_cells.size())
        return join(contents);
    // Drawn rows have no cells to select: a selection running across them,
    // or through the table's end, copies them whole.
    const auto [first, last] = selectedRows(throughEnd);
    if (first < 0)
        return join(contents);
    QStringList texts;
    for (int row = first; row <= last; ++row) {
        const QList<SelectableText *> *cells = nullptr;
        if (row < m_cells.size())
            cells = &m_cells[row];
        else if (const auto made = m_made.find(row); made != m_made.end())
            cells = &made->second;
        for (int c = 0; c < m_columns; ++c) {
            const QString text = !cells ? copyText(row, c) : (*cells)[c]->selectedText();
            if (!text.isEmpty())
                texts.append(text);
        }
    }
    return join(texts);
}

// Prepares the neighbouring row's cells before a selection or caret walks out of a row, as it
// could not enter a row that is only drawn. Leaving row 299 forward from its rightmost cell makes
// row 300.
void ChatMarkdownTableChrome::aboutToLeave(SelectableText *from, bool forward)
{
    if (m_laidOut <= m_cells.size())
        return;
    const QList<SelectableText *> *cells = nullptr;
    int row = -1;
    if (const auto first = std::find_if(m_cells.begin(), m_cells.end(),
                                        [from](const QList<SelectableText *> &r) { return r.contains(from); });
        first != m_cells.end()) {
        row = int(first - m_cells.begin());
        cells = &*first;
    }
    for (auto at = m_made.begin(); !cells && at != m_made.end(); ++at) {
        if (at->second.contains(from)) {
            row = at->first;
            cells = &at->second;
        }
    }
    // Pieces go in reading order, left to right: the row is left from its
    // rightmost cell going on, from its leftmost going back.
    const bool leavesRow = cells && std::none_of(cells->begin(), cells->end(), [&](const SelectableText *cell) {
                               return forward ? cell->x() > from->x() : cell->x() < from->x();
                           });
    if (leavesRow)
        makeLaterRow(forward ? row + 1 : row - 1);
}

// Takes on a longer version of the same table without building it anew, as when a reply is still
// arriving. Head rows, column count and alignments must match, and no row may have gone. Otherwise
// it returns false with nothing changed.
bool ChatMarkdownTableChrome::grow(const ChatMarkdownBlock &built, const ChatMarkdownBlock &table,
                                   const NolkMarkdownConfig &config)
{
    if (table.headRows != m_headRows || chromeColumns(table) != m_columns || table.align != built.align
        || table.rows.size() < built.rows.size() || m_laidOut > built.rows.size())
        return false;
    m_table = table;
    m_config = config;
    // Starts past the last row, meaning nothing changed. If 10 rows were built and the tenth
    // differs in a table now 12 long, this becomes 9, place() asks that row for new hints, and
    // addShownRows goes on from row 10.
    qsizetype firstChanged = m_laidOut;
    for (int r = 0; r < m_laidOut; ++r) {
        if (table.rows[r] == built.rows[r])
            continue;
        firstChanged = std::min<qsizetype>(firstChanged, r);
        if (r >= m_cells.size()) {
            // A row past the first ones is measured again for its size, and its cells, if made,
            // are filled too so that they match.
            measureRow(r);
            if (const auto later = m_made.find(r); later != m_made.end()) {
                for (int c = 0; c < m_columns; ++c)
                    fillCell(later->second[c], table, r, c, config);
            }
            continue;
        }
        for (int c = 0; c < m_columns; ++c) {
            const ChatMarkdownRuns empty;
            const ChatMarkdownRuns &was = c < built.rows[r].size() ? built.rows[r][c] : empty;
            const ChatMarkdownRuns &now = c < table.rows[r].size() ? table.rows[r][c] : empty;
            // Only cells whose runs differ are filled, so the others in the row are not touched.
            if (was != now)
                fillCell(m_cells[r][c], table, r, c, config);
        }
    }
    if (firstChanged < m_laidOut)
        place(firstChanged);
    // The chrome is shown by now: its new cells are not shown with it.
    addShownRows(true);
    return true;
}

// Null for a column outside the table, and for a row that has no cells at the moment even though
// it may be drawn.
SelectableText *ChatMarkdownTableChrome::cellAt(int row, int column) const
{
    if (column < 0 || column >= m_columns)
        return nullptr;
    if (row >= 0 && row < m_cells.size())
        return m_cells[row][column];
    const auto later = m_made.find(row);
    return later == m_made.end() ? nullptr : later->second[column];
}

// Paints the frame, the head band, the lines and then the rows that have no cells; cells paint
// themselves as child widgets. Layouts made here stay cached until syncLaterRows finds the row far
// from view or its text changes.
void ChatMarkdownTableChrome::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // Frames from cached corners rather than a rounded clip: the head's band
    // is a frame of its colour cut at the head's bottom, and the lines stay
    // inside the border, where the box is straight.
    nolkPaintRoundedBox(painter, rect(), m_style.chromeBackground, m_style.border, m_style.chromeRadius);
    if (m_headRows > 0 && m_headRows < qsizetype(m_rowTops.size())) {
        // The band ends where the line under the head starts: with one head row and tops 0 and 31,
        // it covers 0 to 29 and the line lies at 30.
        const int bottom = m_rowTops[size_t(m_headRows)] - kTableLine;
        painter.save();
        painter.setClipRect(QRect(0, 0, width(), bottom));
        nolkPaintRoundedBox(painter, rect(), m_style.headerBackground, m_style.border, m_style.chromeRadius);
        painter.restore();
    }
    // Lines between rows and between columns; the border draws the outside.
    const auto lineX = [this](size_t c) {
        return layoutDirection() == Qt::RightToLeft ? m_columnLefts.back() - kTableLine - m_columnLefts[c]
                                                    : m_columnLefts[c] - kTableLine;
    };
    painter.setClipRect(rect().adjusted(1, 1, -1, -1));
    // A table shown whole is tall: only the lines of the rows painted.
    const QRect painted = event->rect();
    const auto firstLine = std::upper_bound(m_rowTops.begin(), m_rowTops.end(), painted.top());
    // Begins one offset early because each line lies a pixel above its row's top. The last offset
    // is left out, as it is the table's bottom edge.
    for (auto at = firstLine == m_rowTops.begin() ? firstLine : firstLine - 1;
         at != m_rowTops.end() && at + 1 != m_rowTops.end() && *at - kTableLine <= painted.bottom(); ++at) {
        if (at != m_rowTops.begin())
            painter.fillRect(QRect(0, *at - kTableLine, width(), kTableLine), m_style.border);
    }
    // Only the lines between columns: three columns have four offsets, and entries 1 and 2 are
    // drawn.
    for (size_t c = 1; c + 1 < m_columnLefts.size() && m_laidOut > 0; ++c)
        painter.fillRect(QRect(lineX(c), 0, kTableLine, height()), m_style.border);
    if (m_laidOut <= m_cells.size())
        return;
    // The later rows painted that have no cells of their own, laid out the
    // first time they are painted.
    painter.setClipRect(painted);
    painter.setPen(palette().color(QPalette::WindowText));
    const int padding = int(m_style.cellPadding);
    const int last = rowAt(painted.bottom());
    // A drawn row a selection runs across shows selected whole, as it copies.
    const auto [firstSelected, lastSelected] = selectedRows(lastCellSelectedThrough());
    QTextLayout::FormatRange marked;
    marked.start = 0;
    marked.format.setBackground(m_config.selectionBackground.isValid() ? m_config.selectionBackground
                                                                       : palette().color(QPalette::Highlight));
    marked.format.setForeground(m_config.selectionForeground.isValid() ? m_config.selectionForeground
                                                                       : palette().color(QPalette::HighlightedText));
    for (int row = std::max(int(m_cells.size()), rowAt(painted.top())); row <= last; ++row) {
        if (m_made.count(row))
            continue;
        auto at = m_painted.find(row);
        if (at == m_painted.end())
            at = m_painted.emplace(row, paintedRow(row)).first;
        // Strictly after the first selected row, since a selection's first row always has cells.
        // The last row counts, because a selection that runs through the table's end may finish on
        // a drawn row.
        const bool selected = firstSelected >= 0 && row > firstSelected && row <= lastSelected;
        for (const PaintedCell &cell : at->second) {
            const QPointF origin(columnX(cell.column) + padding, m_rowTops[size_t(row)] + padding);
            for (const PaintedBlock &block : cell.blocks) {
                // One range is reused for all blocks, so its length must follow each block's own
                // text.
                marked.length = int(block.layout->text().size());
                block.layout->draw(&painter, origin + block.origin,
                                   selected ? QList<QTextLayout::FormatRange> {marked}
                                            : QList<QTextLayout::FormatRange>());
            }
        }
    }
}

void ChatMarkdownTableChrome::mouseMoveEvent(QMouseEvent *event)
{
    // The pointer on a drawn row makes its cells, which take the press that follows.
    if (m_laidOut > m_cells.size())
        makeLaterRow(rowAt(int(event->position().y())));
    QWidget::mouseMoveEvent(event);
}

// A press may come without a move before it, so the row's cells are made here as well.
void ChatMarkdownTableChrome::mousePressEvent(QMouseEvent *event)
{
    if (m_laidOut > m_cells.size())
        makeLaterRow(rowAt(int(event->position().y())));
    QWidget::mousePressEvent(event);
}

// A slim bar that keeps no position of its own: it reads the hidden scroll bar's value, range and
// page, and writes only the value. Both signals repaint it, so scrolling by other means moves the
// thumb too.
ChatMarkdownTableScrollbar::ChatMarkdownTableScrollbar(QScrollBar *controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setObjectName(u"chat_markdown_table_scrollbar"_s);
    setAccessibleName(u"chat_markdown_table_scrollbar"_s);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(controller, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
    connect(controller, &QScrollBar::rangeChanged, this, qOverload<>(&QWidget::update));
}

int ChatMarkdownTableScrollbar::barHeight(const QWidget *context)
{
    const NolkSpaceMetrics space = nolkSpace(context);
    return int(space.inlineTight() + space.insetControl());
}

QSize ChatMarkdownTableScrollbar::sizeHint() const
{
    return QSize(0, barHeight(this));
}

// The thumb is to the bar as the view is to the table. At width 400 with a table of 1000, the
// extent is 600, the thumb 160 and the travel 240; value 300 puts it at 120. With nothing to
// scroll the rectangle is empty and no thumb is painted.
QRectF ChatMarkdownTableScrollbar::thumbRect() const
{
    const qreal extent = m_controller->maximum();
    if (extent <= 0)
        return {};
    const NolkSpaceMetrics space = nolkSpace(this);
    const qreal w = width();
    const qreal viewport = m_controller->pageStep();
    // The least thumb width is itself capped at the bar's width, as std::clamp needs its lower
    // bound not to exceed the upper.
    const qreal thumb = std::clamp(viewport / (viewport + extent) * w, std::min(space.regionDefault(), w), w);
    const qreal travel = w - thumb;
    const qreal along = travel > 0 ? m_controller->value() / extent * travel : 0;
    // Under right to left a table starts at its right edge, and so does the thumb.
    const qreal left = layoutDirection() == Qt::RightToLeft ? travel - along : along;
    const qreal top = space.inlineTight();
    const qreal barHeight = space.insetControl();
    const qreal thumbHeight = space.stackRelated();
    return QRectF(left, top + (barHeight - thumbHeight) / 2, thumb, thumbHeight);
}

void ChatMarkdownTableScrollbar::paintEvent(QPaintEvent *)
{
    const QRectF thumb = thumbRect();
    if (thumb.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = std::min(nolkShape(this).statusPill(), thumb.height() / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(chatMarkdownTableScrollbarThumbColor(this));
    painter.drawRoundedRect(thumb, radius, radius);
}

// Jumps to the share of the table under the pointer and starts a drag from there. At x 100 of 400
// with extent 600 the value becomes 150, or 450 right to left.
void ChatMarkdownTableScrollbar::mousePressEvent(QMouseEvent *event)
{
    const qreal extent = m_controller->maximum();
    m_dragX = event->position().x();
    if (extent > 0 && width() > 0) {
        const qreal at = std::clamp(m_dragX / width(), 0.0, 1.0);
        m_controller->setValue(int(std::lround((layoutDirection() == Qt::RightToLeft ? 1.0 - at : at) * extent)));
    }
    event->accept();
}

// Moves by the distance since the last event, scaled from thumb travel to table extent: 24 pixels
// over a travel of 240 with extent 600 scroll by 60. A widget gets moves only while a button is
// held unless tracking is on, so no button is checked.
void ChatMarkdownTableScrollbar::mouseMoveEvent(QMouseEvent *event)
{
    const qreal extent = m_controller->maximum();
    const qreal travel = width() - thumbRect().width();
    const qreal moved = event->position().x() - m_dragX;
    const qreal dx = layoutDirection() == Qt::RightToLeft ? -moved : moved;
    m_dragX = event->position().x();
    if (travel > 0 && extent > 0) {
        const qreal next = std::clamp(m_controller->value() + dx / travel * extent, 0.0, extent);
        m_controller->setValue(int(std::lround(next)));
    }
    event->accept();
}

void ChatMarkdownTableScrollbar::keyPressEvent(QKeyEvent *event)
{
    // The arrows move the thumb the way they point, on either side's start.
    const int step = std::max(1, m_controller->pageStep() / 8) * (layoutDirection() == Qt::RightToLeft ? -1 : 1);
    if (event->key() == Qt::Key_Left)
        m_controller->setValue(m_controller->value() - step);
    else if (event->key() == Qt::Key_Right)
        m_controller->setValue(m_controller->value() + step);
    else
        QWidget::keyPressEvent(event);
}

// The chrome has already made its first rows by the time the signal is connected, so the button is
// brought up to date by hand at the end.
ChatMarkdownTableView::ChatMarkdownTableView(const ChatMarkdownBlock &table, const NolkMarkdownConfig &config,
                                             QWidget *parent)
    : QWidget(parent)
    , m_chrome(new ChatMarkdownTableChrome(table, config, this))
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(m_chrome, &ChatMarkdownTableChrome::rowsShown, this, [this] {
        syncShowAll();
        placeChrome();
        updateGeometry();
    });
    syncShowAll();
}

// Keeps the button only while rows are held back. It sets the button's text and size but not its
// place, so placeChrome() must follow.
void ChatMarkdownTableView::syncShowAll()
{
    const int hidden = m_chrome->showsAll() ? 0 : m_chrome->tableRowCount() - m_chrome->rowCount();
    if (hidden <= 0) {
        if (m_showAll) {
            // The keyboard stays in the table rather than going to the next control.
            const bool hadFocus = m_showAll->hasFocus();
            delete m_showAll;
            m_showAll = nullptr;
            if (hadFocus)
                setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    if (!m_showAll) {
        m_showAll = new NolkButton(QString(), this);
        m_showAll->setObjectName(u"chat_markdown_table_show_all"_s);
        m_showAll->setVariant(NolkButtonVariant::secondary);
        m_showAll->setSize(NolkControlSize::xs);
        m_showAll->setTextVariant(NolkTextVariant::caption);
        m_showAll->setFocusPolicy(Qt::StrongFocus);
        m_showAll->setOnPressed([this] { m_chrome->showAll(); });
        // A child made after its parent is already visible stays hidden until shown.
        if (isVisible())
            m_showAll->show();
    }
    // The label counts body rows over the whole table, not just the hidden ones: 240 rows with one
    // head row give 239.
    const QString label = S::of(this).chatMarkdownTableShowAll(m_chrome->tableRowCount() - m_chrome->headRowCount());
    if (m_showAll->accessibleName() != label) {
        m_showAll->setLabel(label);
        m_showAll->setAccessibleName(label);
        m_showAll->resize(m_showAll->sizeHint());
    }
}

int ChatMarkdownTableView::showAllHeight() const
{
    return m_showAll ? int(nolkSpace(this).stackRelated()) + m_showAll->sizeHint().height() : 0;
}

// Runs once, from placeChrome, which uses the scroll area from then on even if the table later
// fits again. The scroll area takes over the chrome as its widget, so the chrome is no longer a
// direct child of the view.
void ChatMarkdownTableView::makeScroller()
{
    // A table that fits its column, as most do, sits in the view itself: a
    // scroll area brings a viewport and two hidden bars, each polished by
    // the application's style sheet as a reply's row is built.
    QWidget *focused = QApplication::focusWidget();
    const bool hadFocus = focused && m_chrome->isAncestorOf(focused);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"chat_markdown_table_scroll"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The chrome keeps the size it gives itself; being stretched to the viewport would leave
    // nothing to scroll.
    m_scroll->setWidgetResizable(false);
    m_scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setWidget(m_chrome);
    // The scroll area fills its widget's background; the chrome's corners are round.
    m_chrome->setAutoFillBackground(false);
    m_scrollbar = new ChatMarkdownTableScrollbar(m_scroll->horizontalScrollBar(), this);
    m_scrollbar->hide();
    connect(m_scroll->horizontalScrollBar(), &QScrollBar::rangeChanged, this, &ChatMarkdownTableView::syncOverflow);
    m_scroll->show();
    // A new parent takes the keyboard focus from a cell: it stays where it was.
    if (hadFocus)
        focused->setFocus(Qt::OtherFocusReason);
}

// Lays out the table, bar and button from top to bottom, and is called again after anything that
// changes a size, the direction or the overflow. The scroll area is as tall as the table, so only
// sideways scrolling is left to it.
void ChatMarkdownTableView::placeChrome()
{
    const int tableHeight = m_chrome->sizeHint().height();
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    if (m_showAll) {
        const int bar = m_overflow ? ChatMarkdownTableScrollbar::barHeight(this) : 0;
        m_showAll->move(mirrored ? width() - m_showAll->width() : 0,
                        tableHeight + bar + int(nolkSpace(this).stackRelated()));
    }
    if (!m_scroll) {
        // A table that fits starts at the column's leading edge.
        if (m_chrome->parentWidget() == this)
            m_chrome->move(mirrored ? std::max(0, width() - m_chrome->width()) : 0, 0);
        // A row is made narrow and laid out, even painted, before it shows:
        // what the table needs is told by the width it is shown at.
        if (!m_shown || m_chrome->sizeHint().width() <= width())
            return;
        makeScroller();
    }
    m_scroll->setGeometry(0, 0, width(), tableHeight);
    m_scrollbar->setGeometry(0, tableHeight, width(), m_scrollbar->sizeHint().height());
    // The new width may have changed whether the table overflows. If so, syncOverflow calls back
    // here once; the second pass finds the flag already set and stops.
    syncOverflow();
}

bool ChatMarkdownTableView::grow(const ChatMarkdownBlock &built, const ChatMarkdownBlock &table,
                                 const NolkMarkdownConfig &config)
{
    if (!m_chrome->grow(built, table, config))
        return false;
    // In its scroll area the chrome does not pass its new size on.
    placeChrome();
    updateGeometry();
    return true;
}

// Judges overflow by the width asked about rather than the current flag, as a layout asks before
// it sets a width. A table 1000 wide needs the bar's height at 400 but not at 1200.
int ChatMarkdownTableView::heightForWidth(int width) const
{
    const QSize table = m_chrome->sizeHint();
    const bool overflow = table.width() - width > 0;
    return table.height() + (overflow ? ChatMarkdownTableScrollbar::barHeight(this) : 0) + showAllHeight();
}

QSize ChatMarkdownTableView::sizeHint() const
{
    // No width of its own: the table scrolls inside the column it is given.
    return QSize(0, heightForWidth(width()));
}

QSize ChatMarkdownTableView::minimumSizeHint() const
{
    return QSize(0, m_chrome->sizeHint().height() + showAllHeight());
}

bool ChatMarkdownTableView::event(QEvent *event)
{
    if (event->type() == QEvent::LayoutDirectionChange)
        placeChrome();
    return QWidget::event(event);
}

void ChatMarkdownTableView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChrome();
}

void ChatMarkdownTableView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_shown = true;
    placeChrome();
}

// While hidden, a narrow trial width no longer counts as a reason to make the scroll area.
void ChatMarkdownTableView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_shown = false;
}

void ChatMarkdownTableView::syncOverflow()
{
    const bool overflow = m_scroll && m_scroll->horizontalScrollBar()->maximum() > 0;
    if (overflow == m_overflow)
        return;
    // Set before placeChrome(), which ends by calling this again; with the old value still in
    // place the two would call each other without end.
    m_overflow = overflow;
    m_scrollbar->setVisible(overflow);
    placeChrome();
    updateGeometry();
}

} // namespace nolk
