/*
 * Works out what the transcript shows and plays: speaker names, time labels, the segment at a
 * playback position and the avatar letter. The functions keep no state; a saved speaker edit is
 * written into the caller's overrides, and a segment's override is then passed in when its name is
 * needed.
 */
#include "app/services/meeting/detail/meeting_detail_transcript.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/meeting/recording/meeting_speaker_rename_manager.h"

#include <QtCore/QTextBoundaryFinder>

using namespace Qt::StringLiterals;

namespace nolk {

QString meetingSegmentSpeakerLabel(const MeetingTranscriptSegment &segment)
{
    if (!segment.speakerName.isEmpty())
        return segment.speakerName;
    if (!segment.speakerId.isEmpty())
        return segment.speakerId;
    return S::current().meetingSpeakerUnknown();
}

QString meetingSegmentSpeakerText(const MeetingTranscriptSegment &segment,
                                  const std::optional<MeetingSpeakerCandidate> &override)
{
    if (override && !override->speakerName.trimmed().isEmpty())
        return override->speakerName;
    return meetingSegmentSpeakerLabel(segment);
}

// The index must be valid. A segment from 4000 to 4000 has no usable end, so with the next one
// starting at 9000 it plays until 9000.
qint64 meetingTranscriptPlayEnd(const QList<MeetingTranscriptSegment> &segments, qsizetype index, qint64 durationMs)
{
    const MeetingTranscriptSegment &segment = segments.at(index);
    if (segment.startTime < segment.endTime)
        return segment.endTime;
    if (index + 1 < segments.size())
        return segments.at(index + 1).startTime;
    return durationMs;
}

std::optional<qsizetype> meetingActiveTranscriptIndex(qint64 durationMs, qint64 positionMs,
                                                      const QList<MeetingTranscriptSegment> &segments)
{
    for (qsizetype i = 0; i < segments.size(); ++i) {
        // The end is exclusive, so a position on the border belongs to the next segment. Where
        // ranges overlap the earlier entry wins, and a position in a gap gives no index.
        if (segments.at(i).startTime <= positionMs && positionMs < meetingTranscriptPlayEnd(segments, i, durationMs))
            return i;
    }
    return std::nullopt;
}

QString meetingRealtimeTimeLabel(const MeetingRealtimeInterpretationBlock &block)
{
    if (!block.segmentStartTime.isEmpty())
        return block.segmentStartTime;
    return MeetingDetail::_formatMilliseconds(block.offsetMs);
}

void applyMeetingSpeakerEdit(MeetingSpeakerOverrides &overrides, const QList<MeetingTranscriptSegment> &segments,
                             const MeetingTranscriptSegment &edited, const MeetingSpeakerEditResult &result)
{
    if (!result.replaceAll) {
        overrides.insert(edited.segmentId, result.selected);
        return;
    }
    // Inserting replaces an override set earlier, so names chosen for single segments of this
    // speaker are overwritten too.
    for (const MeetingTranscriptSegment &segment : segments) {
        if (segment.speakerId == edited.speakerId)
            overrides.insert(segment.segmentId, result.selected);
    }
}

QString meetingSpeakerAvatarInitial(const QString &speakerId, const QString &name)
{
    // Tested before the name, so a placeholder id shows "?" even when a name is present.
    if (isMeetingPlaceholderSpeakerId(speakerId))
        return u"?"_s;
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return u"?"_s;
    // Cutting at a grapheme boundary keeps a letter with its combining accent, or a surrogate
    // pair, in one piece.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
    const qsizetype end = graphemes.toNextBoundary();
    return trimmed.left(end > 0 ? end : trimmed.size()).toUpper();
}

} // namespace nolk
