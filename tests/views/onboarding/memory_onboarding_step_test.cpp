/*
 * Drives the memory step and the get-to-know-you dialog with real mouse clicks and checks what the
 * user sees, which callbacks run and what is posted to the fake server. MemoryStepTest adds fake
 * memory switches, a fake recorder and a signed-in AuthService to the shared window fixture.
 * KnowYouDialogTest builds on it and runs the dialog as a coroutine whose result lands in a
 * member. Replies arrive asynchronously, so a test queues or routes its special reply before the
 * action that needs it, then polls with waitUntil and settle.
 */
#include "app/pages/onboarding/memory_know_you_dialog.h"
#include "app/pages/onboarding/memory_onboarding_step.h"
#include "app/pages/onboarding/profile_onboarding_step.h"
#include "app/pages/onboarding/voice_onboarding_step.h"
#include "app/providers/app_providers.h"
#include "app/providers/settings/settings_providers.h"
#include "app/services/audio/capture/audio_recorder_service.h"
#include "app/services/auth/auth_service.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/business/settings_panel_widgets.h"
#include "runtime/async/spawn.h"
#include "tests/support/fake_audio_recorder.h"
#include "tests/support/fake_gateway/settings/fake_gateway_settings.h"
#include "tests/views/onboarding/onboarding_view_test_support.h"

#include <QtCore/QPointer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// The memory kind step and the know-you dialog of a signed-in user over the
// fake memory switches and onboarding service.
class MemoryStepTest : public OnboardingViewTest {
protected:
    void SetUp() override
    {
        OnboardingViewTest::SetUp();
        settings = FakeSettingsService::install(gateway, fakeSettingsDemoData());
        microphone = installFakeAudioRecorders();
        recorder = std::make_unique<AudioRecorderService>();
        auth = std::make_shared<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro));
        ASSERT_TRUE(signInStoredSession(*auth, u"u-1"_s));
    }
    void TearDown() override
    {
        // The step goes while the container, the recorder and the session still exist, since it
        // was built on a reference to the container. The settle that follows lets work it left
        // behind run out before the base fixture takes the rest down.
        if (step)
            delete step.data();
        settle();
        OnboardingViewTest::TearDown();
        // The dialog was handed a reference to this recorder, so it is released after the base
        // tear-down has closed the dialogs and destroyed the window.
        recorder.reset();
        auth.reset();
    }
    std::vector<Override> overrides() override
    {
        std::vector<Override> all = OnboardingViewTest::overrides();
        // The base SetUp calls this before auth is assigned. The lambda captures the fixture and
        // reads the member when the provider is built, so nothing may read authServiceProvider
        // before SetUp has filled auth in.
        all.push_back(authServiceProvider.overrideWith([this](Ref &) { return auth; }));
        return all;
    }
    // Shows the step and waits until its load has ended one way or the other. The outcome of the
    // wait is not reported, so a test that needs a loaded or a failed step asserts selection() or
    // loadError() itself.
    MemoryOnboardingStep *open()
    {
        OnboardingStepParams params;
        params.onNext = [this] { ++nexts; };
        params.onSkip = [this] { ++skips; };
        params.currentStep = 3;
        params.stepLabels = fullOnboardingStepLabels();
        step = show(new MemoryOnboardingStep(*container, params));
        waitUntil([&] {
            settle();
            return step->selection() || step->loadError();
        });
        return step;
    }
    SettingsCheckableRow *kindRow(const QString &kind) const
    {
        return find<SettingsCheckableRow>(u"onboarding-memory-kind-"_s + kind);
    }
    // A row that does not exist counts as off too, so a false result alone does not prove that the
    // row is on screen.
    bool shownOn(const QString &kind) const { return kindRow(kind) && kindRow(kind)->semantics().selected == true; }
    QList<QJsonObject> memorySaves() const
    {
        QList<QJsonObject> bodies;
        // Loading the switches uses the same path with GET, so the method has to be checked to
        // count saves alone.
        for (const RecordedRequest &request : gateway.requestsTo(FakeSettingsService::kMemorySettingsPath.toString())) {
            if (request.method == "POST")
                bodies.append(request.json().object());
        }
        return bodies;
    }

    std::shared_ptr<FakeSettingsService> settings;
    std::shared_ptr<FakeAudioRecorderScript> microphone;
    std::unique_ptr<AudioRecorderService> recorder;
    std::shared_ptr<AuthService> auth;
    // Clears itself when the widget is destroyed, which keeps TearDown from deleting a step twice.
    QPointer<MemoryOnboardingStep> step;
    int nexts = 0;
    int skips = 0;
};

TEST_F(MemoryStepTest, TheFourKindsShowTheServersSwitchesInOrder)
{
    open();
    ASSERT_TRUE(step->selection());
    EXPECT_TRUE(shownOn(u"chatMemory"_s));
    EXPECT_FALSE(shownOn(u"knowledgeMemory"_s));
    EXPECT_TRUE(shownOn(u"meetingMemory"_s));
    EXPECT_FALSE(shownOn(u"scheduleMemory"_s));
    EXPECT_EQ(kindRow(u"scheduleMemory"_s)->semantics().label, u"Calendar memory"_s);
    // A kind without a label of its own is shown by its raw key.
    EXPECT_EQ(MemoryOnboardingStep::labelFor(u"musicMemory"_s), u"musicMemory"_s);
    click(find(u"nolk-action-group-primary"_s));
    EXPECT_EQ(nexts, 1) << "Continue saves nothing";
    EXPECT_TRUE(memorySaves().isEmpty());
}

TEST_F(MemoryStepTest, AKindTurnsOnAtOnceWaitsForTheServerAndIgnoresASecondTap)
{
    open();
    // The held reply keeps the save in flight until release(), which gives the test time to look
    // at the pending state. It has to be queued before the click that sends the request.
    settings->queueHeld("POST", FakeSettingsService::kMemorySettingsPath.toString(), u"save"_s,
                        FakeResponse::envelope(QJsonValue()));
    click(kindRow(u"knowledgeMemory"_s));
    EXPECT_TRUE(shownOn(u"knowledgeMemory"_s));
    EXPECT_TRUE(step->isPending(u"knowledgeMemory"_s));
    EXPECT_FALSE(kindRow(u"knowledgeMemory"_s)->semantics().enabled);
    // The second tap is tried both ways: through the disabled row, and by calling toggleKind
    // directly, which bypasses the row. Had either been accepted, the kind would have flipped back
    // to off.
    click(kindRow(u"knowledgeMemory"_s));
    step->toggleKind(u"knowledgeMemory"_s);
    EXPECT_TRUE(shownOn(u"knowledgeMemory"_s));
    gateway.release(u"save"_s);
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return !step->isPending(u"knowledgeMemory"_s);
    }));
    EXPECT_TRUE(shownOn(u"knowledgeMemory"_s));
    ASSERT_EQ(memorySaves().size(), 1) << "one save per kind at a time";
    EXPECT_EQ(memorySaves().first().value(u"knowledgeMemory"_s), true);
}

TEST_F(MemoryStepTest, ARefusedSaveTurnsTheKindBackWithAWarning)
{
    open();
    // chatMemory starts switched on, so the click below turns it off and the refusal has to bring
    // it back to on.
    settings->queueRefusal("POST", FakeSettingsService::kMemorySettingsPath.toString());
    click(kindRow(u"chatMemory"_s));
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return !step->isPending(u"chatMemory"_s);
    }));
    EXPECT_TRUE(shownOn(u"chatMemory"_s));
    EXPECT_TRUE(toastShows(u"Couldn't save your preferences"_s)) << toastTexts().join(u'|').toStdString();
}

TEST_F(MemoryStepTest, AFailedLoadShowsTheMessageInsteadOfTheKindsAndContinueStillMovesOn)
{
    // The step loads as soon as it is shown, so the failing route must be in place before open().
    // The failure is carried by the code inside the reply's envelope.
    gateway.route("GET", FakeSettingsService::kMemorySettingsPath.toString(),
                  FakeResponse::envelope(QJsonValue(), u"500"_s, u"down"_s));
    open();
    EXPECT_FALSE(step->selection());
    ASSERT_TRUE(step->loadError());
    EXPECT_TRUE(find(u"onboarding-memory-load-error"_s));
    EXPECT_FALSE(kindRow(u"chatMemory"_s));
    click(find(u"nolk-action-group-primary"_s));
    click(find(u"nolk-action-group-secondary"_s));
    EXPECT_EQ(nexts, 1);
    EXPECT_EQ(skips, 1);
}

// The dialog over the window; its answer once it closes.
class KnowYouDialogTest : public MemoryStepTest {
protected:
    void openDialog()
    {
        // The plain widget is there so that show() exposes the window; the dialog and the
        // simulated clicks need a real window handle.
        show(new QWidget);
        answer.reset();
        // ask() stays suspended for as long as the dialog is open, so it is spawned rather than
        // awaited, and the test goes on once the dialog can be found.
        spawn(u"KnowYouDialogTest", u"dialog"_s, ask());
        ASSERT_TRUE(waitUntil([&] {
            settle();
            return dialog() != nullptr;
        }));
    }
    [[nodiscard]] QCoro::Task<> ask()
    {
        QCoro::Task<bool> asking = showMemoryKnowYouOnboardingDialog(root.get(), *container, *recorder);
        answer = co_await std::move(asking);
    }
    MemoryKnowYouOnboardingDialog *dialog() const
    {
        return find<MemoryKnowYouOnboardingDialog>(u"memory-know-you-dialog"_s);
    }
    void skipStep()
    {
        // The search starts at the current step's view, so the click goes to the step being shown.
        // The view is fetched afresh because each skip replaces it.
        auto *skip = dialog()->currentStepView()->findChild<QWidget *>(u"onboarding-skip"_s);
        click(skip);
    }
    bool waitForAnswer()
    {
        return waitUntil([&] {
            settle();
            return answer.has_value();
        });
    }
    // Empty until the dialog closes, which tells a dialog that is still open from one that
    // answered false.
    std::optional<bool> answer;
};

TEST_F(KnowYouDialogTest, SkippingVoiceAndMemoryReachesTheProfileWhoseFinishAnswersTrue)
{
    openDialog();
    EXPECT_EQ(dialog()->step(), 1);
    EXPECT_TRUE(qobject_cast<VoiceOnboardingStep *>(dialog()->currentStepView()));
    skipStep();
    EXPECT_EQ(dialog()->step(), 2);
    EXPECT_TRUE(qobject_cast<MemoryOnboardingStep *>(dialog()->currentStepView()));
    skipStep();
    EXPECT_EQ(dialog()->step(), 3);
    // The profile step fetches its form first; the company field appearing shows that the form is
    // ready to be finished.
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return find(u"nolk-action-group-primary"_s) && find(u"onboarding-profile-company"_s);
    }));
    // Inside the dialog the steps are voice, memory and profile, so the profile counts as the
    // third of three.
    EXPECT_EQ(find<NolkText>(u"onboarding-step-counter"_s)->text(), u"3/3"_s);
    click(find(u"nolk-action-group-primary"_s));
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(answer, true);
}

TEST_F(KnowYouDialogTest, DeferringTheProfileAnswersFalse)
{
    openDialog();
    skipStep();
    skipStep();
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return find(u"onboarding-profile-company"_s) != nullptr;
    }));
    click(find(u"nolk-action-group-secondary"_s));
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(answer, false);
    // Putting the profile off is also reported to the server, once.
    EXPECT_EQ(gateway.requestsTo(FakeOnboardingService::kDeferPath.toString()).size(), 1);
}

TEST_F(KnowYouDialogTest, AClickBesideItKeepsItOpenAndTheCloseButtonAnswersFalse)
{
    openDialog();
    ASSERT_EQ(NolkDialogRoute::openRoutes().size(), 1);
    NolkDialogRoute *route = NolkDialogRoute::openRoutes().first();
    // Two pixels in from the window's corner lies on the barrier, well outside the dialog.
    QTest::mouseClick(root->windowHandle(), Qt::LeftButton, {}, QPoint(2, 2));
    settle();
    EXPECT_TRUE(dialog());
    EXPECT_FALSE(answer);
    EXPECT_FALSE(route->barrierDismissible());
    auto *close = find<NolkIconButton>(u"memory-know-you-close"_s);
    ASSERT_TRUE(close);
    EXPECT_EQ(close->semantics().label, u"Close get-to-know-you tip"_s);
    click(close);
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(answer, false);
}

} // namespace
} // namespace nolk::test
