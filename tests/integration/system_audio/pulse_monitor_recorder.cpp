/*
 * Reads 20 ms blocks through PulseAudio's blocking simple API on its own thread and appends them
 * to a vector under a mutex, which samples() copies from. A failed connect or read ends the thread
 * and sets the failure flag.
 */
#include "tests/integration/system_audio/pulse_monitor_recorder.h"

#include <pulse/error.h>
#include <pulse/simple.h>

namespace nolk::test {

PulseMonitorRecorder::PulseMonitorRecorder(QString server, QString source, int sampleRate)
    : m_server(server.toStdString())
    , m_source(source.toStdString())
    , m_sampleRate(sampleRate)
{
    // Started in the body, not the initializer list: m_stop, m_mutex and m_samples are declared
    // after m_thread and must exist before record() uses them.
    m_thread = std::thread([this] { record(); });
}

PulseMonitorRecorder::~PulseMonitorRecorder()
{
    m_stop = true;
    m_thread.join();
}

std::vector<qint16> PulseMonitorRecorder::samples() const
{
    const std::lock_guard lock(m_mutex);
    return m_samples;
}

void PulseMonitorRecorder::record()
{
    const pa_sample_spec spec {PA_SAMPLE_S16LE, uint32_t(m_sampleRate), 1};
    pa_buffer_attr attr {};
    attr.maxlength = uint32_t(-1);
    // 20 ms of 2-byte samples, the size of one chunk: 16000 / 50 * 2 = 640 bytes.
    attr.fragsize = uint32_t(m_sampleRate / 50 * 2);
    int error = 0;
    pa_simple *stream = pa_simple_new(m_server.c_str(), "nolk-monitor-recorder", PA_STREAM_RECORD, m_source.c_str(),
                                      "monitor", &spec, nullptr, &attr, &error);
    if (!stream) {
        m_failed = true;
        return;
    }
    std::vector<qint16> chunk(size_t(m_sampleRate / 50));
    while (!m_stop) {
        if (pa_simple_read(stream, chunk.data(), chunk.size() * 2, &error) < 0) {
            m_failed = true;
            break;
        }
        const std::lock_guard lock(m_mutex);
        m_samples.insert(m_samples.end(), chunk.begin(), chunk.end());
    }
    pa_simple_free(stream);
}

} // namespace nolk::test
