#pragma once

#include "nolk_system_audio/pulse_capability_probe.h"
#include "nolk_system_audio/system_audio_capture_config.h"

#include "runtime/channels/cbor_codec.h"
#include "runtime/channels/event_channel.h"

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QVariantMap>

#include <qcoro/qcorotask.h>

namespace nolk {

class PulseMonitorCapture;

// The capture state of one plug-in object: which backend is active, its
// guards against a second start and a stop without a capture, and the PCM
// sink handed to the backend. What the sound server offers is probed on a
// worker at creation, at every start and on request, at most a second each time.
class SystemAudioCaptureRouter final : public QObject {
    Q_OBJECT
public:
    explicit SystemAudioCaptureRouter(QObject *parent = nullptr);
    ~SystemAudioCaptureRouter() override;

    SystemAudioCaptureBackend activeBackend() const { return m_activeBackend; }

    // The last probe, waiting for it while it runs; the first call starts one.
    [[nodiscard]] QCoro::Task<PulseProbeResult> lastProbe();
    // A fresh probe, which later calls then use.
    [[nodiscard]] QCoro::Task<PulseProbeResult> reprobe();

    [[nodiscard]] QCoro::Task<MethodResult> startCapture(SystemAudioCaptureConfig config);
    [[nodiscard]] QCoro::Task<MethodResult> stopCapture();
    [[nodiscard]] QCoro::Task<MethodResult> requestPermissions(SystemAudioCaptureConfig config);

    void attachEventSink(EventSink sink);
    void detachEventSink();

    QVariantMap currentStatusPayload(bool isActive) const;

Q_SIGNALS:
    // A start has its probe's answer: capturing, or refused.
    void startResolved();

private:
    QFuture<PulseProbeResult> probeOnce();

    PulseMonitorCapture *m_pulseMonitorCapture;
    SystemAudioCaptureBackend m_activeBackend = SystemAudioCaptureBackend::none;
    // A start that waits for the first probe counts as busy.
    bool m_resolvingStart = false;
    QFuture<PulseProbeResult> m_probe;
    bool m_probeStarted = false;
};

} // namespace nolk
