/*
 * Reads one chat message at a time aloud: playStep() resolves the voice, opens a playback session,
 * connects the socket and sends the text, and the client's callbacks pass incoming audio to the
 * bridge. Play and stop requests go through m_serial, so their steps run in order.
 * m_requestGeneration, raised by each stop step, marks a suspended play step as outdated;
 * m_playbackGeneration tags the audio given to the bridge, with -1 for none. setState() announces
 * the changes of phase and message.
 */
#include "app/services/audio/chat_tts_service.h"

#include "app/models/model_settings_models.h"
#include "app/services/audio/pcm_stream_player.h"
#include "app/services/settings/settings_service.h"
#include "app/utils/source_icon_tags.h"
#include "runtime/async/guard.h"
#include "runtime/async/signal_latch.h"
#include "runtime/async/spawn.h"
#include "runtime/log/log.h"
#include "runtime/testing/test_hooks.h"

#include <QtCore/QPointer>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace nolk {
inline namespace chat_tts_service_internal {

constexpr auto kChatTtsTag = u"ChatTtsService";

ChatTtsService *&chatTtsInstance()
{
    static ChatTtsService *service = nullptr;
    return service;
}

} // namespace chat_tts_service_internal

ChatTtsService *ChatTtsService::instance(std::shared_ptr<AuthService> authService)
{
    ChatTtsService *&service = chatTtsInstance();
    if (service)
        return service;
    if (!authService) {
        Log::error(kChatTtsTag, u"ChatTtsService.instance 首次调用必须传入 AuthService"_s);
        return nullptr;
    }
    service = new ChatTtsService(std::move(authService), PcmStreamPlayer::instance());
    static bool pending = false;
    // The pointer is emptied before the delete, so a later instance() builds a new service and
    // needs an auth service again.
    TestHooks::onResetOnce(pending, [] { delete std::exchange(chatTtsInstance(), nullptr); });
    return service;
}

// m_authService is declared before m_client, so its copy is taken before the parameter is moved
// from.
ChatTtsService::ChatTtsService(std::shared_ptr<AuthService> authService, PcmStreamPlayer &player, QObject *parent)
    : QObject(parent)
    , m_authService(authService)
    , m_player(player)
    , m_client(std::move(authService))
    , m_bridge(player)
{
    m_client.setListener(this);
    m_player.addPlaybackEndedListener(this, [this] { onPlaybackEnded(); });
    connect(&m_bridge, &GeneralTtsPlaybackBridge::openFailed, this, [this](int generation) {
        // A failure reported for an earlier session carries another generation and must not stop
        // the current one.
        if (generation == m_playbackGeneration)
            spawn(kChatTtsTag, u"stop"_s, stop());
    });
}

ChatTtsService::~ChatTtsService()
{
    // The player is only referenced and may outlive the service, while its callback captures this.
    m_player.removePlaybackEndedListener(this);
    m_client.setListener(nullptr);
}

QCoro::Task<> ChatTtsService::playText(QString messageId, QString text)
{
    QString spoken = stripPlainTextSourceIcons(text).trimmed();
    // Tested at the call, not when the task is awaited, since playText() is no coroutine itself.
    // Text with nothing left after stripping gets a task that finishes at once.
    if (spoken.isEmpty() || m_disposed)
        return []() -> QCoro::Task<> { co_return; }();
    return m_serial.run<void>(this, [this, messageId = std::move(messageId), spoken = std::move(spoken)] {
        return playStep(messageId, spoken);
    });
}

QCoro::Task<> ChatTtsService::stop()
{
    return m_serial.run<void>(this, [this] { return stopStep(); });
}

void ChatTtsService::stopReading()
{
    spawn(kChatTtsTag, u"stop"_s, stop());
}

std::optional<QString> ChatTtsService::readingMessageId() const
{
    if (m_state.phase == ChatTtsPhase::idle)
        return std::nullopt;
    return m_state.messageId;
}

QCoro::Task<> ChatTtsService::playStep(QString messageId, QString text)
{
    const QPointer<ChatTtsService> self(this);
    if (m_state.isActiveFor(messageId)) {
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
    // Read after the stop above, which raises the counter itself; read earlier, the step would
    // take its own stop for a newer request.
    const int request = m_requestGeneration;
    const CountGuard current(this, &ChatTtsService::m_requestGeneration, request);
    QCoro::Task<> resolving = ensureDefaultVoice();
    co_await std::move(resolving);
    if (!current())
        co_return;

    setState({ChatTtsPhase::loading, messageId});
    QCoro::Task<> interrupting = m_bridge.interrupt();
    co_await std::move(interrupting);
    if (!current())
        co_return;
    // What the old socket still held goes nowhere: it carries no current generation.
    m_playbackGeneration = -1;
    m_client.disconnect();
    // The session begins before the connection is made, so the first audio to arrive already has
    // its generation.
    m_playbackGeneration = m_bridge.beginPlaybackSession(messageId);
    QCoro::Task<bool> connecting = m_client.connect();
    const bool connected = co_await std::move(connecting);
    if (!current())
        co_return;
    if (!connected) {
        setState({});
        co_return;
    }
    // Without a known voice the id goes out as none and the platform is still 0, since both are
    // set together.
    m_client.sendTtsText(m_defaultPlatform, text,
                         m_defaultVoiceId.isEmpty() ? std::nullopt : std::optional<QString>(m_defaultVoiceId));
}

QCoro::Task<> ChatTtsService::stopStep()
{
    const QPointer<ChatTtsService> self(this);
    // Both counters change before the first suspension, so audio arriving while the bridge is
    // being interrupted already carries -1.
    ++m_requestGeneration;
    m_playbackGeneration = -1;
    QCoro::Task<> interrupting = m_bridge.interrupt();
    co_await std::move(interrupting);
    if (!self)
        co_return;
    m_client.disconnect();
    setState({});
}

QCoro::Task<> ChatTtsService::ensureDefaultVoice()
{
    if (!m_defaultVoiceId.isEmpty())
        co_return;
    // Concurrent callers share one load.
    std::shared_ptr<SignalLatch> done = m_pendingVoiceLoad;
    if (!done) {
        done = std::make_shared<SignalLatch>();
        m_pendingVoiceLoad = done;
        QCoro::Task<> loading = loadDefaultVoice(done);
        co_await std::move(loading);
        co_return;
    }
    // Waiting for a signal that has already passed could hang. The local pointer keeps the latch
    // alive after the member is reset.
    if (!done->isFired())
        co_await qCoro(done.get(), &SignalLatch::fired);
}

QCoro::Task<> ChatTtsService::loadDefaultVoice(std::shared_ptr<SignalLatch> done)
{
    const QPointer<ChatTtsService> self(this);
    const SettingsService settings;
    QCoro::Task<std::optional<QJsonObject>> fetching = settings.fetchModelSettings();
    const std::optional<QJsonObject> content = co_await std::move(fetching);
    if (self) {
        if (content)
            syncFromModelSettings(ModelSettingsData::fromJson(*content));
        else
            Log::warning(kChatTtsTag, u"load default voice failed: no model settings"_s);
        if (m_pendingVoiceLoad == done)
            m_pendingVoiceLoad.reset();
    }
    // Reached after a failed load and after the service is gone too, or callers waiting on the
    // latch would hang. If the voice id is still empty, the next play loads again.
    done->fire();
}

void ChatTtsService::applyDefaultVoice(int platform, const QString &voiceId)
{
    const QString trimmed = voiceId.trimmed();
    if (trimmed.isEmpty())
        return;
    m_defaultVoiceId = trimmed;
    m_defaultPlatform = platform;
}

void ChatTtsService::syncFromModelSettings(const ModelSettingsData &modelSettings)
{
    if (const std::optional<TtsVoiceSelection> voice = modelSettings.ttsSelectedVoice())
        applyDefaultVoice(voice->platform, voice->voiceId);
}

void ChatTtsService::dispose()
{
    // A second call does nothing. The flag turns away new plays but not the stop queued below, as
    // stop() does not test it.
    if (std::exchange(m_disposed, true))
        return;
    m_player.removePlaybackEndedListener(this);
    spawn(kChatTtsTag, u"stop"_s, stop());
}

void ChatTtsService::onTtsFlag(const CommonTtsFlagData &flag)
{
    // START or the first audio, whichever comes first, ends the loading phase; the other then
    // finds it already over.
    if (flag.is(u"START") && m_state.phase == ChatTtsPhase::loading)
        setState({ChatTtsPhase::playing, m_state.messageId});
    m_bridge.onTtsFlag(flag, m_playbackGeneration);
}

void ChatTtsService::onBinaryPcm(const QByteArray &pcm)
{
    m_bridge.onBinaryPcm(pcm, m_playbackGeneration);
    if (m_state.phase == ChatTtsPhase::loading)
        setState({ChatTtsPhase::playing, m_state.messageId});
}

void ChatTtsService::onError(const QString &message)
{
    Log::warning(kChatTtsTag, u"error: "_s + message);
    spawn(kChatTtsTag, u"stop"_s, stop());
}

void ChatTtsService::setState(ChatTtsState state)
{
    // Equal states emit nothing, for example a stop while idle. The new state is stored before the
    // signal, so slots read it from state().
    if (m_state == state)
        return;
    m_state = std::move(state);
    Q_EMIT changed();
}

// Does not go through the queue: when playback runs out, the state turns idle at once and the
// socket is closed.
void ChatTtsService::onPlaybackEnded()
{
    if (m_state.phase == ChatTtsPhase::idle)
        return;
    setState({});
    m_client.disconnect();
}

} // namespace nolk
