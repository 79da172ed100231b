#pragma once

#include "app/services/audio/capture/audio_recorder.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace nolk {

enum class MeetingMicDeviceChangeAction { none, switchedToFallback, noDeviceAvailable, previousDeviceReappeared };

struct MeetingMicDeviceChangeDecision {
    MeetingMicDeviceChangeAction action = MeetingMicDeviceChangeAction::none;
    std::optional<InputDevice> fallbackDevice;
    std::optional<InputDevice> reappearedDevice;
    std::optional<QString> lostDeviceLabel;

    friend bool operator==(const MeetingMicDeviceChangeDecision &, const MeetingMicDeviceChangeDecision &) = default;
};

// What a change of the input-device list means for a running recording: the
// active input went away (fall back, or nothing is left), the input lost
// earlier is back, or nothing to do.
MeetingMicDeviceChangeDecision decideMeetingMicDeviceChange(const std::optional<QString> &lostDeviceId,
                                                            const QList<InputDevice> &devices,
                                                            const QList<InputDevice> &previous,
                                                            const std::optional<InputDevice> &active,
                                                            const std::optional<QString> &defaultId);

// True when both ids are set and differ: the system default input moved.
bool shouldReassertPinnedInputOnSystemDefaultChange(const std::optional<QString> &systemDefaultId,
                                                    const std::optional<QString> &previousDefaultId);

} // namespace nolk
