// A minutes section's tables on the offscreen platform: equal columns and
// fitted rows written without an undo step or an edit, shaded headers, the
// chrome following the caret, the handles and the line menu's actions, a copy,
// delete or typing over cells, and the whole-table outline before Backspace
// deletes it.

#include "app/generated/l10n/l10n.h"
#include "app/models/rich_text/rich_text_editor_state.h"
#include "app/services/meeting/minutes/meeting_minutes_editor_codec.h"
#include "app/services/meeting/minutes/meeting_minutes_editor_table_interaction.h"
#include "app/services/meeting/minutes/meeting_minutes_table_commands.h"
#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/business/minutes_editor/meeting_minutes_editor_section_editor.h"
#include "app/widgets/business/minutes_editor/meeting_minutes_editor_table.h"
#include "app/widgets/business/minutes_editor/rich_text_editor_widget.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QClipboard>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QPaintEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>
#include <QtGui/QTextTable>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The text width between the document margins: open() makes the section 640 + 2 * margin wide.
// Expected column widths are worked out from it, for three columns (640 - 40 - 2) / 3 = 199.33, so
// a change here moves the expected geometry in the tests that use it.
constexpr qreal kAvailable = 640;

// Opens markdown in a real window and lets a test drive it through the shared editor state, by
// keys or by the mouse. Column widths, row heights, shading and chrome follow an edit only once
// events have run, so tests wait for them before they compare. A position is a path of top-level
// index, cell number (row * columns + column) and block in the cell, with an offset into the text.
class MeetingMinutesTableViewTest : public ::testing::Test {
protected:
    // With `bandRows`, the tables are held in bands of that many rows.
    void open(const QString &markdown, std::optional<int> bandRows = std::nullopt)
    {
        // A test that opens a second document must reset m_window first: the section in the old
        // window still points at the state that is replaced here.
        m_state = MeetingMinutesEditorCodec::createEditorStateFromMarkdown(markdown);
        if (bandRows) {
            m_state->document().setTableBandRows(*bandRows);
            // The tables were already built when the markdown was read, so the same nodes are put
            // in again for the new band size to take hold.
            m_state->document().reset(m_state->document().root().children);
        }
        m_window = std::make_unique<QWidget>();
        NolkThemeScope::install(m_window.get(), NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic));
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_section = new MeetingMinutesSectionEditor(m_state.get(), m_window.get());
        // Connected before the window is shown, so that a change reported by the first layout
        // would be counted as well.
        connect();
        layout->addWidget(m_section);
        // The stretch takes the height left over in the 900 pixel window, so the section keeps a
        // height of its own.
        layout->addStretch();
        const qreal margin = m_section->editor()->document()->documentMargin();
        m_section->setFixedWidth(int(kAvailable + 2 * margin));
        m_window->resize(int(kAvailable + 2 * margin), 900);
        m_window->show();
        // A failed ASSERT leaves only open(), not the test that called it, and it needs this
        // method to return void.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        m_section->editor()->setFocus();
        // The chrome depends on the controller knowing that the editor has focus, and it learns so
        // only after events have run.
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller()->editorHasFocus(); }));
    }
    // Needed once for each section that open() makes; the connection ends when that section is
    // destroyed. The count itself is not set back, so tests compare it with an earlier value or
    // with zero after a single open().
    void connect()
    {
        QObject::connect(m_section, &MeetingMinutesSectionEditor::changed, [this] { ++m_changes; });
    }
    MeetingMinutesTableInteractionController *controller() const { return m_section->tableController(); }
    MeetingMinutesTableViews *views() const { return m_section->tableViews(); }
    // The table's bands, read as one table.
    RichTextTableBands table(int index = 0) const { return m_state->document().topLevelTables().value(index).bands; }
    QString tableId(int index = 0) const
    {
        // Looked up anew on each call, so the id belongs to the document as it is now and not to a
        // table that has since been replaced.
        return RichTextDocument::tableId(m_state->document().topLevelTables().value(index).table);
    }
    // A cell's layout cache: its stored width and height.
    QVariantMap cell(int row, int column, int index = 0) const
    {
        // This reads what is stored in the document, not what Qt has laid out; before the first
        // correction the map has no width.
        return RichTextDocument::cellLayout(table(index).cellAt(row, column));
    }
    // The stored row height: the default until a correction writes one.
    qreal rowHeight(int row) const { return cell(row, 0).value(u"height"_s, 36).toDouble(); }
    // Takes the column first and the row second, the other way round from cell() and cellAt(). In
    // a three-column table caretIn(2, 1) is cell 1 * 3 + 2 = 5, with the caret before its first
    // letter.
    void caretIn(int column, int row, int index = 0)
    {
        const int columns = table(index).columns();
        // The table's place among all top-level nodes, which differs from its place among the
        // tables: with one paragraph before it, table 0 is node 1.
        const int top = m_state->document().topLevelTables().value(index).index;
        m_state->setSelection(RichTextSelection::collapsed({top, row * columns + column, 0}, 0),
                              RichTextSelectionReason::uiEvent);
    }
    void click(QWidget *widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); }
    // Returns false on a timeout, so callers assert on it. Only the top left cell is looked at; a
    // test that depends on later bands or on a second table waits for a cell there too.
    bool settled()
    {
        return QTest::qWaitFor([&] {
            QCoreApplication::processEvents();
            return cell(0, 0).contains(u"width"_s);
        });
    }

    // Declared before the window, so it is destroyed after it: the section must not outlive the
    // state it points to.
    std::unique_ptr<RichTextEditorState> m_state;
    std::unique_ptr<QWidget> m_window;
    // Owned by the window, so it is valid only from open() until the window is reset.
    MeetingMinutesSectionEditor *m_section = nullptr;
    int m_changes = 0;
};

// The header line is row 0, so "1" is at row 1, column 0, and the table has three rows. Opened
// alone, the table is top-level node 0.
const QString kThreeColumns = u"| A | B | C |\n| --- | --- | --- |\n| 1 | 2 | 3 |\n| 4 | 5 | 6 |"_s;

// What the layout stores (column widths, row heights) is a cache of the
// view: the minutes written at one editor width are the bytes written at another.
TEST_F(MeetingMinutesTableViewTest, TheWrittenMarkdownDoesNotDependOnTheEditorWidth)
{
    const QString paragraph = u"A paragraph long enough to wrap at one width and not at another, "_s.repeated(3);
    open(u"# Plan\n\n"_s + paragraph + u"\n\n"_s + kThreeColumns + u"\n\n- one\n  - two\n"_s);
    ASSERT_TRUE(settled());
    const qreal wide = cell(0, 0).value(u"width"_s).toDouble();
    // Written only after the widths have been stored; written earlier, it could not show a width
    // that leaks into the markdown.
    const QString atWide = MeetingMinutesEditorCodec::markdownFromEditorState(*m_state);

    const qreal margin = m_section->editor()->document()->documentMargin();
    m_section->setFixedWidth(int(kAvailable / 2 + 2 * margin));
    // The wide columns are 199.33 pixels. Asking for a drop of more than one pixel makes the wait
    // end on a newly stored width and not on rounding.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QCoreApplication::processEvents();
        return cell(0, 0).value(u"width"_s).toDouble() < wide - 1;
    })) << "the narrower editor stores narrower columns";
    EXPECT_EQ(MeetingMinutesEditorCodec::markdownFromEditorState(*m_state), atWide);
    // By now the widths have been stored for two editor widths, and neither time may have left an
    // undo step.
    EXPECT_FALSE(m_state->undoManager().canUndo());
}

TEST_F(MeetingMinutesTableViewTest, LayoutCorrectionsAreStoredWithoutAnUndoStepOrAnEdit)
{
    open(kThreeColumns);
    ASSERT_TRUE(settled());
    // With 640 available this is 598 / 3 = 199.33 for each of the three columns.
    const qreal column = (kAvailable - 40 - 2) / 3;
    for (int row = 0; row < 3; ++row) {
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(cell(row, c).value(u"width"_s).toDouble(), column, 1e-6);
    }
    // A row's height is its content's plus the padding on both sides and a border.
    QAbstractTextDocumentLayout *layout = m_state->document().textDocument()->documentLayout();
    const qreal content = layout->blockBoundingRect(table().cellAt(1, 0).firstCursorPosition().block()).height();
    // Text and extras come to content + 17, with 36 as the least height. Text 24 pixels high gives
    // 41, while text lower than 19 stays at 36.
    EXPECT_NEAR(rowHeight(1), std::max(36.0, content + 2 * 8 + 1), 1e-6);
    // Checked after the sizes were stored, so it is the storing itself that is shown to leave no
    // step and no change signal.
    EXPECT_FALSE(m_state->undoManager().canUndo());
    EXPECT_EQ(m_changes, 0) << "an untouched section is not edited";
    // Qt lays the columns out at that width.
    const qreal left0 = layout->blockBoundingRect(table().cellAt(0, 0).firstCursorPosition().block()).left();
    const qreal left1 = layout->blockBoundingRect(table().cellAt(0, 1).firstCursorPosition().block()).left();
    // Both texts have the same padding, so their left edges lie one column and one border line
    // apart: 199.33 + 1 = 200.33. The tolerance of a pixel allows for rounding in Qt's layout.
    EXPECT_NEAR(left1 - left0, column + 1, 1.0);

    // A typed line break grows the row; undo takes the text back, redo stays.
    caretIn(2, 1);
    QTest::keyClicks(m_section->editor(), u"x"_s);
    QTest::keyClick(m_section->editor(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(m_section->editor(), u"y"_s);
    // The correction has not run right after the keys, so this is still the height for one line.
    // The wait below lets events run and sees the row grow by the second line.
    const qreal before = rowHeight(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowHeight(1) > before + 10; })) << rowHeight(1);
    EXPECT_GT(m_changes, 0);
    // Closes the step that the typing was gathered in, so the counts taken below belong to a
    // finished step and the undo takes back exactly that one.
    m_state->undoManager().seal();
    const int changes = m_changes;
    const qsizetype undoSteps = m_state->undoManager().undoSteps();
    m_state->undo();
    // Undo takes back the text, and the row must then shrink to its height for one line again,
    // which is once more a change of the stored layout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(rowHeight(1) - before) < 0.5; })) << rowHeight(1);
    // One step fewer to undo and one to redo: an ordinary edit would have added a step and thrown
    // the redo away, so this is where a correction stored as an edit would show.
    EXPECT_EQ(m_state->undoManager().undoSteps(), undoSteps - 1);
    EXPECT_EQ(m_state->undoManager().redoSteps(), 1) << "the correction after an undo leaves redo alone";
    // The single undo accounts for two signals. A third would mean that the height correction was
    // reported as an edit.
    EXPECT_EQ(m_changes, changes + 2) << "only the undo itself is an edit";
}

TEST_F(MeetingMinutesTableViewTest, CellsKeepTheirGlyphsAndPaintAndPlaceTextAsFreshlyShapedOnes)
{
    // Chinese and Latin in the same cells make lines of several font runs, where kept glyphs and
    // newly shaped ones would be most likely to differ.
    open(u"| 议题 | Owner | 状态 |\n| --- | --- | --- |\n| 预算 review | Li | 进行中 |\n| a | b | c |"_s);
    ASSERT_TRUE(settled());
    // Chinese comes in as an input method commits it.
    const auto commit = [&](const QString &text) {
        QInputMethodEvent event;
        // QTest's keyClicks passes on Latin-1 characters only, so these characters have to come
        // through an input method event.
        event.setCommitString(text);
        QApplication::sendEvent(m_section->editor(), &event);
    };
    // Column 1, row 1: the text goes in before "Li", and the cell then has a second line after the
    // line break.
    caretIn(1, 1);
    commit(u"字"_s);
    QTest::keyClicks(m_section->editor(), u" and more"_s);
    QTest::keyClick(m_section->editor(), Qt::Key_Return, Qt::ShiftModifier);
    commit(u"第二行"_s);
    caretIn(0, 2);
    // Longer than a column of 199.33 pixels, so this cell wraps by itself, while the one above has
    // a typed break. Both kinds of line are compared below.
    QTest::keyClicks(m_section->editor(), u" wrapped far past the width of its column,"_s);
    commit(u"很长的一段文字"_s);
    const qreal grown = rowHeight(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowHeight(1) > grown + 10; }));
    // Without the caret and the chrome, which would differ between the two pictures.
    m_section->editor()->clearFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller()->isClear(); }));
    QTextDocument *document = m_state->document().textDocument();
    const auto cellBlocks = [&] {
        QList<QTextBlock> blocks;
        // Walks the document's blocks between the table's two ends. With one block to a cell this
        // gives the cells in reading order, row by row.
        for (QTextBlock block = document->findBlock(table().firstPosition());
             block.isValid() && block.position() <= table().lastPosition(); block = block.next())
            blocks.append(block);
        return blocks;
    };
    // Every cell's lines and where the caret would stand at each of its positions.
    const auto places = [&] {
        // A flat list of numbers is enough, because both calls walk the same blocks in the same
        // order. The first difference in the list is the first thing that moved.
        QList<qreal> out;
        QAbstractTextDocumentLayout *layout = document->documentLayout();
        for (const QTextBlock &block : cellBlocks()) {
            const QRectF box = layout->blockBoundingRect(block);
            out << box.x() << box.y() << box.width() << box.height();
            const QTextLayout *lines = block.layout();
            for (int i = 0; i < lines->lineCount(); ++i) {
                const QTextLine line = lines->lineAt(i);
                out << line.x() << line.y() << line.naturalTextWidth() << qreal(line.textStart())
                    << qreal(line.textLength());
            }
            // A block's length counts its closing separator, so the last position tested is the
            // one after the text: "Li" has length 3 and gives caret places 0, 1 and 2.
            for (int pos = 0; pos < block.length(); ++pos)
                out << lines->lineForTextPosition(pos).cursorToX(pos);
        }
        return out;
    };
    const QList<QTextBlock> blocks = cellBlocks();
    // Still nine, one for each cell: Shift+Return puts a line separator into the block and does
    // not start a new one.
    ASSERT_EQ(blocks.size(), 9);
    // Shows that glyphs really are kept. Without it, the comparison below could set two freshly
    // shaped layouts against each other and prove nothing.
    for (const QTextBlock &block : blocks)
        EXPECT_TRUE(block.layout()->cacheEnabled()) << block.text().toStdString();
    const QList<qreal> kept = places();
    // Numbers and picture must both be taken before the caches are switched off below.
    const QImage keptShot = m_section->editor()->viewport()->grab().toImage();

    for (const QTextBlock &block : blocks)
        block.layout()->setCacheEnabled(false);
    // Marking the whole document changed makes Qt lay it out again, now without kept glyphs.
    // Otherwise the old lines would stay and be compared with themselves.
    document->markContentsDirty(0, document->characterCount());
    const QList<qreal> fresh = places();
    // Compared without a tolerance: the same text at the same width has to give the very same
    // numbers, whether or not the glyphs were kept.
    EXPECT_EQ(kept, fresh);
    EXPECT_EQ(keptShot, m_section->editor()->viewport()->grab().toImage());
}

TEST_F(MeetingMinutesTableViewTest, HeaderCellsAreShadedByTheTablesFlags)
{
    // The leading comment turns the header column on, and the table's own header line gives the
    // header row, so both flags are set at the start.
    open(u"<!-- nolk-table:header-column -->\n"_s + kThreeColumns);
    ASSERT_TRUE(settled());
    const QColor shade = nolkColors(m_section).backgroundSubtle;
    const auto shaded = [&](int row, int column) {
        // A brush with no style still has a colour, so the colour alone does not show that a cell
        // is filled.
        return table().cellAt(row, column).format().background().color() == shade
            && table().cellAt(row, column).format().background().style() != Qt::NoBrush;
    };
    // Each cell stands for one case: row 0, column 1 is shaded by the header row alone, row 2,
    // column 0 by the header column alone, and row 1, column 1 by neither.
    EXPECT_TRUE(shaded(0, 1));
    EXPECT_TRUE(shaded(2, 0));
    EXPECT_FALSE(shaded(1, 1));
    MeetingMinutesTableCommands::toggleHeaderColumnForTable(*m_state, tableId());
    // The shading follows the flag only after events have run. Row 0 is checked afterwards to show
    // that the header row's flag was left as it was.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shaded(2, 0); }));
    EXPECT_TRUE(shaded(0, 2));
}

TEST_F(MeetingMinutesTableViewTest, TheGridIsOneLineOnTheLastPixelBeforeEachCellAndAroundTheTable)
{
    open(kThreeColumns);
    ASSERT_TRUE(settled());
    // Typed text grows its row: the lines below it follow.
    caretIn(1, 1);
    // The break makes row 1 higher than the others, so the lines below it cannot be found by
    // counting equal rows.
    QTest::keyClick(m_section->editor(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(m_section->editor(), u"x"_s);
    const qreal grown = rowHeight(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowHeight(1) > grown + 10; }));
    QAbstractTextDocumentLayout *layout = m_state->document().textDocument()->documentLayout();
    // Where a cell's box starts: its text less the padding and the half line it keeps.
    const auto cellAt = [&](int row, int column) {
        const QRectF text = layout->blockBoundingRect(table().cellAt(row, column).firstCursorPosition().block());
        // The 8.5 is the padding of 8 and half of a one pixel line. A text at x 28.5 puts the box
        // at 20, and the grid line is then expected on pixel 19.
        return (text.topLeft() - QPointF(8.5, 8.5)).toPoint();
    };
    // The picture is read at the layout's own coordinates, which holds only while the view is not
    // scrolled and one unit is one pixel of the picture.
    const QImage shot = m_section->editor()->viewport()->grab().toImage();
    const QColor line = nolkColors(m_section).borderDefault;
    const auto isLine = [&](QPoint at) { return shot.pixelColor(at) == line; };
    const QPoint first = cellAt(0, 0);
    // Inside the last row's first cell, away from the caret's outline.
    const QPoint middle = cellAt(2, 0) + QPoint(20, 20);
    // All vertical lines are probed at one height inside the last row. The pixels on both sides
    // must differ from the line's colour, which proves a line exactly one pixel wide.
    for (int column = 0; column < 3; ++column) {
        const int x = cellAt(0, column).x() - 1;
        EXPECT_TRUE(isLine({x, middle.y()})) << "left of column " << column;
        EXPECT_FALSE(isLine({x + 1, middle.y()}));
        EXPECT_FALSE(isLine({x - 1, middle.y()}));
    }
    // All horizontal lines are probed at one x inside the first column. Row 2 lies below the grown
    // row, so its line is right only if the grid has followed the text.
    for (int row = 0; row < 3; ++row) {
        const int y = cellAt(row, 0).y() - 1;
        EXPECT_TRUE(isLine({middle.x(), y})) << "above row " << row;
        EXPECT_FALSE(isLine({middle.x(), y + 1}));
    }
    // The right edge: three columns of (640 - 40 - 2) / 3, each with its line, from the left one.
    const int right = first.x() + int(std::round(3 * ((kAvailable - 40 - 2) / 3 + 1))) - 1;
    // Three columns with their lines come to 3 * 200.33 = 601, so the last line is expected 600
    // pixels right of the first cell's box.
    EXPECT_TRUE(isLine({right, middle.y()}));
    EXPECT_FALSE(isLine({right + 1, middle.y()}));
    // The last row is as tall as its text with the padding and the half lines on both sides.
    const qreal lastText = layout->blockBoundingRect(table().cellAt(2, 0).firstCursorPosition().block()).height();
    // The added 17 is the same sum as in the stored row height. The minimum of 36 is left out, so
    // this holds for text at least 19 pixels high.
    const int bottom = cellAt(2, 0).y() + int(std::round(lastText + 2 * 8.5)) - 1;
    EXPECT_TRUE(isLine({middle.x(), bottom})) << bottom;
    EXPECT_FALSE(isLine({middle.x(), bottom + 1}));
    // The pixel where the top line and the left line meet; the loops above probe the lines only
    // away from the corners.
    EXPECT_TRUE(isLine(first - QPoint(1, 1))) << "the corner";
}

TEST_F(MeetingMinutesTableViewTest, TheChromeFollowsTheCaretAndAHandleOpensTheLinesMenu)
{
    open(kThreeColumns);
    ASSERT_TRUE(settled());
    // Column 1, row 2: the cell with "5", number 2 * 3 + 1 = 7.
    caretIn(1, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return views()->rowHandle()->isVisible(); }));
    EXPECT_TRUE(views()->columnHandle()->isVisible());
    EXPECT_FALSE(views()->selectionOutline().isEmpty());
    // A handle that took the focus on a click would take it from the editor, and an editor without
    // focus loses its chrome, the handle included.
    EXPECT_EQ(views()->rowHandle()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(views()->rowHandle()->accessibleName(), S::of(m_section).meetingMinutesTableMenu());
    // The row handle sits left of the caret's row, the column handle above its column.
    const QRectF outline = views()->selectionOutline();
    // The handle's geometry is in whole pixels and the outline is not, which is why the centres
    // may lie 1.5 apart.
    EXPECT_NEAR(views()->rowHandle()->geometry().center().y(), outline.center().y(), 1.5);
    EXPECT_NEAR(views()->columnHandle()->geometry().center().x(), outline.center().x(), 1.5);
    EXPECT_LT(views()->rowHandle()->geometry().right(), outline.left());

    click(views()->rowHandle());
    // The menu pointer is null until a menu has opened, so it is tested before its visibility is
    // asked for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return views()->menu() && views()->menu()->isVisible(); }));
    EXPECT_EQ(controller()->selectionMode(), MeetingMinutesTableSelectionMode::row);
    EXPECT_FALSE(views()->columnHandle()->isVisible());
    EXPECT_TRUE(views()->rowHandle()->isActive());
    // The name ends in the kind of line and its index, so it also shows that the menu is for row
    // 2, the caret's row.
    EXPECT_EQ(views()->menu()->objectName(), u"nolk-table-menu-"_s + tableId() + u"-row-2"_s);
    QStringList names;
    for (QAbstractButton *item : views()->menu()->items())
        names.append(item->objectName());
    // Four items for a row in the body. Row 0 has a fifth one in front that switches the header
    // row.
    EXPECT_EQ(names, (QStringList {u"insertRowAbove"_s, u"insertRowBelow"_s, u"clearTableLine"_s, u"deleteRow"_s}));
    EXPECT_TRUE(controller()->editorHasFocus()) << "the open menu keeps the section's chrome";
    // The caret went to the end of the picked row's cell.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // Cell 7 holds "5", so the end of its text is offset 1.
        return m_state->selection() == RichTextSelection::collapsed({0, 2 * 3 + 1, 0}, 1);
    }));

    // Item 1 is "insertRowBelow" in the order checked above, so the table grows from three rows to
    // four, with the new one after row 2.
    click(views()->menu()->items()[1]);
    EXPECT_EQ(table().rows(), 4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !views()->menu(); }));
    // Carrying out an action ends the row's selection and unlocks the handles. Otherwise the
    // chrome would stay on a line that the edit may have moved.
    EXPECT_EQ(controller()->selectionMode(), MeetingMinutesTableSelectionMode::cell);
    EXPECT_FALSE(controller()->handleInteractionLocked());
    // tableCellAt takes the column first, so this is column 0, row 3. The new cell has one block
    // of its own, which a caret needs to stand in it.
    EXPECT_EQ(m_state->document().nodeAt({0})->tableCellAt(0, 3)->children.size(), 1) << "the new row is row 3";
}

TEST_F(MeetingMinutesTableViewTest, AHandlesMenuFlipsAboveALowRowAndStaysInsideTheWindow)
{
    // "Intro" is node 0 and this table node 1. With the header line and the nine rows added below
    // it has ten rows, 0 to 9.
    QString markdown = u"Intro\n\n| A | B | C |\n| --- | --- | --- |\n"_s;
    for (int row = 1; row < 10; ++row)
        markdown += u"| a | b | c |\n"_s;
    markdown += u"\n| Wide |\n| --- |\n| w |"_s;
    open(markdown);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QCoreApplication::processEvents();
        // Twelve rows of at least 36 pixels make 432, while the first table alone needs only 360
        // at least. The width is looked for in the second table, the last to be laid out.
        return cell(0, 0, 1).contains(u"width"_s) && m_section->sectionHeight() > 400;
    }));
    // The window ends just below the section, so a menu under its lower rows would leave it.
    m_window->resize(m_window->width(), m_section->height());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window->height() == m_section->height(); }));
    // Menu, outline and window each have their own coordinates, so all of them are compared on the
    // screen.
    const QRectF window(m_window->mapToGlobal(QPointF(0, 0)), QSizeF(m_window->size()));
    const auto globalOutline = [&] {
        const QRectF outline = views()->selectionOutline();
        QWidget *viewport = m_section->editor()->viewport();
        return QRectF(viewport->mapToGlobal(outline.topLeft()), viewport->mapToGlobal(outline.bottomRight()));
    };
    // The handle appears only some events after the caret has moved, so the click has to wait for
    // it. The result is returned for the caller to assert on.
    const auto openMenu = [&](MeetingMinutesTableHandleButton *handle) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return handle->isVisible(); }));
        click(handle);
        return QTest::qWaitFor([&] { return views()->menu() && views()->menu()->isVisible(); });
    };

    // The last row: its menu opens above it, the gap away, with four items and their dividers.
    caretIn(1, 9);
    ASSERT_TRUE(openMenu(views()->rowHandle()));
    // Where the menu's panel is on screen (it lies in the window's overlay, inside the room of its shadow).
    const auto panel = [&] {
        MeetingMinutesTableActionMenu *menu = views()->menu();
        return QRect(menu->mapToGlobal(menu->panelRect().topLeft()), menu->panelRect().size());
    };
    const QRectF row = globalOutline();
    const QRect menu = panel();
    // Four items of 44 and three dividers of 1 make 179, and the gap is 4, so the menu starts 183
    // pixels above the row.
    EXPECT_NEAR(menu.top(), row.top() - 4 - (4 * 44 + 3), 1);
    EXPECT_LE(menu.bottom(), row.top());
    // The menu keeps 8 pixels from the window's edges; the 220 in the next check is the panel's
    // width.
    EXPECT_GE(menu.top(), window.top() + 8);
    EXPECT_LE(menu.left() + 220, window.right() - 8);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        // Row 9, column 1 is cell 28, and its text "b" ends at offset 1.
        return m_state->selection() == RichTextSelection::collapsed({1, 9 * 3 + 1, 0}, 1);
    })) << "the click picked the row; after it the caret goes to the end of the cell's text in it";
    // A press anywhere else in the window closes it without an action and gives the keyboard back.
    QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !views()->menu(); }));
    // Still ten rows: the press outside closed the menu without running one of its items.
    EXPECT_EQ(table(0).rows(), 10);
    EXPECT_TRUE(m_section->editor()->hasFocus());
    EXPECT_EQ(m_state->selection(), RichTextSelection::collapsed({1, 9 * 3 + 1, 0}, 1));

    // A one-column table is as wide as the section: its column menu would open right of the window and is moved in.
    caretIn(0, 1, 1);
    // The second table has a single column, so its only body cell, "w", is cell 1 * 1 + 0 = 1.
    ASSERT_TRUE(openMenu(views()->columnHandle()));
    EXPECT_EQ(controller()->selectionMode(), MeetingMinutesTableSelectionMode::column);
    EXPECT_NEAR(panel().x(), window.right() - 8 - 220, 1);
    // Five items would end below the window: moved up into it, not flipped above the column.
    EXPECT_GT(globalOutline().top() + 5 * 44 + 4, window.bottom() - 8);
    // Five items and four dividers make 5 * 44 + 4 = 224, so the panel starts 232 pixels above the
    // window's bottom edge.
    EXPECT_NEAR(panel().y(), window.bottom() - 8 - (5 * 44 + 4), 1);
    // Read from the document, because the second table's top-level index is not its number among
    // the tables.
    const int wide = m_state->document().topLevelTables().value(1).index;
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_state->selection() == RichTextSelection::collapsed({wide, 1, 0}, 1); }));
    click(views()->menu()->findChild<QAbstractButton *>(u"insertColumnRight"_s));
    EXPECT_EQ(table(1).columns(), 2) << "\"Insert column right\" edits the table";
}

TEST_F(MeetingMinutesTableViewTest, TheFirstLinesMenuSwitchesTheHeaderAndDeletingKeepsTheControllerInside)
{
    open(kThreeColumns);
    ASSERT_TRUE(settled());
    caretIn(2, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return views()->columnHandle()->isVisible(); }));
    // Calling the controller directly opens the same menu as a click on the handle would, here for
    // row 0.
    controller()->selectRow(*m_state, tableId(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return views()->menu() && views()->menu()->isVisible(); }));
    QList<QAbstractButton *> items = views()->menu()->items();
    // One more than the four of a body row: the first item switches the header row.
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items[0]->objectName(), u"toggleHeaderRow"_s);
    EXPECT_EQ(items[0]->text(), S::of(m_section).meetingMinutesTableRemoveHeaderRow()) << "the header row is on";
    click(items[0]);
    // Read from the node itself, so it is the flag in the document that has changed and not only
    // the shading.
    EXPECT_FALSE(MeetingMinutesEditorCodec::headerRowEnabled(*m_state->document().nodeAt({0})));

    // Escape closes a menu without an action.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !views()->menu(); }));
    controller()->selectColumn(*m_state, tableId(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return views()->menu() && views()->menu()->isVisible(); }));
    // The key goes to the menu itself and not to the editor.
    QTest::keyClick(views()->menu(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !views()->menu(); }));
    EXPECT_EQ(table().columns(), 3);

    // Deleting the last column leaves the controller on the new last column.
    controller()->selectColumn(*m_state, tableId(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return views()->menu() && views()->menu()->isVisible(); }));
    // The last item deletes the line, as "deleteRow" does in a row's menu, so here the third
    // column goes.
    click(views()->menu()->items().last());
    EXPECT_EQ(table().columns(), 2);
    // Index 2 no longer exists in a table of two columns, so the controller has to step back to 1
    // or it would point past the table.
    EXPECT_EQ(controller()->columnIndex(), 1);
    EXPECT_EQ(controller()->selectionMode(), MeetingMinutesTableSelectionMode::cell);
    EXPECT_TRUE(m_state->undoManager().canUndo());
}

// Ten rows: held in bands of four, four and two.
QString tenRows()
{
    // "Before" is node 0, the table node 1 and "After" node 2, and the tests below write their
    // paths with these numbers.
    QString markdown = u"Before\n\n| A | B | C |\n| --- | --- | --- |\n"_s;
    // Each cell is named by its column and row, such as b4, so a test can work out a cell's text
    // from its place and find it in the markdown. The header cells have only a letter.
    for (int row = 1; row < 10; ++row)
        markdown += u"| a%1 | b%1 | c%1 |\n"_s.arg(row);
    return markdown + u"\nAfter"_s;
}

TEST_F(MeetingMinutesTableViewTest, ATableInBandsIsLaidOutAndOutlinedAsOneTable)
{
    open(tenRows(), 4);
    ASSERT_TRUE(settled());
    ASSERT_EQ(table().bands.size(), 3);
    // The width of the first cell says nothing about the last band, so the table's last cell is
    // waited for as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cell(9, 2).contains(u"width"_s); }));
    QAbstractTextDocumentLayout *layout = m_section->editor()->document()->documentLayout();
    const auto textOf = [&](int row, int column) {
        return layout->blockBoundingRect(table().cellAt(row, column).firstCursorPosition().block());
    };
    const qreal column = (kAvailable - 40 - 2) / 3;
    for (int row = 0; row < 10; ++row) {
        // The same sum as for a table in one piece, with the height read for each row: the seams
        // may add nothing to it.
        EXPECT_NEAR(rowHeight(row), std::max(36.0, textOf(row, 0).height() + 2 * 8 + 1), 1e-6) << row;
        EXPECT_NEAR(cell(row, 1).value(u"width"_s).toDouble(), column, 0.01) << row;
        EXPECT_DOUBLE_EQ(textOf(row, 1).left(), textOf(0, 1).left()) << row;
        // Rows follow each other across the seams as inside a band.
        if (row > 0) {
            // Each row has one line of text, so the step from rows 0 to 1, inside the first band,
            // must come back everywhere. From 3 to 4 and from 7 to 8 it crosses a seam.
            EXPECT_NEAR(textOf(row, 0).top() - textOf(row - 1, 0).top(), textOf(1, 0).top() - textOf(0, 0).top(), 0.01)
                << row;
        }
    }
    const QColor shade = nolkColors(m_section).backgroundSubtle;
    const auto shaded = [&](int row, int at) { return table().cellAt(row, at).format().background().color() == shade; };
    EXPECT_TRUE(shaded(0, 1));
    EXPECT_FALSE(shaded(4, 1)) << "the second band's first row is no header";

    // The column's outline and the whole table's span every band.
    caretIn(1, 5);
    // Row 5 is in the second band, so an outline that spans the table has to reach into the bands
    // above and below the caret's.
    ASSERT_TRUE(QTest::qWaitFor([&] { return views()->columnHandle()->isVisible(); }));
    click(views()->columnHandle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return views()->menu() && views()->menu()->isVisible(); }));
    EXPECT_EQ(controller()->selectionMode(), MeetingMinutesTableSelectionMode::column);
    const QRectF columnOutline = views()->selectionOutline();
    // The outline is in the viewport's coordinates and the layout's boxes are in the document's,
    // so the scroll offset is taken off the boxes below.
    const qreal scroll = m_section->editor()->verticalScrollBar()->value();
    EXPECT_LT(columnOutline.top(), textOf(0, 1).top() - scroll);
    EXPECT_GT(columnOutline.bottom(), textOf(9, 1).bottom() - scroll);
    QTest::keyClick(views()->menu(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !views()->menu(); }));
    m_section->editor()->setFocus();
    // Puts the caret at the start of "After", where the first Backspace outlines the table before
    // it and does not delete it yet.
    m_state->setSelection(RichTextSelection::collapsed({2}, 0), RichTextSelectionReason::uiEvent);
    QTest::keyClick(m_section->editor(), Qt::Key_Backspace);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !views()->wholeTableOutline().isEmpty(); }));
    // Both in the document's coordinates: the view may have scrolled in between.
    const qreal scrolled = m_section->editor()->verticalScrollBar()->value();
    EXPECT_NEAR(views()->wholeTableOutline().top() + scrolled, columnOutline.top() + scroll, 1);
    EXPECT_NEAR(views()->wholeTableOutline().bottom() + scrolled, columnOutline.bottom() + scroll, 1);
}

// The regions the editor's viewport paints.
class PaintRecorder final : public QObject {
public:
    // Paint events add to it, so it holds the union of what was painted since the filter was
    // installed.
    QRegion painted;

protected:
    // Only takes notes: the base class's result lets the event go on, so the viewport paints as
    // usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        return QObject::eventFilter(watched, event);
    }
};

TEST_F(MeetingMinutesTableViewTest, AKeystrokeInACellRepaintsItsCellAndNotTheWholeSection)
{
    open(u"Above the table\n\n"_s + tenRows(), 4);
    ASSERT_TRUE(settled());
    // The section grows to its content a frame after it opens, and that
    // resize repaints it whole: it comes before the keystroke, not during it.
    QScrollBar *scrolls = m_section->editor()->verticalScrollBar();
    // A scroll range of zero means that the section has grown to its content and nothing is cut
    // off.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_section->sectionHeight() > 120 && scrolls->maximum() == 0; }))
        << m_section->sectionHeight();
    caretIn(1, 1);
    // The chrome's first appearance repaints too, so it is waited for before the recording starts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return views()->rowHandle()->isVisible(); }));
    QWidget *viewport = m_section->editor()->viewport();
    QAbstractTextDocumentLayout *layout = m_section->editor()->document()->documentLayout();
    const QPoint scroll(0, scrolls->value());
    const auto textOf = [&](int row, int column) {
        return layout->blockBoundingRect(table().cellAt(row, column).firstCursorPosition().block())
            .toRect()
            .translated(-scroll);
    };
    const QRect above
        = layout->blockBoundingRect(m_section->editor()->document()->firstBlock()).toRect().translated(-scroll);
    // A region outside the viewport is not painted in any case. The paragraph has to be visible
    // for the check at the end to mean something.
    ASSERT_TRUE(viewport->rect().contains(above.center()));
    ASSERT_TRUE(viewport->rect().contains(textOf(9, 0).center())) << "the whole table is in view";
    // Paints that are still waiting are done before the filter goes in, so what it records comes
    // from the keystroke.
    QCoreApplication::processEvents();
    PaintRecorder recorder;
    viewport->installEventFilter(&recorder);
    QTest::keyClicks(m_section->editor(), u"x"_s);
    // Waiting for the typed cell itself shows that the recorder works and that the repaint has
    // come before the paragraph above is checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.painted.contains(textOf(1, 1).center()); }));
    // Qt lays the table out again below the cell; the text above it is not
    // the table's, and the table's chrome is not repainted over it.
    EXPECT_FALSE(recorder.painted.contains(above.center())) << "the paragraph above the table stays as it was";
    viewport->removeEventFilter(&recorder);
}

TEST_F(MeetingMinutesTableViewTest, TheCaretCrossesASeamAsInsideOneTable)
{
    open(tenRows(), 4);
    ASSERT_TRUE(settled());
    const struct {
        const char *name;
        // Offsets count letters in names of two letters. From row 3, column 2, offset 2, the end
        // of "c3" in cell 11, Right must reach offset 0 of "a4" in cell 12.
        int row, column, offset;
        Qt::Key key;
        int toRow, toColumn, toOffset;
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    } cases[] = {
        {"down from a band's last row", 3, 1, 1, Qt::Key_Down, 4, 1, 1},
        {"up from a band's first row", 4, 1, 1, Qt::Key_Up, 3, 1, 1},
        {"down into the last band", 7, 0, 0, Qt::Key_Down, 8, 0, 0},
        {"right from a band's last cell", 3, 2, 2, Qt::Key_Right, 4, 0, 0},
        {"left from a band's first cell", 4, 0, 0, Qt::Key_Left, 3, 2, 2},
        {"a selection crosses into the next band", 3, 1, 1, Qt::Key_Down, 4, 1, 1, Qt::ShiftModifier},
    };
    for (const auto &c : cases) {
        m_state->setSelection(RichTextSelection::collapsed({1, c.row * 3 + c.column, 0}, c.offset),
                              RichTextSelectionReason::uiEvent);
        // Lets the editor take over the selection set in the state before the key acts on it.
        QCoreApplication::processEvents();
        QTest::keyClick(m_section->editor(), c.key, c.modifiers);
        // Only the moving end is compared, so the Shift case fits in the same table as the plain
        // moves.
        EXPECT_EQ(m_state->selection()->end, (RichTextPosition {{1, c.toRow * 3 + c.toColumn, 0}, c.toOffset}))
            << c.name;
        // The block between two bands is no part of the table the user sees, so the text cursor
        // must not come to rest in it.
        EXPECT_FALSE(RichTextDocument::isBandSeam(m_section->editor()->textCursor().block())) << c.name;
    }
}

// What a selection made in a table reads as, copies and leaves after a key over it.
struct SelectionOutcome {
    QString selection; // its ends' paths and offsets
    QString copied; // by the section's copy, as markdown
    QString plainCopied; // by the editor's context menu
    QColor inside; // a selected cell's padding
    QColor outside; // an unselected cell's
    QString afterDelete; // or after typing over it
};

TEST_F(MeetingMinutesTableViewTest, ACellSelectionAcrossBandsIsTheRectangleOneTableHas)
{
    // Each case runs once with the table in one piece, band size 0, and once in bands of four. The
    // first run's outcome is what the second one must match.
    enum class Gesture { drag, shiftDown, shiftClick, shiftToEnd, shiftPageDown };
    const struct {
        const char *name;
        Gesture gesture;
        int row, column; // where it starts; -1 for the paragraph before the table
        int toRow, toColumn; // where it ends; -1 for the paragraph after the table
        // One cell inside the selection and one outside, to compare their backgrounds. They are
        // not used where an end lies outside the table, so those cases give zeros.
        int insideRow, insideColumn, outsideRow, outsideColumn;
        Qt::Key finish = Qt::Key_Delete; // what is pressed over it at the end
        QStringList blank = {}; // the cells left empty
        bool headerColumn = false; // shaded, so that Qt fills those cells over what is under them
    } cases[] = {
        {"a drag across one seam", Gesture::drag, 2, 0, 5, 1, 4, 1, 4, 2},
        {"a drag across two seams, upwards", Gesture::drag, 9, 2, 2, 1, 6, 2, 6, 0, Qt::Key_X},
        {"a drag out of the table", Gesture::drag, 6, 1, -1, 0, 0, 0, 0, 0},
        {"a drag into the table's second band", Gesture::drag, -1, 0, 6, 1, 0, 0, 0, 0},
        {"Shift+Down twice across a seam", Gesture::shiftDown, 3, 1, 0, 0, 4, 1, 4, 0, Qt::Key_Backspace},
        {"a Shift+click in another band", Gesture::shiftClick, 2, 1, 9, 2, 5, 2, 5, 0, Qt::Key_X},
        {"Ctrl+Shift+End from a cell", Gesture::shiftToEnd, 2, 1, -1, 0, 0, 0, 0, 0},
        {"Shift+PageDown out of the table", Gesture::shiftPageDown, 2, 1, -1, 0, 0, 0, 0, 0},
        // A band's part of one empty cell shows as that cell does in one table.
        {"a drag from an empty cell down across a seam",
         Gesture::drag,
         3,
         1,
         4,
         1,
         3,
         1,
         3,
         2,
         Qt::Key_Delete,
         {u"b3"_s, u"b4"_s}},
        {"a drag ending in an empty cell, its band's only row",
         Gesture::drag,
         2,
         1,
         4,
         1,
         4,
         1,
         4,
         0,
         Qt::Key_Backspace,
         {u"b4"_s}},
        {"Shift+Down from an empty cell across a seam",
         Gesture::shiftDown,
         3,
         1,
         0,
         0,
         3,
         1,
         3,
         0,
         Qt::Key_X,
         {u"b3"_s}},
        {"a drag from an empty header cell across a seam",
         Gesture::drag,
         3,
         0,
         4,
         0,
         3,
         0,
         3,
         1,
         Qt::Key_Delete,
         {u"a3"_s, u"a4"_s},
         true},
    };
    for (const auto &c : cases) {
        const auto outcome = [&](int bandRows) {
            m_window.reset();
            QString markdown = tenRows();
            // The bars in the pattern hold it to a whole cell, and as the names are unique exactly
            // one cell is emptied: "| b3 |" becomes "|  |".
            for (const QString &blank : c.blank)
                markdown.replace(u"| "_s + blank + u" |"_s, u"|  |"_s);
            open(markdown, bandRows);
            EXPECT_TRUE(QTest::qWaitFor([&] { return cell(9, 2).contains(u"width"_s); }));
            if (c.headerColumn) {
                MeetingMinutesTableCommands::toggleHeaderColumnForTable(*m_state, tableId());
                // Row 9 is in the last band, so its shading shows that the flag has reached all
                // the way down. The flag is set anew in each run, as each opens a new document.
                EXPECT_TRUE(QTest::qWaitFor([&] {
                    return RichTextDocument::cellFormat(table().cellAt(9, 0)).background().style() != Qt::NoBrush;
                }));
            }
            RichTextEditorWidget *editor = m_section->editor();
            QWidget *viewport = editor->viewport();
            // The whole table on screen: the points aimed at stay where they are.
            editor->setFixedHeight(int(editor->document()->size().height()) + 2 * editor->frameWidth() + 40);
            // The resize takes effect after events have run. A view that could still scroll would
            // shift the points worked out below.
            EXPECT_TRUE(QTest::qWaitFor([&] { return viewport->height() > editor->document()->size().height(); }));
            // Aims between a cell's first and second letter, so that a gesture starts or ends
            // inside the text. In an empty cell the step is left out, as it would leave the cell.
            const auto pointOf = [&](int row, int column) {
                const QTextTableCell cell = table().cellAt(row, column);
                QTextCursor cursor = cell.firstCursorPosition();
                if (cell.firstPosition() < cell.lastPosition())
                    cursor.movePosition(QTextCursor::NextCharacter);
                return editor->cursorRect(cursor).center();
            };
            const QPoint after = editor->cursorRect(QTextCursor(editor->document()->lastBlock())).center();
            // The points are worked out before the gesture starts, as a drag must not be aimed by
            // what it has changed.
            const QPoint to = c.toRow < 0 ? after : pointOf(c.toRow, c.toColumn);
            const QPoint before = editor->cursorRect(QTextCursor(editor->document()->firstBlock())).center();
            const QPoint from = c.row < 0 ? before : pointOf(c.row, c.column);

            if (c.gesture == Gesture::drag) {
                QTest::mousePress(viewport, Qt::LeftButton, {}, from);
                // QTest's move would lose the held button offscreen.
                QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
                QCoreApplication::sendEvent(viewport, &move);
                QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
            } else if (c.gesture == Gesture::shiftClick) {
                // The plain click sets the fixed end of the selection, and the Shift+click then
                // moves only the other end.
                QTest::mouseClick(viewport, Qt::LeftButton, {}, pointOf(c.row, c.column));
                QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, to);
            } else if (c.gesture == Gesture::shiftToEnd) {
                caretIn(c.column, c.row);
                QTest::keyClick(editor, Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier);
            } else if (c.gesture == Gesture::shiftPageDown) {
                caretIn(c.column, c.row);
                QTest::keyClick(editor, Qt::Key_PageDown, Qt::ShiftModifier);
            } else {
                // Two presses, so the selection ends two rows down: from row 3 the first crosses
                // the seam to row 4 and the second reaches row 5. The case's toRow and toColumn
                // are not read.
                caretIn(c.column, c.row);
                QTest::keyClick(editor, Qt::Key_Down, Qt::ShiftModifier);
                QTest::keyClick(editor, Qt::Key_Down, Qt::ShiftModifier);
            }
            QCoreApplication::processEvents();
            SelectionOutcome result;
            // Writes an end as its path and offset, for example 1.7.0:1 for offset 1 in cell 7 of
            // node 1, so that two runs can be compared as text.
            const auto end = [](const RichTextPosition &at) -> QString {
                QStringList path;
                for (int index : at.path)
                    path << QString::number(index);
                return path.join(u'.') + u':' + QString::number(at.offset);
            };
            if (m_state->selection())
                result.selection = end(m_state->selection()->start) + u" - "_s + end(m_state->selection()->end);
            // Emptied before each of the two copies, so a copy that puts nothing there reads as
            // empty and not as the text left by the one before.
            QGuiApplication::clipboard()->clear();
            QTest::keySequence(editor, QKeySequence::Copy);
            result.copied = QGuiApplication::clipboard()->text();
            QGuiApplication::clipboard()->clear();
            // The caller owns the menu. Its copy action goes another way than the section's
            // shortcut, so both results are kept and compared.
            std::unique_ptr<QMenu> menu(editor->createEditorContextMenu(QPoint()));
            menu->findChild<QAction *>(u"edit-copy"_s)->trigger();
            result.plainCopied = QGuiApplication::clipboard()->text();
            // Taken while the selection still stands; the key pressed further down removes it.
            const QImage shot = viewport->grab().toImage();
            // Above the ink of the cell's first letter, where a selection's background shows.
            const auto padding = [&](int row, int column) {
                const QRect text = editor->cursorRect(table().cellAt(row, column).firstCursorPosition());
                // The cursor's rectangle is in logical units and the picture in device pixels,
                // hence the factor.
                return shot.pixelColor(QPoint(text.left() + 2, text.top() + 1) * shot.devicePixelRatio());
            };
            result.inside = padding(c.insideRow, c.insideColumn);
            result.outside = padding(c.outsideRow, c.outsideColumn);
            QTest::keyClick(editor, c.finish);
            result.afterDelete = MeetingMinutesEditorCodec::markdownFromEditorState(*m_state);
            return result;
        };
        const SelectionOutcome one = outcome(0);
        const SelectionOutcome banded = outcome(4);
        // Only a selection with both ends in the table is a rectangle of cells whose copy can be
        // worked out here.
        if (c.row >= 0 && c.toRow >= 0) {
            // The section's copy is the rectangle as a table, its top row the header row.
            const int toRow = c.gesture == Gesture::shiftDown ? c.row + 2 : c.toRow;
            const int toColumn = c.gesture == Gesture::shiftDown ? c.column : c.toColumn;
            QStringList lines;
            // A gesture may run upwards or leftwards, so the ends are put in order: from row 9,
            // column 2 to row 2, column 1 means rows 2 to 9 and columns 1 to 2.
            for (int row = std::min(c.row, toRow); row <= std::max(c.row, toRow); ++row) {
                QStringList cells;
                for (int column = std::min(c.column, toColumn); column <= std::max(c.column, toColumn); ++column) {
                    // Follows the names that tenRows() gives: row 0 has the bare letter, and row
                    // 4, column 1 is "b4".
                    const QString text
                        = row == 0 ? QString(QChar(u'A' + column)) : QChar(u'a' + column) + QString::number(row);
                    cells << (c.blank.contains(text) ? QString() : text);
                }
                lines << u"| "_s + cells.join(u" | "_s) + u" |"_s;
                // The first line copied becomes the header, so the dividing line follows it: for
                // two columns "| --- | --- |".
                if (lines.size() == 1)
                    lines << u"|"_s + QStringList(cells.size(), u" --- "_s).join(u'|') + u"|"_s;
            }
            // It keeps the table's header column: its first column is one.
            const QString comment = c.headerColumn ? u"<!-- nolk-table:header-column -->\n\n"_s : QString();
            // Only the run in one piece is held against the worked out text; the banded copy is
            // compared with it below. Standard strings are used so that a failure prints readable
            // text.
            EXPECT_EQ(one.copied.toStdString(), QString(comment + lines.join(u'\n')).toStdString()) << c.name;
        }
        // Guards the next check, as two runs that selected nothing would also be equal.
        EXPECT_FALSE(one.selection.isEmpty()) << c.name;
        EXPECT_EQ(banded.selection.toStdString(), one.selection.toStdString()) << c.name;
        // Empty cells may copy nothing.
        EXPECT_TRUE(!c.blank.isEmpty() || !one.copied.isEmpty()) << c.name;
        EXPECT_EQ(banded.copied.toStdString(), one.copied.toStdString()) << c.name;
        EXPECT_TRUE(!c.blank.isEmpty() || !one.plainCopied.isEmpty()) << c.name;
        EXPECT_EQ(banded.plainCopied.toStdString(), one.plainCopied.toStdString()) << c.name;
        if (c.row >= 0 && c.toRow >= 0) {
            // Shows that the selection is visible at the points probed. Without it, equal
            // backgrounds in both runs could mean that none was drawn.
            EXPECT_NE(one.inside, one.outside) << c.name;
            EXPECT_EQ(banded.inside, one.inside) << c.name;
            EXPECT_EQ(banded.outside, one.outside) << c.name;
        }
        EXPECT_EQ(banded.afterDelete.toStdString(), one.afterDelete.toStdString()) << c.name;
    }
}

TEST_F(MeetingMinutesTableViewTest, DeletingOrTypingOverCellsEmptiesEachOfThemInOneUndoStep)
{
    const struct {
        const char *name;
        int row, column, toRow, toColumn; // the selection's ends, as a drag makes them
        // Key_unknown stands in the cases that type or paste text; their key is not pressed.
        Qt::Key key; // or the text typed
        QString typed = {};
        bool pasted = false; // the text pasted instead
    } cases[] = {
        {"Delete over a rectangle across a seam", 2, 0, 5, 1, Qt::Key_Delete},
        {"Backspace over one drawn upwards across two seams", 9, 2, 2, 1, Qt::Key_Backspace},
        {"typing over one column across a seam", 3, 1, 4, 1, Qt::Key_unknown, u"x"_s},
        {"typing over a row drawn leftwards", 6, 2, 6, 0, Qt::Key_unknown, u"yz"_s},
        {"Delete over a rectangle in one band", 1, 0, 2, 2, Qt::Key_Delete},
        {"Enter over a rectangle across a seam", 3, 2, 4, 1, Qt::Key_Return},
        {"a paste over a rectangle across a seam", 2, 2, 5, 0, Qt::Key_unknown, u"pasted"_s, true},
    };
    // Band size 0 holds the table in one piece and 4 splits it, and both must give the same
    // result.
    for (const int bandRows : {0, 4}) {
        for (const auto &c : cases) {
            const std::string name = std::string(c.name) + " at band size " + std::to_string(bandRows);
            m_window.reset();
            open(tenRows(), bandRows);
            EXPECT_TRUE(QTest::qWaitFor([&] { return cell(9, 2).contains(u"width"_s); }));
            const QString before = MeetingMinutesEditorCodec::markdownFromEditorState(*m_state);
            // One end stands after a cell's first letter and the other before one. Deleting just
            // the text between them would leave the "a" of "a2" and all of "b5", so the check is
            // that whole cells are emptied.
            m_state->setSelection(
                RichTextSelection {{{1, c.row * 3 + c.column, 0}, 1}, {{1, c.toRow * 3 + c.toColumn, 0}, 0}},
                RichTextSelectionReason::uiEvent);
            QCoreApplication::processEvents();
            if (c.pasted) {
                QGuiApplication::clipboard()->setText(c.typed);
                QTest::keySequence(m_section->editor(), QKeySequence::Paste);
            } else if (c.typed.isEmpty()) {
                QTest::keyClick(m_section->editor(), c.key);
            } else {
                QTest::keyClicks(m_section->editor(), c.typed);
            }
            // Every cell of the rectangle empty, the first holding what was typed or pasted.
            QString expected = before;
            // The top left cell of the rectangle, whichever way it was drawn: from row 2, column 2
            // to row 5, column 0 it is row 2, column 0.
            const int top = std::min(c.row, c.toRow);
            const int left = std::min(c.column, c.toColumn);
            for (int row = top; row <= std::max(c.row, c.toRow); ++row) {
                for (int column = left; column <= std::max(c.column, c.toColumn); ++column) {
                    // Works for rows 1 to 9 only, as the header cells have no number; the cases
                    // above stay within these rows.
                    const QString text = QChar(u'a' + column) + QString::number(row);
                    const QString now = row == top && column == left ? c.typed : QString();
                    expected.replace(u"| "_s + text + u" |"_s, u"| "_s + now + u" |"_s);
                }
            }
            const QString after = MeetingMinutesEditorCodec::markdownFromEditorState(*m_state);
            // This holds for Enter too: the extra empty block in the first cell does not show in
            // the markdown, so the cell is written as empty.
            EXPECT_EQ(after.toStdString(), expected.toStdString()) << name;
            // Enter leaves the caret in a new block after the first cell's own.
            const RichTextPath first {1, top * 3 + left, c.key == Qt::Key_Return ? 1 : 0};
            // The caret stands after the typed or pasted text, at offset 2 for "yz", and at 0
            // where a key emptied the cells.
            EXPECT_EQ(m_state->selection(), RichTextSelection::collapsed(first, int(c.typed.size()))) << name;
            // One undo must bring back the whole table and leave nothing more to undo, so emptying
            // the cells and both letters of "yz" count as a single step.
            m_state->undo();
            EXPECT_EQ(MeetingMinutesEditorCodec::markdownFromEditorState(*m_state).toStdString(), before.toStdString())
                << name;
            EXPECT_FALSE(m_state->undoManager().canUndo()) << name;
        }
    }
}

TEST_F(MeetingMinutesTableViewTest, BackspaceAfterATableOutlinesItWholeThenDeletesIt)
{
    open(u"Before\n\n"_s + kThreeColumns + u"\n\nAfter"_s);
    ASSERT_TRUE(settled());
    m_state->setSelection(RichTextSelection::collapsed({2}, 0), RichTextSelectionReason::uiEvent);
    QTest::keyClick(m_section->editor(), Qt::Key_Backspace);
    // The first Backspace only marks the table. Waiting for its outline keeps this apart from the
    // second press, which deletes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !views()->wholeTableOutline().isEmpty(); }));
    // The outline around the whole table takes the place of the cell's chrome; the two are not
    // shown together.
    EXPECT_FALSE(views()->rowHandle()->isVisible());
    EXPECT_TRUE(views()->selectionOutline().isEmpty());
    EXPECT_EQ(m_state->document().topLevelTables().size(), 1);
    // Typing while the table is selected goes in at the caret and leaves the table.
    QTest::keyClicks(m_section->editor(), u"x"_s);
    // The caret had stayed before "After", so the letter goes in at the front of that paragraph.
    EXPECT_EQ(m_state->document().nodeAt({2})->text(), u"xAfter"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return views()->wholeTableOutline().isEmpty(); }));
    // Typing has moved the caret behind the "x", where Backspace would delete that letter, so it
    // is put back to the start.
    m_state->setSelection(RichTextSelection::collapsed({2}, 0), RichTextSelectionReason::uiEvent);
    QTest::keyClick(m_section->editor(), Qt::Key_Backspace);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !views()->wholeTableOutline().isEmpty(); }));
    QTest::keyClick(m_section->editor(), Qt::Key_Backspace);
    EXPECT_TRUE(m_state->document().topLevelTables().isEmpty());
    // The caret goes to the end of the paragraph before the deleted table: "Before" has six
    // letters.
    EXPECT_EQ(m_state->selection(), RichTextSelection::collapsed({0}, 6));
    ASSERT_TRUE(QTest::qWaitFor([&] { return views()->wholeTableOutline().isEmpty(); }));
}

TEST_F(MeetingMinutesTableViewTest, LosingFocusClearsTheChrome)
{
    open(kThreeColumns);
    ASSERT_TRUE(settled());
    caretIn(0, 1);
    // The handle must have been visible first, or its absence after the focus is lost would show
    // nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return views()->rowHandle()->isVisible(); }));
    m_section->editor()->clearFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !views()->rowHandle()->isVisible(); }));
    // Hiding the handles is not enough: the controller must also have let go of its table.
    EXPECT_TRUE(controller()->isClear());
}

TEST_F(MeetingMinutesTableViewTest, TheToolbarsTableMenuInsertsATableWhereTheCaretMayTakeOne)
{
    open(u"Notes"_s);
    auto *trigger = new QLabel(S::of(m_section).meetingMinutesTableMenu());
    MeetingMinutesTableToolbarButton button(trigger);
    int changes = 0;
    // Counts how often the button reports an edit; one insertion must report exactly one.
    button.setOnChanged([&] { ++changes; });
    const auto actionEnabled = [&] { return button.insertActionEnabled(); };
    EXPECT_TRUE(trigger->isEnabled()) << "no active editor: the trigger stays on";
    // Without an editor the trigger can still be used, but there is nowhere to insert a table, so
    // the action is off.
    EXPECT_FALSE(actionEnabled());
    button.setEditorState(m_state.get());
    // Offset 5 is the end of "Notes", in a paragraph outside any table, which is where a table may
    // go.
    m_state->setSelection(RichTextSelection::collapsed({0}, 5), RichTextSelectionReason::uiEvent);
    EXPECT_TRUE(trigger->isEnabled());
    EXPECT_TRUE(actionEnabled());
    button.insertTable();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(m_state->document().topLevelTables().size(), 1);
    // The new table comes after the paragraph as node 1, and the caret moves into the first block
    // of its first cell.
    EXPECT_EQ(m_state->selection(), RichTextSelection::collapsed({1, 0, 0}, 0));
    EXPECT_FALSE(m_state->keepsFocus());
    // With the caret in a cell both the trigger and the action go off, so a table cannot be put
    // inside another one.
    EXPECT_FALSE(trigger->isEnabled()) << "the caret is in the new table";
    EXPECT_FALSE(actionEnabled());
    // The caret is taken out of the table first, so that switching the tools off is the only
    // reason left for the button to be disabled.
    m_state->setSelection(RichTextSelection::collapsed({0}, 0), RichTextSelectionReason::uiEvent);
    button.setToolsEnabled(false);
    EXPECT_FALSE(trigger->isEnabled()) << "while the dialog saves";
    EXPECT_FALSE(actionEnabled());
}

} // namespace
} // namespace nolk::test
