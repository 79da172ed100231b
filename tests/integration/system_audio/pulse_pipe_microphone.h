#pragma once

#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace nolk::test {

// A microphone of a private PulseAudio server fed in real time: a pipe source
// whose FIFO gets a 16 kHz mono sine tone in writes of 10 ms while feeding.
// The server gives such a source the pipe's latency (about 128 ms), so a
// recording stream hands its audio over in blocks of that length, as the
// sources of many devices do. Between feeds it delivers nothing (a writer
// stays connected, so the server makes up no silence).
class PulsePipeMicrophone final {
public:
    PulsePipeMicrophone(QString sourceName, double frequency, int amplitude);
    ~PulsePipeMicrophone();

    PulsePipeMicrophone(const PulsePipeMicrophone &) = delete;
    PulsePipeMicrophone &operator=(const PulsePipeMicrophone &) = delete;

    // What PulseTestServer::addModule takes.
    QString module() const;
    // Once the server runs: connects to the FIFO the server made.
    bool open();

    // Drops what an earlier feed left unread, then feeds `length` of tone
    // from now on (none: until stopped).
    void startFeeding(std::optional<std::chrono::milliseconds> length = std::nullopt);
    void stopFeeding();

private:
    void feed(std::chrono::steady_clock::time_point start, std::optional<std::chrono::milliseconds> length);

    QString m_sourceName;
    double m_frequency;
    int m_amplitude;
    QTemporaryDir m_dir;
    int m_fd = -1;
    qint64 m_sample = 0;
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
};

} // namespace nolk::test
