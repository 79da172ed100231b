/*
 * Keeps the playing state and playlist of podcast items on top of one audio player. play() starts
 * an item and records it only once the player reports success, while the player's signals correct
 * the state afterwards. Because play() suspends, a generation counter tells a resumed call whether
 * a later play() or dispose() has overtaken it. Listeners read the new state through the getters
 * after changed().
 */
#include "app/services/media/chat_podcast_playback_controller.h"

#include "app/models/chat/chat_reply_cards.h"
#include "app/services/media/app_media_module.h"
#include "runtime/log/log.h"
#include "runtime/modules/module_loader.h"

#include <QtCore/QJsonValue>
#include <QtCore/QPointer>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

constexpr auto kChatPodcastPlaybackTag = u"ChatPodcastPlayback";

// Without the media library every play fails saying why.
class UnavailableChatPodcastPlayer final : public ChatPodcastAudioPlayer {
public:
    QCoro::Task<Result<void, QString>> play(QString) override
    {
        co_return Result<void, QString>::failure(kAppMediaUnavailable.toString());
    }
    void pause() override { }
    void stop() override { }
};

// Accepts a number or a text of one: " 180 " gives 180, while 12.5 and "3:00" give 0.
qint64 wholeSeconds(const QJsonValue &value)
{
    if (value.isString()) {
        bool ok = false;
        const qint64 seconds = value.toString().trimmed().toLongLong(&ok);
        return ok ? seconds : 0;
    }
    // The default 0.5 stands for a value that is no number; having a fraction, it fails the
    // whole-number test below and ends as 0.
    const double number = value.toDouble(0.5);
    // Past 2^53 a double is no exact count of seconds.
    if (std::trunc(number) != number || std::abs(number) > 9007199254740992.0)
        return 0;
    return static_cast<qint64>(number);
}

} // namespace

ChatPodcastItem ChatPodcastItem::fromJson(const QJsonObject &json)
{
    return ChatPodcastItem {
        .songId = chatCardValueText(json.value("songId"_L1)),
        .songName = json.value("songName"_L1).toString(),
        .playUrl = json.value("playUrl"_L1).toString(),
        .coverImgUrl = json.value("coverImgUrl"_L1).toString(),
        .artistName = json.value("artistName"_L1).toString(),
        .duration = wholeSeconds(json.value("duration"_L1)),
    };
}

ChatPodcastPlaybackController::ChatPodcastPlaybackController(std::unique_ptr<ChatPodcastAudioPlayer> player)
    : m_player(std::move(player))
{
    // Without a player the object stays usable: play() fails, and pause() and addAllToPlaylist()
    // do nothing.
    if (!m_player)
        return;
    connect(m_player.get(), &ChatPodcastAudioPlayer::stateChanged, this, &ChatPodcastPlaybackController::onPlayerState);
    connect(m_player.get(), &ChatPodcastAudioPlayer::completed, this, &ChatPodcastPlaybackController::onCompleted);
}

ChatPodcastPlaybackController::~ChatPodcastPlaybackController() = default;

QCoro::Task<Result<void, QString>> ChatPodcastPlaybackController::play(ChatPodcastItem item)
{
    const QString url = item.playUrl.trimmed();
    if (url.isEmpty())
        co_return Result<void, QString>::failure(u"empty play url"_s);
    if (!m_player)
        co_return Result<void, QString>::failure(u"player released"_s);
    // Playing the current item again works as a toggle, but only while it is playing. Once paused,
    // the same item passes this test and is started through the player again.
    if (m_currentSongId && *m_currentSongId == item.songId && m_isPlaying) {
        pause();
        co_return Result<void, QString>::success();
    }
    // The controller may be destroyed while the player is loading, so the guard has to be tested
    // before any member is read after the wait.
    const QPointer<ChatPodcastPlaybackController> guard(this);
    // If A starts with generation 1 and B follows with 2, A resumes, finds 1 != 2 and returns its
    // own result without touching B's state.
    const quint64 generation = ++m_playGeneration;
    m_player->stop();
    QCoro::Task<Result<void, QString>> starting = m_player->play(url);
    const Result<void, QString> started = co_await std::move(starting);
    if (!guard || generation != m_playGeneration || !m_player)
        co_return started;
    if (!started) {
        Log::warning(kChatPodcastPlaybackTag, u"play failed: "_s + started.error());
        co_return started;
    }
    // The id, the flag and the playlist are all set before the one changed(), so listeners never
    // see a half-updated state. addToPlaylist() does not emit by itself.
    m_currentSongId = item.songId;
    m_isPlaying = true;
    addToPlaylist(item);
    Q_EMIT changed();
    co_return Result<void, QString>::success();
}

void ChatPodcastPlaybackController::pause()
{
    if (!m_player)
        return;
    m_player->pause();
    m_isPlaying = false;
    Q_EMIT changed();
}

// Entries are told apart by songId alone, so an item without one is refused and the first of two
// with the same id is kept. Returns whether the item was added.
bool ChatPodcastPlaybackController::addToPlaylist(const ChatPodcastItem &item)
{
    if (item.songId.isEmpty())
        return false;
    const bool present = std::any_of(m_playlist.cbegin(), m_playlist.cend(),
                                     [&item](const ChatPodcastItem &entry) { return entry.songId == item.songId; });
    if (present)
        return false;
    m_playlist.append(item);
    return true;
}

void ChatPodcastPlaybackController::addAllToPlaylist(const QList<ChatPodcastItem> &items)
{
    if (!m_player)
        return;
    for (const ChatPodcastItem &item : items)
        addToPlaylist(item);
    Q_EMIT changed();
}

void ChatPodcastPlaybackController::onPlayerState(ChatPodcastAudioPlayer::State state)
{
    const bool playing = state == ChatPodcastAudioPlayer::State::playing;
    // Paused and stopped both count as not playing. A signal that only confirms what play() or
    // pause() already recorded causes no second changed().
    if (playing == m_isPlaying)
        return;
    m_isPlaying = playing;
    Q_EMIT changed();
}

void ChatPodcastPlaybackController::onCompleted()
{
    m_isPlaying = false;
    m_currentSongId.reset();
    Q_EMIT changed();
}

void ChatPodcastPlaybackController::dispose()
{
    if (!m_player)
        return;
    // Signals are cut first, so nothing the player emits while being destroyed reaches this
    // object.
    disconnect(m_player.get(), nullptr, this, nullptr);
    // A play still starting resumes once the player has gone, and leaves the state alone.
    ++m_playGeneration;
    m_player.reset();
}

std::unique_ptr<ChatPodcastAudioPlayer> createDefaultChatPodcastAudioPlayer()
{
    if (const AppMediaModule *media = onDemandModule<AppMediaModule>())
        return media->createChatPodcastPlayer();
    return std::make_unique<UnavailableChatPodcastPlayer>();
}

ChatPodcastPlaybackController &chatPodcastPlaybackController()
{
    // Never destroyed: the player must not outlive the application object's teardown order.
    static auto *const controller = new ChatPodcastPlaybackController(createDefaultChatPodcastAudioPlayer());
    return *controller;
}

} // namespace nolk
