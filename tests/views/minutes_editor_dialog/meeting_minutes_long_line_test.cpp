/*
 * Drives the minutes editor dialog with an overview long enough to be loaded over several event
 * loop turns, and checks the states in between as well as the end result. The fixture opens the
 * dialog in a real window, and each test then catches it before or after loading ends by choosing
 * when to run the event loop. Saves go through the dialog's own handler into a callback that
 * records the document. Loaded, edited and saved text is judged mainly by comparing document trees
 * with what the codec builds from the same markdown in one go.
 */
#include "app/generated/l10n/l10n.h"
#include "app/models/rich_text/rich_text_editor_state.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_editor_dialog.h"
#include "app/services/meeting/minutes/meeting_minutes_editor_codec.h"
#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/business/minutes_editor/meeting_minutes_editor_section_editor.h"
#include "app/widgets/business/minutes_editor/rich_text_editor_widget.h"
#include "tests/support/coro_wait.h"
#include "tests/views/minutes_editor_dialog/minutes_editor_dialog_window.h"

#include <QtCore/QPointer>
#include <QtCore/QThreadPool>
#include <QtTest/QTest>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// One line of formatted minutes text of about `bytes` bytes.
QString longLine(qsizetype bytes)
{
    // QString holds UTF-16, so size() * 2 is the length in bytes. Each piece is 27 units plus the
    // digits of i; for 1 << 20 bytes the loop stops after 16732 pieces, at 524314 units. With no
    // line break in it, the whole text reads as one paragraph.
    QString line;
    for (qsizetype i = 0; line.size() * 2 < bytes; ++i)
        line += u"预算 **复核** `code` _第"_s + QString::number(i) + u"项_ text "_s;
    return line;
}

// The minutes editor dialog over minutes whose overview is one line of about
// a megabyte, the topics a short section; a save is recorded and keeps it open.
class MeetingMinutesLongLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = minutesEditorDialogWindow();
        // A fatal failure here skips the test body, leaving dialog null; TearDown still runs and
        // does not touch it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        MeetingMinutes minutes;
        minutes.overview = longLine(1 << 20);
        minutes.topicsMarkdown = u"## Plan\n\nNext step"_s;
        document = MeetingMinutesEditableDocument::fromMeetingMinutes(minutes, u"周会"_s);
        dialog = presentMinutesEditorDialog(window.get(), document,
                                            [this](MeetingMinutesEditableDocument saved) -> QCoro::Task<bool> {
                                                // The parameter hides the field of the same name,
                                                // hence the explicit this.
                                                this->saved = std::move(saved);
                                                co_return false;
                                            });
    }
    void TearDown() override
    {
        // Dialogs go first and get a turn of the event loop to close, while the window they were
        // presented over still exists.
        dismissAllNolkDialogs();
        QCoreApplication::processEvents();
        window.reset();
    }
    RichTextEditorWidget *overviewView() const { return dialog->overviewEditor()->editor(); }
    bool waitLoaded() const
    {
        // Both conditions matter: the dialog can be done loading before the view shows the whole
        // text.
        return waitUntil([&] { return !dialog->loading() && overviewView()->showsAllText(); }, 60s);
    }
    std::optional<MeetingMinutesEditableDocument> save()
    {
        // Clears the previous result, so a save that never reaches the callback yields nullopt and
        // not the document of an earlier call.
        saved.reset();
        if (!waitFor(dialog->_handleSave(), 30s))
            return std::nullopt;
        return saved;
    }

    std::unique_ptr<QWidget> window;
    MeetingMinutesEditableDocument document;
    // Not owned by the fixture, and dangling once the dialog has been dismissed and deleted.
    MeetingMinutesEditorDialog *dialog = nullptr;
    std::optional<MeetingMinutesEditableDocument> saved;
};

TEST_F(MeetingMinutesLongLineTest, TheLongSectionShowsItsLoadingStateThenItsTextWhileTheShortOneIsThereAtOnce)
{
    ASSERT_TRUE(dialog->loading());
    EXPECT_TRUE(dialog->overviewEditorState()->isLoading());
    EXPECT_TRUE(overviewView()->isReadOnly());
    EXPECT_EQ(overviewView()->placeholderText(), S::current().commonContentLoading());
    EXPECT_FALSE(dialog->topicsEditorState()->isLoading()) << "a short section is read at once";
    // The empty path addresses the root, whose two children are the heading and the paragraph.
    EXPECT_EQ(dialog->topicsEditorState()->document().childCount({}), 2);

    ASSERT_TRUE(waitLoaded());
    EXPECT_FALSE(overviewView()->isReadOnly());
    EXPECT_TRUE(overviewView()->placeholderText().isEmpty());
    const auto expected = MeetingMinutesEditorCodec::createEditorStateFromMarkdown(document.overviewMarkdown());
    EXPECT_EQ(dialog->overviewEditorState()->document().root(), expected->document().root())
        << "written a part a turn, the text is the one read at once";
    EXPECT_FALSE(dialog->overviewEditorState()->undoManager().canUndo()) << "the writing is no edit";
    EXPECT_FALSE(dialog->edited());
}

TEST_F(MeetingMinutesLongLineTest, NothingTypedWhileLoadingLandsAndASaveThenKeepsTheStoredText)
{
    ASSERT_TRUE(dialog->loading());
    // What the first turns wrote is there, the rest not yet.
    while (dialog->overviewEditorState()->document().childCount({}) == 0)
        QCoreApplication::processEvents();
    // Checked again because the loop above ran events; had loading finished there, the rest would
    // no longer test a half-written document.
    ASSERT_TRUE(dialog->loading());
    RichTextEditorState *state = dialog->overviewEditorState();
    state->setSelection(RichTextSelection::collapsed({0}, 0));
    QTest::keyClicks(overviewView(), u"xy"_s);
    QTest::keyClick(overviewView(), Qt::Key_Return);
    // Key presses go through the read-only view, so a transaction applied directly checks that the
    // state itself refuses edits too.
    RichTextTransaction typed;
    typed.insertText({0}, 0, u"z"_s);
    EXPECT_FALSE(state->apply(typed)) << "an edit of the user's waits for the whole document";
    EXPECT_FALSE(state->undoManager().canUndo());

    const std::optional<MeetingMinutesEditableDocument> during = save();
    ASSERT_TRUE(during);
    EXPECT_EQ(during->overviewMarkdown(), document.overviewMarkdown()) << "never the part written so far";
    EXPECT_EQ(during->topicsMarkdown(), document.topicsMarkdown());

    ASSERT_TRUE(waitLoaded());
    EXPECT_FALSE(dialog->edited());
    const auto expected = MeetingMinutesEditorCodec::createEditorStateFromMarkdown(document.overviewMarkdown());
    // The state pointer was taken during loading, so this also relies on the load filling that
    // same object.
    EXPECT_EQ(state->document().root(), expected->document().root());
    const std::optional<MeetingMinutesEditableDocument> after = save();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->overviewMarkdown(), document.overviewMarkdown());
}

TEST_F(MeetingMinutesLongLineTest, AnEditAfterLoadingIsSavedAndReadsBackAsTheEditorShowsIt)
{
    ASSERT_TRUE(waitLoaded());
    RichTextEditorState *state = dialog->overviewEditorState();
    // Half the text length puts the caret deep inside the line, so Return splits it into two long
    // paragraphs.
    const int middle = state->document().textLength({0}) / 2;
    state->setSelection(RichTextSelection::collapsed({0}, middle));
    overviewView()->setFocus();
    QTest::keyClicks(overviewView(), u"mid"_s);
    QTest::keyClick(overviewView(), Qt::Key_Return);
    ASSERT_TRUE(waitLoaded());
    ASSERT_EQ(state->document().childCount({}), 2);
    const std::optional<MeetingMinutesEditableDocument> edited = save();
    ASSERT_TRUE(edited);
    EXPECT_NE(edited->overviewMarkdown(), document.overviewMarkdown());
    // Trees are compared because the markdown written back may be spelled differently from its
    // source and still mean the same.
    const auto reread = MeetingMinutesEditorCodec::createEditorStateFromMarkdown(edited->overviewMarkdown());
    EXPECT_EQ(reread->document().root(), state->document().root());
}

TEST_F(MeetingMinutesLongLineTest, AnEditUndoneSavesATextThatReadsBackAsTheStoredOne)
{
    ASSERT_TRUE(waitLoaded());
    RichTextEditorState *state = dialog->overviewEditorState();
    const RichTextNode opened = state->document().root();
    state->setSelection(RichTextSelection::collapsed({0}, state->document().textLength({0}) / 2));
    overviewView()->setFocus();
    QTest::keyClicks(overviewView(), u"x"_s);
    // Proves the key press reached the state; without it the undo would change nothing and the
    // comparison below would pass emptily.
    ASSERT_TRUE(state->undoManager().canUndo());
    state->undo();
    ASSERT_EQ(state->document().root(), opened);
    const std::optional<MeetingMinutesEditableDocument> undone = save();
    ASSERT_TRUE(undone);
    const auto reread = MeetingMinutesEditorCodec::createEditorStateFromMarkdown(undone->overviewMarkdown());
    EXPECT_EQ(reread->document().root(), opened);
}

TEST_F(MeetingMinutesLongLineTest, ClosingWhileTheLineIsReadOrWrittenLeavesNothingRunning)
{
    // The first pass closes the dialog from SetUp before waiting for any text; the second closes a
    // new one after its first part has been written.
    for (const bool written : {false, true}) {
        SCOPED_TRACE(written);
        if (written) {
            dialog = presentMinutesEditorDialog(window.get(), document);
            ASSERT_TRUE(waitUntil([&] { return dialog->overviewEditorState()->document().childCount({}) > 0; }));
        }
        ASSERT_TRUE(dialog->loading());
        // QPointer turns null when the dialog is destroyed, which tells real deletion from mere
        // hiding.
        const QPointer<MeetingMinutesEditorDialog> open(dialog);
        dismissAllNolkDialogs();
        ASSERT_TRUE(waitUntil([&] {
            // processEvents does not deliver deferred deletes, so they are sent explicitly.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return open.isNull();
        }));
        // The read ends on its worker with no dialog to take it.
        QThreadPool::globalInstance()->waitForDone();
        // Gives anything the finished worker posted a chance to be delivered now, where touching
        // the deleted dialog would show up inside this test.
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents();
    }
}

} // namespace
} // namespace nolk::test
