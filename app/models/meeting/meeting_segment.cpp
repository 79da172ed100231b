/*
 * Keeps the segments of a live transcript in display order, with a hash from id to position so
 * that a lookup by id need not scan the list. Each change of order updates list and hash between a
 * pair of observer calls. The ids of appended or changed segments also gather in a set, which
 * takeTouchedPositions() drains.
 */
#include "app/models/meeting/meeting_segment.h"

#include <algorithm>

namespace nolk {

bool MeetingSegment::hasSpeakerDisplayName() const
{
    // Without trimming a copy: the transcript asks this of every segment when one is added.
    return speakerName.has_value()
        && std::any_of(speakerName->cbegin(), speakerName->cend(), [](QChar c) { return !c.isSpace(); });
}

std::optional<int> MeetingTranscriptSegments::indexOf(const QString &segmentId) const
{
    const auto found = m_indexById.constFind(segmentId);
    if (found == m_indexById.cend())
        return std::nullopt;
    return *found;
}

MeetingSegmentPtr MeetingTranscriptSegments::find(const QString &segmentId) const
{
    const std::optional<int> position = indexOf(segmentId);
    return position ? m_segments.at(*position) : nullptr;
}

void MeetingTranscriptSegments::append(MeetingSegmentPtr segment)
{
    if (m_observer)
        m_observer->segmentAboutToBeAppended();
    // The size is read before the list grows, as it is the index the new segment will get; the id
    // is read before the pointer is moved away.
    m_indexById.insert(segment->segmentId, int(m_segments.size()));
    m_touched.insert(segment->segmentId);
    m_segments.append(std::move(segment));
    if (m_observer)
        m_observer->segmentAppended();
}

bool MeetingTranscriptSegments::removeById(const QString &segmentId)
{
    const std::optional<int> position = indexOf(segmentId);
    if (!position)
        return false;
    removeAt(*position);
    return true;
}

void MeetingTranscriptSegments::removeAt(int position)
{
    if (m_observer)
        m_observer->segmentAboutToBeRemoved(position);
    // Both ids are read through the list entry, so this comes before the entry goes. An id left in
    // the touched set would later be looked up without a position and come out as 0.
    m_indexById.remove(m_segments.at(position)->segmentId);
    m_touched.remove(m_segments.at(position)->segmentId);
    m_segments.removeAt(position);
    // Only the later segments change position: removals are mostly of the last one.
    renumberFrom(position);
    if (m_observer)
        m_observer->segmentRemoved(position);
}

void MeetingTranscriptSegments::moveToEnd(int position)
{
    if (m_observer)
        m_observer->segmentAboutToMoveToEnd(position);
    MeetingSegmentPtr segment = m_segments.takeAt(position);
    m_segments.append(std::move(segment));
    // With four segments and position 1, those at 2 and 3 slide to 1 and 2 and the moved one gets
    // 3; position 0 keeps its number.
    renumberFrom(position);
    if (m_observer)
        m_observer->segmentMovedToEnd(position);
}

void MeetingTranscriptSegments::noteChanged(int position)
{
    // The id is stored and not the position, which a removal or move before the next take could
    // make stale.
    m_touched.insert(m_segments.at(position)->segmentId);
    if (m_observer)
        m_observer->segmentChanged(position);
}

QList<int> MeetingTranscriptSegments::takeTouchedPositions()
{
    QList<int> positions;
    positions.reserve(m_touched.size());
    for (const QString &segmentId : std::as_const(m_touched))
        positions.append(m_indexById.value(segmentId));
    m_touched.clear();
    // The set has no order of its own, so the ascending order callers are promised comes from this
    // sort.
    std::sort(positions.begin(), positions.end());
    return positions;
}

void MeetingTranscriptSegments::renumberFrom(int from)
{
    for (qsizetype i = from; i < m_segments.size(); ++i)
        m_indexById[m_segments.at(i)->segmentId] = int(i);
}

} // namespace nolk
