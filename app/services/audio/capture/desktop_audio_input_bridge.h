#pragma once

#include "app/common/channels/channel_names.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

// Asks the host which input device the system uses by default. Never fails
// and never waits more than 3 s: anything but a non-blank id gives none.
class DesktopAudioInputBridge final {
public:
    DesktopAudioInputBridge() = delete;

    [[nodiscard]] static QCoro::Task<std::optional<QString>> getDefaultInputDeviceId();

    static constexpr QStringView kChannelName = kDesktopAudioInputChannel;
};

} // namespace nolk
