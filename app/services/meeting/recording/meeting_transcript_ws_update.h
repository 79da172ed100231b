#pragma once

#include <QtCore/QList>

#include <functional>

class QString;

namespace nolk {

class MeetingTranscriptSegments;
struct BackMeetingAsrTextData;
struct BackMeetingSegmentCompleteData;

// Called once for every segment an event creates (the translation tab's filter).
using MeetingSegmentExcluder = std::function<void(const QString &segmentId)>;

// How the live transcript's events change the segments: pure rules over the
// list, which announces every change to its observer. Each yields whether
// the list changed.
class MeetingTranscriptWsUpdate final {
public:
    MeetingTranscriptWsUpdate() = delete;

    // A streaming recognition result: creates, updates, reopens or (final and
    // blank) removes a segment. It never completes one.
    static bool applyAsr(const BackMeetingAsrTextData &data, const MeetingSegmentExcluder &markExcluded,
                         MeetingTranscriptSegments &segments);
    // The final text and speaker of a segment.
    static bool applySegmentComplete(const BackMeetingSegmentCompleteData &data,
                                     const MeetingSegmentExcluder &markExcluded, MeetingTranscriptSegments &segments);
    // Moves the segment to the end when a notice anchor lies below it; the
    // anchors after its old position come up by one, in place.
    static bool relocateSegmentBelowInsertAnchors(QList<int> &anchors, const QString &segmentId,
                                                  MeetingTranscriptSegments &segments);
};

// Segments without a speaker name stop waiting for one.
void markRecognizingSpeakersUnresolved(MeetingTranscriptSegments &segments);
// Streaming segments with a tail keep it as settled text and complete.
void mergeStreamingTailIntoFixed(MeetingTranscriptSegments &segments);

} // namespace nolk
