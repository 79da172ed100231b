/*
 * Runs the flush of stored offline audio against a fake gateway and object store, on a clock that
 * only the tests move. The tests put pieces into the store, flush, and compare the posts the
 * gateway took and the uploads with what the store and the retry scheduler still hold. A flush
 * uploads the pieces that lack a usable address, saves the new addresses, posts the meeting's gaps
 * together and removes the meeting once the post is accepted. A failure keeps the pieces and
 * leaves a retry timer behind. Scheduler state is read through static calls, so it outlives the
 * service that caused it.
 */
#include "app/services/auth/auth_service.h"
#include "app/services/media/oss_multipart_upload.h"
#include "app/services/meeting/offline/offline_audio_backfill_service.h"
#include "app/services/meeting/offline/offline_audio_backfill_store.h"
#include "tests/integration/meeting_recording/offline_audio_test_support.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonObject>
#include <QtCore/QLockFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

using Store = OfflineAudioBackfillStore;
using Scheduler = OfflineAudioBackfillRetryScheduler;

class OfflineAudioBackfillTest : public OfflineAudioGatewayTest {
protected:
    // Builds a new service for each call, so whatever carries over between two flushes lives in
    // the store or the scheduler. An empty result from waitFor counts as a failed flush, the same
    // as a false one.
    bool flush(const QString &meetingId)
    {
        OfflineAudioBackfillService service(auth);
        const std::optional<bool> ok = test::waitFor(service.flushMeeting(meetingId));
        return ok && *ok;
    }
    // Adds up whole frames from the posted times, not from the audio: a gap from 0 to 60160 ms at
    // 320 ms a frame counts as 188. The division drops a partial frame in each gap.
    static qint64 gapFrames(const QJsonArray &gaps)
    {
        qint64 total = 0;
        for (const QJsonValue &gap : gaps)
            total += (gap[u"endTime"].toInteger() - gap[u"startTime"].toInteger()) / Store::kFrameMs;
        return total;
    }

    // Retry delays and the folder lock's poll follow this clock, while the network calls still
    // need the event loop to run. That is why the tests pair advance with waitUntil.
    ScopedFakeClock clock;
};

TEST_F(OfflineAudioBackfillTest, OnlyPiecesWithoutAnAccessUrlAreUploadedAndTheAcceptedMeetingIsRemoved)
{
    // The arguments are end, meeting, audio and start. The times fit the audio: 188 frames of 320
    // ms are 60160 ms, and the second piece runs from 200000 to 260160.
    const OfflineAudioSegmentMeta first = *Store::appendSegment(60160, u"m-two"_s, pcmFrames(188, 1), 0);
    const OfflineAudioSegmentMeta second = *Store::appendSegment(260160, u"m-two"_s, pcmFrames(188, 2), 200000);
    ASSERT_TRUE(Store::updateSegmentOssUrl(u"https://cdn.example/one.pcm"_s, first.localPcmPath, u"m-two"_s));

    ScopedLogCapture logs;
    EXPECT_TRUE(flush(u"m-two"_s));
    EXPECT_EQ(store->singlePutCount(), 1) << "only the piece without a URL";
    ASSERT_EQ(backfill->acceptedPosts().size(), 1);
    const QJsonArray gaps = backfill->acceptedGaps(u"m-two"_s);
    ASSERT_EQ(gaps.size(), 2);
    EXPECT_EQ(gaps[0].toObject(),
              (QJsonObject {
                  {u"startTime"_s, 0}, {u"endTime"_s, 60160}, {u"fileOSSURL"_s, u"https://cdn.example/one.pcm"_s}}));
    EXPECT_EQ(gaps[1][u"startTime"].toInteger(), 200000);
    const QString url = gaps[1][u"fileOSSURL"].toString();
    EXPECT_TRUE(url.startsWith(u"https://"_s)) << "the store's http address is posted as https: " << url.toStdString();
    EXPECT_EQ(uploadedObject(url), pcmFrames(188, 2));
    EXPECT_TRUE(url.contains(u"pellax/tevrim/meeting/m-two/"_s)) << url.toStdString();
    const QList<RecordedRequest> sent = gateway.requestsTo(FakeBackfillService::kPath.toString());
    ASSERT_EQ(sent.size(), 1);
    // The raw bytes are compared because parsed objects would hide the key order. QJsonObject
    // sorts its keys, so writing one out would put endTime before startTime.
    EXPECT_EQ(sent[0].body,
              R"({"meetingId":"m-two","audioList":[)"
              R"({"startTime":0,"endTime":60160,"fileOSSURL":"https://cdn.example/one.pcm"},)"
              R"({"startTime":200000,"endTime":260160,"fileOSSURL":")"
                  + url.toUtf8() + R"("}]})")
        << "the keys go out in the backend's order";
    // With false the lookup gives an empty path when the folder is gone.
    EXPECT_TRUE(Store::meetingFolder(u"m-two"_s, false).isEmpty()) << "the folder goes with its last piece";
    EXPECT_TRUE(logs.contains(LogLevel::Info, kOfflineAudioLogTag, u"flush OK meetingId=m-two count=2"));
    EXPECT_FALSE(Scheduler::hasPendingTimer(u"m-two"_s));

    // Neither the emptied meeting nor the blank id may reach the gateway, so the post count below
    // stays at one.
    EXPECT_TRUE(flush(u"m-two"_s)) << "nothing pending is a success";
    EXPECT_TRUE(flush(u"  "_s));
    EXPECT_EQ(backfill->posts().size(), 1);
}

TEST_F(OfflineAudioBackfillTest, AStorageUriIsUploadedAgainAndARefusedPostKeepsTheUrlsForTheRetry)
{
    // The piece already has an address, but one that is not https. It must count as not uploaded,
    // or the backend would be sent the storage URI.
    const OfflineAudioSegmentMeta piece = *Store::appendSegment(60160, u"m-uri"_s, pcmFrames(188, 3), 0);
    ASSERT_TRUE(Store::updateSegmentOssUrl(u"aliyun://bucket/old.pcm"_s, piece.localPcmPath, u"m-uri"_s));
    // No count is given, so posts are refused until acceptAll is called further down.
    backfill->refuseWithCode(u"SERVER_BUSY"_s);

    ScopedLogCapture logs;
    EXPECT_FALSE(flush(u"m-uri"_s));
    EXPECT_EQ(store->singlePutCount(), 1);
    // The address is saved before the post is answered. Without that, each retry would have to
    // upload the piece again.
    const QString url = Store::load(u"m-uri"_s)->segments[0].fileOSSURL.value_or(QString());
    EXPECT_TRUE(url.startsWith(u"https://"_s)) << url.toStdString();
    EXPECT_TRUE(QFileInfo::exists(piece.localPcmPath));
    EXPECT_TRUE(logs.contains(LogLevel::Warning, kOfflineAudioLogTag, u"business SERVER_BUSY refused"));
    EXPECT_TRUE(logs.contains(LogLevel::Info, kOfflineAudioLogTag, u"schedule retry 1/3 in 5m meetingId=m-uri"));
    EXPECT_EQ(Scheduler::scheduledRetryCount(u"m-uri"_s), 1);

    // Each retry five minutes later fails again; the fourth is never made.
    for (int retry = 2; retry <= 3; ++retry) {
        // Stops one second short of the 300 s delay to show that the retry does not come early. In
        // the first round only the flush's own post exists at this point.
        clock->advance(299s);
        EXPECT_EQ(backfill->posts().size(), retry - 1);
        clock->advance(1s);
        ASSERT_TRUE(waitUntil([&] { return backfill->posts().size() == retry; })) << retry;
        // The gateway sees the post before the client has handled the refusal. Moving the clock
        // before the count rises could skip past a timer that has not been set yet.
        ASSERT_TRUE(waitUntil([&] { return Scheduler::scheduledRetryCount(u"m-uri"_s) == retry; })) << retry;
    }
    clock->advance(300s);
    // Four posts are the first flush and its three retries.
    ASSERT_TRUE(waitUntil([&] { return backfill->posts().size() == 4; }));
    ASSERT_TRUE(waitUntil([&] {
        return logs.contains(LogLevel::Info, kOfflineAudioLogTag,
                             u"retry exhausted meetingId=m-uri sessionRetries=3/3");
    }));
    EXPECT_FALSE(Scheduler::hasPendingTimer(u"m-uri"_s));
    // The condition is never true, so this simply runs the event loop for 50 ms and lets late work
    // surface. The 900 s that follow would cover three more delays.
    waitUntil([] { return false; }, 50ms);
    clock->advance(900s);
    waitUntil([] { return false; }, 50ms);
    EXPECT_EQ(backfill->posts().size(), 4);
    EXPECT_EQ(store->singlePutCount(), 1) << "the retries post the stored URL without uploading again";

    // A later success, with a new pass, resets the meeting's count.
    backfill->acceptAll();
    EXPECT_TRUE(flush(u"m-uri"_s));
    EXPECT_EQ(Scheduler::scheduledRetryCount(u"m-uri"_s), 0);
}

TEST_F(OfflineAudioBackfillTest, ASuccessAfterAFailureCancelsThePendingRetry)
{
    Store::appendSegment(60160, u"m-once"_s, pcmFrames(188), 0);
    // A status of 0 marks the case where the refusal is a business code instead of an HTTP error.
    const struct {
        int status;
        const char *line;
    } refusals[] = {{500, "HTTP 500"}, {0, "business"}};
    // Each refusal is limited to one post, so the flush after the loop is accepted. The second
    // failure finds the first one's timer still running and leaves the count at 1.
    for (const auto &refusal : refusals) {
        ScopedLogCapture logs;
        if (refusal.status)
            backfill->refuseWithStatus(refusal.status, 1);
        else
            backfill->refuseWithCode(u"NOPE"_s, 1);
        EXPECT_FALSE(flush(u"m-once"_s));
        EXPECT_TRUE(logs.contains(LogLevel::Warning, kOfflineAudioLogTag, QString::fromUtf8(refusal.line)))
            << refusal.line;
        EXPECT_EQ(Scheduler::scheduledRetryCount(u"m-once"_s), 1) << "an active timer is not scheduled again";
    }
    EXPECT_TRUE(flush(u"m-once"_s));
    EXPECT_FALSE(Scheduler::hasPendingTimer(u"m-once"_s));
    EXPECT_EQ(Scheduler::scheduledRetryCount(u"m-once"_s), 0);
    // Twice the 300 s delay, so a timer that survived the success would have fired. The three
    // posts are two refused and one accepted.
    clock->advance(600s);
    waitUntil([] { return false; }, 50ms);
    EXPECT_EQ(backfill->posts().size(), 3) << "the cancelled retry never runs";

    // An upload that fails (no access URL for it) stops the flush at that piece.
    const OfflineAudioSegmentMeta failing = *Store::appendSegment(60160, u"m-upload"_s, pcmFrames(188), 0);
    Store::appendSegment(160160, u"m-upload"_s, pcmFrames(188), 100000);
    // The PUT itself still works and only the request for an access address fails. That is why one
    // more PUT is counted below although the piece counts as not uploaded.
    gateway.route("POST", u"/pellax-management/api/v0/sts/presigned-access-url"_s, FakeResponse::error(500));
    const int putsBefore = store->singlePutCount();
    ScopedLogCapture logs;
    EXPECT_FALSE(flush(u"m-upload"_s));
    EXPECT_TRUE(logs.contains(LogLevel::Warning, kOfflineAudioLogTag,
                              QString(u"OSS upload failed path="_s + failing.localPcmPath)));
    EXPECT_EQ(store->singlePutCount(), putsBefore + 1) << "the next piece is not tried";
    // A meeting with a failed piece is not posted in part, so the earlier three posts remain the
    // total.
    EXPECT_EQ(backfill->posts().size(), 3);
    EXPECT_EQ(Scheduler::scheduledRetryCount(u"m-upload"_s), 1);
}

TEST_F(OfflineAudioBackfillTest, FlushingAllPendingNeedsASignedInUserAndGoesMeetingByMeeting)
{
    for (const QString &id : {u"m-a"_s, u"m-b"_s, u"m-c"_s})
        Store::appendSegment(60160, id, pcmFrames(188), 0);
    {
        // No session was restored into this AuthService. The pass must finish normally, without a
        // post and with the pieces kept for the signed-in pass below.
        auto signedOut = std::make_shared<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro));
        OfflineAudioBackfillService service(signedOut);
        ASSERT_TRUE(test::waitFor(service.flushAllPending()));
        EXPECT_TRUE(backfill->posts().isEmpty());
    }
    OfflineAudioBackfillService service(auth);
    // Two passes at once are one.
    auto first = startTask(finishedTask(service.flushAllPending()));
    // Started before the first pass is awaited. If both did the work, there could be more than the
    // three posts expected, one for each meeting.
    auto second = startTask(finishedTask(service.flushAllPending()));
    ASSERT_TRUE(waitUntil([&] { return first->has_value() && second->has_value(); }));
    ASSERT_EQ(backfill->posts().size(), 3);
    EXPECT_EQ(backfill->posts()[0].meetingId, u"m-a"_s);
    EXPECT_EQ(backfill->posts()[1].meetingId, u"m-b"_s);
    EXPECT_EQ(backfill->posts()[2].meetingId, u"m-c"_s);
    EXPECT_TRUE(Store::loadAll().isEmpty());
}

TEST_F(OfflineAudioBackfillTest, TwoFlushesOfOneMeetingPostItsGapsOnce)
{
    Store::appendSegment(60160, u"m-race"_s, pcmFrames(188), 0);
    // Two service objects are used so that the protection cannot rest on state inside one of them.
    OfflineAudioBackfillService window(auth);
    OfflineAudioBackfillService pass(auth);
    auto first = startTask(window.flushMeeting(u"m-race"_s));
    auto second = startTask(pass.flushMeeting(u"m-race"_s));
    ASSERT_TRUE(waitUntil([&] { return first->has_value() && second->has_value(); }));
    // The flush that comes second also reports success, since it finds nothing left to post.
    EXPECT_TRUE(**first && **second);
    EXPECT_EQ(backfill->posts().size(), 1);

    // Another process holds the folder's lock: the flush waits, then finds what it left.
    Store::appendSegment(60160, u"m-race"_s, pcmFrames(188), 0);
    auto other = std::make_unique<QLockFile>(Store::meetingFolder(u"m-race"_s) + u"/flush.lock"_s);
    // A timeout of 0 takes the lock at once or fails, so the flush below is certain to meet a held
    // lock.
    ASSERT_TRUE(other->tryLock(0));
    auto waiting = startTask(window.flushMeeting(u"m-race"_s));
    clock->advance(5s);
    EXPECT_FALSE(waiting->has_value());
    // The meeting is deleted while the lock is still held. Releasing first would let the waiting
    // flush find the piece and post it.
    Store::deleteMeeting(u"m-race"_s); // what the other flush did
    other.reset();
    // The flush may still be on its way to its next poll: time moves until it has looked again.
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(OfflineAudioBackfillService::kFolderLockPoll);
        return waiting->has_value();
    }));
    EXPECT_TRUE(**waiting);
    EXPECT_EQ(backfill->posts().size(), 1);
}

TEST_F(OfflineAudioBackfillTest, PiecesOutsideTheirMeetingFolderAreNeitherUploadedNorDeleted)
{
    const OfflineAudioSegmentMeta good = *Store::appendSegment(60160, u"m-evil"_s, pcmFrames(188), 0);
    // The file lies beside the store's root, outside every meeting folder.
    const QString victim = QFileInfo(Store::rootPath()).absolutePath() + u"/secret.pcm"_s;
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("secret");
    }
    OfflineAudioMeetingCache cache = *Store::load(u"m-evil"_s);
    cache.segments.prepend({.startTime = 0, .endTime = 60000, .localPcmPath = victim, .fileOSSURL = {}});
    // This path begins with the meeting's own folder, but its three steps up lead from pcm past
    // the folder and the root to the same outside file. Comparing only the start of the path would
    // let it through.
    cache.segments.append({.startTime = 0,
                           .endTime = 60000,
                           .localPcmPath = Store::meetingFolder(u"m-evil"_s) + u"/pcm/../../../secret.pcm"_s,
                           .fileOSSURL = {}});
    ASSERT_TRUE(Store::save(cache));

    ScopedLogCapture logs;
    // Foreign entries are skipped and do not fail the flush, so the good piece between them is
    // still posted.
    EXPECT_TRUE(flush(u"m-evil"_s));
    EXPECT_EQ(store->singlePutCount(), 1);
    ASSERT_EQ(backfill->acceptedGaps(u"m-evil"_s).size(), 1);
    EXPECT_EQ(backfill->acceptedGaps(u"m-evil"_s)[0][u"endTime"].toInteger(), good.endTime);
    EXPECT_TRUE(QFileInfo::exists(victim));
    // One warning for each of the two foreign entries.
    EXPECT_EQ(logs.count(LogLevel::Warning, kOfflineAudioLogTag), 2) << logs.lines().join(u"\n"_s).toStdString();
    EXPECT_EQ(gapFrames(backfill->acceptedGaps(u"m-evil"_s)), 188);
}

} // namespace
} // namespace nolk::test
