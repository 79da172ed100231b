/*
 * Applies block-level edits to the selection of a rich-text editor state: switching paragraphs,
 * headings and lists, nesting and un-nesting list items, placing the caret at the start, and
 * estimating a section's height. The type commands reduce the selection to its outermost
 * formattable nodes, build replacements and swap them in with one transaction. Indent and outdent
 * first run their can-check, then move a run of siblings to a new path with the selection shifted
 * along. Type changes and indentation do nothing while the selection is in a table. The queries
 * read node kinds rather than whole nodes, because they can run at each caret move.
 */
#include "app/services/meeting/minutes/meeting_minutes_block_commands.h"

#include "app/models/rich_text/rich_text_block_types.h"
#include "app/models/rich_text/rich_text_editor_state.h"
#include "app/services/meeting/minutes/meeting_minutes_table_commands.h"

#include <algorithm>
#include <cmath>
#include <functional>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

// The formattable nodes in the selection, and among them those with no
// ancestor in the list.
QList<std::pair<RichTextPath, RichTextNode>> selectedRoots(const RichTextEditorState &state)
{
    const std::optional<RichTextSelection> selection = state.selection();
    if (!selection)
        return {};
    QList<std::pair<RichTextPath, RichTextNode>> formattable;
    for (const auto &entry : state.nodesInSelection(*selection)) {
        if (richTextIsFormattableType(entry.second.type))
            formattable.append(entry);
    }
    QList<std::pair<RichTextPath, RichTextNode>> roots;
    for (const auto &entry : formattable) {
        // An entry is compared with itself here too, so this needs richTextIsAncestor to be false
        // for equal paths. With {1}, {1,0} and {2} selected, {1,0} is dropped because the
        // replacement of {1} already carries it; treating it as a root as well would process it
        // twice.
        const bool nested = std::any_of(formattable.begin(), formattable.end(), [&](const auto &other) {
            return richTextIsAncestor(other.first, entry.first);
        });
        if (!nested)
            roots.append(entry);
    }
    return roots;
}

// Builds a fresh node instead of editing a copy, so list-specific attributes and children do not
// leak into the result. The text delta and the three attributes named below are what survives; the
// caller has to place the children itself, as flattenInto does.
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
    // The parent goes out before its children, which gives document order. A list item A holding
    // item B and an image becomes A, B, image as three siblings. A child that is not formattable
    // keeps its whole subtree, and nothing inside it is converted.
    out.append(asHeadingOrBody(node, level));
    for (const RichTextNode &child : node.children) {
        if (richTextIsFormattableType(child.type))
            flattenInto(child, level, out);
        else
            out.append(child);
    }
}

// Changes the type through the nested formattable descendants but keeps attributes, text and
// nesting, unlike flattenInto. Recursion stops at a child that is not formattable, so whatever
// lies below such a child keeps its type.
RichTextNode preserveAs(const RichTextNode &node, const QString &type)
{
    RichTextNode out = node;
    out.type = type;
    for (RichTextNode &child : out.children) {
        if (richTextIsFormattableType(child.type))
            child = preserveAs(child, type);
    }
    return out;
}

// Swaps each root for the nodes that `replace` returns, all in one transaction. The roots must be
// in document order and must not contain one another, or the paths used below would no longer fit.
void formatRoots(RichTextEditorState &state, const QList<std::pair<RichTextPath, RichTextNode>> &roots,
                 const std::function<QList<RichTextNode>(const RichTextNode &)> &replace)
{
    RichTextTransaction transaction;
    // Goes from last to first: replacing one node by several shifts the siblings after it, while
    // the paths of roots still to be handled stay valid.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
        const QList<RichTextNode> replacements = replace(it->second);
        RichTextPath after = it->first;
        if (!replacements.isEmpty()) {
            transaction.insertNodes(it->first, replacements);
            // The insertion pushed the old node back by the number of new ones. With three
            // replacements for {2}, they sit at {2}, {3} and {4}, and the old node is deleted at
            // {5}.
            after.last() += int(replacements.size());
        }
        transaction.deleteNode(after);
    }
    // The selection is carried over with the same paths and offsets; it is not recomputed for
    // nodes that flattening has moved.
    transaction.selectionAfter = state.selection();
    state.apply(transaction);
}

void toggleBlockType(RichTextEditorState &state, std::optional<int> level)
{
    const auto roots = selectedRoots(state);
    if (roots.isEmpty())
        return;
    // The first root decides for the whole selection. If it is already a heading of the requested
    // level, all roots become body text; otherwise all take that level, including mixed ones. A
    // heading without a level attribute counts as level 1.
    const RichTextNode &first = roots.first().second;
    const bool toBody
        = !level || (first.type == RichTextNodeType::heading && first.intAttribute(u"level"_s, 1) == *level);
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
    // Same toggle rule as for headings: when the first root already has this list type, the roots
    // turn into paragraphs, otherwise into the list type.
    const QString target = roots.first().second.type == type ? RichTextNodeType::paragraph : type;
    formatRoots(state, roots, [&](const RichTextNode &node) { return QList<RichTextNode> {preserveAs(node, target)}; });
}

// The selected nodes, in document order.
QList<std::pair<RichTextPath, RichTextNode>> selectedNodes(const RichTextEditorState &state)
{
    const std::optional<RichTextSelection> selection = state.selection();
    return selection ? state.nodesInSelection(*selection) : QList<std::pair<RichTextPath, RichTextNode>>();
}

// The selected nodes' paths and kinds, in document order, read without their
// text or children: what the toolbar asks at each move of the caret, which a
// long paragraph would otherwise copy out whole.
QList<std::pair<RichTextPath, RichTextNode>> selectedNodeKinds(const RichTextEditorState &state)
{
    const std::optional<RichTextSelection> selection = state.selection();
    if (!selection)
        return {};
    // The walk below compares paths against a start and an end, so a selection made backwards has
    // to be put in order first.
    const RichTextSelection range = selection->normalized();
    if (range.start.path.isEmpty() || range.end.path.isEmpty())
        return selectedNodes(state);
    const RichTextDocument &document = state.document();
    QList<std::pair<RichTextPath, RichTextNode>> out;
    const std::function<void(const RichTextPath &)> walk = [&](const RichTextPath &path) {
        // Ancestors of the start node come before it in path order: they are walked to reach it
        // but not listed. For a selection from {1,2} to {2}, {1} is entered and skipped, and the
        // result begins with {1,2}.
        if (richTextComparePaths(path, range.start.path) >= 0) {
            RichTextNode kind;
            kind.type = document.nodeTypeAt(path);
            out.append({path, kind});
        }
        const int children = document.childCount(path);
        for (int i = 0; i < children; ++i) {
            const RichTextPath child = RichTextPath(path) << i;
            // Siblings are visited in ascending order, so once one lies past the end, the rest do
            // too.
            if (richTextComparePaths(child, range.end.path) > 0)
                return;
            // A subtree that ends before the start holds nothing selected.
            if (richTextComparePaths(child, range.start.path) < 0 && !richTextIsAncestor(child, range.start.path))
                continue;
            walk(child);
        }
    };
    // The top-level range is clamped to the nodes that exist, so a selection path reaching past
    // the document yields fewer entries rather than a lookup of a missing node.
    const int last = std::min(range.end.path.first(), document.childCount({}) - 1);
    for (int i = std::max(0, range.start.path.first()); i <= last; ++i)
        walk({i});
    return out;
}

// The selected nodes at the depth of `path` under the same parent, as a run of siblings.
QList<std::pair<RichTextPath, RichTextNode>> siblingsAtDepth(const QList<std::pair<RichTextPath, RichTextNode>> &nodes,
                                                             const RichTextPath &path)
{
    QList<std::pair<RichTextPath, RichTextNode>> out;
    for (const auto &entry : nodes) {
        // For {1,2}, {1,3} qualifies; {1,2,0} does not, since it travels inside its parent, and
        // {2,0} has another parent.
        if (entry.first.size() == path.size() && entry.first.first(path.size() - 1) == path.first(path.size() - 1))
            out.append(entry);
    }
    return out;
}

bool allAtDepthAre(const QList<std::pair<RichTextPath, RichTextNode>> &nodes, qsizetype depth,
                   bool RichTextBlockType::*flag)
{
    // Nodes at other depths pass unchecked, so the answer is also true when no node has the given
    // depth.
    return std::all_of(nodes.begin(), nodes.end(), [&](const auto &entry) {
        return entry.first.size() != depth || richTextBlockIs(entry.second.type, flag);
    });
}

// The editor's own indent: the first selected node has a previous sibling
// of an indentable kind, and every selected node at that depth is one.
bool editorCanIndent(const RichTextEditorState &state)
{
    const auto nodes = selectedNodeKinds(state);
    // The first child of a parent has no previous sibling to move under, and the decrement below
    // would give index -1.
    if (nodes.isEmpty() || nodes.first().first.last() == 0)
        return false;
    RichTextPath previous = nodes.first().first;
    --previous.last();
    return richTextBlockIs(state.document().nodeTypeAt(previous), &RichTextBlockType::indentable)
        && allAtDepthAre(nodes, previous.size(), &RichTextBlockType::indentable);
}

bool editorCanOutdent(const RichTextEditorState &state)
{
    const auto nodes = selectedNodeKinds(state);
    // A path of one element is a top-level node, which has no parent to leave.
    if (nodes.isEmpty() || nodes.first().first.size() < 2)
        return false;
    const RichTextPath parent = nodes.first().first.first(nodes.first().first.size() - 1);
    const bool anyTopLevel
        = std::any_of(nodes.begin(), nodes.end(), [](const auto &entry) { return entry.first.size() == 1; });
    return richTextBlockIs(state.document().nodeTypeAt(parent), &RichTextBlockType::indentable) && !anyTopLevel
        && allAtDepthAre(nodes, parent.size() + 1, &RichTextBlockType::indentable);
}

// Moves a caret position that lies in a moved node along with it.
RichTextPosition movedPosition(const RichTextPosition &position, const RichTextPath &from, int count,
                               const RichTextPath &to)
{
    const qsizetype depth = from.size();
    if (position.path.size() < depth || position.path.first(depth - 1) != from.first(depth - 1))
        return position;
    // Example: two nodes move from {3} to {2,1}. A caret in {4,0} has index 4, one past the first
    // moved node, so it ends up in {2,2,0} with its offset unchanged.
    const int index = position.path[depth - 1];
    if (index < from.last() || index >= from.last() + count)
        return position;
    RichTextPath path = to;
    path.last() += index - from.last();
    path.append(position.path.mid(depth));
    return {path, position.offset};
}

// Expects a non-empty run of consecutive siblings, because it deletes by first path and count. The
// insertion follows the deletion, so `target` must be a path that the deletion does not shift:
// both callers pass one that lies before the run or directly after its parent.
void moveSelected(RichTextEditorState &state, const QList<std::pair<RichTextPath, RichTextNode>> &run,
                  const RichTextPath &target)
{
    RichTextTransaction transaction;
    QList<RichTextNode> nodes;
    for (const auto &entry : run)
        nodes.append(entry.second);
    const RichTextPath from = run.first().first;
    transaction.deleteNodes(from, int(nodes.size()));
    transaction.insertNodes(target, nodes);
    if (const std::optional<RichTextSelection> selection = state.selection()) {
        transaction.selectionAfter
            = RichTextSelection {movedPosition(selection->start, from, int(nodes.size()), target),
                                 movedPosition(selection->end, from, int(nodes.size()), target), selection->type};
    }
    state.apply(transaction);
}

} // namespace

void MeetingMinutesBlockCommands::setHeadingLevel(RichTextEditorState &state, int level)
{
    if (!MeetingMinutesTableCommands::isInTable(state))
        toggleBlockType(state, level);
}

void MeetingMinutesBlockCommands::setBody(RichTextEditorState &state)
{
    if (!MeetingMinutesTableCommands::isInTable(state))
        toggleBlockType(state, std::nullopt);
}

void MeetingMinutesBlockCommands::setBulletList(RichTextEditorState &state)
{
    if (!MeetingMinutesTableCommands::isInTable(state))
        toggleListType(state, RichTextNodeType::bulletedList);
}

void MeetingMinutesBlockCommands::setOrderedList(RichTextEditorState &state)
{
    if (!MeetingMinutesTableCommands::isInTable(state))
        toggleListType(state, RichTextNodeType::numberedList);
}

bool MeetingMinutesBlockCommands::canIndent(const RichTextEditorState &state)
{
    // editorCanIndent also guarantees a selected node with a previous sibling, which the unchecked
    // first() and decrement below depend on. The remaining test narrows the indentable kinds to
    // nestable lists.
    if (MeetingMinutesTableCommands::isInTable(state) || !editorCanIndent(state))
        return false;
    const auto nodes = selectedNodeKinds(state);
    RichTextPath previous = nodes.first().first;
    --previous.last();
    return richTextBlockIs(state.document().nodeTypeAt(previous), &RichTextBlockType::nestableList)
        && allAtDepthAre(nodes, previous.size(), &RichTextBlockType::nestableList);
}

bool MeetingMinutesBlockCommands::canOutdent(const RichTextEditorState &state)
{
    // editorCanOutdent has ensured that the first path has at least two elements, so a parent path
    // exists here.
    if (MeetingMinutesTableCommands::isInTable(state) || !editorCanOutdent(state))
        return false;
    const auto nodes = selectedNodeKinds(state);
    const RichTextPath parent = nodes.first().first.first(nodes.first().first.size() - 1);
    return richTextBlockIs(state.document().nodeTypeAt(parent), &RichTextBlockType::nestableList)
        && allAtDepthAre(nodes, parent.size() + 1, &RichTextBlockType::nestableList);
}

void MeetingMinutesBlockCommands::indent(RichTextEditorState &state)
{
    if (!canIndent(state))
        return;
    const auto nodes = selectedNodes(state);
    const auto run = siblingsAtDepth(nodes, nodes.first().first);
    RichTextPath previous = run.first().first;
    --previous.last();
    RichTextPath target = previous;
    // Appends after the previous sibling's existing children. If the run starts at {2} and {1} has
    // three children, the target is {1,3}.
    target.append(state.document().childCount(previous));
    moveSelected(state, run, target);
}

void MeetingMinutesBlockCommands::outdent(RichTextEditorState &state)
{
    if (!canOutdent(state))
        return;
    const auto nodes = selectedNodes(state);
    const auto run = siblingsAtDepth(nodes, nodes.first().first);
    // The run lands right after its former parent: from {1,2} it goes to {2}. Unselected siblings
    // after it stay under the old parent.
    RichTextPath target = run.first().first.first(run.first().first.size() - 1);
    ++target.last();
    moveSelected(state, run, target);
}
MeetingMinutesEditorLineStyle MeetingMinutesBlockCommands::detectLineStyle(const RichTextEditorState &state)
{
    using Style = MeetingMinutesEditorLineStyle;
    const std::optional<RichTextSelection> selection = state.selection();
    if (!selection)
        return Style::body;
    if (selection->start.path.isEmpty())
        return Style::body;
    // The kind and attributes alone: the caret's node may be a long paragraph.
    const QString type = state.document().nodeTypeAt(selection->start.path);
    if (type == RichTextNodeType::heading) {
        // A scratch node that holds just the attributes, so intAttribute can apply its default of
        // 1 without copying the text.
        RichTextNode heading;
        heading.attributes = state.document().attributesAt(selection->start.path).value_or(QVariantMap());
        const int level = heading.intAttribute(u"level"_s, 1);
        // Level 3 gives heading1 + 2, which relies on the six heading styles being consecutive
        // enumerators. Levels outside 1 to 6 are reported as body.
        return level >= 1 && level <= 6 ? Style(int(Style::heading1) + level - 1) : Style::body;
    }
    if (type == RichTextNodeType::bulletedList)
        return Style::bulletList;
    if (type == RichTextNodeType::numberedList)
        return Style::orderedList;
    return Style::body;
}

// List items are reported as body, so a paragraph menu shows a heading level or body and never a
// list style.
MeetingMinutesEditorLineStyle MeetingMinutesBlockCommands::detectParagraphStyleForMenu(const RichTextEditorState &state)
{
    const MeetingMinutesEditorLineStyle style = detectLineStyle(state);
    return style == MeetingMinutesEditorLineStyle::bulletList || style == MeetingMinutesEditorLineStyle::orderedList
        ? MeetingMinutesEditorLineStyle::body
        : style;
}

QList<RichTextCommandShortcut> MeetingMinutesBlockCommands::markdownListIndentCommands()
{
    return {
        {u"indent"_s,
         {QKeySequence(Qt::Key_Tab)},
         [](RichTextEditorState &state) {
             if (canIndent(state))
                 indent(state);
             // The result is true even if nothing was indented, so it does not tell the caller
             // whether the document changed.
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

void MeetingMinutesBlockCommands::focusAtDocumentStart(RichTextEditorState &state)
{
    RichTextPath start {0};
    if (state.document().childCount({}) > 0 && state.document().nodeTypeAt({0}) == RichTextNodeType::table) {
        const std::optional<RichTextNode> table = state.document().nodeAt({0});
        const RichTextNode *cell = table ? table->tableCellAt(0, 0) : nullptr;
        // The cell's child index is found by pointer subtraction, so `cell` must point into the
        // children of `table`, and `table` must stay alive and unmodified until here.
        if (cell && !cell->children.isEmpty())
            start = {0, int(cell - table->children.constData()), 0};
    }
    state.setSelection(RichTextSelection::collapsed(start, 0), RichTextSelectionReason::uiEvent);
}

namespace {

constexpr qreal kEstimateLine = 28;
constexpr qreal kTableBorderWidth = 1;
constexpr qreal kTableRowHeight = 36;
// The space inlineTight of the built-in light foundation.
constexpr qreal kEstimateInlineTight = 4;

// Returns a height in units of kEstimateLine. A table with two default rows measures 1 + 2 * (36 +
// 1) = 75, which with the fixed extras gives about 5.07 units.
qreal estimateBlockUnits(const RichTextNode &node, qreal contentWidth)
{
    if (node.type == RichTextNodeType::table) {
        qreal height = kTableBorderWidth;
        const int rows = node.intAttribute(u"rowsLen"_s, 0);
        for (int row = 0; row < rows; ++row) {
            const RichTextNode *cell = node.tableCellAt(0, row);
            bool isNumber = false;
            const double given = cell ? cell->layout.value(u"height"_s).toDouble(&isNumber) : 0;
            // A missing or non-numeric height falls back to the default row height, and a smaller
            // stored one is raised to it.
            height += std::max(isNumber ? given : kTableRowHeight, kTableRowHeight) + kTableBorderWidth;
        }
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
    // List items count as one line whatever their text length, and neither they nor paragraphs add
    // anything for nested children.
    if (node.type == RichTextNodeType::bulletedList || node.type == RichTextNodeType::numberedList || text.isEmpty())
        return 1.15;
    // At width 700 a line holds 50 characters, so 120 characters without a break take 3 lines and
    // 1.15 * (1 + 3) = 4.6 units. The minimum of 24 also keeps the divisor above zero for very
    // small widths.
    const qreal perLine = std::max(std::floor(contentWidth / 14), 24.0);
    qreal lines = 0;
    for (const QStringView line : QStringView(text).split(u'\n'))
        lines += line.isEmpty() ? 1 : std::ceil(qreal(line.size()) / perLine);
    return 1.15 * (1 + lines);
}

} // namespace

qreal MeetingMinutesBlockCommands::estimateSectionHeight(const RichTextEditorState &state, qreal contentWidth)
{
    const RichTextNode root = state.document().root();
    if (root.children.isEmpty())
        return 120;
    qreal units = 0;
    for (const RichTextNode &node : root.children)
        units += estimateBlockUnits(node, contentWidth);
    // A level 1 heading plus a 4.6-unit paragraph gives 28 * 6.35 + 8 = 185.8. Short content is
    // raised to 120, the same height an empty document gets.
    return std::max(120.0, kEstimateLine * units + 8);
}

bool MeetingMinutesBlockCommands::canUndo(RichTextEditorState &state)
{
    return state.undoManager().canUndo();
}

bool MeetingMinutesBlockCommands::canRedo(RichTextEditorState &state)
{
    return state.undoManager().canRedo();
}

} // namespace nolk
