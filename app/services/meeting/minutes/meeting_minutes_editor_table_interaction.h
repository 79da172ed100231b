#pragma once

#include "app/models/rich_text/rich_text_commands.h"
#include "app/models/rich_text/rich_text_node.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <optional>

namespace nolk {

class RichTextEditorState;

enum class MeetingMinutesTableSelectionMode { cell, row, column };

// Which table of one section editor shows its editing chrome: the cell that
// holds the caret, or a row or column picked by its handle with its menu
// open. While a handle or menu interaction runs the editor's selection
// changes are ignored, so the picked line stays.
class MeetingMinutesTableInteractionController final : public QObject {
    Q_OBJECT
public:
    using Mode = MeetingMinutesTableSelectionMode;

    explicit MeetingMinutesTableInteractionController(QObject *parent = nullptr);

    const QString &activeTableId() const { return m_activeTableId; }
    std::optional<int> rowIndex() const { return m_rowIndex; }
    std::optional<int> columnIndex() const { return m_columnIndex; }
    Mode selectionMode() const { return m_mode; }
    bool menuOpen() const { return m_menuOpen; }
    bool handleInteractionLocked() const { return m_locked; }
    bool editorHasFocus() const { return m_editorHasFocus; }
    bool isClear() const;

    // Losing focus clears the selection.
    void setEditorHasFocus(bool value);
    // Follows the caret into and out of table cells.
    void syncFromEditor(const RichTextEditorState &state);
    void reset();
    // Back to the cell handles of the same cell.
    void closeMenu();
    void beginHandleInteraction() { m_locked = true; }
    // Picks a line and opens its menu; after this turn of the event loop the
    // caret moves into the line.
    void selectRow(RichTextEditorState &state, const QString &tableId, int row);
    void selectColumn(RichTextEditorState &state, const QString &tableId, int column);
    // After a deletion: the indices back inside the table, or cleared when it is gone.
    void reconcileWithTable(RichTextEditorState &state, const QString &tableId);

    bool isActiveTable(const QString &tableId) const { return !tableId.isEmpty() && m_activeTableId == tableId; }
    bool isRowHandleActive(const QString &tableId) const { return isActiveTable(tableId) && m_mode == Mode::row; }
    bool isColumnHandleActive(const QString &tableId) const { return isActiveTable(tableId) && m_mode == Mode::column; }
    bool shouldShowRowHandle(const QString &tableId) const { return hasCell(tableId) && m_mode != Mode::column; }
    bool shouldShowColumnHandle(const QString &tableId) const { return hasCell(tableId) && m_mode != Mode::row; }

Q_SIGNALS:
    void changed();

private:
    bool hasCell(const QString &tableId) const
    {
        return isActiveTable(tableId) && m_rowIndex.has_value() && m_columnIndex.has_value();
    }
    void clearSelection();
    void pickLine(RichTextEditorState &state, const QString &tableId, Mode mode);
    void focusCellLater(RichTextEditorState &state, const QString &tableId);

    QString m_activeTableId;
    std::optional<int> m_rowIndex;
    std::optional<int> m_columnIndex;
    Mode m_mode = Mode::cell;
    bool m_menuOpen = false;
    bool m_locked = false;
    bool m_editorHasFocus = false;
};

// The caret at the end of the first block's text of a table's cell.
void meetingMinutesFocusTableCell(RichTextEditorState &state, int column, int row, const QString &tableId);
// Drops a selection that lies in a table cell or selects a whole table.
void clearTableEditingChrome(RichTextEditorState &state);
// Drops every table editing state and the selection: before focus moves
// between sections, and before the merged history replays a step.
void releaseEditorEditingState(RichTextEditorState &state);
// Whether the selection selects the whole table at `tablePath` as a block.
bool meetingMinutesIsWholeTableSelected(const RichTextEditorState &state, const RichTextPath &tablePath);

// Backspace and Delete beside a table select it whole; the same key again
// deletes it. Neither acts inside a table.
QList<RichTextCommandShortcut> meetingMinutesTableDeleteCommands();

} // namespace nolk
