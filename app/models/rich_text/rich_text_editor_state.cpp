/*
 * Changes a rich text document through transactions and keeps the history that undoes them. A
 * transaction gathers operations; apply() runs them in order through applyOperation(), which
 * writes back into an operation what its inverse needs, such as the text or nodes it took out.
 * record() adds the applied operations to the newest undo item until that item is sealed, and
 * undo() and redo() apply a stored item inverted, last operation first. Operations are therefore
 * inverted after they were applied, not before. Selections travel with transactions and history
 * items, and can also be read out as nodes or as a rectangle of table cells.
 */
#include "app/models/rich_text/rich_text_editor_state.h"

#include "runtime/clock/timer.h"
#include "runtime/log/log.h"

#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

constexpr QStringView kRichTextTag = u"RichTextEditor";

// A table of the rectangle of cells a selection covers, cut from its table.
std::optional<RichTextNode> cellRectangle(const RichTextDocument &document, const RichTextSelection &range)
{
    const std::optional<RichTextCellRectangle> rectangle = richTextCellRectangle(document, range);
    if (!rectangle)
        return std::nullopt;
    RichTextNode cells;
    cells.type = RichTextNodeType::table;
    // The copy starts from the source table's own attributes; the two sizes below then replace
    // those of the whole table. Rows 1 to 2 and columns 0 to 2 give a rowsLen of 2 and a colsLen
    // of 3.
    cells.attributes = document.attributesAt(rectangle->table).value_or(QVariantMap());
    cells.attributes.insert(u"rowsLen"_s, rectangle->bottom - rectangle->top + 1);
    cells.attributes.insert(u"colsLen"_s, rectangle->right - rectangle->left + 1);
    for (int row = rectangle->top; row <= rectangle->bottom; ++row) {
        for (int column = rectangle->left; column <= rectangle->right; ++column) {
            // Cells are copied whole, wherever in their text the selection starts or ends.
            std::optional<RichTextNode> cell = document.nodeAt(rectangle->cellAt(row, column));
            if (!cell)
                continue;
            // Positions are counted from the rectangle's corner, so its top left cell becomes row
            // 0, column 0 of the new table.
            cell->attributes.insert(u"rowPosition"_s, row - rectangle->top);
            cell->attributes.insert(u"colPosition"_s, column - rectangle->left);
            cells.children.append(*cell);
        }
    }
    return cells;
}

} // namespace

// Answers a rectangle only when both ends lie in the same top-level table but in different cells.
// The first path element names the table and the second the cell, counted row by row. A selection
// within one cell gets none and is handled as ordinary text.
std::optional<RichTextCellRectangle> richTextCellRectangle(const RichTextDocument &document,
                                                           const RichTextSelection &selection)
{
    const RichTextPath &from = selection.start.path;
    const RichTextPath &to = selection.end.path;
    if (from.size() < 3 || to.size() < 3 || from.first() != to.first() || from.at(1) == to.at(1))
        return std::nullopt;
    RichTextCellRectangle rectangle;
    rectangle.table = from.first(1);
    const std::optional<QVariantMap> attributes = document.attributesAt(rectangle.table);
    if (!attributes || document.nodeTypeAt(rectangle.table) != RichTextNodeType::table)
        return std::nullopt;
    // At least 1, since a missing or zero colsLen would otherwise divide by zero below.
    rectangle.columns = std::max(1, attributes->value(u"colsLen"_s).toInt());
    const int columns = rectangle.columns;
    // Rows and columns are ordered apart from each other, because the earlier cell may stand
    // further right. With 3 columns, cells 2 and 3 are row 0, column 2 and row 1, column 0: the
    // rectangle is rows 0 to 1 and columns 0 to 2, six cells.
    rectangle.top = std::min(from.at(1), to.at(1)) / columns;
    rectangle.bottom = std::max(from.at(1), to.at(1)) / columns;
    rectangle.left = std::min(from.at(1) % columns, to.at(1) % columns);
    rectangle.right = std::max(from.at(1) % columns, to.at(1) % columns);
    return rectangle;
}

// The inverse starts as a copy, so path, offset, axis and the stored nodes or text carry over and
// just the differing fields are set. For deletions, joins and attribute changes it relies on what
// applyOperation() stored: inverted before being applied, a deleteNodes would insert nothing.
RichTextOperation RichTextOperation::inverted() const
{
    RichTextOperation inverse = *this;
    switch (kind) {
    case Kind::insertNodes:
        inverse.kind = Kind::deleteNodes;
        inverse.count = int(nodes.size());
        break;
    case Kind::deleteNodes: inverse.kind = Kind::insertNodes; break;
    case Kind::updateAttributes:
        inverse.attributes = previousAttributes;
        inverse.previousAttributes = attributes;
        // The previous attributes are the complete map, so they must replace rather than merge:
        // when {a: 1} was updated with {b: 2}, merging {a: 1} back would leave b in place.
        inverse.replaceAttributes = true;
        break;
    case Kind::insertText:
        inverse.kind = Kind::deleteText;
        inverse.length = int(richTextLength(delta));
        break;
    case Kind::deleteText: inverse.kind = Kind::insertText; break;
    case Kind::insertTableLine: inverse.kind = Kind::deleteTableLine; break;
    case Kind::deleteTableLine: inverse.kind = Kind::insertTableLine; break;
    case Kind::splitNode: inverse.kind = Kind::joinNodes; break;
    case Kind::joinNodes: inverse.kind = Kind::splitNode; break;
    }
    return inverse;
}

// The node list holds just the node that starts at the cut; applyOperation() reads its first
// entry.
void RichTextTransaction::splitNode(const RichTextPath &path, int offset, const RichTextNode &next)
{
    RichTextOperation operation;
    operation.kind = RichTextOperation::Kind::splitNode;
    operation.path = path;
    operation.offset = offset;
    operation.nodes = {next};
    operations.append(std::move(operation));
}

// The offset and the second node are not known yet: applyOperation() fills them in from the join,
// and the inverse split reads them there.
void RichTextTransaction::joinNodes(const RichTextPath &path)
{
    RichTextOperation operation;
    operation.kind = RichTextOperation::Kind::joinNodes;
    operation.path = path;
    operations.append(std::move(operation));
}

void RichTextTransaction::insertNodes(const RichTextPath &path, const QList<RichTextNode> &nodes)
{
    RichTextOperation operation;
    operation.kind = RichTextOperation::Kind::insertNodes;
    operation.path = path;
    operation.nodes = nodes;
    operations.append(std::move(operation));
}

// Only the count is given here; the removed nodes are stored when the operation is applied, for
// undo to insert again.
void RichTextTransaction::deleteNodes(const RichTextPath &path, int count)
{
    RichTextOperation operation;
    operation.kind = RichTextOperation::Kind::deleteNodes;
    operation.path = path;
    operation.count = count;
    operations.append(std::move(operation));
}

// The attributes are merged into those the node has when the operation is applied. An invalid
// QVariant as a value removes its key.
void RichTextTransaction::updateNode(const RichTextPath &path, const QVariantMap &attributes)
{
    RichTextOperation operation;
    operation.kind = RichTextOperation::Kind::updateAttributes;
    operation.path = path;
    operation.attributes = attributes;
    operations.append(std::move(operation));
}

void RichTextTransaction::insertText(const RichTextPath &path, int offset, const QString &text,
                                     const QVariantMap &attributes)
{
    insertDelta(path, offset, {{text, attributes}});
}

void RichTextTransaction::insertDelta(const RichTextPath &path, int offset, const RichTextDelta &delta)
{
    RichTextOperation operation;
    operation.kind = RichTextOperation::Kind::insertText;
    operation.path = path;
    operation.offset = offset;
    operation.delta = delta;
    operations.append(std::move(operation));
}

void RichTextTransaction::deleteText(const RichTextPath &path, int offset, int length)
{
    RichTextOperation operation;
    operation.kind = RichTextOperation::Kind::deleteText;
    operation.path = path;
    operation.offset = offset;
    operation.length = length;
    operations.append(std::move(operation));
}

// The deletion goes first, so the insertion can use the same offset: replacing 3 characters at 5
// deletes 5 to 8, then inserts at 5. A part with nothing to do adds no operation, and with neither
// the transaction stays as it was.
void RichTextTransaction::replaceText(const RichTextPath &path, int offset, int length, const QString &text,
                                      const QVariantMap &attributes)
{
    if (length > 0)
        deleteText(path, offset, length);
    if (!text.isEmpty())
        insertText(path, offset, text, attributes);
}

// The line's index travels in the operation's offset field, the cells in its nodes.
void RichTextTransaction::insertTableLine(const RichTextPath &path, RichTextTableAxis axis, int index,
                                          const QList<RichTextNode> &cells)
{
    RichTextOperation operation;
    operation.kind = RichTextOperation::Kind::insertTableLine;
    operation.path = path;
    operation.axis = axis;
    operation.offset = index;
    operation.nodes = cells;
    operations.append(std::move(operation));
}

void RichTextTransaction::deleteTableLine(const RichTextPath &path, RichTextTableAxis axis, int index)
{
    RichTextOperation operation;
    operation.kind = RichTextOperation::Kind::deleteTableLine;
    operation.path = path;
    operation.axis = axis;
    operation.offset = index;
    operations.append(std::move(operation));
}

// Operations are undone last first, since each path and offset holds for the document as the
// operations before it left it. The selection to return to is the one from before the transaction.
RichTextTransaction RichTextTransaction::inverted() const
{
    RichTextTransaction inverse;
    for (auto it = operations.rbegin(); it != operations.rend(); ++it)
        inverse.operations.append(it->inverted());
    inverse.selectionAfter = selectionBefore;
    return inverse;
}

// After this, record() starts a new undo item instead of adding to the last one, so later edits
// are undone on their own.
void RichTextUndoManager::seal()
{
    if (!m_undoStack.isEmpty())
        m_undoStack.last()->sealed = true;
}

void RichTextUndoManager::clear()
{
    m_undoStack.clear();
    m_redoStack.clear();
}

RichTextEditorState::RichTextEditorState(const QList<RichTextNode> &nodes, QObject *parent)
    : QObject(parent)
    , m_sealTimer(new Timer(this))
{
    // Done before contentsChange is connected, so that filling the document is not taken for a
    // change made outside a transaction.
    m_document.reset(nodes);
    m_sealTimer->setSingleShot(true);
    m_sealTimer->setInterval(kHistorySealDelay);
    // record() starts this timer after each edit that may still be joined by others; when it runs
    // out, the group is closed.
    connect(m_sealTimer, &Timer::timeout, this, [this] { m_undo.seal(); });
    // A change that is no transaction (a view's own path) leaves the history's
    // paths meaningless: the history goes rather than corrupt the text on undo.
    // A composition redraws its block with as many characters as before, and
    // a view's new layout announces the whole text as added.
    connect(m_document.textDocument(), &QTextDocument::contentsChange, this, [this](int from, int removed, int added) {
        const bool newLayout = from == 0 && removed == 0 && added == m_document.textDocument()->characterCount();
        // apply() holds m_applying while its own edits are announced, so those pass here.
        if (m_applying || removed == added || newLayout)
            return;
        m_document.forgetIndex();
        m_undo.clear();
        Log::warning(kRichTextTag, u"a change outside a transaction; the undo history was cleared"_s);
    });
}

// QObject drops connections in its own destructor, which runs after the members are destroyed.
// Without this, a signal from the dying document could run the constructor's handler on an object
// already half taken apart.
RichTextEditorState::~RichTextEditorState()
{
    // The document goes before this object's connections do.
    disconnect(m_document.textDocument(), nullptr, this, nullptr);
}

void RichTextEditorState::setSelection(const std::optional<RichTextSelection> &selection,
                                       RichTextSelectionReason reason)
{
    // The reason is stored even when the selection stays the same, though no signal follows then.
    // It is set before the signal, so a receiver already reads the new one.
    m_selectionReason = reason;
    if (m_selection == selection)
        return;
    m_selection = selection;
    Q_EMIT selectionChanged();
}

// Answers paths with copies of their nodes, a parent before its children. The copies are whole:
// text outside the selection is cut off in selectedNodes(), not here.
QList<std::pair<RichTextPath, RichTextNode>>
RichTextEditorState::nodesInSelection(const RichTextSelection &selection) const
{
    const RichTextSelection range = selection.normalized();
    QList<std::pair<RichTextPath, RichTextNode>> nodes;
    std::function<void(const RichTextNode &, RichTextPath)> walk = [&](const RichTextNode &node, RichTextPath path) {
        if (richTextComparePaths(path, range.end.path) > 0)
            return;
        // The root has an empty path and is never listed itself.
        if (!path.isEmpty() && richTextComparePaths(path, range.start.path) >= 0)
            nodes.append({path, node});
        for (qsizetype i = 0; i < node.children.size(); ++i) {
            RichTextPath childPath = path;
            childPath.append(int(i));
            // A subtree that ends before the start holds nothing selected.
            if (richTextComparePaths(childPath, range.start.path) < 0
                && !richTextIsAncestor(childPath, range.start.path))
                continue;
            walk(node.children[i], childPath);
        }
    };
    // Only the top-level nodes the range spans can hold what it selects: the
    // rest of the document is not copied out for it.
    if (range.start.path.isEmpty() || range.end.path.isEmpty()) {
        // An end with an empty path names no top-level node to begin or stop at, so the walk
        // starts from the root.
        walk(m_document.root(), {});
        return nodes;
    }
    // Both ends are clamped to the nodes there are: with 10 nodes, an end at 12 stops at 9. An
    // empty document gives -1, and the loop does not run.
    const int last = std::min(range.end.path.first(), m_document.childCount({}) - 1);
    for (int i = std::max(0, range.start.path.first()); i <= last; ++i) {
        if (const std::optional<RichTextNode> node = m_document.nodeAt({i}))
            walk(*node, {i});
    }
    return nodes;
}

// Cells selected across a table come back as one table node. Otherwise each selected node is
// copied unless its parent or another ancestor was taken already, since that copy holds it as a
// child.
QList<RichTextNode> RichTextEditorState::selectedNodes(const RichTextSelection &selection) const
{
    const RichTextSelection range = selection.normalized();
    if (std::optional<RichTextNode> cells = cellRectangle(m_document, range))
        return {*cells};
    QList<RichTextNode> nodes;
    QList<RichTextPath> taken;
    for (const auto &[path, node] : nodesInSelection(range)) {
        // Looking at the last one taken is enough, because the walk lists a node's descendants
        // right after it.
        if (!taken.isEmpty() && richTextIsAncestor(taken.last(), path))
            continue;
        taken.append(path);
        RichTextNode copy = node;
        if (richTextIsTextBlockType(copy.type)) {
            const qsizetype length = richTextLength(copy.delta);
            // Only the nodes at the two ends are trimmed. With both ends in one node, at 3 and 7,
            // the slice starts at 3 and is 4 long; a node in between keeps its whole text.
            const qsizetype from = path == range.start.path ? range.start.offset : 0;
            const qsizetype to = path == range.end.path ? range.end.offset : length;
            copy.delta = richTextSlice(copy.delta, from, std::max<qsizetype>(0, to - from));
        }
        nodes.append(copy);
    }
    return nodes;
}

// Answers whether the document changed, and writes what was removed or replaced into the operation
// itself. apply() keeps the operation afterwards, so undo finds there what it has to put back.
bool RichTextEditorState::applyOperation(RichTextOperation &operation)
{
    using Kind = RichTextOperation::Kind;
    switch (operation.kind) {
    case Kind::insertNodes: return m_document.insertNodes(operation.path, operation.nodes);
    case Kind::deleteNodes:
        operation.nodes = m_document.deleteNodes(operation.path, operation.count);
        return !operation.nodes.isEmpty();
    case Kind::updateAttributes: {
        const std::optional<QVariantMap> current = m_document.attributesAt(operation.path);
        if (!current)
            return false;
        // Merging {b: invalid, c: 3} into {a: 1, b: 2} gives {a: 1, c: 3}. With replaceAttributes
        // set, the start is an empty map and the operation's attributes are all that remains.
        QVariantMap next = operation.replaceAttributes ? QVariantMap() : *current;
        for (auto it = operation.attributes.cbegin(); it != operation.attributes.cend(); ++it) {
            if (it.value().isValid())
                next.insert(it.key(), it.value());
            else
                next.remove(it.key());
        }
        const std::optional<QVariantMap> previous = m_document.setAttributes(operation.path, next);
        if (!previous)
            return false;
        // From here the operation holds the complete maps from before and after and is marked as
        // replacing, so undoing or repeating it does not depend on a merge.
        operation.previousAttributes = *previous;
        operation.attributes = next;
        operation.replaceAttributes = true;
        return true;
    }
    case Kind::insertText: return m_document.insertText(operation.path, operation.offset, operation.delta);
    case Kind::deleteText:
        operation.delta = m_document.deleteText(operation.path, operation.offset, operation.length);
        return !operation.delta.isEmpty();
    case Kind::insertTableLine:
        return m_document.insertTableLine(operation.path, operation.axis, operation.offset, operation.nodes);
    case Kind::deleteTableLine:
        operation.nodes = m_document.deleteTableLine(operation.path, operation.axis, operation.offset);
        return !operation.nodes.isEmpty();
    case Kind::splitNode:
        // first() must not be called on an empty list, so a split without its second node fails
        // here.
        return !operation.nodes.isEmpty()
            && m_document.splitNode(operation.path, operation.offset, operation.nodes.first());
    case Kind::joinNodes: {
        const std::optional<std::pair<RichTextNode, int>> joined = m_document.joinNodes(operation.path);
        if (!joined)
            return false;
        // The split that undoes this needs the joined node's type and attributes and the offset
        // where its text began.
        operation.nodes = {joined->first};
        operation.offset = joined->second;
        return true;
    }
    }
    return false;
}

// While loading, apply() refuses transactions that would enter the history; those that record
// nothing, like a loader's, still go through.
void RichTextEditorState::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged(loading);
}

// The transaction is taken by value because its selectionBefore and its operations are rewritten
// here. An operation that fails is skipped and the ones after it still run; nothing is rolled
// back. The answer is true when at least one was applied.
bool RichTextEditorState::apply(RichTextTransaction transaction, RichTextApplyOptions options, bool withUpdateSelection)
{
    // Refused before any signal is sent, so listeners hear nothing of it.
    if (m_loading && (options.recordUndo || options.recordRedo))
        return false;
    transaction.selectionBefore = m_selection;
    // Listeners see the operations as requested here; the event after the edits carries only those
    // that were applied, with their stored data.
    Q_EMIT transactionEvent(RichTextTransactionTime::before, transaction, options);
    QList<RichTextOperation> applied;
    {
        m_applying = true;
        QTextCursor editBlock(m_document.textDocument());
        editBlock.beginEditBlock();
        for (qsizetype i = 0; i < transaction.operations.size(); ++i) {
            RichTextOperation &operation = transaction.operations[i];
            if (applyOperation(operation))
                applied.append(operation);
            // Qt rescans its frames (the tables) only when an edit block ends:
            // the next operation must find a table this one moved.
            const bool structural = operation.kind != RichTextOperation::Kind::insertText
                && operation.kind != RichTextOperation::Kind::deleteText
                && operation.kind != RichTextOperation::Kind::updateAttributes;
            if (structural && i + 1 < transaction.operations.size()) {
                editBlock.endEditBlock();
                editBlock.beginEditBlock();
            }
        }
        // Qt announces contentsChange as the block ends, so m_applying must still be set here.
        // Cleared a line earlier, the handler would take these edits for outside ones and wipe the
        // history.
        editBlock.endEditBlock();
        m_applying = false;
    }
    transaction.operations = applied;
    if (!applied.isEmpty()) {
        if (options.recordUndo)
            record(transaction);
        // undo() comes this way: what it applied goes straight onto the redo stack, sealed as an
        // item of its own.
        if (options.recordRedo) {
            auto item = std::make_shared<RichTextHistoryItem>();
            item->operations = applied;
            item->selectionBefore = transaction.selectionBefore;
            item->selectionAfter = transaction.selectionAfter;
            item->sealed = true;
            m_undo.m_redoStack.append(item);
        }
    }
    // Set after record(), which falls back to the current selection when the transaction names
    // none, and before the event below, whose receivers then see the new selection.
    if (withUpdateSelection && transaction.selectionAfter)
        setSelection(transaction.selectionAfter, RichTextSelectionReason::transaction);
    Q_EMIT transactionEvent(RichTextTransactionTime::after, transaction, options);
    return !applied.isEmpty();
}

// Edits join the newest undo item until it is sealed: three letters typed before the timer runs
// out become one item of three operations, and one undo removes them all. The item keeps the
// selection from before its first edit and from after its last.
void RichTextEditorState::record(const RichTextTransaction &applied)
{
    // A new edit makes the undone ones unreachable, as their paths no longer fit the document. A
    // redo must keep them, for the next redo.
    if (!m_replayingRedo)
        m_undo.m_redoStack.clear();
    if (m_replayingRedo || m_undo.m_undoStack.isEmpty() || m_undo.m_undoStack.last()->sealed) {
        auto item = std::make_shared<RichTextHistoryItem>();
        item->selectionBefore = applied.selectionBefore;
        m_undo.m_undoStack.append(item);
    }
    RichTextHistoryItem &item = *m_undo.m_undoStack.last();
    item.operations.append(applied.operations);
    item.selectionAfter = applied.selectionAfter ? applied.selectionAfter : m_selection;
    // A redone item is closed at once, so that typing after a redo does not merge into it.
    if (m_replayingRedo)
        item.sealed = true;
    else
        m_sealTimer->start();
}

namespace {

// The caller chooses the selection, because undo() returns to the one before the item and redo()
// to the one after it.
RichTextTransaction inverseOf(const RichTextHistoryItem &item, const std::optional<RichTextSelection> &selectionAfter)
{
    RichTextTransaction transaction;
    for (auto it = item.operations.rbegin(); it != item.operations.rend(); ++it)
        transaction.operations.append(it->inverted());
    transaction.selectionAfter = selectionAfter;
    return transaction;
}

} // namespace

// The item leaves the undo stack and its inverse is applied with recordRedo, so the redo stack
// receives the inverse operations as they ran. redo() inverts those once more to get the edit
// back.
void RichTextEditorState::undo()
{
    if (m_undo.m_undoStack.isEmpty())
        return;
    const std::shared_ptr<RichTextHistoryItem> item = m_undo.m_undoStack.takeLast();
    apply(inverseOf(*item, item->selectionBefore), {.recordUndo = false, .recordRedo = true});
    // apply() stored the selection that undo returns to; redo needs the one that followed the
    // original edit.
    if (!m_undo.m_redoStack.isEmpty())
        m_undo.m_redoStack.last()->selectionAfter = item->selectionAfter;
}

// Takes the item undone last: after undoing B and then A, A comes back first and B stays for the
// next call. The flag makes record() keep the rest of the redo stack and put this item on the undo
// stack by itself.
void RichTextEditorState::redo()
{
    if (m_undo.m_redoStack.isEmpty())
        return;
    const std::shared_ptr<RichTextHistoryItem> item = m_undo.m_redoStack.takeLast();
    m_replayingRedo = true;
    apply(inverseOf(*item, item->selectionAfter), {.recordUndo = true, .recordRedo = false});
    m_replayingRedo = false;
}

} // namespace nolk
