#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace nolk::test {

// A private PulseAudio server with null sinks: its own runtime, state and
// socket folder, so that parallel tests never share one and no sound card
// is needed. It works as root too: the server only warns then, and since the
// socket's peer has the server's own uid it is let in. Stopped with SIGTERM.
class PulseTestServer final {
public:
    // The first sink is the default one.
    explicit PulseTestServer(QStringList sinks = {QStringLiteral("nolk_test_a")});
    ~PulseTestServer();

    PulseTestServer(const PulseTestServer &) = delete;
    PulseTestServer &operator=(const PulseTestServer &) = delete;

    // A module to load at start besides the sinks, as "name arguments".
    void addModule(const QString &module) { m_modules.append(module); }
    // Starts the server and waits (at most 10 s) until it answers.
    bool start();
    void stop();
    // Why start() failed, with the server's own output.
    QString failure() const { return m_failure; }

    // "unix:" and the socket path: what PULSE_SERVER takes.
    QString serverString() const;
    // Points this process's clients at the server until the object goes.
    void exportToEnvironment();

    bool setDefaultSink(const QString &sink) const;
    bool setDefaultSource(const QString &source) const;

private:
    QStringList m_sinks;
    QStringList m_modules;
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_failure;
    bool m_exported = false;
    QByteArray m_previousServer;
};

// Plays a sine tone into one sink on its own thread until stopped or destroyed:
// 48 kHz stereo float, both channels alike, in writes of `writeMs`, with
// `bufferMs` queued in the server (enough by default for a loaded machine). While not sounding it
// plays silence.
class PulseTonePlayer final {
public:
    PulseTonePlayer(QString server, QString sink, double frequency, float amplitude, int writeMs = 10,
                    int bufferMs = 200);
    ~PulseTonePlayer();

    PulseTonePlayer(const PulseTonePlayer &) = delete;
    PulseTonePlayer &operator=(const PulseTonePlayer &) = delete;

    bool start();
    void stop();
    // Milliseconds of tone written so far.
    qint64 writtenMs() const { return m_writtenMs.load(); }
    bool failed() const { return m_failed.load(); }
    void setSounding(bool sounding) { m_sounding = sounding; }
    // When the first write of tone after silence was handed to the server.
    std::chrono::steady_clock::time_point soundingSince() const { return m_soundingSince.load(); }

private:
    void play();

    QString m_server;
    QString m_sink;
    double m_frequency;
    float m_amplitude;
    int m_writeMs;
    int m_bufferMs;
    std::atomic<bool> m_sounding {true};
    std::atomic<std::chrono::steady_clock::time_point> m_soundingSince {};
    std::atomic<bool> m_stop {false};
    std::atomic<bool> m_failed {false};
    std::atomic<qint64> m_writtenMs {0};
    std::thread m_thread;
};

} // namespace nolk::test
