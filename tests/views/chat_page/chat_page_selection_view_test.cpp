/*
 * Selects text in a mounted chat page with synthetic mouse and key events, then checks the
 * selection, the clipboard and what ends or preserves a selection. The fixture's open() must run
 * before any row is looked up: it mounts the page, loads a conversation and fills the list and
 * area pointers that the tests share. A test then finds a row by message id, takes its first text
 * and drags or types on it. Ids such as one-q0 and one-a0 name the question and the reply of turn
 * 0, so the expected text follows from the ids.
 */
#include "app/widgets/business/composer/chat_input.h"
#include "runtime/ui/selection_area.h"
#include "tests/support/coro_wait.h"
#include "tests/views/chat_page/chat_page_view_test_support.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

class ChatPageSelectionTest : public ChatPageViewTest {
protected:
    // The rows argument counts the messages loaded at first, not the conversation's length: twenty
    // turns hold 40 messages yet open with 20 rows. Above 6 rows the last wait passes after one
    // pump, so row() may still return null for a message away from the view. A failed ASSERT here
    // leaves this helper, not the calling test.
    void open(const QString &id, int rows)
    {
        mountPage();
        controller->selectConversation(id);
        ASSERT_TRUE(waitForMessages(rows));
        list = chatPage->messageList();
        area = chatPage->selectionArea();
        ASSERT_NE(area, nullptr);
        // A short conversation is built whole after the first frame.
        ASSERT_TRUE(waitUntil([&] {
            pump();
            return rows > 6 || int(list->builtItems().size()) == rows;
        }));
    }
    ChatMessageItem *row(const QString &messageId) const { return list->itemFor(messageId); }
    // Gives null for a row that is not built or has no text, so that a test can assert on the
    // result.
    static SelectableText *textOf(ChatMessageItem *item)
    {
        const QList<SelectableText *> texts = item ? item->findChildren<SelectableText *>() : QList<SelectableText *>();
        return texts.isEmpty() ? nullptr : texts.first();
    }
    // Delivers straight to the given widget, without hit testing or a mouse grab, so the caller
    // decides who receives each step. The buttons are those held after the event, hence NoButton
    // on a release.
    static void send(QWidget *to, QEvent::Type type, const QPointF &at, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, to->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(to, &event);
    }
    // A drag with the mouse from the start of one text to the end of another.
    void drag(SelectableText *from, SelectableText *to)
    {
        const QPointF start = from->rectAt(0).center();
        // Positions lie between characters: for "Answer 1" this is rectAt(8), past the last one.
        const QPointF end = to->rectAt(to->length()).center();
        send(from, QEvent::MouseButtonPress, start, Qt::LeftButton);
        send(to, QEvent::MouseMove, end, Qt::LeftButton);
        send(to, QEvent::MouseButtonRelease, end, Qt::NoButton);
        pump();
    }
    QString copied()
    {
        // Clearing first makes a copy that did not happen read as empty instead of as the previous
        // copy's text.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
        return QGuiApplication::clipboard()->text();
    }

    // Both point into the mounted page and are null until open() has run.
    ChatMessageList *list = nullptr;
    SelectionArea *area = nullptr;
};

TEST_F(ChatPageSelectionTest, ADragAcrossMessagesCopiesEachOnItsOwnLineAndTheControllerClearsIt)
{
    open(u"c-1"_s, 6);
    SelectableText *first = textOf(row(u"one-q0"_s));
    SelectableText *last = textOf(row(u"one-a1"_s));
    ASSERT_NE(first, nullptr) << "a question's text is selectable";
    ASSERT_NE(last, nullptr) << "a reply's text is selectable";

    drag(first, last);
    EXPECT_TRUE(area->hasSelection());
    EXPECT_TRUE(area->hasFocus()) << "the copy key reaches the selection";
    // The last message is selected through its end: the next line would start after it.
    EXPECT_EQ(copied(), u"Question 0\nAnswer 0\nQuestion 1\nAnswer 1\n"_s);
    EXPECT_FALSE(textOf(row(u"one-q2"_s))->hasSelection());

    // A whole message copies with the break that ends it.
    drag(first, first);
    EXPECT_EQ(copied(), u"Question 0\n"_s);

    controller->clearTextSelection();
    EXPECT_FALSE(area->hasSelection());
    // A press anywhere in the composer ends it too.
    drag(first, last);
    // A QPlainTextEdit gets its mouse events through its viewport, so the click has to go there.
    QTest::mouseClick(chatPage->composerDock()->input()->textField()->viewport(), Qt::LeftButton);
    EXPECT_FALSE(area->hasSelection());
    drag(first, last);
    controller->selectConversation(u"c-2"_s);
    ASSERT_TRUE(waitForMessages(4));
    EXPECT_FALSE(area->hasSelection()) << "another conversation starts without one";
}

TEST_F(ChatPageSelectionTest, ARightClickOnTheTextOpensNoMenu)
{
    open(u"c-1"_s, 6);
    // A window that would show a menu for whatever passes a right click up to it.
    window->setContextMenuPolicy(Qt::CustomContextMenu);
    // An ignored context menu event climbs from child to parent, and the policy above turns one
    // that arrives at the window into this signal. A count of 0 means that something below the
    // window accepted it.
    QSignalSpy menus(window.get(), &QWidget::customContextMenuRequested);
    SelectableText *text = textOf(row(u"one-a0"_s));
    ASSERT_NE(text, nullptr);
    const QPoint at = text->rectAt(1).center().toPoint();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, text->mapToGlobal(at));
    QApplication::sendEvent(text, &event);
    pump();
    EXPECT_EQ(menus.count(), 0);
}

TEST_F(ChatPageSelectionTest, TheKeyboardSelectsFromTheFocusedMessageWithoutScrollingTheList)
{
    addConversation(u"keys"_s, 20);
    open(u"keys"_s, 20);
    ChatMessageItem *item = row(u"keys-q18"_s);
    ASSERT_NE(item, nullptr);
    item->setFocus(Qt::TabFocusReason);
    pump();
    // Offsets grow from 0 at the newest message towards the oldest. Without room left to scroll
    // up, an unchanged offset after the keys would prove nothing.
    const qreal before = list->offset();
    ASSERT_LT(before, list->maxOffset()) << "the list could scroll up";
    // Up, with Shift, selects back from the message's end through the turn above it.
    QTest::keyClick(item, Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(item, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(list->offset(), before);
    EXPECT_TRUE(item->hasFocus()) << "the message keeps the keyboard";
    const QString upwards = area->selectedText();
    EXPECT_TRUE(upwards.endsWith(u"Answer 17\nQuestion 18\n"_s)) << upwards.toStdString();
    // The focus is on the message, not on the selection area, so this also checks that a message
    // passes the copy key on.
    EXPECT_EQ(copied(), upwards);

    QTest::keyClick(item, Qt::Key_Escape);
    EXPECT_FALSE(area->hasSelection());
    QTest::keyClick(item, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(area->selectedText(), u"Question 18\n"_s) << "a fresh selection starts in the focused message";
    // From a message's button, the selection starts in that message's text.
    QWidget *button = nullptr;
    for (QWidget *control : row(u"keys-a17"_s)->findChildren<QWidget *>())
        if (control->focusPolicy() & Qt::TabFocus && !button)
            button = control;
    ASSERT_NE(button, nullptr);
    button->setFocus(Qt::TabFocusReason);
    pump();
    // Read again after the focus moved, so that a scroll caused by focusing the button does not
    // count against the keys.
    const qreal atButton = list->offset();
    QTest::keyClick(button, Qt::Key_Escape);
    QTest::keyClick(button, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(area->selectedText(), u"Answer 17\n"_s);
    QTest::keyClick(item, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(area->selectedText().endsWith(u"Question 19\nAnswer 19\n"_s));
    EXPECT_EQ(list->offset(), atButton);
}

TEST_F(ChatPageSelectionTest, ASelectionKeepsItsTextThroughANewTurnAndItsStream)
{
    open(u"c-1"_s, 6);
    drag(textOf(row(u"one-q0"_s)), textOf(row(u"one-a0"_s)));
    const QString selected = area->selectedText();
    ASSERT_EQ(selected, u"Question 0\nAnswer 0\n"_s);

    chatPage->composerDock()->input()->textField()->setPlainText(u"One more"_s);
    chatPage->composerDock()->input()->send();
    // Six messages plus the new question and its reply make 8. Waiting for idle as well extends
    // the check past the end of the stream.
    ASSERT_TRUE(waitForMessages(8));
    ASSERT_TRUE(waitUntilPageIdle());
    pump();
    EXPECT_EQ(area->selectedText(), selected) << "the other rows take their new inputs, not new texts";
}

TEST_F(ChatPageSelectionTest, TheRowsASelectionReachesStayBuiltAsTheListScrollsAwayAndGoOnceItEnds)
{
    addConversation(u"long"_s, 200);
    open(u"long"_s, 20);
    // Page back until the newest rows lie far from the oldest end.
    ASSERT_TRUE(loadOlderUntil(120));
    // Offset 0 is the newest end, so this brings the last reply back into view and its row gets
    // built.
    list->jumpTo(0);
    pump();
    const QString newest = u"long-a199"_s;
    // Only the reply's start: its end, not the whole row, holds the selection's end.
    SelectableText *reply = textOf(row(newest));
    ASSERT_NE(reply, nullptr);
    send(reply, QEvent::MouseButtonPress, reply->rectAt(0).center(), Qt::LeftButton);
    send(reply, QEvent::MouseMove, reply->rectAt(3).center(), Qt::LeftButton);
    send(reply, QEvent::MouseButtonRelease, reply->rectAt(3).center(), Qt::NoButton);
    // Part of a message carries no line break, unlike a whole one.
    ASSERT_EQ(area->selectedText(), u"Ans"_s);

    list->jumpTo(list->maxOffset());
    // Every other row of the newest end goes, in idle turns, oldest first.
    const auto newestEndBuilt = [&] {
        int built = 0;
        for (int i = 190; i < 200; ++i)
            built += (row(u"long-q"_s + QString::number(i)) != nullptr)
                + (row(u"long-a"_s + QString::number(i)) != nullptr);
        return built;
    };
    // The one row allowed to remain is the selection's. Zero would pass here too, so that row is
    // checked by itself after ten more pumps, which leave time for a late removal.
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return newestEndBuilt() <= 1;
    })) << "far rows go";
    for (int turn = 0; turn < 10; ++turn)
        pump();
    EXPECT_NE(row(newest), nullptr) << "the row with the selection stays";
    EXPECT_EQ(area->selectedText(), u"Ans"_s);
    EXPECT_EQ(copied(), u"Ans"_s);

    controller->clearTextSelection();
    // Moving by one pixel gives the list a real scroll, since it already stands at its maximum
    // offset.
    list->jumpTo(list->maxOffset() - 1);
    EXPECT_TRUE(waitUntil([&] {
        pump();
        return row(newest) == nullptr;
    })) << "without the selection the row goes at the next scroll, as any other";
}

} // namespace
} // namespace nolk::test
