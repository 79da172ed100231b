/*
 * Asks the sound server what it offers, on a private main loop that the calling thread turns
 * itself. The steps build on each other: connect, wait for the context to settle, ask for the
 * server's defaults, then ask for the default sink's monitor. Callbacks copy the answers into a
 * ProbeState and raise flags that the waits watch. One deadline covers all the steps, and a
 * failure leaves its error beside whatever was learned before it.
 */
#include "nolk_system_audio/pulse_capability_probe.h"

#include "nolk_system_audio/pulse_client_library.h"

#include <functional>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

using Deadline = std::chrono::steady_clock::time_point;

// Turns the loop until `done` holds; false when the deadline passes first.
bool iterateUntil(const PulseClientLibrary &pulse, pa_mainloop *loop, Deadline deadline,
                  const std::function<bool()> &done)
{
    // The condition is tested before the clock, so an answer that is already in counts even when
    // the deadline has passed.
    while (!done()) {
        const auto left
            = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // The timeout is an int in microseconds, which limits the time left to about 35 minutes.
        // The poll wakes earlier when something arrives.
        if (pulse.pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0 || pulse.pa_mainloop_poll(loop) < 0
            || pulse.pa_mainloop_dispatch(loop) < 0)
            return false;
    }
    return true;
}

// Handed to the callbacks as a raw pointer into probePulseServer()'s stack, so the context and
// loop must be gone before that function returns.
struct ProbeState {
    PulseProbeResult result;
    bool serverInfoDone = false;
    bool sinkInfoDone = false;
};

void onServerInfo(pa_context *, const pa_server_info *info, void *userdata)
{
    auto *state = static_cast<ProbeState *>(userdata);
    // A null info means the request failed. The names then stay empty, the wait still ends, and
    // probe() reports that there is no default sink.
    if (info) {
        state->result.serverName = QString::fromUtf8(info->server_name);
        state->result.serverVersion = QString::fromUtf8(info->server_version);
        state->result.defaultSink = QString::fromUtf8(info->default_sink_name);
        state->result.defaultSource = QString::fromUtf8(info->default_source_name);
    }
    state->serverInfoDone = true;
}

void onSinkInfo(pa_context *, const pa_sink_info *info, int eol, void *userdata)
{
    auto *state = static_cast<ProbeState *>(userdata);
    if (info && info->monitor_source_name)
        state->result.monitorSource = QString::fromUtf8(info->monitor_source_name);
    // A positive eol marks the end of the answers and a negative one an error. Both end the wait;
    // after an error monitorSource is still empty, which probe() reports as a missing monitor.
    if (eol != 0)
        state->sinkInfoDone = true;
}

// The flag comes by reference because a callback sets it while the loop turns; a copy would stay
// false until the deadline.
bool waitForOperation(const PulseClientLibrary &pulse, pa_mainloop *loop, Deadline deadline, pa_operation *operation,
                      const bool &done)
{
    if (!operation)
        return false;
    const bool finished = iterateUntil(pulse, loop, deadline, [&done] { return done; });
    // Cancelling keeps the callback from running after the wait was given up. The reference to the
    // operation is ours to release in both cases.
    if (!finished)
        pulse.pa_operation_cancel(operation);
    pulse.pa_operation_unref(operation);
    return finished;
}

void probe(const PulseClientLibrary &pulse, pa_mainloop *loop, pa_context *context, Deadline deadline,
           ProbeState &state)
{
    PulseProbeResult &result = state.result;
    // Also the answer when a request could not be made or the loop failed, since the waits return
    // false for those too.
    const auto timedOut = [&result] { result.error = PulseCaptureError::fromPulse(PA_ERR_TIMEOUT); };
    if (pulse.pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        result.error = PulseCaptureError::fromPulse(pulse.pa_context_errno(context));
        result.accessRefused = result.error->code == PA_ERR_ACCESS || result.error->code == PA_ERR_AUTHKEY;
        return;
    }
    // Ends on success and on failure alike; the state is read again below to tell them apart.
    const bool settled = iterateUntil(pulse, loop, deadline, [&pulse, context] {
        const pa_context_state_t s = pulse.pa_context_get_state(context);
        return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    });
    if (!settled)
        return timedOut();
    if (pulse.pa_context_get_state(context) != PA_CONTEXT_READY) {
        result.error = PulseCaptureError::fromPulse(pulse.pa_context_errno(context));
        result.accessRefused = result.error->code == PA_ERR_ACCESS || result.error->code == PA_ERR_AUTHKEY;
        return;
    }
    result.serverReachable = true;
    if (!waitForOperation(pulse, loop, deadline, pulse.pa_context_get_server_info(context, onServerInfo, &state),
                          state.serverInfoDone))
        return timedOut();
    if (result.defaultSink.isEmpty()) {
        result.error = PulseCaptureError::noDefaultSink();
        return;
    }
    const QByteArray sink = result.defaultSink.toUtf8();
    if (!waitForOperation(pulse, loop, deadline,
                          pulse.pa_context_get_sink_info_by_name(context, sink.constData(), onSinkInfo, &state),
                          state.sinkInfoDone))
        return timedOut();
    if (result.monitorSource.isEmpty())
        result.error = PulseCaptureError::noMonitor(result.defaultSink);
}

} // namespace

PulseProbeResult probePulseServer(std::chrono::milliseconds cap)
{
    const Deadline deadline = std::chrono::steady_clock::now() + cap;
    ProbeState state;
    // Without the client library there is no server to reach, as when none runs.
    const PulseClientLibrary *pulse = pulseClientLibrary();
    if (!pulse) {
        state.result.error = PulseCaptureError::noClientLibrary();
        return state.result;
    }
    pa_mainloop *loop = pulse->pa_mainloop_new();
    if (!loop) {
        state.result.error = PulseCaptureError::fromPulse(PA_ERR_INTERNAL);
        return state.result;
    }
    pa_context *context = pulse->pa_context_new(pulse->pa_mainloop_get_api(loop), "Nolk");
    if (!context) {
        state.result.error = PulseCaptureError::fromPulse(PA_ERR_INTERNAL);
    } else {
        probe(*pulse, loop, context, deadline, state);
        // The context was built on the loop's API, so it is released before the loop is freed.
        pulse->pa_context_disconnect(context);
        pulse->pa_context_unref(context);
    }
    pulse->pa_mainloop_free(loop);
    return state.result;
}

} // namespace nolk
