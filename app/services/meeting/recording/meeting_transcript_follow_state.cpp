/*
 * Keeps a list scrolled to its end while m_pinnedToBottom holds. User scroll notifications set or
 * clear the pin; scroll requests wait for a frame, then animateToBottom moves the list and judges
 * the pin again when it is done. Callbacks handed to the host carry a weak alive token and the
 * host generation, so one that arrives after destruction or a host switch does nothing.
 */
#include "app/services/meeting/recording/meeting_transcript_follow_state.h"

#include <QtCore/QPointF>

#include <cmath>
#include <memory>

namespace nolk {

bool meetingTranscriptIsNearBottom(const std::optional<MeetingTranscriptScrollMetrics> &metrics)
{
    return !metrics || metrics->extentAfter() <= kMeetingTranscriptNearBottomExtent;
}

MeetingTranscriptFollowState::MeetingTranscriptFollowState(MeetingTranscriptFollowHost *host)
    : m_host(host)
    , m_alive(std::make_shared<bool>(true))
{
}

MeetingTranscriptFollowState::~MeetingTranscriptFollowState()
{
    *m_alive = false;
}

const QEasingCurve &MeetingTranscriptFollowState::scrollCurve()
{
    static const QEasingCurve curve = [] {
        QEasingCurve bezier(QEasingCurve::BezierSpline);
        bezier.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        return bezier;
    }();
    return curve;
}

void MeetingTranscriptFollowState::setHost(MeetingTranscriptFollowHost *host)
{
    if (host == m_host)
        return;
    m_host = host;
    // Makes callbacks from the previous host stale. They will no longer clear the two flags, so
    // these are reset here; otherwise notifications would stay ignored and new scrolls blocked.
    // The pin carries over to the new host.
    ++m_hostGeneration;
    m_autoScrolling = false;
    m_scrollScheduled = false;
}

bool MeetingTranscriptFollowState::handleScrollNotification(const MeetingTranscriptScrollNotification &notification)
{
    if (m_autoScrolling)
        return false;
    bool counts = false;
    switch (notification.kind) {
    case MeetingTranscriptScrollNotificationKind::update:
        // An update without drag details and with no or zero delta does not touch the pin.
        counts = notification.hasDragDetails || (notification.scrollDelta && *notification.scrollDelta != 0);
        break;
    case MeetingTranscriptScrollNotificationKind::end: counts = true; break;
    default: break;
    }
    // With a maximum extent of 1000, stopping at 960 leaves 40 and pins the list; stopping at 940
    // leaves 60 and unpins it.
    if (counts)
        m_pinnedToBottom = meetingTranscriptIsNearBottom(notification.metrics);
    return false;
}

void MeetingTranscriptFollowState::scrollToBottomNow()
{
    if (m_scrollScheduled)
        return;
    m_scrollScheduled = true;
    m_host->requestFrame([this, alive = std::weak_ptr<bool>(m_alive), generation = m_hostGeneration] {
        const std::shared_ptr<bool> live = alive.lock();
        if (!live || !*live || generation != m_hostGeneration)
            return;
        // Cleared before the animation starts, so content arriving during it can request another
        // frame.
        m_scrollScheduled = false;
        animateToBottom();
    });
}

void MeetingTranscriptFollowState::scrollToBottomIfPinned()
{
    if (m_pinnedToBottom)
        scrollToBottomNow();
}

// The pin is set first because animateToBottom refuses to move an unpinned list. This request does
// not go through m_scrollScheduled, so a frame already pending does not hold it back.
void MeetingTranscriptFollowState::scrollToBottomForNotice()
{
    m_pinnedToBottom = true;
    m_host->requestFrame([this, alive = std::weak_ptr<bool>(m_alive), generation = m_hostGeneration] {
        const std::shared_ptr<bool> live = alive.lock();
        if (live && *live && generation == m_hostGeneration)
            animateToBottom();
    });
}

void MeetingTranscriptFollowState::animateToBottom()
{
    if (!m_host->isMounted() || !m_pinnedToBottom)
        return;
    const std::optional<MeetingTranscriptScrollMetrics> metrics = m_host->scrollMetrics();
    if (!metrics)
        return;
    const double target = metrics->maxScrollExtent;
    if (std::abs(metrics->pixels - target) < 1)
        return;
    // Set before animateTo, so that notifications raised by the animation itself cannot change the
    // pin.
    m_autoScrolling = true;
    m_host->animateTo(target, kScrollDuration,
                      [this, alive = std::weak_ptr<bool>(m_alive), generation = m_hostGeneration](bool) {
                          const std::shared_ptr<bool> live = alive.lock();
                          if (!live || !*live || generation != m_hostGeneration)
                              return;
                          m_autoScrolling = false;
                          // Metrics are read afresh, since the content may have grown while the
                          // animation ran.
                          if (const std::optional<MeetingTranscriptScrollMetrics> now = m_host->scrollMetrics())
                              m_pinnedToBottom = meetingTranscriptIsNearBottom(now);
                      });
}

} // namespace nolk
