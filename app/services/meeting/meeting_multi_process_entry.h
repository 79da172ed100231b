#pragma once

#include "app/common/channels/channel_names.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

// A meeting launch the host handed this process.
struct MeetingLaunchConfig {
    int webSocketPort = 0;
    std::optional<QString> conversationId;
    std::optional<QString> scheduleId;
    std::optional<QString> scheduleTitle;
    bool showEntryReminder = false;

    friend bool operator==(const MeetingLaunchConfig &, const MeetingLaunchConfig &) = default;
};

// The start-up step that decides whether this instance is the meeting
// process: it claims the host's launch file over the multi-process channel.
class MeetingMultiProcessEntry final {
public:
    static constexpr QStringView kChannelName = kMultiProcessChannel;
    static constexpr int kPingTries = 20;
    static constexpr int kClaimTries = 80;

    MeetingMultiProcessEntry() = delete;

    // None when this process was not started for a meeting, the host has no
    // channel or answers nothing, or the launch is stale or someone else's.
    [[nodiscard]] static QCoro::Task<std::optional<MeetingLaunchConfig>> tryClaimMeetingSubprocess();
};

} // namespace nolk
