#pragma once

#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nolk::test {

// Records a source of a private sound server (a sink's ".monitor") as mono
// 16-bit PCM at `sampleRate` on a thread of its own, from construction on.
class PulseMonitorRecorder final {
public:
    PulseMonitorRecorder(QString server, QString source, int sampleRate);
    ~PulseMonitorRecorder();
    PulseMonitorRecorder(const PulseMonitorRecorder &) = delete;
    PulseMonitorRecorder &operator=(const PulseMonitorRecorder &) = delete;

    std::vector<qint16> samples() const;
    bool failed() const { return m_failed; }

private:
    void record();

    std::string m_server;
    std::string m_source;
    int m_sampleRate;
    std::thread m_thread;
    std::atomic<bool> m_stop {false};
    std::atomic<bool> m_failed {false};
    mutable std::mutex m_mutex;
    std::vector<qint16> m_samples;
};

} // namespace nolk::test
