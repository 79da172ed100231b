/*
 * Loads and keeps one calendar agenda per query: a disk copy is published first, then the
 * backend's answer, both through a CachedDataController built on first use. A failed fetch travels
 * as a successful result whose snapshot carries an error message, beside the last good agenda when
 * there is one. What a running fetch needs lives in Shared, which the notifier and the fetch both
 * own. Builds and silent refreshes also mark the query as used, and going over the cap queues a
 * trim that frees unwatched holders and their disk copies.
 */
#include "app/providers/calendar/calendar_agenda_providers.h"

#include "app/providers/app_providers.h"
#include "app/services/auth/auth_service.h"
#include "app/services/calendar/calendar_agenda_loader.h"
#include "app/services/calendar/calendar_service.h"
#include "runtime/async/spawn.h"
#include "runtime/log/log.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>

using namespace Qt::StringLiterals;

namespace nolk {

const Provider<std::optional<CalendarAgendaFetch>> calendarAgendaFetchOverrideProvider {
    QStringLiteral("calendarAgendaFetchOverrideProvider"), [](Ref &) { return std::optional<CalendarAgendaFetch>(); }};
const Provider<std::shared_ptr<CalendarAgendaHolders>> calendarAgendaHoldersProvider {
    QStringLiteral("calendarAgendaHoldersProvider"), [](Ref &) { return std::make_shared<CalendarAgendaHolders>(); }};

const Family<AsyncNotifierProvider<CalendarAgendaNotifier>, CalendarAgendaQuery> calendarAgendaProvider {
    QStringLiteral("calendarAgendaProvider"),
    [](const CalendarAgendaQuery &query) { return std::make_unique<CalendarAgendaNotifier>(query); }};

namespace {

constexpr QStringView kCalendarAgendaTag = u"CalendarAgenda";

using Snapshot = CalendarAgendaSnapshot;

// A copy with nothing the views draw is no copy.
std::optional<Snapshot> drawable(std::optional<Snapshot> snapshot)
{
    if (!snapshot || (!snapshot->agenda && !snapshot->monthDays && !snapshot->yearBusy))
        return std::nullopt;
    return snapshot;
}

std::optional<Snapshot> decodeSnapshot(const QJsonObject &payload)
{
    return drawable(Snapshot::fromJson(payload));
}

// Runs on the cache's worker, so it must touch nothing but its argument.
std::optional<Snapshot> decodeSnapshotText(QByteArrayView payload)
{
    return drawable(Snapshot::fromJsonText(payload));
}

// A failed fetch is never news for the disk: the good copy stays there.
bool snapshotShowsNothingNew(const std::optional<Snapshot> &previous, const Snapshot &next)
{
    // The controller skips the disk write when this is true. A plain silent refresh then also
    // leaves the screen as it is, so a failure's message shows only after a build or a forced
    // refresh.
    return next.errorMessage.has_value() || calendarAgendaSnapshotEquals(previous, next);
}

// Both parameters are taken by value: the coroutine frame keeps them alive across its awaits even
// when the notifier is destroyed meanwhile.
QCoro::Task<AsyncResult<Snapshot>> fetchAgendaSnapshot(std::shared_ptr<CalendarAgendaNotifier::Shared> shared,
                                                       CalendarAgendaQuery query)
{
    const Ref ref = shared->ref;
    const std::optional<CalendarAgendaFetch> override = ref.read(calendarAgendaFetchOverrideProvider);
    Snapshot fetched;
    if (override && *override) {
        QCoro::Task<Snapshot> answering = (*override)(query);
        fetched = co_await std::move(answering);
    } else {
        auto service = std::make_shared<CalendarService>(ref.read(authServiceProvider));
        const CalendarAgendaLoader loader(std::move(service), query.view, query.anchor, query.weekStart);
        QCoro::Task<CalendarAgendaResult> loading = loader.fetchAgenda();
        const CalendarAgendaResult result = co_await std::move(loading);
        fetched = Snapshot::fromResult(result);
        // A week with a half missing is shown with its warning but never kept.
        if (!fetched.errorMessage && result.partialFailureMessage)
            fetched.errorMessage = result.partialFailureMessage;
    }
    // Read after the await, so a disk copy published while the request ran counts as the last good
    // agenda. Without one, the failed snapshot is returned with its message alone.
    if (fetched.errorMessage && shared->lastGood) {
        Snapshot carried = *shared->lastGood;
        carried.errorMessage = fetched.errorMessage;
        co_return carried;
    }
    co_return fetched;
}

// Moves the query to the most recently used place and queues at most one trim at a time. The
// container is the context object of the queued call, so Qt drops the call if the container is
// destroyed first.
void noteUse(const Ref &ref, const CalendarAgendaQuery &query)
{
    ProviderContainer *container = ref.container();
    const std::shared_ptr<CalendarAgendaHolders> holders = ref.read(calendarAgendaHoldersProvider);
    if (!container || !holders || !holders->use(query))
        return;
    // Not now: the container may be building or flushing the holders.
    QMetaObject::invokeMethod(
        container, [container] { trimCalendarAgendaHolders(*container); }, Qt::QueuedConnection);
}

QCoro::Task<> removeDiskCopy(std::shared_ptr<LocalDataCache> cache, QString userId, QString key)
{
    QCoro::Task<Result<void, QString>> removing = cache->remove(userId, key);
    const Result<void, QString> removed = co_await std::move(removing);
    if (!removed)
        Log::warning(kCalendarAgendaTag, u"disk copy of "_s + key + u" not removed: "_s + removed.error());
}

} // namespace

CalendarAgendaNotifier::CalendarAgendaNotifier(CalendarAgendaQuery query)
    : m_query(std::move(query))
{
}

CachedDataController<Snapshot> &CalendarAgendaNotifier::controller()
{
    if (!m_controller) {
        // The fetch captures the shared state and the query by value, not this, since it may still
        // run after the holder is gone. The key can stay fixed because the query of a notifier
        // never changes.
        m_controller = std::make_unique<CachedDataController<Snapshot>>(
            m_shared->ref, m_query.diskKey(), &decodeSnapshot,
            [](const Snapshot &snapshot) { return QJsonDocument::fromJson(snapshot.toJsonText()).object(); },
            &snapshotShowsNothingNew,
            [shared = m_shared, query = m_query] { return fetchAgendaSnapshot(shared, query); });
        m_controller->setEncodeText([](const Snapshot &snapshot) { return snapshot.toJsonText(); });
        m_controller->setDecodeText(&decodeSnapshotText);
    }
    return *m_controller;
}

void CalendarAgendaNotifier::publish(Snapshot snapshot)
{
    // A snapshot with a message never replaces the last good one, so repeated failures keep
    // falling back to the same clean agenda.
    if (!snapshot.errorMessage)
        m_shared->lastGood = snapshot;
    setState(AsyncValue<Snapshot>::data(std::move(snapshot)));
}

std::optional<Snapshot> CalendarAgendaNotifier::currentData() const
{
    return state().value();
}

QCoro::Task<AsyncResult<Snapshot>> CalendarAgendaNotifier::build(Ref ref)
{
    // Set before controller() is called: the first call hands this ref to the new controller, and
    // each fetch reads it from the shared state.
    m_shared->ref = ref;
    CachedDataController<Snapshot> &loader = controller();
    loader.setRef(ref);
    noteUse(ref, m_query);
    const std::shared_ptr<Shared> shared = m_shared;
    QCoro::Task<AsyncResult<Snapshot>> loading
        = loader.hydrateAndFetch([this](const Snapshot &snapshot) { publish(snapshot); });
    AsyncResult<Snapshot> result = co_await std::move(loading);
    // This holder may be gone: only what the frame owns is touched.
    if (ref.isAlive() && result.isSuccess() && !result.value().errorMessage)
        shared->lastGood = result.value();
    co_return result;
}

QCoro::Task<> CalendarAgendaNotifier::refreshSilently(bool forceNetwork)
{
    noteUse(m_shared->ref, m_query);
    QCoro::Task<std::optional<AsyncError>> refreshing = controller().refreshSilently(
        [this](Snapshot snapshot) { publish(std::move(snapshot)); }, [this] { return currentData(); }, forceNetwork);
    co_await std::move(refreshing);
}

QCoro::Task<bool> CalendarAgendaNotifier::applySilentScheduleDeleted(QString scheduleId)
{
    const std::optional<Snapshot> data = currentData();
    if (!data)
        co_return false;
    // An empty result means the id is not in the agenda; nothing is then published or written.
    const std::optional<Snapshot> removed = calendarAgendaSnapshotRemovingSchedule(*data, scheduleId);
    if (!removed)
        co_return false;
    publish(*removed);
    // The screen keeps any message beside the agenda, but the disk copy is stored without it.
    Snapshot stored = *removed;
    stored.errorMessage.reset();
    // Copied into the frame before the await, so the log line below needs nothing from the holder.
    // A failed write is only logged and the result is still true, as the value has already
    // changed.
    const QString key = m_query.diskKey();
    QCoro::Task<Result<void, QString>> writing = controller().persistCurrent(std::move(stored));
    const Result<void, QString> written = co_await std::move(writing);
    if (!written)
        Log::warning(kCalendarAgendaTag, u"disk copy of "_s + key + u" not written: "_s + written.error());
    co_return true;
}

void invalidateCalendarAgendaProviders(const Ref &ref)
{
    ref.invalidate(calendarAgendaProvider);
}

bool CalendarAgendaHolders::use(const CalendarAgendaQuery &query)
{
    // Removing before appending keeps each query in the list once, with the latest use at the end.
    m_used.removeOne(query);
    m_used.append(query);
    // While a trim is pending further uses return false, so a burst of new queries posts a single
    // trim.
    if (m_used.size() <= kCap || m_trimPosted)
        return false;
    m_trimPosted = true;
    return true;
}

void trimCalendarAgendaHolders(ProviderContainer &container)
{
    const std::shared_ptr<CalendarAgendaHolders> holders = container.read(calendarAgendaHoldersProvider);
    if (!holders)
        return;
    // Cleared before the work, so the next use over the cap can post a trim again, even if watched
    // holders keep the count above it now.
    holders->m_trimPosted = false;
    const AuthState auth = container.read(authStateProvider);
    const QString userId = auth.status == AuthStatus::signedIn && auth.userId ? auth.userId->trimmed() : QString();
    const std::shared_ptr<LocalDataCache> cache = container.read(localDataCacheProvider);
    // A holder someone watches stays, and the next older one goes in its place.
    qsizetype excess = holders->size() - CalendarAgendaHolders::kCap;
    // A copy, because forget() changes the holders' own list during the loop. With 66 queries the
    // excess is 2: if the oldest is watched, the second and third oldest are freed instead.
    const QList<CalendarAgendaQuery> used = holders->used();
    for (const CalendarAgendaQuery &query : used) {
        if (excess <= 0)
            break;
        // A holder that could not be discarded stays listed and does not lower the excess.
        if (!container.discard(calendarAgendaProvider(query)))
            continue;
        holders->forget(query);
        --excess;
        // When nobody is signed in the holder is still freed, but no disk copy is removed, as
        // there is no user id to find it by.
        if (cache && !userId.isEmpty())
            spawn(kCalendarAgendaTag, u"remove "_s + query.diskKey(), removeDiskCopy(cache, userId, query.diskKey()));
    }
}

} // namespace nolk
