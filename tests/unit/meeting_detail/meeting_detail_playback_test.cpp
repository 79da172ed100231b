/*
 * Drives the playback of a meeting page against a fake player, then checks the plain functions
 * that work out transcript ranges, labels, speaker overrides and avatar initials. The fixture
 * hands the playback two callbacks, one looking up the detail and one resolving a recording
 * reference to a URL, and keeps a raw pointer to the fake player. Playback actions are coroutines:
 * a test starts one, lets the event loop run until a condition holds, then compares phase,
 * position and the calls the player recorded. Holding the resolver or the seeks freezes an action
 * midway, so that a second one can overtake it.
 */
#include "app/generated/l10n/l10n.h"
#include "app/providers/meeting/meeting_detail_playback.h"
#include "app/services/meeting/detail/meeting_detail_transcript.h"
#include "runtime/async/signal_latch.h"
#include "tests/support/coro_wait.h"
#include "tests/unit/meeting_detail/meeting_detail_fake_player.h"

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace nolk::test {
namespace {

using AudioPhase = MeetingAudioPhase;

// The answer of a task, once the loop has run it to its end.
std::optional<bool> finish(QCoro::Task<bool> task)
{
    const auto result = startTask(std::move(task));
    // A non-fatal check: on a timeout the empty optional is returned, which equals neither true
    // nor false, so the caller's comparison fails as well.
    EXPECT_TRUE(waitUntil([&] { return result->has_value(); }));
    return *result;
}

// The page's playback over a fake player, a detail with a recording and a
// resolver the test can hold or fail.
class MeetingDetailPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed before the playback is built, because tests use the player pointer as soon as
        // SetUp is over. Ownership goes to the caller of the factory; the pointer always names the
        // latest player made.
        MeetingDetailPlayback::setPlayerFactoryForTesting([this] {
            auto made = std::make_unique<MeetingDetailFakePlayer>();
            player = made.get();
            return made;
        });
        detail.ossUrl = u"meetings/m-1.m4a"_s;
        // Longer than the seek targets used with it, the largest being 125000, so the length does
        // not cut a seek short.
        detail.totalDuration = 600000;
        playback = std::make_unique<MeetingDetailPlayback>(
            [this]() -> const MeetingDetail * { return hasDetail ? &detail : nullptr; },
            [this](QString reference) -> QCoro::Task<AudioUrlResult> {
                // Recorded before any wait or failure, so the list counts attempts and not
                // successes.
                resolved.append(reference);
                // Awaiting the signal only catches a later emission. Once the gate has fired, a
                // new resolve has to skip the wait or it would hang.
                if (holdResolver && !resolverGate.isFired()) {
                    auto fired = qCoro(&resolverGate, &SignalLatch::fired);
                    co_await std::move(fired);
                }
                if (resolverFails)
                    co_return AudioUrlResult {QString(), u"签名失败"_s};
                co_return AudioUrlResult {u"https://cdn.example.com/m-1.m4a"_s, std::nullopt};
            });
    }
    // The callbacks inside the playback read the fixture's detail, flags and gate, so it is
    // destroyed while those still exist.
    void TearDown() override { playback.reset(); }

    void prepare() { ASSERT_EQ(finish(playback->_ensureAudioPrepared()), std::optional<bool>(true)); }
    const MeetingAudioState &audio() const { return playback->controller()->value(); }

    MeetingDetail detail;
    // When false, the lookup yields null instead of the detail.
    bool hasDetail = true;
    bool resolverFails = false;
    bool holdResolver = false;
    SignalLatch resolverGate;
    QStringList resolved;
    MeetingDetailFakePlayer *player = nullptr;
    std::unique_ptr<MeetingDetailPlayback> playback;
};

// Ten seeks are asked for while the player holds the first. Only 1000 and 10000 reach it; 2000 to
// 9000 are superseded while they wait, yet their tasks still complete.
TEST_F(MeetingDetailPlaybackTest, ABurstOfSeeksReachesThePlayerAsTheOneInFlightAndTheLast)
{
    prepare();
    player->holdSeeks = true;
    std::vector<std::shared_ptr<bool>> done;
    for (int second = 1; second <= 10; ++second) {
        auto finished = std::make_shared<bool>(false);
        // Task and flag are passed as parameters, not captured: the coroutine frame keeps its
        // parameters, while the lambda object is gone at the end of the statement.
        [](QCoro::Task<> seek, std::shared_ptr<bool> flag) -> QCoro::Task<> {
            co_await std::move(seek);
            *flag = true;
        }(playback->_seekAudio(milliseconds(second * 1000)), finished);
        done.push_back(finished);
    }
    ASSERT_TRUE(waitUntil([&] { return player->seeks.size() == 1; }));
    // Nine more seeks are already requested here, but none may reach the player until the first is
    // released.
    EXPECT_EQ(player->seekPositions(), std::vector<milliseconds> {1000ms});
    player->releaseSeek(0);
    ASSERT_TRUE(waitUntil([&] { return player->seeks.size() == 2; }));
    player->releaseSeek(1);
    // Waits for all ten flags, the dropped seeks included, so a superseded caller is not left
    // suspended.
    ASSERT_TRUE(waitUntil([&] { return std::all_of(done.begin(), done.end(), [](auto &f) { return *f; }); }));
    EXPECT_EQ(player->seekPositions(), (std::vector<milliseconds> {1000ms, 10000ms}));
    EXPECT_EQ(audio().position, 10000ms);

    // A failed step does not break the chain: the next seek still runs.
    player->holdSeeks = false;
    ASSERT_TRUE(waitFor(playback->_seekAudio(20000ms)));
    EXPECT_EQ(player->seekPositions().back(), 20000ms);
}

// The first toggle runs resolve, load and play in one go; the second pauses, and the third plays
// again from what is already loaded.
TEST_F(MeetingDetailPlaybackTest, TheCardTogglePreparesOncePlaysAndPauses)
{
    ASSERT_TRUE(waitFor(playback->_toggleAudio()));
    EXPECT_EQ(resolved, QStringList {u"meetings/m-1.m4a"_s});
    EXPECT_EQ(player->urls, std::vector<QString> {u"https://cdn.example.com/m-1.m4a"_s});
    EXPECT_TRUE(playback->audioReady());
    EXPECT_EQ(audio().phase, AudioPhase::playing);
    ASSERT_TRUE(waitFor(playback->_toggleAudio()));
    EXPECT_EQ(audio().phase, AudioPhase::paused);
    ASSERT_TRUE(waitFor(playback->_toggleAudio()));
    EXPECT_EQ(audio().phase, AudioPhase::playing);
    // Resolved and loaded once for the page.
    EXPECT_EQ(resolved.size(), 1);
    EXPECT_EQ(player->urls.size(), 1u);
}

TEST_F(MeetingDetailPlaybackTest, ANewerActionCancelsThePlayAfterAnOlderPreparation)
{
    // Keeps the first preparation suspended in the resolver, so that the toggle, the second
    // preparation and the seek all arrive while it is running.
    holdResolver = true;
    auto first = startTask(playback->_ensureAudioPrepared());
    bool toggled = false;
    [](QCoro::Task<> task, bool *flag) -> QCoro::Task<> {
        co_await std::move(task);
        *flag = true;
    }(playback->_toggleAudio(), &toggled);
    // A second preparation while one runs is not joined.
    EXPECT_EQ(finish(playback->_ensureAudioPrepared()), std::optional<bool>(false));
    EXPECT_TRUE(playback->audioPreparing());
    // A seek takes a newer serial: the toggle's play is dropped.
    auto seek = startTask([](MeetingDetailPlayback *p) -> QCoro::Task<bool> {
        // Wraps the valueless seek in a bool task, so that has_value() can tell when it has
        // finished.
        QCoro::Task<> seeking = p->_seekAudio(5000ms);
        co_await std::move(seeking);
        co_return true;
    }(playback.get()));
    resolverGate.fire();
    // All three must have ended before the play count is read; a zero taken earlier could just
    // mean that nothing had run yet.
    ASSERT_TRUE(waitUntil([&] { return toggled && first->has_value() && seek->has_value(); }));
    EXPECT_EQ(player->plays, 0);
    EXPECT_EQ(audio().phase, AudioPhase::paused);
    // Dropping the play does not drop the seek: the newer action still takes effect, and the audio
    // rests paused at its target.
    EXPECT_EQ(player->seekPositions(), std::vector<milliseconds> {5000ms});
}

// Three attempts in turn: the resolver fails (1 resolve, 0 loads), the load fails (2 resolves, 1
// load), then both succeed (3 resolves, 2 loads). A retry after a failed load thus resolves the
// reference afresh.
TEST_F(MeetingDetailPlaybackTest, FailuresShowTheirTextAndRetryResolvesOrLoadsAgain)
{
    resolverFails = true;
    EXPECT_EQ(finish(playback->_ensureAudioPrepared()), std::optional<bool>(false));
    // A resolver failure shows the resolver's own text, whereas the failed load further down shows
    // a localized one.
    EXPECT_EQ(playback->audioError(), u"签名失败"_s);
    EXPECT_TRUE(playback->_hasAudioError());
    // While failed nothing but the retry acts.
    ASSERT_TRUE(waitFor(playback->_seekAudio(1000ms)));
    ASSERT_TRUE(waitFor(playback->_toggleTranscriptPlayback(0ms, 1000ms)));
    EXPECT_TRUE(player->seeks.empty());

    resolverFails = false;
    player->loadFails = true;
    playback->_retryAudio();
    // Both conditions are needed: the second resolve is recorded before the load that follows it
    // has ended.
    ASSERT_TRUE(waitUntil([&] { return !playback->audioPreparing() && resolved.size() == 2; }));
    EXPECT_EQ(playback->audioError(), S::current().meetingRecordingPlaybackFailed());
    EXPECT_FALSE(playback->audioReady());
    EXPECT_EQ(audio().phase, AudioPhase::error);

    player->loadFails = false;
    playback->_retryAudio();
    // A successful retry does not stop at ready, it goes on to play.
    ASSERT_TRUE(waitUntil([&] { return audio().phase == AudioPhase::playing; }));
    EXPECT_EQ(resolved.size(), 3);
    EXPECT_EQ(player->urls.size(), 2u);
    EXPECT_FALSE(playback->audioError());
    EXPECT_TRUE(playback->audioReady());
}

// The detail is looked up when needed and not copied at construction, so changes made after SetUp
// count. An empty reference and a null detail both end before the resolver is called.
TEST_F(MeetingDetailPlaybackTest, NoRecordingOrNoDetailNeverPrepares)
{
    detail.ossUrl.clear();
    EXPECT_FALSE(playback->hasAudio());
    EXPECT_EQ(finish(playback->_ensureAudioPrepared()), std::optional<bool>(false));
    hasDetail = false;
    ASSERT_TRUE(waitFor(playback->_toggleTranscriptPlayback(0ms, 1000ms)));
    EXPECT_TRUE(resolved.isEmpty());
    // The pending mark must be cleared on this early exit too.
    EXPECT_FALSE(playback->transcriptPlaybackPending());
}

TEST_F(MeetingDetailPlaybackTest, ASegmentPausesResumesInPlaceOrSeeksToItsStart)
{
    // Another segment: prepared, sought to its start and played.
    ASSERT_TRUE(waitFor(playback->_toggleTranscriptPlayback(4000ms, 9000ms)));
    EXPECT_EQ(player->seekPositions(), std::vector<milliseconds> {4000ms});
    EXPECT_EQ(audio().phase, AudioPhase::playing);
    EXPECT_FALSE(playback->transcriptPlaybackPending());
    // Moves the position without a seek, to a point inside the segment from 4000 to 9000.
    player->emitPosition(5000ms);
    // The playing segment pauses.
    ASSERT_TRUE(waitFor(playback->_toggleTranscriptPlayback(4000ms, 9000ms)));
    EXPECT_EQ(audio().phase, AudioPhase::paused);
    EXPECT_FALSE(playback->transportBusy());
    // Inside it again: resumes without a seek.
    ASSERT_TRUE(waitFor(playback->_toggleTranscriptPlayback(4000ms, 9000ms)));
    EXPECT_EQ(audio().phase, AudioPhase::playing);
    // Still the one seek from the first toggle, so playback goes on from 5000 and not from 4000.
    EXPECT_EQ(player->seeks.size(), 1u);
    // A position at a segment's end belongs to the next one: a seek.
    player->emitPosition(9000ms);
    ASSERT_TRUE(waitFor(playback->_toggleTranscriptPlayback(4000ms, 9000ms)));
    // Although the audio is playing, 9000 lies outside the segment, so the toggle does not pause
    // but goes back to 4000 and plays.
    EXPECT_EQ(player->seekPositions().back(), 4000ms);
    EXPECT_EQ(audio().phase, AudioPhase::playing);
}

// With a length of 0 the target 30000 is clamped to 0; the seek is still sent. Both lengths are
// zeroed before the toggle, which is what loads the recording.
TEST_F(MeetingDetailPlaybackTest, AZeroLengthRecordingSeeksASegmentToTheStart)
{
    player->duration = 0ms;
    detail.totalDuration = 0;
    ASSERT_TRUE(waitFor(playback->_toggleTranscriptPlayback(30000ms, 40000ms)));
    EXPECT_EQ(player->seekPositions(), std::vector<milliseconds> {0ms});
}

TEST_F(MeetingDetailPlaybackTest, ARealtimeLabelPreparesSeeksAndPlays)
{
    ASSERT_TRUE(waitFor(playback->_seekAndPlayFromRealtime(125000ms)));
    EXPECT_EQ(resolved.size(), 1);
    EXPECT_EQ(player->seekPositions(), std::vector<milliseconds> {125000ms});
    EXPECT_EQ(audio().phase, AudioPhase::playing);
    EXPECT_EQ(audio().position, 125000ms);

    // While the reference resolves, the label does nothing.
    MeetingDetailPlayback fresh([this]() -> const MeetingDetail * { return &detail; },
                                [this](QString) -> QCoro::Task<AudioUrlResult> {
                                    auto fired = qCoro(&resolverGate, &SignalLatch::fired);
                                    co_await std::move(fired);
                                    co_return AudioUrlResult {u"https://cdn.example.com/x.m4a"_s, std::nullopt};
                                });
    auto preparing = startTask(fresh._ensureAudioPrepared());
    // Holds without running the loop: the task starts at once and runs up to the gate.
    ASSERT_TRUE(fresh.audioPreparing());
    ASSERT_TRUE(waitFor(fresh._seekAndPlayFromRealtime(1000ms)));
    // Building the second playback ran the factory again, so the pointer now names its player; the
    // earlier one has the seek to 125000 on record.
    EXPECT_TRUE(player->seeks.empty());
    // Lets the suspended preparation finish while the local playback it belongs to is still alive.
    resolverGate.fire();
    ASSERT_TRUE(waitUntil([&] { return preparing->has_value(); }));
}

// Disposal raises the action serial, so the toggle suspended in the resolver finds itself outdated
// on resuming: it runs to its end but never plays.
TEST_F(MeetingDetailPlaybackTest, DisposingCancelsEveryContinuationAndStopsThePlayer)
{
    holdResolver = true;
    bool toggled = false;
    [](QCoro::Task<> task, bool *flag) -> QCoro::Task<> {
        co_await std::move(task);
        *flag = true;
    }(playback->_toggleAudio(), &toggled);
    const quint64 serial = playback->audioActionSerial();
    playback->dispose();
    EXPECT_GT(playback->audioActionSerial(), serial);
    EXPECT_EQ(player->disposals, 1);
    resolverGate.fire();
    ASSERT_TRUE(waitUntil([&] { return toggled; }));
    EXPECT_EQ(player->plays, 0);
}

// Builds a segment with times in milliseconds. An end of 0 stands for a missing one, and the
// speaker id is empty unless given.
MeetingTranscriptSegment segment(const char *id, qint64 start, qint64 end, const char *speakerId = "")
{
    MeetingTranscriptSegment s;
    s.segmentId = QString::fromUtf8(id);
    s.startTime = start;
    s.endTime = end;
    s.speakerId = QString::fromUtf8(speakerId);
    return s;
}

// An end that is not after the start is replaced by the next segment's start, or by the total
// length for the last one.
TEST(MeetingTranscriptRangesTest, PlayRangesFillMissingEndsAndResolveOverlapsToTheEarlier)
{
    const QList<MeetingTranscriptSegment> segments {
        segment("a", 0, 4000),     segment("b", 4000, 0),      segment("c", 7000, 6000),
        segment("d", 9000, 15000), segment("e", 12000, 14000), segment("f", 20000, 0),
    };
    // Row 1 has no end and takes 7000 from its successor; row 2 ends before it starts and takes
    // 9000; row 3 keeps 15000 though the next starts at 12000; row 5 is last and gets 30000.
    const struct {
        qsizetype index;
        qint64 end;
    } ends[] = {{0, 4000}, {1, 7000}, {2, 9000}, {3, 15000}, {4, 14000}, {5, 30000}};
    for (const auto &row : ends)
        EXPECT_EQ(meetingTranscriptPlayEnd(segments, row.index, 30000), row.end) << row.index;
    // Starts are inclusive and ends exclusive: 3999 is in segment 0, 4000 in segment 1. At 13000
    // both 3 and 4 match and the lower index wins; 15500 falls in the gap before 20000.
    const struct {
        qint64 position;
        std::optional<qsizetype> active;
    } positions[] = {{0, 0},
                     {3999, 0},
                     {4000, 1},
                     {6999, 1},
                     {7000, 2},
                     {13000, 3},
                     {15500, std::nullopt},
                     {20000, 5},
                     {29999, 5},
                     {30000, std::nullopt},
                     {-1, std::nullopt}};
    for (const auto &row : positions)
        EXPECT_EQ(meetingActiveTranscriptIndex(30000, row.position, segments), row.active) << row.position;
}

TEST(MeetingTranscriptRangesTest, SpeakerLabelsAndTimeLabels)
{
    // The label falls back from name to id to the localized unknown text, so each step below fills
    // in the next stronger source.
    MeetingTranscriptSegment s = segment("a", 0, 1);
    EXPECT_EQ(meetingSegmentSpeakerLabel(s), S::current().meetingSpeakerUnknown());
    s.speakerId = u"UserId-3"_s;
    EXPECT_EQ(meetingSegmentSpeakerLabel(s), u"UserId-3"_s);
    s.speakerName = u"王芳"_s;
    EXPECT_EQ(meetingSegmentSpeakerLabel(s), u"王芳"_s);
    // A candidate whose name is only spaces does not override the segment's own name.
    MeetingSpeakerCandidate blank;
    blank.speakerName = u"  "_s;
    EXPECT_EQ(meetingSegmentSpeakerText(s, blank), u"王芳"_s);
    MeetingSpeakerCandidate named;
    named.speakerName = u"李雷"_s;
    EXPECT_EQ(meetingSegmentSpeakerText(s, named), u"李雷"_s);

    MeetingRealtimeInterpretationBlock block;
    // 3725000 ms is 3600 + 120 + 5 seconds. Below one hour the hours are left out, and a negative
    // offset counts as zero.
    block.offsetMs = 3725000;
    EXPECT_EQ(meetingRealtimeTimeLabel(block), u"01:02:05"_s);
    block.offsetMs = -5;
    EXPECT_EQ(meetingRealtimeTimeLabel(block), u"00:00"_s);
    // A start time given as text wins over the offset, which is still -5 here.
    block.segmentStartTime = u"00:12"_s;
    EXPECT_EQ(meetingRealtimeTimeLabel(block), u"00:12"_s);
}

// Overrides are keyed by segment id. Replacing all picks the segments whose speaker id equals the
// target's, and an empty id matches other empty ids like any value: editing s1 also covers s3.
TEST(MeetingSpeakerEditTest, ReplaceAllCoversEverySegmentOfTheSpeakerEmptyIdsIncluded)
{
    const QList<MeetingTranscriptSegment> segments {segment("s1", 0, 1, ""), segment("s2", 1, 2, "UserId-1"),
                                                    segment("s3", 2, 3, ""), segment("s4", 3, 4, "UserId-1")};
    MeetingSpeakerEditResult result;
    result.selected.speakerId = u"c-9"_s;
    result.selected.speakerName = u"王芳"_s;
    result.replaceAll = true;

    MeetingSpeakerOverrides overrides;
    applyMeetingSpeakerEdit(overrides, segments, segments.at(0), result);
    EXPECT_EQ(overrides.keys().size(), 2);
    EXPECT_TRUE(overrides.contains(u"s1"_s));
    EXPECT_TRUE(overrides.contains(u"s3"_s));

    overrides.clear();
    applyMeetingSpeakerEdit(overrides, segments, segments.at(1), result);
    EXPECT_TRUE(overrides.contains(u"s2"_s) && overrides.contains(u"s4"_s));
    EXPECT_EQ(overrides.size(), 2);

    overrides.clear();
    // Without replace-all just the target changes, although s1 shares its empty speaker id.
    result.replaceAll = false;
    applyMeetingSpeakerEdit(overrides, segments, segments.at(2), result);
    EXPECT_EQ(overrides.keys(), QList<QString> {u"s3"_s});
    EXPECT_EQ(overrides.value(u"s3"_s).speakerName, u"王芳"_s);
}

// A trimmed id of "UserId-" plus a number is a placeholder and gives "?" even with a name present.
// The match is case-sensitive and needs the number, so "userid-12" and "UserId-" fall through to
// the name.
TEST(MeetingSpeakerAvatarInitialTest, PlaceholdersAskAndNamesGiveTheirFirstCharacter)
{
    // The name is trimmed, then its first whole visible character is taken and uppercased. That
    // may span several UTF-16 units: the joined emoji has five, and "e" with a combining accent
    // has two, which must stay together.
    const struct {
        const char16_t *id;
        const char16_t *name;
        const char16_t *initial;
    } rows[] = {
        {u"UserId-12", u"王芳", u"?"},
        {u" UserId-12 ", u"Ann", u"?"},
        {u"userid-12", u"ann", u"A"},
        {u"c-1", u"", u"?"},
        {u"c-1", u"  ", u"?"},
        {u"c-1", u" émile", u"É"},
        {u"c-1", u"👩‍💻 Dev", u"👩‍💻"},
        {u"c-1", u"e\u0301ric", u"E\u0301"},
        {u"UserId-", u"bo", u"B"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(meetingSpeakerAvatarInitial(QString::fromUtf16(row.id), QString::fromUtf16(row.name)),
                  QString::fromUtf16(row.initial))
            << QString::fromUtf16(row.name).toStdString();
}

} // namespace
} // namespace nolk::test
