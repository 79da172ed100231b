/*
 * Measures, cuts and joins runs of text, finds nodes by path or table position, and orders paths
 * and selections. Offsets and lengths count UTF-16 units, as QString does. A path is read from the
 * root down, so the empty path is the root itself. A node lookup returns a pointer into the tree
 * it was given, valid only while that tree's child lists stay unchanged.
 */
#include "app/models/rich_text/rich_text_node.h"

#include "app/models/rich_text/rich_text_block_types.h"

#include <algorithm>

namespace nolk {

QString richTextPlainText(const RichTextDelta &delta)
{
    QString text;
    for (const RichTextInsert &insert : delta)
        text += insert.text;
    return text;
}

qsizetype richTextLength(const RichTextDelta &delta)
{
    qsizetype length = 0;
    for (const RichTextInsert &insert : delta)
        length += insert.text.size();
    return length;
}

// `at` is where the current run begins in the whole text; a run's overlap with the range keeps its
// attributes. From "abc" and "def", offset 2 and length 3 give "c" and "de".
RichTextDelta richTextSlice(const RichTextDelta &delta, qsizetype offset, qsizetype length)
{
    RichTextDelta slice;
    qsizetype at = 0;
    const qsizetype end = offset + length;
    for (const RichTextInsert &insert : delta) {
        const qsizetype from = std::max(offset, at);
        const qsizetype to = std::min(end, at + insert.text.size());
        if (from < to)
            slice.append({insert.text.mid(from - at, to - from), insert.attributes});
        at += insert.text.size();
        if (at >= end)
            break;
    }
    return slice;
}

RichTextDelta richTextCompact(RichTextDelta delta)
{
    // Most runs come compact: those are given back as they are, shared, and
    // the others joined in place, so a long line's runs are never held twice.
    const auto joins = [&delta](qsizetype i) {
        return delta.at(i).text.isEmpty() || (i > 0 && delta.at(i - 1).attributes == delta.at(i).attributes);
    };
    qsizetype first = 0;
    while (first < delta.size() && !joins(first))
        ++first;
    if (first == delta.size())
        return delta;
    // `kept` counts the runs already in their final place and never passes `i`, so no unread run
    // is overwritten. Bold "a", bold "b", an empty run and plain "c" become bold "ab" and plain
    // "c".
    qsizetype kept = first;
    for (qsizetype i = first; i < delta.size(); ++i) {
        RichTextInsert &insert = delta[i];
        if (insert.text.isEmpty())
            continue;
        // Looks at the last run kept, not the one before `i`, so equal runs parted by an empty one
        // join too.
        if (kept > 0 && delta[kept - 1].attributes == insert.attributes) {
            delta[kept - 1].text += insert.text;
        } else {
            if (kept != i)
                delta[kept] = std::move(insert);
            ++kept;
        }
    }
    delta.resize(kept);
    return delta;
}

bool richTextIsTextBlockType(const QString &type)
{
    const RichTextBlockType *row = richTextBlockType(type);
    return !row || row->textBlock;
}

RichTextNode RichTextNode::textBlock(const QString &type, const QString &text, const QVariantMap &attributes)
{
    RichTextNode node;
    node.type = type;
    node.attributes = attributes;
    if (!text.isEmpty())
        node.delta.append({text, {}});
    return node;
}

const RichTextNode *RichTextNode::tableCellAt(int column, int row) const
{
    // A cell without a position reads as -1, so it can't pass for column or row 0.
    const auto isAt = [&](const RichTextNode &cell) {
        return cell.intAttribute(QStringLiteral("colPosition"), -1) == column
            && cell.intAttribute(QStringLiteral("rowPosition"), -1) == row;
    };
    // Cells are kept row by row, so the cell is normally where its position
    // puts it; a look along every cell only for tables kept otherwise.
    const int columns = intAttribute(QStringLiteral("colsLen"), -1);
    if (columns > 0 && column >= 0 && column < columns && row >= 0) {
        // Column 1 of row 2 among 3 columns is tried at 2 * 3 + 1 = 7; widening `row` first keeps
        // the product from overflowing an int.
        const qsizetype index = qsizetype(row) * columns + column;
        if (index < children.size() && isAt(children[index]))
            return &children[index];
    }
    for (const RichTextNode &child : children) {
        if (isAt(child))
            return &child;
    }
    return nullptr;
}

bool operator==(const RichTextNode &a, const RichTextNode &b)
{
    // `layout` counts too, so equal content with different measures is unequal. The child counts
    // must match first, as std::equal reads as many children from b as a has.
    if (a.type != b.type || a.attributes != b.attributes || a.layout != b.layout || a.delta != b.delta
        || a.children.size() != b.children.size())
        return false;
    return std::equal(a.children.begin(), a.children.end(), b.children.begin());
}

int RichTextNode::intAttribute(const QString &key, int fallback) const
{
    const QVariant value = attributes.value(key);
    bool ok = false;
    const int number = value.toInt(&ok);
    // A missing key and a value that doesn't convert to int both give the fallback.
    return value.isValid() && ok ? number : fallback;
}

int richTextComparePaths(const RichTextPath &a, const RichTextPath &b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool richTextIsAncestor(const RichTextPath &ancestor, const RichTextPath &path)
{
    // A path is not its own ancestor.
    return ancestor.size() < path.size() && std::equal(ancestor.begin(), ancestor.end(), path.begin());
}

const RichTextNode *richTextNodeAt(const RichTextNode &root, const RichTextPath &path)
{
    const RichTextNode *node = &root;
    for (int index : path) {
        if (index < 0 || index >= node->children.size())
            return nullptr;
        node = &node->children[index];
    }
    return node;
}

RichTextNode *richTextNodeAt(RichTextNode &root, const RichTextPath &path)
{
    return const_cast<RichTextNode *>(richTextNodeAt(static_cast<const RichTextNode &>(root), path));
}

RichTextSelection RichTextSelection::normalized() const
{
    const int order = richTextComparePaths(start.path, end.path);
    // Paths decide first; offsets are comparable only within one node.
    if (order > 0 || (order == 0 && start.offset > end.offset))
        return {end, start, type};
    return *this;
}

} // namespace nolk
