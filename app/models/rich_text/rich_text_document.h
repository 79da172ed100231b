#pragma once

#include "app/models/rich_text/rich_text_node.h"

#include <QtCore/QList>
#include <QtGui/QTextCharFormat>
#include <QtGui/QTextTable>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>

class QTextBlock;
class QTextDocument;

namespace nolk {

// A table node as the QTextTables ("bands") that hold its rows, in order,
// with a block that takes no room between each two. Qt lays out every cell
// of a QTextTable on each edit in it: a long table held as short bands costs
// a keystroke one band's rows.
struct RichTextTableBands {
    QList<QTextTable *> bands;

    int rows() const;
    int columns() const;
    // The band holding `row` and the row's index in it; a null band when out of range.
    std::pair<QTextTable *, int> bandRow(int row) const;
    // The table's row of a band's first row, or -1 when the band is not one of these.
    int firstRow(const QTextTable *band) const;
    QTextTableCell cellAt(int row, int column) const;
    int firstPosition() const;
    int lastPosition() const;
};

struct RichTextDocumentIndex;

// The block editor's document: the text lives in a QTextDocument (blocks for
// text nodes, a long paragraph held in several, a QTextTable for each
// table), with each node's type, attributes and nesting depth kept as format
// properties, so that Qt's editing, input methods, layout and accessibility
// work on it directly. Nodes and paths are read from it on demand; the edits
// below are the only changes made to it.
//
// How a view draws kinds of text; the nodes never change with it. Each
// format, unless empty, is laid over the text it names: a heading's instead
// of the standard steps of size.
struct RichTextTextStyles {
    QTextCharFormat text; // all text, under the kinds' own
    std::array<QTextCharFormat, 6> headings; // levels 1 to 6
    QTextCharFormat quote;
    QTextCharFormat bold;
    QTextCharFormat code;
    QTextCharFormat link;

    bool operator==(const RichTextTextStyles &) const = default;
};

// A table needs a block on each side of it in a QTextDocument; where no node
// stands there, an empty block without a type fills the gap and is no node.
class RichTextDocument final {
public:
    RichTextDocument();
    ~RichTextDocument();
    RichTextDocument(const RichTextDocument &) = delete;
    RichTextDocument &operator=(const RichTextDocument &) = delete;

    QTextDocument *textDocument() const { return m_document.get(); }
    // What a QTextDocument block holds of its node: its type (empty for a
    // gap), its attributes and its depth among its siblings' parents.
    static QString blockNodeType(const QTextBlock &block);
    static QVariantMap blockAttributes(const QTextBlock &block);
    static int blockDepth(const QTextBlock &block);

    // What a QTextTable holds of its node: its content attributes (sizes
    // and positions aside), its layout cache, and the id it keeps while it
    // stands in the document.
    static QVariantMap tableAttributes(const QTextTable *table);
    static QVariantMap cellAttributes(const QTextTableCell &cell);
    static QVariantMap tableLayout(const QTextTable *table);
    static QVariantMap cellLayout(const QTextTableCell &cell);
    // A cell's format, read without searching the table for the cell.
    static QTextTableCellFormat cellFormat(const QTextTableCell &cell);
    // The cell's first block, found without a cursor: a new cursor measures
    // where its line puts it, which lays the block's text out again.
    static QTextBlock cellFirstBlock(const QTextTableCell &cell);
    static QString tableId(const QTextTable *table);
    // Whether the block stands between two bands of one table.
    static bool isBandSeam(const QTextBlock &block);
    // Whether the block is a later piece of a long paragraph: such a
    // paragraph is held as several blocks, so that Qt lays out only the one
    // an edit changes; the cuts between them are no characters of the node.
    static bool isContinuation(const QTextBlock &block);
    // Tables written from now on are held in bands of at most `rows` rows; 0 keeps each in one.
    void setTableBandRows(int rows) { m_bandRows = std::max(0, rows); }
    int tableBandRows() const { return m_bandRows; }

    // The top-level tables with their indexes, in document order.
    struct TopLevelTable {
        int index = 0;
        QTextTable *table = nullptr; // the first band
        RichTextTableBands bands;
    };
    QList<TopLevelTable> topLevelTables() const;
    // The id of the table at `path` (empty when no table stands there), and
    // the top-level path of the table with an id.
    QString tableIdAt(const RichTextPath &path) const;
    // The bands of the table a band belongs to (none for a table of no top-level node).
    RichTextTableBands bandsOf(const QTextTable *band) const;
    std::optional<RichTextPath> tablePath(const QString &tableId) const;

    // A "page" node holding every top-level node.
    RichTextNode root() const;
    std::optional<RichTextNode> nodeAt(const RichTextPath &path) const;
    QString nodeTypeAt(const RichTextPath &path) const;
    int childCount(const RichTextPath &path) const;
    // The node's attributes and its layout cache as one map, without reading
    // its text or children: what a change of attributes reads and replaces.
    std::optional<QVariantMap> attributesAt(const RichTextPath &path) const;
    // The text length of the text node at `path`, or -1.
    int textLength(const RichTextPath &path) const;
    // Its runs from `offset` for `length` characters, read without the rest of its text.
    RichTextDelta textSlice(const RichTextPath &path, int offset, int length) const;

    // The QTextDocument position of a caret position, or -1 when it names no text node.
    int documentPosition(const RichTextPosition &position) const;
    // The caret position of a QTextDocument position; none in a gap block.
    std::optional<RichTextPosition> positionAt(int documentPosition) const;
    // Where a node inserted would take the gap block at a QTextDocument
    // position (beside a table, or an empty cell); none elsewhere.
    std::optional<RichTextPath> gapInsertionPath(int documentPosition) const;

    // The edits (a transaction applies them); each answers what its inverse needs.
    // `path` names where the first node lands; its parent must exist.
    bool insertNodes(const RichTextPath &path, const QList<RichTextNode> &nodes);
    QList<RichTextNode> deleteNodes(const RichTextPath &path, int count);
    // Replaces the node's attributes; answers the old ones (none when there is no node).
    std::optional<QVariantMap> setAttributes(const RichTextPath &path, const QVariantMap &attributes);
    bool insertText(const RichTextPath &path, int offset, const RichTextDelta &delta);
    RichTextDelta deleteText(const RichTextPath &path, int offset, int length);
    // A long text node cut in two where it stands, its text after `offset`
    // becoming `next` (a node's type and attributes) right after it: the
    // pieces are marked anew, no text is written again. Only for a node
    // held in several pieces, without children, whose text looks the same
    // in both kinds; the cut is inside its text.
    bool canSplitInPlace(const RichTextPath &path, const RichTextNode &next) const;
    bool splitNode(const RichTextPath &path, int offset, const RichTextNode &next);
    // The inverse: the node after `path` joins it on the same terms, its
    // first piece into the other's last (Qt starts a line at each block),
    // its later pieces marked anew; answers the joined node's type and
    // attributes and the offset it now starts at.
    bool canJoinInPlace(const RichTextPath &path) const;
    std::optional<std::pair<RichTextNode, int>> joinNodes(const RichTextPath &path);
    // A row or column that becomes line `index` of the table at `path`, its
    // cells (in order along the line) written from `cells`; a cell without a
    // node there stays empty.
    bool insertTableLine(const RichTextPath &path, RichTextTableAxis axis, int index, const QList<RichTextNode> &cells);
    // Removes line `index`, never a table's only row or column; answers its cells.
    QList<RichTextNode> deleteTableLine(const RichTextPath &path, RichTextTableAxis axis, int index);

    // The document replaced by these nodes.
    void reset(const QList<RichTextNode> &nodes);
    // The text drawn anew in these styles, and what is written later too.
    // Blocks a view holds hidden are left as they are: it restyles each as
    // it shows it, so that a long paragraph shown a piece a turn is restyled
    // a piece a turn too.
    void setTextStyles(const RichTextTextStyles &styles);
    void restyleBlock(const QTextBlock &block);
    const RichTextTextStyles &textStyles() const { return m_styles; }
    // After a change made to the QTextDocument behind the edits' back.
    void forgetIndex() { invalidate(); }
    // While set, the pieces an edit cuts a long paragraph into (after its
    // first) are written hidden, for the view to show a few a turn; the view
    // asks after each change whether there are any.
    void setHoldPieces(bool hold) { m_holdPieces = hold; }
    bool takeHeldPieces() { return std::exchange(m_heldPieces, false); }

private:
    const RichTextDocumentIndex &rootIndex() const;
    void invalidate() { m_rootIndex.reset(); }
    void normalizeGaps();
    // Keeps each band of the table within the band size after a row went in.
    void splitBand(const RichTextTableBands &table, QTextTable *band);
    // Removes a band and the seam that joins it to the others.
    void removeBand(const RichTextTableBands &table, QTextTable *band);

    std::unique_ptr<QTextDocument> m_document;
    RichTextTextStyles m_styles;
    int m_bandRows;
    bool m_holdPieces = false;
    bool m_heldPieces = false;
    mutable std::shared_ptr<const RichTextDocumentIndex> m_rootIndex;
};

} // namespace nolk
