/*
 * Drives the podcast playback controller with a player that makes no sound, notes each call and
 * emits the signals a real one would. The controller owns the player, while the fixture keeps a
 * guarded pointer to it for reading the calls, planting an error or sending a signal. Most checks
 * compare the order of calls, the current song, the playlist and the number of change signals.
 * Calls and counter add up over a test, so they are reset just before the step being measured.
 */
#include "app/services/media/chat_podcast_playback_controller.h"
#include "tests/support/coro_wait.h"

#include <QtCore/QPointer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Records what the controller asks of it; the test plays the player's part.
class FakePodcastPlayer final : public ChatPodcastAudioPlayer {
public:
    // The playing signal goes out before the result is returned, so the controller hears of the
    // new state while it still waits for play().
    QCoro::Task<Result<void, QString>> play(QString url) override
    {
        calls.append(u"play "_s + url);
        // Taking the error out also clears it, so it affects one call and the next one succeeds.
        if (failure)
            co_return Result<void, QString>::failure(*std::exchange(failure, std::nullopt));
        Q_EMIT stateChanged(State::playing);
        co_return Result<void, QString>::success();
    }
    void pause() override
    {
        calls.append(u"pause"_s);
        // Emitted inside the call, so the controller has already reacted when its own pause()
        // returns.
        Q_EMIT stateChanged(State::paused);
    }
    void stop() override
    {
        calls.append(u"stop"_s);
        Q_EMIT stateChanged(State::stopped);
    }

    QStringList calls;
    // When set, the next play() returns this error and emits no state.
    std::optional<QString> failure;
};

ChatPodcastItem podcastItem(const QString &songId, std::optional<QString> url = std::nullopt)
{
    // Without a URL one is derived from the id, so "a" ends in a.mp3. An empty URL that is passed
    // explicitly stays empty, which the failure cases rely on.
    return ChatPodcastItem {songId,
                            u"第 "_s + songId + u" 期"_s,
                            url.value_or(u"https://cdn.example/"_s + songId + u".mp3"_s),
                            {},
                            u"Nolk 电台"_s,
                            600};
}

class ChatPodcastPlaybackControllerTest : public ::testing::Test {
protected:
    ChatPodcastPlaybackControllerTest()
    {
        auto fake = std::make_unique<FakePodcastPlayer>();
        // The pointer is taken before the move, which leaves the unique_ptr empty.
        player = fake.get();
        controller = std::make_unique<ChatPodcastPlaybackController>(std::move(fake));
        // Counts signals without regard to what changed. Tests that do not fix the number only ask
        // for at least one.
        QObject::connect(controller.get(), &ChatPodcastPlaybackController::changed, [this] { ++changes; });
    }
    Result<void, QString> play(const ChatPodcastItem &item)
    {
        // A timeout becomes a failed result with its own message, so a check of the error text can
        // tell it apart.
        return test::waitFor(controller->play(item)).value_or(Result<void, QString>(u"timed out"_s));
    }
    QStringList playlistIds() const
    {
        QStringList ids;
        for (const ChatPodcastItem &item : controller->playlist())
            ids.append(item.songId);
        return ids;
    }

    // Turns null by itself when the controller deletes the player, which is how the last test
    // notices it.
    QPointer<FakePodcastPlayer> player;
    std::unique_ptr<ChatPodcastPlaybackController> controller;
    int changes = 0;
};

TEST_F(ChatPodcastPlaybackControllerTest, PlayingStopsThePlayerStartsTheUrlAndKeepsTheItem)
{
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_FALSE(controller->currentSongId());
    ASSERT_TRUE(play(podcastItem(u"a"_s, u"  https://cdn.example/a.mp3 "_s)));
    // The spaces around the URL are gone, and stop comes first even though nothing was playing
    // yet.
    EXPECT_EQ(player->calls, (QStringList {u"stop"_s, u"play https://cdn.example/a.mp3"_s}));
    EXPECT_TRUE(controller->isPlaying());
    EXPECT_EQ(controller->currentSongId(), u"a"_s);
    EXPECT_EQ(playlistIds(), QStringList {u"a"_s});
    EXPECT_GE(changes, 1);

    // Another item takes over; the first stays in the playlist.
    player->calls.clear();
    ASSERT_TRUE(play(podcastItem(u"b"_s)));
    EXPECT_EQ(player->calls, (QStringList {u"stop"_s, u"play https://cdn.example/b.mp3"_s}));
    EXPECT_EQ(controller->currentSongId(), u"b"_s);
    EXPECT_TRUE(controller->isPlaying());
    EXPECT_EQ(playlistIds(), (QStringList {u"a"_s, u"b"_s}));
}

TEST_F(ChatPodcastPlaybackControllerTest, PlayingTheItemThatPlaysPausesItAndPlayingAgainStartsOver)
{
    ASSERT_TRUE(play(podcastItem(u"a"_s)));
    player->calls.clear();
    changes = 0;
    // Matched by its song id, whatever its URL.
    ASSERT_TRUE(play(podcastItem(u"a"_s, u"https://cdn.example/other.mp3"_s)));
    // For the song that is playing, play() acts as a toggle: the player is only paused, and the
    // new URL never reaches it.
    EXPECT_EQ(player->calls, QStringList {u"pause"_s});
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_EQ(controller->currentSongId(), u"a"_s);
    EXPECT_GE(changes, 1);

    player->calls.clear();
    ASSERT_TRUE(play(podcastItem(u"a"_s)));
    // After a pause the same song is not resumed: the player is stopped and given the URL again.
    // The playlist still gets no second entry.
    EXPECT_EQ(player->calls, (QStringList {u"stop"_s, u"play https://cdn.example/a.mp3"_s}));
    EXPECT_TRUE(controller->isPlaying());
    EXPECT_EQ(playlistIds(), QStringList {u"a"_s});

    player->calls.clear();
    controller->pause();
    EXPECT_EQ(player->calls, QStringList {u"pause"_s});
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_EQ(controller->currentSongId(), u"a"_s);
}

TEST_F(ChatPodcastPlaybackControllerTest, AnEmptyUrlOrAPlayerErrorFailsAndChangesNothing)
{
    struct Case {
        const char *name;
        QString url;
        std::optional<QString> playerFailure;
        QString error;
        QStringList calls;
    };
    // A blank URL is refused before the player is touched, so no calls are expected. A player
    // error arrives after stop and play were made, yet the controller must look just as untouched.
    const Case cases[] = {
        {"empty url", u""_s, std::nullopt, u"empty play url"_s, {}},
        {"blank url", u"   "_s, std::nullopt, u"empty play url"_s, {}},
        {"player error",
         u"https://cdn.example/x.mp3"_s,
         u"ResourceError"_s,
         u"ResourceError"_s,
         {u"stop"_s, u"play https://cdn.example/x.mp3"_s}},
    };
    // All cases share one controller, so each also shows that the failure before it left nothing
    // behind.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        player->calls.clear();
        player->failure = c.playerFailure;
        changes = 0;
        const Result<void, QString> played = play(podcastItem(u"x"_s, c.url));
        ASSERT_FALSE(played);
        EXPECT_EQ(played.error(), c.error);
        EXPECT_EQ(player->calls, c.calls);
        EXPECT_FALSE(controller->isPlaying());
        EXPECT_FALSE(controller->currentSongId());
        EXPECT_TRUE(controller->playlist().isEmpty());
        // In the player error case the fake still emits stopped. Nothing was playing, so that must
        // not count as a change.
        EXPECT_EQ(changes, 0);
    }
}

TEST_F(ChatPodcastPlaybackControllerTest, ThePlaylistKeepsOneEntryPerSongIdAndTellsOncePerBatch)
{
    // The third item repeats the id "a" with another URL and is ignored, so the first URL stays.
    // The last has no id and is left out.
    const QList<ChatPodcastItem> items
        = {podcastItem(u"a"_s), podcastItem(u"b"_s), podcastItem(u"a"_s, u"https://cdn.example/again.mp3"_s),
           podcastItem(QString())};
    controller->addAllToPlaylist(items);
    EXPECT_EQ(changes, 1);
    controller->addAllToPlaylist(items);
    // The second batch adds nothing new but is still announced once.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(playlistIds(), (QStringList {u"a"_s, u"b"_s}));
    EXPECT_EQ(controller->playlist().first().playUrl, u"https://cdn.example/a.mp3"_s);
    EXPECT_TRUE(player->calls.isEmpty());
}

TEST_F(ChatPodcastPlaybackControllerTest, ThePlayersStateAndCompletionDriveThePlayingFlag)
{
    ASSERT_TRUE(play(podcastItem(u"a"_s)));
    changes = 0;
    // A repeated state is no change.
    Q_EMIT player->stateChanged(ChatPodcastAudioPlayer::State::playing);
    EXPECT_EQ(changes, 0);
    Q_EMIT player->stateChanged(ChatPodcastAudioPlayer::State::paused);
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_EQ(controller->currentSongId(), u"a"_s);
    EXPECT_EQ(changes, 1);
    Q_EMIT player->stateChanged(ChatPodcastAudioPlayer::State::stopped);
    // Going from paused to stopped leaves the playing flag false, so no change is signalled.
    EXPECT_EQ(changes, 1);
    Q_EMIT player->stateChanged(ChatPodcastAudioPlayer::State::playing);
    EXPECT_TRUE(controller->isPlaying());
    EXPECT_EQ(changes, 2);

    Q_EMIT player->completed();
    EXPECT_FALSE(controller->isPlaying());
    // Completion clears the current song, which a pause does not. Flag and song change together
    // under one signal, and the playlist keeps its entry.
    EXPECT_FALSE(controller->currentSongId());
    EXPECT_EQ(playlistIds(), QStringList {u"a"_s});
    EXPECT_EQ(changes, 3);
}

TEST_F(ChatPodcastPlaybackControllerTest, DisposingReleasesThePlayerAndLaterCallsDoNothing)
{
    ASSERT_TRUE(play(podcastItem(u"a"_s)));
    controller->dispose();
    // The player is gone as soon as dispose() returns, so the test must not use this pointer from
    // here on.
    EXPECT_FALSE(player);
    changes = 0;
    EXPECT_FALSE(play(podcastItem(u"b"_s)));
    controller->pause();
    controller->addAllToPlaylist({podcastItem(u"c"_s)});
    EXPECT_EQ(changes, 0);
    // The song and playlist from before disposal stay readable; the later calls change neither.
    EXPECT_EQ(controller->currentSongId(), u"a"_s);
    EXPECT_EQ(playlistIds(), QStringList {u"a"_s});
}

} // namespace
} // namespace nolk::test
