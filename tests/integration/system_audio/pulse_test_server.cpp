/*
 * Runs a private pulseaudio process in a temporary folder and plays test tones into it. start()
 * builds the environment and module list, launches the process and polls until it accepts a
 * default sink. Both default setters go through request(), which opens a fresh client connection
 * for each call. The tone player is a separate client with its own thread, which reads its flags
 * between blocking writes. Destroying the server object stops the process and restores
 * PULSE_SERVER if it was exported.
 */
#include "tests/integration/system_audio/pulse_test_server.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QThread>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>

#include <sys/prctl.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <functional>
#include <numbers>
#include <vector>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Lives on the stack of request(). `done` ends the wait and `ok` is the result, so a round that
// times out returns false.
struct Reply {
    bool done = false;
    bool ok = false;
};

void onSuccess(pa_context *, int success, void *userdata)
{
    auto *reply = static_cast<Reply *>(userdata);
    reply->ok = success != 0;
    reply->done = true;
}

// One synchronous client round: connect, send one request once ready, wait for its answer.
bool request(const QByteArray &server, const std::function<pa_operation *(pa_context *, Reply *)> &send)
{
    pa_mainloop *loop = pa_mainloop_new();
    pa_context *context = pa_context_new(pa_mainloop_get_api(loop), "nolk-test");
    Reply reply;
    // One budget of 5 s covers both connecting and waiting for the answer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Runs one pass without blocking, so the loops below can check the deadline. Their 1 ms sleeps
    // keep the polling from spinning. Callbacks run from these passes, on the calling thread.
    const auto turn = [loop] { return pa_mainloop_iterate(loop, 0, nullptr) >= 0; };
    const auto inTime = [deadline] { return std::chrono::steady_clock::now() < deadline; };
    if (pa_context_connect(context, server.constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        // Ends on ready, on a failed or closed connection, on a main loop error or at the
        // deadline. Only the ready state leads on to sending.
        while (inTime() && PA_CONTEXT_IS_GOOD(pa_context_get_state(context))
               && pa_context_get_state(context) != PA_CONTEXT_READY && turn())
            QThread::msleep(1);
        if (pa_context_get_state(context) == PA_CONTEXT_READY) {
            if (pa_operation *op = send(context, &reply)) {
                while (!reply.done && inTime() && turn())
                    QThread::msleep(1);
                pa_operation_unref(op);
            }
        }
    }
    // The context goes before the loop whose API it uses.
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return reply.ok;
}

} // namespace

PulseTestServer::PulseTestServer(QStringList sinks)
    : m_sinks(std::move(sinks))
    , m_dir(u"/tmp/nolk-pulse-XXXXXX"_s)
{
}

PulseTestServer::~PulseTestServer()
{
    stop();
    // A null saved value means the variable was unset before the export, so it is removed rather
    // than set to nothing.
    if (m_exported) {
        if (m_previousServer.isNull())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", m_previousServer);
    }
}

QString PulseTestServer::serverString() const
{
    return u"unix:"_s + m_dir.path() + u"/native"_s;
}

void PulseTestServer::exportToEnvironment()
{
    // Only the first call saves the old value. A second one would save this server's own address
    // and the destructor would then restore that.
    if (!m_exported)
        m_previousServer = qgetenv("PULSE_SERVER");
    m_exported = true;
    qputenv("PULSE_SERVER", serverString().toUtf8());
}

bool PulseTestServer::start()
{
    if (!m_dir.isValid()) {
        m_failure = u"no temporary folder"_s;
        return false;
    }
    const QString root = m_dir.path();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Home, configuration, runtime and state all point into the temporary folder, which keeps the
    // user's own sound server and its settings out of play.
    environment.insert(u"HOME"_s, root);
    environment.insert(u"XDG_CONFIG_HOME"_s, root + u"/config"_s);
    environment.insert(u"XDG_RUNTIME_DIR"_s, root);
    environment.insert(u"PULSE_RUNTIME_PATH"_s, root + u"/runtime"_s);
    environment.insert(u"PULSE_STATE_PATH"_s, root + u"/state"_s);
    environment.remove(u"PULSE_SERVER"_s);
    // No session bus: the server must not look for one.
    environment.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // A test process that dies (a crash, a time-out) takes its server along.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    QStringList arguments {u"--daemonize=no"_s,     u"--exit-idle-time=-1"_s, u"-n"_s,
                           u"--use-pid-file=no"_s,  u"--disable-shm=yes"_s,   u"--realtime=no"_s,
                           u"--high-priority=no"_s, u"--log-target=stderr"_s, u"--log-level=warning"_s};
    for (const QString &sink : m_sinks)
        arguments.append(u"--load=module-null-sink sink_name="_s + sink + u" rate=48000 channels=2"_s);
    for (const QString &module : m_modules)
        arguments.append(u"--load="_s + module);
    // The socket module is loaded last, after the sinks and extra modules, so a client that can
    // connect finds them already loaded.
    arguments.append(u"--load=module-native-protocol-unix auth-anonymous=1 socket="_s + root + u"/native"_s);
    m_process.start(u"pulseaudio"_s, arguments);
    if (!m_process.waitForStarted(5000)) {
        m_failure = u"pulseaudio did not start: "_s + m_process.errorString();
        return false;
    }
    const QDeadlineTimer deadline(10000);
    // A socket file alone does not prove the server answers, so a full request must succeed too;
    // it also makes the first sink the default. The loop ends early if the process exits. The 10 s
    // limit is checked between tries, so a try begun just before it can add up to 5 s.
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        if (QFileInfo::exists(root + u"/native"_s) && setDefaultSink(m_sinks.value(0)))
            return true;
        QThread::msleep(20);
    }
    // Standard error is merged into this output, so the server's own warnings end up in the
    // failure text. It is read before the process is stopped.
    m_failure = u"pulseaudio did not answer: "_s + QString::fromLocal8Bit(m_process.readAll());
    stop();
    return false;
}

void PulseTestServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Asks politely first and kills only after 5 s without an exit.
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool PulseTestServer::setDefaultSink(const QString &sink) const
{
    const QByteArray name = sink.toUtf8();
    // Capturing `name` by reference is enough because request() calls the lambda before it
    // returns.
    return request(serverString().toUtf8(), [&name](pa_context *context, Reply *reply) {
        return pa_context_set_default_sink(context, name.constData(), onSuccess, reply);
    });
}

bool PulseTestServer::setDefaultSource(const QString &source) const
{
    const QByteArray name = source.toUtf8();
    return request(serverString().toUtf8(), [&name](pa_context *context, Reply *reply) {
        return pa_context_set_default_source(context, name.constData(), onSuccess, reply);
    });
}

PulseTonePlayer::PulseTonePlayer(QString server, QString sink, double frequency, float amplitude, int writeMs,
                                 int bufferMs)
    : m_server(std::move(server))
    , m_sink(std::move(sink))
    , m_frequency(frequency)
    , m_amplitude(amplitude)
    , m_writeMs(writeMs)
    , m_bufferMs(bufferMs)
{
}

PulseTonePlayer::~PulseTonePlayer()
{
    stop();
}

bool PulseTonePlayer::start()
{
    // A player whose play() ended by itself after a failure still has a joinable thread, so it
    // needs stop() before it can start again.
    if (m_thread.joinable())
        return false;
    m_stop = false;
    m_thread = std::thread([this] { play(); });
    return true;
}

void PulseTonePlayer::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void PulseTonePlayer::play()
{
    constexpr unsigned kRate = 48000;
    // With 10 ms writes this is 48000 / 1000 * 10 = 480 frames.
    const unsigned framesPerWrite = kRate / 1000 * unsigned(m_writeMs);
    const pa_sample_spec spec {PA_SAMPLE_FLOAT32LE, kRate, 2};
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    // The target buffer length in bytes: two float channels at 48 kHz take 384000 bytes a second,
    // so 100 ms gives 38400. The fields set to -1 leave the choice to the server.
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(pa_usec_t(m_bufferMs) * 1000, &spec));
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    const QByteArray server = m_server.toUtf8();
    const QByteArray sink = m_sink.toUtf8();
    int error = 0;
    pa_simple *simple = pa_simple_new(server.constData(), "nolk-test-tone", PA_STREAM_PLAYBACK, sink.constData(),
                                      "tone", &spec, nullptr, &attr, &error);
    if (!simple) {
        m_failed = true;
        return;
    }
    std::vector<float> buffer(framesPerWrite * 2);
    quint64 frame = 0;
    bool wasSounding = false;
    while (!m_stop) {
        // Read once per write, so a block is either all tone or all silence. `frame` keeps
        // counting through silence, so the phase follows the stream position.
        const bool sounding = m_sounding;
        for (unsigned i = 0; i < framesPerWrite; ++i, ++frame) {
            const double t = static_cast<double>(frame) / kRate;
            const auto value = sounding
                ? static_cast<float>(m_amplitude * std::sin(2.0 * std::numbers::pi * m_frequency * t))
                : 0.0f;
            buffer[2 * i] = value;
            buffer[2 * i + 1] = value;
        }
        // Marks the moment the first sounding block after silence is handed over, not when it is
        // heard: audio already queued plays before it.
        if (sounding && !wasSounding)
            m_soundingSince = std::chrono::steady_clock::now();
        wasSounding = sounding;
        // Blocks while the buffer is full, which paces the loop. The written time therefore runs
        // ahead of what has been played.
        if (pa_simple_write(simple, buffer.data(), buffer.size() * sizeof(float), &error) < 0) {
            m_failed = true;
            break;
        }
        m_writtenMs += m_writeMs;
    }
    // There is no drain before this, so stopping does not wait for queued audio to play out.
    pa_simple_free(simple);
}

} // namespace nolk::test
