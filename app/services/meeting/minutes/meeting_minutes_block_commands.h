#pragma once

#include "app/models/rich_text/rich_text_commands.h"

#include <QtCore/QList>

namespace nolk {

class RichTextEditorState;

enum class MeetingMinutesEditorLineStyle {
    body,
    heading1,
    heading2,
    heading3,
    heading4,
    heading5,
    heading6,
    bulletList,
    orderedList,
};

// The minutes toolbar's block commands (headings, body text, lists, list
// indentation) and what the toolbar reads of the caret; no state of its own.
// Each command applies at most one transaction, and none inside a table.
class MeetingMinutesBlockCommands final {
public:
    static void setHeading1(RichTextEditorState &state) { setHeadingLevel(state, 1); }
    static void setHeading2(RichTextEditorState &state) { setHeadingLevel(state, 2); }
    static void setHeadingLevel(RichTextEditorState &state, int level);
    static void setBody(RichTextEditorState &state);
    static void setBulletList(RichTextEditorState &state);
    static void setOrderedList(RichTextEditorState &state);
    static bool canIndent(const RichTextEditorState &state);
    static bool canOutdent(const RichTextEditorState &state);
    static void indent(RichTextEditorState &state);
    static void outdent(RichTextEditorState &state);
    static MeetingMinutesEditorLineStyle detectLineStyle(const RichTextEditorState &state);
    static MeetingMinutesEditorLineStyle detectParagraphStyleForMenu(const RichTextEditorState &state);
    // Tab ("indent") and Shift+Tab ("outdent") when allowed; both keys are taken either way.
    static QList<RichTextCommandShortcut> markdownListIndentCommands();
    // A collapsed caret at the document's start (the top-left cell's text when
    // it starts with a table), as a user's selection.
    static void focusAtDocumentStart(RichTextEditorState &state);
    // A section's height from its top-level blocks, where its layout cannot be
    // measured; at least 120.
    static qreal estimateSectionHeight(const RichTextEditorState &state, qreal contentWidth);
    static bool canUndo(RichTextEditorState &state);
    static bool canRedo(RichTextEditorState &state);
};

} // namespace nolk
