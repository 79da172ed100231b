/*
 * Checks the detail pane shown for a recording that is still being uploaded or processed: its
 * status texts, its retry button and its audio card. The pane gets a real player controller over a
 * fake file player, which records the sources it is given and answers at once. Audio comes either
 * from an upload task's local file or from the server, where a loaded detail gives a reference, a
 * resolver turns it into a URL and the player opens that. Tests push new parameters into one pane
 * and wait for its loading to end before they read it.
 */
#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/detail/meeting_detail_audio_card.h"
#include "app/pages/meeting/recording/widgets/recording_pending_detail.h"
#include "app/services/meeting/recordings/meeting_audio_player_controller.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_text.h"
#include "tests/support/coro_wait.h"
#include "tests/views/design_system/overlay_view_test_support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonObject>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>
#include <QtGui/QAccessible>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// A file player that knows every source at once and reads a fixed length.
class InstantFilePlayer final : public MeetingAudioFilePlayer {
public:
    // Keeps a borrowed pointer to the fixture's list, which has to outlive the player.
    explicit InstantFilePlayer(QStringList *sources)
        : m_sources(sources)
    {
    }
    // URLs and file paths go through the same answer(), so the list shows what was opened, in
    // order, whichever way it came.
    QCoro::Task<Result<Duration, QString>> setUrl(QString url) override { return answer(std::move(url)); }
    QCoro::Task<Result<Duration, QString>> setFilePath(QString path) override { return answer(std::move(path)); }
    QCoro::Task<Result<void, QString>> play() override { co_return Result<void, QString>::success(); }
    QCoro::Task<Result<void, QString>> pause() override { co_return Result<void, QString>::success(); }
    QCoro::Task<Result<void, QString>> seek(std::chrono::milliseconds) override
    {
        co_return Result<void, QString>::success();
    }
    void dispose() override { }

private:
    QCoro::Task<Result<Duration, QString>> answer(QString source)
    {
        // Recorded before the refusal below, so a source the player rejects is listed as well.
        m_sources->append(source);
        // The marker is matched anywhere in the source; a test makes the player fail by putting
        // this word into its URL.
        if (source.contains(u"broken"))
            co_return Result<Duration, QString>::failure(u"InvalidMedia"_s);
        // 125000 ms is the length of whatever is opened, and the import test expects it back as
        // "125 s".
        co_return Result<Duration, QString>::success(Duration(125000ms));
    }
    QStringList *m_sources;
};

MeetingListItem processingMeeting(const QString &id, const QString &status)
{
    MeetingListItem meeting;
    meeting.meetingId = id;
    meeting.title = u"Roadmap review"_s;
    meeting.status = status;
    // 3723000 ms is 1 h 2 min 3 s, the same length as the "1:02:03" passed as durationText below.
    meeting.totalDuration = 3723000;
    meeting.recordingDeviceType = u"MOBILE"_s;
    return meeting;
}

// Takes the reference by value, so the coroutine has its own copy after the loader lambda that
// called it returns. An empty reference stands for a meeting without a recording.
QCoro::Task<MeetingDetailResult> detailWithReference(QString reference)
{
    MeetingDetailResult result;
    result.detail = MeetingDetail::fromJson(QJsonObject {{u"ossUrl"_s, reference}});
    co_return result;
}

class RecordingPendingDetailViewTest : public OverlayViewTest {
protected:
    RecordingPendingDetail *pane(RecordingPendingDetailParams params)
    {
        // The pane is handed the controller and the controller the player, so the test keeps
        // nothing but the sources list to look into.
        auto *view = add(new RecordingPendingDetail(
            std::move(params),
            std::make_unique<MeetingAudioPlayerController>(std::make_unique<InstantFilePlayer>(&sources))));
        return view;
    }
    static QString textOf(QWidget *root, QStringView key)
    {
        auto *text = root->findChild<NolkText *>(key.toString());
        // A missing label reads as empty text, so it fails the comparison with the expected words
        // instead of crashing.
        return text ? text->text() : QString();
    }
    QString localFile(const QString &name)
    {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + u"/pending"_s;
        QDir().mkpath(folder);
        QFile file(folder + u'/' + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Four bytes will do, since the fake player answers without opening the file. The QFile
        // closes, and so flushes, when the function returns.
        file.write("RIFF");
        return file.fileName();
    }
    QStringList sources;
};

TEST_F(RecordingPendingDetailViewTest, MeetingsSayWhereTheyStandInTheirOwnWords)
{
    // Being offline changes the words for Uploading but not for Transcribing, which goes on
    // without this device. A status the pane does not know, here Queued, is shown as it came.
    // Retry is offered for the two failed statuses alone.
    const struct {
        const char *status;
        bool offline;
        QString statusText;
        QString body;
        bool retry;
    } cases[] = {
        {"Uploading", true, u"等待网络"_s, S::current().meetingPendingWaitingNetworkBody(), false},
        {"Transcribing", true, u"转写中"_s, S::current().meetingPendingTranscribingBody(), false},
        {"Analyzing", false, u"纪要生成中"_s, S::current().meetingDetailGenerating(), false},
        {"TranscriptFailed", false, u"转写失败"_s, S::current().meetingPendingTranscriptionFailedBody(), true},
        {"MinutesFailed", false, u"纪要生成失败"_s, S::current().meetingProcessingDescription(), true},
        {"Queued", false, u"Queued"_s, S::current().meetingProcessingBackground(), false},
    };
    int retries = 0;
    RecordingPendingDetail *view = pane({.meeting = processingMeeting(u"m-1"_s, u"Uploading"_s)});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        view->setParams({.meeting = processingMeeting(u"m-1"_s, QString::fromUtf8(c.status)),
                         .onRetry = [&retries] { ++retries; },
                         .offline = c.offline,
                         .timeText = u"3月5日 09:30"_s,
                         .durationText = u"1:02:03"_s});
        settle();
        EXPECT_EQ(view->objectName(), u"meeting-pending-detail-m-1"_s);
        EXPECT_EQ(textOf(view, RecordingPendingDetail::kStatusKey), c.statusText);
        EXPECT_EQ(textOf(view, RecordingPendingDetail::kBodyKey), c.body);
        EXPECT_EQ(view->sourceText(), u"来自 手机"_s);
        // The button exists in each case and is merely hidden when there is nothing to retry, so
        // its presence and its visibility are checked separately.
        auto *retry = view->findChild<NolkButton *>(u"meeting-pending-detail-retry-m-1"_s);
        ASSERT_NE(retry, nullptr);
        EXPECT_EQ(retry->isVisibleTo(view), c.retry);
    }
    // While the page's retry runs, presses are ignored.
    view->setParams({.meeting = processingMeeting(u"m-1"_s, u"MinutesFailed"_s),
                     .onRetry = [&retries] { ++retries; },
                     .retrying = true});
    settle();
    auto *retry = view->findChild<NolkButton *>(u"meeting-pending-detail-retry-m-1"_s);
    clickOn(retry);
    // Still zero: none of the cases above pressed the button, and the press made while retrying
    // did not get through.
    EXPECT_EQ(retries, 0);
    view->setParams({.meeting = processingMeeting(u"m-1"_s, u"MinutesFailed"_s), .onRetry = [&retries] { ++retries; }});
    settle();
    // The button found before is pressed again, so this also relies on setParams keeping the same
    // widget.
    clickOn(retry);
    EXPECT_EQ(retries, 1);
}

// No loader or resolver is given here, so the local path must be the one source the player sees.
// The progress of 0.376 must round to 38%; cutting it off would give 37%.
TEST_F(RecordingPendingDetailViewTest, AnImportPlaysItsLocalFileAtOnceAndShowsTheLengthItRead)
{
    const QString path = localFile(u"import.wav"_s);
    MeetingAudioUploadTask task {.id = u"t-9"_s,
                                 .fileName = u"import.wav"_s,
                                 .filePath = path,
                                 .createdAt = QDateTime::currentDateTime(),
                                 .progress = 0.376};
    RecordingPendingDetail *view
        = pane({.uploadTask = task, .formatDuration = [](std::chrono::milliseconds d) -> QString {
                    // 125000 ms divided by 1000 gives "125 s", which shows that the length came
                    // from the player and passed through this formatter.
                    return QString::number(d.count() / 1000) + u" s"_s;
                }});
    ASSERT_TRUE(waitUntil([&] { return !view->audioLoading() && view->audioShown(); }));
    EXPECT_EQ(sources, QStringList {path});
    EXPECT_EQ(view->statusText(), u"上传中 · 38%"_s);
    EXPECT_EQ(view->durationShown(), u"125 s"_s);
    EXPECT_TRUE(view->audioCard()->isVisibleTo(view));
    EXPECT_TRUE(view->audioCard()->controlsEnabled());
    auto *play = view->audioCard()->findChild<NolkIconButton *>(MeetingDetailAudioCard::kPlayKey.toString());
    clickOn(play);
    // The phase is awaited because play() runs as a coroutine behind the click; after that the
    // same button names its opposite action.
    ASSERT_TRUE(waitUntil([&] { return view->player()->value().phase == MeetingAudioPhase::playing; }));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(play)->text(QAccessible::Name), u"暂停播放"_s);
}

TEST_F(RecordingPendingDetailViewTest, AProcessingMeetingPlaysFromTheServerAndShowsWhatFailed)
{
    QStringList resolved;
    // These parameters are kept and altered for each following meeting. The meeting id changes
    // every time, which gives the waits below something to tell the loads apart by.
    RecordingPendingDetailParams params {
        .meeting = processingMeeting(u"m-2"_s, u"Transcribing"_s),
        .detailLoader = [](QString) { return detailWithReference(u"meetings/m-2.m4a"_s); },
        .audioUrlResolver = [&resolved](QString reference) -> QCoro::Task<AudioUrlResult> {
            resolved.append(reference);
            co_return AudioUrlResult {u"https://cdn.example.com/m-2.m4a?sig=1"_s, std::nullopt};
        },
    };
    RecordingPendingDetail *view = pane(params);
    ASSERT_TRUE(waitUntil([&] { return !view->audioLoading() && view->audioShown(); }));
    // The resolver must get the reference from the loaded detail unchanged, and the player the
    // resolved URL, not the reference.
    EXPECT_EQ(resolved, QStringList {u"meetings/m-2.m4a"_s});
    EXPECT_EQ(sources, QStringList {u"https://cdn.example.com/m-2.m4a?sig=1"_s});
    EXPECT_FALSE(view->audioError());

    // A reference that cannot be resolved keeps the card with the error.
    params.meeting = processingMeeting(u"m-3"_s, u"Transcribing"_s);
    params.audioUrlResolver = [](QString) -> QCoro::Task<AudioUrlResult> {
        co_return AudioUrlResult {{}, u"获取录音地址失败"_s};
    };
    view->setParams(params);
    // The name's ending makes sure the pane has moved on to the new meeting; without it the wait
    // could end on the finished state of the one before.
    ASSERT_TRUE(waitUntil([&] { return !view->audioLoading() && view->objectName().endsWith(u"m-3"); }));
    EXPECT_TRUE(view->audioShown());
    EXPECT_EQ(view->audioError(), u"获取录音地址失败"_s);
    // The card stays in place to carry the message, but there is nothing to play, so its controls
    // are off.
    EXPECT_FALSE(view->audioCard()->controlsEnabled());

    // A source the player refuses: the playback message, and the card stays.
    params.meeting = processingMeeting(u"m-4"_s, u"Transcribing"_s);
    params.audioUrlResolver = [](QString) -> QCoro::Task<AudioUrlResult> {
        co_return AudioUrlResult {u"https://cdn.example.com/broken.m4a"_s, std::nullopt};
    };
    view->setParams(params);
    ASSERT_TRUE(waitUntil([&] { return !view->audioLoading() && view->objectName().endsWith(u"m-4"); }));
    // The player's own text, InvalidMedia, is not shown; the user gets the localized playback
    // message.
    EXPECT_EQ(view->audioError(), S::current().meetingPlaybackFailedMessage());

    // No recording anywhere: no card.
    params.meeting = processingMeeting(u"m-5"_s, u"Transcribing"_s);
    // With an empty reference there is no recording to offer, so the whole card goes, unlike the
    // two failures above, which keep it.
    params.detailLoader = [](QString) { return detailWithReference(QString()); };
    view->setParams(params);
    ASSERT_TRUE(waitUntil([&] { return !view->audioLoading() && view->objectName().endsWith(u"m-5"); }));
    EXPECT_FALSE(view->audioShown());
    EXPECT_FALSE(view->audioCard()->isVisibleTo(view));
}

} // namespace
} // namespace nolk::test
