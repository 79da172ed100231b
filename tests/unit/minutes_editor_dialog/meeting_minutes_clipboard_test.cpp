/*
 * Drives the meeting minutes copy and paste functions against editor states built in memory and
 * compares the resulting blocks or Markdown. Paste is checked from the decision whether a text
 * counts as Markdown through to the blocks it leaves; copy is checked for plain ranges and for
 * rectangles of table cells. The table cases run under two band sizes with the same expected text,
 * and copied rectangles are pasted into a fresh editor to show that they survive the round trip.
 * The last test checks how the command list is rearranged.
 */
#include "app/models/rich_text/rich_text_editor_state.h"
#include "app/services/meeting/minutes/meeting_minutes_clipboard_commands.h"
#include "app/services/meeting/minutes/meeting_minutes_editor_codec.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Gives one "type:text" entry for each top-level block, such as "paragraph:ab". Children are not
// listed, so nested items and cell texts do not show up.
QStringList blocks(const RichTextEditorState &state)
{
    QStringList out;
    for (const RichTextNode &node : state.document().root().children)
        out.append(node.type + u':' + node.text());
    return out;
}

// The selection is set after the nodes are in place, since its paths point into them: {0} is the
// first top-level block, and the offset counts within its text.
std::unique_ptr<RichTextEditorState> editorWith(const QList<RichTextNode> &nodes, RichTextSelection selection)
{
    auto state = std::make_unique<RichTextEditorState>(nodes);
    state->setSelection(selection);
    return state;
}

TEST(MeetingMinutesClipboardTest, MarkdownIsToldFromPlainText)
{
    // Near misses sit beside the hits: one line of pipes is not enough but a second pipe line or a
    // rule under it is, and a hash counts only with a space after it.
    const struct {
        QString text;
        bool markdown;
    } cases[] = {
        {u"   "_s, false},
        {u"Just a sentence."_s, false},
        {u"<!-- nolk-table:header-row -->"_s, true},
        {u"<!-- align:right -->\ntext"_s, true},
        {u"| a | b |\n| c | d |"_s, true},
        {u"| a | b |\n---"_s, true},
        {u"| a | b |"_s, false},
        {u"## Heading"_s, true},
        {u"#nospace"_s, false},
        {u"- item"_s, true},
        {u"  * item"_s, true},
        {u"12. twelve"_s, true},
        {u"price is $$x$$"_s, true},
        {u"inline \\(x\\)"_s, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MeetingMinutesEditorCodec::shouldImportAsMeetingMinutesMarkdown(c.text), c.markdown)
            << c.text.toStdString();
}

TEST(MeetingMinutesClipboardTest, PasteImportsMarkdownAndSplitsPlainLines)
{
    const RichTextNode empty = RichTextNode::textBlock(RichTextNodeType::paragraph);
    auto table = editorWith({empty}, RichTextSelection::collapsed({0}, 0));
    // The pasted text has no `| --- |` line under its first row and must still become a table.
    meetingMinutesPasteText(*table, u"| Owner | Task |\n| Ann | Ship<br>it |"_s);
    ASSERT_FALSE(table->document().root().children.isEmpty());
    // The cell checks run only when a table is found, so without this flag a paste that made none
    // would pass unnoticed.
    bool hasTable = false;
    for (const RichTextNode &node : table->document().root().children)
        if (node.type == RichTextNodeType::table) {
            hasTable = true;
            const RichTextNode *cell = node.tableCellAt(1, 1);
            ASSERT_NE(cell, nullptr);
            EXPECT_FALSE(cell->children.first().text().contains(u"<br>"_s)) << "the cell's line break is restored";
        }
    EXPECT_TRUE(hasTable);

    auto bullet = editorWith({empty}, RichTextSelection::collapsed({0}, 0));
    meetingMinutesPasteText(*bullet, u"- one"_s);
    EXPECT_TRUE(blocks(*bullet).contains(u"bulleted_list:one"_s)) << blocks(*bullet).join(u" / ").toStdString();

    auto plain = editorWith({RichTextNode::textBlock(RichTextNodeType::paragraph, u"ab"_s)},
                            RichTextSelection::collapsed({0}, 1));
    meetingMinutesPasteText(*plain, u"x\r\ny"_s);
    EXPECT_FALSE(blocks(*plain).join(u"/").contains(u'\r')) << "Windows line ends leave no carriage return";
    // The block type "paragraph" holds no x, so the count sees only the pasted one and shows that
    // it went in exactly once.
    EXPECT_EQ(blocks(*plain).join(u"/").count(u'x'), 1);

    auto nothing = editorWith({RichTextNode::textBlock(RichTextNodeType::paragraph, u"ab"_s)},
                              RichTextSelection::collapsed({0}, 1));
    // Blank text must leave the block as it was, with no spaces put between "a" and "b".
    meetingMinutesPasteText(*nothing, u"  "_s);
    EXPECT_EQ(blocks(*nothing), QStringList {u"paragraph:ab"_s});
}

TEST(MeetingMinutesClipboardTest, CopyTakesTheSelectedCharactersAsMarkdown)
{
    const RichTextNode paragraph = RichTextNode::textBlock(RichTextNodeType::paragraph, u"hello world"_s);
    auto collapsed = editorWith({paragraph}, RichTextSelection::collapsed({0}, 3));
    // The result is no value at all, not an empty string, so a caller can tell that there is
    // nothing to copy.
    EXPECT_EQ(meetingMinutesSelectionMarkdown(*collapsed), std::nullopt) << "a collapsed selection copies nothing";
    // The end offset is exclusive: 6 to 11 of "hello world" is "world".
    auto part = editorWith({paragraph}, {{{0}, 6}, {{0}, 11}});
    EXPECT_EQ(meetingMinutesSelectionMarkdown(*part).value_or(QString()).trimmed(), u"world"_s);
    // The selection runs over two blocks, and their heading and bullet marks must come along with
    // the text.
    auto across = editorWith({RichTextNode::textBlock(RichTextNodeType::heading, u"Title"_s, {{u"level"_s, 2}}),
                              RichTextNode::textBlock(RichTextNodeType::bulletedList, u"item"_s)},
                             {{{0}, 0}, {{1}, 4}});
    const QString markdown = meetingMinutesSelectionMarkdown(*across).value_or(QString());
    EXPECT_TRUE(markdown.contains(u"## Title"_s)) << markdown.toStdString();
    EXPECT_TRUE(markdown.contains(u"- item"_s)) << markdown.toStdString();
}

// A table of ten rows, a cell of it holding a line break; in bands of four
// rows it has seams after rows 3 and 7.
QString tenRows()
{
    QString markdown = u"Before\n\n| A | B | C |\n| --- | --- | --- |\n"_s;
    // The header is row 0, so nine more make ten. One arg() call fills all three %1 marks, so row
    // 3 becomes "| a3 | b3 | c3 |".
    for (int row = 1; row < 10; ++row)
        markdown += row == 2 ? u"| a2 | b2<br>next | c2 |\n"_s : u"| a%1 | b%1 | c%1 |\n"_s.arg(row);
    return markdown + u"\nAfter"_s;
}

TEST(MeetingMinutesClipboardTest, CopyOverCellsTakesTheirRectangleAsATable)
{
    // Once a selection spans two cells of the table, whole cells are copied and the offsets no
    // longer matter: "one row" starts at offset 1 in b2 yet takes all of it. The first copied row
    // becomes the header. Inside a single cell, or when the selection leaves the table, the
    // offsets count again: 1 to 2 of "a5" gives "5", and "After" up to 3 gives "Aft".
    const struct {
        const char *name;
        int row, column, offset; // where the selection starts; a row of -1 for the paragraph after the table
        int toRow, toColumn, toOffset;
        QString copied;
        int rows = 0, columns = 0; // of the table a paste of it makes; none for no table
    } cases[] = {
        {"one row", 2, 1, 1, 2, 2, 1, u"| b2<br>next | c2 |\n| --- | --- |"_s, 1, 2},
        {"one column across a seam", 3, 1, 0, 4, 1, 2, u"| b3 |\n| --- |\n| b4 |"_s, 2, 1},
        {"a 2 x 2 block drawn upwards", 3, 2, 2, 2, 1, 0, u"| b2<br>next | c2 |\n| --- | --- |\n| b3 | c3 |"_s, 2, 2},
        {"the whole table", 0, 0, 0, 9, 2, 2, {}, 10, 3},
        {"within one cell", 5, 0, 1, 5, 0, 2, u"5\n\n"_s},
        {"from a cell out of the table", 9, 1, 1, -1, 0, 3, u"9\n\nAft\n\n"_s},
    };
    // The sample splits at blank lines into "Before", the table and "After", and section 1 is the
    // table without its last line feed.
    const QString whole = tenRows().section(u"\n\n"_s, 1, 1);
    for (const int bandRows : {0, 4}) {
        for (const auto &c : cases) {
            const std::string name = std::string(c.name) + " at band size " + std::to_string(bandRows);
            auto state = MeetingMinutesEditorCodec::createEditorStateFromMarkdown(tenRows());
            // The band size is set before the reset so that the nodes are loaded again with it in
            // force. The selection comes after both.
            state->document().setTableBandRows(bandRows);
            state->document().reset(state->document().root().children);
            // Cells are numbered row by row with three to a row, and the last 0 is the text block
            // in the cell: row 3, column 2 is path {1, 11, 0}. The same paths serve both band
            // sizes.
            const auto at = [](int row, int column, int offset) {
                return row < 0 ? RichTextPosition {{2}, offset} : RichTextPosition {{1, row * 3 + column, 0}, offset};
            };
            state->setSelection(RichTextSelection {at(c.row, c.column, c.offset), at(c.toRow, c.toColumn, c.toOffset)});
            const QString copied = meetingMinutesSelectionMarkdown(*state).value_or(QString());
            // A null expectation stands for the whole table, while the other cases spell their
            // text out.
            const QString expected = c.copied.isNull() ? whole : c.copied;
            EXPECT_EQ(copied.toStdString(), expected.toStdString()) << name;

            // Pasted onto an empty line, a rectangle is that table again.
            auto pasted = std::make_unique<RichTextEditorState>(
                QList<RichTextNode> {RichTextNode::textBlock(RichTextNodeType::paragraph)});
            pasted->document().setTableBandRows(bandRows);
            pasted->document().reset(pasted->document().root().children);
            pasted->setSelection(RichTextSelection::collapsed({0}, 0));
            meetingMinutesPasteText(*pasted, copied);
            // Cases that copy plain text are still pasted, but they have no table to compare.
            if (c.rows == 0)
                continue;
            const QList<RichTextNode> nodes = pasted->document().root().children;
            ASSERT_FALSE(nodes.isEmpty()) << name;
            // The table has to be the first block, so the empty line it was pasted onto may not
            // remain above it.
            EXPECT_EQ(nodes.first().type, RichTextNodeType::table) << name;
            EXPECT_EQ(nodes.first().intAttribute(u"rowsLen"_s), c.rows) << name;
            EXPECT_EQ(nodes.first().intAttribute(u"colsLen"_s), c.columns) << name;
            // The whole document is written back, so stray text beside the table would fail too.
            // Trimming drops only the white space around it.
            EXPECT_EQ(MeetingMinutesEditorCodec::markdownFromEditorState(*pasted).trimmed().toStdString(),
                      expected.toStdString())
                << name;
        }
    }
}

TEST(MeetingMinutesClipboardTest, TheCommandsReplaceTheStandardCopyAndPasteAndComeFirst)
{
    // Only the keys matter here, so the other two fields stay empty. "undo" stands for a command
    // that is none of the clipboard's.
    const QList<RichTextCommandShortcut> standard {{u"copy the selected content"_s, {}, {}},
                                                   {u"paste the content"_s, {}, {}},
                                                   {u"paste the content as plain text"_s, {}, {}},
                                                   {u"undo"_s, {}, {}}};
    QStringList keys;
    for (const RichTextCommandShortcut &command : meetingMinutesClipboardCommands(standard))
        keys.append(command.key);
    // The lists are compared in order: the three replacements lead, the standard copy and paste
    // keys are gone, and "undo" is kept behind them.
    EXPECT_EQ(keys,
              (QStringList {u"meeting minutes copy as markdown"_s, u"meeting minutes paste markdown"_s,
                            u"meeting minutes paste markdown plain"_s, u"undo"_s}));
}

} // namespace
} // namespace nolk::test
