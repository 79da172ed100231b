/*
 * Tracks which table cell, row or column of an editor is picked, and gives Backspace and Delete
 * their behaviour around tables. The caret reaches the controller through syncFromEditor(), while
 * a picked line goes the other way: the controller takes its new state first, emits changed(), and
 * moves the caret on a later event loop turn. A lock held in between keeps that caret move from
 * being read back as a plain cell selection, until closeMenu() or a cleared selection releases it.
 * The delete commands work on the editor state alone and use its block selection to remember that
 * a table was already selected.
 */
#include "app/services/meeting/minutes/meeting_minutes_editor_table_interaction.h"

#include "app/models/rich_text/rich_text_editor_state.h"
#include "app/services/meeting/minutes/meeting_minutes_editor_table_log.h"
#include "app/services/meeting/minutes/meeting_minutes_table_commands.h"

#include <QtCore/QMetaObject>
#include <QtGui/QKeySequence>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

QString indexText(const std::optional<int> &index)
{
    return index ? QString::number(*index) : u"null"_s;
}

// Runs `step` on a later turn of the event loop, after the views were rebuilt
// for the new state, while the editor state still exists.
void afterFrame(QObject *context, RichTextEditorState &state, std::function<void(RichTextEditorState &)> step)
{
    // The queued call is dropped if `context` is destroyed first, and the QPointer covers the
    // editor state going away on its own. A step can therefore capture the controller when the
    // controller is the context.
    QMetaObject::invokeMethod(
        context,
        [editor = QPointer<RichTextEditorState>(&state), step = std::move(step)] {
            if (editor)
                step(*editor);
        },
        Qt::QueuedConnection);
}

bool isTableBlockSelection(const RichTextEditorState &state)
{
    // Only the start path is looked at, which suffices for the block selections made below, whose
    // start and end share one path.
    const std::optional<RichTextSelection> selection = state.selection();
    return selection && selection->type == RichTextSelectionType::block
        && state.document().nodeTypeAt(selection->start.path) == RichTextNodeType::table;
}

} // namespace

MeetingMinutesTableInteractionController::MeetingMinutesTableInteractionController(QObject *parent)
    : QObject(parent)
{
}

bool MeetingMinutesTableInteractionController::isClear() const
{
    return m_activeTableId.isEmpty() && !m_rowIndex && !m_columnIndex && m_mode == Mode::cell && !m_menuOpen;
}

// Returns early when there is nothing to clear, so repeated calls do not emit changed() again.
// Releasing the lock along with the rest lets syncFromEditor() follow the caret again.
void MeetingMinutesTableInteractionController::clearSelection()
{
    if (isClear())
        return;
    m_activeTableId.clear();
    m_rowIndex.reset();
    m_columnIndex.reset();
    m_mode = Mode::cell;
    m_menuOpen = false;
    m_locked = false;
    Q_EMIT changed();
}

void MeetingMinutesTableInteractionController::setEditorHasFocus(bool value)
{
    if (value == m_editorHasFocus)
        return;
    m_editorHasFocus = value;
    // On losing focus the signal comes from clearSelection(), which emits only if something was
    // selected.
    if (value)
        Q_EMIT changed();
    else
        clearSelection();
}

void MeetingMinutesTableInteractionController::reset()
{
    // The flag is set directly instead of through setEditorHasFocus(), which would return early on
    // an editor already without focus and leave the selection in place.
    m_editorHasFocus = false;
    clearSelection();
}

void MeetingMinutesTableInteractionController::syncFromEditor(const RichTextEditorState &state)
{
    // While a handle or its menu is in use, the caret moves that the controller itself causes must
    // not turn a picked row or column back into a cell.
    if (m_locked)
        return;
    const std::optional<MeetingMinutesTableContext> context = MeetingMinutesTableCommands::tableContext(state);
    // A whole table selected as a block is no cell.
    if (!context || isTableBlockSelection(state)) {
        if (!isClear()) {
            MeetingMinutesEditorTableLog::tableInteraction(u"syncFromEditor clear selection"_s);
            clearSelection();
        }
        return;
    }
    if (m_menuOpen && m_mode != Mode::cell)
        return;
    const QString tableId = state.document().tableIdAt(context->tablePath);
    // Caret moves within the same cell, such as those from typing, end here without a changed().
    if (m_activeTableId == tableId && m_rowIndex == context->row && m_columnIndex == context->column
        && m_mode == Mode::cell && !m_menuOpen)
        return;
    m_activeTableId = tableId;
    m_rowIndex = context->row;
    m_columnIndex = context->column;
    m_mode = Mode::cell;
    m_menuOpen = false;
    Q_EMIT changed();
}

// The table id and both indices stay, so the handles return to the cell where the line was picked.
// The lock is part of the early test because beginHandleInteraction() can set it with no menu
// open, and it must still be released then.
void MeetingMinutesTableInteractionController::closeMenu()
{
    if (!m_menuOpen && m_mode == Mode::cell && !m_locked)
        return;
    MeetingMinutesEditorTableLog::tableInteraction(u"closeMenu"_s);
    m_menuOpen = false;
    m_mode = Mode::cell;
    m_locked = false;
    Q_EMIT changed();
}

void MeetingMinutesTableInteractionController::selectRow(RichTextEditorState &state, const QString &tableId, int row)
{
    MeetingMinutesEditorTableLog::tableInteraction(u"selectRow table="_s + tableId + u" row="_s + QString::number(row)
                                                   + u" openMenu=true col="_s + indexText(m_columnIndex));
    // Only the row changes. The column index stays, so picking row 0 with the caret at row 2,
    // column 1 sends the caret to row 0, column 1.
    m_rowIndex = row;
    pickLine(state, tableId, Mode::row);
}

void MeetingMinutesTableInteractionController::selectColumn(RichTextEditorState &state, const QString &tableId,
                                                            int column)
{
    MeetingMinutesEditorTableLog::tableInteraction(u"selectColumn table="_s + tableId + u" col="_s
                                                   + QString::number(column) + u" openMenu=true row="_s
                                                   + indexText(m_rowIndex));
    m_columnIndex = column;
    pickLine(state, tableId, Mode::column);
}

void MeetingMinutesTableInteractionController::pickLine(RichTextEditorState &state, const QString &tableId, Mode mode)
{
    // Set before changed() and before the caret moves: an unlocked syncFromEditor() could see the
    // old caret and overwrite the line just picked.
    m_locked = true;
    m_activeTableId = tableId;
    m_mode = mode;
    m_menuOpen = true;
    Q_EMIT changed();
    focusCellLater(state, tableId);
}

void MeetingMinutesTableInteractionController::focusCellLater(RichTextEditorState &state, const QString &tableId)
{
    // The indices are read when the step runs.
    afterFrame(this, state, [this, tableId](RichTextEditorState &editor) {
        // An index that is unset by the time this runs counts as 0.
        meetingMinutesFocusTableCell(editor, m_columnIndex.value_or(0), m_rowIndex.value_or(0), tableId);
    });
}

// Does nothing unless this table is the active one with both indices set. Mode, menu and lock are
// left alone, so a picked row stays a picked row at its clamped index.
void MeetingMinutesTableInteractionController::reconcileWithTable(RichTextEditorState &state, const QString &tableId)
{
    if (m_activeTableId != tableId || !m_rowIndex || !m_columnIndex)
        return;
    const std::optional<RichTextPath> path = state.document().tablePath(tableId);
    const QVariantMap attributes = path ? state.document().attributesAt(*path).value_or(QVariantMap()) : QVariantMap();
    const int rows = attributes.value(u"rowsLen"_s).toInt();
    const int columns = attributes.value(u"colsLen"_s).toInt();
    // Tests the sizes as well as the path, since std::clamp below needs at least one row and one
    // column. A missing table has empty attributes, which read as 0 rows.
    if (!path || rows <= 0 || columns <= 0) {
        clearSelection();
        return;
    }
    // With the last of 4 rows picked and one row deleted, index 3 becomes 2.
    const int row = std::clamp(*m_rowIndex, 0, rows - 1);
    const int column = std::clamp(*m_columnIndex, 0, columns - 1);
    const bool moved = row != *m_rowIndex || column != *m_columnIndex;
    m_rowIndex = row;
    m_columnIndex = column;
    if (moved) {
        MeetingMinutesEditorTableLog::tableInteraction(u"reconcileWithTable table="_s + tableId + u" row="_s
                                                       + QString::number(row) + u" col="_s + QString::number(column));
        // Captures the clamped indices by value, so a later change to the controller does not
        // redirect this step.
        afterFrame(this, state, [column, row, tableId](RichTextEditorState &editor) {
            meetingMinutesFocusTableCell(editor, column, row, tableId);
        });
    }
    // Emitted even when the indices hold, because the table around them may have a new size.
    Q_EMIT changed();
}

void meetingMinutesFocusTableCell(RichTextEditorState &state, int column, int row, const QString &tableId)
{
    const std::optional<RichTextPath> path = state.document().tablePath(tableId);
    if (!path) {
        MeetingMinutesEditorTableLog::tableInteraction(u"_focusTableCell table not found id="_s + tableId);
        return;
    }
    const QVariantMap attributes = state.document().attributesAt(*path).value_or(QVariantMap());
    const int rows = attributes.value(u"rowsLen"_s).toInt();
    const int columns = attributes.value(u"colsLen"_s).toInt();
    RichTextPath cell = *path;
    // Cells are the table's children in row order: with 3 columns, row 1 and column 2 are child 1
    // * 3 + 2 = 5.
    cell.append(row * columns + column);
    // The column needs its own check, as an overflowing one would still name a real cell: column 3
    // of row 0 in a 3-column table is child 3, the first cell of row 1.
    const bool inside = row >= 0 && row < rows && column >= 0 && column < columns;
    if (!inside || state.document().childCount(cell) == 0) {
        MeetingMinutesEditorTableLog::tableInteraction(u"_focusTableCell cell missing table="_s + tableId + u" row="_s
                                                       + QString::number(row) + u" col="_s + QString::number(column));
        return;
    }
    cell.append(0);
    // A negative text length, from a block without text, becomes offset 0.
    state.setSelection(RichTextSelection::collapsed(cell, std::max(0, state.document().textLength(cell))),
                       RichTextSelectionReason::uiEvent);
}

bool meetingMinutesIsWholeTableSelected(const RichTextEditorState &state, const RichTextPath &tablePath)
{
    const std::optional<RichTextSelection> selection = state.selection();
    return selection && selection->type == RichTextSelectionType::block && selection->start.path == tablePath
        && state.document().nodeTypeAt(tablePath) == RichTextNodeType::table;
}

void clearTableEditingChrome(RichTextEditorState &state)
{
    if (MeetingMinutesTableCommands::isInTable(state) || isTableBlockSelection(state))
        state.setSelection(std::nullopt, RichTextSelectionReason::uiEvent);
}

void releaseEditorEditingState(RichTextEditorState &state)
{
    clearTableEditingChrome(state);
    // The call above leaves a selection outside tables alone, so it is dropped here.
    if (state.selection())
        state.setSelection(std::nullopt, RichTextSelectionReason::uiEvent);
}

namespace {

// Tests the node itself and then each ancestor: for [4, 5, 0] it looks at [4, 5, 0], [4, 5] and
// [4]. The path is taken by value because the walk shortens it.
bool isInsideTable(const RichTextEditorState &state, RichTextPath path)
{
    for (; !path.isEmpty(); path.removeLast()) {
        if (state.document().nodeTypeAt(path) == RichTextNodeType::table)
            return true;
    }
    return false;
}

// Finds a table next to the caret's block, at the same depth, if the caret is at the edge facing
// it. Going forward from offset 5 of a five-character block at [2] looks at [3]; going backward
// needs offset 0 and a previous sibling. The path must not be empty.
std::optional<RichTextPath> adjacentTable(const RichTextEditorState &state, const RichTextSelection &selection,
                                          bool forward)
{
    const RichTextPath &path = selection.start.path;
    const int offset = selection.start.offset;
    RichTextPath sibling = path;
    if (forward) {
        const int length = state.document().textLength(path);
        // A negative length means a block without text, where any offset counts as the end.
        if (length >= 0 && offset != length)
            return std::nullopt;
        ++sibling.last();
    } else {
        if (offset != 0 || path.last() == 0)
            return std::nullopt;
        --sibling.last();
    }
    if (state.document().nodeTypeAt(sibling) != RichTextNodeType::table)
        return std::nullopt;
    return sibling;
}

// Leaves the caret in a block that exists once the table is gone: at the end of the text before
// it, else at the start of whatever takes the table's place. Neighbours are looked up before the
// transaction is applied, so their paths are still the old ones.
void deleteTableNode(RichTextEditorState &state, const RichTextPath &table)
{
    const RichTextDocument &document = state.document();
    RichTextTransaction transaction;
    transaction.deleteNode(table);
    RichTextPath previous = table;
    --previous.last();
    // For a first child `previous` ends in -1, so it must not be looked up; the length of -1 also
    // stops the type test below.
    const int previousLength = table.last() > 0 ? document.textLength(previous) : -1;
    const bool previousIsText = previousLength >= 0 && document.nodeTypeAt(previous) != RichTextNodeType::divider;
    if (previousIsText) {
        transaction.selectionAfter = RichTextSelection::collapsed(previous, previousLength);
    } else {
        RichTextPath next = table;
        ++next.last();
        // With no sibling after the table, an empty paragraph takes its path so the caret has
        // somewhere to go. Otherwise the next sibling moves up: with the table at [3], the block
        // at [4] becomes [3].
        if (document.nodeTypeAt(next).isEmpty())
            transaction.insertNode(table, RichTextNode::textBlock(RichTextNodeType::paragraph));
        transaction.selectionAfter = RichTextSelection::collapsed(table, 0);
    }
    state.apply(transaction);
}

// The first press finds a collapsed caret beside a table and selects the table as a block; the
// next press lands in the block branch and deletes it. The direction matters only for the first
// press, so either key deletes a selected table. Returns true only when it selected or deleted
// one.
bool handleTableDelete(RichTextEditorState &state, bool forward)
{
    const std::optional<RichTextSelection> selection = state.selection();
    if (!selection)
        return false;
    if (selection->type == RichTextSelectionType::block) {
        if (state.document().nodeTypeAt(selection->start.path) != RichTextNodeType::table)
            return false;
        MeetingMinutesEditorTableLog::tableAction(u"delete whole table path="_s
                                                  + MeetingMinutesEditorTableLog::pathText(selection->start.path));
        deleteTableNode(state, selection->start.path);
        return true;
    }
    // Leaves ranges, carets whose node no longer exists and carets inside a cell unhandled, so a
    // table nested next to a cell's text is not picked up either.
    if (!selection->isCollapsed() || state.document().nodeTypeAt(selection->start.path).isEmpty()
        || isInsideTable(state, selection->start.path))
        return false;
    const std::optional<RichTextPath> table = adjacentTable(state, *selection, forward);
    if (!table)
        return false;
    MeetingMinutesEditorTableLog::tableAction(u"select whole table path="_s
                                              + MeetingMinutesEditorTableLog::pathText(*table) + u" forward="_s
                                              + (forward ? u"true"_s : u"false"_s));
    // Start and end share the table's path, and the block type is what the next key press
    // recognises.
    RichTextSelection whole {{*table, 0}, {*table, 1}, RichTextSelectionType::block};
    state.setSelection(whole, RichTextSelectionReason::uiEvent);
    return true;
}

} // namespace

QList<RichTextCommandShortcut> meetingMinutesTableDeleteCommands()
{
    return {
        {u"m08 select or delete table backward"_s,
         {QKeySequence(Qt::Key_Backspace)},
         [](RichTextEditorState &state) { return handleTableDelete(state, false); }},
        {u"m08 select or delete table forward"_s,
         {QKeySequence(Qt::Key_Delete)},
         [](RichTextEditorState &state) { return handleTableDelete(state, true); }},
    };
}

} // namespace nolk
