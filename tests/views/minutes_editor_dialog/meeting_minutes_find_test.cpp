/*
 * Tests find and replace in the minutes editor, from the text matching up to the painted
 * highlights. Two plain tests cover folding and matching; the rest open the dialog in a window,
 * start find with Ctrl+F and work through the bar or the controller. One controller searches the
 * overview, the topics and the task names as a single list of matches, so the tests check its
 * order, its counter and its current match while texts are typed, replaced, undone or scrolled.
 * Derived fixtures supply other documents for wrapped, long and very long text, and an event
 * filter records which areas are repainted.
 */
#include "app/generated/l10n/l10n.h"
#include "app/models/rich_text/rich_text_editor_state.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_editor_dialog.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_editor_header.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_find_bar.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_merged_undo_redo.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_task_editor.h"
#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/minutes_editor/meeting_minutes_editor_section_editor.h"
#include "app/widgets/business/minutes_editor/rich_text_editor_widget.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/views/minutes_editor_dialog/minutes_editor_dialog_window.h"

#include <QtGui/QAccessible>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QPaintEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// A text and what folding must make of it. The two have the same length in each case, which the
// test checks as well.
struct FoldCase {
    QString text;
    QString folded;
};

TEST(MinutesFindFolding, FoldsOnlyTheLatinLettersInBothWidths)
{
    const QList<FoldCase> cases {
        {u"ABC xyz"_s, u"abc xyz"_s},
        {u"AZ az"_s, u"az az"_s},
        {u"ＡＢＣ ＺＺ"_s, u"ａｂｃ ｚｚ"_s},
        {u"@[`{"_s, u"@[`{"_s}, // the neighbours of A–Z and a–z
        {u"＠［"_s, u"＠［"_s}, // and of Ａ–Ｚ
        {u"ÉÀ ΣΔ Ж"_s, u"ÉÀ ΣΔ Ж"_s}, // accented, Greek and Cyrillic capitals stay
        {u"会议 Meeting"_s, u"会议 meeting"_s},
        {QString(), QString()},
    };
    // Positions found in a folded copy are used on the original text, so a folding that changed
    // the length, even for a single letter, would shift each later match.
    for (const FoldCase &c : cases) {
        const QString folded = foldMinutesQuery(c.text);
        EXPECT_EQ(folded, c.folded) << c.text.toStdString();
        EXPECT_EQ(folded.size(), c.text.size()) << "folding keeps the offsets";
    }
}

// The hits are the start offsets in the text, in rising order; an empty list means no match.
struct HitCase {
    QString query;
    QString text;
    QList<int> hits;
};

// A search goes on after the end of the last hit: "aa" in "aaaa" is found at 0 and then at 2, not
// at 1, and "aba" in "ababa" only at 0, because the search resumes at 3 where just "ba" is left.
// An empty query matches nothing instead of matching everywhere.
TEST(MinutesFindMatching, MatchesFoldedAndNeverOverlapping)
{
    const QList<HitCase> cases {
        {u"abc"_s, u"abc ABC Abc"_s, {0, 4, 8}},
        {u"ABC"_s, u"abc"_s, {0}},
        {u"ＡＢＣ"_s, u"ａｂｃ abc ＡＢＣ"_s, {0, 8}},
        {u"abc"_s, u"ａｂｃ"_s, {}}, // full-width and ordinary letters never meet
        {u"Ab"_s, u"@b `b ab AB"_s, {6, 9}}, // nor do the neighbours of A–Z and a–z
        {u"É"_s, u"é"_s, {}},
        {u"aa"_s, u"aaaa"_s, {0, 2}},
        {u"aa"_s, u"aaa"_s, {0}},
        {u"aba"_s, u"ababa"_s, {0}},
        {u"会议"_s, u"会议，会议"_s, {0, 3}},
        {u"long query"_s, u"short"_s, {}},
        {QString(), u"anything"_s, {}},
    };
    for (const HitCase &c : cases) {
        // Both ways of calling are checked against the same list, so callers may fold beforehand
        // or pass the texts as they are.
        EXPECT_EQ(minutesFindHits(foldMinutesQuery(c.text), foldMinutesQuery(c.query)), c.hits)
            << c.query.toStdString() << " in " << c.text.toStdString();
        // Read as it stands, the text gives the hits of its folded copy.
        EXPECT_EQ(minutesFindHits(c.text, c.query), c.hits) << c.query.toStdString() << " in " << c.text.toStdString();
    }
}

// Holds the word six times, and nearly all the counts below rest on that: twice in the overview,
// then in the heading, a table cell and the last paragraph of the topics, and once in the first
// task. The second task has none, so that tests can add or isolate it.
MeetingMinutesEditableDocument findDocument()
{
    MeetingMinutes minutes;
    // The two matches stand at 0 and 10 of the first paragraph. The second paragraph, without a
    // match, is the block at path 1 that another test inserts into.
    minutes.overview = u"Alpha and alpha\n\nNothing here"_s;
    minutes.topicsMarkdown = u"## ALPHA plan\n\n| Item | Owner |\n| --- | --- |\n| alpha cell | Ann |\n\nLast alpha"_s;
    minutes.todos.append({u"t-1"_s, u"Write alpha notes"_s, u"Ann"_s, u"2025-03-07"_s, false, 0, false});
    minutes.todos.append({u"t-2"_s, u"Review"_s, u"Bo"_s, QString(), false, 0, false});
    return MeetingMinutesEditableDocument::fromMeetingMinutes(minutes, u"周会"_s);
}

// The minutes editor dialog on real offscreen widgets, over minutes whose
// overview, topics (a heading, a table, a paragraph) and a task name "alpha".
class MeetingMinutesFindTest : public ::testing::Test {
protected:
    // The window has to be exposed before the dialog opens, since focus and painting are checked
    // on it. The document comes from a virtual method, so a derived fixture changes only the text.
    void SetUp() override
    {
        window = minutesEditorDialogWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        open(document());
    }
    virtual MeetingMinutesEditableDocument document() const { return findDocument(); }
    // Dialogs and toasts are dismissed and events handled while the window still exists. After
    // window.reset() the plain dialog and find pointers must not be used.
    void TearDown() override
    {
        dismissAllNolkDialogs();
        dismissAllNolkToasts();
        QCoreApplication::processEvents();
        window.reset();
    }
    // Waits for the focus first, because find later returns it to the place it was opened from,
    // then looks up the controller that serves this dialog from one of its editors.
    void open(const MeetingMinutesEditableDocument &document)
    {
        dialog = presentMinutesEditorDialog(window.get(), document);
        // The dialog focuses its section once its layout has settled.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->overviewEditor()->editor()->hasFocus(); }));
        find = MeetingMinutesFindScope::of(dialog->overviewEditor());
        ASSERT_NE(find, nullptr);
    }
    // Asked for anew on each use, as the bar exists only while find is open; after closing it
    // becomes null. The helpers that reach into the bar therefore need find to be open.
    MeetingMinutesFindBar *bar() const { return dialog->findScope()->bar(); }
    QLineEdit *queryEdit() const { return bar()->queryField()->lineEdit(); }
    // Opens find from the overview editor by keyboard and types the query key by key, so each
    // letter starts a search. The events handled at the end let the bar show the final result.
    void openAndSearch(const QString &query)
    {
        QTest::keyClick(dialog->overviewEditor()->editor(), Qt::Key_F, Qt::ControlModifier);
        ASSERT_TRUE(find->isOpen());
        ASSERT_NE(bar(), nullptr);
        QTest::keyClicks(queryEdit(), query);
        QCoreApplication::processEvents();
    }
    // Where each match stands: its source (editor number, or "task") and start.
    QStringList matchList(const MeetingMinutesFindController *of = nullptr) const
    {
        // Uses the fixture's own controller unless another is given, which lets a test list the
        // matches of a second, independent search in the same form.
        const MeetingMinutesFindController *controller = of ? of : find;
        QStringList out;
        for (const MinutesTextMatch &match : controller->matches()) {
            // Where the match starts in its node: a long paragraph's later pieces start inside it.
            int start = match.start;
            // A block's length counts its separator, hence the minus one. A match at 5 in the
            // third piece, after pieces of 100 and 80 characters, comes out as 5 + 80 + 100 = 185.
            for (QTextBlock piece = match.block; piece.isValid() && RichTextDocument::isContinuation(piece);
                 piece = piece.previous())
                start += piece.previous().length() - 1;
            // Gives entries such as "e1:ALPHA@0", with the text as it stands in the document and
            // not as it was searched, so upper and lower case show up in the comparison.
            out.append((match.field ? u"task"_s : u"e"_s + QString::number(match.editor)) + u':'
                       + controller->text(match) + u'@' + QString::number(start));
        }
        return out;
    }
    // The counter reads current/total and counts from one, with "0/0" when there is no match.
    QString counter() const { return bar()->counter()->text(); }
    QString firstText(RichTextEditorState *state) const { return state->document().root().children.first().text(); }
    // Collects the texts depth first, which is reading order, and leaves out nodes without text
    // such as the table itself. The walk is a std::function because a lambda has to be able to
    // call itself by name.
    QStringList texts(RichTextEditorState *state) const
    {
        QStringList out;
        const std::function<void(const RichTextNode &)> walk = [&](const RichTextNode &node) {
            if (!node.text().isEmpty())
                out.append(node.text());
            for (const RichTextNode &child : node.children)
                walk(child);
        };
        walk(state->document().root());
        return out;
    }
    // The old replacement is selected first, so the typed text takes its place and the helper can
    // be used more than once in a test.
    void typeReplacement(const QString &text)
    {
        QLineEdit *edit = bar()->replacementField()->lineEdit();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QCoreApplication::processEvents();
    }
    void click(QWidget *widget)
    {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        QCoreApplication::processEvents();
    }
    // Replacing may go on after the click returns, so this waits until the controller is no longer
    // replacing and returns false on a timeout. The tests that replace a single match wait on the
    // same flag.
    bool replaceAll()
    {
        click(bar()->replaceAllButton());
        return QTest::qWaitFor([&] { return !find->isReplacing(); });
    }

    std::unique_ptr<QWidget> window;
    // Neither pointer is owned here: both objects belong to the open dialog, and open() sets them.
    MeetingMinutesEditorDialog *dialog = nullptr;
    MeetingMinutesFindController *find = nullptr;
};

// Goes through one whole session: opening, an empty query, a search over all sources, moving with
// wrap-around at both ends, and closing with Escape.
TEST_F(MeetingMinutesFindTest, CtrlFOpensTheBarAndMatchesFollowTheDocumentOrder)
{
    // Remembered before find opens, to prove at the end that Escape hands the keyboard back to
    // this very widget.
    QWidget *focused = QApplication::focusWidget();
    const int height = dialog->height();
    QTest::keyClick(dialog->overviewEditor()->editor(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(find->isOpen());
    ASSERT_NE(bar(), nullptr);
    // A change of the dialog's height would come with a later layout pass, so some time is given
    // for it to show.
    QTest::qWait(50);
    EXPECT_EQ(dialog->height(), height) << "the bar takes its height from the body, not from the dialog";
    EXPECT_TRUE(queryEdit()->hasFocus()) << "the query field takes the keyboard";
    EXPECT_TRUE(queryEdit()->text().isEmpty());
    EXPECT_EQ(counter(), u"0/0"_s);
    EXPECT_TRUE(bar()->nextButton()->isBlocked()) << "with no matches previous and next are inactive";
    EXPECT_TRUE(bar()->previousButton()->isBlocked());
    EXPECT_TRUE(bar()->replaceButton()->isBlocked());
    EXPECT_TRUE(bar()->replaceAllButton()->isBlocked());

    MeetingMinutesFindBar *first = bar();
    QTest::keyClick(queryEdit(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(bar(), first) << "Ctrl+F again changes nothing";

    QTest::keyClicks(queryEdit(), u"alpha"_s);
    EXPECT_EQ(matchList(),
              (QStringList {u"e0:Alpha@0"_s, u"e0:alpha@10"_s, u"e1:ALPHA@0"_s, u"e1:alpha@0"_s, u"e1:alpha@5"_s,
                            u"task:alpha@6"_s}))
        << "overview, then topics (the heading, the table's cell, the paragraph), then the task";
    EXPECT_EQ(counter(), u"1/6"_s);
    EXPECT_FALSE(bar()->replaceAllButton()->isBlocked());

    click(bar()->previousButton());
    EXPECT_EQ(counter(), u"6/6"_s) << "previous on the first wraps to the last";
    click(bar()->nextButton());
    EXPECT_EQ(counter(), u"1/6"_s) << "next on the last wraps to the first";
    click(bar()->nextButton());
    EXPECT_EQ(counter(), u"2/6"_s);

    // Escape from the query field closes find and gives the focus back.
    QTest::keyClick(queryEdit(), Qt::Key_Escape);
    // The controller closes and drops its matches at once, while the bar is removed a little
    // later; only the latter is waited for.
    EXPECT_FALSE(find->isOpen());
    EXPECT_TRUE(find->matches().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), focused);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar() == nullptr; }));
    EXPECT_FALSE(dialog->findBarSlot()->isVisible());
    EXPECT_EQ(NolkDialogRoute::openRoutes().size(), 1) << "the Escape did not reach the dialog";
}

// Find is opened in the overview, but Escape is pressed in a task's field. It must be taken by
// find first, and only a second Escape may reach the dialog.
TEST_F(MeetingMinutesFindTest, EscapeClosesFindWhereverTheFocusIs)
{
    openAndSearch(u"alpha"_s);
    QLineEdit *task = dialog->taskEditor()->rows().at(1)->eventField();
    task->setFocus();
    QTest::keyClick(task, Qt::Key_Escape);
    EXPECT_FALSE(find->isOpen());
    EXPECT_TRUE(dialog->overviewEditor()->editor()->hasFocus()) << "back to where find was opened from";
    // Closed, Escape is the dialog's own again: it closes the unchanged dialog.
    QTest::keyClick(dialog->overviewEditor()->editor(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return NolkDialogRoute::openRoutes().isEmpty(); }));
}

TEST_F(MeetingMinutesFindTest, ALineBreakInsideANodeIsNeverCrossed)
{
    RichTextEditorState *overview = dialog->overviewEditorState();
    RichTextTransaction transaction;
    // The second paragraph becomes "one", a line break, then "two Nothing here", so "two" starts
    // at 4: three letters and the break.
    transaction.insertText({1}, 0, u"one\ntwo "_s);
    overview->apply(transaction);
    openAndSearch(u"two"_s);
    ASSERT_EQ(matchList(), QStringList {u"e0:two@4"_s});
    // The query is set on the controller directly because it holds a line break, which a
    // single-line field is not made for. The query with a space shows that the break is not
    // treated as a space either.
    find->changeQuery(u"one\ntwo"_s);
    EXPECT_TRUE(find->matches().isEmpty());
    find->changeQuery(u"one two"_s);
    EXPECT_TRUE(find->matches().isEmpty());
}

// Matching ignores case but replacing does not: a match that already reads exactly like the
// replacement gives nothing to replace, while others spelled differently still do.
TEST_F(MeetingMinutesFindTest, ReplacingOneMovesToTheNextAndOnlyADifferentTextCanBeReplaced)
{
    openAndSearch(u"alpha"_s);
    typeReplacement(u"Alpha"_s);
    EXPECT_TRUE(bar()->replaceButton()->isBlocked()) << "the current match already reads Alpha";
    EXPECT_FALSE(find->canReplace());
    EXPECT_FALSE(bar()->replaceAllButton()->isBlocked()) << "alpha to Alpha is a change";

    typeReplacement(u"beta"_s);
    ASSERT_TRUE(find->canReplace());
    click(bar()->replaceButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !find->isReplacing(); }));
    // The replacement is one letter shorter, so the second match moves from 10 to 9. One of six
    // matches is gone, and the next one takes over its place as 1 of 5.
    EXPECT_EQ(firstText(dialog->overviewEditorState()), u"beta and alpha"_s);
    EXPECT_EQ(counter(), u"1/5"_s) << "the match after the replaced text is current";
    EXPECT_EQ(find->text(*find->currentMatch()), u"alpha"_s);
    EXPECT_EQ(find->currentMatch()->start, 9);
    EXPECT_TRUE(nolkToastsOnScreen().isEmpty()) << "replacing one shows no toast";

    // Replacing the last one wraps to the first.
    click(bar()->previousButton());
    // Previous from the first wraps to the last match, the one in the task. Once it is replaced
    // four are left, and with none after it the first becomes current.
    ASSERT_TRUE(find->currentMatch()->field);
    click(bar()->replaceButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !find->isReplacing(); }));
    EXPECT_EQ(dialog->taskEditor()->tasks().at(0).event, u"Write beta notes"_s) << "the task list has the new text";
    EXPECT_EQ(counter(), u"1/4"_s);
}

// The replacement differs only in case, so the new text is found again. Staying on it would leave
// the user stuck on a match with nothing left to replace; the current match has to move past it.
TEST_F(MeetingMinutesFindTest, AReplacementThatStillMatchesMovesOnToTheNextMatch)
{
    openAndSearch(u"alpha"_s);
    typeReplacement(u"ALPHA"_s);
    click(bar()->replaceButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !find->isReplacing(); }));
    EXPECT_EQ(firstText(dialog->overviewEditorState()), u"ALPHA and alpha"_s);
    EXPECT_EQ(find->matches().size(), 6) << "the replaced text is still a match";
    EXPECT_EQ(counter(), u"2/6"_s) << "not the replaced text, which reads ALPHA already, but the next";
    EXPECT_EQ(find->currentMatch()->start, 10);
    EXPECT_TRUE(find->canReplace());
    click(bar()->replaceButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !find->isReplacing(); }));
    EXPECT_EQ(firstText(dialog->overviewEditorState()), u"ALPHA and ALPHA"_s);
    // The third match is the topics heading, so moving on crosses from one editor into the next.
    EXPECT_EQ(counter(), u"3/6"_s);
}

// A single undo must take back the replacements in both editors, however many there were. Task
// names are plain fields outside that history and keep their new text.
TEST_F(MeetingMinutesFindTest, ReplaceAllIsOneUndoStepOfBothEditorsAndLeavesTheTaskChanged)
{
    openAndSearch(u"alpha"_s);
    // Shorter than the query, and twice in the overview's first block: each
    // replacement there must land where its match still stands.
    typeReplacement(u"z"_s);
    // In "Alpha and alpha" the first replacement is four letters shorter than the match, so the
    // second match slides from 10 to 6. Using its old offset would cut into other text.
    ASSERT_TRUE(replaceAll());
    EXPECT_EQ(texts(dialog->overviewEditorState()), (QStringList {u"z and z"_s, u"Nothing here"_s}));
    EXPECT_EQ(texts(dialog->topicsEditorState()),
              (QStringList {u"z plan"_s, u"Item"_s, u"Owner"_s, u"z cell"_s, u"Ann"_s, u"Last z"_s}));
    EXPECT_EQ(dialog->taskEditor()->rows().at(0)->eventField()->text(), u"Write z notes"_s);
    EXPECT_EQ(dialog->taskEditor()->tasks().at(0).event, u"Write z notes"_s);
    EXPECT_EQ(counter(), u"0/0"_s);
    // The toast is recognised by the text it offers to assistive tools, compared with the
    // localized message for six replacements.
    bool toast = false;
    for (NolkToast *shown : nolkToastsOnScreen())
        toast = toast
            || QAccessible::queryAccessibleInterface(shown)
                   ->text(QAccessible::Name)
                   .contains(S::current().minutesFindToast(6));
    EXPECT_TRUE(toast) << "the toast counts the six replacements";
    EXPECT_TRUE(dialog->edited());

    ASSERT_TRUE(dialog->mergedUndo()->canUndo());
    click(dialog->header()->undoButton());
    EXPECT_EQ(texts(dialog->overviewEditorState()), (QStringList {u"Alpha and alpha"_s, u"Nothing here"_s}));
    EXPECT_EQ(texts(dialog->topicsEditorState()),
              (QStringList {u"ALPHA plan"_s, u"Item"_s, u"Owner"_s, u"alpha cell"_s, u"Ann"_s, u"Last alpha"_s}))
        << "one undo takes back both editors";
    EXPECT_EQ(dialog->taskEditor()->tasks().at(0).event, u"Write z notes"_s) << "the task is not in the undo";
    // Nothing is left to undo, which proves that all replacements went into one merged step and
    // not one for each match or editor.
    EXPECT_FALSE(dialog->mergedUndo()->canUndo());
    // Five instead of six, because the task still reads "Write z notes".
    EXPECT_EQ(find->matches().size(), 5) << "the matches follow the undo";
}

// Matches in tasks point at the fields of the rows. When the rows are rebuilt, matches of the
// removed ones must leave the list and not linger until the old widgets are destroyed.
TEST_F(MeetingMinutesFindTest, ATaskWhoseRowGoesLeavesTheSearch)
{
    openAndSearch(u"alpha"_s);
    ASSERT_EQ(find->matches().size(), 6);
    ASSERT_TRUE(find->matches().last().field) << "the first task's text is searched";
    // The rows are made again for the shorter list; the old ones go later.
    const QList<MeetingMinutesEditableTask> tasks = dialog->taskEditor()->tasks();
    ASSERT_EQ(tasks.size(), 2);
    dialog->taskEditor()->setTasks({tasks.at(1)});
    QCoreApplication::processEvents();
    EXPECT_EQ(find->matches().size(), 5);
    for (const MinutesTextMatch &match : find->matches())
        EXPECT_FALSE(match.field) << "no task left has the word";
}

// The current match is tied to its text and not to its number or offset. Typing before it shifts
// it, and only an edit inside it ends it.
TEST_F(MeetingMinutesFindTest, TheCurrentMatchSurvivesTypingBeforeItAndMovesWhenItIsEdited)
{
    openAndSearch(u"alpha"_s);
    click(bar()->nextButton());
    ASSERT_EQ(find->currentMatch()->start, 10);
    RichTextEditorState *overview = dialog->overviewEditorState();

    RichTextTransaction before;
    // Four characters go in before the match, so its start moves from 10 to 14 while its number
    // stays 2.
    before.insertText({0}, 0, u"New "_s);
    overview->apply(before);
    EXPECT_EQ(counter(), u"2/6"_s);
    EXPECT_EQ(find->currentMatch()->start, 14) << "typing before the match keeps it current";

    RichTextTransaction inside;
    // Offset 16 lies between the "l" and the "p" of the match at 14, which splits the word. Five
    // matches remain, and number 2 is now the topics heading.
    inside.insertText({0}, 16, u"X"_s);
    overview->apply(inside);
    EXPECT_EQ(firstText(overview), u"New Alpha and alXpha"_s);
    EXPECT_EQ(find->matches().size(), 5);
    EXPECT_EQ(counter(), u"2/5"_s) << "an edited match gives way to the one at its place in the list";
    EXPECT_EQ(find->currentMatch()->editor, 1);

    // A task text typed while find is open is searched again.
    QLineEdit *task = dialog->taskEditor()->rows().at(1)->eventField();
    task->setFocus();
    task->end(false);
    QTest::keyClicks(task, u" alpha"_s);
    EXPECT_EQ(find->matches().size(), 6);
    // "Review alpha" has the word at 7, and as tasks are searched after both editors it comes
    // last.
    EXPECT_EQ(matchList().last(), u"task:alpha@7"_s);
}

// After each edit the matches kept up to date must equal those of a full search, which is what
// allows the controller to search only what changed.
TEST_F(MeetingMinutesFindTest, AnEditLeavesTheMatchesAWholeNewSearchFinds)
{
    openAndSearch(u"alpha"_s);
    RichTextEditorState *topics = dialog->topicsEditorState();
    // Clearing the query drops the matches, so setting it again makes a search from nothing. This
    // goes through the same controller, and each following edit therefore starts from freshly
    // found matches.
    const auto searchedAgain = [&] {
        const QString query = find->query();
        find->changeQuery(QString());
        find->changeQuery(query);
        return matchList();
    };
    // Inside one block (only that block is searched again), then across blocks.
    const QList<std::function<void(RichTextTransaction &)>> edits {
        [](RichTextTransaction &t) {
            t.insertText({1, 2, 0}, 0, u"alpha "_s);
        },
        [](RichTextTransaction &t) { t.deleteText({2}, 6, 2); },
        [](RichTextTransaction &t) { t.insertText({0}, 10, u" and alpha"_s); },
        [](RichTextTransaction &t) { t.insertText({0}, 0, u"al"_s); },
        [](RichTextTransaction &t) {
            t.insertNode({3}, RichTextNode::textBlock(RichTextNodeType::paragraph, u"alpha"_s));
        },
        [](RichTextTransaction &t) { t.insertText({3}, 5, u" alpha"_s); },
    };
    for (qsizetype i = 0; i < edits.size(); ++i) {
        RichTextTransaction transaction;
        edits.at(i)(transaction);
        // Paths refer to the document as the earlier edits left it, so the order of the list
        // matters: the last edit types into the paragraph that the one before it inserted.
        ASSERT_TRUE(topics->apply(transaction)) << i;
        const QStringList kept = matchList();
        EXPECT_EQ(kept, searchedAgain()) << "edit " << i;
    }
    // From six matches: the cell gains one (7), cutting "lp" out of "Last alpha" loses one (6),
    // the heading gains one (7), "al" before it only moves a match (7), and the new paragraph
    // brings one and then a second (9).
    EXPECT_EQ(matchList().size(), 9);
}

// Repeats the comparison with real keys, the clipboard, replace-all and undo. The controller is
// never reset between the steps, so an error in its kept positions would carry on into the next
// edit.
TEST_F(MeetingMinutesFindTest, EveryKindOfEditLeavesTheMatchesAWholeNewSearchFinds)
{
    openAndSearch(u"alpha"_s);
    typeReplacement(u"omega"_s);
    RichTextEditorWidget *editor = dialog->topicsEditor()->editor();
    // offset counts from the start of the block, whereas selectTo is a position in the whole
    // document; leaving it out sets a caret without a selection.
    const auto caretAt = [&](int block, int offset, int selectTo = -1) {
        editor->setFocus();
        QTextCursor cursor(editor->document()->findBlockByNumber(block));
        cursor.setPosition(cursor.position() + offset);
        if (selectTo >= 0)
            cursor.setPosition(selectTo, QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);
    };
    // Worked out on each use, since several of the edits add or remove blocks.
    const auto lastBlock = [&] { return editor->document()->blockCount() - 1; };
    struct EditCase {
        const char *name;
        std::function<void()> edit;
    };
    // The steps build on one another and cannot be reordered: the second types "pha" right behind
    // the "al" of the first, completing a match, and the undo at the end needs the replace-all
    // before it.
    const QList<EditCase> edits {
        {"type before a match",
         [&] {
             caretAt(lastBlock(), 0);
             QTest::keyClicks(editor, u"alpha al"_s);
         }},
        {"type a match's last letters", [&] { QTest::keyClicks(editor, u"pha"_s); }},
        {"break the block in two", [&] { QTest::keyClick(editor, Qt::Key_Return); }},
        {"delete into the block above", [&] { QTest::keyClick(editor, Qt::Key_Backspace); }},
        {"delete inside a match",
         [&] {
             caretAt(lastBlock(), 2);
             QTest::keyClick(editor, Qt::Key_Delete);
         }},
        // The matches below an edit keep where they now stand for the next one.
        {"type at the top",
         [&] {
             caretAt(0, 0);
             QTest::keyClicks(editor, u"alpha "_s);
         }},
        {"type at the end",
         [&] {
             caretAt(lastBlock(), editor->document()->lastBlock().length() - 1);
             QTest::keyClicks(editor, u" alpha"_s);
         }},
        {"paste several blocks",
         [&] {
             // Three paragraphs, the last of them ending in an unfinished "alph", so the paste
             // adds blocks and matches and also joins onto the text that was at the caret.
             QGuiApplication::clipboard()->setText(u"alpha one\n\nalpha two alpha\n\nthree alph"_s);
             caretAt(0, 0);
             QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
         }},
        {"delete a selection over blocks",
         [&] {
             caretAt(1, 3, editor->document()->findBlockByNumber(3).position() + 2);
             QTest::keyClick(editor, Qt::Key_Delete);
         }},
        {"replace all", [&] { ASSERT_TRUE(replaceAll()); }},
        {"undo the replace-all", [&] { click(dialog->header()->undoButton()); }},
    };
    // The editors searched whole by a find of their own, after each edit.
    const auto searchedAfresh = [&] {
        // This second controller reads the same editor states but gets no task fields. It leaves
        // the one under test alone, unlike a repeated query, and its result holds editor matches
        // only.
        MeetingMinutesFindController fresh({{dialog->overviewEditorState(), {}}, {dialog->topicsEditorState(), {}}},
                                           nullptr);
        fresh.open();
        fresh.changeQuery(find->query());
        return matchList(&fresh);
    };
    const auto editorMatches = [&] {
        QStringList kept = matchList();
        // Task matches are taken out because the comparing search has none.
        kept.removeIf([](const QString &match) { return match.startsWith(u"task"_s); });
        return kept;
    };
    for (const EditCase &edit : edits) {
        const QStringList before = editorMatches();
        edit.edit();
        QCoreApplication::processEvents();
        const QStringList kept = editorMatches();
        EXPECT_EQ(kept, searchedAfresh()) << edit.name;
        // Without this check an edit that missed its target would pass, as both searches would
        // agree on the unchanged matches.
        EXPECT_NE(kept, before) << edit.name << " changes the matches";
    }
}

// Text still being composed belongs to the input method and can change or vanish. Neither the
// query nor the replacement may use it until it is committed.
TEST_F(MeetingMinutesFindTest, NothingIsSearchedOrReplacedWhileAnInputMethodComposes)
{
    openAndSearch(u"al"_s);
    ASSERT_EQ(find->matches().size(), 6);
    QInputMethodEvent composing(u"pha"_s, {});
    QCoreApplication::sendEvent(queryEdit(), &composing);
    QCoreApplication::processEvents();
    EXPECT_EQ(find->query(), u"al"_s) << "the composition is not searched";
    EXPECT_TRUE(bar()->composing());

    // The commit carries the text as final and joins it to the "al" already in the field, so the
    // query changes in one step.
    QInputMethodEvent commit;
    commit.setCommitString(u"pha"_s);
    QCoreApplication::sendEvent(queryEdit(), &commit);
    QCoreApplication::processEvents();
    EXPECT_EQ(find->query(), u"alpha"_s);
    EXPECT_FALSE(bar()->composing());

    QLineEdit *replacement = bar()->replacementField()->lineEdit();
    replacement->setFocus();
    QInputMethodEvent composingReplacement(u"贝塔"_s, {});
    QCoreApplication::sendEvent(replacement, &composingReplacement);
    QCoreApplication::processEvents();
    EXPECT_TRUE(find->replacement().isEmpty());
    EXPECT_TRUE(find->canReplace()) << "an empty replacement deletes; the composing text is not used";
    // An input method event with neither composing nor committed text ends the composition, as
    // when the user cancels it, and must leave the replacement empty.
    QInputMethodEvent cancel;
    QCoreApplication::sendEvent(replacement, &cancel);
    QCoreApplication::processEvents();
    EXPECT_TRUE(find->replacement().isEmpty());
    EXPECT_EQ(firstText(dialog->overviewEditorState()), u"Alpha and alpha"_s);
}

// Checks where the highlight boxes stand against three independent sources: the caret position
// from the text layout, the caret of the task field and the pixels of a window grab.
TEST_F(MeetingMinutesFindTest, HighlightsComeFromTheTextLayoutAndStayInsideTheirScrollViews)
{
    // The scroll to each match runs on this clock: moved past its end, it has ended.
    ScopedFakeClock clock;
    const auto scrolled = [&] {
        clock->advance(std::chrono::milliseconds(0));
        // Twice the length of the scroll is well past its end, so the boxes are read at rest and
        // not halfway through the movement.
        clock->advance(2 * MeetingMinutesFindController::kLocateDuration);
        QCoreApplication::processEvents();
    };
    openAndSearch(u"alpha"_s);
    QScrollArea *scroll = dialog->scrollArea();
    // Kept in screen coordinates, because the controller gives its boxes on the screen too. The
    // same mapping is used for each comparison below.
    const QRect viewport(scroll->viewport()->mapToGlobal(QPoint(0, 0)), scroll->viewport()->size());
    // Each match brought into view by next: one box each, inside the dialog's scroll view.
    QList<QRect> all;
    for (int i = 0; i < find->matches().size(); ++i) {
        if (i > 0)
            click(bar()->nextButton());
        const MinutesTextMatch &match = find->matches().at(i);
        scrolled();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !find->rects(match).isEmpty(); })) << i;
        const QList<QRect> boxes = find->rects(match);
        // No match is broken over two lines at this width, so each has exactly one box.
        ASSERT_EQ(boxes.size(), 1) << i;
        EXPECT_TRUE(viewport.contains(boxes.first())) << i;
        all += boxes;
    }
    // Back on the first (next wraps), where the overview's two matches are in view.
    click(bar()->nextButton());
    scrolled();
    ASSERT_EQ(find->index(), 0);
    const QRect first = find->rects(find->matches().at(0)).value(0);
    const QRect second = find->rects(find->matches().at(1)).value(0);
    // The box of the overview's second match runs between where the layout puts the caret.
    RichTextEditorWidget *overview = dialog->overviewEditor()->editor();
    // Asks the editor itself where the caret stands at an offset in the first paragraph, which
    // does not depend on how find works out its boxes.
    const auto caretX = [overview](int offset) {
        QTextCursor cursor(overview->document());
        cursor.setPosition(overview->document()->begin().position() + offset);
        return overview->viewport()->mapToGlobal(overview->cursorRect(cursor).topLeft()).x();
    };
    // The second match covers offsets 10 to 15, so carets before and after the word give its
    // edges. The two pixels allow for rounding and for QRect::right() lying one pixel inside the
    // width.
    EXPECT_NEAR(caretX(10), second.left(), 2);
    EXPECT_NEAR(caretX(15), second.right(), 2);

    // The current match is drawn red, the others amber, over the text.
    const QImage shot = window->grab().toImage();
    const QPoint origin = window->mapToGlobal(QPoint(0, 0));
    // Sampled one pixel in from the corner, where the highlight shows with little chance of
    // meeting a letter, and shifted from the screen to the grabbed picture.
    const QColor current = shot.pixelColor(QPoint(first.left() + 1, first.top() + 1) - origin);
    const QColor other = shot.pixelColor(QPoint(second.left() + 1, second.top() + 1) - origin);
    // Only relations between channels are tested: red well above blue for both tints, and clearly
    // more green in the one that is not current. Small changes of shade do not break the test.
    EXPECT_GT(current.red(), current.blue() + 60);
    EXPECT_GT(other.red(), other.blue() + 60);
    EXPECT_GT(other.green(), current.green() + 30) << "amber, not red";

    QLineEdit *task = dialog->taskEditor()->rows().at(0)->eventField();
    scroll->ensureWidgetVisible(task);
    QCoreApplication::processEvents();
    const QRect taskBox(task->mapToGlobal(QPoint(0, 0)), task->size());
    const QRect inTask = find->rects(find->matches().last()).value(0);
    EXPECT_TRUE(taskBox.contains(inTask)) << "the task match sits inside its field";
    // Offset 6 is the start of "alpha" in "Write alpha notes", so the field's caret marks the left
    // edge the box should have.
    task->setCursorPosition(6);
    const QRect caret = task->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    EXPECT_NEAR(task->mapToGlobal(caret.center()).x(), inTask.left(), 2) << "where the field's caret stands";

    // Scrolled, the boxes move with the text and leave the view, never drawn outside it.
    window->resize(1200, 420);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    // The window was made low enough for the page to scroll. At the bottom the first match is out
    // of view and must give no boxes at all, not one outside the viewport.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    const QRect smaller(scroll->viewport()->mapToGlobal(QPoint(0, 0)), scroll->viewport()->size());
    int shown = 0;
    for (const auto &[box, isCurrent] : find->visibleRects()) {
        EXPECT_TRUE(smaller.contains(box));
        ++shown;
    }
    EXPECT_LT(shown, 6) << "the overview's matches scrolled out of view";
    EXPECT_TRUE(find->rects(find->matches().first()).isEmpty());
}

// What a widget was asked to paint, on the screen.
class PaintedRegion final : public QObject {
public:
    // Watches from construction on, so create it only when earlier painting has finished. The
    // filter ends with this object, and the widget is not owned.
    explicit PaintedRegion(QWidget *widget)
        : m_widget(widget)
    {
        widget->installEventFilter(this);
    }
    // Grows with each paint event, in screen coordinates, which lets it be compared directly with
    // the controller's boxes.
    QRegion region;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint)
            region += static_cast<QPaintEvent *>(event)->region().translated(m_widget->mapToGlobal(QPoint(0, 0)));
        // False lets the event go on to the widget; true would swallow the painting being
        // observed.
        return false;
    }

private:
    QWidget *m_widget;
};

// Watches the layer that draws the highlights while a match is added in the topics. The boxes in
// the overview stay where they were and must not be painted again.
TEST_F(MeetingMinutesFindTest, TypingInOneBlockRepaintsOnlyTheHighlightsThatChanged)
{
    openAndSearch(u"alpha"_s);
    ASSERT_EQ(counter(), u"1/6"_s);
    RichTextEditorWidget *topics = dialog->topicsEditor()->editor();
    QTextBlock last = topics->document()->lastBlock();
    // Walks backwards to the paragraph by its text, since it need not be the document's very last
    // block.
    while (last.isValid() && last.text() != u"Last alpha"_s)
        last = last.previous();
    ASSERT_TRUE(last.isValid());
    QTextCursor end(last);
    end.movePosition(QTextCursor::EndOfBlock);
    topics->setFocus();
    topics->setTextCursor(end);
    // The page's scroll to the first match, at its top, has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->scrollArea()->verticalScrollBar()->value() == 0; }));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // The overview's two matches, in another editor than the one typed in.
    const QList<QRect> before {find->rects(find->matches().at(0)).value(0),
                               find->rects(find->matches().at(1)).value(0)};
    ASSERT_FALSE(before.at(0).isEmpty());
    ASSERT_FALSE(before.at(1).isEmpty());

    PaintedRegion painted(dialog->findScope()->highlightLayer());
    QTest::keyClicks(topics, u" alpha"_s);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();

    EXPECT_EQ(counter(), u"1/7"_s);
    // Index 5 comes after the overview's two, the heading, the cell and the paragraph's first
    // match. In "Last alpha alpha" the new word starts at 5 + 5 + 1 = 11, and the task's match
    // moves to index 6.
    ASSERT_EQ(matchList().at(5), u"e1:alpha@11"_s);
    const QRect added = find->rects(find->matches().at(5)).value(0);
    ASSERT_FALSE(added.isEmpty());
    EXPECT_TRUE(painted.region.contains(added)) << "the new match is highlighted";
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(find->rects(find->matches().at(i)).value(0), before.at(i)) << i;
        EXPECT_FALSE(painted.region.intersects(before.at(i)))
            << "a highlight that did not change is not repainted: " << i;
    }
}

// Moving changes the counter's text only. The buttons were enabled before and stay so, and
// repainting them would be needless work at each step.
TEST_F(MeetingMinutesFindTest, MovingToTheNextMatchRepaintsTheCounterButNotTheBarsButtons)
{
    openAndSearch(u"alpha"_s);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    PaintedRegion counterPainted(bar()->counter());
    const QList<QWidget *> buttons {bar()->previousButton(), bar()->nextButton(), bar()->replaceButton(),
                                    bar()->replaceAllButton(), bar()->closeButton()};
    // Held by pointer, as a QObject can be neither copied nor moved into a vector.
    std::vector<std::unique_ptr<PaintedRegion>> buttonsPainted;
    for (QWidget *button : buttons)
        buttonsPainted.push_back(std::make_unique<PaintedRegion>(button));

    // Called on the controller and not through the next button, because a click would repaint that
    // button by itself.
    find->navigate(1);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();

    EXPECT_EQ(counter(), u"2/6"_s);
    EXPECT_FALSE(counterPainted.region.isEmpty()) << "the counter shows the new place";
    for (qsizetype i = 0; i < buttons.size(); ++i)
        EXPECT_TRUE(buttonsPainted.at(std::size_t(i))->region.isEmpty()) << buttons.at(i)->objectName().toStdString();
}

// The dialog over an overview of one long paragraph that wraps, its match at the end.
class MeetingMinutesFindWrapTest : public MeetingMinutesFindTest {
protected:
    MeetingMinutesEditableDocument document() const override
    {
        MeetingMinutes minutes;
        // Twelve characters repeated 24 times put the match at offset 288, far enough along to
        // stand on a later line that shifts when the width changes.
        minutes.overview = u"lorem ipsum "_s.repeated(24) + u"alpha end"_s;
        minutes.topicsMarkdown = u"Topics"_s;
        return MeetingMinutesEditableDocument::fromMeetingMinutes(minutes, u"周会"_s);
    }
};

TEST_F(MeetingMinutesFindWrapTest, AMatchsBoxFollowsItsLineWhenTheTextWrapsAnew)
{
    openAndSearch(u"alpha"_s);
    ASSERT_EQ(find->matches().size(), 1);
    RichTextEditorWidget *overview = dialog->overviewEditor()->editor();
    const int start = find->matches().first().start;
    // Where the layout puts the caret before the match, on the screen.
    const auto caret = [&] {
        QTextCursor cursor(overview->document());
        cursor.setPosition(overview->document()->begin().position() + start);
        return QRect(overview->viewport()->mapToGlobal(overview->cursorRect(cursor).topLeft()), QSize(1, 1));
    };
    // Compares the top as well as the left edge, since a box left on the old line could still
    // agree in one of them. An empty box counts as not matching, which keeps the wait going.
    const auto boxMatchesCaret = [&] {
        const QRect box = find->rects(find->matches().first()).value(0);
        return !box.isEmpty() && std::abs(box.left() - caret().left()) <= 2 && std::abs(box.top() - caret().top()) <= 2;
    };
    ASSERT_TRUE(QTest::qWaitFor(boxMatchesCaret));
    const int lines = overview->document()->begin().layout()->lineCount();

    // Narrower, the paragraph wraps into more lines and the match moves down and along.
    window->resize(640, 900);
    // The line count must really grow first, otherwise the old position could satisfy the check
    // before the text has wrapped again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return overview->document()->begin().layout()->lineCount() > lines; }));
    EXPECT_TRUE(QTest::qWaitFor(boxMatchesCaret)) << "the box is placed in the new lines";
}

// The same dialog over topics much longer than its view.
class MeetingMinutesFindLongTest : public MeetingMinutesFindTest {
protected:
    MeetingMinutesEditableDocument document() const override
    {
        MeetingMinutes minutes;
        minutes.overview = u"Start"_s;
        // Sixty short paragraphs before the word put it far below the visible part, so showing it
        // needs a real scroll.
        for (int i = 0; i < 60; ++i)
            minutes.topicsMarkdown += u"Line "_s + QString::number(i) + u"\n\n"_s;
        minutes.topicsMarkdown += u"needle at the end"_s;
        return MeetingMinutesEditableDocument::fromMeetingMinutes(minutes, u"周会"_s);
    }
};

TEST_F(MeetingMinutesFindLongTest, NavigatingScrollsTheMatchIntoTheMiddleOfTheView)
{
    // This local variable hides the fixture's bar() method; here bar is the scroll bar and not the
    // find bar.
    QScrollBar *bar = dialog->scrollArea()->verticalScrollBar();
    // The long section takes its full height over a few passes.
    int settled = -1;
    // The range counts as settled when two readings at least 50 ms apart agree and are above zero.
    // Starting from -1 makes the first reading fail in any case.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const bool same = bar->maximum() == settled;
        settled = bar->maximum();
        QTest::qWait(50);
        return same && settled > 0;
    }));
    const int before = bar->value();
    openAndSearch(u"needle"_s);
    ASSERT_EQ(counter(), u"1/1"_s);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return bar->value() != before && !find->rects(*find->currentMatch()).isEmpty(); }));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const QRect viewport(dialog->scrollArea()->viewport()->mapToGlobal(QPoint(0, 0)),
                             dialog->scrollArea()->viewport()->size());
        const QList<QRect> boxes = find->rects(*find->currentMatch());
        // The word is in the last paragraph, so the view may reach its end before the match can
        // stand in the middle; the bottom of the range is accepted as well.
        return !boxes.isEmpty()
            && (std::abs(boxes.first().center().y() - viewport.center().y()) < 4 || bar->value() == bar->maximum());
    })) << "the view scrolls until the match stands in its middle";
}

// The dialog over an overview of one paragraph of some 40,000 characters, a word near its end.
class MeetingMinutesFindLongParagraphTest : public MeetingMinutesFindTest {
protected:
    MeetingMinutesEditableDocument document() const override
    {
        MeetingMinutes minutes;
        // The 4000 numbered words and their spaces come to 34,890 characters, above the 30,000 the
        // test asks for. The numbers also keep short stretches of the text distinct.
        for (int i = 0; i < 4000; ++i)
            minutes.overview += u"word"_s + QString::number(i) + u' ';
        minutes.overview += u"needle end"_s;
        minutes.topicsMarkdown = u"Topics"_s;
        return MeetingMinutesEditableDocument::fromMeetingMinutes(minutes, u"周会"_s);
    }
};

TEST_F(MeetingMinutesFindLongParagraphTest, AWordNearTheEndOfALongParagraphIsFoundAndShown)
{
    const QString text = firstText(dialog->overviewEditorState());
    ASSERT_GT(text.size(), 30000);
    openAndSearch(u"needle"_s);
    // The expected offset is taken from the node's whole text, so it holds even if the layout
    // keeps the paragraph as several blocks; matchList adds up the pieces before the match.
    ASSERT_EQ(matchList(), QStringList {u"e0:needle@"_s + QString::number(text.indexOf(u"needle"_s))});
    EXPECT_EQ(counter(), u"1/1"_s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !find->rects(*find->currentMatch()).isEmpty(); }))
        << "its box is drawn where the laid-out paragraph puts it";
}

// One long paragraph is kept as several text blocks, although to the user it is a single text. A
// word across the border of two blocks has to be found, highlighted and replaced as if there were
// none.
TEST_F(MeetingMinutesFindLongParagraphTest, WordsAcrossTheCutsOfALongParagraphAreFoundShownAndReplaced)
{
    const QString text = firstText(dialog->overviewEditorState());
    const QTextDocument *document = dialog->overviewEditorState()->document().textDocument();
    ASSERT_TRUE(RichTextDocument::isContinuation(document->begin().next())) << "held as pieces";
    // The first cut, and a query of the words on either side of it.
    const int cut = document->begin().length() - 1;
    // Fourteen characters from eight before the cut leave six after it, so the match lies in both
    // pieces. The count of one below makes sure that nothing else matches.
    const QString query = text.mid(cut - 8, 14);
    ASSERT_EQ(text.count(query), 1);
    openAndSearch(query);
    ASSERT_EQ(matchList(), QStringList {u"e0:"_s + query + u'@' + QString::number(cut - 8)});
    EXPECT_TRUE(QTest::qWaitFor([&] { return find->rects(*find->currentMatch()).size() >= 2; }))
        << "a box on each side of the cut";
    typeReplacement(u"X"_s);
    ASSERT_TRUE(replaceAll());
    // The match ended at cut - 8 + 14 = cut + 6. Everything before and after it must be unchanged
    // and joined around the new text.
    EXPECT_EQ(firstText(dialog->overviewEditorState()), text.left(cut - 8) + u'X' + text.mid(cut + 6));
}

// A change is typed first, because closing an unchanged dialog would not ask. While the prompt is
// up find is disabled, and going on with editing enables it again.
TEST_F(MeetingMinutesFindTest, FindCannotOpenWhileTheDialogAsksAboutDiscarding)
{
    dialog->overviewEditor()->focusLastLine();
    QTest::keyClicks(dialog->overviewEditor()->editor(), u"x"_s);
    dialog->_handleClose();
    ASSERT_TRUE(dialog->discardPromptVisible());
    EXPECT_FALSE(find->isEnabled());
    // Opening is asked of the controller itself, so the refusal is shown to lie there and not only
    // in the shortcut or the button.
    find->open();
    EXPECT_FALSE(find->isOpen()) << "Ctrl+F does nothing while the dialog asks";
    dialog->_continueEditing();
    EXPECT_TRUE(find->isEnabled());
    click(dialog->header()->findButton());
    EXPECT_TRUE(find->isOpen()) << "the toolbar's find button opens it";
}

} // namespace
} // namespace nolk::test
