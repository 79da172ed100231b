// The transcript's selection rules, the toolbar controller and the follow
// rule without widgets: frames are a queue the test runs.
#include "app/services/meeting/recording/meeting_desktop_selection_toolbar_controller.h"
#include "app/services/meeting/recording/meeting_desktop_transcript_selection.h"
#include "app/services/meeting/recording/meeting_transcript_follow_state.h"

#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Checks how a text selection in a transcript row reaches the toolbar, and how the list keeps
// itself scrolled to its end. A row turns pointer and keyboard selections into reports, asking its
// host for an anchor; the page-level selection filters those reports by epoch and shows or clears
// the toolbar controller. In the other direction, a layout sync makes the selected row report a
// new anchor or a clear. The page tests feed hand-built reports and the row tests collect them, so
// each half runs alone. Deferred work sits in a queue until a test calls runFrame.
struct FrameQueue {
    std::deque<std::function<void()>> pending;
    MeetingTranscriptFrameRequest request()
    {
        // The callback captures this queue's address, so the queue must stay in place and outlive
        // whatever holds the returned function.
        return [this](std::function<void()> callback) { pending.push_back(std::move(callback)); };
    }
    // Runs the callbacks of one frame (those asked for before it began).
    void runFrame()
    {
        // The swap leaves pending empty, so a callback that asks for another frame lands in the
        // next one. Without it, a push_back during the loop would invalidate the deque's
        // iterators.
        std::deque<std::function<void()>> frame;
        frame.swap(pending);
        for (auto &callback : frame)
            callback();
    }
};

TEST(MeetingSelectionToolbarControllerTest, TellsListenersOnlyOfRealChanges)
{
    MeetingDesktopSelectionToolbarController controller;
    QSignalSpy changed(&controller, &MeetingDesktopSelectionToolbarController::changed);
    controller.clear();
    controller.updateOffset(QPointF(5, 5));
    EXPECT_EQ(changed.count(), 0) << "nothing to clear or move";

    // The anchor (100, 50) is the reference for the distances below.
    const MeetingDesktopSelectionToolbarState state {u"s1"_s, u"hello"_s, 1000, QPointF(100, 50)};
    controller.show(state);
    EXPECT_EQ(changed.count(), 1);
    controller.show(state.copyWithOffset(QPointF(100.3, 50.2)));
    EXPECT_EQ(changed.count(), 1) << "the same selection within half a pixel";
    // The ignored move is not stored either: the anchor stays at (100, 50) and does not creep to
    // (100.3, 50.2). Small steps are therefore measured from the last announced position.
    EXPECT_EQ(controller.state()->anchor, QPointF(100, 50));

    struct Case {
        QPointF anchor;
        bool tells;
    };
    // The limit is strict: 0.4 is below half a pixel and stays silent, while exactly 0.5 counts as
    // a move. A NaN coordinate must count as a change too, although a plain "distance >= 0.5" test
    // is false for NaN.
    const Case cases[] = {
        {QPointF(100.4, 50), false},
        {QPointF(100.5, 50), true},
        {QPointF(std::numeric_limits<qreal>::quiet_NaN(), 50), true},
    };
    for (const Case &c : cases) {
        // Puts the anchor back to (100, 50) after a case that moved it. The spy is emptied
        // afterwards, so a signal from this reset is not counted.
        controller.show(state);
        changed.clear();
        controller.updateOffset(c.anchor);
        EXPECT_EQ(changed.count(), c.tells ? 1 : 0) << c.anchor.x();
    }
    MeetingDesktopSelectionToolbarState otherText = state;
    otherText.selectedText = u"hell"_s;
    changed.clear();
    // The comparison covers the text as well as the anchor, so "hell" in place of "hello" in the
    // same segment is announced.
    controller.show(otherText);
    EXPECT_EQ(changed.count(), 1) << "another text replaces the state";
    controller.clear();
    EXPECT_FALSE(controller.state());
    // A running total since the spy was emptied: one signal for the new text and one for the
    // clear.
    EXPECT_EQ(changed.count(), 2);
}

// Builds the report a row would send. The epoch is a parameter because the page compares it with
// its own to tell current reports from stale ones.
DesktopTranscriptSelectionChange transcriptSelectionReport(const QString &id, const QString &text, QPointF anchor,
                                                           int epoch)
{
    DesktopTranscriptSelectionChange change;
    change.segmentId = id;
    change.selectedText = text;
    change.offsetMs = 61000;
    change.anchor = anchor;
    change.selectionEpoch = epoch;
    return change;
}

// Member order matters: selection takes the controller's address and a function bound to frames,
// so both are built before it and destroyed after it.
class MeetingPageSelectionTest : public ::testing::Test {
protected:
    MeetingDesktopSelectionToolbarController controller;
    FrameQueue frames;
    MeetingDesktopTranscriptSelection selection {&controller, frames.request(), [] { return true; }};
};

TEST_F(MeetingPageSelectionTest, AReportShowsTheToolbarAndASecondSegmentDropsTheFirst)
{
    // Rebuilds are counted apart from toolbar changes, because a moved anchor concerns the toolbar
    // alone while a change of selected segment concerns the rows.
    QSignalSpy rebuilds(&selection, &MeetingDesktopTranscriptSelection::rebuildRequested);
    selection.onSegmentSelectionChanged(transcriptSelectionReport(u"a"_s, u"plan"_s, QPointF(10, 20), 0));
    ASSERT_TRUE(controller.state());
    EXPECT_EQ(controller.state()->segmentId, u"a"_s);
    EXPECT_EQ(controller.state()->offsetMs, 61000);
    EXPECT_EQ(rebuilds.count(), 1) << "the rows learn which one is selected";

    // Same text, new anchor: the toolbar moves, nothing is rebuilt.
    selection.onSegmentSelectionChanged(transcriptSelectionReport(u"a"_s, u"plan"_s, QPointF(10, 40), 0));
    EXPECT_EQ(controller.state()->anchor, QPointF(10, 40));
    EXPECT_EQ(rebuilds.count(), 1);

    selection.onSegmentSelectionChanged(transcriptSelectionReport(u"b"_s, u"ship"_s, QPointF(30, 80), 0));
    // The clear counter is kept per segment. Raising the one for "a" tells that row to drop its
    // highlight, and "b" keeps its own count.
    EXPECT_EQ(selection.clearCounter(u"a"_s), 1) << "the first row drops its selection";
    EXPECT_EQ(selection.selectedSegmentId(), u"b"_s);
    EXPECT_EQ(controller.state()->selectedText, u"ship"_s);
    // The switch from "a" to "b" costs one rebuild, not one for the drop and another for the new
    // selection.
    EXPECT_EQ(rebuilds.count(), 2);

    // A cleared report of a row that is not selected changes nothing.
    selection.onSegmentSelectionChanged(DesktopTranscriptSelectionChange::cleared(u"a"_s));
    EXPECT_TRUE(controller.state());
    selection.onSegmentSelectionChanged(DesktopTranscriptSelectionChange::cleared(u"b"_s));
    EXPECT_FALSE(controller.state());
    // Clearing the selected row moves the epoch from 0 to 1. The earlier switch from "a" to "b"
    // left it alone, or the report for "b" with epoch 0 would have been stale.
    EXPECT_EQ(selection.selectionEpoch(), 1);
    EXPECT_EQ(selection.clearCounter(u"b"_s), 1);
}

// A row may still deliver a report it prepared before a clear. The epoch makes such a report
// recognisable: the clear raises it to 1, so the identical report is refused with epoch 0 and
// accepted with epoch 1.
TEST_F(MeetingPageSelectionTest, AReportOfAnOlderEpochDoesNotBringTheToolbarBack)
{
    selection.onSegmentSelectionChanged(transcriptSelectionReport(u"a"_s, u"plan"_s, QPointF(10, 20), 0));
    selection.clearTranscriptSelection();
    selection.onSegmentSelectionChanged(transcriptSelectionReport(u"a"_s, u"plan"_s, QPointF(10, 20), 0));
    EXPECT_FALSE(controller.state());
    selection.onSegmentSelectionChanged(transcriptSelectionReport(u"a"_s, u"plan"_s, QPointF(10, 20), 1));
    EXPECT_TRUE(controller.state());
}

TEST_F(MeetingPageSelectionTest, LayoutSyncIsRaisedOncePerFrameAndOnlyWithASelection)
{
    QSignalSpy raised(selection.layoutSync(), &MeetingTranscriptLayoutSync::raised);
    selection.requestSelectionLayoutSync();
    EXPECT_TRUE(frames.pending.empty()) << "nothing is selected";
    selection.onSegmentSelectionChanged(transcriptSelectionReport(u"a"_s, u"plan"_s, QPointF(10, 20), 0));
    // Five requests before the frame collapse into a single raise.
    for (int i = 0; i < 5; ++i)
        selection.requestSelectionLayoutSync();
    frames.runFrame();
    EXPECT_EQ(raised.count(), 1);
    // The request is made while "a" is still selected, so the clear has to take effect between
    // asking for the frame and running it. The total staying at 1 shows that the selection matters
    // when the frame runs, not just when it is requested.
    selection.requestSelectionLayoutSync();
    selection.clearTranscriptSelection();
    frames.runFrame();
    EXPECT_EQ(raised.count(), 1) << "cleared before the frame";
}

// A row's view: a laid-out text whose anchor and visibility the test sets.
class FakeRowHost final : public MeetingSelectableTranscriptSegmentRowHost {
public:
    // The selection argument is ignored: tests steer the row through the public fields. An empty
    // anchor stands for a text that is not laid out yet.
    std::optional<QPointF> selectionAnchor(MeetingTranscriptTextSelection) const override { return anchor; }
    std::optional<MeetingTranscriptTextSelection> currentSelection() const override { return selection; }
    bool selectionVisibleInViewport(MeetingTranscriptTextSelection) const override { return visible; }
    bool isMounted() const override { return mounted; }
    void requestFrame(std::function<void()> callback) override { frames.pending.push_back(std::move(callback)); }

    std::optional<QPointF> anchor = QPointF(120, 40);
    std::optional<MeetingTranscriptTextSelection> selection;
    bool visible = true;
    bool mounted = true;
    FrameQueue frames;
};

class MeetingRowSelectionTest : public ::testing::Test {
protected:
    // Defaults describe an unselected row at epoch 0. The layout sync is handed over just for a
    // selected row, which is how a row starts and stops listening.
    MeetingSelectableTranscriptSegmentRowInputs inputs(bool selected = false, int clearCounter = 0, int epoch = 0)
    {
        MeetingSelectableTranscriptSegmentRowInputs in;
        in.segmentId = u"seg"_s;
        in.fullText = u"So the plan is to ship."_s;
        in.offsetMs = 5000;
        in.isSelectedSegment = selected;
        in.clearCounter = clearCounter;
        in.selectionEpoch = epoch;
        in.layoutSync = selected ? &sync : nullptr;
        return in;
    }
    // Declared before row, because the row is given pointers to sync and host and its callback
    // writes to reports. They must exist first and be destroyed later.
    MeetingTranscriptLayoutSync sync;
    FakeRowHost host;
    std::vector<DesktopTranscriptSelectionChange> reports;
    MeetingSelectableTranscriptSegmentRow row {
        &host, inputs(), [this](const DesktopTranscriptSelectionChange &c) { reports.push_back(c); }};
};

TEST_F(MeetingRowSelectionTest, APointerSelectionIsReportedOnlyWhenReleased)
{
    row.handlePointerDown(7);
    // Offsets are half-open: in "So the plan is to ship." the range 7 to 11 covers "plan" and
    // stops before the space at 11. With pointer 7 down the selection is held back, since it may
    // still change during the drag.
    row.handleSelectionChanged(MeetingTranscriptTextSelection {7, 11}, MeetingTranscriptSelectionCause::pointer);
    EXPECT_TRUE(reports.empty());
    row.handleGlobalPointerEnd(3);
    EXPECT_TRUE(reports.empty()) << "another pointer";
    // The release must carry the id given to handlePointerDown. The host already has an anchor, so
    // the report arrives at once without a frame being run.
    row.handleGlobalPointerEnd(7);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].selectedText, u"plan"_s);
    EXPECT_EQ(reports[0].offsetMs, 5000);
    EXPECT_EQ(reports[0].anchor, QPointF(120, 40));
    EXPECT_EQ(reports[0].selectionEpoch, 0);
    EXPECT_FALSE(reports[0].isCleared());
}

TEST_F(MeetingRowSelectionTest, TheKeyboardReportsAtOnceEvenWhileAButtonIsHeld)
{
    row.handlePointerDown(1);
    // A keyboard change is complete in itself, so it does not wait for pointer 1 to be released.
    // Range 3 to 6 is "the".
    row.handleSelectionChanged(MeetingTranscriptTextSelection {3, 6}, MeetingTranscriptSelectionCause::keyboard);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].selectedText, u"the"_s);
    row.handleGlobalPointerEnd(1);
    EXPECT_EQ(reports.size(), 1u) << "the pending pointer selection was dropped";
}

// Each of these ends as a cleared report, which carries epoch -1 instead of the row's own epoch 0.
// No pointer is down in the table cases, so even a pointer cause is reported immediately.
TEST_F(MeetingRowSelectionTest, BlankOrCollapsedSelectionsClear)
{
    struct Case {
        std::optional<MeetingTranscriptTextSelection> selection;
        const char *what;
    };
    // Range 2 to 3 holds just the space after "So", which counts as blank. A start of -1 is
    // refused as a range and not clamped to 0.
    const Case cases[] = {
        {MeetingTranscriptTextSelection {2, 3}, "a space"},
        {MeetingTranscriptTextSelection {4, 4}, "collapsed"},
        {std::nullopt, "absent"},
        {MeetingTranscriptTextSelection {-1, 4}, "negative"},
    };
    for (const Case &c : cases) {
        // Emptied for each case because the row reports a clear every time, even when the previous
        // report was a clear as well.
        reports.clear();
        row.handleSelectionChanged(c.selection, MeetingTranscriptSelectionCause::pointer);
        ASSERT_EQ(reports.size(), 1u) << c.what;
        EXPECT_TRUE(reports[0].isCleared()) << c.what;
        EXPECT_EQ(reports[0].selectionEpoch, -1) << c.what;
    }
    // A click without a drag: the clear waits for the release.
    reports.clear();
    row.handlePointerDown(0);
    row.handleSelectionChanged(MeetingTranscriptTextSelection {4, 4}, MeetingTranscriptSelectionCause::pointer);
    EXPECT_TRUE(reports.empty());
    row.handleGlobalPointerEnd(0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].isCleared());
}

TEST_F(MeetingRowSelectionTest, AReportWaitsUpToThreeFramesForTheLayout)
{
    // Without an anchor the immediate attempt cannot report, so the row retries on later frames.
    // Frames 1 and 2 find nothing here, and frame 3 finds (1, 2).
    host.anchor.reset();
    row.handleSelectionChanged(MeetingTranscriptTextSelection {7, 11}, MeetingTranscriptSelectionCause::keyboard);
    EXPECT_TRUE(reports.empty());
    for (int i = 0; i < 2; ++i)
        host.frames.runFrame();
    EXPECT_TRUE(reports.empty());
    host.anchor = QPointF(1, 2);
    host.frames.runFrame();
    ASSERT_EQ(reports.size(), 1u) << "the third attempt finds the layout";
    EXPECT_EQ(reports[0].anchor, QPointF(1, 2));

    reports.clear();
    host.anchor.reset();
    row.handleSelectionChanged(MeetingTranscriptTextSelection {7, 11}, MeetingTranscriptSelectionCause::keyboard);
    for (int i = 0; i < 3; ++i)
        host.frames.runFrame();
    // The anchor appears after the third failed frame. A retry still alive would now succeed in
    // one of the two extra frames, so the empty list proves that the row stopped asking.
    host.anchor = QPointF(1, 2);
    for (int i = 0; i < 2; ++i)
        host.frames.runFrame();
    EXPECT_TRUE(reports.empty()) << "given up after three attempts";

    // A clear of the page (new epoch) drops a scheduled report.
    host.anchor.reset();
    row.handleSelectionChanged(MeetingTranscriptTextSelection {7, 11}, MeetingTranscriptSelectionCause::keyboard);
    // The epoch goes from 0 to 1 while a retry is queued. The anchor is then available from the
    // first frame on, so the epoch alone accounts for the silence. The row sends no cleared report
    // of its own here either.
    row.update(inputs(false, 0, 1));
    host.anchor = QPointF(1, 2);
    for (int i = 0; i < 3; ++i)
        host.frames.runFrame();
    EXPECT_TRUE(reports.empty());
}

TEST_F(MeetingRowSelectionTest, TextChangedUnderTheSelectionDropsIt)
{
    row.update(inputs(true));
    row.handleSelectionChanged(MeetingTranscriptTextSelection {7, 11}, MeetingTranscriptSelectionCause::keyboard);
    ASSERT_EQ(reports.size(), 1u);
    // The new text still reads "plan" at 7 to 11, yet the selection is dropped: a change anywhere
    // in the text is enough, whether or not the selected range is affected.
    MeetingSelectableTranscriptSegmentRowInputs corrected = inputs(true);
    corrected.fullText = u"So the plan is to ship soon."_s;
    row.update(corrected);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(reports[1].isCleared());
    // The remembered text must go with the selection, so that the row no longer counts "plan" as
    // reported.
    EXPECT_TRUE(row.lastReportedText().isEmpty());
}

TEST_F(MeetingRowSelectionTest, AScrollReanchorsTheSelectedRowOrDropsASelectionOutOfView)
{
    row.update(inputs(true));
    // On a sync the row works from the host's current selection, so the fake has to hold the same
    // range that was reported.
    host.selection = MeetingTranscriptTextSelection {7, 11};
    row.handleSelectionChanged(host.selection, MeetingTranscriptSelectionCause::keyboard);
    ASSERT_EQ(reports.size(), 1u);

    // The move is 0.3 by 0.2 from the reported (120, 40), the same half-pixel tolerance the
    // toolbar controller uses. The next anchor is 30 pixels higher and is reported.
    host.anchor = QPointF(120.3, 40.2);
    sync.raise();
    EXPECT_EQ(reports.size(), 1u) << "a move under half a pixel";
    host.anchor = QPointF(120, 10);
    sync.raise();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].anchor, QPointF(120, 10));

    row.handlePointerDown(0);
    sync.raise();
    EXPECT_EQ(reports.size(), 2u) << "no re-anchoring while a button is down";
    row.handleGlobalPointerEnd(0);
    host.frames.pending.clear();

    // The host still offers an anchor, so visibility by itself decides that the selection is
    // dropped.
    host.visible = false;
    sync.raise();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_TRUE(reports[2].isCleared());

    row.update(inputs(false));
    // Taken after the update, so that a report caused by the update itself would not be mistaken
    // for an answer to the sync.
    const size_t before = reports.size();
    sync.raise();
    EXPECT_EQ(reports.size(), before) << "only the selected row listens";
}

// The clear counter is part of the text's key. Raising it changes the key, which makes the text a
// new one without the old highlight, while counter 0 keeps a fixed key across rebuilds.
TEST(MeetingSelectableTextKeyTest, ANewCounterIsANewText)
{
    EXPECT_EQ(MeetingSelectableTranscriptSegmentRow::selectableTextKey(u"s1"_s, 0), u"s1-stable"_s);
    EXPECT_EQ(MeetingSelectableTranscriptSegmentRow::selectableTextKey(u"s1"_s, 3), u"s1-clear-3"_s);
}

// --- follow ----------------------------------------------------------------------

class FakeFollowHost final : public MeetingTranscriptFollowHost {
public:
    std::optional<MeetingTranscriptScrollMetrics> scrollMetrics() const override { return metrics; }
    bool isMounted() const override { return true; }
    void requestFrame(std::function<void()> callback) override { frames.pending.push_back(std::move(callback)); }
    // Records the animation and leaves it running. The test ends it through finish, which allows
    // notifications to arrive in the middle of a scroll.
    void animateTo(double target, std::chrono::milliseconds duration, std::function<void(bool)> done) override
    {
        animations.push_back({target, duration});
        pendingDone = std::move(done);
    }
    void finish(double at)
    {
        metrics->pixels = at;
        // The stored callback is emptied before it is called, so a new animation started from
        // inside it can store its own without being overwritten. An animation must be pending,
        // because calling an empty std::function throws.
        std::exchange(pendingDone, {})(true);
    }

    std::optional<MeetingTranscriptScrollMetrics> metrics = MeetingTranscriptScrollMetrics {0, 0, 1000};
    std::vector<std::pair<double, std::chrono::milliseconds>> animations;
    std::function<void(bool)> pendingDone;
    FrameQueue frames;
};

TEST(MeetingTranscriptFollowTest, NearTheBottomMeansAtMost48Below)
{
    EXPECT_TRUE(meetingTranscriptIsNearBottom(std::nullopt)) << "no content dimensions yet";
    // The distance is the maximum extent minus the position: 1000 - 952 = 48 is still near, 1000 -
    // 951 = 49 is not.
    EXPECT_TRUE(meetingTranscriptIsNearBottom(MeetingTranscriptScrollMetrics {952, 0, 1000}));
    EXPECT_FALSE(meetingTranscriptIsNearBottom(MeetingTranscriptScrollMetrics {951, 0, 1000}));
}

TEST(MeetingTranscriptFollowTest, OnlyUserScrollsCount)
{
    FakeFollowHost host;
    MeetingTranscriptFollowState follow(&host);
    // 900 pixels above the end, so a notification that is taken into account has to unpin.
    const MeetingTranscriptScrollMetrics far {100, 0, 1000};
    struct Case {
        MeetingTranscriptScrollNotification notification;
        bool unpins;
        const char *what;
    };
    // An update counts when it comes from a drag or has a non-zero delta. A start is ignored even
    // with both, and an end is judged by its position alone.
    const Case cases[] = {
        {{MeetingTranscriptScrollNotificationKind::update, false, std::nullopt, far}, false, "update without delta"},
        {{MeetingTranscriptScrollNotificationKind::update, false, 0.0, far}, false, "zero delta"},
        {{MeetingTranscriptScrollNotificationKind::start, true, 5.0, far}, false, "start"},
        {{MeetingTranscriptScrollNotificationKind::update, true, std::nullopt, far}, true, "drag"},
        {{MeetingTranscriptScrollNotificationKind::update, false, -30.0, far}, true, "wheel"},
        {{MeetingTranscriptScrollNotificationKind::end, false, std::nullopt, far}, true, "end"},
    };
    for (const Case &c : cases) {
        // Pins again for each case, since an earlier one may have unpinned.
        follow.setPinnedToBottom(true);
        EXPECT_FALSE(follow.handleScrollNotification(c.notification)) << c.what;
        EXPECT_EQ(follow.pinnedToBottom(), !c.unpins) << c.what;
    }
}

TEST(MeetingTranscriptFollowTest, ScrollsToTheEndOncePerFrameAndOnlyWhilePinned)
{
    FakeFollowHost host;
    MeetingTranscriptFollowState follow(&host);
    follow.scrollToBottomNow();
    follow.scrollToBottomNow();
    EXPECT_EQ(host.frames.pending.size(), 1u) << "two updates in a frame, one scroll";
    host.frames.runFrame();
    ASSERT_EQ(host.animations.size(), 1u);
    EXPECT_EQ(host.animations[0].first, 1000);
    EXPECT_EQ(host.animations[0].second, std::chrono::milliseconds(200));
    EXPECT_TRUE(follow.autoScrolling());
    // The programmatic scroll's own notifications never unpin.
    follow.handleScrollNotification({MeetingTranscriptScrollNotificationKind::end, false, std::nullopt,
                                     MeetingTranscriptScrollMetrics {0, 0, 1000}});
    // The end notification reports position 0 of 1000, which would unpin at any other time. It is
    // ignored because the animation is still marked as running.
    EXPECT_TRUE(follow.pinnedToBottom());
    host.finish(1000);
    EXPECT_FALSE(follow.autoScrolling());

    // Scrolled away: new content does not move the list; a notice re-pins it.
    follow.handleScrollNotification({MeetingTranscriptScrollNotificationKind::end, false, std::nullopt,
                                     MeetingTranscriptScrollMetrics {200, 0, 1200}});
    // Kept in step with the notification above, because the target of a scroll comes from the
    // host's metrics and not from the notification.
    host.metrics = MeetingTranscriptScrollMetrics {200, 0, 1200};
    follow.scrollToBottomIfPinned();
    follow.scrollToBottomNow();
    host.frames.runFrame();
    // Position 200 of 1200 is 1000 pixels from the end, so the list is unpinned and neither call
    // adds to the first animation.
    EXPECT_EQ(host.animations.size(), 1u);
    // Pins first and then scrolls, so it works where the two calls above did nothing. The target
    // is the grown extent, 1200.
    follow.scrollToBottomForNotice();
    host.frames.runFrame();
    ASSERT_EQ(host.animations.size(), 2u);
    EXPECT_EQ(host.animations[1].first, 1200);

    // Less than a pixel from the end: nothing moves.
    host.finish(1200);
    host.metrics = MeetingTranscriptScrollMetrics {1199.5, 0, 1200};
    follow.scrollToBottomNow();
    host.frames.runFrame();
    EXPECT_EQ(host.animations.size(), 2u);
}

TEST(MeetingTranscriptFollowTest, AHandOverToTheOtherTabsListKeepsThePinAndDropsWhatThePreviousOneHadPending)
{
    FakeFollowHost transcript;
    FakeFollowHost translation;
    translation.metrics = MeetingTranscriptScrollMetrics {0, 0, 600};
    MeetingTranscriptFollowState follow(&transcript);
    follow.scrollToBottomNow();
    transcript.frames.runFrame();
    ASSERT_EQ(transcript.animations.size(), 1u);
    ASSERT_TRUE(follow.autoScrolling());
    // The old host now owes two answers: the completion of its running animation and this queued
    // frame. Both arrive after the hand-over below.
    follow.scrollToBottomNow(); // pending on the transcript's next frame

    follow.setHost(&translation);
    EXPECT_EQ(follow.host(), &translation);
    EXPECT_FALSE(follow.autoScrolling()) << "the transcript's scroll no longer counts";
    EXPECT_FALSE(follow.scrollScheduled());
    // The user scrolls the translation list away from its end: one pinned state for both lists.
    follow.handleScrollNotification({MeetingTranscriptScrollNotificationKind::end, false, std::nullopt,
                                     MeetingTranscriptScrollMetrics {100, 0, 600}});
    // Position 100 of 600 is 500 pixels from the end. The notification counts because the
    // hand-over ended the auto-scrolling state; otherwise it would be ignored as the program's
    // own.
    EXPECT_FALSE(follow.pinnedToBottom());
    transcript.finish(1000);
    // The queued callback still runs, since the old host's queue is not emptied by the hand-over.
    // It must start no animation on the list that is no longer shown.
    transcript.frames.runFrame();
    EXPECT_FALSE(follow.pinnedToBottom()) << "the old list's late answers change nothing";
    EXPECT_EQ(transcript.animations.size(), 1u);

    follow.setPinnedToBottom(true);
    follow.scrollToBottomIfPinned();
    translation.frames.runFrame();
    ASSERT_EQ(translation.animations.size(), 1u);
    // The target is the translation's own extent of 600, not the transcript's 1000.
    EXPECT_EQ(translation.animations[0].first, 600) << "the list shown now moves";
}

} // namespace
} // namespace nolk::test
