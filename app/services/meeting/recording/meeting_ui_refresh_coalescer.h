#pragma once

#include "runtime/clock/timer.h"

#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <optional>

namespace nolk {

// What one repaint request asks for besides the repaint.
struct MeetingUiRefreshRequest {
    bool scrollTranscript = false;
    bool scrollInterpret = false;
};

// Merges the repaint requests of a busy recording (recognition packets,
// translations, interpretation blocks) into at most one repaint per 80 ms;
// a request after a quiet spell of 80 ms repaints at once. Runs on the
// runtime clock.
class MeetingUiRefreshCoalescer final {
public:
    static constexpr std::chrono::milliseconds kInterval {80};

    using IsMounted = std::function<bool()>;
    using OnFlush = std::function<void(bool scrollTranscript, bool scrollInterpret)>;

    MeetingUiRefreshCoalescer(IsMounted isMounted, OnFlush onFlush);
    MeetingUiRefreshCoalescer(const MeetingUiRefreshCoalescer &) = delete;
    MeetingUiRefreshCoalescer &operator=(const MeetingUiRefreshCoalescer &) = delete;

    // Scroll requests add up until the next flush.
    void markDirty(MeetingUiRefreshRequest request = {});
    void dispose();

    bool isDirty() const { return m_dirty; }
    bool hasPendingFlush() const { return m_timer.isActive(); }
    int coalescedCount() const { return m_coalescedCount; }
    int flushCount() const { return m_flushCount; }
    // The diagnostics value "uiCoalesce": coalesced requests "/" flushes.
    QString diagnosticsValue() const;

private:
    void schedule();
    void flush();

    IsMounted m_isMounted;
    OnFlush m_onFlush;
    bool m_dirty = false;
    bool m_scrollTranscript = false;
    bool m_scrollInterpret = false;
    Timer m_timer;
    // Monotonic, so that a change of the wall clock neither stalls nor rushes a repaint.
    std::optional<std::chrono::milliseconds> m_lastFlushAt;
    int m_coalescedCount = 0;
    int m_flushCount = 0;
};

} // namespace nolk
