#pragma once

#include "app/models/rich_text/rich_text_node.h"

#include <QtCore/QString>

#include <optional>

namespace nolk {

class RichTextEditorState;

// The selection's end lies in a table: the table and the cell that holds it
// (row and column 0 when it lies in no cell).
struct MeetingMinutesTableContext {
    RichTextPath tablePath;
    int row = 0;
    int column = 0;
};

// The minutes tables' commands, each one transaction recorded for undo. A
// table is named by its id (RichTextDocument::tableIdAt); one no longer
// there is logged and left alone. No state of its own.
class MeetingMinutesTableCommands final {
public:
    static bool isInTable(const RichTextEditorState &state) { return tableContext(state).has_value(); }
    static std::optional<MeetingMinutesTableContext> tableContext(const RichTextEditorState &state);
    static bool canInsertTable(const RichTextEditorState &state) { return !isInTable(state); }
    // A 2 x 2 table with a header row at the caret: it replaces an empty
    // line, goes before a line whose start holds the caret, else after the
    // caret's line, whose rest of text follows the table.
    static void insertTable(RichTextEditorState &state);
    static void insertRowAt(RichTextEditorState &state, const QString &tableId, int index);
    static void insertColumnAt(RichTextEditorState &state, const QString &tableId, int index);
    // The only row or column takes the whole table with it.
    static void deleteRowAt(RichTextEditorState &state, const QString &tableId, int index);
    static void deleteColumnAt(RichTextEditorState &state, const QString &tableId, int index);
    static void clearTableLine(RichTextEditorState &state, const QString &tableId, int index, RichTextTableAxis axis);
    static void toggleHeaderRowForTable(RichTextEditorState &state, const QString &tableId);
    static void toggleHeaderColumnForTable(RichTextEditorState &state, const QString &tableId);
};

} // namespace nolk
