/*
 * Spaces out repaints by merging bursts of requests. markDirty gathers the scroll flags, and
 * schedule then flushes directly, starts the one-shot timer or counts the request as coalesced.
 * flush hands the gathered flags to the callback.
 */
#include "app/services/meeting/recording/meeting_ui_refresh_coalescer.h"

#include "runtime/clock/clock.h"

namespace nolk {

MeetingUiRefreshCoalescer::MeetingUiRefreshCoalescer(IsMounted isMounted, OnFlush onFlush)
    : m_isMounted(std::move(isMounted))
    , m_onFlush(std::move(onFlush))
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &Timer::timeout, &m_timer, [this] { flush(); });
}

void MeetingUiRefreshCoalescer::markDirty(MeetingUiRefreshRequest request)
{
    m_dirty = true;
    m_scrollTranscript = m_scrollTranscript || request.scrollTranscript;
    m_scrollInterpret = m_scrollInterpret || request.scrollInterpret;
    schedule();
}

void MeetingUiRefreshCoalescer::dispose()
{
    m_timer.stop();
}

QString MeetingUiRefreshCoalescer::diagnosticsValue() const
{
    return QString::number(m_coalescedCount) + u'/' + QString::number(m_flushCount);
}

void MeetingUiRefreshCoalescer::schedule()
{
    if (m_timer.isActive()) {
        ++m_coalescedCount;
        return;
    }
    // Waits out what is left of the interval: with a flush at 1000 ms, a request at 1030 waits 50
    // ms and one at 1100 flushes directly. Before the first flush the full 80 ms apply.
    std::chrono::milliseconds delay = kInterval;
    if (m_lastFlushAt)
        delay = kInterval - (Clock::current().monotonic() - *m_lastFlushAt);
    if (delay <= std::chrono::milliseconds::zero()) {
        flush();
        return;
    }
    m_timer.start(delay);
}

void MeetingUiRefreshCoalescer::flush()
{
    m_timer.stop();
    // A flush after the page went keeps what is pending.
    if (!m_dirty || (m_isMounted && !m_isMounted()))
        return;
    // The state is cleared before the callback runs, so a request made inside it counts for the
    // next flush.
    m_dirty = false;
    m_lastFlushAt = Clock::current().monotonic();
    ++m_flushCount;
    const bool scrollTranscript = m_scrollTranscript;
    const bool scrollInterpret = m_scrollInterpret;
    m_scrollTranscript = false;
    m_scrollInterpret = false;
    if (m_onFlush)
        m_onFlush(scrollTranscript, scrollInterpret);
}

} // namespace nolk
