/*
 * Checks a waveform of 17 bars and the code that turns volume samples into its levels. A bar has a
 * height, taken from live levels or a still shape, and a separate scale that pulses with a looping
 * phase. State, the animate flag, reduced motion and the presence of live levels decide together
 * whether the pulse runs; once stopped, the phase is back at 0. The fake clock moves the phase,
 * and the last test works on levels alone, without a widget.
 */
#include "app/utils/voiceprint_levels.h"
#include "app/widgets/composite/nolk_voiceprint_waveform.h"
#include "runtime/ui/desktop_appearance.h"
#include "tests/support/fake_clock.h"
#include "tests/views/design_system/design_view_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace std::chrono_literals;

namespace nolk::test {
namespace {

class NolkVoiceprintWaveformTest : public DesignViewTest {
protected:
    void TearDown() override
    {
        // The appearance override belongs to a shared instance; left in place, reduced motion
        // would leak into the next test.
        DesktopAppearance::instance().setOverride(std::nullopt);
        DesignViewTest::TearDown();
    }
    NolkVoiceprintWaveform *waveform(NolkVoiceprintWaveformState state)
    {
        return add(new NolkVoiceprintWaveform(state));
    }
    // Turns heights between 0 and 1 into pixels: 20 is a full bar and 3 the least. Rounding to
    // thousandths removes floating-point noise so lists can be compared exactly; 0.9 gives 18,
    // while 0.1 gives 2 and is raised to 3.
    static QList<double> pixelHeights(const NolkVoiceprintWaveform &w)
    {
        QList<double> heights;
        for (double h : w.resolvedNormalizedHeights())
            heights.append(std::max(3.0, std::round(20 * h * 1000) / 1000));
        return heights;
    }

    ScopedFakeClock clock;
};

TEST_F(NolkVoiceprintWaveformTest, LiveLevelsAreDrawnStillAndPadWithTheLast)
{
    NolkVoiceprintWaveform *w = waveform(NolkVoiceprintWaveformState::recording);
    w->setLevels({0.9, 0.1, 0.5});
    QList<double> expected {18, 3, 10};
    // Bars 3 to 16 repeat the last level given: 0.5 * 20 = 10.
    for (int i = 3; i < 17; ++i)
        expected.append(10);
    EXPECT_EQ(pixelHeights(*w), expected);
    EXPECT_FALSE(w->isAnimating());
    for (int bar = 0; bar < 17; ++bar)
        EXPECT_EQ(w->barScale(bar), 1.0);
}

TEST_F(NolkVoiceprintWaveformTest, IdleShowsTheStillShapeWhateverAnimateSays)
{
    NolkVoiceprintWaveform *w = waveform(NolkVoiceprintWaveformState::idle);
    for (const bool animate : {true, false}) {
        w->setAnimate(animate);
        EXPECT_EQ(pixelHeights(*w), (QList<double> {3, 3, 4, 3, 6, 10, 16, 12, 20, 8, 14, 18, 6, 12, 4, 3, 3}));
        EXPECT_FALSE(w->isAnimating());
        EXPECT_EQ(w->barScale(8), 1.0);
    }
}

TEST_F(NolkVoiceprintWaveformTest, TheAnimateRuleHonoursReducedMotionExceptWhileRecording)
{
    struct Case {
        NolkVoiceprintWaveformState state;
        bool animate;
        bool reducedMotion;
        bool runs;
    };
    using St = NolkVoiceprintWaveformState;
    const std::vector<Case> cases {
        {St::recording, true, false, true},   {St::recording, true, true, true},   {St::ambient, true, false, true},
        {St::ambient, true, true, false},     {St::previewing, true, true, false}, {St::previewing, true, false, true},
        {St::recording, false, false, false}, {St::idle, true, false, false},
    };
    for (const Case &c : cases) {
        // Packs the case into one number for the failure message: state 2 with animate on and
        // reduced motion off reads 210.
        SCOPED_TRACE(int(c.state) * 100 + c.animate * 10 + c.reducedMotion);
        // Set before the waveform is made, so the widget meets the setting from its start.
        DesktopAppearance::instance().setOverride(AppearanceSettings {.reducedMotion = c.reducedMotion});
        NolkVoiceprintWaveform *w = waveform(c.state);
        w->setAnimate(c.animate);
        EXPECT_EQ(w->shouldAnimate(), c.runs);
        EXPECT_EQ(w->isAnimating(), c.runs);
        // Idle is left out because its bars keep a scale of 1.0 and take nothing from the pulse
        // rows.
        if (!c.runs && c.state != St::idle) {
            // Stopped at phase 0: each bar at the first scale of its row.
            EXPECT_EQ(w->barScale(0), 0.72);
            // The rows repeat after nine bars, so bar 10 takes row 1.
            EXPECT_EQ(w->barScale(10), 1.05);
        }
        delete w;
    }
}

TEST_F(NolkVoiceprintWaveformTest, ThePulseFollowsItsKeyframesOverAOneSecondLoop)
{
    EXPECT_DOUBLE_EQ(NolkVoiceprintWaveform::scaleFor(0, 0.0), 0.72);
    EXPECT_DOUBLE_EQ(NolkVoiceprintWaveform::scaleFor(0, 0.14), 1.12);
    // Halfway between the keyframes at 0 and 0.14 the scale is their mean, 0.92, so the steps are
    // linear.
    EXPECT_NEAR(NolkVoiceprintWaveform::scaleFor(0, 0.07), (0.72 + 1.12) / 2, 1e-9);
    EXPECT_DOUBLE_EQ(NolkVoiceprintWaveform::scaleFor(9, 0.5), 1.25) << "bar 9 uses row 0";
    EXPECT_DOUBLE_EQ(NolkVoiceprintWaveform::scaleFor(8, 1.0), 0.7);
    NolkVoiceprintWaveform *w = waveform(NolkVoiceprintWaveformState::recording);
    ASSERT_TRUE(w->isAnimating());
    clock->advance(500ms);
    EXPECT_NEAR(w->phase(), 0.5, 1e-9);
    EXPECT_NEAR(w->barScale(1), 0.82, 1e-9);
    // 1100 ms in all wraps to 0.1; a loop that ran backwards would stand at 0.9 here.
    clock->advance(600ms);
    EXPECT_NEAR(w->phase(), 0.1, 1e-9) << "the loop starts again, it does not reverse";
    // Live levels stop it.
    w->setLevels(voiceprintFloorLevels());
    EXPECT_FALSE(w->isAnimating());
    EXPECT_EQ(w->phase(), 0);
}

TEST_F(NolkVoiceprintWaveformTest, BarColoursChangeAtTheirThresholds)
{
    struct Case {
        double height;
        QColor NolkColors::*role;
    };
    // Each limit belongs to the band below it: 0.2 still has the first colour and 0.2001 the next.
    const std::vector<Case> cases {
        {0.2, &NolkColors::usageOther},  {0.2001, &NolkColors::textSecondary}, {0.3, &NolkColors::textSecondary},
        {0.3001, &NolkColors::textMeta}, {0.5, &NolkColors::textMeta},         {0.5001, &NolkColors::textPrimary},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.height);
        EXPECT_EQ(NolkVoiceprintWaveform::barColor(colors(), c.height), colors().*c.role);
    }
}

TEST(VoiceprintLevelsTableTest, VolumesBecomeTheSeventeenLevels)
{
    VoiceprintLevelsNotifier notifier;
    pushVoiceprintVolumeSample(notifier, 25, NolkVoiceprintMotionMode::scrollLeft);
    QList<double> scrolled(16, 0.15);
    // Volume 25 counts as one half, the square root of 25/100, and lands above the floor: 0.15 +
    // 0.85 * 0.5 = 0.575. The 16 floor levels before it show where a new notifier starts.
    scrolled.append(0.575);
    EXPECT_EQ(notifier.levels(), scrolled);
    // A short list moves left and fills with the floor.
    notifier.setLevels({0.1, 0.2, 0.3, 0.4, 0.5});
    pushVoiceprintVolumeSample(notifier, 4, NolkVoiceprintMotionMode::scrollLeft);
    QList<double> shortened {0.2, 0.3, 0.4, 0.5};
    for (int i = 0; i < 12; ++i)
        shortened.append(0.15);
    // Four levels left after the shift, twelve floors and this one make 17. Volume 4 counts as
    // 0.2, which gives 0.32.
    shortened.append(0.85 * 0.2 + 0.15);
    ASSERT_EQ(notifier.levels().size(), 17);
    for (int i = 0; i < 17; ++i)
        EXPECT_NEAR(notifier.levels().at(i), shortened.at(i), 1e-12) << i;
    // Volumes above 100 are held at 100, so both give the full shape; below, a negative one is
    // held at zero and gives the floor.
    for (const int volume : {100, 250}) {
        pushVoiceprintVolumeSample(notifier, volume, NolkVoiceprintMotionMode::bounce);
        EXPECT_EQ(notifier.levels(), voiceprintNormalizedShape());
    }
    pushVoiceprintVolumeSample(notifier, -5, NolkVoiceprintMotionMode::bounce);
    EXPECT_EQ(notifier.levels(), voiceprintFloorLevels());
    pushVoiceprintVolumeSample(notifier, 25, NolkVoiceprintMotionMode::bounce);
    // Bounce scales what each bar has above the floor. At one half, 0.15 stays 0.15, a shape of
    // 0.2 gives 0.15 + 0.05 * 0.5 = 0.175, and the full bar 8 gives 0.575.
    EXPECT_NEAR(notifier.levels().at(0), 0.15, 1e-12);
    EXPECT_NEAR(notifier.levels().at(2), 0.175, 1e-12);
    EXPECT_NEAR(notifier.levels().at(8), 0.575, 1e-12);
}

} // namespace
} // namespace nolk::test
