/*
 * Ties the three channels to one capture router. Method calls run through the handle() coroutine,
 * stream listeners have their sink passed on to the router, and a status listener is sent one
 * snapshot of the router's state. The router is created as a child of the plug-in, so the channel
 * handlers and the coroutine reach it through a QPointer instead of relying on it being there. The
 * exported registration function holds the single instance and builds it on the registrar's
 * messenger.
 */
#include "nolk_system_audio/nolk_system_audio_plugin.h"

#include "nolk_system_audio/nolk_system_audio_channels.h"
#include "nolk_system_audio/system_audio_access_policy.h"
#include "nolk_system_audio/system_audio_capture_config.h"
#include "nolk_system_audio/system_audio_capture_router.h"
#include "nolk_system_audio/system_audio_settings_launcher.h"

#include "runtime/channels/plugin_registrar.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantMap>

#include <memory>

using namespace Qt::StringLiterals;

namespace nolk {

NolkSystemAudioPlugin::NolkSystemAudioPlugin(BinaryMessenger &messenger)
    : m_router(new SystemAudioCaptureRouter(this))
    , m_methods(kSystemAudioChannel.toString(), messenger)
    , m_stream(kSystemAudioStreamChannel.toString(), messenger)
    , m_status(kSystemAudioStatusChannel.toString(), messenger)
{
    m_methods.setMethodCallHandler([this](MethodCall call) { return handle(std::move(call)); });
    // The stream and status handlers copy this pointer, so one that runs after the router is gone
    // does nothing and still reports no error.
    const QPointer<SystemAudioCaptureRouter> router(m_router);
    m_stream.setStreamHandler(StreamHandler {
        .onListen = [router](const QVariant &, EventSink sink) -> std::optional<MethodError> {
            if (router)
                router->attachEventSink(std::move(sink));
            return std::nullopt;
        },
        .onCancel = [router](const QVariant &) -> std::optional<MethodError> {
            if (router)
                router->detachEventSink();
            return std::nullopt;
        },
    });
    m_status.setStreamHandler(StreamHandler {
        .onListen = [router](const QVariant &, EventSink sink) -> std::optional<MethodError> {
            // The sink is used once and not kept: a listener gets the state at the moment it
            // subscribes. The flag is true while some backend is active.
            if (router)
                sink.success(router->currentStatusPayload(router->activeBackend() != SystemAudioCaptureBackend::none));
            return std::nullopt;
        },
        .onCancel = [](const QVariant &) -> std::optional<MethodError> { return std::nullopt; },
    });
}

NolkSystemAudioPlugin::~NolkSystemAudioPlugin() = default;

QCoro::Task<MethodResult> NolkSystemAudioPlugin::handle(MethodCall call)
{
    const QPointer<SystemAudioCaptureRouter> router(m_router);
    // The call is a by-value parameter and so lives in the coroutine's frame, which keeps this
    // reference valid across the awaits below.
    const QString &method = call.method;
    if (method == u"getCaptureBackend")
        co_return MethodResult::success(systemAudioBackendName(router->activeBackend()));
    if (method == u"getAvailableBackends") {
        QCoro::Task<PulseProbeResult> probing = router->reprobe();
        // The router is not touched again after this suspension, so it may go away meanwhile; the
        // answer is built from the probe's result alone.
        const PulseProbeResult probe = co_await std::move(probing);
        co_return MethodResult::success(availableSystemAudioBackends(probe.backendPresent()));
    }
    if (method == u"resolvePreferredBackend") {
        const QVariantMap arguments = call.arguments.toMap();
        const QVariant preferred = arguments.value(u"preferredBackend"_s);
        SystemAudioCaptureConfig config;
        // A missing or non-string argument leaves the config's own default preference, while a
        // string that names no known preference is read as automatic.
        if (preferred.typeId() == QMetaType::QString)
            config.preferredBackend
                = systemAudioPreferenceFromName(preferred.toString()).value_or(SystemAudioBackendPreference::automatic);
        QCoro::Task<PulseProbeResult> probing = router->lastProbe();
        const PulseProbeResult probe = co_await std::move(probing);
        co_return MethodResult::success(systemAudioBackendName(config.resolvedBackend(probe.backendPresent())));
    }
    if (method == u"requestPermissions") {
        QCoro::Task<MethodResult> asked = router->requestPermissions(SystemAudioCaptureConfig::from(call.arguments));
        co_return co_await std::move(asked);
    }
    if (method == u"startCapture") {
        QCoro::Task<MethodResult> started = router->startCapture(SystemAudioCaptureConfig::from(call.arguments));
        co_return co_await std::move(started);
    }
    if (method == u"stopCapture") {
        QCoro::Task<MethodResult> stopped = router->stopCapture();
        co_return co_await std::move(stopped);
    }
    if (method == u"openSystemAudioSettings")
        co_return MethodResult::success(openSoundSettings());
    if (method == u"getAccessDiagnostics") {
        QCoro::Task<PulseProbeResult> probing = router->reprobe();
        const PulseProbeResult probe = co_await std::move(probing);
        co_return MethodResult::success(SystemAudioAccessPolicy::diagnosticsPayload(probe));
    }
    co_return MethodResult::notImplemented();
}

} // namespace nolk

extern "C" Q_DECL_EXPORT void nolk_plugin_register(nolk::PluginRegistrar *registrar)
{
    // One instance per process, never destroyed at exit (it holds Qt objects
    // that must not outlive the application); registering again (a second
    // messenger) replaces it.
    static nolk::NolkSystemAudioPlugin *plugin = nullptr;
    // At the first registration this deletes null, which does nothing. Later the old instance is
    // gone before the new one sets its handlers.
    delete plugin;
    plugin = new nolk::NolkSystemAudioPlugin(registrar->messenger());
}
