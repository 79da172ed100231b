/*
 * Plays the two voice previews of the sound settings and shuts them down in order. The timbre
 * preview queues its steps: playOneShot() connects and sends the text, onBinaryPcm() collects the
 * reply, and FINISH queues flushBufferedPlayback(), which hands a WAV to the file player, whose
 * change callback then drives the visible state. The my-voice preview passes its work to a
 * TtsStreamPlayer over the shared PCM player. The coordinator builds each preview on first use and
 * runs releases through a queue of its own.
 */
#include "app/services/audio/playback/settings_preview_audio.h"

#include "app/services/audio/pcm_wav_helpers.h"
#include "app/services/audio/playback/pcm_stream_player.h"
#include "app/utils/source_icon_tags.h"
#include "runtime/async/guard.h"
#include "runtime/async/sleep.h"
#include "runtime/async/spawn.h"
#include "runtime/log/log.h"
#include "runtime/testing/test_hooks.h"

#include <QtCore/QPointer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
inline namespace settings_preview_audio_internal {

constexpr auto kPreviewTag = u"SettingsPreview";

SettingsPreviewAudioCoordinator *&previewCoordinatorInstance()
{
    static SettingsPreviewAudioCoordinator *coordinator = nullptr;
    return coordinator;
}

// Lets the play() functions, which are not coroutines themselves, return a task that does nothing.
QCoro::Task<> previewNothing()
{
    co_return;
}

} // namespace settings_preview_audio_internal

// Timbre ------------------------------------------------------------------------

WsTtsPreviewPlayer::WsTtsPreviewPlayer(std::shared_ptr<AuthService> authService,
                                       std::unique_ptr<PreviewAudioFilePlayer> filePlayer, QObject *parent)
    : QObject(parent)
    , m_client(std::move(authService))
    , m_audioPlayer(m_name, std::move(filePlayer))
{
    m_client.setListener(this);
    m_audioPlayer.setChangeCallback([this] { onWavPlayerChanged(); });
}

WsTtsPreviewPlayer::~WsTtsPreviewPlayer()
{
    // Both members hold a way back to this object and are destroyed after this body, so they are
    // detached first.
    m_client.setListener(nullptr);
    m_audioPlayer.setChangeCallback({});
}

QCoro::Task<> WsTtsPreviewPlayer::play(int platform, QString text, QString voiceId)
{
    QString spoken = stripPlainTextSourceIcons(text).trimmed();
    QString voice = voiceId.trimmed();
    // Text made of nothing but source icons or spaces ends here too, without queueing a step, so
    // it doesn't stop a running preview either.
    if (spoken.isEmpty() || voice.isEmpty())
        return previewNothing();
    return m_serial.run<void>(this, [this, platform, spoken = std::move(spoken), voice = std::move(voice)] {
        return playStep(platform, spoken, voice);
    });
}

QCoro::Task<> WsTtsPreviewPlayer::stop()
{
    return m_serial.run<void>(this, [this] { return stopInternal(); });
}

QCoro::Task<> WsTtsPreviewPlayer::playStep(int platform, QString text, QString voiceId)
{
    // Whether a press starts or stops is decided when its step runs, not when it was made. A
    // starting step ends once the text is sent, which leaves the queue free for a second press, a
    // stop or the flush after FINISH.
    if (isActive()) {
        QCoro::Task<> stopping = stopInternal();
        co_await std::move(stopping);
        co_return;
    }
    QCoro::Task<> playing = playOneShot(platform, std::move(text), std::move(voiceId), m_requestGeneration);
    co_await std::move(playing);
}

QCoro::Task<> WsTtsPreviewPlayer::playOneShot(int platform, QString text, QString voiceId, int generation)
{
    // Tied to m_requestGeneration, which stopInternal() raises; it is asked again after each wait,
    // before the request goes on.
    const CountGuard current(this, &WsTtsPreviewPlayer::m_requestGeneration, generation);
    if (!current())
        co_return;
    m_activePreviewId = kPreviewId.toString();
    // Set before the file player is stopped: a change reported meanwhile finds it neither playing
    // nor preparing, and without this flag onWavPlayerChanged() would clear the new preview.
    m_awaitingPlayback = true;
    setState({ChatTtsPhase::loading, m_activePreviewId});

    QCoro::Task<> stopping = m_audioPlayer.stop();
    co_await std::move(stopping);
    if (!current())
        co_return;
    m_pcmBuffer.reset();
    m_carry.clear();
    m_pcmGeneration = generation;

    m_client.disconnect();
    QCoro::Task<bool> connecting = m_client.connect();
    const bool connected = co_await std::move(connecting);
    if (!current())
        co_return;
    // Without a connection no text is sent, so no FINISH would come to move the state on from
    // loading.
    if (connected)
        m_client.sendTtsText(platform, text, voiceId);
    else
        endPreview();
}

void WsTtsPreviewPlayer::onBinaryPcm(const QByteArray &pcm)
{
    if (pcm.isEmpty())
        return;
    // Pieces of 3 and 5 bytes append 2 and then 6: the odd byte of the first is joined to the
    // second.
    auto [aligned, carry] = alignPcm16LeBytes(pcm, m_carry);
    m_carry = std::move(carry);
    if (!m_pcmBuffer)
        m_pcmBuffer.emplace();
    m_pcmBuffer->append(aligned);
}

void WsTtsPreviewPlayer::onTtsFlag(const CommonTtsFlagData &flag)
{
    if (!flag.is(u"FINISH"))
        return;
    // Read now, because the flush may run behind a stop already in the queue. For request 0 that
    // stop sets m_pcmGeneration to -1, so the flush with 0 returns without playing.
    const int generation = m_pcmGeneration;
    spawn(kPreviewTag, u"timbre playback"_s,
          m_serial.run<void>(this, [this, generation] { return flushBufferedPlayback(generation); }));
}

void WsTtsPreviewPlayer::onError(const QString &message)
{
    Log::warning(kPreviewTag, u"["_s + m_name + u"] error: "_s + message);
    spawn(kPreviewTag, u"timbre stop"_s, stop());
}

QCoro::Task<> WsTtsPreviewPlayer::flushBufferedPlayback(int generation)
{
    if (generation != m_pcmGeneration)
        co_return;
    if (!m_carry.isEmpty()) {
        Log::info(kPreviewTag, u"["_s + m_name + u"] drop 1 trailing byte"_s);
        m_carry.clear();
    }
    // The sound is taken out whole before disconnecting; playback needs only this copy, not the
    // connection.
    const QByteArray pcm = m_pcmBuffer.value_or(QByteArray());
    m_pcmBuffer.reset();
    m_client.disconnect();
    if (generation != m_pcmGeneration)
        co_return;
    if (pcm.isEmpty()) {
        Log::info(kPreviewTag, u"["_s + m_name + u"] synthesis finished empty"_s);
        endPreview();
        co_return;
    }
    const QPointer<WsTtsPreviewPlayer> self(this);
    const QByteArray wav = pcm16LeToWav(pcm);
    QCoro::Task<Result<void, QString>> playing = m_audioPlayer.playBytes(wav, m_activePreviewId.value_or(u"preview"_s));
    const Result<void, QString> played = co_await std::move(playing);
    // self is tested first, since reading m_pcmGeneration would already touch the object.
    if (!self || generation != m_pcmGeneration)
        co_return;
    if (!played.isSuccess()) {
        Log::warning(kPreviewTag, u"["_s + m_name + u"] play failed: "_s + played.error());
        endPreview();
        co_return;
    }
    Log::info(kPreviewTag,
              u"["_s + m_name + u"] playing pcm="_s + QString::number(pcm.size()) + u" wav="_s
                  + QString::number(wav.size()));
}

void WsTtsPreviewPlayer::onWavPlayerChanged()
{
    // Once the player prepares or plays, m_awaitingPlayback is dropped, so the next idle report
    // counts as the end of the preview. Idle reports before that leave the loading state alone.
    if (m_activePreviewId) {
        if (m_audioPlayer.isPlaying()) {
            m_awaitingPlayback = false;
            m_state = {ChatTtsPhase::playing, m_activePreviewId};
        } else if (m_audioPlayer.isPreparing()) {
            m_awaitingPlayback = false;
            m_state = {ChatTtsPhase::loading, m_activePreviewId};
        } else if (!m_awaitingPlayback) {
            m_activePreviewId.reset();
            m_state = {};
        }
    }
    Q_EMIT changed();
}

QCoro::Task<> WsTtsPreviewPlayer::stopInternal()
{
    const QPointer<WsTtsPreviewPlayer> self(this);
    // Both counts change before the wait below, so older work finds itself out of date. Request
    // generations count up from 0, so -1 matches none of them.
    ++m_requestGeneration;
    m_pcmGeneration = -1;
    m_activePreviewId.reset();
    m_awaitingPlayback = false;
    m_pcmBuffer.reset();
    m_carry.clear();
    QCoro::Task<> stopping = m_audioPlayer.stop();
    co_await std::move(stopping);
    if (!self)
        co_return;
    m_client.disconnect();
    setState({});
}

QCoro::Task<> WsTtsPreviewPlayer::waitForOutputIdle()
{
    const QPointer<WsTtsPreviewPlayer> self(this);
    // Polls at 0, 40 and so on up to 760 ms, 20 checks in all. Running out of time is only logged,
    // and the caller goes on.
    for (std::chrono::milliseconds waited {0}; waited < 800ms; waited += 40ms) {
        if (!self)
            co_return;
        if (!m_activePreviewId && !m_awaitingPlayback && !m_audioPlayer.isPlaying() && !m_audioPlayer.isPreparing())
            co_return;
        co_await sleepFor(40ms);
    }
    if (self)
        Log::info(kPreviewTag, u"["_s + m_name + u"] output still busy after 800 ms"_s);
}

void WsTtsPreviewPlayer::endPreview()
{
    // Used where no WAV came to play: a failed connection, an empty synthesis or a failed
    // playBytes(). Unlike stopInternal() it leaves the generations as they are.
    m_activePreviewId.reset();
    m_awaitingPlayback = false;
    m_state = {};
    Q_EMIT changed();
}

void WsTtsPreviewPlayer::setState(ChatTtsState state)
{
    m_state = std::move(state);
    Q_EMIT changed();
}

// My voice ----------------------------------------------------------------------

WsTtsStreamPreviewPlayer::WsTtsStreamPreviewPlayer(std::shared_ptr<AuthService> authService, PcmStreamPlayer &player,
                                                   QObject *parent)
    : QObject(parent)
    , m_stream(std::move(authService), player, kPreviewTag, u"my-voice"_s,
               SettingsPreviewAudioCoordinator::kSettleDelay)
{
    connect(&m_stream, &TtsStreamPlayer::changed, this, &WsTtsStreamPreviewPlayer::changed);
}

WsTtsStreamPreviewPlayer::~WsTtsStreamPreviewPlayer() = default;

QCoro::Task<> WsTtsStreamPreviewPlayer::play(QString previewId, QString text, QString voiceId)
{
    QString voice = voiceId.trimmed();
    if (voice.isEmpty())
        return previewNothing();
    // The voice goes in as a function returning a task. ownVoice() takes the id by value, so its
    // coroutine doesn't depend on the lambda's capture staying alive.
    return m_stream.play(std::move(previewId), std::move(text), [voice = std::move(voice)] { return ownVoice(voice); });
}

QCoro::Task<TtsVoice> WsTtsStreamPreviewPlayer::ownVoice(QString voiceId)
{
    co_return TtsVoice {kPlatform, std::move(voiceId)};
}

QCoro::Task<> WsTtsStreamPreviewPlayer::stop()
{
    return m_stream.stop();
}

// Coordinator -------------------------------------------------------------------

SettingsPreviewAudioCoordinator &SettingsPreviewAudioCoordinator::instance()
{
    SettingsPreviewAudioCoordinator *&coordinator = previewCoordinatorInstance();
    if (!coordinator) {
        coordinator = new SettingsPreviewAudioCoordinator(PcmStreamPlayer::instance());
        static bool pending = false;
        TestHooks::onResetOnce(pending, [] { delete std::exchange(previewCoordinatorInstance(), nullptr); });
    }
    return *coordinator;
}

SettingsPreviewAudioCoordinator::SettingsPreviewAudioCoordinator(PcmStreamPlayer &player, QObject *parent)
    : QObject(parent)
    , m_player(player)
{
}

SettingsPreviewAudioCoordinator::~SettingsPreviewAudioCoordinator() = default;

WsTtsPreviewPlayer &SettingsPreviewAudioCoordinator::timbre(std::shared_ptr<AuthService> authService)
{
    // The last service given is kept for releaseAll() and for a preview not yet built; a preview
    // that exists keeps the one it was made with.
    if (authService)
        m_authService = authService;
    if (!m_timbre)
        m_timbre = std::make_unique<WsTtsPreviewPlayer>(m_authService);
    return *m_timbre;
}

WsTtsStreamPreviewPlayer &SettingsPreviewAudioCoordinator::myVoice(std::shared_ptr<AuthService> authService)
{
    if (authService)
        m_authService = authService;
    if (!m_myVoice)
        m_myVoice = std::make_unique<WsTtsStreamPreviewPlayer>(m_authService, m_player);
    return *m_myVoice;
}

QCoro::Task<> SettingsPreviewAudioCoordinator::runSerial(std::function<QCoro::Task<>()> step)
{
    // A step must not await runSerial() or releaseAll() on this coordinator: it would wait for a
    // step queued behind itself. The two _release functions can be awaited there.
    return m_serial.run<void>(this, std::move(step));
}

QCoro::Task<> SettingsPreviewAudioCoordinator::releaseAll()
{
    return m_serial.run<void>(this, [this] { return releaseAllStep(); });
}

QCoro::Task<> SettingsPreviewAudioCoordinator::releaseAllStep()
{
    const QPointer<SettingsPreviewAudioCoordinator> self(this);
    if (m_authService) {
        if (ChatTtsService *readAloud = ChatTtsService::instance(m_authService)) {
            QCoro::Task<> stopping = readAloud->stop();
            co_await std::move(stopping);
            if (!self)
                co_return;
        }
    }
    // Each release ends with its settle delay even if its preview was never built, so these two
    // take at least 200 ms together.
    QCoro::Task<> timbre = _releaseTimbreImpl();
    co_await std::move(timbre);
    if (!self)
        co_return;
    QCoro::Task<> myVoice = _releaseMyVoiceImpl();
    co_await std::move(myVoice);
}

QCoro::Task<> SettingsPreviewAudioCoordinator::_releaseTimbreImpl()
{
    const QPointer<SettingsPreviewAudioCoordinator> self(this);
    if (m_timbre) {
        QCoro::Task<> stopping = m_timbre->stop();
        co_await std::move(stopping);
        if (!self)
            co_return;
        if (m_timbre) {
            QCoro::Task<> idle = m_timbre->waitForOutputIdle();
            co_await std::move(idle);
        }
    }
    // Touches no member, so self needs no further check after the wait.
    co_await sleepFor(kSettleDelay);
}

QCoro::Task<> SettingsPreviewAudioCoordinator::_releaseMyVoiceImpl()
{
    const QPointer<SettingsPreviewAudioCoordinator> self(this);
    if (m_myVoice) {
        QCoro::Task<> stopping = m_myVoice->stop();
        co_await std::move(stopping);
        if (!self)
            co_return;
        // The shared player is stopped as well, behind the starts and stops already in its queue.
        // If my-voice was never built, it is left alone.
        QCoro::Task<> player = m_player.stop();
        co_await std::move(player);
    }
    co_await sleepFor(kSettleDelay);
}

} // namespace nolk
