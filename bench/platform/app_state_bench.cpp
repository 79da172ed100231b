/*
 * Times two costs of the app's state layer: loading a large cached first page from disk, and
 * refreshing a long list model. The disk benchmark first lets a monitor built on stub checks
 * settle offline, then writes the payload through a seeding container, and in its loop builds a
 * fresh container per iteration and turns the event loop until the page appears. The order
 * matters, because the loop's containers share that monitor and read what the seeding left on
 * disk. The model benchmark swaps two prebuilt row lists back and forth under a sorting proxy,
 * once per refresh strategy.
 */
#include "app/models/lists/shared_list_models.h"
#include "app/providers/app_providers.h"
#include "app/providers/connectivity_providers.h"
#include "app/providers/local_data_cache_provider.h"
#include "app/providers/meeting/meeting_list_first_page_notifier.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QSortFilterProxyModel>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Signed in from the start, so the holder reads its user's disk copy.
class BenchSignedInState final : public nolk::AuthStateNotifier {
public:
    nolk::AuthState build(nolk::Ref &) override
    {
        // The user id has to match the one the seeding writes under, or the holder would look for
        // another user's copy.
        return nolk::AuthState {nolk::AuthStatus::signedIn, u"bench-user"_s, nolk::AppEnvironment::pro};
    }
};

class BenchOfflineSystem final : public nolk::SystemConnectivity {
public:
    QCoro::Task<std::optional<QStringList>> check() override
    {
        const std::optional<QStringList> none = QStringList {u"none"_s};
        co_return none;
    }
};

QCoro::Task<bool> benchProbeUnreachable()
{
    co_return false;
}

// Turns the event loop until the condition holds or 10 seconds have passed. Without
// WaitForMoreEvents an empty queue returns at once, so this polls rather than sleeps and adds
// little idle time to a measured iteration.
bool benchSpinUntil(const std::function<bool()> &done)
{
    const QDeadlineTimer deadline(10s);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Asked once more so that a condition met in the last pass before the deadline still counts as
    // success.
    return done();
}

// About 1 MB of recordings on disk as the first page's disk copy.
QJsonObject benchMeetingPayload()
{
    QJsonArray items;
    for (int i = 0; i < 1700; ++i) {
        items.append(QJsonObject {
            {u"meetingId"_s, QString(u"meeting-"_s + QString::number(i))},
            {u"title"_s, QString(u"Weekly planning of the platform team, part "_s + QString::number(i))},
            {u"summaryStatus"_s, 1},
            {u"status"_s, 2},
            {u"startTime"_s, u"2024-03-01 08:00:00"_s},
            {u"endTime"_s, u"2024-03-01 09:00:00"_s},
            {u"totalDuration"_s, 3600},
            {u"createdAt"_s, u"2024-03-01 08:00:00"_s},
            {u"topicTags"_s, QJsonArray {u"planning"_s, u"platform"_s}},
            {u"summary"_s, QString(120, u's')},
        });
    }
    // All 1700 items sit in this one page although pageSize says 20; the load check below expects
    // the full 1700.
    return QJsonObject {{u"items"_s, items}, {u"pageId"_s, 1}, {u"pageSize"_s, 20}, {u"totalCount"_s, 1700}};
}

// A new window's container reads the first page of the recordings from disk
// (offline, so no request is made) until the holder has its value.
void BM_CachedHolderFirstReadFromDisk1MB(benchmark::State &state)
{
    auto monitor
        = std::make_shared<nolk::ConnectivityMonitor>(std::make_shared<BenchOfflineSystem>(), &benchProbeUnreachable);
    monitor->start();
    benchSpinUntil([&] { return monitor->status() == nolk::NetworkConnectivityStatus::offline; });
    // Each call makes a new vector, so every container creates its own auth notifier while all of
    // them share the one monitor.
    const auto overrides = [&] {
        return std::vector<nolk::Override> {
            nolk::authServiceProvider.overrideWithValue(nullptr),
            nolk::connectivityMonitorProvider.overrideWithValue(monitor),
            nolk::authStateProvider.overrideWith([] { return std::make_unique<BenchSignedInState>(); }),
        };
    };
    {
        // The block ends the seeding container before the loop starts, so its in-memory state does
        // not serve the measured reads.
        nolk::ProviderContainer seeding(overrides());
        const QJsonObject payload = benchMeetingPayload();
        bool written = false;
        // The lambda captures nothing and takes parameters instead: they are copied into the
        // coroutine frame, while captures would live in the temporary closure, which is gone once
        // this statement ends and the write may still be suspended.
        [](std::shared_ptr<nolk::LocalDataCache> cache, QJsonObject p, bool *done) -> QCoro::Task<> {
            // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
            QString user = u"bench-user"_s;
            QString key = u"meeting/list_p1"_s;
            QCoro::Task<nolk::Result<void, QString>> writing = cache->write(std::move(user), std::move(key), p);
            *done = (co_await std::move(writing)).isSuccess();
        }(seeding.read(nolk::localDataCacheProvider), payload, &written);
        // A failed write leaves the flag false, so it ends here after the full 10 seconds, just as
        // a stalled one does.
        if (!benchSpinUntil([&] { return written; })) {
            state.SkipWithError("the disk copy could not be written");
            return;
        }
        const QString file
            = seeding.read(nolk::localDataCacheProvider)->_fileFor(u"bench-user"_s, u"meeting/list_p1"_s);
        state.counters["bytes"] = double(QFileInfo(file).size());
    }
    for (auto _ : state) {
        nolk::ProviderContainer container(overrides());
        container.read(nolk::meetingListFirstPageProvider);
        const bool loaded = benchSpinUntil([&] {
            const auto value = container.read(nolk::meetingListFirstPageProvider);
            return !value.isLoading() && value.value();
        });
        // Testing loaded first keeps the value from being dereferenced when the wait timed out.
        if (!loaded || container.read(nolk::meetingListFirstPageProvider).value()->items.size() != 1700) {
            state.SkipWithError("the disk copy was not loaded");
            return;
        }
    }
}
BENCHMARK(BM_CachedHolderFirstReadFromDisk1MB)->Unit(benchmark::kMillisecond);

// Two revisions differ in exactly 10 titles, rows 0, 200 and so on to 1800. Revision 0 gets its
// suffix too, and ids and times stay the same across revisions.
QList<nolk::Conversation> benchConversations(int revision)
{
    QList<nolk::Conversation> rows;
    rows.reserve(2000);
    for (int i = 0; i < 2000; ++i) {
        // Every 200th row changes its title with each revision.
        QString title = u"Conversation "_s + QString::number(i);
        if (i % 200 == 0)
            title += u" rev "_s + QString::number(revision);
        rows.append(nolk::Conversation {u"c-"_s + QString::number(i), title, i % 3 == 0, u"2024-03-01 08:00:00"_s,
                                        1700000000000 + i, std::nullopt});
    }
    return rows;
}

// A 2,000-row list whose every refresh changes 10 rows: applied as row
// changes, or by rebuilding the whole model. A sorting proxy stands for the
// view: it follows row signals row by row and maps everything again on a reset.
template<bool kRebuild>
void BM_ListModelRefreshOf2000Rows(benchmark::State &state)
{
    nolk::ConversationListModel model;
    QSortFilterProxyModel sorted;
    sorted.setSourceModel(&model);
    sorted.setSortRole(nolk::kSharedListTimeRole);
    sorted.sort(0, Qt::DescendingOrder);
    // Both lists are built ahead of the loop, so the time covers only the model and its proxy.
    const QList<nolk::Conversation> even = benchConversations(0);
    const QList<nolk::Conversation> odd = benchConversations(1);
    // The model starts on the even list and flip starts false, so the first pass applies the odd
    // one and every later pass also meets 10 changed rows, never an identical list.
    model.resetRows(even);
    bool flip = false;
    for (auto _ : state) {
        if constexpr (kRebuild)
            model.resetRows(flip ? even : odd);
        else
            model.applyRows(flip ? even : odd);
        flip = !flip;
    }
}
BENCHMARK(BM_ListModelRefreshOf2000Rows<false>)
    ->Name("BM_ListModelRefreshTenOf2000Rows")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListModelRefreshOf2000Rows<true>)->Name("BM_ListModelRebuild2000Rows")->Unit(benchmark::kMicrosecond);

} // namespace
