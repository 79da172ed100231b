#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

namespace nolk {

// The typed face of the block editor's document: a node has a type, its
// attributes, rich text for text blocks and children. Nodes read from a
// RichTextDocument are snapshots; the text itself lives in the document.

// A position in the node tree: child indexes from the root.
using RichTextPath = QList<int>;

// One run of text and its inline attributes ("bold", "italic",
// "strikethrough", "underline", "code", "href", "formula").
struct RichTextInsert {
    QString text;
    QVariantMap attributes;

    friend bool operator==(const RichTextInsert &, const RichTextInsert &) = default;
};

using RichTextDelta = QList<RichTextInsert>;

QString richTextPlainText(const RichTextDelta &delta);
qsizetype richTextLength(const RichTextDelta &delta);
// The runs between `offset` and `offset + length`.
RichTextDelta richTextSlice(const RichTextDelta &delta, qsizetype offset, qsizetype length);
// Neighbouring runs with equal attributes joined, empty runs dropped.
RichTextDelta richTextCompact(RichTextDelta delta);

namespace RichTextNodeType {
inline const QString page = QStringLiteral("page");
inline const QString paragraph = QStringLiteral("paragraph");
inline const QString heading = QStringLiteral("heading");
inline const QString bulletedList = QStringLiteral("bulleted_list");
inline const QString numberedList = QStringLiteral("numbered_list");
inline const QString todoList = QStringLiteral("todo_list");
inline const QString quote = QStringLiteral("quote");
inline const QString code = QStringLiteral("code");
inline const QString divider = QStringLiteral("divider");
inline const QString image = QStringLiteral("image");
inline const QString table = QStringLiteral("table");
inline const QString tableCell = QStringLiteral("table/cell");
} // namespace RichTextNodeType

// Whether the document keeps the node's text in a block of its own (every
// type but tables and their cells; dividers and images hold none).
bool richTextIsTextBlockType(const QString &type);

struct RichTextNode {
    QString type;
    QVariantMap attributes;
    RichTextDelta delta;
    QList<RichTextNode> children;
    // What the view measured and keeps with the node (a table's column widths
    // and row heights): a cache of its layout, apart from the content above,
    // so that nothing written from the content changes with the editor's width.
    QVariantMap layout;

    static RichTextNode textBlock(const QString &type, const QString &text = {}, const QVariantMap &attributes = {});
    QString text() const { return richTextPlainText(delta); }
    // The cell at (column, row) of a table node, or null.
    const RichTextNode *tableCellAt(int column, int row) const;
    int intAttribute(const QString &key, int fallback = 0) const;

    friend bool operator==(const RichTextNode &a, const RichTextNode &b);
};

// Lexicographic order of paths: an ancestor comes before its descendants.
int richTextComparePaths(const RichTextPath &a, const RichTextPath &b);
bool richTextIsAncestor(const RichTextPath &ancestor, const RichTextPath &path);
// The node at `path` under `root`, or null.
const RichTextNode *richTextNodeAt(const RichTextNode &root, const RichTextPath &path);
RichTextNode *richTextNodeAt(RichTextNode &root, const RichTextPath &path);

// A caret position: a node and an offset in its text.
struct RichTextPosition {
    RichTextPath path;
    int offset = 0;

    friend bool operator==(const RichTextPosition &, const RichTextPosition &) = default;
};

enum class RichTextSelectionType { inline_, block };

// The rows or the columns of a table.
enum class RichTextTableAxis { row, column };

struct RichTextSelection {
    RichTextPosition start;
    RichTextPosition end;
    RichTextSelectionType type = RichTextSelectionType::inline_;

    static RichTextSelection collapsed(const RichTextPath &path, int offset)
    {
        return {{path, offset}, {path, offset}};
    }
    bool isCollapsed() const { return start == end; }
    // Start before end.
    RichTextSelection normalized() const;

    friend bool operator==(const RichTextSelection &, const RichTextSelection &) = default;
};

} // namespace nolk

// A run is its string and map, both movable in memory: a long line's list of
// runs grows in place instead of being copied to a larger one.
Q_DECLARE_TYPEINFO(nolk::RichTextInsert, Q_RELOCATABLE_TYPE);
