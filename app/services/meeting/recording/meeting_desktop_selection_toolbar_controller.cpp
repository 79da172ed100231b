/*
 * Holds the state of the selection toolbar and emits changed() when that state really differs.
 * show() replaces the whole state, updateOffset() moves only the anchor of one already shown, and
 * clear() drops it; each returns silently when it would change nothing. The new state is stored
 * before the signal, so a listener that reads state() sees it.
 */
#include "app/services/meeting/recording/meeting_desktop_selection_toolbar_controller.h"

#include <QtCore/QLineF>

#include <cmath>

namespace nolk {

bool meetingSelectionAnchorsClose(const std::optional<QPointF> &a, const std::optional<QPointF> &b)
{
    if (!a || !b)
        return false;
    const qreal distance = QLineF(*a, *b).length();
    // A distance that is not a number is never close.
    return std::isfinite(distance) && distance < kMeetingSelectionAnchorTolerance;
}

DesktopTranscriptSelectionChange DesktopTranscriptSelectionChange::cleared(const QString &segmentId)
{
    DesktopTranscriptSelectionChange change;
    change.segmentId = segmentId;
    return change;
}

MeetingDesktopSelectionToolbarController::MeetingDesktopSelectionToolbarController(QObject *parent)
    : QObject(parent)
{
}

void MeetingDesktopSelectionToolbarController::show(const MeetingDesktopSelectionToolbarState &state)
{
    if (m_state && m_state->segmentId == state.segmentId && m_state->selectedText == state.selectedText
        && m_state->offsetMs == state.offsetMs && meetingSelectionAnchorsClose(m_state->anchor, state.anchor))
        return;
    m_state = state;
    Q_EMIT changed();
}

void MeetingDesktopSelectionToolbarController::updateOffset(QPointF anchor)
{
    // The comparison is with the stored anchor, so small steps add up: from x 10, a move to 10.3
    // is ignored, and 10.6 is then 0.6 away and reported.
    if (!m_state || meetingSelectionAnchorsClose(m_state->anchor, anchor))
        return;
    m_state = m_state->copyWithOffset(anchor);
    Q_EMIT changed();
}

void MeetingDesktopSelectionToolbarController::clear()
{
    if (!m_state)
        return;
    m_state.reset();
    Q_EMIT changed();
}

} // namespace nolk
