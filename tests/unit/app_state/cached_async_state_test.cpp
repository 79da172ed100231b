/*
 * Exercises CachedAsyncNotifier through a small holder whose rows come from a fake gateway list
 * and are kept on disk per user. A signed-in load shows the disk copy, asks the server, then shows
 * and stores the answer; plain and forced refreshes use the same fetch and comparison. The first
 * read of the provider starts the load, so sign-in, disk copy and server answer have to be
 * prepared before it. Checks that something did not happen come after settle(), which gives late
 * publishes and writes time to land.
 */
#include "app/models/lists/list_fingerprints.h"
#include "app/network/http/api_http_json.h"
#include "app/providers/app_providers.h"
#include "app/providers/cached_async_notifier.h"
#include "tests/support/coro_wait.h"
#include "tests/support/log_capture.h"
#include "tests/unit/app_state/app_state_test_support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QScopeGuard>
#include <QtCore/QSemaphore>
#include <QtCore/QThreadPool>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// Maps a request to rows or an error: a failed transport gives the message "network", a refused
// envelope gives its own resMessage. Content without a pageContent array gives an empty list, not
// an error.
QCoro::Task<AsyncResult<QJsonArray>> gatewayRowsFetch()
{
    QCoro::Task<ApiHttpResult> posting = ApiHttpJson::post(FakeMeetingService::kListPath.toString());
    const ApiHttpResult result = co_await std::move(posting);
    if (!result.isSuccess())
        co_return AsyncError {u"network"_s, {}};
    const QJsonObject envelope = ApiHttpJson::asMap(result.value());
    if (!ApiHttpJson::isOk(envelope))
        co_return AsyncError {envelope.value(u"resMessage"_s).toString(), {}};
    co_return ApiHttpJson::content(envelope).toObject().value(u"pageContent"_s).toArray();
}

// While set, a load decodes its disk copy on the worker and waits there for
// one release: the copy is read, and handed over only later.
QSemaphore *heldDiskReads = nullptr;

// Rows from the fake gateway's list, cached under "test/rows".
class GatewayRowsNotifier final : public CachedAsyncNotifier<QJsonArray> {
public:
    // Takes the semaphore once per build, so changing the global later does not affect a load
    // already under way. Decoding moves to a worker only when a read is held, because waiting on
    // the semaphore in the test's own thread would stop the event loop that has to run the
    // refresh.
    QCoro::Task<AsyncResult<QJsonArray>> build(Ref ref) override
    {
        m_heldRead = heldDiskReads;
        controller().setDecodeOnWorker(m_heldRead != nullptr);
        return CachedAsyncNotifier::build(std::move(ref));
    }
    // putDiskCopy() and diskBytes() spell out the same key; a change here has to be made there
    // too.
    QString cacheKey() const override { return u"test/rows"_s; }
    std::optional<QJsonArray> decodePayload(const QJsonObject &payload) const override
    {
        // One permit lets one decode through. The payload is already in memory, so rows written to
        // the file meanwhile do not change what this decode returns.
        if (m_heldRead)
            m_heldRead->acquire();
        // A payload without a rows array counts as no copy, which keeps it apart from a stored
        // empty list.
        if (!payload.value(u"rows"_s).isArray())
            return std::nullopt;
        return payload.value(u"rows"_s).toArray();
    }
    QJsonObject encodePayload(const QJsonArray &value) const override { return {{u"rows"_s, value}}; }
    // With no previous value nothing is equal, so first rows always count as new. Equal rows are
    // what lets a plain refresh skip both the publish and the write.
    bool dataEquals(const std::optional<QJsonArray> &previous, const QJsonArray &next) const override
    {
        return previous && deepJsonEquals(*previous, next);
    }
    QCoro::Task<AsyncResult<QJsonArray>> fetchRemote() override { return gatewayRowsFetch(); }

    // Goes straight to the controller with the final argument set to true, which forces the
    // refresh: it waits for a running one and publishes even equal rows. Both callbacks use this
    // holder, so it has to outlive the refresh.
    QCoro::Task<std::optional<AsyncError>> forcedRefresh()
    {
        return controller().refreshSilently([this](QJsonArray rows) { setState(AsyncValue<QJsonArray>::data(rows)); },
                                            [this] { return state().value(); }, true);
    }

private:
    QSemaphore *m_heldRead = nullptr;
};

inline const AsyncNotifierProvider<GatewayRowsNotifier> gatewayRowsProvider {u"gatewayRowsProvider"_s};

class CachedAsyncStateTest : public AppStateTest {
protected:
    // Reads the provider, which starts the load, and stops at the first state that is not loading.
    // That state can be an error or the disk copy; loadedWith() waits for particular rows instead.
    AsyncValue<QJsonArray> loaded()
    {
        waitUntil([this] { return !container->read(gatewayRowsProvider).isLoading(); });
        return container->read(gatewayRowsProvider);
    }
    // Every value the holder published, in order, from now on.
    void record()
    {
        subscription = container->listen(gatewayRowsProvider,
                                         [this](const AsyncValue<QJsonArray> &, const AsyncValue<QJsonArray> &next) {
                                             // Skips loading states that still carry older rows,
                                             // and states without a value, so the list holds
                                             // settled rows only.
                                             if (next.value() && !next.isLoading())
                                                 published.append(*next.value());
                                         });
    }
    // Writes through the real cache, under the user and key the holder reads with; with others the
    // load would find no copy. A failed assertion ends only this helper, not the calling test.
    void putDiskCopy(const QJsonArray &rows)
    {
        auto cache = container->read(localDataCacheProvider);
        const auto written = test::waitFor(cache->write(u"u-1001"_s, u"test/rows"_s, QJsonObject {{u"rows"_s, rows}}));
        ASSERT_TRUE(written && written->isSuccess());
    }
    QByteArray diskBytes()
    {
        QFile file(container->read(localDataCacheProvider)->_fileFor(u"u-1001"_s, u"test/rows"_s));
        // A missing or unreadable file also gives empty bytes, so a test that compares two
        // readings first checks that there is something to compare.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The list answers `rows`, after running `onRequest` as the request arrives.
    void answerList(std::function<void()> onRequest, const QJsonArray &rows)
    {
        gateway.route("POST", FakeMeetingService::kListPath.toString(), [onRequest, rows](const RecordedRequest &) {
            // Runs before the answer is built, while the holder is still waiting, so a test can
            // inspect or change things in the middle of a fetch.
            onRequest();
            return FakeResponse::envelope(QJsonObject {{u"pageContent"_s, rows}});
        });
        // Starts the load once the route is in place. Locals captured by reference in onRequest
        // have to stay alive until the request has been answered.
        container->read(gatewayRowsProvider);
    }
    // Returns the current state even if the wait gives up, so callers compare the rows again.
    AsyncValue<QJsonArray> loadedWith(const QJsonArray &rows)
    {
        waitUntil([&] {
            const AsyncValue<QJsonArray> now = container->read(gatewayRowsProvider);
            return !now.isLoading() && now.value() == rows;
        });
        return container->read(gatewayRowsProvider);
    }
    // Counts from the gateway's start, not from a step in the test, which is why several tests
    // take a count beforehand and compare with it.
    int listRequests() const { return int(gateway.requestsTo(FakeMeetingService::kListPath.toString()).size()); }
    GatewayRowsNotifier *holder() { return container->notifier(gatewayRowsProvider); }

    ProviderSubscription subscription;
    QList<QJsonArray> published;
};

TEST_F(CachedAsyncStateTest, SignedOutLoadsComeFromTheServerAndNeverTouchTheDisk)
{
    signInHeaders(); // the request carries a user; the auth state stays signed out
    meetings->setItems(fakeMeetingRows(2));
    const AsyncValue<QJsonArray> value = loaded();
    ASSERT_TRUE(value.value());
    EXPECT_EQ(value.value()->size(), 2);
    EXPECT_EQ(listRequests(), 1);
    // Not even the root folder exists, so the load left no trace on disk.
    EXPECT_FALSE(QFileInfo::exists(container->read(localDataCacheProvider)->rootDirectory()));
}

TEST_F(CachedAsyncStateTest, TheDiskCopyShowsFirstAndTheServersValueReplacesIt)
{
    signIn();
    putDiskCopy(fakeMeetingRows(1, u"disk"_s));
    // What the holder shows at the moment the server is asked.
    std::optional<QJsonArray> shownWhenAsked;
    answerList([&] { shownWhenAsked = container->read(gatewayRowsProvider).value(); }, fakeMeetingRows(3, u"server"_s));
    EXPECT_TRUE(waitUntil([this] { return listRequests() == 1; }));
    const AsyncValue<QJsonArray> value = loadedWith(fakeMeetingRows(3, u"server"_s));
    // The single disk row was already on show when the request arrived, so the copy did not wait
    // for the server.
    EXPECT_EQ(shownWhenAsked, fakeMeetingRows(1, u"disk"_s));
    EXPECT_EQ(*value.value(), fakeMeetingRows(3, u"server"_s));
    EXPECT_TRUE(diskBytes().contains("Meeting 2 server")) << "the disk copy follows the server";
}

TEST_F(CachedAsyncStateTest, AFetchThatLandsAfterTheSignOutClearedTheCacheWritesNothing)
{
    signIn();
    const std::shared_ptr<LocalDataCache> cache = container->read(localDataCacheProvider);
    std::optional<Result<void, QString>> cleared;
    // Sign-out deletes the user's folder while the list is still at the server.
    answerList([&] { cleared = test::waitFor(cache->clearUser(u"u-1001"_s)); }, fakeMeetingRows(2, u"late"_s));
    const AsyncValue<QJsonArray> value = loadedWith(fakeMeetingRows(2, u"late"_s));
    // Gives a late write the chance to appear before the folder is checked for files.
    settle();
    ASSERT_TRUE(cleared && cleared->isSuccess());
    EXPECT_EQ(*value.value(), fakeMeetingRows(2, u"late"_s)) << "the screen still gets what arrived";
    EXPECT_TRUE(cacheFiles(u"u-1001"_s).isEmpty()) << "nothing of the ended session is written back";
}

TEST_F(CachedAsyncStateTest, OfflineACopyIsTheValueAndNoRequestIsMade)
{
    // Comes first, because signing in and writing the copy have to act on the container the test
    // goes on to read.
    makeContainer(/*offline=*/true);
    signIn();
    putDiskCopy(fakeMeetingRows(1, u"disk"_s));
    meetings->setItems(fakeMeetingRows(3));
    const int before = listRequests();
    EXPECT_EQ(*loaded().value(), fakeMeetingRows(1, u"disk"_s));
    // The outer optional says the refresh finished, the inner one carries its error. A refresh
    // skipped while offline reports none.
    const auto refreshed = test::waitFor(holder()->refreshSilently());
    ASSERT_TRUE(refreshed);
    EXPECT_FALSE(*refreshed);
    EXPECT_EQ(listRequests(), before) << "neither the load nor the refresh asked";

    // Without a copy the request is made all the same.
    container->invalidate(gatewayRowsProvider);
    auto cache = container->read(localDataCacheProvider);
    // The removal is complete before loaded() reads the holder again, so that load finds no copy.
    ASSERT_TRUE(test::waitFor(cache->remove(u"u-1001"_s, u"test/rows"_s)));
    EXPECT_EQ(loaded().value()->size(), 3);
    EXPECT_EQ(listRequests(), before + 1);
}

TEST_F(CachedAsyncStateTest, ASilentRefreshWithNothingNewTouchesNeitherScreenNorFile)
{
    signIn();
    meetings->setItems(fakeMeetingRows(2));
    loaded();
    // Lets the first load's write finish, so the bytes taken next are a stable baseline.
    settle();
    const QByteArray written = diskBytes();
    ASSERT_FALSE(written.isEmpty());
    // Recording starts after the first load, so its rows are not counted as a publish by the
    // refresh.
    record();

    // The server still answers the same two rows, so dataEquals() holds and there is nothing to
    // publish or write.
    ASSERT_TRUE(test::waitFor(holder()->refreshSilently()));
    settle();
    EXPECT_TRUE(published.isEmpty()) << "no new value was published";
    EXPECT_EQ(diskBytes(), written) << "the file (and its time) stays";

    meetings->setItems(fakeMeetingRows(3));
    ASSERT_TRUE(test::waitFor(holder()->refreshSilently()));
    settle();
    // Going from two rows to three gives exactly one publish, with no loading or intermediate
    // state in between.
    ASSERT_EQ(published.size(), 1);
    EXPECT_EQ(published[0].size(), 3);
    EXPECT_NE(diskBytes(), written);
    EXPECT_FALSE(container->read(gatewayRowsProvider).isLoading()) << "quiet: no loading state";
}

TEST_F(CachedAsyncStateTest, AFailedRefreshKeepsTheLastGoodCopyOnScreenAndOnDisk)
{
    signIn();
    meetings->setItems(fakeMeetingRows(2));
    loaded();
    settle();
    const QByteArray written = diskBytes();
    meetings->setFailing(true);
    ScopedLogCapture log;
    const auto refreshed = test::waitFor(holder()->refreshSilently());
    ASSERT_TRUE(refreshed);
    EXPECT_FALSE(*refreshed) << "the failure is not surfaced";
    settle();
    const AsyncValue<QJsonArray> value = container->read(gatewayRowsProvider);
    EXPECT_FALSE(value.hasError());
    EXPECT_EQ(*value.value(), fakeMeetingRows(2));
    EXPECT_EQ(diskBytes(), written);
}

TEST_F(CachedAsyncStateTest, AFailedLoadShowsTheCopyOrEndsInError)
{
    signIn();
    meetings->setFailing(true);
    AsyncValue<QJsonArray> value = loaded();
    EXPECT_TRUE(value.hasError()) << "no copy: the error";
    // This is the envelope's resMessage. A transport failure would have given "network" from
    // gatewayRowsFetch() instead.
    EXPECT_EQ(value.error()->message, u"meeting list unavailable"_s);

    putDiskCopy(fakeMeetingRows(1, u"disk"_s));
    const int before = listRequests();
    container->invalidate(gatewayRowsProvider);
    container->read(gatewayRowsProvider);
    // Waits for the new request, because the copy may be on show before the server has refused;
    // checking then would not cover the failure.
    waitUntil([&] { return listRequests() > before; });
    settle();
    value = loaded();
    EXPECT_FALSE(value.hasError()) << "the copy hides the error";
    EXPECT_EQ(*value.value(), fakeMeetingRows(1, u"disk"_s));
}

TEST_F(CachedAsyncStateTest, AFailedDiskWriteStillShowsTheFreshValue)
{
    signIn();
    putDiskCopy(fakeMeetingRows(1, u"disk"_s));
    // Once the copy is read and the server asked, the entry becomes a folder: the write cannot land.
    const QString entry = container->read(localDataCacheProvider)->_fileFor(u"u-1001"_s, u"test/rows"_s);
    ScopedLogCapture log;
    answerList(
        [&] {
            // The file has to go first, since a folder cannot be created at a path that a file
            // occupies.
            QFile::remove(entry);
            QDir().mkpath(entry);
        },
        fakeMeetingRows(2, u"server"_s));
    const AsyncValue<QJsonArray> value = loadedWith(fakeMeetingRows(2, u"server"_s));
    EXPECT_FALSE(value.hasError());
    EXPECT_EQ(*value.value(), fakeMeetingRows(2, u"server"_s));
    // Waits, because the failed write may be logged after the rows are shown. Exactly one warning
    // is expected.
    EXPECT_TRUE(waitUntil([&] { return log.count(LogLevel::Warning, kCachedDataTag) == 1; }));
}

TEST_F(CachedAsyncStateTest, OverlappingLoadsAndRefreshesShareOneRequest)
{
    signInHeaders();
    meetings->setItems(fakeMeetingRows(2));
    // Keeps the load's request open long enough for the refresh to start while it is still
    // running.
    meetings->setDelay(150ms);
    container->read(gatewayRowsProvider);
    const auto refreshed = test::waitFor(holder()->refreshSilently());
    ASSERT_TRUE(refreshed);
    loaded();
    EXPECT_EQ(listRequests(), 1);
}

TEST_F(CachedAsyncStateTest, AForcedRefreshWaitsForTheRunningOneAndASecondPlainOneIsDropped)
{
    signInHeaders();
    meetings->setItems(fakeMeetingRows(2));
    loaded();
    const int before = listRequests();
    meetings->setDelay(100ms);
    bool firstDone = false;
    // The holder and flag are parameters, not captures: the lambda object is gone at the end of
    // this statement, while parameters live in the coroutine's frame. A QCoro task starts at once,
    // so the refresh is already running when the next line asks for another.
    [](GatewayRowsNotifier *h, bool *done) -> QCoro::Task<> {
        QCoro::Task<std::optional<AsyncError>> refreshing = h->refreshSilently();
        co_await std::move(refreshing);
        *done = true;
    }(holder(), &firstDone);
    ASSERT_TRUE(test::waitFor(holder()->refreshSilently())) << "dropped at once";
    // Still false, so the second refresh returned without waiting for the first.
    EXPECT_FALSE(firstDone);
    meetings->setItems(fakeMeetingRows(2)); // equal, yet a forced refresh publishes it
    record();
    ASSERT_TRUE(test::waitFor(holder()->forcedRefresh()));
    EXPECT_TRUE(firstDone) << "the forced refresh waited for the running one";
    settle();
    // One request from the first refresh and one from the forced one; the dropped refresh sent
    // none.
    EXPECT_EQ(listRequests(), before + 2);
    // The first refresh found equal rows and published nothing, so the single publish belongs to
    // the forced one.
    EXPECT_EQ(published.size(), 1) << "forced: published although equal";
}

TEST_F(CachedAsyncStateTest, ADiskCopyReadWhileARefreshLandedIsNotShownOverTheFresherRows)
{
    signIn();
    putDiskCopy(fakeMeetingRows(1, u"disk"_s));
    meetings->setItems(fakeMeetingRows(2, u"server"_s));
    // The held read keeps one worker; the refresh's write needs another.
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    // On a pool of one thread the held read would take the only worker, and the refresh's write
    // could not run.
    pool->setMaxThreadCount(std::max(threads, 2));
    QSemaphore gate;
    heldDiskReads = &gate;
    // Also runs when an assertion returns early. It stops holding new loads, frees decodes still
    // waiting and lets the workers finish before the pool size is restored. Declared after the
    // semaphore, it is destroyed first, so no worker waits on a dead one.
    const auto release = qScopeGuard([&] {
        heldDiskReads = nullptr;
        gate.release(8);
        pool->waitForDone();
        pool->setMaxThreadCount(threads);
    });
    record();
    // Starts the load, which stays blocked in decodePayload() while the refresh below makes the
    // first request.
    container->read(gatewayRowsProvider);
    ASSERT_TRUE(test::waitFor(holder()->refreshSilently()));
    settle();
    // value(0) gives an empty array when nothing was published, so the check fails cleanly instead
    // of reading past the end.
    ASSERT_EQ(published.value(0), fakeMeetingRows(2, u"server"_s)) << "the refresh landed first";

    // One permit lets the held decode finish. The load then goes on to the server, which makes the
    // second request.
    gate.release();
    ASSERT_TRUE(waitUntil([this] { return listRequests() == 2; }));
    settle();
    // Workers finish first, then settle() delivers their results to this thread; both are needed
    // before checking that the old copy never appeared.
    pool->waitForDone();
    settle();
    // Searches the whole history, because a brief flash of the old copy would not show in the
    // final state.
    EXPECT_FALSE(published.contains(fakeMeetingRows(1, u"disk"_s))) << "the older copy never replaced the fresh rows";
    EXPECT_EQ(*container->read(gatewayRowsProvider).value(), fakeMeetingRows(2, u"server"_s));
    EXPECT_TRUE(diskBytes().contains("Meeting 1 server")) << "the disk copy follows the server";
}

} // namespace
} // namespace nolk::test
