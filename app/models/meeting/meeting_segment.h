#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <memory>
#include <optional>

namespace nolk {

// One transcript turn of a live meeting. Changed in place: the transcript,
// the translation filter and the speaker rename hold the same object.
struct MeetingSegment {
    QString segmentId; // never empty
    std::optional<QString> speakerId;
    std::optional<QString> speakerName;
    bool speakerUnresolved = false; // the session stopped waiting for a name
    std::optional<QString> speakerAvatar;
    std::optional<QString> speakerAvatarInitial;
    QString segmentStartTime; // MM:SS or HH:MM:SS
    QString fixedText;
    QString tmpText; // the still-changing tail, empty when there is none
    bool completed = false;
    bool isMark = false; // never cleared by incoming events

    bool hasSpeakerDisplayName() const;
    bool isSpeakerRecognizing() const { return !hasSpeakerDisplayName() && !speakerUnresolved; }
    QString displayText() const { return fixedText + tmpText; }
};

using MeetingSegmentPtr = std::shared_ptr<MeetingSegment>;

// The segments in display order with the position of every id. All changes
// of order go through here, so the map always gives the position of the
// segment that bears the id, and an observer (the transcript's item model)
// hears of each change before and after it happens.
class MeetingTranscriptSegments final {
public:
    class Observer {
    public:
        virtual void segmentAboutToBeAppended() = 0;
        virtual void segmentAppended() = 0;
        virtual void segmentAboutToBeRemoved(int position) = 0;
        virtual void segmentRemoved(int position) = 0;
        virtual void segmentAboutToMoveToEnd(int position) = 0;
        virtual void segmentMovedToEnd(int from) = 0;
        // A field of the segment at this position changed.
        virtual void segmentChanged(int position) = 0;

    protected:
        ~Observer() = default;
    };

    MeetingTranscriptSegments() = default;
    MeetingTranscriptSegments(const MeetingTranscriptSegments &) = delete;
    MeetingTranscriptSegments &operator=(const MeetingTranscriptSegments &) = delete;

    void setObserver(Observer *observer) { m_observer = observer; }

    int size() const { return int(m_segments.size()); }
    bool isEmpty() const { return m_segments.isEmpty(); }
    const MeetingSegmentPtr &at(int position) const { return m_segments.at(position); }
    const QList<MeetingSegmentPtr> &list() const { return m_segments; }
    const QHash<QString, int> &indexById() const { return m_indexById; }
    std::optional<int> indexOf(const QString &segmentId) const;
    MeetingSegmentPtr find(const QString &segmentId) const;

    // The id must not be in the list yet.
    void append(MeetingSegmentPtr segment);
    // False when the id is unknown.
    bool removeById(const QString &segmentId);
    void removeAt(int position);
    void moveToEnd(int position);
    void noteChanged(int position);
    // The positions, in order, of the segments appended or noted changed
    // since the last call, which forgets them: a pass over the list that
    // only looks for what changed since its last run reads these alone.
    QList<int> takeTouchedPositions();

private:
    // Positions from `from` on are given again after a removal or a move.
    void renumberFrom(int from);

    QList<MeetingSegmentPtr> m_segments;
    QHash<QString, int> m_indexById;
    QSet<QString> m_touched;
    Observer *m_observer = nullptr;
};

} // namespace nolk
