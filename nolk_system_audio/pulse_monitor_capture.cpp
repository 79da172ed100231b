/*
 * Records the monitor of the default sink and passes its audio on as PCM. start() creates a Run,
 * whose loop thread goes from a connected context through server info and sink info to a recording
 * stream; a change of the default sink enters the same path again. Fragments are converted on the
 * loop's thread and queued to the owner's thread, where deliver() drops those of an earlier run.
 * start() and stop() take turns by awaiting the step before them, and both detach a Run before a
 * worker destroys it.
 */
#include "nolk_system_audio/pulse_monitor_capture.h"

#include "nolk_system_audio/pcm_converter.h"
#include "nolk_system_audio/pulse_client_library.h"
#include "nolk_system_audio/system_audio_capture_error.h"
#include "nolk_system_audio/system_audio_log_tag.h"

#include "runtime/log/log.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QPointer>
#include <QtCore/QPromise>

#include <pulse/timeval.h>

#include <qcoro/qcorofuture.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// How much audio the server is asked to gather before it delivers a fragment: 20 ms.
constexpr pa_usec_t kFragmentUsec = 20 * PA_USEC_PER_MSEC;
// Stream failures in a row, with no audio read between them, before the capture stops following.
constexpr int kMaxRestartsWithoutAudio = 3;

void logLine(const QString &line)
{
    Log::info(kSystemAudioLogTag, u"[NolkDesktop] "_s + line);
}

} // namespace

// The libpulse objects of one capture. Everything below is touched in the
// loop's thread (callbacks) or under the loop's lock.
struct PulseMonitorCapture::Run {
    Run(PulseMonitorCapture *owner, quint64 generation, SystemAudioCaptureConfig config)
        : owner(owner)
        , generation(generation)
        , config(config)
        , converter(config.sampleRate)
    {
    }

    // Dropping the last reference joins the loop's thread, which can block; start() and stop()
    // therefore do it on a worker.
    ~Run() { shutdown(); }

    // From any thread but the loop's own: stops the loop and frees everything.
    void shutdown()
    {
        // Null before begin() and after an earlier shutdown, so abandon() followed by the
        // destructor frees everything once.
        if (!loop)
            return;
        pulse->pa_threaded_mainloop_lock(loop);
        dropStream();
        if (context) {
            // The callbacks go first, because disconnecting changes the context's state and would
            // otherwise be reported as a failure.
            pulse->pa_context_set_state_callback(context, nullptr, nullptr);
            pulse->pa_context_set_subscribe_callback(context, nullptr, nullptr);
            pulse->pa_context_disconnect(context);
            pulse->pa_context_unref(context);
            context = nullptr;
        }
        // Stopping waits for the loop's thread, which needs this lock to finish, so the lock must
        // be released before.
        pulse->pa_threaded_mainloop_unlock(loop);
        pulse->pa_threaded_mainloop_stop(loop);
        pulse->pa_threaded_mainloop_free(loop);
        loop = nullptr;
    }

    // Main thread, before the run is let go: its fragments reach nobody from now on.
    void detach()
    {
        if (!loop)
            return;
        pulse->pa_threaded_mainloop_lock(loop);
        // The loop's thread holds the lock while it runs callbacks, so none is halfway through
        // posting here. Fragments already queued are left to the checks in deliver().
        owner = nullptr;
        pulse->pa_threaded_mainloop_unlock(loop);
    }

    // Main thread, when the backend goes: no callback runs after this, and a
    // start still waiting learns that it was overtaken.
    void abandon()
    {
        detach();
        shutdown();
        // Comes after shutdown() has joined the loop's thread, so the two cannot settle the
        // promise at the same time.
        settle(PulseCaptureError::fromPulse(PA_ERR_KILLED));
    }

    // Main thread: starts the loop and connects; the rest follows in callbacks.
    std::optional<PulseCaptureError> begin()
    {
        if (!pulse)
            return PulseCaptureError::noClientLibrary();
        loop = pulse->pa_threaded_mainloop_new();
        if (!loop)
            return PulseCaptureError::fromPulse(PA_ERR_INTERNAL);
        pulse->pa_threaded_mainloop_set_name(loop, "nolk-pulse-capture");
        context = pulse->pa_context_new(pulse->pa_threaded_mainloop_get_api(loop), "Nolk");
        if (!context)
            return PulseCaptureError::fromPulse(PA_ERR_INTERNAL);
        pulse->pa_context_set_state_callback(context, &Run::onContextState, this);
        if (pulse->pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return PulseCaptureError::fromPulse(pulse->pa_context_errno(context));
        // Until this call no second thread exists, which is why the setup above takes no lock.
        // After it the libpulse objects are used in callbacks or under the lock. On a failure the
        // loop and context stay for shutdown() to free.
        if (pulse->pa_threaded_mainloop_start(loop) < 0)
            return PulseCaptureError::fromPulse(PA_ERR_INTERNAL);
        return std::nullopt;
    }

    void settle(std::optional<PulseCaptureError> error)
    {
        // The first outcome answers start(). Later ones, such as a stream that becomes ready after
        // a switch of sinks, change nothing.
        if (settled)
            return;
        settled = true;
        started.addResult(std::move(error));
        started.finish();
    }

    void fail(const PulseCaptureError &error)
    {
        // An error before the first outcome becomes the answer of start(). After it the error is
        // only logged, so losing a sink does not by itself end the capture.
        if (!settled) {
            settle(error);
            return;
        }
        logLine(u"capture stream error domain="_s + error.domain + u" code="_s + QString::number(error.code)
                + u" desc="_s + error.description);
    }

    static void onContextState(pa_context *c, void *userdata)
    {
        auto *run = static_cast<Run *>(userdata);
        switch (run->pulse->pa_context_get_state(c)) {
        case PA_CONTEXT_READY:
            // Subscribed before the first query, so a change of the default sink that follows the
            // query's answer still raises an event.
            run->pulse->pa_context_set_subscribe_callback(c, &Run::onServerEvent, run);
            run->pulse->pa_operation_unref(
                run->pulse->pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr));
            run->followDefaultSink();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: run->fail(PulseCaptureError::fromPulse(run->pulse->pa_context_errno(c))); break;
        default: break;
        }
    }

    static void onServerEvent(pa_context *, pa_subscription_event_type_t type, uint32_t, void *userdata)
    {
        // The type also carries bits for what happened; the mask leaves the kind of object. A new
        // default sink is announced as a change of the server.
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER)
            static_cast<Run *>(userdata)->followDefaultSink();
    }

    void followDefaultSink()
    {
        // The answer arrives later in onServerInfo(). Releasing the operation gives up only our
        // reference and does not cancel the request.
        if (pa_operation *op = pulse->pa_context_get_server_info(context, &Run::onServerInfo, this))
            pulse->pa_operation_unref(op);
        else
            fail(PulseCaptureError::fromPulse(pulse->pa_context_errno(context)));
    }

    static void onServerInfo(pa_context *c, const pa_server_info *info, void *userdata)
    {
        auto *run = static_cast<Run *>(userdata);
        // Copied, because the info and its strings are valid only during the callback.
        const QByteArray sink = info && info->default_sink_name ? QByteArray(info->default_sink_name) : QByteArray();
        if (sink.isEmpty()) {
            run->fail(PulseCaptureError::noDefaultSink());
            return;
        }
        // Nothing to do while the stream already records this sink's monitor.
        if (sink == run->wantedSink && (run->stream || !run->settled))
            return;
        // Set before the query, as onSinkInfo() compares answers with it. If the default moves
        // from A to B and on to C before B's answer is in, that answer no longer matches and is
        // dropped.
        run->wantedSink = sink;
        if (pa_operation *op = run->pulse->pa_context_get_sink_info_by_name(c, sink.constData(), &Run::onSinkInfo, run))
            run->pulse->pa_operation_unref(op);
        else
            run->fail(PulseCaptureError::fromPulse(run->pulse->pa_context_errno(c)));
    }

    static void onSinkInfo(pa_context *, const pa_sink_info *info, int eol, void *userdata)
    {
        auto *run = static_cast<Run *>(userdata);
        // Negative when the query failed, for instance because the sink has vanished since it was
        // named. The normal end marker has a null info and is passed over by the next test.
        if (eol < 0) {
            run->fail(PulseCaptureError::noDefaultSink());
            return;
        }
        // A later switch overtook this answer.
        if (!info || run->wantedSink != info->name)
            return;
        if (!info->monitor_source_name || !*info->monitor_source_name) {
            run->fail(PulseCaptureError::noMonitor(QString::fromUtf8(info->name)));
            return;
        }
        run->record(QByteArray(info->monitor_source_name));
    }

    void record(const QByteArray &source)
    {
        // One stream at a time: the old one goes before the new one is made, so fragments of two
        // sinks do not mix.
        dropStream();
        const pa_sample_spec sampleSpec {PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(config.sampleRate),
                                         static_cast<uint8_t>(config.channels)};
        // Refuses a rate or channel count that libpulse cannot handle before the spec is used to
        // create the stream or to compute sizes.
        if (!pulse->pa_sample_spec_valid(&sampleSpec)) {
            fail(PulseCaptureError::fromPulse(PA_ERR_INVALID));
            return;
        }
        stream = pulse->pa_stream_new(context, "Nolk system audio", &sampleSpec, nullptr);
        if (!stream) {
            fail(PulseCaptureError::fromPulse(pulse->pa_context_errno(context)));
            return;
        }
        pulse->pa_stream_set_state_callback(stream, &Run::onStreamState, this);
        pulse->pa_stream_set_read_callback(stream, &Run::onRead, this);
        pa_buffer_attr attr;
        // The largest value leaves the choice to the server. For a recording only maxlength and
        // fragsize matter.
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(-1);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        // At 48000 Hz with 2 channels of 4-byte floats a second takes 384000 bytes, so 20 ms come
        // to 7680.
        attr.fragsize = static_cast<uint32_t>(pulse->pa_usec_to_bytes(kFragmentUsec, &sampleSpec));
        // Not moved by the server: a change of the default sink is followed here, by reconnecting.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pulse->pa_stream_connect_record(stream, source.constData(), &attr, flags) < 0) {
            fail(PulseCaptureError::fromPulse(pulse->pa_context_errno(context)));
            dropStream();
            return;
        }
        recordedSource = source;
    }

    void dropStream()
    {
        if (!stream)
            return;
        // Cleared before disconnecting, or onStreamState() would take our own teardown for a lost
        // stream and start following again.
        pulse->pa_stream_set_state_callback(stream, nullptr, nullptr);
        pulse->pa_stream_set_read_callback(stream, nullptr, nullptr);
        pulse->pa_stream_disconnect(stream);
        pulse->pa_stream_unref(stream);
        stream = nullptr;
    }

    static void onStreamState(pa_stream *s, void *userdata)
    {
        auto *run = static_cast<Run *>(userdata);
        switch (run->pulse->pa_stream_get_state(s)) {
        case PA_STREAM_READY: {
            const pa_sample_spec *sampleSpec = run->pulse->pa_stream_get_sample_spec(s);
            // Taken from the stream itself, not from the config; convertAndPost() works with these
            // values.
            run->sourceRate = sampleSpec->rate;
            run->sourceChannels = sampleSpec->channels;
            logLine(u"pulse monitor recording source="_s + QString::fromUtf8(run->recordedSource) + u" rate="_s
                    + QString::number(sampleSpec->rate) + u" channels="_s + QString::number(sampleSpec->channels));
            // Only now does start() succeed: the server has accepted the stream, not merely the
            // connection.
            run->settle(std::nullopt);
            break;
        }
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED: {
            // Read before dropStream(), whose calls on a dead stream can set a different error.
            const PulseCaptureError error = PulseCaptureError::fromPulse(run->pulse->pa_context_errno(run->context));
            run->dropStream();
            run->fail(error);
            // Its sink went away (or was replaced): record whatever the default is now.
            if (run->settled && ++run->restartsWithoutAudio <= kMaxRestartsWithoutAudio) {
                // Forgets the old sink, so that an answer still on its way for it is ignored. The
                // first three failures in a row lead here; after a fourth only a server event
                // brings a new attempt.
                run->wantedSink.clear();
                run->followDefaultSink();
            }
            break;
        }
        default: break;
        }
    }

    static void onRead(pa_stream *s, size_t, void *userdata)
    {
        auto *run = static_cast<Run *>(userdata);
        const void *data = nullptr;
        size_t size = 0;
        while (run->pulse->pa_stream_readable_size(s) > 0) {
            // Size zero means that nothing is buffered, and then there is nothing to drop either.
            if (run->pulse->pa_stream_peek(s, &data, &size) < 0 || size == 0)
                return;
            // A hole (no data) is dropped like an empty buffer.
            if (data)
                run->convertAndPost(static_cast<const char *>(data), size);
            // Moves on to the next fragment, holes included; without it the next peek would return
            // the same one.
            run->pulse->pa_stream_drop(s);
        }
    }

    void convertAndPost(const char *data, size_t size)
    {
        restartsWithoutAudio = 0;
        const auto channels = static_cast<qint64>(sourceChannels);
        // 7680 bytes in 2 channels are 960 frames. The channel count starts at 1, so the divisor
        // is not zero even before the stream is ready.
        const auto frames = static_cast<qint64>(size / (sizeof(float) * sourceChannels));
        std::optional<QByteArray> pcm
            = converter.convertFloat32Interleaved(data, static_cast<qsizetype>(size), frames, channels, sourceRate);
        // The owner is null once the run is detached. As the receiver of the queued call it also
        // lets Qt discard the call if it is destroyed first.
        if (!pcm || pcm->isEmpty() || !owner)
            return;
        // Queued calls from one thread to one receiver arrive in the order they were made.
        QMetaObject::invokeMethod(
            owner,
            [owner = owner, generation = generation, bytes = std::move(*pcm)] { owner->deliver(generation, bytes); },
            Qt::QueuedConnection);
    }

    // Null without the client library: then begin() fails and nothing else runs.
    const PulseClientLibrary *const pulse = pulseClientLibrary();
    PulseMonitorCapture *owner;
    const quint64 generation;
    const SystemAudioCaptureConfig config;
    const PcmConverter converter;
    // Carries the outcome from the loop's thread to the start() that awaits it; no value inside
    // means success.
    QPromise<std::optional<PulseCaptureError>> started;
    bool settled = false;

    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;
    QByteArray wantedSink;
    QByteArray recordedSource;
    double sourceRate = 0;
    unsigned sourceChannels = 1;
    int restartsWithoutAudio = 0;
};

PulseMonitorCapture::PulseMonitorCapture(QObject *parent)
    : QObject(parent)
{
}

PulseMonitorCapture::~PulseMonitorCapture()
{
    // A suspended start() may hold another reference, so letting go of ours would not be enough to
    // stop the thread. abandon() joins it here, before the members go.
    if (m_run)
        m_run->abandon();
}

bool PulseMonitorCapture::isCapturing() const
{
    return m_capturing;
}

void PulseMonitorCapture::setEventSink(EventSink sink)
{
    m_sink = std::move(sink);
}

void PulseMonitorCapture::deliver(quint64 generation, const QByteArray &pcm)
{
    // stop() empties m_run and a new start raises the generation, so a fragment queued by run 1 is
    // dropped both after the stop and during run 2.
    if (generation != m_generation || !m_run)
        return;
    m_sink.success(pcm);
}

QCoro::Task<MethodResult> PulseMonitorCapture::start(SystemAudioCaptureConfig config)
{
    const QPointer<PulseMonitorCapture> guard(this);
    QPromise<void> stepDone;
    // Swapped before the first suspension, so calls line up in the order they were made. stepDone
    // lives in the coroutine's frame, and its destruction finishes the future on whichever path
    // the coroutine returns, which lets the next step go on.
    QFuture<void> previous = std::exchange(m_lastStep, stepDone.future());
    if (!previous.isFinished())
        co_await previous;
    // The object may have been destroyed during the wait, so no member is touched before this
    // test.
    if (!guard)
        co_return MethodResult::error(u"CAPTURE_ERROR"_s, u"System audio capture was released"_s);
    if (m_run)
        co_return MethodResult::error(u"ALREADY_CAPTURING"_s, u"System audio capture already in progress"_s);
    logLine(u"pulse monitor start requested sampleRate="_s + QString::number(config.sampleRate) + u" channels="_s
            + QString::number(config.channels));

    // The local reference keeps the run, and the promise in it, alive across the await even if the
    // object goes.
    auto run = std::make_shared<Run>(this, ++m_generation, config);
    m_run = run;
    // Taken before begin(), because the loop's thread may settle the promise as soon as it runs.
    QFuture<std::optional<PulseCaptureError>> started = run->started.future();
    run->started.start();
    std::optional<PulseCaptureError> error = run->begin();
    if (!error) {
        co_await started;
        if (!guard)
            co_return MethodResult::error(u"CAPTURE_ERROR"_s, u"System audio capture was released"_s);
        error = started.isCanceled() || started.resultCount() == 0 ? PulseCaptureError::fromPulse(PA_ERR_KILLED)
                                                                   : started.result();
    }
    if (!error) {
        m_capturing = true;
        logLine(u"pulse monitor capture started sampleRate="_s + QString::number(config.sampleRate));
        co_return MethodResult::success(true);
    }

    logLine(u"pulse monitor start failed domain="_s + error->domain + u" code="_s + QString::number(error->code)
            + u" desc="_s + error->description);
    if (m_run == run)
        m_run.reset();
    // Detached here, so the worker that destroys the run no longer has to deal with the owner.
    run->detach();
    // The loop's thread is joined off this thread.
    QFuture<void> teardown = QtConcurrent::run([run = std::move(run)]() mutable { run.reset(); });
    // Awaited so that a following start() does not begin while this run is still being torn down.
    // No member is used afterwards, so the guard is not tested again.
    co_await teardown;
    const CaptureErrorClass classified = classifyPulseCaptureError(*error);
    co_return MethodResult::error(classified.code, classified.message, error->details());
}

QCoro::Task<MethodResult> PulseMonitorCapture::stop()
{
    const QPointer<PulseMonitorCapture> guard(this);
    QPromise<void> stepDone;
    QFuture<void> previous = std::exchange(m_lastStep, stepDone.future());
    if (!previous.isFinished())
        co_await previous;
    if (!guard || !m_run)
        co_return MethodResult::error(u"NOT_CAPTURING"_s, u"System audio capture is not running"_s);
    // Emptied before the teardown, so fragments that are already queued are dropped while the
    // worker joins the thread.
    std::shared_ptr<Run> run = std::exchange(m_run, nullptr);
    m_capturing = false;
    run->detach();
    QFuture<void> teardown = QtConcurrent::run([run = std::move(run)]() mutable { run.reset(); });
    co_await teardown;
    logLine(u"pulse monitor capture stopped"_s);
    co_return MethodResult::success(true);
}

} // namespace nolk
