/*
 * Checks one undo history laid over two rich text editors, using real key presses in a shown
 * window. A typical test types through typeInto, which waits until the edit is listed in the
 * merged order, then steps back and forward either by direct calls or by the shortcuts handed to
 * both editors, and compares text, focus and the redo lists. The merged object is built from raw
 * pointers to the two states and their editors, so the fixture has to take things down in a set
 * order.
 */
#include "app/models/rich_text/rich_text_editor_state.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_merged_undo_redo.h"
#include "app/services/meeting/minutes/meeting_minutes_editor_codec.h"
#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/business/minutes_editor/meeting_minutes_editor_section_editor.h"
#include "app/widgets/business/minutes_editor/rich_text_editor_widget.h"

#include <QtTest/QTest>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The overview and topics editors of a dialog, in a window, under one merged undo.
class MeetingMinutesMergedUndoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        overview = MeetingMinutesEditorCodec::createEditorStateFromMarkdown(u"Overview"_s);
        topics = MeetingMinutesEditorCodec::createEditorStateFromMarkdown(u"Topics"_s);
        window = std::make_unique<QWidget>();
        NolkThemeScope::install(window.get(), NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic));
        auto *layout = new QVBoxLayout(window.get());
        overviewEditor = new MeetingMinutesSectionEditor(overview.get(), window.get());
        topicsEditor = new MeetingMinutesSectionEditor(topics.get(), window.get());
        layout->addWidget(overviewEditor);
        layout->addWidget(topicsEditor);
        merged = std::make_unique<MeetingMinutesMergedUndoRedo>(overview.get(), overviewEditor->editor(), topics.get(),
                                                                topicsEditor->editor());
        overviewEditor->setMergedUndoShortcuts(merged->commandShortcutEvents());
        topicsEditor->setMergedUndoShortcuts(merged->commandShortcutEvents());
        window->resize(600, 600);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        // The merged history was built on editors that the window owns, so it goes before the
        // window does. The two states are plain members and outlive both.
        merged.reset();
        window.reset();
    }
    // Types at the end of an editor and waits until the edit is in the merged history.
    void typeInto(MeetingMinutesSectionEditor *editor, const QString &text)
    {
        editor->editor()->setFocus();
        editor->focusLastLine();
        // The size before typing is the baseline. An edit joins the merged order only when it is
        // sealed, so the text changes earlier than this count does.
        const qsizetype before = merged->undoOrder().size();
        QTest::keyClicks(editor->editor(), text);
        ASSERT_TRUE(QTest::qWaitFor([&] { return merged->undoOrder().size() > before; }));
    }
    // Reads the first block only, which is enough while no test here splits a paragraph. The
    // document must have at least one block.
    QString text(RichTextEditorState &state) const { return state.document().root().children.first().text(); }

    std::unique_ptr<RichTextEditorState> overview;
    std::unique_ptr<RichTextEditorState> topics;
    std::unique_ptr<QWidget> window;
    MeetingMinutesSectionEditor *overviewEditor = nullptr;
    MeetingMinutesSectionEditor *topicsEditor = nullptr;
    std::unique_ptr<MeetingMinutesMergedUndoRedo> merged;
};

TEST_F(MeetingMinutesMergedUndoTest, UndoTakesBackTheNewestEditInEitherEditorAndMovesTheFocus)
{
    EXPECT_FALSE(merged->canUndo());
    typeInto(overviewEditor, u" one"_s);
    typeInto(topicsEditor, u" two"_s);
    // The order runs from oldest to newest, so the last entry, topics, is the one the next undo
    // takes.
    ASSERT_EQ(merged->undoOrder(), (QList<RichTextEditorState *> {overview.get(), topics.get()}));

    // Ctrl+Z in the topics editor is the merged undo.
    QTest::keyClick(topicsEditor->editor(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(text(*topics), u"Topics"_s);
    EXPECT_EQ(text(*overview), u"Overview one"_s);
    merged->undo();
    EXPECT_EQ(text(*overview), u"Overview"_s);
    EXPECT_TRUE(overviewEditor->editor()->hasFocus()) << "stepping an editor gives it the keyboard";
    EXPECT_FALSE(merged->canUndo());

    merged->redo();
    EXPECT_EQ(text(*overview), u"Overview one"_s) << "redo re-applies the newest undone step first";
    // The key goes to the overview editor, yet the step left to redo belongs to topics. The text
    // and the focus must therefore change in the other editor.
    QTest::keyClick(overviewEditor->editor(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(text(*topics), u"Topics two"_s);
    EXPECT_TRUE(topicsEditor->editor()->hasFocus());
}

TEST_F(MeetingMinutesMergedUndoTest, AnyNewEditClearsRedoInBothEditors)
{
    typeInto(overviewEditor, u" a"_s);
    typeInto(topicsEditor, u" b"_s);
    merged->undo();
    merged->undo();
    ASSERT_TRUE(merged->canRedo());
    // The new edit is made in topics alone, but the overview's own undo manager must lose its redo
    // too. Otherwise its undone " a" could still come back after the newer edit.
    typeInto(topicsEditor, u"c"_s);
    EXPECT_FALSE(merged->canRedo());
    EXPECT_FALSE(overview->undoManager().canRedo());
    EXPECT_TRUE(merged->redoOrder().isEmpty());
}

TEST_F(MeetingMinutesMergedUndoTest, AnEditBeforeItsSealIsFoundAsTheLastEditedOne)
{
    overviewEditor->editor()->setFocus();
    overviewEditor->focusLastLine();
    // Types directly instead of through typeInto, because that helper waits for the seal and this
    // test needs the edit while it is still unsealed.
    QTest::keyClicks(overviewEditor->editor(), u"!"_s);
    ASSERT_TRUE(merged->undoOrder().isEmpty()) << "the seal timer has not fired yet";
    merged->undo();
    EXPECT_EQ(text(*overview), u"Overview"_s);
}

TEST_F(MeetingMinutesMergedUndoTest, ACompoundEditIsOneStepBothWays)
{
    const auto replaceAll = [this]() -> QCoro::Task<> {
        for (RichTextEditorState *state : {overview.get(), topics.get()}) {
            RichTextTransaction transaction;
            // Replaces the whole first block: 8 characters for "Overview", 6 for "Topics".
            transaction.replaceText({0}, 0, int(text(*state).size()), u"X"_s);
            state->apply(transaction);
            // Seals at once rather than leaving it to the timer, so each editor's step is closed
            // before the action returns.
            state->undoManager().seal();
        }
        co_return;
    };
    bool done = false;
    // The lambda captures nothing and takes all it needs as parameters. Parameters are copied into
    // the coroutine frame, while captures would sit in the temporary lambda object, which is gone
    // after this statement although the coroutine may still be suspended.
    QCoro::Task<> running = [](MeetingMinutesMergedUndoRedo *merged, std::function<QCoro::Task<>()> action,
                               bool *finished, QList<RichTextEditorState *> editors) -> QCoro::Task<> {
        QCoro::Task<> editing = merged->compoundEdit(editors, std::move(action));
        co_await std::move(editing);
        *finished = true;
    }(merged.get(), replaceAll, &done, {overview.get(), topics.get()});
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
    EXPECT_EQ(merged->compoundUndoGroupCount(), 1);
    merged->undo();
    EXPECT_EQ(text(*overview), u"Overview"_s);
    EXPECT_EQ(text(*topics), u"Topics"_s) << "one undo took back both editors";
    merged->redo();
    EXPECT_EQ(text(*overview), u"X"_s);
    EXPECT_EQ(text(*topics), u"X"_s) << "one redo re-applied both";
    // A second undo after the redo shows that the two steps are still grouped once they have gone
    // round.
    merged->undo();
    EXPECT_EQ(text(*topics), u"Topics"_s);
    EXPECT_EQ(text(*overview), u"Overview"_s);
}

TEST_F(MeetingMinutesMergedUndoTest, EmptyHistoriesDoNothingAndTheKeysAreStillTaken)
{
    merged->undo();
    merged->redo();
    EXPECT_EQ(text(*overview), u"Overview"_s);
    const QList<RichTextCommandShortcut> keys = merged->commandShortcutEvents();
    ASSERT_EQ(keys.size(), 2);
    // Running a shortcut returns true even with nothing to step, which marks the key as taken.
    EXPECT_TRUE(keys.at(0).run(*overview));
    EXPECT_TRUE(keys.at(1).run(*overview));
    EXPECT_TRUE(keys.at(1).keys.contains(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)));
}

} // namespace
} // namespace nolk::test
