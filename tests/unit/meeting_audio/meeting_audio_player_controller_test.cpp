/*
 * Tests the meeting audio player controller against a scripted player, so the test decides when
 * and in which order source calls are answered. The fixture hands that player to the controller,
 * keeps a raw pointer to it and records the controller's value at each change signal. A test
 * starts a load, waits until the player has recorded the call, answers it by index and then
 * compares the state. Position, duration, completion and errors are emitted by hand. The last test
 * uses real files and a pipe, because PCM input is prepared on a worker before the player is
 * asked.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/meeting/recordings/meeting_audio_pcm.h"
#include "app/services/meeting/recordings/meeting_audio_player_controller.h"
#include "runtime/async/signal_latch.h"
#include "runtime/paths/standard_paths.h"
#include "tests/support/coro_wait.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// A file player whose source calls wait until the test answers them.
class ScriptedFilePlayer final : public MeetingAudioFilePlayer {
public:
    // One source call and, later, its answer. It is held by shared_ptr, so a suspended wait()
    // keeps its entry even when loads grows and moves its elements.
    struct Load {
        QString source;
        // True for setFilePath and false for setUrl, which shows the way the controller chose.
        bool isFile = false;
        std::optional<Result<Duration, QString>> answer;
        SignalLatch answered;
    };

    QCoro::Task<Result<Duration, QString>> setUrl(QString url) override { return wait(std::move(url), false); }
    QCoro::Task<Result<Duration, QString>> setFilePath(QString path) override { return wait(std::move(path), true); }
    QCoro::Task<Result<void, QString>> play() override
    {
        // Counted before the outcome is chosen, so a refused call counts too.
        ++plays;
        co_return playFails ? Result<void, QString>::failure(u"refused"_s) : Result<void, QString>::success();
    }
    QCoro::Task<Result<void, QString>> pause() override
    {
        ++pauses;
        co_return pauseFails ? Result<void, QString>::failure(u"refused"_s) : Result<void, QString>::success();
    }
    QCoro::Task<Result<void, QString>> seek(std::chrono::milliseconds position) override
    {
        // Only records the target. No position event follows, so a new position in the state must
        // come from the controller itself.
        seeks.push_back(position);
        co_return Result<void, QString>::success();
    }
    void dispose() override { ++disposals; }

    // Stores the result before firing, because wait() reads it as soon as it resumes. at() throws
    // for an index without a load, so wait for the call before answering it.
    void answer(size_t index, Result<Duration, QString> result)
    {
        loads.at(index)->answer = std::move(result);
        loads.at(index)->answered.fire();
    }
    void emitPosition(std::chrono::milliseconds p) { Q_EMIT positionChanged(p); }
    void emitDuration(std::optional<std::chrono::milliseconds> d) { Q_EMIT durationChanged(d); }
    void emitCompleted() { Q_EMIT completed(); }
    void emitError() { Q_EMIT errorOccurred(u"decoder"_s); }

    std::vector<std::shared_ptr<Load>> loads;
    std::vector<std::chrono::milliseconds> seeks;
    int plays = 0;
    int pauses = 0;
    int disposals = 0;
    bool playFails = false;
    bool pauseFails = false;

private:
    // Serves both source calls. The entry is added before the coroutine suspends, so a test that
    // polls loads.size() knows from then on that it can answer.
    QCoro::Task<Result<Duration, QString>> wait(QString source, bool isFile)
    {
        auto load = std::make_shared<Load>();
        load->source = std::move(source);
        load->isFile = isFile;
        loads.push_back(load);
        // Waits only on a latch that has not fired, since the signal of a fired one would already
        // be past.
        if (!load->answered.isFired()) {
            auto fired = qCoro(&load->answered, &SignalLatch::fired);
            co_await std::move(fired);
        }
        // Needs no check for an empty answer: the latch is fired by answer(), which fills the
        // value first.
        co_return *load->answer;
    }
};

using Phase = MeetingAudioPhase;

// Starts a task without a result; the flag turns true once it ended.
std::shared_ptr<bool> startDone(QCoro::Task<> task)
{
    auto done = std::make_shared<bool>(false);
    // The lambda captures nothing and takes the task and the flag as parameters. Parameters live
    // in the coroutine frame, while captures would be gone with the temporary lambda at the end of
    // the statement.
    [](QCoro::Task<> t, std::shared_ptr<bool> flag) -> QCoro::Task<> {
        co_await std::move(t);
        *flag = true;
    }(std::move(task), done);
    // The task of the lambda is dropped here; a QCoro coroutine runs on without its Task object,
    // and the flag is what remains to watch it.
    return done;
}
using Duration = MeetingAudioFilePlayer::Duration;

// Builds a whole expected state. The message is set for the error phase alone, so the other phases
// expect none.
MeetingAudioState stateOf(Phase phase, std::chrono::milliseconds position, std::chrono::milliseconds duration)
{
    MeetingAudioState state {phase, position, duration, std::nullopt};
    if (phase == Phase::error)
        state.errorMessage = S::current().meetingRecordingPlaybackFailed();
    return state;
}

// Holds a controller over a ScriptedFilePlayer. Tests act through the controller and answer or
// emit through the player.
class MeetingAudioPlayerControllerTest : public ::testing::Test {
protected:
    MeetingAudioPlayerControllerTest()
    {
        auto scripted = std::make_unique<ScriptedFilePlayer>();
        // Read before the move below, after which scripted is empty.
        player = scripted.get();
        controller = std::make_unique<MeetingAudioPlayerController>(std::move(scripted));
        // Adds one entry per signal, so the length of published is the number of notifications.
        QObject::connect(controller.get(), &MeetingAudioPlayerController::changed,
                         [this] { published.push_back(controller->value()); });
    }

    // Loads a source and lets the player answer it.
    void loaded(const QString &source, std::chrono::milliseconds duration)
    {
        // The next call gets the current count as its index, so this also works after earlier
        // loads.
        const size_t index = player->loads.size();
        const auto done = startDone(controller->load(source, false));
        // answer() needs the entry to exist, so the controller's call has to arrive first.
        ASSERT_TRUE(waitUntil([&] { return player->loads.size() > index; }));
        player->answer(index, Duration(duration));
        ASSERT_TRUE(waitUntil([&] { return *done; }));
    }

    // Not owned: the controller was given the player, so this must not be used once the controller
    // has let it go.
    ScriptedFilePlayer *player = nullptr;
    std::unique_ptr<MeetingAudioPlayerController> controller;
    std::vector<MeetingAudioState> published;
};

TEST_F(MeetingAudioPlayerControllerTest, OnlyTheNewestLoadReachesTheState)
{
    EXPECT_EQ(controller->value(), stateOf(Phase::idle, 0ms, 0ms));
    // Whatever order the answers come in, the first load's answer is dropped.
    for (const bool newestFirst : {true, false}) {
        // Indexes are relative, because the second round adds its two loads after the two of the
        // first.
        const size_t first = player->loads.size();
        const auto a = startDone(controller->load(u"https://cdn/a.m4a"_s, false));
        const auto b = startDone(controller->load(u"file:///rec/b.m4a"_s, false));
        ASSERT_TRUE(waitUntil([&] { return player->loads.size() == first + 2; }));
        // In the second round the state before was paused with 2000ms, so a new load must also
        // reset the duration to 0.
        EXPECT_EQ(controller->value(), stateOf(Phase::loading, 0ms, 0ms));
        EXPECT_FALSE(player->loads[first]->isFile);
        EXPECT_TRUE(player->loads[first + 1]->isFile);
        EXPECT_EQ(player->loads[first + 1]->source, u"/rec/b.m4a"_s);
        if (newestFirst) {
            player->answer(first + 1, Duration(2000ms));
            // Only the overtaken load carries 9999ms, so a late answer that got through would show
            // in the final state.
            player->answer(first, Duration(9999ms));
        } else {
            player->answer(first, Duration(9999ms));
            EXPECT_EQ(controller->value().phase, Phase::loading);
            player->answer(first + 1, Duration(2000ms));
        }
        // Both tasks must end: a dropped load may not leave its caller waiting.
        ASSERT_TRUE(waitUntil([&] { return *a && *b; }));
        EXPECT_EQ(controller->value(), stateOf(Phase::paused, 0ms, 2000ms));
    }
}

TEST_F(MeetingAudioPlayerControllerTest, PlaybackFollowsTheStateTable)
{
    loaded(u"https://cdn/a.m4a"_s, 60000ms);
    ASSERT_TRUE(test::waitFor(controller->play()));
    EXPECT_EQ(controller->value(), stateOf(Phase::playing, 0ms, 60000ms));
    player->emitPosition(1500ms);
    // Checked without a wait, so the state has to be updated by the time the emit returns.
    EXPECT_EQ(controller->value(), stateOf(Phase::playing, 1500ms, 60000ms));
    player->emitDuration(std::nullopt); // an update without a duration keeps the old one
    EXPECT_EQ(controller->value().duration, 60000ms);
    player->emitDuration(61000ms);
    ASSERT_TRUE(test::waitFor(controller->seek(30000ms)));
    EXPECT_EQ(controller->value(), stateOf(Phase::playing, 30000ms, 61000ms));
    ASSERT_TRUE(test::waitFor(controller->pause()));
    EXPECT_EQ(controller->value(), stateOf(Phase::paused, 30000ms, 61000ms));

    // Completion pauses the player and rewinds it; a late position stays ignored.
    ASSERT_TRUE(test::waitFor(controller->play()));
    player->emitCompleted();
    ASSERT_TRUE(waitUntil([&] { return controller->value().phase == Phase::completed; }));
    EXPECT_EQ(controller->value(), stateOf(Phase::completed, 0ms, 61000ms));
    EXPECT_EQ(player->seeks.back(), 0ms);
    // 61000ms is the full length; taken over, it would undo the rewind to 0.
    player->emitPosition(61000ms);
    EXPECT_EQ(controller->value().position, 0ms);

    // Play after completion restarts at 0.
    const size_t seeksBefore = player->seeks.size();
    ASSERT_TRUE(test::waitFor(controller->play()));
    EXPECT_EQ(controller->value(), stateOf(Phase::playing, 0ms, 61000ms));
    // Exactly one seek more: the rewind at completion was already in seeksBefore.
    ASSERT_EQ(player->seeks.size(), seeksBefore + 1);
    EXPECT_EQ(player->seeks.back(), 0ms);
}

TEST_F(MeetingAudioPlayerControllerTest, FailuresEndInTheErrorPhaseAndRetryRepeatsTheSource)
{
    const auto first = startDone(controller->load(u"https://cdn/gone.m4a"_s, false));
    ASSERT_TRUE(waitUntil([&] { return player->loads.size() == 1; }));
    // The player's reason, 404, is not what the state shows; the checks below expect the localized
    // message.
    player->answer(0, Result<Duration, QString>::failure(u"404"_s));
    ASSERT_TRUE(waitUntil([&] { return *first; }));
    EXPECT_EQ(controller->value(), stateOf(Phase::error, 0ms, 0ms));
    EXPECT_EQ(controller->value().errorMessage, S::current().meetingRecordingPlaybackFailed());

    // retry() takes no source, so the next load shows that the controller kept the failed one.
    const auto again = startDone(controller->retry());
    ASSERT_TRUE(waitUntil([&] { return player->loads.size() == 2; }));
    EXPECT_EQ(player->loads[1]->source, u"https://cdn/gone.m4a"_s);
    player->answer(1, Duration(5000ms));
    ASSERT_TRUE(waitUntil([&] { return *again; }));
    EXPECT_EQ(controller->value(), stateOf(Phase::paused, 0ms, 5000ms));

    // A refused play turns the optimistic playing into an error, keeping the position.
    player->emitPosition(1200ms);
    player->playFails = true;
    ASSERT_TRUE(test::waitFor(controller->play()));
    EXPECT_EQ(controller->value(), stateOf(Phase::error, 1200ms, 5000ms));

    // A refused pause is the caller's and changes nothing.
    player->playFails = false;
    // Play is accepted from the error phase and goes back to playing.
    ASSERT_TRUE(test::waitFor(controller->play()));
    player->pauseFails = true;
    const auto paused = test::waitFor(controller->pause());
    // The outer value says that pause() ended in time; isSuccess() then tells how it ended.
    ASSERT_TRUE(paused);
    EXPECT_FALSE(paused->isSuccess());
    EXPECT_EQ(controller->value().phase, Phase::playing);

    // An error of the player arrives as an event.
    player->emitError();
    EXPECT_EQ(controller->value(), stateOf(Phase::error, 1200ms, 5000ms));
}

TEST_F(MeetingAudioPlayerControllerTest, NothingIsPublishedAfterDisposal)
{
    // Left unanswered across the disposal, so that its answer comes too late.
    const auto pending = startDone(controller->load(u"https://cdn/a.m4a"_s, false));
    ASSERT_TRUE(waitUntil([&] { return player->loads.size() == 1; }));
    controller->dispose();
    controller->dispose();
    EXPECT_EQ(player->disposals, 1);
    // Taken after dispose(), so a notification made by the disposal itself would not count.
    const size_t count = published.size();
    player->answer(0, Duration(1000ms));
    ASSERT_TRUE(waitUntil([&] { return *pending; }));
    player->emitPosition(10ms);
    player->emitDuration(20ms);
    player->emitCompleted();
    player->emitError();
    // Calls after disposal must still end, and loads.size() below shows that retry() asks the
    // player for nothing.
    ASSERT_TRUE(test::waitFor(controller->play()));
    ASSERT_TRUE(test::waitFor(controller->retry()));
    EXPECT_EQ(published.size(), count);
    // The phase stays as the disposal found it and is not reset to idle.
    EXPECT_EQ(controller->value().phase, Phase::loading);
    EXPECT_EQ(player->loads.size(), 1u);
}

// Finds preparation folders by their prefix. The counts include any such folder under the private
// temp path, so a leftover from elsewhere would change them.
QStringList meetingPcmFolders()
{
    return QDir(StandardPaths::privateTemp())
        .entryList({kMeetingPcmFolderPrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot);
}

QString playerFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + u"/player"_s;
    QDir().mkpath(folder);
    return folder;
}

// Returns the path, or an empty string if the file cannot be opened. The file is closed on return,
// so the caller finds its bytes written.
QString writePcm(const QString &name, qsizetype size)
{
    QFile file(playerFolder() + u'/' + name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(QByteArray(size, '\x01'));
    return file.fileName();
}

TEST_F(MeetingAudioPlayerControllerTest, PcmIsPreparedAndOvertakenPreparationsLeaveNothing)
{
    // The first recording is a pipe: its copy waits on the worker until the
    // test writes, so the second load overtakes a preparation still running
    // (a file's copy could end before the second load is asked for).
    const QString a = playerFolder() + u"/a.pcm"_s;
    // mkfifo fails if the path exists, so there must be no a.pcm from before.
    ASSERT_EQ(::mkfifo(QFile::encodeName(a).constData(), 0600), 0);
    // Held open for writing, so that the reader's open does not wait and its read waits for bytes.
    const int writer = ::open(QFile::encodeName(a).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const QString b = writePcm(u"b.PCM"_s, 32000);
    const auto first = startDone(controller->load(a, true));
    // Not flagged, but the path says PCM.
    const auto second = startDone(controller->load(QUrl::fromLocalFile(b).toString() + u"?v=1"_s, false));
    // 64000 bytes fit into the 65536 a Linux pipe holds by default, so this ends even if nobody
    // reads. The descriptor is open for reading too, so a copy that has given up causes no
    // SIGPIPE.
    EXPECT_EQ(::write(writer, QByteArray(64000, '\x01').constData(), 64000), 64000);
    ::close(writer);
    // One load, not two: the overtaken preparation must not reach the player.
    ASSERT_TRUE(waitUntil([&] { return player->loads.size() == 1; }));
    EXPECT_TRUE(player->loads[0]->isFile);
    EXPECT_TRUE(player->loads[0]->source.endsWith(u"/recording.wav"_s));
    player->answer(0, Duration(1000ms));
    ASSERT_TRUE(waitUntil([&] { return *first && *second; }));
    EXPECT_EQ(controller->value(), stateOf(Phase::paused, 0ms, 1000ms));
    ASSERT_EQ(controller->backend()->preparedFiles().size(), 1);
    // The 32000 bytes of samples plus a WAV header of 44 bytes.
    EXPECT_EQ(QFileInfo(controller->backend()->preparedFiles().first()).size(), 32000 + 44);
    ASSERT_TRUE(waitUntil([] { return meetingPcmFolders().size() == 1; }));

    // A malformed recording ends in the error phase and leaves no folder of its own.
    const auto odd = startDone(controller->load(writePcm(u"odd.pcm"_s, 3), true));
    // Nobody answers the player here, so the load can end only if the preparation refuses the 3
    // bytes first.
    ASSERT_TRUE(waitUntil([&] { return *odd; }));
    EXPECT_EQ(controller->value().phase, Phase::error);
    EXPECT_EQ(meetingPcmFolders().size(), 1);

    controller->dispose();
    ASSERT_TRUE(waitUntil([] { return meetingPcmFolders().isEmpty(); }));
}

} // namespace
} // namespace nolk::test
