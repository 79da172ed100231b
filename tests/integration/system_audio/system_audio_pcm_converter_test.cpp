/*
 * Checks the parts of system audio capture that can be judged without a running sound server: PCM
 * conversion, the reading of start arguments, the classing of failures, the answers about access
 * and the choice of a settings program. The cases sit mostly in tables, and SCOPED_TRACE names the
 * row that failed. Sample vectors become raw bytes, go through the converter and are turned back
 * for comparison, with an absent result kept apart from an empty one.
 */
#include "nolk_system_audio/pcm_converter.h"
#include "nolk_system_audio/system_audio_access_policy.h"
#include "nolk_system_audio/system_audio_capture_config.h"
#include "nolk_system_audio/system_audio_capture_error.h"
#include "nolk_system_audio/system_audio_settings_launcher.h"

#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <gtest/gtest.h>

#include <pulse/def.h>

#include <cstring>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// The bytes are copied out of the vector, so the result stays valid after a temporary argument is
// gone.
QByteArray floats(const std::vector<float> &values)
{
    return QByteArray(reinterpret_cast<const char *>(values.data()), qsizetype(values.size() * sizeof(float)));
}

QByteArray int16s(const std::vector<qint16> &values)
{
    return QByteArray(reinterpret_cast<const char *>(values.data()), qsizetype(values.size() * sizeof(qint16)));
}

// Reads converter output back as 16-bit samples in the machine's own byte order. An absent result
// stays absent, so a row can demand that there is no output at all.
std::optional<std::vector<qint16>> samples(const std::optional<QByteArray> &bytes)
{
    if (!bytes)
        return std::nullopt;
    std::vector<qint16> out(size_t(bytes->size()) / 2);
    std::memcpy(out.data(), bytes->constData(), out.size() * 2);
    return out;
}

struct FloatCase {
    const char *name;
    std::vector<float> input;
    // Passed on as given, not taken from the input's size, so that the two can disagree: the
    // short-buffer row claims 2 frames of 2 channels, which is 4 floats, and supplies 3.
    qint64 frames;
    qint64 channels;
    double sourceRate;
    qint64 targetRate;
    std::optional<std::vector<qint16>> expected;
};

TEST(PcmConverterTest, FloatInputIsAveragedResampledAndClamped)
{
    // Scaling is by 32767 with the fraction cut: 0.5 gives 16383.5 and so 16383. The stereo frame
    // 0.5 and -0.25 averages to 0.125, which is 4095.875 and so 4095. From 8 kHz to 16 kHz the
    // read position moves by 0.5, so 0.25 and 0.75 yield 0.25, 0.5, 0.75 and, past the end, 0.75
    // again. From 24 kHz to 16 kHz it moves by 1.5: the second output lies halfway between 0.3 and
    // 0.6, and 0.45 gives 14745.
    const FloatCase cases[] = {
        {"full scale clamps, 0.5 truncates",
         {1.0f, 2.0f, -1.0f, -3.0f, 0.5f, -0.5f},
         6,
         1,
         16000,
         16000,
         std::vector<qint16> {32767, 32767, -32767, -32767, 16383, -16383}},
        {"not a number is full scale",
         {std::numeric_limits<float>::quiet_NaN()},
         1,
         1,
         16000,
         16000,
         std::vector<qint16> {32767}},
        {"two channels are averaged",
         {0.5f, -0.25f, 1.5f, 1.5f},
         2,
         2,
         16000,
         16000,
         std::vector<qint16> {4095, 32767}},
        {"three channels are averaged", {0.3f, 0.3f, 0.3f}, 1, 3, 16000, 16000, std::vector<qint16> {9830}},
        {"upsampling holds the last sample",
         {0.25f, 0.75f},
         2,
         1,
         8000,
         16000,
         std::vector<qint16> {8191, 16383, 24575, 24575}},
        {"24 kHz to 16 kHz interpolates", {0.0f, 0.3f, 0.6f, 0.9f}, 4, 1, 24000, 16000, std::vector<qint16> {0, 14745}},
        {"under a hertz apart is not resampled",
         {0.1f, 0.2f, 0.3f},
         3,
         1,
         16000.5,
         16000,
         std::vector<qint16> {3276, 6553, 9830}},
        {"no frames", {}, 0, 1, 16000, 16000, std::nullopt},
        {"no channels", {0.5f}, 1, 0, 16000, 16000, std::nullopt},
        {"buffer shorter than frames x channels", {0.5f, 0.5f, 0.5f}, 2, 2, 16000, 16000, std::nullopt},
    };
    for (const FloatCase &c : cases) {
        SCOPED_TRACE(c.name);
        const PcmConverter converter(c.targetRate);
        EXPECT_EQ(samples(converter.convertFloat32Interleaved(floats(c.input), c.frames, c.channels, c.sourceRate)),
                  c.expected);
    }
}

TEST(PcmConverterTest, FloatBufferOneByteShortGivesNothing)
{
    const PcmConverter converter(16000);
    // One frame of two channels takes 8 bytes; 7 are left here, so the second sample is incomplete
    // and the call has to give nothing, not a shortened result.
    QByteArray bytes = floats({0.5f, 0.5f});
    bytes.chop(1);
    EXPECT_FALSE(converter.convertFloat32Interleaved(bytes, 1, 2, 16000).has_value());
    // Bytes beyond frames x channels are ignored.
    EXPECT_EQ(samples(converter.convertFloat32Interleaved(floats({0.5f, 0.5f, 1.0f}), 1, 2, 16000)),
              (std::vector<qint16> {16383}));
}

struct Int16Case {
    const char *name;
    QByteArray input;
    qint64 channels;
    std::optional<std::vector<qint16>> expected;
};

TEST(PcmConverterTest, Int16InputMovesOneStepTowardZeroAndAverages)
{
    // The expected values fit a division by 32768 and a scaling by 32767 with the fraction cut:
    // 16384 becomes 0.5, then 16383.5 and 16383, while 1 and -1 both end at 0. With two channels,
    // three samples hold one whole frame and the third is dropped; a lone sample holds no frame,
    // and the result is absent.
    const Int16Case cases[] = {
        {"every sample moves toward zero", int16s({32767, 16384, 1, -1, -32768}), 1,
         std::vector<qint16> {32766, 16383, 0, 0, -32767}},
        {"two channels are averaged", int16s({16384, -16384, 32767, 32767}), 2, std::vector<qint16> {0, 32766}},
        {"zero channels count as one", int16s({16384}), 0, std::vector<qint16> {16383}},
        {"one byte is nothing", QByteArray(1, '\x01'), 1, std::nullopt},
        {"an odd trailing byte is ignored", int16s({16384}) + QByteArray(1, '\x7f'), 1, std::vector<qint16> {16383}},
        {"a trailing partial frame is ignored", int16s({16384, 16384, 32767}), 2, std::vector<qint16> {16383}},
        {"more channels than samples", int16s({16384}), 2, std::nullopt},
    };
    const PcmConverter converter(16000);
    for (const Int16Case &c : cases) {
        SCOPED_TRACE(c.name);
        // No frame count is passed here: it follows from the byte count and the channels, unlike
        // in the float call.
        EXPECT_EQ(samples(converter.convertInt16Interleaved(c.input, c.channels, 16000)), c.expected);
    }
}

TEST(PcmConverterTest, ResampledLengthsFollowTheRatio)
{
    // The length is frames x 16000 / source rate, rounded down but at least 1: 1024 frames at 48
    // kHz give 341.3 and so 341, while a single frame still gives 1. A rate of 16001 is a full
    // hertz away and is resampled, 99.99 becoming 99; 16000.5 is nearer than that, so all 100
    // frames stay.
    const struct {
        double sourceRate;
        qint64 frames;
        size_t expected;
    } cases[] = {
        {48000, 480, 160}, {48000, 1024, 341}, {48000, 1, 1},    {48000, 2, 1},       {48000, 3, 1},
        {44100, 441, 160}, {44100, 512, 185},  {16001, 100, 99}, {16000.5, 100, 100},
    };
    const PcmConverter converter(16000);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.sourceRate) + " Hz, " + std::to_string(c.frames) + " frames");
        const std::vector<float> stereo(size_t(c.frames) * 2, 0.25f);
        const auto out = samples(converter.convertFloat32Interleaved(floats(stereo), c.frames, 2, c.sourceRate));
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(out->size(), c.expected);
    }
}

TEST(SystemAudioCaptureConfigTest, ArgumentsOfTheWrongShapeTakeTheirDefaults)
{
    using P = SystemAudioBackendPreference;
    // Numbers are taken and text is not: a rate of 48000 given as text falls back to 16000. Rates
    // that are too low, such as 0 and -5, are raised to 8000, not replaced by the default. Two
    // channels are kept, but six fall back to one and are not cut to two. Backend names have to
    // match in case.
    const struct {
        const char *name;
        QVariant arguments;
        qint64 sampleRate;
        qint64 channels;
        P preference;
    } cases[] = {
        {"no arguments", QVariant(), 16000, 1, P::automatic},
        {"not a map", QVariantList {qint64(1)}, 16000, 1, P::automatic},
        {"empty map", QVariantMap {}, 16000, 1, P::automatic},
        {"rate 0 is raised", QVariantMap {{u"sampleRate"_s, qint64(0)}}, 8000, 1, P::automatic},
        {"rate -5 is raised", QVariantMap {{u"sampleRate"_s, qint64(-5)}}, 8000, 1, P::automatic},
        {"rate 8001 stays", QVariantMap {{u"sampleRate"_s, qint64(8001)}}, 8001, 1, P::automatic},
        {"rate 48000 stays", QVariantMap {{u"sampleRate"_s, qint64(48000)}}, 48000, 1, P::automatic},
        {"a fractional rate is cut", QVariantMap {{u"sampleRate"_s, 22050.9}}, 22050, 1, P::automatic},
        {"rate as text", QVariantMap {{u"sampleRate"_s, u"48000"_s}}, 16000, 1, P::automatic},
        {"two channels", QVariantMap {{u"channels"_s, qint64(2)}}, 16000, 2, P::automatic},
        {"six channels", QVariantMap {{u"channels"_s, qint64(6)}}, 16000, 1, P::automatic},
        {"two channels as text", QVariantMap {{u"channels"_s, u"2"_s}}, 16000, 1, P::automatic},
        {"tap", QVariantMap {{u"preferredBackend"_s, u"coreAudioTap"_s}}, 16000, 1, P::coreAudioTap},
        {"kit", QVariantMap {{u"preferredBackend"_s, u"screenCaptureKit"_s}}, 16000, 1, P::screenCaptureKit},
        {"other case", QVariantMap {{u"preferredBackend"_s, u"CoreAudioTap"_s}}, 16000, 1, P::automatic},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const SystemAudioCaptureConfig config = SystemAudioCaptureConfig::from(c.arguments);
        EXPECT_EQ(config.sampleRate, c.sampleRate);
        EXPECT_EQ(config.channels, c.channels);
        EXPECT_EQ(config.preferredBackend, c.preference);
        // The preference has no say in the resolved backend: in each row the flag alone decides
        // between the monitor and none.
        EXPECT_EQ(config.resolvedBackend(true), SystemAudioCaptureBackend::pulseMonitor);
        EXPECT_EQ(config.resolvedBackend(false), SystemAudioCaptureBackend::none);
    }
    EXPECT_EQ(availableSystemAudioBackends(true), QStringList {u"pulseMonitor"_s});
    EXPECT_TRUE(availableSystemAudioBackends(false).isEmpty());
}

TEST(SystemAudioCaptureErrorTest, ServerFailuresAreClassed)
{
    // A server, sink, monitor or library that cannot be had is an unsupported backend, a refusal
    // or a bad cookie is a missing permission, and the rest is a capture error. The last row puts
    // a code of -1 under the server's domain, which has to land in that remainder.
    const struct {
        const char *name;
        PulseCaptureError error;
        QString code;
    } cases[] = {
        {"no server", PulseCaptureError::fromPulse(PA_ERR_CONNECTIONREFUSED), u"UNSUPPORTED_BACKEND"_s},
        {"bad server address", PulseCaptureError::fromPulse(PA_ERR_INVALIDSERVER), u"UNSUPPORTED_BACKEND"_s},
        {"server does not answer", PulseCaptureError::fromPulse(PA_ERR_TIMEOUT), u"UNSUPPORTED_BACKEND"_s},
        {"no default sink", PulseCaptureError::noDefaultSink(), u"UNSUPPORTED_BACKEND"_s},
        {"no monitor", PulseCaptureError::noMonitor(u"speakers"_s), u"UNSUPPORTED_BACKEND"_s},
        {"no client library", PulseCaptureError::noClientLibrary(), u"UNSUPPORTED_BACKEND"_s},
        {"access refused", PulseCaptureError::fromPulse(PA_ERR_ACCESS), u"NO_SCREEN_PERMISSION"_s},
        {"bad cookie", PulseCaptureError::fromPulse(PA_ERR_AUTHKEY), u"NO_SCREEN_PERMISSION"_s},
        {"stream killed", PulseCaptureError::fromPulse(PA_ERR_KILLED), u"CAPTURE_ERROR"_s},
        {"invalid sample spec", PulseCaptureError::fromPulse(PA_ERR_INVALID), u"CAPTURE_ERROR"_s},
        {"our code in the server's domain", {u"PulseAudio"_s, -1, u"odd"_s}, u"CAPTURE_ERROR"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CaptureErrorClass classified = classifyPulseCaptureError(c.error);
        EXPECT_EQ(classified.code, c.code);
        EXPECT_TRUE(classified.message.contains(c.error.description)) << classified.message.toStdString();
        const QVariantMap details = c.error.details();
        // The details carry the raw failure beside the classed code, so that a caller can still
        // tell failures of one class apart.
        EXPECT_EQ(details.value(u"underlying"_s).toString(), c.error.description);
        EXPECT_EQ(details.value(u"domain"_s).toString(), c.error.domain);
        EXPECT_EQ(details.value(u"code"_s).toLongLong(), c.error.code);
    }
    EXPECT_EQ(classifyPulseCaptureError(PulseCaptureError::fromPulse(PA_ERR_KILLED)).message,
              u"System audio stream failed: "_s + PulseCaptureError::fromPulse(PA_ERR_KILLED).description + u" (code="_s
                  + QString::number(PA_ERR_KILLED) + u')');
}

TEST(SystemAudioAccessPolicyTest, PermissionAndDiagnosticsFollowTheProbe)
{
    // Four outcomes of a probe, built by hand. Fields not set here keep their defaults, and only
    // the ready one carries no error, so it alone must show a null probeError below.
    PulseProbeResult ready;
    ready.serverReachable = true;
    ready.defaultSink = u"speakers"_s;
    ready.monitorSource = u"speakers.monitor"_s;
    PulseProbeResult noServer;
    noServer.error = PulseCaptureError::fromPulse(PA_ERR_CONNECTIONREFUSED);
    PulseProbeResult refused;
    refused.accessRefused = true;
    refused.error = PulseCaptureError::fromPulse(PA_ERR_ACCESS);
    PulseProbeResult noMonitor;
    noMonitor.serverReachable = true;
    noMonitor.defaultSink = u"speakers"_s;
    noMonitor.error = PulseCaptureError::noMonitor(u"speakers"_s);
    const struct {
        const char *name;
        PulseProbeResult probe;
        bool granted;
        // Follows whether the server was reached, not whether capture can work: without a monitor
        // it is true while granted is false.
        bool preflight;
        bool denied;
        // True for a refusing server as well, since the backend is there but closed to this
        // client; a server without a monitor does not count.
        bool present;
    } cases[] = {
        {"ready", ready, true, true, false, true},
        {"no server", noServer, false, false, false, false},
        {"refused", refused, false, false, true, true},
        {"no monitor", noMonitor, false, true, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SystemAudioAccessPolicy::permissionResult(c.probe),
                  (QVariantMap {{u"granted"_s, c.granted}, {u"invokedSystemPrompt"_s, false}}));
        const QVariantMap payload = SystemAudioAccessPolicy::diagnosticsPayload(c.probe);
        // QMap hands out its keys in ascending order, so the expected list has to be sorted; a key
        // added to or taken from the payload fails here.
        EXPECT_EQ(payload.keys(),
                  (QStringList {u"appPath"_s, u"bundleIdentifier"_s, u"cgPreflight"_s, u"genuinelyDenied"_s,
                                u"likelyStaleTccEntry"_s, u"probeError"_s, u"shareableProbeSucceeded"_s}));
        EXPECT_EQ(payload.value(u"cgPreflight"_s), QVariant(c.preflight));
        EXPECT_EQ(payload.value(u"shareableProbeSucceeded"_s), QVariant(c.granted));
        EXPECT_EQ(payload.value(u"likelyStaleTccEntry"_s), QVariant(false));
        EXPECT_EQ(payload.value(u"genuinelyDenied"_s), QVariant(c.denied));
        EXPECT_EQ(payload.value(u"probeError"_s).isNull(), !c.probe.error.has_value());
        EXPECT_EQ(c.probe.backendPresent(), c.present);
    }
}

TEST(SystemAudioSettingsLauncherTest, PavucontrolComesBeforeTheDesktopsPanel)
{
    using Commands = QList<SoundSettingsCommand>;
    const SoundSettingsCommand pavucontrol {u"pavucontrol"_s, {}};
    // The desktop may be a colon-separated list, as in ubuntu:GNOME, where one entry is enough to
    // choose the panel. KDE yields two candidates after pavucontrol, and a desktop without a known
    // panel, such as Hyprland, yields none.
    const struct {
        const char *desktop;
        Commands expected;
    } cases[] = {
        {"", {pavucontrol}},
        {"ubuntu:GNOME", {pavucontrol, {u"gnome-control-center"_s, {u"sound"_s}}}},
        {"KDE",
         {pavucontrol, {u"systemsettings"_s, {u"kcm_pulseaudio"_s}}, {u"systemsettings5"_s, {u"kcm_pulseaudio"_s}}}},
        {"X-Cinnamon", {pavucontrol, {u"cinnamon-settings"_s, {u"sound"_s}}}},
        {"MATE", {pavucontrol, {u"mate-volume-control"_s, {}}}},
        {"Hyprland", {pavucontrol}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.desktop);
        // The list comparison is ordered, so this also holds pavucontrol in first place.
        EXPECT_EQ(soundSettingsCommands(QString::fromUtf8(c.desktop)), c.expected);
    }
}

} // namespace
} // namespace nolk
