/*
 * Reports the sound server's default input source over a method channel. The server probe can
 * block, so it runs on a pool thread while a coroutine awaits its result. An unreachable server
 * and a missing source name give the same error reply.
 */
#include "host/desktop/desktop_audio_input_channel.h"

#include "host/desktop/desktop_channel_support.h"
#include "nolk_system_audio/pulse_capability_probe.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

// A sound server that does not answer within this is no server.
constexpr std::chrono::milliseconds kAudioInputProbeCap = 1500ms;

QCoro::Task<MethodResult> defaultInputDeviceReply()
{
    QFuture<std::optional<QString>> lookup = QtConcurrent::run(&DesktopAudioInputChannel::defaultInputDeviceUID);
    const std::optional<QString> uid = co_await std::move(lookup);
    if (!uid)
        co_return MethodResult::error(u"UNAVAILABLE"_s, u"Default capture endpoint unavailable"_s);
    co_return MethodResult::success(*uid);
}

} // namespace

std::unique_ptr<MethodChannel> DesktopAudioInputChannel::registerWith(BinaryMessenger &messenger)
{
    return desktopMethodChannel(kChannelName, messenger, &handle);
}

QCoro::Task<MethodResult> DesktopAudioInputChannel::handle(MethodCall call)
{
    // Both branches return a task, so an unknown method is answered without touching the sound
    // server.
    if (call.method != u"getDefaultInputDeviceId"_s)
        return desktopImmediateReply(MethodResult::notImplemented());
    return defaultInputDeviceReply();
}

// Blocks the calling thread for as long as the probe takes, so it must not be called directly from
// the main thread.
std::optional<QString> DesktopAudioInputChannel::defaultInputDeviceUID()
{
    const PulseProbeResult probe = probePulseServer(kAudioInputProbeCap);
    const QString uid = probe.defaultSource.trimmed();
    // A server can answer and still name no default source, so both are tested; a name of blanks
    // counts as empty after the trim.
    if (!probe.serverReachable || uid.isEmpty())
        return std::nullopt;
    return uid;
}

} // namespace nolk
