#pragma once

#include "app/models/meeting/meeting_segment.h"

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace nolk {

// Which transcript segments the translation tab lists: those that arose while
// it was shown (the one being spoken when it was entered included), never
// those created while it was hidden or left untranslated when it was left.
class MeetingTranslationTabFilter final {
public:
    void onEnterTab(const QList<MeetingSegmentPtr> &segments);
    void onLeaveTab(const std::function<bool(const QString &)> &hasTranslationFor,
                    const std::function<void(const QString &)> &removeItemForSegment,
                    const QList<MeetingSegmentPtr> &segments);
    // Called for every segment before it is added to the list.
    void markExcludedIfNeeded(bool translationTabActive, const QString &segmentId);
    QList<MeetingSegmentPtr> visibleSegments(const QList<MeetingSegmentPtr> &segments) const;

    std::optional<int> entryIndex() const { return m_entryIndex; }
    const QSet<QString> &includedSegmentIds() const { return m_included; }
    const QSet<QString> &excludedSegmentIds() const { return m_excluded; }

private:
    std::optional<int> m_entryIndex;
    QSet<QString> m_included;
    QSet<QString> m_excluded;
};

} // namespace nolk
