/*
 * Makes one bounded method channel call to the host and reduces every unusable answer to none,
 * logging only timeouts and reported errors.
 */
#include "app/services/audio/capture/desktop_audio_input_bridge.h"

#include "runtime/async/sleep.h"
#include "runtime/channels/method_channel.h"
#include "runtime/log/log.h"

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {

QCoro::Task<std::optional<QString>> DesktopAudioInputBridge::getDefaultInputDeviceId()
{
    static constexpr auto tag = u"DesktopAudioInputBridge.getDefaultInputDeviceId";
    const MethodChannel channel(kChannelName.toString());
    QCoro::Task<MethodResult> calling = channel.invokeMethod(u"getDefaultInputDeviceId"_s);
    QCoro::Task<std::optional<MethodResult>> bounded = withTimeout(std::move(calling), 3000ms);
    const std::optional<MethodResult> result = co_await std::move(bounded);
    // An empty optional means the 3000 ms ran out, so this check must come before any use of the
    // result.
    if (!result) {
        Log::warning(tag, u"getDefaultInputDeviceId timed out (3s)"_s);
        co_return std::nullopt;
    }
    if (result->isNotImplemented())
        co_return std::nullopt;
    if (result->isError()) {
        Log::warning(tag, result->error().message);
        co_return std::nullopt;
    }
    // The type is checked first because toString() would also turn a number into text, which would
    // then pass as a device id.
    if (result->value().typeId() != QMetaType::QString)
        co_return std::nullopt;
    const QString id = result->value().toString().trimmed();
    // Trimming comes first, so an id of spaces alone counts as empty.
    if (id.isEmpty())
        co_return std::nullopt;
    co_return id;
}

} // namespace nolk
