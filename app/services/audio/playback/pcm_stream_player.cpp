/*
 * Feeds synthesised speech to a playback engine while it arrives. A queued start opens one engine
 * source; feedDelta() then queues whole samples, and a single-shot timer runs drainOnce(), which
 * hands over slices, asks for a voice after the first one, and marks the end of the data once
 * finish() was called and the queue is empty. The engine's voiceEnded signal leads to
 * onPlaybackEnded(), which clears the session and calls the listeners. m_active, m_currentSource
 * and m_dataEnded together decide whether a late call still has an effect.
 */
#include "app/services/audio/playback/pcm_stream_player.h"

#include "app/services/audio/app_audio_module.h"
#include "runtime/async/spawn.h"
#include "runtime/log/log.h"
#include "runtime/modules/module_loader.h"
#include "runtime/testing/test_hooks.h"

#include <QtCore/QPointer>

using namespace Qt::StringLiterals;

namespace nolk {
inline namespace pcm_stream_player_internal {

constexpr auto kPcmPlayerTag = u"PcmStreamPlayer";

std::unique_ptr<PcmPlaybackEngine> pcmDefaultEngine()
{
    const AppAudioModule *module = onDemandModule<AppAudioModule>();
    return module ? module->createPcmPlaybackEngine() : nullptr;
}

PcmStreamPlayer::EngineFactory &pcmEngineFactoryOverride()
{
    static PcmStreamPlayer::EngineFactory factory;
    return factory;
}

PcmStreamPlayer *&pcmPlayerInstance()
{
    static PcmStreamPlayer *player = nullptr;
    return player;
}

int pcmIntegerOf(const QVariantMap &map, const QString &key, int fallback)
{
    const QVariant value = map.value(key);
    // A double loses its fraction, so 24000.9 gives 24000. A string such as "24000" gives the
    // fallback, as does a missing key, which yields an invalid variant.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double: return int(value.toDouble());
    default: return fallback;
    }
}

} // namespace pcm_stream_player_internal

PcmAudioConfig PcmAudioConfig::fromMap(const QVariantMap &map)
{
    PcmAudioConfig config;
    config.sampleRate = pcmIntegerOf(map, u"sampleRate"_s, config.sampleRate);
    config.channel = pcmIntegerOf(map, u"channel"_s, config.channel);
    config.bitsPerSample = pcmIntegerOf(map, u"bitsPerSample"_s, config.bitsPerSample);
    return config;
}

// With 1 carried byte and 4 new ones the join has 5: the first 4 are returned and the last is
// carried on. A single byte with no carry gives an empty first part, so callers must expect
// nothing to feed yet.
std::pair<QByteArray, QByteArray> alignPcm16LeBytes(const QByteArray &bytes, const QByteArray &carry)
{
    if (bytes.isEmpty() && carry.isEmpty())
        return {};
    QByteArray joined = carry.isEmpty() ? bytes : carry + bytes;
    if (joined.size() % 2 == 0)
        return {std::move(joined), QByteArray()};
    QByteArray last = joined.right(1);
    joined.chop(1);
    return {std::move(joined), std::move(last)};
}

PcmStreamPlayer &PcmStreamPlayer::instance()
{
    PcmStreamPlayer *&player = pcmPlayerInstance();
    if (!player) {
        // The override is looked up when the factory runs, not when the player is built, so a test
        // can still set it while the player has no engine.
        player = new PcmStreamPlayer([] {
            const EngineFactory &override = pcmEngineFactoryOverride();
            return override ? override() : pcmDefaultEngine();
        });
    }
    return *player;
}

void PcmStreamPlayer::setEngineFactoryForTesting(EngineFactory factory)
{
    pcmEngineFactoryOverride() = std::move(factory);
    static bool pending = false;
    TestHooks::onResetOnce(pending, [] {
        pcmEngineFactoryOverride() = {};
        // The next case's player starts from nothing, on its own engine.
        delete std::exchange(pcmPlayerInstance(), nullptr);
    });
}

PcmStreamPlayer::PcmStreamPlayer(EngineFactory factory, QObject *parent)
    : QObject(parent)
    , m_factory(std::move(factory))
{
    m_drainTimer.setSingleShot(true);
    connect(&m_drainTimer, &Timer::timeout, this, &PcmStreamPlayer::drainOnce);
}

PcmStreamPlayer::~PcmStreamPlayer()
{
    // Members are destroyed after this body, so the engine is still there to stop the voice and
    // dispose of the source.
    stopNow();
}

QCoro::Task<Result<void, QString>> PcmStreamPlayer::start(QString sessionId)
{
    return m_serial.run<Result<void, QString>>(
        this, [this, sessionId = std::move(sessionId)] { return startStep(sessionId); });
}

QCoro::Task<> PcmStreamPlayer::stop()
{
    return m_serial.run<void>(this, [this] { return stopStep(); });
}

Result<void, QString> PcmStreamPlayer::failStart(const QString &error)
{
    Log::warning(kPcmPlayerTag, u"start failed: "_s + error);
    m_currentSource.reset();
    m_ownedSource.reset();
    m_voiceHandle.reset();
    m_active = false;
    m_pendingPieces.clear();
    return Result<void, QString>::failure(error);
}

QCoro::Task<Result<void, QString>> PcmStreamPlayer::startStep(QString sessionId)
{
    stopNow();
    m_pendingPieces.clear();
    m_finishBeforeReady = false;
    m_dataEnded = false;
    m_finishing = false;
    m_carry.clear();
    m_queue.clear();
    m_queueOffset = 0;
    m_bytesFed = 0;
    m_feeds = 0;
    m_drains = 0;
    m_startPending = false;
    m_playInProgress = false;
    m_sessionId = sessionId;
    // From here until the source exists, feedDelta() saves pieces in m_pendingPieces and finish()
    // sets m_finishBeforeReady; without this flag both would drop their input.
    m_active = true;

    const PcmAudioConfig config
        = PcmAudioConfig::fromMap({{u"sampleRate"_s, 24000}, {u"channel"_s, 1}, {u"bitsPerSample"_s, 16}});
    // The engine outlives its sessions. A failed initialize() is tried again by the next start,
    // because isInitialized() is asked each time.
    if (!m_engine)
        m_engine = m_factory ? m_factory() : nullptr;
    if (!m_engine)
        co_return failStart(kAppAudioUnavailable.toString());
    if (!m_engine->isInitialized()) {
        if (const Result<void, QString> initialized = m_engine->initialize(); !initialized.isSuccess())
            co_return failStart(initialized.error());
    }
    PcmStreamSourceSpec spec;
    // A count of 0 or 1 becomes mono and 6 becomes stereo. The fixed config above gives mono s16le
    // at 24000 Hz, which is 48000 bytes a second.
    spec.channels = config.channel < 2 ? 1 : 2;
    switch (config.bitsPerSample) {
    case 8: spec.format = PcmSampleFormat::s8; break;
    case 24:
    case 32: spec.format = PcmSampleFormat::s32le; break;
    default: spec.format = PcmSampleFormat::s16le; break;
    }
    spec.sampleRate = config.sampleRate;
    const Result<PcmPlaybackEngine::SourceId, QString> source = m_engine->createBufferStream(spec);
    if (!source.isSuccess())
        co_return failStart(source.error());
    m_currentSource = source.value();
    // Two copies with separate lives: m_currentSource is the one being fed, m_ownedSource the one
    // still to be disposed of.
    m_ownedSource = source.value();
    m_startPending = true;

    for (const QByteArray &piece : std::exchange(m_pendingPieces, {})) {
        if (!piece.isEmpty())
            m_queue.append(piece);
    }
    if (m_finishBeforeReady) {
        m_finishing = true;
        m_finishBeforeReady = false;
    }
    Log::info(kPcmPlayerTag,
              u"started session="_s + sessionId + u" rate="_s + QString::number(config.sampleRate) + u" channels="_s
                  + QString::number(config.channel));
    // A finish with nothing queued needs a drain too, as only drainOnce() ends the data.
    if (queuedBytes() > 0 || m_finishing)
        scheduleDrain();
    co_return Result<void, QString>::success();
}

QCoro::Task<> PcmStreamPlayer::stopStep()
{
    stopNow();
    co_return;
}

void PcmStreamPlayer::feedDelta(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    auto [aligned, carry] = alignPcm16LeBytes(bytes, m_carry);
    m_carry = std::move(carry);
    if (aligned.isEmpty())
        return;
    if (!m_currentSource) {
        if (m_active)
            m_pendingPieces.append(std::move(aligned));
        return;
    }
    if (m_dataEnded)
        return;
    m_queue.append(aligned);
    scheduleDrain();
}

void PcmStreamPlayer::finish()
{
    if (!m_carry.isEmpty()) {
        Log::info(kPcmPlayerTag, u"drop "_s + QString::number(m_carry.size()) + u" trailing byte(s) at FINISH"_s);
        m_carry.clear();
    }
    if (!m_currentSource) {
        if (m_active)
            m_finishBeforeReady = true;
        return;
    }
    if (m_dataEnded)
        return;
    m_finishing = true;
    scheduleDrain();
}

void PcmStreamPlayer::addPlaybackEndedListener(const void *key, PlaybackEndedListener callback)
{
    for (const auto &listener : std::as_const(m_listeners)) {
        if (listener.first == key)
            return;
    }
    m_listeners.append({key, std::move(callback)});
}

void PcmStreamPlayer::removePlaybackEndedListener(const void *key)
{
    m_listeners.removeIf([key](const auto &listener) { return listener.first == key; });
}

void PcmStreamPlayer::scheduleDrain()
{
    // A running timer is left alone, so pieces in quick succession share one drain and can't keep
    // pushing it back.
    if (m_drainTimer.isActive() || !m_active || m_dataEnded)
        return;
    m_drainTimer.start(kDrainInterval);
}

void PcmStreamPlayer::drainOnce()
{
    ++m_drains;
    if (!m_currentSource || !m_active || m_dataEnded)
        return;
    const PcmPlaybackEngine::SourceId source = *m_currentSource;
    if (const qsizetype queued = queuedBytes(); queued > 0) {
        // Clearing the lowest bit keeps slices on whole samples. A queue of 30000 bytes goes out
        // as 24000 now and 6000 in the next drain.
        const qsizetype n = std::min(queued, kMaxBytesPerDrain) & ~qsizetype(1);
        if (n > 0) {
            const QByteArray slice = m_queue.mid(m_queueOffset, n);
            if (const Result<void, QString> added = m_engine->addAudioDataStream(source, slice); !added.isSuccess()) {
                Log::warning(kPcmPlayerTag, u"feedDelta failed: "_s + added.error());
                // A failed feed closes the session to further data: feedDelta(), finish() and
                // scheduleDrain() all return early on this flag.
                m_dataEnded = true;
                m_queue.clear();
                m_queueOffset = 0;
                return;
            }
            m_queueOffset += n;
            if (m_queueOffset == m_queue.size()) {
                m_queue.clear();
                m_queueOffset = 0;
            } else if (m_queueOffset > m_queue.size() / 2) {
                // Consumed bytes are cut off only once they pass half the buffer, which saves
                // moving the rest at each drain. With 60000 bytes an offset of 24000 stays; at
                // 48000 the front is removed, leaving 12000 at offset 0.
                m_queue.remove(0, m_queueOffset);
                m_queueOffset = 0;
            }
            m_bytesFed += n;
            ++m_feeds;
            // Reached only after a successful feed, so the voice starts with data in its source.
            // m_startPending stays set until play succeeds, so a later feed tries again after a
            // failure.
            if (m_startPending)
                spawn(kPcmPlayerTag, u"play"_s, startPlayback(source));
            if (m_feeds == 1 || m_feeds % 20 == 0)
                Log::debug(kPcmPlayerTag, u"fed "_s + statistics());
        }
    }
    // Checked after feeding, so the last slice and the end of the data go out in the same drain.
    if (m_finishing && queuedBytes() == 0) {
        // Nothing was fed, so no voice was started and no voiceEnded will come to release the
        // source; that happens here.
        if (m_bytesFed == 0) {
            m_startPending = false;
            m_dataEnded = true;
            Log::info(kPcmPlayerTag, u"empty session="_s + m_sessionId.value_or(QString()) + u" (no PCM)"_s);
            releaseSource(source);
        } else {
            applyDataEnded(source);
        }
        return;
    }
    if (queuedBytes() > 0 || m_finishing)
        scheduleDrain();
}

QCoro::Task<> PcmStreamPlayer::startPlayback(PcmPlaybackEngine::SourceId source)
{
    // Later drains may call this while play() is still pending; m_playInProgress keeps them from
    // asking for a second voice.
    if (!m_startPending || m_playInProgress || m_voiceHandle || !m_active || m_currentSource != source)
        co_return;
    m_playInProgress = true;
    const QPointer<PcmStreamPlayer> self(this);
    QCoro::Task<Result<PcmPlaybackEngine::VoiceHandle, QString>> playing = m_engine->play(source);
    const Result<PcmPlaybackEngine::VoiceHandle, QString> handle = co_await std::move(playing);
    // The player may have been destroyed during the wait, so no member may be touched before this
    // check.
    if (!self)
        co_return;
    m_playInProgress = false;
    if (!handle.isSuccess()) {
        Log::warning(kPcmPlayerTag, u"play failed: "_s + handle.error());
        co_return;
    }
    // The session ended or was replaced during the wait. stopNow() had no handle to stop then, so
    // the late voice is stopped here.
    if (!m_active || m_currentSource != source) {
        if (m_engine->isValidVoiceHandle(handle.value()))
            m_engine->stop(handle.value());
        co_return;
    }
    m_startPending = false;
    m_voiceHandle = handle.value();
    listenEnded(source, handle.value());
    Log::info(kPcmPlayerTag, u"playing session="_s + m_sessionId.value_or(QString()));
}

void PcmStreamPlayer::applyDataEnded(PcmPlaybackEngine::SourceId source)
{
    if (m_dataEnded)
        return;
    m_dataEnded = true;
    if (const Result<void, QString> ended = m_engine->setDataIsEnded(source); !ended.isSuccess())
        Log::warning(kPcmPlayerTag, u"finish failed: "_s + ended.error());
    else
        Log::info(kPcmPlayerTag, u"data ended "_s + statistics());
}

void PcmStreamPlayer::listenEnded(PcmPlaybackEngine::SourceId source, PcmPlaybackEngine::VoiceHandle handle)
{
    // Only one connection is kept. Both ids are compared, so the end of an earlier voice can't
    // close the current session.
    disconnect(m_soundEvents);
    m_soundEvents = connect(
        m_engine.get(), &PcmPlaybackEngine::voiceEnded, this,
        [this, source, handle](PcmPlaybackEngine::SourceId endedSource, PcmPlaybackEngine::VoiceHandle endedHandle) {
            if (endedSource == source && endedHandle == handle)
                onPlaybackEnded(source);
        });
}

void PcmStreamPlayer::onPlaybackEnded(PcmPlaybackEngine::SourceId source)
{
    Log::info(kPcmPlayerTag, u"playback ended "_s + statistics());
    m_drainTimer.stop();
    disconnect(m_soundEvents);
    // State is cleared and the source released before the listeners run, so a listener sees an
    // inactive player. The session id and counters stay readable until the next start or stop.
    m_voiceHandle.reset();
    m_currentSource.reset();
    m_active = false;
    releaseSource(source);
    const QPointer<PcmStreamPlayer> self(this);
    // A copy, since a listener may add or remove entries while the loop runs. If one deletes the
    // player, the check on self ends the loop.
    const auto listeners = m_listeners;
    for (const auto &listener : listeners) {
        if (!self)
            return;
        listener.second();
    }
}

void PcmStreamPlayer::stopNow()
{
    m_drainTimer.stop();
    // Disconnected before the engine is told to stop, so the voiceEnded that follows a stop
    // doesn't reach onPlaybackEnded() and its listeners.
    disconnect(m_soundEvents);
    const std::optional<PcmPlaybackEngine::VoiceHandle> handle = std::exchange(m_voiceHandle, std::nullopt);
    const std::optional<PcmPlaybackEngine::SourceId> source = std::exchange(m_currentSource, std::nullopt);
    // Taken before the counters and session id are cleared, or the log line would show zeros.
    const QString stats = statistics();
    const bool fed = m_bytesFed > 0;
    m_active = false;
    m_dataEnded = false;
    m_finishing = false;
    m_startPending = false;
    m_playInProgress = false;
    m_finishBeforeReady = false;
    m_carry.clear();
    m_queue.clear();
    m_queueOffset = 0;
    m_pendingPieces.clear();
    m_sessionId.reset();
    m_bytesFed = 0;
    m_feeds = 0;
    if (fed)
        Log::info(kPcmPlayerTag, u"stop "_s + stats);
    if (m_engine && m_engine->isInitialized()) {
        if (handle && m_engine->isValidVoiceHandle(*handle))
            m_engine->stop(*handle);
        if (source)
            releaseSource(*source);
    }
}

void PcmStreamPlayer::releaseSource(PcmPlaybackEngine::SourceId source)
{
    // Makes disposal happen once per source. After an empty session drainOnce() has released it
    // while m_currentSource still names it, so a later stopNow() ends here.
    if (m_ownedSource != source)
        return;
    m_ownedSource.reset();
    if (m_engine && m_engine->isInitialized())
        m_engine->disposeSource(source);
}

QString PcmStreamPlayer::statistics() const
{
    return u"session="_s + m_sessionId.value_or(QString()) + u" bytesFed="_s + QString::number(m_bytesFed)
        + u" feeds="_s + QString::number(m_feeds) + u" drains="_s + QString::number(m_drains);
}

} // namespace nolk
