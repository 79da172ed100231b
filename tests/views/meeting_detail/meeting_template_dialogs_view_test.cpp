/*
 * Drives the meeting template chooser and the note editor dialog with simulated clicks and keys,
 * then checks what the user sees and what the callbacks receive. Two fixtures feed the dialogs
 * scripted callbacks: the chooser gets a loader that can fail and a choice that stays pending
 * until the test releases it, and the editor gets a save that records its text. A last test runs
 * choosing, showing and editing through the detail page over a fake gateway. Dialogs finish
 * asynchronously, so the tests act, pump events and wait for a condition before they check the
 * outcome.
 */
#include "app/generated/l10n/l10n.h"
#include "app/models/rich_text/rich_text_editor_state.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_editor_header.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_find_bar.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_find_controller.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_merged_undo_redo.h"
#include "app/pages/meeting/minutes/meeting_template_chooser_dialog.h"
#include "app/pages/meeting/minutes/meeting_template_note_editor_dialog.h"
#include "app/providers/meeting/meeting_detail_page_state.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/business/minutes_editor/meeting_minutes_editor_section_editor.h"
#include "runtime/async/signal_latch.h"
#include "runtime/async/spawn.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting_templates.h"
#include "tests/views/meeting_detail/meeting_detail_window_test.h"

#include <QtCore/QJsonDocument>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Takes the last entry of the open routes as the one on top, so a confirmation opened over the
// chooser is what this returns. Null when nothing is open, which tests also use to see that a
// dialog has gone.
NolkDialogRoute *topRoute()
{
    const QList<NolkDialogRoute *> open = NolkDialogRoute::openRoutes();
    return open.isEmpty() ? nullptr : open.last();
}

// Searches the whole stack by content type, unlike topRoute(), so the chooser is still found while
// a confirmation lies over it.
MeetingTemplateChooserDialog *openChooser()
{
    for (NolkDialogRoute *route : NolkDialogRoute::openRoutes())
        if (auto *chooser = qobject_cast<MeetingTemplateChooserDialog *>(route->content()))
            return chooser;
    return nullptr;
}

// A null root gives null, so a lookup through openChooser() with no chooser open ends in a failed
// assertion and not a crash.
template<typename T>
T *named(QWidget *root, const QString &name)
{
    return root ? root->findChild<T *>(name) : nullptr;
}

// A loader that fails first, then answers the demo's catalogue.
struct ScriptedLoader {
    int calls = 0;
    // Messages for the coming loads, used up from the front, one per call. Once the list is empty,
    // loads succeed.
    QStringList failures;
    MeetingTemplateChooserDialog::Loader loader()
    {
        // The returned function keeps a raw pointer to this struct, which must therefore outlive
        // the chooser's use of it. The body never suspends, so a load has its result as soon as it
        // is called.
        return [this](QString) -> QCoro::Task<MeetingTemplateCatalogResult> {
            ++calls;
            MeetingTemplateCatalogResult result;
            if (!failures.isEmpty())
                result.resMessage = failures.takeFirst();
            else
                result.catalog = MeetingTemplateCatalog::fromJson(fakeDemoMeetingTemplateCatalog());
            co_return result;
        };
    }
};

// A choice that waits until released, then answers `answer`.
struct HeldChoice {
    // Latch of the latest choice. It is null until held() has run once, and each further choice
    // replaces it.
    std::shared_ptr<SignalLatch> gate;
    QList<QString> chosen;
    std::optional<QString> answer;
    // The latch is passed by value so that the coroutine keeps its own reference even after
    // another choice replaces the member. Checking isFired() first avoids waiting for a signal
    // that has already gone by. The answer is read after the wait, so it is whatever release()
    // stored.
    static QCoro::Task<std::optional<QString>> wait(HeldChoice *self, std::shared_ptr<SignalLatch> gate)
    {
        if (!gate->isFired())
            co_await qCoro(gate.get(), &SignalLatch::fired);
        co_return self->answer;
    }
    QCoro::Task<std::optional<QString>> held(const QString &id)
    {
        // Recorded before anything suspends, so a test can check the id right after the click,
        // while the choice is still pending.
        chosen.append(id);
        gate = std::make_shared<SignalLatch>();
        return wait(this, gate);
    }
    MeetingTemplateChooserDialog::TemplateAction templateAction()
    {
        return [this](MeetingTemplateDefinition definition) { return held(definition.id); };
    }
    MeetingTemplateChooserDialog::DefaultAction defaultAction()
    {
        return [this] { return held(u"default"_s); };
    }
    // Ends the pending choice: nullopt stands for success, a string is the failure text that the
    // chooser shows as a toast. Needs an earlier held() call, since there is no latch before that.
    void release(std::optional<QString> result)
    {
        // The answer must be stored before the latch fires, because firing can resume the waiter
        // at once and it reads the answer straight away.
        answer = std::move(result);
        gate->fire();
    }
};

// Fixture for the chooser on its own, over a scripted loader and a held choice. The callbacks
// given to the dialog point back into these two fields, so they have to stay in place while a
// chooser is open.
class MeetingTemplateDialogsViewTest : public MeetingDetailWindowTest {
protected:
    // Opens the chooser without waiting for it to close. The returned flag is empty while the
    // dialog is open and becomes true once its task ends; it does not tell how the dialog was
    // closed, so tests check choice.chosen for that.
    std::shared_ptr<std::optional<bool>> showChooser(const QString &current)
    {
        auto ended = std::make_shared<std::optional<bool>>();
        // The task and the flag are passed as parameters, not captured: parameters live in the
        // coroutine's frame, while captures would vanish with this temporary lambda as soon as the
        // full expression ends.
        [](QCoro::Task<> shown, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
            co_await std::move(shown);
            *out = true;
        }(showMeetingTemplateChooserDialog(window.get(), current, loader.loader(), u"m-1"_s, choice.defaultAction(),
                                                                          choice.templateAction()),
                                                                          ended);
        pump();
        return ended;
    }
    void clickIn(const QString &name)
    {
        // The assertion leaves this helper but not the calling test, so after a missing widget the
        // test records a failure and runs on.
        QWidget *target = named<QWidget>(openChooser(), name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        click(target);
    }
    void clickWindowAt(QPoint at)
    {
        // Sends the press to the native window, so Qt picks whichever widget is uppermost at that
        // point. That is what shows whether an overlay really covers the widgets below it.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
        pump();
    }

    ScriptedLoader loader;
    HeldChoice choice;
};

TEST_F(MeetingTemplateDialogsViewTest, TheChooserRetriesAFailedLoadAndListsEachCategorysCards)
{
    // One failure is queued, so the first load fails and the retry gets the catalogue, which makes
    // two calls in all.
    loader.failures = {u"网络不佳"_s};
    const auto ended = showChooser(u"default"_s);
    // Waits for loading to end and not for a catalogue, because this first load never brings one.
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return openChooser() && !openChooser()->loading();
    }));
    MeetingTemplateChooserDialog *chooser = openChooser();
    auto *error = named<NolkText>(chooser, u"meeting-template-chooser-error"_s);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), u"网络不佳"_s);
    EXPECT_EQ(chooser->sidebarCategories().size(), 1) << "only the default without a catalogue";
    clickIn(u"meeting-template-chooser-retry"_s);
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return chooser->catalog().has_value();
    }));
    EXPECT_EQ(loader.calls, 2);
    QStringList ids;
    for (const MeetingTemplateCategory &category : chooser->sidebarCategories())
        ids.append(category.id);
    // The lists are compared in order, so this fixes the position of the entries in the sidebar as
    // well as their presence.
    EXPECT_EQ(ids, (QStringList {u"default"_s, u"recommended"_s, u"__all__"_s, u"project"_s, u"sales"_s, u"hr"_s}));
    EXPECT_TRUE(named<QWidget>(chooser, u"meeting-template-card-default"_s)) << "the default category comes first";
    EXPECT_EQ(chooser->panel()->size(), QSize(800, 560));

    clickIn(u"meeting-template-category-sales"_s);
    EXPECT_EQ(chooser->selectedCategoryId(), u"sales"_s);
    QWidget *card = named<QWidget>(chooser, u"meeting-template-card-202"_s);
    ASSERT_NE(card, nullptr);
    // A widget's height is in whole pixels, so the computed height is rounded up: 104.4 gives a
    // card of 105.
    EXPECT_EQ(card->height(), int(std::ceil(MeetingTemplateChooserDialog::cardHeight(card))));
    EXPECT_NEAR(MeetingTemplateChooserDialog::cardHeight(card), 104.4, 0.01);
    bool emptyDescription = false;
    // The label has no name to look up, so the card's texts are searched for the localised word
    // for empty.
    for (NolkText *text : card->findChildren<NolkText *>())
        emptyDescription |= text->text() == S::current().commonEmpty();
    EXPECT_TRUE(emptyDescription) << "a blank description reads as empty";
    // Card 101 is listed under the recommended category, so its absence shows that selecting sales
    // replaced the cards.
    EXPECT_FALSE(named<QWidget>(chooser, u"meeting-template-card-101"_s));

    QTest::keyClick(topRoute(), Qt::Key_Escape);
    pump();
    ASSERT_TRUE(waitUntil([&] { return ended->has_value(); }));
    EXPECT_TRUE(choice.chosen.isEmpty());
}

TEST_F(MeetingTemplateDialogsViewTest, AMismatchIsConfirmedAndNothingElseReactsWhileAChoiceRuns)
{
    const auto ended = showChooser(u"default"_s);
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return openChooser() && openChooser()->catalog();
    }));
    MeetingTemplateChooserDialog *chooser = openChooser();
    clickIn(u"meeting-template-category-sales"_s);
    clickIn(u"meeting-template-card-201"_s);
    // The confirmation is a second route above the chooser. Both are open now, so the top route's
    // content tells them apart.
    NolkDialogRoute *confirmation = topRoute();
    ASSERT_NE(confirmation->content(), chooser) << "a template outside the recommended ones asks first";
    click(named<QWidget>(confirmation, u"nolk-confirmation-cancel"_s));
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return topRoute() && topRoute()->content() == chooser;
    }));
    EXPECT_TRUE(choice.chosen.isEmpty()) << "a cancelled confirmation changes nothing";

    // Same card again, this time confirmed. The choice then hangs on its latch, which keeps the
    // chooser submitting for the checks that follow.
    clickIn(u"meeting-template-card-201"_s);
    click(named<QWidget>(topRoute(), u"nolk-confirmation-confirm"_s));
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return chooser->submitting();
    }));
    EXPECT_EQ(choice.chosen, QStringList {u"201"_s});
    EXPECT_TRUE(chooser->overlay()->isVisible());
    // While it runs: Escape, the barrier, the close button, the categories and the cards do nothing.
    QTest::keyClick(topRoute(), Qt::Key_Escape);
    clickWindowAt(QPoint(4, 4));
    click(chooser->panel()->closeButton());
    // Presses where the covered tile and card are land on the overlay.
    for (const QString &covered : {u"meeting-template-category-hr"_s, u"meeting-template-card-202"_s}) {
        QWidget *target = named<QWidget>(chooser, covered);
        ASSERT_NE(target, nullptr);
        // The centre is mapped to window coordinates and pressed there. Clicking the widget
        // directly would bypass the overlay and prove nothing about it.
        clickWindowAt(target->mapTo(window.get(), target->rect().center()));
    }
    // Comparing pointers shows that this is the same chooser still open, not one closed and opened
    // again.
    EXPECT_EQ(openChooser(), chooser);
    EXPECT_EQ(chooser->selectedCategoryId(), u"sales"_s);
    EXPECT_EQ(choice.chosen, QStringList {u"201"_s});

    choice.release(u"生成失败"_s);
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return !chooser->submitting();
    }));
    EXPECT_TRUE(toastSays(u"生成失败"_s));
    EXPECT_EQ(openChooser(), chooser) << "a failed choice keeps the chooser open";
    EXPECT_FALSE(chooser->overlay()->isVisible());

    // A recommended template needs no confirmation; its success closes the chooser.
    clickIn(u"meeting-template-category-recommended"_s);
    clickIn(u"meeting-template-card-101"_s);
    // Checked without a wait, since a choice without a confirmation reaches held() during the
    // click. That call also made a new latch, so the release below ends this choice and not the
    // failed one.
    EXPECT_EQ(choice.chosen, (QStringList {u"201"_s, u"101"_s}));
    choice.release(std::nullopt);
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return ended->has_value();
    }));
    EXPECT_FALSE(openChooser());
}

TEST_F(MeetingTemplateDialogsViewTest, ChoosingTheCurrentSelectionOnlyCloses)
{
    // The second value checks that ids are matched by number and not by spelling: a current "12.0"
    // counts as card "12", so clicking that card closes the chooser without calling an action.
    for (const QString &current : {u"default"_s, u"12.0"_s}) {
        const auto ended = showChooser(current);
        ASSERT_TRUE(waitUntil([&] {
            pump();
            return openChooser() && openChooser()->catalog();
        }));
        // The default card is already on show when the chooser opens, while card 12 has to be
        // reached through its category.
        if (current == u"default"_s) {
            clickIn(u"meeting-template-card-default"_s);
        } else {
            clickIn(u"meeting-template-category-project"_s);
            clickIn(u"meeting-template-card-12"_s);
        }
        ASSERT_TRUE(waitUntil([&] {
            pump();
            return ended->has_value();
        })) << current.toStdString();
    }
    EXPECT_TRUE(choice.chosen.isEmpty());
}

// The note editor over a scripted save.
class MeetingTemplateNoteEditorViewTest : public MeetingDetailWindowTest {
protected:
    // Opens the editor and returns its pending result. The outer optional is filled when the
    // dialog's task ends, the inner one is the dialog's own answer, hence the double dereference
    // in the tests: true after a save, including one with nothing to send, and false after a
    // close.
    std::shared_ptr<std::optional<std::optional<bool>>> openEditor(const QString &markdown)
    {
        auto result = startTask(showMeetingTemplateNoteEditorDialog(
            window.get(), markdown,
            [this](QString text) -> QCoro::Task<bool> {
                // The text is recorded before the answer is given, so refused saves count in sent
                // too. With no scripted answer left, a save succeeds.
                sent.append(text);
                co_return answers.isEmpty() ? true : answers.takeFirst();
            },
            u"周会"_s));
        pump();
        return result;
    }
    // Looks at the top route alone, so it is null once the dialog has closed or when another
    // dialog covers it. Tests call it afresh and must not use the result without an open editor.
    static MeetingTemplateNoteEditorDialog *editor()
    {
        NolkDialogRoute *route = topRoute();
        return route ? qobject_cast<MeetingTemplateNoteEditorDialog *>(route->content()) : nullptr;
    }
    void type(const QString &text)
    {
        QWidget *target = editor()->editor()->editor();
        // Puts the caret on the last line first, so typed text lands at the end of the note
        // wherever the caret was before.
        editor()->editor()->focusLastLine();
        QTest::keyClicks(target, text);
        pump();
    }

    QStringList sent;
    QList<bool> answers;
};

TEST_F(MeetingTemplateNoteEditorViewTest, SavingUnchangedTextClosesWithTrueAndSendsNothing)
{
    // Written just as the editor itself writes it, down to the final line break, so that the
    // equality check below can hold.
    const QString markdown = u"# 纪要\n- 负责人：张三\n"_s;
    auto result = openEditor(markdown);
    ASSERT_NE(editor(), nullptr);
    ASSERT_EQ(editor()->_currentMarkdown(), markdown) << "the editor renders the note back as it came";
    EXPECT_EQ(editor()->titleBar()->title()->text(), S::current().meetingMinutesEditNamed(u"周会"_s));
    click(editor()->titleBar()->saveButton());
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_EQ(**result, true);
    EXPECT_TRUE(sent.isEmpty());

    result = openEditor(markdown);
    click(editor()->titleBar()->closeButton());
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_EQ(**result, false) << "closed without a prompt";
}

TEST_F(MeetingTemplateNoteEditorViewTest, ANoteTheEditorWritesBackOtherwiseIsUnchangedUntilItIsEdited)
{
    // The server's text as the editor does not write it: blank lines between
    // blocks, a table's short separator, "*" and "1)" markers, spaces ending
    // an item, no last line break.
    const QString served
        = u"# 纪要\n\n| 项 | 人 |\n|---|---|\n| 灰度 | 李四 |\n\n* 负责人：张三  \n* 记录人：\n\n1) 定稿"_s;
    auto result = openEditor(served);
    ASSERT_NE(editor(), nullptr);
    // The editor's own rendering of the untouched note. It differs from the served text, so it is
    // the value to expect when all edits have been undone.
    const QString written = editor()->_currentMarkdown();
    // If both texts were equal, the rest of the test would pass without touching the case it is
    // about.
    ASSERT_NE(written, served) << "the note must not round-trip";
    pump();
    click(editor()->titleBar()->closeButton());
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); })) << "an untouched note closes without a prompt";
    EXPECT_EQ(**result, false);

    result = openEditor(served);
    click(editor()->titleBar()->saveButton());
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_EQ(**result, true);
    EXPECT_TRUE(sent.isEmpty()) << "nothing to send";

    result = openEditor(served);
    type(u"x"_s);
    click(editor()->titleBar()->closeButton());
    ASSERT_TRUE(editor()->confirmingDiscard()) << "a typed letter is an edit";
    click(named<QWidget>(editor()->discardOverlay(), u"minutes-discard-continue"_s));
    // Undone back to the note as opened, nothing would be lost.
    QTest::keyClick(editor()->editor()->editor(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return editor()->_currentMarkdown() == written;
    }));
    click(editor()->titleBar()->closeButton());
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_EQ(**result, false);
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(MeetingTemplateNoteEditorViewTest, ARefusedSaveKeepsTheEditsAndAChangedCloseAsksFirst)
{
    auto result = openEditor(u"# 纪要"_s);
    ASSERT_NE(editor(), nullptr);
    type(u"more"_s);
    EXPECT_NE(editor()->_currentMarkdown(), u"# 纪要"_s);

    click(editor()->titleBar()->closeButton());
    ASSERT_TRUE(editor()->confirmingDiscard());
    ASSERT_NE(editor()->discardOverlay(), nullptr);
    EXPECT_FALSE(editor()->titleBar()->saveButton()->isInteractive()) << "the title bar is inert under the prompt";
    click(named<QWidget>(editor()->discardOverlay(), u"minutes-discard-continue"_s));
    EXPECT_FALSE(editor()->confirmingDiscard());

    // One refusal is queued: the first save takes it, and the second finds the list empty and
    // succeeds.
    answers = {false};
    const QString edited = editor()->_currentMarkdown();
    click(editor()->titleBar()->saveButton());
    // The count alone is not enough, as the text is recorded while the save is still running. The
    // dialog must also have left its saving state before its contents are checked.
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return sent.size() == 1 && !editor()->saving();
    }));
    EXPECT_EQ(sent, QStringList {edited});
    EXPECT_FALSE(result->has_value()) << "a refused save keeps the dialog open";
    EXPECT_EQ(editor()->_currentMarkdown(), edited);

    click(editor()->titleBar()->saveButton());
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return result->has_value();
    }));
    EXPECT_EQ(**result, true);
    EXPECT_EQ(sent.size(), 2) << "pressing save again resends";
    EXPECT_TRUE(toastSays(S::current().meetingMinutesEditSaved()));

    // A new dialog on the original text, to take the other way out of the prompt. The count of two
    // sent texts must not grow when the edit is discarded.
    result = openEditor(u"# 纪要"_s);
    type(u"again"_s);
    click(editor()->titleBar()->closeButton());
    click(named<QWidget>(editor()->discardOverlay(), u"minutes-discard-confirm"_s));
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_EQ(**result, false);
    EXPECT_EQ(sent.size(), 2);
}

TEST_F(MeetingTemplateNoteEditorViewTest, CtrlFFindsInTheNoteAndOneUndoRevertsAReplaceAll)
{
    // The two words differ in case on purpose. Searching for "cat" has to find both, and undo has
    // to bring back the capital letter.
    auto result = openEditor(u"# 纪要\n- Cat and cat\n"_s);
    ASSERT_NE(editor(), nullptr);
    QTest::keyClick(editor()->editor()->editor(), Qt::Key_F, Qt::ControlModifier);
    MeetingMinutesFindController *find = editor()->findScope()->controller();
    ASSERT_TRUE(find->isOpen());
    MeetingMinutesFindBar *bar = editor()->findScope()->bar();
    ASSERT_TRUE(waitUntil([&] { return bar->queryField()->lineEdit()->hasFocus(); }));
    QTest::keyClicks(bar->queryField()->lineEdit(), u"cat"_s);
    QTest::keyClicks(bar->replacementField()->lineEdit(), u"dog"_s);
    ASSERT_TRUE(waitUntil([&] { return find->matches().size() == 2; }));
    click(bar->replaceAllButton());
    // No matches remain because "dog" does not contain the query. Waiting for the replacement to
    // end as well keeps the text from being read halfway.
    ASSERT_TRUE(waitUntil([&] { return !find->isReplacing() && find->matches().isEmpty(); }));
    EXPECT_EQ(editor()->_currentMarkdown(), u"# 纪要\n- dog and dog\n"_s);
    // A single call has to restore both words; if each replacement were its own step, one "dog"
    // would remain.
    editor()->mergedUndo()->undo();
    pump();
    EXPECT_EQ(editor()->_currentMarkdown(), u"# 纪要\n- Cat and cat\n"_s) << "one undo step";
    QTest::keyClick(bar->queryField()->lineEdit(), Qt::Key_Escape);
    EXPECT_FALSE(find->isOpen());
}

TEST_F(MeetingTemplateNoteEditorViewTest, TheNoteHasTheKeyboardWhenShownAndEscapeClosesFindWithItBackThenTheNote)
{
    auto result = openEditor(u"# 纪要\n- Cat\n"_s);
    ASSERT_NE(editor(), nullptr);
    QWidget *text = editor()->editor()->editor();
    // No click: the keys go to the window, which hands them to its focus.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == text; }));
    EXPECT_TRUE(editor()->editorState()->selection().has_value()) << "the caret is in the note";
    // Sent to the window and not to the editor, so the shortcut works only if the keyboard focus
    // is really in the note.
    QTest::keyClick(window->windowHandle(), Qt::Key_F, Qt::ControlModifier);
    MeetingMinutesFindController *find = editor()->findScope()->controller();
    ASSERT_TRUE(find->isOpen());
    QLineEdit *query = editor()->findScope()->bar()->queryField()->lineEdit();
    ASSERT_TRUE(waitUntil([&] { return query->hasFocus(); }));
    QTest::keyClick(query, Qt::Key_Escape);
    pump();
    EXPECT_FALSE(find->isOpen());
    EXPECT_EQ(QApplication::focusWidget(), text) << "back to where find was opened from";
    EXPECT_FALSE(result->has_value()) << "the Escape did not reach the dialog";
    // Closed, Escape is the dialog's own again.
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_EQ(**result, false);
}

// The detail page of a meeting with the template routes: choose, see the note, edit it.
class MeetingDetailTemplateViewTest : public MeetingDetailWindowTest { };

TEST_F(MeetingDetailTemplateViewTest, AChosenTemplatesNoteShowsAndItsEditIsSaved)
{
    makeContainer();
    // The fake template service joins the same gateway and meetings that the page will use, so it
    // is installed before the page is built and starts loading.
    const auto templates = FakeMeetingTemplateService::install(gateway, meetings, fakeDemoMeetingTemplateCatalog());
    templates->setReads(0, 1);
    meetings->setItems({QJsonDocument::fromJson(R"({"meetingId": "m-1", "title": "周会", "status": "Completed",
        "summaryStatus": 1, "segments": [{"segmentId": "s-1", "text": "大家好"}], "summary": "概况"})")
                            .object()});
    signIn();
    MeetingDetailPage::Params params;
    params.container = container.get();
    params.authService = auth;
    params.meetingId = u"m-1"_s;
    page = new MeetingDetailPage(std::move(params));
    // Adding the page to the window's layout makes it a child of the window, which then owns it.
    window->layout()->addWidget(page);
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return page->bodyKind() == u"detail"_s;
    }));
    // Started in the background and not awaited, because the test itself has to work the chooser
    // that this opens.
    spawn(u"test", u"chooser"_s, page->state()->_openTemplateChooser());
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return openChooser() && openChooser()->catalog();
    }));
    click(named<QWidget>(openChooser(), u"meeting-template-category-recommended"_s));
    click(named<QWidget>(openChooser(), u"meeting-template-card-101"_s));
    // Two results of the choice are awaited together: the chooser has closed and the page has
    // moved to the minutes tab.
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return !openChooser() && page->shownTab() == MeetingDetailTab::minutes;
    }));
    EXPECT_TRUE(named<QWidget>(page, u"meeting-template-note-900-processing"_s));

    // Note 900 was shown as processing. This forced reload fetches the detail again, after which
    // the note offers its edit button.
    ASSERT_TRUE(waitFor(page->state()->_loadDetail(true)));
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return named<QWidget>(page, u"meeting-template-note-edit-900"_s);
    }));
    click(named<QWidget>(page, u"meeting-template-note-edit-900"_s));
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return topRoute() && qobject_cast<MeetingTemplateNoteEditorDialog *>(topRoute()->content());
    }));
    auto *noteEditor = qobject_cast<MeetingTemplateNoteEditorDialog *>(topRoute()->content());
    QWidget *target = noteEditor->editor()->editor();
    target->setFocus();
    noteEditor->editor()->focusLastLine();
    QTest::keyClicks(target, u"addendum"_s);
    pump();
    click(noteEditor->titleBar()->saveButton());
    // The editor closes after a successful save, so an empty route stack marks the end of the
    // save.
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return !topRoute();
    }));
    const QList<RecordedRequest> edits = gateway.requestsTo(FakeMeetingTemplateService::kEditPath.toString());
    // Exactly one request: the save must neither be skipped nor sent twice.
    ASSERT_EQ(edits.size(), 1);
    EXPECT_TRUE(edits.constFirst().json().object().value(u"markdownContent"_s).toString().contains(u"addendum"_s));
    // The sent text is trimmed before the comparison because the editor can end it with a line
    // break that the reloaded note does not carry.
    EXPECT_EQ(page->state()->detail()->activeTemplateNote()->markdownContent,
              edits.constFirst().json().object().value(u"markdownContent"_s).toString().trimmed())
        << "the detail reloaded with the saved note";
}

} // namespace
} // namespace nolk::test
