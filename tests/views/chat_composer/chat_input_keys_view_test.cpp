/*
 * Drives the chat composer with the key, mouse, input-method and menu events a user would cause,
 * and checks what it sends, shows and focuses. Each test calls mount() before it uses `input`,
 * then acts through the fixture's helpers or QTest and reads the outcome from `sent`, which
 * collects outgoing messages with their options, or from the composer itself. `controller` plays
 * the code outside the composer that loads a message for editing. Results that come through the
 * event loop, such as focus, pastes and popups, are waited for with waitUntil().
 */
#include "app/generated/l10n/l10n.h"
#include "app/widgets/base/nolk_button.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/views/chat_composer/chat_composer_test_support.h"

#include <QtCore/QMimeData>
#include <QtGui/QAccessible>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethodEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// Adds only ways of sending input to the field; `input`, `controller`, `window`, `sent` and
// mount() are inherited. The helpers read `input` when they are called, so they need a mounted
// composer that has not been deleted.
class ChatInputKeysTest : public ChatComposerViewTest {
protected:
    // The keys go to the field itself, whichever widget has the focus, so a test can type without
    // calling focusField() first.
    void type(const QString &text) { QTest::keyClicks(input->textField(), text); }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(input->textField(), k, modifiers); }
    void compose(const QString &preedit)
    {
        // The event carries preedit text and no commit string, so the text shows as being composed
        // but is not part of the document yet.
        QInputMethodEvent event(preedit, {});
        QApplication::sendEvent(input->textField(), &event);
    }
    void commit(const QString &text)
    {
        // A default event has an empty preedit, so sending it with a commit string ends the
        // composition and inserts the text in one step.
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(input->textField(), &event);
    }
    // The text field takes the keyboard focus.
    void focusField()
    {
        input->textField()->setFocus(Qt::OtherFocusReason);
        // Focus may arrive only once the window is active, hence the wait. A failed ASSERT leaves
        // this helper only; the calling test runs on with the failure recorded.
        ASSERT_TRUE(waitUntil([&] { return input->textField()->hasFocus(); }));
    }
};

TEST_F(ChatInputKeysTest, EnterSendsTheTrimmedTextButNotWhileAnInputMethodComposes)
{
    mount();
    focusField();
    type(u"  hello "_s);
    compose(u"ni"_s);
    key(Qt::Key_Return);
    EXPECT_TRUE(sent.isEmpty()) << "the input method keeps Enter while it composes";
    commit(u"你"_s);
    // The commit has emptied the preedit, so this Return belongs to the composer again.
    key(Qt::Key_Return);
    ASSERT_EQ(sent.size(), 1);
    // The field held two blanks, "hello", a blank and the committed character. Trimming removes
    // the leading pair and keeps the blank in the middle.
    EXPECT_EQ(sent[0].text, u"hello 你"_s);
    EXPECT_FALSE(sent[0].options.deepThinking);
    EXPECT_FALSE(sent[0].options.webSearch);
    EXPECT_TRUE(sent[0].options.attachments.isEmpty());
    EXPECT_FALSE(sent[0].options.originalMessageId.has_value());
    EXPECT_EQ(input->text(), QString());
    EXPECT_TRUE(input->textField()->hasFocus());
    // Keypad Enter is Enter.
    type(u"again"_s);
    // Key_Enter is another key code than Key_Return and arrives with a modifier, so a handler that
    // takes only Return, or only unmodified keys, fails here.
    QTest::keyClick(input->textField(), Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].text, u"again"_s);
}

TEST_F(ChatInputKeysTest, TheFieldShowsItsLineUnderTheApplicationsStyleSheet)
{
    // The running program styles every text edit with a frame and padding.
    NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic)->applyToApplication();
    mount();
    type(u"Write a small function"_s);
    settle();
    QPlainTextEdit *field = input->textField();
    // The height is taken from the field's own font after styling, so the check holds for whatever
    // font size the style sheet sets.
    const int line = QFontMetrics(field->font()).height();
    EXPECT_GE(field->viewport()->height(), line) << "the field's text has room for its line";
    EXPECT_EQ(field->frameWidth(), 0);
    // The style sheet belongs to the whole application and would restyle the composers of later
    // tests in this process. The two checks above are EXPECTs, so a failure in them does not skip
    // this reset.
    qApp->setStyleSheet(QString());
}

TEST_F(ChatInputKeysTest, ShiftEnterBreaksTheLineAtTheCaretReplacingTheSelection)
{
    mount();
    focusField();
    type(u"abcdef"_s);
    QTextCursor cursor = input->textField()->textCursor();
    // The anchor at 2 and the caret at 4 select "cd". The line break replaces those two
    // characters, which gives "ab", a break and "ef", with the caret behind the break at 3.
    cursor.setPosition(2);
    cursor.setPosition(4, QTextCursor::KeepAnchor);
    input->textField()->setTextCursor(cursor);
    key(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(input->text(), u"ab\nef"_s);
    EXPECT_EQ(input->textField()->textCursor().position(), 3);
    EXPECT_TRUE(sent.isEmpty());
    // Only the press counts: a held Enter repeats into the field, not into sends.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, u"\r"_s, true);
    // The last constructor argument marks the press as an auto-repeat. The event is built by hand
    // because QTest::keyClick has no parameter for that.
    QApplication::sendEvent(input->textField(), &repeat);
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(ChatInputKeysTest, NothingIsSentFromBlanksOrWhileAReplyIsGenerated)
{
    mount();
    focusField();
    type(u"   "_s);
    key(Qt::Key_Return);
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(input->text(), u"   "_s) << "Enter inserts nothing either";
    EXPECT_FALSE(input->sendButton()->isVisible()) << "blanks are no text";

    // Setting the text from code must update the buttons just as typing does: the send button,
    // hidden for the blanks, is visible at once.
    input->textField()->setPlainText(u"question"_s);
    EXPECT_TRUE(input->sendButton()->isVisible());
    int stops = 0;
    input->setOnStop([&] { ++stops; });
    input->setGenerating(true);
    // Enter is refused while a reply is generated, and the text stays in the field. The click on
    // the send button at the end relies on that, as it still sends "question".
    key(Qt::Key_Return);
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_FALSE(input->sendButton()->isVisible());
    ASSERT_TRUE(input->stopButton()->isVisible());
    EXPECT_TRUE(input->stopButton()->isEnabledButton());
    EXPECT_EQ(input->stopButton()->fill(), colors().actionAccent);
    QTest::mouseClick(input->stopButton(), Qt::LeftButton);
    EXPECT_EQ(stops, 1);
    // Without a stop action the stop button is disabled, at full opacity.
    input->setOnStop(nullptr);
    // The composer is still generating, so the stop button stays in place and only its state
    // changes. The click below must not reach the removed action, so the count stays at 1.
    EXPECT_FALSE(input->stopButton()->isEnabledButton());
    EXPECT_EQ(input->stopButton()->fill(), colors().backgroundSubtle);
    EXPECT_EQ(input->stopButton()->currentOpacity(), 1.0);
    QTest::mouseClick(input->stopButton(), Qt::LeftButton);
    EXPECT_EQ(stops, 1);

    input->setGenerating(false);
    ASSERT_TRUE(input->sendButton()->isVisible());
    QTest::mouseClick(input->sendButton(), Qt::LeftButton);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].text, u"question"_s);
}

TEST_F(ChatInputKeysTest, AnEditedMessageGoesOutOnceWithItsIdAndEditModeEnds)
{
    mount();
    // This is how a sent message comes back for editing: attachments first, then the message's id
    // and its text.
    controller->setEditContent({}, u"m-42"_s, u"old question"_s);
    EXPECT_EQ(input->editingMessageId(), std::optional<QString>(u"m-42"_s));
    EXPECT_TRUE(input->editTipRow()->isVisible());
    EXPECT_EQ(input->text(), u"old question"_s);
    // "old question" has 12 characters, so 12 is the end of the text and the typed "?" lands
    // behind it.
    EXPECT_EQ(input->textField()->textCursor().position(), 12);
    type(u"?"_s);
    key(Qt::Key_Return);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].text, u"old question?"_s);
    EXPECT_EQ(sent[0].options.originalMessageId, std::optional<QString>(u"m-42"_s));
    // The id is dropped with the send that carried it. If it stayed, "next" would go out as a
    // second edit of m-42 instead of a new message.
    EXPECT_FALSE(input->editingMessageId());
    EXPECT_FALSE(input->editTipRow()->isVisible());
    type(u"next"_s);
    key(Qt::Key_Return);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_FALSE(sent[1].options.originalMessageId.has_value());
}

TEST_F(ChatInputKeysTest, EmptyingTheFieldLeavesEditModeOnlyWithoutAttachments)
{
    mount();
    controller->setEditContent({}, u"m-1"_s, u"ab"_s);
    focusField();
    key(Qt::Key_Backspace);
    // One of the two characters is left, so the edit goes on; the second Backspace empties the
    // field.
    EXPECT_TRUE(input->editingMessageId());
    key(Qt::Key_Backspace);
    EXPECT_FALSE(input->editingMessageId()) << "an emptied field leaves edit mode at once";

    Attachment uploaded;
    uploaded.name = u"a.png"_s;
    uploaded.type = AttachmentType::image;
    uploaded.status = UploadStatus::success;
    uploaded.url = u"https://cdn.example.com/a.png"_s;
    controller->setEditContent({uploaded}, u"m-2"_s, u"x"_s);
    ASSERT_EQ(input->attachments().size(), 1);
    key(Qt::Key_Backspace);
    // The field is empty again, but the uploaded picture still belongs to the edit, so the message
    // keeps its id.
    EXPECT_EQ(input->editingMessageId(), std::optional<QString>(u"m-2"_s));
    // The banner's close button leaves edit mode with nothing kept.
    auto *close = input->findChild<ChatComposerCircleButton *>(u"chat-input-edit-close"_s);
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->semanticLabel(), S::current().chatExitEdit());
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(input->editingMessageId());
    EXPECT_TRUE(input->attachments().isEmpty());
    EXPECT_EQ(input->text(), QString());
}

TEST_F(ChatInputKeysTest, AReplacedControllerNoLongerReachesTheComposer)
{
    mount();
    // Keeps the first controller at hand after the swap, so that the test can call it once it is
    // detached.
    const auto old = controller;
    auto fresh = std::make_shared<ChatInputController>();
    input->setController(fresh);
    EXPECT_EQ(old->attached(), nullptr);
    EXPECT_EQ(fresh->attached(), input);
    // The old controller has no composer attached any more, so the text it loads must not show up
    // in the field.
    old->setEditContent({}, u"old"_s, u"from the old one"_s);
    EXPECT_EQ(input->text(), QString());
    fresh->keepUnsentText(u"dictated"_s);
    EXPECT_EQ(input->text(), u"dictated"_s);
    // A child deleted directly also leaves its parent, so the window does not delete it again. The
    // pointer is cleared because the fixture still holds it.
    delete input;
    input = nullptr;
    EXPECT_EQ(fresh->attached(), nullptr);
    // There is no composer left to look at; the check is that the call returns without touching
    // the deleted one.
    fresh->setEditContent({}, u"gone"_s, u"nothing happens"_s);
}

TEST_F(ChatInputKeysTest, PageWidePastePutsTextIntoTheComposerAndUndoTakesItBack)
{
    mount();
    auto *button = new QPushButton(u"elsewhere"_s);
    // Adding the button to the layout makes it a child of the window, which then owns it.
    window->layout()->addWidget(button);
    settle();
    input->textField()->setPlainText(u"before "_s);
    // setPlainText() leaves the caret at the start; without this move the paste would land in
    // front of "before ".
    input->textField()->moveCursor(QTextCursor::End);
    button->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return button->hasFocus(); }));
    QGuiApplication::clipboard()->setText(u"pasted"_s);
    // A push button has no paste of its own, so the key can only take effect if the composer picks
    // it up from elsewhere on the page.
    QTest::keyClick(button, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return input->text() == u"before pasted"_s; }));
    EXPECT_TRUE(input->textField()->hasFocus());
    // The text can be in place before the paste counts as finished, so undo waits for both.
    ASSERT_TRUE(waitUntil([&] { return !input->isPasting(); }));
    key(Qt::Key_Z, Qt::ControlModifier);
    // setPlainText() resets the undo history, so the paste is the one step to take back and
    // "before " stays.
    EXPECT_EQ(input->text(), u"before "_s);
}

TEST_F(ChatInputKeysTest, PasteIntoAnotherTextFieldIsLeftToThatField)
{
    mount();
    auto *other = new QLineEdit;
    window->layout()->addWidget(other);
    settle();
    other->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return other->hasFocus(); }));
    QGuiApplication::clipboard()->setText(u"for the other"_s);
    QTest::keyClick(other, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(other->text(), u"for the other"_s);
    // Lets a paste that was queued for the composer by mistake run before the field is checked;
    // otherwise the check could pass too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(input->text(), QString());
}

TEST_F(ChatInputKeysTest, TheFieldsPasteKeyPastesTextWhenTheClipboardHoldsNoPicture)
{
    mount();
    focusField();
    QGuiApplication::clipboard()->setText(u"plain"_s);
    key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return input->text() == u"plain"_s; }));
    ASSERT_TRUE(waitUntil([&] { return !input->isPasting(); }));
    // The field's own history undoes its own paste.
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(input->text(), QString());
}

TEST_F(ChatInputKeysTest, TheContextMenuEndsWithTheComposersPasteEvenWithAnEmptyClipboard)
{
    mount();
    QGuiApplication::clipboard()->clear();
    focusField();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(4, 4),
                            input->textField()->viewport()->mapToGlobal(QPoint(4, 4)));
    // A text edit receives its mouse and menu events through its viewport, so the event goes there
    // and not to the field.
    QApplication::sendEvent(input->textField()->viewport(), &event);
    QMenu *menu = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        return menu != nullptr;
    }));
    const QList<QAction *> actions = menu->actions();
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_EQ(actions.last()->objectName(), u"chat-input-paste"_s);
    // Qt's standard paste action is disabled when there is nothing to paste. This one stays
    // enabled, since the clipboard may be filled while the menu is open.
    EXPECT_TRUE(actions.last()->isEnabled());
    int pastes = 0;
    for (QAction *action : actions)
        pastes += action->objectName().contains(u"paste"_s) ? 1 : 0;
    // The composer's action already counts as one. Qt's own is named edit-paste, so it would make
    // two if it were left in the menu.
    EXPECT_EQ(pastes, 1);
    // The clipboard is filled only now, with the menu already open, so the action has to read it
    // when triggered.
    QGuiApplication::clipboard()->setText(u"from the menu"_s);
    actions.last()->trigger();
    ASSERT_TRUE(waitUntil([&] { return input->text() == u"from the menu"_s; }));
}

TEST_F(ChatInputKeysTest, ControlsAreNamedAndReachedByTheKeyboard)
{
    mount();
    const S s = S::current();
    EXPECT_EQ(input->micButton()->semanticLabel(), s.chatTapOrHoldMic());
    // The field is named by its hint, which it no longer shows once it holds text.
    QAccessibleInterface *field = QAccessible::queryAccessibleInterface(input->textField());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->role(), QAccessible::EditableText);
    EXPECT_EQ(field->text(QAccessible::Name), input->textField()->placeholderText());
    EXPECT_FALSE(field->text(QAccessible::Name).isEmpty());
    // With text in the field the send button appears, and its names can be checked; the switch to
    // generating then brings up the stop button.
    input->textField()->setPlainText(u"x"_s);
    EXPECT_EQ(input->sendButton()->semanticLabel(), s.chatSendMessage());
    EXPECT_EQ(input->sendButton()->toolTip(), s.chatSendMessage());
    input->setGenerating(true);
    EXPECT_EQ(input->stopButton()->semanticLabel(), s.chatStopGeneration());
    input->setGenerating(false);
    // Space presses the focused send button.
    input->sendButton()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return input->sendButton()->hasFocus(); }));
    QTest::keyClick(input->sendButton(), Qt::Key_Space);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(input->textField()->placeholderText(), u"Ask anytime"_s);
}

TEST_F(ChatInputKeysTest, ASendOrStopButtonThatGivesWayWithTheKeyboardHandsItToTheField)
{
    // A control after the composer, where Qt would send the keyboard otherwise.
    auto *after = new QPushButton(u"After"_s, window.get());
    after->show();
    mount();
    // An empty action is enough to enable the stop button, which has to take the focus in the
    // second case.
    input->setOnStop([] {});
    input->textField()->setPlainText(u"question"_s);
    struct Case {
        const char *name;
        bool generatingBefore;
        bool stopFocused;
    };
    // Each case focuses the button that belongs to `generatingBefore` and then flips the state,
    // which hides it: false to true hides the send button, true to false the stop button.
    for (const Case &c : {Case {"the send button, as a reply starts", false, false},
                          Case {"the stop button, as the reply ends", true, true}}) {
        input->setGenerating(c.generatingBefore);
        QWidget *button = c.stopFocused ? static_cast<QWidget *>(input->stopButton()) : input->sendButton();
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return button->hasFocus(); })) << c.name;
        input->setGenerating(!c.generatingBefore);
        EXPECT_FALSE(button->isVisible()) << c.name;
        // There is no wait here: the focus must already have moved when setGenerating() returns,
        // before Qt can pass it to the next control.
        EXPECT_TRUE(input->textField()->hasFocus()) << c.name;
    }
}

TEST_F(ChatInputKeysTest, CircleButtonsDimOnHoverAndPressAndLeavingClearsThePress)
{
    mount();
    input->textField()->setPlainText(u"x"_s);
    ChatComposerCircleButton *send = input->sendButton();
    EXPECT_EQ(send->fill(), colors().actionAccent);
    // The hover is simulated by sending the enter event directly, so the test does not depend on
    // where the real pointer is.
    QEnterEvent enter(QPointF(4, 4), send->mapToGlobal(QPointF(4, 4)), send->mapToGlobal(QPointF(4, 4)));
    QApplication::sendEvent(send, &enter);
    EXPECT_DOUBLE_EQ(send->currentOpacity(), 0.88);
    QTest::mousePress(send, Qt::LeftButton, {}, send->rect().center());
    // The pointer is still over the button, so the press value 0.78 takes precedence over the
    // hover value 0.88.
    EXPECT_DOUBLE_EQ(send->currentOpacity(), 0.78);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(send, &leave);
    EXPECT_FALSE(send->pressed());
    // No release was sent. Leaving alone drops both the press and the hover, so the target is full
    // opacity again.
    EXPECT_DOUBLE_EQ(send->currentOpacity(), 1.0);
}

TEST_F(ChatInputKeysTest, TheCircleButtonsFadeTheirOpacityAndFillOnTheClock)
{
    // Set up before mount(), so the composer lives on the fake clock from its start and fades move
    // only on advance().
    ScopedFakeClock clock;
    mount();
    input->textField()->setPlainText(u"question"_s);
    int stops = 0;
    input->setOnStop([&] { ++stops; });
    input->setGenerating(true);
    ChatComposerCircleButton *stop = input->stopButton();
    ASSERT_TRUE(stop->isVisible());
    // Lets the fade from the button's appearance finish, so that the press below starts from a
    // known fill and full opacity.
    clock->advance(ChatComposerCircleButton::kFadeDuration);
    EXPECT_EQ(stop->shownFill(), colors().actionAccent);
    EXPECT_DOUBLE_EQ(stop->shownOpacity(), 1.0);

    QTest::mousePress(stop, Qt::LeftButton);
    // currentOpacity() is the value the button is heading for and changes at once; shownOpacity()
    // is what is painted and follows with the clock.
    EXPECT_DOUBLE_EQ(stop->currentOpacity(), 0.78);
    EXPECT_DOUBLE_EQ(stop->shownOpacity(), 1.0) << "no jump on the press";
    clock->advance(90ms);
    // The way from 1.0 to 0.78 is 0.22, so half of it gives 1.0 - 0.11 = 0.89.
    EXPECT_NEAR(stop->shownOpacity(), 0.89, 1e-9) << "halfway";
    clock->advance(90ms);
    EXPECT_DOUBLE_EQ(stop->shownOpacity(), 0.78);
    QTest::mouseRelease(stop, Qt::LeftButton);
    EXPECT_EQ(stops, 1);

    // Disabled: the fill and full opacity fade in from where they are.
    clock->advance(40ms);
    // At this point the fade back from the release is only 40 ms old, so the button is still below
    // full opacity when its fill target changes too.
    input->setOnStop(nullptr);
    EXPECT_EQ(stop->fill(), colors().backgroundSubtle);
    EXPECT_NE(stop->shownFill(), colors().backgroundSubtle);
    EXPECT_LT(stop->shownOpacity(), 1.0);
    clock->advance(ChatComposerCircleButton::kFadeDuration);
    EXPECT_EQ(stop->shownFill(), colors().backgroundSubtle);
    EXPECT_DOUBLE_EQ(stop->shownOpacity(), 1.0);
}

} // namespace
} // namespace nolk::test
