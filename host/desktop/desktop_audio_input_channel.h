#pragma once

#include "app/common/channels/channel_names.h"

#include <QtCore/QString>
#include <QtCore/QStringView>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nolk {

class BinaryMessenger;
class MethodChannel;
class MethodResult;
struct MethodCall;

// Names the sound server's default input device, so that the recorder can
// follow the default microphone. Keeps no state.
class DesktopAudioInputChannel final {
public:
    static constexpr QStringView kChannelName = kDesktopAudioInputChannel;

    DesktopAudioInputChannel() = delete;

    [[nodiscard]] static std::unique_ptr<MethodChannel> registerWith(BinaryMessenger &messenger);
    [[nodiscard]] static QCoro::Task<MethodResult> handle(MethodCall call);

    // The default source of the sound server PULSE_SERVER (or the user's)
    // names, trimmed; none without a server or a default source. Blocking.
    static std::optional<QString> defaultInputDeviceUID();
};

} // namespace nolk
