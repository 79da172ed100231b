/*
 * Takes one capture panel through its phases and checks that the phase alone settles its texts,
 * its figure and whether consent is asked for. A second test plays the owner: it receives consent
 * changes through a callback, hands the value back to the panel, and counts requests for the
 * agreement. Input comes as simulated clicks and keys, and the accessible interface is read to see
 * what assistive tools are told.
 */
#include "app/generated/l10n/l10n.h"
#include "app/widgets/base/nolk_checkbox.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/business/nolk_voiceprint_capture_panel.h"
#include "app/widgets/composite/nolk_identity.h"
#include "app/widgets/composite/nolk_voiceprint_waveform.h"
#include "tests/support/fake_clock.h"
#include "tests/views/design_system/design_view_test_support.h"

#include <QtGui/QAccessible>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

class NolkVoiceprintCapturePanelTest : public DesignViewTest {
protected:
    // Recording and processing show a running waveform; under the fake clock, which no test here
    // advances, its time stands still.
    ScopedFakeClock clock;
};

TEST_F(NolkVoiceprintCapturePanelTest, EachPhaseShowsItsFigureTextsAndConsent)
{
    // Expected texts come from the same localised strings the panel uses, so the checks hold in
    // whatever language is current.
    const S s = S::current();
    auto *panel = add(new NolkVoiceprintCapturePanel);
    m_root->resize(700, 520);
    settle();
    using Phase = NolkVoiceprintCapturePhase;
    using Wave = NolkVoiceprintWaveformState;
    struct Case {
        Phase phase;
        std::optional<Wave> waveform; // none: the check mark
        QString message;
        QString prompt;
        bool consent;
    };
    const std::vector<Case> cases {
        {Phase::ready, Wave::idle, s.onboardingVoicePassage(), s.onboardingVoiceReadyPrompt(), true},
        {Phase::recording, Wave::recording, s.onboardingVoicePassage(), s.onboardingVoiceReadPrompt(), false},
        {Phase::processing, Wave::ambient, s.onboardingVoiceProcessingMessage(), s.onboardingVoiceProcessingPrompt(),
         false},
        {Phase::completed, std::nullopt, s.onboardingVoiceCompleteMessage(), s.onboardingVoiceReadyMono(), false},
    };
    // One panel serves all cases in turn, so each phase must also undo what the one before it
    // showed.
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.phase));
        panel->setPhase(c.phase);
        settle();
        EXPECT_EQ(panel->messageText(), c.message);
        EXPECT_EQ(panel->promptText(), c.prompt);
        EXPECT_EQ(panel->consentLine()->isVisible(), c.consent);
        if (c.waveform) {
            ASSERT_NE(panel->waveform(), nullptr);
            EXPECT_EQ(panel->waveform()->state(), *c.waveform);
            EXPECT_TRUE(panel->waveform()->isVisible());
            EXPECT_FALSE(panel->completedMark()->isVisible());
            EXPECT_EQ(panel->waveform()->isAnimating(), *c.waveform != Wave::idle);
        } else {
            // In the completed phase the waveform is absent, not merely hidden, so callers must
            // test the pointer. The check mark exists in every phase and only changes its
            // visibility.
            EXPECT_EQ(panel->waveform(), nullptr);
            EXPECT_TRUE(panel->completedMark()->isVisible());
        }
    }
    // While recording the card draws inset.
    panel->setPhase(Phase::recording);
    EXPECT_GT(panel->card()->contentsMargins().left(), 0);
    panel->setPhase(Phase::ready);
    // Going back to ready must take the inset away again.
    EXPECT_EQ(panel->card()->contentsMargins().left(), 0);
}

TEST_F(NolkVoiceprintCapturePanelTest, ConsentAndAgreementReachTheOwnerByMouseAndKeyboard)
{
    auto *panel = add(new NolkVoiceprintCapturePanel);
    std::vector<bool> changes;
    int agreements = 0;
    panel->setOnConsentChanged([&](bool accepted) {
        changes.push_back(accepted);
        // Answers as an owner would, so panel and owner agree before the next toggle: the click
        // reports true and the space key then reports false.
        panel->setConsentAccepted(accepted);
    });
    panel->setOnOpenAgreement([&] { ++agreements; });
    settle();
    QAccessibleInterface *box = QAccessible::queryAccessibleInterface(panel->consentCheckbox());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->role(), QAccessible::CheckBox);
    EXPECT_EQ(box->text(QAccessible::Name), S::current().onboardingVoiceConsentCheckbox());
    EXPECT_FALSE(box->state().checked);
    QTest::mouseClick(panel->consentCheckbox(), Qt::LeftButton);
    EXPECT_EQ(changes, std::vector {true});
    EXPECT_TRUE(box->state().checked);
    panel->consentCheckbox()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(panel->consentCheckbox(), Qt::Key_Space);
    // The outer parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(changes, (std::vector {true, false}));
    QTest::mouseClick(panel->agreementLink(), Qt::LeftButton);
    EXPECT_EQ(agreements, 1);
    EXPECT_TRUE(panel->agreementLink()->focusPolicy() & Qt::TabFocus);
}

} // namespace
} // namespace nolk::test
