/*
 * Drives the capture client against a fake plug-in on a fake clock, and checks what it returns,
 * emits, logs and leaves running. A test sets up the plug-in's answers, runs a client task to its
 * end or starts it and moves time on by hand, then compares the client's state with the plug-in's
 * own record of calls, listening and capturing. The two sides have to agree: after a failed or
 * interrupted start neither may still be attached or capturing. The last three tests need no
 * fixture and check the conversions between platform values and the client's types.
 */
#include "app/services/audio/capture/nolk_system_audio_capture.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"
#include "tests/unit/audio_capture/fake_system_audio_plugin.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

class NolkSystemAudioCaptureTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so the clock and the log capture
    // exist before the client and outlive it. Keep m_client last. Each test gets its own fixture,
    // so no client state passes from one test to another.
    test::ScopedFakeClock m_clock;
    test::ScopedLogCapture m_log;
    NolkSystemAudioCapture m_client;

    // Runs a task to its result on the fake clock and hands back the time that passed on it
    // through took. The optional has to be checked before the result inside it is read, as the
    // tests below do.
    template<typename T>
    std::optional<T> drive(QCoro::Task<T> task, std::chrono::milliseconds *took = nullptr)
    {
        return test::driveOnFakeClock(m_clock.clock(), std::move(task), took);
    }

    // In 5 ms steps, each with a few turns of the loop for the channel replies.
    void advance(std::chrono::milliseconds duration)
    {
        // A duration that is no multiple of 5 ms is rounded up: 12 ms runs the steps at 0, 5 and
        // 10 and so moves the clock by 15 ms. The zero-length advances let replies already due be
        // handled before time moves on.
        for (std::chrono::milliseconds done = 0ms; done < duration; done += 5ms) {
            for (int turn = 0; turn < 8; ++turn)
                m_clock->advance(0ms);
            m_clock->advance(5ms);
        }
    }

    // Looks for a part of the joined log, so a test can leave out the prefix of a line. A negative
    // check should use a short text, because it then rules out more lines.
    bool logged(QStringView text) const { return m_log.lines().join(u'\n').contains(text); }
};

TEST_F(NolkSystemAudioCaptureTest, ReadinessWaitsThreeSecondsForAPluginThatNeverComes)
{
    std::chrono::milliseconds took {};
    // Comparing the optional itself with false also catches a task that did not finish, since an
    // empty optional is not equal to false.
    EXPECT_EQ(drive(m_client.ensureNativeReady(), &took), false);
    EXPECT_GE(took, 3000ms);
    EXPECT_LE(took, 3010ms);
    // The numbers fit one attempt at 0 ms and one more every 50 ms: 3000 / 50 = 60 waits, hence 61
    // attempts. A change to the interval or the limit changes this text.
    EXPECT_TRUE(logged(u"[NolkSystemAudioCapture] native not ready after 3000ms (61 attempts)"));
}

TEST_F(NolkSystemAudioCaptureTest, ReadinessAnswersAtOnceOrWhenThePluginRegisters)
{
    {
        test::FakeSystemAudioPlugin plugin;
        EXPECT_EQ(drive(m_client.ensureNativeReady()), true);
        EXPECT_EQ(plugin.methods, QStringList {u"getCaptureBackend"_s});
        // Only a missing answer counts as not ready. An error proves that something handles the
        // channel, so the client must not go on waiting for it.
        plugin.answers[u"getCaptureBackend"_s] = MethodResult::error(u"CAPTURE_ERROR"_s, {});
        EXPECT_EQ(drive(m_client.ensureNativeReady()), true) << "an error answer means the plug-in is there";
    }
    // Both calls above succeeded at their first attempt, which is not logged. The inner block also
    // ends the first plug-in's life, so the next part begins without one.
    EXPECT_FALSE(logged(u"native ready"));

    // The plug-in of a new window registers a little late.
    std::unique_ptr<test::FakeSystemAudioPlugin> late;
    // Started without being driven, because the plug-in has to appear while the task is still
    // waiting.
    const auto ready = test::startTask(m_client.ensureNativeReady());
    advance(180ms);
    late = std::make_unique<test::FakeSystemAudioPlugin>();
    advance(100ms);
    ASSERT_TRUE(ready->has_value());
    EXPECT_TRUE(**ready);
    // Attempts at 0, 50, 100 and 150 ms find nothing. The plug-in arrives at 180 ms, and the fifth
    // attempt, at 200 ms, finds it.
    EXPECT_TRUE(logged(u"[NolkSystemAudioCapture] native ready after 5 attempts"));
}

TEST_F(NolkSystemAudioCaptureTest, StartsAttachedCapturesAndStopsClean)
{
    test::FakeSystemAudioPlugin plugin;
    QList<QByteArray> chunks;
    QStringList errors;
    QObject::connect(&m_client, &NolkSystemAudioCapture::pcmChunk,
                     [&chunks](const QByteArray &chunk) { chunks.append(chunk); });
    QObject::connect(&m_client, &NolkSystemAudioCapture::pcmError,
                     [&errors](const QString &error) { errors.append(error); });

    const auto started = drive(m_client.startCapture());
    ASSERT_TRUE(started && started->isSuccess()) << started->error().toString().toStdString();
    EXPECT_TRUE(m_client.isCapturing());
    EXPECT_TRUE(m_client.hasPcmStream());
    EXPECT_EQ(m_client.backend(), NolkSystemAudioBackend::pulseMonitor);
    EXPECT_TRUE(plugin.listening);
    // The first query is the readiness check, the second reads the backend once the capture runs.
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(plugin.methods, (QStringList {u"getCaptureBackend"_s, u"startCapture"_s, u"getCaptureBackend"_s}));

    // A byte array as it comes, a list of integers as bytes, anything else an error on the stream.
    plugin.oddEvents = {QVariantList {qint64(1), qint64(2), qint64(255)}, u"text"_s};
    advance(100ms);
    // The converted list comes first and ordinary chunks follow. Only a lower bound is checked,
    // since the number of ordinary chunks depends on the time that has passed.
    ASSERT_GE(chunks.size(), 3);
    EXPECT_EQ(chunks[0], QByteArray("\x01\x02\xff", 3));
    EXPECT_EQ(chunks[1].size(), 640);
    // The text event yields one error and no chunk, and the chunks after it show that a bad event
    // does not end the stream.
    EXPECT_EQ(errors, QStringList {u"Unexpected audio data type: QString"_s});
    EXPECT_TRUE(logged(u"[NolkSystemAudioCapture] stream attach error: Unexpected audio data type: QString"));

    // A second start while capturing does not reach the plug-in.
    const qsizetype calls = plugin.methods.size();
    // If the task did not finish, value_or puts an error in place of the missing result, so the
    // check fails instead of reading an empty optional.
    EXPECT_TRUE(drive(m_client.startCapture()).value_or(NolkSystemAudioError::other({})).isSuccess());
    EXPECT_EQ(plugin.methods.size(), calls);

    EXPECT_TRUE(drive(m_client.stopCapture()).value_or(NolkSystemAudioError::other({})).isSuccess());
    EXPECT_FALSE(m_client.isCapturing());
    EXPECT_FALSE(m_client.hasPcmStream());
    EXPECT_EQ(m_client.backend(), NolkSystemAudioBackend::none);
    EXPECT_FALSE(plugin.listening);
    EXPECT_FALSE(plugin.capturing);
    // Stopped, a stop does nothing.
    const qsizetype stopped = plugin.methods.size();
    EXPECT_TRUE(drive(m_client.stopCapture()).value_or(NolkSystemAudioError::other({})).isSuccess());
    EXPECT_EQ(plugin.methods.size(), stopped);
}

TEST_F(NolkSystemAudioCaptureTest, AFailedStartLeavesNothingAttachedOrRunning)
{
    // Ways in which startCapture can fail, with the code and message the caller should see. A
    // plain false carries neither, so the client supplies both; a refusal keeps its own code, and
    // an empty message is replaced by a general one.
    struct Case {
        std::string name;
        MethodResult startAnswer;
        QString code;
        QString message;
    };
    const std::vector<Case> cases {
        {"answered false", MethodResult::success(false), u"CAPTURE_ERROR"_s, u"startCapture returned false"_s},
        {"refused", MethodResult::error(u"UNSUPPORTED_BACKEND"_s, u"no monitor"_s), u"UNSUPPORTED_BACKEND"_s,
         u"no monitor"_s},
        {"refused without a message", MethodResult::error(u"NO_SCREEN_PERMISSION"_s, {}), u"NO_SCREEN_PERMISSION"_s,
         u"system audio capture failed"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The plug-in is new in each round but the client is the same, so a failure that left
        // state behind would disturb the next start.
        test::FakeSystemAudioPlugin plugin;
        plugin.answers[u"startCapture"_s] = c.startAnswer;
        const auto started = drive(m_client.startCapture());
        ASSERT_TRUE(started);
        ASSERT_FALSE(started->isSuccess());
        EXPECT_TRUE(started->error().isPlugin());
        EXPECT_EQ(started->error().exception.code, c.code);
        EXPECT_EQ(started->error().exception.message, c.message);
        EXPECT_FALSE(m_client.hasPcmStream());
        EXPECT_FALSE(m_client.isCapturing());
        EXPECT_FALSE(plugin.listening);
    }

    // Started, but the backend query fails: the native capture is stopped again.
    test::FakeSystemAudioPlugin plugin;
    // The query fails only while the plug-in is capturing, so the readiness check passes and the
    // query after the start is the one that breaks. Returning nullopt leaves the other calls to
    // the fake's usual handling.
    plugin.script = [&plugin](const MethodCall &call) -> std::optional<MethodResult> {
        if (call.method == u"getCaptureBackend" && plugin.capturing)
            return MethodResult::error(u"CAPTURE_ERROR"_s, u"gone"_s);
        return std::nullopt;
    };
    const auto started = drive(m_client.startCapture());
    ASSERT_TRUE(started);
    EXPECT_FALSE(started->isSuccess());
    EXPECT_FALSE(m_client.isCapturing());
    EXPECT_FALSE(plugin.capturing);
    EXPECT_FALSE(plugin.listening);
    // Exactly one stop: none would leave the native capture running, and a second would reach a
    // plug-in that has already stopped.
    EXPECT_EQ(plugin.methods.filter(u"stopCapture"_s).size(), 1);
}

TEST_F(NolkSystemAudioCaptureTest, WithoutThePluginTheStartReportsItMissing)
{
    std::chrono::milliseconds took {};
    const auto started = drive(m_client.startCapture(), &took);
    ASSERT_TRUE(started);
    ASSERT_FALSE(started->isSuccess());
    // A missing plug-in is a different kind of error from a refusal by one that is there. The text
    // names getCaptureBackend, not startCapture, so the start ended at the query.
    EXPECT_TRUE(started->error().isMissingPlugin());
    EXPECT_EQ(
        started->error().text,
        u"No implementation found for method getCaptureBackend on channel com.tarvex.nolk_desktop/system_audio"_s);
    EXPECT_GE(took, 3000ms);
}

TEST_F(NolkSystemAudioCaptureTest, AStopDuringTheStartEndsWhatTheStartBegins)
{
    test::FakeSystemAudioPlugin plugin;
    // Holds the start open for 500 ms, so that the stop at 100 ms falls between the request and
    // its answer.
    plugin.delays[u"startCapture"_s] = 500ms;
    const auto started = test::startTask(m_client.startCapture());
    advance(100ms);
    const auto stopped = drive(m_client.stopCapture());
    ASSERT_TRUE(stopped);
    // Goes well past the delayed answer. The start must then report failure, even though the
    // plug-in itself did not refuse it, because a stop came in between.
    advance(1000ms);
    ASSERT_TRUE(started->has_value());
    EXPECT_FALSE((*started)->isSuccess());
    EXPECT_FALSE(m_client.isCapturing());
    EXPECT_FALSE(plugin.capturing) << "no native capture runs that the client does not know of";
    EXPECT_FALSE(plugin.listening);
}

TEST_F(NolkSystemAudioCaptureTest, AStopThatThePluginRefusesStillResetsTheClient)
{
    test::FakeSystemAudioPlugin plugin;
    ASSERT_TRUE(drive(m_client.startCapture()).value_or(NolkSystemAudioError::other({})).isSuccess());
    // Set after the start, so only the stop is refused. The caller gets the error, yet the client
    // gives up its stream and backend and does not stay in a capturing state.
    plugin.answers[u"stopCapture"_s] = MethodResult::success(false);
    const auto stopped = drive(m_client.stopCapture());
    ASSERT_TRUE(stopped);
    EXPECT_FALSE(stopped->isSuccess());
    EXPECT_EQ(stopped->error().exception.message, u"stopCapture returned false"_s);
    EXPECT_FALSE(m_client.isCapturing());
    EXPECT_FALSE(m_client.hasPcmStream());
    EXPECT_EQ(m_client.backend(), NolkSystemAudioBackend::none);
}

TEST_F(NolkSystemAudioCaptureTest, AvailableBackendsKeepKnownNamesAndLogAnUnknownOneOnce)
{
    // A name of its own at every run of the case: the log says each name once per process.
    static int run = 0;
    const QString unknown = u"mysteryBackend"_s + QString::number(++run);
    test::FakeSystemAudioPlugin plugin;
    plugin.answers[u"getAvailableBackends"_s] = MethodResult::success(
        QVariantList {u"screenCaptureKit"_s, u"coreAudioTap"_s, u"pulseMonitor"_s, unknown, u"none"_s});
    // The second round shows that the list of unknown names is replaced at each fetch, not added
    // to, while the log line is not repeated. The name none is dropped without being reported as
    // unknown.
    for (int round = 0; round < 2; ++round) {
        const auto backends = drive(m_client.fetchAvailableBackends());
        ASSERT_TRUE(backends && backends->isSuccess());
        EXPECT_EQ(backends->value(),
                  (QList<NolkSystemAudioBackend> {NolkSystemAudioBackend::screenCaptureKit,
                                                  NolkSystemAudioBackend::coreAudioTap,
                                                  NolkSystemAudioBackend::pulseMonitor}));
        EXPECT_EQ(m_client.lastUnknownBackends(), QStringList {unknown});
    }
    EXPECT_EQ(m_log.lines().filter(unknown).size(), 1);

    // A null answer means no backends, and is not an error.
    plugin.answers[u"getAvailableBackends"_s] = MethodResult::success(QVariant());
    const auto none = drive(m_client.fetchAvailableBackends());
    ASSERT_TRUE(none && none->isSuccess());
    EXPECT_TRUE(none->value().isEmpty());
}

TEST(NolkSystemAudioTypesTest, BackendNamesAndConfig)
{
    struct Case {
        QString text;
        NolkSystemAudioBackend backend;
    };
    const std::vector<Case> cases {
        {u"coreAudioTap"_s, NolkSystemAudioBackend::coreAudioTap},
        {u"screenCaptureKit"_s, NolkSystemAudioBackend::screenCaptureKit},
        {u"wasapiLoopback"_s, NolkSystemAudioBackend::wasapiLoopback},
        {u"pulseMonitor"_s, NolkSystemAudioBackend::pulseMonitor},
        {u"PulseMonitor"_s, NolkSystemAudioBackend::none},
        {u""_s, NolkSystemAudioBackend::none},
        {u"none"_s, NolkSystemAudioBackend::none},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(nolkSystemAudioBackendFrom(c.text), c.backend) << c.text.toStdString();
        // Several texts map to none, among them the empty one and a name in the wrong case, so
        // only real backends can be turned back into their text.
        if (c.backend != NolkSystemAudioBackend::none) {
            EXPECT_EQ(nolkSystemAudioBackendName(c.backend), c.text);
        }
    }
    EXPECT_EQ(NolkSystemAudioConfig {}.toMap(),
              (QVariantMap {
                  {u"sampleRate"_s, qint64(16000)}, {u"channels"_s, qint64(1)}, {u"preferredBackend"_s, u"auto"_s}}));
}

TEST(NolkSystemAudioTypesTest, PermissionOutcomeFromTheAnswer)
{
    struct Case {
        QVariant answer;
        bool granted;
        bool prompt;
    };
    // Only real booleans count. QVariant::toBool would accept both the text "true" and the integer
    // 1, so using it here would grant a permission the platform did not clearly report. A bare
    // boolean says nothing of a prompt, which stays false.
    const std::vector<Case> cases {
        {true, true, false},
        {false, false, false},
        {QVariantMap {{u"granted"_s, true}, {u"invokedSystemPrompt"_s, true}}, true, true},
        {QVariantMap {{u"granted"_s, u"true"_s}, {u"invokedSystemPrompt"_s, qint64(1)}}, false, false},
        {u"granted"_s, false, false},
        {QVariant(), false, false},
    };
    for (const Case &c : cases) {
        const NolkSystemAudioPermissionOutcome outcome = NolkSystemAudioPermissionOutcome::fromPlatform(c.answer);
        EXPECT_EQ(outcome.granted, c.granted);
        EXPECT_EQ(outcome.invokedSystemPrompt, c.prompt);
    }
}

TEST(NolkSystemAudioTypesTest, ExceptionTexts)
{
    struct Case {
        QString code;
        QString message;
        QString diagnostic;
    };
    // Codes with a fixed text ignore the message, as the "x" in the first case shows.
    // CAPTURE_ERROR and unknown codes prefer the message; without one, the first has a general
    // text and the others show their code.
    const std::vector<Case> cases {
        {u"UNSUPPORTED_OS"_s, u"x"_s, u"System audio requires macOS 13.0+"_s},
        {u"UNSUPPORTED_BACKEND"_s, {}, u"Selected system audio backend is unsupported"_s},
        {u"NO_SCREEN_PERMISSION"_s, {}, u"Screen / system audio recording permission not granted"_s},
        {u"NO_AUDIO_CAPTURE_PERMISSION"_s, {}, u"System audio recording permission not granted"_s},
        {u"ALREADY_CAPTURING"_s, {}, u"System audio capture already in progress"_s},
        {u"NOT_CAPTURING"_s, {}, u"System audio capture is not running"_s},
        {u"CAPTURE_ERROR"_s, u"monitor gone"_s, u"monitor gone"_s},
        {u"CAPTURE_ERROR"_s, {}, u"System audio capture failed"_s},
        {u"ODD"_s, u"odd thing"_s, u"odd thing"_s},
        {u"ODD"_s, {}, u"System audio capture error (ODD)"_s},
    };
    for (const Case &c : cases) {
        const NolkSystemAudioException exception {c.code, c.message, {}};
        EXPECT_EQ(exception.diagnosticMessage(), c.diagnostic) << c.code.toStdString();
    }
    EXPECT_EQ((NolkSystemAudioException {u"ODD"_s, {}, {}}.toString()),
              u"NolkSystemAudioException(ODD): System audio capture error (ODD)"_s);
    // Here the default is filled in during conversion, so the stored message is not empty, unlike
    // in the cases above that are built directly.
    EXPECT_EQ(NolkSystemAudioException::fromPlatform(MethodError {u"X"_s, {}, qint64(3)}).message,
              u"system audio capture failed"_s);
}

} // namespace
} // namespace nolk
