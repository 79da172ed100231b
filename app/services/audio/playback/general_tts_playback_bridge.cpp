/*
 * Feeds the PCM of one utterance at a time into the shared player, in the order start, held
 * pieces, live pieces, finish. beginPlaybackSession() hands out a generation that the caller
 * passes back with its audio and flags; a call with an older one is ignored. Opening is
 * asynchronous and goes through m_serial, as does interrupt(), so audio and a finish that come
 * early wait in m_pendingPieces and m_finishPending.
 */
#include "app/services/audio/playback/general_tts_playback_bridge.h"

#include "app/services/audio/playback/common_tts_ws_client.h"
#include "app/services/audio/playback/pcm_stream_player.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"

#include <QtCore/QPointer>

using namespace Qt::StringLiterals;

namespace nolk {
inline namespace general_tts_playback_bridge_internal {

constexpr auto kTtsBridgeTag = u"TtsBridge";

} // namespace general_tts_playback_bridge_internal

GeneralTtsPlaybackBridge::GeneralTtsPlaybackBridge(PcmStreamPlayer &player, QObject *parent)
    : QObject(parent)
    , m_player(player)
{
}

GeneralTtsPlaybackBridge::~GeneralTtsPlaybackBridge() = default;

int GeneralTtsPlaybackBridge::beginPlaybackSession(const QString &displayId)
{
    ++m_generation;
    ++m_utteranceCounter;
    // The counter keeps ids apart within one millisecond: the second utterance, begun at 5 ms, is
    // general_tts_5000_2.
    m_streamId = u"general_tts_"_s + QString::number(Clock::current().nowMs() * 1000) + u'_'
        + QString::number(m_utteranceCounter);
    m_open = false;
    m_openScheduled = false;
    m_finishPending = false;
    m_pendingPieces.clear();
    Log::info(kTtsBridgeTag,
              u"begin gen="_s + QString::number(m_generation) + u" stream="_s + *m_streamId + u" display="_s
                  + displayId);
    return m_generation;
}

void GeneralTtsPlaybackBridge::onBinaryPcm(const QByteArray &bytes, int generation)
{
    if (generation != m_generation || bytes.isEmpty())
        return;
    if (m_open) {
        m_player.feedDelta(bytes);
        return;
    }
    // Many early pieces share one scheduled opening. If that fails, the pieces stay held and the
    // next one schedules another try.
    m_pendingPieces.append(bytes);
    if (!m_openScheduled)
        scheduleOpen();
}

void GeneralTtsPlaybackBridge::onTtsFlag(const CommonTtsFlagData &flag, int generation)
{
    if (generation != m_generation || !flag.finishFlag || flag.finishFlag->trimmed().isEmpty())
        return;
    const QString name = flag.finishFlag->trimmed().toUpper();
    if (name == u"START") {
        scheduleOpen();
    } else if (name == u"FINISH") {
        // Finishing now would overtake the held audio, so openStreamIfNeeded() does it after
        // feeding the pieces.
        if (!m_open && m_openScheduled) {
            m_finishPending = true;
            return;
        }
        m_player.finish();
        m_open = false;
    }
}

void GeneralTtsPlaybackBridge::scheduleOpen()
{
    m_openScheduled = true;
    const int generation = m_generation;
    spawn(kTtsBridgeTag, u"open"_s,
          m_serial.run<void>(this, [this, generation] { return openStreamIfNeeded(generation); }));
}

QCoro::Task<> GeneralTtsPlaybackBridge::openStreamIfNeeded(int generation)
{
    const QPointer<GeneralTtsPlaybackBridge> self(this);
    // A repeated START queues another run, which finds the stream open and leaves it alone.
    if (generation == m_generation && !m_open && m_streamId) {
        QCoro::Task<Result<void, QString>> starting = m_player.start(*m_streamId);
        const Result<void, QString> started = co_await std::move(starting);
        if (!self)
            co_return;
        if (!started.isSuccess()) {
            Log::warning(kTtsBridgeTag, u"open failed: "_s + started.error());
            // The utterance may have been replaced during the wait; its flags then belong to the
            // newer one and must stay untouched.
            if (generation == m_generation) {
                m_openScheduled = false;
                Q_EMIT openFailed(generation);
            }
            co_return;
        }
        if (generation == m_generation) {
            m_open = true;
            // With pieces A and B and a finish held, the player gets A, B, then finish. The
            // generation is checked again at each step, since a player call may lead to a new
            // utterance.
            const QList<QByteArray> pending = std::exchange(m_pendingPieces, {});
            for (const QByteArray &piece : pending) {
                if (generation != m_generation)
                    break;
                m_player.feedDelta(piece);
            }
            if (generation == m_generation && std::exchange(m_finishPending, false)) {
                m_player.finish();
                m_open = false;
            }
        }
    }
    if (generation == m_generation)
        m_openScheduled = false;
}

QCoro::Task<> GeneralTtsPlaybackBridge::interrupt()
{
    // Await this before beginPlaybackSession(): the queued step drops whichever generation is
    // current when it runs, even one begun after this call.
    return m_serial.run<void>(this, [this] { return interruptStep(); });
}

QCoro::Task<> GeneralTtsPlaybackBridge::interruptStep()
{
    ++m_generation;
    m_open = false;
    m_openScheduled = false;
    m_finishPending = false;
    m_pendingPieces.clear();
    QCoro::Task<> stopping = m_player.stop();
    co_await std::move(stopping);
}

} // namespace nolk
