// Minutes tables in the block editor: inserting a table at the caret, rows
// and columns in and out with their undo, clearing a line, the header
// switches, the chrome's interaction state and the whole-table delete keys.

#include "app/models/rich_text/rich_text_editor_state.h"
#include "app/services/meeting/minutes/meeting_minutes_editor_codec.h"
#include "app/services/meeting/minutes/meeting_minutes_editor_table_geometry.h"
#include "app/services/meeting/minutes/meeting_minutes_editor_table_interaction.h"
#include "app/services/meeting/minutes/meeting_minutes_table_commands.h"
#include "tests/unit/minutes_editor/rich_text_test_nodes.h"

#include <QtCore/QCoreApplication>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

using test::richTextNode;
using test::richTextTable;

RichTextNode paragraph(const QString &text)
{
    return richTextNode(RichTextNodeType::paragraph, text);
}

// The cell texts of the table at the top-level index, row by row ("" for an empty cell).
QStringList cellTexts(const RichTextEditorState &state, int index)
{
    QStringList texts;
    // Dereferences nodeAt() unchecked, so the index has to name an existing top-level block. The
    // copy keeps its contents while the caller goes on editing the state.
    const RichTextNode table = *state.document().nodeAt({index});
    // Reads only the first block of each cell, so a cell with no block and a cell with one empty
    // paragraph both come out as "". Tests that care about the difference, or about further
    // paragraphs, compare the cell's children instead.
    for (const RichTextNode &cell : table.children)
        texts.append(cell.children.isEmpty() ? QString() : cell.children.first().text());
    return texts;
}

QStringList topLevelTypes(const RichTextEditorState &state)
{
    QStringList types;
    for (const RichTextNode &node : state.document().root().children)
        types.append(node.type);
    return types;
}

// Runs the events already posted. The interaction tests call this after selectRow() or
// selectColumn() and before reading the selection, because the caret is expected in its new cell
// only once the event loop has had a turn.
void settle()
{
    QCoreApplication::processEvents();
}

TEST(MeetingMinutesTableInsertTest, WhereTheTableGoesFollowsTheCaret)
{
    struct Case {
        const char *name;
        QList<RichTextNode> nodes;
        // Unset means the editor has no caret at all, which is a case of its own here: the table
        // then goes to the end of the document.
        std::optional<RichTextSelection> selection;
        QStringList types;
        int tableIndex;
        QStringList texts; // the top-level texts, tables as "#"
    };
    const RichTextNode heading = richTextNode(RichTextNodeType::heading, u"Abcdef"_s, {{u"level"_s, 2}});
    // The offsets are chosen around the ends of the texts: 3 is inside "Abcdef" but at the end of
    // "End", and the range 1 to 5 ends at the end of "Range". A split with nothing on one side
    // must not leave an empty block there, so those cases expect two blocks and not three.
    const QList<Case> cases {
        {"the middle of a heading splits it into two headings",
         {heading},
         RichTextSelection::collapsed({0}, 3),
         {u"heading"_s, u"table"_s, u"heading"_s},
         1,
         {u"Abc"_s, u"#"_s, u"def"_s}},
        {"the start of a paragraph puts the table before it",
         {paragraph(u"Keep"_s)},
         RichTextSelection::collapsed({0}, 0),
         {u"table"_s, u"paragraph"_s},
         0,
         {u"#"_s, u"Keep"_s}},
        {"an empty line is replaced",
         {paragraph(u"A"_s), paragraph({}), paragraph(u"B"_s)},
         RichTextSelection::collapsed({1}, 0),
         {u"paragraph"_s, u"table"_s, u"paragraph"_s},
         1,
         {u"A"_s, u"#"_s, u"B"_s}},
        {"the end of the last paragraph makes the table the last block",
         {paragraph(u"End"_s)},
         RichTextSelection::collapsed({0}, 3),
         {u"paragraph"_s, u"table"_s},
         1,
         {u"End"_s, u"#"_s}},
        {"a range collapses onto its end and deletes nothing",
         {paragraph(u"Range"_s)},
         RichTextSelection {{{0}, 1}, {{0}, 5}},
         {u"paragraph"_s, u"table"_s},
         1,
         {u"Range"_s, u"#"_s}},
        {"no selection puts the table after the last block",
         {paragraph(u"One"_s), paragraph(u"Two"_s)},
         std::nullopt,
         {u"paragraph"_s, u"paragraph"_s, u"table"_s},
         2,
         {u"One"_s, u"Two"_s, u"#"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RichTextEditorState state(c.nodes);
        state.setSelection(c.selection);
        ASSERT_TRUE(MeetingMinutesTableCommands::canInsertTable(state));
        MeetingMinutesTableCommands::insertTable(state);
        EXPECT_EQ(topLevelTypes(state), c.types);
        QStringList texts;
        for (const RichTextNode &node : state.document().root().children)
            texts.append(node.type == RichTextNodeType::table ? u"#"_s : node.text());
        EXPECT_EQ(texts, c.texts);
        const RichTextNode table = *state.document().nodeAt({c.tableIndex});
        // The header row is stored as an explicit true, while the header column is asked through
        // the codec, so a missing flag and a false one both pass there.
        EXPECT_EQ(table.attributes.value(u"m08HeaderRow"_s), QVariant(true));
        EXPECT_FALSE(MeetingMinutesEditorCodec::headerColumnEnabled(table));
        EXPECT_EQ(table.intAttribute(u"rowsLen"_s), 2);
        EXPECT_EQ(table.intAttribute(u"colsLen"_s), 2);
        // Its default sizes are the view's layout cache, apart from what it holds.
        EXPECT_EQ(table.layout.value(u"colDefaultWidth"_s).toInt(), 120);
        EXPECT_FALSE(table.attributes.contains(u"colDefaultWidth"_s));
        // A header on a new table is carried by the table's own flag alone; the two cell colours
        // are the older way of marking one and must not be written again.
        for (const RichTextNode &cell : table.children) {
            EXPECT_FALSE(cell.attributes.contains(u"rowBackgroundColor"_s));
            EXPECT_FALSE(cell.attributes.contains(u"colBackgroundColor"_s));
        }
        // The path reads table, cell, block: the caret lands at the start of the first paragraph
        // of cell 0. That in turn is what makes canInsertTable() false on the next line.
        EXPECT_EQ(state.selection(), RichTextSelection::collapsed({c.tableIndex, 0, 0}, 0));
        EXPECT_FALSE(MeetingMinutesTableCommands::canInsertTable(state));
    }
}

// What the view stores of a table's layout goes to the nodes' layout cache:
// it travels with a copy of the nodes, and the markdown never sees it.
TEST(MeetingMinutesTableInsertTest, LayoutStoredOnCellsStaysOutOfTheContentAndTheMarkdown)
{
    const QString markdown = u"| A | B |\n| --- | --- |\n| 1 | 2 |"_s;
    std::unique_ptr<RichTextEditorState> state = MeetingMinutesEditorCodec::createEditorStateFromMarkdown(markdown);
    RichTextTransaction transaction;
    // Content and layout keys go through the same updateNode() call. The state sorts them by key,
    // so the caller need not know which map a key ends up in: width, height and colsHeight go to
    // layout, m08HeaderColumn to attributes.
    transaction.updateNode({0, 0}, {{u"width"_s, 212.5}, {u"height"_s, 40}});
    transaction.updateNode({0}, {{u"colsHeight"_s, 81}, {u"m08HeaderColumn"_s, true}});
    ASSERT_TRUE(state->apply(transaction, {.recordUndo = false}));

    const RichTextNode table = *state->document().nodeAt({0});
    EXPECT_EQ(table.layout, (QVariantMap {{u"colsHeight"_s, 81}}));
    EXPECT_EQ(table.attributes.value(u"m08HeaderColumn"_s), QVariant(true)) << "content stays content";
    EXPECT_EQ(table.children.first().layout, (QVariantMap {{u"width"_s, 212.5}, {u"height"_s, 40}}));
    EXPECT_FALSE(table.children.first().attributes.contains(u"width"_s));
    // Only the header flag changes what is written.
    std::unique_ptr<RichTextEditorState> flagOnly = MeetingMinutesEditorCodec::createEditorStateFromMarkdown(markdown);
    // A second state from the same markdown gets the flag and no sizes. Comparing against it, and
    // not against the source text, leaves the header flag's own effect on the markdown out of the
    // comparison.
    RichTextTransaction flag;
    flag.updateNode({0}, {{u"m08HeaderColumn"_s, true}});
    ASSERT_TRUE(flagOnly->apply(flag, {.recordUndo = false}));
    EXPECT_EQ(MeetingMinutesEditorCodec::markdownFromEditorState(*state).toStdString(),
              MeetingMinutesEditorCodec::markdownFromEditorState(*flagOnly).toStdString());
    // The copy is built from the node list alone, with nothing else taken from the first state.
    RichTextEditorState copy(state->document().root().children);
    EXPECT_EQ(copy.document().root(), state->document().root());
}

// The split has to copy the whole attribute map to the second half, not just the level, so the
// heading also carries an alignment. After the split at 3 the blocks are heading, table, heading,
// which puts the rest at index 2.
TEST(MeetingMinutesTableInsertTest, TheHeadingsRestKeepsItsLevelAndTypingGoesIntoTheFirstCell)
{
    RichTextEditorState state(
        {richTextNode(RichTextNodeType::heading, u"Abcdef"_s, {{u"level"_s, 3}, {u"align"_s, u"right"_s}})});
    state.setSelection(RichTextSelection::collapsed({0}, 3));
    MeetingMinutesTableCommands::insertTable(state);
    EXPECT_EQ(state.document().nodeAt({2})->attributes, (QVariantMap {{u"level"_s, 3}, {u"align"_s, u"right"_s}}));
    // No selection is set before this call: the text reaches cell 0 only because insertTable()
    // left the caret there.
    RichTextCommands::insertText(state, u"x"_s);
    EXPECT_EQ(cellTexts(state, 1), (QStringList {u"x"_s, {}, {}, {}}));
    // The caret in a table: no second table goes in.
    MeetingMinutesTableCommands::insertTable(state);
    EXPECT_EQ(topLevelTypes(state).count(u"table"_s), 1);
}

// The table stands at top-level index 1 with three rows of two cells: a b, c d, e f. Cells are
// stored row by row, so a cell's child index is row * 2 + column, and "d" is {1, 3}.
class MeetingMinutesTableLineTest : public ::testing::Test {
protected:
    // Builds everything anew and holds nothing over from an earlier call, which lets a test call
    // it again to get back to the starting table.
    void SetUp() override
    {
        state = std::make_unique<RichTextEditorState>(QList<RichTextNode> {
            paragraph(u"Before"_s),
            richTextTable(3, 2, {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s}),
        });
        tableId = state->document().tableIdAt({1});
        ASSERT_FALSE(tableId.isEmpty());
    }

    std::unique_ptr<RichTextEditorState> state;
    // The commands find their table by this id and not by its path. It is read again in every
    // SetUp(), since it belongs to the state just built.
    QString tableId;
};

TEST_F(MeetingMinutesTableLineTest, RowsAndColumnsGoInAndOutAndUndoBringsThemBack)
{
    struct Case {
        const char *name;
        std::function<void(RichTextEditorState &, const QString &)> run;
        int rows;
        int columns;
        QStringList texts;
    };
    // An insert index names the place the new line will have, so 3 in a table of three rows
    // appends. Inserting at column 1 turns each row x y into x, empty, y, which puts the empty
    // cells at child indices 1, 4 and 7.
    const QList<Case> cases {
        {"insert row below row 2 makes row 3",
         [](auto &s, auto &id) { MeetingMinutesTableCommands::insertRowAt(s, id, 3); },
         4,
         2,
         {u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, {}, {}}},
        {"insert row above row 0",
         [](auto &s, auto &id) { MeetingMinutesTableCommands::insertRowAt(s, id, 0); },
         4,
         2,
         {{}, {}, u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s}},
        {"insert column left of column 1",
         [](auto &s, auto &id) { MeetingMinutesTableCommands::insertColumnAt(s, id, 1); },
         3,
         3,
         {u"a"_s, {}, u"b"_s, u"c"_s, {}, u"d"_s, u"e"_s, {}, u"f"_s}},
        {"delete row 1",
         [](auto &s, auto &id) { MeetingMinutesTableCommands::deleteRowAt(s, id, 1); },
         2,
         2,
         {u"a"_s, u"b"_s, u"e"_s, u"f"_s}},
        {"delete column 0",
         [](auto &s, auto &id) { MeetingMinutesTableCommands::deleteColumnAt(s, id, 0); },
         3,
         1,
         {u"b"_s, u"d"_s, u"f"_s}},
        {"clear row 2",
         [](auto &s, auto &id) { MeetingMinutesTableCommands::clearTableLine(s, id, 2, RichTextTableAxis::row); },
         3,
         2,
         {u"a"_s, u"b"_s, u"c"_s, u"d"_s, {}, {}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the original table; without this the edits would pile up from case
        // to case and the expected texts would no longer hold.
        SetUp();
        // Held by value, so that it still shows the old table after the command and the whole
        // node, attributes included, can be compared once undo has run.
        const RichTextNode before = *state->document().nodeAt({1});
        c.run(*state, tableId);
        const RichTextNode table = *state->document().nodeAt({1});
        EXPECT_EQ(table.intAttribute(u"rowsLen"_s), c.rows);
        EXPECT_EQ(table.intAttribute(u"colsLen"_s), c.columns);
        EXPECT_EQ(table.children.size(), c.rows * c.columns);
        EXPECT_EQ(cellTexts(*state, 1), c.texts);
        // Every cell says where it stands; the table keeps its id.
        for (qsizetype i = 0; i < table.children.size(); ++i) {
            // Positions must be renumbered for the cells behind the change as well, not just for
            // the new ones. With three columns, child 4 has to say row 1, column 1.
            EXPECT_EQ(table.children[i].intAttribute(u"rowPosition"_s), i / c.columns);
            EXPECT_EQ(table.children[i].intAttribute(u"colPosition"_s), i % c.columns);
        }
        EXPECT_EQ(state->document().tableIdAt({1}), tableId);
        // One undo has to bring back the complete table, so a command must record its cell
        // changes, the new counts and the renumbering as a single step.
        state->undo();
        EXPECT_EQ(*state->document().nodeAt({1}), before);
        state->redo();
        EXPECT_EQ(cellTexts(*state, 1), c.texts);
    }
}

TEST_F(MeetingMinutesTableLineTest, NewCellsHoldOneEmptyParagraphAndKeepTheOlderHeaderColour)
{
    RichTextTransaction legacy;
    // Only cell "a" gets the older colours: the row colour marks row 0 and the column colour marks
    // column 0. It is applied outside the undo history, as if the document had been loaded that
    // way.
    legacy.updateNode({1, 0}, {{u"rowBackgroundColor"_s, u"#eee"_s}, {u"colBackgroundColor"_s, u"#ddd"_s}});
    state->apply(legacy, {.recordUndo = false});
    MeetingMinutesTableCommands::insertRowAt(*state, tableId, 3);
    MeetingMinutesTableCommands::insertColumnAt(*state, tableId, 2);
    const RichTextNode table = *state->document().nodeAt({1});
    // tableCellAt() takes the column first and then the row, so this is column 0 of the appended
    // row 3.
    const RichTextNode *newRowCell = table.tableCellAt(0, 3);
    ASSERT_NE(newRowCell, nullptr);
    // A new row crosses the header column, so its cell takes over the column colour but not the
    // row colour, which would make the new row look like a header. The cell right above has no
    // colour in this test; the value comes from the top cell of the column.
    EXPECT_EQ(newRowCell->attributes.value(u"colBackgroundColor"_s), QVariant(u"#ddd"_s));
    EXPECT_FALSE(newRowCell->attributes.contains(u"rowBackgroundColor"_s));
    ASSERT_EQ(newRowCell->children.size(), 1);
    EXPECT_EQ(newRowCell->children.first(), paragraph({}));
    const RichTextNode *newColumnCell = table.tableCellAt(2, 0);
    ASSERT_NE(newColumnCell, nullptr);
    // The mirror case: the new column's cell in row 0 continues the header row and takes the row
    // colour.
    EXPECT_EQ(newColumnCell->attributes.value(u"rowBackgroundColor"_s), QVariant(u"#eee"_s));
}

// A table cannot be left with no rows or no columns, so deleting its last line removes the whole
// block. The empty paragraph is added only when nothing else remains, as the second state shows:
// there "Before" is still present and no line is added.
TEST_F(MeetingMinutesTableLineTest, TheOnlyRowTakesTheTableAndAnEmptyDocumentKeepsALine)
{
    RichTextEditorState only({richTextTable(1, 2, {u"x"_s, u"y"_s})});
    MeetingMinutesTableCommands::deleteRowAt(only, only.document().tableIdAt({0}), 0);
    EXPECT_EQ(only.document().root().children, (QList<RichTextNode> {paragraph({})}));
    // The deletion and the filler paragraph are undone together; the table comes back as the only
    // block.
    only.undo();
    EXPECT_EQ(topLevelTypes(only), (QStringList {u"table"_s}));

    RichTextEditorState column({paragraph(u"Before"_s), richTextTable(2, 1, {u"x"_s, u"y"_s})});
    MeetingMinutesTableCommands::deleteColumnAt(column, column.document().tableIdAt({1}), 0);
    EXPECT_EQ(topLevelTypes(column), (QStringList {u"paragraph"_s}));
}

TEST_F(MeetingMinutesTableLineTest, ClearingACellOfThreeParagraphsLeavesOneEmptyParagraph)
{
    RichTextNode table = richTextTable(1, 2, {u"a"_s, {}});
    // The cell is filled by hand because richTextTable() takes just one text per cell. In a table
    // of one row, column 0 is exactly this cell.
    table.children[0].children = {paragraph(u"one"_s), paragraph(u"two"_s), paragraph(u"three"_s)};
    RichTextEditorState cleared({table});
    MeetingMinutesTableCommands::clearTableLine(cleared, cleared.document().tableIdAt({0}), 0,
                                                RichTextTableAxis::column);
    EXPECT_EQ(cleared.document().nodeAt({0, 0})->children, (QList<RichTextNode> {paragraph({})}));
    // An empty cell gets its paragraph; clearing what is empty already records nothing.
    MeetingMinutesTableCommands::clearTableLine(cleared, cleared.document().tableIdAt({0}), 1,
                                                RichTextTableAxis::column);
    EXPECT_EQ(cleared.document().nodeAt({0, 1})->children, (QList<RichTextNode> {paragraph({})}));
    // The count is taken before seal() and compared after the third clear, so neither of the two
    // may add a step.
    const qsizetype steps = cleared.undoManager().undoSteps();
    cleared.undoManager().seal();
    MeetingMinutesTableCommands::clearTableLine(cleared, cleared.document().tableIdAt({0}), 0, RichTextTableAxis::row);
    EXPECT_EQ(cleared.undoManager().undoSteps(), steps);
}

// A header can be on through the older cell colours or through the table's flag. Switching either
// header moves the table over to the flags: the new value is written explicitly and both colours
// go from all cells, since a colour left behind could still turn a header on.
TEST_F(MeetingMinutesTableLineTest, HeaderSwitchesKeepTheCaretAndDropTheOlderColours)
{
    RichTextTransaction legacy;
    legacy.updateNode({1, 0}, {{u"colBackgroundColor"_s, u"#ddd"_s}});
    legacy.updateNode({1, 3}, {{u"rowBackgroundColor"_s, u"#eee"_s}});
    state->apply(legacy, {.recordUndo = false});
    // The test has set colours only and no flag, so the column header is on purely through the
    // older marking, and the switch below has to read it as on in order to turn it off.
    ASSERT_TRUE(MeetingMinutesEditorCodec::headerColumnEnabled(*state->document().nodeAt({1})));
    const RichTextSelection caret = RichTextSelection::collapsed({1, 3, 0}, 1);
    state->setSelection(caret);
    MeetingMinutesTableCommands::toggleHeaderColumnForTable(*state, tableId);
    RichTextNode table = *state->document().nodeAt({1});
    // An explicit false is expected here, not a missing key.
    EXPECT_EQ(table.attributes.value(u"m08HeaderColumn"_s), QVariant(false));
    for (const RichTextNode &cell : table.children) {
        EXPECT_FALSE(cell.attributes.contains(u"rowBackgroundColor"_s));
        EXPECT_FALSE(cell.attributes.contains(u"colBackgroundColor"_s));
    }
    EXPECT_EQ(state->selection(), caret);
    // The older colours gone, the header row reads off and turns on.
    MeetingMinutesTableCommands::toggleHeaderRowForTable(*state, tableId);
    // The table was copied out of the state, so it has to be fetched again to see the second
    // switch.
    table = *state->document().nodeAt({1});
    EXPECT_EQ(table.attributes.value(u"m08HeaderRow"_s), QVariant(true));
    EXPECT_EQ(state->selection(), caret);
}

// A menu action can arrive after its table has gone. An id that is not found must leave the
// document as it is and must not add an undo step that would undo nothing.
TEST_F(MeetingMinutesTableLineTest, ATableNoLongerThereIsLeftAlone)
{
    const RichTextNode before = state->document().root();
    for (const auto &run : QList<std::function<void()>> {
             [&] { MeetingMinutesTableCommands::insertRowAt(*state, u"table-gone"_s, 0); },
             [&] { MeetingMinutesTableCommands::deleteColumnAt(*state, u"table-gone"_s, 0); },
             [&] { MeetingMinutesTableCommands::clearTableLine(*state, u"table-gone"_s, 0, RichTextTableAxis::row); },
             [&] { MeetingMinutesTableCommands::toggleHeaderRowForTable(*state, u"table-gone"_s); },
         })
        run();
    EXPECT_EQ(state->document().root(), before);
    EXPECT_FALSE(state->undoManager().canUndo());
}

class MeetingMinutesTableInteractionTest : public MeetingMinutesTableLineTest {
protected:
    // Takes the column before the row and counts on two columns: caretIn(1, 2) puts the caret in
    // child 5, the cell "f". The controller does not watch the state by itself here, so the sync
    // call is what tells it about the new caret.
    void caretIn(int column, int row, int offset = 0)
    {
        state->setSelection(RichTextSelection::collapsed({1, row * 2 + column, 0}, offset));
        controller.syncFromEditor(*state);
    }

    MeetingMinutesTableInteractionController controller;
};

// The view redraws on changed(), so the count is checked after each step: a new cell gives one
// signal even when both row and column change, and a move inside the same cell gives none.
TEST_F(MeetingMinutesTableInteractionTest, TheCaretMovesTheActiveCellAndNotifiesOnlyOnChange)
{
    QSignalSpy changes(&controller, &MeetingMinutesTableInteractionController::changed);
    controller.setEditorHasFocus(true);
    EXPECT_EQ(changes.size(), 1);
    caretIn(1, 2);
    EXPECT_EQ(changes.size(), 2);
    EXPECT_TRUE(controller.isActiveTable(tableId));
    EXPECT_EQ(controller.rowIndex(), 2);
    EXPECT_EQ(controller.columnIndex(), 1);
    EXPECT_TRUE(controller.shouldShowRowHandle(tableId));
    EXPECT_TRUE(controller.shouldShowColumnHandle(tableId));
    caretIn(1, 2, 1);
    EXPECT_EQ(changes.size(), 2);
    caretIn(0, 0);
    EXPECT_EQ(changes.size(), 3);
    // Out of the table: clear.
    state->setSelection(RichTextSelection::collapsed({0}, 2));
    controller.syncFromEditor(*state);
    EXPECT_TRUE(controller.isClear());
    EXPECT_EQ(changes.size(), 4);
    // A reset of an idle controller says nothing.
    controller.reset();
    EXPECT_EQ(changes.size(), 4);
    // The focus flag, raised at the start, is down after reset() although no signal went out for
    // it. It has to be set again before the controller is used further.
    EXPECT_FALSE(controller.editorHasFocus());
}

TEST_F(MeetingMinutesTableInteractionTest, AHandlePicksItsLineAndTheCaretFollowsWithoutMovingTheChrome)
{
    controller.setEditorHasFocus(true);
    caretIn(1, 0);
    // The row is picked while the caret is in column 1 of row 0. The column is kept, so the caret
    // is due in child 2 * 2 + 1 = 5, behind its single letter.
    controller.selectRow(*state, tableId, 2);
    EXPECT_EQ(controller.selectionMode(), MeetingMinutesTableSelectionMode::row);
    EXPECT_TRUE(controller.menuOpen());
    EXPECT_TRUE(controller.handleInteractionLocked());
    EXPECT_TRUE(controller.isRowHandleActive(tableId));
    EXPECT_FALSE(controller.shouldShowColumnHandle(tableId));
    settle();
    // The end of cell (column 1, row 2)'s text.
    EXPECT_EQ(state->selection(), RichTextSelection::collapsed({1, 5, 0}, 1));
    // A click into another cell changes nothing while the menu is open.
    caretIn(0, 0);
    // The sync call inside caretIn() is ignored while the menu holds the lock; otherwise the
    // menu's commands would act on row 0 and not on the picked row 2.
    EXPECT_EQ(controller.rowIndex(), 2);
    // Closing goes back to cell mode but keeps the picked indices. They are not read anew from the
    // caret, which stands in cell "a" by now.
    controller.closeMenu();
    EXPECT_EQ(controller.selectionMode(), MeetingMinutesTableSelectionMode::cell);
    EXPECT_FALSE(controller.handleInteractionLocked());
    EXPECT_EQ(controller.rowIndex(), 2);

    // No column known: column 0.
    MeetingMinutesTableInteractionController fresh;
    fresh.setEditorHasFocus(true);
    fresh.selectRow(*state, tableId, 1);
    settle();
    EXPECT_EQ(state->selection(), RichTextSelection::collapsed({1, 2, 0}, 1));
    // Another handle may be used while the row's menu is still open: the mode changes over and row
    // 1 is kept, which gives child 1 * 2 + 1 = 3, the cell "d".
    fresh.selectColumn(*state, tableId, 1);
    EXPECT_TRUE(fresh.isColumnHandleActive(tableId));
    EXPECT_FALSE(fresh.shouldShowRowHandle(tableId));
    settle();
    EXPECT_EQ(state->selection(), RichTextSelection::collapsed({1, 3, 0}, 1));
    // Losing focus closes the menu and releases the lock.
    fresh.setEditorHasFocus(false);
    EXPECT_TRUE(fresh.isClear());
    EXPECT_FALSE(fresh.handleInteractionLocked());
}

TEST_F(MeetingMinutesTableInteractionTest, ReconcileBringsTheIndicesBackOrClearsWhenTheTableWent)
{
    controller.setEditorHasFocus(true);
    caretIn(1, 2);
    controller.selectRow(*state, tableId, 2);
    settle();
    controller.beginHandleInteraction();
    MeetingMinutesTableCommands::deleteRowAt(*state, tableId, 2);
    // Must follow the deletion, since the indices still point at the row that has gone. Two rows
    // remain, so row 2 is brought back to 1, the last valid one, while column 1 still fits and
    // stays. This has to work with the menu open and an interaction under way.
    controller.reconcileWithTable(*state, tableId);
    EXPECT_EQ(controller.rowIndex(), 1);
    EXPECT_EQ(controller.columnIndex(), 1);
    controller.closeMenu();
    settle();
    // The caret stood in child 5, which no longer exists; it ends up in row 1, column 1, the cell
    // "d".
    EXPECT_EQ(state->selection(), RichTextSelection::collapsed({1, 3, 0}, 1));

    RichTextEditorState only({paragraph(u"p"_s), richTextTable(1, 1, {u"x"_s})});
    // Fetched before the deletion, because the path {1} leads to no table afterwards. Deleting the
    // only row takes the table with it, and the controller has to clear rather than clamp to a row
    // that does not exist.
    const QString id = only.document().tableIdAt({1});
    MeetingMinutesTableInteractionController single;
    single.setEditorHasFocus(true);
    only.setSelection(RichTextSelection::collapsed({1, 0, 0}, 0));
    single.syncFromEditor(only);
    MeetingMinutesTableCommands::deleteRowAt(only, id, 0);
    single.reconcileWithTable(only, id);
    EXPECT_TRUE(single.isClear());
}

TEST(MeetingMinutesTableDeleteCommandTest, BesideATableTheKeySelectsItThenDeletesIt)
{
    // The order of the command list matters: entry 0 is backspace and entry 1 is delete. run()
    // returns whether the key was taken.
    const auto run = [](RichTextEditorState &state, bool forward) {
        const QList<RichTextCommandShortcut> commands = meetingMinutesTableDeleteCommands();
        return commands[forward ? 1 : 0].run(state);
    };
    struct Case {
        const char *name;
        QList<RichTextNode> nodes;
        RichTextSelection caret;
        bool forward;
        QStringList typesAfter;
        RichTextSelection caretAfter;
    };
    const RichTextNode table = richTextTable(1, 1, {u"x"_s});
    // The caret after the deletion prefers the end of the text block before the table, hence
    // offset 6 for "Before". With none before it, the caret goes to the start of the block that
    // followed, which has moved up from index 1 to 0.
    const QList<Case> cases {
        {"backspace after a table lands at the end of the block before it",
         {paragraph(u"Before"_s), table, paragraph(u"After"_s)},
         RichTextSelection::collapsed({2}, 0),
         false,
         {u"paragraph"_s, u"paragraph"_s},
         RichTextSelection::collapsed({0}, 6)},
        {"backspace with no text block before lands on the block that followed",
         {table, paragraph(u"After"_s)},
         RichTextSelection::collapsed({1}, 0),
         false,
         {u"paragraph"_s},
         RichTextSelection::collapsed({0}, 0)},
        {"delete at the end of the block before the last table leaves it as the caret's line",
         {paragraph(u"Before"_s), table},
         RichTextSelection::collapsed({0}, 6),
         true,
         {u"paragraph"_s},
         RichTextSelection::collapsed({0}, 6)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RichTextEditorState state(c.nodes);
        state.setSelection(c.caret);
        ASSERT_TRUE(run(state, c.forward));
        // The table is at index 1 or 0 depending on the case, so it is looked up after the first
        // key press. That press may only select: the number of blocks has to stay the same until
        // the second one.
        const int tableIndex = topLevelTypes(state).indexOf(u"table"_s);
        EXPECT_TRUE(meetingMinutesIsWholeTableSelected(state, {tableIndex}));
        EXPECT_EQ(topLevelTypes(state).size(), c.nodes.size());
        ASSERT_TRUE(run(state, c.forward));
        EXPECT_EQ(topLevelTypes(state), c.typesAfter);
        EXPECT_EQ(state.selection(), c.caretAfter);
        state.undo();
        EXPECT_EQ(topLevelTypes(state).size(), c.nodes.size());
    }
    // A table that was the only block leaves one empty paragraph.
    RichTextEditorState alone({table});
    // With no neighbouring block there is nowhere to put a caret beside the table, so the block
    // selection that the first key press would make is set directly and one press deletes.
    alone.setSelection(RichTextSelection {{{0}, 0}, {{0}, 1}, RichTextSelectionType::block});
    ASSERT_TRUE(run(alone, false));
    EXPECT_EQ(alone.document().root().children, (QList<RichTextNode> {paragraph({})}));
}

TEST(MeetingMinutesTableDeleteCommandTest, OrdinaryDeletionAndCellsAreNotTaken)
{
    const QList<RichTextCommandShortcut> commands = meetingMinutesTableDeleteCommands();
    RichTextEditorState state({paragraph(u"Before"_s), richTextTable(1, 1, {u"x"_s}), paragraph(u"After"_s)});
    // None of these may be taken, so that the key keeps its ordinary meaning. The range is the
    // closest call: it ends at offset 6, right before the table, where a collapsed caret would
    // make delete select the table.
    for (const RichTextSelection &selection : {
             RichTextSelection::collapsed({0}, 3), // Delete in the middle of the block before
             RichTextSelection::collapsed({1, 0, 0}, 0), // inside a cell
             RichTextSelection {{{0}, 0}, {{0}, 6}}, // a range
         }) {
        state.setSelection(selection);
        EXPECT_FALSE(commands[1].run(state));
        EXPECT_FALSE(commands[0].run(state));
    }
    // Backspace reaches for the table only from offset 0 of the block behind it; at offset 2 it
    // has letters to remove.
    state.setSelection(RichTextSelection::collapsed({2}, 2));
    EXPECT_FALSE(commands[0].run(state));
}

// clearTableEditingChrome() drops a selection only if it lies in a table, so a caret in ordinary
// text survives it. releaseEditorEditingState() drops the selection wherever it is, and may be
// called again when there is none.
TEST(MeetingMinutesTableChromeStateTest, ClearingTheChromeDropsOnlyTableSelections)
{
    RichTextEditorState state({paragraph(u"p"_s), richTextTable(1, 1, {u"x"_s})});
    state.setSelection(RichTextSelection::collapsed({0}, 1));
    clearTableEditingChrome(state);
    EXPECT_TRUE(state.selection().has_value());
    state.setSelection(RichTextSelection::collapsed({1, 0, 0}, 1));
    clearTableEditingChrome(state);
    EXPECT_FALSE(state.selection().has_value());
    state.setSelection(RichTextSelection::collapsed({0}, 1));
    releaseEditorEditingState(state);
    EXPECT_FALSE(state.selection().has_value());
    releaseEditorEditingState(state);
    EXPECT_FALSE(state.selection().has_value());
}

TEST(MeetingMinutesTableGeometryTest, ColumnsShareTheSectionsWidthEqually)
{
    struct Case {
        qreal available;
        int columns;
        qreal target;
        qreal column;
        qreal table;
    };
    // The target is the available width less 20 on both sides, but at least 48: 640 gives 600, and
    // 60 would give 20 and is raised to 48. The columns share what is left after 1 between
    // neighbours, so three of them get (600 - 2) / 3. With no columns the division is avoided and
    // the column width is 120.
    const QList<Case> cases {
        {640, 3, 600, (640 - 40 - 2) / 3.0, 600},
        {60, 1, 48, 48, 48},
        {60, 3, 48, (48 - 2) / 3.0, 48},
        {640, 0, 600, 120, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.available);
        const MeetingMinutesTableWidths widths = MeetingMinutesTableWidths::of(c.available, c.columns, 20);
        EXPECT_DOUBLE_EQ(widths.target, c.target);
        EXPECT_NEAR(widths.columnWidth, c.column, 1e-9);
        EXPECT_NEAR(widths.tableWidth, c.table, 1e-9);
    }
    // A width of 0 stays 0 and is not raised to the minimum of 48.
    EXPECT_EQ(MeetingMinutesTableWidths::of(0, 2, 20).target, 0);
}

TEST(MeetingMinutesTableGeometryTest, RowsFitTheirTallestCellAndNeverGoBelowTheDefault)
{
    // The tallest content counts, with the padding of 8 above and below and 1 more: 40 + 16 + 1 =
    // 57. For 18 the sum is 35, which is below the default of 36, so 36 is used; zero and negative
    // heights end there too.
    EXPECT_EQ(meetingMinutesTableRowHeight({40, 12}, 8), 40 + 16 + 1);
    EXPECT_EQ(meetingMinutesTableRowHeight({18}, 8), 36);
    EXPECT_EQ(meetingMinutesTableRowHeight({0, -1}, 8), 36);
    // The stored and the measured height may differ by a fraction: 0.4 is tolerated and 0.6 is
    // not. NaN has to count as off although an ordinary "greater than" comparison with it is
    // false, so rewriting the check that way would break it.
    EXPECT_FALSE(meetingMinutesTableLayoutIsOff(57.4, 57));
    EXPECT_TRUE(meetingMinutesTableLayoutIsOff(57.6, 57));
    EXPECT_TRUE(meetingMinutesTableLayoutIsOff(std::nan(""), 57));
}

TEST(MeetingMinutesTableGeometryTest, TheOutlineHandlesAndMenuSitBesideThePickedLine)
{
    RichTextEditorState state({richTextTable(3, 3, {})});
    const QString id = state.document().tableIdAt({0});
    MeetingMinutesTableInteractionController controller;
    controller.setEditorHasFocus(true);
    // Child 2 * 3 + 1 = 7 is row 2, column 1 of the three by three table. The path ends at the
    // cell itself, with no block index behind it.
    state.setSelection(RichTextSelection::collapsed({0, 2 * 3 + 1}, 0));
    controller.syncFromEditor(state);
    const QList<qreal> rows {36, 36, 36};
    const auto metrics = MeetingMinutesTableLayoutMetrics::compute(rows, 3, controller, 1, 120, 362);
    ASSERT_TRUE(metrics);
    // Each line before the picked one adds its size and 1 for the border: x is 120 + 1 = 121 and y
    // is 2 * (36 + 1) = 74. The far corner adds the cell's own 120 and 36.
    EXPECT_EQ(metrics->selectionRect, QRectF(QPointF(121, 74), QPointF(241, 110)));
    EXPECT_EQ(metrics->tableRect, QRectF(0, 0, 362, 112));
    const qreal length = meetingMinutesTableHandleLength(4);
    // Handles are centred on the picked line and shifted by the inset of 20: the column's middle
    // is 121 + 60 = 181, the row's middle 74 + 18 = 92.
    EXPECT_DOUBLE_EQ(meetingMinutesColumnHandleOrigin(4, *metrics, 20).x() + length / 2, 20 + 181);
    EXPECT_DOUBLE_EQ(meetingMinutesColumnHandleOrigin(4, *metrics, 20).y(), 0);
    EXPECT_DOUBLE_EQ(meetingMinutesRowHandleOrigin(4, *metrics, 20).y() + length / 2, 20 + 92);
    // Row menus: right edge on the table's; below the row.
    EXPECT_EQ(meetingMinutesTableMenuOffset(*metrics, MeetingMinutesTableSelectionMode::row, 4), QPointF(142, 114));
    // Indices outside the table: nothing.
    EXPECT_FALSE(MeetingMinutesTableLayoutMetrics::compute({36}, 1, controller, 1, 120, 120));

    // A column menu for the rightmost column of a table 300 wide.
    const auto columnMenu = [](qreal left) {
        MeetingMinutesTableLayoutMetrics column {QRectF(left, 0, 60, 100), QRectF(0, 0, 300, 100)};
        return meetingMinutesTableMenuOffset(column, MeetingMinutesTableSelectionMode::column, 4).x();
    };
    // The menu is 220 wide and keeps a gap of 4, so it needs 224 to the left of the column. From
    // 240 that leaves 16; from 200 it would start at -24, so it goes to the right edge plus the
    // gap, 200 + 60 + 4.
    EXPECT_EQ(columnMenu(240), 240 - 224) << "left of the column when there is room";
    EXPECT_EQ(columnMenu(200), 264) << "else to its right";
}

TEST(MeetingMinutesTableGeometryTest, TheMenuFlipsAboveARowAndStaysOnScreen)
{
    // The menu keeps 8 away from each edge of the screen, so its right and bottom limits are 492
    // and 392.
    const QRectF viewport = meetingMinutesTableMenuViewport(QRectF(0, 0, 500, 400));
    EXPECT_EQ(viewport, QRectF(QPointF(8, 8), QPointF(492, 392)));
    EXPECT_EQ(meetingMinutesTableMenuHeight(0), 224);
    EXPECT_EQ(meetingMinutesTableMenuHeight(3), 179);
    const QRectF row(100, 300, 200, 36);
    const QPointF flipped = resolveMeetingMinutesTableMenuGlobalPosition(RichTextTableAxis::row, QPointF(100, 340), row,
                                                                         viewport, 4, 179);
    // Opened below the row, the menu would reach 340 + 179 = 519, past the limit of 392. It
    // therefore moves above the row, with its lower edge 4 over the row's top at 300.
    EXPECT_EQ(flipped, QPointF(100, 300 - 4 - 179));
    // Here the height fits but the width does not: 400 + 220 is past 492, so x is pulled back to
    // 492 - 220 = 272.
    EXPECT_EQ(
        resolveMeetingMinutesTableMenuGlobalPosition(RichTextTableAxis::row, QPointF(400, 20), row, viewport, 4, 179)
            .x(),
        272);
    // A column menu never flips, it is only clamped.
    EXPECT_EQ(resolveMeetingMinutesTableMenuGlobalPosition(RichTextTableAxis::column, QPointF(100, 340), row, viewport,
                                                           4, 179),
              QPointF(100, 392 - 179));
}

} // namespace
} // namespace nolk
