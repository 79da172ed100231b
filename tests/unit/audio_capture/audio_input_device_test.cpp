/*
 * Covers choosing a microphone, starting it with a probe, listening for a late one, watching the
 * device list and asking the host for its default device. The recorder and the clock are fakes: a
 * shared script decides which devices exist, when they fail and what audio they deliver, and fake
 * time is advanced by hand. That makes the time limits checkable to within a few steps.
 * Device-start tests stop the recorder and let time run on between stages, so that one stream does
 * not leak into the next.
 */
#include "app/services/audio/capture/audio_input_device_monitor.h"
#include "app/services/audio/capture/audio_input_device_selection.h"
#include "app/services/audio/capture/desktop_audio_input_bridge.h"
#include "app/services/audio/capture/desktop_mic_capture.h"
#include "runtime/async/sleep.h"
#include "runtime/channels/binary_messenger.h"
#include "runtime/channels/method_channel.h"
#include "runtime/clock/clock.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_audio_recorder.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_host_channel.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

using test::FakeAudioRecorderScript;
using test::ScopedFakeClock;

// The labels matter as much as the ids: (HFP) marks the headset as hands-free, which ranks it
// last, and iPhone makes the phone a pinned device.
const InputDevice kBuiltIn {u"alsa_input.pci-0000_00_1f.3.analog-stereo"_s, u"Built-in Audio Analog Stereo"_s};
const InputDevice kUsb {u"alsa_input.usb-C-Media_USB_Audio-00.mono"_s, u"USB Audio Mono"_s};
const InputDevice kHeadset {u"bluez_input.AA_BB.handsfree"_s, u"WH-1000 (HFP)"_s};
const InputDevice kPhone {u"phone-1"_s, u"Lena's iPhone Microphone"_s};

// An empty candidate stands for the system default and is spelled out, so its place in the order
// can be compared.
QStringList idsOf(const QList<std::optional<InputDevice>> &candidates)
{
    QStringList ids;
    for (const std::optional<InputDevice> &candidate : candidates)
        ids.append(candidate ? candidate->id : u"<default>"_s);
    return ids;
}

TEST(AudioInputDeviceSelectionTest, PicksByTrimmedIdExactly)
{
    const QList<InputDevice> devices {kBuiltIn, kUsb};
    EXPECT_EQ(pickInputDevice({}, kUsb.id), std::nullopt);
    EXPECT_EQ(pickInputDevice(devices, std::nullopt), std::nullopt);
    EXPECT_EQ(pickInputDevice(devices, u"   "_s), std::nullopt);
    // The stored id is trimmed before comparing, but letter case counts, as the next check shows.
    EXPECT_EQ(pickInputDevice(devices, u"  "_s + kUsb.id + u" "_s), kUsb);
    EXPECT_EQ(pickInputDevice(devices, kUsb.id.toUpper()), std::nullopt);
}

TEST(AudioInputDeviceSelectionTest, DropsOnlyDevicesBeginningWithTheSystemAggregate)
{
    // The prefix is looked for in both label and id, after leading blanks. The third device has
    // the same word further inside its label and must stay.
    const InputDevice byLabel {u"x1"_s, u"  CADefaultDeviceAggregate-1234"_s};
    const InputDevice byId {u" CADefaultDeviceAggregate-9"_s, u"Aggregate"_s};
    const InputDevice later {u"x2"_s, u"My CADefaultDeviceAggregate copy"_s};
    EXPECT_EQ(filterUserSelectableInputDevices({kBuiltIn, byLabel, byId, later, kUsb}),
              (QList<InputDevice> {kBuiltIn, later, kUsb}));
}

TEST(AudioInputDeviceSelectionTest, DisplaysCurrentThenPreferredThenFirst)
{
    const QList<InputDevice> devices {kBuiltIn, kUsb};
    EXPECT_EQ(resolveDisplayInputDevice({}, kUsb, kUsb.id), std::nullopt);
    // The current device is matched by trimmed id alone; the empty label does not matter, and the
    // entry from the list is what comes back.
    EXPECT_EQ(resolveDisplayInputDevice(devices, InputDevice {u" "_s + kUsb.id, u""_s}, kBuiltIn.id), kUsb);
    // A current device that is no longer listed gives way to the preferred id, and if that is gone
    // too the first device is shown.
    EXPECT_EQ(resolveDisplayInputDevice(devices, InputDevice {u"gone"_s, u"Gone"_s}, kUsb.id), kUsb);
    EXPECT_EQ(resolveDisplayInputDevice(devices, std::nullopt, u"gone"_s), kBuiltIn);
}

struct CandidateCase {
    std::string name;
    QList<InputDevice> devices;
    bool deviceOnly;
    std::optional<InputDevice> device;
    QStringList expected;
};

TEST(DesktopMicCaptureTest, CandidatesInOrder)
{
    // Same label as the USB device apart from blanks and letter case, but another id, as after
    // plugging it in again.
    const InputDevice renamed {u"alsa_input.usb-C-Media_USB_Audio-01.mono"_s, u" usb audio mono "_s};
    // The headset is listed first yet tried last, because hands-free inputs rank behind the
    // others. With device only, a device with the same label under a new id goes before the stored
    // id. A pinned device skips that search, so phone-2 is not tried although its label matches.
    // Device only without a device falls back to the ordinary order.
    const std::vector<CandidateCase> cases {
        {"preferred, then default, then ranked others",
         {kHeadset, kBuiltIn, kUsb},
         false,
         kUsb,
         {kUsb.id, u"<default>"_s, kBuiltIn.id, kHeadset.id}},
        {"no preferred device", {kHeadset, kBuiltIn}, false, std::nullopt, {u"<default>"_s, kBuiltIn.id, kHeadset.id}},
        {"device only: just the device", {kBuiltIn, kUsb}, true, kUsb, {kUsb.id}},
        {"device only: the same name under a new id first", {kBuiltIn, renamed}, true, kUsb, {renamed.id, kUsb.id}},
        {"device only and pinned: only the stored id",
         {kBuiltIn, InputDevice {u"phone-2"_s, kPhone.label}},
         true,
         kPhone,
         {kPhone.id}},
        {"device only without a device is not device only",
         {kBuiltIn},
         true,
         std::nullopt,
         {u"<default>"_s, kBuiltIn.id}},
    };
    for (const CandidateCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Pinning is asked about only for device-only starts, and the result is handed to the
        // candidate builder as its own argument.
        const bool hardPinned = c.deviceOnly && isHardPinnedInputDevice(c.device);
        EXPECT_EQ(idsOf(buildMicStartCandidates(c.devices, c.deviceOnly, hardPinned, c.device)), c.expected);
    }
}

TEST(DesktopMicCaptureTest, TellsHandsFreeAndPinnedDevicesByLabel)
{
    for (const QString &label :
         {u"Headset Hands-Free"_s, u"AirPods hands free"_s, u"x (HFP)"_s, u"Buds hfp"_s, u"AG Audio"_s})
        EXPECT_TRUE(isBluetoothHandsFreeInput(InputDevice {u"id"_s, label})) << label.toStdString();
    // The letters hfp must stand as a word of their own; as the start of a longer word they do not
    // count.
    EXPECT_FALSE(isBluetoothHandsFreeInput(InputDevice {u"id"_s, u"hfpro mic"_s}));
    for (const QString &label : {u"IPHONE mic"_s, u"iPad"_s, u"连续互通麦克风"_s, u"Continuity Camera"_s})
        EXPECT_TRUE(isHardPinnedInputDevice(InputDevice {u"id"_s, label})) << label.toStdString();
    EXPECT_FALSE(isHardPinnedInputDevice(std::nullopt));
    // A blank label identifies nothing, so it finds no device instead of a chance match.
    EXPECT_EQ(resolveInputDeviceByLabel({kBuiltIn}, InputDevice {u"x"_s, u"  "_s}), std::nullopt);
}

// Runs the task on the fake clock in small steps; the fake time it took comes back too.
template<typename T>
std::optional<T> driveOnClock(ScopedFakeClock &clock, QCoro::Task<T> task, std::chrono::milliseconds &took,
                              std::chrono::milliseconds bound = 60s)
{
    // The result sits in shared storage that stays empty until the task finishes. If the bound
    // passes first, an empty optional is returned and the caller has to check it. The measured
    // time is a multiple of 5 ms, so upper limits in the tests leave some slack.
    const auto result = test::startTask(std::move(task));
    const std::chrono::milliseconds started = clock->monotonic();
    while (!result->has_value() && clock->monotonic() - started < bound)
        clock->advance(5ms);
    took = clock->monotonic() - started;
    return std::move(*result);
}

// The clock is declared first, so it is in place before the recorder is made and is destroyed
// after it.
class DesktopMicStartTest : public ::testing::Test {
protected:
    ScopedFakeClock m_clock;
    std::shared_ptr<FakeAudioRecorderScript> m_script = std::make_shared<FakeAudioRecorderScript>();
    std::shared_ptr<AudioRecorder> m_recorder = test::makeFakeAudioRecorder(m_script);
    // Bytes passed on to the caller's chunk handler, counted in total across starts within one
    // test.
    qsizetype m_forwarded = 0;

    MicStreamStartResult start(std::optional<InputDevice> device, bool deviceOnly, std::chrono::milliseconds &took)
    {
        auto task = tryStartMicrophoneStream(
            std::move(device), deviceOnly, [this](const QByteArray &chunk) { m_forwarded += chunk.size(); }, {},
            m_recorder);
        std::optional<MicStreamStartResult> result = driveOnClock(m_clock, std::move(task), took);
        EXPECT_TRUE(result.has_value());
        // A start that did not finish in time is recorded as a failure and becomes a result
        // without a subscription, so the test can go on.
        return result.value_or(MicStreamStartResult {});
    }

    void TearDown() override
    {
        // The stop task is held while fake time passes, giving pending timers the chance to run
        // before the fixture's members go away.
        auto stopping = m_recorder->stop();
        m_clock->advance(20s);
    }
};

TEST_F(DesktopMicStartTest, AcceptsAHealthyMicrophoneAfterHalfTheProbeAndForwardsFromTheFirstChunk)
{
    m_script->devices = {kBuiltIn};
    std::chrono::milliseconds took {};
    const MicStreamStartResult result = start(std::nullopt, false, took);
    ASSERT_TRUE(result.subscription);
    EXPECT_EQ(result.device, std::nullopt);
    EXPECT_EQ(result.fallback, MicStartFallback::none);
    EXPECT_GT(result.probePeak, 0);
    // Audio comes in 20 ms chunks of 640 bytes. Half the 350 ms probe is 175 ms, so the ninth
    // chunk, at about 180 ms, settles it.
    EXPECT_GE(took, 175ms);
    EXPECT_LE(took, 220ms);
    // The chunks used for the probe are forwarded too; the start of a recording is not lost to it.
    EXPECT_EQ(m_forwarded, m_script->chunksSent * 640);
    EXPECT_EQ(m_script->starts.value(0).bitRate, 128000);
    const qsizetype before = m_forwarded;
    m_clock->advance(100ms);
    // 100 ms hold five more chunks of 20 ms.
    EXPECT_EQ(m_forwarded, before + 5 * 640);
}

// The probe's span is the length of the audio delivered, whatever the time
// between chunks: a source that hands over 125 ms blocks (as PulseAudio does)
// is taken at its second block, one that delivers less audio than time passes
// or stops delivering is refused. A source may start late (a null sink's
// monitor remapped as a microphone, a headset switching its profile) or hand
// over blocks longer than the probe: it is waited for up to 3 s, and a block
// until the next is due; one silent past that, or whose next block never
// comes, is refused.
TEST_F(DesktopMicStartTest, TheProbeCountsTheAudioDeliveredAndWaitsForALateFirstAudio)
{
    // The byte count fixes the audio length at 32 bytes per millisecond, independently of the
    // interval between chunks; the two differ where a source falls behind.
    struct Cadence {
        const char *name;
        std::chrono::milliseconds interval;
        qsizetype bytes;
        qint64 chunksBeforeStall; // negative: never stalls
        bool accepted;
        std::chrono::milliseconds minimum;
        std::chrono::milliseconds maximum;
        std::chrono::milliseconds silentFor {0}; // from the stream's start
    };
    // With 125 ms blocks the first is short of 175 ms and the second makes 250 ms, so the start
    // succeeds at 250 ms. With 20 ms of audio every 100 ms, only 60 ms have arrived when the probe
    // ends at 350 ms. A single 2 s block is longer than the probe but not enough by itself: the
    // second is due at 4 s, and without it the refusal comes at about 4.5 s.
    const Cadence cadences[] = {
        {"blocks of 125 ms", 125ms, 4000, -1, true, 250ms, 260ms},
        {"pieces of 10 ms", 10ms, 320, -1, true, 180ms, 190ms},
        {"20 ms of audio every 100 ms", 100ms, 640, -1, false, 350ms, 360ms},
        {"one block of 125 ms, then nothing", 125ms, 4000, 1, false, 350ms, 360ms},
        {"first audio after 2 s", 20ms, 640, -1, true, 2160ms, 2200ms, 2s},
        {"first audio after 2.9 s", 20ms, 640, -1, true, 3060ms, 3100ms, 2900ms},
        {"blocks of 2 s every 2 s", 2s, 64000, -1, true, 4000ms, 4030ms},
        {"silent for good", 20ms, 640, -1, false, 3000ms, 3030ms, 1h},
        {"one block of 2 s, then nothing", 2s, 64000, 1, false, 4500ms, 4530ms},
    };
    m_script->devices = {kBuiltIn};
    for (const Cadence &c : cadences) {
        SCOPED_TRACE(c.name);
        m_script->chunkInterval = c.interval;
        m_script->chunkBytes = c.bytes;
        // The script's chunk counter runs on through the whole table, so the source subtracts its
        // value at the start of the case. The time origin is taken afresh for the same reason.
        const qint64 firstChunk = m_script->chunksSent;
        const std::chrono::milliseconds from = m_clock->monotonic();
        // The case is captured by value, since the script keeps this source after the loop has
        // moved on.
        m_script->source = [firstChunk, from, c](qint64 index, qsizetype bytes) {
            if (Clock::current().monotonic() - from < c.silentFor
                || (c.chunksBeforeStall >= 0 && index - firstChunk >= c.chunksBeforeStall))
                return QByteArray();
            // The tone's position follows from the chunk's index, so the wave continues without a
            // jump from one chunk to the next.
            return test::fakeAudioTone((index - firstChunk) * (bytes / 2), bytes, 440.0, 8192);
        };
        m_recorder = test::makeFakeAudioRecorder(m_script);
        test::ScopedLogCapture logs;
        std::chrono::milliseconds took {};
        // Device only with a listed device leaves a single candidate, so a refusal is not hidden
        // by another device succeeding.
        const MicStreamStartResult result = start(kBuiltIn, true, took);
        EXPECT_EQ(bool(result.subscription), c.accepted);
        EXPECT_GE(took, c.minimum);
        EXPECT_LE(took, c.maximum);
        EXPECT_EQ(m_script->starts.size(), 1) << "one candidate";
        // Among the refused cases only the one that is silent for good never delivers, and the log
        // must say so.
        if (!c.accepted && c.silentFor > 0ms) {
            EXPECT_TRUE(logs.contains(LogLevel::Warning, u"DesktopMicCapture", u"(peak 0, data=no)"));
        }
        auto stopping = m_recorder->stop();
        m_clock->advance(1s);
        // Cleared after the stop, so that the count of one start holds for the next case.
        m_script->starts.clear();
    }
}

// Listening keeps one stream open and takes it once it delivers, however
// late; it lets go when no longer wanted or when the stream ends.
TEST_F(DesktopMicStartTest, ListeningTakesAMicrophoneThatStartsDeliveringLateAndLetsGoWhenNoLongerWanted)
{
    m_script->devices = {kBuiltIn};
    const std::chrono::milliseconds from = m_clock->monotonic();
    // Nothing for the first 20 s, far beyond the 3 s that an ordinary start would wait.
    m_script->source = [from](qint64 index, qsizetype bytes) {
        if (Clock::current().monotonic() - from < 20s)
            return QByteArray();
        return test::fakeAudioTone(index * (bytes / 2), bytes, 440.0, 8192);
    };
    bool wanted = true;
    std::chrono::milliseconds took {};
    const std::optional<MicStreamStartResult> taken
        = driveOnClock(m_clock,
                       listenForMicrophone(
                           kBuiltIn, [this](const QByteArray &chunk) { m_forwarded += chunk.size(); }, {}, m_recorder,
                           [&wanted] { return wanted; }),
                       took);
    ASSERT_TRUE(taken.has_value());
    ASSERT_TRUE(taken->subscription);
    EXPECT_EQ(taken->device, kBuiltIn);
    EXPECT_GT(taken->probePeak, 0);
    EXPECT_GE(took, 20s);
    // 20 s of silence plus about 180 ms for the probe, with a little room for the steps.
    EXPECT_LE(took, 20s + 250ms);
    EXPECT_EQ(m_script->starts.size(), 1) << "the one stream, open all along";
    const qsizetype before = m_forwarded;
    m_clock->advance(100ms);
    EXPECT_EQ(m_forwarded, before + 5 * 640) << "forwarding goes on";
    // The first stream is ended before the next stage, which counts open streams and expects
    // exactly one.
    taken->subscription->cancel();
    auto stopping = m_recorder->stop();
    m_clock->advance(1s);

    // Never delivering: it listens until it is no longer wanted, then stops the stream.
    m_script->source = [](qint64, qsizetype) { return QByteArray(); };
    // Started without driving the clock to the end, because the test looks at the task halfway.
    // The flag is captured by reference, so changing it below reaches the running task.
    const auto listening
        = test::startTask(listenForMicrophone(kBuiltIn, {}, {}, m_recorder, [&wanted] { return wanted; }));
    m_clock->advance(30s);
    EXPECT_FALSE(listening->has_value());
    EXPECT_EQ(m_script->streaming, 1);
    wanted = false;
    // The flag is not noticed at once, so time is allowed for the listener to look at it again.
    m_clock->advance(3s);
    ASSERT_TRUE(listening->has_value());
    EXPECT_FALSE((*listening)->subscription);
    EXPECT_EQ(m_script->streaming, 0);

    // A stream that ends is not listened to any longer.
    m_script->chunksBeforeEnd = {{kBuiltIn.id, 3}};
    // The flag is true again, so only the stream's end can finish this task. Three chunks take 60
    // ms, within the 100 ms allowed.
    wanted = true;
    const auto ending
        = test::startTask(listenForMicrophone(kBuiltIn, {}, {}, m_recorder, [&wanted] { return wanted; }));
    m_clock->advance(100ms);
    ASSERT_TRUE(ending->has_value());
    EXPECT_FALSE((*ending)->subscription);
}

TEST_F(DesktopMicStartTest, AStreamThatEndsIsRefusedAndTheNextCandidateTriedAfterAPause)
{
    m_script->devices = {kBuiltIn};
    // The USB device is missing from the device list but is still tried first, and its stream ends
    // after one chunk.
    m_script->chunksBeforeEnd = {{kUsb.id, 1}};
    std::chrono::milliseconds took {};
    const MicStreamStartResult result = start(kUsb, false, took);
    ASSERT_TRUE(result.subscription);
    EXPECT_EQ(result.device, std::nullopt); // the system default, second in line
    ASSERT_EQ(m_script->starts.size(), 2);
    EXPECT_EQ(m_script->starts[0].device, kUsb);
    // 20 ms until the stream ends, a pause of 500 ms, then 175 ms to probe the second candidate.
    EXPECT_GE(took, 20ms + 500ms + 175ms);
}

TEST_F(DesktopMicStartTest, ANotReadyErrorPausesBeforeTheNextCandidateOthersDoNot)
{
    struct ErrorCase {
        QString error;
        std::chrono::milliseconds minimum;
        std::chrono::milliseconds maximum;
    };
    // The first two texts count as not ready, whatever their letter case, and cost 500 ms on top
    // of the 175 ms probe: 675 ms. The third goes straight on to the next candidate.
    for (const ErrorCase &c : {ErrorCase {u"AudioUnit error -10868"_s, 675ms, 720ms},
                               ErrorCase {u"Device Not Ready"_s, 675ms, 720ms}, ErrorCase {u"busy"_s, 175ms, 220ms}}) {
        SCOPED_TRACE(c.error.toStdString());
        m_script->devices = {kBuiltIn};
        m_script->failingDeviceIds = {kUsb.id};
        m_script->startError = c.error;
        std::chrono::milliseconds took {};
        const MicStreamStartResult result = start(kUsb, false, took);
        EXPECT_TRUE(result.subscription);
        EXPECT_GE(took, c.minimum);
        EXPECT_LE(took, c.maximum);
        auto stopping = m_recorder->stop();
        m_clock->advance(1s);
    }
}

TEST_F(DesktopMicStartTest, DeviceOnlyFindsTheSameDeviceUnderANewId)
{
    // The same label under another id. The result must name the device really opened and report
    // that its id was refreshed.
    const InputDevice renamed {u"alsa_input.usb-C-Media_USB_Audio-01.mono"_s, kUsb.label};
    m_script->devices = {kBuiltIn, renamed};
    std::chrono::milliseconds took {};
    const MicStreamStartResult result = start(kUsb, true, took);
    ASSERT_TRUE(result.subscription);
    EXPECT_EQ(result.device, renamed);
    EXPECT_EQ(result.fallback, MicStartFallback::refreshedUid);
}

TEST_F(DesktopMicStartTest, APinnedPhoneIsProbedUpTo15sAndNeedsSound)
{
    m_script->devices = {kPhone};
    // Chunks arrive on time but hold zeros, so there is plenty of audio and no sound. For a pinned
    // phone the length alone is not enough.
    m_script->source = [](qint64, qsizetype bytes) { return QByteArray(bytes, char(0)); };
    std::chrono::milliseconds took {};
    const MicStreamStartResult result = start(kPhone, true, took);
    EXPECT_FALSE(result.subscription);
    // One start: a pinned device has no second candidate, and the long wait is spent on a single
    // open stream.
    EXPECT_EQ(m_script->starts.size(), 1);
    EXPECT_GE(took, 15s);
    EXPECT_LE(took, 15s + 50ms);
}

TEST(AudioInputDeviceMonitorTest, PublishesOnlyWhenAnIdOrLabelChanged)
{
    ScopedFakeClock clock;
    auto script = test::installFakeAudioRecorders();
    // The aggregate device is there to be filtered out before publishing.
    script->devices = {kBuiltIn, InputDevice {u"CADefaultDeviceAggregate-1"_s, u"agg"_s}};
    AudioInputDeviceMonitor monitor;
    int published = 0;
    QObject::connect(&monitor, &AudioInputDeviceMonitor::devicesChanged, [&] { ++published; });
    monitor.start();
    // Moves no time, but lets the first listing, already due, run.
    clock->advance(0ms);
    EXPECT_EQ(published, 1);
    EXPECT_EQ(monitor.devices(), (QList<InputDevice> {kBuiltIn}));
    // Several polls may pass with the same list, and none of them may publish.
    clock->advance(4s);
    EXPECT_EQ(published, 1);
    // The id stays and only the label differs, which counts as a change.
    script->devices = {InputDevice {kBuiltIn.id, u"Renamed by the sound server"_s}};
    clock->advance(2s);
    EXPECT_EQ(published, 2);
    // A failed listing is not an empty one: nothing is published and the last known devices stay.
    script->listError = u"server gone"_s;
    clock->advance(2s);
    EXPECT_EQ(published, 2);
    EXPECT_EQ(monitor.devices().value(0).label, u"Renamed by the sound server"_s);
    monitor.dispose();
    script->listError.reset();
    // The error is lifted and the list emptied, so a monitor still polling after its disposal
    // would have a change to publish.
    script->devices = {};
    clock->advance(4s);
    EXPECT_EQ(published, 2);
    // Recorders made for listing must be released again; the counts are compared after disposal so
    // that none is still in use.
    EXPECT_EQ(script->created, script->disposes);
}

struct BridgeCase {
    std::string name;
    MethodResult answer;
    std::optional<QString> id;
};

TEST(DesktopAudioInputBridgeTest, GivesTheTrimmedIdOrNone)
{
    // Only a text with something left after trimming is an id. Blanks, another type, an error and
    // a missing handler give the same answer, none, and the caller does not see an error.
    const std::vector<BridgeCase> cases {
        {"an id", MethodResult::success(u"  alsa_input.usb \n"_s), u"alsa_input.usb"_s},
        {"blanks only", MethodResult::success(u"   "_s), std::nullopt},
        {"not a text", MethodResult::success(42), std::nullopt},
        {"no default", MethodResult::error(u"UNAVAILABLE"_s, u"Default capture endpoint unavailable"_s), std::nullopt},
        {"no channel", MethodResult::notImplemented(), std::nullopt},
    };
    for (const BridgeCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The handler refers to the loop's case, which outlives the host because both end with the
        // same pass.
        test::FakeHostChannel host(DesktopAudioInputBridge::kChannelName.toString(),
                                   [&c](const MethodCall &) { return c.answer; });
        // The outer optional tells whether the call finished in time, the inner one whether there
        // is an id.
        const std::optional<std::optional<QString>> id
            = test::waitFor(DesktopAudioInputBridge::getDefaultInputDeviceId());
        ASSERT_TRUE(id.has_value());
        EXPECT_EQ(*id, c.id);
        EXPECT_EQ(host.methods(), QStringList {u"getDefaultInputDeviceId"_s});
    }
}

QCoro::Task<MethodResult> audioInputBridgeSilentHost(MethodCall)
{
    // Answers after 10 s of fake time, well past the 3 s the bridge waits.
    QCoro::Task<> waiting = sleepFor(10s);
    co_await std::move(waiting);
    co_return MethodResult::success(u"late"_s);
}

TEST(DesktopAudioInputBridgeTest, AHostThatDoesNotAnswerGivesNoneAfterThreeSeconds)
{
    ScopedFakeClock clock;
    MethodChannel host(DesktopAudioInputBridge::kChannelName.toString(), BinaryMessenger::platform());
    host.setMethodCallHandler(&audioInputBridgeSilentHost);
    std::chrono::milliseconds took {};
    const std::optional<std::optional<QString>> id
        = driveOnClock(clock, DesktopAudioInputBridge::getDefaultInputDeviceId(), took);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(*id, std::nullopt);
    EXPECT_GE(took, 3s);
    EXPECT_LE(took, 3s + 10ms);
    // The late answer is allowed to arrive before the handler is removed, so it must do no harm
    // after the bridge has given up, and the waiting coroutine can finish.
    clock->advance(10s);
    host.setMethodCallHandler({});
}

} // namespace
} // namespace nolk
