#pragma once

#include "runtime/async/result.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nolk {

// One audio item of a podcast card in a chat reply.
struct ChatPodcastItem {
    QString songId;
    QString songName;
    QString playUrl;
    QString coverImgUrl;
    QString artistName;
    // Seconds, as the card gives it.
    qint64 duration = 0;

    // Any song id as its text; a duration as a whole number or a text of one.
    // What is missing or of another kind stays empty (0).
    static ChatPodcastItem fromJson(const QJsonObject &json);

    friend bool operator==(const ChatPodcastItem &, const ChatPodcastItem &) = default;
};

// Plays one URL at a time and reports what it does.
class ChatPodcastAudioPlayer : public QObject {
    Q_OBJECT
public:
    enum class State { stopped, playing, paused };
    Q_ENUM(State)

    using QObject::QObject;

    // Starts the URL from its beginning; done once the source is open, else the player's error.
    [[nodiscard]] virtual QCoro::Task<Result<void, QString>> play(QString url) = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;

Q_SIGNALS:
    void stateChanged(nolk::ChatPodcastAudioPlayer::State state);
    // The item played to its end.
    void completed();
};

// The podcast items of chat replies, one playing at a time, and the playlist
// the cards add to. Emits changed() on every change of what it holds.
class ChatPodcastPlaybackController final : public QObject {
    Q_OBJECT
public:
    explicit ChatPodcastPlaybackController(std::unique_ptr<ChatPodcastAudioPlayer> player);
    ~ChatPodcastPlaybackController() override;

    const std::optional<QString> &currentSongId() const { return m_currentSongId; }
    bool isPlaying() const { return m_isPlaying; }
    const QList<ChatPodcastItem> &playlist() const { return m_playlist; }

    // The item playing now pauses instead; "empty play url" or the player's error as a failure.
    [[nodiscard]] QCoro::Task<Result<void, QString>> play(ChatPodcastItem item);
    void pause();
    void addAllToPlaylist(const QList<ChatPodcastItem> &items);
    // Lets go of the player; later calls do nothing.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    bool addToPlaylist(const ChatPodcastItem &item);
    void onPlayerState(ChatPodcastAudioPlayer::State state);
    void onCompleted();

    std::unique_ptr<ChatPodcastAudioPlayer> m_player;
    std::optional<QString> m_currentSongId;
    bool m_isPlaying = false;
    QList<ChatPodcastItem> m_playlist;
    // A play overtaken by a later one leaves the state to it.
    quint64 m_playGeneration = 0;
};

// Qt Multimedia's player to the default output; without the media library a
// player whose every play fails.
std::unique_ptr<ChatPodcastAudioPlayer> createDefaultChatPodcastAudioPlayer();

// The engine's controller, made with the default player on first use.
ChatPodcastPlaybackController &chatPodcastPlaybackController();

} // namespace nolk
