/*
 * Turns a parsed minutes table into a grid of selectable text widgets with hand-drawn lines,
 * framed by a rounded surface. Cell text passes through a small inline parser that splits at
 * line-break tags, hides escapes, matches marks and restores the escapes, giving runs for the
 * chat's text filler. Geometry follows one chain, from width to column widths to row heights,
 * which measuring, placing and painting all share, so lines and cells meet. fill() sets padding,
 * colours and text from the theme and runs again when the theme changes.
 */
#include "app/widgets/business/meeting_minutes_table.h"

#include "app/markdown/markdown_entities.h"
#include "app/theme/design_style/nolk_font_fallbacks.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/business/markdown/chat_markdown.h"
#include "app/widgets/business/markdown/meeting_minutes_m08_markdown_styles.h"
#include "runtime/ui/selection_area.h"

#include <QtCore/QEvent>
#include <QtCore/QRegularExpression>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <numeric>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr qreal kSurfaceRadius = 6;

// An escaped mark ("\\*") stands as a character of its own while the marks
// are matched, so that it opens and closes nothing.
constexpr char16_t kEscapedBase = 0xE000;

QString hideEscapes(const QString &part)
{
    QString out;
    out.reserve(part.size());
    for (qsizetype i = 0; i < part.size(); ++i) {
        const char16_t c = part[i].unicode();
        const char16_t next = i + 1 < part.size() ? part[i + 1].unicode() : 0;
        // Only ASCII punctuation can be escaped. A backslash before a star becomes the single
        // character U+E02A; before a letter, digit or space it stays as it is. At the end of the
        // text next is 0, so a last backslash stays too.
        if (c == u'\\' && next >= 0x21 && next <= 0x7E && !QChar::isLetterOrNumber(next)) {
            out.append(QChar(char16_t(kEscapedBase + next)));
            // Steps over the escaped character: of two backslashes the first escapes the second,
            // which then cannot escape what follows.
            ++i;
        } else {
            out.append(QChar(c));
        }
    }
    return out;
}

// Text reads its escapes as the characters they stand for and its entities
// decoded; code and formulas keep both as written.
QString restoreEscapes(const QString &hidden, bool literal)
{
    static const QRegularExpression kEntity(u"&(?:#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z][A-Za-z0-9]{0,31});"_s);
    QString out;
    out.reserve(hidden.size());
    qsizetype copied = 0;
    const auto append = [&](QStringView text) {
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            // The range hideEscapes writes, U+E021 to U+E07E; taking the base away gives the
            // character back.
            if (u > kEscapedBase + 0x20 && u <= kEscapedBase + 0x7E) {
                // In a cell a pipe is escaped even in code, where it reads as the pipe alone.
                if (literal && u != kEscapedBase + u'|')
                    out.append(u'\\');
                out.append(QChar(char16_t(u - kEscapedBase)));
            } else {
                out.append(c);
            }
        }
    };
    if (!literal) {
        // Entities are looked for while escapes are still hidden, so an escaped ampersand starts
        // none: "\&amp;" comes out as the text "&amp;", while "&amp;" becomes "&".
        for (QRegularExpressionMatchIterator it = kEntity.globalMatch(hidden); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            append(QStringView(hidden).sliced(copied, match.capturedStart() - copied));
            // Goes straight to the output, so what an entity decodes to is not read a second time.
            out.append(decodeMarkdownEntity(match.captured(0)));
            copied = match.capturedEnd();
        }
    }
    // The text after the last entity, or all of it when literal, as copied is then still 0.
    append(QStringView(hidden).sliced(copied));
    return out;
}

// Marks are matched in one pass from left to right, with the text between matches added as plain
// runs. Double marks come before single ones in the pattern, so "**a**" is strong and not
// emphasis. A matched span is not parsed again: "**a *b* c**" is one strong run that keeps its
// inner stars as text.
ChatMarkdownRuns inlineRuns(const QString &source)
{
    // Formulas between single dollar signs, as the editor reads them in a cell.
    static const QRegularExpression kInline(
        u"\\*\\*(.+?)\\*\\*|__(.+?)__|\\*(.+?)\\*|_(.+?)_|(`+)(.+?)(?<!`)\\5(?!`)|(?<!\\$)\\$((?:\\\\.|[^$\\\\])+?)\\$(?!\\$)"_s,
        QRegularExpression::DotMatchesEverythingOption);
    const QString part = hideEscapes(source);
    ChatMarkdownRuns runs;
    const auto plain = [&runs](const QString &text) {
        if (!text.isEmpty())
            runs.append(ChatMarkdownRun {.text = restoreEscapes(text, false)});
    };
    qsizetype at = 0;
    for (QRegularExpressionMatchIterator it = kInline.globalMatch(part); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        plain(part.mid(at, match.capturedStart() - at));
        at = match.capturedEnd();
        ChatMarkdownRun run;
        if (match.hasCaptured(1) || match.hasCaptured(2)) {
            run.text = restoreEscapes(match.hasCaptured(1) ? match.captured(1) : match.captured(2), false);
            run.marks = ChatMarkdownRun::strong;
        } else if (match.hasCaptured(3) || match.hasCaptured(4)) {
            run.text = restoreEscapes(match.hasCaptured(3) ? match.captured(3) : match.captured(4), false);
            run.marks = ChatMarkdownRun::emphasis;
        } else if (match.hasCaptured(5)) {
            // A span fenced by more back-ticks than it holds; one space each side of one that starts or ends
            // with a back-tick is the fence's, not the code's.
            QString code = restoreEscapes(match.captured(6), true);
            // Applied to any code with a space at both ends: " a " becomes "a", while a span of
            // nothing but blanks is kept whole.
            if (code.size() > 2 && code.startsWith(u' ') && code.endsWith(u' ') && !code.trimmed().isEmpty())
                code = code.sliced(1, code.size() - 2);
            run.text = code;
            run.kind = ChatMarkdownRun::Kind::code;
        } else {
            run.kind = ChatMarkdownRun::Kind::formula;
            // The text is the whole match, dollar signs included, and the content is what stands
            // between them: "$x^2$" and "x^2". Literal restoring keeps the backslashes that
            // formula commands are written with.
            run.text = restoreEscapes(match.captured(0), true);
            run.content = restoreEscapes(match.captured(7), true);
            run.isInline = true;
        }
        runs.append(std::move(run));
    }
    plain(part.mid(at));
    return runs;
}

} // namespace

void MeetingMinutesTableFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(MeetingMinutesM08EditorTokens::of(this).divider(), 1));
    painter.setBrush(Qt::NoBrush);
    // The same inset and radius as the fill in MeetingMinutesTableSurface::paintEvent, so the line
    // runs along the edge of the fill.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kSurfaceRadius, kSurfaceRadius);
}

ChatMarkdownRuns meetingMinutesTableCellRuns(const QString &text)
{
    // A zero-width space stands in for a blank cell, so the text filler is not handed an empty
    // list of runs.
    if (text.trimmed().isEmpty())
        return {ChatMarkdownRun {.text = QString(QChar(0x200B))}};
    static const QRegularExpression kBreak(u"<br\\s*/?>"_s, QRegularExpression::CaseInsensitiveOption);
    // Splitting comes before the marks are matched, so no mark reaches over a break: "**a<br>b**"
    // shows its stars as text on both lines. A tag inside code breaks the line as well.
    const QStringList parts = text.split(kBreak);
    ChatMarkdownRuns runs;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            runs.append(ChatMarkdownRun {.text = u"\n"_s});
        runs.append(inlineRuns(parts.at(i)));
    }
    return runs;
}

MeetingMinutesTableSurface::MeetingMinutesTableSurface(QWidget *child, std::optional<QColor NolkColors::*> background,
                                                       QWidget *parent)
    : QWidget(parent)
    , m_child(child)
    , m_background(std::move(background))
{
    // The surface owns the child from here on. It must not be null, since sizing and resizing use
    // it unchecked.
    child->setParent(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The border lies over the cells and lets the pointer through to them.
    m_frame = new MeetingMinutesTableFrame(this);
    m_frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_frame->raise();
}

int MeetingMinutesTableSurface::heightForWidth(int width) const
{
    // Nothing is added for the border, which lies over the child and takes no room of its own.
    return m_child->hasHeightForWidth() ? m_child->heightForWidth(width) : m_child->sizeHint().height();
}

QSize MeetingMinutesTableSurface::sizeHint() const
{
    return m_child->sizeHint();
}

QSize MeetingMinutesTableSurface::minimumSizeHint() const
{
    return {0, 0};
}

void MeetingMinutesTableSurface::resizeEvent(QResizeEvent *event)
{
    m_child->setGeometry(rect());
    m_frame->setGeometry(rect());
    QWidget::resizeEvent(event);
}

bool MeetingMinutesTableSurface::event(QEvent *event)
{
    // The surface has no layout, so a change in the child's size arrives as this event. Passing it
    // on with updateGeometry() lets the outer layout ask for the height again.
    if (event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QWidget::event(event);
}

void MeetingMinutesTableSurface::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_background) {
        QPainterPath path;
        path.addRoundedRect(box, kSurfaceRadius, kSurfaceRadius);
        // The background is a pointer to a colour member, looked up at each paint, so it follows
        // the theme without a stored colour. When none was given, the child stands on whatever
        // lies behind.
        painter.fillPath(path, nolkColors(this).*(*m_background));
    }
}

MeetingMinutesTable::MeetingMinutesTable(MeetingMinutesTableData table, QWidget *parent)
    : QWidget(parent)
    , m_table(std::move(table))
    , m_columns(m_table.columnCount())
{
    setObjectName(u"meeting-minutes-table"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    for (qsizetype r = 0; r < m_table.rows.size(); ++r) {
        QList<SelectableText *> row;
        // Each row gets m_columns cells even if its source holds fewer, so m_cells is a full grid
        // and the loops below can index it without asking for a row's length.
        for (int c = 0; c < m_columns; ++c) {
            auto *cell = new SelectableText(this);
            cell->setObjectName(u"meeting-minutes-table-cell"_s);
            row.append(cell);
        }
        m_cells.append(row);
    }
    // Comes last because it walks the cells made above.
    fill();
}

QList<int> MeetingMinutesTable::columnWeights(int columnCount)
{
    // These weights add up to 37: at width 370 the columns are 90, 200 and 80 wide. Other counts
    // share the width equally, and the max below keeps a negative count from becoming a list size.
    if (columnCount == 3)
        return {9, 20, 8};
    return QList<int>(std::max(columnCount, 0), 1);
}

bool MeetingMinutesTable::isHeaderCell(int row, int column) const
{
    return (m_table.m08HeaderRow && row == 0) || (m_table.m08HeaderColumn && column == 0);
}

SelectableText *MeetingMinutesTable::cellAt(int row, int column) const
{
    if (row < 0 || row >= m_cells.size() || column < 0 || column >= m_columns)
        return nullptr;
    return m_cells.at(row).at(column);
}

void MeetingMinutesTable::fill()
{
    // Lets event() tell on show whether the table now stands under a different theme.
    m_filledTheme = NolkThemeScope::of(this);
    const MeetingMinutesM08EditorTokens tokens = MeetingMinutesM08EditorTokens::of(this);
    m_padding = int(NolkSpaceMetrics(tokens.foundation).stackRelated());
    m_headerBackground = tokens.colors.backgroundSubtle;
    m_divider = tokens.divider();
    NolkMarkdownConfig config = ChatMarkdown::config(this);
    const NolkTextStyle small = nolkText(this).bodySmall;
    const NolkTextStyle header = small.withWeight(600).withColor(tokens.colors.textPrimary);
    const NolkTextStyle body = small.withWeight(400).withColor(tokens.colors.textSecondary);
    for (qsizetype r = 0; r < m_cells.size(); ++r) {
        const QStringList &source = m_table.rows.at(r);
        for (int c = 0; c < m_columns; ++c) {
            const NolkTextStyle &style = isHeaderCell(int(r), c) ? header : body;
            // Code in a cell is the monospace face alone, without the chat's code background.
            config.inlineCode = style;
            config.inlineCode.fontFamily = u"JetBrains Mono"_s;
            config.inlineCode.fontFamilyFallback = NolkFontFallbacks::mono();
            config.inlineCodeBackground = Qt::transparent;
            SelectableText *cell = m_cells.at(r).at(c);
            cell->setSelectionColors(config.selectionBackground, config.selectionForeground);
            // A cell beyond the end of a short source row gets an empty string, which becomes the
            // blank-cell run.
            fillChatMarkdownText(cell, meetingMinutesTableCellRuns(c < source.size() ? source.at(c) : QString()), style,
                                 config);
        }
    }
    // New fonts or padding can change the row heights while the widget keeps its size, and then no
    // resize event would come. So the outer layout is told, the cells are placed at the present
    // width, and the painted lines are refreshed.
    updateGeometry();
    place();
    update();
}

QList<int> MeetingMinutesTable::columnWidths(int width) const
{
    const QList<int> weights = columnWeights(m_columns);
    const int total = std::accumulate(weights.begin(), weights.end(), 0);
    QList<int> widths;
    int used = 0;
    int sum = 0;
    for (int c = 0; c < m_columns; ++c) {
        sum += weights.at(c);
        // Rounded on the running edge, so the columns fill the width exactly.
        const int edge = total > 0 ? int(qint64(width) * sum / total) : 0;
        // At width 100 with weights 9, 20 and 8 the edges are 24, 78 and 100, giving widths 24, 54
        // and 22. Cut down one by one they would be 24, 54 and 21, a pixel short.
        widths.append(edge - used);
        used = edge;
    }
    return widths;
}

QList<int> MeetingMinutesTable::rowHeights(const QList<int> &widths) const
{
    QList<int> heights;
    for (const QList<SelectableText *> &row : m_cells) {
        // A row is as tall as its tallest cell, measured at the column's width less the padding on
        // both sides. With padding 8 a column of 100 is measured at 84, and a tallest cell of 40
        // makes the row 56. The lower bound of 1 covers columns narrower than their own padding.
        int tallest = 0;
        for (int c = 0; c < m_columns; ++c)
            tallest = std::max(tallest, row.at(c)->heightForWidth(std::max(widths.at(c) - 2 * m_padding, 1)));
        heights.append(tallest + 2 * m_padding);
    }
    return heights;
}

int MeetingMinutesTable::heightForWidth(int width) const
{
    const QList<int> heights = rowHeights(columnWidths(width));
    return std::accumulate(heights.begin(), heights.end(), 0);
}

QSize MeetingMinutesTable::sizeHint() const
{
    // At least 320, so that a table not yet laid out is not measured at a width of almost nothing.
    const int width = std::max(this->width(), 320);
    return {width, heightForWidth(width)};
}

QSize MeetingMinutesTable::minimumSizeHint() const
{
    // Lets a narrow layout squeeze the table below the 320 of its size hint.
    return {0, 0};
}

QList<int> MeetingMinutesTable::columnLefts(const QList<int> &widths) const
{
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    QList<int> lefts;
    int x = 0;
    for (const int w : widths) {
        // Under right to left the first column stands at the right edge: three columns of 100 in a
        // width of 300 get lefts 200, 100 and 0. This uses the widget's present width, so the
        // widths passed in must come from columnWidths(width()).
        lefts.append(mirrored ? width() - x - w : x);
        x += w;
    }
    return lefts;
}

void MeetingMinutesTable::place()
{
    // paintEvent derives the same three lists from the same width; a change to the geometry here
    // has to be made there too, or the lines leave the cells.
    const QList<int> widths = columnWidths(width());
    const QList<int> heights = rowHeights(widths);
    const QList<int> lefts = columnLefts(widths);
    int y = 0;
    for (qsizetype r = 0; r < m_cells.size(); ++r) {
        for (int c = 0; c < m_columns; ++c)
            m_cells.at(r).at(c)->setGeometry(lefts.at(c) + m_padding, y + m_padding,
                                             std::max(widths.at(c) - 2 * m_padding, 1),
                                             std::max(heights.at(r) - 2 * m_padding, 1));
        y += heights.at(r);
    }
}

void MeetingMinutesTable::resizeEvent(QResizeEvent *event)
{
    place();
    QWidget::resizeEvent(event);
}

bool MeetingMinutesTable::event(QEvent *event)
{
    // Laid out before its tree joined a window, it read another theme: shown, it reads the window's.
    if (nolkIsThemeEvent(event) || (event->type() == QEvent::Show && NolkThemeScope::of(this) != m_filledTheme))
        fill();
    else if (event->type() == QEvent::LayoutDirectionChange) {
        // Direction changes where the columns stand but not the cells' text or style, so moving
        // and repainting is enough and no refill is needed.
        place();
        update();
    }
    return QWidget::event(event);
}

void MeetingMinutesTable::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QList<int> widths = columnWidths(width());
    const QList<int> heights = rowHeights(widths);
    const QList<int> lefts = columnLefts(widths);
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    const int rows = int(m_cells.size());
    int y = 0;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < m_columns; ++c) {
            const QRect cell(lefts.at(c), y, widths.at(c), heights.at(r));
            // Filled before the lines of the same cell, which would otherwise be painted over.
            if (isHeaderCell(r, c))
                painter.fillRect(cell, m_headerBackground);
            const MeetingMinutesTableCellBorder border
                = MeetingMinutesM08EditorTokens::tableCellBorder(m_columns, c, rows, r);
            // The line towards the next column: on the cell's left side under right to left.
            if (border.right)
                painter.fillRect(QRect(mirrored ? cell.left() : cell.right(), cell.top(), 1, cell.height()), m_divider);
            // QRect::bottom() is top + height - 1, so the line takes the last pixel row inside the
            // cell: with top 0 and height 40 it lies at y 39. right() above works the same way.
            if (border.bottom)
                painter.fillRect(QRect(cell.left(), cell.bottom(), cell.width(), 1), m_divider);
        }
        y += heights.at(r);
    }
}

} // namespace nolk
