/*
 * Checks how the chat message list scrolls, follows a reply, builds its rows, repaints and takes
 * keyboard focus. Offsets run from 0 at the latest end up to maxOffset() at the oldest, while the
 * scroll bar's value and rowTop() count from the top of the content, so a growing offset means
 * scrolling up. Some tests mount a whole page and read the list together with its scroll manager;
 * others put a bare list in a window and feed it through setInputs. Many checks sit on purpose
 * between a call and the next pump, because they tell what happens at once from what waits for the
 * event loop.
 */
#include "app/generated/l10n/l10n.h"
#include "app/pages/chat/widgets/chat_model_menu.h"
#include "app/theme/nolk_theme.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/business/chat_reply/chat_bubble.h"
#include "app/widgets/business/chat_reply/chat_reply_status.h"
#include "app/widgets/business/markdown/chat_markdown.h"
#include "tests/support/coro_wait.h"
#include "tests/support/painted_pixels.h"
#include "tests/views/chat_page/chat_page_view_test_support.h"

#include <QtCore/QPointer>
#include <QtGui/QAccessible>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// A long conversation open on a mounted page.
// A list alone in a themed window of 700 x 600, shown.
ChatMessageList *showListAlone(QWidget &window)
{
    // The window is the parent of the list, so the returned pointer lives only as long as the
    // window. Callers therefore declare the window first and keep it on the stack for the whole
    // test.
    NolkThemeScope::install(&window, NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic));
    window.resize(700, 600);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *list = new ChatMessageList(&window);
    layout->addWidget(list);
    window.show();
    return list;
}

// `count` user messages of a line or two each, 30 seconds apart.
QList<ChatMessage> userMessages(int count)
{
    // Ids follow the index, so row n of the list is messages[n] with id "m" plus n, which is how
    // the tests get from a row to its item. Times step by i * 30 seconds: message 3 is at 09:01:30
    // and message 199 at 10:39:30, all on one day.
    QList<ChatMessage> messages;
    for (int i = 0; i < count; ++i) {
        messages.append(ChatMessage(ChatMessage::Fields {
            .id = u"m"_s + QString::number(i),
            .content = u"Message number "_s + QString::number(i) + u" with a line or two of text to wrap."_s,
            .role = MessageRole::user,
            .timestamp = QDateTime(QDate(2026, 3, 1), QTime(9, 0)).addSecs(i * 30),
        }));
    }
    return messages;
}

// Both pointers belong to the mounted page and stay null until openLong has run. Tests that use a
// bare list, or mount the page themselves, declare a local list that hides the member.
class ChatMessageListTest : public ChatPageViewTest {
protected:
    // A turn is a question and its answer, so the default 40 turns give 80 messages. Only the
    // newest 20 are loaded here; the older ones come in when a test scrolls near the oldest end.
    void openLong(int turns = 40)
    {
        addConversation(u"long"_s, turns);
        mountPage();
        controller->selectConversation(u"long"_s);
        // The newest page: twenty items.
        ASSERT_TRUE(waitForMessages(20));
        list = chatPage->messageList();
        manager = chatPage->scrollManager();
    }
    // The manager's flags are read after the pump, once the events of the jump have run. Tests
    // that need the state before the events run call jumpTo directly instead.
    void scrollTo(qreal offset)
    {
        list->jumpTo(offset);
        pump();
    }
    // The list alone in `window` with 200 user messages, at its latest end.
    ChatMessageList *showUserMessagesAlone(QWidget &window, ChatMessageListInputs &inputs)
    {
        // The inputs belong to the caller because the test later looks up the id of a row in
        // inputs.messages, so the order there must stay that of the rows.
        ChatMessageList *alone = showListAlone(window);
        inputs.messages = userMessages(200);
        alone->setInputs(inputs);
        pump();
        return alone;
    }

    ChatMessageList *list = nullptr;
    ChatScrollManager *manager = nullptr;
};

// Pins the boundary from both sides: at 120 the list still follows and the button is hidden, and
// at 121 the button shows, the lock is set and stickToBottom is off. Going back through the button
// must undo all of these together.
TEST_F(ChatMessageListTest, TheButtonShowsPast120AndFollowingStops)
{
    openLong();
    ASSERT_GT(list->maxOffset(), 400);
    EXPECT_EQ(list->offset(), 0) << "a conversation opens at its latest end";
    EXPECT_FALSE(manager->showScrollToBottom);

    scrollTo(120);
    EXPECT_FALSE(manager->showScrollToBottom) << "120 still counts as near latest";
    EXPECT_FALSE(manager->autoScrollLocked);
    EXPECT_FALSE(list->scrollToBottomButton()->isVisible());

    scrollTo(121);
    EXPECT_TRUE(manager->showScrollToBottom);
    EXPECT_TRUE(manager->autoScrollLocked);
    EXPECT_FALSE(manager->stickToBottom);
    EXPECT_TRUE(list->scrollToBottomButton()->isVisible());
    EXPECT_EQ(list->scrollToBottomButton()->objectName(), u"chat-scroll-to-bottom"_s);
    EXPECT_EQ(list->scrollToBottomButton()->semanticLabel(), S::of(list).chatScrollToLatest());
    EXPECT_TRUE(chatPage->shouldDeferStreamUiRebuild()) << "stream updates wait while the user reads the history";

    // A follow request only confirms the lock.
    manager->followLatestIfStuck();
    pump();
    EXPECT_EQ(list->offset(), 121);
    EXPECT_TRUE(manager->autoScrollLocked);

    // The button animates back to the latest end and hides.
    QTest::mouseClick(list->scrollToBottomButton(), Qt::LeftButton);
    // Both conditions are needed: the offset can read 0 while the animation still holds the
    // scroll, and the flags checked below count as settled only once isProgrammaticScroll is off
    // again.
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return list->offset() == 0 && !manager->isProgrammaticScroll;
    }));
    EXPECT_FALSE(manager->showScrollToBottom);
    EXPECT_FALSE(list->scrollToBottomButton()->isVisible());
    EXPECT_TRUE(manager->stickToBottom);
    EXPECT_FALSE(manager->autoScrollLocked);
    EXPECT_FALSE(chatPage->shouldDeferStreamUiRebuild());
}

TEST_F(ChatMessageListTest, ASecondPressDuringTheAnimationTakesItOverAndEndsTheFirstWait)
{
    openLong();
    scrollTo(600);
    ASSERT_TRUE(list->scrollToBottomButton()->isVisible());
    // The shared flag turns true when the started wait ends. It is held apart from the page and
    // the manager, so it can be read at any moment, even after the page is gone.
    const std::shared_ptr<bool> first = startTask(manager->scrollToLatest());
    ASSERT_FALSE(*first) << "the first animation runs";
    EXPECT_TRUE(manager->isProgrammaticScroll);

    // There is no pump between the click and the next check, so the first wait has to end inside
    // the handling of the press. isProgrammaticScroll must stay true across the handover; if the
    // ending first animation cleared it, the second would run without its mark.
    QTest::mouseClick(list->scrollToBottomButton(), Qt::LeftButton);
    EXPECT_TRUE(*first) << "the second press ends the first wait at once";
    EXPECT_TRUE(manager->isProgrammaticScroll) << "the second animation has the scroll now";
    EXPECT_GT(list->offset(), 0);
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return list->offset() == 0 && !manager->isProgrammaticScroll;
    }));
    EXPECT_FALSE(manager->showScrollToBottom);
    EXPECT_FALSE(list->scrollToBottomButton()->isVisible());
}

TEST_F(ChatMessageListTest, ClosingThePageDuringTheAnimationEndsItsWait)
{
    openLong();
    scrollTo(600);
    // The wait is still pending when the page is taken down. The flag must be true right after
    // unmountPage, which shows that the wait is ended by the teardown and is not left for a later
    // turn of the loop.
    const std::shared_ptr<bool> scrolling = startTask(manager->scrollToLatest());
    ASSERT_FALSE(*scrolling) << "the animation runs";
    unmountPage();
    EXPECT_TRUE(*scrolling) << "the page's end ends the wait, with nothing left to touch";
}

TEST_F(ChatMessageListTest, ADragStopsFollowingAtOnceAndReleasingNearLatestTurnsItOn)
{
    openLong();
    scrollTo(40);
    QScrollBar *bar = list->verticalScrollBar();
    // The signals are emitted by hand, so the offset stays at 40 throughout. The lock then comes
    // from the press alone and not from distance, which is why the button stays hidden; on
    // release, 40 is within 120 and following comes back.
    Q_EMIT bar->sliderPressed();
    EXPECT_TRUE(list->isUserScrolling());
    EXPECT_TRUE(manager->autoScrollLocked) << "even within 120";
    EXPECT_FALSE(manager->stickToBottom);
    EXPECT_FALSE(manager->showScrollToBottom);
    Q_EMIT bar->sliderReleased();
    EXPECT_FALSE(manager->autoScrollLocked);
    EXPECT_TRUE(manager->stickToBottom);
}

TEST_F(ChatMessageListTest, TheFollowStepLeavesLessThanHalfAPixelAndJumpsBackFromMore)
{
    openLong();
    // Offsets are whole pixels here; 1 is the nearest case above half a pixel.
    scrollTo(1);
    // Sets the following state by hand, so that the step below does not depend on what the jump to
    // 1 left in the flags.
    manager->autoScrollLocked = false;
    manager->stickToBottom = true;
    manager->followLatestIfStuck();
    EXPECT_TRUE(manager->followScheduled);
    // The first call only schedules the step, as followScheduled shows. This second call comes
    // while the step is pending, and the flag still has to clear once the step has run and brought
    // the offset from 1 to 0.
    manager->followLatestIfStuck();
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return !manager->followScheduled;
    }));
    EXPECT_EQ(list->offset(), 0);
    EXPECT_FALSE(manager->showScrollToBottom);
}

TEST_F(ChatMessageListTest, TheListRevealsOnlyTheRowsNearTheViewportAndKeepsTheirHeights)
{
    addConversation(u"huge"_s, 400);
    history->setConversation(u"huge"_s, fakeChatHistoryTurns(400, kSessionTestFirstMs, u"huge"_s), u"model-a"_s);
    mountPage();
    controller->selectConversation(u"huge"_s);
    ASSERT_TRUE(waitForMessages(20));
    ChatMessageList *list = chatPage->messageList();
    // Page back until a few hundred rows are loaded.
    ASSERT_TRUE(loadOlderUntil(200));
    const int built = int(list->builtItems().size());
    EXPECT_LT(built, 60) << "rows far from the viewport have no widgets";
    // Taken before the jump: a larger count afterwards shows that rows at the latest end were made
    // anew, so they had been dropped while the view was far away. The limit of 60 afterwards shows
    // that the rows of the old place are let go as well.
    const int made = list->itemsMade();
    // Scrolling back to the latest end reuses the kept heights: the offset holds.
    list->jumpTo(0);
    pump();
    EXPECT_EQ(list->offset(), 0);
    EXPECT_GT(list->itemsMade(), made);
    EXPECT_LT(int(list->builtItems().size()), 60);
}

TEST_F(ChatMessageListTest, AScrollBuildsTheRowsInViewAtOnceAndTheirNeighboursAfterTheFrame)
{
    QWidget window;
    ChatMessageListInputs inputs;
    ChatMessageList *list = showUserMessagesAlone(window, inputs);
    // A row covers the span from its own top up to the top of the next one, and rowTop(rowCount())
    // gives the end of the content, so the last row works too. Rows that only touch an edge do not
    // count: with a view from 1000 to 1600, a row starting at 1600 is out.
    const auto inView = [&](int row) {
        const int top = list->verticalScrollBar()->value();
        return list->rowTop(row + 1) > top && list->rowTop(row) < top + list->viewport()->height();
    };
    const auto rowsInView = [&] {
        QList<int> rows;
        for (int i = 0; i < list->rowCount(); ++i)
            if (inView(i))
                rows.append(i);
        return rows;
    };
    // Halfway up, where no row has been built yet.
    list->jumpTo(list->maxOffset() / 2);
    // Worked out straight after the jump, with no events run, so the checks that follow see only
    // what the scroll itself built. Halfway up the list there is a row on either side of these, so
    // first() - 1 and last() + 1 are valid indexes.
    const QList<int> shown = rowsInView();
    ASSERT_FALSE(shown.isEmpty());
    for (int row : shown)
        EXPECT_NE(list->itemFor(inputs.messages[row].id()), nullptr) << "row " << row << " is in view";
    for (int row : {shown.first() - 1, shown.last() + 1})
        EXPECT_EQ(list->itemFor(inputs.messages[row].id()), nullptr) << "row " << row << " waits for the frame";
    EXPECT_NE(list->itemFor(inputs.messages.last().id()), nullptr) << "the rows left behind wait for the frame too";
    ChatMessageItem *first = list->itemFor(inputs.messages[shown.first()].id());
    // Kept to compare after the neighbours are built. Giving the rows above their real heights
    // must not push the rows on screen, so this top has to stay the same to the pixel.
    const int firstTop = first->geometry().top();
    // One row a turn of the loop, the one above first: the scroll went up.
    pump();
    EXPECT_NE(list->itemFor(inputs.messages[shown.first() - 1].id()), nullptr);
    // The row below may need more turns than the one above, since rows are built one a turn and
    // those in the direction of the scroll go first; hence a wait here and a plain check above.
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return list->itemFor(inputs.messages[shown.last() + 1].id()) != nullptr;
    })) << "the row below is built after the frame too";
    // A far row may wait while the rows the view heads for are built.
    EXPECT_TRUE(waitUntil([&] {
        pump();
        return list->itemFor(inputs.messages.last().id()) == nullptr;
    })) << "the rows left behind go after the frame";
    EXPECT_EQ(first->geometry().top(), firstTop) << "what is in view stays where it was";
    EXPECT_LT(int(list->builtItems().size()), 60) << "nothing far away is built";
}

TEST_F(ChatMessageListTest, IdleTimeBuildsThreeTimesAsFarAheadOfAScrollAsBehindIt)
{
    QWidget window;
    ChatMessageListInputs inputs;
    ChatMessageList *list = showUserMessagesAlone(window, inputs);
    list->jumpTo(list->maxOffset() / 2);
    pump();
    const int viewHeight = list->viewport()->height();
    // The same distance is used on both sides to choose the probes. With a view 600 high it is
    // max(300, 200) = 300, so the row ahead lies 750 above the top of the view and the row behind
    // 450 below its bottom.
    const int overscan = std::max(viewHeight / 2, 200);
    const int top = list->verticalScrollBar()->value();
    // Finds the row that covers a content position, with its top included and its bottom not. It
    // gives -1 for a position outside the content, which is why both results are checked before
    // they index the messages.
    const auto rowAt = [&](int y) {
        for (int i = 0; i < list->rowCount(); ++i)
            if (list->rowTop(i) <= y && list->rowTop(i + 1) > y)
                return i;
        return -1;
    };
    // The rows two overscans and a half above the view and one and a half
    // below it: the scroll went up.
    const int ahead = rowAt(top - overscan * 5 / 2);
    const int behind = rowAt(top + viewHeight + overscan * 3 / 2);
    ASSERT_GE(ahead, 0);
    ASSERT_GE(behind, 0);
    EXPECT_TRUE(waitUntil([&] {
        pump();
        ChatMessageItem *item = list->itemFor(inputs.messages[ahead].id());
        return item && item->isComplete();
    })) << "ahead of the scroll, a row past the overscan is built whole";
    // A null item proves little while the list is still building. The check therefore comes after
    // the row ahead is whole and five more rounds have given the list time to build behind the
    // scroll as well.
    for (int i = 0; i < 5; ++i)
        pump();
    EXPECT_EQ(list->itemFor(inputs.messages[behind].id()), nullptr) << "behind it, none past the overscan";
}

TEST_F(ChatMessageListTest, ARowNearTheViewIsBuiltInPartsAndOneRevealedBeforeItIsWholeFinishesAtOnce)
{
    QWidget window;
    ChatMessageList *list = showListAlone(window);
    QString body;
    for (int p = 0; p < 8; ++p)
        body += u"Paragraph "_s + QString::number(p) + u" of a long reply, with enough words to wrap once.\n\n"_s;
    ChatMessageListInputs inputs;
    for (int i = 0; i < 40; ++i) {
        // Odd rows are replies with eight paragraphs and even rows are short questions. Only the
        // replies carry markdown, so they are the rows with enough views to be built in several
        // parts.
        const bool reply = i % 2 == 1;
        const ChatMessage base(ChatMessage::Fields {
            .id = u"m"_s + QString::number(i),
            .content = reply ? QString() : u"Question "_s + QString::number(i),
            .role = reply ? MessageRole::assistant : MessageRole::user,
            .timestamp = QDateTime(QDate(2026, 3, 1), QTime(9, 0)).addSecs(i * 30),
        });
        inputs.messages.append(reply ? ChatMessage::replyFromBlocks(
                                   base, {ChatContentBlock(u"text"_s, u"body"_s, body, std::nullopt)}, false)
                                     : base);
    }
    list->setInputs(inputs);
    pump();
    // Collects the list afresh on each call, since every turn of the loop may finish, add or drop
    // items. The result should not be kept across events.
    const auto halfBuilt = [&] {
        QList<ChatMessageItem *> items;
        for (ChatMessageItem *item : list->builtItems())
            if (!item->isComplete())
                items.append(item);
        return items;
    };
    // Whole means complete, visible and, where the bubble holds markdown, one view for each parsed
    // block. A question without a markdown child passes on the first two alone.
    const auto whole = [](ChatMessageItem *item) {
        const auto *markdown = item->bubble()->findChild<ChatMarkdown *>();
        return item->isComplete() && item->isVisible()
            && (!markdown || markdown->blockViews().size() == qsizetype(markdown->blocks().size()));
    };
    list->jumpTo(list->maxOffset() / 2);
    for (ChatMessageItem *item : list->builtItems())
        EXPECT_TRUE(whole(item)) << "a row in view is whole";
    // The first part of a neighbour is its bubble without the reply's views,
    // kept out of sight until it is whole.
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return !halfBuilt().isEmpty();
    }));
    ChatMessageItem *partial = halfBuilt().first();
    EXPECT_FALSE(partial->isVisible()) << "never shown half-built";
    // Scrolled into view before its parts are done, it finishes in that scroll.
    const int rowIndex = int(inputs.messages.indexOf(partial->message()));
    const int value = list->verticalScrollBar()->value();
    const int top = list->rowTop(rowIndex);
    // Brings 100 pixels of the partial row into view from whichever side it lies on. With the view
    // at 5000 and 600 high, a row from 4700 to 4900 gives 4800, so its last 100 show at the top; a
    // row starting at 5700 gives 5200, so its first 100 show at the bottom.
    list->verticalScrollBar()->setValue(top < value ? list->rowTop(rowIndex + 1) - 100
                                                    : top - list->viewport()->height() + 100);
    // Checked with no events run since setValue, so the missing parts must have been built inside
    // the scroll itself. The height must also match the span between the row tops, or the row
    // would overlap its neighbour or leave a gap.
    EXPECT_TRUE(whole(partial));
    EXPECT_EQ(partial->height(), list->rowTop(rowIndex + 1) - list->rowTop(rowIndex)) << "shown at its whole height";
    // The rest come in parts too, each out of sight until it is whole.
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        for (ChatMessageItem *item : halfBuilt())
            EXPECT_FALSE(item->isVisible());
        return halfBuilt().isEmpty();
    }));
    for (ChatMessageItem *item : list->builtItems())
        EXPECT_TRUE(whole(item));
}

// A reply long enough to be read on a worker is shown in view while it is
// read, without its blocks, and laid out again with them when they arrive.
TEST_F(ChatMessageListTest, ALongReplyInViewShowsWhileReadAndIsLaidOutAgainWhenRead)
{
    QWidget window;
    ChatMessageList *list = showListAlone(window);
    QString body;
    // The filler has no blank line, so it stays one paragraph however long it gets, and the ending
    // added below makes a second. That is where the two blocks expected later come from.
    while (body.size() < ChatMarkdown::kReadInBackgroundFrom)
        body += u"A long reply of words that wrap. "_s;
    body += u"\n\nThe end."_s;
    const QDateTime at(QDate(2026, 3, 1), QTime(9, 0));
    const ChatMessage question(
        ChatMessage::Fields {.id = u"q"_s, .content = u"Question"_s, .role = MessageRole::user, .timestamp = at});
    const ChatMessage base(ChatMessage::Fields {
        .id = u"r"_s, .content = QString(), .role = MessageRole::assistant, .timestamp = at.addSecs(30)});
    ChatMessageListInputs inputs;
    inputs.messages
        = {question,
           ChatMessage::replyFromBlocks(base, {ChatContentBlock(u"text"_s, u"body"_s, body, std::nullopt)}, false)};
    list->setInputs(inputs);
    ChatMessageItem *item = list->itemFor(u"r"_s);
    ASSERT_NE(item, nullptr);
    auto *markdown = item->bubble()->findChild<ChatMarkdown *>();
    ASSERT_NE(markdown, nullptr);
    // Nothing has run the event loop since setInputs, so a result from the worker cannot have been
    // delivered yet. A pump before this line would make the reading state a matter of timing.
    ASSERT_TRUE(markdown->isReading()) << "the read has not come back in this turn";
    EXPECT_TRUE(item->isVisible()) << "the row shows while it is read";
    EXPECT_TRUE(markdown->blockViews().isEmpty());
    // There are two rows, so rowTop(2) is the end of the content and the difference is the height
    // of the reply's row. It is measured now because the list replaces it when the blocks arrive.
    const int readingHeight = list->rowTop(2) - list->rowTop(1);
    ASSERT_TRUE(waitUntil(
        [&] {
            pump();
            return item->isComplete();
        },
        30s));
    pump();
    EXPECT_EQ(markdown->blockViews().size(), qsizetype(markdown->blocks().size()));
    EXPECT_EQ(markdown->blocks().size(), 2u);
    const int readHeight = list->rowTop(2) - list->rowTop(1);
    EXPECT_GT(readHeight, readingHeight) << "measured again with its blocks";
    EXPECT_EQ(item->height(), readHeight);
    EXPECT_TRUE(item->isVisible());
    // A screen reader hears the whole reply: the long paragraph's pieces far
    // from the view, which have no widgets, too.
    const QString label = item->semantics().label;
    // The expected text is the first paragraph without the space left by its last sentence, then
    // one newline, then the second paragraph. The long paragraph must be there in full, so the
    // label cannot be gathered from the visible widgets alone.
    EXPECT_TRUE(label.contains(body.first(body.indexOf(u"\n\n"_s)).trimmed() + u"\nThe end."_s));
}

TEST_F(ChatMessageListTest, AScrollRepaintsOnlyTheStripItRevealsAndShowsWhatAFullPaintWould)
{
    QWidget window;
    ChatMessageList *list = showListAlone(window);
    ChatMessageListInputs inputs;
    inputs.messages = userMessages(60);
    list->setInputs(inputs);
    // Recording starts only after the window is exposed and its first paints are done. Otherwise
    // the first full paint would be counted as part of a scroll.
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return QTest::qWaitForWindowExposed(&window);
    }));
    pump();
    QWidget *viewport = list->viewport();
    const qint64 viewportArea = qint64(viewport->width()) * viewport->height();
    PaintedPixels painted(viewport);
    for (const int step : {100, 37}) {
        SCOPED_TRACE(step);
        painted.start();
        list->jumpTo(list->offset() + step);
        pump();
        const qint64 area = PaintedPixels::area(painted.stop());
        EXPECT_GT(area, 0);
        // The strip and, at most, the edges of rows laid out again beside it.
        EXPECT_LE(area, qint64(2 * step) * viewport->width()) << "of " << viewportArea;
        // What the window shows is what a paint of the whole view would.
        const QImage shown = window.screen()
                                 ->grabWindow(window.winId())
                                 .toImage()
                                 .copy(QRect(viewport->mapTo(&window, QPoint()), viewport->size()));
        // Grabbing the viewport paints all of it, so this comes after the recording has stopped
        // and after the window's own picture was taken. In the other order the full paint could
        // count towards the area.
        const QImage full = viewport->grab().toImage();
        ASSERT_EQ(shown.size(), full.size());
        // Both pictures are brought to one format first, because images in different formats can
        // compare unequal even where the colours are the same.
        EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB32), full.convertToFormat(QImage::Format_RGB32));
    }
}

TEST_F(ChatMessageListTest, ARowWhoseContentGrowsAfterItWasMeasuredTakesItsNewHeight)
{
    openLong();
    // The built items come in row order, so the last is the newest message and the one before it
    // has a neighbour below to push. Two built rows are therefore the least this test can work
    // with.
    const QList<ChatMessageItem *> items = list->builtItems();
    ASSERT_GE(items.size(), 2);
    ChatMessageItem *item = items.at(items.size() - 2);
    ChatMessageItem *below = items.last();
    const int before = item->height();
    // As when a formula's layout or a picture arrives after the row was laid out.
    ChatBubble *bubble = item->bubble();
    // Raising the minimum height asks for a new layout from inside the row, without going through
    // setInputs. The list has to notice that by itself and replace the height it kept for the row.
    bubble->setMinimumHeight(bubble->height() + 300);
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return item->height() >= before + 300;
    }));
    EXPECT_GE(bubble->height(), bubble->minimumHeight()) << "the content is not squeezed into the old height";
    EXPECT_GE(below->geometry().top(), item->geometry().bottom()) << "the row below moves down";
    EXPECT_EQ(list->offset(), 0) << "the view stays at the latest end";
}

TEST_F(ChatMessageListTest, NearTheOldestEndOnePageLoadsWithItsSpinner)
{
    openLong();
    EXPECT_TRUE(list->olderSlot()->isVisible()) << "more may exist: a 4-high gap";
    EXPECT_EQ(list->olderSlot()->height(), 4);
    // Counts only requests for messages among all that the gateway recorded. The first page is
    // already in that number, so the test compares with the count taken before the scroll.
    const auto pages = [this] {
        int n = 0;
        for (const RecordedRequest &request : gateway.requests())
            n += request.path == FakeChatHistoryService::kMessagesPath ? 1 : 0;
        return n;
    };
    const int before = pages();
    list->jumpTo(list->maxOffset() - 50);
    // A single processEvents, since the loading state has to be seen while the request is still
    // under way. Pumping further here could let the older page arrive first.
    QCoreApplication::processEvents();
    EXPECT_TRUE(chatPage->session()->state().isLoadingOlderMessages)
        << list->offset() << " of " << list->maxOffset() << " more " << chatPage->session()->state().hasMoreMessages;
    chatPage->flushRender();
    EXPECT_EQ(list->olderSlot()->height(), 52) << "a 20-high spinner with 16 above and below";
    // Scrolling further while it loads asks for nothing more.
    list->jumpTo(list->maxOffset());
    ASSERT_TRUE(waitForMessages(40));
    EXPECT_EQ(pages(), before + 1);
    EXPECT_GT(list->offset(), 0) << "the older page lands above what the user reads";
    // Paged back to the first message, the slot goes.
    ASSERT_TRUE(waitUntil([&] {
        // Jumps again on every round, because each page that lands moves the oldest end further
        // away. The 40 turns make 80 messages, so after the first 40 it takes two more pages of 20
        // to reach the start.
        list->jumpTo(list->maxOffset());
        pump();
        return !chatPage->session()->state().hasMoreMessages && !chatPage->session()->state().isLoadingOlderMessages;
    }));
    EXPECT_EQ(list->rowCount(), 80);
    EXPECT_FALSE(list->olderSlot()->isVisible());
}

TEST_F(ChatMessageListTest, AFailedFirstPageOffersRetryThenShowsTheSpinnerAndTheMessages)
{
    history->setFailing(true);
    mountPage();
    controller->selectConversation(u"c-1"_s);
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return chatPage->messageList()->failedState() != nullptr;
    }));
    ChatMessageList *list = chatPage->messageList();
    NolkEmptyState *failed = list->failedState();
    EXPECT_EQ(failed->objectName(), u"chat-messages-load-failed"_s);
    QList<QString> assets;
    for (NolkIcon *icon : failed->findChildren<NolkIcon *>())
        assets.append(icon->asset());
    EXPECT_TRUE(assets.contains(u"assets/icons/nolk/doc.svg"_s)) << "online: the document icon";
    auto *retry = failed->findChild<QWidget *>(u"chat-messages-retry"_s);
    ASSERT_NE(retry, nullptr);

    history->setFailing(false);
    QTest::mouseClick(retry, Qt::LeftButton);
    pump();
    // Either outcome is right at this point: the spinner if the answer is still under way, or the
    // six messages if the pump already brought it in. The state without doubt is checked after the
    // wait.
    EXPECT_TRUE(list->loadingSpinner() != nullptr || list->rowCount() == 6);
    ASSERT_TRUE(waitForMessages(6));
    EXPECT_EQ(list->failedState(), nullptr);
    EXPECT_EQ(list->loadingSpinner(), nullptr);
}

TEST_F(ChatMessageListTest, ASendBringsTheLatestEndIntoViewAndTheReplyIsFollowed)
{
    openLong();
    // At 90 the list is off its end but still within 120, so following is on. The send must mark
    // its scroll as pending at once, and by the time the page is idle the mark is gone and the
    // view is at the end.
    scrollTo(90);
    chatPage->composerDock()->input()->textField()->setPlainText(u"One more"_s);
    chatPage->composerDock()->input()->send();
    EXPECT_TRUE(manager->pendingSendScroll);
    ASSERT_TRUE(waitUntilPageIdle());
    pump();
    EXPECT_FALSE(manager->pendingSendScroll);
    EXPECT_LT(std::abs(list->offset()), 0.5) << "the streamed reply was followed to its end";
    EXPECT_FALSE(manager->showScrollToBottom);
}

// The keyboard's walk through the page, one Tab or Shift+Tab at a time.
class ChatMessageListKeyboardTest : public ChatMessageListTest {
protected:
    // Forty messages in two pages, the newest one shown. Among others, the
    // window holds a control made before the page and one made after it, as
    // the shell's sidebar and panels are, and the rows come later still.
    void openTwoPages(bool amongOthers = false)
    {
        addConversation(u"keys"_s, 20);
        if (amongOthers)
            outside.append(addOutsideControl(u"made-before-the-page"_s));
        mountPage();
        if (amongOthers)
            outside.append(addOutsideControl(u"made-after-the-page"_s));
        controller->selectConversation(u"keys"_s);
        ASSERT_TRUE(waitForMessages(20));
        list = chatPage->messageList();
        manager = chatPage->scrollManager();
    }
    // The window owns the control. When it is made matters, because Qt's default focus order
    // follows the order of creation: one made before the page and one made after it start at
    // different places around the page's own stops.
    QWidget *addOutsideControl(const QString &key)
    {
        auto *control = new QPushButton(key, window.get());
        control->setObjectName(key);
        window->layout()->addWidget(control);
        control->show();
        return control;
    }
    void focusComposer()
    {
        chatPage->composerDock()->input()->textField()->setFocus(Qt::TabFocusReason);
        pump();
        ASSERT_TRUE(chatPage->composerDock()->isAncestorOf(QApplication::focusWidget()));
    }
    bool inComposer(QWidget *widget) const { return chatPage->composerDock()->isAncestorOf(widget); }
    // Moves the focus on and waits for an older page it asked for.
    QWidget *press(bool forward)
    {
        // The key goes to whatever has the focus now, so each press continues from where the last
        // one ended. Shift+Tab is sent as Key_Backtab with the Shift modifier, the form in which
        // Qt handles it.
        QWidget *from = QApplication::focusWidget();
        if (forward)
            QTest::keyClick(from, Qt::Key_Tab);
        else
            QTest::keyClick(from, Qt::Key_Backtab, Qt::ShiftModifier);
        // Moving the focus up can scroll near the oldest end and start a page load. The walk goes
        // on only when that load is over, so that the next press finds the older rows in place.
        // The result may be null, which callers check.
        EXPECT_TRUE(waitUntil([&] {
            pump();
            return !chatPage->session()->state().isLoadingOlderMessages;
        }));
        pump();
        return QApplication::focusWidget();
    }
    // Climbs from the widget itself through its parents to the message row around it. It gives
    // null for the list and for anything outside the rows, and the walks use that to tell when the
    // focus has left the messages.
    static ChatMessageItem *itemOf(QWidget *widget)
    {
        for (QWidget *w = widget; w; w = w->parentWidget())
            if (auto *item = qobject_cast<ChatMessageItem *>(w))
                return item;
        return nullptr;
    }
    static std::string keyOf(const QWidget *widget)
    {
        return widget ? widget->objectName().toStdString() : std::string("nothing");
    }
    // Every stop is told to a screen reader with its role and a name.
    static void expectAnnounced(QWidget *widget)
    {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(face, nullptr) << keyOf(widget);
        EXPECT_NE(face->role(), QAccessible::NoRole) << keyOf(widget);
        // Client is the role Qt gives a plain widget that sets none of its own, so it counts as
        // missing here just like NoRole.
        EXPECT_NE(face->role(), QAccessible::Client) << keyOf(widget);
        EXPECT_FALSE(face->text(QAccessible::Name).trimmed().isEmpty()) << keyOf(widget);
    }
    // Reads the messages loaded at the moment of the call. The walks can load an older page on
    // their way, so they call this after they have finished.
    QStringList allIds() const
    {
        QStringList ids;
        for (const ChatMessage &message : chatPage->session()->state().messages)
            ids.append(message.id());
        return ids;
    }
    bool inView(QWidget *widget) const
    {
        // mapTo needs the viewport to be an ancestor of the widget, so this is for rows and what
        // they contain. A partly visible widget counts, since a message can be taller than the
        // view.
        const QRect box(widget->mapTo(list->viewport(), QPoint(0, 0)), widget->size());
        return box.intersects(list->viewport()->rect());
    }

    QList<QWidget *> outside;
};

// The same walks on a window of the page's own and among other controls.
class ChatMessageListWalkTest : public ChatMessageListKeyboardTest, public testing::WithParamInterface<bool> {
protected:
    // Hides the fixture's method of the same name, so the tests below call it without an argument
    // and run once alone and once among other controls.
    void openTwoPages() { ChatMessageListKeyboardTest::openTwoPages(GetParam()); }
};

std::string chatWalkHostName(const testing::TestParamInfo<bool> &info)
{
    return info.param ? "AmongOtherControls" : "Alone";
}

INSTANTIATE_TEST_SUITE_P(Hosts, ChatMessageListWalkTest, testing::Values(false, true), chatWalkHostName);

TEST_P(ChatMessageListWalkTest, ShiftTabFromTheComposerReachesEveryMessageAndItsActionsUpToTheTitle)
{
    openTwoPages();
    focusComposer();
    ASSERT_EQ(QApplication::focusWidget(), chatPage->composerDock()->input()->textField());
    QStringList visited;
    int actions = 0;
    bool reachedList = false;
    QWidget *focused = press(false);
    // Fetched after the first press, when the list has settled. A message without inner stops is
    // expected to take the focus itself, so the last stop of the newest message is either its last
    // action or the row.
    ChatMessageItem *newest = list->builtItems().last();
    const QList<QWidget *> newestStops = newest->focusStops();
    EXPECT_EQ(focused, newestStops.isEmpty() ? newest : newestStops.last())
        << keyOf(focused) << ": the composer's text field goes back to the newest message's last stop";
    // The limit ends the walk if the focus goes round in a circle. The check after the loop then
    // fails, because the focus is not on the title.
    for (int step = 0; step < 600; ++step) {
        ASSERT_NE(focused, nullptr);
        if (focused == chatPage->modelTitle())
            break;
        ASSERT_FALSE(inComposer(focused)) << keyOf(focused);
        if (focused == list) {
            reachedList = true;
            focused = press(false);
            continue;
        }
        // Once the list itself has had the focus, only the title may follow. A message reached
        // after that would be one that the walk should have met earlier.
        ASSERT_FALSE(reachedList) << keyOf(focused) << ": the list itself comes before all of the list";
        ChatMessageItem *item = itemOf(focused);
        ASSERT_NE(item, nullptr) << keyOf(focused) << " is no part of the list";
        expectAnnounced(focused);
        EXPECT_TRUE(inView(focused)) << "a stop the keyboard reaches comes into view";
        if (focused == item) {
            visited.append(item->message().id());
        } else {
            ++actions;
            // Walking backwards, the actions of a message are met before the message, so while
            // they have the focus the last visited id is still that of the newer message. If it
            // were this message's own id, the row would come after its actions in Tab order.
            EXPECT_TRUE(visited.isEmpty() || visited.last() != item->message().id())
                << "a message's actions come after the message itself";
        }
        focused = press(false);
    }
    EXPECT_EQ(QApplication::focusWidget(), chatPage->modelTitle()) << "the model title is the stop before the list";
    expectAnnounced(chatPage->modelTitle());
    EXPECT_TRUE(reachedList);
    QStringList expected = allIds();
    // The session holds the messages oldest first and the walk met them newest first, so the ids
    // are reversed. Comparing whole lists catches a skipped, repeated or misplaced message.
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(expected.size(), 40) << "the older page came in on the way up";
    EXPECT_EQ(visited, expected) << "every message once, newest to oldest";
    EXPECT_GE(actions, 20) << "every finished reply offers its actions";
}

TEST_P(ChatMessageListWalkTest, TabFromTheTitleEntersTheListAndGoesDownToTheComposer)
{
    openTwoPages();
    chatPage->modelTitle()->setFocus(Qt::TabFocusReason);
    pump();
    ASSERT_EQ(QApplication::focusWidget(), chatPage->modelTitle());
    QWidget *focused = press(true);
    ASSERT_EQ(focused, list) << keyOf(focused) << ": the list is the stop after the title";
    expectAnnounced(list);
    QStringList visited;
    // Stops inside a row are passed without being recorded, so the visited list holds each time a
    // row itself takes the focus. The limit of 200 ends a walk that never reaches the composer.
    for (int step = 0; step < 200; ++step) {
        focused = press(true);
        ASSERT_NE(focused, nullptr);
        if (inComposer(focused))
            break;
        ChatMessageItem *item = itemOf(focused);
        ASSERT_NE(item, nullptr) << keyOf(focused) << " is no part of the list";
        if (item == focused) {
            expectAnnounced(item);
            EXPECT_TRUE(inView(item));
            visited.append(item->message().id());
        }
    }
    EXPECT_EQ(QApplication::focusWidget(), chatPage->composerDock()->input()->textField())
        << keyOf(QApplication::focusWidget()) << ": after the newest message comes the composer's text field";
    ASSERT_FALSE(visited.isEmpty());
    const QStringList ids = allIds();
    // Where Tab enters the messages is left open, so the first one visited sets the start. From
    // there the ids must match the rest of the conversation to its end: with m5 first, m6 and all
    // later ones in order.
    const qsizetype first = ids.indexOf(visited.first());
    ASSERT_GE(first, 0);
    EXPECT_EQ(visited, ids.mid(first)) << "top to bottom, none skipped, through the newest";
}

TEST_P(ChatMessageListWalkTest, TheJumpButtonIsTheStopBeforeTheComposerWhileItShows)
{
    openTwoPages();
    // 300 is past the 120 at which the button appears. The button is a stop only while it shows;
    // at the latest end the same key press goes to the newest message instead.
    scrollTo(300);
    ASSERT_TRUE(list->scrollToBottomButton()->isVisible());
    focusComposer();
    QWidget *focused = press(false);
    ASSERT_EQ(focused, list->scrollToBottomButton()) << keyOf(focused);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(focused);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Button);
    EXPECT_EQ(face->text(QAccessible::Name), S::of(list).chatScrollToLatest());
    EXPECT_EQ(press(true), chatPage->composerDock()->input()->textField()) << "and Tab goes on to the composer";
    ASSERT_EQ(press(false), list->scrollToBottomButton());
    QTest::keyClick(list->scrollToBottomButton(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] {
        pump();
        return list->offset() == 0 && !manager->showScrollToBottom && !manager->isProgrammaticScroll;
    }));
    EXPECT_FALSE(list->scrollToBottomButton()->isVisible());
}

TEST_F(ChatMessageListKeyboardTest, AMessageIsAListItemThatReadsAsItsText)
{
    openTwoPages();
    ChatMessageItem *reply = list->builtItems().last();
    ASSERT_EQ(reply->message().role(), MessageRole::assistant);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(reply);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::ListItem);
    // The turns are numbered from 0, so the last of the 20 built by openTwoPages is number 19.
    EXPECT_TRUE(face->text(QAccessible::Name).contains(u"Answer 19"_s)) << face->text(QAccessible::Name).toStdString();
    QAccessibleInterface *listFace = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(listFace, nullptr);
    EXPECT_EQ(listFace->role(), QAccessible::List);
    // Read by its label, not by its automation key.
    EXPECT_EQ(listFace->text(QAccessible::Name), S::of(list).chatMessageListA11y());
    EXPECT_NE(listFace->text(QAccessible::Name), list->objectName());
}

// A bare list, as the page hands it a streaming reply's updates.
class ChatMessageListStreamTest : public ChatPageViewTest {
protected:
    // The base fixture has to run first, because it makes the window used here. No page is
    // mounted, so the list gets its data only from the inputs that the tests change and hand over
    // again.
    void SetUp() override
    {
        ChatPageViewTest::SetUp();
        list = new ChatMessageList(window.get());
        window->layout()->addWidget(list);
        window->show();
        inputs.messages = {
            ChatMessage(ChatMessage::Fields {.id = u"question"_s,
                                             .content = u"How did the quarter go?"_s,
                                             .timestamp = QDateTime(QDate(2026, 3, 1), QTime(9, 0))}),
            reply(QString()),
        };
        inputs.replyInProgress = true;
        // Stays right for the whole test: each update replaces the last message with another
        // reply() under the same id.
        inputs.streamingMessageId = inputs.messages.last().id();
        list->setInputs(inputs);
        pump();
    }
    static ChatMessage reply(const QString &text)
    {
        const ChatMessage base(ChatMessage::Fields {
            .id = u"reply"_s, .role = MessageRole::assistant, .timestamp = QDateTime(QDate(2026, 3, 1), QTime(9, 1))});
        return ChatMessage::replyFromBlocks(base, {ChatContentBlock(u"text"_s, u"body"_s, text, std::nullopt)}, true);
    }

    ChatMessageList *list = nullptr;
    ChatMessageListInputs inputs;
};

// Every other size the row and the containers that hold its markdown views
// (down to the views' groups) take after the update that laid them out.
class ChatRowResizes final : public QObject {
public:
    // Make one after an update and before its events run. The sizes are noted first and the filter
    // installed after that, on the application, so that resizes of all the widgets pass through
    // it, whichever of them gets the event.
    explicit ChatRowResizes(QWidget *row)
    {
        m_sizes.emplace_back(row, row->size());
        for (QWidget *widget : row->findChildren<QWidget *>()) {
            // Three kinds of widget count: the markdown itself, one that has markdown somewhere
            // below it, and a direct child of the markdown. Views deeper down may change size
            // without being reported.
            const bool holdsMarkdown = qobject_cast<ChatMarkdown *>(widget) || widget->findChild<ChatMarkdown *>()
                || qobject_cast<ChatMarkdown *>(widget->parentWidget());
            if (holdsMarkdown)
                m_sizes.emplace_back(widget, widget->size());
        }
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~ChatRowResizes() override { QCoreApplication::instance()->removeEventFilter(this); }
    QStringList changed;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only notes and never stops an event, so the layout runs as it would without it. A resize
        // to the noted size is ignored, while a detour is recorded even if the widget returns to
        // that size afterwards.
        if (event->type() != QEvent::Resize)
            return false;
        for (const auto &[widget, size] : m_sizes) {
            if (widget == watched && static_cast<QResizeEvent *>(event)->size() != size)
                changed.append(QString::fromLatin1(widget->metaObject()->className()) + u' ' + widget->objectName());
        }
        return false;
    }

private:
    // Guarded pointers, because a widget may be deleted while events run. Its entry then turns
    // null and no longer matches, even if a new widget takes the same address.
    std::vector<std::pair<QPointer<QWidget>, QSize>> m_sizes;
};

TEST_F(ChatMessageListStreamTest, AStreamedUpdateLaysTheRowOutOnceAtItsNewHeight)
{
    const QString full = u"The quarter grew in every region, the north most of all, while costs stayed flat.\n\n"
                         "| Region | Q1 | Q2 |\n|---|---|---|\n| North | 120 | 134 |\n| South | 98 | 101 |\n\n"
                         "- Revenue: up 11 %\n- Costs: flat\n  - travel: down\n- Headcount: 42\n\n"
                         "```python\ndef growth(a, b):\n    return (b - a) / a\n```\n\n"
                         "> Next quarter\n> looks the same.\n\nThat is all for now, and more follows next week."_s;
    int grew = 0;
    // Goes one step past the end so that the last update holds the whole text: with 100 characters
    // the lengths run 9, 18 and so on to 108, and left() cuts 108 back to 100.
    for (qsizetype length = 9; length < full.size() + 9; length += 9) {
        inputs.messages.last() = reply(full.left(length));
        const ChatMessageItem *was = list->itemFor(u"reply"_s);
        // Read before setInputs, and the row is looked up again after it, because the update may
        // replace the item and the old pointer should not be used then.
        const int before = was ? was->height() : 0;
        list->setInputs(inputs);
        ChatMessageItem *row = list->itemFor(u"reply"_s);
        ASSERT_TRUE(row);
        // Taken before any event runs, so it is the height the update itself set. If the row
        // reached its size only in a later turn, the comparison after the pump would fail.
        const int height = row->height();
        grew += height > before ? 1 : 0;
        // What the update laid out holds: no container is squeezed into the
        // old height and grown back while the events that follow run.
        ChatRowResizes resizes(row);
        pump();
        EXPECT_EQ(row->height(), height) << "at " << length << " characters";
        EXPECT_TRUE(resizes.changed.isEmpty())
            << "at " << length << " characters: " << resizes.changed.join(u", "_s).toStdString();
        EXPECT_LT(list->offset(), 0.5) << "the list follows the end";
    }
    // Makes sure the checks above were put to the test: if the row kept one height throughout,
    // they would pass without showing anything.
    EXPECT_GT(grew, 10);
}

TEST_F(ChatMessageListStreamTest, AReplyThatGrowsRepaintsWhatItAddsAndShowsWhatAFullPaintWould)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QString opening;
    for (int i = 0; i < 30; ++i)
        opening += u"Paragraph "_s + QString::number(i)
            + u" of the review, long enough to wrap once or twice "
              "in the column of the list, before the parts that follow.\n\n"_s;
    // Text that grows a line at a time, then blocks that arrive and grow:
    // a table that turns from a paragraph and gains rows, a list, code.
    const QString tail = u"The quarter grew in every region, the north most of all, while costs stayed flat.\n\n"
                         "| Region | Q1 | Q2 |\n|---|---|---|\n| North | 120 | 134 |\n| South | 98 | 101 |\n\n"
                         "- Revenue: up 11 %\n- Costs: flat\n- Headcount: 42\n\n"
                         "```python\ndef growth(a, b):\n    return (b - a) / a\n```\n\nThat is all for now."_s;
    // The 30 paragraphs go in before recording starts and make the content more than one view
    // longer than the viewport. Each growth at the end then has to scroll, which is the case under
    // test.
    inputs.messages.last() = reply(opening);
    list->setInputs(inputs);
    pump();
    QWidget *viewport = list->viewport();
    ASSERT_GT(list->maxOffset(), viewport->height()) << "the reply fills the view";
    const qint64 viewportArea = qint64(viewport->width()) * viewport->height();
    PaintedPixels painted(viewport);
    int scrolled = 0;
    // Steps by 6 and ends at or just past the full length: a tail of 100 characters stops at 102.
    // The text therefore also passes through half-written table rows, list items and code fences.
    for (qsizetype length = 6; length <= tail.size() + 5; length += 6) {
        SCOPED_TRACE(length);
        const qreal maxBefore = list->maxOffset();
        painted.start();
        inputs.messages.last() = reply(opening + tail.left(length));
        list->setInputs(inputs);
        pump();
        // Work the update leaves to later turns (a row finished in idle time)
        // paints before the window is read: three quiet rounds in a row.
        for (int quiet = 0, round = 0; quiet < 3 && round < 40; ++round) {
            const QRegion before = painted.region();
            QTest::qWait(10);
            pump();
            quiet = painted.region() == before ? quiet + 1 : 0;
        }
        const qint64 area = PaintedPixels::area(painted.stop());
        scrolled += list->maxOffset() > maxBefore ? 1 : 0;
        EXPECT_LT(list->offset(), 0.5) << "the list follows the end";
        // What the update changed and the strip it adds, not the whole view.
        EXPECT_LE(area, viewportArea / 3) << "of " << viewportArea;
        QImage shown = window->screen()
                           ->grabWindow(window->winId())
                           .toImage()
                           .copy(QRect(viewport->mapTo(window.get(), QPoint()), viewport->size()))
                           .convertToFormat(QImage::Format_RGB32);
        QImage full = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), full.size());
        // The streaming cursor blinks between the two pictures.
        const ChatStreamingCursor *cursor = list->itemFor(u"reply"_s)->bubble()->cursor();
        const QRect blinking(cursor->mapTo(viewport, QPoint()), cursor->size());
        for (QImage *image : {&shown, &full})
            QPainter(image).fillRect(blinking, Qt::black);
        // Stops at the first difference, since the later updates build on the same window and
        // would most likely repeat it. The trace names the length at which it happened.
        ASSERT_EQ(shown, full) << "what the window shows is what a paint of the whole view would";
    }
    EXPECT_GT(scrolled, 10) << "the reply grew and the view followed it";
}

} // namespace
} // namespace nolk::test
