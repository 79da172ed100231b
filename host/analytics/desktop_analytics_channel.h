#pragma once

#include "app/common/channels/channel_names.h"
#include "runtime/channels/binary_messenger.h"
#include "runtime/channels/cbor_codec.h"

#include <QtCore/QString>
#include <QtCore/QStringView>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nolk {

class AnalyticsClient;
class MethodChannel;

// The analytics channel of every engine. The state behind it is the
// process's: all engines share one started client.
class DesktopAnalyticsChannel final {
public:
    DesktopAnalyticsChannel() = delete;

    static constexpr QStringView kChannelName = kDesktopAnalyticsChannel;

    // Creates the channel on one engine's messenger; it answers while the returned object lives.
    [[nodiscard]] static std::unique_ptr<MethodChannel> registerWith(BinaryMessenger &messenger);
    [[nodiscard]] static QCoro::Task<MethodResult> handle(MethodCall call);

    static bool initialized;
    static std::optional<QString> currentEnvironment;
    static std::optional<QString> currentServerURL;

    // Tests: a client of their own in place of the process's, and the statics as at start.
    static void setClientForTesting(AnalyticsClient *client);
    static void resetForTesting();
};

} // namespace nolk
