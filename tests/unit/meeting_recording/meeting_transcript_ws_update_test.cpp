/*
 * Checks how recognition packets and completions merge into a segment list, and how segment start
 * times are parsed and brought to a normal form. The merge tests send packets through one
 * dispatcher and read the list back as strings, together with the changed flag or the id index
 * where these matter. A long pseudo-random run then compares the marking of waiting speakers,
 * which works from changes, with a full scan taken before each step. The start time tests stand
 * apart and share no state with the merge tests.
 */
#include "app/services/meeting/recording/meeting_transcript_ws_update.h"
#include "app/utils/format_segment_start_time.h"
#include "tests/unit/meeting_recording/meeting_transcript_test_support.h"

#include <gtest/gtest.h>

#include <variant>
#include <vector>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using TranscriptEvent = std::variant<AsrPacket, CompletePacket>;

// Picks the merge function by the packet type and passes on its changed flag. The callback
// collects the ids it is given in created; with a null created they are dropped, which suits tests
// that look only at the list.
bool applyTranscriptEvent(const TranscriptEvent &event, MeetingTranscriptSegments &segments,
                          QStringList *created = nullptr)
{
    const MeetingSegmentExcluder markExcluded = [created](const QString &id) {
        if (created)
            created->append(id);
    };
    if (const auto *asr = std::get_if<AsrPacket>(&event))
        return MeetingTranscriptWsUpdate::applyAsr(asrData(*asr), markExcluded, segments);
    return MeetingTranscriptWsUpdate::applySegmentComplete(completeData(std::get<CompletePacket>(event)), markExcluded,
                                                           segments);
}

// The events in before set the scene and their return values are not checked. Only event is under
// test: changed is the flag it must return, and segments is the whole list afterwards.
struct MergeCase {
    const char *name;
    std::vector<TranscriptEvent> before;
    TranscriptEvent event;
    bool changed;
    QStringList segments; // describeSegment of each, in order
};

// Every row starts from an empty list, so rows do not depend on their order. A redundant event has
// to return false and also leave the list as the earlier events made it.
TEST(MeetingTranscriptMergeTest, PartialAndCompletedTextsMergeByTheirRules)
{
    // Braces fill the packets in field order: after the texts, AsrPacket takes the end flag, the
    // mark, then speaker id and name. When "a [Hello.|] done" gets the tail Again it becomes "a
    // [|Again]" without done, yet the tail Hello. is ignored because it repeats the settled text.
    // Blank speaker fields in a streamed packet keep the known speaker, whereas a completion
    // accepts a name made of one blank. A nameless speaker turns unresolved once another segment
    // is created after it, and a later name lifts that again.
    const std::vector<MergeCase> cases {
        {"a first tail creates a streaming segment",
         {},
         AsrPacket {u"a"_s, {}, u"Hel"_s},
         true,
         {u"a [|Hel] spk=-/- av=-/-"_s}},
        {"a longer tail replaces the tail",
         {AsrPacket {u"a"_s, {}, u"Hel"_s}},
         AsrPacket {u"a"_s, {}, u"Hello"_s},
         true,
         {u"a [|Hello] spk=-/- av=-/-"_s}},
        {"the completion settles the text and empties the tail",
         {AsrPacket {u"a"_s, {}, u"Hel"_s}, AsrPacket {u"a"_s, {}, u"Hello"_s}},
         CompletePacket {u"a"_s, u"Hello."_s},
         true,
         {u"a [Hello.|] done spk=-/- av=-/-"_s}},
        {"an identical completion is redundant",
         {CompletePacket {u"a"_s, u"Hello."_s}},
         CompletePacket {u"a"_s, u"Hello."_s},
         false,
         {u"a [Hello.|] done spk=-/- av=-/-"_s}},
        {"a completion with an empty text keeps the settled text",
         {AsrPacket {u"a"_s, u"Hi"_s, u" there"_s}},
         CompletePacket {u"a"_s, {}},
         true,
         {u"a [Hi|] done spk=-/- av=-/-"_s}},
        {"an empty packet clears the tail and keeps the settled text",
         {AsrPacket {u"a"_s, u"One"_s, u" tw"_s}},
         AsrPacket {u"a"_s, {}, {}},
         true,
         {u"a [One|] spk=-/- av=-/-"_s}},
        {"a final packet with text never completes",
         {},
         AsrPacket {u"a"_s, u"Hi"_s, {}, true},
         true,
         {u"a [Hi|] spk=-/- av=-/-"_s}},
        {"a final blank packet removes its segment",
         {AsrPacket {u"a"_s, {}, u"x"_s}, AsrPacket {u"b"_s, {}, u"y"_s}},
         AsrPacket {u"a"_s, u" "_s, u"  "_s, true},
         true,
         {u"b [|y] spk=-/- av=-/-"_s}},
        {"a final blank packet for an unknown id changes nothing",
         {AsrPacket {u"a"_s, {}, u"x"_s}},
         AsrPacket {u"z"_s, {}, {}, true},
         false,
         {u"a [|x] spk=-/- av=-/-"_s}},
        {"a packet without a segment id is ignored", {}, AsrPacket {QString(), {}, u"x"_s}, false, {}},
        {"a packet with an empty segment id is ignored", {}, AsrPacket {u""_s, {}, u"x"_s}, false, {}},
        {"a completion without a segment id is ignored", {}, CompletePacket {QString(), u"x"_s}, false, {}},
        {"a repeated packet is redundant",
         {AsrPacket {u"a"_s, u"x"_s, u"y"_s}},
         AsrPacket {u"a"_s, u"x"_s, u"y"_s},
         false,
         {u"a [x|y] spk=-/- av=-/-"_s}},
        {"a tail equal to the whole completed text is ignored",
         {CompletePacket {u"a"_s, u"Hello."_s}},
         AsrPacket {u"a"_s, {}, u"Hello."_s},
         false,
         {u"a [Hello.|] done spk=-/- av=-/-"_s}},
        {"an empty packet for a completed segment is ignored",
         {CompletePacket {u"a"_s, u"Hello."_s}},
         AsrPacket {u"a"_s, {}, {}},
         false,
         {u"a [Hello.|] done spk=-/- av=-/-"_s}},
        {"another tail reopens a completed segment with only the new text",
         {CompletePacket {u"a"_s, u"Hello."_s}},
         AsrPacket {u"a"_s, {}, u"Again"_s, false, true},
         true,
         {u"a [|Again] mark spk=-/- av=-/-"_s}},
        {"new settled text reopens a completed segment",
         {CompletePacket {u"a"_s, u"Hello."_s}},
         AsrPacket {u"a"_s, u"Hello there"_s, {}},
         true,
         {u"a [Hello there|] spk=-/- av=-/-"_s}},
        {"a final packet for a completed segment is merged without reopening",
         {CompletePacket {u"a"_s, u"Hello."_s}},
         AsrPacket {u"a"_s, u"Hello!"_s, {}, true},
         true,
         {u"a [Hello!|] done spk=-/- av=-/-"_s}},
        {"a new streamed segment has no avatar initial",
         {},
         AsrPacket {u"a"_s, {}, u"x"_s, false, false, u"s1"_s, u" Ann "_s},
         true,
         {u"a [|x] spk=s1/ Ann  av=-/-"_s}},
        {"a streamed speaker name keeps its blanks and gives the initial",
         {AsrPacket {u"a"_s, {}, u"x"_s}},
         AsrPacket {u"a"_s, {}, u"x"_s, false, false, u"s1"_s, u" Ann "_s},
         true,
         {u"a [|x] spk=s1/ Ann  av=-/A"_s}},
        {"a blank streamed speaker keeps the known one",
         {AsrPacket {u"a"_s, {}, u"x"_s, false, false, u"s1"_s, u"Bob"_s}},
         AsrPacket {u"a"_s, {}, u"xy"_s, false, false, u"  "_s, u" "_s},
         true,
         {u"a [|xy] spk=s1/Bob av=-/-"_s}},
        {"a blank speaker on an otherwise repeated packet is redundant",
         {AsrPacket {u"a"_s, {}, u"x"_s, false, false, u"s1"_s, u"Bob"_s}},
         AsrPacket {u"a"_s, {}, u"x"_s, false, false, u" "_s, u""_s},
         false,
         {u"a [|x] spk=s1/Bob av=-/-"_s}},
        {"a mark once set stays",
         {AsrPacket {u"a"_s, {}, u"x"_s, false, true}},
         AsrPacket {u"a"_s, {}, u"xy"_s},
         true,
         {u"a [|xy] mark spk=-/- av=-/-"_s}},
        {"a completion keeps the mark too",
         {AsrPacket {u"a"_s, {}, u"x"_s, false, true}},
         CompletePacket {u"a"_s, u"x."_s},
         true,
         {u"a [x.|] done mark spk=-/- av=-/-"_s}},
        {"a completion for an unknown id creates a completed segment",
         {},
         CompletePacket {u"a"_s, u"Hi."_s, u"s1"_s, u"Ann"_s, u"https://a/x.png"_s, u"A"_s},
         true,
         {u"a [Hi.|] done spk=s1/Ann av=https://a/x.png/A"_s}},
        {"a completion without an avatar clears an earlier one",
         {CompletePacket {u"a"_s, u"One"_s, u"s1"_s, u"Ann"_s, u"u"_s, u"A"_s}},
         CompletePacket {u"a"_s, u"One two"_s},
         true,
         {u"a [One two|] done spk=s1/Ann av=-/-"_s}},
        {"the same completion without an avatar is redundant",
         {CompletePacket {u"a"_s, u"One"_s, u"s1"_s, u"Ann"_s, u"u"_s, u"A"_s}},
         CompletePacket {u"a"_s, u"One"_s},
         false,
         {u"a [One|] done spk=s1/Ann av=u/A"_s}},
        {"a completion takes a non-empty name as it is",
         {CompletePacket {u"a"_s, u"One"_s, u"s1"_s, u"Ann"_s}},
         CompletePacket {u"a"_s, u"One!"_s, u"s2"_s, u" "_s},
         true,
         {u"a [One!|] done spk=s2/  av=-/-"_s}},
        {"a new segment leaves the earlier nameless speakers unresolved",
         {AsrPacket {u"a"_s, {}, u"x"_s}, AsrPacket {u"b"_s, {}, u"y"_s, false, false, {}, u"Bo"_s}},
         CompletePacket {u"c"_s, u"z"_s},
         true,
         {u"a [|x] spk=-/- unresolved av=-/-"_s, u"b [|y] spk=-/Bo av=-/-"_s, u"c [z|] done spk=-/- av=-/-"_s}},
        {"a streamed name resolves an unresolved speaker",
         {AsrPacket {u"a"_s, {}, u"x"_s}, AsrPacket {u"b"_s, {}, u"y"_s}},
         AsrPacket {u"a"_s, {}, u"x"_s, false, false, {}, u"Ann"_s},
         true,
         {u"a [|x] spk=-/Ann av=-/A"_s, u"b [|y] spk=-/- av=-/-"_s}},
        {"a completed name resolves an unresolved speaker",
         {AsrPacket {u"a"_s, {}, u"x"_s}, AsrPacket {u"b"_s, {}, u"y"_s}},
         CompletePacket {u"a"_s, u"x"_s, {}, u"Ann"_s},
         true,
         {u"a [x|] done spk=-/Ann av=-/-"_s, u"b [|y] spk=-/- av=-/-"_s}},
    };
    for (const MergeCase &row : cases) {
        // Adds the row's name to any failure below, since all rows share the same assertion lines.
        SCOPED_TRACE(row.name);
        MeetingTranscriptSegments segments;
        for (const TranscriptEvent &event : row.before)
            applyTranscriptEvent(event, segments);
        EXPECT_EQ(applyTranscriptEvent(row.event, segments), row.changed);
        EXPECT_EQ(lines(describeSegments(segments)), lines(row.segments));
        // Checked for every row because a creation or removal has to update the id map along with
        // the list, and the described strings would not show a stale map.
        EXPECT_TRUE(indexMatchesList(segments));
    }
}

// Covers the two side effects of a change in the list's length: the callback for new ids, and the
// renumbering of the segments behind a removed one.
TEST(MeetingTranscriptMergeTest, RemovalShiftsTheLaterPositionsAndEveryCreationIsReported)
{
    MeetingTranscriptSegments segments;
    QStringList created;
    for (const QString &id : {u"a"_s, u"b"_s, u"c"_s, u"d"_s})
        applyTranscriptEvent(AsrPacket {id, {}, u"text "_s + id}, segments, &created);
    // b already exists, so this update must not report it again. The completion that follows does
    // create e, which shows that both packet types report a creation.
    applyTranscriptEvent(AsrPacket {u"b"_s, {}, u"more"_s}, segments, &created);
    applyTranscriptEvent(CompletePacket {u"e"_s, u"done"_s}, segments, &created);
    EXPECT_EQ(lines(created), lines({u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s})) << "once per created segment";

    // An end packet without text removes b from position 1. The segments behind it each move up by
    // one: c from 2 to 1, d from 3 to 2 and e from 4 to 3, while a stays at 0.
    EXPECT_TRUE(applyTranscriptEvent(AsrPacket {u"b"_s, {}, {}, true}, segments, &created));
    EXPECT_EQ(segments.indexOf(u"b"_s), std::nullopt);
    EXPECT_EQ(segments.indexOf(u"a"_s), 0);
    EXPECT_EQ(segments.indexOf(u"c"_s), 1);
    EXPECT_EQ(segments.indexOf(u"d"_s), 2);
    EXPECT_EQ(segments.indexOf(u"e"_s), 3);
    EXPECT_TRUE(indexMatchesList(segments));
}

// Runs each operation on the same four segments, which differ in whether they have a name, a tail
// or a completion. Order and length must survive both operations.
TEST(MeetingTranscriptMergeTest, ListWideOperationsCloseStreamingSegmentsInPlace)
{
    struct Case {
        const char *name;
        void (*operation)(MeetingTranscriptSegments &);
        QStringList segments;
    };
    // Merging joins "One" and " two" into the fixed text of a and completes it, but leaves b open
    // because b has no tail. It does not touch the speakers, so d stays without the unresolved
    // word. Marking does the reverse: texts and completion stay, and d becomes unresolved.
    const std::vector<Case> cases {
        {"merging the tails completes the streaming segments that have one",
         mergeStreamingTailIntoFixed,
         {u"a [One two|] done spk=-/Ann av=-/-"_s, u"b [Three|] spk=-/- unresolved av=-/-"_s,
          u"c [Four.|] done spk=-/- unresolved av=-/-"_s, u"d [five|] done spk=-/- av=-/-"_s}},
        {"marking leaves every nameless speaker unresolved",
         markRecognizingSpeakersUnresolved,
         {u"a [One| two] spk=-/Ann av=-/-"_s, u"b [Three|] spk=-/- unresolved av=-/-"_s,
          u"c [Four.|] done spk=-/- unresolved av=-/-"_s, u"d [|five] spk=-/- unresolved av=-/-"_s}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        MeetingTranscriptSegments segments;
        // The order of these packets matters. Creating c and d already turns the nameless b and c
        // unresolved, so d, the last one added, is the only speaker still waiting when the
        // operation runs.
        applyTranscriptEvent(AsrPacket {u"a"_s, u"One"_s, u" two"_s, false, false, {}, u"Ann"_s}, segments);
        applyTranscriptEvent(AsrPacket {u"b"_s, u"Three"_s, {}}, segments);
        applyTranscriptEvent(CompletePacket {u"c"_s, u"Four."_s}, segments);
        applyTranscriptEvent(AsrPacket {u"d"_s, {}, u"five"_s}, segments);
        row.operation(segments);
        EXPECT_EQ(lines(describeSegments(segments)), lines(row.segments));
        EXPECT_EQ(segments.size(), 4) << "the list keeps its length";
    }
}

// Hears which positions were noted changed.
class ChangedPositionRecorder final : public MeetingTranscriptSegments::Observer {
public:
    // Additions, removals and moves are ignored on purpose. A recorded position is the one valid
    // at the time of the call and is not adjusted if the list shifts later.
    void segmentAboutToBeAppended() override { }
    void segmentAppended() override { }
    void segmentAboutToBeRemoved(int) override { }
    void segmentRemoved(int) override { }
    void segmentAboutToMoveToEnd(int) override { }
    void segmentMovedToEnd(int) override { }
    void segmentChanged(int position) override { changed.append(position); }
    // Keeps the order of the calls and any repeats, so a test can check the sequence as well as
    // the set of positions. It grows until the test clears it.
    QList<int> changed;
};

// Plain scan used as the reference for the marking pass. It returns positions in ascending order,
// the same order in which the pass has to report them.
QList<int> recognizingPositions(const MeetingTranscriptSegments &segments)
{
    QList<int> positions;
    for (int i = 0; i < segments.size(); ++i)
        if (segments.at(i)->isSpeakerRecognizing())
            positions.append(i);
    return positions;
}

// Marking the waiting speakers reads only what changed since its last pass;
// at every pass its result must be what a scan of the whole list gives.
TEST(MeetingTranscriptMergeTest, MarkingWaitingSpeakersMatchesAScanOfTheWholeList)
{
    MeetingTranscriptSegments segments;
    ChangedPositionRecorder recorder;
    segments.setObserver(&recorder);
    // The fixed seed makes each run take the same steps, so the step number in a failure trace is
    // enough to reach the same state again.
    quint32 seed = 777;
    // The multiplication and addition wrap at 32 bits by the rules for unsigned integers. The low
    // eight bits are dropped because they repeat with short periods in a generator of this kind.
    // The bound must not be zero, as it is used as a divisor.
    const auto next = [&seed](quint32 bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    // Unset, empty and blank names stand beside a real one so that many segments are left waiting
    // and the pass has something to mark.
    const std::vector<std::optional<QString>> names {std::nullopt, u""_s, u"  "_s, u"Ann"_s};
    // Serves as the count of ids handed out and as the number of the next one: after three fresh
    // steps the ids m0, m1 and m2 exist and the next is m3.
    int created = 0;
    int marked = 0;
    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE(step);
        // Splits the steps by range: below 30 a fresh segment, 30 to 49 a completion for a used
        // id, 50 to 69 a tail, 70 to 79 a blank end packet, 80 to 87 a relocation, and from 88 a
        // direct marking pass.
        const quint32 kind = next(100);
        // An empty list forces a fresh segment. This also means created is at least 1 whenever an
        // old id is drawn, so the bound passed to next is not zero.
        const bool fresh = kind < 30 || segments.isEmpty();
        const QString id = u"m"_s + QString::number(fresh ? created : int(next(quint32(created))));
        const std::optional<QString> name = names.at(next(quint32(names.size())));
        // Has to be taken before the event, because the pass clears the waiting state that this
        // scan looks for.
        const QList<int> expected = recognizingPositions(segments);
        // A used id may belong to a segment removed earlier, and a packet then creates it anew.
        // That is why the branches below derive passes from existed and not from fresh.
        const bool existed = segments.indexOf(id).has_value();
        // Drops what earlier steps reported, so the comparison below sees the notes of this step
        // alone.
        recorder.changed.clear();
        bool passes = false;
        if (fresh || kind < 50) {
            // New segments run the pass first; on known ones a blank name may put the speaker back to waiting.
            applyTranscriptEvent(CompletePacket {id, u"said "_s + id, {}, name}, segments);
            passes = !existed;
        } else if (kind < 70) {
            // The step number makes each tail new, so a packet for a streaming segment is not
            // dropped as a repeat.
            applyTranscriptEvent(AsrPacket {id, {}, u"tail"_s + QString::number(step), false, false, {}, name},
                                 segments);
            passes = !existed;
        } else if (kind < 80) {
            // An end packet without text is the form that removes a streaming segment. It shifts
            // positions between two passes, which a pass that remembers its place has to cope
            // with.
            applyTranscriptEvent(AsrPacket {id, {}, {}, true}, segments);
        } else if (kind < 88) {
            // The anchor lies one past the segment if the id is still listed, so position 2 gives
            // 3. For an id no longer in the list the anchor stays at the list's size.
            QList<int> anchors {segments.size()};
            if (const std::optional<int> position = segments.indexOf(id))
                anchors = {*position + 1};
            MeetingTranscriptWsUpdate::relocateSegmentBelowInsertAnchors(anchors, id, segments);
        } else {
            markRecognizingSpeakersUnresolved(segments);
            passes = true;
        }
        if (fresh)
            ++created;
        // Steps without a pass are not checked themselves, but the changes they make show up in
        // the scan before the next pass.
        if (!passes)
            continue;
        // The pass notes exactly the waiting segments, in order, before anything else happened.
        ASSERT_GE(recorder.changed.size(), expected.size());
        // Only the front part is compared, since creating or filling a segment after the pass may
        // add further notes. The size check above keeps the end iterator within the recorded list.
        ASSERT_EQ(std::vector<int>(recorder.changed.cbegin(), recorder.changed.cbegin() + expected.size()),
                  std::vector<int>(expected.cbegin(), expected.cend()));
        // The positions from the earlier scan still hold here, because a new segment goes to the
        // end and marking moves nothing.
        for (const int position : expected)
            EXPECT_TRUE(segments.at(position)->speakerUnresolved);
        marked += int(expected.size());
        const QList<int> waiting = recognizingPositions(segments);
        if (!existed && kind < 70)
            EXPECT_LE(waiting.size(), 1) << "at most the segment just added still waits";
        else
            EXPECT_TRUE(waiting.isEmpty());
    }
    // The checks in the loop pass trivially when no speaker waits. This total makes sure the run
    // really had speakers to mark.
    EXPECT_GT(marked, 100) << "the run marked many speakers";
    // The recorder is declared after the list and destroyed before it, so it is detached first to
    // leave no pointer to a dead observer.
    segments.setObserver(nullptr);
}

TEST(MeetingSegmentStartTimeTest, ServerTimesParseAndTakeTheNormalForm)
{
    struct Case {
        QString text;
        qint64 milliseconds;
        QString normal;
    };
    // "75:30" is 75 * 60 + 30 = 4530 seconds, written 01:15:30, since hours appear from 60 minutes
    // on; "59:59" stays as it is. Hours do not wrap at 24. With more than three parts the last
    // three count, so "9:1:2:3" reads as 1:2:3. A part that is no number counts as zero: "1:x:5"
    // is 3600 + 5 seconds. A negative part, as in "-5:10", gives zero in total.
    const std::vector<Case> cases {
        {u"75:30"_s, 4530000, u"01:15:30"_s},
        {u"5"_s, 5000, u"00:05"_s},
        {u"1:2:3"_s, 3723000, u"01:02:03"_s},
        {u"abc"_s, 0, u"00:00"_s},
        {u""_s, 0, u"00:00"_s},
        {u"-5:10"_s, 0, u"00:00"_s},
        {u"100:00:00"_s, 360000000, u"100:00:00"_s},
        {u" 12:34 "_s, 754000, u"12:34"_s},
        {u"59:59"_s, 3599000, u"59:59"_s},
        {u"60:00"_s, 3600000, u"01:00:00"_s},
        {u"1:x:5"_s, 3605000, u"01:00:05"_s},
        {u"9:1:2:3"_s, 3723000, u"01:02:03"_s},
        {u"25:00:00"_s, 90000000, u"25:00:00"_s},
        {u"0:90"_s, 90000, u"01:30"_s},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(parseSegmentStartMs(row.text), row.milliseconds);
        EXPECT_EQ(formatSegmentStartTime(row.text), row.normal);
        // Formatting a time that is already in normal form must return it unchanged, so applying
        // the function twice does no harm.
        EXPECT_EQ(formatSegmentStartTime(row.normal), row.normal) << "the normal form is stable";
    }
}

} // namespace
} // namespace nolk::test
