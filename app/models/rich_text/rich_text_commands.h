#pragma once

#include "app/models/rich_text/rich_text_node.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtGui/QKeySequence>

#include <functional>

namespace nolk {

class RichTextEditorState;
class RichTextTransaction;

// A keyboard command of an editor: tried before the editor's own keys, in
// list order; `run` answers whether it handled the key.
struct RichTextCommandShortcut {
    QString key;
    QList<QKeySequence> keys;
    std::function<bool(RichTextEditorState &)> run;
};

// The editing steps of the block editor, each one transaction at the
// selection: typing, line breaks, deleting at and across block edges, and
// pasting text or nodes. Every step is recorded for undo.
namespace RichTextCommands {

// Adds the deletion of a non-collapsed selection to `transaction`; answers
// where the caret lands. One from a cell to another cell of its table
// empties the rectangle of cells between them; any other that leaves a
// table cell deletes only text. Neither changes the table's shape.
RichTextPosition deleteSelection(const RichTextEditorState &state, const RichTextSelection &selection,
                                 RichTextTransaction &transaction);

// Text at the caret, replacing the selection; a text with line breaks is
// pasted as paragraphs.
void insertText(RichTextEditorState &state, const QString &text);
// A line break inside the block (Shift+Enter, and Enter in a code block).
void insertSoftBreak(RichTextEditorState &state);
// Enter: splits the block at the caret; an empty list item becomes body text.
void insertNewline(RichTextEditorState &state);
void deleteBackward(RichTextEditorState &state);
void deleteForward(RichTextEditorState &state);
void deleteSelectedText(RichTextEditorState &state);
// Nodes at the caret: one text block's text joins the block, anything else
// goes in as blocks after the caret's block, which splits around them.
void pasteNodes(RichTextEditorState &state, const QList<RichTextNode> &nodes);
// With the caret in a gap block (beside a table, or in an empty cell), an
// empty paragraph there to take what is typed; not an undo step.
bool fillGapAt(RichTextEditorState &state, int documentPosition);

} // namespace RichTextCommands

} // namespace nolk
