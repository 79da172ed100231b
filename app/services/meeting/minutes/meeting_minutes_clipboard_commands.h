#pragma once

#include "app/models/rich_text/rich_text_commands.h"

namespace nolk {

// Inside the minutes editors the plain-text clipboard speaks minutes
// markdown: Ctrl+C copies the selected blocks as markdown, Ctrl+V and
// Ctrl+Shift+V paste markdown as blocks and tables, other text as lines.
// Answers them ahead of `commands`, without any copy or paste of those.
QList<RichTextCommandShortcut> meetingMinutesClipboardCommands(const QList<RichTextCommandShortcut> &commands);

// The selection as minutes markdown; none for a collapsed selection.
std::optional<QString> meetingMinutesSelectionMarkdown(const RichTextEditorState &state);
// Pastes clipboard text at the selection: markdown as blocks, else each line as a paragraph.
void meetingMinutesPasteText(RichTextEditorState &state, const QString &text);

} // namespace nolk
