#pragma once

#include <QtCore/QEasingCurve>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace nolk {

// The scroll position of a transcript list.
struct MeetingTranscriptScrollMetrics {
    double pixels = 0;
    double minScrollExtent = 0;
    double maxScrollExtent = 0;

    double extentAfter() const { return maxScrollExtent > pixels ? maxScrollExtent - pixels : 0; }
};

// Within this distance of the end the list follows new content.
inline constexpr double kMeetingTranscriptNearBottomExtent = 48;
// True without content dimensions yet, or when at most 48 lie below the viewport.
bool meetingTranscriptIsNearBottom(const std::optional<MeetingTranscriptScrollMetrics> &metrics);

enum class MeetingTranscriptScrollNotificationKind { start, update, end, other };

struct MeetingTranscriptScrollNotification {
    MeetingTranscriptScrollNotificationKind kind = MeetingTranscriptScrollNotificationKind::other;
    bool hasDragDetails = false;
    std::optional<double> scrollDelta;
    std::optional<MeetingTranscriptScrollMetrics> metrics;
};

// What the follow rule needs of the list it moves.
class MeetingTranscriptFollowHost {
public:
    // None unless the list has exactly one position with known extents.
    virtual std::optional<MeetingTranscriptScrollMetrics> scrollMetrics() const = 0;
    virtual bool isMounted() const = 0;
    virtual void requestFrame(std::function<void()> callback) = 0;
    // Animates the list to `target`; `done` runs when it ends (false: it failed).
    virtual void animateTo(double target, std::chrono::milliseconds duration, std::function<void(bool)> done) = 0;

protected:
    ~MeetingTranscriptFollowHost() = default;
};

// Follows new transcript content to the end for as long as the user has not
// scrolled away from it. A user scroll that ends more than 48 from the end
// unpins the list; the programmatic scroll's own notifications never do.
// Scrolls to the end are coalesced to one per frame.
class MeetingTranscriptFollowState final {
public:
    static constexpr std::chrono::milliseconds kScrollDuration {200};
    // The ease-out of the scroll to the end: the cubic (0, 0, 0.58, 1).
    static const QEasingCurve &scrollCurve();

    explicit MeetingTranscriptFollowState(MeetingTranscriptFollowHost *host);
    ~MeetingTranscriptFollowState();
    MeetingTranscriptFollowState(const MeetingTranscriptFollowState &) = delete;
    MeetingTranscriptFollowState &operator=(const MeetingTranscriptFollowState &) = delete;

    bool pinnedToBottom() const { return m_pinnedToBottom; }
    bool autoScrolling() const { return m_autoScrolling; }
    bool scrollScheduled() const { return m_scrollScheduled; }
    void setPinnedToBottom(bool pinned) { m_pinnedToBottom = pinned; }
    // The list shown now (the transcript and translation tabs take turns);
    // what the previous one still had pending is dropped.
    void setHost(MeetingTranscriptFollowHost *host);
    MeetingTranscriptFollowHost *host() const { return m_host; }

    // Always false: the notification keeps bubbling.
    bool handleScrollNotification(const MeetingTranscriptScrollNotification &notification);
    // At most one pending per frame; moves only while pinned.
    void scrollToBottomNow();
    void scrollToBottomIfPinned();
    // A timeline notice re-pins the list and brings it to the end.
    void scrollToBottomForNotice();
    void animateToBottom();

private:
    MeetingTranscriptFollowHost *m_host;
    bool m_pinnedToBottom = true;
    bool m_autoScrolling = false;
    bool m_scrollScheduled = false;
    quint64 m_hostGeneration = 0;
    std::shared_ptr<bool> m_alive;
};

} // namespace nolk
