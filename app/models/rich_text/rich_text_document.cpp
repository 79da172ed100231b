#include "app/models/rich_text/rich_text_document.h"

#include "app/models/rich_text/rich_text_block_types.h"

#include <QtCore/QHash>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFrame>
#include <QtGui/QTextOption>
#include <QtGui/QTextTable>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

constexpr int kTypeProperty = QTextFormat::UserProperty + 100;
constexpr int kAttributesProperty = QTextFormat::UserProperty + 101;
constexpr int kDepthProperty = QTextFormat::UserProperty + 102;
constexpr int kInlineProperty = QTextFormat::UserProperty + 103;
constexpr int kTableIdProperty = QTextFormat::UserProperty + 104;
constexpr int kBandSeamProperty = QTextFormat::UserProperty + 105;
// A table's or a cell's layout cache, apart from its content attributes.
constexpr int kLayoutProperty = QTextFormat::UserProperty + 106;
// On each block of a long paragraph after its first (see cutLongBlock).
constexpr int kContinuationProperty = QTextFormat::UserProperty + 107;
// Where a long paragraph is cut into pieces: near every kPieceLength
// characters, and again in a piece that grows past kMaxPieceLength.
constexpr int kPieceLength = 8192;
constexpr int kMaxPieceLength = 16384;
// Beside each map property, a number from the map's contents (see setMapProperty).
constexpr int kMapHashOffset = 50;
// The rows of a band when a document starts (0 holds each table in one);
// a keystroke measured faster at four than at three or five.
constexpr int kTableBandRows = 4;
// Deeper nesting is kept at this depth: a bound on the recursion below.
constexpr int kMaxDepth = 64;

constexpr QChar kParagraphSeparator(0x2029);

// Qt hashes a map-valued format property by its type alone: formats that
// differ only in such a map (a formula, an item's number) share one bucket
// of the document's format collection, and every new one is compared with
// all of them. A number from the map's contents beside it spreads them.
void setMapProperty(QTextFormat &format, int property, const QVariantMap &map)
{
    size_t hash = 0;
    for (auto it = map.begin(); it != map.end(); ++it)
        hash = hash * 31 + qHash(it.key()) * 17 + qHash(it.value().toString());
    format.setProperty(property, map);
    format.setProperty(property + kMapHashOffset, int(hash & 0x7fffffff));
}

void clearMapProperty(QTextFormat &format, int property)
{
    format.clearProperty(property);
    format.clearProperty(property + kMapHashOffset);
}

// A table's or a cell's attributes stored as content and layout cache, a
// layout key given among the content going to the cache.
void storeAttributes(QTextFormat &format, const QString &type, QVariantMap attributes, QVariantMap layout = {})
{
    for (auto it = attributes.begin(); it != attributes.end();) {
        if (richTextIsLayoutAttribute(type, it.key())) {
            layout.insert(it.key(), it.value());
            it = attributes.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto &[property, map] :
         {std::pair {kAttributesProperty, attributes}, std::pair {kLayoutProperty, layout}}) {
        if (!map.isEmpty())
            setMapProperty(format, property, map);
        else if (format.hasProperty(property))
            clearMapProperty(format, property);
    }
}

// Content and layout cache as one map, as a change reads and replaces them.
QVariantMap storedAttributes(const QTextFormat &format)
{
    QVariantMap attributes = format.property(kAttributesProperty).toMap();
    attributes.insert(format.property(kLayoutProperty).toMap());
    return attributes;
}

constexpr QChar kLineSeparator(0x2028);
constexpr QChar kFrameStart(0xFDD0); // QTextBeginningOfFrame

QString toDocumentText(QString text)
{
    // Most runs hold no break: a long line's many runs skip the searches below.
    const auto isBreak = [](QChar c) { return c == u'\r' || c == u'\n' || c == kParagraphSeparator; };
    if (std::none_of(text.cbegin(), text.cend(), isBreak))
        return text;
    text.replace(u"\r\n"_s, u"\n"_s);
    text.replace(u'\r', u'\n');
    text.replace(u'\n', kLineSeparator);
    text.replace(kParagraphSeparator, kLineSeparator);
    return text;
}

QString fromDocumentText(QString text)
{
    text.replace(kLineSeparator, u'\n');
    return text;
}

QTextCharFormat inlineFormat(const QVariantMap &attributes, const RichTextTextStyles &styles)
{
    QTextCharFormat format;
    if (!attributes.isEmpty())
        setMapProperty(format, kInlineProperty, attributes);
    if (attributes.value(u"bold"_s).toBool()) {
        format.setFontWeight(QFont::Bold);
        format.merge(styles.bold);
    }
    if (attributes.value(u"italic"_s).toBool())
        format.setFontItalic(true);
    if (attributes.value(u"strikethrough"_s).toBool())
        format.setFontStrikeOut(true);
    if (attributes.value(u"underline"_s).toBool())
        format.setFontUnderline(true);
    if (attributes.value(u"code"_s).toBool()) {
        format.setFontFixedPitch(true);
        format.merge(styles.code);
    }
    const QString href = attributes.value(u"href"_s).toString();
    if (!href.isEmpty()) {
        format.merge(styles.link);
        format.setAnchor(true);
        format.setAnchorHref(href);
    }
    return format;
}

QTextBlockFormat blockFormat(const QString &type, const QVariantMap &attributes, int depth)
{
    QTextBlockFormat format;
    format.setProperty(kTypeProperty, type);
    if (!attributes.isEmpty())
        setMapProperty(format, kAttributesProperty, attributes);
    format.setProperty(kDepthProperty, depth);
    // Items and quotes keep one indent step free for what their builder draws.
    const RichTextBlockType *row = richTextBlockType(type);
    const bool marked = row && row->mark != RichTextBlockMark::none && row->mark != RichTextBlockMark::rule;
    format.setIndent(depth + (marked ? 1 : 0));
    if (type == RichTextNodeType::heading)
        format.setHeadingLevel(std::clamp(attributes.value(u"level"_s, 1).toInt(), 1, 6));
    const QString align = attributes.value(u"align"_s).toString();
    if (align == u"right")
        format.setAlignment(Qt::AlignRight);
    else if (align == u"center")
        format.setAlignment(Qt::AlignHCenter);
    return format;
}

bool isGap(const QTextBlock &block)
{
    return !block.blockFormat().hasProperty(kTypeProperty) && block.length() <= 1;
}

// The block between two bands: no room, so that the bands read as one table.
QTextBlockFormat seamFormat()
{
    QTextBlockFormat format;
    format.setProperty(kBandSeamProperty, true);
    format.setLineHeight(0, QTextBlockFormat::FixedHeight);
    format.setTopMargin(0);
    format.setBottomMargin(0);
    return format;
}

bool isContinuation(const QTextBlock &block)
{
    return block.blockFormat().boolProperty(kContinuationProperty);
}

QTextBlockFormat continuationFormat(QTextBlockFormat format)
{
    format.setProperty(kContinuationProperty, true);
    return format;
}

// The blocks that hold one text node: Qt lays a block out whole at each
// change in it, so a long paragraph is held as pieces, each after the first
// marked as continuing the one before, and a keystroke lays out one piece.
// The cuts are no characters of the node: its offsets run on across them.
struct Pieces {
    QTextBlock first;
    QTextBlock last;

    int length() const
    {
        int length = 0;
        for (QTextBlock block = first; block.isValid(); block = block.next()) {
            length += block.length() - 1;
            if (block == last)
                break;
        }
        return length;
    }
    // The piece holding `offset` and the offset in it; at a cut, the end of the piece before.
    std::pair<QTextBlock, int> at(int offset) const
    {
        QTextBlock block = first;
        while (block != last && offset > block.length() - 1) {
            offset -= block.length() - 1;
            block = block.next();
        }
        return {block, std::clamp(offset, 0, block.length() - 1)};
    }
    int position(int offset) const
    {
        const auto [block, inBlock] = at(offset);
        return block.position() + inBlock;
    }
    // One past the node's last character.
    int end() const { return last.position() + last.length() - 1; }
};

// The pieces of the node whose block `block` is one of.
Pieces piecesOf(const QTextBlock &block)
{
    Pieces pieces {block, block};
    while (isContinuation(pieces.first) && pieces.first.previous().isValid())
        pieces.first = pieces.first.previous();
    for (QTextBlock next = block.next(); next.isValid() && isContinuation(next); next = next.next())
        pieces.last = next;
    return pieces;
}

// The node's text from `from` to `to` as runs.
RichTextDelta piecesDelta(const Pieces &pieces, int from = 0, int to = std::numeric_limits<int>::max())
{
    RichTextDelta delta;
    int base = 0;
    for (QTextBlock block = pieces.first; block.isValid() && base < to; block = block.next()) {
        const int length = block.length() - 1;
        if (base + length > from) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (!fragment.isValid())
                    continue;
                const int start = base + fragment.position() - block.position();
                const int end = start + fragment.length();
                if (end <= from || start >= to)
                    continue;
                const int cutStart = std::max(start, from);
                const int cutEnd = std::min(end, to);
                QString text = fragment.text();
                if (cutStart != start || cutEnd != end)
                    text = text.mid(cutStart - start, cutEnd - cutStart);
                delta.append({fromDocumentText(text), fragment.charFormat().property(kInlineProperty).toMap()});
            }
        }
        base += length;
        if (block == pieces.last)
            break;
    }
    return richTextCompact(delta);
}

// Where a text of many characters is cut into pieces: after a space near
// every kPieceLength characters, else between two characters that are not
// one (a surrogate pair, a mark on its base), so that each cut falls where
// a line may break anyway.
QList<int> pieceCuts(const QString &text)
{
    QList<int> cuts;
    const auto breaksAfterSpace = [&text](qsizetype i) { return text.at(i - 1) == u' ' && text.at(i) != u' '; };
    const auto breaksBetween = [&text](qsizetype i) {
        const QChar c = text.at(i);
        return !c.isLowSurrogate() && !c.isMark() && c != QChar(0x200D) && text.at(i - 1) != QChar(0x200D)
            && !(c.unicode() >= 0xFE00 && c.unicode() <= 0xFE0F);
    };
    const auto firstCut = [](qsizetype from, auto &&breaks) -> qsizetype {
        for (qsizetype i = from + kPieceLength; i < from + kMaxPieceLength; ++i) {
            if (breaks(i))
                return i;
        }
        return -1;
    };
    qsizetype from = 0;
    while (text.size() - from > kMaxPieceLength) {
        qsizetype cut = firstCut(from, breaksAfterSpace);
        if (cut < 0)
            cut = firstCut(from, breaksBetween);
        if (cut < 0)
            cut = from + kPieceLength;
        cuts.append(int(cut));
        from = cut;
    }
    return cuts;
}

// Cuts a block longer than a piece into pieces; each new one continues the
// block, hidden when `held` is given (and then set): a view shows them later,
// a few pieces a turn.
void cutLongBlock(QTextDocument *document, const QTextBlock &block, bool *held = nullptr)
{
    if (!block.isValid() || block.length() - 1 <= kMaxPieceLength)
        return;
    const QList<int> cuts = pieceCuts(block.text());
    const QTextBlockFormat format = continuationFormat(block.blockFormat());
    const QTextCharFormat charFormat = block.charFormat();
    const int start = block.position();
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    // From the end: a cut leaves the positions before it as they were.
    for (auto it = cuts.crbegin(); it != cuts.crend(); ++it) {
        cursor.setPosition(start + *it);
        cursor.insertBlock(format, charFormat);
    }
    if (held) {
        for (QTextBlock piece = document->findBlock(start).next(); piece.isValid() && isContinuation(piece);
             piece = piece.next())
            piece.setVisible(false);
        *held = true;
    }
    cursor.endEditBlock();
}

QString blockType(const QTextBlock &block)
{
    const QString type = block.blockFormat().property(kTypeProperty).toString();
    return type.isEmpty() ? QString(RichTextNodeType::paragraph) : type;
}

// Qt's automatic direction of a paragraph: its first strong character's, else left to right.
Qt::LayoutDirection firstStrongDirection(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t code = text.at(i).unicode();
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        switch (QChar::direction(code)) {
        case QChar::DirL: return Qt::LeftToRight;
        case QChar::DirR:
        case QChar::DirAL: return Qt::RightToLeft;
        default: break;
        }
    }
    return Qt::LeftToRight;
}

// Qt's layout works a block's direction out of its text on every pass, for
// each block below an edit too; the document says left to right instead, so
// a block whose text reads right to left says so in its own format. Kept for
// the blocks from `from` to `to` (document positions) after they changed.
void updateDirections(QTextDocument *document, int from, int to)
{
    QTextBlock block = document->findBlock(std::max(0, from));
    const QTextBlock last = document->findBlock(std::clamp(to, 0, document->characterCount() - 1));
    // The pieces of a long paragraph take the direction of its first.
    bool paragraphRightToLeft = false;
    if (block.isValid() && isContinuation(block))
        paragraphRightToLeft = firstStrongDirection(piecesOf(block).first.text()) == Qt::RightToLeft;
    for (; block.isValid(); block = block.next()) {
        if (!isContinuation(block))
            paragraphRightToLeft = firstStrongDirection(block.text()) == Qt::RightToLeft;
        const bool rightToLeft = paragraphRightToLeft;
        QTextBlockFormat format = block.blockFormat();
        if (rightToLeft != (format.layoutDirection() == Qt::RightToLeft)) {
            if (rightToLeft)
                format.setLayoutDirection(Qt::RightToLeft);
            else
                format.clearProperty(QTextFormat::LayoutDirection);
            QTextCursor(block).setBlockFormat(format);
        }
        if (block == last)
            break;
    }
}
} // namespace

// One container's blocks and tables in order, and the node tree over them.
struct RichTextDocumentIndex {
    struct Entry {
        QTextBlock block; // a text node's first piece
        QTextBlock last; // and its last
        QTextTable *table = nullptr; // a table's first band
        int depth = 0;
        bool gap = false;
        bool seam = false;
        RichTextTableBands bands;
    };
    struct Node {
        int entry = 0;
        int end = 0; // one past the entry of its last descendant
        QList<Node> children;
    };
    QList<Entry> entries;
    QList<Node> roots;

    static RichTextDocumentIndex of(QTextFrame::iterator begin)
    {
        RichTextDocumentIndex index;
        for (auto it = begin; !it.atEnd(); ++it) {
            if (QTextFrame *frame = it.currentFrame()) {
                auto *table = qobject_cast<QTextTable *>(frame);
                if (!table)
                    continue;
                // A band after a seam continues the table before it.
                const qsizetype count = index.entries.size();
                if (count >= 2 && index.entries[count - 1].seam && index.entries[count - 2].table
                    && RichTextDocument::tableId(index.entries[count - 2].table) == RichTextDocument::tableId(table)) {
                    index.entries.removeLast();
                    index.entries.last().bands.bands.append(table);
                    continue;
                }
                index.entries.append({{}, {}, table, 0, false, false, {{table}}});
                continue;
            }
            const QTextBlock block = it.currentBlock();
            if (!block.isValid())
                continue;
            if (isContinuation(block) && !index.entries.isEmpty() && !index.entries.last().table
                && !index.entries.last().gap) {
                index.entries.last().last = block;
                continue;
            }
            const bool gap = isGap(block);
            index.entries.append({block, block, nullptr,
                                  std::clamp(block.blockFormat().intProperty(kDepthProperty), 0, kMaxDepth), gap,
                                  gap && RichTextDocument::isBandSeam(block)});
        }
        int at = 0;
        index.build(at, 0, index.roots);
        return index;
    }

    void build(int &at, int depth, QList<Node> &out) const
    {
        while (at < entries.size()) {
            const Entry &entry = entries[at];
            if (entry.gap) {
                ++at;
                continue;
            }
            if (entry.depth < depth)
                return;
            Node node;
            node.entry = at++;
            if (!entry.table && depth < kMaxDepth)
                build(at, depth + 1, node.children);
            node.end = at;
            out.append(std::move(node));
        }
    }

    const Node *child(const Node *parent, int index) const
    {
        const QList<Node> &list = parent ? parent->children : roots;
        return index >= 0 && index < list.size() ? &list[index] : nullptr;
    }
};

namespace {

using Index = RichTextDocumentIndex;

// Where a path leads: a node of some container, or a table cell.
struct Located {
    std::shared_ptr<const Index> container;
    const Index::Node *node = nullptr; // null for the container itself
    QTextTable *table = nullptr; // a cell's band
    int row = -1; // in the band
    int column = -1;
    int depth = 0; // the node's depth in its container
    int tableRow = -1; // a cell's row in its table

    bool isCell() const { return !node && table; }
    bool isTextNode() const { return node && !container->entries[node->entry].table; }
    QTextTable *tableNode() const { return node ? container->entries[node->entry].table : nullptr; }
    const RichTextTableBands *tableBands() const
    {
        return tableNode() ? &container->entries[node->entry].bands : nullptr;
    }
    QTextBlock block() const { return container->entries[node->entry].block; }
    Pieces pieces() const
    {
        const Index::Entry &entry = container->entries[node->entry];
        return {entry.block, entry.last};
    }
};

std::shared_ptr<const Index> cellIndex(QTextTable *table, int row, int column)
{
    const QTextTableCell cell = table->cellAt(row, column);
    return std::make_shared<const Index>(Index::of(cell.begin()));
}

std::optional<Located> locate(std::shared_ptr<const Index> root, const RichTextPath &path)
{
    Located at {std::move(root)};
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (const RichTextTableBands *bands = at.tableBands()) {
            const int columns = bands->columns();
            const int cell = path[i];
            if (cell < 0 || cell >= bands->rows() * columns)
                return std::nullopt;
            const auto [band, row] = bands->bandRow(cell / columns);
            at = Located {nullptr, nullptr, band, row, cell % columns, 0, cell / columns};
            continue;
        }
        if (at.isCell())
            at = Located {cellIndex(at.table, at.row, at.column)};
        const Index::Node *next = at.container->child(at.node, path[i]);
        if (!next)
            return std::nullopt;
        at.depth = at.node ? at.depth + 1 : 0;
        at.node = next;
    }
    return at;
}

QTextTableCell tableCell(const Located &at)
{
    return at.table->cellAt(at.row, at.column);
}

QList<RichTextNode> snapshot(const Index &index, const QList<Index::Node> &nodes);

// A band's cell, at `tableRow` of its table.
RichTextNode snapshotCell(QTextTable *table, int row, int column, int tableRow)
{
    const QTextTableCell cell = table->cellAt(row, column);
    RichTextNode cellNode;
    cellNode.type = RichTextNodeType::tableCell;
    const QTextTableCellFormat format = RichTextDocument::cellFormat(cell);
    cellNode.attributes = format.property(kAttributesProperty).toMap();
    cellNode.layout = format.property(kLayoutProperty).toMap();
    cellNode.attributes.insert(u"rowPosition"_s, tableRow);
    cellNode.attributes.insert(u"colPosition"_s, column);
    const Index inner = Index::of(cell.begin());
    cellNode.children = snapshot(inner, inner.roots);
    return cellNode;
}

RichTextNode snapshotTable(const RichTextTableBands &bands)
{
    RichTextNode node;
    node.type = RichTextNodeType::table;
    node.attributes = bands.bands.first()->format().property(kAttributesProperty).toMap();
    node.layout = bands.bands.first()->format().property(kLayoutProperty).toMap();
    node.attributes.insert(u"rowsLen"_s, bands.rows());
    node.attributes.insert(u"colsLen"_s, bands.columns());
    int tableRow = 0;
    for (QTextTable *band : bands.bands) {
        for (int row = 0; row < band->rows(); ++row, ++tableRow) {
            for (int column = 0; column < band->columns(); ++column)
                node.children.append(snapshotCell(band, row, column, tableRow));
        }
    }
    return node;
}

QString nextTableId()
{
    static int s_next = 0;
    return u"table-"_s + QString::number(++s_next);
}

RichTextNode snapshotNode(const Index &index, const Index::Node &node)
{
    const Index::Entry &entry = index.entries[node.entry];
    if (entry.table)
        return snapshotTable(entry.bands);
    RichTextNode out;
    out.type = blockType(entry.block);
    out.attributes = entry.block.blockFormat().property(kAttributesProperty).toMap();
    out.delta = piecesDelta({entry.block, entry.last});
    out.children = snapshot(index, node.children);
    return out;
}

QList<RichTextNode> snapshot(const Index &index, const QList<Index::Node> &nodes)
{
    QList<RichTextNode> out;
    out.reserve(nodes.size());
    for (const Index::Node &node : nodes)
        out.append(snapshotNode(index, node));
    return out;
}

// A node to write and its depth in the container, in document order.
struct FlatItem {
    const RichTextNode *node;
    int depth;
};

void flatten(const RichTextNode &node, int depth, QList<FlatItem> &out)
{
    out.append({&node, std::min(depth, kMaxDepth)});
    if (node.type == RichTextNodeType::table)
        return;
    for (const RichTextNode &child : node.children)
        flatten(child, depth + 1, out);
}

bool isSeparatorAt(const QTextDocument *document, int position)
{
    // The document's last separator cannot be removed.
    return position >= 0 && position < document->characterCount() - 1
        && document->characterAt(position) == kParagraphSeparator;
}

// The look a block's kind gives all its text, under the inline formatting.
QTextCharFormat blockTextStyle(const QString &type, const QVariantMap &attributes, const RichTextTextStyles &styles)
{
    QTextCharFormat format = styles.text;
    if (type == RichTextNodeType::heading) {
        const int level = std::clamp(attributes.value(u"level"_s, 1).toInt(), 1, 6);
        const QTextCharFormat &style = styles.headings[size_t(level - 1)];
        if (!style.isEmpty()) {
            format.merge(style);
            return format;
        }
        // The steps Qt gives HTML's h1 to h6.
        format.setProperty(QTextFormat::FontSizeAdjustment, 4 - level);
        format.setFontWeight(QFont::Bold);
    } else if (type == RichTextNodeType::quote) {
        format.merge(styles.quote);
    } else if (type == RichTextNodeType::code) {
        format.setFontFixedPitch(true);
        format.setFontFamilies({u"monospace"_s});
    }
    return format;
}

void writeDelta(QTextCursor &cursor, const RichTextDelta &delta, const QTextCharFormat &style,
                const RichTextTextStyles &styles)
{
    // A long line repeats a few looks (plain, bold, code) over and over:
    // the latest formats are kept rather than made again for each run.
    struct Look {
        QVariantMap attributes;
        QTextCharFormat format;
    };
    constexpr qsizetype kLooksKept = 8;
    QList<Look> looks;
    const auto formatOf = [&](const QVariantMap &attributes) -> const QTextCharFormat & {
        for (const Look &look : std::as_const(looks)) {
            if (look.attributes == attributes)
                return look.format;
        }
        QTextCharFormat format = style;
        format.merge(inlineFormat(attributes, styles));
        if (looks.size() == kLooksKept)
            looks.removeFirst();
        looks.append({attributes, std::move(format)});
        return looks.last().format;
    };
    // Outside an edit block every insert lays the whole block out again to
    // place the cursor: a long line of many runs would take quadratic time.
    cursor.beginEditBlock();
    for (const RichTextInsert &insert : delta)
        cursor.insertText(toDocumentText(insert.text), formatOf(insert.attributes));
    cursor.endEditBlock();
}

void writeCell(QTextDocument *document, QTextTableCell cell, const RichTextNode &cellNode,
               const RichTextTextStyles &styles);

class Writer {
public:
    Writer(QTextDocument *document, const RichTextTextStyles &styles, int bandRows = 0, bool *heldPieces = nullptr)
        : m_document(document)
        , m_styles(styles)
        , m_cursor(document)
        , m_bandRows(bandRows)
        , m_heldPieces(heldPieces)
    {
    }

    // The first block goes before `before` (a node's block), into `gap`, or after `after`.
    void startBefore(const QTextBlock &before) { m_before = before; }
    void startInGap(const QTextBlock &gap) { m_gap = gap; }
    void startAfter(const QTextBlock &after) { m_after = after; }

    void write(const QList<FlatItem> &items)
    {
        for (const FlatItem &item : items) {
            if (item.node->type == RichTextNodeType::table)
                writeTable(*item.node);
            else
                writeBlock(*item.node, item.depth);
        }
    }

private:
    // An empty block at the insertion point, after which the next one goes.
    QTextBlock takeBlock(const QTextBlockFormat &format)
    {
        QTextBlock block;
        if (m_gap.isValid()) {
            block = m_gap;
            m_gap = {};
        } else if (m_before.isValid()) {
            m_cursor.setPosition(m_before.position());
            m_cursor.insertBlock(m_before.blockFormat(), m_before.charFormat());
            block = m_document->findBlock(m_cursor.position() - 1);
            m_before = {};
        } else {
            m_cursor.setPosition(m_after.position() + m_after.length() - 1);
            m_cursor.insertBlock(format, QTextCharFormat());
            block = m_cursor.block();
        }
        m_cursor.setPosition(block.position());
        m_cursor.setBlockFormat(format);
        m_cursor.setBlockCharFormat(QTextCharFormat());
        return block;
    }

    void writeBlock(const RichTextNode &node, int depth)
    {
        const QTextBlock block = takeBlock(blockFormat(node.type, node.attributes, depth));
        m_cursor.setPosition(block.position());
        const QTextCharFormat style = blockTextStyle(node.type, node.attributes, m_styles);
        m_cursor.setBlockCharFormat(style);
        writeDelta(m_cursor, node.delta, style, m_styles);
        cutLongBlock(m_document, m_cursor.block(), m_heldPieces);
        m_after = m_cursor.block();
    }

    void writeTable(const RichTextNode &node)
    {
        const int rows = node.intAttribute(u"rowsLen"_s);
        const int columns = node.intAttribute(u"colsLen"_s);
        if (rows < 1 || columns < 1)
            return;
        const QTextBlock gap = takeBlock(QTextBlockFormat());
        m_cursor.setPosition(gap.position());
        QTextTableFormat format;
        QVariantMap attributes = node.attributes;
        attributes.remove(u"rowsLen"_s);
        attributes.remove(u"colsLen"_s);
        storeAttributes(format, RichTextNodeType::table, attributes, node.layout);
        format.setProperty(kTypeProperty, QString(RichTextNodeType::table));
        format.setProperty(kTableIdProperty, nextTableId());
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setCellPadding(4);
        format.setCellSpacing(0);
        m_cursor.beginEditBlock();
        const RichTextTableBands bands = insertBands(rows, columns, format);
        // Fresh bands all hold bandRows rows but the last: a row's band is found
        // by division, not by a walk along the bands before it.
        const int bandRows = m_bandRows > 0 ? m_bandRows : rows;
        for (const RichTextNode &cellNode : node.children) {
            const int row = cellNode.intAttribute(u"rowPosition"_s, -1);
            const int column = cellNode.intAttribute(u"colPosition"_s, -1);
            if (row < 0 || row >= rows || column < 0 || column >= columns)
                continue;
            writeCell(m_document, bands.bands[row / bandRows]->cellAt(row % bandRows, column), cellNode, m_styles);
        }
        m_cursor.endEditBlock();
        // The block the table leaves after itself takes what follows.
        m_gap = m_document->findBlock(bands.lastPosition() + 1);
        m_after = {};
        m_before = {};
    }

    // Empty bands at the cursor, each after a seam that the block Qt leaves after the band before becomes.
    RichTextTableBands insertBands(int rows, int columns, const QTextTableFormat &format)
    {
        const int bandRows = m_bandRows > 0 ? m_bandRows : rows;
        RichTextTableBands bands;
        for (int first = 0; first < rows; first += bandRows) {
            if (!bands.bands.isEmpty()) {
                m_cursor.setPosition(bands.lastPosition() + 1);
                m_cursor.setBlockFormat(seamFormat());
                m_cursor.setBlockCharFormat(QTextCharFormat());
            }
            bands.bands.append(m_cursor.insertTable(std::min(bandRows, rows - first), columns, format));
        }
        return bands;
    }

    QTextDocument *m_document;
    const RichTextTextStyles &m_styles;
    QTextCursor m_cursor;
    int m_bandRows;
    bool *m_heldPieces;
    QTextBlock m_before;
    QTextBlock m_gap;
    QTextBlock m_after;
};

// A cell's attributes and content into an empty cell.
void writeCell(QTextDocument *document, QTextTableCell cell, const RichTextNode &cellNode,
               const RichTextTextStyles &styles)
{
    QList<FlatItem> items;
    for (const RichTextNode &child : cellNode.children)
        flatten(child, 0, items);
    Writer inner(document, styles);
    inner.startInGap(cell.firstCursorPosition().block());
    inner.write(items);
    // After the content: the first block's character format is where Qt keeps the cell's.
    QVariantMap cellAttributes = cellNode.attributes;
    cellAttributes.remove(u"rowPosition"_s);
    cellAttributes.remove(u"colPosition"_s);
    QTextTableCellFormat cellFormat = RichTextDocument::cellFormat(cell);
    if (!cellAttributes.isEmpty() || !cellNode.layout.isEmpty() || cellFormat.hasProperty(kAttributesProperty)
        || cellFormat.hasProperty(kLayoutProperty)) {
        storeAttributes(cellFormat, RichTextNodeType::tableCell, cellAttributes, cellNode.layout);
        cell.setFormat(cellFormat);
    }
}

// Whether the block, outside tables, ends where a table starts (a cell starts
// with the same character).
bool isJustBeforeTable(const QTextDocument *document, const QTextBlock &block)
{
    return document->characterAt(block.position() + block.length() - 1) == kFrameStart
        && document->frameAt(block.position()) == document->rootFrame();
}

// Whether the block is followed by a gap that ends where a table starts.
bool isJustBeforeGapAndTable(const QTextDocument *document, const QTextBlock &block)
{
    const QTextBlock next = block.next();
    return next.isValid() && isGap(next) && isJustBeforeTable(document, next);
}

// Merges the gap block at `position` into the block before it (or, with
// `intoNext`, the one after it), keeping that block's format: Qt keeps the
// second block's format when the first is empty.
void mergeGap(QTextDocument *document, const QTextBlock &gap, bool intoNext)
{
    const int position = gap.position();
    const QTextBlockFormat format
        = intoNext ? gap.next().blockFormat() : document->findBlock(position - 1).blockFormat();
    QTextCursor cursor(document);
    cursor.setPosition(intoNext ? position : position - 1);
    cursor.setPosition(intoNext ? position + 1 : position, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.setBlockFormat(format);
}

// Removes the gap blocks that no table needs, in one pass from the end: of a
// run of gaps between two nodes one stays where a table stands on a side with
// no block or an empty one, or where the container would have none.
void removeUnneededGaps(QTextDocument *document, const Index &index)
{
    const auto &entries = index.entries;
    for (qsizetype end = entries.size(); end > 0;) {
        if (!entries[end - 1].gap) {
            // Qt lays a table over an empty block just before it: such a node gets a gap after it.
            const Index::Entry *before = end > 1 ? &entries[end - 2] : nullptr;
            if (entries[end - 1].table && before && !before->table && !before->gap && before->block.length() <= 1)
                QTextCursor(before->block).insertBlock(QTextBlockFormat(), QTextCharFormat());
            --end;
            continue;
        }
        qsizetype first = end - 1;
        while (first > 0 && entries[first - 1].gap)
            --first;
        const Index::Entry *before = first > 0 ? &entries[first - 1] : nullptr;
        const Index::Entry *after = end < entries.size() ? &entries[end] : nullptr;
        // Qt lays a table over an empty block just before it: an empty node
        // there (a rule, an empty line) keeps a gap between itself and the table.
        const bool beforeIsBlock = before && !before->table && (!after || !after->table || before->block.length() > 1);
        const bool afterIsBlock = after && !after->table;
        const bool keepOne = !beforeIsBlock && !afterIsBlock;
        for (qsizetype i = end - 1; i > first; --i) {
            if (isSeparatorAt(document, entries[i].block.position() - 1))
                mergeGap(document, entries[i].block, false);
        }
        if (!keepOne) {
            const QTextBlock gap = entries[first].block;
            if (beforeIsBlock && isSeparatorAt(document, gap.position() - 1))
                mergeGap(document, gap, false);
            else if (afterIsBlock && isSeparatorAt(document, gap.position()))
                mergeGap(document, gap, true);
        }
        end = first;
    }
}

} // namespace

QString RichTextDocument::blockNodeType(const QTextBlock &block)
{
    return block.blockFormat().property(kTypeProperty).toString();
}

QVariantMap RichTextDocument::blockAttributes(const QTextBlock &block)
{
    return block.blockFormat().property(kAttributesProperty).toMap();
}

int RichTextDocument::blockDepth(const QTextBlock &block)
{
    return block.blockFormat().intProperty(kDepthProperty);
}

int RichTextTableBands::rows() const
{
    int rows = 0;
    for (const QTextTable *band : bands)
        rows += band->rows();
    return rows;
}

int RichTextTableBands::columns() const
{
    return bands.isEmpty() ? 0 : bands.first()->columns();
}

std::pair<QTextTable *, int> RichTextTableBands::bandRow(int row) const
{
    if (row < 0)
        return {nullptr, -1};
    for (QTextTable *band : bands) {
        if (row < band->rows())
            return {band, row};
        row -= band->rows();
    }
    return {nullptr, -1};
}

int RichTextTableBands::firstRow(const QTextTable *band) const
{
    int row = 0;
    for (const QTextTable *each : bands) {
        if (each == band)
            return row;
        row += each->rows();
    }
    return -1;
}

QTextTableCell RichTextTableBands::cellAt(int row, int column) const
{
    const auto [band, bandRow] = this->bandRow(row);
    return band ? band->cellAt(bandRow, column) : QTextTableCell();
}

int RichTextTableBands::firstPosition() const
{
    return bands.isEmpty() ? -1 : bands.first()->firstPosition();
}

int RichTextTableBands::lastPosition() const
{
    return bands.isEmpty() ? -1 : bands.last()->lastPosition();
}

bool RichTextDocument::isContinuation(const QTextBlock &block)
{
    return nolk::isContinuation(block);
}

bool RichTextDocument::isBandSeam(const QTextBlock &block)
{
    return block.blockFormat().boolProperty(kBandSeamProperty);
}

QVariantMap RichTextDocument::tableAttributes(const QTextTable *table)
{
    return table->format().property(kAttributesProperty).toMap();
}

QVariantMap RichTextDocument::tableLayout(const QTextTable *table)
{
    return table->format().property(kLayoutProperty).toMap();
}

QTextTableCellFormat RichTextDocument::cellFormat(const QTextTableCell &cell)
{
    // Qt keeps a cell's format on the character that starts it, which is
    // also where its first block's character format lives; reading it there
    // avoids QTextTableCell::format(), which searches the table for the cell.
    return cellFirstBlock(cell).charFormat().toTableCellFormat();
}

QTextBlock RichTextDocument::cellFirstBlock(const QTextTableCell &cell)
{
    // A cell that starts with a frame of its own has no block there.
    const QTextBlock block = cell.begin().currentBlock();
    return block.isValid() && block.position() == cell.firstPosition() ? block : cell.firstCursorPosition().block();
}

QVariantMap RichTextDocument::cellAttributes(const QTextTableCell &cell)
{
    return cellFormat(cell).property(kAttributesProperty).toMap();
}

QVariantMap RichTextDocument::cellLayout(const QTextTableCell &cell)
{
    return cellFormat(cell).property(kLayoutProperty).toMap();
}

QString RichTextDocument::tableId(const QTextTable *table)
{
    return table->format().property(kTableIdProperty).toString();
}

QList<RichTextDocument::TopLevelTable> RichTextDocument::topLevelTables() const
{
    const Index &root = rootIndex();
    QList<TopLevelTable> tables;
    for (qsizetype i = 0; i < root.roots.size(); ++i) {
        const Index::Entry &entry = root.entries[root.roots[i].entry];
        if (entry.table)
            tables.append({int(i), entry.table, entry.bands});
    }
    return tables;
}

RichTextTableBands RichTextDocument::bandsOf(const QTextTable *band) const
{
    for (const Index::Entry &entry : rootIndex().entries) {
        if (entry.table && entry.bands.bands.contains(band))
            return entry.bands;
    }
    return {};
}

QString RichTextDocument::tableIdAt(const RichTextPath &path) const
{
    rootIndex();
    const std::optional<Located> at = path.isEmpty() ? std::nullopt : locate(m_rootIndex, path);
    QTextTable *table = at ? at->tableNode() : nullptr;
    return table ? tableId(table) : QString();
}

std::optional<RichTextPath> RichTextDocument::tablePath(const QString &id) const
{
    if (id.isEmpty())
        return std::nullopt;
    for (const TopLevelTable &entry : topLevelTables()) {
        if (tableId(entry.table) == id)
            return RichTextPath {entry.index};
    }
    return std::nullopt;
}

std::optional<QVariantMap> RichTextDocument::attributesAt(const RichTextPath &path) const
{
    rootIndex();
    const std::optional<Located> at = path.isEmpty() ? std::nullopt : locate(m_rootIndex, path);
    if (!at)
        return std::nullopt;
    if (at->isCell()) {
        QVariantMap attributes = storedAttributes(cellFormat(tableCell(*at)));
        attributes.insert(u"rowPosition"_s, at->tableRow);
        attributes.insert(u"colPosition"_s, at->column);
        return attributes;
    }
    if (const RichTextTableBands *bands = at->tableBands()) {
        QVariantMap attributes = storedAttributes(bands->bands.first()->format());
        attributes.insert(u"rowsLen"_s, bands->rows());
        attributes.insert(u"colsLen"_s, bands->columns());
        return attributes;
    }
    return at->block().blockFormat().property(kAttributesProperty).toMap();
}

RichTextDocument::RichTextDocument()
    : m_document(std::make_unique<QTextDocument>())
    , m_bandRows(kTableBandRows)
{
    m_document->setUndoRedoEnabled(false);
    // Each block that reads right to left says so itself (updateDirections).
    QTextOption option = m_document->defaultTextOption();
    option.setTextDirection(Qt::LeftToRight);
    m_document->setDefaultTextOption(option);
}

RichTextDocument::~RichTextDocument() = default;

const RichTextDocumentIndex &RichTextDocument::rootIndex() const
{
    if (!m_rootIndex)
        m_rootIndex = std::make_shared<const Index>(Index::of(m_document->rootFrame()->begin()));
    return *m_rootIndex;
}

RichTextNode RichTextDocument::root() const
{
    RichTextNode page;
    page.type = RichTextNodeType::page;
    page.children = snapshot(rootIndex(), rootIndex().roots);
    return page;
}

std::optional<RichTextNode> RichTextDocument::nodeAt(const RichTextPath &path) const
{
    if (path.isEmpty())
        return root();
    rootIndex();
    const std::optional<Located> at = locate(m_rootIndex, path);
    if (!at)
        return std::nullopt;
    if (at->isCell())
        return snapshotCell(at->table, at->row, at->column, at->tableRow);
    return snapshotNode(*at->container, *at->node);
}

QString RichTextDocument::nodeTypeAt(const RichTextPath &path) const
{
    if (path.isEmpty())
        return QString(RichTextNodeType::page);
    rootIndex();
    const std::optional<Located> at = locate(m_rootIndex, path);
    if (!at)
        return {};
    if (at->isCell())
        return QString(RichTextNodeType::tableCell);
    if (at->tableNode())
        return QString(RichTextNodeType::table);
    return blockType(at->block());
}

int RichTextDocument::childCount(const RichTextPath &path) const
{
    rootIndex();
    if (path.isEmpty())
        return int(m_rootIndex->roots.size());
    const std::optional<Located> at = locate(m_rootIndex, path);
    if (!at)
        return 0;
    if (at->isCell())
        return int(cellIndex(at->table, at->row, at->column)->roots.size());
    if (const RichTextTableBands *bands = at->tableBands())
        return bands->rows() * bands->columns();
    return int(at->node->children.size());
}

int RichTextDocument::textLength(const RichTextPath &path) const
{
    rootIndex();
    const std::optional<Located> at = locate(m_rootIndex, path);
    if (!at || !at->isTextNode())
        return -1;
    return at->pieces().length();
}

RichTextDelta RichTextDocument::textSlice(const RichTextPath &path, int offset, int length) const
{
    rootIndex();
    const std::optional<Located> at = locate(m_rootIndex, path);
    if (!at || !at->isTextNode() || length <= 0)
        return {};
    return piecesDelta(at->pieces(), std::max(0, offset), std::max(0, offset) + length);
}

int RichTextDocument::documentPosition(const RichTextPosition &position) const
{
    rootIndex();
    const std::optional<Located> at = locate(m_rootIndex, position.path);
    if (!at || !at->isTextNode())
        return -1;
    return at->pieces().position(position.offset);
}

std::optional<RichTextPosition> RichTextDocument::positionAt(int documentPosition) const
{
    QTextBlock block = m_document->findBlock(documentPosition);
    if (!block.isValid())
        return std::nullopt;
    int offset = documentPosition - block.position();
    // In a piece of a long paragraph: the offset runs on from the pieces before.
    while (isContinuation(block) && block.previous().isValid()) {
        block = block.previous();
        offset += block.length() - 1;
    }
    // The path of `block` among a container's nodes: nodes stand in document
    // order, so each level is a binary search.
    const auto find = [&block](const Index &index, RichTextPath path) -> std::optional<RichTextPath> {
        const int target = block.position();
        const auto startOf = [&index](const Index::Node &node) {
            const Index::Entry &entry = index.entries[node.entry];
            return entry.table ? entry.table->firstPosition() - 1 : entry.block.position();
        };
        const QList<Index::Node> *nodes = &index.roots;
        while (true) {
            const auto after = std::upper_bound(nodes->begin(), nodes->end(), target,
                                                [&](int at, const Index::Node &node) { return at < startOf(node); });
            if (after == nodes->begin())
                return std::nullopt;
            const Index::Node &node = *(after - 1);
            const Index::Entry &entry = index.entries[node.entry];
            if (entry.table)
                return std::nullopt;
            path.append(int(after - 1 - nodes->begin()));
            if (entry.block == block)
                return path;
            nodes = &node.children;
        }
    };
    QTextCursor cursor(block);
    if (QTextTable *table = cursor.currentTable()) {
        const Index &root = rootIndex();
        for (qsizetype i = 0; i < root.roots.size(); ++i) {
            const int firstRow = root.entries[root.roots[i].entry].bands.firstRow(table);
            if (firstRow < 0)
                continue;
            const QTextTableCell cell = table->cellAt(block.position());
            const RichTextPath prefix {int(i), (firstRow + cell.row()) * table->columns() + cell.column()};
            if (const auto path = find(*cellIndex(table, cell.row(), cell.column()), prefix))
                return RichTextPosition {*path, offset};
        }
        return std::nullopt;
    }
    if (const auto path = find(rootIndex(), {}))
        return RichTextPosition {*path, offset};
    return std::nullopt;
}

std::optional<RichTextPath> RichTextDocument::gapInsertionPath(int documentPosition) const
{
    const QTextBlock block = m_document->findBlock(documentPosition);
    if (!block.isValid() || !isGap(block) || RichTextDocument::isBandSeam(block))
        return std::nullopt;
    const Index &root = rootIndex();
    QTextCursor cursor(block);
    if (QTextTable *table = cursor.currentTable()) {
        const QTextTableCell cell = table->cellAt(block.position());
        for (qsizetype i = 0; i < root.roots.size(); ++i) {
            const int firstRow = root.entries[root.roots[i].entry].bands.firstRow(table);
            if (firstRow >= 0)
                return RichTextPath {int(i), (firstRow + cell.row()) * table->columns() + cell.column(), 0};
        }
        return std::nullopt;
    }
    // A table starts at its frame's first character, which ends the gap before it.
    const auto after = std::lower_bound(
        root.roots.begin(), root.roots.end(), block.position(), [&root](const Index::Node &node, int at) {
            const Index::Entry &entry = root.entries[node.entry];
            return (entry.table ? entry.table->firstPosition() - 1 : entry.block.position()) < at;
        });
    return RichTextPath {int(after - root.roots.begin())};
}

bool RichTextDocument::insertNodes(const RichTextPath &path, const QList<RichTextNode> &nodes)
{
    if (path.isEmpty() || nodes.isEmpty())
        return false;
    rootIndex();
    const RichTextPath parentPath = path.first(path.size() - 1);
    const int index = path.last();
    std::shared_ptr<const Index> container = m_rootIndex;
    const Index::Node *parent = nullptr;
    int depth = 0;
    bool inCell = false;
    if (!parentPath.isEmpty()) {
        const std::optional<Located> at = locate(m_rootIndex, parentPath);
        if (!at || at->tableNode())
            return false;
        if (at->isCell()) {
            container = cellIndex(at->table, at->row, at->column);
            inCell = true;
        } else {
            container = at->container;
            parent = at->node;
            depth = at->depth + 1;
        }
    }
    const QList<Index::Node> &siblings = parent ? parent->children : container->roots;
    if (index < 0 || index > siblings.size())
        return false;
    QList<FlatItem> items;
    for (const RichTextNode &node : nodes) {
        if (node.type == RichTextNodeType::tableCell || node.type == RichTextNodeType::page)
            return false;
        // Tables stand only at the top level of the document.
        if (node.type == RichTextNodeType::table && (inCell || parent))
            return false;
        flatten(node, depth, items);
    }
    const int entry
        = index < siblings.size() ? siblings[index].entry : (parent ? parent->end : int(container->entries.size()));
    Writer writer(m_document.get(), m_styles, m_bandRows, m_holdPieces ? &m_heldPieces : nullptr);
    const auto &entries = container->entries;
    QTextBlock start;
    if (entry < entries.size() && !entries[entry].table) {
        start = entries[entry].block;
        entries[entry].gap ? writer.startInGap(start) : writer.startBefore(start);
    } else if (entry > 0 && !entries[entry - 1].table) {
        start = entries[entry - 1].last;
        entries[entry - 1].gap ? writer.startInGap(start) : writer.startAfter(start);
    } else {
        return false;
    }
    // The written blocks and the one they start at, wherever the gaps end up.
    const int from = start.position();
    const int others = m_document->characterCount() - start.length();
    writer.write(items);
    invalidate();
    normalizeGaps();
    updateDirections(m_document.get(), from, from + m_document->characterCount() - others);
    return true;
}

QList<RichTextNode> RichTextDocument::deleteNodes(const RichTextPath &path, int count)
{
    if (path.isEmpty() || count < 1)
        return {};
    rootIndex();
    const std::optional<Located> first = locate(m_rootIndex, path);
    RichTextPath lastPath = path;
    lastPath.last() += count - 1;
    const std::optional<Located> last = locate(m_rootIndex, lastPath);
    if (!first || !last || !first->node || !last->node)
        return {};
    QList<RichTextNode> removed;
    const Index &index = *first->container;
    for (int i = 0; i < count; ++i) {
        RichTextPath each = path;
        each.last() += i;
        removed.append(*nodeAt(each));
    }
    const Index::Entry &firstEntry = index.entries[first->node->entry];
    const Index::Entry &lastEntry = index.entries[last->node->end - 1];
    QTextDocument *document = m_document.get();
    const int start = firstEntry.table ? firstEntry.table->firstPosition() - 1 : firstEntry.block.position();
    const int end = lastEntry.table ? lastEntry.bands.lastPosition() + 1
                                    : lastEntry.last.position() + lastEntry.last.length() - 1;
    // The blocks on either side of tables at the ends of the range.
    const QTextBlock before = firstEntry.table ? document->findBlock(start) : QTextBlock();
    const QTextBlockFormat beforeFormat = before.isValid() ? before.blockFormat() : QTextBlockFormat();
    const QTextBlock after = lastEntry.table ? document->findBlock(end) : QTextBlock();
    const QTextBlockFormat afterFormat = after.isValid() ? after.blockFormat() : QTextBlockFormat();
    const bool beforeIsNode = before.isValid() && !isGap(before);
    const bool afterIsNode = after.isValid() && !isGap(after);
    QTextCursor cursor(document);
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.setPosition(start);
    if (!firstEntry.table && !lastEntry.table) {
        // An empty block is left where the nodes were.
        if (isSeparatorAt(document, start - 1)) {
            const QTextBlockFormat previousFormat = document->findBlock(start - 1).blockFormat();
            cursor.setPosition(start - 1);
            cursor.setPosition(start, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            cursor.setBlockFormat(previousFormat);
        } else if (isSeparatorAt(document, start)) {
            const QTextBlockFormat nextFormat = document->findBlock(start + 1).blockFormat();
            cursor.setPosition(start);
            cursor.setPosition(start + 1, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            cursor.setBlockFormat(nextFormat);
        } else {
            cursor.setBlockFormat(QTextBlockFormat());
            cursor.setBlockCharFormat(QTextCharFormat());
        }
    } else if (!firstEntry.table && lastEntry.table) {
        cursor.setBlockFormat(afterIsNode ? afterFormat : QTextBlockFormat());
    } else if (firstEntry.table && !lastEntry.table) {
        cursor.setBlockFormat(beforeFormat);
    } else {
        cursor.setBlockFormat(beforeIsNode || !afterIsNode ? beforeFormat : afterFormat);
        if (beforeIsNode && afterIsNode)
            cursor.insertBlock(afterFormat, QTextCharFormat());
    }
    invalidate();
    normalizeGaps();
    // The blocks that met where the nodes were.
    updateDirections(document, start - 1, start + 1);
    return removed;
}

std::optional<QVariantMap> RichTextDocument::setAttributes(const RichTextPath &path, const QVariantMap &attributes)
{
    rootIndex();
    const std::optional<Located> at = path.isEmpty() ? std::nullopt : locate(m_rootIndex, path);
    if (!at)
        return std::nullopt;
    if (at->isCell()) {
        QTextTableCell cell = tableCell(*at);
        QTextTableCellFormat format = cellFormat(cell);
        QVariantMap old = storedAttributes(format);
        old.insert(u"rowPosition"_s, at->tableRow);
        old.insert(u"colPosition"_s, at->column);
        QVariantMap stored = attributes;
        stored.remove(u"rowPosition"_s);
        stored.remove(u"colPosition"_s);
        storeAttributes(format, RichTextNodeType::tableCell, stored);
        cell.setFormat(format);
        return old;
    }
    if (const RichTextTableBands *bands = at->tableBands()) {
        QVariantMap old = storedAttributes(bands->bands.first()->format());
        old.insert(u"rowsLen"_s, bands->rows());
        old.insert(u"colsLen"_s, bands->columns());
        QVariantMap stored = attributes;
        stored.remove(u"rowsLen"_s);
        stored.remove(u"colsLen"_s);
        // Every band carries them: any band may become the first.
        for (QTextTable *band : bands->bands) {
            QTextTableFormat format = band->format();
            storeAttributes(format, RichTextNodeType::table, stored);
            band->setFormat(format);
        }
        return old;
    }
    const Pieces pieces = at->pieces();
    const QTextBlock block = pieces.first;
    const QVariantMap old = block.blockFormat().property(kAttributesProperty).toMap();
    const QTextBlockFormat format = blockFormat(blockType(block), attributes, at->depth);
    QTextCursor cursor(block);
    cursor.beginEditBlock();
    // Every piece of a long paragraph carries its node's format.
    for (QTextBlock piece = block; piece.isValid(); piece = piece.next()) {
        QTextCursor(piece).setBlockFormat(piece == block ? format : continuationFormat(format));
        if (piece == pieces.last)
            break;
    }
    cursor.endEditBlock();
    updateDirections(m_document.get(), block.position(), pieces.end());
    if (blockType(block) == RichTextNodeType::heading) {
        // A new level gives the whole line its new size.
        const QTextCharFormat style = blockTextStyle(blockType(block), attributes, m_styles);
        cursor.setBlockCharFormat(style);
        cursor.setPosition(pieces.end(), QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(style);
    }
    return old;
}

bool RichTextDocument::insertText(const RichTextPath &path, int offset, const RichTextDelta &delta)
{
    rootIndex();
    const std::optional<Located> at = locate(m_rootIndex, path);
    if (!at || !at->isTextNode())
        return false;
    const Pieces pieces = at->pieces();
    const QTextBlock block = pieces.first;
    const auto [piece, inPiece] = pieces.at(offset);
    QTextCursor cursor(m_document.get());
    cursor.setPosition(piece.position() + inPiece);
    const bool wasEmpty = block.length() <= 1 && pieces.last == block;
    writeDelta(cursor, delta,
               blockTextStyle(blockType(block), block.blockFormat().property(kAttributesProperty).toMap(), m_styles),
               m_styles);
    // A piece that grew long (a paste) is cut again.
    if (piece.length() - 1 > kMaxPieceLength) {
        cutLongBlock(m_document.get(), piece, m_holdPieces ? &m_heldPieces : nullptr);
        invalidate();
    }
    // The pieces after the first follow its direction.
    updateDirections(m_document.get(), block.position(), piecesOf(block).last.position());
    if (wasEmpty && isJustBeforeGapAndTable(m_document.get(), block))
        normalizeGaps();
    return true;
}

RichTextDelta RichTextDocument::deleteText(const RichTextPath &path, int offset, int length)
{
    rootIndex();
    const std::optional<Located> at = locate(m_rootIndex, path);
    if (!at || !at->isTextNode() || length <= 0)
        return {};
    const Pieces pieces = at->pieces();
    const int total = pieces.length();
    const int from = std::clamp(offset, 0, total);
    const int to = std::clamp(offset + length, from, total);
    const RichTextDelta removed = piecesDelta(pieces, from, to);
    const bool cut = pieces.first != pieces.last;
    const QTextBlockFormat firstFormat = pieces.first.blockFormat();
    const int nodeStart = pieces.first.position();
    const int start = pieces.position(from);
    QTextCursor cursor(m_document.get());
    cursor.setPosition(start);
    cursor.setPosition(pieces.position(to), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    if (cut) {
        // The pieces met where the text went: none is left empty, the node's
        // first keeps its own format, and one grown long is cut again.
        const QTextBlock piece = m_document->findBlock(start);
        if (piece.length() <= 1 && isContinuation(piece)) {
            cursor.setPosition(start - 1);
            cursor.setPosition(start, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        } else if (piece.length() <= 1 && isContinuation(piece.next())) {
            cursor.setPosition(start);
            cursor.setPosition(start + 1, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        QTextCursor first(m_document.get());
        first.setPosition(nodeStart);
        if (first.blockFormat() != firstFormat)
            first.setBlockFormat(firstFormat);
        cutLongBlock(m_document.get(), m_document->findBlock(std::max(nodeStart, start - 1)),
                     m_holdPieces ? &m_heldPieces : nullptr);
        invalidate();
    }
    const QTextBlock block = m_document->findBlock(nodeStart);
    updateDirections(m_document.get(), nodeStart, piecesOf(block).last.position());
    if (block.length() <= 1 && isJustBeforeTable(m_document.get(), block))
        normalizeGaps();
    return removed;
}

namespace {

// A text node of its container with no children, or none.
const Located *childlessTextNode(const std::optional<Located> &at)
{
    return at && at->isTextNode() && at->node->children.isEmpty() ? &*at : nullptr;
}

// The node's pieces from `from` on re-marked as continuing a node of
// `format`; hidden when a view holds new pieces back, for it to lay them out
// a few a turn instead of all of them in this one.
void remarkPieces(QTextBlock from, const QTextBlock &last, const QTextBlockFormat &format, bool hold, bool *held)
{
    for (QTextBlock piece = from; piece.isValid(); piece = piece.next()) {
        if (hold && piece.isVisible()) {
            piece.setVisible(false);
            *held = true;
        }
        QTextCursor(piece).setBlockFormat(continuationFormat(format));
        if (piece == last)
            break;
    }
}

} // namespace

bool RichTextDocument::canSplitInPlace(const RichTextPath &path, const RichTextNode &next) const
{
    rootIndex();
    const std::optional<Located> at = locate(m_rootIndex, path);
    const Located *node = childlessTextNode(at);
    if (!node || !next.children.isEmpty() || !next.delta.isEmpty())
        return false;
    const Pieces pieces = node->pieces();
    const QTextBlock block = pieces.first;
    const bool textKind = next.type != RichTextNodeType::table && next.type != RichTextNodeType::tableCell
        && next.type != RichTextNodeType::page;
    return pieces.first != pieces.last && textKind
        && blockTextStyle(blockType(block), blockAttributes(block), m_styles)
        == blockTextStyle(next.type, next.attributes, m_styles);
}

bool RichTextDocument::splitNode(const RichTextPath &path, int offset, const RichTextNode &next)
{
    if (!canSplitInPlace(path, next))
        return false;
    const Located at = *locate(m_rootIndex, path);
    const Pieces pieces = at.pieces();
    if (offset <= 0 || offset >= pieces.length())
        return false;
    const auto [piece, inPiece] = pieces.at(offset);
    const QTextBlockFormat format = blockFormat(next.type, next.attributes, at.depth);
    QTextCursor cursor(m_document.get());
    QTextBlock first;
    if (inPiece == piece.length() - 1) {
        // At a cut: the next piece starts the new node.
        first = piece.next();
    } else {
        cursor.setPosition(piece.position() + inPiece);
        cursor.insertBlock(piece.blockFormat(), piece.charFormat());
        first = cursor.block();
    }
    const QTextBlock last = piecesOf(first).last;
    cursor.setPosition(first.position());
    cursor.setBlockFormat(format);
    if (first != last)
        remarkPieces(first.next(), last, format, m_holdPieces, &m_heldPieces);
    invalidate();
    updateDirections(m_document.get(), first.position(), last.position());
    return true;
}

bool RichTextDocument::canJoinInPlace(const RichTextPath &path) const
{
    if (path.isEmpty())
        return false;
    rootIndex();
    const std::shared_ptr<const Index> root = m_rootIndex;
    RichTextPath nextPath = path;
    ++nextPath.last();
    const std::optional<Located> at = locate(root, path);
    const std::optional<Located> after = locate(root, nextPath);
    const Located *node = childlessTextNode(at);
    const Located *next = childlessTextNode(after);
    if (!node || !next || node->container != next->container)
        return false;
    const Pieces a = node->pieces();
    const Pieces b = next->pieces();
    // Each side keeps some text, so that no piece is left empty.
    return (a.first != a.last || b.first != b.last) && a.last.length() > 1 && b.first.length() > 1
        && blockTextStyle(blockType(a.first), blockAttributes(a.first), m_styles)
        == blockTextStyle(blockType(b.first), blockAttributes(b.first), m_styles);
}

std::optional<std::pair<RichTextNode, int>> RichTextDocument::joinNodes(const RichTextPath &path)
{
    if (!canJoinInPlace(path))
        return std::nullopt;
    RichTextPath nextPath = path;
    ++nextPath.last();
    const Pieces a = locate(m_rootIndex, path)->pieces();
    const Pieces b = locate(m_rootIndex, nextPath)->pieces();
    RichTextNode joined;
    joined.type = blockType(b.first);
    joined.attributes = blockAttributes(b.first);
    const int offset = a.length();
    const int start = a.first.position();
    if (b.first != b.last)
        remarkPieces(b.first.next(), b.last, a.first.blockFormat(), m_holdPieces, &m_heldPieces);
    // The two pieces that meet become one: a cut is where Qt starts a new line.
    const QTextBlockFormat lastFormat = a.last.blockFormat();
    QTextCursor cursor(m_document.get());
    cursor.setPosition(a.last.position() + a.last.length() - 1);
    cursor.deleteChar();
    if (cursor.blockFormat() != lastFormat)
        cursor.setBlockFormat(lastFormat);
    cutLongBlock(m_document.get(), cursor.block(), m_holdPieces ? &m_heldPieces : nullptr);
    invalidate();
    const QTextBlock first = m_document->findBlock(start);
    updateDirections(m_document.get(), start, piecesOf(first).last.position());
    return std::pair(std::move(joined), offset);
}

namespace {

// The formats of the blocks just before these bands. Qt gives an empty
// block the next one's format when the character between them goes, and a
// band's first cell starts at that character: a line in or out at the
// band's start would turn a seam (or the gap before a table) into a cell's paragraph.
class BlocksBeforeBands {
public:
    BlocksBeforeBands(QTextDocument *document, const QList<QTextTable *> &bands)
        : m_document(document)
    {
        for (QTextTable *band : bands) {
            const QTextBlock block = document->findBlock(band->firstPosition() - 1);
            m_kept.append({band, block.blockFormat(), block.charFormat()});
        }
    }
    // After the change, with the bands still standing.
    void restore() const
    {
        for (const Kept &kept : m_kept) {
            QTextCursor cursor(m_document);
            cursor.setPosition(kept.band->firstPosition() - 1);
            if (cursor.blockFormat() != kept.format)
                cursor.setBlockFormat(kept.format);
            if (cursor.blockCharFormat() != kept.charFormat)
                cursor.setBlockCharFormat(kept.charFormat);
        }
    }

private:
    struct Kept {
        QTextTable *band;
        QTextBlockFormat format;
        QTextCharFormat charFormat;
    };
    QTextDocument *m_document;
    QList<Kept> m_kept;
};

} // namespace

bool RichTextDocument::insertTableLine(const RichTextPath &path, RichTextTableAxis axis, int index,
                                       const QList<RichTextNode> &cells)
{
    rootIndex();
    const std::optional<Located> at = path.isEmpty() ? std::nullopt : locate(m_rootIndex, path);
    const RichTextTableBands *found = at ? at->tableBands() : nullptr;
    if (!found)
        return false;
    const RichTextTableBands bands = *found;
    const bool rows = axis == RichTextTableAxis::row;
    if (index < 0 || index > (rows ? bands.rows() : bands.columns()))
        return false;
    const auto writeNew = [&](QTextTableCell cell, int i) {
        // Qt gives a new cell its neighbour's formats: it starts as an empty gap.
        QTextCursor cursor = cell.firstCursorPosition();
        cursor.setBlockFormat(QTextBlockFormat());
        cursor.setBlockCharFormat(QTextCharFormat());
        writeCell(m_document.get(), cell, i < cells.size() ? cells[i] : RichTextNode {RichTextNodeType::tableCell},
                  m_styles);
    };
    if (rows) {
        // A row goes at the end of the band of the row before it; the first, first in the table.
        const auto [band, before] = bands.bandRow(std::max(0, index - 1));
        const int row = index > 0 ? before + 1 : 0;
        const BlocksBeforeBands kept(m_document.get(), {band});
        band->insertRows(row, 1);
        kept.restore();
        for (int i = 0; i < band->columns(); ++i)
            writeNew(band->cellAt(row, i), i);
        updateDirections(m_document.get(), band->firstPosition(), band->lastPosition());
        splitBand(bands, band);
    } else {
        const BlocksBeforeBands kept(m_document.get(), bands.bands);
        for (QTextTable *band : bands.bands)
            band->insertColumns(index, 1);
        kept.restore();
        for (int row = 0; row < bands.rows(); ++row)
            writeNew(bands.cellAt(row, index), row);
        updateDirections(m_document.get(), bands.firstPosition(), bands.lastPosition());
    }
    invalidate();
    return true;
}

QList<RichTextNode> RichTextDocument::deleteTableLine(const RichTextPath &path, RichTextTableAxis axis, int index)
{
    rootIndex();
    const std::optional<Located> at = path.isEmpty() ? std::nullopt : locate(m_rootIndex, path);
    const RichTextTableBands *found = at ? at->tableBands() : nullptr;
    if (!found)
        return {};
    const RichTextTableBands bands = *found;
    const bool rows = axis == RichTextTableAxis::row;
    const int lines = rows ? bands.rows() : bands.columns();
    if (lines < 2 || index < 0 || index >= lines)
        return {};
    QList<RichTextNode> removed;
    if (rows) {
        const auto [band, row] = bands.bandRow(index);
        for (int i = 0; i < band->columns(); ++i)
            removed.append(snapshotCell(band, row, i, index));
        if (band->rows() > 1) {
            const BlocksBeforeBands kept(m_document.get(), {band});
            band->removeRows(row, 1);
            kept.restore();
        } else {
            removeBand(bands, band);
        }
    } else {
        int tableRow = 0;
        for (QTextTable *band : bands.bands) {
            for (int row = 0; row < band->rows(); ++row, ++tableRow)
                removed.append(snapshotCell(band, row, index, tableRow));
        }
        const BlocksBeforeBands kept(m_document.get(), bands.bands);
        for (QTextTable *band : bands.bands)
            band->removeColumns(index, 1);
        kept.restore();
    }
    invalidate();
    return removed;
}

void RichTextDocument::splitBand(const RichTextTableBands &table, QTextTable *band)
{
    if (m_bandRows <= 0 || band->rows() <= m_bandRows)
        return;
    // The band's last row moves to the next band when that has room, else to a new band after it.
    const int last = band->rows() - 1;
    QList<RichTextNode> cells;
    for (int column = 0; column < band->columns(); ++column)
        cells.append(snapshotCell(band, last, column, 0));
    const BlocksBeforeBands kept(m_document.get(), {band});
    band->removeRows(last, 1);
    kept.restore();
    const qsizetype at = table.bands.indexOf(band);
    QTextTable *next = at + 1 < table.bands.size() ? table.bands[at + 1] : nullptr;
    if (next && next->rows() < m_bandRows) {
        const BlocksBeforeBands keptBeforeNext(m_document.get(), {next});
        next->insertRows(0, 1);
        keptBeforeNext.restore();
    } else {
        // The block after the band becomes the seam before the new one and keeps its format after it.
        QTextCursor cursor(m_document.get());
        cursor.setPosition(band->lastPosition() + 1);
        const QTextBlockFormat afterFormat = cursor.blockFormat();
        const QTextCharFormat afterCharFormat = cursor.blockCharFormat();
        next = cursor.insertTable(1, band->columns(), band->format());
        cursor.setPosition(band->lastPosition() + 1);
        cursor.setBlockFormat(seamFormat());
        cursor.setBlockCharFormat(QTextCharFormat());
        cursor.setPosition(next->lastPosition() + 1);
        cursor.setBlockFormat(afterFormat);
        cursor.setBlockCharFormat(afterCharFormat);
    }
    for (int column = 0; column < next->columns(); ++column) {
        QTextTableCell cell = next->cellAt(0, column);
        QTextCursor cursor = cell.firstCursorPosition();
        cursor.setBlockFormat(QTextBlockFormat());
        cursor.setBlockCharFormat(QTextCharFormat());
        writeCell(m_document.get(), cell, cells[column], m_styles);
    }
    updateDirections(m_document.get(), next->firstPosition(), next->lastPosition());
}

void RichTextDocument::removeBand(const RichTextTableBands &table, QTextTable *band)
{
    // The band's frame goes; the blocks on its sides meet, and the one that
    // stays is the block before the first band, else the one after the band.
    const bool first = table.bands.first() == band;
    const int start = band->firstPosition() - 1;
    QTextCursor cursor(m_document.get());
    cursor.setPosition(first ? start : band->lastPosition() + 1);
    const QTextBlockFormat keptFormat = cursor.blockFormat();
    const QTextCharFormat keptCharFormat = cursor.blockCharFormat();
    cursor.setPosition(start);
    cursor.setPosition(band->lastPosition() + 1, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.setBlockFormat(keptFormat);
    cursor.setBlockCharFormat(keptCharFormat);
}

void RichTextDocument::reset(const QList<RichTextNode> &nodes)
{
    m_document->clear();
    invalidate();
    // A document read anew is shown as it comes: a view holds its long paragraphs back itself.
    const bool hold = std::exchange(m_holdPieces, false);
    if (!nodes.isEmpty())
        insertNodes({0}, nodes);
    m_holdPieces = hold;
}

namespace {

// A block's text set, fragment by fragment, in the look of its kind under its own formatting.
void restyle(QTextCursor &cursor, const QTextBlock &block, const RichTextTextStyles &styles)
{
    if (isGap(block))
        return;
    const QTextCharFormat style = blockTextStyle(blockType(block), RichTextDocument::blockAttributes(block), styles);
    cursor.setPosition(block.position());
    // A cell keeps its own format where its first block's would be.
    if (!cursor.currentTable() && block.charFormat() != style)
        cursor.setBlockCharFormat(style);
    const int end = block.position() + block.length() - 1;
    // A long line repeats a few looks: each old format's new one is made once.
    QHash<int, std::optional<QTextCharFormat>> restyled;
    // Set, not merged, fragment by fragment: the last styles leave nothing behind.
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        const int position = fragment.position();
        const int from = std::max(position, block.position());
        const int to = std::min(position + fragment.length(), end);
        if (from >= to)
            continue;
        auto found = restyled.constFind(fragment.charFormatIndex());
        if (found == restyled.constEnd()) {
            QTextCharFormat format = style;
            format.merge(inlineFormat(fragment.charFormat().property(kInlineProperty).toMap(), styles));
            found = restyled.insert(fragment.charFormatIndex(),
                                    format == fragment.charFormat() ? std::nullopt : std::optional(format));
        }
        if (!*found)
            continue;
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        cursor.setCharFormat(**found);
    }
}

} // namespace

void RichTextDocument::setTextStyles(const RichTextTextStyles &styles)
{
    if (styles == m_styles)
        return;
    m_styles = styles;
    QTextCursor cursor(m_document.get());
    // Laid out once at the end, not after each fragment.
    cursor.beginEditBlock();
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next()) {
        if (block.isVisible())
            restyle(cursor, block, m_styles);
    }
    cursor.endEditBlock();
}

void RichTextDocument::restyleBlock(const QTextBlock &block)
{
    QTextCursor cursor(m_document.get());
    cursor.beginEditBlock();
    restyle(cursor, block, m_styles);
    cursor.endEditBlock();
}

void RichTextDocument::normalizeGaps()
{
    removeUnneededGaps(m_document.get(), rootIndex());
    invalidate();
}

} // namespace nolk
