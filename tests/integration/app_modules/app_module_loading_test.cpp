/*
 * Checks the app's optional libraries from both sides: that a library is mapped only by the first
 * use that needs it, and that callers fail in their documented way when its module is missing. The
 * first suite starts a probe process for each case and compares the stages it prints. The second
 * runs the callers inside this process through a shared helper, turning each caller's outcome into
 * one string to compare with the expected one.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/audio/app_audio_module.h"
#include "app/services/audio/capture/audio_recorder.h"
#include "app/services/audio/playback/local_wav_preview_player.h"
#include "app/services/audio/playback/pcm_stream_player.h"
#include "app/services/core/app_archive_module.h"
#include "app/services/location/app_location_module.h"
#include "app/services/location/desktop_geolocation.h"
#include "app/services/math/katex_module.h"
#include "app/services/math/math_formula_renderer.h"
#include "app/services/media/app_media_module.h"
#include "app/services/media/chat_podcast_playback_controller.h"
#include "app/services/meeting/recordings/meeting_audio_player_controller.h"
#include "runtime/secrets/secret_keychain_module.h"
#include "runtime/secrets/secret_store.h"
#include "tests/integration/app_modules/app_module_test_support.h"
#include "tests/support/coro_wait.h"
#include "tests/support/test_files.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// The use goes to the probe as its only argument; the library must then appear in the probe's last
// line.
struct FirstUseCase {
    const char *use;
    const char *library; // the probe's tag of the library that use maps
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the type's namespace.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const FirstUseCase &c, std::ostream *out)
{
    *out << c.use;
}

class AppModuleFirstUseTest : public ::testing::TestWithParam<FirstUseCase> { };

// A process of its own per case: this one has long since opened every library.
TEST_P(AppModuleFirstUseTest, NothingIsMappedUntilTheFirstUseMapsTheOneItNeeds)
{
    const FirstUseCase c = GetParam();
    QProcess probe;
    // The probe is looked up beside the test binary, so both must be built into the same
    // directory.
    probe.start(QCoreApplication::applicationDirPath() + u"/nolk_app_module_probe"_s, {QString::fromLatin1(c.use)});
    // This is also false when the probe could not be started, not just when it runs past 60
    // seconds.
    ASSERT_TRUE(probe.waitForFinished(60000)) << "the probe did not end";
    // The exit code means something only after a normal exit, so this check comes first.
    ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    const QStringList lines = QString::fromLocal8Bit(probe.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // The whole output must match: for "recorder" the lines are "start: app", "used" and "after:
    // app multimedia". A library mapped too early changes the first line, and an extra one changes
    // the last.
    EXPECT_EQ(lines.join(u'\n').toStdString(), "start: app\nused\nafter: app " + std::string(c.library));
}

INSTANTIATE_TEST_SUITE_P(
    Uses, AppModuleFirstUseTest,
    ::testing::Values(FirstUseCase {"recorder", "multimedia"}, FirstUseCase {"podcast", "multimedia"},
                      FirstUseCase {"meeting-player", "multimedia"}, FirstUseCase {"pcm-player", "multimedia"},
                      FirstUseCase {"preview-player", "multimedia"}, FirstUseCase {"location", "positioning"},
                      FirstUseCase {"archive", "quazip"}, FirstUseCase {"formula", "qml"},
                      FirstUseCase {"highlight", "tree-sitter"}, FirstUseCase {"secret", "keychain"}),
    [](const auto &testParam) {
        // GoogleTest allows no hyphens in test names, so "meeting-player" becomes "meetingplayer".
        // The probe still gets the hyphenated form.
        std::string name = testParam.param.use;
        std::erase(name, '-');
        return name;
    });

// One caller and the module file it has to do without. The function performs the use and may hold
// expectations of its own besides the text it returns.
struct MissingModuleCase {
    const char *name;
    const char *fileName;
    // The caller's failure, as it reports it.
    std::function<QString()> fail;
    // Usually an error text, but for a caller with a fallback it is the value the fallback
    // delivers, as in the "secretstore" case.
    QString expected;
};

void PrintTo(const MissingModuleCase &c, std::ostream *out)
{
    *out << c.name;
}

class AppModuleMissingTest : public ::testing::TestWithParam<MissingModuleCase> { };

TEST_P(AppModuleMissingTest, TheCallerFailsSayingWhyAndTheLibraryIsTriedOnce)
{
    const MissingModuleCase &c = GetParam();
    expectFailureWithoutModule(c.fileName, c.fail, c.expected);
}

// Folds three outcomes into one string, so that a wait that ran out or an unexpected success shows
// up by name in the failed comparison.
QString failureOf(const std::optional<Result<void, QString>> &result)
{
    if (!result)
        return u"timed out"_s;
    return result->isSuccess() ? u"succeeded"_s : result->error();
}

// The expected texts are evaluated when the tests are registered, while the functions run only
// inside their test. The names here serve as test names unchanged, so they must not contain
// hyphens.
INSTANTIATE_TEST_SUITE_P(
    Callers, AppModuleMissingTest,
    ::testing::Values(
        MissingModuleCase {"recorder", AppAudioModule::kFileName,
                           [] {
                               std::shared_ptr<AudioRecorder> recorder = AudioRecorder::create();
                               // An empty optional does not equal false, so a wait that runs out
                               // fails here as well.
                               EXPECT_EQ(test::waitFor(recorder->hasPermission()), false);
                               return failureOf(test::waitFor(recorder->startStream(AudioRecordConfig {})));
                           },
                           kAppAudioUnavailable.toString()},
        MissingModuleCase {"podcast", AppMediaModule::kFileName,
                           [] {
                               ChatPodcastPlaybackController controller(createDefaultChatPodcastAudioPlayer());
                               ChatPodcastItem item;
                               item.songId = u"1"_s;
                               item.playUrl = u"https://cdn.example/1.mp3"_s;
                               return failureOf(test::waitFor(controller.play(item)));
                           },
                           kAppMediaUnavailable.toString()},
        MissingModuleCase {"meetingplayer", AppMediaModule::kFileName,
                           [] {
                               MeetingAudioPlayerController controller;
                               const QString file = localFile(u"meeting.wav"_s, QByteArray(64, '\0'));
                               test::waitFor(controller.load(QUrl::fromLocalFile(file).toString(), false));
                               // The outcome of load is not looked at: this caller reports through
                               // its state, and with a localized message instead of the module's
                               // own text.
                               EXPECT_EQ(controller.value().phase, MeetingAudioPhase::error);
                               // An absent message becomes an empty string, so it is compared like
                               // any other text.
                               return controller.value().errorMessage.value_or(QString());
                           },
                           S::current().meetingRecordingPlaybackFailed()},
        MissingModuleCase {"pcmplayer", AppAudioModule::kFileName,
                           [] { return failureOf(test::waitFor(PcmStreamPlayer::instance().start(u"s"_s))); },
                           kAppAudioUnavailable.toString()},
        MissingModuleCase {"previewplayer", AppAudioModule::kFileName,
                           [] {
                               LocalWavPreviewPlayer player(u"timbre"_s);
                               // The bytes are not a WAV file, yet the module's error is expected;
                               // a complaint about the content would fail the case.
                               return failureOf(test::waitFor(player.playBytes(QByteArray(2000, 'x'), u"p"_s)));
                           },
                           kAppAudioUnavailable.toString()},
        MissingModuleCase {"location", AppLocationModule::kFileName,
                           [] {
                               std::unique_ptr<DesktopGeolocation> geolocation = DesktopGeolocation::create();
                               // The three entry points report the missing module differently: a
                               // denied permission, a refused start and an answer that carries the
                               // error.
                               EXPECT_EQ(geolocation->checkPermission(), DesktopGeolocation::Permission::denied);
                               EXPECT_FALSE(
                                   geolocation->startUpdates([](const PositionFix &) {}, [](const QString &) {}, 1s));
                               const auto answer = test::waitFor(geolocation->currentPosition(1s));
                               // Gives "answered" both when a position came and when the wait ran
                               // out; neither is the expected error.
                               return answer && !answer->fix ? answer->error : u"answered"_s;
                           },
                           kAppLocationUnavailable.toString()},
        MissingModuleCase {
            "archive", AppArchiveModule::kFileName,
            [] {
                const QString log = localFile(u"nolk_app.log"_s, "a line\n");
                const QString archive = QDir::tempPath() + u"/logs.zip"_s;
                const DesktopLogZipResult zipped = DesktopLogExport::writeZip({{u"main/nolk_app.log"_s, log}}, archive);
                // A failed export must not leave an archive behind at the target path.
                EXPECT_FALSE(QFile::exists(archive));
                return zipped ? u"zipped"_s : zipped.error();
            },
            kAppArchiveUnavailable.toString()},
        // Without KaTeX a formula is refused at once, and shows its source.
        MissingModuleCase {"formula", AppKatexModule::kFileName,
                           [] {
                               // The formula is well formed, so its syntax gives no reason to
                               // reject it. The result is returned directly, with nothing to wait
                               // for.
                               const MathFormulaRenderer::Formula formula
                                   = MathFormulaRenderer::instance().formula(u"\\frac{a}{missing}"_s);
                               EXPECT_EQ(formula.status, MathFormulaRenderer::Status::rejected);
                               return formula.error;
                           },
                           kAppKatexUnavailable.toString()},
        // Without the keychain the store acts as without a secret service:
        // the secret goes into its 0600 file, and comes back from it.
        MissingModuleCase {"secretstore", SecretKeychainModule::kFileName,
                           [] {
                               // The call is static, so the choice it resets is not tied to one
                               // store; it comes before the store is made and used.
                               SecretStore::resetBackendChoiceForTesting();
                               const QString path = QDir::tempPath() + u"/secrets.json"_s;
                               SecretStore store(path);
                               EXPECT_EQ(test::waitFor(store.write(u"session"_s, u"token"_s)), true);
                               EXPECT_EQ(modeOf(path), 0600);
                               const auto read = test::waitFor(store.read(u"session"_s));
                               // There are two layers to unwrap, the outcome of the wait and then
                               // the store's answer. If either is empty the text is "not read",
                               // which differs from the stored "token".
                               return read && *read ? **read : u"not read"_s;
                           },
                           u"token"_s}),
    [](const auto &testParam) { return std::string(testParam.param.name); });

} // namespace
} // namespace nolk::test
