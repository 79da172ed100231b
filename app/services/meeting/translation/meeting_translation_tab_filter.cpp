/*
 * Picks which segments the translation tab lists, using an entry index fixed on first entry and
 * two id sets, one forcing early segments in and one keeping segments out. Entering sets the index
 * and admits an unfinished last segment; leaving moves untranslated or unfinished ones to the
 * excluded set. The visible list is computed afresh from these on each call.
 */
#include "app/services/meeting/translation/meeting_translation_tab_filter.h"

namespace nolk {

void MeetingTranslationTabFilter::onEnterTab(const QList<MeetingSegmentPtr> &segments)
{
    // Later entries keep the first index; segments made while the tab was hidden are held back by
    // their excluded ids instead.
    if (!m_entryIndex)
        m_entryIndex = int(segments.size());
    if (!segments.isEmpty() && !segments.last()->completed) {
        const QString id = segments.last()->segmentId;
        m_included.insert(id);
        m_excluded.remove(id);
    }
}

void MeetingTranslationTabFilter::markExcludedIfNeeded(bool translationTabActive, const QString &segmentId)
{
    if (m_entryIndex && !translationTabActive)
        m_excluded.insert(segmentId);
}

QList<MeetingSegmentPtr> MeetingTranslationTabFilter::visibleSegments(const QList<MeetingSegmentPtr> &segments) const
{
    QList<MeetingSegmentPtr> visible;
    if (!m_entryIndex)
        return visible;
    for (int i = 0; i < segments.size(); ++i) {
        // Exclusion is tested first and wins over both index and inclusion. Entered with 3
        // segments, the last unfinished: 0 and 1 stay hidden, 2 shows through its included id, 3
        // onwards show.
        const QString &id = segments[i]->segmentId;
        if (m_excluded.contains(id))
            continue;
        if (i < *m_entryIndex && !m_included.contains(id))
            continue;
        visible.append(segments[i]);
    }
    return visible;
}

void MeetingTranslationTabFilter::onLeaveTab(const std::function<bool(const QString &)> &hasTranslationFor,
                                             const std::function<void(const QString &)> &removeItemForSegment,
                                             const QList<MeetingSegmentPtr> &segments)
{
    // Ids are gathered before the sets change, because visibleSegments() reads those sets.
    QList<QString> collected;
    if (!segments.isEmpty() && !segments.last()->completed)
        collected.append(segments.last()->segmentId);
    for (const MeetingSegmentPtr &segment : visibleSegments(segments)) {
        if (!hasTranslationFor(segment->segmentId) && !collected.contains(segment->segmentId))
            collected.append(segment->segmentId);
    }
    for (const QString &id : collected) {
        m_included.remove(id);
        m_excluded.insert(id);
        removeItemForSegment(id);
    }
}

} // namespace nolk
