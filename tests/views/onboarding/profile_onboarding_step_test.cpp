/*
 * Covers the profile form, the spoken answers that can fill it in and the review of what the
 * service extracted from them. ProfileStepTest runs the step on a scripted microphone, a fake
 * object store for the recordings and the fake onboarding service, whose context a test may
 * replace before open(). A spoken answer is recorded, written to a temporary WAV file, uploaded,
 * organised by the service and then shown for review. Recording runs on fake time, so these tests
 * move the clock with advance(), while the form tests settle the event loop.
 */
#include "app/pages/onboarding/ai_extraction_step.h"
#include "app/pages/onboarding/onboarding_step_support.h"
#include "app/pages/onboarding/profile_onboarding_step.h"
#include "app/providers/app_providers.h"
#include "app/providers/settings/onboarding_providers.h"
#include "app/services/audio/capture/audio_recorder_service.h"
#include "app/services/auth/auth_service.h"
#include "app/services/media/oss_multipart_upload.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_checkbox.h"
#include "app/widgets/base/nolk_chip.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_text_field.h"
#include "runtime/async/spawn.h"
#include "runtime/paths/standard_paths.h"
#include "tests/support/fake_audio_recorder.h"
#include "tests/support/fake_gateway/fake_gateway_object_store.h"
#include "tests/views/onboarding/onboarding_view_test_support.h"

#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QPointer>
#include <QtWidgets/QLineEdit>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {

// The profile step of a signed-in user over the fake onboarding service, a
// scripted microphone and the fake object store the spoken answers go to.
class ProfileStepTest : public OnboardingViewTest {
protected:
    void SetUp() override
    {
        OnboardingViewTest::SetUp();
        microphone = installFakeAudioRecorders();
        // 3200 bytes every 100 ms make 32,000 bytes a second, so a three-second answer holds about
        // 96,000 bytes.
        microphone->chunkBytes = 3200;
        microphone->chunkInterval = 100ms;
        recorder = std::make_unique<AudioRecorderService>();
        store = FakeObjectStore::install(gateway);
        // The upload code must be pointed at the fake store before anything is recorded, or the
        // spoken answers would go elsewhere.
        setOssObjectStoreOriginForTesting(store->origin());
        auth = std::make_shared<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro));
        ASSERT_TRUE(signInStoredSession(*auth, u"u-1"_s));
        // The default form; a test that needs another one calls useContext() again before open(),
        // because the step reads the context when it opens.
        useContext(twoRoles());
    }
    void TearDown() override
    {
        if (step)
            delete step.data();
        settle();
        // Gives uploads and timers that outlive the step a second of fake time to finish while the
        // container and recorder are still alive. It has to come before the base tear-down, which
        // removes the fake clock.
        advance(1s);
        OnboardingViewTest::TearDown();
        recorder.reset();
        auth.reset();
    }
    std::vector<Override> overrides() override
    {
        std::vector<Override> all = OnboardingViewTest::overrides();
        // Reads the member when the provider is built and not when the list is made, so a test can
        // still put another session into auth before open().
        all.push_back(authServiceProvider.overrideWith([this](Ref &) { return auth; }));
        return all;
    }
    static QJsonObject field(const QString &key)
    {
        // The label is the key in capitals, which lets a test tell a label from a key: field y is
        // announced as Y.
        return {{u"key"_s, key}, {u"label"_s, key.toUpper()}, {u"placeholder"_s, QString()}};
    }
    // Role a has the fields x and y, role b the fields y, z and customIndustry.
    static QJsonObject twoRoles()
    {
        // The saved values carry blanks around them to show that the form trims, the saved
        // business industry is missing from the list of choices, and field y belongs to both roles
        // so that a change of role can be seen to clear it.
        return QJsonObject {
            {u"industries"_s,
             QJsonArray {QJsonObject {{u"code"_s, u"a"_s},
                                      {u"label"_s, u"Role A"_s},
                                      {u"fields"_s, QJsonArray {field(u"x"_s), field(u"y"_s)}}},
                         QJsonObject {{u"code"_s, u"b"_s},
                                      {u"label"_s, u"Role B"_s},
                                      {u"fields"_s,
                                       QJsonArray {field(u"company"_s), field(u"y"_s), field(u"z"_s),
                                                   field(u"customIndustry"_s)}}}}},
            {u"businessIndustries"_s,
             QJsonArray {QJsonObject {{u"code"_s, u"retail"_s}, {u"label"_s, u"Retail"_s}},
                         QJsonObject {{u"code"_s, u"software"_s}, {u"label"_s, u"Software"_s}}}},
            {u"profile"_s,
             QJsonObject {{u"industry"_s, u" b "_s},
                          {u"company"_s, u" Contoso "_s},
                          {u"businessIndustry"_s, u"gone"_s},
                          {u"customIndustry"_s, u" Toys "_s},
                          {u"fields"_s, QJsonObject {{u"y"_s, u" why "_s}, {u"z"_s, u"zed"_s}}}}},
        };
    }
    void useContext(QJsonObject context) { onboarding->context = std::move(context); }
    // Shows the step and waits for the company field, which appears once the context has loaded,
    // with or without roles. onDismissed is left unset unless asked for.
    ProfileOnboardingStep *open(bool withDismissed = false)
    {
        ProfileOnboardingStep::Params params;
        params.onFinished = [this] { ++finishes; };
        if (withDismissed)
            params.onDismissed = [this] { ++dismissals; };
        params.stepLabels = fullOnboardingStepLabels();
        step = show(new ProfileOnboardingStep(*container, params, *recorder));
        EXPECT_TRUE(waitUntil([&] {
            settle();
            return find(u"onboarding-profile-company"_s) != nullptr;
        }));
        return step;
    }
    NolkButton *primary() const { return find<NolkButton>(u"nolk-action-group-primary"_s); }
    NolkButton *secondary() const { return find<NolkButton>(u"nolk-action-group-secondary"_s); }
    NolkChip *chip(const QString &name) const { return find<NolkChip>(name); }
    QString fieldText(const QString &key) const
    {
        auto *field = find<NolkInlineTextField>(u"onboarding-profile-field-"_s + key);
        // The marker sets a field that is not shown apart from one that is shown but empty.
        return field ? field->text() : u"<none>"_s;
    }
    void type(const QString &name, const QString &text)
    {
        auto *field = find<NolkInlineTextField>(name);
        ASSERT_TRUE(field);
        // Selecting everything first makes the typed text replace a prefilled value instead of
        // adding to it.
        field->lineEdit()->selectAll();
        QTest::keyClicks(field->lineEdit(), text);
        settle();
    }
    QList<QJsonObject> saves() const
    {
        QList<QJsonObject> bodies;
        for (const RecordedRequest &request : gateway.requestsTo(FakeOnboardingService::kProfilePath.toString()))
            bodies.append(request.json().object());
        return bodies;
    }
    // Waits until at least this many saves were sent and the step has dealt with the reply.
    // Surplus requests don't hold it up, so a test that cares about duplicates checks the exact
    // number afterwards.
    bool waitForSaves(qsizetype count)
    {
        return waitUntil([&] {
            settle();
            return saves().size() >= count && !step->busy();
        });
    }
    // Records `seconds` on the voice answer, then stops it.
    void speak(OnboardingVoiceAnswer *voice, int seconds)
    {
        spawnAndSettle(voice->start());
        ASSERT_TRUE(waitUntil([&] {
            advance(0ms);
            return voice->state() == NolkVoiceRecordingState::recording;
        }));
        advance(std::chrono::seconds(seconds));
        spawnAndSettle(voice->stopAndOrganize());
    }
    void spawnAndSettle(QCoro::Task<> task)
    {
        // Starts the task without waiting for its end: it gets as far as it can without fake time
        // passing.
        spawn(u"ProfileStepTest", u"step"_s, std::move(task));
        settle();
    }
    bool waitForVoice(OnboardingVoiceAnswer *voice, NolkVoiceRecordingState state)
    {
        return waitUntil([&] {
            advance(100ms);
            // Also checks that the sheet is open in every state except ready, so a wait fails if
            // state and visibility drift apart.
            return voice->state() == state && voice->visible() == (state != NolkVoiceRecordingState::ready);
        });
    }
    static QStringList leftoverWavs()
    {
        // Hidden files are listed too, so a recording stored under a hidden name would not be
        // overlooked.
        return QDir(StandardPaths::privateTemp()).entryList({u"voice-recording-*"_s}, QDir::Files | QDir::Hidden);
    }
    QList<RecordedRequest> organizes() const
    {
        return gateway.requestsTo(FakeOnboardingService::kOrganizePath.toString());
    }

    std::shared_ptr<FakeAudioRecorderScript> microphone;
    std::unique_ptr<AudioRecorderService> recorder;
    std::shared_ptr<FakeObjectStore> store;
    std::shared_ptr<AuthService> auth;
    // Turns null when a test deletes the step itself, and TearDown then has nothing left to
    // delete.
    QPointer<ProfileOnboardingStep> step;
    int finishes = 0;
    int dismissals = 0;
};

namespace {

TEST_F(ProfileStepTest, TheFormIsPrefilledOnceAndARoleChipEmptiesItsFieldsButKeepsTheCompany)
{
    open();
    EXPECT_EQ(step->selectedRoleCode(), u"b"_s) << "the saved code, padded with blanks";
    ASSERT_TRUE(chip(u"onboarding-profile-role-b"_s));
    EXPECT_TRUE(chip(u"onboarding-profile-role-b"_s)->semantics().selected.value_or(false));
    EXPECT_FALSE(chip(u"onboarding-profile-role-a"_s)->semantics().selected.value_or(true));
    // The saved code "gone" is not among the choices, so the first one, retail, is selected in its
    // place.
    EXPECT_EQ(step->selectedBusinessIndustry(), u"retail"_s) << "a saved code missing from the catalogue";
    EXPECT_EQ(find<NolkInlineTextField>(u"onboarding-profile-company"_s)->text(), u"Contoso"_s);
    EXPECT_EQ(fieldText(u"y"_s), u"why"_s);
    EXPECT_EQ(fieldText(u"z"_s), u"zed"_s);
    EXPECT_EQ(fieldText(u"customIndustry"_s), u"Toys"_s);
    EXPECT_EQ(fieldText(u"company"_s), u"<none>"_s) << "the company is shown once, above the role's fields";
    // The accessible name comes from the label the server sent, not from the key.
    EXPECT_EQ(access(find<NolkInlineTextField>(u"onboarding-profile-field-y"_s)->lineEdit())->text(QAccessible::Name),
              u"Y"_s);

    click(chip(u"onboarding-profile-role-b"_s));
    EXPECT_EQ(fieldText(u"y"_s), QString()) << "the selected role tapped again starts empty";
    EXPECT_EQ(fieldText(u"z"_s), QString());
    EXPECT_EQ(find<NolkInlineTextField>(u"onboarding-profile-company"_s)->text(), u"Contoso"_s);

    // Both roles have a field y, so text typed under role b would show up under role a if it were
    // carried over by key.
    type(u"onboarding-profile-field-y"_s, u"kept?"_s);
    click(chip(u"onboarding-profile-role-a"_s));
    EXPECT_EQ(step->fieldTexts(), (OnboardingTextMap {{u"x"_s, QString()}, {u"y"_s, QString()}}));
    EXPECT_EQ(fieldText(u"z"_s), u"<none>"_s);

    // A refetched context does not fill the form again.
    container->invalidate(profileOnboardingContextProvider);
    waitUntil([&] { return !container->read(profileOnboardingContextProvider).isLoading(); });
    settle();
    EXPECT_EQ(step->selectedRoleCode(), u"a"_s);
}

TEST_F(ProfileStepTest, ASaveSendsTheFormOnceAndAClearedIndustryAsEmpty)
{
    open();
    click(chip(u"onboarding-profile-industry-retail"_s));
    EXPECT_EQ(step->selectedBusinessIndustry(), QString()) << "the selected chip tapped again clears it";
    type(u"onboarding-profile-field-z"_s, u"  zz  "_s);
    type(u"onboarding-profile-field-customIndustry"_s, u" Games "_s);
    // The delayed reply keeps the first save open while the second click arrives.
    gateway.route("POST", FakeOnboardingService::kProfilePath.toString(),
                  FakeResponse::envelope(QJsonObject()).withDelay(300ms));
    NolkButton *finish = primary();
    // The position is taken once and clicked directly, because click() would run the event loop
    // between the two presses.
    const QPoint centre = finish->mapTo(root.get(), finish->rect().center());
    QTest::mouseClick(root->windowHandle(), Qt::LeftButton, {}, centre);
    QTest::mouseClick(root->windowHandle(), Qt::LeftButton, {}, centre);
    EXPECT_TRUE(step->busy());
    ASSERT_TRUE(waitForSaves(1));
    settle();
    ASSERT_EQ(saves().size(), 1) << "two quick clicks send one request";
    // A cleared business industry is sent as an empty string, not left out. The company and the
    // custom industry travel beside the other fields and not inside them, and the blanks typed
    // around the values are gone.
    EXPECT_EQ(saves().first(),
              (QJsonObject {{u"businessIndustry"_s, QString()},
                            {u"industry"_s, u"b"_s},
                            {u"company"_s, u"Contoso"_s},
                            {u"customIndustry"_s, u"Games"_s},
                            {u"fields"_s, QJsonObject {{u"y"_s, u"why"_s}, {u"z"_s, u"zz"_s}}}}));
    EXPECT_EQ(finishes, 1);
}

TEST_F(ProfileStepTest, AFailedSaveKeepsEverythingAndItsBannerTriesAgain)
{
    open();
    type(u"onboarding-profile-company"_s, u"Fabrikam"_s);
    onboarding->failing = true;
    click(primary());
    // A refused request counts as a save here, so the retry below brings the number to two.
    ASSERT_TRUE(waitForSaves(1));
    ASSERT_TRUE(step->errorText());
    EXPECT_EQ(*step->errorText(), u"internal error"_s) << "the server's message";
    auto *banner = find<NolkBanner>(u"onboarding-profile-error"_s);
    ASSERT_TRUE(banner);
    EXPECT_EQ(find<NolkInlineTextField>(u"onboarding-profile-company"_s)->text(), u"Fabrikam"_s);
    EXPECT_EQ(fieldText(u"y"_s), u"why"_s);
    EXPECT_EQ(finishes, 0);

    onboarding->failing = false;
    // The retry sends the form as it stands, including the company typed before the failure.
    click(find(u"onboarding-profile-retry"_s));
    ASSERT_TRUE(waitForSaves(2));
    EXPECT_EQ(saves().last().value(u"company"_s), u"Fabrikam"_s);
    EXPECT_EQ(finishes, 1);
    EXPECT_FALSE(step->errorText());
}

TEST_F(ProfileStepTest, WithoutBusinessIndustriesTheSectionIsHiddenAndTheSaveCarriesNone)
{
    // With no choices offered the key is missing from the request altogether, unlike the empty
    // string sent when the user clears a choice.
    QJsonObject context = twoRoles();
    context.remove(u"businessIndustries"_s);
    useContext(context);
    open();
    EXPECT_FALSE(chip(u"onboarding-profile-industry-retail"_s));
    click(primary());
    ASSERT_TRUE(waitForSaves(1));
    EXPECT_FALSE(saves().first().contains(u"businessIndustry"_s));
}

TEST_F(ProfileStepTest, WithoutRolesTheCompanyStaysEmptyAndTheSaveSendsOther)
{
    // The profile names a company and a role, but without a list of roles neither is used: the
    // form starts blank, and the save holds nothing but the industry "other", with the empty
    // company left out.
    useContext(QJsonObject {{u"profile"_s, QJsonObject {{u"company"_s, u"Contoso"_s}, {u"industry"_s, u"a"_s}}}});
    open();
    EXPECT_EQ(find<NolkInlineTextField>(u"onboarding-profile-company"_s)->text(), QString());
    EXPECT_EQ(find<NolkInlineTextField>(u"onboarding-profile-company"_s)->labelText()->text(), u"Company"_s);
    click(primary());
    ASSERT_TRUE(waitForSaves(1));
    EXPECT_EQ(saves().first(), (QJsonObject {{u"industry"_s, u"other"_s}}));
}

TEST_F(ProfileStepTest, PuttingItOffLeavesTheStepEvenWhenTheServerRefuses)
{
    open(true);
    // The refusal is set after the form has loaded, so it affects the request to put the step off
    // and not the load.
    onboarding->failing = true;
    click(secondary());
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return dismissals == 1;
    }));
    // Putting the step off and finishing it are separate callbacks; a refused request must not
    // turn one into the other.
    EXPECT_EQ(finishes, 0);
    EXPECT_EQ(gateway.requestsTo(FakeOnboardingService::kDeferPath.toString()).size(), 1);
}

TEST_F(ProfileStepTest, ASpokenIntroductionUnderThreeSecondsIsRefusedAndAtThreeItIsOrganised)
{
    useContext(
        QJsonObject {{u"industries"_s, QJsonArray {QJsonObject {{u"code"_s, u"sales"_s}, {u"label"_s, u"Sales"_s}}}}});
    open();
    click(find(u"onboarding-profile-voice-entry"_s));
    OnboardingVoiceAnswer *voice = step->voice();
    ASSERT_TRUE(voice->visible());
    ASSERT_TRUE(voice->sheet());
    EXPECT_EQ(voice->elapsedText(), u"00:00"_s);

    // Two seconds fall short of the minimum, so the answer stops at a capture error and nothing is
    // uploaded. Exactly three seconds, below, are enough.
    speak(voice, 2);
    ASSERT_TRUE(waitForVoice(voice, NolkVoiceRecordingState::captureError));
    EXPECT_EQ(voice->errorReason(), NolkVoiceRecordingErrorReason::noSpeech);
    EXPECT_GT(voice->bufferedBytes(), 0) << "kept until the next start";
    EXPECT_EQ(store->singlePutCount(), 0);

    speak(voice, 3);
    // An introduction goes straight on to the review once the service has answered; no button has
    // to be pressed in between.
    ASSERT_TRUE(waitUntil([&] {
        advance(100ms);
        return step->review() != nullptr;
    }));
    EXPECT_FALSE(voice->visible());
    ASSERT_EQ(organizes().size(), 1);
    const QJsonObject body = organizes().first().json().object();
    // An introduction is sent with the target "default", whereas the answer to a follow-up
    // question carries the text of that question.
    EXPECT_EQ(body.value(u"target"_s), u"default"_s);
    EXPECT_EQ(body.value(u"language"_s), u"zh-CN"_s);
    EXPECT_TRUE(body.value(u"audioOssUrl"_s).toString().contains(u"pellax/vaxo/onboarding/u-1/"_s));
    EXPECT_TRUE(body.value(u"audioOssUrl"_s).toString().contains(u"profile_voice_"_s));
    ASSERT_EQ(store->objectContentTypes().size(), 1);
    const QString key = store->objectContentTypes().keys().first();
    EXPECT_EQ(store->objectContentTypes().value(key), u"audio/wav"_s);
    const QByteArray wav = store->object(key).value_or(QByteArray());
    // A plain WAV header takes 44 bytes, so anything beyond that is sound. Bytes 22 and 23 hold
    // the number of channels with the low byte first, and 01 00 therefore reads as 1.
    ASSERT_GT(wav.size(), 44);
    EXPECT_TRUE(wav.startsWith("RIFF"));
    EXPECT_EQ(wav.mid(22, 2), QByteArray("\x01\x00", 2)) << "one channel";
    EXPECT_EQ(leftoverWavs(), QStringList()) << "the temporary file goes after a success";

    // The review shows what the service pulled out; "Sales" is the role's label.
    AiExtractionStep *review = step->review();
    ASSERT_TRUE(review);
    EXPECT_EQ(review->rows().front(), (ProfileReviewRow {u"industry"_s, u"Sales"_s, std::nullopt, true, false}));
}

TEST_F(ProfileStepTest, TheSheetCountsMinutesAndSecondsAndOrganisingAgainWithoutARecordingStartsOver)
{
    open();
    OnboardingVoiceAnswer *voice = step->voice();
    voice->open();
    spawnAndSettle(voice->start());
    ASSERT_TRUE(waitForVoice(voice, NolkVoiceRecordingState::recording));
    // 75 seconds are one minute and 15 seconds, which checks the carry into the minutes.
    advance(75s);
    EXPECT_EQ(voice->elapsedText(), u"01:15"_s);
    // Closing the sheet throws the recording away and frees the recorder, so the next opening
    // starts from nothing.
    spawnAndSettle(voice->close());
    ASSERT_TRUE(waitForVoice(voice, NolkVoiceRecordingState::ready));
    EXPECT_EQ(voice->bufferedBytes(), 0);
    EXPECT_EQ(recorder->state(), AudioRecorderState::idle);

    voice->open();
    spawnAndSettle(voice->start());
    ASSERT_TRUE(waitForVoice(voice, NolkVoiceRecordingState::recording));
    EXPECT_EQ(voice->elapsedText(), u"00:00"_s) << "a new start begins empty";
    // Called while recording, this abandons the capture and leaves nothing buffered, which is the
    // state the next call needs.
    spawnAndSettle(voice->retryCapture());
    EXPECT_EQ(voice->state(), NolkVoiceRecordingState::ready);
    spawnAndSettle(voice->retryProcessing());
    EXPECT_EQ(voice->state(), NolkVoiceRecordingState::ready) << "nothing recorded: back to ready";
    EXPECT_TRUE(organizes().isEmpty());
}

TEST_F(ProfileStepTest, AFailedOrganiseShowsTheNetworkErrorAndOrganisingAgainResendsTheSameRecording)
{
    open();
    OnboardingVoiceAnswer *voice = step->voice();
    // Only the organising is refused: the recording has been uploaded by then, so the store
    // already holds one object when the retry begins.
    onboarding->refuseOrganize = true;
    onboarding->organizeMessage = u"too quiet"_s;
    voice->open();
    speak(voice, 4);
    ASSERT_TRUE(waitForVoice(voice, NolkVoiceRecordingState::processingError));
    EXPECT_EQ(voice->errorReason(), NolkVoiceRecordingErrorReason::network);
    EXPECT_TRUE(toastShows(u"too quiet"_s)) << toastTexts().join(u'|').toStdString();
    EXPECT_EQ(leftoverWavs(), QStringList()) << "the temporary file goes after a failure";
    // Noted before the retry, to compare with what the store holds afterwards.
    const qint64 recorded = voice->bufferedBytes();
    EXPECT_GT(recorded, 0);

    onboarding->refuseOrganize = false;
    spawnAndSettle(voice->retryProcessing());
    ASSERT_TRUE(waitUntil([&] {
        advance(100ms);
        return step->review() != nullptr;
    }));
    ASSERT_EQ(organizes().size(), 2);
    EXPECT_EQ(store->objectContentTypes().size(), 2) << "a new upload under a new name";
    // Each object is the 44-byte header plus the same number of recorded bytes, so the second
    // upload holds the whole recording and not an empty or partial one.
    for (const QString &key : store->objectContentTypes().keys())
        EXPECT_EQ(store->object(key).value_or(QByteArray()).size(), 44 + recorded);
}

TEST_F(ProfileStepTest, AnUploadWithoutAResultIsANetworkErrorAndLeavesNoFile)
{
    // Signed out of the object store: the upload answers nothing.
    auth = std::make_shared<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro));
    open();
    OnboardingVoiceAnswer *voice = step->voice();
    voice->open();
    speak(voice, 3);
    ASSERT_TRUE(waitForVoice(voice, NolkVoiceRecordingState::processingError));
    EXPECT_EQ(voice->errorReason(), NolkVoiceRecordingErrorReason::network);
    EXPECT_EQ(leftoverWavs(), QStringList());
    // Organising needs the address of an uploaded recording, so without an upload the service is
    // not asked.
    EXPECT_TRUE(organizes().isEmpty());
    EXPECT_GT(voice->bufferedBytes(), 0) << "organise again re-sends the same recording";
}

TEST_F(ProfileStepTest, LeavingWhileTheAnswerUploadsChangesNothingAndStillRemovesTheFile)
{
    open();
    OnboardingVoiceAnswer *voice = step->voice();
    voice->open();
    speak(voice, 3);
    // speak() returns while the upload is still running, and that is the moment this test needs
    // for taking the step away.
    EXPECT_EQ(voice->state(), NolkVoiceRecordingState::processing);
    // This destroys the voice answer along with the step, so the voice pointer must not be used
    // below.
    delete step.data();
    ASSERT_TRUE(waitUntil([&] {
        // An upload already under way is allowed to finish, and its temporary file has to be
        // removed although the step that started it is gone.
        advance(100ms);
        return store->singlePutCount() == 1 && leftoverWavs().isEmpty();
    }));
    // An extra second gives a stray organise request the time to appear before its absence is
    // checked.
    advance(1s);
    EXPECT_TRUE(organizes().isEmpty()) << "nothing is organised for a step that went";
    EXPECT_EQ(recorder->state(), AudioRecorderState::idle);
}

TEST_F(ProfileStepTest, AFollowupAnswerIsMergedAndOnlyConfirmedRowsAreSaved)
{
    useContext(
        QJsonObject {{u"industries"_s, QJsonArray {QJsonObject {{u"code"_s, u"sales"_s}, {u"label"_s, u"Sales"_s}}}}});
    open();
    // Opens the review on the service's canned answer directly, so the test does not have to
    // record an introduction first.
    step->showReview(ProfileVoiceOrganizeResult::fromJson(FakeOnboardingService::organizedAnswer(u"default"_s)));
    AiExtractionStep *review = step->review();
    ASSERT_TRUE(review);
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return review->remainingQuestions().size() == 2;
    }));
    // The transcript is shown in quotation marks, so it begins with the left curly one.
    EXPECT_EQ(find<NolkText>(u"onboarding-review-transcript"_s)->text().front(), QChar(u'\u201C'));
    auto *question = find(u"onboarding-review-question-1"_s);
    ASSERT_TRUE(question);
    EXPECT_EQ(access(question)->text(QAccessible::Name), FakeOnboardingService::kMeetingQuestion.toString());
    click(question);
    OnboardingVoiceAnswer *voice = review->voice();
    ASSERT_TRUE(voice->visible());
    EXPECT_EQ(voice->question(), FakeOnboardingService::kMeetingQuestion.toString());
    speak(voice, 3);
    // Unlike an introduction, a follow-up answer stops at complete and keeps its result until the
    // user accepts it.
    ASSERT_TRUE(waitForVoice(voice, NolkVoiceRecordingState::complete));
    EXPECT_EQ(organizes().last().json().object().value(u"target"_s),
              FakeOnboardingService::kMeetingQuestion.toString());
    ASSERT_TRUE(voice->keptResult());
    // Calls the handler the sheet was given for its use button, which merges the kept result into
    // the review and closes the sheet.
    voice->sheet()->params().onUse();
    settle();
    EXPECT_FALSE(voice->visible());
    // The answered question leaves the list and the other one stays.
    EXPECT_EQ(review->remainingQuestions(), QStringList {FakeOnboardingService::kProjectQuestion.toString()});
    const ProfileReviewRow schedule = review->rows().back();
    EXPECT_EQ(schedule, (ProfileReviewRow {u"meetingSchedule"_s, u"Monday 9:00 meeting"_s, u"Weekly"_s, false, false}));
    // Row widgets are named by position, and the merged row comes last, so its index is the number
    // of rows minus one.
    const QString last = u"onboarding-review-row-"_s + QString::number(review->rows().size() - 1);
    EXPECT_TRUE(find(last + u"-badge"_s)) << "an unconfirmed row asks for review";
    auto *check = find<NolkCheckbox>(last + u"-check"_s);
    ASSERT_TRUE(check);
    EXPECT_EQ(access(check)->text(QAccessible::Name), u"Weekly"_s);
    EXPECT_FALSE(access(check)->state().checked);

    // Uncheck the partner; edit the company.
    const auto rowNamed = [&](const QString &key) -> QString {
        for (size_t i = 0; i < review->rows().size(); ++i) {
            if (review->rows().at(i).key == key)
                return u"onboarding-review-row-"_s + QString::number(i);
        }
        return QString();
    };
    click(find(rowNamed(u"partner"_s) + u"-check"_s));
    // The same button opens the editor and, pressed again below, takes over the text, which is
    // trimmed.
    click(find(rowNamed(u"company"_s) + u"-edit"_s));
    auto *edit = find<NolkTextField>(rowNamed(u"company"_s) + u"-field"_s);
    ASSERT_TRUE(edit);
    edit->lineEdit()->selectAll();
    QTest::keyClicks(edit->lineEdit(), u"  Fabrikam "_s);
    click(find(rowNamed(u"company"_s) + u"-edit"_s));

    gateway.route("POST", FakeOnboardingService::kProfilePath.toString(),
                  FakeResponse::envelope(QJsonObject()).withDelay(300ms));
    NolkButton *finish = primary();
    const QPoint centre = finish->mapTo(root.get(), finish->rect().center());
    // Pressed twice without running the event loop in between, while the delayed reply holds the
    // first save open.
    QTest::mouseClick(root->windowHandle(), Qt::LeftButton, {}, centre);
    QTest::mouseClick(root->windowHandle(), Qt::LeftButton, {}, centre);
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return finishes == 1;
    }));
    ASSERT_EQ(saves().size(), 1) << "two quick clicks send one request";
    // The partner was unchecked and the meeting was left unconfirmed, so neither is sent. The
    // industry goes out as its code, sales, though the review shows the label Sales. The
    // department is sent under fields and the product under extra.
    EXPECT_EQ(saves().first(),
              (QJsonObject {{u"industry"_s, u"sales"_s},
                            {u"company"_s, u"Fabrikam"_s},
                            {u"fields"_s, QJsonObject {{u"department"_s, u"Enterprise sales"_s}}},
                            {u"extra"_s, QJsonObject {{u"product"_s, u"CRM licences"_s}}}}));
}

TEST_F(ProfileStepTest, TheReviewGoesBackToTheFormAsItWasOrRecordsAgain)
{
    open();
    // Typed before the review opens, so that a form rebuilt from the saved profile would be caught
    // by showing Contoso again.
    type(u"onboarding-profile-company"_s, u"Typed Co"_s);
    step->showReview(ProfileVoiceOrganizeResult::fromJson(FakeOnboardingService::organizedAnswer(u"default"_s)));
    ASSERT_TRUE(step->review());
    // In the review this link leads back to the form, without saving and without opening the voice
    // sheet.
    click(find(u"onboarding-skip"_s));
    ASSERT_FALSE(step->review());
    EXPECT_EQ(find<NolkInlineTextField>(u"onboarding-profile-company"_s)->text(), u"Typed Co"_s);
    EXPECT_FALSE(step->voice()->visible());

    step->showReview(ProfileVoiceOrganizeResult::fromJson(FakeOnboardingService::organizedAnswer(u"default"_s)));
    // While the review is showing, the secondary button belongs to it and means recording again;
    // on the form the same name is the button that puts the step off.
    click(secondary());
    ASSERT_FALSE(step->review());
    EXPECT_TRUE(step->voice()->visible()) << "record again opens the sheet for a new introduction";
}

} // namespace
} // namespace nolk::test
