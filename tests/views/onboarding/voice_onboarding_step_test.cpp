/*
 * Drives the onboarding voice step against a scripted microphone and a fake gateway, from consent
 * through recording and upload to the committed voiceprint. The fixture owns the microphone
 * script, the recorder service and a guarded pointer to the step on screen. A test opens the step,
 * presses its buttons, lets time pass with advance(), and then reads the UI state, the toasts and
 * the requests the gateway kept. The step works on the fixture's recorder service, so the service
 * has to outlive it, and teardown follows that order.
 */
#include "app/pages/onboarding/desktop_onboarding_layout.h"
#include "app/pages/onboarding/voice_onboarding_step.h"
#include "app/services/audio/capture/audio_recorder_service.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_checkbox.h"
#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "tests/support/fake_audio_recorder.h"
#include "tests/views/onboarding/onboarding_view_test_support.h"

#include <QtCore/QPointer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

using State = VoiceOnboardingStep::UiState;

class VoiceOnboardingStepTest : public OnboardingViewTest {
protected:
    void SetUp() override
    {
        OnboardingViewTest::SetUp();
        microphone = installFakeAudioRecorders();
        // 10240 bytes every 320 ms come to 32000 bytes of audio per second. A take of five seconds
        // therefore holds 15 full chunks, and one of six seconds 18.
        microphone->chunkBytes = 10240;
        microphone->chunkInterval = 320ms;
        recorder = std::make_unique<AudioRecorderService>();
    }
    void TearDown() override
    {
        // The guarded pointer is null once a test has deleted the step itself, so nothing is
        // deleted twice.
        if (step)
            delete step.data();
        settle();
        // Two seconds outlast the longest delay a test here sets, the prepare answer held for 1500
        // ms, so late work runs while the recorder and the base fixture still exist.
        advance(2s);
        OnboardingViewTest::TearDown();
        recorder.reset();
    }
    VoiceOnboardingStep *open()
    {
        OnboardingStepParams params;
        params.onNext = [this] { ++nexts; };
        params.onSkip = [this] { ++skips; };
        params.stepLabels = fullOnboardingStepLabels();
        step = show(new VoiceOnboardingStep(*container, params, *recorder));
        // The step asks for the voice profile when it opens, and its first state depends on the
        // answer: ready, or completed when a voiceprint is registered. Tests must not look at the
        // state before this.
        waitUntil([&] { return !gateway.requestsTo(FakeOnboardingService::kVoiceProfilePath.toString()).isEmpty(); });
        settle();
        return step;
    }
    // Looked up again at each call, so a test always speaks to the button now on screen, whose
    // label and role change with the state.
    NolkButton *primary() const { return find<NolkButton>(u"nolk-action-group-primary"_s); }
    NolkButton *secondary() const { return find<NolkButton>(u"nolk-action-group-secondary"_s); }
    void tickConsent() { click(find(u"onboarding-voice-consent"_s)); }
    // Consent given, Start pressed, the recorder running.
    void startRecording()
    {
        tickConsent();
        // ASSERT macros return from the function they stand in, which is why this helper returns
        // void. A failure here is recorded, but does not by itself end the calling test.
        ASSERT_TRUE(step->consentAccepted());
        click(primary());
        ASSERT_TRUE(waitUntil([&] {
            // Zero time is added per poll, so the wait does not eat into the durations that tests
            // count from the start of the recording.
            advance(0ms);
            return step->uiState() == State::recording;
        }));
    }
    // Each poll lets 100 ms pass before it looks, so a state shorter than that can be missed. Hold
    // the answer back when a passing state has to be seen.
    bool waitForState(State state)
    {
        return waitUntil([&] {
            advance(100ms);
            return step->uiState() == state;
        });
    }
    std::shared_ptr<FakeAudioRecorderScript> microphone;
    std::unique_ptr<AudioRecorderService> recorder;
    QPointer<VoiceOnboardingStep> step;
    int nexts = 0;
    int skips = 0;
};

TEST_F(VoiceOnboardingStepTest, ARecordingOfSixSecondsBecomesTheVoiceprintMe)
{
    open();
    ASSERT_EQ(step->uiState(), State::ready);
    EXPECT_EQ(primary()->semantics().label, u"Start recording"_s);
    startRecording();
    EXPECT_EQ(primary()->semantics().label, u"Stop recording"_s);
    EXPECT_EQ(secondary()->semantics().label, u"Record again"_s);
    advance(6s);
    EXPECT_GE(step->elapsedSeconds(), 6);
    EXPECT_GT(step->recordedBytes(), 0);
    click(primary());
    ASSERT_TRUE(waitForState(State::completed));
    EXPECT_EQ(recorder->state(), AudioRecorderState::idle);

    const QList<RecordedRequest> prepared = gateway.requestsTo(FakeOnboardingService::kPreparePath.toString());
    ASSERT_EQ(prepared.size(), 1);
    const QByteArray body = prepared.first().body;
    EXPECT_TRUE(prepared.first().header("Content-Type").startsWith("multipart/form-data; boundary="));
    EXPECT_TRUE(body.contains("name=\"file\"; filename=\"voiceprint_"));
    EXPECT_TRUE(body.contains("RIFF"));
    // A blank line parts a form field's headers from its value, so matching both together ties the
    // value to its field instead of finding it anywhere in the body.
    EXPECT_TRUE(body.contains("name=\"provider\"\r\n\r\nqwen"));
    EXPECT_TRUE(body.contains("name=\"userId\"\r\n\r\nu-1"));
    const QList<RecordedRequest> committed = gateway.requestsTo(FakeOnboardingService::kCommitPath.toString());
    ASSERT_EQ(committed.size(), 1);
    EXPECT_EQ(committed.first().json().object(), (QJsonObject {{u"userId"_s, u"u-1"_s}, {u"nickName"_s, u"Me"_s}}));

    EXPECT_EQ(primary()->semantics().label, u"Done"_s);
    click(primary());
    EXPECT_EQ(nexts, 1);
}

// Five seconds is below the six second minimum: the take is dropped, nothing is uploaded and the
// step returns to ready. Consent was already given, so the toast's action goes straight to
// recording.
TEST_F(VoiceOnboardingStepTest, StoppingBeforeSixSecondsAsksForMoreAndItsActionRecordsAgain)
{
    open();
    startRecording();
    advance(5s);
    click(primary());
    ASSERT_TRUE(waitForState(State::ready));
    EXPECT_TRUE(toastShows(u"Record for at least 6 seconds before stopping."_s))
        << toastTexts().join(u'|').toStdString();
    EXPECT_TRUE(gateway.requestsTo(FakeOnboardingService::kPreparePath.toString()).isEmpty());
    EXPECT_EQ(step->recordedBytes(), 0);

    const QList<NolkToast *> toasts = nolkToastsOnScreen();
    ASSERT_FALSE(toasts.isEmpty());
    auto *action = toasts.last()->findChild<NolkPressable *>();
    ASSERT_TRUE(action);
    click(action);
    ASSERT_TRUE(waitForState(State::recording)) << "a new recording, without the consent dialog";
    EXPECT_TRUE(NolkDialogRoute::openRoutes().isEmpty());
}

TEST_F(VoiceOnboardingStepTest, ServerAndMicrophoneFailuresEndInTheirToasts)
{
    // The prepare code decides how far a case gets. Lower-case "ok" is not taken as success and
    // ends in the full reading toast, while "200" passes and lets the refused commit fail. Without
    // permission no take exists, so that code is not used. The toast texts are fragments.
    const struct {
        const char *name;
        bool permission;
        QString prepareCode;
        bool refuseCommit;
        QString toast;
    } cases[] = {
        {"permission", false, u"OK"_s, false, u"Microphone access is off. Open system settings to turn it on."_s},
        {"noisy", true, u"NOISY_ENVIRONMENT"_s, false, u"noisy here"_s},
        {"no speech", true, u"ok"_s, false, u"catch a full reading"_s},
        {"commit", true, u"200"_s, true, u"create the voiceprint"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        microphone->permission = c.permission;
        onboarding->prepareCode = c.prepareCode;
        onboarding->refuseCommit = c.refuseCommit;
        // A toast left by the previous case could otherwise satisfy this one's check.
        dismissAllNolkToasts();
        open();
        tickConsent();
        click(primary());
        if (c.permission) {
            ASSERT_TRUE(waitForState(State::recording));
            advance(6500ms);
            click(primary());
        }
        ASSERT_TRUE(waitForState(State::error));
        EXPECT_TRUE(toastShows(c.toast)) << toastTexts().join(u'|').toStdString();
        EXPECT_EQ(primary()->semantics().label, u"Start recording"_s) << "error behaves as ready";
        // The next case's open() overwrites the pointer, so this step has to go first.
        delete step.data();
        settle();
    }
}

TEST_F(VoiceOnboardingStepTest, ConsentIsAskedOnlyWhenTheBoxIsNotTicked)
{
    open();
    click(primary());
    ASSERT_TRUE(waitUntil([] { return !NolkDialogRoute::openRoutes().isEmpty(); }));
    NolkDialogRoute *route = NolkDialogRoute::openRoutes().last();
    EXPECT_EQ(route->content()->objectName(), u"onboarding-voice-consent-dialog"_s);
    // A click beside the dialog answers nothing: no recording, the box stays clear.
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
    settle();
    ASSERT_TRUE(waitUntil([] { return NolkDialogRoute::openRoutes().isEmpty(); }));
    // Gives a recording started by mistake time to show before the checks that there is none.
    advance(500ms);
    EXPECT_EQ(step->uiState(), State::ready);
    EXPECT_FALSE(step->consentAccepted());
    EXPECT_EQ(microphone->starts.size(), 0);

    click(primary());
    ASSERT_TRUE(waitUntil([] { return !NolkDialogRoute::openRoutes().isEmpty(); }));
    click(find(u"onboarding-voice-agree"_s));
    ASSERT_TRUE(waitForState(State::recording));
    EXPECT_TRUE(step->consentAccepted());
}

// With a voiceprint on the server, recording again opens no dialog although consentAccepted() is
// still false. The registration itself stands in for the tick.
TEST_F(VoiceOnboardingStepTest, ARegisteredVoiceprintStartsDoneAndRecordAgainSkipsTheConsent)
{
    onboarding->voiceprintRegistered = true;
    open();
    ASSERT_TRUE(waitForState(State::completed));
    EXPECT_FALSE(step->consentAccepted());
    click(secondary());
    ASSERT_TRUE(waitForState(State::recording));
    EXPECT_TRUE(NolkDialogRoute::openRoutes().isEmpty());
}

TEST_F(VoiceOnboardingStepTest, ProcessingStillLetsTheUserSkipAndLeavingStopsTheRecorder)
{
    open();
    startRecording();
    advance(6s);
    const int stopsBefore = microphone->stops;
    delete step.data();
    settle();
    advance(1s);
    EXPECT_EQ(recorder->state(), AudioRecorderState::idle) << "leaving while recording stops the recorder";
    EXPECT_GT(microphone->stops, stopsBefore);

    // Held prepare: the step stays in processing.
    gateway.route("POST", FakeOnboardingService::kPreparePath.toString(),
                  FakeResponse::envelope(QJsonValue(), u"OK"_s).withDelay(1500ms));
    open();
    startRecording();
    advance(6s);
    click(primary());
    ASSERT_TRUE(waitForState(State::processing));
    EXPECT_TRUE(primary()->loading());
    EXPECT_FALSE(primary()->isInteractive());
    EXPECT_EQ(secondary()->semantics().label, u"Not now"_s);
    // The skip callback just counts here and leaves the step on screen, so the secondary button
    // and the layout's skip link can be tried one after the other, giving 1 and then 2.
    click(secondary());
    EXPECT_EQ(skips, 1);
    ASSERT_TRUE(step->layoutView()->skipLink());
    click(step->layoutView()->skipLink());
    EXPECT_EQ(skips, 2);
}

// The step is deleted inside the one second start delay, when there is no running capture to stop
// yet. Three seconds later the start has happened, once, and the recorder must be idle again.
TEST_F(VoiceOnboardingStepTest, LeavingWhileTheMicrophoneStartsStopsItOnceItRuns)
{
    microphone->startDelay = 1s;
    open();
    tickConsent();
    click(primary());
    ASSERT_TRUE(step->busy());
    delete step.data();
    settle();
    advance(3s);
    EXPECT_EQ(microphone->starts.size(), 1);
    EXPECT_EQ(recorder->state(), AudioRecorderState::idle) << "no capture runs on for a step that is gone";
}

} // namespace
} // namespace nolk::test
