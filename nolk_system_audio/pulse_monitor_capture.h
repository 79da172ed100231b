#pragma once

#include "nolk_system_audio/system_audio_capture_config.h"

#include "runtime/channels/cbor_codec.h"
#include "runtime/channels/event_channel.h"

#include <QtCore/QByteArray>
#include <QtCore/QFuture>
#include <QtCore/QObject>

#include <qcoro/qcorotask.h>

#include <memory>

namespace nolk {

// Records the monitor source of the sound server's default output sink
// (PulseAudio, or PipeWire through its PulseAudio interface) on libpulse's
// threaded main loop. The server resamples to the requested rate; each
// fragment (~20 ms) is converted to 16-bit mono in the loop's thread and
// delivered to the sink on this object's thread, in order. A change of the
// default sink moves the recording to the new sink's monitor. What this
// program plays itself is in the monitor too: a monitor source carries the
// whole mix of its sink and cannot leave one client out.
class PulseMonitorCapture final : public QObject {
    Q_OBJECT
public:
    explicit PulseMonitorCapture(QObject *parent = nullptr);
    // A capture still running ends here, before its callbacks could reach a freed object.
    ~PulseMonitorCapture() override;

    bool isCapturing() const;
    // Applies from the next delivered fragment; an inactive sink drops them.
    void setEventSink(EventSink sink);

    // True once the stream records; an error answer otherwise. Starts and
    // stops run one after the other in call order.
    [[nodiscard]] QCoro::Task<MethodResult> start(SystemAudioCaptureConfig config);
    // True after the teardown; "NOT_CAPTURING" when nothing records.
    [[nodiscard]] QCoro::Task<MethodResult> stop();

    struct Run;

private:
    friend struct Run;
    void deliver(quint64 generation, const QByteArray &pcm);

    std::shared_ptr<Run> m_run;
    bool m_capturing = false;
    quint64 m_generation = 0;
    EventSink m_sink;
    // The step (start or stop) that the next one waits for.
    QFuture<void> m_lastStep;
};

} // namespace nolk
