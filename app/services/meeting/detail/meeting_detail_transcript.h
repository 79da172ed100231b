#pragma once

#include "app/models/meeting/meeting_detail.h"
#include "app/services/meeting/recordings/meeting_service.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace nolk {

// The speaker applied to one segment by the page, by segment id.
using MeetingSpeakerOverrides = QHash<QString, MeetingSpeakerCandidate>;

// What the speaker dialog closes with after a save.
struct MeetingSpeakerEditResult {
    MeetingSpeakerCandidate selected;
    bool replaceAll = false;
};

// The name a segment shows: its name, else its id, else a fixed text.
QString meetingSegmentSpeakerLabel(const MeetingTranscriptSegment &segment);
// The override's name when it is not blank, else the segment's label.
QString meetingSegmentSpeakerText(const MeetingTranscriptSegment &segment,
                                  const std::optional<MeetingSpeakerCandidate> &override);
// The end of segment `index`'s play range [start, end): its own end when
// after its start, else the next segment's start, else the meeting's length.
qint64 meetingTranscriptPlayEnd(const QList<MeetingTranscriptSegment> &segments, qsizetype index, qint64 durationMs);
// The first segment whose play range holds the position, in list order.
std::optional<qsizetype> meetingActiveTranscriptIndex(qint64 durationMs, qint64 positionMs,
                                                      const QList<MeetingTranscriptSegment> &segments);
// An interpretation block's time: its preformatted start, else its offset.
QString meetingRealtimeTimeLabel(const MeetingRealtimeInterpretationBlock &block);
// The overrides after a saved speaker edit of `edited`: every segment of its
// speaker (the empty id matching the empty id) or only that one.
void applyMeetingSpeakerEdit(MeetingSpeakerOverrides &overrides, const QList<MeetingTranscriptSegment> &segments,
                             const MeetingTranscriptSegment &edited, const MeetingSpeakerEditResult &result);
// The avatar's fallback letter: "?" for the server's placeholder ids and for
// an empty name, else the name's first character (a whole grapheme) upper-cased.
QString meetingSpeakerAvatarInitial(const QString &speakerId, const QString &name);

} // namespace nolk
