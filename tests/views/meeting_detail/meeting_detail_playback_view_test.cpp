/*
 * Drives the meeting detail's playback widgets and its speaker dialog by clicking, dragging and
 * typing in an exposed window, then checks widget state and what the callbacks recorded. The
 * fixture owns the window and, where a test asks for one, an audio controller whose fake player
 * the test moves by hand. Widgets go into the window's layout and events are pumped before results
 * are read, since layout and queued updates run in the event loop. The dialog tests reuse that
 * window but answer the dialog from coroutine services backed by fixture fields, so a test sets a
 * field before the click that depends on it.
 */
#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/detail/meeting_detail_audio_card.h"
#include "app/pages/meeting/detail/widgets/meeting_detail_artifact_shell.h"
#include "app/pages/meeting/detail/widgets/meeting_detail_realtime_tab.h"
#include "app/pages/meeting/detail/widgets/meeting_detail_transcript_tab.h"
#include "app/pages/meeting/detail/widgets/meeting_speaker_dialog.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_checkbox.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/business/meeting_speaker_avatar.h"
#include "runtime/async/signal_latch.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/unit/meeting_detail/meeting_detail_fake_player.h"

#include <QtGui/QInputMethodEvent>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace nolk::test {
namespace {

// Each segment depends on its index alone, not on the count, so a test can pick a row by its trait
// and rebuild an expected text from a shorter list. Row 0 is marked and has neither name nor end,
// row 7 has no end, row 11 is marked.
QList<MeetingTranscriptSegment> transcriptOf(int count)
{
    QList<MeetingTranscriptSegment> segments;
    segments.reserve(count);
    for (int i = 0; i < count; ++i) {
        MeetingTranscriptSegment segment;
        segment.segmentId = u"s-"_s + QString::number(i);
        segment.text = u"第 "_s + QString::number(i) + u" 段：我们先把导入做完，再做同步，它需要新的存储层。"_s;
        segment.speakerId = u"sp-"_s + QString::number(i % 3);
        // Every third segment has a speaker id without a name; row 0 then has to show "sp-0".
        segment.speakerName = i % 3 == 0 ? QString() : u"Speaker "_s + QString::number(i % 3);
        // Widened before the multiplication, so the product is computed in 64 bits whatever the
        // index.
        segment.startTime = qint64(i) * 4000;
        // An end of 0 means the segment has none. The others stop 500 ms before the next start:
        // row 1 runs from 4000 to 7500 and row 2 starts at 8000.
        segment.endTime = i % 7 == 0 ? 0 : qint64(i) * 4000 + 3500;
        segment.marked = i % 11 == 0;
        segments.append(segment);
    }
    return segments;
}

// Views of the detail's playback alone in a themed window.
class MeetingDetailPlaybackViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        NolkThemeScope::install(window.get(), NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic));
        // The window owns this layout, so it needs no pointer of its own here.
        new QVBoxLayout(window.get());
        window->layout()->setContentsMargins(0, 0, 0, 0);
        window->resize(900, 700);
        window->show();
        // A fatal failure in SetUp keeps the test body from running, so no test works on a window
        // that was never exposed.
        ASSERT_TRUE(waitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    }
    // The window goes first: its widgets were given a raw pointer to the controller, which
    // therefore has to outlive them.
    void TearDown() override
    {
        window.reset();
        controller.reset();
    }
    void makeController()
    {
        auto made = std::make_unique<MeetingDetailFakePlayer>();
        // The raw pointer is taken before the move, because afterwards the controller is the only
        // owner. It stays valid as long as the controller does.
        player = made.get();
        controller = std::make_unique<MeetingAudioPlayerController>(std::move(made));
        ASSERT_TRUE(waitFor(controller->load(u"https://cdn.example.com/a.m4a"_s, false)));
    }
    // The layout parents the tab to the window, which deletes it in TearDown. The pump lets the
    // layout run, so the rows on screen are built by the time the tab is returned.
    MeetingDetailTranscriptTab *showTranscript(MeetingDetailTranscriptTab::Params params)
    {
        auto *tab = new MeetingDetailTranscriptTab(std::move(params));
        window->layout()->addWidget(tab);
        pump();
        return tab;
    }
    static void pump()
    {
        // Several rounds, because handling one event can post others. For results that take an
        // unknown time the tests use waitUntil instead.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }
    static void click(QWidget *widget)
    {
        // A fatal assertion leaves only this helper: the failure is recorded, but the calling test
        // goes on with its next line.
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        pump();
    }

    std::unique_ptr<QWidget> window;
    std::unique_ptr<MeetingAudioPlayerController> controller;
    // Borrowed from the controller and null until makeController has run.
    MeetingDetailFakePlayer *player = nullptr;
};

TEST_F(MeetingDetailPlaybackViewTest, ALongTranscriptLaysOutOnlyTheRowsOnScreen)
{
    makeController();
    MeetingDetailTranscriptTab::Params params;
    params.segments = transcriptOf(5000);
    params.audioController = controller.get();
    params.hasAudio = true;
    // 5000 rows at four seconds each make 20000 seconds.
    params.duration = 20000s;
    params.feedbackPrompt = new QWidget;
    MeetingDetailTranscriptTab *tab = showTranscript(std::move(params));
    EXPECT_EQ(tab->objectName(), MeetingDetailTranscriptTab::kListKey.toString());
    EXPECT_GT(tab->builtRowCount(), 3);
    // The upper limits are loose enough for differing fonts and row heights, yet far below 5000,
    // so building or measuring the whole list would fail here.
    EXPECT_LT(tab->builtRowCount(), 60);
    EXPECT_LT(tab->measuredRowCount(), 80);
    MeetingDetailTranscriptRow *first = tab->builtRow(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->timeButton()->objectName(), u"transcript-time-s-0"_s);
    EXPECT_EQ(first->speakerButton()->label()->text(), u"sp-0"_s);
    // Row 0 is marked because 0 % 11 is 0, and row 1 is not. Visibility is asked relative to the
    // row, so the answer does not depend on the row's own ancestors.
    EXPECT_TRUE(first->markedBadge()->isVisibleTo(first));
    EXPECT_FALSE(tab->builtRow(1)->markedBadge()->isVisibleTo(tab->builtRow(1)));

    // Halfway down the rows there are built and the first are back in the pool.
    tab->scrollToOffset(tab->maxScrollOffset() / 2);
    pump();
    // Null is the answer for a row that is not built at the moment, so callers have to check
    // before using it.
    EXPECT_EQ(tab->builtRow(0), nullptr);
    EXPECT_LT(tab->builtRowCount(), 60);
    // Finds the first built row whose top edge lies inside the viewport, passing over rows that
    // are built but begin above it.
    int shown = -1;
    for (int i = 0; i < tab->rowCount(); ++i)
        if (MeetingDetailTranscriptRow *row = tab->builtRow(i); row && row->geometry().top() >= 0) {
            shown = i;
            break;
        }
    // Half of 5000 would be row 2500; the limit of 1000 leaves room for rows of unequal height.
    ASSERT_GT(shown, 1000);
    // The expected text is generated anew for this index, so a reused row that kept its former
    // text would be caught.
    EXPECT_EQ(tab->builtRow(shown)->text()->text(), transcriptOf(shown + 1).at(shown).text);

    // The end of the list holds the feedback prompt below the last row.
    tab->scrollToOffset(tab->maxScrollOffset());
    pump();
    // Building the last rows can change the measured height of the list and with it the largest
    // offset, so the jump is repeated with the new maximum.
    tab->scrollToOffset(tab->maxScrollOffset());
    pump();
    ASSERT_NE(tab->builtRow(4999), nullptr);
    EXPECT_LE(tab->builtRow(4999)->geometry().bottom(), tab->viewport()->height());
}

TEST_F(MeetingDetailPlaybackViewTest, ThePlayingRowIsHighlightedAndFollowedUntilAPause)
{
    // Installed before the controller and the tab exist, so the scroll that follows playback moves
    // on with the advance calls below.
    ScopedFakeClock clock;
    makeController();
    MeetingDetailTranscriptTab::Params params;
    params.segments = transcriptOf(2000);
    params.audioController = controller.get();
    params.hasAudio = true;
    params.duration = 8000s;
    std::vector<std::pair<milliseconds, milliseconds>> toggles;
    params.onTogglePlayback = [&](milliseconds start, milliseconds end) { toggles.emplace_back(start, end); };
    MeetingDetailTranscriptTab *tab = showTranscript(std::move(params));

    // Row 7 has no end: it plays up to row 8's start.
    click(tab->builtRow(7)->timeButton());
    ASSERT_EQ(toggles.size(), 1u);
    // Row 7 starts at 7 * 4000 = 28000 and, as 7 % 7 is 0, carries an end of 0; row 8 starts at
    // 32000.
    EXPECT_EQ(toggles.at(0), std::make_pair(milliseconds(28000), milliseconds(32000)));

    ASSERT_TRUE(waitFor(controller->play()));
    // This is 6000010 ms, just inside row 1500. That row lies far below those built at first, so
    // it can only turn up if the list scrolls to it.
    player->emitPosition(milliseconds(1500 * 4000 + 10));
    pump();
    // Twenty steps of 16 ms give the scroll 320 ms, with events handled after each step as between
    // frames.
    for (int i = 0; i < 20; ++i) {
        clock->advance(16ms);
        pump();
    }
    EXPECT_EQ(tab->lastFollowedSegmentId(), u"s-1500"_s);
    MeetingDetailTranscriptRow *row = tab->builtRow(1500);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->isActive());
    EXPECT_TRUE(row->text()->isActive());
    EXPECT_EQ(row->text()->palette().color(QPalette::WindowText), nolk(row).actionAccent);
    // The row sits near the top third of the viewport.
    const int top = row->geometry().top();
    EXPECT_GE(top, 0);
    // The limit is half the viewport rather than a third, which leaves slack for row heights.
    EXPECT_LT(top, tab->viewport()->height() / 2);

    // The end of a segment belongs to the next one.
    player->emitPosition(milliseconds(1500 * 4000 + 3500));
    pump();
    EXPECT_FALSE(tab->builtRow(1500)->isActive());

    // A pause forgets the followed row, so playing on scrolls to it again.
    tab->scrollToOffset(0);
    pump();
    ASSERT_TRUE(succeeds(controller->pause()));
    pump();
    EXPECT_FALSE(tab->lastFollowedSegmentId());
    ASSERT_TRUE(waitFor(controller->play()));
    // Still inside row 1500, so the segment is the same one as before the pause. If it were still
    // remembered as followed, the list would stay at the top.
    player->emitPosition(milliseconds(1500 * 4000 + 20));
    pump();
    for (int i = 0; i < 20; ++i) {
        clock->advance(16ms);
        pump();
    }
    ASSERT_NE(tab->builtRow(1500), nullptr);
    EXPECT_EQ(tab->lastFollowedSegmentId(), u"s-1500"_s);
}

TEST_F(MeetingDetailPlaybackViewTest, TimeButtonsFollowThePlaybackFlagsButTheSpeakerAlwaysOpensTheEditor)
{
    makeController();
    MeetingDetailTranscriptTab::Params params;
    params.segments = transcriptOf(20);
    // Row 0 has no name to begin with, so without its id nothing is left but the label for an
    // unknown speaker.
    params.segments[0].speakerId.clear();
    // Overrides are keyed by segment id, not by speaker id. This name is only blanks, so row 1 has
    // to keep its own.
    params.speakerOverrides.insert(u"s-1"_s, MeetingSpeakerCandidate {u"c-1"_s, u"  "_s, {}, {}});
    params.audioController = controller.get();
    params.hasAudio = true;
    params.duration = 100s;
    QStringList edited;
    params.onEditSpeaker = [&](const MeetingTranscriptSegment &segment) { edited.append(segment.segmentId); };
    MeetingDetailTranscriptTab *tab = showTranscript(std::move(params));
    EXPECT_EQ(tab->builtRow(0)->speakerButton()->label()->text(), S::current().meetingSpeakerUnknown());
    EXPECT_EQ(tab->builtRow(1)->speakerButton()->label()->text(), u"Speaker 1"_s) << "a blank override";
    EXPECT_TRUE(tab->builtRow(0)->timeButton()->usable());

    const struct {
        // Same order as the arguments of setPlaybackFlags. Each entry below has a single reason
        // why playback is impossible, so each reason is tested by itself.
        bool hasAudio, preparing, busy, error;
    } rows[] = {{false, false, false, false},
                {true, true, false, false},
                {true, false, true, false},
                {true, false, false, true}};
    for (const auto &row : rows) {
        tab->setPlaybackFlags(row.hasAudio, row.preparing, row.busy, row.error);
        EXPECT_FALSE(tab->builtRow(2)->timeButton()->usable());
        click(tab->builtRow(2)->speakerButton());
    }
    // One click per set of flags, all on row 2: none of the four states may block the speaker
    // button.
    EXPECT_EQ(edited, QStringList(4, u"s-2"_s));
    tab->setPlaybackFlags(true, false, false, false);
    EXPECT_TRUE(tab->builtRow(2)->timeButton()->usable());

    // A saved speaker shows on the rows in place.
    MeetingSpeakerOverrides overrides;
    overrides.insert(u"s-2"_s, MeetingSpeakerCandidate {u"c-2"_s, u"王芳"_s, {}, {}});
    tab->setSpeakerOverrides(overrides);
    // Row 2's own name is "Speaker 2", so this text can only come from the override just set.
    EXPECT_EQ(tab->builtRow(2)->speakerButton()->label()->text(), u"王芳"_s);
}

TEST_F(MeetingDetailPlaybackViewTest, AnEmptyTranscriptShowsItsEmptyStateWithoutThePrompt)
{
    MeetingDetailTranscriptTab::Params params;
    // A QPointer turns null once its object is deleted. It shows that the tab took ownership of
    // the prompt and disposed of it, as an empty transcript has no place for it.
    QPointer<QWidget> prompt = new QWidget;
    params.feedbackPrompt = prompt;
    MeetingDetailTranscriptTab *tab = showTranscript(std::move(params));
    EXPECT_EQ(prompt, nullptr);
    auto *empty = tab->findChild<NolkEmptyState *>(MeetingDetailTranscriptTab::kEmptyKey.toString());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->accessibleName(), S::current().meetingNoTranscript());
}

TEST_F(MeetingDetailPlaybackViewTest, TheCardShowsBufferingFailureAndNoRecordingAndClampsItsJumps)
{
    std::vector<milliseconds> seeks;
    int retries = 0;
    MeetingDetailAudioCardParams params;
    params.fallbackDuration = 20000ms;
    params.hasAudio = true;
    params.state.phase = MeetingAudioPhase::paused;
    params.state.position = 8000ms;
    // The callback only records. Nothing here moves the position by itself; the test hands a new
    // state to the card through setParams.
    params.onSeek = [&](milliseconds position) { seeks.push_back(position); };
    params.onRetry = [&] { ++retries; };
    auto *card = new MeetingDetailAudioCard(params);
    window->layout()->addWidget(card);
    pump();
    const auto child = [&](QStringView key) { return card->findChild<QWidget *>(key.toString()); };
    EXPECT_EQ(static_cast<NolkText *>(child(MeetingDetailAudioCard::kPositionKey))->text(), u"00:08"_s);
    // The state was given only a phase and a position, so the length shown comes from
    // fallbackDuration.
    EXPECT_EQ(static_cast<NolkText *>(child(MeetingDetailAudioCard::kDurationKey))->text(), u"00:20"_s);
    click(child(MeetingDetailAudioCard::kForwardKey));
    click(child(MeetingDetailAudioCard::kBackKey));
    // From 8000 ms the forward jump would pass the end and is cut to 20000, and the back jump
    // would pass the start and is cut to 0.
    EXPECT_EQ(seeks, (std::vector<milliseconds> {20000ms, 0ms}));

    // A drag: one seek per movement.
    seeks.clear();
    QWidget *bar = child(MeetingDetailAudioCard::kSliderKey);
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(0, bar->height() / 2));
    // The number of moves depends on the width of the bar, so the count below has only a lower
    // limit, while the release on the last pixel has to give exactly the full length.
    for (int x = 10; x < bar->width(); x += 10)
        QTest::mouseMove(bar, QPoint(x, bar->height() / 2));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() - 1, bar->height() / 2));
    EXPECT_GT(seeks.size(), 5u);
    EXPECT_EQ(seeks.back(), 20000ms);

    // Resolving: the buffering text, a spinner in place of play, nothing enabled.
    params.isPreparing = true;
    card->setParams(params);
    EXPECT_TRUE(child(MeetingDetailAudioCard::kBufferingKey)->isVisibleTo(card));
    EXPECT_FALSE(card->controlsEnabled());
    EXPECT_FALSE(child(MeetingDetailAudioCard::kSliderKey)->isEnabled());

    // Failed: the banner with the text and its retry.
    params.isPreparing = false;
    params.errorMessage = u"获取录音地址失败"_s;
    card->setParams(params);
    auto *banner = card->findChild<NolkBanner *>(MeetingDetailAudioCard::kErrorKey.toString());
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->titleText()->text(), S::current().meetingPlaybackFailedTitle());
    EXPECT_EQ(banner->messageText()->text(), u"获取录音地址失败"_s);
    EXPECT_FALSE(child(MeetingDetailAudioCard::kBufferingKey)->isVisibleTo(card));
    click(child(MeetingDetailAudioCard::kRetryKey));
    EXPECT_EQ(retries, 1);

    // No recording: the text under the row, the controls off; zero length jumps to 0.
    params.errorMessage.reset();
    params.hasAudio = false;
    params.fallbackDuration = 0ms;
    params.state = MeetingAudioState {};
    card->setParams(params);
    EXPECT_TRUE(child(MeetingDetailAudioCard::kNoRecordingKey)->isVisibleTo(card));
    // With a length of zero the maximum stays at 1, so the range of the bar is never empty.
    EXPECT_EQ(card->progress()->maximum(), 1);
    // The recording is still missing; only the compact form hides the text about it.
    params.compact = true;
    card->setParams(params);
    EXPECT_FALSE(child(MeetingDetailAudioCard::kNoRecordingKey)->isVisibleTo(card));
}

TEST_F(MeetingDetailPlaybackViewTest, RealtimeLabelsPlayFromTheOffsetOnlyWhenTheRecordingCanPlay)
{
    std::vector<milliseconds> plays;
    MeetingDetailRealtimeTab::Params params;
    // The first label says 02:03 while its offset of 125000 ms is 02:05, which tells the two
    // sources apart when the row is clicked. The second block has no label, so its text is made
    // from the offset: 3725000 ms is 1 h, 2 min and 5 s.
    params.blocks = {{125000, u"02:03"_s, u"**要点**：先导入"_s}, {3725000, {}, u"   "_s}};
    params.onSeekAndPlay = [&](milliseconds at) { plays.push_back(at); };
    auto *tab = new MeetingDetailRealtimeTab(params);
    window->layout()->addWidget(tab);
    pump();
    ASSERT_EQ(tab->rows().size(), 2);
    EXPECT_EQ(tab->rows().at(1)->timeButton()->label()->text(), u"01:02:05"_s);
    click(tab->rows().at(0)->timeButton());
    EXPECT_TRUE(plays.empty()) << "no recording";
    // This call differs from the next one only in the third flag, so that flag alone is what holds
    // the click back.
    tab->setPlaybackFlags(true, false, true);
    click(tab->rows().at(0)->timeButton());
    EXPECT_TRUE(plays.empty()) << "preparing";
    tab->setPlaybackFlags(true, false, false);
    click(tab->rows().at(0)->timeButton());
    EXPECT_EQ(plays, std::vector<milliseconds> {125000ms}) << "the offset, not the text";

    auto *empty = new MeetingDetailRealtimeTab({});
    window->layout()->addWidget(empty);
    // Looked up without pumping, so the empty state has to exist without any event being handled
    // first.
    EXPECT_NE(empty->findChild<QWidget *>(MeetingDetailRealtimeTab::kEmptyKey.toString()), nullptr);
}

TEST(MeetingSpeakerAvatarViewTest, PlaceholdersTakeTheSoftToneAndPicturesTheirFallback)
{
    // This avatar and the next carry the same name and differ in their id, so the id decides: one
    // of the form "UserId-12" gives the "?" placeholder even when a name is known.
    MeetingSpeakerAvatar placeholder(QString(), u"UserId-12"_s, u"王芳"_s);
    EXPECT_EQ(placeholder.initial(), u"?"_s);
    EXPECT_TRUE(placeholder.isPlaceholder());
    MeetingSpeakerAvatar named(QString(), u"c-1"_s, u"王芳"_s);
    EXPECT_EQ(named.initial(), u"王"_s);
    EXPECT_FALSE(named.isPlaceholder());
    EXPECT_FALSE(named.hasPicture());
    MeetingSpeakerAvatar pictured(u" http://127.0.0.1:9/a.png "_s, u"c-1"_s, u"ann"_s);
    // No event loop runs in this test, so this says that a picture address was given, blanks
    // around it included, and not that the picture has loaded.
    EXPECT_TRUE(pictured.hasPicture());
}

// The speaker dialog over scripted services.
class MeetingSpeakerDialogViewTest : public MeetingDetailPlaybackViewTest {
protected:
    // The lambdas read the fixture's fields when they are called, not when they are made, so a
    // test can change an outcome between two clicks. None of them awaits anything, so each runs to
    // its end without suspending.
    MeetingSpeakerDialogServices services()
    {
        MeetingSpeakerDialogServices made;
        made.speakerLoader = [this](QString) -> QCoro::Task<MeetingSpeakerListResult> {
            co_return MeetingSpeakerListResult {candidates, loadError};
        };
        made.speakerAdder = [this](QString, QString name) -> QCoro::Task<MeetingSpeakerCandidateResult> {
            // Recorded before the outcome is decided, so a refused request counts as well.
            added.append(name);
            if (addFails)
                co_return MeetingSpeakerCandidateResult {std::nullopt, u"失败"_s};
            // The fixed id lets a test recognise the created speaker in the update that follows.
            co_return MeetingSpeakerCandidateResult {MeetingSpeakerCandidate {u"new-1"_s, name, {}, {}}, std::nullopt};
        };
        made.speakerUpdater = [this](MeetingSpeakerUpdateArgs args) -> QCoro::Task<MeetingActionResult> {
            updates.push_back(args);
            if (updateFails)
                co_return MeetingActionResult::failure(u"失败"_s);
            co_return MeetingActionResult::success();
        };
        return made;
    }
    // Looked up anew each time and null when no dialog is open, so tests need not keep a pointer
    // to a dialog that may close.
    MeetingSpeakerDialog *dialog() const { return window->findChild<MeetingSpeakerDialog *>(); }
    // Types into the name field as the keyboard does.
    void type(const QString &text)
    {
        auto *edit = qobject_cast<QLineEdit *>(dialog()->nameField()->edit());
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        // Selecting everything and deleting it makes the new text replace what was there instead
        // of adding to it.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        // Committed as an input method does, which takes any script.
        QInputMethodEvent commit;
        commit.setCommitString(text);
        // sendEvent delivers at once and leaves ownership with the caller, which is why the event
        // can live on the stack.
        QCoreApplication::sendEvent(edit, &commit);
        pump();
    }
    std::shared_ptr<std::optional<std::optional<MeetingSpeakerEditResult>>> open(MeetingTranscriptSegment segment)
    {
        // The outer optional is filled when the dialog's task has finished, the inner one when it
        // ended with a result. The task is started but not awaited, so the test can work the
        // dialog meanwhile.
        auto result = startTask(showMeetingSpeakerDialog(window.get(), u"m-1"_s, std::move(segment), services()));
        // An ASSERT cannot be used in a function that returns a value. Loading also ends when the
        // loader reports an error, so this wait suits both cases.
        EXPECT_TRUE(waitUntil([&] { return dialog() && !dialog()->loading(); }));
        return result;
    }

    // Three different origins, one for each source label: the current user, a speaker added in the
    // recording, and one with no source given.
    QList<MeetingSpeakerCandidate> candidates {
        {u"UserId-3"_s, u"王芳"_s, {}, u"CURRENT_USER"_s},
        {u"c-7"_s, u"李雷"_s, {}, u"CUSTOM_IN_RECORDING"_s},
        {u"r-1"_s, u"Ann"_s, {}, {}},
    };
    std::optional<QString> loadError;
    bool addFails = false;
    bool updateFails = false;
    QStringList added;
    std::vector<MeetingSpeakerUpdateArgs> updates;
};

MeetingTranscriptSegment spokenBy(const QString &speakerId)
{
    MeetingTranscriptSegment segment;
    segment.segmentId = u"s-9"_s;
    segment.speakerId = speakerId;
    return segment;
}

TEST_F(MeetingSpeakerDialogViewTest, ACandidateIsMarkedAppliedForEveryRowAndClosesTheDialog)
{
    auto result = open(spokenBy(u"c-7"_s));
    ASSERT_NE(dialog(), nullptr);
    // "c-7" is among the candidates, so the dialog opens with it selected; with an unlisted id
    // nothing is selected.
    EXPECT_EQ(dialog()->selectedSpeakerId(), u"c-7"_s);
    EXPECT_TRUE(dialog()->replaceAll());
    EXPECT_EQ(MeetingSpeakerDialog::_sourceLabel(candidates.at(0)), S::current().meetingSpeakerSourceParticipant());
    EXPECT_EQ(MeetingSpeakerDialog::_sourceLabel(candidates.at(1)), S::current().meetingSpeakerSourceUserCreated());
    EXPECT_EQ(MeetingSpeakerDialog::_sourceLabel(candidates.at(2)), S::current().meetingSpeakerSourceRecognized());
    // Typed before the click on a candidate, to show that the choice wins. If the name stayed, it
    // could be sent to the adder as a new speaker.
    type(u"typed"_s);
    click(window->findChild<QWidget *>(u"meeting-speaker-option-r-1"_s));
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    ASSERT_TRUE(result->value().has_value());
    EXPECT_EQ(result->value()->selected.speakerId, u"r-1"_s);
    EXPECT_TRUE(result->value()->replaceAll);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates.at(0).segmentId, u"s-9"_s);
    EXPECT_TRUE(updates.at(0).replaceAll);
    EXPECT_TRUE(added.isEmpty()) << "the typed name was cleared, not created";
}

TEST_F(MeetingSpeakerDialogViewTest, ATakenNameOrAFailedSaveShowsTheBannerForThreeSeconds)
{
    // Has to exist before the dialog opens, so that the banner's time is counted by this clock.
    ScopedFakeClock clock;
    auto result = open(spokenBy(u"x-0"_s));
    EXPECT_FALSE(dialog()->selectedSpeakerId());
    type(u"   "_s);
    EXPECT_FALSE(dialog()->applyButton()->usable()) << "blanks only";

    // This is the name of candidate "c-7". The refusal needs no service, so it can be checked
    // right after the click, without waiting.
    type(u"李雷"_s);
    click(dialog()->applyButton());
    EXPECT_TRUE(dialog()->saveFailed());
    EXPECT_TRUE(added.isEmpty()) << "a listed name is not sent";
    EXPECT_NE(window->findChild<QWidget *>(MeetingSpeakerDialog::kSaveFailedKey.toString()), nullptr);
    // 2900 ms is just short of the three seconds, and the further 200 ms make 3100, just past
    // them.
    clock->advance(2900ms);
    pump();
    EXPECT_TRUE(dialog()->saveFailed());
    clock->advance(200ms);
    pump();
    EXPECT_FALSE(dialog()->saveFailed());

    // A new name is created, then the update fails: the dialog stays with the name.
    click(dialog()->replaceAllBox());
    EXPECT_FALSE(dialog()->replaceAll());
    type(u"赵六"_s);
    updateFails = true;
    click(dialog()->applyButton());
    ASSERT_TRUE(waitUntil([&] { return !dialog()->submitting(); }));
    EXPECT_EQ(added, QStringList {u"赵六"_s});
    EXPECT_TRUE(dialog()->saveFailed());
    EXPECT_EQ(dialog()->nameField()->text(), u"赵六"_s);
    // The add went through and only the update failed, so there is one request of each kind, and
    // the update names the speaker just created.
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_FALSE(updates.at(0).replaceAll);
    EXPECT_EQ(updates.at(0).speaker.speakerId, u"new-1"_s);

    // The services read this field on each call, so the same dialog can now succeed with the name
    // still in its field.
    updateFails = false;
    click(dialog()->applyButton());
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    ASSERT_TRUE(result->value().has_value());
    EXPECT_EQ(result->value()->selected.speakerName, u"赵六"_s);
    EXPECT_FALSE(result->value()->replaceAll);
}

TEST_F(MeetingSpeakerDialogViewTest, AFailedLoadShowsItsTextAndTheNameFieldStillWorks)
{
    // Set before the dialog opens, because the list is loaded on opening.
    candidates.clear();
    loadError = u"联系人加载失败"_s;
    auto result = open(spokenBy(u"x-0"_s));
    auto *banner = window->findChild<NolkBanner *>(MeetingSpeakerDialog::kLoadFailedKey.toString());
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->titleText()->text(), u"联系人加载失败"_s);
    type(u"Zoe"_s);
    EXPECT_TRUE(dialog()->applyButton()->usable());
    click(dialog()->applyButton());
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    // A failed load does not stand in the way of saving: the typed name is created and applied as
    // usual.
    EXPECT_TRUE(result->value().has_value());
}

} // namespace
} // namespace nolk::test
