/*
 * Drives reading a reply aloud and the settings voice previews through the real services, with a
 * fake voice gateway at one end and scripted playback at the other. A play call sends the text,
 * the gateway answers with tone PCM, and the tests compare the request, the bytes that reached
 * playback and the state reported. Time is a fake clock, so a test waiting for audio has to move
 * it while the event loop runs. Playback ends when the test says so, through playOut or complete,
 * which keeps data being fully delivered apart from sound being played out.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/audio/pcm_wav_helpers.h"
#include "app/services/audio/playback/chat_tts_service.h"
#include "app/services/audio/playback/pcm_stream_player.h"
#include "app/services/audio/playback/settings_preview_audio.h"
#include "app/services/audio/playback/tts_stream_player.h"
#include "app/services/auth/auth_service.h"
#include "app/widgets/business/chat_reply/chat_response_actions.h"
#include "runtime/paths/standard_paths.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_gateway/settings/fake_gateway_voice.h"
#include "tests/support/network/network_test_fixture.h"
#include "tests/unit/voice/fake_pcm_playback_engine.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtTest/QTest>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// Turns a task without a result into one that yields true, so that run() can poll a stored value
// to see that it ended. The task is taken by value and so lives in the coroutine frame until it
// has finished.
QCoro::Task<bool> readAloudDone(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return true;
}

// The preview's file player: records what it was asked and what the file held.
class RecordingPreviewFilePlayer final : public PreviewAudioFilePlayer {
public:
    // The log is borrowed, not owned, and has to outlive this player.
    explicit RecordingPreviewFilePlayer(QStringList *log)
        : m_log(log)
    {
    }
    QCoro::Task<Result<void, QString>> playFile(QString path, QString mimeType) override
    {
        // The bytes are read during the call because the caller removes the file after use. A file
        // that can't be opened is logged with size 0.
        QFile file(path);
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        m_log->append(u"play "_s + mimeType + u' ' + QString::number(bytes.size()));
        lastPath = path;
        lastBytes = bytes;
        m_completed = false;
        co_return Result<void, QString>::success();
    }
    void stop() override { m_log->append(u"stop"_s); }
    bool isCompleted() const override { return m_completed; }
    std::optional<std::chrono::milliseconds> duration() const override { return std::nullopt; }
    void complete()
    {
        // The flag is set before the signal goes out, so a slot that asks isCompleted() already
        // gets true.
        m_completed = true;
        Q_EMIT completed();
    }

    QString lastPath;
    QByteArray lastBytes;

private:
    QStringList *m_log;
    bool m_completed = false;
};

class ReadAloudTest : public NetworkTestFixture {
protected:
    void SetUp() override
    {
        // The base goes first: the gateway that the fake voice service attaches to comes from it.
        NetworkTestFixture::SetUp();
        useGatewayDeployment();
        voice = std::make_unique<FakeVoiceGateway>(gateway);
        auth = std::make_shared<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro));
        ASSERT_TRUE(signInStoredSession(*auth, u"u-3001"_s));
        // The factory holds its own shared pointer to the script, so an engine can still write to
        // it whatever the order of destruction.
        PcmStreamPlayer::setEngineFactoryForTesting(
            [script = script] { return std::make_unique<FakePcmPlaybackEngine>(script); });
    }
    void TearDown() override
    {
        // The fake voice service was built on the base's gateway, so it goes before the base tears
        // down.
        voice.reset();
        NetworkTestFixture::TearDown();
    }

    PcmStreamPlayer &player() { return PcmStreamPlayer::instance(); }
    // The cast holds only because the factory installed in SetUp makes engines of this type.
    FakePcmPlaybackEngine &engine() { return *static_cast<FakePcmPlaybackEngine *>(player().engine()); }
    ChatTtsService &service() { return *ChatTtsService::instance(auth); }
    // Runs the task with the fake clock moving on until it ends.
    bool run(QCoro::Task<> task)
    {
        // Gives false when the wait runs out before the task ends, which is why callers assert on
        // it.
        const auto done = startTask(readAloudDone(std::move(task)));
        return advanceUntil([&] { return done->has_value(); });
    }
    // Runs the loop with the fake clock moving on until `done`.
    bool advanceUntil(const std::function<bool()> &done)
    {
        // The condition is tested before the clock moves, so no fake time passes once it holds.
        // Each poll adds 16 ms: ten polls that find nothing move the clock by 160 ms.
        return waitUntil([&] {
            if (done())
                return true;
            clock->advance(16ms);
            return done();
        });
    }
    // The source the engine plays now, if any.
    std::optional<quint64> playingSource() const
    {
        // The script maps a voice to its source. The first entry is taken, so the answer is
        // meaningful while a single voice plays.
        if (script->voices.isEmpty())
            return std::nullopt;
        return script->voices.begin().value();
    }

    ScopedFakeClock clock;
    std::unique_ptr<FakeVoiceGateway> voice;
    std::shared_ptr<AuthService> auth;
    std::shared_ptr<FakePcmEngineScript> script = std::make_shared<FakePcmEngineScript>();
};

TEST_F(ReadAloudTest, AReplyIsReadAloudAndEndsIdleWhenItPlayedOut)
{
    // The four characters left once the tag is cut out give 4 x 100 = 400 ms of tone, the length
    // expected below. The line break inside the tag checks that it is matched across lines.
    voice->setTtsMsPerCharacter(100);
    std::vector<ChatTtsPhase> phases;
    QObject::connect(&service(), &ChatTtsService::changed, &service(),
                     [&] { phases.push_back(service().state().phase); });
    ASSERT_TRUE(run(service().playText(u"m-1"_s, u"你好<source-icon id=\"1\"\n/>世界"_s)));
    ASSERT_TRUE(advanceUntil([&] { return script->ended.value(1); }));
    // The source has received its last data here, yet the state stays playing: idle has to wait
    // for the sound to end, which playOut brings about.
    EXPECT_EQ(service().state(), (ChatTtsState {ChatTtsPhase::playing, u"m-1"_s}));
    EXPECT_EQ(script->data.value(1), FakeVoiceGateway::tonePcm(440, 400));
    const QList<QJsonObject> texts = voice->ttsRequestsOf(u"REQ_TTS_TEXT");
    ASSERT_EQ(texts.size(), 1);
    // No voice in the model settings: platform 0 and no voice id.
    EXPECT_EQ(texts.first(), (QJsonObject {{u"text"_s, u"你好世界"_s}, {u"isEnd"_s, 1}, {u"platform"_s, 0}}));

    ASSERT_TRUE(engine().playOut(1));
    EXPECT_EQ(service().state(), ChatTtsState {});
    EXPECT_EQ(phases, (std::vector {ChatTtsPhase::loading, ChatTtsPhase::playing, ChatTtsPhase::idle}));
}

TEST_F(ReadAloudTest, TheModelSettingsVoiceIsSentWithItsPlatform)
{
    // The selected model id picks the option with the same id, and that option supplies voice and
    // platform. The spaces around the voice id check that it is trimmed before it is sent.
    gateway.routeEnvelope(
        "GET", u"/pellax-management/api/user/model-settings"_s,
        QJsonObject {{u"scenarios"_s,
                      QJsonArray {QJsonObject {
                          {u"key"_s, u"tts"_s},
                          {u"selectedModelId"_s, u"warm"_s},
                          {u"options"_s,
                           QJsonArray {QJsonObject {
                               {u"id"_s, u"warm"_s}, {u"voiceId"_s, u" tone-660 "_s}, {u"platform"_s, 2}}}}}}}});
    ASSERT_TRUE(run(service().playText(u"m-1"_s, u"hello"_s)));
    ASSERT_TRUE(advanceUntil([&] { return script->ended.value(1); }));
    const QList<QJsonObject> texts = voice->ttsRequestsOf(u"REQ_TTS_TEXT");
    ASSERT_EQ(texts.size(), 1);
    EXPECT_EQ(texts.first().value("voiceId"_L1), u"tone-660"_s);
    EXPECT_EQ(texts.first().value("platform"_L1), 2);
    // The voice id selects the fake's tone, so 660 Hz shows that the chosen voice was used. The
    // five characters of the text last 300 ms at the fake's default of 60 ms each.
    EXPECT_EQ(script->data.value(1), FakeVoiceGateway::tonePcm(660, 300));
}

TEST_F(ReadAloudTest, ASecondTapWhileLoadingStops)
{
    // With no answer from the gateway the service stays in loading, which leaves time for the
    // second tap.
    voice->setTtsSilent(true);
    ASSERT_TRUE(run(service().playText(u"m-1"_s, u"hello"_s)));
    EXPECT_EQ(service().state(), (ChatTtsState {ChatTtsPhase::loading, u"m-1"_s}));
    // The first request must have arrived before the second tap. Otherwise the stop could overtake
    // it, and the final count of one would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return voice->ttsRequestsOf(u"REQ_TTS_TEXT").size() == 1; }));
    ASSERT_TRUE(run(service().playText(u"m-1"_s, u"hello"_s)));
    EXPECT_EQ(service().state(), ChatTtsState {});
    clock->advance(1s);
    EXPECT_EQ(voice->ttsRequestsOf(u"REQ_TTS_TEXT").size(), 1) << "the second tap sent nothing";
}

TEST_F(ReadAloudTest, AChatSessionSeesWhichMessageIsReadAndStopsIt)
{
    voice->setTtsSilent(true);
    // Uses the service through the interface a chat session sees. The message id is reported from
    // loading on, before there is sound, and is empty again when idle.
    ChatReadAloud &readAloud = service();
    EXPECT_EQ(readAloud.readingMessageId(), std::nullopt);
    ASSERT_TRUE(run(service().playText(u"m-1"_s, u"hello"_s)));
    EXPECT_EQ(readAloud.readingMessageId(), u"m-1"_s);
    readAloud.stopReading();
    // stopReading() hands back no task to wait for, so the test polls until the stop has taken
    // effect.
    ASSERT_TRUE(advanceUntil([&] { return service().state().phase == ChatTtsPhase::idle; }));
    EXPECT_EQ(readAloud.readingMessageId(), std::nullopt);
}

TEST_F(ReadAloudTest, AnotherMessageSupersedesTheOneReadAndItsLateAudioIsDropped)
{
    // Holding keeps the finish back while audio still flows, so the first reply is playing and not
    // yet complete when the second one arrives.
    voice->holdTts(true);
    voice->setTtsMsPerCharacter(1000);
    ASSERT_TRUE(run(service().playText(u"m-a"_s, u"aaaa"_s)));
    ASSERT_TRUE(advanceUntil([&] { return playingSource() == 1u; }));
    EXPECT_EQ(service().state(), (ChatTtsState {ChatTtsPhase::playing, u"m-a"_s}));

    // Four characters now last 4 x 100 = 400 ms, so the data of the second reply can't be mistaken
    // for the four seconds of the first.
    voice->holdTts(false);
    voice->setTtsMsPerCharacter(100);
    ASSERT_TRUE(run(service().playText(u"m-b"_s, u"bbbb"_s)));
    ASSERT_TRUE(advanceUntil([&] { return script->ended.value(3); }));
    // The first reply has source 1 and voice 2, and the second reply gets source 3. Stopping 2 is
    // therefore the old voice being cut off.
    EXPECT_TRUE(script->calls.contains(u"stop 2"_s)) << script->calls.join(u", "_s).toStdString();
    EXPECT_FALSE(script->ended.value(1)) << "the first reply's finish never reached the player";
    EXPECT_EQ(script->data.value(3), FakeVoiceGateway::tonePcm(440, 400));
    EXPECT_EQ(service().state(), (ChatTtsState {ChatTtsPhase::playing, u"m-b"_s}));
    ASSERT_TRUE(engine().playOut(3));
    EXPECT_EQ(service().state(), ChatTtsState {});
}

TEST_F(ReadAloudTest, PcmBeforeTheStartFlagIsHeldAndPlayedFromItsBeginning)
{
    voice->setTtsSilent(true);
    ASSERT_TRUE(run(service().playText(u"m-1"_s, u"x"_s)));
    // The frames below are pushed by hand, so the session has to be up and its request received
    // first.
    ASSERT_TRUE(waitUntil([&] { return voice->ttsRequestsOf(u"REQ_TTS_TEXT").size() == 1; }));
    // These 9000 bytes come ahead of the start flag. They must be kept and put in front of the 100
    // that follow it, giving 9100 bytes in one source with nothing lost or reordered.
    voice->sendTtsBinary(QByteArray(9000, 'p'));
    voice->sendTts(u"BACK_COMMON_TTS_FLAG", {{u"finishFlag"_s, u"START"_s}});
    voice->sendTtsBinary(QByteArray(100, 'q'));
    voice->sendTts(u"BACK_COMMON_TTS_FLAG", {{u"finishFlag"_s, u"FINISH"_s}});
    ASSERT_TRUE(advanceUntil([&] { return script->ended.value(1); }));
    EXPECT_EQ(script->data.value(1), QByteArray(9000, 'p') + QByteArray(100, 'q'));
}

TEST_F(ReadAloudTest, OnlySourceIconTagsReadNothingAndAServerErrorEndsIdle)
{
    // Tags are removed whatever their case, and the spaces left over don't count as text. With
    // nothing to read, no session is opened.
    ASSERT_TRUE(run(service().playText(u"m-1"_s, u" <source-icon a=\"b\"/> <SOURCE-ICON/> "_s)));
    EXPECT_EQ(voice->ttsSessionCount(), 0);
    EXPECT_EQ(service().state(), ChatTtsState {});

    voice->setTtsError(u"voice unavailable"_s);
    ASSERT_TRUE(run(service().playText(u"m-2"_s, u"hi"_s)));
    // playText() ends once the request is under way, not when the answer is in, so the error shows
    // up later as a change from loading to idle.
    EXPECT_EQ(service().state().phase, ChatTtsPhase::loading);
    ASSERT_TRUE(advanceUntil([&] { return service().state().phase == ChatTtsPhase::idle; }));
}

TEST_F(ReadAloudTest, WithoutAnAuthServiceTheFirstCallGivesNoService)
{
    // This has to come before a call that passes the auth service: from then on the plain call
    // returns the service that was made.
    EXPECT_EQ(ChatTtsService::instance(), nullptr);
    ChatTtsService *made = ChatTtsService::instance(auth);
    EXPECT_EQ(ChatTtsService::instance(), made);
}

// The reply's action row follows the service: a spinner while loading, the
// stop look while its audio plays, and a second tap stops it.
TEST_F(ReadAloudTest, TheRepliesReadAloudButtonShowsPlayingAndASecondTapStopsIt)
{
    // The finish is held back so that the reply can't end while the button's playing look is being
    // checked.
    voice->holdTts(true);
    voice->setTtsMsPerCharacter(1000);
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    const auto row = [&](const QString &id) {
        // Adding the row to the window's layout makes the window its parent, so it is deleted with
        // the window. With no blocks given, the text to read can only come from replyText.
        auto *actions = new ChatAssistantResponseActions(ChatAssistantActionsParams {
            .clientId = id, .replyText = u"fallback"_s, .blocks = {}, .ttsService = &service()});
        column->addWidget(actions);
        return actions;
    };
    ChatAssistantResponseActions *read = row(u"m-1"_s);
    ChatAssistantResponseActions *other = row(u"m-2"_s);
    window.resize(720, 300);
    window.show();
    ChatAssistantActionButton *button = read->readAloudButton();
    ASSERT_NE(button, nullptr);

    QTest::mouseClick(button, Qt::LeftButton);
    // This wait leaves the clock alone, so the spinner is seen before time is moved on to bring
    // the audio.
    ASSERT_TRUE(waitUntil([&] { return button->busy(); }));
    EXPECT_EQ(button->semanticLabel(), S::current().chatTtsLoading());
    ASSERT_TRUE(advanceUntil([&] { return playingSource().has_value(); }));
    EXPECT_EQ(service().state(), (ChatTtsState {ChatTtsPhase::playing, u"m-1"_s}));
    EXPECT_FALSE(button->busy());
    EXPECT_TRUE(button->selected());
    EXPECT_EQ(button->semanticLabel(), S::current().chatStopReading());
    EXPECT_EQ(button->icon(), u"assets/icons/nolk/tts-playing.svg"_s);
    // Both rows watch the same service, so a row has to compare message ids before it takes on the
    // playing look.
    EXPECT_EQ(other->readAloudButton()->semanticLabel(), S::current().chatReadAloud()) << "only the reply read";
    EXPECT_EQ(other->readAloudButton()->icon(), u"assets/icons/nolk/speak.svg"_s);

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(advanceUntil([&] { return service().state().phase == ChatTtsPhase::idle; }));
    EXPECT_FALSE(button->selected());
    EXPECT_EQ(button->semanticLabel(), S::current().chatReadAloud());
    EXPECT_EQ(button->icon(), u"assets/icons/nolk/speak.svg"_s);
}

// A free coroutine rather than a coroutine lambda: its arguments are copied into the frame, so
// nothing dangles if the task outlives the caller's expression.
QCoro::Task<TtsVoice> voiceAt(int platform, QString voiceId)
{
    co_return TtsVoice {platform, std::move(voiceId)};
}

constexpr QStringView kStreamTestTag = u"TtsStreamTest";

// The stream player under both read-aloud and the my-voice preview.
TEST_F(ReadAloudTest, TheStreamPlayerAsksForAVoiceOnlyOnceTheTextBeforeStoppedAndSendsIt)
{
    voice->setTtsSilent(true);
    TtsStreamPlayer stream(auth, player(), kStreamTestTag, u"test"_s);
    std::vector<ChatTtsState> askedWhile;
    const TtsStreamPlayer::VoiceSource source = [&] {
        // Records the player's state at the moment it asks for a voice. Both entries must be idle:
        // the first because nothing was playing, the second because text "a" was stopped before
        // the question was put.
        askedWhile.push_back(stream.state());
        return voiceAt(2, u"tone-660"_s);
    };
    ASSERT_TRUE(run(stream.play(u"a"_s, u"aaaa"_s, source)));
    EXPECT_EQ(stream.state(), (ChatTtsState {ChatTtsPhase::loading, u"a"_s}));
    ASSERT_TRUE(run(stream.play(u"b"_s, u"<source-icon/>bbbb"_s, source)));
    EXPECT_EQ(stream.state(), (ChatTtsState {ChatTtsPhase::loading, u"b"_s}));
    EXPECT_TRUE(stream.isActive(u"b"_s));
    EXPECT_EQ(askedWhile, (std::vector<ChatTtsState> {{}, {}})) << "asked once the text before stopped";
    ASSERT_TRUE(waitUntil([&] { return voice->ttsRequestsOf(u"REQ_TTS_TEXT").size() == 2; }));
    EXPECT_EQ(
        voice->ttsRequestsOf(u"REQ_TTS_TEXT").last(),
        (QJsonObject {{u"text"_s, u"bbbb"_s}, {u"isEnd"_s, 1}, {u"platform"_s, 2}, {u"voiceId"_s, u"tone-660"_s}}));

    // The same id again stops it and asks for nothing; nothing is read once disposed.
    ASSERT_TRUE(run(stream.play(u"b"_s, u"bbbb"_s, source)));
    EXPECT_EQ(stream.state(), ChatTtsState {});
    EXPECT_EQ(askedWhile.size(), 2u);
    // After disposal a play call still completes, but it neither asks for a voice nor leaves the
    // idle state.
    stream.dispose();
    ASSERT_TRUE(run(stream.play(u"c"_s, u"cccc"_s, source)));
    EXPECT_EQ(stream.state(), ChatTtsState {});
    EXPECT_EQ(askedWhile.size(), 2u);
}

// Settings previews ----------------------------------------------------------------

class SettingsPreviewTest : public ReadAloudTest {
protected:
    void SetUp() override
    {
        ReadAloudTest::SetUp();
        auto file = std::make_unique<RecordingPreviewFilePlayer>(&fileLog);
        // The raw pointer is taken before ownership moves into the preview player, and is valid
        // until timbre is reset.
        filePlayer = file.get();
        timbre = std::make_unique<WsTtsPreviewPlayer>(auth, std::move(file));
    }
    void TearDown() override
    {
        // The preview player uses the auth service and the file log, so it goes while both still
        // exist.
        timbre.reset();
        ReadAloudTest::TearDown();
    }
    // Declared before timbre so that it is destroyed after the file player that writes to it.
    QStringList fileLog;
    RecordingPreviewFilePlayer *filePlayer = nullptr;
    std::unique_ptr<WsTtsPreviewPlayer> timbre;
};

TEST_F(SettingsPreviewTest, TheTimbrePreviewPlaysItsWholeSynthesisFromAPrivateWavAndRemovesIt)
{
    voice->setTtsMsPerCharacter(100);
    ASSERT_TRUE(run(timbre->play(1, u"你好世界"_s, u" tone-550 "_s)));
    EXPECT_EQ(timbre->state(), (ChatTtsState {ChatTtsPhase::loading, u"settings-timbre-preview"_s}));
    // The preview plays a file, so the synthesis has to be complete before the state can turn to
    // playing.
    ASSERT_TRUE(advanceUntil([&] { return timbre->state().phase == ChatTtsPhase::playing; }));
    const QByteArray pcm = FakeVoiceGateway::tonePcm(550, 400);
    EXPECT_EQ(filePlayer->lastBytes, pcm16LeToWav(pcm));
    // The WAV header adds 44 bytes to the 400 ms of PCM.
    EXPECT_EQ(fileLog.last(), u"play audio/wav "_s + QString::number(pcm.size() + 44));
    EXPECT_TRUE(
        filePlayer->lastPath.startsWith(StandardPaths::privateTemp() + u"/nolk_timbre_settings-timbre-preview_"_s));
    // Covers reading and writing by group and others, so the check fails if either is granted on
    // the speech file.
    const QFileDevice::Permissions others
        = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    EXPECT_EQ((QFileInfo(filePlayer->lastPath).permissions() & others).toInt(), 0) << "owner only";
    EXPECT_TRUE(QFile::exists(filePlayer->lastPath));
    const QJsonObject sent = voice->ttsRequestsOf(u"REQ_TTS_TEXT").first();
    EXPECT_EQ(sent.value("voiceId"_L1), u"tone-550"_s);
    EXPECT_EQ(sent.value("platform"_L1), 1);
    EXPECT_EQ(script->calls, QStringList()) << "the timbre never touches the PCM player";

    // The state change and the removal are checked with no wait in between, so both must happen
    // while the completion signal is being handled.
    filePlayer->complete();
    EXPECT_EQ(timbre->state(), ChatTtsState {});
    EXPECT_FALSE(QFile::exists(filePlayer->lastPath)) << "removed after use";
    EXPECT_TRUE(run(timbre->waitForOutputIdle()));
}

TEST_F(SettingsPreviewTest, PressingTheTimbreTwiceStopsItAndRemovesItsFile)
{
    // With the finish held the synthesis never completes, so the second press hits the preview
    // while it is loading. The later half repeats the press while it is playing.
    voice->holdTts(true);
    ASSERT_TRUE(run(timbre->play(1, u"hello"_s, u"v"_s)));
    ASSERT_TRUE(run(timbre->play(1, u"hello"_s, u"v"_s)));
    EXPECT_EQ(timbre->state(), ChatTtsState {});
    EXPECT_FALSE(timbre->isActive());
    voice->releaseTts();
    clock->advance(500ms);
    EXPECT_EQ(timbre->state(), ChatTtsState {}) << "a late finish plays nothing";
    // Looks for play entries instead of an empty log, because stopping may leave entries of its
    // own.
    EXPECT_FALSE(fileLog.join(u',').contains(u"play"_s));

    voice->holdTts(false);
    ASSERT_TRUE(run(timbre->play(1, u"hello"_s, u"v"_s)));
    ASSERT_TRUE(advanceUntil([&] { return timbre->state().phase == ChatTtsPhase::playing; }));
    // The path is copied before the second press, so the removal is checked against the file that
    // was playing.
    const QString file = filePlayer->lastPath;
    ASSERT_TRUE(run(timbre->play(1, u"hello"_s, u"v"_s)));
    EXPECT_EQ(timbre->state(), ChatTtsState {});
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(SettingsPreviewTest, ATimbreOf999BytesDoesNotPlayAndAnEmptyOneEndsIdle)
{
    // With the 44-byte header, 955 bytes of PCM make a file of 999 bytes. The second round has no
    // PCM at all. Neither may reach the file player or leave a file behind.
    for (const int bytes : {999 - 44, 0}) {
        SCOPED_TRACE(bytes);
        voice->setTtsPcmBytes(bytes);
        ASSERT_TRUE(run(timbre->play(1, u"hello"_s, u"v"_s)));
        ASSERT_TRUE(advanceUntil([&] { return timbre->state() == ChatTtsState {}; }));
        EXPECT_FALSE(fileLog.join(u',').contains(u"play"_s));
        EXPECT_TRUE(QDir(StandardPaths::privateTemp()).entryList({u"nolk_timbre_*"_s}, QDir::Files).isEmpty());
    }
}

TEST_F(SettingsPreviewTest, MyVoiceStreamsThroughTheSharedPlayerAndReleaseAllStopsReadAloudFirst)
{
    SettingsPreviewAudioCoordinator &coordinator = SettingsPreviewAudioCoordinator::instance();
    WsTtsStreamPreviewPlayer &myVoice = coordinator.myVoice(auth);
    // While idle, a null id must not be taken for a match with the id that isn't set.
    EXPECT_FALSE(myVoice.isActive(QString()));
    voice->setTtsMsPerCharacter(100);
    ASSERT_TRUE(run(myVoice.play(u"voice-1"_s, u"abcd"_s, u"mine"_s)));
    ASSERT_TRUE(advanceUntil([&] { return script->ended.value(1); }));
    EXPECT_EQ(myVoice.state(), (ChatTtsState {ChatTtsPhase::playing, u"voice-1"_s}));
    EXPECT_TRUE(myVoice.isActive(u"voice-1"_s));
    // The call passes no platform: the my-voice preview supplies 3 itself.
    EXPECT_EQ(voice->ttsRequestsOf(u"REQ_TTS_TEXT").first().value("platform"_L1), 3);
    ASSERT_TRUE(engine().playOut(1));
    EXPECT_EQ(myVoice.state(), ChatTtsState {});

    // Read-aloud plays; the panel's release stops it, then both previews.
    voice->holdTts(true);
    ASSERT_TRUE(run(service().playText(u"m-1"_s, u"hello"_s)));
    ASSERT_TRUE(advanceUntil([&] { return service().state().phase == ChatTtsPhase::playing; }));
    ASSERT_TRUE(run(coordinator.releaseAll()));
    EXPECT_EQ(service().state(), ChatTtsState {});
    // The shared player has to be free again, since read-aloud and the my-voice preview both play
    // through it.
    EXPECT_FALSE(player().isActive());
}

} // namespace
} // namespace nolk::test
