// The transcript column on real widgets: selecting with the mouse and the
// keyboard, the toolbar's place and the rules that clear it, following the
// end by the 48 px rule, and the rows as assistive technology reads them.
#include "app/pages/meeting/record/transcript/meeting_desktop_selection_toolbar.h"
#include "app/pages/meeting/record/transcript/meeting_desktop_transcript_column.h"
#include "app/services/meeting/recording/meeting_transcript_model.h"
#include "runtime/log/log.h"
#include "tests/support/fake_clock.h"
#include "tests/unit/meeting_recording/meeting_transcript_test_support.h"
#include "tests/views/design_system/design_view_test_support.h"

#include <QtGui/QWheelEvent>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QScrollBar>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

const QString kTranscriptViewSentence = u"So the plan for the next quarter is to ship the importer first."_s;

class TranscriptColumnViewTest : public DesignViewTest {
protected:
    void SetUp() override
    {
        DesignViewTest::SetUp();
        Log::setConsoleEnabled(false);
    }

    void addSegments(int count, int from = 0)
    {
        for (int i = from; i < from + count; ++i)
            model.applySegmentComplete(
                completeData({u"s"_s + QString::number(i), kTranscriptViewSentence, u"spk-"_s + QString::number(i % 3),
                              u"Speaker "_s + QString::number(i % 3)}));
        model.flushPendingChanges();
    }
    MeetingDesktopTranscriptColumn *makeColumn(int segments, QSize size = QSize(600, 400))
    {
        addSegments(segments);
        column = new MeetingDesktopTranscriptColumn(&model, &controller);
        column->setFixedSize(size);
        m_root->resize(size + QSize(40, 40));
        add(column);
        settle();
        return column;
    }
    QWidget *viewport() const { return column->viewport(); }
    QPoint at(int row, int position) const { return *column->textPoint(row, position); }

    void pressAt(QPoint point, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mousePress(viewport(), Qt::LeftButton, modifiers, point);
    }
    void moveTo(QPoint point)
    {
        QMouseEvent move(QEvent::MouseMove, point, viewport()->mapToGlobal(point), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(viewport(), &move);
    }
    void releaseAt(QPoint point)
    {
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, point);
        frames();
    }
    void drag(int row, int from, int to)
    {
        pressAt(at(row, from));
        moveTo(at(row, to));
        releaseAt(at(row, to));
    }
    void wheel(int pixels)
    {
        const QPointF point(100, 100);
        QWheelEvent event(point, viewport()->mapToGlobal(point), QPoint(0, -pixels), QPoint(0, -pixels), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport(), &event);
        frames();
    }
    // Runs what waits for the next frames.
    void frames()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }
    QPointF toolbarAnchorLocal() const { return column->mapFrom(column->window(), controller.state()->anchor); }
    bool toolbarShown() const { return column->toolbar()->isVisible(); }

    ScopedFakeClock clock;
    MeetingTranscriptModel model;
    MeetingDesktopSelectionToolbarController controller;
    MeetingDesktopTranscriptColumn *column = nullptr;
};

TEST_F(TranscriptColumnViewTest, ADragShowsTheToolbarOnReleaseAtTheSelectionsEnd)
{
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
    EXPECT_NEAR(toolbar.top() + toolbar.height(), anchor.y(), 1);
    EXPECT_GT(anchor.x(), at(0, 11).x());
    EXPECT_GT(anchor.y(), at(0, 11).y());
}

TEST_F(TranscriptColumnViewTest, BlankSelectionsAndClicksShowNoToolbar)
{
    makeColumn(3);
    // "So the" – the space between the two words.
    drag(0, 2, 3);
    EXPECT_FALSE(controller.state()) << "only a space";
    drag(0, 7, 11);
    ASSERT_TRUE(controller.state());
    // A click inside the selected row's text collapses it on release.
    pressAt(at(0, 4));
    frames();
    EXPECT_TRUE(controller.state()) << "not before the release";
    releaseAt(at(0, 4));
    EXPECT_FALSE(controller.state());
    EXPECT_FALSE(toolbarShown());
}

TEST_F(TranscriptColumnViewTest, ShiftArrowsSelectAndMoveTheToolbarAtOnce)
{
    makeColumn(3);
    column->setFocus();
    drag(0, 7, 11);
    ASSERT_TRUE(controller.state());
    const QPointF before = controller.state()->anchor;
    QTest::keyClick(column, Qt::Key_Right, Qt::ShiftModifier);
    ASSERT_TRUE(controller.state());
    EXPECT_EQ(controller.state()->selectedText, u"plan "_s);
    EXPECT_GT(controller.state()->anchor.x(), before.x());

    // Also while the mouse button is held.
    pressAt(at(0, 7));
    moveTo(at(0, 9));
    QTest::keyClick(column, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(controller.state()->selectedText, u"pla"_s);
    releaseAt(at(0, 10));

    // The keyboard alone: a row, then Shift+End.
    column->selection().clearTranscriptSelection();
    QTest::keyClick(column, Qt::Key_Down);
    QTest::keyClick(column, Qt::Key_End, Qt::ShiftModifier);
    ASSERT_TRUE(controller.state());
    EXPECT_EQ(controller.state()->segmentId, u"s1"_s);
    EXPECT_TRUE(kTranscriptViewSentence.startsWith(controller.state()->selectedText));
}

TEST_F(TranscriptColumnViewTest, SelectingInASecondSegmentDropsTheFirst)
{
    makeColumn(4);
    drag(0, 7, 11);
    const QPointF first = controller.state()->anchor;
    drag(2, 3, 6);
    ASSERT_TRUE(controller.state());
    EXPECT_EQ(controller.state()->segmentId, u"s2"_s);
    EXPECT_EQ(controller.state()->selectedText, u"the"_s);
    EXPECT_GT(controller.state()->anchor.y(), first.y());
    EXPECT_EQ(column->selection().clearCounter(u"s0"_s), 1) << "the first row's text is recreated";
}

TEST_F(TranscriptColumnViewTest, TheToolbarFollowsAScrollAndGoesWhenTheSelectionLeavesTheView)
{
    makeColumn(40);
    drag(1, 7, 11);
    ASSERT_TRUE(toolbarShown());
    const int top = column->toolbar()->y();
    wheel(30);
    EXPECT_EQ(column->scrollOffset(), 30);
    ASSERT_TRUE(controller.state());
    EXPECT_NEAR(column->toolbar()->y(), top - 30, 1);
    wheel(600);
    EXPECT_FALSE(controller.state()) << "scrolled out of view";
    EXPECT_FALSE(toolbarShown());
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
    EXPECT_EQ(requested.at(0).at(0).value<MeetingDesktopSelectionToolbarState>().selectedText, u"plan"_s);
    EXPECT_TRUE(controller.state()) << "the action decides whether to clear";

    // A click on another row clears at once.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, at(3, 2));
    frames();
    EXPECT_FALSE(controller.state());
    // So does a click outside the column.
    drag(0, 7, 11);
    ASSERT_TRUE(controller.state());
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
    QTest::keyClick(column->toolbar(), Qt::Key_Return);
    EXPECT_EQ(requested.count(), 1);
}

TEST_F(TranscriptColumnViewTest, NearTheRightEdgeTheToolbarKeepsItsReserve)
{
    makeColumn(3, QSize(420, 400));
    const int length = int(kTranscriptViewSentence.size());
    // The end of the first line, near the right edge.
    int position = 0;
    for (int p = 0; p < length; ++p)
        if (at(0, p).y() == at(0, 0).y())
            position = p;
    drag(0, position - 3, position);
    ASSERT_TRUE(toolbarShown());
    const int reserve = 140 + 20;
    EXPECT_LE(column->toolbar()->x(), column->width() - reserve);
    EXPECT_GE(column->toolbar()->x(), 16);
}

TEST_F(TranscriptColumnViewTest, AChangedSegmentTextDropsTheSelection)
{
    makeColumn(3);
    drag(1, 7, 11);
    ASSERT_TRUE(controller.state());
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
    clock->advance(100ms);
    EXPECT_GT(column->scrollOffset(), 0);
    EXPECT_LT(column->scrollOffset(), column->maxScrollOffset());
    EXPECT_TRUE(column->followState().pinnedToBottom()) << "its own scroll never unpins";
    clock->advance(150ms);
    EXPECT_EQ(column->scrollOffset(), column->maxScrollOffset());

    wheel(-49);
    EXPECT_FALSE(column->followState().pinnedToBottom());
    const int away = column->scrollOffset();
    addSegments(2, 30);
    column->scrollToEndIfPinned();
    frames();
    clock->advance(300ms);
    EXPECT_EQ(column->scrollOffset(), away) << "a user who scrolled up stays there";

    // Back within 48 of the end: the next segment scrolls to it.
    wheel(column->maxScrollOffset() - column->scrollOffset() - 48);
    EXPECT_TRUE(column->followState().pinnedToBottom());
    addSegments(1, 32);
    column->scrollToEndIfPinned();
    frames();
    clock->advance(250ms);
    EXPECT_EQ(column->scrollOffset(), column->maxScrollOffset());

    // A notice re-pins a list the user scrolled away from.
    wheel(-300);
    ASSERT_FALSE(column->followState().pinnedToBottom());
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
    column->scrollBar()->setValue(column->maxScrollOffset() / 2);
    frames();
    EXPECT_LT(column->laidOutRowCount(), 200);
    // The list reaches its last row.
    column->scrollToEndIfPinned();
    frames();
    clock->advance(250ms);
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
    EXPECT_EQ(list->indexOfChild(row), 1);
    column->setFocus();
    QTest::keyClick(column, Qt::Key_Down);
    ASSERT_NE(list->focusChild(), nullptr);
    EXPECT_TRUE(list->focusChild()->state().focused);
}

} // namespace
} // namespace nolk::test
