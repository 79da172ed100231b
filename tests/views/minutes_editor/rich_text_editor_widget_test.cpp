/*
 * Drives the rich text editor widget with keys, input-method events, the clipboard and raw
 * cursors, then checks the editor state behind it. A test usually parses Markdown into a state,
 * shows a widget on it, places the caret through the state, sends input to the widget and compares
 * the top-level blocks, the selection and the undo history. State and widget share one
 * QTextDocument, so a change made on one side must show on the other. The long-paragraph tests
 * also follow how one paragraph is held as several Qt text blocks, which become visible over turns
 * of the event loop while the model still sees a single node.
 */
#include "app/models/rich_text/rich_text_editor_state.h"
#include "app/services/meeting/minutes/meeting_minutes_block_commands.h"
#include "app/services/meeting/minutes/meeting_minutes_editor_codec.h"
#include "app/widgets/business/minutes_editor/rich_text_editor_widget.h"
#include "tests/support/log_capture.h"
#include "tests/views/minutes_editor/minutes_editor_view_support.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QPixmap>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Blank lines in Markdown just separate blocks, so a test that needs an empty paragraph inserts
// this node in a transaction.
RichTextNode richTextEmptyParagraph()
{
    return RichTextNode::textBlock(u"paragraph"_s);
}

// Holds one document and one widget on it; the helpers act on whichever pair the test set up last.
class RichTextEditorWidgetTest : public ::testing::Test {
protected:
    // The widget is built on a raw pointer to the state, and the first assignment destroys any
    // former state. A test that calls this with a widget still alive must reset m_editor first.
    void open(const QString &markdown)
    {
        m_state = MeetingMinutesEditorCodec::createEditorStateFromMarkdown(markdown);
        m_editor = std::make_unique<RichTextEditorWidget>(m_state.get());
        m_editor->resize(480, 320);
        m_editor->show();
        m_editor->setFocus();
    }
    // Sets the caret on the state, and the widget's cursor has to follow for the next key to land
    // there. A path is child indices from the root: {1, 0} is the first child of the second block,
    // and {1, 3, 0} is the first block in the fourth cell of a table that comes second.
    void caret(const RichTextPath &path, int offset)
    {
        m_state->setSelection(RichTextSelection::collapsed(path, offset));
    }
    // Nested items and cell text do not appear here: a table reads as "table:" whatever its cells
    // hold. Tests check those through nodeAt() instead.
    QStringList blocks() const { return richTextTopLevelBlocks(*m_state); }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(m_editor.get(), key, modifiers);
    }
    // A preedit alone is a composition still going on; an empty preedit with a commit string ends
    // it with that text. sendEvent() delivers at once, so the result can be checked on the next
    // line.
    void sendInputMethod(const QString &preedit, const QString &commit)
    {
        QInputMethodEvent event(preedit, {});
        if (!commit.isEmpty())
            event.setCommitString(commit);
        QApplication::sendEvent(m_editor.get(), &event);
    }

    // Declared before the widget because members are destroyed in reverse order: the widget goes
    // first, while the state it points to is still alive.
    std::unique_ptr<RichTextEditorState> m_state;
    std::unique_ptr<RichTextEditorWidget> m_editor;
};

TEST_F(RichTextEditorWidgetTest, TypingIsOneTransactionPerKeyAndOneUndoStepPerBurst)
{
    open(u"Hello"_s);
    caret({0}, 5);
    int transactions = 0;
    QObject::connect(m_state.get(), &RichTextEditorState::transactionEvent,
                     [&](RichTextTransactionTime time, const RichTextTransaction &, const RichTextApplyOptions &) {
                         // The signal carries a time, so counting just the "after" ones adds one
                         // per transaction rather than one per emission.
                         transactions += time == RichTextTransactionTime::after;
                     });
    QTest::keyClicks(m_editor.get(), u" world"_s);
    EXPECT_EQ(blocks(), (QStringList {u"paragraph:Hello world"_s}));
    // The space counts too: " world" is six keys, and the caret moves from 5 to 11. The paragraph
    // starts the document, so its offsets equal the QTextDocument positions.
    EXPECT_EQ(transactions, 6);
    EXPECT_EQ(m_editor->textCursor().position(), 11) << "the caret follows the text";
    ASSERT_EQ(m_state->undoManager().undoSteps(), 1) << "a burst is one step";
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(blocks(), (QStringList {u"paragraph:Hello"_s}));
    EXPECT_EQ(m_editor->textCursor().position(), 5);
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(blocks(), (QStringList {u"paragraph:Hello world"_s}));
    EXPECT_FALSE(m_state->undoManager().canRedo());
}

TEST_F(RichTextEditorWidgetTest, InputMethodCompositionCommitsOnlyItsResult)
{
    open(u"会议"_s);
    caret({0}, 2);
    sendInputMethod(u"ji"_s, {});
    sendInputMethod(u"jiyao"_s, {});
    EXPECT_EQ(blocks(), (QStringList {u"paragraph:会议"_s})) << "a composition is not text yet";
    EXPECT_FALSE(m_state->undoManager().canUndo());
    // Qt keeps composed text in the block's layout, outside the document's own text, which is why
    // the blocks and the history above stay untouched.
    EXPECT_EQ(m_editor->document()->firstBlock().layout()->preeditAreaText(), u"jiyao"_s);
    sendInputMethod({}, u"纪要"_s);
    EXPECT_EQ(blocks(), (QStringList {u"paragraph:会议纪要"_s}));
    EXPECT_TRUE(m_editor->document()->firstBlock().layout()->preeditAreaText().isEmpty());
    // Two characters were there and two were committed, so the caret is at 4; nothing of the five
    // preedit letters is counted.
    EXPECT_EQ(m_state->selection(), RichTextSelection::collapsed({0}, 4));
    m_state->undo();
    EXPECT_EQ(blocks(), (QStringList {u"paragraph:会议"_s}));
}

TEST_F(RichTextEditorWidgetTest, EnterBackspaceAndDeleteAtBlockEdges)
{
    open(u"- one\n- two\n\nbody"_s);
    caret({0}, 3);
    key(Qt::Key_Return);
    EXPECT_EQ(blocks(),
              (QStringList {u"bulleted_list:one"_s, u"bulleted_list:"_s, u"bulleted_list:two"_s, u"paragraph:body"_s}));
    // The caret is now in the empty item the first Enter made, so this Enter changes the block's
    // type instead of adding another item.
    key(Qt::Key_Return);
    EXPECT_EQ(blocks()[1], u"paragraph:"_s) << "Enter on an empty item ends the list";
    key(Qt::Key_Backspace);
    EXPECT_EQ(blocks(), (QStringList {u"bulleted_list:one"_s, u"bulleted_list:two"_s, u"paragraph:body"_s}))
        << "Backspace at a paragraph's start joins it to the block before";
    EXPECT_EQ(m_state->selection(), RichTextSelection::collapsed({0}, 3));
    // At an item's start it takes two Backspaces to join: the first turns "two" into a paragraph,
    // the second appends it to "one".
    caret({1}, 0);
    key(Qt::Key_Backspace);
    EXPECT_EQ(blocks()[1], u"paragraph:two"_s) << "an item first becomes body text";
    key(Qt::Key_Backspace);
    EXPECT_EQ(blocks(), (QStringList {u"bulleted_list:onetwo"_s, u"paragraph:body"_s}));
    // The join left the caret between "one" and "two". Delete pulls in the next block just at the
    // end of the text, so the caret has to move there first.
    key(Qt::Key_End);
    key(Qt::Key_Delete);
    EXPECT_EQ(blocks(), (QStringList {u"bulleted_list:onetwobody"_s}));
    caret({0}, 3);
    key(Qt::Key_Return);
    EXPECT_EQ(blocks(), (QStringList {u"bulleted_list:one"_s, u"bulleted_list:twobody"_s}));
    // Seven edits were made: Enter, Enter, Backspace, two more Backspaces, Delete and Enter. End
    // and the caret moves add no step. Adding an edit above means raising this count.
    for (int i = 0; i < 7; ++i)
        m_state->undo();
    EXPECT_EQ(blocks(), (QStringList {u"bulleted_list:one"_s, u"bulleted_list:two"_s, u"paragraph:body"_s}));
}

TEST_F(RichTextEditorWidgetTest, BackspaceStopsAtTablesAndTheFirstBlock)
{
    open(u"first\n\n| a | b |\n| --- | --- |\n| 1 | 2 |\n\nafter"_s);
    // Three places where Backspace has nothing to join: the document's start, the paragraph after
    // a table, and the start of a table's first cell. None may change the text or leave an undo
    // step.
    caret({0}, 0);
    key(Qt::Key_Backspace);
    caret({2}, 0);
    key(Qt::Key_Backspace);
    caret({1, 0, 0}, 0);
    key(Qt::Key_Backspace);
    EXPECT_EQ(blocks(), (QStringList {u"paragraph:first"_s, u"table:"_s, u"paragraph:after"_s}));
    EXPECT_FALSE(m_state->undoManager().canUndo());
    // The last of the table's four cells holds "2"; typing "0" after it gives "20".
    caret({1, 3, 0}, 1);
    QTest::keyClicks(m_editor.get(), u"0"_s);
    EXPECT_EQ(m_state->document().nodeAt({1, 3, 0})->text(), u"20"_s) << "a cell takes typing";
}

TEST_F(RichTextEditorWidgetTest, PastesPlainAndMarkdownText)
{
    open(u"start end"_s);
    caret({0}, 6);
    // No paste decoder is set yet, so this text goes into the paragraph as it is.
    QGuiApplication::clipboard()->setText(u"mid "_s);
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(blocks(), (QStringList {u"paragraph:start mid end"_s}));

    m_state->undoManager().seal(); // the two pastes are two steps
    m_editor->setPasteDecoder(
        [](const QString &text) { return MeetingMinutesEditorCodec::documentNodesFromMeetingMinutesMarkdown(text); });
    // The caret splits "start mid end" after "start ". The pasted blocks go between the halves,
    // and the rest, "mid end", becomes a paragraph of its own after the table.
    caret({0}, 6);
    QGuiApplication::clipboard()->setText(u"## Title\n\n- item\n\n| x |\n| --- |"_s);
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(blocks(),
              (QStringList {u"paragraph:start "_s, u"heading:Title"_s, u"bulleted_list:item"_s, u"table:"_s,
                            u"paragraph:mid end"_s}));
    // One undo must take out the three pasted blocks and rejoin the split paragraph together.
    m_state->undo();
    EXPECT_EQ(blocks(), (QStringList {u"paragraph:start mid end"_s}));

    caret({0}, 0);
    // textCursor() returns a copy, so the selection takes effect when it is handed back with
    // setTextCursor().
    QTextCursor selection = m_editor->textCursor();
    selection.setPosition(6, QTextCursor::KeepAnchor);
    m_editor->setTextCursor(selection);
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"start "_s);
    EXPECT_EQ(blocks(), (QStringList {u"paragraph:mid end"_s}));
}

TEST_F(RichTextEditorWidgetTest, ListIndentCommandsTakeTabAndShiftTab)
{
    open(u"- a\n- b\n\ntext"_s);
    m_editor->setCommandShortcuts(MeetingMinutesBlockCommands::markdownListIndentCommands());
    caret({1}, 0);
    key(Qt::Key_Tab);
    // The item "b" is now a child of "a" and so gone from the top-level list; its path went from
    // {1} to {0, 0}.
    EXPECT_EQ(blocks(), (QStringList {u"bulleted_list:a"_s, u"paragraph:text"_s}));
    EXPECT_EQ(m_state->document().nodeAt({0, 0})->text(), u"b"_s);
    // Qt reports Shift+Tab as Key_Backtab. The caret is not set again here, so this also shows
    // that the selection followed the item to its nested path.
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(blocks(), (QStringList {u"bulleted_list:a"_s, u"bulleted_list:b"_s, u"paragraph:text"_s}));
    caret({2}, 0);
    key(Qt::Key_Tab);
    EXPECT_EQ(blocks(), (QStringList {u"bulleted_list:a"_s, u"bulleted_list:b"_s, u"paragraph:text"_s}))
        << "a paragraph is not indented, and the Tab inserts nothing";
}

TEST_F(RichTextEditorWidgetTest, TypingBesideATableOrInAnEmptyCellMakesAParagraph)
{
    open(u"| a |  |\n| --- | --- |"_s);
    // A QTextDocument has a text block after a table even when the Markdown has nothing there.
    // Typing in it has no node to go to, so a paragraph must be made.
    QTextCursor cursor = m_editor->textCursor();
    cursor.movePosition(QTextCursor::End);
    m_editor->setTextCursor(cursor);
    QTest::keyClicks(m_editor.get(), u"after"_s);
    EXPECT_EQ(blocks(), (QStringList {u"table:"_s, u"paragraph:after"_s}));
    // The same holds before the table. The new paragraph there pushes the table from {0} to {1},
    // the path used below.
    cursor.movePosition(QTextCursor::Start);
    m_editor->setTextCursor(cursor);
    sendInputMethod({}, u"前"_s);
    EXPECT_EQ(blocks(), (QStringList {u"paragraph:前"_s, u"table:"_s, u"paragraph:after"_s}));
    // A copy of the node, not a reference: the last check reads it to show that typing in the cell
    // leaves earlier copies alone.
    const RichTextNode table = *m_state->document().nodeAt({1});
    m_state->setSelection(RichTextSelection::collapsed({1, 0, 0}, 1));
    cursor = m_editor->textCursor();
    // Moves from the cell with "a" to the empty one beside it, in column 1 of row 0.
    cursor.movePosition(QTextCursor::NextCell);
    m_editor->setTextCursor(cursor);
    QTest::keyClicks(m_editor.get(), u"b"_s);
    EXPECT_EQ(m_state->document().nodeAt({1})->tableCellAt(1, 0)->children.value(0).text(), u"b"_s);
    // value(0) gives a default node when the cell has no children, so this holds for a childless
    // cell as well as for one with an empty paragraph.
    EXPECT_TRUE(table.tableCellAt(1, 0)->children.value(0).text().isEmpty());
}

TEST_F(RichTextEditorWidgetTest, SelectionAcrossBlocksDeletesAsOneStep)
{
    open(u"alpha\n\n- beta\n  - gamma\n- delta\n\nomega"_s);
    QTextCursor cursor = m_editor->textCursor();
    // Qt cursors count positions through the whole document, so path and offset are converted
    // first. The selection runs from after "al" in "alpha" to after "ga" in "gamma", which leaves
    // "al" + "mma".
    cursor.setPosition(m_state->document().documentPosition({{0}, 2}));
    cursor.setPosition(m_state->document().documentPosition({{1, 0}, 2}), QTextCursor::KeepAnchor);
    m_editor->setTextCursor(cursor);
    key(Qt::Key_Delete);
    EXPECT_EQ(blocks(),
              (QStringList {u"paragraph:almma"_s, u"bulleted_list:"_s, u"bulleted_list:delta"_s, u"paragraph:omega"_s}))
        << "the end's text joins the start; the item holding the end keeps its place";
    EXPECT_EQ(m_state->selection(), RichTextSelection::collapsed({0}, 2));
    m_state->undo();
    EXPECT_EQ(
        blocks(),
        (QStringList {u"paragraph:alpha"_s, u"bulleted_list:beta"_s, u"bulleted_list:delta"_s, u"paragraph:omega"_s}));
    // "gamma" is nested and blocks() does not list it, so its return is checked apart.
    EXPECT_EQ(m_state->document().nodeAt({1, 0})->text(), u"gamma"_s);
}

// A paragraph far longer than the editor's view, of words and bold runs.
QString longParagraphMarkdown(int words)
{
    QString markdown;
    // Words 0, 7, 14 and so on get a bold run before them, so the text has many format changes
    // along its length. The closing "needle end" gives the tests a unique word near the end to
    // search for.
    for (int i = 0; i < words; ++i)
        markdown += (i % 7 == 0 ? u"**bold** word"_s : u"word"_s) + QString::number(i) + u' ';
    return markdown + u"needle end"_s;
}

TEST_F(RichTextEditorWidgetTest, ALongParagraphIsLaidOutOnceShownAndEditsAsAnyOther)
{
    // open() would show the widget at once; it is set up by hand here so that the layout can be
    // checked before show().
    m_state = MeetingMinutesEditorCodec::createEditorStateFromMarkdown(u"intro\n\n"_s + longParagraphMarkdown(4000));
    m_editor = std::make_unique<RichTextEditorWidget>(m_state.get());
    m_editor->resize(480, 320);
    const QTextBlock paragraph
        = m_state->document().textDocument()->findBlock(m_state->document().documentPosition({{1}, 0}));
    // The 4000 numbered words, the bold runs and the closing words come to 37760 characters.
    ASSERT_GT(m_state->document().textLength({1}), 20000);
    ASSERT_TRUE(RichTextDocument::isContinuation(paragraph.next())) << "held as pieces Qt lays out apart";
    EXPECT_EQ(paragraph.layout()->lineCount(), 0) << "not laid out at the sizes on the editor's way to its own";
    EXPECT_EQ(paragraph.next().layout()->lineCount(), 0);
    m_editor->show();
    m_editor->setFocus();
    ASSERT_GT(paragraph.layout()->lineCount(), 10) << "laid out once shown";
    // Lines wider than the viewport would mean the layout was made for some other width than the
    // one shown.
    for (int i = 0; i < paragraph.layout()->lineCount(); ++i)
        ASSERT_LE(paragraph.layout()->lineAt(i).naturalTextWidth(), m_editor->viewport()->width()) << "line " << i;
    const QString text = m_state->document().nodeAt({1})->text();

    // Typed in the middle.
    const int middle = int(text.indexOf(u"word2000 "_s));
    caret({1}, middle);
    QTest::keyClicks(m_editor.get(), u"XY"_s);
    EXPECT_EQ(m_state->document().nodeAt({1})->text(), text.left(middle) + u"XY"_s + text.mid(middle));
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(m_state->document().nodeAt({1})->text(), text) << "undone as one step";

    // Selected from the block before it into its middle, and copied.
    m_state->setSelection(RichTextSelection {{{0}, 2}, {{1}, middle}});
    key(Qt::Key_C, Qt::ControlModifier);
    // From offset 2, "intro" gives "tro", and the one line break is the one between the two
    // paragraphs. The cuts inside the long paragraph must add none.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"tro\n"_s + text.left(middle));
    // A selection near its end, deleted and undone.
    const int needle = int(text.indexOf(u"needle"_s));
    m_state->setSelection(RichTextSelection {{{1}, needle}, {{1}, needle + 6}});
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"needle"_s);
    key(Qt::Key_Delete);
    // The two spaces are right: one stood before "needle" and one after it.
    EXPECT_TRUE(m_state->document().nodeAt({1})->text().endsWith(u"word3999  end"_s));
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(m_state->document().nodeAt({1})->text(), text);
    EXPECT_EQ(MeetingMinutesEditorCodec::markdownFromEditorState(*m_state).trimmed(),
              QString(u"intro\n\n"_s + longParagraphMarkdown(4000)).trimmed())
        << "what is saved is what was read";
}

TEST_F(RichTextEditorWidgetTest, KeysAtACutOfALongParagraphEditItAsOneParagraph)
{
    open(longParagraphMarkdown(4000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_editor->showsAllText(); })) << "its pieces show over some turns";
    const QTextDocument *document = m_state->document().textDocument();
    ASSERT_TRUE(RichTextDocument::isContinuation(document->begin().next()));
    // QTextBlock::length() counts the block separator, so one less is the number of characters in
    // the first piece. As the paragraph starts the document, that is also the text offset of the
    // cut.
    const int cut = document->begin().length() - 1;
    const QString text = m_state->document().nodeAt({0})->text();

    // Selected across the cut and copied: no line break where it is cut.
    m_state->setSelection(RichTextSelection {{{0}, cut - 6}, {{0}, cut + 6}});
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text.mid(cut - 6, 12));
    // The arrows step over the cut as over any character.
    caret({0}, cut - 1);
    // In the QTextDocument the cut takes up two positions, the end of one piece and the start of
    // the next, but the model has one offset for both. Stepping by Qt's positions alone would need
    // an extra key press here.
    key(Qt::Key_Right);
    EXPECT_EQ(m_state->selection(), RichTextSelection::collapsed({0}, cut));
    key(Qt::Key_Right);
    EXPECT_EQ(m_state->selection(), RichTextSelection::collapsed({0}, cut + 1)) << "one key for one character";
    key(Qt::Key_Left);
    key(Qt::Key_Left);
    EXPECT_EQ(m_state->selection(), RichTextSelection::collapsed({0}, cut - 1));
    key(Qt::Key_Right, Qt::ShiftModifier);
    key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(m_state->selection(), (RichTextSelection {{{0}, cut - 1}, {{0}, cut + 1}}));
    // The caret at the cut, from Qt's side of it: the next piece's start is the same place.
    QTextCursor next(m_editor->document());
    next.setPosition(document->begin().next().position());
    m_editor->setTextCursor(next);
    EXPECT_EQ(m_state->selection(), RichTextSelection::collapsed({0}, cut));
    // Must delete the character before the cut, at cut - 1. Taking the separator between the
    // pieces instead would leave the text as it was.
    key(Qt::Key_Backspace);
    EXPECT_EQ(m_state->document().nodeAt({0})->text(), QString(text).remove(cut - 1, 1));
    // The Backspace moved the caret to cut - 1, so the first half ends there. The second starts at
    // cut in the old text, because the character between them is gone.
    key(Qt::Key_Return);
    ASSERT_EQ(m_state->document().childCount({}), 2);
    EXPECT_EQ(m_state->document().nodeAt({0})->text(), text.left(cut - 1));
    EXPECT_EQ(m_state->document().nodeAt({1})->text(), text.mid(cut));
    QTest::keyClicks(m_editor.get(), u"Z"_s);
    EXPECT_EQ(m_state->document().nodeAt({1})->text(), u"Z"_s + text.mid(cut));
    // A copy of the whole tree, kept to compare with after the redo.
    const RichTextNode edited = m_state->document().root();
    const auto isOriginal
        = [&] { return m_state->document().childCount({}) == 1 && m_state->document().nodeAt({0})->text() == text; };
    int steps = 0;
    // The Backspace, the Enter and the "Z" may share undo steps, so the loop counts how many it
    // takes, up to four, and the redo below repeats that number.
    for (; steps < 4 && !isOriginal(); ++steps)
        key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(m_state->document().childCount({}), 1) << "undone back to the one paragraph";
    EXPECT_EQ(m_state->document().nodeAt({0})->text(), text);
    for (int i = 0; i < steps; ++i)
        key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(m_state->document().root(), edited) << "and redone";
}

TEST_F(RichTextEditorWidgetTest, AnEnterInALongParagraphShowsTheNewPiecesOverTheNextTurns)
{
    open(longParagraphMarkdown(8000));
    // Waits on the event loop until the widget reports its text shown, then walks Qt's blocks,
    // pieces included, as a visible block could still have no lines. Returns false if the wait
    // times out.
    const auto allShownAndLaidOut = [&] {
        if (!QTest::qWaitFor([&] { return m_editor->showsAllText(); }))
            return false;
        for (QTextBlock block = m_state->document().textDocument()->begin(); block.isValid(); block = block.next()) {
            if (!block.isVisible() || block.layout()->lineCount() == 0)
                return false;
        }
        return true;
    };
    ASSERT_TRUE(allShownAndLaidOut());
    const QString text = m_state->document().nodeAt({0})->text();
    // A quarter of the way in, so most of the pieces belong to the new paragraph after the Enter.
    const int middle = int(text.size()) / 4;
    caret({0}, middle);
    key(Qt::Key_Return);
    ASSERT_EQ(m_state->document().childCount({}), 2);
    EXPECT_EQ(m_state->document().nodeAt({1})->text(), text.mid(middle));
    // Has to come before the next wait, which runs the event loop and lets the pieces show.
    EXPECT_FALSE(m_editor->showsAllText()) << "the new paragraph's later pieces wait for the next turns";
    EXPECT_TRUE(allShownAndLaidOut());
    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(m_state->document().childCount({}), 1);
    EXPECT_EQ(m_state->document().nodeAt({0})->text(), text);
    EXPECT_TRUE(allShownAndLaidOut()) << "undone, and shown whole again";

    // Enter, then Backspace joins the halves again; each undo takes one step back.
    const RichTextNode whole = *m_state->document().nodeAt({0});
    // The number of Qt blocks for the unsplit paragraph. A join that left an extra cut would keep
    // the same text but raise this count.
    const int pieces = m_state->document().textDocument()->blockCount();
    // Besides the quarter point, the paragraph is split one character from its start and one from
    // its end, where one half is a single character.
    for (const int at : {middle, 1, int(text.size()) - 1}) {
        SCOPED_TRACE(at);
        caret({0}, at);
        key(Qt::Key_Return);
        // Closes the step so that the Backspace below starts its own; the two undos later count on
        // the split and the join being apart.
        m_state->undoManager().seal();
        ASSERT_EQ(m_state->undoManager().nextUndo()->operations.size(), 1);
        EXPECT_EQ(m_state->undoManager().nextUndo()->operations.first().kind, RichTextOperation::Kind::splitNode)
            << "the second half is marked as the new paragraph, not written again";
        ASSERT_EQ(m_state->document().childCount({}), 2);
        EXPECT_EQ(m_state->document().nodeAt({0})->text(), text.left(at));
        EXPECT_EQ(m_state->document().nodeAt({1})->text(), text.mid(at));
        EXPECT_EQ(m_state->selection(), RichTextSelection::collapsed({1}, 0));
        ASSERT_TRUE(allShownAndLaidOut());
        key(Qt::Key_Backspace);
        m_state->undoManager().seal();
        EXPECT_EQ(m_state->undoManager().nextUndo()->operations.first().kind, RichTextOperation::Kind::joinNodes);
        ASSERT_EQ(m_state->document().childCount({}), 1);
        EXPECT_EQ(*m_state->document().nodeAt({0}), whole);
        EXPECT_EQ(m_state->document().textDocument()->blockCount(), pieces)
            << "the halves meet in one piece: no line starts where the Enter was";
        // The caret returns to the offset of the split, where the two halves meet.
        EXPECT_EQ(m_state->selection(), RichTextSelection::collapsed({0}, at));
        ASSERT_TRUE(allShownAndLaidOut());
        key(Qt::Key_Z, Qt::ControlModifier);
        ASSERT_EQ(m_state->document().childCount({}), 2) << "the join undone";
        EXPECT_EQ(m_state->document().nodeAt({1})->text(), text.mid(at));
        ASSERT_TRUE(allShownAndLaidOut());
        key(Qt::Key_Z, Qt::ControlModifier);
        ASSERT_EQ(m_state->document().childCount({}), 1) << "the Enter undone";
        EXPECT_EQ(*m_state->document().nodeAt({0}), whole);
        ASSERT_TRUE(allShownAndLaidOut());
        // Redoes the split and then the join. The two undos at the end of the pass go back to the
        // one paragraph the next offset starts from.
        m_state->redo();
        m_state->redo();
        EXPECT_EQ(*m_state->document().nodeAt({0}), whole) << "both redone";
        ASSERT_TRUE(allShownAndLaidOut());
        key(Qt::Key_Z, Qt::ControlModifier);
        key(Qt::Key_Z, Qt::ControlModifier);
        ASSERT_EQ(m_state->document().childCount({}), 1);
    }
    // Delete at the end of the first half joins them as Backspace does.
    caret({0}, middle);
    key(Qt::Key_Return);
    // The Enter left the caret at the start of the second half, so it goes back to the end of the
    // first for Delete to work forward.
    caret({0}, middle);
    key(Qt::Key_Delete);
    ASSERT_EQ(m_state->document().childCount({}), 1);
    // The step is not sealed between Enter and Delete here, so it may hold the split as well; the
    // join is its last operation.
    EXPECT_EQ(m_state->undoManager().nextUndo()->operations.last().kind, RichTextOperation::Kind::joinNodes);
    EXPECT_EQ(*m_state->document().nodeAt({0}), whole);
    EXPECT_EQ(m_state->document().textDocument()->blockCount(), pieces);
    EXPECT_EQ(m_state->selection(), RichTextSelection::collapsed({0}, middle));
    ASSERT_TRUE(allShownAndLaidOut());
    // The document still reads as one written anew.
    RichTextEditorState fresh({whole});
    EXPECT_EQ(fresh.document().root(), m_state->document().root());
}

TEST_F(RichTextEditorWidgetTest, AnEditorNeverShownLeavesItsLongParagraphToTheNext)
{
    m_state = MeetingMinutesEditorCodec::createEditorStateFromMarkdown(longParagraphMarkdown(4000));
    const QTextBlock paragraph = m_state->document().textDocument()->begin();
    // Built and destroyed without being shown. Block visibility belongs to the QTextDocument and
    // not to a view, so pieces left hidden would stay hidden for the next editor.
    std::make_unique<RichTextEditorWidget>(m_state.get()).reset();
    EXPECT_TRUE(paragraph.isVisible()) << "the document shows all of its text again";
    // Another view of it, gone while it showed the pieces, then a third that shows them all.
    {
        // Goes at the end of this scope without a turn of the event loop after show(), so it can
        // end with pieces still waiting to be shown.
        RichTextEditorWidget shownAWhile(m_state.get());
        shownAWhile.resize(480, 320);
        shownAWhile.show();
    }
    m_editor = std::make_unique<RichTextEditorWidget>(m_state.get());
    m_editor->resize(480, 320);
    m_editor->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_editor->showsAllText(); }));
    for (QTextBlock block = m_state->document().textDocument()->begin(); block.isValid(); block = block.next()) {
        EXPECT_TRUE(block.isVisible());
        EXPECT_GT(block.layout()->lineCount(), 0) << "laid out, at " << block.position();
    }
    // The widget has to go before open() replaces the state it points to.
    m_editor.reset();
    open(longParagraphMarkdown(4000));
    // Checked without waiting: the first piece has its lines as soon as the widget is shown.
    EXPECT_GT(m_state->document().textDocument()->begin().layout()->lineCount(), 10);
}

TEST_F(RichTextEditorWidgetTest, ContextMenuEditsAreTransactions)
{
    open(u"cut me"_s);
    QTextCursor cursor = m_editor->textCursor();
    cursor.setPosition(0);
    cursor.setPosition(4, QTextCursor::KeepAnchor);
    m_editor->setTextCursor(cursor);
    // The caller owns the menu, so a unique_ptr deletes it. Its actions are looked up by object
    // name, which does not change with the language of their labels.
    std::unique_ptr<QMenu> menu(m_editor->createEditorContextMenu({10, 10}));
    QAction *cut = menu->findChild<QAction *>(u"edit-cut"_s);
    ASSERT_NE(cut, nullptr);
    EXPECT_FALSE(menu->findChild<QAction *>(u"edit-undo"_s)->isEnabled());
    cut->trigger();
    EXPECT_EQ(blocks(), (QStringList {u"paragraph:me"_s}));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"cut "_s);
    // A new menu is asked for because the first was made when there was nothing to undo.
    menu.reset(m_editor->createEditorContextMenu({10, 10}));
    QAction *undo = menu->findChild<QAction *>(u"edit-undo"_s);
    ASSERT_TRUE(undo->isEnabled());
    undo->trigger();
    EXPECT_EQ(blocks(), (QStringList {u"paragraph:cut me"_s}));
}

TEST_F(RichTextEditorWidgetTest, AChangeBehindTheTransactionsClearsTheHistory)
{
    open(u"one\n\ntwo"_s);
    caret({1}, 3);
    QTest::keyClicks(m_editor.get(), u"!"_s);
    ASSERT_TRUE(m_state->undoManager().canUndo());
    // What a drag moved out of the editor would do.
    ScopedLogCapture log;
    // A cursor on the QTextDocument itself edits the text without a transaction. The recorded
    // steps no longer fit the text after that, so the history must be dropped, with one warning in
    // the log.
    QTextCursor raw(m_editor->document());
    raw.setPosition(0);
    raw.setPosition(2, QTextCursor::KeepAnchor);
    raw.removeSelectedText();
    EXPECT_FALSE(m_state->undoManager().canUndo());
    EXPECT_EQ(log.count(LogLevel::Warning, u"RichTextEditor"), 1);
    // The nodes still follow the raw edit: removing the first two characters of "one" leaves "e",
    // and the "!" typed earlier stays though it can no longer be undone.
    EXPECT_EQ(blocks(), (QStringList {u"paragraph:e"_s, u"paragraph:two!"_s}));
}

// Draws nothing and keeps what it was asked to paint, in paint order. The list is mutable because
// paint() is const.
class RecordingBuilder final : public RichTextBlockBuilder {
public:
    QString type() const override { return u"bulleted_list"_s; }
    void paint(QPainter &, const RichTextBlockPaint &block) const override { painted.append(block); }
    mutable QList<RichTextBlockPaint> painted;
};

TEST_F(RichTextEditorWidgetTest, BuildersPaintTheVisibleBlocksOfTheirType)
{
    QString markdown = u"# Title\n\n- one\n  - nested\n\ntext\n\n"_s;
    for (int i = 0; i < 200; ++i)
        markdown += u"- far "_s + QString::number(i) + u'\n';
    open(markdown);
    // Shared with the editor, so the test can still read the list after handing the builder over.
    const auto recorder = std::make_shared<RecordingBuilder>();
    m_editor->setBlockBuilders({recorder});
    // grab() renders the viewport at once, so the list is filled by the next line.
    const QPixmap frame = m_editor->viewport()->grab();
    ASSERT_GE(recorder->painted.size(), 2);
    // The document has 202 list items, "one", "nested" and 200 more; painting them without regard
    // to the view would go well over 100.
    EXPECT_LT(recorder->painted.size(), 100) << "only what is on screen";
    EXPECT_GE(recorder->painted.last().block.bottom(), m_editor->viewport()->height())
        << "down to the block the view's bottom cuts";
    const RichTextBlockPaint &one = recorder->painted[0];
    const RichTextBlockPaint &nested = recorder->painted[1];
    EXPECT_EQ(one.depth, 0);
    EXPECT_EQ(nested.depth, 1);
    EXPECT_GT(nested.marker.left(), one.marker.left()) << "a nested item's marker is indented";
    EXPECT_LE(one.marker.right(), one.firstLine.left() + m_editor->document()->indentWidth() + 1);
    // A heading's text is larger than body text.
    const QTextBlock heading = m_editor->document()->firstBlock();
    EXPECT_EQ(heading.begin().fragment().charFormat().intProperty(QTextFormat::FontSizeAdjustment), 3);
    EXPECT_EQ(heading.begin().fragment().charFormat().fontWeight(), QFont::Bold);
    // The heading's size and weight sit in Qt's character format alone. In the node's attributes
    // they would look like bold set on the text itself.
    EXPECT_EQ(m_state->document().nodeAt({0})->delta.first().attributes, QVariantMap()) << "the look is no formatting";
}

TEST_F(RichTextEditorWidgetTest, EmptyBlocksJustBeforeATableStayVisible)
{
    open(u"> a quote\n\n---\n\n| Owner | Task |\n| --- | --- |\n| Ann | b |"_s);
    RichTextTransaction transaction;
    // The quote is {0}, the rule {1} and the table {2}. Inserting at {2} puts the empty paragraph
    // between rule and table and moves the table to {3}.
    transaction.insertNode({2}, richTextEmptyParagraph());
    m_state->apply(transaction);
    // Rendering once makes sure the layout is done before the boxes are read.
    m_editor->viewport()->grab();
    QAbstractTextDocumentLayout *layout = m_editor->document()->documentLayout();
    // Boxes are in document coordinates, so those of different blocks, table cells included, can
    // be compared directly.
    const auto boxOf = [&](const RichTextPath &path) {
        return layout->blockBoundingRect(
            m_editor->document()->findBlock(m_state->document().documentPosition({path, 0})));
    };
    // Qt lays a table over an empty block right before it.
    EXPECT_LE(boxOf({1}).bottom(), boxOf({2}).top()) << "the rule";
    EXPECT_LE(boxOf({2}).bottom(), boxOf({3, 0, 0}).top()) << "the empty line";
    // A box of no height would pass the overlap check above and still be invisible.
    EXPECT_GT(boxOf({2}).height(), 0);
}

} // namespace
} // namespace nolk::test
