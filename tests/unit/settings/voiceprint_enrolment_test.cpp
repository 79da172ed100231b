/*
 * Checks the voiceprint calls from upload to rename, both directly through the repository and
 * through the voice settings provider. Recordings go out as multipart forms, and the tests take
 * the recorded body apart to check the parts and their bytes. Two tests replace the clock to reach
 * the twenty-second limits for sending and for answering without really waiting. The rest change
 * flags on the fake service to refuse or fail a call, then check the result, the log or the
 * profile that is loaded afterwards.
 */
#include "app/providers/auth_state_provider.h"
#include "app/providers/settings/settings_providers.h"
#include "app/services/audio/voice_recording_wav_file.h"
#include "app/services/settings/settings_extras_repository.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/fake_gateway_onboarding.h"
#include "tests/support/log_capture.h"
#include "tests/unit/app_state/app_state_holders_test_support.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

class VoiceprintEnrolmentTest : public AppStateHoldersTest {
protected:
    void SetUp() override
    {
        AppStateHoldersTest::SetUp();
        voice = FakeOnboardingService::install(gateway);
        // The user id comes from the auth state that the base set-up leaves behind. A failed
        // assertion here keeps the test body from running, so no test goes on with an empty id.
        userId = container->read(authStateProvider).userId.value_or(QString());
        ASSERT_FALSE(userId.isEmpty());
    }

    VoicePrepareResult prepare(const QByteArray &wav)
    {
        const std::optional<VoicePrepareResult> result = test::waitFor(extras.prepareVoiceprint(userId, wav));
        // An EXPECT is needed because the ASSERT macros cannot be used in a function that returns
        // a value. It also marks the test as failed when no result arrives, which rows expecting
        // "failed" would otherwise accept.
        EXPECT_TRUE(result);
        return result.value_or(VoicePrepareResult::failed);
    }

    std::shared_ptr<FakeOnboardingService> voice;
    QString userId;
    const SettingsExtrasRepository extras {};
};

// The parts in order, each one whole.
QStringList formPartNames(const QByteArray &body)
{
    QStringList names;
    qsizetype at = 0;
    while ((at = body.indexOf("form-data; name=\"", at)) >= 0) {
        // The searched text is 17 characters long, so this moves to the first character of the
        // name. The name then runs up to the next quote, and the next search goes on from there.
        at += 17;
        names.append(QString::fromLatin1(body.mid(at, body.indexOf('"', at) - at)));
    }
    return names;
}

TEST_F(VoiceprintEnrolmentTest, PrepareSendsTheWavAsTheFirstOfFourPartsAndComparesTheCodeExactly)
{
    // The bytes are no playable recording. They only need to be recognisable in the body, since
    // the upload passes them on unchanged.
    const QByteArray wav = "RIFF....WAVEfmt pcm";
    // Text is matched exactly, so other case or added blanks make it a failure, for the noisy
    // answer too. The number 200 is accepted here, unlike in SettingsExtrasRepository::isOk, which
    // takes text alone.
    const struct {
        const char *name;
        QJsonValue code;
        VoicePrepareResult expected;
    } rows[] = {
        {"OK", u"OK"_s, VoicePrepareResult::ok},
        {"200 as text", u"200"_s, VoicePrepareResult::ok},
        {"200 as a number", 200, VoicePrepareResult::ok},
        {"ok in lower case", u"ok"_s, VoicePrepareResult::failed},
        {"OK with blanks", u" OK "_s, VoicePrepareResult::failed},
        {"noisy", u"NOISY_ENVIRONMENT"_s, VoicePrepareResult::noisy},
        {"noisy in lower case", u"noisy_environment"_s, VoicePrepareResult::failed},
        {"refused", u"VOICEPRINT_FAILED"_s, VoicePrepareResult::failed},
        {"no code", QJsonValue(), VoicePrepareResult::failed},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        voice->prepareCode = row.code;
        EXPECT_EQ(prepare(wav), row.expected);
    }
    const QList<RecordedRequest> sent = gateway.requestsTo(FakeOnboardingService::kPreparePath.toString());
    ASSERT_FALSE(sent.isEmpty());
    const RecordedRequest &last = sent.last();
    EXPECT_TRUE(last.header("Content-Type").startsWith("multipart/form-data; boundary="));
    EXPECT_EQ(formPartNames(last.body), (QStringList {u"file"_s, u"userId"_s, u"type"_s, u"provider"_s}));
    EXPECT_TRUE(last.body.contains("filename=\"voiceprint_"));
    // The blank line ends the headers of the part and the last line break comes before the next
    // boundary. Matching both ends shows that the recording is complete, with nothing added before
    // or after it.
    EXPECT_TRUE(last.body.contains(QByteArray("\r\n\r\n" + wav + "\r\n")));
    EXPECT_TRUE(last.body.contains(QByteArray("name=\"userId\"\r\n\r\n" + userId.toUtf8() + "\r\n")));
    EXPECT_TRUE(last.body.contains("name=\"type\"\r\n\r\n1\r\n"));
    EXPECT_TRUE(last.body.contains("name=\"provider\"\r\n\r\nqwen\r\n"));

    // With the service failing there is no usable code to compare, and the call must still end
    // with an ordinary failed result.
    voice->failing = true;
    EXPECT_EQ(prepare(wav), VoicePrepareResult::failed) << "a server error";
}

TEST_F(VoiceprintEnrolmentTest, APackedRecordingIsUploadedFromItsFile)
{
    std::unique_ptr<VoiceRecordingWavFile> take = VoiceRecordingWavFile::create();
    ASSERT_TRUE(take);
    const QByteArray pcm(32000, '\x07');
    ASSERT_TRUE(take->append(pcm));
    // The recording is finished before its path is handed over, so that the upload and the
    // comparison below read the same completed file.
    ASSERT_TRUE(take->finish());
    const std::optional<VoicePrepareResult> result = test::waitFor(extras.prepareVoiceprintFile(userId, take->path()));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, VoicePrepareResult::ok);
    const RecordedRequest sent = gateway.requestsTo(FakeOnboardingService::kPreparePath.toString()).last();
    QFile file(take->path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(sent.body.contains(file.readAll()));

    // A path that does not exist gives a failed result before anything is sent, so the count stays
    // at the one upload made above.
    const std::optional<VoicePrepareResult> missing
        = test::waitFor(extras.prepareVoiceprintFile(userId, take->path() + u".gone"_s));
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, VoicePrepareResult::failed);
    EXPECT_EQ(gateway.requestsTo(FakeOnboardingService::kPreparePath.toString()).size(), 1) << "nothing sent";
}

TEST_F(VoiceprintEnrolmentTest, PrepareFailsWhenTheAnswerTakesLongerThanTwentySeconds)
{
    // The delay keeps the answer away long enough for the test to move the clock past the limit
    // first.
    voice->prepareDelay = 1s;
    ScopedFakeClock clock;
    auto pending = startTask(extras.prepareVoiceprint(userId, QByteArray(1024, 'x')));
    // The clock is not moved until the gateway has the request, so the time that passes belongs to
    // waiting for the answer and not to sending.
    ASSERT_TRUE(
        waitUntil([&] { return gateway.requestsTo(FakeOnboardingService::kPreparePath.toString()).size() == 1; }));
    // Tests the exact edge: after 19999 ms the call is still open, and the one millisecond that
    // completes 20 seconds ends it.
    clock->advance(19999ms);
    EXPECT_FALSE(pending->has_value());
    clock->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return pending->has_value(); }));
    EXPECT_EQ(**pending, VoicePrepareResult::failed);
}

TEST_F(VoiceprintEnrolmentTest, PrepareFailsWhenSendingStallsForTwentySeconds)
{
    ScopedLogCapture log;
    // The gateway stops reading, so the upload cannot finish and the limit on sending is the one
    // that has to end the call.
    gateway.setSlowRead(true);
    ScopedFakeClock clock;
    // Far more than the socket buffers on both ends hold.
    auto pending = startTask(extras.prepareVoiceprint(userId, QByteArray(8 * 1024 * 1024, 'x')));
    ASSERT_TRUE(waitUntil([&] { return gateway.stalledRequestCount() == 1; }));
    // The body goes on until the buffers are full; every piece restarts the limit.
    const std::chrono::milliseconds startedAt = clock->monotonic();
    // Time moves one second per check instead of in a single jump, because pieces that still go
    // out start the limit again. How many steps that takes depends on the buffers, so the check
    // below asks for at least 20 seconds and no exact time.
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(1s);
        return pending->has_value();
    }));
    EXPECT_EQ(**pending, VoicePrepareResult::failed);
    EXPECT_GE(clock->monotonic() - startedAt, 20s);
    // The other timeout gives the same failed result, so the log line is what shows that the
    // sending limit ended the call.
    EXPECT_TRUE(log.lines().join(u'\n').contains(u"longer than 20000 ms (sendTimeout)"_s))
        << "its own limit, not the client's: " << log.lines().join(u'\n').toStdString();
    // Lets the gateway read again before the fixture is taken down.
    gateway.setSlowRead(false);
}

TEST_F(VoiceprintEnrolmentTest, CommitAndRenameSendTheUserAndNicknameAndSayWhetherTheyWereSaved)
{
    ScopedLogCapture log;
    const std::optional<bool> committed = test::waitFor(extras.commitVoiceprint(u"Ada"_s, userId));
    ASSERT_TRUE(committed);
    EXPECT_TRUE(*committed);
    EXPECT_EQ(postBodies(FakeOnboardingService::kCommitPath),
              (QList<QJsonObject> {QJsonObject {{u"userId"_s, userId}, {u"nickName"_s, u"Ada"_s}}}));

    voice->refuseCommit = true;
    const std::optional<bool> refused = test::waitFor(extras.commitVoiceprint(u"Ada"_s, userId));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(*refused);
    // The capture also covers the accepted commit above, so a count of one means that the refusal
    // was logged once and the success not at all.
    int failedLines = 0;
    for (const QString &line : log.lines())
        failedLines += line.contains(u"[voiceprint] commit failed: resCode=VOICEPRINT_FAILED resMessage=refused"_s);
    EXPECT_EQ(failedLines, 1) << log.lines().join(u'\n').toStdString();

    const std::optional<bool> renamed = test::waitFor(extras.updateVoiceprintNickname(u"Ada L."_s, userId));
    ASSERT_TRUE(renamed);
    EXPECT_TRUE(*renamed);
    // Reads the name from the fake service itself, which shows that the rename was stored and not
    // merely answered with a success.
    EXPECT_EQ(voice->voiceprintNickname, u"Ada L."_s);
    voice->refuseRename = true;
    const std::optional<bool> notRenamed = test::waitFor(extras.updateVoiceprintNickname(u"Ada"_s, userId));
    ASSERT_TRUE(notRenamed);
    EXPECT_FALSE(*notRenamed);
}

TEST_F(VoiceprintEnrolmentTest, TheProfileReadsItsSwitchAndTextsLenientlyAndAFailureAsNotRecorded)
{
    // The switch follows the same rule as the memory switches: true, 1 and the text "true" are on,
    // while the text "1" and a missing value are off.
    const struct {
        const char *name;
        QJsonValue registered;
        bool expected;
    } rows[] = {
        {"true", true, true},      {"1", 1, true},          {"text true", u"true"_s, true},
        {"text 1", u"1"_s, false}, {"false", false, false}, {"missing", QJsonValue(), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The two text fields are read in every row to show that they do not depend on the switch.
        // The nickname loses its blanks, and a voice id sent as the number 5 becomes empty.
        const VoiceSettings settings = VoiceSettings::fromJson(
            {{u"voiceprintRegistered"_s, row.registered}, {u"voiceprintNickname"_s, u"  Ada  "_s}, {u"voiceId"_s, 5}});
        EXPECT_EQ(settings.voiceprintRegistered, row.expected);
        EXPECT_EQ(settings.voiceprintNickname, u"Ada"_s);
        EXPECT_EQ(settings.voiceId, QString()) << "a number is no text";
    }

    voice->voiceprintRegistered = true;
    voice->voiceprintNickname = u"Ada"_s;
    voice->voiceId = u"v-1"_s;
    const AsyncValue<VoiceSettings> loadedProfile = loaded(voiceSettingsProvider);
    ASSERT_TRUE(loadedProfile.value());
    EXPECT_EQ(*loadedProfile.value(), (VoiceSettings {true, u"Ada"_s, u"v-1"_s}));
    EXPECT_EQ(gateway.requestsTo(FakeOnboardingService::kVoiceProfilePath.toString())
                  .last()
                  .query.queryItemValue(u"userId"_s),
              userId);

    // The profile is already loaded, so it has to be invalidated for the failure to be noticed.
    // The result is a default VoiceSettings, which replaces the earlier "Ada" and reads as not
    // recorded.
    voice->failing = true;
    container->invalidate(voiceSettingsProvider);
    const AsyncValue<VoiceSettings> failed = loaded(voiceSettingsProvider);
    ASSERT_FALSE(failed.hasError()) << "a failed fetch is no load error";
    EXPECT_EQ(*failed.value(), VoiceSettings {});
}

TEST_F(VoiceprintEnrolmentTest, ARenameOfABlankNameSendsNothingAndASavedOneReloadsTheProfile)
{
    loaded(voiceSettingsProvider);
    VoiceSettingsNotifier *notifier = container->notifier(voiceSettingsProvider);
    // Three blanks leave nothing after trimming, so the notifier answers false itself and the
    // nickname path receives no request.
    const std::optional<bool> blank = test::waitFor(notifier->updateVoiceprintNickname(u"   "_s));
    ASSERT_TRUE(blank);
    EXPECT_FALSE(*blank);
    EXPECT_EQ(requestsTo(FakeOnboardingService::kNicknamePath), 0);

    // The count is taken after the first load, so a higher number at the end can only come from
    // the reload that follows the saved name.
    const int fetches = requestsTo(FakeOnboardingService::kVoiceProfilePath);
    const std::optional<bool> saved = test::waitFor(notifier->updateVoiceprintNickname(u"  Grace  "_s));
    ASSERT_TRUE(saved);
    EXPECT_TRUE(*saved);
    // The blanks are removed before sending, so "  Grace  " reaches the server as "Grace".
    EXPECT_EQ(postBodies(FakeOnboardingService::kNicknamePath).last().value(u"nickName"_s), u"Grace"_s);
    const AsyncValue<VoiceSettings> after = loaded(voiceSettingsProvider);
    EXPECT_EQ(after.value()->voiceprintNickname, u"Grace"_s);
    EXPECT_GT(requestsTo(FakeOnboardingService::kVoiceProfilePath), fetches);
}

} // namespace
} // namespace nolk::test
