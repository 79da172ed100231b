/*
 * Carries out the table commands of the minutes editor as transactions on the RichTextEditorState
 * passed in. A command that gets a table id has resolveTable look up the path and copy the node,
 * builds its operations from that copy and applies them together. insertTable starts from the
 * selection instead, and sets the header flag in a second step, once the table is in the document.
 * Operations in one transaction build on each other, so their paths allow for what earlier ones
 * inserted or deleted. tableContext only reads, and turns the selection's end back into a row and
 * column.
 */
#include "app/services/meeting/minutes/meeting_minutes_table_commands.h"

#include "app/models/rich_text/rich_text_editor_state.h"
#include "app/services/meeting/minutes/meeting_minutes_editor_codec.h"
#include "app/services/meeting/minutes/meeting_minutes_editor_table_log.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

// The table geometry defaults a new table carries.
constexpr int kDefaultColumnWidth = 120;
constexpr int kDefaultRowHeight = 36;
constexpr int kMinimumColumnWidth = 48;

const QString kRowBackground = u"rowBackgroundColor"_s;
const QString kColumnBackground = u"colBackgroundColor"_s;

// The caret a table goes in at: a non-collapsed selection collapses onto its
// end, none goes after the last block's text.
std::optional<RichTextSelection> selectionForTableInsert(RichTextEditorState &state)
{
    const std::optional<RichTextSelection> selection = state.selection();
    if (!selection) {
        // Without a selection the caret goes to the end of the last top-level block. An empty
        // document has no such place, and insertTable then does nothing.
        const int count = state.document().childCount({});
        if (count == 0)
            return std::nullopt;
        const RichTextSelection end
            = RichTextSelection::collapsed({count - 1}, std::max(0, state.document().textLength({count - 1})));
        state.setSelection(end, RichTextSelectionReason::uiEvent);
        return end;
    }
    if (selection->isCollapsed())
        return selection;
    // Only the caret moves: the text that was selected is kept, not replaced by the table.
    const RichTextSelection end = RichTextSelection::collapsed(selection->end.path, selection->end.offset);
    state.setSelection(end, RichTextSelectionReason::uiEvent);
    return end;
}

RichTextNode emptyCell(int column, int row, const QVariantMap &attributes = {})
{
    RichTextNode cell;
    cell.type = RichTextNodeType::tableCell;
    cell.attributes = attributes;
    // Set after the given attributes, so the cell's own position wins over one passed in.
    cell.attributes.insert(u"colPosition"_s, column);
    cell.attributes.insert(u"rowPosition"_s, row);
    // A cell starts with one empty paragraph, the place where insertTable puts the caret.
    cell.children = {RichTextNode::textBlock(RichTextNodeType::paragraph)};
    return cell;
}

RichTextNode newTable()
{
    RichTextNode table;
    table.type = RichTextNodeType::table;
    // These counts must agree with the loops below, because resolveTable reads a table's size from
    // them and not from its children.
    table.attributes = {{u"colsLen"_s, 2}, {u"rowsLen"_s, 2}};
    table.layout = {{u"colDefaultWidth"_s, kDefaultColumnWidth},
                    {u"rowDefaultHeight"_s, kDefaultRowHeight},
                    {u"colMinimumWidth"_s, kMinimumColumnWidth}};
    for (int column = 0; column < 2; ++column) {
        for (int row = 0; row < 2; ++row)
            table.children.append(emptyCell(column, row));
    }
    return table;
}

// A copy of the table as it was when looked up. After a transaction is applied it is out of date
// and must be resolved again.
struct ResolvedTable {
    RichTextPath path;
    RichTextNode node;
    int rows = 0;
    int columns = 0;
};

std::optional<ResolvedTable> resolveTable(const RichTextEditorState &state, const QString &tableId,
                                          const QString &operation)
{
    const std::optional<RichTextPath> path = state.document().tablePath(tableId);
    const std::optional<RichTextNode> node = path ? state.document().nodeAt(*path) : std::nullopt;
    if (!node || node->type != RichTextNodeType::table) {
        MeetingMinutesEditorTableLog::tableAction(operation + u": table node not found id="_s + tableId + u" path="_s
                                                  + (path ? MeetingMinutesEditorTableLog::pathText(*path) : u"none"_s));
        return std::nullopt;
    }
    return ResolvedTable {*path, *node, node->intAttribute(u"rowsLen"_s), node->intAttribute(u"colsLen"_s)};
}

// Counts row by row: in a table of three columns, column 1 of row 2 is child 2 * 3 + 1 = 7.
// tableContext does the reverse and must change along with it.
int cellIndex(const ResolvedTable &table, int column, int row)
{
    return row * table.columns + column;
}

void insertLine(RichTextEditorState &state, const QString &tableId, int index, RichTextTableAxis axis)
{
    const bool rows = axis == RichTextTableAxis::row;
    const auto table = resolveTable(state, tableId, rows ? u"insertRowAt"_s : u"insertColumnAt"_s);
    if (!table)
        return;
    // A new cell keeps the older header colour of its line's first cell on the other axis.
    QList<RichTextNode> cells;
    // A new row needs one cell for each column, a new column one for each row.
    const int count = rows ? table->columns : table->rows;
    for (int i = 0; i < count; ++i) {
        // tableCellAt takes the column first: a new row looks at the top cell of each column, a
        // new column at the left cell of each row.
        const RichTextNode *first = rows ? table->node.tableCellAt(i, 0) : table->node.tableCellAt(0, i);
        const QString key = rows ? kColumnBackground : kRowBackground;
        QVariantMap attributes;
        if (first && first->attributes.contains(key))
            attributes.insert(key, first->attributes.value(key));
        cells.append(rows ? emptyCell(i, index, attributes) : emptyCell(index, i, attributes));
    }
    RichTextTransaction transaction;
    transaction.insertTableLine(table->path, axis, std::clamp(index, 0, rows ? table->rows : table->columns), cells);
    state.apply(transaction, {}, false);
}

void deleteLine(RichTextEditorState &state, const QString &tableId, int index, RichTextTableAxis axis)
{
    const bool rows = axis == RichTextTableAxis::row;
    const auto table = resolveTable(state, tableId, rows ? u"deleteRowAt"_s : u"deleteColumnAt"_s);
    if (!table)
        return;
    const int lines = rows ? table->rows : table->columns;
    // An index outside the table is ignored here, whereas insertLine clamps its index to the
    // nearest end.
    if (index < 0 || index >= lines)
        return;
    RichTextTransaction transaction;
    if (lines > 1) {
        transaction.deleteTableLine(table->path, axis, index);
        state.apply(transaction, {}, false);
        return;
    }
    // The only line: the table goes, and an empty document keeps one empty line.
    transaction.deleteNode(table->path);
    // The count is read before the transaction is applied, so 1 means that the table is the only
    // block. The paragraph then goes in at {0}, the place the deletion has freed, and takes the
    // caret.
    if (state.document().childCount({}) == 1) {
        transaction.insertNode({0}, RichTextNode::textBlock(RichTextNodeType::paragraph));
        transaction.selectionAfter = RichTextSelection::collapsed({0}, 0);
    }
    // The last argument is true only when the transaction brings a selection of its own.
    state.apply(transaction, {}, transaction.selectionAfter.has_value());
}

void clearCellContent(RichTextTransaction &transaction, const RichTextPath &path, const RichTextNode &cell)
{
    // Whatever the cell held, it ends with exactly one block, so there is still a line to type in.
    if (cell.children.isEmpty()) {
        RichTextPath first = path;
        first.append(0);
        transaction.insertNode(first, RichTextNode::textBlock(RichTextNodeType::paragraph));
        return;
    }
    RichTextPath first = path;
    first.append(0);
    // The first block stays with its type and loses just its text; an empty one adds no operation.
    const int length = int(richTextLength(cell.children.first().delta));
    if (length > 0)
        transaction.deleteText(first, 0, length);
    if (cell.children.size() > 1) {
        RichTextPath second = path;
        second.append(1);
        // Deletes from child 1 on: of three blocks, two go.
        transaction.deleteNodes(second, int(cell.children.size() - 1));
    }
}

void setHeaderFlag(RichTextEditorState &state, const ResolvedTable &table, const QString &key, bool value)
{
    RichTextTransaction transaction;
    // The flag and the older cell colours change in one transaction, so the one does not show
    // without the other. Cells with neither colour key add nothing to it.
    transaction.updateNode(table.path, {{key, value}});
    for (qsizetype c = 0; c < table.node.children.size(); ++c) {
        const QVariantMap &attributes = table.node.children[c].attributes;
        if (!attributes.contains(kRowBackground) && !attributes.contains(kColumnBackground))
            continue;
        RichTextPath cell = table.path;
        cell.append(int(c));
        transaction.updateNode(cell, {{kRowBackground, QVariant()}, {kColumnBackground, QVariant()}});
    }
    // The present selection is carried over, so setting a flag leaves the caret where it is.
    transaction.selectionAfter = state.selection();
    state.apply(transaction);
}

} // namespace

void MeetingMinutesTableCommands::insertTable(RichTextEditorState &state)
{
    // Tables do not nest: with the selection's end in a table nothing happens.
    if (isInTable(state))
        return;
    const std::optional<RichTextSelection> selection = selectionForTableInsert(state);
    if (!selection)
        return;
    const RichTextPosition caret = selection->end;
    const std::optional<RichTextNode> node = state.document().nodeAt(caret.path);
    if (!node)
        return;
    // Tables stand at the top level: beside a nested line the table follows
    // its top-level block, and the line keeps its text.
    const bool nested = caret.path.size() > 1;
    // Dividers and images are left out although they may count as text blocks: they have no text
    // to split, so the table goes after them.
    const bool holdsText = richTextIsTextBlockType(node->type) && node->type != RichTextNodeType::divider
        && node->type != RichTextNodeType::image;
    const int length = holdsText ? int(richTextLength(node->delta)) : 0;
    const int offset = std::clamp(caret.offset, 0, length);
    RichTextTransaction transaction;
    // The place after the top-level block that holds the caret: a caret in {2, 0, 1} gives {3}.
    // The two cases at an empty line or at a line's start change it.
    RichTextPath at {caret.path.first() + 1};
    if (nested || !holdsText) {
        transaction.insertNode(at, newTable());
    } else if (length == 0) {
        // The table takes the empty line's place. It goes in first and pushes the line from, say,
        // {3} to {4}, which is why the deletion aims one further down.
        at = caret.path;
        transaction.insertNode(at, newTable());
        transaction.deleteNode({at.first() + 1});
    } else if (offset == 0) {
        // With the caret before the text the line stays whole and moves below the table.
        at = caret.path;
        transaction.insertNode(at, newTable());
    } else {
        // Splits the line at the caret: with "abcdef" and offset 2, "ab" stays and "cdef" goes
        // below the table. At the end of the line the rest is empty, and no second line is made.
        const RichTextDelta rest = richTextSlice(node->delta, offset, length - offset);
        if (!rest.isEmpty())
            transaction.deleteText(caret.path, offset, length - offset);
        transaction.insertNode(at, newTable());
        if (!rest.isEmpty()) {
            RichTextNode trailing;
            // The rest keeps the type and attributes of its line, so half of a heading is still a
            // heading.
            trailing.type = node->type;
            trailing.attributes = node->attributes;
            trailing.delta = rest;
            transaction.insertNode({at.first() + 1}, trailing);
        }
    }
    // The caret goes into the first block of the first cell.
    transaction.selectionAfter = RichTextSelection::collapsed({at.first(), 0, 0}, 0);
    state.apply(transaction);
    // The id can be asked for only now, as the table was not in the document before the
    // transaction was applied.
    if (const auto table = resolveTable(state, state.document().tableIdAt(at), u"insertTable"_s))
        setHeaderFlag(state, *table, u"m08HeaderRow"_s, true);
}

void MeetingMinutesTableCommands::insertRowAt(RichTextEditorState &state, const QString &tableId, int index)
{
    insertLine(state, tableId, index, RichTextTableAxis::row);
}

void MeetingMinutesTableCommands::insertColumnAt(RichTextEditorState &state, const QString &tableId, int index)
{
    insertLine(state, tableId, index, RichTextTableAxis::column);
}

void MeetingMinutesTableCommands::deleteRowAt(RichTextEditorState &state, const QString &tableId, int index)
{
    deleteLine(state, tableId, index, RichTextTableAxis::row);
}

void MeetingMinutesTableCommands::deleteColumnAt(RichTextEditorState &state, const QString &tableId, int index)
{
    deleteLine(state, tableId, index, RichTextTableAxis::column);
}

void MeetingMinutesTableCommands::clearTableLine(RichTextEditorState &state, const QString &tableId, int index,
                                                 RichTextTableAxis axis)
{
    const auto table = resolveTable(state, tableId, u"clearTableLine"_s);
    if (!table)
        return;
    const bool column = axis == RichTextTableAxis::column;
    RichTextTransaction transaction;
    for (int i = 0, count = column ? table->rows : table->columns; i < count; ++i) {
        const int c = column ? index : i;
        const int r = column ? i : index;
        const RichTextNode *cell = table->node.tableCellAt(c, r);
        if (!cell)
            continue;
        RichTextPath path = table->path;
        // All paths can come from the one copy: clearing works inside a cell and does not shift
        // the cells beside it.
        path.append(cellIndex(*table, c, r));
        clearCellContent(transaction, path, *cell);
    }
    // Cells that are already a single empty block add no operation, so clearing an empty line
    // applies nothing.
    if (!transaction.isEmpty())
        state.apply(transaction, {}, false);
}

void MeetingMinutesTableCommands::toggleHeaderRowForTable(RichTextEditorState &state, const QString &tableId)
{
    if (const auto table = resolveTable(state, tableId, u"toggleHeaderRow"_s))
        setHeaderFlag(state, *table, u"m08HeaderRow"_s, !MeetingMinutesEditorCodec::headerRowEnabled(table->node));
}

void MeetingMinutesTableCommands::toggleHeaderColumnForTable(RichTextEditorState &state, const QString &tableId)
{
    if (const auto table = resolveTable(state, tableId, u"toggleHeaderColumn"_s))
        setHeaderFlag(state, *table, u"m08HeaderColumn"_s,
                      !MeetingMinutesEditorCodec::headerColumnEnabled(table->node));
}

std::optional<MeetingMinutesTableContext> MeetingMinutesTableCommands::tableContext(const RichTextEditorState &state)
{
    const std::optional<RichTextSelection> selection = state.selection();
    // A selection whose end points at no node of the document counts as lying outside tables.
    if (!selection || state.document().nodeTypeAt(selection->end.path).isEmpty())
        return std::nullopt;
    // Climbs from the selection's end towards the root, so the innermost table around it is found
    // first.
    for (RichTextPath path = selection->end.path; !path.isEmpty(); path.removeLast()) {
        if (state.document().nodeTypeAt(path) != RichTextNodeType::table)
            continue;
        MeetingMinutesTableContext context {path};
        const int columns = state.document().attributesAt(path).value_or(QVariantMap()).value(u"colsLen"_s).toInt();
        // The path step right after the table's own is the cell's child index: 7 with three
        // columns is row 2, column 1. The test also keeps a missing column count of 0 out of the
        // division; row and column then stay 0.
        if (selection->end.path.size() > path.size() && columns > 0) {
            const int cell = selection->end.path[path.size()];
            context.row = cell / columns;
            context.column = cell % columns;
        }
        return context;
    }
    return std::nullopt;
}

} // namespace nolk
