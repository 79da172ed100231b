/*
 * Drives the minutes editor dialog from the meeting detail page through real clicks and key
 * presses, then checks what reaches the fake gateway and what the page shows afterwards. The
 * fixture shows a window, signs in, puts the page on its minutes tab and opens the dialog through
 * one of the tab's edit buttons; the tests then edit, save, undo or discard. Work finishes over
 * several turns of the event loop, so the tests call pump and wait on a condition before they
 * assert. A second fixture swaps in tasks with shared ids, and one test compares the discard
 * prompt's pixels on the screen with a fresh rendering.
 */
#include "app/generated/l10n/l10n.h"
#include "app/models/rich_text/rich_text_editor_state.h"
#include "app/pages/meeting/detail/meeting_detail_page.h"
#include "app/pages/meeting/detail/utils/meeting_detail_formatters.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_editor_dialog.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_editor_header.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_merged_undo_redo.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_task_editor.h"
#include "app/pages/meeting/minutes/meeting_minutes_tab.h"
#include "app/services/meeting/minutes/meeting_minutes_block_commands.h"
#include "app/services/meeting/minutes/meeting_minutes_editor_codec.h"
#include "app/services/meeting/minutes/meeting_minutes_table_commands.h"
#include "app/theme/design_style/nolk_design_style_catalog.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_chip.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/meeting_todo_row.h"
#include "app/widgets/business/minutes_editor/meeting_minutes_editor_section_editor.h"
#include "app/widgets/business/minutes_editor/meeting_minutes_editor_table.h"
#include "app/widgets/business/minutes_editor/rich_text_editor_widget.h"
#include "tests/support/coro_wait.h"
#include "tests/unit/app_state/app_state_test_support.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtGui/QAccessible>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The two gateway paths tell the kinds of save apart: changed texts go to the first, a ticked task
// to the second. Tests count the requests on each to prove what was sent and what was not.
const QString kEditPath = u"/pellax-meeting/v2/meeting/summary/edit"_s;
const QString kTodoPath = u"/pellax-meeting/v0/meeting/todo/complete"_s;

// One finished meeting with an overview, topics holding a table, and two tasks. The tests rely on
// its exact texts and on the order of the tasks, for instance task 1 being "Review" with the id
// t-2.
QJsonObject meetingRow()
{
    return QJsonDocument::fromJson(R"({
        "meetingId": "m-1", "title": "周会", "status": "Completed", "summaryStatus": 1,
        "startTime": 1741136820000, "totalDuration": 125000,
        "segments": [{"segmentId": "s-1", "text": "大家好"}],
        "detailedSummary": {
          "detailedSummary": {
            "summaryInfo": {"title": "会议概况", "content": "Old overview"},
            "detailMarkdown": {"type": "markdown", "title": "主要议题", "content": "## Plan\n\n<!-- nolk-table:header-row -->\n| A | B |\n| --- | --- |\n| 1 | 2 |"}
          },
          "todo": [
            {"id": "t-1", "event": "Write spec", "assignee": "Ann", "datetime": "2025-03-07", "completed": 0},
            {"id": "t-2", "event": "Review", "assignee": "Bo", "datetime": "", "completed": 0}
          ]
        }})")
        .object();
}

// Reads the text a widget offers to assistive tools, which lets the tests recognise chips and
// toasts without knowing how they are built. A widget with no accessible interface gives an empty
// string instead of a crash.
QString nameOf(QWidget *widget)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// The columns of `label` on the window's screen (what was put there, not a
// fresh render) whose darkest pixel is unlike the label's own painting over
// `fill`: a part left unpainted loses its ink, while the finer blending of a
// glyph's edge may differ a little.
int columnsUnlikeItsOwnRendering(QWidget *window, QWidget *label, const QColor &fill)
{
    // grabWindow takes its rectangle relative to the window, so the label's own origin is first
    // mapped into window coordinates.
    const QRect at(label->mapTo(window, QPoint(0, 0)), label->size());
    const QImage shown = window->windowHandle()
                             ->screen()
                             ->grabWindow(window->winId(), at.x(), at.y(), at.width(), at.height())
                             .toImage();
    // The expected picture takes the format of the grabbed one and starts as plain fill, because
    // the label is then drawn without a background of its own.
    QImage expected(label->size(), shown.format());
    expected.fill(fill);
    // DrawChildren alone leaves out DrawWindowBackground, which the default flags include; with it
    // the label could paint over the fill that stands for the panel behind it.
    label->render(&expected, QPoint(), QRegion(), QWidget::DrawChildren);
    // Pictures of different sizes cannot be compared column by column, so every column counts as
    // unlike and a caller expecting 0 fails.
    if (shown.size() != expected.size())
        return expected.width();
    // Reduces a column to its darkest grey, starting from 255 for white. This presumes dark text
    // on a lighter fill, which fits the light theme installed by the fixture.
    const auto darkest = [](const QImage &image, int x) {
        int value = 255;
        for (int y = 0; y < image.height(); ++y)
            value = std::min(value, qGray(image.pixel(x, y)));
        return value;
    };
    int unlike = 0;
    // With ink at grey 40 on a fill of 250, a column that lost its ink differs by 210 and is
    // counted, while an edge blended to 70 instead of 40 differs by 30 and passes the limit of 64.
    for (int x = 0; x < expected.width(); ++x)
        if (std::abs(darkest(expected, x) - darkest(shown, x)) > 64)
            ++unlike;
    return unlike;
}

// The detail page of a finished meeting, signed in on the fake gateway, on its minutes tab.
class MeetingMinutesEditorDialogTest : public AppStateTest {
protected:
    // Order matters here: the window is exposed before the page is made, and the container, the
    // meeting and the sign-in exist before the page asks for them. The body kind turning to
    // "detail" marks the end of loading, and only then can the minutes chip be clicked.
    void SetUp() override
    {
        AppStateTest::SetUp();
        // Cleared before NolkTheme::cached is called below, so a theme left in the cache by an
        // earlier test is not the one installed on this window.
        NolkDesignStyleCatalog::resetForTesting();
        NolkTheme::clearCacheForTesting();
        window = std::make_unique<QWidget>();
        NolkThemeScope::install(window.get(), NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic));
        new QVBoxLayout(window.get());
        // The height decides how tall the dialog becomes: 0.92 of 1000 is 920, above the cap of
        // 680, so tests at this size see the capped height.
        window->resize(1200, 1000);
        window->show();
        ASSERT_TRUE(waitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
        makeContainer();
        // row() is virtual and SetUp runs on the fully constructed fixture, so a derived fixture's
        // meeting is the one loaded here.
        meetings->setItems({row()});
        signIn();
        MeetingDetailPage::Params params;
        params.container = container.get();
        params.authService = auth;
        params.meetingId = u"m-1"_s;
        params.initialTitle = u"周会"_s;
        page = new MeetingDetailPage(std::move(params));
        window->layout()->addWidget(page);
        ASSERT_TRUE(waitUntil([&] {
            pump();
            return page->bodyKind() == u"detail"_s;
        }));
        pump();
        const S s = S::current();
        // The chip is found by its visible label in the current language. If none matches, nothing
        // is clicked and the assertion on shownTab below stops the setup.
        for (NolkChip *chip : window->findChildren<NolkChip *>())
            if (chip->isVisible() && nameOf(chip) == MeetingDetailTabLabel::label(MeetingDetailTab::minutes, s))
                click(chip);
        ASSERT_EQ(page->shownTab(), MeetingDetailTab::minutes);
    }
    // The meeting the page shows.
    virtual QJsonObject row() const { return meetingRow(); }
    // Undoes SetUp from the inside out: dialogs and toasts go first, then the page while the
    // container it was given still exists, then the window, and the base fixture last. Deleting
    // through the QPointer does nothing if the page is already gone.
    void TearDown() override
    {
        dismissAllNolkDialogs();
        dismissAllNolkToasts();
        delete page.data();
        settle();
        window.reset();
        NolkTheme::clearCacheForTesting();
        AppStateTest::TearDown();
    }
    // Flushing the container can post events, and handling events can change the container's state
    // again, so the two alternate for four rounds. Use it inside a wait when the number of rounds
    // needed is not known.
    void pump()
    {
        for (int i = 0; i < 4; ++i) {
            if (container)
                container->flush();
            QCoreApplication::processEvents();
        }
    }
    // A failed ASSERT in here leaves only this helper, not the test that called it, so a null
    // widget is reported as a failure and the test runs on.
    void click(QWidget *widget)
    {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        pump();
    }
    // Several widgets may carry the same object name, some of them hidden, so the first visible
    // one is taken. The result is null when none is visible, which click reports.
    template<typename T = QWidget>
    T *keyed(const QString &key) const
    {
        for (T *widget : window->findChildren<T *>(key))
            if (widget->isVisible())
                return widget;
        return nullptr;
    }
    // Clicks the edit button with the given name and waits for the dialog to show. ASSERT cannot
    // be used in a function that returns a value, so a missing button is recorded with EXPECT and
    // answered with null; callers assert on the result before using it.
    MeetingMinutesEditorDialog *openEditor(const QString &editKey)
    {
        QWidget *edit = keyed(editKey);
        EXPECT_NE(edit, nullptr) << editKey.toStdString();
        if (!edit)
            return nullptr;
        click(edit);
        MeetingMinutesEditorDialog *dialog = nullptr;
        waitUntil([&] {
            pump();
            dialog = window->findChild<MeetingMinutesEditorDialog *>();
            return dialog && dialog->isVisible();
        });
        return dialog;
    }
    // Waits until no dialog route is open at all, which also covers a prompt or a second dialog,
    // not just the editor.
    bool waitClosed()
    {
        return waitUntil([&] {
            pump();
            return NolkDialogRoute::openRoutes().isEmpty();
        });
    }
    bool toastSays(const QString &text) const
    {
        for (NolkToast *toast : nolkToastsOnScreen())
            if (nameOf(toast).contains(text))
                return true;
        return false;
    }
    // Lists the tasks as the tab shows them, with a mark on the completed ones, so that text,
    // order and completion can be compared in one step: a ticked "Write spec" reads "Write spec
    // [x]".
    QStringList minutesTexts() const
    {
        QStringList out;
        for (MeetingTodoRow *row : window->findChildren<MeetingTodoRow *>())
            out.append(row->task().event + (row->task().completed ? u" [x]"_s : u""_s));
        return out;
    }

    // The window owns the page through its layout. The page is therefore held in a QPointer, which
    // turns null when the page is destroyed by either route.
    std::unique_ptr<QWidget> window;
    QPointer<MeetingDetailPage> page;
};

// Makes three changes, one to the overview, one to a task's text and one to a task's completion,
// and follows each through the save: into its request, into the stored meeting and back into the
// reloaded tab.
TEST_F(MeetingMinutesEditorDialogTest, EditingTheOverviewAndATaskIsStoredAndTheTabReloads)
{
    MeetingMinutesEditorDialog *dialog = openEditor(u"meeting-minutes-edit-overview"_s);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleBar()->title()->text(), S::current().meetingMinutesEditNamed(u"周会"_s));
    EXPECT_EQ(dialog->height(), MeetingMinutesEditorChrome::kMaxHeight) << "680 on a window taller than 739";
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return dialog->overviewEditor()->editor()->hasFocus();
    })) << "the dialog focuses the section it opened on";
    EXPECT_EQ(dialog->focusedSection(), MeetingMinutesSectionId::overview);

    dialog->overviewEditor()->focusLastLine();
    QTest::keyClicks(dialog->overviewEditor()->editor(), u" and more"_s);
    // Row 1 is "Review". Calling end(false) puts the caret after the text without selecting it, so
    // the typed keys are appended and give "Review again" rather than replacing the task.
    MeetingMinutesTaskEditRow *row = dialog->taskEditor()->rows().at(1);
    row->eventField()->setFocus();
    row->eventField()->end(false);
    QTest::keyClicks(row->eventField(), u" again"_s);
    EXPECT_EQ(dialog->focusedSection(), MeetingMinutesSectionId::tasks);
    EXPECT_FALSE(dialog->header()->bulletListButton()->isActive()) << "the text tools are off in the tasks";
    click(dialog->taskEditor()->rows().at(0)->checkbox());

    click(dialog->titleBar()->saveButton());
    ASSERT_TRUE(waitClosed());
    EXPECT_TRUE(toastSays(S::current().meetingMinutesEditSaved()));

    const QList<RecordedRequest> edits = gateway.requestsTo(kEditPath);
    ASSERT_EQ(edits.size(), 1);
    const QJsonObject body = edits.first().json().object();
    EXPECT_EQ(body.value(u"detailedSummary"_s).toObject().keys(), QStringList {u"summaryInfo"_s})
        << "only the changed overview goes, not the untouched topics with their table";
    EXPECT_EQ(body.value(u"todo"_s).toArray().at(1).toObject().value(u"event"_s), u"Review again"_s);
    const QList<RecordedRequest> ticks = gateway.requestsTo(kTodoPath);
    ASSERT_EQ(ticks.size(), 1) << "the ticked task is stored with its own request";
    EXPECT_EQ(ticks.first().json().object().value(u"todoId"_s), u"t-1"_s);

    // The tab reloads some time after the dialog has closed, so the rows are polled until both
    // task changes show. The joined texts are printed if they never do.
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return minutesTexts() == (QStringList {u"Write spec [x]"_s, u"Review again"_s});
    })) << minutesTexts().join(u" / ").toStdString();
    EXPECT_TRUE(meetings->meeting(u"m-1"_s)
                    .value(u"detailedSummary"_s)
                    .toObject()
                    .value(u"detailedSummary"_s)
                    .toObject()
                    .value(u"summaryInfo"_s)
                    .toObject()
                    .value(u"content"_s)
                    .toString()
                    .contains(u"and more"_s));
}

// Opening, focusing and resizing are not edits. The topics hold a table, whose Markdown goes
// through a conversion into the editor, and that conversion alone must not mark the dialog as
// edited.
TEST_F(MeetingMinutesEditorDialogTest, AnUntouchedSectionWithATableClosesWithoutAsking)
{
    MeetingMinutesEditorDialog *dialog = openEditor(u"meeting-minutes-edit-topics"_s);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return dialog->focusedSection() == MeetingMinutesSectionId::topics
            && dialog->topicsEditor()->editor()->hasFocus();
    }));
    EXPECT_FALSE(dialog->edited());
    // At 700 the window is below the 739 where the cap takes over: 0.92 × 700 = 644, which is less
    // than 680, so the dialog has to shrink while it is open.
    window->resize(1200, 700);
    EXPECT_TRUE(waitUntil([&] {
        pump();
        return dialog->height() == 644;
    })) << "0.92 of a 700-high window: "
        << dialog->height();
    click(dialog->titleBar()->closeButton());
    EXPECT_FALSE(dialog->discardPromptVisible());
    ASSERT_TRUE(waitClosed()) << "no prompt for a section nobody touched";
    EXPECT_TRUE(gateway.requestsTo(kEditPath).isEmpty());
}

// Walks through the states of closing: text put back as it was is not an edit, a ticked task is
// one, closing then asks, and each of the two answers is tried in turn.
TEST_F(MeetingMinutesEditorDialogTest, ARealChangeAsksAndKeepEditingKeepsIt)
{
    MeetingMinutesEditorDialog *dialog = openEditor(u"meeting-minutes-edit-tasks"_s);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return dialog->focusedSection() == MeetingMinutesSectionId::tasks;
    }));
    EXPECT_FALSE(dialog->overviewEditor()->editor()->hasFocus());

    // A text restored exactly is no change.
    MeetingMinutesTaskEditRow *row = dialog->taskEditor()->rows().at(0);
    row->eventField()->setFocus();
    row->eventField()->end(false);
    QTest::keyClicks(row->eventField(), u"x"_s);
    QTest::keyClick(row->eventField(), Qt::Key_Backspace);
    // The edited state compares contents instead of counting key presses: "x" typed and deleted
    // again leaves the first text, so nothing needs saving.
    EXPECT_FALSE(dialog->edited());

    // A ticked task is a change.
    click(row->checkbox());
    EXPECT_TRUE(dialog->edited());
    click(dialog->titleBar()->closeButton());
    ASSERT_TRUE(dialog->discardPromptVisible());
    // While the prompt is up the dialog's own tools are blocked, so the user can neither save nor
    // undo behind the question.
    EXPECT_FALSE(dialog->titleBar()->saveButton()->isInteractive());
    EXPECT_FALSE(dialog->header()->undoButton()->isActive());
    click(keyed(u"minutes-discard-continue"_s));
    EXPECT_FALSE(dialog->discardPromptVisible());
    EXPECT_TRUE(dialog->taskEditor()->tasks().at(0).completed) << "keeping on editing loses nothing";

    // The second close must ask again, because continuing kept the tick. This time the prompt's
    // other button drops it.
    click(dialog->titleBar()->closeButton());
    click(keyed(u"minutes-discard-confirm"_s));
    ASSERT_TRUE(waitClosed());
    EXPECT_TRUE(gateway.requestsTo(kTodoPath).isEmpty()) << "discarding sends nothing";
}

// The same meeting whose tasks share ids: two without one, two with the same.
class MeetingMinutesEditorDialogSharedIdsTest : public MeetingMinutesEditorDialogTest {
protected:
    QJsonObject row() const override
    {
        QJsonObject meeting = meetingRow();
        QJsonObject summary = meeting.value(u"detailedSummary"_s).toObject();
        summary.insert(u"todo"_s,
                       QJsonDocument::fromJson(R"([
            {"id": "", "event": "A"}, {"event": "B"},
            {"id": "t-7", "event": "C"}, {"id": "t-7", "event": "D"}])")
                           .array());
        // Qt's JSON objects are values, so changing the copy in summary does not touch the meeting
        // until it is inserted back.
        meeting.insert(u"detailedSummary"_s, summary);
        return meeting;
    }
};

// With ids missing or repeated, a row can only be told from the others by its place. Typing gives
// A, B2, C, D4; deleting row 1 leaves A, C, D4; typing again gives A!, C?, D4. A lookup by id
// would mix up A with B or C with D.
TEST_F(MeetingMinutesEditorDialogSharedIdsTest, EachRowEditsAndDeletesItsOwnTaskAndDoneSavesThatList)
{
    MeetingMinutesEditorDialog *dialog = openEditor(u"meeting-minutes-edit-tasks"_s);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->taskEditor()->rows().size(), 4);
    // Fetches the row anew on each call, because the deletion shifts the places: index 1 means B
    // before it and C after it.
    const auto typeInto = [&](int row, const QString &text) {
        QLineEdit *field = dialog->taskEditor()->rows().at(row)->eventField();
        field->setFocus();
        field->end(false);
        QTest::keyClicks(field, text);
    };
    typeInto(1, u"2"_s);
    typeInto(3, u"4"_s);
    click(dialog->taskEditor()->rows().at(1)->deleteButton());
    typeInto(0, u"!"_s);
    typeInto(1, u"?"_s);

    click(dialog->titleBar()->saveButton());
    ASSERT_TRUE(waitClosed());
    const QList<RecordedRequest> edits = gateway.requestsTo(kEditPath);
    ASSERT_EQ(edits.size(), 1);
    QStringList saved;
    // Joins id and text of each saved task. A missing id and an empty one both read as an empty
    // string, so the first task appears as ":A!".
    for (const QJsonValue &todo : edits.first().json().object().value(u"todo"_s).toArray())
        saved.append(todo.toObject().value(u"id"_s).toString() + u':' + todo.toObject().value(u"event"_s).toString());
    EXPECT_EQ(saved, (QStringList {u":A!"_s, u"t-7:C?"_s, u"t-7:D4"_s}));
}

// The completion request is made to fail, and the dialog must then stay open with the user's
// change in it instead of closing as after a successful save.
TEST_F(MeetingMinutesEditorDialogTest, AFailedCompletionShowsItsToastAndKeepsTheDialogOpen)
{
    gateway.routeEnvelope("POST", kTodoPath, QJsonValue::Null, u"E500"_s, u"busy"_s);
    MeetingMinutesEditorDialog *dialog = openEditor(u"meeting-minutes-edit-tasks"_s);
    ASSERT_NE(dialog, nullptr);
    click(dialog->taskEditor()->rows().at(1)->checkbox());
    click(dialog->titleBar()->saveButton());
    // Looking at saving() alone could succeed before the save has begun, so the wait also demands
    // that the request was recorded.
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return !dialog->saving() && gateway.requestsTo(kTodoPath).size() == 1;
    }));
    EXPECT_TRUE(gateway.requestsTo(kEditPath).isEmpty()) << "only a completion changed: no edit body";
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(toastSays(S::current().meetingMinutesEditSaved()));
}

// Each text editor has a history of its own, and the toolbar's undo joins them in the order of the
// edits. With "1" typed in the overview and then "2" in the topics, the first undo takes back the
// "2" and the second the "1".
TEST_F(MeetingMinutesEditorDialogTest, TheToolbarsUndoSpansBothEditors)
{
    MeetingMinutesEditorDialog *dialog = openEditor(u"meeting-minutes-edit-overview"_s);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return dialog->overviewEditor()->editor()->hasFocus();
    }));
    EXPECT_FALSE(dialog->header()->undoButton()->isActive());
    dialog->overviewEditor()->focusLastLine();
    QTest::keyClicks(dialog->overviewEditor()->editor(), u"1"_s);
    dialog->topicsEditor()->editor()->setFocus();
    // The caret goes to the very start of the topics so that the key lands before the heading's
    // text, giving "2Plan", which the check after the first undo looks for.
    MeetingMinutesBlockCommands::focusAtDocumentStart(*dialog->topicsEditorState());
    QTest::keyClicks(dialog->topicsEditor()->editor(), u"2"_s);
    ASSERT_TRUE(waitUntil([&] {
        pump();
        // One entry for each of the two edits must have arrived in the merged order before undo is
        // pressed, otherwise the first undo could meet only the overview's.
        return dialog->mergedUndo()->undoOrder().size() == 2 && dialog->header()->undoButton()->isActive();
    }));
    click(dialog->header()->undoButton());
    EXPECT_FALSE(MeetingMinutesEditorCodec::markdownFromEditorState(*dialog->topicsEditorState()).contains(u"2Plan"_s));
    EXPECT_TRUE(MeetingMinutesEditorCodec::markdownFromEditorState(*dialog->overviewEditorState()).contains(u'1'));
    click(dialog->header()->undoButton());
    EXPECT_FALSE(MeetingMinutesEditorCodec::markdownFromEditorState(*dialog->overviewEditorState()).contains(u'1'));
    // The last undo changed the overview, and the focused section goes there with it although the
    // topics were typed in last.
    EXPECT_EQ(dialog->focusedSection(), MeetingMinutesSectionId::overview);
    EXPECT_TRUE(dialog->edited()) << "a toolbar undo marks the dialog edited";
}

// The insertion moves the caret into the new table, where list and style tools do not apply. The
// header has to follow after a single pump, with no further key or click.
TEST_F(MeetingMinutesEditorDialogTest, InsertingATableTurnsTheTextToolsOffAtOnce)
{
    MeetingMinutesEditorDialog *dialog = openEditor(u"meeting-minutes-edit-overview"_s);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return dialog->overviewEditor()->editor()->hasFocus();
    }));
    MeetingMinutesEditorHeader *header = dialog->header();
    EXPECT_TRUE(header->bulletListButton()->isActive());
    ASSERT_TRUE(header->tableMenu()->insertActionEnabled());
    header->tableMenu()->insertTable();
    pump();
    EXPECT_TRUE(MeetingMinutesTableCommands::isInTable(*dialog->overviewEditorState()));
    EXPECT_FALSE(header->bulletListButton()->isActive());
    EXPECT_FALSE(header->styleTrigger()->isActive());
    EXPECT_TRUE(dialog->edited());
}

// Compares what stands on the screen with a fresh rendering after many small repaints, since a
// part of the prompt that is skipped in painting shows up only in the window's real contents.
TEST_F(MeetingMinutesEditorDialogTest, TheDiscardPromptIsPaintedWholeAfterTypingAndSmallRepaints)
{
    MeetingMinutesEditorDialog *dialog = openEditor(u"meeting-minutes-edit-overview"_s);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return dialog->overviewEditor()->editor()->hasFocus();
    }));
    // Typing repaints only a little of the dialog at a time, far from its corners.
    dialog->overviewEditor()->focusLastLine();
    // Events are handled after every character, so each one leads to its own small repaint; sent
    // together they could be merged into one larger region.
    for (const QChar c : u"and more"_s) {
        QTest::keyClicks(dialog->overviewEditor()->editor(), QString(c));
        pump();
    }
    QWidget *viewport = dialog->overviewEditor()->editor()->viewport();
    viewport->update(QRect(viewport->rect().center(), QSize(8, 8)));
    pump();

    click(dialog->titleBar()->closeButton());
    ASSERT_TRUE(dialog->discardPromptVisible());
    auto *panel = dialog->discardOverlay()->findChild<NolkDesktopDialogPanel *>();
    ASSERT_NE(panel, nullptr);
    auto *title = panel->findChild<NolkDesktopDialogPanelTitle *>();
    auto *message = panel->findChild<QWidget *>(u"nolk-dialog-message"_s);
    ASSERT_NE(title, nullptr);
    ASSERT_NE(message, nullptr);
    // And small repaints inside the prompt, as a focus ring or a hover asks,
    // and of the editor under its left part, as the editor's own layout asks.
    title->update(QRect(title->width() / 2, 0, 4, 4));
    pump();
    QWidget *body = dialog->scrollArea()->viewport();
    // The panel's corner is mapped to the window and from there into the scroll area's viewport,
    // as the two are not parent and child. A quarter of the panel's width is repainted underneath
    // it.
    body->update(QRect(body->mapFrom(window.get(), panel->mapTo(window.get(), QPoint(0, 0))),
                       QSize(panel->width() / 4, panel->height())));
    pump();
    // The cast gives both entries the one type an initializer list needs. The expected 0 is strict
    // per column, while the helper itself already allows for differences in edge blending.
    for (QWidget *label : {static_cast<QWidget *>(title), message})
        EXPECT_EQ(columnsUnlikeItsOwnRendering(window.get(), label, panel->fill()), 0)
            << label->metaObject()->className() << " " << label->width() << "x" << label->height();
}

} // namespace
} // namespace nolk::test
