#include "app/widgets/business/minutes_editor/rich_text_editor_widget.h"

#include "app/models/rich_text/rich_text_block_types.h"
#include "app/models/rich_text/rich_text_commands.h"
#include "app/models/rich_text/rich_text_editor_state.h"

#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QClipboard>
#include <QtGui/QDropEvent>
#include <QtGui/QFocusEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>
#include <QtGui/QTextTable>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

#include <limits>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

class StandardBlockBuilder final : public RichTextBlockBuilder {
public:
    StandardBlockBuilder(const QString &type, RichTextBlockPainter paint)
        : m_type(type)
        , m_paint(std::move(paint))
    {
    }
    QString type() const override { return m_type; }
    void paint(QPainter &painter, const RichTextBlockPaint &block) const override { m_paint(painter, block); }

private:
    QString m_type;
    RichTextBlockPainter m_paint;
};

std::shared_ptr<const RichTextBlockBuilder> builder(const QString &type, RichTextBlockPainter paint)
{
    return richTextBlockBuilder(type, std::move(paint));
}

// A square of `size` centred on the marker's first line, at its right end.
QRectF markerSquare(const RichTextBlockPaint &block, qreal size)
{
    const qreal right = block.marker.right() - size * 0.6;
    return QRectF(right - size, block.firstLine.center().y() - size / 2, size, size);
}

} // namespace

std::shared_ptr<const RichTextBlockBuilder> richTextBlockBuilder(const QString &type, RichTextBlockPainter paint)
{
    return std::make_shared<const StandardBlockBuilder>(type, std::move(paint));
}

void richTextReplaceBlockBuilder(RichTextBlockBuilders &builders,
                                 const std::shared_ptr<const RichTextBlockBuilder> &replacement)
{
    for (auto &builder : builders) {
        if (builder->type() == replacement->type())
            builder = replacement;
    }
}

RichTextEditorWidget::RichTextEditorWidget(RichTextEditorState *state, QWidget *parent)
    : QTextEdit(parent)
    , m_state(state)
{
    holdLongBlocks();
    setDocument(m_state->document().textDocument());
    setUndoRedoEnabled(false);
    // A drop pastes at its point through the transactions (dropEvent), never moving text behind their back.
    setAcceptDrops(true);
    setAcceptRichText(false);
    setBlockBuilders(standardBlockBuilders());
    m_shortcuts = standardCommandShortcuts();
    connect(this, &QTextEdit::cursorPositionChanged, this, &RichTextEditorWidget::stepOverBandSeam);
    connect(this, &QTextEdit::cursorPositionChanged, this, &RichTextEditorWidget::syncStateFromCursor);
    connect(this, &QTextEdit::cursorPositionChanged, this, &RichTextEditorWidget::keepCaretBlockShaped);
    connect(this, &QTextEdit::selectionChanged, this, &RichTextEditorWidget::syncStateFromCursor);
    connect(m_state, &RichTextEditorState::selectionChanged, this, &RichTextEditorWidget::syncCursorFromState);
    connect(m_state, &RichTextEditorState::keyboardReenableRequested, this, [this] { setFocus(Qt::OtherFocusReason); });
    // A dialog's states may go before its editors do: then there is nothing left to hand back.
    connect(m_state, &QObject::destroyed, this, [this] {
        m_state = nullptr;
        m_heldDocument = nullptr;
    });
    // What an edit cuts a long paragraph into shows a few pieces a turn too (an Enter in it, a paste).
    m_state->document().setHoldPieces(true);
    connect(m_state, &RichTextEditorState::transactionEvent, this, [this](RichTextTransactionTime time) {
        if (time == RichTextTransactionTime::after)
            holdNewPieces();
    });
    syncCursorFromState();
    keepCaretBlockShaped();
}

RichTextEditorWidget::~RichTextEditorWidget()
{
    // Gone before it showed all it held: the document shows all of its text
    // again, without laying a long line out in this turn. A view that shows
    // the document later holds such a paragraph back again and lays it out a
    // piece a turn; a block an edit made short is laid out now.
    if (!m_state)
        return;
    m_state->document().setHoldPieces(false);
    holdNewPieces();
    QTextDocument *document = std::exchange(m_heldDocument, nullptr);
    if (!document)
        return;
    for (QTextBlock block = document->findBlock(m_heldFrom.position()); block.isValid(); block = block.next()) {
        if (block.isVisible())
            continue;
        block.setVisible(true);
        if (!isHeldBack(block)) {
            m_state->document().restyleBlock(block);
            document->markContentsDirty(block.position(), block.length());
        }
    }
}

void RichTextEditorWidget::holdNewPieces()
{
    if (!m_state->document().takeHeldPieces())
        return;
    // Hidden wherever the edits put them: the next turns look from the start.
    const bool showing = m_heldDocument;
    m_heldDocument = m_state->document().textDocument();
    m_heldFrom = QTextCursor(m_heldDocument);
    m_heldFrom.setKeepPositionOnInsert(true);
    if (!showing && isVisible())
        QTimer::singleShot(0, this, &RichTextEditorWidget::showHeldPieces);
}

bool RichTextEditorWidget::isHeldBack(const QTextBlock &block)
{
    // A long paragraph's pieces with it.
    return block.length() > kLongBlockLength || RichTextDocument::isContinuation(block)
        || RichTextDocument::isContinuation(block.next());
}

void RichTextEditorWidget::holdLongBlocks()
{
    // Qt lays a block out whole at every width it is given: a long paragraph
    // would be shaped at the editor's first size and again at each one on
    // its way to the size it shows at. Hidden until then, it is laid out once.
    QTextDocument *document = m_state->document().textDocument();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (isHeldBack(block)) {
            block.setVisible(false);
            if (!m_heldDocument) {
                m_heldDocument = document;
                m_heldFrom = QTextCursor(block);
                m_heldFrom.setKeepPositionOnInsert(true);
            }
        }
    }
}

bool RichTextEditorWidget::releaseLongBlocks(int budget)
{
    QTextDocument *document = m_heldDocument;
    if (!document)
        return true;
    int shown = 0;
    QAbstractTextDocumentLayout *layout = document->documentLayout();
    for (QTextBlock block = document->findBlock(m_heldFrom.position()); block.isValid(); block = block.next()) {
        if (block.isVisible())
            continue;
        if (shown > 0 && shown + block.length() > budget) {
            m_heldFrom.setPosition(block.position());
            return false;
        }
        shown += block.length();
        // Restyled and shown as one change: Qt lays the block out once.
        QTextCursor change(document);
        change.beginEditBlock();
        block.setVisible(true);
        m_state->document().restyleBlock(block);
        document->markContentsDirty(block.position(), block.length());
        change.endEditBlock();
        // Laid out now, in this turn, rather than in Qt's later steps of ever more text.
        layout->blockBoundingRect(block);
    }
    m_heldDocument = nullptr;
    m_heldFrom = QTextCursor();
    return true;
}

void RichTextEditorWidget::showHeldPieces()
{
    if (!releaseLongBlocks(kShownPerTurn))
        QTimer::singleShot(0, this, &RichTextEditorWidget::showHeldPieces);
}

void RichTextEditorWidget::showEvent(QShowEvent *event)
{
    if (m_heldDocument)
        showHeldPieces();
    QTextEdit::showEvent(event);
}

namespace {

// The one painter of each mark, whichever types carry it.
RichTextBlockPainter markPainter(RichTextBlockMark mark)
{
    switch (mark) {
    case RichTextBlockMark::none: return {};
    case RichTextBlockMark::bullet:
        return [](QPainter &painter, const RichTextBlockPaint &block) {
            const qreal size = QFontMetricsF(block.font).height() * 0.32;
            const QRectF dot = markerSquare(block, size);
            // Disc, circle, square by depth, as nested lists read.
            painter.setPen(QPen(block.color, 1.2));
            painter.setBrush(block.depth % 3 == 0 ? QBrush(block.color) : Qt::NoBrush);
            if (block.depth % 3 == 2)
                painter.drawRect(dot);
            else
                painter.drawEllipse(dot);
        };
    case RichTextBlockMark::number:
        return [](QPainter &painter, const RichTextBlockPaint &block) {
            painter.setPen(block.color);
            painter.setFont(block.font);
            const QRectF box(block.marker.left(), block.firstLine.top(), block.marker.width() - 6,
                             block.firstLine.height());
            painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter,
                             QString::number(block.attributes.value(u"number"_s, 1).toInt()) + u'.');
        };
    case RichTextBlockMark::checkBox:
        return [](QPainter &painter, const RichTextBlockPaint &block) {
            const qreal size = QFontMetricsF(block.font).height() * 0.7;
            const QRectF box = markerSquare(block, size);
            painter.setPen(QPen(block.color, 1.2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box, 2, 2);
            if (block.attributes.value(u"checked"_s).toBool()) {
                QPainterPath tick;
                tick.moveTo(box.left() + size * 0.22, box.center().y());
                tick.lineTo(box.left() + size * 0.43, box.bottom() - size * 0.25);
                tick.lineTo(box.right() - size * 0.2, box.top() + size * 0.25);
                painter.drawPath(tick);
            }
        };
    case RichTextBlockMark::quoteBar:
        return [](QPainter &painter, const RichTextBlockPaint &block) {
            painter.fillRect(QRectF(block.marker.right() - 12, block.block.top(), 3, block.block.height()),
                             block.color);
        };
    case RichTextBlockMark::rule:
        return [](QPainter &painter, const RichTextBlockPaint &block) {
            painter.setPen(QPen(block.color, 1));
            const qreal y = block.block.center().y();
            painter.drawLine(QPointF(block.block.left(), y), QPointF(block.block.right(), y));
        };
    }
    return {};
}

} // namespace

RichTextBlockBuilders RichTextEditorWidget::standardBlockBuilders()
{
    RichTextBlockBuilders builders;
    for (const RichTextBlockType &type : richTextBlockTypes()) {
        if (RichTextBlockPainter paint = markPainter(type.mark))
            builders.append(builder(type.name, std::move(paint)));
    }
    return builders;
}

QList<RichTextCommandShortcut> RichTextEditorWidget::standardCommandShortcuts()
{
    return {
        {u"undo"_s, QKeySequence::keyBindings(QKeySequence::Undo),
         [](RichTextEditorState &state) {
             state.undo();
             return true;
         }},
        {u"redo"_s, QKeySequence::keyBindings(QKeySequence::Redo),
         [](RichTextEditorState &state) {
             state.redo();
             return true;
         }},
    };
}

void RichTextEditorWidget::setBlockBuilders(RichTextBlockBuilders builders)
{
    m_builders = std::move(builders);
    viewport()->update();
}

void RichTextEditorWidget::paintEvent(QPaintEvent *event)
{
    // Under Qt's paint, so that the caret stays over it; a cell of its own
    // background would cover it, so such a cell's is painted over it.
    paintEmptyCellsSelected(event->rect(), false);
    QTextEdit::paintEvent(event);
    paintEmptyCellsSelected(event->rect(), true);
    if (m_builders.isEmpty())
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // What this paint covers: a view as tall as its text is mostly out of sight.
    const QRectF visible = QRectF(event->rect() & viewport()->rect()).translated(scroll);
    QAbstractTextDocumentLayout *layout = document()->documentLayout();
    const qreal indentWidth = document()->indentWidth();
    // Only the blocks on screen are looked at: from the one at the top to the one at the bottom.
    // A point inside the text at the view's top: above the document's margin
    // Qt finds no text.
    const qreal margin = document()->documentMargin() + 1;
    const int top = layout->hitTest(QPointF(margin, std::max(visible.top(), margin)), Qt::FuzzyHit);
    const int bottom = lastVisiblePosition(visible.bottom());
    for (QTextBlock block = document()->findBlock(std::max(0, top)); block.isValid() && block.position() <= bottom;
         block = block.next()) {
        // Only a block that has a builder is placed: Qt finds a table cell's
        // block by searching the table, too slow for every cell on screen.
        const QString type = RichTextDocument::blockNodeType(block);
        const auto found = std::find_if(m_builders.begin(), m_builders.end(),
                                        [&type](const auto &builder) { return builder->type() == type; });
        if (type.isEmpty() || found == m_builders.end())
            continue;
        // A long node's later pieces go on with its bar, never with another marker.
        if (RichTextDocument::isContinuation(block)) {
            const RichTextBlockType *row = richTextBlockType(type);
            if (!row || row->mark != RichTextBlockMark::quoteBar)
                continue;
        }
        const QRectF box = layout->blockBoundingRect(block);
        if (box.top() > visible.bottom())
            break;
        if (box.bottom() < visible.top())
            continue;
        RichTextBlockPaint paint;
        paint.type = type;
        paint.attributes = RichTextDocument::blockAttributes(block);
        paint.depth = RichTextDocument::blockDepth(block);
        paint.block = box.translated(-scroll);
        const QTextLine first = block.layout()->lineCount() > 0 ? block.layout()->lineAt(0) : QTextLine();
        const QRectF line = first.isValid() ? first.rect() : QRectF(0, 0, box.width(), fontMetrics().height());
        paint.firstLine = line.translated(paint.block.topLeft());
        const qreal textLeft
            = paint.block.left() + block.blockFormat().indent() * indentWidth + block.blockFormat().leftMargin();
        paint.marker = QRectF(textLeft - indentWidth, paint.firstLine.top(), indentWidth, paint.firstLine.height());
        paint.font = block.charFormat().font();
        paint.color = palette().color(QPalette::Text);
        paint.textBlock = block;
        painter.save();
        (*found)->paint(painter, paint);
        painter.restore();
    }
}

void RichTextEditorWidget::paintEmptyCellsSelected(const QRect &area, bool filled)
{
    if (m_acrossEmptyCells.isEmpty() || !selectsAcrossBands())
        return;
    QPainter painter(viewport());
    painter.setClipRect(area);
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    QTextLayout::FormatRange range;
    range.start = 0;
    range.length = 1;
    range.format.setBackground(palette().brush(QPalette::Highlight));
    range.format.setForeground(palette().brush(QPalette::HighlightedText));
    for (const int position : std::as_const(m_acrossEmptyCells)) {
        QTextCursor at(document());
        at.setPosition(position);
        const QTextTable *band = at.currentTable();
        if (!band
            || (RichTextDocument::cellFormat(band->cellAt(position)).background().style() != Qt::NoBrush) != filled)
            continue;
        const QTextBlock block = at.block();
        QTextLayout *layout = block.layout();
        const QRectF box = document()->documentLayout()->blockBoundingRect(block);
        if (filled) {
            // Not over the caret, which Qt has drawn there or left out as it blinks.
            QRegion clip(area);
            clip -= cursorRect();
            painter.setClipRegion(clip);
        }
        // Qt selects an empty cell of a cell selection by its block's end.
        layout->draw(&painter, box.topLeft() - layout->position() - scroll, {range});
    }
}

void RichTextEditorWidget::updateEmptyCells()
{
    // Qt repaints a selection by its text, which these cells have none of.
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    for (const int position : std::as_const(m_acrossEmptyCells)) {
        const QRectF box = document()->documentLayout()->blockBoundingRect(document()->findBlock(position));
        viewport()->update(box.translated(-scroll).toAlignedRect());
    }
}

int RichTextEditorWidget::lastVisiblePosition(qreal bottom) const
{
    // Past the block at the view's bottom nothing is on screen: without this
    // bound every frame would look at each block down to the document's end.
    const qreal margin = document()->documentMargin() + 1;
    const int hit = document()->documentLayout()->hitTest(QPointF(margin, bottom), Qt::FuzzyHit);
    if (hit < 0)
        return std::numeric_limits<int>::max();
    QTextCursor cursor(document());
    cursor.setPosition(hit);
    // The later cells of a table's row start after the hit one, as high on screen.
    if (QTextTable *table = cursor.currentTable()) {
        const QTextTableCell cell = table->cellAt(hit);
        return table->cellAt(cell.row() + cell.rowSpan() - 1, table->columns() - 1).lastPosition();
    }
    return cursor.block().position() + cursor.block().length();
}

void RichTextEditorWidget::focusOutEvent(QFocusEvent *event)
{
    QTextEdit::focusOutEvent(event);
    // The keyboard moving on by Tab stays the user's choice.
    const bool byKeyboard = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    if (m_state->keepsFocus() && !byKeyboard)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_state->keepsFocus())
                    setFocus(Qt::OtherFocusReason);
            },
            Qt::QueuedConnection);
}

void RichTextEditorWidget::keepCaretBlockShaped()
{
    // Qt drops a block's shaped glyphs once it is laid out; the block typed
    // in is laid out at every key and then shaped twice more, for the caret
    // and for the paint. Its glyphs are kept instead (those of the blocks
    // painted stay anyway until their next layout).
    if (QTextLayout *layout = textCursor().block().layout())
        layout->setCacheEnabled(true);
}

void RichTextEditorWidget::stepOverBandSeam()
{
    QTextCursor cursor = textCursor();
    const QTextBlock seam = cursor.block();
    if (!RichTextDocument::isBandSeam(seam)) {
        // A piece's end and the next piece's start are one place of their
        // paragraph: a caret stepping over the cut goes on by one character.
        const int position = cursor.position();
        const bool toPieceStart
            = RichTextDocument::isContinuation(seam) && position == seam.position() && m_lastCaret == position - 1;
        const bool toPieceEnd = RichTextDocument::isContinuation(seam.next())
            && position == seam.position() + seam.length() - 1 && m_lastCaret == position + 1;
        if (m_movingHorizontally && (toPieceStart || toPieceEnd)) {
            const auto mode = cursor.hasSelection() ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
            cursor.movePosition(toPieceStart ? QTextCursor::NextCharacter : QTextCursor::PreviousCharacter, mode);
            m_lastCaret = cursor.position();
            setTextCursor(cursor);
            return;
        }
        m_lastCaret = position;
        return;
    }
    const bool forward = cursor.position() >= m_lastCaret;
    QTextCursor probe(document());
    probe.setPosition(forward ? seam.position() + 1 : seam.position() - 1);
    QTextTable *target = probe.currentTable();
    if (!target)
        return;
    QTextCursor last(document());
    last.setPosition(std::clamp(m_lastCaret, 0, document()->characterCount() - 1));
    QTextTable *from = last.currentTable();
    const int row = forward ? 0 : target->rows() - 1;
    int position = -1;
    if (m_movingVertically && from && from != target) {
        // Up and Down keep the column and, as near as the text allows, the caret's x.
        const QTextTableCell cell = target->cellAt(row, from->cellAt(last.position()).column());
        const QTextBlock block = forward ? cell.firstCursorPosition().block() : cell.lastCursorPosition().block();
        QAbstractTextDocumentLayout *layout = document()->documentLayout();
        const QTextLine fromLine = last.block().layout()->lineForTextPosition(last.positionInBlock());
        const qreal x = layout->blockBoundingRect(last.block()).left()
            + (fromLine.isValid() ? fromLine.cursorToX(last.positionInBlock()) : 0);
        const QTextLayout *text = block.layout();
        const QTextLine line
            = text && text->lineCount() > 0 ? text->lineAt(forward ? 0 : text->lineCount() - 1) : QTextLine();
        position = line.isValid() ? block.position() + line.xToCursor(x - layout->blockBoundingRect(block).left())
                                  : block.position();
    } else {
        position = forward ? target->cellAt(0, 0).firstCursorPosition().position()
                           : target->cellAt(row, target->columns() - 1).lastCursorPosition().position();
    }
    if (cursor.hasSelection()) {
        const int anchor = m_acrossAnchor >= 0 ? m_acrossAnchor : cursor.anchor();
        if (selectAcrossBands(anchor, position))
            return;
    }
    cursor.setPosition(position, cursor.hasSelection() ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    setTextCursor(cursor);
}

namespace {

struct CellAt {
    QTextTable *band = nullptr;
    int row = -1; // in the whole table
    int column = -1;
};

CellAt cellAt(const RichTextTableBands &table, QTextDocument *document, int position)
{
    QTextCursor cursor(document);
    cursor.setPosition(position);
    QTextTable *band = cursor.currentTable();
    const int first = band ? table.firstRow(band) : -1;
    if (first < 0)
        return {};
    const QTextTableCell cell = band->cellAt(position);
    return {band, first + cell.row(), cell.column()};
}

// Qt ends each band as a table of its own: without the end of each band
// another band follows, the text of a range from `start` is one Qt table's.
// Qt's selected text without what stands for no character of a node: the
// ends of bands before their seams, and the cuts between a long paragraph's pieces.
QString withoutBandEndsAndCuts(const QTextDocument *document, QString text, int start)
{
    constexpr QChar kEndOfFrame(0xfdd1);
    constexpr QChar kParagraphSeparator(0x2029);
    for (qsizetype index = text.size() - 1; index >= 0; --index) {
        const QChar c = text.at(index);
        if (c != kEndOfFrame && c != kParagraphSeparator)
            continue;
        const QTextBlock next = document->findBlock(start + int(index) + 1);
        if (c == kEndOfFrame ? RichTextDocument::isBandSeam(next) : RichTextDocument::isContinuation(next))
            text.remove(index, 1);
    }
    return text;
}

} // namespace

bool RichTextEditorWidget::selectAcrossBands(int anchor, int position)
{
    if (anchor == position)
        return false;
    QTextCursor at(document());
    at.setPosition(std::clamp(anchor, 0, document()->characterCount() - 1));
    QTextTable *band = at.currentTable();
    const RichTextTableBands table = band ? m_state->document().bandsOf(band) : RichTextTableBands();
    if (table.bands.size() < 2)
        return false;
    const CellAt from = cellAt(table, document(), anchor);
    const CellAt to = cellAt(table, document(), position);
    QTextCursor cursor(document());
    QList<ExtraSelection> parts;
    QList<int> emptyCells;
    if (to.band == from.band) {
        return false;
    } else if (to.band) {
        cursor.setPosition(position);
        QTextCharFormat format;
        format.setBackground(palette().brush(QPalette::Highlight));
        format.setForeground(palette().brush(QPalette::HighlightedText));
        const int top = std::min(from.row, to.row);
        const int bottom = std::max(from.row, to.row);
        const int left = std::min(from.column, to.column);
        const int right = std::max(from.column, to.column);
        for (QTextTable *each : table.bands) {
            const int first = table.firstRow(each);
            const int r0 = std::max(top, first) - first;
            const int r1 = std::min(bottom, first + each->rows() - 1) - first;
            if (r0 > r1)
                continue;
            // Qt paints a band's part as its own cell selection; a part of one
            // cell is no cell selection to Qt, so its text is selected instead.
            const QTextTableCell start = each->cellAt(r0, left);
            const QTextTableCell end = each->cellAt(r1, right);
            QTextCursor part(document());
            part.setPosition(start.firstPosition());
            part.setPosition(start == end ? end.lastPosition() : end.firstPosition(), QTextCursor::KeepAnchor);
            parts.append({part, format});
            if (start == end && start.firstPosition() == start.lastPosition())
                emptyCells.append(start.firstPosition());
        }
    } else if (position < table.firstPosition() || position > table.lastPosition()) {
        // As from a cell of one Qt table: the whole table and the text up to the caret.
        cursor.setPosition(position > anchor ? table.firstPosition() - 1 : table.lastPosition() + 1);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
    } else {
        return false;
    }
    m_acrossAnchor = anchor;
    updateEmptyCells();
    m_acrossEmptyCells = emptyCells;
    updateEmptyCells();
    m_acrossCursorAnchor = cursor.anchor();
    m_acrossCursorPosition = cursor.position();
    const bool syncing = m_syncing;
    setTextCursor(cursor);
    setExtraSelections(parts);
    if (!syncing)
        syncStateFromCursor();
    return true;
}

bool RichTextEditorWidget::selectsAcrossBands() const
{
    const QTextCursor cursor = textCursor();
    return m_acrossAnchor >= 0 && cursor.anchor() == m_acrossCursorAnchor
        && cursor.position() == m_acrossCursorPosition;
}

void RichTextEditorWidget::clearSelectionAcrossBands()
{
    if (m_acrossAnchor < 0)
        return;
    m_acrossAnchor = -1;
    updateEmptyCells();
    m_acrossEmptyCells.clear();
    setExtraSelections({});
}

int RichTextEditorWidget::selectionAnchor() const
{
    return selectsAcrossBands() ? m_acrossAnchor : textCursor().anchor();
}

void RichTextEditorWidget::extendSelection(int anchor, int position, bool wasAcross)
{
    if (selectAcrossBands(anchor, position) || !wasAcross)
        return;
    // Back inside the band it started in: Qt extended from the caret, not from the anchor.
    QTextCursor cursor(document());
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

QString RichTextEditorWidget::selectionText() const
{
    // Qt's own selection, the whole table when one across bands left it.
    if (!selectsAcrossBands() || textCursor().hasSelection())
        return withoutBandEndsAndCuts(document(), textCursor().selectedText(), textCursor().selectionStart());
    const auto between = [this](int start, int end) {
        QTextCursor cursor(document());
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        return cursor.selectedText();
    };
    QTextCursor at(document());
    at.setPosition(m_acrossAnchor);
    const RichTextTableBands table = m_state->document().bandsOf(at.currentTable());
    QString text;
    const CellAt from = cellAt(table, document(), m_acrossAnchor);
    const CellAt to = cellAt(table, document(), textCursor().position());
    // Qt gives a cell selection's cells row by row with nothing between them.
    for (int row = std::min(from.row, to.row); row <= std::max(from.row, to.row); ++row) {
        for (int column = std::min(from.column, to.column); column <= std::max(from.column, to.column); ++column) {
            const QTextTableCell cell = table.cellAt(row, column);
            text += between(cell.firstPosition(), cell.lastPosition());
        }
    }
    return text;
}

void RichTextEditorWidget::copySelection()
{
    if (hasSelection())
        QGuiApplication::clipboard()->setMimeData(createMimeDataFromSelection());
}

int RichTextEditorWidget::hitPosition(QPointF point, int anchor) const
{
    // Where the pointer is: Qt moves a caret that left its table to the table's edge.
    point += QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const int position = document()->documentLayout()->hitTest(point, Qt::FuzzyHit);
    if (position < 0)
        return position;
    // The mouse selecting into another cell ends at that cell's start, as Qt's does inside one table.
    QTextCursor at(document());
    at.setPosition(position);
    QTextTable *band = at.currentTable();
    if (!band)
        return position;
    const RichTextTableBands table = m_state->document().bandsOf(band);
    const QTextTableCell cell = band->cellAt(position);
    const CellAt from = cellAt(table, document(), anchor);
    const CellAt to = cellAt(table, document(), position);
    return from.band && (from.row != to.row || from.column != to.column) ? cell.firstPosition() : position;
}

void RichTextEditorWidget::mousePressEvent(QMouseEvent *event)
{
    const int anchor = selectionAnchor();
    const bool wasAcross = selectsAcrossBands();
    QTextEdit::mousePressEvent(event);
    m_dragAnchor = -1;
    if (event->button() != Qt::LeftButton)
        return;
    if (event->modifiers() & Qt::ShiftModifier) {
        const int position = hitPosition(event->position(), anchor);
        if (position >= 0)
            extendSelection(anchor, position, wasAcross);
        m_dragAnchor = anchor;
    } else if (!textCursor().hasSelection()) {
        m_dragAnchor = textCursor().position();
    }
}

void RichTextEditorWidget::mouseMoveEvent(QMouseEvent *event)
{
    const bool wasAcross = selectsAcrossBands();
    QTextEdit::mouseMoveEvent(event);
    if (m_dragAnchor < 0 || !(event->buttons() & Qt::LeftButton))
        return;
    const int position = hitPosition(event->position(), m_dragAnchor);
    if (position >= 0)
        extendSelection(m_dragAnchor, position, wasAcross);
}

void RichTextEditorWidget::mouseReleaseEvent(QMouseEvent *event)
{
    QTextEdit::mouseReleaseEvent(event);
    m_dragAnchor = -1;
}

void RichTextEditorWidget::syncStateFromCursor()
{
    if (m_syncing)
        return;
    const QTextCursor cursor = textCursor();
    if (!selectsAcrossBands())
        clearSelectionAcrossBands();
    const auto anchor = m_state->document().positionAt(selectionAnchor());
    const auto position = m_state->document().positionAt(cursor.position());
    if (!anchor || !position)
        return;
    m_syncing = true;
    m_state->setSelection(RichTextSelection {*anchor, *position}, RichTextSelectionReason::uiEvent);
    m_syncing = false;
}

void RichTextEditorWidget::syncCursorFromState()
{
    if (m_syncing)
        return;
    const std::optional<RichTextSelection> selection = m_state->selection();
    if (!selection)
        return;
    const int anchor = m_state->document().documentPosition(selection->start);
    const int position = m_state->document().documentPosition(selection->end);
    if (anchor < 0 || position < 0)
        return;
    m_syncing = true;
    if (selectAcrossBands(anchor, position)) {
        m_syncing = false;
        return;
    }
    clearSelectionAcrossBands();
    QTextCursor cursor(document());
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    m_syncing = false;
}

bool RichTextEditorWidget::editKey(QKeyEvent *event)
{
    using C = QKeySequence;
    if (event->matches(C::Paste)) {
        paste(QGuiApplication::clipboard()->text());
        return true;
    }
    if (event->matches(C::Copy)) {
        copySelection();
        return true;
    }
    if (event->matches(C::Cut)) {
        copySelection();
        RichTextCommands::deleteSelectedText(*m_state);
        return true;
    }
    if (event->matches(C::InsertLineSeparator)) {
        RichTextCommands::insertSoftBreak(*m_state);
        return true;
    }
    if (event->matches(C::InsertParagraphSeparator) || event->key() == Qt::Key_Return
        || event->key() == Qt::Key_Enter) {
        RichTextCommands::insertNewline(*m_state);
        return true;
    }
    if (event->key() == Qt::Key_Backspace) {
        RichTextCommands::deleteBackward(*m_state);
        return true;
    }
    if (event->matches(C::Delete)) {
        RichTextCommands::deleteForward(*m_state);
        return true;
    }
    if (event->matches(C::DeleteStartOfWord) || event->matches(C::DeleteEndOfWord) || event->matches(C::DeleteEndOfLine)
        || event->matches(C::DeleteCompleteLine)) {
        // The word or line is selected the way Qt moves, then deleted as one step.
        QTextCursor cursor = textCursor();
        if (!cursor.hasSelection()) {
            const auto move = event->matches(C::DeleteStartOfWord) ? QTextCursor::PreviousWord
                : event->matches(C::DeleteEndOfWord)               ? QTextCursor::NextWord
                : event->matches(C::DeleteEndOfLine)               ? QTextCursor::EndOfBlock
                                                                   : QTextCursor::StartOfBlock;
            if (event->matches(C::DeleteCompleteLine))
                cursor.movePosition(QTextCursor::EndOfBlock);
            cursor.movePosition(move, QTextCursor::KeepAnchor);
            setTextCursor(cursor);
        }
        RichTextCommands::deleteSelectedText(*m_state);
        return true;
    }
    const QString text = event->text();
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    if (!command && !text.isEmpty() && (text.at(0).isPrint() || text == u"\t")) {
        RichTextCommands::insertText(*m_state, text);
        return true;
    }
    return false;
}

void RichTextEditorWidget::keyPressEvent(QKeyEvent *event)
{
    const QKeySequence pressed(event->keyCombination());
    for (const RichTextCommandShortcut &shortcut : std::as_const(m_shortcuts)) {
        if (shortcut.keys.contains(pressed) && shortcut.run(*m_state)) {
            event->accept();
            return;
        }
    }
    // A whole block selected by a command (a table) gives way to the caret for what is typed.
    if (m_state->selection() && m_state->selection()->type == RichTextSelectionType::block)
        syncStateFromCursor();
    if (!event->text().isEmpty() || event->matches(QKeySequence::Paste))
        fillGapAtCursor();
    if (editKey(event)) {
        event->accept();
        ensureCursorVisible();
        return;
    }
    // What is left moves the caret or the selection, or copies.
    const int key = event->key();
    m_movingVertically = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
    m_movingHorizontally = key == Qt::Key_Left || key == Qt::Key_Right;
    const int anchor = selectionAnchor();
    const bool wasAcross = selectsAcrossBands();
    QTextEdit::keyPressEvent(event);
    m_movingVertically = false;
    m_movingHorizontally = false;
    if (textCursor().hasSelection() && !selectsAcrossBands())
        extendSelection(anchor, textCursor().position(), wasAcross);
}

void RichTextEditorWidget::fillGapAtCursor()
{
    if (!m_state->document().positionAt(textCursor().position()))
        RichTextCommands::fillGapAt(*m_state, textCursor().position());
}

void RichTextEditorWidget::inputMethodEvent(QInputMethodEvent *event)
{
    if (m_state->selection() && m_state->selection()->type == RichTextSelectionType::block)
        syncStateFromCursor();
    if (!event->commitString().isEmpty() || !event->preeditString().isEmpty())
        fillGapAtCursor();
    const bool commits = !event->commitString().isEmpty() || event->replacementLength() > 0;
    const bool composes = !event->preeditString().isEmpty();
    if ((commits || composes) && hasSelection())
        RichTextCommands::deleteSelectedText(*m_state);
    if (commits) {
        if (event->replacementLength() > 0) {
            QTextCursor cursor = textCursor();
            const int start = cursor.position() + event->replacementStart();
            cursor.setPosition(start);
            cursor.setPosition(start + event->replacementLength(), QTextCursor::KeepAnchor);
            setTextCursor(cursor);
            RichTextCommands::deleteSelectedText(*m_state);
        }
        RichTextCommands::insertText(*m_state, event->commitString());
    }
    // The composition itself is only drawn: Qt keeps it in the layout, not in the text.
    QInputMethodEvent preedit(event->preeditString(), event->attributes());
    QTextEdit::inputMethodEvent(&preedit);
    event->accept();
}

bool RichTextEditorWidget::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasText();
}

void RichTextEditorWidget::insertFromMimeData(const QMimeData *source)
{
    if (source->hasText())
        paste(source->text());
}

QMimeData *RichTextEditorWidget::createMimeDataFromSelection() const
{
    auto *data = new QMimeData;
    if (m_clipboardCodec.copy) {
        if (const std::optional<QString> text = m_clipboardCodec.copy(*m_state)) {
            data->setText(*text);
            return data;
        }
    }
    QString text = selectionText();
    text.replace(QChar(0x2029), u'\n');
    text.replace(QChar(0x2028), u'\n');
    data->setText(text);
    return data;
}

QMenu *RichTextEditorWidget::createEditorContextMenu(const QPoint &position)
{
    QMenu *menu = createStandardContextMenu(position);
    const bool hasSelection = this->hasSelection();
    const auto route = [menu](const QString &name, bool enabled, auto &&run) {
        QAction *action = menu->findChild<QAction *>(name);
        if (!action)
            return;
        action->disconnect();
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, menu, std::forward<decltype(run)>(run));
    };
    route(u"edit-undo"_s, m_state->undoManager().canUndo(), [this] { m_state->undo(); });
    route(u"edit-redo"_s, m_state->undoManager().canRedo(), [this] { m_state->redo(); });
    route(u"edit-copy"_s, hasSelection, [this] { copySelection(); });
    route(u"edit-cut"_s, hasSelection, [this] {
        copySelection();
        RichTextCommands::deleteSelectedText(*m_state);
    });
    route(u"edit-delete"_s, hasSelection, [this] { RichTextCommands::deleteSelectedText(*m_state); });
    route(u"edit-paste"_s, !QGuiApplication::clipboard()->text().isEmpty(),
          [this] { paste(QGuiApplication::clipboard()->text()); });
    return menu;
}

void RichTextEditorWidget::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createEditorContextMenu(event->pos());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void RichTextEditorWidget::dragEnterEvent(QDragEnterEvent *event)
{
    QTextEdit::dragEnterEvent(event);
    if (event->isAccepted())
        event->setDropAction(Qt::CopyAction);
}

void RichTextEditorWidget::dragMoveEvent(QDragMoveEvent *event)
{
    QTextEdit::dragMoveEvent(event);
    // A drop copies: a move would take the dragged text out behind the transactions' back.
    if (event->isAccepted())
        event->setDropAction(Qt::CopyAction);
}

void RichTextEditorWidget::dropEvent(QDropEvent *event)
{
    if (isReadOnly() || !event->mimeData() || !canInsertFromMimeData(event->mimeData())) {
        event->ignore();
        return;
    }
    // Qt's drop would set its cursor without telling the state: the caret moves to the point first.
    setTextCursor(cursorForPosition(event->position().toPoint()));
    syncStateFromCursor();
    insertFromMimeData(event->mimeData());
    event->setDropAction(Qt::CopyAction);
    event->accept();
    setFocus(Qt::MouseFocusReason);
}

void RichTextEditorWidget::paste(const QString &text)
{
    if (text.isEmpty())
        return;
    fillGapAtCursor();
    if (m_clipboardCodec.paste) {
        m_clipboardCodec.paste(*m_state, text);
        return;
    }
    if (m_pasteDecoder) {
        RichTextCommands::pasteNodes(*m_state, m_pasteDecoder(text));
        return;
    }
    RichTextCommands::insertText(*m_state, text);
}

} // namespace nolk
