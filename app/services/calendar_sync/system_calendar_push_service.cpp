/*
 * Uploads the events of the host's selected calendars and writes the backend's answer back to the
 * host. push() hands a pass to a process-wide queue, which starts it at once or folds it into a
 * single follow-up. A pass lists the calendars, reads and converts their events, uploads them with
 * the last sync mark, stores the new mark, then applies the updates and after them the deletions.
 * The queue is shared by all instances and has no lock: its checks and writes rely on nothing else
 * running between two awaits.
 */
#include "app/services/calendar_sync/system_calendar_push_service.h"

#include "app/models/calendar/system_calendar_sync_models.h"
#include "app/network/chain/timezone_service.h"
#include "app/services/auth/auth_service.h"
#include "app/services/calendar_sync/calendar_sync_repository.h"
#include "app/services/system_calendar/calendar_sync_prefs.h"
#include "app/services/system_calendar/desktop_calendar_device_id.h"
#include "app/services/system_calendar/desktop_system_calendar_bridge.h"
#include "app/services/system_calendar/system_calendar_event_converter.h"
#include "app/services/system_calendar/system_calendar_operate_service.h"
#include "runtime/async/signal_latch.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"
#include "runtime/prefs/preferences_store.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QSet>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace nolk {

// Each pass holds this through a shared pointer, so the service may go while one runs. The bridge,
// the device ids and the preferences are plain references and must outlive the last pass, queued
// ones included.
struct SystemCalendarPushService::Context {
    std::shared_ptr<AuthService> auth;
    std::shared_ptr<const CalendarSyncRepository> repository;
    const DesktopSystemCalendarBridge &bridge;
    DesktopCalendarDeviceId &deviceIds;
    PreferencesStore &preferences;
};

// Named, not anonymous: a coroutine frame over a type of an anonymous
// namespace warns when the file is compiled in a unity batch.
inline namespace system_calendar_push_internal {

using PushOperation = std::function<QCoro::Task<SystemCalendarPushResult>()>;

// The process's passes: one at a time, and at most one queued behind it.
struct PushQueue {
    // One pass that several callers wait for. The result is set before the latch fires, so a woken
    // caller can read it without a check.
    struct FollowUp {
        PushOperation operation; // the latest request's
        SignalLatch done;
        std::optional<SystemCalendarPushResult> result;
    };
    // Stays true from the first pass until the last follow-up has ended, without a gap between
    // them.
    bool running = false;
    std::shared_ptr<FollowUp> followUp;
};

} // namespace system_calendar_push_internal

namespace {

constexpr QStringView kPushLogTag = u"SystemCalendarPush";
constexpr qint64 kWindowBackSeconds = 2'592'000; // 30 days
constexpr qint64 kWindowAheadSeconds = 31'536'000; // 365 days
// The window is read a month at a time: the host's answer for a whole year of
// a busy calendar takes the loop tens of milliseconds to decode.
constexpr qint64 kSliceSeconds = 2'592'000;

using PushContext = SystemCalendarPushService::Context;

using PushCounts = SystemCalendarWriteCounts;

QString pushCountText(int count)
{
    return QString::number(count);
}

// A finished pass: its summary goes to the log as it is.
SystemCalendarPushResult pushOutcome(int code, QString message)
{
    if (code == 0)
        Log::info(kPushLogTag, u"push: "_s + message);
    else
        Log::warning(kPushLogTag, u"push failed: "_s + message);
    return {code, std::move(message)};
}

// The events of one calendar as sync values, converted on a worker.
QCoro::Task<SystemCalendarConversion> convertOffTheLoop(QVariantList events, QString timeZoneId)
{
    // The worker's lambda owns the events and its own copy of the zone id, so it does not reach
    // into the coroutine's frame.
    QFuture<SystemCalendarConversion> converting = QtConcurrent::run([events = std::move(events), timeZoneId] {
        return SystemCalendarEventConverter::fromDeviceEvents(events, timeZoneId);
    });
    co_return co_await std::move(converting);
}

QCoro::Task<qint64> storedSyncMark(PreferencesStore &preferences, QString userId)
{
    const QString id = userId.trimmed();
    // A blank user id has no key to read; it gives 0, the same as a mark that was never stored.
    if (id.isEmpty())
        co_return 0;
    QCoro::Task<> migrating = CalendarSyncPrefs::migrateLegacyIfNeeded(preferences, id);
    // Awaited before the read, so that a mark the migration writes under this key is seen.
    co_await std::move(migrating);
    co_return preferences.getInt(CalendarSyncPrefs::lastSyncTimeKey(id)).value_or(0);
}

QCoro::Task<PushCounts> applyPushUpdates(const DesktopSystemCalendarBridge &bridge, QList<SystemCalendarVal> calendars)
{
    PushCounts counts;
    for (const SystemCalendarVal &calendar : calendars) {
        const QString calendarId
            = calendar.calendarInfo ? calendar.calendarInfo->calendarId.value_or(QString()) : QString();
        const QList<SysScheduleVal> schedules = calendar.scheduleList.value_or(QList<SysScheduleVal> {});
        // Without a calendar id nothing can be written, so each schedule counts as a failure:
        // three schedules add 3.
        if (calendarId.isEmpty()) {
            counts.failures += int(schedules.size());
            continue;
        }
        QCoro::Task<SystemCalendarWriteCounts> writing = writeSystemCalendarSchedules(bridge, calendarId, schedules);
        const SystemCalendarWriteCounts written = co_await std::move(writing);
        counts.successes += written.successes;
        counts.failures += written.failures;
    }
    co_return counts;
}

QCoro::Task<PushCounts> applyPushDeletes(const DesktopSystemCalendarBridge &bridge,
                                         QList<SystemCalendarDeleteVal> deletions)
{
    PushCounts counts;
    for (const SystemCalendarDeleteVal &deletion : deletions) {
        const QString calendarId = deletion.calendarId.value_or(QString());
        const QStringList eventIds = deletion.sysIdList.value_or(QStringList {});
        if (calendarId.isEmpty()) {
            counts.failures += int(eventIds.size());
            continue;
        }
        for (const QString &eventId : eventIds) {
            QCoro::Task<bool> deleting = bridge.deleteEvent(calendarId, eventId);
            // A failed deletion is only counted; the remaining events are still tried.
            if (co_await std::move(deleting))
                ++counts.successes;
            else
                ++counts.failures;
        }
    }
    co_return counts;
}

QCoro::Task<SystemCalendarPushResult> runPushPass(std::shared_ptr<const PushContext> context)
{
    if (!context->auth || !context->auth->session())
        co_return pushOutcome(-1, u"登录状态已失效"_s);
    // Copied before the first await, so the mark is read and stored under the same user even if
    // the session changes during the pass.
    const QString userId = context->auth->session()->userId;

    QCoro::Task<std::optional<SystemCalendarListing>> listing = context->bridge.listCalendars();
    const std::optional<SystemCalendarListing> listed = co_await std::move(listing);
    if (!listed)
        co_return pushOutcome(-1, u"未能读取系统日历"_s);
    // Remembered before the payload's device id is resolved further down; an empty id does not
    // replace a known one.
    if (!listed->deviceId.isEmpty())
        context->deviceIds.remember(listed->deviceId);
    QList<SystemCalendarListItem> selected;
    for (const SystemCalendarListItem &calendar : listed->calendars) {
        if (calendar.selected && !calendar.id.isEmpty())
            selected.append(calendar);
    }
    // Nothing to send is a success: the pass ends with code 0, without an upload and with the mark
    // unchanged.
    if (selected.isEmpty())
        co_return pushOutcome(0, u"无可同步日历"_s);

    // The payload: the selected calendars' events in the window, each
    // calendar's converted on a worker so that a large one does not hold the loop.
    const QString timeZoneId = TimezoneService::current();
    QCoro::Task<qint64> reading = storedSyncMark(context->preferences, userId);
    const qint64 lastSyncTime = co_await std::move(reading);
    // The clock is read once, so all calendars share the same window.
    const QDateTime now = Clock::current().now();
    const QDateTime from = now.addSecs(-kWindowBackSeconds);
    const QDateTime to = now.addSecs(kWindowAheadSeconds);
    SystemCalendarSyncPayload payload;
    payload.lastSyncTime = lastSyncTime;
    int skipped = 0;
    for (const SystemCalendarListItem &calendar : selected) {
        QVariantList events;
        // An occurrence that overlaps two slices comes in both; it goes up once.
        QSet<std::pair<QString, qint64>> seen;
        // The window of 395 days gives 14 slices: 13 of 30 days and a last one of 5, cut off by
        // the min with the window's end.
        for (QDateTime sliceStart = from; sliceStart < to;) {
            const QDateTime sliceEnd = std::min(sliceStart.addSecs(kSliceSeconds), to);
            QCoro::Task<QVariantList> retrieving = context->bridge.retrieveEvents(calendar.id, sliceStart, sliceEnd);
            const QVariantList slice = co_await std::move(retrieving);
            for (const QVariant &event : slice) {
                const QVariantMap map = event.toMap();
                // The start time is part of the key so that occurrences sharing an event id but
                // starting at different times all stay. The set is made anew for each calendar, so
                // equal ids in two calendars do not hide each other.
                const std::pair<QString, qint64> key {map.value(u"eventId"_s).toString(),
                                                      map.value(u"eventStartDate"_s).toLongLong()};
                if (!seen.contains(key)) {
                    seen.insert(key);
                    events.append(event);
                }
            }
            sliceStart = sliceEnd;
        }
        if (events.isEmpty())
            continue;
        QCoro::Task<SystemCalendarConversion> converting = convertOffTheLoop(std::move(events), timeZoneId);
        SystemCalendarConversion conversion = co_await std::move(converting);
        // Added before the check for an empty conversion, so a calendar whose events all failed to
        // convert still shows in the log.
        skipped += conversion.skipped;
        if (conversion.schedules.isEmpty())
            continue;
        SystemCalendarVal value;
        value.calendarInfo = SystemCalendarInfo {calendar.id, calendar.name, calendar.isReadOnly, calendar.accountName,
                                                 calendar.accountType};
        value.scheduleList = std::move(conversion.schedules);
        payload.calendarList.append(std::move(value));
    }
    if (skipped > 0)
        Log::info(kPushLogTag, QString::number(skipped) + u" events could not be converted; left out"_s);
    if (!payload.hasSchedules())
        co_return pushOutcome(0, u"无可同步日程"_s);
    QCoro::Task<QString> resolving = context->repository->resolveDeviceId();
    payload.deviceId = co_await std::move(resolving);

    QCoro::Task<std::optional<SystemCalendarSyncResult>> uploading
        = context->repository->calendarSysSync(std::move(payload));
    const std::optional<SystemCalendarSyncResult> answer = co_await std::move(uploading);
    // Returns before the mark is touched, so the next pass sends the same mark again.
    if (!answer)
        co_return pushOutcome(-1, u"同步接口失败"_s);

    // The mark advances once the backend took the upload, before its answer is applied.
    const qint64 mark
        = answer->lastSyncTime && *answer->lastSyncTime > 0 ? *answer->lastSyncTime : Clock::current().nowMs();
    // The mark is the answer's time if positive, else the clock's, so a missing or zero time is
    // not stored as 0. The trimmed id forms the same key that storedSyncMark reads.
    if (!userId.trimmed().isEmpty()) {
        QCoro::Task<bool> storing
            = context->preferences.setInt(CalendarSyncPrefs::lastSyncTimeKey(userId.trimmed()), mark);
        // A failed store is only logged: the backend already has the events, and its answer must
        // still be applied.
        if (!co_await std::move(storing))
            Log::warning(kPushLogTag, u"the sync mark was not stored"_s);
    }

    QCoro::Task<PushCounts> updating
        = applyPushUpdates(context->bridge, answer->updateCalendarList.value_or(QList<SystemCalendarVal> {}));
    const PushCounts updates = co_await std::move(updating);
    QCoro::Task<PushCounts> deleting
        = applyPushDeletes(context->bridge, answer->deleteCalendarList.value_or(QList<SystemCalendarDeleteVal> {}));
    const PushCounts deletes = co_await std::move(deleting);
    // Failed writes do not fail the pass. Two updates written and one deletion refused give the
    // counts 2, 0, 0 and 1, still with code 0.
    co_return pushOutcome(0,
                          u"同步成功，更新成功 "_s + pushCountText(updates.successes) + u" 个，更新失败 "_s
                              + pushCountText(updates.failures) + u" 个，删除成功 "_s + pushCountText(deletes.successes)
                              + u" 个，删除失败 "_s + pushCountText(deletes.failures) + u" 个"_s);
}

PushQueue &pushQueue()
{
    // Never disposed: a pass may still run at exit.
    static auto *const queue = new PushQueue;
    return *queue;
}

// Runs follow-ups one after another until no request has left a new one.
QCoro::Task<> runFollowUps()
{
    PushQueue &queue = pushQueue();
    // The entry leaves the queue before its pass starts, so a request made meanwhile opens a new
    // follow-up instead of joining one already reading its events. next keeps the entry alive
    // until its callers have been woken.
    while (std::shared_ptr<PushQueue::FollowUp> next = std::move(queue.followUp)) {
        queue.followUp.reset();
        QCoro::Task<SystemCalendarPushResult> passing = next->operation();
        next->result = co_await std::move(passing);
        next->done.fire();
    }
    // No await lies between the last look at the queue and this line, so no request can slip in
    // and be left waiting.
    queue.running = false;
}

QCoro::Task<SystemCalendarPushResult> pushSingleFlight(PushOperation operation)
{
    PushQueue &queue = pushQueue();
    if (queue.running) {
        if (!queue.followUp)
            queue.followUp = std::make_shared<PushQueue::FollowUp>();
        // This caller's own reference: the queue drops its one before the pass runs, while the
        // latch and the result are needed until the end.
        std::shared_ptr<PushQueue::FollowUp> followUp = queue.followUp;
        // The latest request replaces the operation. If B, C and D arrive during A's pass, only
        // D's operation runs, and all three get its result.
        followUp->operation = std::move(operation);
        // A latch that has already fired would not signal again, so waiting on it would not end.
        if (!followUp->done.isFired())
            co_await qCoro(&followUp->done, &SignalLatch::fired);
        const SystemCalendarPushResult shared = *followUp->result;
        co_return shared;
    }
    queue.running = true;
    QCoro::Task<SystemCalendarPushResult> passing = operation();
    const SystemCalendarPushResult result = co_await std::move(passing);
    // The follow-ups are started but not awaited, so the first caller gets its own result without
    // waiting for them. QCoro tasks start at once and run on after the Task object is gone;
    // running stays true and is cleared by runFollowUps.
    if (queue.followUp)
        static_cast<void>(runFollowUps());
    else
        queue.running = false;
    co_return result;
}

} // namespace

SystemCalendarPushService::SystemCalendarPushService(std::shared_ptr<AuthService> auth,
                                                     std::shared_ptr<const CalendarSyncRepository> repository,
                                                     const DesktopSystemCalendarBridge &bridge,
                                                     DesktopCalendarDeviceId &deviceIds, PreferencesStore &preferences)
    : m_context(std::make_shared<const Context>(
        Context {std::move(auth), std::move(repository), bridge, deviceIds, preferences}))
{
}

QCoro::Task<SystemCalendarPushResult> SystemCalendarPushService::push() const
{
    std::shared_ptr<const Context> context = m_context;
    return pushSingleFlight([context] { return runPushPass(context); });
}

// Tells of the whole process, not of one instance, and counts follow-up passes too.
bool SystemCalendarPushService::isRunning()
{
    return pushQueue().running;
}

} // namespace nolk
