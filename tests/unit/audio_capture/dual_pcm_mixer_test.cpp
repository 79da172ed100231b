/*
 * Exercises the path from two 16-bit PCM streams to one paced output: the sample mix, the byte
 * buffer before each input, the mixer that emits 20 ms frames on the clock, and the canceller that
 * takes loudspeaker echo out of the microphone. The helpers turn sample vectors into bytes and
 * back, so expectations can be written as numbers. Mixer tests fill the rings, move a fake clock
 * and count the frames handed to a callback. Canceller tests build an echo of known delay from
 * seeded noise and compare what is found with what was put in.
 */
#include "app/services/audio/capture/dual_pcm_stream_mixer.h"
#include "app/services/audio/capture/reference_echo_canceller.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

// Writes the low byte first whatever the host's byte order, so a sample of 0x1234 becomes 34 12.
// The buffer can start uninitialized because the loop writes both bytes of each sample.
QByteArray pcmOf(const std::vector<qint16> &samples)
{
    QByteArray bytes(qsizetype(samples.size() * 2), Qt::Uninitialized);
    for (size_t i = 0; i < samples.size(); ++i) {
        bytes[qsizetype(2 * i)] = char(samples[i] & 0xff);
        bytes[qsizetype(2 * i + 1)] = char((samples[i] >> 8) & 0xff);
    }
    return bytes;
}

// Undoes pcmOf. The bytes are widened as unsigned, so that a low byte of 0x80 or more does not
// smear its sign over the high byte, and the cast to qint16 restores the sample's sign: FE FF
// joins to 0xFFFE and comes out as -2. An odd last byte is ignored.
std::vector<qint16> samplesOf(const QByteArray &pcm)
{
    std::vector<qint16> samples(size_t(pcm.size() / 2));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = qint16(quint8(pcm[qsizetype(2 * i)]) | (quint8(pcm[qsizetype(2 * i + 1)]) << 8));
    return samples;
}

std::vector<qint16> slice(const std::vector<qint16> &samples, size_t from, size_t count)
{
    return std::vector<qint16>(samples.begin() + qsizetype(from), samples.begin() + qsizetype(from + count));
}

// The default of 320 samples is one 20 ms frame of 640 bytes, at 16 samples a millisecond.
QByteArray constantPcm(qint16 value, int samples = 320)
{
    return pcmOf(std::vector<qint16>(size_t(samples), value));
}

// White noise at a quarter of full scale, the same for a seed.
std::vector<qint16> noise(size_t count, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> distribution(-8192, 8192);
    std::vector<qint16> samples(count);
    for (qint16 &sample : samples)
        sample = qint16(distribution(generator));
    return samples;
}

TEST(DualPcmMixTest, PlainMixIsSoftLimitedAndNeverClips)
{
    struct Case {
        std::string name;
        QByteArray system;
        QByteArray mic;
        std::vector<qint16> expected;
    };
    // The non-zero results fit s / (1 + |s|) times 32767, rounded, where s is 0.85 of the system
    // sample plus the whole microphone sample, both as fractions of 32768. For 16384 and 0, s is
    // 0.425, and 0.425 / 1.425 gives 9773; for both at full scale, s is 1.85, and 1.85 / 2.85
    // gives 21270. The curve stays below 1, hence no clipping.
    const std::vector<Case> cases {
        {"a constant system sample with a silent microphone", constantPcm(16384, 2), constantPcm(0, 2), {9773, 9773}},
        {"both at full scale", constantPcm(32767, 1), constantPcm(32767, 1), {21270}},
        {"both at the negative limit", constantPcm(-32768, 1), constantPcm(-32768, 1), {-21270}},
        {"silence", constantPcm(0, 3), constantPcm(0, 3), {0, 0, 0}},
        {"the shorter side decides the length", constantPcm(0, 4), constantPcm(0, 2), {0, 0}},
        {"an odd byte is left out", QByteArray(3, '\0'), QByteArray(5, '\0'), {0}},
        {"an empty side gives nothing", QByteArray(), constantPcm(1000, 4), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(samplesOf(mixPcm16(c.system, c.mic)), c.expected);
    }
}

TEST(DualPcmMixTest, PassthroughIsAByteForByteCopy)
{
    const QByteArray frame = pcmOf(noise(320, 1));
    const QByteArray copy = passthroughPcm16(frame);
    EXPECT_EQ(copy, frame);
    // Returning the argument itself would pass the comparison above, since QByteArray shares its
    // data between copies; different pointers show that the bytes were really duplicated.
    EXPECT_NE(copy.constData(), frame.constData());
}

TEST(PcmRingBufferTest, TakesWholeRequestsAndDropsTheOldestAtItsBoundWithOneLogLine)
{
    test::ScopedLogCapture log;
    PcmRingBuffer ring(u"system"_s, 1000);
    ring.push(QByteArray());
    EXPECT_EQ(ring.size(), 0);
    EXPECT_TRUE(ring.take(0).isEmpty());
    ring.push(QByteArray(600, 'a'));
    // A request larger than the content gives nothing and consumes nothing, so a partial frame
    // waits for its remainder: all 600 bytes are still there afterwards.
    EXPECT_TRUE(ring.take(640).isEmpty());
    EXPECT_EQ(ring.size(), 600);

    // A stalled reader: the newest 1000 bytes stay, the oldest go, and the log says so once.
    ring.push(QByteArray(300, 'b'));
    // 600 + 300 + 302 is 1202, so the 202 bytes over the bound of 1000 are cut from the front: 398
    // of the 'a' bytes are left, followed by the later pushes in full.
    ring.push(QByteArray(302, 'c'));
    EXPECT_EQ(ring.size(), 1000);
    EXPECT_EQ(ring.droppedBytes(), 202);
    EXPECT_EQ(ring.take(1000), QByteArray(398, 'a') + QByteArray(300, 'b') + QByteArray(302, 'c'));
    EXPECT_EQ(log.count(LogLevel::Warning, u"DesktopAudioMixer"), 1);

    // Drained below half, a new overflow is told again.
    ring.push(QByteArray(2000, 'd'));
    EXPECT_EQ(ring.size(), 1000);
    EXPECT_EQ(log.count(LogLevel::Warning, u"DesktopAudioMixer"), 2);
}

struct PacingRun {
    std::vector<qint64> perTick; // frames emitted by each 20 ms tick
    QByteArray output;
};

// Runs each mixer on a fake clock and collects its output in m_frames. The callback holds a
// pointer to the fixture, so a mixer must not outlive the test; tests that count frames in a loop
// over cases clear m_frames before making the next mixer.
class DualPcmStreamMixerTest : public ::testing::Test {
protected:
    test::ScopedFakeClock m_clock;
    QList<QByteArray> m_frames;

    std::unique_ptr<DualPcmStreamMixer> makeMixer(bool mic, bool system)
    {
        return std::make_unique<DualPcmStreamMixer>(
            mic, [this](const QByteArray &frame) { m_frames.append(frame); }, system);
    }

    // Advances tick by tick and counts what each tick emitted.
    std::vector<qint64> ticks(DualPcmStreamMixer &mixer, int count)
    {
        std::vector<qint64> perTick;
        for (int i = 0; i < count; ++i) {
            const qint64 before = mixer.emittedFrames();
            m_clock->advance(20ms);
            perTick.push_back(mixer.emittedFrames() - before);
        }
        return perTick;
    }
};

TEST_F(DualPcmStreamMixerTest, OneEnabledInputPassesThroughUnchanged)
{
    for (const bool systemOnly : {true, false}) {
        SCOPED_TRACE(systemOnly ? "system only" : "microphone only");
        m_frames.clear();
        auto mixer = makeMixer(!systemOnly, systemOnly);
        // 3200 samples are 6400 bytes, ten whole frames, so 200 ms use up the input and the joined
        // output can be compared with it byte for byte: a soft-limited or padded frame would show.
        const QByteArray input = pcmOf(noise(3200, 7));
        // Audio of the disabled input is never used.
        (systemOnly ? mixer->micRing() : mixer->systemRing()).push(pcmOf(noise(3200, 8)));
        (systemOnly ? mixer->systemRing() : mixer->micRing()).push(input);
        mixer->start();
        m_clock->advance(200ms);
        ASSERT_EQ(m_frames.size(), 10);
        QByteArray joined;
        for (const QByteArray &frame : std::as_const(m_frames)) {
            EXPECT_EQ(frame.size(), 640);
            joined += frame;
        }
        EXPECT_EQ(joined, input);
        EXPECT_EQ(mixer->echoCanceller(), nullptr);
    }
}

TEST_F(DualPcmStreamMixerTest, BothInputsMixAndAMissingSideIsSilence)
{
    struct Case {
        std::string name;
        QByteArray system;
        QByteArray mic;
        qint16 expected;
    };
    // The two one-sided results differ for the same 16384, because the microphone counts in full
    // (0.5 / 1.5 gives 10922) and the system side at 0.85.
    const std::vector<Case> cases {
        // The canceller has no reference yet, so the microphone's zeros stay zeros.
        {"a silent microphone", constantPcm(16384), constantPcm(0), 9773},
        {"no microphone audio at all", constantPcm(16384), QByteArray(), 9773},
        {"no system audio at all", QByteArray(), constantPcm(16384), 10922},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_frames.clear();
        auto mixer = makeMixer(true, true);
        mixer->systemRing().push(c.system);
        mixer->micRing().push(c.mic);
        mixer->start();
        m_clock->advance(20ms);
        ASSERT_EQ(m_frames.size(), 1);
        EXPECT_EQ(samplesOf(m_frames.front()), std::vector<qint16>(320, c.expected));
        m_clock->advance(100ms);
        EXPECT_EQ(m_frames.size(), 1) << "nothing is emitted while neither input holds a frame";
    }
}

TEST_F(DualPcmStreamMixerTest, PacingFollowsTheClockAndCatchesUpAtMostEightFramesAfterAStall)
{
    auto mixer = makeMixer(false, true);
    mixer->start();
    // One frame per tick while the input keeps up.
    for (int i = 0; i < 5; ++i) {
        mixer->systemRing().push(constantPcm(100));
        m_clock->advance(20ms);
    }
    EXPECT_EQ(mixer->emittedFrames(), 5);

    // A stall of one second, then a burst of 1.2 s of audio at once.
    EXPECT_EQ(ticks(*mixer, 50), std::vector<qint64>(50, 0));
    // Sixty frames against thirty ticks: 8 + 3 frames, then twelve ticks of 2 and sixteen of 1
    // make 51, so the input does not run dry and each count reflects the pacing, not a lack of
    // audio.
    mixer->systemRing().push(constantPcm(100, 320 * 60));
    const std::vector<qint64> perTick = ticks(*mixer, 30);
    // Eight frames of catch-up first; then the frame still owed and one extra;
    // then one extra frame per tick while more than 500 ms wait; then real time.
    EXPECT_EQ(perTick[0], 8);
    EXPECT_EQ(perTick[1], 3);
    // Follows the wait in the ring by hand: 49 frames are left after two ticks, and steps of 2
    // reach 25 after twelve more. 25 * 20 is exactly 500 ms, not more, so the extra frame ends
    // with i at 14.
    qint64 backlog = 60 - 8 - 3;
    size_t i = 2;
    for (; i < perTick.size() && backlog * 20 > 500; ++i) {
        EXPECT_EQ(perTick[i], 2) << "tick " << i;
        backlog -= perTick[i];
    }
    EXPECT_GT(i, 10u);
    for (; i < perTick.size(); ++i)
        EXPECT_EQ(perTick[i], 1) << "tick " << i;
    for (qint64 n : perTick)
        EXPECT_LE(n, 9);
}

TEST_F(DualPcmStreamMixerTest, LogsItsPaceOnceAMinute)
{
    test::ScopedLogCapture log;
    auto mixer = makeMixer(false, true);
    mixer->start();
    mixer->systemRing().push(constantPcm(100, 320 * 5));
    m_clock->advance(59s);
    EXPECT_EQ(log.count(LogLevel::Info, u"DesktopAudioMixer"), 0);
    // 800 samples are two and a half frames. With the five before, 7 * 20 = 140 ms are emitted,
    // and the 160 samples left over are the 10 ms reported as buffered.
    mixer->systemRing().push(constantPcm(100, 800));
    m_clock->advance(1s);
    // Five frames at first, two of the later push (half a frame waits); the step time is real time.
    EXPECT_EQ(log.lines()
                  .filter(u"[DesktopAudioMixer] elapsedMs=60000 emittedMs=140 systemBufferedMs=10 micBufferedMs=0 "
                          "maxStepUs="_s)
                  .size(),
              1)
        << log.lines().join(u'\n').toStdString();
    EXPECT_EQ(log.count(LogLevel::Info, u"DesktopAudioMixer"), 1);
    m_clock->advance(60s);
    EXPECT_EQ(log.count(LogLevel::Info, u"DesktopAudioMixer"), 2);
}

TEST_F(DualPcmStreamMixerTest, StopDropsWhatIsBufferedAndEndsTheTicks)
{
    auto mixer = makeMixer(true, true);
    mixer->systemRing().push(constantPcm(100, 3200));
    mixer->micRing().push(constantPcm(100, 3200));
    mixer->start();
    m_clock->advance(40ms);
    EXPECT_NE(mixer->echoCanceller(), nullptr);
    // On a stopped mixer this pair leaves neither buffered audio nor a canceller, whereas clear()
    // on a running mixer leaves a fresh canceller, as a later test shows.
    mixer->stop();
    mixer->clear();
    m_clock->advance(200ms);
    EXPECT_EQ(m_frames.size(), 2);
    EXPECT_EQ(mixer->systemRing().size(), 0);
    EXPECT_EQ(mixer->echoCanceller(), nullptr);
}

TEST_F(DualPcmStreamMixerTest, TheDelaySearchRunsOnAWorkerAndFindsTheEcho)
{
    auto mixer = makeMixer(true, true);
    const std::vector<qint16> far = noise(320 * 60 + 900, 3);
    std::vector<qint16> near(far.size(), 0);
    // The room gives the loudspeaker back 45 ms later at half strength.
    for (size_t i = 720; i < far.size(); ++i)
        near[i] = qint16(far[i - 720] / 2);
    mixer->start();
    int searches = 0;
    QObject::connect(mixer.get(), &DualPcmStreamMixer::delaySearchFinished, [&searches] { ++searches; });
    // The first search comes with the 51st frame and the next would need the 101st, so 55 frames
    // give exactly one.
    for (int frame = 0; frame < 55; ++frame) {
        mixer->systemRing().push(pcmOf(slice(far, frame * 320, 320)));
        mixer->micRing().push(pcmOf(slice(near, frame * 320, 320)));
        m_clock->advance(20ms);
    }
    ASSERT_TRUE(test::waitUntil([&] { return searches == 1; }, 5s));
    ASSERT_NE(mixer->echoCanceller(), nullptr);
    // 45 ms at 16 samples a millisecond are 720, whereas a canceller starts at 640: the value
    // shows that the worker's answer was applied.
    EXPECT_EQ(mixer->echoCanceller()->delaySamples(), 720);
    EXPECT_FALSE(mixer->delaySearchRunning());
}

TEST_F(DualPcmStreamMixerTest, ADelaySearchOfAnEarlierCancellerIsDropped)
{
    // Both ways leave a running mixer with a new canceller while the search for the old one is
    // still open.
    const struct {
        const char *name;
        std::function<void(DualPcmStreamMixer &)> renew;
    } cases[] = {
        {"stopped and started again",
         [](DualPcmStreamMixer &mixer) {
             mixer.stop();
             mixer.start();
         }},
        {"cleared", [](DualPcmStreamMixer &mixer) { mixer.clear(); }},
    };
    const std::vector<qint16> far = noise(320 * 60 + 900, 3);
    std::vector<qint16> near(far.size(), 0);
    for (size_t i = 720; i < far.size(); ++i)
        near[i] = qint16(far[i - 720] / 2);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto mixer = makeMixer(true, true);
        mixer->start();
        int searches = 0;
        QObject::connect(mixer.get(), &DualPcmStreamMixer::delaySearchFinished, [&searches] { ++searches; });
        // Mixed without the clock and its event loop: the search's answer cannot come back before the change.
        for (int frame = 0; frame < 55; ++frame) {
            mixer->systemRing().push(pcmOf(slice(far, size_t(frame) * 320, 320)));
            mixer->micRing().push(pcmOf(slice(near, size_t(frame) * 320, 320)));
            // Hands the mixer the elapsed time directly, 20 ms more in each round, so one frame
            // falls due per push just as it would on the clock.
            mixer->mixUntil(std::chrono::milliseconds(20 * (frame + 1)));
        }
        ASSERT_TRUE(mixer->delaySearchRunning());
        c.renew(*mixer);
        // The finished signal comes for a dropped answer too, so the test can wait for it.
        // Checking the delay earlier would pass even if the stale answer were applied afterwards.
        ASSERT_TRUE(test::waitUntil([&] { return searches == 1; }, 5s));
        ASSERT_NE(mixer->echoCanceller(), nullptr);
        EXPECT_EQ(mixer->echoCanceller()->delaySamples(), 640) << "the answer was for the canceller before";
    }
}

TEST(ReferenceEchoCancellerTest, StartsAtItsInitialDelayAndGain)
{
    ReferenceEchoCanceller canceller;
    EXPECT_EQ(canceller.delaySamples(), 640);
    EXPECT_DOUBLE_EQ(canceller.gain(), 0.55);
    EXPECT_EQ(canceller.historyCapacity(), 1920 + 4104);
    EXPECT_TRUE(canceller.cancelMicEcho(QByteArray(1, '\0'), QByteArray(1, '\0')).isEmpty());
}

// Runs `frames` frames of a far signal and its echo through a canceller.
struct EchoRun {
    int delay = 0;
    double gain = 0;
    double residualRatio = 0; // energy of the cleaned microphone over the echo's, in the last second
};

// Feeds the canceller a microphone that holds nothing but the echo, so whatever is left in the
// cleaned frames is residue. The canceller belongs to the caller, which lets a test look at its
// state or pending search afterwards. The far signal has a fixed seed, so two runs of equal length
// get the same input.
EchoRun runEcho(ReferenceEchoCanceller &canceller, int frames, int echoDelay, double echoGain, bool silentFar = false)
{
    const std::vector<qint16> far
        = silentFar ? std::vector<qint16>(size_t(320 * frames), 0) : noise(size_t(320 * frames), 11);
    double echoEnergy = 0;
    double residualEnergy = 0;
    for (int frame = 0; frame < frames; ++frame) {
        std::vector<qint16> system(far.begin() + frame * 320, far.begin() + (frame + 1) * 320);
        std::vector<qint16> mic(320, 0);
        for (int i = 0; i < 320; ++i) {
            // Position in the far signal that is heard now; until the echo's delay has passed it
            // is negative and the microphone is silent.
            const int at = frame * 320 + i - echoDelay;
            mic[size_t(i)] = at >= 0 ? qint16(std::lround(far[size_t(at)] * echoGain)) : 0;
        }
        const std::vector<qint16> cleaned = samplesOf(canceller.cancelMicEcho(pcmOf(system), pcmOf(mic)));
        // Fifty frames of 20 ms are the last second. A run of 250 frames thus keeps four seconds
        // of learning out of the ratio; a run of 51 has nearly all of it inside, so the ratio says
        // little there.
        if (frame >= frames - 50) {
            for (int i = 0; i < 320; ++i) {
                echoEnergy += double(mic[size_t(i)]) * mic[size_t(i)];
                residualEnergy += double(cleaned[size_t(i)]) * cleaned[size_t(i)];
            }
        }
    }
    return {canceller.delaySamples(), canceller.gain(), echoEnergy > 0 ? residualEnergy / echoEnergy : 0};
}

TEST(ReferenceEchoCancellerTest, FindsTheEchoDelayOnceASecondAndLearnsItsGain)
{
    struct Case {
        std::string name;
        int frames;
        int echoDelay;
        double echoGain;
        int expectedDelay;
    };
    // Frames count from 0: a run of 50 ends with frame 49 and stays at 640, and one frame more
    // brings the search. 240 and 1920 samples, or 15 and 120 ms, are the ends of the range and
    // must themselves be found.
    const std::vector<Case> cases {
        {"no search before frame 50", 50, 1000, 0.5, 640},
        {"the search at frame 50 finds 1000 samples", 51, 1000, 0.5, 1000},
        {"the shortest delay", 51, 240, 0.5, 240},
        {"the longest delay", 51, 1920, 0.5, 1920},
        {"a faint echo", 51, 500, 0.05, 500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReferenceEchoCanceller canceller;
        const EchoRun run = runEcho(canceller, c.frames, c.echoDelay, c.echoGain);
        EXPECT_EQ(run.delay, c.expectedDelay);
        EXPECT_EQ(canceller.framesProcessed(), c.frames);
    }

    // Aligned, the gain moves to the echo's strength and the echo mostly goes.
    ReferenceEchoCanceller canceller;
    const EchoRun run = runEcho(canceller, 250, 800, 0.5);
    EXPECT_EQ(run.delay, 800);
    // The gain starts at 0.55 and has about 200 frames to settle after the search at frame 50. An
    // error of 0.02 leaves (0.02 / 0.5)^2, or 0.0016 of the echo's energy, well under the
    // hundredth allowed below.
    EXPECT_NEAR(run.gain, 0.5, 0.02);
    EXPECT_LT(run.residualRatio, 0.01);
}

TEST(ReferenceEchoCancellerTest, NoSearchUntilEnoughReferenceWasWritten)
{
    // Frames of 20 samples: frame 50 finds 1000 samples written, fewer than
    // 1920 + 20, so the first search is at frame 100.
    const auto run = [](int frames) {
        ReferenceEchoCanceller canceller;
        const std::vector<qint16> far = noise(size_t(20 * frames), 5);
        for (int frame = 0; frame < frames; ++frame) {
            std::vector<qint16> mic(20, 0);
            for (int i = 0; i < 20; ++i) {
                // An echo of 300 samples lies within the search range, so only the missing
                // reference keeps it from being found at frame 50. At frame 100, 2000 samples are
                // written, above the 1940 needed.
                const int at = frame * 20 + i - 300;
                mic[size_t(i)] = at >= 0 ? qint16(far[size_t(at)] / 2) : 0;
            }
            canceller.cancelMicEcho(pcmOf(slice(far, size_t(frame * 20), 20)), pcmOf(mic));
        }
        return canceller.delaySamples();
    };
    EXPECT_EQ(run(51), 640);
    EXPECT_EQ(run(100), 640);
    EXPECT_EQ(run(101), 300);
}

TEST(ReferenceEchoCancellerTest, DigitalSilenceAsReferenceChangesNothing)
{
    ReferenceEchoCanceller canceller;
    const std::vector<qint16> voice = noise(320, 9);
    // 120 frames pass both search points, 50 and 100, and neither may move the delay or the gain.
    for (int frame = 0; frame < 120; ++frame) {
        const QByteArray cleaned = canceller.cancelMicEcho(constantPcm(0), pcmOf(voice));
        ASSERT_EQ(samplesOf(cleaned).size(), voice.size());
        // Nothing is subtracted: the microphone comes out as it went in, give or take the rounding.
        const std::vector<qint16> out = samplesOf(cleaned);
        for (size_t i = 0; i < voice.size(); ++i)
            ASSERT_LE(std::abs(out[i] - voice[i]), 1);
    }
    EXPECT_EQ(canceller.delaySamples(), 640);
    EXPECT_DOUBLE_EQ(canceller.gain(), 0.55);
}

TEST(ReferenceEchoCancellerTest, OfTwoEquallyGoodDelaysTheSmallerWins)
{
    // A reference repeating every ten samples correlates alike at every tenth delay.
    const std::vector<qint16> pattern = noise(10, 4);
    EchoDelaySearch search;
    search.minDelay = 240;
    search.maxDelay = 1920;
    // Room for the 320 microphone samples at each delay from 240 to 1920: 320 + 1680 = 2000.
    search.reference.resize(320 + 1920 - 240);
    for (size_t j = 0; j < search.reference.size(); ++j)
        search.reference[j] = pattern[j % 10] / 32768.0f;
    for (size_t i = 0; i < 320; ++i)
        search.mic.push_back(pattern[i % 10] / 32768.0f);
    EXPECT_EQ(search.run(), 240);

    // Without energy in the reference no delay is better than another, and without microphone
    // samples there is nothing to compare. The answer is then none rather than a default, so the
    // caller can keep the delay it has.
    EchoDelaySearch silent = search;
    std::fill(silent.reference.begin(), silent.reference.end(), 0.0f);
    EXPECT_EQ(silent.run(), std::nullopt);
    silent.mic.clear();
    EXPECT_EQ(silent.run(), std::nullopt);
}

TEST(ReferenceEchoCancellerTest, ADeferredSearchIsHandedOutAndAStaleAnswerIsDropped)
{
    ReferenceEchoCanceller canceller;
    canceller.setDeferDelaySearch(true);
    runEcho(canceller, 51, 1000, 0.5);
    EXPECT_EQ(canceller.delaySamples(), 640) << "a deferred search does not run in the frame";
    std::optional<EchoDelaySearch> search = canceller.takePendingDelaySearch();
    ASSERT_TRUE(search.has_value());
    EXPECT_FALSE(canceller.takePendingDelaySearch().has_value());
    const std::optional<int> delay = search->run();
    EXPECT_EQ(delay, 1000);

    // The same search run inside the frame finds the same.
    ReferenceEchoCanceller inline_;
    EXPECT_EQ(runEcho(inline_, 51, 1000, 0.5).delay, 1000);

    // The generation travels with the search and is given back with its answer. reset() makes it
    // out of date, so the same call that sets 1000 here is ignored further down.
    canceller.applyDelaySearch(search->generation, delay);
    EXPECT_EQ(canceller.delaySamples(), 1000);
    canceller.reset();
    EXPECT_EQ(canceller.delaySamples(), 640);
    EXPECT_DOUBLE_EQ(canceller.gain(), 0.55);
    EXPECT_EQ(canceller.framesProcessed(), 0);
    EXPECT_EQ(canceller.samplesWritten(), 0);
    canceller.applyDelaySearch(search->generation, delay);
    EXPECT_EQ(canceller.delaySamples(), 640) << "an answer from before the reset is dropped";
}

} // namespace
} // namespace nolk
