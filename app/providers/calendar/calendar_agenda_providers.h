#pragma once

#include "app/providers/cached_data_controller.h"
#include "app/services/calendar/calendar_agenda_snapshot.h"
#include "runtime/state/async_notifier_provider.h"
#include "runtime/state/provider.h"
#include "runtime/state/provider_family.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace nolk {

using CalendarAgendaFetch = std::function<QCoro::Task<CalendarAgendaSnapshot>(const CalendarAgendaQuery &)>;

// Stands in for the backend fetch of every query (canned snapshots); none by default.
extern const Provider<std::optional<CalendarAgendaFetch>> calendarAgendaFetchOverrideProvider;

// The agenda of one query: the signed-in user's disk copy at once, then the
// backend's. A failed fetch keeps the agenda held (and the disk copy) and
// carries its message beside it.
class CalendarAgendaNotifier final : public AsyncNotifier<CalendarAgendaSnapshot> {
public:
    explicit CalendarAgendaNotifier(CalendarAgendaQuery query);

    [[nodiscard]] QCoro::Task<AsyncResult<CalendarAgendaSnapshot>> build(Ref ref) override;
    // Replaces the value without a loading state when the backend's differs;
    // one at a time (a forced one waits for the running one, a plain one is dropped).
    [[nodiscard]] QCoro::Task<> refreshSilently(bool forceNetwork = false);
    // Removes a schedule deleted elsewhere from the value and the disk copy;
    // false when there is no value or the id is not in it.
    [[nodiscard]] QCoro::Task<bool> applySilentScheduleDeleted(QString scheduleId);

    const CalendarAgendaQuery &query() const { return m_query; }
    // The present value, also while a rebuild is loading.
    std::optional<CalendarAgendaSnapshot> currentData() const;

    // Shared with the fetch that may outlive this holder.
    struct Shared {
        Ref ref;
        std::optional<CalendarAgendaSnapshot> lastGood;
    };

private:
    CachedDataController<CalendarAgendaSnapshot> &controller();
    void publish(CalendarAgendaSnapshot snapshot);

    CalendarAgendaQuery m_query;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    std::unique_ptr<CachedDataController<CalendarAgendaSnapshot>> m_controller;
};

extern const Family<AsyncNotifierProvider<CalendarAgendaNotifier>, CalendarAgendaQuery> calendarAgendaProvider;

// Every living query loads again (disk copy first, then the backend) when next read or watched.
void invalidateCalendarAgendaProviders(const Ref &ref);

// The holders of one container, most recently used last. Beyond the cap the
// least recently used that nobody watches are freed, their disk copies with them.
class CalendarAgendaHolders final {
public:
    static constexpr qsizetype kCap = 64;

    // True when the holders now go over the cap.
    bool use(const CalendarAgendaQuery &query);
    // The least recently used first.
    const QList<CalendarAgendaQuery> &used() const { return m_used; }
    void forget(const CalendarAgendaQuery &query) { m_used.removeOne(query); }
    qsizetype size() const { return m_used.size(); }

private:
    QList<CalendarAgendaQuery> m_used;
    bool m_trimPosted = false;
    friend void trimCalendarAgendaHolders(ProviderContainer &container);
};

extern const Provider<std::shared_ptr<CalendarAgendaHolders>> calendarAgendaHoldersProvider;

// Frees the holders beyond the cap that nobody watches, with their disk copies.
void trimCalendarAgendaHolders(ProviderContainer &container);

} // namespace nolk
