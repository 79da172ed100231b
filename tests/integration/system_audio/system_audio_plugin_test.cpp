/*
 * Drives the built plug-in library end to end: the tests call its method channel and listen to its
 * event channels over a linked pair of messengers, while a private PulseAudio server plays tones
 * into null sinks. Captured PCM events land in a record held by the fixture, which the waiting
 * helpers poll and measure. PULSE_SERVER has to be set before the first question to the plug-in,
 * since that is when it probes. The pipe is shared by the whole executable, so a capture must be
 * ended before the next test begins.
 */
#include "nolk_system_audio/nolk_system_audio_channels.h"

#include "runtime/channels/binary_messenger.h"
#include "runtime/channels/event_channel.h"
#include "runtime/channels/method_channel.h"
#include "runtime/channels/plugin_registrar.h"
#include "runtime/clock/clock.h"
#include "tests/integration/system_audio/pulse_test_server.h"
#include "tests/integration/system_audio/system_audio_test_signal.h"
#include "tests/support/coro_wait.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_environment.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QVariantMap>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

using test::waitUntil;

// One pipe for the whole executable: a registered plug-in keeps the
// messenger it was given until the next registration replaces it.
struct Pipe {
    // The test's side, where the channels that ask and listen are built; the plug-in is registered
    // on the other end.
    BinaryMessenger appEnd;
    BinaryMessenger platformEnd;
    Pipe() { BinaryMessenger::link(appEnd, platformEnd); }
};

Pipe &pipe()
{
    // Never deleted, so no destructor runs at exit while a registered plug-in may still hold the
    // platform end.
    static Pipe *pipe = new Pipe;
    return *pipe;
}

// What the PCM channel delivered, as 16-bit samples.
struct Received {
    std::vector<qint16> samples;
    std::vector<qsizetype> eventBytes;
    int nonBytes = 0;
};

class SystemAudioPluginTest : public ::testing::Test {
protected:
    // The plug-in exactly as the host loads it: the built library, registered on the platform end.
    void loadPlugin()
    {
        PluginRegistrar registrar(pipe().platformEnd);
        ASSERT_TRUE(registrar.loadPlugin(QCoreApplication::applicationDirPath() + u"/libnolk_system_audio.so"_s));
    }

    // The address is exported before the plug-in loads, so its first probe finds this server. A
    // failed ASSERT leaves this helper alone, not the calling test.
    void startServer(QStringList sinks = {u"nolk_test_a"_s})
    {
        m_server = std::make_unique<test::PulseTestServer>(std::move(sinks));
        ASSERT_TRUE(m_server->start()) << m_server->failure().toStdString();
        m_server->exportToEnvironment();
        loadPlugin();
    }

    void TearDown() override
    {
        // Whatever a failed test left running ends with the plug-in object.
        if (m_server) {
            (void)call(u"stopCapture"_s);
            // The capture is stopped above while its server still runs; an idle plug-in merely
            // answers NOT_CAPTURING there, which is why the result is dropped. Destroying the
            // server also ends the export to the environment.
            m_server.reset();
        }
        m_listening.reset();
    }

    // A call that gets no answer in time becomes an error with the method's name as its message,
    // so comparisons fail readably instead of reading an empty optional.
    MethodResult call(const QString &method, const QVariant &arguments = {})
    {
        const std::optional<MethodResult> result = test::waitFor(m_methods.invokeMethod(method, arguments));
        return result.value_or(MethodResult::error(u"TEST_TIMEOUT"_s, method));
    }

    void listenToPcm()
    {
        m_listening = std::make_unique<EventChannel>(kSystemAudioStreamChannel.toString(), pipe().appEnd);
        const std::optional<MethodResult> listened = test::waitFor(
            m_listening->listen({}, EventListener {.onEvent = [this](const QVariant &event) {
                                    if (event.typeId() != QMetaType::QByteArray) {
                                        ++m_received.nonBytes;
                                        return;
                                    }
                                    // Holds the data while the pointer below reads it. An odd last
                                    // byte would be left out of the samples, but the size kept in
                                    // eventBytes still shows it.
                                    const QByteArray bytes = event.toByteArray();
                                    m_received.eventBytes.push_back(bytes.size());
                                    const auto *data = reinterpret_cast<const qint16 *>(bytes.constData());
                                    m_received.samples.insert(m_received.samples.end(), data, data + bytes.size() / 2);
                                }}));
        ASSERT_TRUE(listened.has_value());
        ASSERT_TRUE(listened->isSuccess());
    }

    QVariantMap statusOnListen()
    {
        // A channel of its own for one question: listening makes the plug-in send its present
        // status, so nothing needs to change first. Exactly one event is expected up to the
        // cancel.
        EventChannel status(kSystemAudioStatusChannel.toString(), pipe().appEnd);
        std::vector<QVariant> events;
        const std::optional<MethodResult> listened = test::waitFor(
            status.listen({}, EventListener {.onEvent = [&events](const QVariant &e) { events.push_back(e); }}));
        EXPECT_TRUE(listened.has_value() && listened->isSuccess());
        EXPECT_TRUE(waitUntil([&events] { return !events.empty(); }));
        // The listener refers to a local vector, so the cancel has to be answered before this
        // function returns.
        const std::optional<MethodResult> cancelled = test::waitFor(status.cancel());
        EXPECT_TRUE(cancelled.has_value() && cancelled->isSuccess());
        EXPECT_EQ(events.size(), 1u);
        return events.empty() ? QVariantMap() : events.front().toMap();
    }

    // Waits until `count` more samples have arrived; true in time.
    bool receiveMore(size_t count)
    {
        // Counted from now: at 16 kHz mono, 3200 samples are 200 ms of new audio, loud or silent.
        const size_t target = m_received.samples.size() + count;
        return waitUntil([this, target] { return m_received.samples.size() >= target; }, std::chrono::seconds(10));
    }

    // Waits until the tone shows and half a second of it has arrived.
    std::optional<test::ToneMeasure> receiveTone(size_t from = 0)
    {
        std::optional<size_t> onset;
        const bool arrived = waitUntil(
            [&] {
                // Searched again on each poll until found, then kept. The index counts from the
                // start of the record, not from `from`, which just skips audio from before a
                // switch.
                if (!onset)
                    onset = test::firstLoudSample(m_received.samples, from);
                // 1600 samples to get past the start of the tone and 8000 to measure: with an
                // onset at 4000, the wait ends at 13600 samples.
                return onset && m_received.samples.size() >= *onset + 1600 + 8000;
            },
            std::chrono::seconds(10));
        if (!arrived)
            return std::nullopt;
        // 100 ms after the onset, half a second at 16 kHz.
        return test::measureTone(m_received.samples, *onset + 1600, 8000, 16000);
    }

    MethodChannel m_methods {kSystemAudioChannel.toString(), pipe().appEnd};
    std::unique_ptr<test::PulseTestServer> m_server;
    std::unique_ptr<EventChannel> m_listening;
    Received m_received;
};

TEST_F(SystemAudioPluginTest, ToneInTheDefaultSinkArrivesAsSixteenKilohertzMonoPcm)
{
    startServer();
    EXPECT_EQ(call(u"getAvailableBackends"_s).value(), QVariant(QVariantList {u"pulseMonitor"_s}));
    EXPECT_EQ(call(u"resolvePreferredBackend"_s, QVariantMap {{u"preferredBackend"_s, u"coreAudioTap"_s}}).value(),
              QVariant(u"pulseMonitor"_s));
    listenToPcm();

    // Two channels are asked for, yet mono has to arrive. Interleaved stereo would double the
    // samples of the tone, and measured as 16 kHz mono it would show 220 Hz, which the check for
    // 440 below refuses.
    const MethodResult started
        = call(u"startCapture"_s, QVariantMap {{u"sampleRate"_s, qint64(16000)}, {u"channels"_s, qint64(2)}});
    ASSERT_TRUE(started.isSuccess()) << started.error().code.toStdString() << " "
                                     << started.error().message.toStdString();
    EXPECT_EQ(started.value(), QVariant(true));
    EXPECT_EQ(call(u"getCaptureBackend"_s).value(), QVariant(u"pulseMonitor"_s));
    const QVariantMap status = statusOnListen();
    EXPECT_EQ(status.value(u"isActive"_s), QVariant(true));
    EXPECT_EQ(status.value(u"captureBackend"_s), QVariant(u"pulseMonitor"_s));
    EXPECT_NEAR(status.value(u"timestamp"_s).toDouble(), double(Clock::current().nowMs()) / 1000.0, 5.0);

    test::PulseTonePlayer tone(m_server->serverString(), u"nolk_test_a"_s, 440.0, 0.5f);
    ASSERT_TRUE(tone.start());
    const std::optional<test::ToneMeasure> measured = receiveTone();
    ASSERT_TRUE(measured.has_value());
    EXPECT_FALSE(tone.failed());
    EXPECT_NEAR(measured->frequency, 440.0, 5.0);
    // 0.5 of full scale, both channels alike.
    EXPECT_NEAR(measured->amplitude, 16383.0, 1600.0);
    EXPECT_LE(measured->peak, 32767);
    EXPECT_EQ(m_received.nonBytes, 0);
    // The server is asked for 20 ms fragments; it cuts them where the sink renders, 5 to 100 ms.
    const qsizetype median = test::median(m_received.eventBytes);
    // At 16000 samples of 2 bytes a second, a millisecond is 32 bytes: 160 bytes are 5 ms, 3200
    // are 100 ms, and the 20 ms asked for are 640. Taking the median keeps a few events of unusual
    // size from failing the test.
    EXPECT_GE(median, 160);
    EXPECT_LE(median, 3200);
    for (const qsizetype bytes : m_received.eventBytes)
        EXPECT_EQ(bytes % 2, 0);

    tone.stop();
    EXPECT_EQ(call(u"stopCapture"_s).value(), QVariant(true));
    EXPECT_EQ(call(u"getCaptureBackend"_s).value(), QVariant(u"none"_s));
    const QVariantMap idle = statusOnListen();
    EXPECT_EQ(idle.value(u"isActive"_s), QVariant(false));
    EXPECT_EQ(idle.value(u"captureBackend"_s), QVariant(u"none"_s));
}

TEST_F(SystemAudioPluginTest, SwitchingTheDefaultSinkMidCaptureKeepsTheStreamGoing)
{
    // Set up before the server and the plug-in, so that the line about the new source is caught
    // whenever it is written.
    const test::ScopedLogCapture log;
    startServer({u"nolk_test_a"_s, u"nolk_test_b"_s});
    listenToPcm();
    ASSERT_TRUE(call(u"startCapture"_s).isSuccess());
    // Capture has to be running before the tone begins, so that the switch happens in mid-stream.
    ASSERT_TRUE(receiveMore(3200));

    // The tone plays into the sink that is not the default: the monitor we record stays silent.
    test::PulseTonePlayer tone(m_server->serverString(), u"nolk_test_b"_s, 440.0, 0.5f);
    ASSERT_TRUE(tone.start());
    // Tone must already have gone into the second sink; otherwise the silence found next would
    // prove nothing.
    ASSERT_TRUE(waitUntil([&tone] { return tone.writtenMs() >= 300; }));
    const size_t beforeSilence = m_received.samples.size();
    ASSERT_TRUE(receiveMore(4800));
    EXPECT_FALSE(test::firstLoudSample(m_received.samples, beforeSilence).has_value());

    ASSERT_TRUE(m_server->setDefaultSink(u"nolk_test_b"_s));
    // Marks the switch, so that the tone is looked for only in what arrives from here on, without
    // another startCapture.
    const size_t switched = m_received.samples.size();
    const std::optional<test::ToneMeasure> measured = receiveTone(switched);
    ASSERT_TRUE(measured.has_value());
    EXPECT_NEAR(measured->frequency, 440.0, 5.0);
    EXPECT_NEAR(measured->amplitude, 16383.0, 1600.0);
    EXPECT_EQ(call(u"getCaptureBackend"_s).value(), QVariant(u"pulseMonitor"_s));
    EXPECT_TRUE(log.contains(LogLevel::Info, u"SystemAudio", u"recording source=nolk_test_b.monitor"));

    // And back: the recording goes on from the first sink's monitor.
    ASSERT_TRUE(m_server->setDefaultSink(u"nolk_test_a"_s));
    // Silent samples count too, since the tone still plays into the other sink.
    EXPECT_TRUE(receiveMore(3200));
    tone.stop();
    EXPECT_EQ(call(u"stopCapture"_s).value(), QVariant(true));
}

TEST_F(SystemAudioPluginTest, ASecondStartIsRefusedAndAStopWhenIdleIsNotCapturing)
{
    startServer();
    EXPECT_TRUE(call(u"getAvailableBackends"_s).isSuccess());
    for (int i = 0; i < 2; ++i) {
        const MethodResult stopped = call(u"stopCapture"_s);
        EXPECT_TRUE(stopped.isError());
        EXPECT_EQ(stopped.error(),
                  (MethodError {u"NOT_CAPTURING"_s, u"System audio capture is not running"_s, QVariant()}));
    }

    // Back to back: the second is refused before the first has answered.
    QCoro::Task<MethodResult> first = m_methods.invokeMethod(u"startCapture"_s);
    // A QCoro task starts running when it is made, so both calls are on their way before either is
    // awaited.
    QCoro::Task<MethodResult> second = m_methods.invokeMethod(u"startCapture"_s);
    const std::optional<MethodResult> secondAnswer = test::waitFor(std::move(second));
    const std::optional<MethodResult> firstAnswer = test::waitFor(std::move(first));
    ASSERT_TRUE(firstAnswer && secondAnswer);
    EXPECT_EQ(firstAnswer->value(), QVariant(true));
    EXPECT_EQ(secondAnswer->error(),
              (MethodError {u"ALREADY_CAPTURING"_s, u"System audio capture already in progress"_s, QVariant()}));
    // The same refusal once the capture runs, not just while it starts.
    EXPECT_EQ(call(u"startCapture"_s).error().code, u"ALREADY_CAPTURING"_s);

    EXPECT_EQ(call(u"stopCapture"_s).value(), QVariant(true));
    EXPECT_EQ(call(u"stopCapture"_s).error().code, u"NOT_CAPTURING"_s);
    // A new run after a stop.
    listenToPcm();
    EXPECT_EQ(call(u"startCapture"_s).value(), QVariant(true));
    EXPECT_TRUE(receiveMore(1600));
    EXPECT_EQ(call(u"stopCapture"_s).value(), QVariant(true));
}

TEST_F(SystemAudioPluginTest, AStopDuringTheStartWaitsForItAndEndsTheCapture)
{
    startServer();
    EXPECT_TRUE(call(u"getAvailableBackends"_s).isSuccess());
    listenToPcm();
    QCoro::Task<MethodResult> start = m_methods.invokeMethod(u"startCapture"_s);
    // Sent while the start is still unanswered. It must neither be refused as NOT_CAPTURING nor
    // make the start fail: both answer true, and the capture is over afterwards.
    QCoro::Task<MethodResult> stop = m_methods.invokeMethod(u"stopCapture"_s);
    const std::optional<MethodResult> stopAnswer = test::waitFor(std::move(stop));
    const std::optional<MethodResult> startAnswer = test::waitFor(std::move(start));
    ASSERT_TRUE(startAnswer && stopAnswer);
    EXPECT_EQ(startAnswer->value(), QVariant(true));
    EXPECT_EQ(stopAnswer->value(), QVariant(true));
    EXPECT_EQ(call(u"getCaptureBackend"_s).value(), QVariant(u"none"_s));
    EXPECT_EQ(call(u"stopCapture"_s).error().code, u"NOT_CAPTURING"_s);
    // Nothing is left over from the stopped run: the next start records afresh.
    EXPECT_EQ(call(u"startCapture"_s).value(), QVariant(true));
    EXPECT_TRUE(receiveMore(1600));
    EXPECT_EQ(call(u"stopCapture"_s).value(), QVariant(true));
}

TEST_F(SystemAudioPluginTest, WithoutAServerEveryPreferenceIsNoneAndAStartIsUnsupportedAtOnce)
{
    // An existing but empty folder: the socket path in it leads to nothing, so connecting fails.
    QTemporaryDir nowhere;
    qputenv("PULSE_SERVER", (u"unix:"_s + nowhere.path() + u"/native"_s).toUtf8());
    loadPlugin();
    EXPECT_EQ(call(u"getAvailableBackends"_s).value(), QVariant(QVariantList {}));
    for (const QString &preference : {u"auto"_s, u"coreAudioTap"_s, u"screenCaptureKit"_s, u"other"_s}) {
        SCOPED_TRACE(preference.toStdString());
        EXPECT_EQ(call(u"resolvePreferredBackend"_s, QVariantMap {{u"preferredBackend"_s, preference}}).value(),
                  QVariant(u"none"_s));
    }
    const test::ScopedLogCapture log;
    const MethodResult started = call(u"startCapture"_s);
    EXPECT_EQ(started.error(),
              (MethodError {u"UNSUPPORTED_BACKEND"_s, u"Selected system audio backend is unsupported on this OS"_s,
                            QVariantMap {{u"preferredBackend"_s, u"auto"_s}}}));
    // The refusal comes before the start is logged, and its details repeat the preference: `auto`
    // when none was given, otherwise the name as it was sent.
    EXPECT_FALSE(log.contains(LogLevel::Info, u"SystemAudio", u"start requested"));
    EXPECT_EQ(call(u"startCapture"_s, QVariantMap {{u"preferredBackend"_s, u"coreAudioTap"_s}}).error().details,
              QVariant(QVariantMap {{u"preferredBackend"_s, u"coreAudioTap"_s}}));
    // Without a server this is an error, not an answer with granted set to false.
    EXPECT_EQ(call(u"requestPermissions"_s).error().code, u"UNSUPPORTED_BACKEND"_s);
    EXPECT_EQ(call(u"getCaptureBackend"_s).value(), QVariant(u"none"_s));
    EXPECT_EQ(call(u"stopCapture"_s).error().code, u"NOT_CAPTURING"_s);

    const QVariantMap diagnostics = call(u"getAccessDiagnostics"_s).value().toMap();
    EXPECT_EQ(diagnostics.size(), 7);
    EXPECT_EQ(diagnostics.value(u"cgPreflight"_s), QVariant(false));
    EXPECT_EQ(diagnostics.value(u"shareableProbeSucceeded"_s), QVariant(false));
    EXPECT_FALSE(diagnostics.value(u"probeError"_s).toString().isEmpty());
    EXPECT_EQ(diagnostics.value(u"genuinelyDenied"_s), QVariant(false));
    // The folder goes with the test; the variable must not lead later tests to it.
    qunsetenv("PULSE_SERVER");
}

// The sound server is not up yet when the plug-in loads (as at login); a later start finds it.
TEST_F(SystemAudioPluginTest, AStartProbesAfreshSoASoundServerThatCameUpLaterIsUsed)
{
    m_server = std::make_unique<test::PulseTestServer>();
    // The address is known before the server runs, so it can be exported while nothing answers
    // there.
    m_server->exportToEnvironment();
    loadPlugin();
    ASSERT_EQ(call(u"resolvePreferredBackend"_s, QVariantMap {{u"preferredBackend"_s, u"auto"_s}}).value(),
              QVariant(u"none"_s))
        << "the first probe found nothing";
    ASSERT_TRUE(m_server->start()) << m_server->failure().toStdString();

    // No reload in between: the start must look again and not rely on the earlier answer of none.
    EXPECT_EQ(call(u"startCapture"_s).value(), QVariant(true));
    EXPECT_EQ(call(u"getCaptureBackend"_s).value(), QVariant(u"pulseMonitor"_s));
    EXPECT_EQ(call(u"stopCapture"_s).value(), QVariant(true));
}

// Loading asks the sound server nothing; the first question does, and sees the server as it is then.
TEST_F(SystemAudioPluginTest, TheFirstQuestionAfterLoadProbesASoundServerThatCameUpSinceLoad)
{
    m_server = std::make_unique<test::PulseTestServer>();
    m_server->exportToEnvironment();
    loadPlugin();
    // Nothing was asked between the load and here; a probe made and kept by the load would have
    // found no server and answered none below.
    ASSERT_TRUE(m_server->start()) << m_server->failure().toStdString();

    EXPECT_EQ(call(u"resolvePreferredBackend"_s, QVariantMap {{u"preferredBackend"_s, u"auto"_s}}).value(),
              QVariant(u"pulseMonitor"_s));
    EXPECT_EQ(call(u"requestPermissions"_s).value(),
              QVariant(QVariantMap {{u"granted"_s, true}, {u"invokedSystemPrompt"_s, false}}));
}

TEST_F(SystemAudioPluginTest, PermissionsAndDiagnosticsAnswerWhatTheProbeSays)
{
    startServer();
    const MethodResult permissions = call(u"requestPermissions"_s);
    EXPECT_EQ(permissions.value(), QVariant(QVariantMap {{u"granted"_s, true}, {u"invokedSystemPrompt"_s, false}}));
    const QVariantMap diagnostics = call(u"getAccessDiagnostics"_s).value().toMap();
    // Filled with what this platform has: the application's name, and the folder of the program
    // rather than its own path.
    EXPECT_EQ(diagnostics.value(u"bundleIdentifier"_s).toString(), QCoreApplication::applicationName());
    EXPECT_EQ(diagnostics.value(u"appPath"_s).toString(), QCoreApplication::applicationDirPath());
    EXPECT_EQ(diagnostics.value(u"cgPreflight"_s), QVariant(true));
    EXPECT_EQ(diagnostics.value(u"shareableProbeSucceeded"_s), QVariant(true));
    EXPECT_TRUE(diagnostics.value(u"probeError"_s).isNull());
    EXPECT_EQ(diagnostics.value(u"likelyStaleTccEntry"_s), QVariant(false));
    EXPECT_EQ(diagnostics.value(u"genuinelyDenied"_s), QVariant(false));
    EXPECT_TRUE(call(u"getStatus"_s).isNotImplemented());
    // Method names are matched with their case, and an unknown one is reported as not implemented,
    // which differs from an error answer.
    EXPECT_TRUE(call(u"StartCapture"_s).isNotImplemented());
}

TEST_F(SystemAudioPluginTest, OpenSettingsSaysWhetherASettingsProgramStarted)
{
    loadPlugin();
    const QString bin = test::TestEnvironment::home() + u"/bin"_s;
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString marker = test::TestEnvironment::home() + u"/pavucontrol-ran"_s;
    {
        QFile script(bin + u"/pavucontrol"_s);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Under the narrowed PATH below the script still works: the shell is named by its full
        // path, and echo is built into it.
        script.write("#!/bin/sh\necho ran > '" + QFile::encodeName(marker) + "'\n");
        // Closed before it is run: Linux refuses to execute a file that is open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("XDG_CURRENT_DESKTOP");
    // Only this folder is searched, so a real settings program on the machine can neither open nor
    // change the answer.
    qputenv("PATH", QFile::encodeName(bin));
    EXPECT_EQ(call(u"openSystemAudioSettings"_s).value(), QVariant(true));
    // The answer says that the program was started, not that it finished, so its mark is waited
    // for.
    EXPECT_TRUE(waitUntil([&marker] { return QFile::exists(marker); }));

    QFile::remove(bin + u"/pavucontrol"_s);
    EXPECT_EQ(call(u"openSystemAudioSettings"_s).value(), QVariant(false));
    qputenv("PATH", path);
    // A null value means that the variable was unset before, and then it stays unset.
    if (!desktop.isNull())
        qputenv("XDG_CURRENT_DESKTOP", desktop);
}

} // namespace
} // namespace nolk
