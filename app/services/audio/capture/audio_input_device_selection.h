#pragma once

#include "app/services/audio/capture/audio_recorder.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace nolk {

// The device whose id equals the trimmed preferred id; none for an empty list or id.
std::optional<InputDevice> pickInputDevice(const QList<InputDevice> &devices,
                                           const std::optional<QString> &preferredId);
// Without the system's own aggregate devices (trimmed label or id beginning "CADefaultDeviceAggregate").
QList<InputDevice> filterUserSelectableInputDevices(const QList<InputDevice> &devices);
// The device to show as chosen: the current one, else the preferred one, else the first.
std::optional<InputDevice> resolveDisplayInputDevice(const QList<InputDevice> &devices,
                                                     const std::optional<InputDevice> &current,
                                                     const std::optional<QString> &preferredId);

} // namespace nolk
