/*
 * Checks how meeting minutes and template notes in markdown become what a reader sees: text and
 * table blocks, due dates, the mind map tree and its PNG, and the handling of blank notes. Several
 * tests run a list of cases through one function and stream the case name into the failure
 * message. Block lists and node trees are first flattened to short strings by describe and
 * outline, so one expected literal checks content, order and nesting at once. Rendering tests that
 * expect a picture go through renderOf, which unwraps the outcome for them.
 */
#include "app/models/rich_text/rich_text_editor_state.h"
#include "app/services/meeting/meeting_mind_map_renderer.h"
#include "app/services/meeting/minutes/meeting_minutes_editor_codec.h"
#include "app/services/meeting/minutes/meeting_minutes_read_blocks.h"
#include "app/services/meeting/minutes/meeting_minutes_task_due_at.h"
#include "app/services/meeting/minutes/meeting_template_note_markdown.h"
#include "app/theme/design_style/nolk_style_resolver.h"

#include <QtGui/QImage>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using Align = MeetingMinutesTextAlign;

// Newlines go between the parts and none follows the last. An empty part becomes a blank line, so
// "one", QString(), "two" gives "one\n\ntwo".
QString joinedLines(std::initializer_list<QString> parts)
{
    return QStringList(parts).join(u'\n');
}

// A block as text: "T<align>:<markdown>" or "B<row flag><column flag>:<rows>".
QStringList describe(const QList<MeetingMinutesReadBlock> &blocks)
{
    QStringList out;
    for (const MeetingMinutesReadBlock &block : blocks) {
        if (const auto *text = std::get_if<MeetingMinutesReadTextBlock>(&block)) {
            // Whatever is neither right nor left is written as s, which is also what text without
            // an align comment gives in the cases below.
            const QString align = text->align == Align::right ? u"r"_s : text->align == Align::left ? u"l"_s : u"s"_s;
            out.append(u"T"_s + align + u':' + text->markdown);
        } else {
            // std::get throws if the variant holds another type, so a new kind of block needs its
            // own branch before this one.
            const MeetingMinutesTableData &table = std::get<MeetingMinutesReadTableBlock>(block).table;
            QStringList rows;
            // Cells are joined with commas and rows with semicolons, without escaping. Test cells
            // must contain neither, or two different tables could read the same.
            for (const QStringList &row : table.rows)
                rows.append(row.join(u','));
            // The flags print as 0 or 1, so B01 is a table with a header column but no header row.
            out.append(u"B"_s + QString::number(table.m08HeaderRow) + QString::number(table.m08HeaderColumn) + u':'
                       + rows.join(u';'));
        }
    }
    return out;
}

TEST(MeetingMinutesReadBlocksTest, CommentsAlignmentAndTables)
{
    struct Case {
        const char *name;
        QString markdown;
        QStringList blocks;
    };
    // An align comment holds for the text after it until a table comes, so "after" is back to s;
    // the word centre reads as left. A table hint counts for the next table only: the first reads
    // B00 and the second returns to the default B10, header row on and header column off. A hint
    // also closes a table directly above it. One row in pipes makes a table without a separator
    // row, but a separator row alone does not.
    const QList<Case> cases {
        {"empty", QString(), {}},
        {"blank", u"  \n\n "_s, {}},
        {"align right as written", joinedLines({u"<!-- align:right -->"_s, u"Signed"_s}), {u"Tr:Signed"_s}},
        {"align with spaces and another word", joinedLines({u"<!-- align: centre -->"_s, u"Mid"_s}), {u"Tl:Mid"_s}},
        {"blank line inside text stays", joinedLines({u"one"_s, QString(), u"two"_s}), {u"Ts:one\n\ntwo"_s}},
        {"hint before a table, next table default",
         joinedLines({u"<!-- nolk-table:no-header-row -->"_s, u"| a | b |"_s, u"| --- | --- |"_s, u"| 1 | 2 |"_s,
                      QString(), u"| c |"_s, u"| --- |"_s}),
         {u"B00:a,b;1,2"_s, u"B10:c"_s}},
        {"row then paragraph ends the table", joinedLines({u"| a |"_s, u"after"_s}), {u"B10:a"_s, u"Ts:after"_s}},
        {"only separator rows come back as text", joinedLines({u"| --- |"_s}), {u"Ts:| --- |"_s}},
        {"other comments never show", joinedLines({u"<!-- note -->"_s, u"kept"_s}), {u"Ts:kept"_s}},
        {"alignment stops at a table",
         joinedLines({u"<!-- align:right -->"_s, u"r"_s, QString(), u"| x |"_s, QString(), u"after"_s}),
         {u"Tr:r"_s, u"B10:x"_s, u"Ts:after"_s}},
        {"a hint between adjacent tables splits them",
         joinedLines({u"| a |"_s, u"| --- |"_s, u"<!-- nolk-table:header-column -->"_s, u"| b |"_s, u"| --- |"_s}),
         {u"B10:a"_s, u"B11:b"_s}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(describe(parseMeetingMinutesReadBlocks(c.markdown)), c.blocks) << c.name;
}

// The markdown goes into an editor state and back out, and that output is then read by both the
// block reader and the codec. The two tables carry opposite flags, so a hint that is lost or given
// to the wrong table changes the result.
TEST(MeetingMinutesReadBlocksTest, TwoTablesWrittenByTheAppKeepTheirFlagsInBothReaders)
{
    // The booleans are the header row, then the header column; the expected B01 and B10 below rely
    // on this order.
    const MeetingMinutesTableData first {{{u"a"_s, u"b"_s}, {u"1"_s, u"2"_s}}, false, true};
    const MeetingMinutesTableData second {{{u"c"_s}, {u"3"_s}}, true, false};
    const auto imported = MeetingMinutesEditorCodec::createEditorStateFromMarkdown(first.toMarkdown() + u"\n\n"_s
                                                                                   + second.toMarkdown());
    const QString written = MeetingMinutesEditorCodec::markdownFromEditorState(*imported);

    const QStringList read = describe(parseMeetingMinutesReadBlocks(written));
    EXPECT_EQ(read, (QStringList {u"B01:a,b;1,2"_s, u"B10:c;3"_s})) << written.toStdString();

    const QList<RichTextNode> nodes = MeetingMinutesEditorCodec::documentNodesFromMeetingMinutesMarkdown(written);
    // ASSERT ends the test on a wrong count, because the lines below index both nodes.
    ASSERT_EQ(nodes.size(), 2);
    EXPECT_FALSE(MeetingMinutesEditorCodec::headerRowEnabled(nodes[0]));
    EXPECT_TRUE(MeetingMinutesEditorCodec::headerColumnEnabled(nodes[0]));
    EXPECT_TRUE(MeetingMinutesEditorCodec::headerRowEnabled(nodes[1]));
    EXPECT_FALSE(MeetingMinutesEditorCodec::headerColumnEnabled(nodes[1]));
}

TEST(MeetingMinutesTaskDueAtTest, DatesInTheLocalesMediumFormAndOtherTextAsItIs)
{
    // The time of day is dropped: with or without 14:30 the same text comes out.
    EXPECT_EQ(MeetingMinutesTaskDueAt::formatDetailDisplay(u"2025-03-07T14:30:00"_s, u"en_US"_s), u"Mar 7, 2025"_s);
    EXPECT_EQ(MeetingMinutesTaskDueAt::formatDetailDisplay(u"2025-03-07"_s, u"en_US"_s), u"Mar 7, 2025"_s);
    EXPECT_EQ(MeetingMinutesTaskDueAt::formatDetailDisplay(u"2025-03-07"_s, u"zh_CN"_s), u"2025年3月7日"_s);
    // Text that does not read as a date is kept but trimmed, and a blank value gives an empty
    // string.
    EXPECT_EQ(MeetingMinutesTaskDueAt::formatDetailDisplay(u" next Friday "_s, u"en_US"_s), u"next Friday"_s);
    EXPECT_EQ(MeetingMinutesTaskDueAt::formatDetailDisplay(u"  "_s, u"en_US"_s), QString());
    // February 2025 has 28 days, so day 30 is two days past its end and lands on March 2 instead
    // of giving an invalid date.
    EXPECT_EQ(MeetingMinutesTaskDueAt::parseInitial(u"2025-02-30"_s).date(), QDate(2025, 3, 2))
        << "a day past the month carries over";
}

// Walks the tree depth first. A leaf is its bare text and a parent puts its children in
// parentheses, so a Title holding A, which holds A1, and then B gives Title(A(A1),B).
QString outline(const MeetingMindMapNode &node)
{
    QString out = node.text;
    if (!node.children.isEmpty()) {
        QStringList children;
        for (const MeetingMindMapNode &child : node.children)
            children.append(outline(child));
        out += u'(' + children.join(u',') + u')';
    }
    return out;
}

TEST(MeetingMindMapRendererTest, OutlinesReadAsTheirLevels)
{
    struct Case {
        const char *name;
        QString markdown;
        QString tree; // empty: no root
    };
    // A level-two heading and a top bullet have the same depth, so Topic and Point are siblings.
    // There is one root, the first node found, and later nodes of its own level go under it: that
    // is why "- C" ends up beside the indented B as a child of A. Lines that are neither heading
    // nor bullet are added to the last node after a newline. Underscores go even inside a word.
    const QList<Case> cases {
        {"bullets under a heading", joinedLines({u"# Title"_s, u"- A"_s, u"  - A1"_s, u"- B"_s}), u"Title(A(A1),B)"_s},
        {"headings and bullets share a scale", joinedLines({u"# Title"_s, u"## Topic"_s, u"- Point"_s}),
         u"Title(Topic,Point)"_s},
        {"closing hashes go", joinedLines({u"# R"_s, u"## Topic ##"_s, u"## Word#"_s}), u"R(Topic,Word)"_s},
        {"hash without a space is text", joinedLines({u"#Tag"_s}), u"#Tag"_s},
        {"numbered lines and rules join the last node", joinedLines({u"# R"_s, u"- A"_s, u"1. one"_s, u"---"_s}),
         u"R(A\n1. one\n---)"_s},
        {"marks and links are cleaned", joinedLines({u"# R"_s, u"- **bold** [label](https://x) snake_case"_s}),
         u"R(bold label snakecase)"_s},
        {"a second level-one heading is a child", joinedLines({u"# One"_s, u"# Two"_s}), u"One(Two)"_s},
        {"tabs are two spaces", joinedLines({u"- A"_s, u"\t- B"_s, u"- C"_s}), u"A(B,C)"_s},
        {"only markers give nothing", joinedLines({u"**"_s, u"- __"_s, u"  "_s}), QString()},
    };
    for (const Case &c : cases) {
        const std::optional<MeetingMindMapNode> root = MeetingMindMapRenderer::parse(c.markdown);
        // A missing root is compared as an empty string, matching the empty tree of the last case.
        EXPECT_EQ(root ? outline(*root) : QString(), c.tree) << c.name;
    }
}

// Uses EXPECT because the fatal ASSERT macros return without a value and so do not compile in a
// function that returns one. After a failure the caller carries on with a default result.
MeetingMindMapRenderResult renderOf(const QString &markdown)
{
    const MeetingMindMapColors colors
        = MeetingMindMapColors::from(NolkStyleResolver::resolve(Brightness::Light, NolkThemeStyle::classic));
    const MeetingMindMapRenderer::Outcome outcome = MeetingMindMapRenderer::renderNow(markdown, colors, u"Sans"_s);
    EXPECT_TRUE(outcome.isSuccess());
    // Success alone is not enough, since an outcome can succeed and hold no map. The value is read
    // only once success is known.
    EXPECT_TRUE(outcome.isSuccess() && outcome.value());
    return outcome.isSuccess() && outcome.value() ? *outcome.value() : MeetingMindMapRenderResult {};
}

TEST(MeetingMindMapRendererTest, LayoutNumbers)
{
    // A lone short root: 32 + 96 + 32 wide, and the minimum height.
    const MeetingMindMapRenderResult lone = renderOf(u"Root"_s);
    EXPECT_EQ(lone.size, QSizeF(160, 240));
    QImage image;
    ASSERT_TRUE(image.loadFromData(lone.pngBytes, "PNG"));
    EXPECT_EQ(image.size(), QSize(320, 480)) << "twice the logical size";

    // A 300-character text wraps at 180: its column is 212 wide and the pill tall.
    const MeetingMindMapRenderResult wide = renderOf(u"# R\n- "_s + QString(u"word "_s).repeated(60).trimmed());
    // The sum is 436. The outer 32s and the root's 96 are those of the lone root above; the long
    // text adds its own 212 and the 64 before it.
    EXPECT_DOUBLE_EQ(wide.size.width(), 32 + 96 + 64 + 212 + 32);
    EXPECT_GT(wide.size.height(), 240);

    // Two siblings of one line each and the gap of 20 between them fit the minimum height.
    const MeetingMindMapRenderResult pair = renderOf(u"# R\n- a\n- b"_s);
    EXPECT_EQ(pair.size.height(), 240);

    const MeetingMindMapColors colors
        = MeetingMindMapColors::from(NolkStyleResolver::resolve(Brightness::Light, NolkThemeStyle::classic));
    // Calls renderNow directly because renderOf would report the missing map as a failure.
    // Markdown with nothing but marks is a success without a value, not an error.
    const MeetingMindMapRenderer::Outcome none = MeetingMindMapRenderer::renderNow(u"**\n- _"_s, colors, u"Sans"_s);
    ASSERT_TRUE(none.isSuccess());
    EXPECT_FALSE(none.value());
}

TEST(MeetingMindMapRendererTest, AHugeOutlineStaysWithinThePixelCap)
{
    QString markdown = u"# Root\n"_s;
    // Every tenth line is a branch, which gives 200 branches with nine leaves under each.
    for (int i = 0; i < 2000; ++i)
        markdown += (i % 10 == 0 ? u"- Branch "_s : u"  - Leaf "_s) + QString::number(i) + u'\n';
    const MeetingMindMapRenderResult result = renderOf(markdown);
    QImage image;
    ASSERT_TRUE(image.loadFromData(result.pngBytes, "PNG"));
    EXPECT_LE(image.width(), MeetingMindMapRenderer::kMaxPixelSide);
    EXPECT_LE(image.height(), MeetingMindMapRenderer::kMaxPixelSide);
    // Widened before multiplying, so the product of the two sides cannot overflow an int.
    EXPECT_LE(qint64(image.width()) * image.height(), MeetingMindMapRenderer::kMaxPixels);
    // The small maps above are drawn at twice their logical size; this one has to be drawn at a
    // lower scale to fit the cap.
    EXPECT_LT(result.scale, 2);
    // Only the bitmap shrinks. The logical height stays above 40000, so it must not be taken for
    // the pixel height.
    EXPECT_GT(result.size.height(), 2000 * 20) << "the logical size is the map's own";
}

TEST(MeetingTemplateNoteMarkdownTest, BlankNotesShowOnlyStructure)
{
    struct Case {
        const char *name;
        QString markdown;
        bool blank;
    };
    // Headings, bullets, rules, table frames, checkboxes, emphasis marks and comments count as
    // structure, and so does the ideographic space. Comments may span lines, so they cannot be
    // judged line by line. A lone colon, ascii or full-width, is already text.
    const QList<Case> cases {
        {"structure only",
         joinedLines({u"## "_s, u"- "_s, u"---"_s, u"| --- | :-: |"_s, u"- [ ]"_s, u"<!-- a\nmulti-line comment -->"_s,
                      u"\u3000"_s}),
         true},
        {"a colon between marks is text", u"**：**"_s, false},
        {"an ascii colon between marks is text", u"**:**"_s, false},
        {"comments around an empty table", u"<!-- x -->|   |   |\n| --- | --- |\n<!--\n-->"_s, true},
        {"emphasis and code marks alone", u"- **~~`_`~~**\n1. [ ]"_s, true},
        {"a table row with a cell", u"| 议题 |  |"_s, false},
        {"a quote with text", u"> 引用"_s, false},
        {"a word", u"## 议题\n- 预算"_s, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isMeetingTemplateNoteMarkdownBlank(c.markdown), c.blank) << c.name;
}

TEST(MeetingTemplateNoteMarkdownTest, BlanksGetThePlaceholderAndTheLeadSplitsOff)
{
    const QString p = u"暂无内容"_s;
    struct Case {
        const char *name;
        QString markdown;
        QString filled;
    };
    // The placeholder goes in after a list item's closing colon, with spaces after the colon
    // dropped, or after a bare marker. A bare bullet stays as it is when the next line with
    // content is indented deeper, even across blank lines, because the nested list is its content.
    // In "10:30" the colon is not last, so nothing is added. A lone "-" is filled and gets its
    // space, whereas "1." without a space is not taken for an item. Headings are left alone, and
    // so is a label that ends in a carriage return.
    const QList<Case> cases {
        {"label with a colon", u"- 负责人："_s, u"- 负责人：暂无内容"_s},
        {"ascii colon drops spaces", u"- Owner:   "_s, u"- Owner:暂无内容"_s},
        {"a time keeps its text", u"- 开始 10:30"_s, u"- 开始 10:30"_s},
        {"bare bullet over a nested list", u"-\n  - 子项"_s, u"-\n  - 子项"_s},
        {"bare bullet over a sibling", u"-\n- 下一项"_s, u"- 暂无内容\n- 下一项"_s},
        {"bare ordered item", u"1. "_s, u"1. 暂无内容"_s},
        {"digits without the space", u"1."_s, u"1."_s},
        {"carriage return", u"- 负责人：\r"_s, u"- 负责人：\r"_s},
        {"an ideographic space after the colon", u"  * 时间：\u3000"_s, u"  * 时间：暂无内容"_s},
        {"the later of two colons", u"+ 会议：10:"_s, u"+ 会议：10:暂无内容"_s},
        {"a nested blank after blank lines", u"- \n\n   \n    1. 子项"_s, u"- \n\n   \n    1. 子项"_s},
        {"a blank bullet at the end", u"- 甲\n  -"_s, u"- 甲\n  - 暂无内容"_s},
        {"a heading stays", u"## 结论："_s, u"## 结论："_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fillMeetingTemplateNoteMarkdownBlanks(c.markdown, p), c.filled) << c.name;
    // With an empty placeholder the text comes back unchanged, trailing space included.
    EXPECT_EQ(fillMeetingTemplateNoteMarkdownBlanks(u"- "_s, QString()), u"- "_s);

    // Blank lines before the lead are skipped, but the lead keeps its own indentation.
    EXPECT_EQ(splitMeetingTemplateNoteLeadLine(u"\n\n  # 纪要\n\n第一段\n\n第二段"_s),
              (MeetingTemplateNoteLeadSplit {u"  # 纪要"_s, u"第一段\n\n第二段"_s}));
    EXPECT_EQ(splitMeetingTemplateNoteLeadLine(u"# 纪要\n\n\n\n正文"_s),
              (MeetingTemplateNoteLeadSplit {u"# 纪要"_s, u"\n\n正文"_s}))
        << "one blank line after the lead goes, the others stay";
    EXPECT_EQ(splitMeetingTemplateNoteLeadLine(u"# 纪要\n正文"_s),
              (MeetingTemplateNoteLeadSplit {u"# 纪要"_s, u"正文"_s}));
    EXPECT_EQ(splitMeetingTemplateNoteLeadLine(QString()), MeetingTemplateNoteLeadSplit {});
    EXPECT_EQ(splitMeetingTemplateNoteLeadLine(u" \n "_s), MeetingTemplateNoteLeadSplit {});
    // A single line is all lead, and hasText is false although the lead has content.
    EXPECT_FALSE(splitMeetingTemplateNoteLeadLine(u"只有一行"_s).hasText());
}

} // namespace
} // namespace nolk::test
