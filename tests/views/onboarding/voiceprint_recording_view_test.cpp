/*
 * Checks the settings view that records a voiceprint, using the same scripted microphone and fake
 * gateway as the onboarding tests, but with the header, exit and completion callbacks recorded by
 * the fixture. A test opens the view, gives consent by the checkbox or the dialog, records, and
 * follows the capture state through processing to completed or error. Besides buttons and toasts
 * it looks at what the host would see, such as whether the header offers a way back, and at the
 * WAV itself, both in the upload and on disk.
 */
#include "app/pages/settings/sound/voiceprint_recording_view.h"
#include "app/services/audio/capture/audio_recorder_service.h"
#include "app/services/settings/settings_extras_repository.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_checkbox.h"
#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/business/nolk_voiceprint_capture_panel.h"
#include "app/widgets/composite/nolk_identity.h"
#include "runtime/paths/standard_paths.h"
#include "tests/support/fake_audio_recorder.h"
#include "tests/views/onboarding/onboarding_view_test_support.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QtEndian>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

using Capture = VoiceprintRecordingView::CaptureState;

// The settings recording view over the fake microphone and voice routes, its
// header, exit and completion recorded.
class VoiceprintRecordingViewTest : public OnboardingViewTest {
protected:
    void SetUp() override
    {
        OnboardingViewTest::SetUp();
        microphone = installFakeAudioRecorders();
        microphone->chunkBytes = 10240;
        microphone->chunkInterval = 320ms;
        recorder = std::make_unique<AudioRecorderService>();
    }
    void TearDown() override
    {
        // Null when the test has already deleted the view. Otherwise the view must go before the
        // recorder it was given as a bare pointer.
        if (view)
            delete view.data();
        settle();
        // Longer than the one second start delay and the 800 ms prepare delay used below, so
        // nothing of the kind is still pending when the base fixture is torn down.
        advance(2s);
        OnboardingViewTest::TearDown();
        recorder.reset();
    }
    // Unlike the callbacks, which feed the fixture's counters, the repository is new for each
    // view. The recorder is shared by all views of a test, so what one view leaves running would
    // show in the next.
    VoiceprintRecordingView *open()
    {
        VoiceprintRecordingView::Params params;
        params.userId = u"u-1"_s;
        params.nickname = u"Ada"_s;
        params.repository = std::make_shared<SettingsExtrasRepository>();
        params.onExit = [this] { ++exits; };
        params.onComplete = [this] { ++completions; };
        params.onHeaderChanged = [this](std::optional<SettingsSubpageHeader> header) { headers.append(header); };
        params.recorder = recorder.get();
        view = show(new VoiceprintRecordingView(std::move(params)));
        return view;
    }
    // Both buttons are reached through the view, so neither may be used once a test has deleted
    // it.
    NolkButton *primary() const { return view->actions()->primaryButton(); }
    NolkButton *secondary() const { return view->actions()->secondaryButton(); }
    bool waitForState(Capture state)
    {
        return waitUntil([&] {
            advance(100ms);
            return view->captureState() == state;
        });
    }
    void startWithConsent()
    {
        click(view->capturePanel()->consentCheckbox());
        ASSERT_TRUE(view->consentAccepted());
        click(primary());
        // The wait moves in steps of 100 ms, so a recording can already be that old on return. A
        // further five seconds still stays clearly below the six second minimum.
        ASSERT_TRUE(waitForState(Capture::recording));
        EXPECT_TRUE(NolkDialogRoute::openRoutes().isEmpty()) << "a ticked box asks nothing";
    }
    // True when a header was published, the latest one is not empty, and it carries a back
    // handler. An empty optional counts as no way back.
    bool lastHeaderHasBack() const { return !headers.isEmpty() && headers.last() && headers.last()->onBack; }
    void clickToastAction()
    {
        const QList<NolkToast *> toasts = nolkToastsOnScreen();
        ASSERT_FALSE(toasts.isEmpty());
        click(toasts.last()->findChild<NolkPressable *>());
    }

    std::shared_ptr<FakeAudioRecorderScript> microphone;
    std::unique_ptr<AudioRecorderService> recorder;
    QPointer<VoiceprintRecordingView> view;
    // Kept in the order of publishing, with empty values included, so the last entry is what the
    // host would be showing.
    QList<std::optional<SettingsSubpageHeader>> headers;
    int exits = 0;
    int completions = 0;
};

TEST_F(VoiceprintRecordingViewTest, ATakeOfSixSecondsIsPreparedAndCommittedUnderTheNickname)
{
    open();
    EXPECT_TRUE(headers.isEmpty()) << "the host publishes the first header";
    EXPECT_EQ(view->capturePanel()->phase(), NolkVoiceprintCapturePhase::ready);
    EXPECT_EQ(primary()->semantics().label, u"Start recording"_s);
    EXPECT_EQ(secondary()->semantics().label, u"Not now"_s);
    startWithConsent();
    EXPECT_EQ(view->capturePanel()->phase(), NolkVoiceprintCapturePhase::recording);
    EXPECT_EQ(primary()->semantics().label, u"Stop recording"_s);
    advance(6s);
    EXPECT_GT(view->recordedBytes(), 0);
    // The answer is held, so that the upload can be watched.
    onboarding->prepareDelay = 800ms;
    click(primary());
    ASSERT_TRUE(waitUntil([&] {
        // Runs the event loop without advance(), so that polling does not itself push time towards
        // the end of the 800 ms hold and past the processing state.
        QCoreApplication::processEvents();
        return view->captureState() == Capture::processing;
    }));
    EXPECT_FALSE(lastHeaderHasBack()) << "no back while the voiceprint is made";
    EXPECT_EQ(headers.last()->title, u"Voiceprint recording"_s);
    EXPECT_FALSE(primary()->isInteractive());
    EXPECT_FALSE(secondary()->isInteractive());
    EXPECT_FALSE(view->canExit());
    ASSERT_TRUE(waitForState(Capture::completed));
    EXPECT_TRUE(lastHeaderHasBack());
    EXPECT_EQ(recorder->state(), AudioRecorderState::idle);

    const RecordedRequest prepared = gateway.requestsTo(FakeOnboardingService::kPreparePath.toString()).last();
    // The WAV sits inside a multipart body, so its start is found by the RIFF mark that opens it,
    // and offsets are counted from there.
    const qsizetype riff = prepared.body.indexOf("RIFF");
    ASSERT_GE(riff, 0);
    const qint64 pcm = view->recordedBytes();
    // The WAV of the whole take: its header's data size is the take's.
    EXPECT_EQ(qFromLittleEndian<quint32>(prepared.body.constData() + riff + 40), quint32(pcm));
    // The name comes from the view's parameters, where the onboarding step commits a fixed "Me".
    EXPECT_EQ(gateway.requestsTo(FakeOnboardingService::kCommitPath.toString()).last().json().object(),
              (QJsonObject {{u"userId"_s, u"u-1"_s}, {u"nickName"_s, u"Ada"_s}}));
    EXPECT_EQ(primary()->semantics().label, u"Done"_s);
    click(primary());
    EXPECT_EQ(completions, 1);
}

// The short take is dropped before any upload and the view goes back to ready, not to error. The
// toast's action then starts a recording in one press, as consent is already there.
TEST_F(VoiceprintRecordingViewTest, FiveSecondsAreTooShortAndTheToastRecordsAgainAtOnce)
{
    open();
    startWithConsent();
    advance(5s);
    click(primary());
    ASSERT_TRUE(waitForState(Capture::ready));
    EXPECT_TRUE(toastShows(u"Record for at least 6 seconds before stopping."_s))
        << toastTexts().join(u'|').toStdString();
    EXPECT_EQ(view->recordedBytes(), 0);
    EXPECT_TRUE(gateway.requestsTo(FakeOnboardingService::kPreparePath.toString()).isEmpty());
    clickToastAction();
    ASSERT_TRUE(waitForState(Capture::recording));
}

TEST_F(VoiceprintRecordingViewTest, EachFailureEndsInItsToastAndRecordAgainReturnsToReady)
{
    // The code is a JSON value because the service may answer with a number as well as a string:
    // 200 passes here as "200" does in onboarding, while lower-case "ok" fails before the commit.
    const struct {
        const char *name;
        bool permission;
        QJsonValue code;
        bool refuseCommit;
        QString toast;
    } cases[] = {
        {"permission", false, u"OK"_s, false, u"Microphone access is off."_s},
        {"noisy", true, u"NOISY_ENVIRONMENT"_s, false,
         u"It\u2019s a bit noisy here. Move somewhere quieter and record again."_s},
        {"failed", true, u"ok"_s, false, u"catch a full reading"_s},
        {"commit refused", true, 200, true, u"Couldn\u2019t create the voiceprint. Please record again."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        microphone->permission = c.permission;
        onboarding->prepareCode = c.code;
        onboarding->refuseCommit = c.refuseCommit;
        dismissAllNolkToasts();
        headers.clear();
        open();
        click(view->capturePanel()->consentCheckbox());
        click(primary());
        if (c.permission) {
            ASSERT_TRUE(waitForState(Capture::recording));
            advance(6500ms);
            click(primary());
        }
        ASSERT_TRUE(waitForState(Capture::error));
        EXPECT_TRUE(toastShows(c.toast)) << toastTexts().join(u'|').toStdString();
        EXPECT_EQ(view->capturePanel()->phase(), NolkVoiceprintCapturePhase::ready) << "error shows as ready";
        EXPECT_EQ(primary()->semantics().label, u"Start recording"_s);
        // After an error the toast's action leads back to ready and does not record, unlike the
        // action of the toast for a short take.
        clickToastAction();
        ASSERT_TRUE(waitForState(Capture::ready));
        EXPECT_EQ(microphone->streaming, 0);
        delete view.data();
        settle();
    }
    // Counted over all four cases: just the one with code 200 gets as far as the commit, and it is
    // refused there.
    EXPECT_EQ(gateway.requestsTo(FakeOnboardingService::kCommitPath.toString()).size(), 1) << "only after ok";
}

TEST_F(VoiceprintRecordingViewTest, TheConsentDialogStartsOnlyOnAgree)
{
    open();
    // Disagree comes first, so the single start counted after the loop proves that it recorded
    // nothing and that the next press asked again.
    for (const QString &answer : {u"onboarding-voice-disagree"_s, u"onboarding-voice-agree"_s}) {
        click(primary());
        ASSERT_TRUE(waitUntil([] { return !NolkDialogRoute::openRoutes().isEmpty(); }));
        click(find(answer));
        ASSERT_TRUE(waitUntil([] { return NolkDialogRoute::openRoutes().isEmpty(); }));
        advance(300ms);
    }
    ASSERT_TRUE(waitForState(Capture::recording));
    EXPECT_EQ(microphone->starts.size(), 1);
    EXPECT_TRUE(view->consentAccepted());

    // Record again while recording drops the take and starts another, without asking.
    advance(2s);
    click(secondary());
    ASSERT_TRUE(waitUntil([&] {
        advance(100ms);
        // The view is already recording when Record again is pressed, so the state alone would
        // match at once. The second microphone start is what marks the new take.
        return microphone->starts.size() == 2 && view->captureState() == Capture::recording;
    }));
    // Two seconds had passed in the dropped take, so a value of at most one shows that the clock
    // began anew.
    EXPECT_LE(view->elapsedSeconds(), 1);
    EXPECT_TRUE(NolkDialogRoute::openRoutes().isEmpty());
}

TEST_F(VoiceprintRecordingViewTest, LeavingWhileTheMicrophoneStartsFreesItsSlotAndStopsIt)
{
    microphone->startDelay = 1s;
    open();
    click(view->capturePanel()->consentCheckbox());
    click(primary());
    ASSERT_TRUE(view->busy());
    // While the microphone is starting the button is inert, so a second press cannot ask for
    // another start.
    EXPECT_FALSE(primary()->isInteractive());
    delete view.data();
    settle();
    advance(3s);
    EXPECT_EQ(microphone->starts.size(), 1);
    EXPECT_EQ(recorder->state(), AudioRecorderState::idle) << "no capture runs on for a view that is gone";
    // Deleting the view is not the user leaving by its controls, so the exit callback must stay
    // silent.
    EXPECT_EQ(exits, 0);
}

TEST_F(VoiceprintRecordingViewTest, TheTakeIsAPrivateFileThatGoesWithTheView)
{
    // Lists the take files in the private temporary folder, hidden ones included. The test expects
    // exactly one during the upload, so takes left there by anything else would make it fail.
    const auto takes = [] {
        return QDir(StandardPaths::privateTemp()).entryInfoList({u"voice-recording-*"_s}, QDir::Files | QDir::Hidden);
    };
    open();
    startWithConsent();
    advance(6s);
    // Keeps the upload open long enough to inspect the file while the view still needs it.
    onboarding->prepareDelay = 800ms;
    click(primary());
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return view->captureState() == Capture::processing;
    }));
    // While it is uploaded the finished WAV has a name: the owner's alone.
    const QFileInfoList files = takes();
    ASSERT_EQ(files.size(), 1);
    // The mask keeps the read and write bits of group and others, and none may be set. With owner
    // read and write alone the result is empty; a file readable by its group would leave ReadGroup
    // and fail.
    EXPECT_EQ(files.first().permissions()
                  & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    ASSERT_TRUE(waitForState(Capture::completed));
    delete view.data();
    settle();
    EXPECT_TRUE(takes().isEmpty()) << "removed with the view";
}

} // namespace
} // namespace nolk::test
