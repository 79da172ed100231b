/*
 * Checks how meeting minutes pass between markdown and the editor's node tree, and how the block
 * commands change that tree. The codec tests write trees built by hand, read markdown back, and
 * then do both in a row to show that nothing is lost. The command tests put a selection on a small
 * document, run one command and compare types, attributes, selection and undo state. The last test
 * loads long texts in steps and expects the same tree as a load in one go. Table header flags
 * travel as comment lines ahead of the table, or as a separate list of hints.
 */
#include "app/models/rich_text/rich_text_document_loader.h"
#include "app/models/rich_text/rich_text_editor_state.h"
#include "app/services/meeting/minutes/meeting_minutes_block_commands.h"
#include "app/services/meeting/minutes/meeting_minutes_editor_codec.h"
#include "app/services/meeting/minutes/meeting_minutes_table_commands.h"
#include "tests/support/coro_wait.h"
#include "tests/unit/minutes_editor/rich_text_test_nodes.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using Style = MeetingMinutesEditorLineStyle;

// Cells hold a paragraph each, empty ones too, as the decoder writes them.
RichTextNode table(int rows, int columns, const QStringList &cells, QVariantMap attributes = {})
{
    // Cells are given row by row: in a 2 by 2 table the third text is the first cell of the second
    // row.
    RichTextNode out = richTextTable(rows, columns, cells, std::move(attributes));
    for (RichTextNode &cell : out.children) {
        if (cell.children.isEmpty())
            cell.children.append(richTextNode(u"paragraph"_s));
    }
    return out;
}

// Joins without a final line break, so a text that should end in one needs an empty last part.
QString lines(std::initializer_list<QString> parts)
{
    return QStringList(parts).join(u'\n');
}

TEST(MeetingMinutesEditorCodecWriterTest, WorkedExampleWritesItsThirteenLines)
{
    // The header flags here are the defaults, so no comment line precedes the table. The child of
    // "Budget" is indented by the two characters of its parent's marker, and the pipe in "a | b"
    // is escaped to keep the row at two cells.
    const QList<RichTextNode> nodes {
        richTextNode(u"heading"_s, u"Decisions"_s, {{u"level"_s, 2}}),
        richTextNode(u"paragraph"_s, u"Signed off"_s, {{u"align"_s, u"right"_s}}),
        richTextNode(u"bulleted_list"_s, u"Budget"_s, {}, {richTextNode(u"bulleted_list"_s, u"Q3 review"_s)}),
        richTextNode(u"numbered_list"_s, u"Ship"_s, {{u"number"_s, 1}}),
        richTextNode(u"numbered_list"_s, u"Test"_s, {{u"number"_s, 2}}),
        table(2, 2, {u"Owner"_s, u"Task"_s, u"Ann"_s, u"a | b"_s},
              {{u"m08HeaderRow"_s, true}, {u"m08HeaderColumn"_s, false}}),
        richTextNode(u"paragraph"_s, u"Next steps"_s),
    };
    // A paragraph is followed by an empty line, while headings and list items are not. The last
    // empty entry and the added line break therefore form the end of "Next steps".
    const QStringList expected {u"## Decisions"_s,
                                u"<!-- align:right -->"_s,
                                u"Signed off"_s,
                                QString(),
                                u"- Budget"_s,
                                u"  - Q3 review"_s,
                                u"1. Ship"_s,
                                u"2. Test"_s,
                                u"| Owner | Task |"_s,
                                u"| --- | --- |"_s,
                                u"| Ann | a \\| b |"_s,
                                u"Next steps"_s,
                                QString()};
    EXPECT_EQ(MeetingMinutesEditorCodec::encodeNodes(nodes), expected.join(u'\n') + u'\n');
    // The same nodes through an editor document write the same text.
    RichTextEditorState state(nodes);
    EXPECT_EQ(MeetingMinutesEditorCodec::encodeNodes(state.document().root().children), expected.join(u'\n') + u'\n');
}

TEST(MeetingMinutesEditorCodecWriterTest, EdgeCasesOfTheWriter)
{
    // Some rules behind the expected texts: a child is indented by the width of its parent's
    // marker, so "10. " gives four blanks and "- " two. An item without a number writes 1, so two
    // in a row both read "1.". A line break in an item becomes two blanks and a new line, indented
    // below the text; in a cell it becomes <br>, and the blanks after it are dropped. Empty
    // paragraphs alone write nothing, and a table at the end has no final line break.
    const struct {
        const char *name;
        QList<RichTextNode> nodes;
        QString markdown;
    } cases[] = {
        {"nothing", {}, QString()},
        {"only empty paragraphs", {richTextNode(u"paragraph"_s), richTextNode(u"paragraph"_s)}, QString()},
        {"aligned then plain",
         {richTextNode(u"paragraph"_s, u"Signed off"_s, {{u"align"_s, u"right"_s}}),
          richTextNode(u"paragraph"_s, u"Next"_s)},
         u"<!-- align:right -->\nSigned off\n\nNext\n\n"_s},
        {"an empty aligned paragraph",
         {richTextNode(u"paragraph"_s, {}, {{u"align"_s, u"right"_s}})},
         u"<!-- align:right -->\n"_s},
        {"centre writes no comment", {richTextNode(u"paragraph"_s, u"c"_s, {{u"align"_s, u"center"_s}})}, u"c\n\n"_s},
        {"numbers as stored",
         {richTextNode(u"numbered_list"_s, u"a"_s), richTextNode(u"numbered_list"_s, u"b"_s),
          richTextNode(u"numbered_list"_s, u"c"_s, {{u"number"_s, 3}})},
         u"1. a\n1. b\n3. c\n"_s},
        {"a line break in an item and a nested child",
         {richTextNode(u"bulleted_list"_s, u"Budget\nQ3"_s, {}, {richTextNode(u"bulleted_list"_s, u"Detail"_s)})},
         u"- Budget  \n  Q3\n  - Detail\n"_s},
        {"children of item 10 indent by four",
         {richTextNode(u"numbered_list"_s, u"ten"_s, {{u"number"_s, 10}}, {richTextNode(u"bulleted_list"_s, u"x"_s)})},
         u"10. ten\n    - x\n"_s},
        {"cell line breaks and pipes",
         {table(1, 2, {u"line one\n  line two"_s, QString()})},
         u"<!-- nolk-table:no-header-row -->\n| line one<br>line two |  |\n| --- | --- |"_s},
        {"a right-aligned cell paragraph writes no comment",
         {[] {
             // The header flag is set so that no table comment is written; a comment in the output
             // could then only come from the alignment.
             RichTextNode t = table(1, 1, {u"x"_s}, {{u"m08HeaderRow"_s, true}});
             t.children[0].children[0].attributes.insert(u"align"_s, u"right"_s);
             return t;
         }()},
         u"| x |\n| --- |"_s},
        {"both flags off the default",
         {table(1, 1, {u"x"_s}, {{u"m08HeaderRow"_s, false}, {u"m08HeaderColumn"_s, true}})},
         u"<!-- nolk-table:no-header-row -->\n<!-- nolk-table:header-column -->\n| x |\n| --- |"_s},
        {"legacy colour marks the header row",
         {[] {
             // A table without flags gets the no-header-row comment, as in the case with cell line
             // breaks. A row colour on the first cell counts as a header row, so here the comment
             // is missing.
             RichTextNode t = table(1, 1, {u"x"_s});
             t.children[0].attributes.insert(u"rowBackgroundColor"_s, u"#eee"_s);
             return t;
         }()},
         u"| x |\n| --- |"_s},
        {"no size writes nothing",
         {[] {
             // Without rowsLen the table has no known size and is left out as a whole, even though
             // its cell is still there.
             RichTextNode t = table(1, 1, {u"x"_s});
             t.attributes.remove(u"rowsLen"_s);
             return t;
         }()},
         QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MeetingMinutesEditorCodec::encodeNodes(c.nodes), c.markdown) << c.name;
}

TEST(MeetingMinutesEditorCodecWriterTest, TableHintsGoToTopLevelTablesInOrder)
{
    // Hints are matched by counting tables only: the paragraph between takes none, so the second
    // hint lands on children[2]. The third hint finds no table and is dropped.
    RichTextEditorState state({table(1, 1, {u"a"_s}), richTextNode(u"paragraph"_s, u"p"_s), table(1, 1, {u"b"_s})});
    MeetingMinutesEditorCodec::applyTableHints(state, {{false, false}, {true, true}, {false, true}});
    const RichTextNode root = state.document().root();
    EXPECT_EQ(root.children[0].attributes.value(u"m08HeaderRow"_s), false);
    EXPECT_EQ(root.children[2].attributes.value(u"m08HeaderColumn"_s), true);
    // Hints belong to loading the document, so the user must not be able to undo them.
    EXPECT_FALSE(state.undoManager().canUndo());
}

TEST(MeetingMinutesEditorCodecImportTest, ImportReadsHintsBreaksAndListFields)
{
    // The sample bends the format on purpose: extra blanks in the align comment, an upper-case
    // <BR/>, a table without separator row, a list item continued after an empty line, and one
    // continued after two trailing blanks.
    const auto state = MeetingMinutesEditorCodec::createEditorStateFromMarkdown(
        lines({u"## Group"_s, QString(), u"<!-- align: right  -->"_s, u"Right text"_s, QString(),
               u"<!-- nolk-table:no-header-row -->"_s, u"<!-- nolk-table:header-column -->"_s, u"| A | B |"_s,
               u"| 1<BR/>2 | x |"_s, QString(), u"- item"_s, QString(), u"  field"_s, u"- hard  "_s, u"  break"_s,
               QString(), u"<!-- align:center -->"_s, u"Left"_s}));
    const RichTextNode root = state->document().root();
    // Six blocks: heading, paragraph, table, two items and a paragraph. Comments and empty lines
    // leave no blocks of their own.
    ASSERT_EQ(root.children.size(), 6);
    EXPECT_FALSE(root.children[0].attributes.contains(u"align"_s));
    EXPECT_EQ(root.children[1].attributes.value(u"align"_s), u"right"_s);
    EXPECT_EQ(root.children[1].text(), u"Right text"_s);
    // Refers into `root`, which is a local copy of the tree and so outlives the checks below.
    const RichTextNode &t = root.children[2];
    EXPECT_EQ(t.attributes.value(u"m08HeaderRow"_s), false) << "the second comment starts from the first";
    EXPECT_EQ(t.attributes.value(u"m08HeaderColumn"_s), true);
    // tableCellAt takes the column first: (0, 1) is the first cell of the second row, the one with
    // the <BR/>.
    EXPECT_EQ(t.tableCellAt(0, 1)->children[0].text(), u"1\n2"_s);
    // The indented line after the empty one still belongs to the item, and the gap is kept as an
    // empty line in its text.
    EXPECT_EQ(root.children[3].text(), u"item\n\nfield"_s);
    EXPECT_EQ(root.children[4].text(), u"hard\nbreak"_s);
    // A centre comment is read as left. The writer has no comment for centre either, so that
    // alignment does not pass through markdown.
    EXPECT_EQ(root.children[5].attributes.value(u"align"_s), u"left"_s);
    EXPECT_FALSE(state->undoManager().canUndo()) << "an imported document starts with an empty history";
    EXPECT_FALSE(state->undoManager().canRedo());
}

TEST(MeetingMinutesEditorCodecImportTest, EdgeCasesOfTheImport)
{
    // The editor gets one empty paragraph for empty text, so there is a block to type in. The
    // plain node reader below returns no nodes for blank text.
    const auto empty = MeetingMinutesEditorCodec::createEditorStateFromMarkdown(QString());
    ASSERT_EQ(empty->document().root().children.size(), 1);
    EXPECT_EQ(empty->document().root().children[0].type, u"paragraph"_s);
    EXPECT_TRUE(MeetingMinutesEditorCodec::documentNodesFromMeetingMinutesMarkdown(u"  \n"_s).isEmpty());

    // Two rows of pipes are a table even without a separator row: both lines become rows, and the
    // header row is on by default.
    const QList<RichTextNode> noSeparator
        = MeetingMinutesEditorCodec::documentNodesFromMeetingMinutesMarkdown(u"| a | b |\n| c | d |"_s);
    ASSERT_EQ(noSeparator.size(), 1);
    EXPECT_EQ(noSeparator[0].intAttribute(u"rowsLen"_s), 2);
    EXPECT_EQ(noSeparator[0].intAttribute(u"colsLen"_s), 2);
    EXPECT_EQ(noSeparator[0].attributes.value(u"m08HeaderRow"_s), true);

    // One row of pipes without a separator is too little for a table and stays text.
    const QList<RichTextNode> single
        = MeetingMinutesEditorCodec::documentNodesFromMeetingMinutesMarkdown(u"| only |"_s);
    ASSERT_EQ(single.size(), 1);
    EXPECT_EQ(single[0].type, u"paragraph"_s);

    // A blank line ends a table: the second one keeps its own (default) hint.
    const QList<RichTextNode> run = MeetingMinutesEditorCodec::documentNodesFromMeetingMinutesMarkdown(
        u"<!-- nolk-table:no-header-row -->\n| a |\n|---|\n\n| b |\n|---|"_s);
    ASSERT_EQ(run.size(), 2);
    EXPECT_EQ(run[0].attributes.value(u"m08HeaderRow"_s), false);
    EXPECT_EQ(run[1].attributes.value(u"m08HeaderRow"_s), true);

    // Outside the fence, "  not a field" would be joined to the item above it, as "  field" is in
    // the import test. The fence ends the item, and the code keeps its two leading blanks.
    const QList<RichTextNode> fenced
        = MeetingMinutesEditorCodec::documentNodesFromMeetingMinutesMarkdown(u"- a\n```\n  not a field\n```"_s);
    ASSERT_EQ(fenced.size(), 2);
    EXPECT_EQ(fenced[1].type, u"code"_s);
    EXPECT_EQ(fenced[1].text(), u"  not a field"_s);

    // Colons for alignment are allowed in a separator, but one cell with other text makes it an
    // ordinary row.
    EXPECT_TRUE(MeetingMinutesEditorCodec::isGfmSeparatorRow(u"| :--- | ---: | :-: |"));
    EXPECT_FALSE(MeetingMinutesEditorCodec::isGfmSeparatorRow(u"| a | --- |"));
}

TEST(MeetingMinutesEditorCodecImportTest, MarkdownRoundTripsThroughTheEditor)
{
    const QStringList documents {
        u"## 决策\n\n<!-- align:right -->\n已确认\n\n- 预算  \n  第三季度\n  - 复核\n1. 发布\n2. 测试\n\n"
        "<!-- nolk-table:no-header-row -->\n<!-- nolk-table:header-column -->\n| 负责人 | 任务 |\n| --- | --- |\n"
        "| Ann | a<br>b \\| c |\n\n下一步 **重点** <u>下划线</u> $E=mc^2$\n"_s,
        u"### Item\n\nPlain text\n\n| A | B |\n| --- | --- |\n| 1 | 2 |\n"_s,
    };
    for (const QString &markdown : documents) {
        // The first text is read, written, read again and written again. The trees and the two
        // written texts must match, but the original markdown is not compared, so the writer may
        // choose its own spelling of the same document.
        const auto state = MeetingMinutesEditorCodec::createEditorStateFromMarkdown(markdown);
        const QString written = MeetingMinutesEditorCodec::markdownFromEditorState(*state);
        const auto again = MeetingMinutesEditorCodec::createEditorStateFromMarkdown(written);
        EXPECT_EQ(again->document().root(), state->document().root()) << written.toStdString();
        EXPECT_EQ(MeetingMinutesEditorCodec::markdownFromEditorState(*again), written);
    }
}

TEST(MeetingMinutesEditorCodecImportTest, PipesInATableCellSurviveSavingAndOpeningAgain)
{
    // The cell has a pipe with blanks around it and one without. Either would cut the row into
    // more columns if it were written unescaped.
    RichTextEditorState state(
        {table(2, 2, {u"Owner"_s, u"Task"_s, u"Ann"_s, u"a | b|c"_s}, {{u"m08HeaderRow"_s, true}})});
    const QString saved = MeetingMinutesEditorCodec::markdownFromEditorState(state);
    const auto opened = MeetingMinutesEditorCodec::createEditorStateFromMarkdown(saved);
    const RichTextNode root = opened->document().root();
    // These checks stop the test before first() is called on an empty list, and print the saved
    // text to show what went wrong.
    ASSERT_FALSE(root.children.isEmpty()) << saved.toStdString();
    const RichTextNode &reopened = root.children.first();
    ASSERT_EQ(reopened.type, u"table"_s) << saved.toStdString();
    EXPECT_EQ(reopened.intAttribute(u"colsLen"_s), 2) << "a pipe in a cell makes no column: " << saved.toStdString();
    // Column 1 of row 1 is the last of the four cells, the one with the pipes.
    const RichTextNode *cell = reopened.tableCellAt(1, 1);
    ASSERT_NE(cell, nullptr);
    ASSERT_FALSE(cell->children.isEmpty());
    EXPECT_EQ(cell->children.first().text(), u"a | b|c"_s) << "the text after a pipe is kept: " << saved.toStdString();
}

TEST(MeetingMinutesEditorCodecImportTest, ATableHeldInBandsWritesItsMarkdownUnchanged)
{
    // The row counts lie around the band size of 3 set below: less than a band, exactly one, one
    // row more, and many bands.
    for (int rows : {1, 3, 4, 30}) {
        // The text is put together just as the writer spells it, with one separator after the
        // first row and empty lines around the table, so the output can be compared with the input
        // itself.
        QString markdown = u"Before\n\n"_s;
        for (int row = 0; row < rows; ++row) {
            markdown += u"| a%1 | **b%1** |\n"_s.arg(row);
            if (row == 0)
                markdown += u"| --- | --- |\n"_s;
        }
        markdown += u"\nAfter\n\n"_s;
        const auto state = MeetingMinutesEditorCodec::createEditorStateFromMarkdown(markdown);
        // Written before the band size changes, as the reference for the banded table.
        const QString whole = MeetingMinutesEditorCodec::markdownFromEditorState(*state);
        // The size has to be set before the reset, which loads the same blocks again and splits
        // the table by the new size.
        state->document().setTableBandRows(3);
        state->document().reset(state->document().root().children);
        // Rounds up to whole bands: 1 and 3 rows give 1, 4 rows give 2 and 30 rows give 10.
        EXPECT_EQ(state->document().topLevelTables().value(0).bands.bands.size(), (rows + 2) / 3) << rows;
        EXPECT_EQ(MeetingMinutesEditorCodec::markdownFromEditorState(*state).toStdString(), whole.toStdString())
            << rows;
        EXPECT_EQ(whole.toStdString(), markdown.toStdString()) << rows;
    }
}

// Gives the command tests a short way to select blocks and to read the outcome as plain strings.
class MeetingMinutesBlockCommandsTest : public ::testing::Test {
protected:
    // Both offsets are 0: the commands act on the blocks that the paths reach, not on the
    // characters between them.
    void select(RichTextEditorState &state, const RichTextPath &start, const RichTextPath &end)
    {
        state.setSelection(RichTextSelection {{start, 0}, {end, 0}});
    }
    // Lists only the direct children of `parent`, as "type:text"; an empty path means the root.
    // The path must lead to an existing node, because the result of nodeAt is read straight away.
    QStringList types(const RichTextEditorState &state, const RichTextPath &parent = {})
    {
        QStringList out;
        const std::optional<RichTextNode> at = state.document().nodeAt(parent);
        for (const RichTextNode &child : at->children)
            out.append(child.type + u':' + child.text());
        return out;
    }
};

TEST_F(MeetingMinutesBlockCommandsTest, HeadingsDecideByTheFirstRoot)
{
    // The command works as a toggle, and the first selected block decides its direction. A
    // paragraph comes first here, so both blocks become level 2 headings, including the one that
    // was a heading already.
    RichTextEditorState first(
        {richTextNode(u"paragraph"_s, u"p"_s), richTextNode(u"heading"_s, u"h"_s, {{u"level"_s, 2}})});
    select(first, {0}, {1});
    MeetingMinutesBlockCommands::setHeading2(first);
    EXPECT_EQ(types(first), (QStringList {u"heading:p"_s, u"heading:h"_s}));
    EXPECT_EQ(first.document().nodeAt({0})->attributes.value(u"level"_s), 2);
    EXPECT_EQ(first.selection(), (RichTextSelection {{{0}, 0}, {{1}, 0}}));
    // One undo takes back the whole command, not just one block.
    first.undo();
    EXPECT_EQ(types(first), (QStringList {u"paragraph:p"_s, u"heading:h"_s}));

    // The same blocks in the other order: the first is already a level 2 heading, so both turn
    // into paragraphs.
    RichTextEditorState second(
        {richTextNode(u"heading"_s, u"h"_s, {{u"level"_s, 2}}), richTextNode(u"paragraph"_s, u"p"_s)});
    select(second, {0}, {1});
    MeetingMinutesBlockCommands::setHeading2(second);
    EXPECT_EQ(types(second), (QStringList {u"paragraph:h"_s, u"paragraph:p"_s}));
}

TEST_F(MeetingMinutesBlockCommandsTest, FlatteningKeepsEveryDescendantInOrder)
{
    RichTextEditorState state(
        {richTextNode(u"bulleted_list"_s, u"a"_s, {{u"number"_s, 4}, {u"align"_s, u"right"_s}},
                      {richTextNode(u"bulleted_list"_s, u"b"_s), richTextNode(u"quote"_s, u"q"_s),
                       richTextNode(u"bulleted_list"_s, u"c"_s, {}, {richTextNode(u"todo_list"_s, u"t"_s)})})});
    select(state, {0}, {0});
    MeetingMinutesBlockCommands::setHeading1(state);
    EXPECT_EQ(types(state),
              (QStringList {u"heading:a"_s, u"heading:b"_s, u"quote:q"_s, u"heading:c"_s, u"todo_list:t"_s}));
    EXPECT_EQ(state.document().nodeAt({0})->attributes, (QVariantMap {{u"level"_s, 1}, {u"align"_s, u"right"_s}}))
        << "the number is dropped, the alignment kept";
    select(state, {0}, {4});
    MeetingMinutesBlockCommands::setBody(state);
    EXPECT_EQ(types(state),
              (QStringList {u"paragraph:a"_s, u"paragraph:b"_s, u"quote:q"_s, u"paragraph:c"_s, u"todo_list:t"_s}));
}

TEST_F(MeetingMinutesBlockCommandsTest, ListsKeepTheirNesting)
{
    RichTextEditorState state(
        {richTextNode(u"numbered_list"_s, u"n"_s, {{u"number"_s, 1}},
                      {richTextNode(u"numbered_list"_s, u"m"_s), richTextNode(u"numbered_list"_s, u"o"_s)})});
    // The selection runs from the parent into its second child, so all three items are covered.
    select(state, {0}, {0, 1});
    MeetingMinutesBlockCommands::setBulletList(state);
    EXPECT_EQ(types(state), (QStringList {u"bulleted_list:n"_s}));
    EXPECT_EQ(types(state, {0}), (QStringList {u"bulleted_list:m"_s, u"bulleted_list:o"_s}));
    // A change of list type keeps the stored number, whereas the change to a heading in the
    // previous test drops it.
    EXPECT_EQ(state.document().nodeAt({0})->attributes.value(u"number"_s), 1);
    // A second call finds bullets and turns them into paragraphs. The nesting has not changed, so
    // the selection from before still fits, and the paragraphs stay nested as well.
    MeetingMinutesBlockCommands::setBulletList(state);
    EXPECT_EQ(types(state), (QStringList {u"paragraph:n"_s}));
    EXPECT_EQ(types(state, {0}), (QStringList {u"paragraph:m"_s, u"paragraph:o"_s}));
}

TEST_F(MeetingMinutesBlockCommandsTest, IndentAndOutdentNestOnlyListItems)
{
    // Indenting needs a list item directly after another list item. Of the four blocks only "c"
    // qualifies: "p" is no item, and "b" follows a paragraph.
    RichTextEditorState state({richTextNode(u"bulleted_list"_s, u"a"_s), richTextNode(u"paragraph"_s, u"p"_s),
                               richTextNode(u"bulleted_list"_s, u"b"_s), richTextNode(u"bulleted_list"_s, u"c"_s)});
    select(state, {1}, {1});
    EXPECT_FALSE(MeetingMinutesBlockCommands::canIndent(state)) << "a paragraph after an item";
    select(state, {2}, {2});
    EXPECT_FALSE(MeetingMinutesBlockCommands::canIndent(state)) << "an item after a paragraph";
    EXPECT_FALSE(MeetingMinutesBlockCommands::canOutdent(state)) << "a top-level item";
    // Offset 1 instead of 0, so that a caret reset to the start of its block would be noticed.
    state.setSelection(RichTextSelection::collapsed({3}, 1));
    ASSERT_TRUE(MeetingMinutesBlockCommands::canIndent(state));
    MeetingMinutesBlockCommands::indent(state);
    EXPECT_EQ(types(state, {2}), (QStringList {u"bulleted_list:c"_s}));
    EXPECT_EQ(state.selection(), RichTextSelection::collapsed({2, 0}, 1)) << "the caret moves with its item";
    ASSERT_TRUE(MeetingMinutesBlockCommands::canOutdent(state));
    // Outdenting puts "c" back behind its former parent, so the list of blocks and the caret path
    // are the same as before the indent.
    MeetingMinutesBlockCommands::outdent(state);
    EXPECT_EQ(types(state),
              (QStringList {u"bulleted_list:a"_s, u"paragraph:p"_s, u"bulleted_list:b"_s, u"bulleted_list:c"_s}));
    EXPECT_EQ(state.selection(), RichTextSelection::collapsed({3}, 1));
}

TEST_F(MeetingMinutesBlockCommandsTest, TablesStopEveryCommand)
{
    RichTextEditorState state({richTextNode(u"heading"_s, u"h"_s, {{u"level"_s, 7}}), table(1, 1, {u"x"_s}),
                               richTextNode(u"bulleted_list"_s, u"b"_s), richTextNode(u"bulleted_list"_s, u"c"_s)});
    // A copy taken before any command, to be compared after each round.
    const RichTextNode before = state.document().root();
    // Three ways to touch the table: a caret in a cell's paragraph (table 1, cell 0, paragraph 0),
    // the table selected as a block, and a range from the heading into the cell. One end in a
    // table is enough to stop the commands.
    for (const RichTextSelection &selection : {RichTextSelection::collapsed({1, 0, 0}, 0),
                                               RichTextSelection {{{1}, 0}, {{1}, 1}, RichTextSelectionType::block},
                                               RichTextSelection {{{0}, 0}, {{1, 0, 0}, 0}}}) {
        state.setSelection(selection);
        EXPECT_TRUE(MeetingMinutesTableCommands::isInTable(state));
        MeetingMinutesBlockCommands::setHeading1(state);
        MeetingMinutesBlockCommands::setBody(state);
        MeetingMinutesBlockCommands::setBulletList(state);
        MeetingMinutesBlockCommands::setOrderedList(state);
        EXPECT_FALSE(MeetingMinutesBlockCommands::canIndent(state));
        EXPECT_FALSE(MeetingMinutesBlockCommands::canOutdent(state));
        EXPECT_EQ(state.document().root(), before);
    }
    // The selection is still the last one of the loop, which starts in the heading, so the level 7
    // is what gets judged, and it reads as body.
    EXPECT_EQ(MeetingMinutesBlockCommands::detectLineStyle(state), Style::body) << "a heading of level 7";
    state.setSelection(RichTextSelection::collapsed({2}, 0));
    EXPECT_EQ(MeetingMinutesBlockCommands::detectLineStyle(state), Style::bulletList);
    // The paragraph menu has no entry for lists, so a bullet shows as body there while
    // detectLineStyle still names it.
    EXPECT_EQ(MeetingMinutesBlockCommands::detectParagraphStyleForMenu(state), Style::body);
    // The refused commands must not leave empty steps in the undo history.
    EXPECT_FALSE(MeetingMinutesBlockCommands::canUndo(state));
}

TEST_F(MeetingMinutesBlockCommandsTest, ASelectionFromAHeadingIntoATableReadsAsTheHeading)
{
    RichTextEditorState state({richTextNode(u"heading"_s, u"h"_s, {{u"level"_s, 3}}), table(1, 1, {u"x"_s})});
    // Where the range starts decides the style: the level 3 heading is reported although isInTable
    // is true for the same selection.
    select(state, {0}, {1, 0, 0});
    EXPECT_TRUE(MeetingMinutesTableCommands::isInTable(state));
    EXPECT_EQ(MeetingMinutesBlockCommands::detectLineStyle(state), Style::heading3);
    EXPECT_EQ(MeetingMinutesBlockCommands::detectParagraphStyleForMenu(state), Style::heading3);
}

TEST(MeetingMinutesBlockCommandsSectionTest, TheHeightEstimateCountsTopLevelBlocks)
{
    // Above the minimum of 120, a height is 28 times the line units plus 8. Four headings at 1.75
    // units give 196 + 8 = 204, and the table gives 142 + 8 = 150. In the last case a paragraph
    // counts one unit more than its lines, 4 and 2, and the list item counts 1 however long it is:
    // 7 units of 1.15 make 225.4 + 8 = 233.4.
    const struct {
        const char *name;
        QList<RichTextNode> nodes;
        qreal height;
    } cases[] = {
        {"an empty document", {}, 120},
        {"a paragraph of 100 characters, three lines at 52 a line, under the minimum",
         {richTextNode(u"paragraph"_s, QString(100, u'x'))},
         120},
        {"four level-1 headings", QList<RichTextNode>(4, richTextNode(u"heading"_s, u"H"_s, {{u"level"_s, 1}})), 204},
        // 1 + 2 x (36 + 1) of rows, a quarter line and the handles' room: 28 x units = 75 + 7 + 60.
        {"a table of two rows", {table(2, 2, {u"a"_s, u"b"_s, u"c"_s, u"d"_s})}, 150},
        {"short lines and an empty one count one line each",
         {richTextNode(u"paragraph"_s, u"a\n\nb"_s), richTextNode(u"paragraph"_s, u"c"_s),
          richTextNode(u"bulleted_list"_s, QString(300, u'x'))},
         // 1.15 x 4 + 1.15 x 2 + 1.15
         28 * 1.15 * 7 + 8},
    };
    for (const auto &c : cases) {
        RichTextEditorState state(c.nodes);
        // The factor 1.15 has no exact binary form, so the heights are compared with a tiny
        // tolerance.
        EXPECT_NEAR(MeetingMinutesBlockCommands::estimateSectionHeight(state, 728), c.height, 1e-9) << c.name;
    }
}

TEST(MeetingMinutesBlockCommandsSectionTest, FocusAtDocumentStartFindsTheFirstTextIncludingATopLeftCell)
{
    // A path of three steps goes through table and cell to the paragraph inside, since a caret
    // needs a block with text and the table itself has none.
    const struct {
        const char *name;
        QList<RichTextNode> nodes;
        RichTextPath path;
    } cases[] = {
        {"an empty document", {}, {0}},
        {"a paragraph first", {richTextNode(u"paragraph"_s, u"a"_s), richTextNode(u"paragraph"_s, u"b"_s)}, {0}},
        {"a table first", {table(2, 2, {u"tl"_s, u"tr"_s, u"bl"_s, u"br"_s}), richTextNode(u"paragraph"_s)}, {0, 0, 0}},
    };
    for (const auto &c : cases) {
        RichTextEditorState state(c.nodes);
        // The caret starts in the last block, so that where there are several blocks the move can
        // be seen. An empty list gives the path {-1}, and the command must still end at {0}.
        state.setSelection(RichTextSelection::collapsed({int(c.nodes.size()) - 1}, 0));
        MeetingMinutesBlockCommands::focusAtDocumentStart(state);
        // Stops here if there is no selection, because the next line reads it without asking.
        ASSERT_TRUE(state.selection()) << c.name;
        EXPECT_EQ(*state.selection(), RichTextSelection::collapsed(c.path, 0)) << c.name;
        EXPECT_EQ(state.selectionReason(), RichTextSelectionReason::uiEvent) << c.name;
    }
    // Follows the path back to its node, which shows that {0, 0, 0} is the top left cell and not
    // just a matching set of numbers.
    RichTextEditorState state({table(2, 2, {u"tl"_s, u"tr"_s, u"bl"_s, u"br"_s})});
    MeetingMinutesBlockCommands::focusAtDocumentStart(state);
    EXPECT_EQ(state.document().nodeAt(state.selection()->start.path)->text(), u"tl"_s);
}

// A section's long texts read compact on a worker and written a part a
// turn make the document the plain read makes: marks, formulas, alignment,
// surrogate pairs cut by a turn, the runs of one character each of a line
// of alternating emphasis, and long texts nested where the compact form
// does not reach.
TEST(MeetingMinutesEditorCodecLongTextTest, ReadCompactAndWrittenInTurnsItIsTheDocumentReadAtOnce)
{
    // Returns more than `atLeast` UTF-16 units, as one extra copy makes up for the rounding down.
    // "*a" for 320000 gives 160001 copies, and an emoji counts as two units. The piece must not be
    // empty.
    const auto repeated
        = [](const QString &piece, qsizetype atLeast) { return piece.repeated(int(atLeast / piece.size()) + 1); };
    // Long enough for the decoder to hand the text over in compact form and for the loader to need
    // several turns; both are checked below.
    const qsizetype kLong = 160000;
    const struct {
        const char *name;
        QString markdown;
    } cases[] = {
        {"formatted line", repeated(u"预算 **复核** `code` _第项_ [l](https://a.b) $x^2$ text "_s, kLong)},
        {"after short blocks", u"# Title\n\nfirst\n\n"_s + repeated(u"word **b** "_s, kLong) + u"\n\nlast"_s},
        {"list item with a child", u"- "_s + repeated(u"item _i_ "_s, kLong) + u"\n  - child\n- next"_s},
        {"heading", u"## "_s + repeated(u"head ~~s~~ "_s, kLong)},
        {"code block", u"```js\n"_s + repeated(u"let a = 1;\n"_s, kLong) + u"```"_s},
        {"aligned", u"<!-- align:right -->\n"_s + repeated(u"right <u>u</u> "_s, kLong)},
        {"surrogate pairs", repeated(u"😀"_s, kLong) + repeated(u"**😀**x"_s, kLong)},
        {"alternating emphasis", repeated(u"*a"_s, 2 * kLong)},
        {"nested in a quote", u"> "_s + repeated(u"quoted "_s, kLong) + u"\n>\n> "_s + repeated(u"more "_s, kLong)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Not const, because the nodes and the long texts are moved out of it into the loader. The
        // table hints stay behind for finishEditorState.
        MeetingMinutesDecodedMarkdown decoded = MeetingMinutesEditorCodec::decodeForEditor(c.markdown);
        EXPECT_FALSE(decoded.longTexts.isEmpty()) << "the long text comes compact";
        RichTextEditorState state;
        // The state is marked as loading before the loader starts to write into it.
        state.setLoading(true);
        RichTextDocumentLoader loader(&state, std::move(decoded.nodes), std::move(decoded.longTexts));
        loader.start();
        EXPECT_FALSE(loader.isFinished()) << "a long text takes more than a turn";
        // The loader goes on while this wait lets events run. A timeout ends the test here, so a
        // half-written document is never compared.
        ASSERT_TRUE(waitUntil([&] { return loader.isFinished(); }, 30s));
        // Comes after the last turn, since table hints are matched to the tables by position and
        // need all of them in place.
        MeetingMinutesEditorCodec::finishEditorState(state, decoded.tableHints);
        // The reference reads the same markdown in one go. Trees and written texts are both
        // compared, so neither a wrong mark nor a text cut at a turn goes unnoticed.
        const auto expected = MeetingMinutesEditorCodec::createEditorStateFromMarkdown(c.markdown);
        EXPECT_EQ(state.document().root(), expected->document().root());
        EXPECT_EQ(MeetingMinutesEditorCodec::markdownFromEditorState(state),
                  MeetingMinutesEditorCodec::markdownFromEditorState(*expected));
    }
}

} // namespace
} // namespace nolk::test
