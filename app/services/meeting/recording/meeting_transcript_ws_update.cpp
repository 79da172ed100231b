/*
 * Merges recognition packets and segment completions into the list of transcript segments. Both
 * are matched by segment id: an unknown id appends a segment once earlier turns without a speaker
 * name are settled, and a known one is compared with the stored fields before anything is
 * overwritten. Changes in place are reported by position through noteChanged. The remaining
 * functions work on the same list to move a continued segment below the notices, mark speakers
 * unresolved and turn streaming tails into settled text.
 */
#include "app/services/meeting/recording/meeting_transcript_ws_update.h"

#include "app/models/meeting/meeting_segment.h"
#include "app/services/meeting/meeting_ws_messages.h"

#include <algorithm>

namespace nolk {
namespace {

bool transcriptWsIsBlank(const std::optional<QString> &value)
{
    return !value.has_value() || value->trimmed().isEmpty();
}

// The value itself (untrimmed) when it holds more than blanks, else the fallback.
const std::optional<QString> &transcriptWsPickNonEmpty(const std::optional<QString> &value,
                                                       const std::optional<QString> &fallback)
{
    // The result refers to one of the arguments, so a caller that keeps it must keep them alive
    // too.
    return transcriptWsIsBlank(value) ? fallback : value;
}

// Looser than the blank test: a value made only of spaces counts as present here.
bool transcriptWsIsPresentAndNotEmpty(const std::optional<QString> &value)
{
    return value.has_value() && !value->isEmpty();
}

// Blank fields leave the stored speaker alone, since a packet may come without one. A name also
// resolves the speaker and supplies the avatar initial, taken after trimming: " Anna" gives "A".
void transcriptWsApplyAsrSpeakerFields(MeetingSegment &segment, const BackMeetingAsrTextData &data)
{
    if (!transcriptWsIsBlank(data.speakerId))
        segment.speakerId = data.speakerId;
    if (!transcriptWsIsBlank(data.speakerName)) {
        segment.speakerName = data.speakerName;
        segment.speakerUnresolved = false;
        segment.speakerAvatarInitial = data.speakerName->trimmed().left(1);
    }
}

// Works out what the merge would leave and compares it with what is stored. Empty settled text
// means no news, but an empty tail is a real value: with the tail "wor" stored, a packet without a
// tail is not redundant. The completed flag is not compared, so the caller deals with reopening
// first.
bool transcriptWsIsAsrRedundant(const MeetingSegment &segment, const BackMeetingAsrTextData &data)
{
    const QString &fixedText = data.fixedText.isEmpty() ? segment.fixedText : data.fixedText;
    const bool isMark = data.isMark || segment.isMark;
    return segment.fixedText == fixedText && segment.tmpText == data.tmpText && segment.isMark == isMark
        && segment.speakerId == transcriptWsPickNonEmpty(data.speakerId, segment.speakerId)
        && segment.speakerName == transcriptWsPickNonEmpty(data.speakerName, segment.speakerName);
}

// A non-final packet for a completed segment: nothing to say when the packet
// brings new settled text (the caller stores it), else whether it changed.
std::optional<bool> transcriptWsReopenCompletedForStreaming(MeetingSegment &segment, const BackMeetingAsrTextData &data)
{
    if (!data.fixedText.isEmpty()) {
        segment.completed = false;
        return std::nullopt;
    }
    // An empty packet does not reopen a completed segment, nor does a tail that equals the text
    // already shown.
    if (data.tmpText.isEmpty())
        return false;
    if (segment.displayText() == data.tmpText)
        return false;
    // The server recognises the turn afresh: the new tail is the whole text.
    segment.completed = false;
    // With "Good" settled and a tail "Good morning", keeping the old text would show the first
    // word twice.
    segment.fixedText.clear();
    segment.tmpText = data.tmpText;
    if (data.isMark)
        segment.isMark = true;
    transcriptWsApplyAsrSpeakerFields(segment, data);
    return true;
}

bool transcriptWsIsSegmentCompleteRedundant(const MeetingSegment &segment, const BackMeetingSegmentCompleteData &data)
{
    const QString &fixedText = data.text.isEmpty() ? segment.fixedText : data.text;
    const std::optional<QString> &avatar = data.speakerAvatar ? data.speakerAvatar : segment.speakerAvatar;
    const std::optional<QString> &initial
        = data.speakerAvatarInitial ? data.speakerAvatarInitial : segment.speakerAvatarInitial;
    const bool isMark = data.isMark || segment.isMark;
    // The first completion of a streaming segment always gets past this, even with unchanged text,
    // because the segment is not completed yet.
    return segment.completed && segment.fixedText == fixedText && segment.tmpText.isEmpty()
        && segment.speakerId == transcriptWsPickNonEmpty(data.speakerId, segment.speakerId)
        && segment.speakerName == transcriptWsPickNonEmpty(data.speakerName, segment.speakerName)
        && segment.speakerAvatar == avatar && segment.speakerAvatarInitial == initial && segment.isMark == isMark;
}

// A new segment first settles the earlier turns that still wait for a speaker.
void transcriptWsAppendNew(MeetingSegment segment, const MeetingSegmentExcluder &markExcluded,
                           MeetingTranscriptSegments &segments)
{
    // Must run before the append, or the new segment would be among those settled and lose its own
    // time to be recognised.
    markRecognizingSpeakersUnresolved(segments);
    // The id has to be read before the segment is moved from below.
    if (markExcluded)
        markExcluded(segment.segmentId);
    segments.append(std::make_shared<MeetingSegment>(std::move(segment)));
}

} // namespace

bool MeetingTranscriptWsUpdate::applyAsr(const BackMeetingAsrTextData &data, const MeetingSegmentExcluder &markExcluded,
                                         MeetingTranscriptSegments &segments)
{
    if (!data.segmentId || data.segmentId->isEmpty())
        return false;
    const QString &segmentId = *data.segmentId;
    // A final packet without visible text withdraws the turn, even if earlier packets had given it
    // text.
    if (data.isEnd && QString(data.fixedText + data.tmpText).trimmed().isEmpty())
        return segments.removeById(segmentId);

    const std::optional<int> position = segments.indexOf(segmentId);
    if (!position) {
        // A streaming turn; its avatar comes with the completion.
        transcriptWsAppendNew(MeetingSegment {.segmentId = segmentId,
                                              .speakerId = data.speakerId,
                                              .speakerName = data.speakerName,
                                              .segmentStartTime = data.segmentStartTime,
                                              .fixedText = data.fixedText,
                                              .tmpText = data.tmpText,
                                              .isMark = data.isMark},
                              markExcluded, segments);
        return true;
    }

    MeetingSegment &segment = *segments.at(*position);
    // Only a non-final packet reopens a segment. A final one goes on to the plain merge, which
    // never sets the completed flag; that is left to applySegmentComplete.
    if (!data.isEnd && segment.completed) {
        const std::optional<bool> reopened = transcriptWsReopenCompletedForStreaming(segment, data);
        if (reopened) {
            if (*reopened)
                segments.noteChanged(*position);
            return *reopened;
        }
        // Streaming again even when the text below turns out the same.
        segments.noteChanged(*position);
    }
    if (transcriptWsIsAsrRedundant(segment, data))
        return false;
    // Packets carry whole values, not additions: "Good" with the tail "mor", then a packet with
    // "Good morning" and no tail, leaves "Good morning" and an empty tail.
    if (!data.fixedText.isEmpty())
        segment.fixedText = data.fixedText;
    segment.tmpText = data.tmpText;
    // A mark is only ever set here; a packet without one does not take it away.
    if (data.isMark)
        segment.isMark = true;
    transcriptWsApplyAsrSpeakerFields(segment, data);
    segments.noteChanged(*position);
    return true;
}

bool MeetingTranscriptWsUpdate::applySegmentComplete(const BackMeetingSegmentCompleteData &data,
                                                     const MeetingSegmentExcluder &markExcluded,
                                                     MeetingTranscriptSegments &segments)
{
    if (!data.segmentId || data.segmentId->isEmpty())
        return false;
    const QString &segmentId = *data.segmentId;
    const std::optional<int> position = segments.indexOf(segmentId);
    // A completion can be the first word of a segment, which then starts out completed and without
    // a tail.
    if (!position) {
        transcriptWsAppendNew(MeetingSegment {.segmentId = segmentId,
                                              .speakerId = data.speakerId,
                                              .speakerName = data.speakerName,
                                              .speakerAvatar = data.speakerAvatar,
                                              .speakerAvatarInitial = data.speakerAvatarInitial,
                                              .segmentStartTime = data.segmentStartTime,
                                              .fixedText = data.text,
                                              .completed = true,
                                              .isMark = data.isMark},
                              markExcluded, segments);
        return true;
    }

    MeetingSegment &segment = *segments.at(*position);
    if (transcriptWsIsSegmentCompleteRedundant(segment, data))
        return false;
    if (transcriptWsIsPresentAndNotEmpty(data.speakerId))
        segment.speakerId = data.speakerId;
    if (transcriptWsIsPresentAndNotEmpty(data.speakerName)) {
        segment.speakerName = data.speakerName;
        segment.speakerUnresolved = false;
    }
    // The completion is the server's last word on the avatar: an absent one clears it.
    segment.speakerAvatar = data.speakerAvatar;
    segment.speakerAvatarInitial = data.speakerAvatarInitial;
    // An empty text keeps the settled text. The tail is dropped either way, as the completion ends
    // streaming.
    if (!data.text.isEmpty())
        segment.fixedText = data.text;
    segment.tmpText.clear();
    segment.completed = true;
    if (data.isMark)
        segment.isMark = true;
    segments.noteChanged(*position);
    return true;
}

bool MeetingTranscriptWsUpdate::relocateSegmentBelowInsertAnchors(QList<int> &anchors, const QString &segmentId,
                                                                  MeetingTranscriptSegments &segments)
{
    const std::optional<int> position = segments.indexOf(segmentId);
    if (!position)
        return false;
    const int from = *position;
    // An anchor equal to the position is a notice directly above the segment, so only a greater
    // one lies below it. With none below, the segment stays where it is.
    if (std::none_of(anchors.cbegin(), anchors.cend(), [from](int anchor) { return anchor > from; }))
        return false;
    segments.moveToEnd(from);
    // Taking the segment out shifts what followed it up by one. With A, B, C and anchors 1 and 3,
    // moving B gives A, C, B and anchors 1 and 2.
    for (int &anchor : anchors) {
        if (anchor > from)
            --anchor;
    }
    return true;
}

void markRecognizingSpeakersUnresolved(MeetingTranscriptSegments &segments)
{
    // Every segment was settled by the last pass unless it was added or
    // changed since: each new segment runs this, so a scan of the whole list
    // would make a long meeting quadratic.
    for (const int i : segments.takeTouchedPositions()) {
        MeetingSegment &segment = *segments.at(i);
        // A segment already marked is passed over, so repeated passes report no further change.
        // The mark is not final: a later packet with a speaker name clears it.
        if (segment.speakerUnresolved || segment.hasSpeakerDisplayName())
            continue;
        segment.speakerUnresolved = true;
        segments.noteChanged(i);
    }
}

void mergeStreamingTailIntoFixed(MeetingTranscriptSegments &segments)
{
    for (int i = 0; i < segments.size(); ++i) {
        MeetingSegment &segment = *segments.at(i);
        // Completed segments and those without a tail are left as they are, so a second call finds
        // nothing to do.
        if (segment.completed || segment.tmpText.isEmpty())
            continue;
        // The tail is joined without a separator, so any space between the two parts has to be in
        // the texts already.
        segment.fixedText += segment.tmpText;
        segment.tmpText.clear();
        segment.completed = true;
        segments.noteChanged(i);
    }
}

} // namespace nolk
