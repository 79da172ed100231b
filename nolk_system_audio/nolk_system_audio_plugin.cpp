#include "nolk_system_audio/nolk_system_audio_channels.h"

#include "runtime/channels/event_channel.h"
#include "runtime/channels/method_channel.h"
#include "runtime/channels/plugin_registrar.h"
#include "runtime/log/log.h"

#include <QtCore/QtGlobal>

#include <memory>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kSystemAudioTag = u"SystemAudio";

QCoro::Task<MethodResult> answerNothing(MethodCall call)
{
    Log::debug(kSystemAudioTag, u"%1 is not available yet"_s.arg(call.method));
    co_return MethodResult::notImplemented();
}

// The plug-in's channels. Until capture lands they are registered but quiet:
// every method is not implemented and the streams accept listeners without
// sending anything.
class SystemAudioPlugin final {
public:
    explicit SystemAudioPlugin(BinaryMessenger &messenger)
        : m_methods(kSystemAudioChannel.toString(), messenger)
        , m_stream(kSystemAudioStreamChannel.toString(), messenger)
        , m_status(kSystemAudioStatusChannel.toString(), messenger)
    {
        m_methods.setMethodCallHandler(answerNothing);
        m_stream.setStreamHandler(quietStream());
        m_status.setStreamHandler(quietStream());
    }

private:
    static StreamHandler quietStream()
    {
        return StreamHandler {
            .onListen = [](const QVariant &, EventSink) -> std::optional<MethodError> { return std::nullopt; },
            .onCancel = [](const QVariant &) -> std::optional<MethodError> { return std::nullopt; },
        };
    }

    MethodChannel m_methods;
    EventChannel m_stream;
    EventChannel m_status;
};

} // namespace
} // namespace nolk

extern "C" Q_DECL_EXPORT void nolk_plugin_register(nolk::PluginRegistrar *registrar)
{
    // One instance per process; registering again (a second messenger) replaces it.
    static std::unique_ptr<nolk::SystemAudioPlugin> plugin;
    plugin = std::make_unique<nolk::SystemAudioPlugin>(registrar->messenger());
}
