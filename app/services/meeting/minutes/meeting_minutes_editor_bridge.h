#pragma once

#include "app/models/meeting/meeting_minutes_table_data.h"
#include "app/models/rich_text/rich_text_commands.h"
#include "app/models/rich_text/rich_text_markdown.h"
#include "app/models/rich_text/rich_text_node.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>
#include <optional>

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

// The selection's end lies in a table: the table and the cell that holds it
// (row and column 0 when it lies in no cell).
struct MeetingMinutesTableContext {
    RichTextPath tablePath;
    int row = 0;
    int column = 0;
};

// Minutes markdown in and out of the block editor, and the block commands
// of the minutes toolbar; no state of its own.
class MeetingMinutesEditorBridge final {
public:
    // Writing.
    static QString markdownFromNodes(const QList<RichTextNode> &nodes);
    static QString markdownFromEditorState(const RichTextEditorState &state);
    // The writer's text before the minutes normaliser runs over it.
    static QString encodeNodes(const QList<RichTextNode> &nodes);
    static bool headerRowEnabled(const RichTextNode &table);
    static bool headerColumnEnabled(const RichTextNode &table);
    static void applyTableHints(RichTextEditorState &state, const QList<MeetingMinutesTableHint> &hints);

    // Reading.
    static std::unique_ptr<RichTextEditorState> createEditorStateFromMarkdown(const QString &markdown);
    static QList<RichTextNode> documentNodesFromMeetingMinutesMarkdown(const QString &markdown);
    static bool isMarkdownTableRow(QStringView line);
    // Whether pasted plain text reads as minutes markdown (tables and their
    // hints, headings, list items, formulas) rather than as lines of text.
    static bool shouldImportAsMeetingMinutesMarkdown(const QString &text);
    // Minutes markdown at the selection as blocks, tables keeping their cell line breaks.
    static void pasteMarkdownAtSelection(RichTextEditorState &state, const QString &markdown);
    static bool isGfmSeparatorRow(QStringView line);

    // Block commands: each applies at most one transaction.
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
    static bool isInTable(const RichTextEditorState &state) { return tableContext(state).has_value(); }
    static std::optional<MeetingMinutesTableContext> tableContext(const RichTextEditorState &state);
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

    // Tables, each step one transaction recorded for undo. A table is named
    // by its id (RichTextDocument::tableIdAt); one no longer there is logged
    // and left alone.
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
    static bool canRedo(RichTextEditorState &state);
};

// The four node parsers the writer puts ahead of the standard ones.
class MeetingMinutesAlignParagraphNodeParser final : public RichTextNodeParser {
public:
    QString id() const override;
    QString transform(const RichTextNode &node, const RichTextMarkdownEncoder &encoder,
                      const RichTextNodeParserContext &context) const override;
};

class MeetingMinutesBulletedListNodeParser final : public RichTextNodeParser {
public:
    QString id() const override;
    QString transform(const RichTextNode &node, const RichTextMarkdownEncoder &encoder,
                      const RichTextNodeParserContext &context) const override;
};

class MeetingMinutesNumberedListNodeParser final : public RichTextNodeParser {
public:
    QString id() const override;
    QString transform(const RichTextNode &node, const RichTextMarkdownEncoder &encoder,
                      const RichTextNodeParserContext &context) const override;
};

class MeetingMinutesTableNodeParser final : public RichTextNodeParser {
public:
    QString id() const override;
    QString transform(const RichTextNode &node, const RichTextMarkdownEncoder &encoder,
                      const RichTextNodeParserContext &context) const override;
};

} // namespace nolk
