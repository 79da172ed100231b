#pragma once

#include "app/models/meeting/meeting_minutes_table_data.h"
#include "app/models/rich_text/rich_text_markdown.h"
#include "app/models/rich_text/rich_text_node.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>

namespace nolk {

class RichTextEditorState;

// Minutes markdown as read for the editor, before any editor holds it: plain
// data, so that a long document is read off the UI thread.
struct MeetingMinutesDecodedMarkdown {
    QList<RichTextNode> nodes;
    QList<MeetingMinutesTableHint> tableHints;
    // The long top-level texts, compact, for a loader to write a part a turn.
    RichTextLongTexts longTexts;
};

// Minutes markdown in and out of the block editor: the writer with its
// minutes forms of paragraphs, lists and tables, the reader with its
// comments (alignments, table hints) and cell line breaks, and the paste of
// minutes markdown. No state of its own.
class MeetingMinutesEditorCodec final {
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
    // The two halves of that: the read (on any thread), and what the state
    // needs once the read nodes are in it (an empty one gets a paragraph,
    // tables their hints and cell line breaks).
    static MeetingMinutesDecodedMarkdown decodeForEditor(const QString &markdown);
    static void finishEditorState(RichTextEditorState &state, const QList<MeetingMinutesTableHint> &tableHints);
    static QList<RichTextNode> documentNodesFromMeetingMinutesMarkdown(const QString &markdown);
    static bool isMarkdownTableRow(QStringView line);
    // Whether pasted plain text reads as minutes markdown (tables and their
    // hints, headings, list items, formulas) rather than as lines of text.
    static bool shouldImportAsMeetingMinutesMarkdown(const QString &text);
    // Minutes markdown at the selection as blocks, tables keeping their cell line breaks.
    static void pasteMarkdownAtSelection(RichTextEditorState &state, const QString &markdown);
    static bool isGfmSeparatorRow(QStringView line);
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
