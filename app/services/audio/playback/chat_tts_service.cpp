/*
 * Reads chat messages aloud by handing the text to m_stream, whose changes are passed on as
 * changed(). What is worked out here is the voice: the stream gets defaultVoice() as a callback,
 * which loads the model settings while no voice is known and returns platform and voice id. The
 * voice and the pending load are shared between calls, so overlapping callers wait for one load
 * instead of starting their own.
 */
#include "app/services/audio/playback/chat_tts_service.h"

#include "app/models/model_settings_models.h"
#include "app/services/audio/playback/pcm_stream_player.h"
#include "app/services/settings/settings_service.h"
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
    // The pointer is cleared before the object is deleted, so the next instance() call starts
    // afresh and must pass an auth service.
    TestHooks::onResetOnce(pending, [] { delete std::exchange(chatTtsInstance(), nullptr); });
    return service;
}

ChatTtsService::ChatTtsService(std::shared_ptr<AuthService> authService, PcmStreamPlayer &player, QObject *parent)
    : QObject(parent)
    , m_stream(std::move(authService), player, kChatTtsTag, QString())
{
    connect(&m_stream, &TtsStreamPlayer::changed, this, &ChatTtsService::changed);
}

ChatTtsService::~ChatTtsService() = default;

QCoro::Task<> ChatTtsService::playText(QString messageId, QString text)
{
    // The voice goes in as a function, so it is looked up when the stream asks for it, not at this
    // call.
    return m_stream.play(std::move(messageId), std::move(text), [this] { return defaultVoice(); });
}

QCoro::Task<> ChatTtsService::stop()
{
    return m_stream.stop();
}

void ChatTtsService::stopReading()
{
    spawn(kChatTtsTag, u"stop"_s, stop());
}

std::optional<QString> ChatTtsService::readingMessageId() const
{
    if (state().phase == ChatTtsPhase::idle)
        return std::nullopt;
    return state().messageId;
}

QCoro::Task<TtsVoice> ChatTtsService::defaultVoice()
{
    const QPointer<ChatTtsService> self(this);
    QCoro::Task<> resolving = ensureDefaultVoice();
    co_await std::move(resolving);
    // The settings load may outlast the service, so members are read only after this check.
    if (!self)
        co_return {};
    // An empty id means that no voice has been set so far; it is passed on as none.
    co_return TtsVoice {m_defaultPlatform,
                        m_defaultVoiceId.isEmpty() ? std::nullopt : std::optional<QString>(m_defaultVoiceId)};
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
    // The signal of a latch that has already fired is past, so waiting for it could hang.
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
    // Reached with or without settings or a living service, so that waiters resume on each of
    // these paths. The member is reset first, which lets a later call try again after a failed
    // load.
    done->fire();
}

void ChatTtsService::applyDefaultVoice(int platform, const QString &voiceId)
{
    const QString trimmed = voiceId.trimmed();
    // Id and platform change together or not at all, so a blank id keeps the previous pair.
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
    m_stream.dispose();
}

} // namespace nolk
