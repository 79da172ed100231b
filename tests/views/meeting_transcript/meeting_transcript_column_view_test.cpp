// The transcript column on real widgets: selecting with the mouse and the
// keyboard, the toolbar's place and the rules that clear it, following the
// end by the 48 px rule, and the rows as assistive technology reads them.
#include "app/pages/meeting/record/transcript/meeting_desktop_selection_toolbar.h"
#include "app/pages/meeting/record/transcript/meeting_desktop_transcript_column.h"
#include "app/services/media/media_image_loader.h"
#include "app/services/meeting/recording/meeting_transcript_model.h"
#include "runtime/log/log.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_gateway/fake_gateway_images.h"
#include "tests/unit/meeting_recording/meeting_transcript_test_support.h"
#include "tests/views/design_system/design_view_test_support.h"

#include <QtGui/QWheelEvent>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QScrollBar>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// Tests address this text by character offset: 2 is the space after "So", 3 to 6 is "the", 7 to 11
// is "plan". Changing its first words shifts the expected selections.
const QString kTranscriptViewSentence = u"So the plan for the next quarter is to ship the importer first."_s;
// Right-to-left words without punctuation, so the text's start is its right end.
const QString kTranscriptViewArabic = u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0643\u0645 \u0641\u064A "
                                      u"\u0627\u062C\u062A\u0645\u0627\u0639 \u0627\u0644\u064A\u0648\u0645"_s;

// Holds the model, the toolbar controller and one column. A test fills the model and builds the
// column through makeColumn, then sends events to the viewport and reads the outcome from the
// controller's state. Positions are offsets between characters, so a range of 7 to 11 covers the
// four characters 7, 8, 9 and 10.
class TranscriptColumnViewTest : public DesignViewTest {
protected:
    void SetUp() override
    {
        DesignViewTest::SetUp();
        Log::setConsoleEnabled(false);
    }

    // Ids run from s<from> and speakers repeat in threes, so row 1 is "Speaker 1" and so is row 4.
    // A second batch has to pass the next free index: applying an id again changes that segment's
    // text instead of adding a row.
    void addSegments(int count, int from = 0)
    {
        for (int i = from; i < from + count; ++i)
            model.applySegmentComplete(
                completeData({u"s"_s + QString::number(i), kTranscriptViewSentence, u"spk-"_s + QString::number(i % 3),
                              u"Speaker "_s + QString::number(i % 3)}));
        // The model holds its changes back until this call, so without it the column would not
        // have the new rows yet.
        model.flushPendingChanges();
    }
    // Segments go in before the column exists, so it starts on a filled model. Tests that fill the
    // model themselves pass 0. The column is settled before returning because the text points used
    // for the mouse need finished geometry.
    MeetingDesktopTranscriptColumn *makeColumn(int segments, QSize size = QSize(600, 400))
    {
        addSegments(segments);
        column = new MeetingDesktopTranscriptColumn(&model, &controller);
        column->setFixedSize(size);
        // The extra 40 px leave part of the root uncovered by the column, which a test needs to
        // click outside it.
        m_root->resize(size + QSize(40, 40));
        add(column);
        settle();
        return column;
    }
    QWidget *viewport() const { return column->viewport(); }
    // The result is dereferenced unchecked, so the row must have a point for that position. A
    // position equal to the text's length is allowed and gives the end of the text.
    QPoint at(int row, int position) const { return *column->textPoint(row, position); }

    void pressAt(QPoint point, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mousePress(viewport(), Qt::LeftButton, modifiers, point);
    }
    void moveTo(QPoint point)
    {
        // A move changes no button, hence NoButton, while the held left button goes into the set
        // of pressed ones. That set is what makes this a drag and not a hover.
        QMouseEvent move(QEvent::MouseMove, point, viewport()->mapToGlobal(point), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(viewport(), &move);
    }
    void releaseAt(QPoint point)
    {
        // Unlike press and move, a release also runs the pending events, so the toolbar can be
        // checked straight after it.
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, point);
        frames();
    }
    void drag(int row, int from, int to)
    {
        // The release falls on the point of the last move, so it does not extend the selection.
        // drag(0, 7, 11) selects "plan", and swapping the ends would make the selection run
        // backwards.
        pressAt(at(row, from));
        moveTo(at(row, to));
        releaseAt(at(row, to));
    }
    void wheel(int pixels)
    {
        const QPointF point(100, 100);
        // Qt's wheel deltas are negative when scrolling towards the end, so the sign is turned:
        // wheel(30) raises the scroll offset by 30 and wheel(-49) lowers it by 49.
        QWheelEvent event(point, viewport()->mapToGlobal(point), QPoint(0, -pixels), QPoint(0, -pixels), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport(), &event);
        frames();
    }
    // Runs what waits for the next frames.
    void frames()
    {
        // Work done in one pass may queue more for the next, so several are run. The fake clock
        // does not move here; a timed scroll needs clock->advance as well.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }
    // The colour painted at a viewport point.
    QColor pixelAt(QPoint point) const
    {
        // The grabbed image is in device pixels. At a ratio of 2 the viewport point (33, 40) is
        // pixel (66, 80) of the image.
        return viewport()->grab().toImage().pixelColor(point * viewport()->devicePixelRatioF());
    }
    // The anchor is kept in window coordinates and the toolbar's geometry in the column's, so it
    // is mapped before the two are compared. Call it while the controller has a state.
    QPointF toolbarAnchorLocal() const { return column->mapFrom(column->window(), controller.state()->anchor); }
    bool toolbarShown() const { return column->toolbar()->isVisible(); }

    // Declared first, so the fake clock is in place before the model and the controller are built
    // and is removed after both are gone.
    ScopedFakeClock clock;
    MeetingTranscriptModel model;
    MeetingDesktopSelectionToolbarController controller;
    // Null until makeColumn has run; the helpers above dereference it without a check.
    MeetingDesktopTranscriptColumn *column = nullptr;
};

TEST_F(TranscriptColumnViewTest, ADragShowsTheToolbarOnReleaseAtTheSelectionsEnd)
{
    // The pointer stops at 11 with the button still down, and the events are run there, so the
    // empty state really means that the toolbar waits for the release.
    makeColumn(5);
    pressAt(at(0, 7));
    moveTo(at(0, 11));
    frames();
    EXPECT_FALSE(controller.state()) << "nothing while the button is down";
    EXPECT_FALSE(toolbarShown());
    releaseAt(at(0, 11));
    ASSERT_TRUE(controller.state());
    EXPECT_EQ(controller.state()->selectedText, u"plan"_s);
    EXPECT_EQ(controller.state()->segmentId, u"s0"_s);
    EXPECT_EQ(column->selection().selectedSegmentId(), u"s0"_s);
    ASSERT_TRUE(toolbarShown());
    // Right of the selection's end, its bottom on the selected line's bottom.
    const QPointF anchor = toolbarAnchorLocal();
    const QRect toolbar = column->toolbar()->geometry();
    EXPECT_NEAR(toolbar.left(), anchor.x(), 1);
    // QRect::bottom() is one less than top plus height: a toolbar at 50 with a height of 28 has
    // bottom() 77 but its edge at 78. The anchor is that edge, so the sum is used.
    EXPECT_NEAR(toolbar.top() + toolbar.height(), anchor.y(), 1);
    // The text point lies inside the line while the anchor lies past the selection and at the
    // line's lower edge, so both coordinates must be greater.
    EXPECT_GT(anchor.x(), at(0, 11).x());
    EXPECT_GT(anchor.y(), at(0, 11).y());
}

TEST_F(TranscriptColumnViewTest, BlankSelectionsAndClicksShowNoToolbar)
{
    makeColumn(3);
    // "So the" – the space between the two words.
    drag(0, 2, 3);
    EXPECT_FALSE(controller.state()) << "only a space";
    // A real selection is needed first, otherwise the click below would have nothing to collapse.
    drag(0, 7, 11);
    ASSERT_TRUE(controller.state());
    // A click inside the selected row's text collapses it on release.
    pressAt(at(0, 4));
    // Events are run between press and release to show that the press alone leaves the state in
    // place.
    frames();
    EXPECT_TRUE(controller.state()) << "not before the release";
    releaseAt(at(0, 4));
    EXPECT_FALSE(controller.state());
    EXPECT_FALSE(toolbarShown());
}

TEST_F(TranscriptColumnViewTest, ShiftArrowsSelectAndMoveTheToolbarAtOnce)
{
    makeColumn(3);
    // The keys go to the column, so it takes the focus before the selection is made.
    column->setFocus();
    drag(0, 7, 11);
    ASSERT_TRUE(controller.state());
    const QPointF before = controller.state()->anchor;
    // The drag left the fixed end at 7 and the moving end at 11. One step right makes it 7 to 12,
    // which adds the space after "plan" and moves the anchor to the right.
    QTest::keyClick(column, Qt::Key_Right, Qt::ShiftModifier);
    ASSERT_TRUE(controller.state());
    EXPECT_EQ(controller.state()->selectedText, u"plan "_s);
    EXPECT_GT(controller.state()->anchor.x(), before.x());

    // Also while the mouse button is held.
    pressAt(at(0, 7));
    moveTo(at(0, 9));
    // The drag has reached 9 and the key takes the moving end to 10, giving "pla" before the
    // button is released.
    QTest::keyClick(column, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(controller.state()->selectedText, u"pla"_s);
    releaseAt(at(0, 10));

    // The keyboard alone: a row, then Shift+End.
    column->selection().clearTranscriptSelection();
    // The last press was in row 0, so Down is expected to land on s1, and Shift+End then selects
    // within that row without the mouse.
    QTest::keyClick(column, Qt::Key_Down);
    QTest::keyClick(column, Qt::Key_End, Qt::ShiftModifier);
    ASSERT_TRUE(controller.state());
    EXPECT_EQ(controller.state()->segmentId, u"s1"_s);
    // A prefix is enough here, because the sentence may wrap and Shift+End may then stop at the
    // end of the visual line.
    EXPECT_TRUE(kTranscriptViewSentence.startsWith(controller.state()->selectedText));
}

TEST_F(TranscriptColumnViewTest, SelectingInASecondSegmentDropsTheFirst)
{
    makeColumn(4);
    drag(0, 7, 11);
    // Copied before the second drag, which replaces the controller's state.
    const QPointF first = controller.state()->anchor;
    drag(2, 3, 6);
    ASSERT_TRUE(controller.state());
    EXPECT_EQ(controller.state()->segmentId, u"s2"_s);
    EXPECT_EQ(controller.state()->selectedText, u"the"_s);
    EXPECT_GT(controller.state()->anchor.y(), first.y());
    // The counter belongs to the segment that lost its selection. A value of 1 shows that s0 was
    // cleared exactly once by selecting in s2.
    EXPECT_EQ(column->selection().clearCounter(u"s0"_s), 1) << "the first row's text is recreated";
}

TEST_F(TranscriptColumnViewTest, TheToolbarFollowsAScrollAndGoesWhenTheSelectionLeavesTheView)
{
    // Forty rows give enough content for the two scrolls below, 630 px in all.
    makeColumn(40);
    drag(1, 7, 11);
    ASSERT_TRUE(toolbarShown());
    const int top = column->toolbar()->y();
    // A short scroll keeps row 1 in view, so the toolbar has to move up by the same 30 px.
    wheel(30);
    EXPECT_EQ(column->scrollOffset(), 30);
    ASSERT_TRUE(controller.state());
    EXPECT_NEAR(column->toolbar()->y(), top - 30, 1);
    // Together with the first scroll this is 630 px, more than the 400 px height of the column, so
    // row 1 is well above the view.
    wheel(600);
    EXPECT_FALSE(controller.state()) << "scrolled out of view";
    EXPECT_FALSE(toolbarShown());
    // The selection itself is dropped, not just the toolbar hidden, so scrolling back would not
    // bring it up again.
    EXPECT_FALSE(column->selection().selectedSegmentId());
}

TEST_F(TranscriptColumnViewTest, ClickingTheToolbarKeepsTheSelectionAClickElsewhereClearsIt)
{
    makeColumn(4);
    QSignalSpy requested(column, &MeetingDesktopTranscriptColumn::wordInterpretRequested);
    drag(0, 7, 11);
    QTest::mouseClick(column->toolbar(), Qt::LeftButton);
    frames();
    ASSERT_EQ(requested.count(), 1);
    // The first emission's first argument is the state at the moment of the click, so a receiver
    // gets the selected text without asking the controller.
    EXPECT_EQ(requested.at(0).at(0).value<MeetingDesktopSelectionToolbarState>().selectedText, u"plan"_s);
    EXPECT_TRUE(controller.state()) << "the action decides whether to clear";

    // A click on another row clears at once.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, at(3, 2));
    frames();
    EXPECT_FALSE(controller.state());
    // So does a click outside the column.
    drag(0, 7, 11);
    ASSERT_TRUE(controller.state());
    // Two pixels from the root's far corner is beyond the column. No events are run afterwards, so
    // the state must be gone when the click returns.
    QTest::mouseClick(m_root.get(), Qt::LeftButton, {}, QPoint(m_root->width() - 2, m_root->height() - 2));
    EXPECT_FALSE(controller.state());
}

TEST_F(TranscriptColumnViewTest, TheKeyboardReachesTheToolbar)
{
    makeColumn(3);
    QSignalSpy requested(column, &MeetingDesktopTranscriptColumn::wordInterpretRequested);
    column->setFocus();
    drag(0, 7, 11);
    ASSERT_TRUE(toolbarShown());
    QTest::keyClick(column, Qt::Key_Tab);
    EXPECT_TRUE(column->toolbar()->hasFocus());
    // Return on the focused toolbar emits the same request as a mouse click on it.
    QTest::keyClick(column->toolbar(), Qt::Key_Return);
    EXPECT_EQ(requested.count(), 1);
}

TEST_F(TranscriptColumnViewTest, NearTheRightEdgeTheToolbarKeepsItsReserve)
{
    // The narrow column makes the sentence wrap and leaves little room to the right of its first
    // line.
    makeColumn(3, QSize(420, 400));
    const int length = int(kTranscriptViewSentence.size());
    // The end of the first line, near the right edge.
    int position = 0;
    // Keeps the last position whose height equals that of position 0, which is where the first
    // visual line ends. The selection is then the last three characters before it.
    for (int p = 0; p < length; ++p)
        if (at(0, p).y() == at(0, 0).y())
            position = p;
    drag(0, position - 3, position);
    ASSERT_TRUE(toolbarShown());
    // At a width of 420 this limits the toolbar's left edge to 260, even though the selection ends
    // further right.
    const int reserve = 140 + 20;
    EXPECT_LE(column->toolbar()->x(), column->width() - reserve);
    EXPECT_GE(column->toolbar()->x(), 16);
}

TEST_F(TranscriptColumnViewTest, AChangedSegmentTextDropsTheSelection)
{
    makeColumn(3);
    drag(1, 7, 11);
    ASSERT_TRUE(controller.state());
    // Applying s1 again replaces its text. The old sentence is kept as the beginning, so 7 to 11
    // would still read "plan"; the selection goes because the text changed at all.
    model.applySegmentComplete(completeData({u"s1"_s, kTranscriptViewSentence + u" Late fix."_s}));
    model.flushPendingChanges();
    frames();
    EXPECT_FALSE(controller.state());
}

TEST_F(TranscriptColumnViewTest, FollowsTheEndUntilTheUserScrollsAwayByMoreThan48)
{
    makeColumn(30);
    column->scrollToEndIfPinned();
    frames();
    // Partway through the scroll, so the offset lies strictly between the start and the end. The
    // further 150 ms make 250 in all, by which time it has arrived.
    clock->advance(100ms);
    EXPECT_GT(column->scrollOffset(), 0);
    EXPECT_LT(column->scrollOffset(), column->maxScrollOffset());
    EXPECT_TRUE(column->followState().pinnedToBottom()) << "its own scroll never unpins";
    clock->advance(150ms);
    EXPECT_EQ(column->scrollOffset(), column->maxScrollOffset());

    // One pixel more than the limit of 48, the smallest whole step that unpins the list.
    wheel(-49);
    EXPECT_FALSE(column->followState().pinnedToBottom());
    const int away = column->scrollOffset();
    // The ids continue at s30, so these are new rows and the end moves further away.
    addSegments(2, 30);
    column->scrollToEndIfPinned();
    frames();
    clock->advance(300ms);
    EXPECT_EQ(column->scrollOffset(), away) << "a user who scrolled up stays there";

    // Back within 48 of the end: the next segment scrolls to it.
    wheel(column->maxScrollOffset() - column->scrollOffset() - 48);
    // The wheel step above leaves exactly 48 px to the end: with a maximum of 2000 and an offset
    // of 1900 it scrolls by 52, to 1952. The limit itself still counts as being at the end.
    EXPECT_TRUE(column->followState().pinnedToBottom());
    addSegments(1, 32);
    column->scrollToEndIfPinned();
    frames();
    clock->advance(250ms);
    EXPECT_EQ(column->scrollOffset(), column->maxScrollOffset());

    // A notice re-pins a list the user scrolled away from.
    wheel(-300);
    // If the list were still pinned, the notice would have nothing to re-pin and the check below
    // would prove nothing.
    ASSERT_FALSE(column->followState().pinnedToBottom());
    // This scrolls whatever the follow state is, where scrollToEndIfPinned leaves an unpinned list
    // alone.
    column->scrollToEndForNotice();
    frames();
    clock->advance(250ms);
    EXPECT_TRUE(column->followState().pinnedToBottom());
    EXPECT_EQ(column->scrollOffset(), column->maxScrollOffset());
}

TEST_F(TranscriptColumnViewTest, OnlyRowsNearTheViewportAreLaidOut)
{
    makeColumn(2000);
    EXPECT_LT(column->laidOutRowCount(), 60);
    // A jump to the middle needs rows far from those laid out so far. The looser bound of 200 is
    // still a tenth of the 2000 rows.
    column->scrollBar()->setValue(column->maxScrollOffset() / 2);
    frames();
    EXPECT_LT(column->laidOutRowCount(), 200);
    // The list reaches its last row.
    column->scrollToEndIfPinned();
    // The scroll above acts on a pinned list, so this also relies on the bar's setValue not having
    // unpinned it.
    frames();
    clock->advance(250ms);
    // The rectangle is in viewport coordinates, so a positive top and a bottom within the height
    // mean the last row is wholly in view.
    const QRect last = column->rowRect(model.rowCount() - 1);
    EXPECT_LE(last.bottom(), viewport()->height());
    EXPECT_GT(last.top(), 0);
}

TEST_F(TranscriptColumnViewTest, APlaceholderWhileEmptyAndNoScrollBarForNoticesAlone)
{
    makeColumn(0);
    auto *placeholder = new QWidget;
    column->setPlaceholder(placeholder);
    EXPECT_TRUE(placeholder->isVisible());
    // The footer is a row of the model without being a segment. It is enough to hide the
    // placeholder but not to bring up the scroll bar.
    model.showTransientFooter({u"Offline"_s, u"assets/icons/nolk/wifi-off.svg"_s, false});
    settle();
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_FALSE(placeholder->isVisible());
    EXPECT_FALSE(column->scrollBar()->isVisible()) << "a notice alone has no scroll bar";
    EXPECT_GT(column->rowRect(0).height(), 0);
    addSegments(40);
    settle();
    EXPECT_TRUE(column->scrollBar()->isVisible());
}

TEST_F(TranscriptColumnViewTest, RowsAreAListWithTheirTextForTheScreenReader)
{
    makeColumn(3);
    QAccessibleInterface *list = accessible(column);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_GE(list->childCount(), 3);
    QAccessibleInterface *row = list->child(1);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->role(), QAccessible::ListItem);
    EXPECT_TRUE(row->text(QAccessible::Name).contains(u"Speaker 1"_s));
    EXPECT_TRUE(row->text(QAccessible::Name).contains(kTranscriptViewSentence));
    // indexOfChild has to undo child(1), because a reader uses both to tell where a row stands in
    // the list.
    EXPECT_EQ(list->indexOfChild(row), 1);
    column->setFocus();
    // Down makes a row the current one, and the list must then report it as its focused child
    // although the keyboard focus stays on the column.
    QTest::keyClick(column, Qt::Key_Down);
    ASSERT_NE(list->focusChild(), nullptr);
    EXPECT_TRUE(list->focusChild()->state().focused);
}

TEST_F(TranscriptColumnViewTest, RightToLeftRowsMirrorTheirPartsSelectionAndToolbar)
{
    for (int i = 0; i < 30; ++i)
        model.applySegmentComplete(
            completeData({u"r"_s + QString::number(i), kTranscriptViewArabic, u"spk"_s, u"Speaker"_s}));
    model.flushPendingChanges();
    makeColumn(0);
    // A point 33 px from the left and 40 px below the row's top, inside the avatar. Mirrored it is
    // 33 px from the right, so x = 567 in a viewport 600 wide.
    const QPoint letterLtr(16 + 17, column->rowRect(0).top() + 12 + 17 + 11);
    const QColor ltrAvatar = pixelAt(letterLtr);
    // The end of right-to-left text is its left edge, so this is the distance from the viewport's
    // left side to the text before mirroring.
    const int textStartLtr = at(0, int(kTranscriptViewArabic.size())).x();
    // Set on the root, and inherited by the column, to show that a change of direction reaches a
    // column that is already laid out.
    m_root->setLayoutDirection(Qt::RightToLeft);
    settle();
    const int width = viewport()->width();

    // The avatar at the right, the left margin where the right one was.
    const QPoint letterRtl(width - 16 - 17, letterLtr.y());
    EXPECT_EQ(pixelAt(letterRtl), ltrAvatar) << "the letter avatar moved to the right";
    EXPECT_NE(pixelAt(letterLtr), ltrAvatar);
    // The text starts at the right, next to the avatar, as far from the edge as it began from the left one.
    EXPECT_GT(at(0, 0).x(), at(0, 5).x());
    EXPECT_NEAR(at(0, 0).x(), width - textStartLtr, 2);
    // The scroll bar lies in the left gutter.
    ASSERT_TRUE(column->scrollBar()->isVisible());
    EXPECT_LT(column->scrollBar()->geometry().right(), 20);

    // Hit testing and the toolbar: it ends just left of the selection's end.
    drag(1, 6, 9);
    ASSERT_TRUE(controller.state());
    // Offsets 6 to 9 are the second word: the first word takes 0 to 4 and a space 5.
    EXPECT_EQ(controller.state()->selectedText, kTranscriptViewArabic.mid(6, 3));
    ASSERT_TRUE(toolbarShown());
    const QPointF anchor = toolbarAnchorLocal();
    const QRect toolbar = column->toolbar()->geometry();
    // The selection's end is its left side here, so the anchor lies left of both ends.
    EXPECT_LT(anchor.x(), std::min(at(1, 6).x(), at(1, 9).x()));
    // QRect::right() is the last pixel inside, so one is added to get the edge. The anchor is now
    // the toolbar's bottom right corner, where it is the bottom left one in a left-to-right
    // layout.
    EXPECT_NEAR(toolbar.right() + 1, anchor.x(), 1);
    EXPECT_NEAR(toolbar.bottom() + 1, anchor.y(), 1);

    // Near the left edge it keeps its reserve from it.
    const int length = int(kTranscriptViewArabic.size());
    drag(2, length - 3, length);
    ASSERT_TRUE(toolbarShown());
    // In a viewport 600 wide this is min(584, 160) = 160, the mirror image of the reserve kept at
    // the right edge.
    EXPECT_GE(column->toolbar()->geometry().right() + 1, std::min(width - 16, 140 + 20));
    EXPECT_LE(column->toolbar()->geometry().right() + 1, column->width() - 16);
}

TEST_F(TranscriptColumnViewTest, ASpeakerWithAPictureShowsItTheOthersTheirLetter)
{
    // The loader is shared by the whole process. A picture left by another test would be served
    // without a request and upset the count at the end.
    MediaImageLoader::instance().clear();
    FakeGateway gateway;
    FakeImageRoutes::install(gateway);
    ASSERT_TRUE(gateway.listen());
    const QString photo = gateway.url(FakeImageRoutes::photo).toString();
    const QString missing = gateway.url(FakeImageRoutes::missing).toString();
    // The address has two spaces in front while the test loads it without them. A single request
    // for both shows that the column treats them as the same picture.
    model.applySegmentComplete(completeData({u"a"_s, kTranscriptViewSentence, u"p1"_s, u"Ann"_s, u"  "_s + photo}));
    model.applySegmentComplete(completeData({u"b"_s, kTranscriptViewSentence, u"p2"_s, u"Bo"_s, missing}));
    model.applySegmentComplete(completeData({u"c"_s, kTranscriptViewSentence, u"p3"_s, u"Cy"_s}));
    model.flushPendingChanges();
    makeColumn(0);
    // Below the letter, inside the circle: the picture's red half, or the letter's fill.
    const auto avatarPixel
        = [&](int row) { return pixelAt(QPoint(16 + 17 + 6, column->rowRect(row).top() + 12 + 28)); };
    // Row 2 has no picture address, so its fill is the reference for what a letter avatar looks
    // like at this point.
    const QColor letterFill = avatarPixel(2);

    // The same picture through the engine's loader: the column's own load shares it.
    ASSERT_TRUE(nolk::test::waitFor(MediaImageLoader::instance().load(photo)));
    // The failing load must have finished too; otherwise row 1 could show its letter merely
    // because the answer had not come yet.
    ASSERT_TRUE(nolk::test::waitFor(MediaImageLoader::instance().load(missing)));
    frames();
    const QColor picture = avatarPixel(0);
    // Wide limits, because scaling may alter the exact red.
    EXPECT_GT(picture.red(), 150);
    EXPECT_LT(picture.green(), 90);
    EXPECT_EQ(avatarPixel(1), letterFill) << "a picture that does not load leaves the letter";
    EXPECT_EQ(gateway.requestsTo(FakeImageRoutes::photo).size(), 1) << "one download for the picture";
    // Empties the shared loader again, so the next test does not find this picture in it.
    MediaImageLoader::instance().clear();
}

TEST_F(TranscriptColumnViewTest, RowsOfferTheirTextAndTheColumnsSelectionToTheScreenReader)
{
    makeColumn(3);
    QAccessibleInterface *row = accessible(column)->child(1);
    ASSERT_NE(row, nullptr);
    QAccessibleTextInterface *text = row->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->characterCount(), kTranscriptViewSentence.size());
    EXPECT_EQ(text->text(7, 11), u"plan"_s);
    EXPECT_TRUE(row->state().selectableText);
    EXPECT_EQ(text->selectionCount(), 0);

    // A drag with the mouse is the row's selection.
    drag(1, 7, 11);
    ASSERT_EQ(text->selectionCount(), 1);
    // Starts at -1, so a call that leaves the outputs untouched fails the comparison.
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(start, 7);
    EXPECT_EQ(end, 11);
    // The caret is the end the drag moved, which is 11.
    EXPECT_EQ(text->cursorPosition(), 11);

    // Where a character is, and which character is at a point.
    const QRect seventh = text->characterRect(7);
    // The accessible interface works in screen coordinates, so the rectangle is mapped back to
    // compare it with the column's own text points.
    const QPoint seventhLocal = viewport()->mapFromGlobal(seventh.center());
    // The character's centre lies halfway between its two boundaries: with 7 at x = 100 and 8 at x
    // = 110 it is 105.
    EXPECT_NEAR(seventhLocal.x(), (at(1, 7).x() + at(1, 8).x()) / 2.0, 2);
    EXPECT_TRUE(column->rowRect(1).contains(seventhLocal));
    EXPECT_EQ(text->offsetAtPoint(viewport()->mapToGlobal(at(1, 9))), 9);

    // Setting a selection through the reader selects in the column and shows the toolbar.
    QAccessibleInterface *other = accessible(column)->child(2);
    // The first argument is the index of the selection, not a row. The change goes through the
    // column's own selection, so the toolbar and the other rows react as they do to a drag.
    other->textInterface()->setSelection(0, 3, 6);
    frames();
    ASSERT_TRUE(controller.state());
    EXPECT_EQ(controller.state()->segmentId, u"s2"_s);
    EXPECT_EQ(controller.state()->selectedText, u"the"_s);
    EXPECT_EQ(text->selectionCount(), 0) << "the first row lost its selection";
    int otherStart = -1;
    int otherEnd = -1;
    other->textInterface()->selection(0, &otherStart, &otherEnd);
    EXPECT_EQ(otherEnd - otherStart, 3);

    other->textInterface()->removeSelection(0);
    frames();
    EXPECT_FALSE(controller.state());
    EXPECT_EQ(other->textInterface()->selectionCount(), 0);

    // A streaming segment reads as text but cannot be selected.
    model.applyAsrText(asrData({u"live"_s, u"Still"_s, u" talking"_s}));
    model.flushPendingChanges();
    settle();
    QAccessibleInterface *live = accessible(column)->child(model.rowCount() - 1);
    ASSERT_NE(live, nullptr);
    ASSERT_NE(live->textInterface(), nullptr);
    // The two parts of the streaming text are read as one. The end of 100 lies past its 13
    // characters and is cut to the text's length.
    EXPECT_EQ(live->textInterface()->text(0, 100), u"Still talking"_s);
    EXPECT_FALSE(live->state().selectableText);
    // The request is ignored: no selection appears in the row and the controller gets no state.
    live->textInterface()->setSelection(0, 0, 5);
    frames();
    EXPECT_EQ(live->textInterface()->selectionCount(), 0);
    EXPECT_FALSE(controller.state());
}

} // namespace
} // namespace nolk::test
