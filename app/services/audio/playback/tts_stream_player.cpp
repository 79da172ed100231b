/*
 * Turns a text into speech that plays through a shared PCM player. A play or stop request becomes
 * a step in one serial queue; playStep stops what was being read, picks a voice, opens the speech
 * socket and sends the text. Socket callbacks then hand flags and audio to the bridge, stamped
 * with the current playback generation, and move the state from loading to playing. Errors, a
 * failed open and dispose go through a queued stop, while a natural end of playback resets the
 * state directly.
 */
#include "app/services/audio/playback/tts_stream_player.h"

#include "app/services/audio/playback/pcm_stream_player.h"
#include "app/utils/source_icon_tags.h"
#include "runtime/async/guard.h"
#include "runtime/async/sleep.h"
#include "runtime/async/spawn.h"
#include "runtime/log/log.h"

#include <QtCore/QPointer>

#include <utility>

using namespace Qt::StringLiterals;

namespace nolk {

TtsStreamPlayer::TtsStreamPlayer(std::shared_ptr<AuthService> authService, PcmStreamPlayer &player, QStringView logTag,
                                 QString name, std::chrono::milliseconds settleDelay, QObject *parent)
    : QObject(parent)
    , m_player(player)
    , m_logTag(logTag)
    , m_name(std::move(name))
    , m_settleDelay(settleDelay)
    , m_client(std::move(authService))
    , m_bridge(player)
{
    m_client.setListener(this);
    m_player.addPlaybackEndedListener(this, [this] { onPlaybackEnded(); });
    connect(&m_bridge, &GeneralTtsPlaybackBridge::openFailed, this, [this](int generation) {
        // A failure reported for an earlier session must not stop the present one; after a stop
        // the generation is -1.
        if (generation == m_playbackGeneration)
            spawnStop();
    });
}

TtsStreamPlayer::~TtsStreamPlayer()
{
    m_player.removePlaybackEndedListener(this);
    // The client is declared before the bridge and so destroyed after it; no callback may reach
    // this object from here on.
    m_client.setListener(nullptr);
}

QCoro::Task<> TtsStreamPlayer::play(QString id, QString text, VoiceSource voice)
{
    QString spoken = stripPlainTextSourceIcons(text).trimmed();
    // Returns a finished task without entering the queue, so an empty text leaves the present
    // reading alone.
    if (spoken.isEmpty() || m_disposed)
        return []() -> QCoro::Task<> { co_return; }();
    return m_serial.run<void>(this, [this, id = std::move(id), spoken = std::move(spoken), voice = std::move(voice)] {
        return playStep(id, spoken, voice);
    });
}

QCoro::Task<> TtsStreamPlayer::stop()
{
    return m_serial.run<void>(this, [this] { return stopStep(); });
}

void TtsStreamPlayer::dispose()
{
    if (std::exchange(m_disposed, true))
        return;
    m_player.removePlaybackEndedListener(this);
    spawnStop();
}

void TtsStreamPlayer::spawnStop()
{
    spawn(m_logTag, m_name.isEmpty() ? u"stop"_s : m_name + u" stop"_s, stop());
}

QCoro::Task<> TtsStreamPlayer::playStep(QString id, QString text, VoiceSource voice)
{
    const QPointer<TtsStreamPlayer> self(this);
    if (m_state.isActiveFor(id)) {
        // A second tap stops.
        QCoro::Task<> stopping = stopStep();
        co_await std::move(stopping);
        co_return;
    }
    if (m_state.phase != ChatTtsPhase::idle) {
        QCoro::Task<> stopping = stopStep();
        co_await std::move(stopping);
        if (!self)
            co_return;
    }
    // Taken after the stop above, because stopStep raises the counter and an earlier copy would
    // already be out of date.
    const int request = m_requestGeneration;
    const CountGuard current(this, &TtsStreamPlayer::m_requestGeneration, request);
    QCoro::Task<TtsVoice> choosing = voice();
    const TtsVoice chosen = co_await std::move(choosing);
    if (!current())
        co_return;

    setState({ChatTtsPhase::loading, id});
    QCoro::Task<> interrupting = m_bridge.interrupt();
    co_await std::move(interrupting);
    if (!current())
        co_return;
    if (m_settleDelay.count() > 0) {
        co_await sleepFor(m_settleDelay);
        if (!current())
            co_return;
    }
    // What the old socket still held goes nowhere: it carries no current generation.
    m_playbackGeneration = -1;
    m_client.disconnect();
    // Set before connecting, so that whatever arrives once the socket opens already carries the
    // new generation.
    m_playbackGeneration = m_bridge.beginPlaybackSession(id);
    QCoro::Task<bool> connecting = m_client.connect();
    const bool connected = co_await std::move(connecting);
    if (!current())
        co_return;
    if (!connected) {
        setState({});
        co_return;
    }
    // The state stays loading until a START flag or the first audio comes back.
    m_client.sendTtsText(chosen.platform, text, chosen.voiceId);
}

QCoro::Task<> TtsStreamPlayer::stopStep()
{
    const QPointer<TtsStreamPlayer> self(this);
    // Both numbers change before the first wait, so audio that arrives during the interrupt is
    // already stamped -1.
    ++m_requestGeneration;
    m_playbackGeneration = -1;
    QCoro::Task<> interrupting = m_bridge.interrupt();
    co_await std::move(interrupting);
    if (!self)
        co_return;
    m_client.disconnect();
    setState({});
}

void TtsStreamPlayer::onTtsFlag(const CommonTtsFlagData &flag)
{
    // Only a loading text moves on; a late START after a stop leaves the idle state as it is.
    if (flag.is(u"START") && m_state.phase == ChatTtsPhase::loading)
        setState({ChatTtsPhase::playing, m_state.messageId});
    m_bridge.onTtsFlag(flag, m_playbackGeneration);
}

void TtsStreamPlayer::onBinaryPcm(const QByteArray &pcm)
{
    m_bridge.onBinaryPcm(pcm, m_playbackGeneration);
    if (m_state.phase == ChatTtsPhase::loading)
        setState({ChatTtsPhase::playing, m_state.messageId});
}

void TtsStreamPlayer::onError(const QString &message)
{
    Log::warning(m_logTag, (m_name.isEmpty() ? QString() : u'[' + m_name + u"] "_s) + u"error: "_s + message);
    spawnStop();
}

void TtsStreamPlayer::setState(ChatTtsState state)
{
    if (m_state == state)
        return;
    m_state = std::move(state);
    Q_EMIT changed();
}

void TtsStreamPlayer::onPlaybackEnded()
{
    if (m_state.phase == ChatTtsPhase::idle)
        return;
    setState({});
    m_client.disconnect();
}

} // namespace nolk
