#include "app/models/rich_text/rich_text_commands.h"

#include "app/models/rich_text/rich_text_block_types.h"
#include "app/models/rich_text/rich_text_editor_state.h"

#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

using Document = RichTextDocument;

bool isListItem(const QString &type)
{
    const RichTextBlockType *row = richTextBlockType(type);
    return row && row->listItem;
}

// Whether a caret types in blocks of the type (not a divider or an image; the table is asked apart).
bool holdsText(const QString &type)
{
    const RichTextBlockType *row = richTextBlockType(type);
    return !row || row->holdsText || !row->textBlock;
}

// The table cell a path lies in (its first two indexes), or an empty path.
RichTextPath cellOf(const Document &document, const RichTextPath &path)
{
    if (path.size() >= 3 && document.nodeTypeAt(path.first(1)) == RichTextNodeType::table)
        return path.first(2);
    return {};
}

RichTextPath parentOf(const RichTextPath &path)
{
    return path.first(path.size() - 1);
}

RichTextPath sibling(RichTextPath path, int delta)
{
    path.last() += delta;
    return path;
}

// The node before `path` in document order within its container.
std::optional<RichTextPath> previousInOrder(const Document &document, const RichTextPath &path)
{
    if (path.last() == 0) {
        const RichTextPath parent = parentOf(path);
        if (parent.isEmpty() || document.nodeTypeAt(parent) == RichTextNodeType::tableCell)
            return std::nullopt;
        return parent;
    }
    RichTextPath at = sibling(path, -1);
    while (document.nodeTypeAt(at) != RichTextNodeType::table && document.childCount(at) > 0)
        at.append(document.childCount(at) - 1);
    return at;
}

// The node after `path` in document order within its container.
std::optional<RichTextPath> nextInOrder(const Document &document, const RichTextPath &path)
{
    if (document.nodeTypeAt(path) != RichTextNodeType::table && document.childCount(path) > 0)
        return RichTextPath(path) << 0;
    for (RichTextPath at = path; !at.isEmpty(); at = parentOf(at)) {
        const RichTextPath parent = parentOf(at);
        if (at.last() + 1 < document.childCount(parent))
            return sibling(at, 1);
        if (parent.isEmpty() || document.nodeTypeAt(parent) == RichTextNodeType::tableCell)
            return std::nullopt;
    }
    return std::nullopt;
}

// Empties each cell of the rectangle as Qt removes a cell selection: the
// table keeps its shape and each cell its first block, without text; the
// caret goes to the rectangle's first cell.
RichTextPosition deleteCells(const Document &document, const RichTextCellRectangle &rectangle,
                             RichTextTransaction &transaction)
{
    for (int row = rectangle.top; row <= rectangle.bottom; ++row) {
        for (int column = rectangle.left; column <= rectangle.right; ++column) {
            const RichTextPath cell = rectangle.cellAt(row, column);
            const int blocks = document.childCount(cell);
            if (blocks > 1)
                transaction.deleteNodes(RichTextPath(cell) << 1, blocks - 1);
            if (blocks < 1)
                continue;
            const RichTextPath first = RichTextPath(cell) << 0;
            if (const int children = document.childCount(first); children > 0)
                transaction.deleteNodes(RichTextPath(first) << 0, children);
            if (const int length = document.textLength(first); length > 0)
                transaction.deleteText(first, 0, length);
        }
    }
    return {rectangle.cellAt(rectangle.top, rectangle.left) << 0, 0};
}

RichTextDelta deltaOf(const Document &document, const RichTextPath &path)
{
    const std::optional<RichTextNode> node = document.nodeAt(path);
    return node ? node->delta : RichTextDelta();
}

// The caret, after the selection is deleted into `transaction`.
RichTextPosition caretAfterDeleting(const RichTextEditorState &state, RichTextTransaction &transaction)
{
    const RichTextSelection selection = state.selection()->normalized();
    if (selection.isCollapsed())
        return selection.start;
    return RichTextCommands::deleteSelection(state, selection, transaction);
}

void applyAt(RichTextEditorState &state, RichTextTransaction &transaction, const RichTextPosition &caret)
{
    transaction.selectionAfter = RichTextSelection {caret, caret};
    state.apply(transaction);
}

// Moves the children of the node at `path` to follow it, then deletes it.
void dissolveNode(const Document &document, const RichTextPath &path, RichTextTransaction &transaction)
{
    const std::optional<RichTextNode> node = document.nodeAt(path);
    if (node && !node->children.isEmpty())
        transaction.insertNodes(sibling(path, 1), node->children);
    transaction.deleteNode(path);
}

// The offset one grapheme before or after `offset` in the text node at `path`.
int graphemeStep(const Document &document, const RichTextPath &path, int offset, bool forward)
{
    const int position = document.documentPosition({path, offset});
    QTextCursor cursor(document.textDocument());
    cursor.setPosition(position);
    const QTextBlock from = cursor.block();
    const auto move = forward ? QTextCursor::NextCharacter : QTextCursor::PreviousCharacter;
    cursor.movePosition(move);
    // The cut between a long paragraph's pieces is no character: the step goes on over the one beyond it.
    const bool overCut = cursor.block() != from && Document::isContinuation(forward ? cursor.block() : from);
    if (overCut)
        cursor.movePosition(move);
    return offset + (cursor.position() - position) + (overCut ? (forward ? -1 : 1) : 0);
}

RichTextNode asParagraph(const RichTextNode &node)
{
    RichTextNode paragraph = node;
    paragraph.type = RichTextNodeType::paragraph;
    paragraph.attributes.remove(u"number"_s);
    paragraph.attributes.remove(u"checked"_s);
    paragraph.attributes.remove(u"level"_s);
    return paragraph;
}

// The block that continues the one at a split: the same kind of list item, else a paragraph.
RichTextNode continuationOf(const RichTextNode &node, const RichTextDelta &delta)
{
    RichTextNode next;
    next.delta = delta;
    if (isListItem(node.type)) {
        next.type = node.type;
        if (node.type == RichTextNodeType::numberedList)
            next.attributes.insert(u"number"_s, node.intAttribute(u"number"_s, 1) + 1);
        if (node.type == RichTextNodeType::todoList)
            next.attributes.insert(u"checked"_s, false);
    } else {
        next.type = RichTextNodeType::paragraph;
    }
    return next;
}

// The caret of a collapsed selection; a wider one is deleted instead.
std::optional<RichTextPosition> caretOrDeleteSelection(RichTextEditorState &state)
{
    if (!state.selection())
        return std::nullopt;
    if (!state.selection()->isCollapsed()) {
        RichTextCommands::deleteSelectedText(state);
        return std::nullopt;
    }
    return state.selection()->start;
}

} // namespace

RichTextPosition RichTextCommands::deleteSelection(const RichTextEditorState &state, const RichTextSelection &selection,
                                                   RichTextTransaction &transaction)
{
    const Document &document = state.document();
    const RichTextSelection range = selection.normalized();
    const RichTextPosition &a = range.start;
    const RichTextPosition &b = range.end;
    if (range.isCollapsed())
        return a;
    const int aLength = std::max(0, document.textLength(a.path));
    if (a.path == b.path) {
        transaction.deleteText(a.path, a.offset, b.offset - a.offset);
        return a;
    }
    if (const std::optional<RichTextCellRectangle> cells = richTextCellRectangle(document, range))
        return deleteCells(document, *cells, transaction);
    if (cellOf(document, a.path) != cellOf(document, b.path)) {
        // Across a table's edge: only the text of the two ends goes.
        if (b.offset > 0)
            transaction.deleteText(b.path, 0, b.offset);
        if (aLength > a.offset)
            transaction.deleteText(a.path, a.offset, aLength - a.offset);
        return a;
    }
    const RichTextDelta tail = richTextSlice(deltaOf(document, b.path), b.offset, document.textLength(b.path));
    // The end's block goes; its children stay where it was.
    dissolveNode(document, b.path, transaction);
    QList<RichTextPath> roots;
    for (const auto &[path, node] : state.nodesInSelection(range)) {
        if (path == a.path || path == b.path)
            continue;
        if (richTextIsAncestor(path, b.path)) {
            // A block holding the end keeps its children; its own text was selected.
            transaction.deleteText(path, 0, int(richTextLength(node.delta)));
            continue;
        }
        const RichTextPath &inside = path;
        const bool nested = std::any_of(roots.begin(), roots.end(),
                                        [&](const RichTextPath &root) { return richTextIsAncestor(root, inside); });
        if (!nested)
            roots.append(path);
    }
    for (auto it = roots.rbegin(); it != roots.rend(); ++it)
        transaction.deleteNode(*it);
    if (aLength > a.offset)
        transaction.deleteText(a.path, a.offset, aLength - a.offset);
    if (!tail.isEmpty())
        transaction.insertDelta(a.path, a.offset, tail);
    return a;
}

void RichTextCommands::insertText(RichTextEditorState &state, const QString &text)
{
    if (!state.selection() || text.isEmpty())
        return;
    if (text.contains(u'\n')) {
        QList<RichTextNode> paragraphs;
        for (const QString &line : text.split(u'\n'))
            paragraphs.append(RichTextNode::textBlock(RichTextNodeType::paragraph, line));
        pasteNodes(state, paragraphs);
        return;
    }
    RichTextTransaction transaction;
    const RichTextPosition caret = caretAfterDeleting(state, transaction);
    // Typing continues the formatting of the text before the caret.
    const RichTextDelta before
        = caret.offset > 0 ? state.document().textSlice(caret.path, caret.offset - 1, 1) : RichTextDelta();
    transaction.insertText(caret.path, caret.offset, text, before.isEmpty() ? QVariantMap() : before.last().attributes);
    applyAt(state, transaction, {caret.path, caret.offset + int(text.size())});
}

void RichTextCommands::insertSoftBreak(RichTextEditorState &state)
{
    if (!state.selection())
        return;
    RichTextTransaction transaction;
    const RichTextPosition caret = caretAfterDeleting(state, transaction);
    transaction.insertText(caret.path, caret.offset, u"\n"_s);
    applyAt(state, transaction, {caret.path, caret.offset + 1});
}

namespace {

// Enter inside a long paragraph: the text after the caret becomes the next
// node where it stands, none of it written again (a line of a megabyte
// would be rewritten by the half). False where the general way applies.
bool splitInPlace(RichTextEditorState &state)
{
    const RichTextSelection selection = *state.selection();
    const Document &document = state.document();
    const RichTextPosition caret = selection.start;
    if (!selection.isCollapsed() || caret.offset <= 0 || caret.offset >= document.textLength(caret.path))
        return false;
    RichTextNode node;
    node.type = document.nodeTypeAt(caret.path);
    node.attributes = document.attributesAt(caret.path).value_or(QVariantMap());
    if (node.type == RichTextNodeType::code)
        return false;
    const RichTextNode next = continuationOf(node, {});
    if (!document.canSplitInPlace(caret.path, next))
        return false;
    RichTextTransaction transaction;
    transaction.splitNode(caret.path, caret.offset, next);
    applyAt(state, transaction, {sibling(caret.path, 1), 0});
    return true;
}

// Backspace at the start of a paragraph after a long one (or of a long one):
// it joins the one before where it stands. False where the general way applies.
bool joinInPlace(RichTextEditorState &state, const RichTextPosition &caret)
{
    const Document &document = state.document();
    if (caret.offset != 0 || caret.path.isEmpty() || caret.path.last() == 0
        || document.nodeTypeAt(caret.path) != RichTextNodeType::paragraph)
        return false;
    const RichTextPath previous = sibling(caret.path, -1);
    if (!holdsText(document.nodeTypeAt(previous)) || !document.canJoinInPlace(previous))
        return false;
    const int previousLength = document.textLength(previous);
    RichTextTransaction transaction;
    transaction.joinNodes(previous);
    applyAt(state, transaction, {previous, previousLength});
    return true;
}

} // namespace

void RichTextCommands::insertNewline(RichTextEditorState &state)
{
    if (!state.selection())
        return;
    if (splitInPlace(state))
        return;
    const Document &document = state.document();
    const RichTextPath path = state.selection()->normalized().start.path;
    const std::optional<RichTextNode> node = document.nodeAt(path);
    if (!node)
        return;
    if (node->type == RichTextNodeType::code) {
        insertSoftBreak(state);
        return;
    }
    RichTextTransaction transaction;
    if (richTextCellRectangle(document, state.selection()->normalized())) {
        // The cells emptied, and a block after the caret's in the first one.
        const RichTextPosition caret = caretAfterDeleting(state, transaction);
        if (const std::optional<RichTextNode> first = document.nodeAt(caret.path)) {
            transaction.insertNode(sibling(caret.path, 1), continuationOf(*first, {}));
            applyAt(state, transaction, {sibling(caret.path, 1), 0});
        } else {
            applyAt(state, transaction, caret);
        }
        return;
    }
    const RichTextPosition caret = caretAfterDeleting(state, transaction);
    const int length = std::max(0, document.textLength(path));
    if (isListItem(node->type) && length == 0 && state.selection()->isCollapsed()) {
        transaction.insertNode(path, asParagraph(*node));
        transaction.deleteNode(sibling(path, 1));
        applyAt(state, transaction, {path, 0});
        return;
    }
    if (caret.offset == 0 && length > 0 && state.selection()->isCollapsed()) {
        // At a block's start a new empty block goes before it, which keeps its kind and children.
        transaction.insertNode(path, continuationOf(*node, {}));
        applyAt(state, transaction, {sibling(path, 1), 0});
        return;
    }
    // What a deleted selection leaves after the caret is read from the document's
    // current text: the caret's block loses at most the selection's own text.
    const RichTextSelection selection = state.selection()->normalized();
    const int end = selection.start.path == selection.end.path ? selection.end.offset : length;
    RichTextDelta tail = richTextSlice(node->delta, end, length);
    if (selection.start.path != selection.end.path) {
        const RichTextDelta endTail = richTextSlice(deltaOf(document, selection.end.path), selection.end.offset,
                                                    document.textLength(selection.end.path));
        tail = endTail;
    }
    if (!tail.isEmpty())
        transaction.deleteText(caret.path, caret.offset, int(richTextLength(tail)));
    transaction.insertNode(sibling(caret.path, 1), continuationOf(*node, tail));
    applyAt(state, transaction, {sibling(caret.path, 1), 0});
}

void RichTextCommands::deleteBackward(RichTextEditorState &state)
{
    const std::optional<RichTextPosition> collapsed = caretOrDeleteSelection(state);
    if (!collapsed)
        return;
    const RichTextPosition caret = *collapsed;
    const Document &document = state.document();
    RichTextTransaction transaction;
    if (caret.offset > 0) {
        const int from = graphemeStep(document, caret.path, caret.offset, false);
        transaction.deleteText(caret.path, from, caret.offset - from);
        applyAt(state, transaction, {caret.path, from});
        return;
    }
    if (joinInPlace(state, caret))
        return;
    const std::optional<RichTextNode> node = document.nodeAt(caret.path);
    if (!node)
        return;
    if (node->type != RichTextNodeType::paragraph && node->type != RichTextNodeType::code) {
        // A list item, quote or heading first becomes body text.
        transaction.insertNode(caret.path, asParagraph(*node));
        transaction.deleteNode(sibling(caret.path, 1));
        applyAt(state, transaction, caret);
        return;
    }
    const std::optional<RichTextPath> previous = previousInOrder(document, caret.path);
    if (!previous)
        return;
    const QString previousType = document.nodeTypeAt(*previous);
    if (previousType == RichTextNodeType::table)
        return;
    if (!holdsText(previousType)) {
        transaction.deleteNode(*previous);
        RichTextPath moved = caret.path;
        if (moved.size() == previous->size() && parentOf(moved) == parentOf(*previous))
            --moved.last();
        applyAt(state, transaction, {moved, 0});
        return;
    }
    const int previousLength = std::max(0, document.textLength(*previous));
    if (!node->delta.isEmpty())
        transaction.insertDelta(*previous, previousLength, node->delta);
    dissolveNode(document, caret.path, transaction);
    applyAt(state, transaction, {*previous, previousLength});
}

void RichTextCommands::deleteForward(RichTextEditorState &state)
{
    const std::optional<RichTextPosition> collapsed = caretOrDeleteSelection(state);
    if (!collapsed)
        return;
    const RichTextPosition caret = *collapsed;
    const Document &document = state.document();
    const int length = std::max(0, document.textLength(caret.path));
    RichTextTransaction transaction;
    if (caret.offset < length) {
        const int to = graphemeStep(document, caret.path, caret.offset, true);
        transaction.deleteText(caret.path, caret.offset, to - caret.offset);
        applyAt(state, transaction, caret);
        return;
    }
    // The next block joins a long one (or a long one joins) where it stands, as Backspace joins them.
    if (document.canJoinInPlace(caret.path)) {
        transaction.joinNodes(caret.path);
        applyAt(state, transaction, caret);
        return;
    }
    const std::optional<RichTextPath> next = nextInOrder(document, caret.path);
    if (!next)
        return;
    const QString nextType = document.nodeTypeAt(*next);
    if (nextType == RichTextNodeType::table)
        return;
    if (holdsText(nextType)) {
        const RichTextDelta delta = deltaOf(document, *next);
        if (!delta.isEmpty())
            transaction.insertDelta(caret.path, length, delta);
    }
    dissolveNode(document, *next, transaction);
    applyAt(state, transaction, caret);
}

void RichTextCommands::deleteSelectedText(RichTextEditorState &state)
{
    if (!state.selection() || state.selection()->isCollapsed())
        return;
    RichTextTransaction transaction;
    const RichTextPosition caret = deleteSelection(state, *state.selection(), transaction);
    applyAt(state, transaction, caret);
}

void RichTextCommands::pasteNodes(RichTextEditorState &state, const QList<RichTextNode> &nodes)
{
    if (!state.selection() || nodes.isEmpty())
        return;
    const Document &document = state.document();
    RichTextTransaction transaction;
    const RichTextSelection selection = state.selection()->normalized();
    const RichTextPosition caret = caretAfterDeleting(state, transaction);
    const bool inCell = !cellOf(document, caret.path).isEmpty();
    const bool inline_
        = nodes.size() == 1 && richTextIsTextBlockType(nodes.first().type) && nodes.first().children.isEmpty();
    if (inline_ || inCell) {
        // One block's text, or anything pasted into a cell, joins the caret's text.
        RichTextDelta delta;
        for (qsizetype i = 0; i < nodes.size(); ++i) {
            if (i > 0)
                delta.append({u"\n"_s, {}});
            delta.append(nodes[i].delta);
        }
        transaction.insertDelta(caret.path, caret.offset, delta);
        applyAt(state, transaction, {caret.path, caret.offset + int(richTextLength(delta))});
        return;
    }
    const std::optional<RichTextNode> node = document.nodeAt(caret.path);
    const int length = std::max(0, document.textLength(caret.path));
    const RichTextDelta tail = selection.start.path == selection.end.path
        ? richTextSlice(node ? node->delta : RichTextDelta(), selection.end.offset, length)
        : richTextSlice(deltaOf(document, selection.end.path), selection.end.offset,
                        document.textLength(selection.end.path));
    const bool emptyBlock = caret.offset == 0 && tail.isEmpty()
        && (selection.start.path != selection.end.path || length == 0) && node && node->children.isEmpty();
    QList<RichTextNode> blocks = nodes;
    if (!tail.isEmpty()) {
        transaction.deleteText(caret.path, caret.offset, int(richTextLength(tail)));
        blocks.append(RichTextNode {QString(RichTextNodeType::paragraph), {}, tail, {}});
    }
    RichTextPath at = sibling(caret.path, 1);
    if (emptyBlock) {
        // An empty block gives its place to what is pasted.
        transaction.deleteNode(caret.path);
        at = caret.path;
    }
    // Tables go only at the top level: pasting inside nested blocks lands after the top-level block.
    const bool hasTable = std::any_of(blocks.begin(), blocks.end(),
                                      [](const RichTextNode &n) { return n.type == RichTextNodeType::table; });
    if (hasTable && at.size() > 1)
        at = RichTextPath {caret.path.first() + 1};
    transaction.insertNodes(at, blocks);
    RichTextPath last = sibling(at, int(blocks.size()) - 1);
    const RichTextNode &lastBlock = blocks.last();
    const bool endsInText = richTextIsTextBlockType(lastBlock.type) && lastBlock.children.isEmpty();
    applyAt(state, transaction,
            endsInText ? RichTextPosition {last, tail.isEmpty() ? int(richTextLength(lastBlock.delta)) : 0}
                       : RichTextPosition {caret.path, caret.offset});
}

bool RichTextCommands::fillGapAt(RichTextEditorState &state, int documentPosition)
{
    // What is typed into a document still being written waits with the rest of the edits.
    if (state.isLoading())
        return false;
    const std::optional<RichTextPath> path = state.document().gapInsertionPath(documentPosition);
    if (!path)
        return false;
    RichTextTransaction transaction;
    transaction.insertNode(*path, RichTextNode::textBlock(RichTextNodeType::paragraph));
    transaction.selectionAfter = RichTextSelection::collapsed(*path, 0);
    return state.apply(transaction, {.recordUndo = false});
}

} // namespace nolk
