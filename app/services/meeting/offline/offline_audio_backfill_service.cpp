/*
 * Sends the audio pieces the store holds for a meeting: it uploads those without an access URL,
 * notes the URLs in the index, posts them in batches and removes what was accepted. Calls for one
 * meeting meet in a shared flight that leads to flushMeetingBody, which also holds a lock file in
 * the meeting's folder. Disk steps run on the store's file queue, and the network calls are
 * awaited between them. A failed upload or post hands a repeat of the flush to the retry
 * scheduler, whose process-wide timers and counts are cleared when a flush succeeds.
 */
#include "app/services/meeting/offline/offline_audio_backfill_service.h"

#include "app/common/text/ordered_json.h"
#include "app/network/http/api_http_json.h"
#include "app/services/analytics/business_analytics.h"
#include "app/services/auth/auth_service.h"
#include "app/services/media/upload_service.h"
#include "app/services/meeting/interpret/meeting_sse_event_stream.h"
#include "runtime/async/single_flight.h"
#include "runtime/async/sleep.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"
#include "runtime/log/log.h"
#include "runtime/testing/test_hooks.h"

#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QLockFile>
#include <QtCore/QScopeGuard>

#include <algorithm>
#include <map>

using namespace Qt::StringLiterals;

namespace nolk {

inline namespace offline_audio_backfill_internal {

const QString kBackfilledEvent = u"recording_backfilled"_s;

// A timer is held from scheduling until it fires or a flush succeeds. The count outlives the
// timer, which is how the retry limit holds from one firing to the next.
struct RetryState {
    std::map<QString, std::unique_ptr<Timer>> timers;
    QHash<QString, int> scheduledRetryCount;
};

RetryState &retryState()
{
    static bool pending = false;
    static RetryState *state = new RetryState;
    // Each test case starts with an empty scheduler.
    TestHooks::onResetOnce(pending, [] {
        state->timers.clear();
        state->scheduledRetryCount.clear();
    });
    return *state;
}

// One flush of a meeting at a time in this process; callers meanwhile share its result.
QHash<QString, std::shared_ptr<SingleFlight<bool>>> &meetingFlights()
{
    static auto *flights = new QHash<QString, std::shared_ptr<SingleFlight<bool>>>;
    return *flights;
}

SingleFlight<bool> &allPendingFlight()
{
    static auto *flight = new SingleFlight<bool>;
    return *flight;
}

struct PieceState {
    bool inside = false;
    bool present = false;
};

// No URL, an empty one, or a storage URI that is no access URL.
bool needsUpload(const OfflineAudioSegmentMeta &segment)
{
    const QString url = segment.fileOSSURL.value_or(QString());
    return url.isEmpty() || url.startsWith(u"aliyun://"_s);
}

bool indexExists(const QString &meetingId)
{
    // Passing false keeps a mere look from creating a folder for a meeting that has no stored
    // audio.
    const QString folder = OfflineAudioBackfillStore::meetingFolder(meetingId, false);
    return !folder.isEmpty() && QFileInfo::exists(folder + u"/index.json"_s);
}

} // namespace offline_audio_backfill_internal

OfflineAudioBackfillService::OfflineAudioBackfillService(std::shared_ptr<AuthService> auth)
    : m_deps {auth, std::make_shared<UploadService>(auth)}
{
}

QCoro::Task<bool> OfflineAudioBackfillService::flushMeeting(QString meetingId)
{
    // The flush keeps its own copies: the service may go while it runs.
    return flushMeetingLocked(m_deps, std::move(meetingId));
}

QCoro::Task<bool> OfflineAudioBackfillService::flushMeetingLocked(Deps deps, QString meetingId)
{
    // Trimming comes before the lookup so that " m1 " and "m1" share one flight.
    const QString id = meetingId.trimmed();
    if (id.isEmpty())
        co_return true;
    std::shared_ptr<SingleFlight<bool>> &slot = meetingFlights()[id];
    if (!slot)
        slot = std::make_shared<SingleFlight<bool>>();
    // The flight is held by its own pointer across the await: a reference into the hash may dangle
    // once another meeting's insertion makes the hash grow.
    std::shared_ptr<SingleFlight<bool>> flight = slot;
    QCoro::Task<bool> running = flight->run([deps, id] { return flushMeetingBody(deps, id); });
    const bool ok = co_await std::move(running);
    co_return ok;
}

QCoro::Task<bool> OfflineAudioBackfillService::flushMeetingBody(Deps deps, QString id)
{
    using Store = OfflineAudioBackfillStore;
    // Every step on the meeting's files runs on the store's file queue, after
    // the pieces the recording handed it.
    const std::function<std::optional<OfflineAudioMeetingCache>()> pending = [id] {
        // An index that is missing, unreadable or without segments counts as nothing to flush. The
        // existence test comes first, so a meeting without an index is not loaded at all.
        const std::optional<OfflineAudioMeetingCache> cache = indexExists(id) ? Store::load(id) : std::nullopt;
        return cache && !cache->segments.isEmpty() ? cache : std::nullopt;
    };
    QCoro::Task<std::optional<OfflineAudioMeetingCache>> looking = Store::run(pending);
    if (!(co_await std::move(looking))) {
        Log::info(kOfflineAudioLogTag, u"flush skip (no local pcm) meetingId="_s + id);
        co_return true;
    }
    // Another process flushing this meeting holds the folder's lock; once it
    // is free the index says what that flush left.
    QCoro::Task<QString> finding = Store::run([id] { return Store::meetingFolder(id, false); });
    const QString folder = co_await std::move(finding);
    const auto lock = std::make_shared<QLockFile>(folder + u"/flush.lock"_s);
    // With a stale time of zero the lock is not broken for its age, so a long upload keeps it.
    // QLockFile can still take over the lock of a process that has died.
    lock->setStaleLockTime(0);
    // However the flush ends, the lock is let go on the file queue.
    const QScopeGuard<std::function<void()>> release([lock] { Store::post([lock] { lock->unlock(); }); });
    // The limit uses the monotonic clock, so a change of the system time neither cuts the wait
    // short nor stretches it. Polling each 250 ms for 120000 ms gives roughly 480 attempts.
    const qint64 waitUntil = Clock::current().monotonic().count() + kFolderLockWait.count();
    for (;;) {
        QCoro::Task<bool> locking = Store::run([lock] { return lock->tryLock(0); });
        if (co_await std::move(locking))
            break;
        // If the index disappears during the wait, the other process has finished with the
        // meeting, and the result is success rather than a timeout.
        QCoro::Task<bool> checking = Store::run([id] { return indexExists(id); });
        if (!(co_await std::move(checking))) {
            Log::info(kOfflineAudioLogTag, u"flush skip (no local pcm) meetingId="_s + id);
            co_return true;
        }
        if (Clock::current().monotonic().count() >= waitUntil) {
            Log::warning(kOfflineAudioLogTag, u"flush busy in another process meetingId="_s + id);
            _scheduleRetryIfNeeded(deps, id);
            co_return false;
        }
        QCoro::Task<> pausing = sleepFor(kFolderLockPoll);
        co_await std::move(pausing);
    }

    QCoro::Task<std::optional<OfflineAudioMeetingCache>> reading = Store::run(pending);
    const std::optional<OfflineAudioMeetingCache> cache = co_await std::move(reading);
    if (!cache) {
        Log::info(kOfflineAudioLogTag, u"flush skip (no local pcm) meetingId="_s + id);
        co_return true;
    }
    if (cache->segments.size() > kMaxIndexEntries) {
        // Kept on disk as it is, and not retried: no later flush would take it either.
        Log::warning(kOfflineAudioLogTag,
                     u"flush refused: the index lists "_s + QString::number(cache->segments.size())
                         + u" gaps, more than "_s + QString::number(kMaxIndexEntries) + u" meetingId="_s + id);
        co_return false;
    }
    // Only pieces inside the meeting's own folder go out.
    QCoro::Task<QList<PieceState>> judging = Store::run([id, segments = cache->segments] {
        QStringList paths;
        paths.reserve(segments.size());
        for (const OfflineAudioSegmentMeta &segment : segments)
            paths.append(segment.localPcmPath);
        // The judgement is made in one go on the file queue and comes back in the order of the
        // segments, so states[i] below belongs to cache->segments[i].
        const QList<bool> inside = Store::piecesOfMeeting(paths, id);
        QList<PieceState> states;
        states.reserve(segments.size());
        // The file is looked up just for a path inside the folder; for one outside, the test stops
        // at the first operand and the disk is not asked about it.
        for (qsizetype i = 0; i < paths.size(); ++i)
            states.append({inside[i], inside[i] && QFileInfo(paths[i]).isFile()});
        return states;
    });
    const QList<PieceState> states = co_await std::move(judging);
    Log::info(kOfflineAudioLogTag,
              u"flush start meetingId="_s + id + u" segments="_s + QString::number(cache->segments.size()));
    QList<OfflineAudioSegmentMeta> sending;
    QStringList gone;
    for (qsizetype i = 0; i < cache->segments.size(); ++i) {
        OfflineAudioSegmentMeta segment = cache->segments[i];
        if (!states[i].inside) {
            Log::warning(kOfflineAudioLogTag, u"skip piece outside its meeting folder path="_s + segment.localPcmPath);
            continue;
        }
        // From here on the entry holds a URL value, possibly empty. The batch loop dereferences
        // fileOSSURL without a check and depends on this.
        segment.fileOSSURL = segment.fileOSSURL.value_or(QString()).trimmed();
        if (needsUpload(segment) && !states[i].present) {
            // Nothing can be sent for it, and it must not hold back the rest.
            Log::warning(kOfflineAudioLogTag,
                         u"drop entry whose piece is gone start="_s + QString::number(segment.startTime) + u"ms path="_s
                             + segment.localPcmPath);
            gone.append(segment.localPcmPath);
            continue;
        }
        sending.append(std::move(segment));
    }
    if (!gone.isEmpty()) {
        QCoro::Task<> dropping = Store::run([gone, id] { Store::removeSegments(gone, id); });
        co_await std::move(dropping);
    }
    // Entries outside the folder were skipped but stay in the index, so true here means that
    // nothing can be sent, not that the index is empty.
    if (sending.isEmpty()) {
        Log::info(kOfflineAudioLogTag, u"flush skip (no local pcm) meetingId="_s + id);
        co_return true;
    }

    // In batches of at most kBatchSize gaps and kUploadsPerPost uploads: each
    // records its new URLs once before its post, so a repeat after a kill
    // posts the same URLs, and is removed first once accepted.
    for (qsizetype from = 0; from < sending.size();) {
        QByteArrayList audioList;
        QStringList paths;
        QHash<QString, QString> uploaded;
        qsizetype i = from;
        // Whichever limit is met first ends the batch. With 120 gaps to upload, the posts carry
        // 50, 50 and 20; gaps that already have a URL count towards kBatchSize alone, so thousands
        // of them can share one post.
        for (; i < sending.size() && i - from < kBatchSize && uploaded.size() < kUploadsPerPost; ++i) {
            const OfflineAudioSegmentMeta &segment = sending[i];
            QString url = *segment.fileOSSURL;
            if (needsUpload(segment)) {
                QCoro::Task<std::optional<QString>> uploading = _uploadPcmSegment(deps, id, segment);
                const std::optional<QString> result = co_await std::move(uploading);
                if (!result || result->isEmpty()) {
                    // URLs won earlier in this batch are written down before giving up, so the
                    // retry finds them in the index and uploads just the remaining pieces.
                    QCoro::Task<> noting = Store::run([uploaded, id] { Store::updateSegmentOssUrls(uploaded, id); });
                    co_await std::move(noting);
                    BusinessAnalytics::failure(kBackfilledEvent, u"oss_upload_failed"_s);
                    Log::warning(kOfflineAudioLogTag, u"OSS upload failed path="_s + segment.localPcmPath);
                    _scheduleRetryIfNeeded(deps, id);
                    co_return false;
                }
                url = *result;
                uploaded.insert(segment.localPcmPath, url);
            }
            // The entry takes the local url rather than segment.fileOSSURL, because the segment in
            // `sending` is not updated after an upload.
            audioList.append(meetingOrderedJson({
                {u"startTime"_s, segment.startTime},
                {u"endTime"_s, segment.endTime},
                {u"fileOSSURL"_s, url},
            }));
            paths.append(segment.localPcmPath);
        }
        if (!uploaded.isEmpty()) {
            QCoro::Task<> noting = Store::run([uploaded, id] { Store::updateSegmentOssUrls(uploaded, id); });
            co_await std::move(noting);
        }
        QCoro::Task<bool> posting = _postBackfill(audioList, id);
        if (!(co_await std::move(posting))) {
            BusinessAnalytics::failure(kBackfilledEvent, u"backfill_api_failed"_s);
            // The URLs are already in the index at this point, so a retry after a refused post
            // goes straight to posting without uploading this batch again.
            _scheduleRetryIfNeeded(deps, id);
            co_return false;
        }
        QCoro::Task<> removing = Store::run([paths, id] { Store::removeSegments(paths, id); });
        co_await std::move(removing);
        from = i;
    }
    // Besides stopping a waiting retry, this sets the meeting's count back to zero, so a later
    // failure has the full number of retries again.
    OfflineAudioBackfillRetryScheduler::onFlushSuccess(id);
    Log::info(kOfflineAudioLogTag, u"flush OK meetingId="_s + id + u" count="_s + QString::number(sending.size()));
    BusinessAnalytics::success(kBackfilledEvent, {{u"segment_count"_s, int(sending.size())}});
    co_return true;
}

QCoro::Task<std::optional<QString>> OfflineAudioBackfillService::_uploadPcmSegment(Deps deps, QString meetingId,
                                                                                   OfflineAudioSegmentMeta meta)
{
    // The span names both the file and the key: meeting "m1" from 60000 to 125000 gives
    // "60000_125000.pcm" and "m1_60000_125000". Nothing in them depends on the attempt, so a
    // repeated upload of the same gap uses the same key.
    const QString span = QString::number(meta.startTime) + u'_' + QString::number(meta.endTime);
    QCoro::Task<std::optional<PresignResult>> uploading
        = deps.upload->uploadFile(u"application/octet-stream"_s, span + u".pcm"_s, meta.localPcmPath,
                                  UploadFileOptions {
                                      .ossPrefix = u"pellax/tevrim/meeting/"_s + meetingId,
                                      .stableUploadKey = meetingId + u'_' + span,
                                  });
    const std::optional<PresignResult> result = co_await std::move(uploading);
    if (!result)
        co_return std::nullopt;
    QString url = result->url.trimmed();
    // An upload that succeeded without giving a usable URL is treated like a failed one, since the
    // backend would have nothing to fetch.
    if (url.isEmpty()) {
        Log::warning(kOfflineAudioLogTag, u"OSS upload missing getUrl"_s);
        co_return std::nullopt;
    }
    if (url.startsWith(u"http://"_s))
        url.replace(0, 7, u"https://"_s);
    co_return url;
}

QCoro::Task<bool> OfflineAudioBackfillService::_postBackfill(QByteArrayList audioList, QString meetingId)
{
    // The gaps arrive as finished JSON texts, so they are joined with commas inside brackets.
    // Encoding them again would turn the objects into strings.
    QByteArray body = meetingOrderedJsonOfTexts({
        {u"meetingId"_s, jsonValueText(meetingId)},
        {u"audioList"_s, '[' + audioList.join(',') + ']'},
    });
    QCoro::Task<ApiHttpResult> posting
        = ApiHttpJson::post(kBackfillPath.toString(), ApiHttpJsonPostArgs {.data = std::move(body)});
    const ApiHttpResult result = co_await std::move(posting);
    // Three checks must pass before the pieces may be deleted: the request itself, a status of
    // exactly 200, and the result code in the envelope. A 204 therefore counts as a failure and
    // leaves the pieces on disk.
    if (!result.isSuccess()) {
        const ApiHttpError &error = result.error();
        if (error.response)
            Log::warning(kOfflineAudioLogTag, u"HTTP "_s + QString::number(error.response->statusCode));
        else
            Log::warning(kOfflineAudioLogTag, u"post error: "_s + error.describe());
        co_return false;
    }
    const ApiHttpResponse &response = result.value();
    if (response.statusCode != 200) {
        Log::warning(kOfflineAudioLogTag, u"HTTP "_s + QString::number(response.statusCode));
        co_return false;
    }
    const QJsonObject envelope = ApiHttpJson::asMap(response);
    if (!ApiHttpJson::isOk(envelope)) {
        Log::warning(kOfflineAudioLogTag,
                     u"business "_s + envelope.value(u"resCode").toVariant().toString() + u' '
                         + envelope.value(u"resMessage").toVariant().toString());
        co_return false;
    }
    co_return true;
}

void OfflineAudioBackfillService::_scheduleRetryIfNeeded(Deps deps, const QString &meetingId)
{
    // The closure owns copies of the dependencies and the id, so it can run after the service is
    // gone. It enters through flushMeetingLocked, so a retry joins a flush that is already running
    // instead of starting a second one.
    OfflineAudioBackfillRetryScheduler::onFlushFailed(
        meetingId, [deps, meetingId] { return flushMeetingLocked(deps, meetingId); });
}

QCoro::Task<> OfflineAudioBackfillService::flushAllPending()
{
    Deps deps = m_deps;
    // The bool exists for the flight's type and is dropped here. Callers learn that the pass has
    // ended, not how each meeting fared.
    QCoro::Task<bool> pass = allPendingFlight().run([deps] { return flushAllPendingBody(deps); });
    co_await std::move(pass);
}

void OfflineAudioBackfillService::startFlushAllPending(std::shared_ptr<AuthService> auth)
{
    // This service ends with the call while the pass goes on. That works because a QCoro task
    // starts at once and flushAllPending copies m_deps before it first suspends; reading a member
    // after an await there would break it.
    OfflineAudioBackfillService service(std::move(auth));
    spawn(kOfflineAudioLogTag, u"flush all pending"_s, service.flushAllPending());
}

QCoro::Task<bool> OfflineAudioBackfillService::flushAllPendingBody(Deps deps)
{
    // Recovery comes before the listing, so gaps stored by it are flushed in this same pass. It
    // needs no session, as it works on local files alone.
    QCoro::Task<> recovering
        = OfflineAudioBackfillStore::run([] { OfflineAudioBackfillStore::recoverInterruptedGaps(); });
    co_await std::move(recovering);
    if (!deps.auth || !deps.auth->session())
        co_return true;
    QCoro::Task<QList<OfflineAudioMeetingCache>> listing
        = OfflineAudioBackfillStore::run([] { return OfflineAudioBackfillStore::loadAll(); });
    const QList<OfflineAudioMeetingCache> all = co_await std::move(listing);
    for (const OfflineAudioMeetingCache &cache : all) {
        // Fresh per meeting: each flush keeps what it needs for its retries.
        QCoro::Task<bool> flushing = flushMeetingLocked(deps, cache.meetingId);
        // The result is ignored on purpose of the loop: one meeting that fails does not hold up
        // the next, and its flush has already arranged any retry.
        co_await std::move(flushing);
    }
    co_return true;
}

void OfflineAudioBackfillRetryScheduler::onFlushFailed(const QString &meetingId, Flush flush)
{
    const QString id = meetingId.trimmed();
    if (id.isEmpty())
        return;
    RetryState &state = retryState();
    // The count is of retries scheduled so far: 0, 1 and 2 let another through and 3 stops. It is
    // not lowered with time, just removed by a successful flush.
    const int n = state.scheduledRetryCount.value(id, 0);
    if (n >= kMaxRetries) {
        Log::info(kOfflineAudioLogTag,
                  u"retry exhausted meetingId="_s + id + u" sessionRetries="_s + QString::number(n) + u'/'
                      + QString::number(kMaxRetries));
        return;
    }
    const auto existing = state.timers.find(id);
    // A failed retry reports twice, first from inside the flush and then from the closure below.
    // The timer set by the first report makes the second one return here, so a single failure uses
    // up one retry.
    if (existing != state.timers.end() && existing->second->isActive())
        return;
    state.scheduledRetryCount.insert(id, n + 1);
    Log::info(kOfflineAudioLogTag,
              u"schedule retry "_s + QString::number(n + 1) + u'/' + QString::number(kMaxRetries) + u" in "_s
                  + QString::number(retryInterval.count() / 60000) + u"m meetingId="_s + id);
    auto timer = std::make_unique<Timer>();
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &Timer::timeout, timer.get(), [id, flush] {
        RetryState &current = retryState();
        const auto found = current.timers.find(id);
        if (found != current.timers.end()) {
            // The timer goes once this slot has returned.
            found->second.release()->deleteLater();
            current.timers.erase(found);
        }
        // The coroutine takes the id and the flush as parameters, which are copied into its frame.
        // As captures they would live in the closure object, which ends with this slot while the
        // coroutine may still be suspended.
        auto run = [](QString retryId, Flush retry) -> QCoro::Task<bool> {
            QCoro::Task<bool> flushing = retry();
            const bool ok = co_await std::move(flushing);
            if (!ok)
                onFlushFailed(retryId, retry);
            co_return true;
        };
        spawn(kOfflineAudioLogTag, u"retry flush"_s, run(id, flush));
    });
    timer->start(retryInterval);
    state.timers[id] = std::move(timer);
}

void OfflineAudioBackfillRetryScheduler::onFlushSuccess(const QString &meetingId)
{
    const QString id = meetingId.trimmed();
    if (id.isEmpty())
        return;
    RetryState &state = retryState();
    // Erasing the entry destroys the timer, so a retry still waiting does not fire after another
    // flush has done its work.
    state.timers.erase(id);
    state.scheduledRetryCount.remove(id);
}

int OfflineAudioBackfillRetryScheduler::scheduledRetryCount(const QString &meetingId)
{
    return retryState().scheduledRetryCount.value(meetingId.trimmed(), 0);
}

bool OfflineAudioBackfillRetryScheduler::hasPendingTimer(const QString &meetingId)
{
    const RetryState &state = retryState();
    const auto found = state.timers.find(meetingId.trimmed());
    return found != state.timers.end() && found->second->isActive();
}

} // namespace nolk
