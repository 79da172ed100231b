/*
 * Translates minutes markdown to rich-text nodes and back, and carries out the block commands on
 * the editor state. Reading runs the text through a chain of passes, decodes it, and then moves
 * what the passes set aside (alignment, table hints, cell line breaks) onto the nodes. Writing
 * encodes block by block with parsers for paragraphs, lists and tables, then normalises the
 * result. The commands collect the selected nodes, check that the change is allowed, and apply one
 * transaction. Marker characters link the text passes to the node passes, so a marker put in by
 * one must be taken out by the other.
 */
#include "app/services/meeting/minutes/meeting_minutes_editor_bridge.h"

#include "app/models/rich_text/rich_text_editor_state.h"
#include "app/services/meeting/minutes/meeting_minutes_markdown_normalize.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

#include <cmath>
#include <functional>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

// Stands for a cell's HTML line break between the text passes and the
// node passes: a noncharacter (not one the text document keeps for its
// frames), so no text a user typed is taken for one.
constexpr QChar kBreakPlaceholder(0xFDD4);
// Markers that carry an alignment comment to the block after it through
// the text passes and the decoder: noncharacters never found in real text.
constexpr QChar kAlignRightMarker(0xFDD2);
constexpr QChar kAlignLeftMarker(0xFDD3);

// Matches <br>, <br/>, <br /> and the same in capitals.
const QRegularExpression &htmlBreak()
{
    static const QRegularExpression pattern(u"<br\\s*/?>"_s, QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// The block kinds that the heading, body and list commands turn into one another. Other kinds,
// such as to-do items, quotes and tables, are passed over by these commands and carried along
// unchanged when they are children.
bool isFormattable(const QString &type)
{
    return type == RichTextNodeType::paragraph || type == RichTextNodeType::heading
        || type == RichTextNodeType::bulletedList || type == RichTextNodeType::numberedList;
}

bool isNestableList(const QString &type)
{
    return type == RichTextNodeType::bulletedList || type == RichTextNodeType::numberedList;
}

// Wider than isNestableList: it is the editor's general rule for indenting, which canIndent and
// canOutdent then narrow to bulleted and numbered lists.
bool isIndentableType(const QString &type)
{
    return isNestableList(type) || type == RichTextNodeType::todoList || type == RichTextNodeType::paragraph;
}

// Adds the minutes forms of paragraph, list and table to the standard parsers. Cell contents do
// not pass through this encoder; cellMarkdown uses the standard one.
RichTextMarkdownEncoder minutesEncoder()
{
    RichTextNodeParsers parsers {
        std::make_shared<const MeetingMinutesAlignParagraphNodeParser>(),
        std::make_shared<const MeetingMinutesBulletedListNodeParser>(),
        std::make_shared<const MeetingMinutesNumberedListNodeParser>(),
        std::make_shared<const MeetingMinutesTableNodeParser>(),
    };
    parsers.append(RichTextMarkdownEncoder::standardParsers());
    return RichTextMarkdownEncoder(parsers);
}

// Declared ahead because the two list functions call each other: an item writes its children, and
// a child that is a list item is written as an item again.
QString encodeListAwareChildren(const QList<RichTextNode> &children, const RichTextMarkdownEncoder &encoder,
                                int indent);

// An item writes the number it carries, or 1 when it has none; nothing is counted here, so the
// numbering is as right as the nodes' attributes.
QString listPrefix(const RichTextNode &node)
{
    if (node.type == RichTextNodeType::numberedList)
        return QString::number(node.intAttribute(u"number"_s, 1)) + u". "_s;
    return u"- "_s;
}

// Writes one item and its subtree. The text "a\nb" at indent 0 with the prefix "- " becomes "- a",
// two spaces and a line feed, then "  b" and a line feed. The two spaces are markdown's hard
// break, and the continuation lines up with the item's text, so the reader keeps it in the item.
QString encodeListNode(const RichTextNode &node, const RichTextMarkdownEncoder &encoder, int indent,
                       const QString &prefix)
{
    const QStringList lines = richTextDeltaToMarkdown(node.delta).split(u'\n');
    QString out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i == 0)
            out += QString(indent, u' ') + prefix + lines[i];
        else
            out += QString(indent + prefix.size(), u' ') + lines[i];
        out += i + 1 < lines.size() ? u"  \n"_s : u"\n"_s;
    }
    // Children are indented by the width of the prefix: 2 under "- ", 3 under "1. " and 4 under
    // "10. ". With less, markdown would read them as siblings.
    return out + encodeListAwareChildren(node.children, encoder, indent + int(prefix.size()));
}

QString encodeListAwareChildren(const QList<RichTextNode> &children, const RichTextMarkdownEncoder &encoder, int indent)
{
    QString out;
    for (const RichTextNode &child : children) {
        if (isNestableList(child.type)) {
            out += encodeListNode(child, encoder, indent, listPrefix(child));
            continue;
        }
        // A child that is not a bulleted or numbered item is encoded as if it stood alone and then
        // shifted as a whole. One that encodes to nothing is skipped, so no line of bare
        // indentation is left behind.
        const QString alone = encoder.convertNode(child, {});
        if (alone.isEmpty())
            continue;
        out += richTextIndentLines(alone, QString(indent, u' '));
    }
    return out;
}

// The blank line after the text keeps the next block from being read as part of this paragraph.
// Inside a table it is left out, since a row must stay on one line. A paragraph without text still
// writes its children, indented by 2.
QString paragraphWithBlankLine(const RichTextNode &node, const RichTextMarkdownEncoder &encoder,
                               const RichTextNodeParserContext &context)
{
    const QString text = richTextDeltaToMarkdown(node.delta);
    const QString children = encodeListAwareChildren(node.children, encoder, 2);
    if (text.isEmpty() && children.isEmpty())
        return {};
    return text + (context.insideTable ? QString() : u"\n\n"_s) + children;
}

bool isCellSpace(QChar c)
{
    return c == u' ' || c == u'\t';
}

// A cell's row drops the spaces and tabs at the ends of its text and around
// its line breaks: taken off before writing, so none is kept by escaping.
RichTextDelta withoutCellEdgeSpaces(const RichTextDelta &delta)
{
    const QString text = richTextPlainText(delta);
    // The flags cover the joined text of all inserts, since a run of spaces may cross from one
    // format into the next. For " a \n b" they mark four spaces and leave "a\nb".
    QList<bool> dropped(text.size(), false);
    for (qsizetype i = 0; i < text.size() && isCellSpace(text[i]); ++i)
        dropped[i] = true;
    for (qsizetype i = text.size() - 1; i >= 0 && isCellSpace(text[i]); --i)
        dropped[i] = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\n')
            continue;
        for (qsizetype j = i - 1; j >= 0 && isCellSpace(text[j]); --j)
            dropped[j] = true;
        for (qsizetype j = i + 1; j < text.size() && isCellSpace(text[j]); ++j)
            dropped[j] = true;
    }
    RichTextDelta out;
    // Runs on across the inserts without a reset, so it must advance once for each character, kept
    // or dropped, to stay in step with the flags.
    qsizetype at = 0;
    for (const RichTextInsert &insert : delta) {
        RichTextInsert kept {QString(), insert.attributes};
        for (const QChar c : insert.text) {
            if (!dropped[at++])
                kept.text += c;
        }
        out.append(kept);
    }
    return richTextCompact(out);
}

QList<RichTextNode> withoutCellEdgeSpaces(QList<RichTextNode> nodes)
{
    for (RichTextNode &node : nodes) {
        node.delta = withoutCellEdgeSpaces(node.delta);
        node.children = withoutCellEdgeSpaces(node.children);
    }
    return nodes;
}

// Writes a cell's blocks as one line of markdown. A missing cell gives an empty string, so the row
// still has its full number of cells.
QString cellMarkdown(const RichTextNode *cell)
{
    if (!cell)
        return {};
    // The standard encoder, not the minutes one: an alignment comment needs a line of its own,
    // which a table row cannot hold.
    static const RichTextMarkdownEncoder standard;
    QString text = standard.convertNodes(withoutCellEdgeSpaces(cell->children), true);
    // Carriage returns go first, or one would be left in front of the <br> that replaces its line
    // feed.
    text.replace(u"\r\n"_s, u"\n"_s);
    static const QRegularExpression edges(u"^[ \\t]+|[ \\t]+$"_s);
    text.remove(edges);
    // Takes the spaces around a line feed with it, including the two that make a hard break, so "a
    // \nb" becomes "a<br>b".
    static const QRegularExpression breaks(u"[ \\t]*\\n[ \\t]*"_s);
    text.replace(breaks, u"<br>"_s);
    // Pipes of text come escaped; those of code, formulas and addresses still
    // need it, or the row would split at them.
    QString out;
    out.reserve(text.size());
    // Counts the backslashes directly before the current character. A pipe after an even number is
    // not escaped yet: "a|b" gains a backslash, "a\|b" stays as it is, and "a\\|b" gains one,
    // because its two backslashes only escape each other.
    int backslashes = 0;
    for (const QChar c : std::as_const(text)) {
        if (c == u'|' && backslashes % 2 == 0)
            out += u'\\';
        backslashes = c == u'\\' ? backslashes + 1 : 0;
        out += c;
    }
    return out;
}

bool isItemType(const QString &type)
{
    return isNestableList(type) || type == RichTextNodeType::todoList;
}

// Whether the reader would run `next` into `block` without a blank line
// between them: a line after a quote or an item continues its text, and two
// tables with nothing between them read as one.
bool needsBlankLineBetween(const RichTextNode &block, const RichTextNode &next)
{
    if (block.type == RichTextNodeType::table)
        return next.type == RichTextNodeType::table;
    // The normaliser puts blank lines around tables; a heading or a divider
    // ends an item's or a quote's text by itself.
    if (next.type == RichTextNodeType::table || next.type == RichTextNodeType::heading
        || next.type == RichTextNodeType::divider)
        return false;
    if (block.type == RichTextNodeType::quote)
        return true;
    // A paragraph after a bullet needs the blank line, while a bullet followed by a numbered or
    // to-do item does not.
    return isItemType(block.type) && !isItemType(next.type);
}

// A flag stored as a bool decides, even when it is false. Without one, the older form counts: a
// colour that is not empty on the top-left cell.
bool legacyHeader(const RichTextNode &table, const QString &flag, const QString &colour)
{
    const QVariant value = table.attributes.value(flag);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    const RichTextNode *first = table.tableCellAt(0, 0);
    return first && !first->attributes.value(colour).toString().isEmpty();
}

struct CommentPass {
    QString markdown;
    // One entry for each table found in the text, in order, with defaults for a table that had no
    // comment. The hints are later matched to the tables by position alone, so leaving out an
    // entry would shift the ones after it.
    QList<MeetingMinutesTableHint> tableHints;
};

// Drops the alignment and table comment lines; an alignment travels as a
// marker at the end of the line it belongs to, table hints as a list.
CommentPass preprocessMarkdownComments(const QString &markdown)
{
    CommentPass pass;
    QStringList out;
    std::optional<QChar> pendingAlign;
    std::optional<MeetingMinutesTableHint> pendingTable;
    bool inTable = false;
    for (const QString &line : markdown.split(u'\n')) {
        const QString t = line.trimmed();
        if (t.startsWith(u"<!-- align:") && t.endsWith(u"-->")) {
            // 11 is the length of "<!-- align:" and 3 that of "-->". "<!-- align:right -->" has 20
            // characters, so 6 are taken, "right ", and trimmed. A value other than "right" counts
            // as left.
            const QString value = t.mid(11, t.size() - 11 - 3).trimmed();
            pendingAlign = value == u"right" ? kAlignRightMarker : kAlignLeftMarker;
            continue;
        }
        if (MeetingMinutesTableHint::isCommentLine(t)) {
            // Comments in a row add up: the second is parsed on top of the first, so no-header-row
            // and header-column can both hold for one table. The hint waits until the next table
            // row, even across other lines.
            pendingTable
                = pendingTable ? MeetingMinutesTableHint::parse(t, *pendingTable) : MeetingMinutesTableHint::parse(t);
            // A hint starts the next table: the one above ends here, as the read view has it.
            if (inTable)
                out.append(QString());
            inTable = false;
            continue;
        }
        QString kept = line;
        const bool tableRow = MeetingMinutesEditorBridge::isMarkdownTableRow(t);
        if (pendingAlign) {
            // Only a line that can begin a text block carries the marker.
            if (!t.isEmpty() && !tableRow && !t.startsWith(u"```") && !t.startsWith(u"~~~")) {
                // The marker goes in before the line's trailing white space, so two spaces that
                // make a hard break stay at the very end of the line.
                qsizetype end = kept.size();
                while (end > 0 && kept[end - 1].isSpace())
                    --end;
                kept.insert(end, *pendingAlign);
            }
            // The comment speaks for the line right after it. If that line is blank, a table row
            // or a code fence, the alignment is dropped and does not reach a later block.
            pendingAlign.reset();
        }
        // The first row of a run of rows opens a table and uses up the waiting hint; the rows
        // after it add no entry.
        if (tableRow && !inTable) {
            pass.tableHints.append(pendingTable.value_or(MeetingMinutesTableHint {}));
            pendingTable.reset();
            inTable = true;
        } else if (!tableRow) {
            // A blank line ends a table too, so the next one takes its own hint.
            inTable = false;
        }
        out.append(kept);
    }
    pass.markdown = out.join(u'\n');
    return pass;
}

// Counts the pipes left between the outer ones, plus one: "| a | b |" has one inside and so 2
// columns. "||" has nothing inside and gives 0.
int countMarkdownTableColumns(QStringView row)
{
    QStringView inner = row.trimmed();
    if (inner.startsWith(u'|'))
        inner = inner.mid(1);
    if (inner.endsWith(u'|'))
        inner.chop(1);
    return inner.isEmpty() ? 0 : int(inner.count(u'|')) + 1;
}

// Gives a table its separator row where the text lacks one, because a GFM reader takes rows for a
// table only when the second line is a separator. "| a | b |" followed by "| c | d |" gets "| ---
// | --- |" in between, which makes the first row the header row in the markdown.
QString ensureGfmTableSeparators(const QString &markdown)
{
    const QStringList lines = markdown.split(u'\n');
    QStringList out;
    for (qsizetype i = 0; i < lines.size();) {
        if (!MeetingMinutesEditorBridge::isMarkdownTableRow(lines[i].trimmed())) {
            out.append(lines[i++]);
            continue;
        }
        qsizetype end = i;
        while (end < lines.size() && MeetingMinutesEditorBridge::isMarkdownTableRow(lines[end].trimmed()))
            ++end;
        out.append(lines[i]);
        const int columns = countMarkdownTableColumns(lines[i]);
        // The check for more than one row comes first because it guards the read of lines[i + 1].
        // A single row is left as it is.
        if (end - i > 1 && !MeetingMinutesEditorBridge::isGfmSeparatorRow(lines[i + 1].trimmed()) && columns > 0)
            out.append(u'|' + u" --- |"_s.repeated(columns));
        for (qsizetype j = i + 1; j < end; ++j)
            out.append(lines[j]);
        i = end;
    }
    return out.join(u'\n');
}

// Only table rows are touched, so a "<br>" in other text reaches the decoder as written.
QString protectTableCellLineBreaks(const QString &markdown)
{
    QStringList lines = markdown.split(u'\n');
    for (QString &line : lines) {
        if (MeetingMinutesEditorBridge::isMarkdownTableRow(line.trimmed()))
            line.replace(htmlBreak(), QString(kBreakPlaceholder));
    }
    return lines.join(u'\n');
}

struct Decoded {
    QList<RichTextNode> nodes;
    QList<MeetingMinutesTableHint> tableHints;
};

// Removes the alignment markers from a node and its children; answers the
// alignment a marker at the end of its first line gives it.
std::optional<QString> takeAlignMarkers(RichTextNode &node)
{
    std::optional<QString> align;
    // The marker ends the block's first line in the text, which may already
    // hold line feeds written as character references.
    for (const QChar c : node.text()) {
        if (c == kAlignRightMarker || c == kAlignLeftMarker) {
            align = c == kAlignRightMarker ? u"right"_s : u"left"_s;
            break;
        }
    }
    // A marker is removed wherever it stands, not just the one that was found above, or it would
    // remain in the user's text as an invisible character.
    for (RichTextInsert &insert : node.delta) {
        insert.text.remove(kAlignRightMarker);
        insert.text.remove(kAlignLeftMarker);
        // The formula attribute repeats the insert's text, so it is set again from the cleaned
        // text; otherwise the marker would live on inside the formula.
        if (insert.attributes.contains(u"formula"_s))
            insert.attributes.insert(u"formula"_s, insert.text);
    }
    node.delta = richTextCompact(std::move(node.delta));
    // Children are cleaned too, but the alignment found on them is dropped: alignment comments
    // apply to top-level blocks.
    for (RichTextNode &child : node.children)
        takeAlignMarkers(child);
    return align;
}

// The shared reading path of the editor and of pasting. The comments come off first, so the later
// passes do not meet them as lines between blocks. The cell breaks are replaced last, just before
// decoding, and the result still holds their placeholders.
Decoded decodeMinutesMarkdown(const QString &markdown)
{
    const CommentPass comments = preprocessMarkdownComments(markdown);
    QString text = normalizeMeetingMinutesMarkdown(comments.markdown);
    text = ensureGfmTableSeparators(text);
    text = prepareMeetingMinutesListFieldsForEditor(text);
    text = protectTableCellLineBreaks(text);
    Decoded decoded {richTextDecodeMarkdown(text).nodes, comments.tableHints};
    for (RichTextNode &node : decoded.nodes) {
        const std::optional<QString> align = takeAlignMarkers(node);
        // The markers are already gone from the node whatever its type; the type only decides
        // whether the alignment is kept.
        if (align && isFormattable(node.type))
            node.attributes.insert(u"align"_s, *align);
    }
    return decoded;
}

// One transaction over the top-level tables, applied without an undo step
// (a freshly read document starts with an empty history) and only when it changes something.
void changeTopLevelTables(RichTextEditorState &state,
                          const std::function<void(RichTextTransaction &, int, const RichTextNode &)> &change)
{
    // Only the tables are read: a long document's text stays where it is.
    const RichTextDocument &document = state.document();
    // The changes are gathered while the document stays untouched and are applied after the loop,
    // so the index `t` holds for the whole walk. Tables nested in other blocks are not visited.
    RichTextTransaction transaction;
    for (int t = 0, count = document.childCount({}); t < count; ++t) {
        if (document.nodeTypeAt({t}) == RichTextNodeType::table)
            change(transaction, t, *document.nodeAt({t}));
    }
    if (!transaction.isEmpty())
        state.apply(transaction, {.recordUndo = false});
}

// Turns the placeholders of decoded cells into line feeds. It has to run after decoding, since a
// real line feed in the markdown would have ended the table row.
void restoreTableCellLineBreaks(RichTextEditorState &state)
{
    changeTopLevelTables(state, [](RichTextTransaction &transaction, int t, const RichTextNode &table) {
        for (qsizetype c = 0; c < table.children.size(); ++c) {
            const RichTextNode &cell = table.children[c];
            if (cell.children.isEmpty())
                continue;
            // Looks at the cell's first block, which is why the path below ends in 0.
            const QString text = cell.children.first().text();
            // Only the breaks the import marked: "<br>" typed as text stays text.
            if (!text.contains(kBreakPlaceholder))
                continue;
            // Break by break, so the text around each keeps its formatting.
            for (qsizetype at = text.indexOf(kBreakPlaceholder); at >= 0; at = text.indexOf(kBreakPlaceholder, at + 1))
                transaction.replaceText({t, int(c), 0}, int(at), 1, u"\n"_s);
        }
    });
}

// Moves the older way of marking headers, a background colour on the top-left cell, to the two
// flags on the table. A flag that is already a bool is kept, and the colour merely fills in for a
// missing one.
void migrateLegacyTableHeaders(RichTextEditorState &state)
{
    changeTopLevelTables(state, [](RichTextTransaction &transaction, int t, const RichTextNode &table) {
        QVariant headerRow = table.attributes.value(u"m08HeaderRow"_s);
        QVariant headerColumn = table.attributes.value(u"m08HeaderColumn"_s);
        const RichTextNode *first = table.tableCellAt(0, 0);
        if (headerRow.typeId() != QMetaType::Bool && first
            && first->attributes.value(u"rowBackgroundColor"_s).isValid())
            headerRow = true;
        if (headerColumn.typeId() != QMetaType::Bool && first
            && first->attributes.value(u"colBackgroundColor"_s).isValid())
            headerColumn = true;
        // Neither flag is known, so the table is left alone, colours included.
        if (headerRow.typeId() != QMetaType::Bool && headerColumn.typeId() != QMetaType::Bool)
            return;
        QVariantMap update;
        if (headerRow.typeId() == QMetaType::Bool)
            update.insert(u"m08HeaderRow"_s, headerRow);
        if (headerColumn.typeId() == QMetaType::Bool)
            update.insert(u"m08HeaderColumn"_s, headerColumn);
        transaction.updateNode({t}, update);
        // The colours have done their work once the flags are set, so both are overwritten with
        // empty variants on the cells that have either. Left in place, they would remain as a
        // second record of the headers.
        for (qsizetype c = 0; c < table.children.size(); ++c) {
            const QVariantMap &attributes = table.children[c].attributes;
            if (attributes.contains(u"rowBackgroundColor"_s) || attributes.contains(u"colBackgroundColor"_s))
                transaction.updateNode({t, int(c)},
                                       {{u"rowBackgroundColor"_s, QVariant()}, {u"colBackgroundColor"_s, QVariant()}});
        }
    });
}

// The formattable nodes in the selection, and among them those with no
// ancestor in the list.
QList<std::pair<RichTextPath, RichTextNode>> selectedRoots(const RichTextEditorState &state)
{
    const std::optional<RichTextSelection> selection = state.selection();
    if (!selection)
        return {};
    QList<std::pair<RichTextPath, RichTextNode>> formattable;
    for (const auto &entry : state.nodesInSelection(*selection)) {
        if (isFormattable(entry.second.type))
            formattable.append(entry);
    }
    QList<std::pair<RichTextPath, RichTextNode>> roots;
    for (const auto &entry : formattable) {
        // With {2} and {2, 0} both selected, only {2} is kept. Its replacement is built from the
        // whole subtree, so treating {2, 0} as well would change the same block twice, through a
        // path that may no longer exist.
        const bool nested = std::any_of(formattable.begin(), formattable.end(), [&](const auto &other) {
            return richTextIsAncestor(other.first, entry.first);
        });
        if (!nested)
            roots.append(entry);
    }
    return roots;
}

// Builds a new node instead of changing a copy, so what belongs to the old type, such as a list
// item's number, does not come along. The three attributes below are the ones carried over.
// Children are not copied; flattenInto places them.
RichTextNode asHeadingOrBody(const RichTextNode &node, std::optional<int> level)
{
    RichTextNode out;
    out.type = level ? RichTextNodeType::heading : RichTextNodeType::paragraph;
    out.delta = node.delta;
    if (level)
        out.attributes.insert(u"level"_s, *level);
    for (const QString &key : {u"bgColor"_s, u"textDirection"_s, u"align"_s}) {
        const QVariant value = node.attributes.value(key);
        if (value.isValid() && !value.isNull())
            out.attributes.insert(key, value);
    }
    return out;
}

// A heading holds no children: formattable descendants follow it as headings
// (or body text) of their own, and any other descendant follows it unchanged,
// in document order, so nothing is lost.
void flattenInto(const RichTextNode &node, std::optional<int> level, QList<RichTextNode> &out)
{
    out.append(asHeadingOrBody(node, level));
    // A bullet A with a bullet B and a to-do item T below it becomes, at level 2, the three blocks
    // heading A, heading B and to-do T. T keeps its own children, as the walk does not go into it.
    for (const RichTextNode &child : node.children) {
        if (isFormattable(child.type))
            flattenInto(child, level, out);
        else
            out.append(child);
    }
}

// Changes the type but keeps the text, the attributes and the nesting, unlike flattenInto, because
// a list item or paragraph can hold children. The change stops at a child that is not formattable,
// and that child's subtree stays as it is.
RichTextNode preserveAs(const RichTextNode &node, const QString &type)
{
    RichTextNode out = node;
    out.type = type;
    for (RichTextNode &child : out.children) {
        if (isFormattable(child.type))
            child = preserveAs(child, type);
    }
    return out;
}

// Swaps each root for the nodes that `replace` makes of it, in a single transaction and therefore
// one undo step.
void formatRoots(RichTextEditorState &state, const QList<std::pair<RichTextPath, RichTextNode>> &roots,
                 const std::function<QList<RichTextNode>(const RichTextNode &)> &replace)
{
    RichTextTransaction transaction;
    // Goes from the last root to the first, so an insertion or deletion does not move the roots
    // still to be treated.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
        const QList<RichTextNode> replacements = replace(it->second);
        RichTextPath after = it->first;
        if (!replacements.isEmpty()) {
            transaction.insertNodes(it->first, replacements);
            // The old node has been pushed down by the nodes put in before it: for a root at {3}
            // with two replacements, the node to delete is now at {5}.
            after.last() += int(replacements.size());
        }
        transaction.deleteNode(after);
    }
    transaction.selectionAfter = state.selection();
    state.apply(transaction);
}

// The first root decides for the whole selection. If it already is a heading of the wanted level,
// all roots become body text; otherwise all take that level. No level means body text from the
// start.
void toggleBlockType(RichTextEditorState &state, std::optional<int> level)
{
    const auto roots = selectedRoots(state);
    if (roots.isEmpty())
        return;
    const RichTextNode &first = roots.first().second;
    const bool toBody
        = !level || (first.type == RichTextNodeType::heading && first.intAttribute(u"level"_s, 1) == *level);
    // With level 2 asked for, a selection of a level 2 heading and a level 1 heading becomes two
    // paragraphs, while the reverse order gives two level 2 headings.
    const std::optional<int> target = toBody ? std::nullopt : level;
    formatRoots(state, roots, [&](const RichTextNode &node) {
        QList<RichTextNode> out;
        flattenInto(node, target, out);
        return out;
    });
}

void toggleListType(RichTextEditorState &state, const QString &type)
{
    const auto roots = selectedRoots(state);
    if (roots.isEmpty())
        return;
    // Toggles like the headings: if the first root already has this list type, all roots turn into
    // paragraphs with their nesting kept.
    const QString target = roots.first().second.type == type ? RichTextNodeType::paragraph : type;
    formatRoots(state, roots, [&](const RichTextNode &node) { return QList<RichTextNode> {preserveAs(node, target)}; });
}

// The selected nodes, in document order.
QList<std::pair<RichTextPath, RichTextNode>> selectedNodes(const RichTextEditorState &state)
{
    const std::optional<RichTextSelection> selection = state.selection();
    return selection ? state.nodesInSelection(*selection) : QList<std::pair<RichTextPath, RichTextNode>>();
}

// The selected nodes at the depth of `path` under the same parent, as a run of siblings.
QList<std::pair<RichTextPath, RichTextNode>> siblingsAtDepth(const QList<std::pair<RichTextPath, RichTextNode>> &nodes,
                                                             const RichTextPath &path)
{
    QList<std::pair<RichTextPath, RichTextNode>> out;
    for (const auto &entry : nodes) {
        if (entry.first.size() == path.size() && entry.first.first(path.size() - 1) == path.first(path.size() - 1))
            out.append(entry);
    }
    return out;
}

// Depth is the length of the path, 1 for a top-level block. Nodes at another depth pass untested,
// whatever their type.
bool allAtDepthAre(const QList<std::pair<RichTextPath, RichTextNode>> &nodes, qsizetype depth,
                   bool (*test)(const QString &))
{
    return std::all_of(nodes.begin(), nodes.end(),
                       [&](const auto &entry) { return entry.first.size() != depth || test(entry.second.type); });
}

// The editor's own indent: the first selected node has a previous sibling
// of an indentable kind, and every selected node at that depth is one.
bool editorCanIndent(const RichTextEditorState &state)
{
    const auto nodes = selectedNodes(state);
    // A block at index 0 has no sibling before it to become its parent, so it cannot be indented.
    // This check also keeps the index from going below zero in the decrement that follows.
    if (nodes.isEmpty() || nodes.first().first.last() == 0)
        return false;
    RichTextPath previous = nodes.first().first;
    --previous.last();
    return isIndentableType(state.document().nodeTypeAt(previous))
        && allAtDepthAre(nodes, previous.size(), isIndentableType);
}

bool editorCanOutdent(const RichTextEditorState &state)
{
    const auto nodes = selectedNodes(state);
    // A path shorter than 2 is a top-level block, which has no parent block to leave.
    if (nodes.isEmpty() || nodes.first().first.size() < 2)
        return false;
    const RichTextPath parent = nodes.first().first.first(nodes.first().first.size() - 1);
    // A selection can start in a nested item and run on into a top-level block; that block has
    // nowhere to go, so the whole selection is refused.
    const bool anyTopLevel
        = std::any_of(nodes.begin(), nodes.end(), [](const auto &entry) { return entry.first.size() == 1; });
    return isIndentableType(state.document().nodeTypeAt(parent)) && !anyTopLevel
        && allAtDepthAre(nodes, parent.size() + 1, isIndentableType);
}

// Moves a caret position that lies in a moved node along with it.
RichTextPosition movedPosition(const RichTextPosition &position, const RichTextPath &from, int count,
                               const RichTextPath &to)
{
    const qsizetype depth = from.size();
    // A position that is higher up or under another parent is returned as it came, and so is one
    // whose index lies outside the moved run.
    if (position.path.size() < depth || position.path.first(depth - 1) != from.first(depth - 1))
        return position;
    const int index = position.path[depth - 1];
    if (index < from.last() || index >= from.last() + count)
        return position;
    RichTextPath path = to;
    path.last() += index - from.last();
    path.append(position.path.mid(depth));
    return {path, position.offset};
}

// Takes the run out and puts it in again at `target`, subtrees included. The run must be siblings
// without a gap, because the deletion goes by the first path and a count.
void moveSelected(RichTextEditorState &state, const QList<std::pair<RichTextPath, RichTextNode>> &run,
                  const RichTextPath &target)
{
    RichTextTransaction transaction;
    QList<RichTextNode> nodes;
    for (const auto &entry : run)
        nodes.append(entry.second);
    const RichTextPath from = run.first().first;
    transaction.deleteNodes(from, int(nodes.size()));
    // The insertion happens after the deletion, so `target` must be a path that the deletion does
    // not shift. Both callers see to this: indent aims into the sibling before the run, and
    // outdent aims behind the run's parent.
    transaction.insertNodes(target, nodes);
    if (const std::optional<RichTextSelection> selection = state.selection()) {
        transaction.selectionAfter
            = RichTextSelection {movedPosition(selection->start, from, int(nodes.size()), target),
                                 movedPosition(selection->end, from, int(nodes.size()), target), selection->type};
    }
    state.apply(transaction);
}

} // namespace

QString MeetingMinutesAlignParagraphNodeParser::id() const
{
    return RichTextNodeType::paragraph;
}

QString MeetingMinutesAlignParagraphNodeParser::transform(const RichTextNode &node,
                                                          const RichTextMarkdownEncoder &encoder,
                                                          const RichTextNodeParserContext &context) const
{
    const QString body = paragraphWithBlankLine(node, encoder, context);
    // Only left and right are written; for another value the paragraph goes out without a comment.
    // The comment stands on the line right above the text, where preprocessMarkdownComments
    // expects it.
    const QString align = node.attributes.value(u"align"_s).toString();
    if (align == u"left" || align == u"right")
        return u"<!-- align:"_s + align + u" -->\n"_s + body;
    return body;
}

QString MeetingMinutesBulletedListNodeParser::id() const
{
    return RichTextNodeType::bulletedList;
}

// The sibling context is not used. An item ends in a single line feed, so neighbouring items form
// a tight list, and encodeNodes adds the blank line where another kind of block follows.
QString MeetingMinutesBulletedListNodeParser::transform(const RichTextNode &node,
                                                        const RichTextMarkdownEncoder &encoder,
                                                        const RichTextNodeParserContext &) const
{
    return encodeListNode(node, encoder, 0, u"- "_s);
}

QString MeetingMinutesNumberedListNodeParser::id() const
{
    return RichTextNodeType::numberedList;
}

QString MeetingMinutesNumberedListNodeParser::transform(const RichTextNode &node,
                                                        const RichTextMarkdownEncoder &encoder,
                                                        const RichTextNodeParserContext &) const
{
    return encodeListNode(node, encoder, 0, listPrefix(node));
}

QString MeetingMinutesTableNodeParser::id() const
{
    return RichTextNodeType::table;
}

QString MeetingMinutesTableNodeParser::transform(const RichTextNode &node, const RichTextMarkdownEncoder &,
                                                 const RichTextNodeParserContext &context) const
{
    const int rows = node.intAttribute(u"rowsLen"_s);
    const int columns = node.intAttribute(u"colsLen"_s);
    // A table without a known size is written as nothing.
    if (rows < 1 || columns < 1)
        return {};
    QString out;
    // The comments carry what markdown cannot say, since its first row is a header by form. They
    // go before the first row, because a hint counts for the table that follows it.
    if (!MeetingMinutesEditorBridge::headerRowEnabled(node))
        out += u"<!-- nolk-table:no-header-row -->\n"_s;
    if (MeetingMinutesEditorBridge::headerColumnEnabled(node))
        out += u"<!-- nolk-table:header-column -->\n"_s;
    for (int row = 0; row < rows; ++row) {
        out += u'|';
        for (int column = 0; column < columns; ++column)
            out += u' ' + cellMarkdown(node.tableCellAt(column, row)) + u" |"_s;
        out += u'\n';
        // The separator follows the first row even when the header row is switched off; without it
        // the lines would not be read as a table.
        if (row == 0)
            out += u'|' + u" --- |"_s.repeated(columns) + u'\n';
    }
    // Cuts the last row's line feed and puts one back only if a block follows, so a table at the
    // end leaves no empty line.
    while (!out.isEmpty() && out.back().isSpace())
        out.chop(1);
    if (context.hasNextSibling)
        out += u'\n';
    return out;
}

// Encodes the blocks one after the other and adds blank lines where the reader would otherwise run
// two of them together. The result is not yet normalised; markdownFromNodes does that.
QString MeetingMinutesEditorBridge::encodeNodes(const QList<RichTextNode> &nodes)
{
    if (nodes.isEmpty())
        return {};
    static const RichTextMarkdownEncoder encoder = minutesEncoder();
    QString out;
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        const QString block = encoder.convertNode(nodes[i], {i + 1 < nodes.size(), false});
        out += block;
        if (block.isEmpty() || i + 1 == nodes.size() || !needsBlankLineBetween(nodes[i], nodes[i + 1]))
            continue;
        // The two steps bring the ending up to exactly the two line feeds that make a blank line:
        // a block without a line feed gets both, a list item that ends in one gets one more, and
        // text that already ends in two gets none.
        if (!out.endsWith(u'\n'))
            out += u'\n';
        if (!out.endsWith(u"\n\n"_s))
            out += u'\n';
    }
    return out;
}

QString MeetingMinutesEditorBridge::markdownFromNodes(const QList<RichTextNode> &nodes)
{
    return normalizeMeetingMinutesMarkdown(encodeNodes(nodes));
}

QString MeetingMinutesEditorBridge::markdownFromEditorState(const RichTextEditorState &state)
{
    return markdownFromNodes(state.document().root().children);
}

bool MeetingMinutesEditorBridge::headerRowEnabled(const RichTextNode &table)
{
    return legacyHeader(table, u"m08HeaderRow"_s, u"rowBackgroundColor"_s);
}

bool MeetingMinutesEditorBridge::headerColumnEnabled(const RichTextNode &table)
{
    return legacyHeader(table, u"m08HeaderColumn"_s, u"colBackgroundColor"_s);
}

// Gives the hints to the top-level tables in order, the first hint to the first table. Tables
// beyond the last hint keep their attributes, and surplus hints are ignored.
void MeetingMinutesEditorBridge::applyTableHints(RichTextEditorState &state,
                                                 const QList<MeetingMinutesTableHint> &hints)
{
    if (hints.isEmpty())
        return;
    const RichTextDocument &document = state.document();
    RichTextTransaction transaction;
    qsizetype next = 0;
    for (int i = 0, count = document.childCount({}); i < count && next < hints.size(); ++i) {
        if (document.nodeTypeAt({i}) != RichTextNodeType::table)
            continue;
        const MeetingMinutesTableHint &hint = hints[next++];
        transaction.updateNode({int(i)},
                               {{u"m08HeaderRow"_s, hint.headerRow}, {u"m08HeaderColumn"_s, hint.headerColumn}});
    }
    if (!transaction.isEmpty())
        state.apply(transaction, {.recordUndo = false});
}

std::unique_ptr<RichTextEditorState> MeetingMinutesEditorBridge::createEditorStateFromMarkdown(const QString &markdown)
{
    const Decoded decoded = decodeMinutesMarkdown(markdown);
    auto state = std::make_unique<RichTextEditorState>(decoded.nodes);
    // An empty text still gets one empty paragraph, so that there is a block to hold the caret.
    if (state->document().childCount({}) == 0) {
        RichTextTransaction transaction;
        transaction.insertNode({0}, RichTextNode::textBlock(RichTextNodeType::paragraph));
        state->apply(transaction, {.recordUndo = false});
    }
    // The hints go first: they set both flags as bools, and the migration then lets those stand
    // over cell colours and merely clears the colours.
    applyTableHints(*state, decoded.tableHints);
    migrateLegacyTableHeaders(*state);
    restoreTableCellLineBreaks(*state);
    return state;
}

// The way in for pasting, where no editor state is created. The table hints are written straight
// into the nodes, but line breaks in cells are still placeholders, so the nodes need
// restoreTableCellLineBreaks once they are in a document.
QList<RichTextNode> MeetingMinutesEditorBridge::documentNodesFromMeetingMinutesMarkdown(const QString &markdown)
{
    if (markdown.trimmed().isEmpty())
        return {};
    Decoded decoded = decodeMinutesMarkdown(markdown);
    qsizetype next = 0;
    for (RichTextNode &node : decoded.nodes) {
        if (node.type != RichTextNodeType::table)
            continue;
        if (next >= decoded.tableHints.size())
            break;
        const MeetingMinutesTableHint &hint = decoded.tableHints[next++];
        node.attributes.insert(u"m08HeaderRow"_s, hint.headerRow);
        node.attributes.insert(u"m08HeaderColumn"_s, hint.headerColumn);
    }
    return decoded.nodes;
}

// Expects a trimmed line. The length check keeps a single "|" from counting as both the opening
// and the closing pipe.
bool MeetingMinutesEditorBridge::isMarkdownTableRow(QStringView line)
{
    return line.size() >= 2 && line.startsWith(u'|') && line.endsWith(u'|');
}

// The outer pipes are optional and colons may mark alignment, so "| :--- | ---: |" and a bare
// "---" both match. An empty cell fails the test, and with it the row.
bool MeetingMinutesEditorBridge::isGfmSeparatorRow(QStringView line)
{
    if (line.startsWith(u'|'))
        line = line.mid(1);
    if (line.endsWith(u'|'))
        line.chop(1);
    static const QRegularExpression cell(u"^:?-{1,}:?$"_s);
    for (const QStringView piece : line.split(u'|')) {
        if (!cell.match(piece.trimmed().toString()).hasMatch())
            return false;
    }
    return true;
}

void MeetingMinutesEditorBridge::setHeadingLevel(RichTextEditorState &state, int level)
{
    if (!isInTable(state))
        toggleBlockType(state, level);
}

void MeetingMinutesEditorBridge::setBody(RichTextEditorState &state)
{
    if (!isInTable(state))
        toggleBlockType(state, std::nullopt);
}

void MeetingMinutesEditorBridge::setBulletList(RichTextEditorState &state)
{
    if (!isInTable(state))
        toggleListType(state, RichTextNodeType::bulletedList);
}

void MeetingMinutesEditorBridge::setOrderedList(RichTextEditorState &state)
{
    if (!isInTable(state))
        toggleListType(state, RichTextNodeType::numberedList);
}

// Stricter than the editor's own rule: the sibling before and the nodes at that depth must be
// bulleted or numbered items, so paragraphs and to-do items are refused. A true result guarantees
// indent a first node with a sibling before it.
bool MeetingMinutesEditorBridge::canIndent(const RichTextEditorState &state)
{
    if (isInTable(state) || !editorCanIndent(state))
        return false;
    const auto nodes = selectedNodes(state);
    RichTextPath previous = nodes.first().first;
    --previous.last();
    return isNestableList(state.document().nodeTypeAt(previous))
        && allAtDepthAre(nodes, previous.size(), isNestableList);
}

bool MeetingMinutesEditorBridge::canOutdent(const RichTextEditorState &state)
{
    if (isInTable(state) || !editorCanOutdent(state))
        return false;
    // editorCanOutdent has already made sure that there is a first node and that it has a parent,
    // so neither access below can run past the end.
    const auto nodes = selectedNodes(state);
    const RichTextPath parent = nodes.first().first.first(nodes.first().first.size() - 1);
    return isNestableList(state.document().nodeTypeAt(parent))
        && allAtDepthAre(nodes, parent.size() + 1, isNestableList);
}

void MeetingMinutesEditorBridge::indent(RichTextEditorState &state)
{
    if (!canIndent(state))
        return;
    const auto nodes = selectedNodes(state);
    const auto run = siblingsAtDepth(nodes, nodes.first().first);
    RichTextPath previous = run.first().first;
    --previous.last();
    RichTextPath target = previous;
    // The run becomes the last children of the sibling before it: with the caret in {2} and three
    // children under {1}, the target is {1, 3}.
    target.append(state.document().childCount(previous));
    moveSelected(state, run, target);
}

void MeetingMinutesEditorBridge::outdent(RichTextEditorState &state)
{
    if (!canOutdent(state))
        return;
    const auto nodes = selectedNodes(state);
    const auto run = siblingsAtDepth(nodes, nodes.first().first);
    RichTextPath target = run.first().first.first(run.first().first.size() - 1);
    // The run lands directly behind its former parent: {1, 0} moves to {2}. Siblings that followed
    // it stay under the old parent.
    ++target.last();
    moveSelected(state, run, target);
}

// Walks up from the selection's end until it meets a table, so in nested tables the innermost one
// answers. There is no result without a selection, for a path that leads to no node, or outside a
// table.
std::optional<MeetingMinutesTableContext> MeetingMinutesEditorBridge::tableContext(const RichTextEditorState &state)
{
    const std::optional<RichTextSelection> selection = state.selection();
    if (!selection || state.document().nodeTypeAt(selection->end.path).isEmpty())
        return std::nullopt;
    for (RichTextPath path = selection->end.path; !path.isEmpty(); path.removeLast()) {
        if (state.document().nodeTypeAt(path) != RichTextNodeType::table)
            continue;
        MeetingMinutesTableContext context {path};
        const int columns = state.document().attributesAt(path).value_or(QVariantMap()).value(u"colsLen"_s).toInt();
        if (selection->end.path.size() > path.size() && columns > 0) {
            // The path element after the table's is the cell's index, counted row by row: in a
            // table of 3 columns, cell 7 is row 2, column 1, both from zero. With the selection on
            // the table itself, row and column keep their defaults.
            const int cell = selection->end.path[path.size()];
            context.row = cell / columns;
            context.column = cell % columns;
        }
        return context;
    }
    return std::nullopt;
}

// Reads the block at the selection's start, so a selection over several blocks shows the style of
// its first endpoint. Kinds without a style of their own, such as quotes, to-do items and tables,
// count as body.
MeetingMinutesEditorLineStyle MeetingMinutesEditorBridge::detectLineStyle(const RichTextEditorState &state)
{
    using Style = MeetingMinutesEditorLineStyle;
    const std::optional<RichTextSelection> selection = state.selection();
    if (!selection)
        return Style::body;
    const std::optional<RichTextNode> node = state.document().nodeAt(selection->start.path);
    if (!node || selection->start.path.isEmpty())
        return Style::body;
    if (node->type == RichTextNodeType::heading) {
        const int level = node->intAttribute(u"level"_s, 1);
        // Relies on heading1 to heading6 standing next to each other in the enum: level 3 is
        // heading1 plus 2. A level outside 1 to 6 counts as body.
        return level >= 1 && level <= 6 ? Style(int(Style::heading1) + level - 1) : Style::body;
    }
    if (node->type == RichTextNodeType::bulletedList)
        return Style::bulletList;
    if (node->type == RichTextNodeType::numberedList)
        return Style::orderedList;
    return Style::body;
}

MeetingMinutesEditorLineStyle MeetingMinutesEditorBridge::detectParagraphStyleForMenu(const RichTextEditorState &state)
{
    const MeetingMinutesEditorLineStyle style = detectLineStyle(state);
    return style == MeetingMinutesEditorLineStyle::bulletList || style == MeetingMinutesEditorLineStyle::orderedList
        ? MeetingMinutesEditorLineStyle::body
        : style;
}

QList<RichTextCommandShortcut> MeetingMinutesEditorBridge::markdownListIndentCommands()
{
    return {
        {u"indent"_s,
         {QKeySequence(Qt::Key_Tab)},
         [](RichTextEditorState &state) {
             if (canIndent(state))
                 indent(state);
             return true;
         }},
        {u"outdent"_s,
         {QKeySequence(Qt::Key_Backtab), QKeySequence(Qt::SHIFT | Qt::Key_Backtab),
          QKeySequence(Qt::SHIFT | Qt::Key_Tab)},
         [](RichTextEditorState &state) {
             if (canOutdent(state))
                 outdent(state);
             return true;
         }},
    };
}

void MeetingMinutesEditorBridge::focusAtDocumentStart(RichTextEditorState &state)
{
    RichTextPath start {0};
    if (state.document().childCount({}) > 0 && state.document().nodeTypeAt({0}) == RichTextNodeType::table) {
        const std::optional<RichTextNode> table = state.document().nodeAt({0});
        const RichTextNode *cell = table ? table->tableCellAt(0, 0) : nullptr;
        // The cell's index comes from its address within the children array, so `table` must stay
        // alive and unchanged until here. The final 0 is the cell's first block.
        if (cell && !cell->children.isEmpty())
            start = {0, int(cell - table->children.constData()), 0};
    }
    state.setSelection(RichTextSelection::collapsed(start, 0), RichTextSelectionReason::uiEvent);
}

namespace {

// The estimate counts in units of this height: a block's units times 28 give its height.
constexpr qreal kEstimateLine = 28;
constexpr qreal kTableBorderWidth = 1;
constexpr qreal kTableRowHeight = 36;
// The space inlineTight of the built-in light foundation.
constexpr qreal kEstimateInlineTight = 4;

qreal estimateBlockUnits(const RichTextNode &node, qreal contentWidth)
{
    if (node.type == RichTextNodeType::table) {
        qreal height = kTableBorderWidth;
        const int rows = node.intAttribute(u"rowsLen"_s, 0);
        for (int row = 0; row < rows; ++row) {
            const RichTextNode *cell = node.tableCellAt(0, row);
            bool isNumber = false;
            const double given = cell ? cell->attributes.value(u"height"_s).toDouble(&isNumber) : 0;
            // 36 is the least height of a row, so a smaller given height is raised to it, and a
            // missing cell or a value that is no number gets 36 as well.
            height += std::max(isNumber ? given : kTableRowHeight, kTableRowHeight) + kTableBorderWidth;
        }
        // Two rows without heights of their own give 1 + 2 * 37 = 75, which is 2.68 units; the
        // fixed parts add 0.25 and 60 / 28 = 2.14, about 5.07 units in all.
        return height / kEstimateLine + 0.25 + 3 * (2 * kEstimateInlineTight + 12) / kEstimateLine;
    }
    if (node.type == RichTextNodeType::heading) {
        switch (node.intAttribute(u"level"_s, 1)) {
        case 1: return 1.75;
        case 2: return 1.55;
        case 3: return 1.35;
        default: return 1.2;
        }
    }
    const QString text = node.text();
    // A list item counts as a single line, whatever the length of its text.
    if (node.type == RichTextNodeType::bulletedList || node.type == RichTextNodeType::numberedList || text.isEmpty())
        return 1.15;
    // Assumes 14 of width per character and at least 24 characters to a line. At a width of 700
    // that is 50 per line, so a text of 120 characters takes 3 lines and 1.15 * 4 = 4.6 units.
    const qreal perLine = std::max(std::floor(contentWidth / 14), 24.0);
    qreal lines = 0;
    for (const QStringView line : QStringView(text).split(u'\n'))
        lines += line.isEmpty() ? 1 : std::ceil(qreal(line.size()) / perLine);
    return 1.15 * (1 + lines);
}

} // namespace

qreal MeetingMinutesEditorBridge::estimateSectionHeight(const RichTextEditorState &state, qreal contentWidth)
{
    const RichTextNode root = state.document().root();
    if (root.children.isEmpty())
        return 120;
    qreal units = 0;
    for (const RichTextNode &node : root.children)
        units += estimateBlockUnits(node, contentWidth);
    // A section with one short paragraph comes to 28 * 2.3 + 8 = 72.4 and is raised to 120.
    return std::max(120.0, kEstimateLine * units + 8);
}

bool MeetingMinutesEditorBridge::canUndo(RichTextEditorState &state)
{
    return state.undoManager().canUndo();
}

bool MeetingMinutesEditorBridge::canRedo(RichTextEditorState &state)
{
    return state.undoManager().canRedo();
}

} // namespace nolk

namespace nolk {

// Decides by the marks in the text whether a paste is read as markdown. One nolk-table or
// alignment comment, heading, list item or formula delimiter is enough, but a table needs two
// rows, or one row and a separator line, so a lone line between pipes stays plain text.
bool MeetingMinutesEditorBridge::shouldImportAsMeetingMinutesMarkdown(const QString &text)
{
    if (text.trimmed().isEmpty())
        return false;
    QStringList lines = text.split(u'\n');
    // Lines are trimmed before the tests, so indented list items and rows are recognised too.
    for (QString &line : lines)
        line = line.trimmed();
    int tableRows = 0;
    bool separator = false;
    for (const QString &line : std::as_const(lines)) {
        if (line.startsWith(u"<!-- nolk-table:") && line.endsWith(u"-->"))
            return true;
        if (line.startsWith(u"<!-- align:"))
            return true;
        if (isMarkdownTableRow(line))
            ++tableRows;
        if (isGfmSeparatorRow(line))
            separator = true;
    }
    if (tableRows >= 2 || (tableRows == 1 && separator))
        return true;
    // White space is required after the mark, so "#tag", "-5" and "1.5" do not pass for a heading
    // or a list.
    static const QRegularExpression heading(u"^#{1,6}\\s"_s);
    static const QRegularExpression bullet(u"^[-*+]\\s"_s);
    static const QRegularExpression numbered(u"^\\d+\\.\\s"_s);
    for (const QString &line : std::as_const(lines))
        if (heading.match(line).hasMatch() || bullet.match(line).hasMatch() || numbered.match(line).hasMatch())
            return true;
    return text.contains(u"$$") || text.contains(u"\\[") || text.contains(u"\\(");
}

void MeetingMinutesEditorBridge::pasteMarkdownAtSelection(RichTextEditorState &state, const QString &markdown)
{
    const QList<RichTextNode> nodes = documentNodesFromMeetingMinutesMarkdown(markdown);
    if (nodes.isEmpty() || !state.selection())
        return;
    // Normalised first because the path of the start decides where the nodes go, whichever way the
    // user dragged.
    const RichTextSelection selection = state.selection()->normalized();
    const RichTextPath at = selection.start.path;
    const std::optional<RichTextNode> block = state.document().nodeAt(at);
    // One block pasted on an empty line takes the line's place, as a list item or a table.
    if (nodes.size() == 1 && selection.isCollapsed() && at.size() == 1 && block
        && block->type == RichTextNodeType::paragraph && block->text().isEmpty() && block->children.isEmpty()) {
        RichTextTransaction transaction;
        transaction.insertNode(at, nodes.first());
        // The insertion has moved the empty paragraph down by one, so it is deleted at the next
        // index.
        transaction.deleteNode({at.first() + 1});
        const bool textBlock = richTextIsTextBlockType(nodes.first().type)
            && nodes.first().type != RichTextNodeType::divider && nodes.first().type != RichTextNodeType::image;
        // The caret goes to the end of the pasted text. A table, divider or image has no such text
        // position, so no selection is set for it here.
        if (textBlock)
            transaction.selectionAfter = RichTextSelection::collapsed(at, int(richTextLength(nodes.first().delta)));
        state.apply(transaction);
    } else {
        RichTextCommands::pasteNodes(state, nodes);
    }
    // Needed after both branches, since the nodes came in with placeholders for the line breaks in
    // their cells.
    restoreTableCellLineBreaks(state);
}

} // namespace nolk
