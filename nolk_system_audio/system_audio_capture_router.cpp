/*
 * Guards a single capture: it probes the sound server on a worker thread, decides whether a
 * capture can run, and passes starts and stops on to the monitor capture. A start first holds
 * m_resolvingStart while its probe runs, then m_activeBackend while the capture opens and records,
 * and the two together turn away a second start. A stop that arrives during the probe waits for
 * startResolved before it looks at the state. The coroutines can outlive the router, so those that
 * touch members after a wait check a QPointer first.
 */
#include "nolk_system_audio/system_audio_capture_router.h"

#include "nolk_system_audio/pulse_monitor_capture.h"
#include "nolk_system_audio/system_audio_access_policy.h"
#include "nolk_system_audio/system_audio_log_tag.h"

#include "runtime/clock/clock.h"
#include "runtime/log/log.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QPointer>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr std::chrono::milliseconds kProbeCap {1000};

// Runs on a thread pool thread and touches no router member, so the router may be destroyed while
// it is still busy.
PulseProbeResult runProbe()
{
    PulseProbeResult result = probePulseServer(kProbeCap);
    Log::info(kSystemAudioLogTag,
              u"[NolkDesktop] pulse probe reachable="_s + (result.serverReachable ? u"true"_s : u"false"_s)
                  + u" defaultSink="_s + result.defaultSink + u" monitor="_s + result.monitorSource
                  + (result.error ? u" error="_s + result.error->description : QString()));
    return result;
}

MethodResult unsupported(const SystemAudioCaptureConfig &config)
{
    return MethodResult::error(
        u"UNSUPPORTED_BACKEND"_s, u"Selected system audio backend is unsupported on this OS"_s,
        QVariantMap {{u"preferredBackend"_s, systemAudioPreferenceName(config.preferredBackend)}});
}

MethodResult released()
{
    return MethodResult::error(u"CAPTURE_ERROR"_s, u"System audio capture was released"_s);
}

} // namespace

SystemAudioCaptureRouter::SystemAudioCaptureRouter(QObject *parent)
    : QObject(parent)
    , m_pulseMonitorCapture(new PulseMonitorCapture(this))
{
}

SystemAudioCaptureRouter::~SystemAudioCaptureRouter() = default;

QFuture<PulseProbeResult> SystemAudioCaptureRouter::probeOnce()
{
    // Not at load: the sound server is asked only once a caller wants to know, so start-up does not wait on it.
    if (!m_probeStarted) {
        // Flag and future have no lock, so the router's methods must be called on one thread.
        m_probeStarted = true;
        m_probe = QtConcurrent::run(&runProbe);
    }
    return m_probe;
}

QCoro::Task<PulseProbeResult> SystemAudioCaptureRouter::lastProbe()
{
    QFuture<PulseProbeResult> probe = probeOnce();
    co_return co_await probe;
}

QCoro::Task<PulseProbeResult> SystemAudioCaptureRouter::reprobe()
{
    m_probeStarted = true;
    m_probe = QtConcurrent::run(&runProbe);
    // The local copy keeps this call waiting for its own probe even if another reprobe replaces
    // m_probe meanwhile. No member is used after the wait, so no guard is needed.
    QFuture<PulseProbeResult> probe = m_probe;
    co_return co_await probe;
}

QCoro::Task<MethodResult> SystemAudioCaptureRouter::startCapture(SystemAudioCaptureConfig config)
{
    // m_activeBackend is set only after the probe, so m_resolvingStart has to cover the time
    // before that.
    if (m_activeBackend != SystemAudioCaptureBackend::none || m_resolvingStart)
        co_return MethodResult::error(u"ALREADY_CAPTURING"_s, u"System audio capture already in progress"_s);
    const QPointer<SystemAudioCaptureRouter> guard(this);
    m_resolvingStart = true;
    // Afresh at every start: a sound server that was not up at load (or has gone since) is seen as it is now.
    QCoro::Task<PulseProbeResult> probing = reprobe();
    const PulseProbeResult probe = co_await std::move(probing);
    if (!guard)
        co_return released();
    // Cleared on both outcomes before the signal goes out; left set, it would make each later
    // start answer "ALREADY_CAPTURING".
    m_resolvingStart = false;
    if (config.resolvedBackend(probe.backendPresent()) == SystemAudioCaptureBackend::none) {
        Q_EMIT startResolved();
        co_return unsupported(config);
    }

    // Set before startResolved is emitted, because a waiting stop reads it on resuming and would
    // answer "NOT_CAPTURING" if it still found none.
    m_activeBackend = SystemAudioCaptureBackend::pulseMonitor;
    Q_EMIT startResolved();
    QCoro::Task<MethodResult> started = m_pulseMonitorCapture->start(config);
    MethodResult answer = co_await std::move(started);
    // A failed start gives the slot back so that another can be tried. The guard comes first,
    // since the router may have gone during the wait; the answer is a local and can be returned
    // either way.
    if (guard && answer.isError())
        m_activeBackend = SystemAudioCaptureBackend::none;
    co_return answer;
}

QCoro::Task<MethodResult> SystemAudioCaptureRouter::stopCapture()
{
    // A stop during a start's probe ends what that start begins.
    if (m_resolvingStart) {
        const QPointer<SystemAudioCaptureRouter> self(this);
        co_await qCoro(this, &SystemAudioCaptureRouter::startResolved);
        if (!self)
            co_return released();
    }
    if (m_activeBackend == SystemAudioCaptureBackend::none)
        co_return MethodResult::error(u"NOT_CAPTURING"_s, u"System audio capture is not running"_s);
    const QPointer<SystemAudioCaptureRouter> guard(this);
    QCoro::Task<MethodResult> stopped = m_pulseMonitorCapture->stop();
    MethodResult answer = co_await std::move(stopped);
    // Cleared whatever the answer was, so an error from the stop does not block the next start.
    // Until then the backend still counts as active, and a start during the teardown is refused.
    if (guard)
        m_activeBackend = SystemAudioCaptureBackend::none;
    co_return answer;
}

QCoro::Task<MethodResult> SystemAudioCaptureRouter::requestPermissions(SystemAudioCaptureConfig config)
{
    // Uses the latest probe if there is one, so unlike a start this can answer from an earlier
    // state of the server.
    QFuture<PulseProbeResult> probeFuture = probeOnce();
    const PulseProbeResult probe = co_await probeFuture;
    if (config.resolvedBackend(probe.backendPresent()) == SystemAudioCaptureBackend::none)
        co_return unsupported(config);
    co_return MethodResult::success(SystemAudioAccessPolicy::permissionResult(probe));
}

void SystemAudioCaptureRouter::attachEventSink(EventSink sink)
{
    m_pulseMonitorCapture->setEventSink(std::move(sink));
}

void SystemAudioCaptureRouter::detachEventSink()
{
    // Only the sink is replaced; a running capture goes on and still has to be stopped.
    m_pulseMonitorCapture->setEventSink(EventSink {});
}

QVariantMap SystemAudioCaptureRouter::currentStatusPayload(bool isActive) const
{
    // isActive is the caller's own view, while "captureBackend" already names the backend when a
    // start is still opening its stream. The clock's milliseconds become seconds with a fraction:
    // 1500 gives 1.5.
    return {
        {u"isActive"_s, isActive},
        {u"captureBackend"_s, systemAudioBackendName(m_activeBackend)},
        {u"timestamp"_s, static_cast<double>(Clock::current().nowMs()) / 1000.0},
    };
}

} // namespace nolk
