/*
 * Answers the calendar method channel: it lists and selects calendars and reads, writes and
 * deletes their events through a CalendarStore. The public handlers read the preferences and the
 * shared store slot on the calling thread, then queue a closure on a one-thread pool, where the
 * blocking store work builds a reply map. Only a listing that could open its store puts it into
 * the slot; until then each other call chooses a store for itself. Refusals travel as ordinary
 * replies with code 1 and a message, successes with code 0, so that a channel-level result other
 * than success is left to unknown methods.
 */
#include "host/calendar/desktop_calendar_channel.h"

#include "host/calendar/calendar_ics_store.h"
#include "host/calendar/calendar_log_tag.h"
#include "host/calendar/calendar_stores_module.h"
#include "runtime/channels/cbor_codec.h"
#include "runtime/channels/method_channel.h"
#include "runtime/deploy/deployment_settings.h"
#include "runtime/log/log.h"
#include "runtime/modules/module_loader.h"
#include "runtime/prefs/preferences_store.h"
#include "runtime/testing/test_hooks.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMessageAuthenticationCode>
#include <QtCore/QSet>
#include <QtCore/QThreadPool>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// One thread: store calls run one at a time, in the order they came.
QThreadPool &calendarWorkerPool()
{
    static QThreadPool *const pool = [] {
        // Never deleted, so that no static destructor can take the pool away while a job still
        // uses it; the post routine below does the orderly wait instead.
        auto *created = new QThreadPool;
        created->setMaxThreadCount(1);
        // Runs when the application object goes down and blocks until queued store calls have
        // ended, so that a write already accepted is not cut off. The lambda may call this
        // function again because the static is long initialised by then.
        qAddPostRoutine([] { calendarWorkerPool().waitForDone(); });
        return created;
    }();
    return *pool;
}

// The shared store, main thread only; the store itself is used on the worker alone.
std::shared_ptr<CalendarStore> &calendarStoreSlot()
{
    static std::shared_ptr<CalendarStore> slot;
    return slot;
}

// The folder the preference names, else the deployment's (the local demo's,
// so that it never writes into the user's own calendars); empty without one.
QString chosenCalendarFolder()
{
    const std::optional<QString> chosen
        = PreferencesStore::instance().getString(CalendarIcsStore::kFolderPreferenceKey.toString());
    // A blank preference counts as unset and falls through to the deployment's folder. Cleaning
    // the path makes "/data/cal/" and "/data/cal" the same text, which matters because
    // chooseCalendarStore compares folders as strings.
    if (chosen && !chosen->trimmed().isEmpty())
        return QDir::cleanPath(*chosen);
    return DeploymentSettings::current().systemCalendarFolder();
}

// On the worker: a folder the preference or the deployment names; else the
// desktop's calendar service where one answers on the session bus; else the
// default folder.
// `previous` is kept while it is still the choice, with what it has read.
const QString &calendarPermissionDenied()
{
    // One text for both the replies here and the results of UnreachableCalendarStore, so that a
    // missing library reads just like a refused permission.
    static const QString text = u"calendar permission denied"_s;
    return text;
}

// Without the stores' library (logged once by the loader): no calendar can be
// reached, as when the permission is refused.
class UnreachableCalendarStore final : public CalendarStore {
public:
    // Reported in the listing's "store" field even though the listing fails; folder() stays empty,
    // as inherited.
    QStringView kind() const override { return kFolderKind; }
    // The false answer is what stops a request: each handler opens the store first and refuses
    // there. The empty answers below complete the interface for a caller that does not.
    bool open() override { return false; }
    QList<CalendarStoreCalendar> calendars() const override { return {}; }
    std::optional<CalendarStoreCalendar> calendar(const QString &) const override { return std::nullopt; }
    std::optional<CalendarStoreCalendar> defaultCalendar() const override { return std::nullopt; }
    QList<CalendarStoreEvent> events(const QString &, double, double) const override { return {}; }
    std::optional<std::pair<CalendarStoreEvent, QString>> event(const QString &) const override { return std::nullopt; }
    CalendarWriteResult save(const QString &, const QString &, const CalendarEventDraft &) override
    {
        return {false, {}, calendarPermissionDenied()};
    }
    CalendarWriteResult remove(const QString &, std::optional<double>, CalendarSpan) override
    {
        return {false, {}, calendarPermissionDenied()};
    }
};

// Tries the choices in a fixed order: named folder, answering service, default folder. It blocks,
// since the service check is a round trip on the session bus. The result is not null even without
// the library, so callers may dereference it at once.
std::shared_ptr<CalendarStore> chooseCalendarStore(const QString &chosenFolder,
                                                   const std::shared_ptr<CalendarStore> &previous)
{
    const HostCalendarStoresModule *stores = onDemandModule<HostCalendarStoresModule>();
    if (!stores)
        return std::make_shared<UnreachableCalendarStore>();
    const auto folderStore = [&previous, stores](const QString &folder) -> std::shared_ptr<CalendarStore> {
        // Only a folder store for the very same folder is reused; a change of the preference
        // therefore yields a new store with nothing read yet. A service store is created afresh
        // each time.
        if (previous && previous->kind() == CalendarStore::kFolderKind && previous->folder() == folder)
            return previous;
        return stores->createFolderStore(folder);
    };
    // An explicit folder wins before the service is even asked, so a deployment with its own
    // folder does not touch the desktop's calendars.
    if (!chosenFolder.isEmpty())
        return folderStore(chosenFolder);
    if (stores->serviceAnswers())
        return stores->createServiceStore();
    return folderStore(CalendarIcsStore::defaultFolder());
}

// The store the last listing chose, else one chosen on the worker for the call.
std::shared_ptr<CalendarStore> currentCalendarStore()
{
    static bool undoPending = false;
    // The callback empties the slot, so that a store chosen under one test's settings does not
    // serve the next one.
    TestHooks::onResetOnce(undoPending, [] { calendarStoreSlot().reset(); });
    return calendarStoreSlot();
}

// On the worker.
CalendarStore &calendarStoreFor(std::shared_ptr<CalendarStore> &store, const QString &chosenFolder)
{
    // Fills the caller's own copy of the pointer, not the shared slot, which belongs to the main
    // thread. Until a listing has succeeded, each call therefore chooses a store anew and drops it
    // afterwards.
    if (!store)
        store = chooseCalendarStore(chosenFolder, nullptr);
    return *store;
}

// Comes before any other store call in every request, since opening is what makes the default
// folder or reaches the service. It is repeated per request, so a store that has become
// unreachable is noticed.
bool calendarStoreAccessible(CalendarStore &store)
{
    return store.open();
}

// Inserts the code last, so a "code" among the given fields would be overwritten.
QVariantMap calendarReply(QVariantMap fields = {})
{
    fields.insert(u"code"_s, qint64(0));
    return fields;
}

// The extra fields let a failed read still carry its usual keys, such as an empty "events" list,
// so the receiver can parse both outcomes alike.
QVariantMap calendarFailure(const QString &message, QVariantMap fields = {})
{
    fields.insert(u"code"_s, qint64(1));
    fields.insert(u"message"_s, message);
    return fields;
}

const QString &calendarNotFound()
{
    static const QString text = u"calendar not found"_s;
    return text;
}

// Tests the exact type, without conversion: QVariant would turn the number 5 into "5", but here a
// numeric identifier is refused.
bool calendarIsText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

// The calendar that the arguments' `calendarId` names, when they are a map and it does.
std::optional<CalendarStoreCalendar> calendarOfArguments(CalendarStore &store, const QVariant &arguments)
{
    if (arguments.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant id = arguments.toMap().value(u"calendarId"_s);
    if (!calendarIsText(id))
        return std::nullopt;
    // Looked up in the store on each request, so an identifier the caller kept from an earlier
    // listing is checked again.
    return store.calendar(id.toString());
}

} // namespace

// Named, not anonymous: a coroutine frame over a type of an anonymous
// namespace warns when the file is compiled in a unity batch.
inline namespace desktop_calendar_channel_internal {

// Carries a listing from the worker back to the main thread. The store travels along because only
// the main thread may put it into the slot, and it does so only when `accessible` is true.
struct CalendarListOutcome {
    QVariantMap reply;
    bool accessible = false;
    std::shared_ptr<CalendarStore> store;
};

} // namespace desktop_calendar_channel_internal

namespace {

// Leaves the outcome's `store` null; listCalendars fills it in, as it holds the owning pointer.
CalendarListOutcome listCalendarsNow(CalendarStore &store, const QStringList &selectedIds, const QString &deviceId)
{
    if (!calendarStoreAccessible(store)) {
        return {
            calendarFailure(
                calendarPermissionDenied(),
                {{u"calendars"_s, QVariantList {}}, {u"deviceId"_s, deviceId}, {u"store"_s, store.kind().toString()}}),
            false};
    }
    const QSet<QString> selected(selectedIds.begin(), selectedIds.end());
    const std::optional<CalendarStoreCalendar> defaultCalendar = store.defaultCalendar();
    QVariantList calendars;
    for (const CalendarStoreCalendar &calendar : store.calendars()) {
        // With nothing selected in the preferences, every calendar is reported as selected. For
        // calendars a and b, a stored list of just a gives true and false; an empty list gives
        // true for both.
        calendars.append(QVariantMap {
            {u"id"_s, calendar.id},
            {u"name"_s, calendar.name},
            {u"isReadOnly"_s, calendar.readOnly},
            {u"isDefault"_s, defaultCalendar && defaultCalendar->id == calendar.id},
            {u"color"_s, calendar.color},
            {u"accountName"_s, calendar.accountName},
            {u"accountType"_s, calendar.accountType},
            {u"selected"_s, selected.isEmpty() || selected.contains(calendar.id)},
        });
    }
    return {
        calendarReply({{u"calendars"_s, calendars}, {u"deviceId"_s, deviceId}, {u"store"_s, store.kind().toString()}}),
        true};
}

// Takes either a time window, optionally narrowed by identifiers, or identifiers alone. With
// neither, or with half a window and no identifiers, the reply succeeds with no events.
QVariantMap retrieveEventsNow(CalendarStore &store, const QVariant &arguments)
{
    const QVariantMap noEvents {{u"events"_s, QVariantList {}}};
    if (!calendarStoreAccessible(store))
        return calendarFailure(calendarPermissionDenied(), noEvents);
    const std::optional<CalendarStoreCalendar> calendar = calendarOfArguments(store, arguments);
    if (!calendar)
        return calendarFailure(calendarNotFound(), noEvents);
    const QVariantMap map = arguments.toMap();

    // Null means no filter, while an empty list is a filter that lets nothing through.
    std::optional<QStringList> eventIds;
    const QVariant ids = map.value(u"eventIds"_s);
    if (ids.typeId() == QMetaType::QVariantList) {
        QStringList texts;
        bool allText = true;
        for (const QVariant &id : ids.toList()) {
            allText = allText && calendarIsText(id);
            texts.append(id.toString());
        }
        // A single entry that is not text drops the whole filter, so a window read then returns
        // all its events.
        if (allText)
            eventIds = texts;
    }

    const std::optional<double> start = DesktopCalendarChannel::number(map.value(u"startDate"_s));
    const std::optional<double> end = DesktopCalendarChannel::number(map.value(u"endDate"_s));
    QVariantList events;
    if (start && end) {
        // The channel speaks milliseconds and the store seconds: 1700000000000 becomes
        // 1700000000.0. A recurring event can appear several times here, once for each occurrence
        // in the window, all under the same identifier.
        for (const CalendarStoreEvent &event : store.events(calendar->id, *start / 1000.0, *end / 1000.0)) {
            if (!eventIds || eventIds->contains(event.eventId))
                events.append(DesktopCalendarChannel::eventJSON(event, calendar->id));
        }
    } else if (eventIds) {
        for (const QString &id : *eventIds) {
            // The store finds an event wherever it lives, so one from another calendar is left out
            // here. Unknown identifiers are skipped silently, and a recurring event yields its
            // first occurrence only.
            const auto found = store.event(id);
            if (found && found->second == calendar->id)
                events.append(DesktopCalendarChannel::eventJSON(found->first, calendar->id));
        }
    }
    QVariantMap reply = calendarReply({{u"events"_s, events}});
    // A reply over the channel's limit would not decode on the other side and
    // fail there without a reason.
    if (StandardMethodCodec::encodeSuccessEnvelope(reply).size() > StandardMessageCodec::kMaxMessageBytes) {
        Log::warning(kDesktopCalendarLogTag,
                     u"a read of "_s + QString::number(events.size())
                         + u" events is too large for one reply; refused"_s);
        return calendarFailure(u"too many events for one reply; read a shorter window"_s, noEvents);
    }
    return reply;
}

// Checks in order; the first that fails decides the reply. Null when all pass.
std::optional<QVariantMap> calendarWriteChecks(CalendarStore &store, const QVariant &arguments,
                                               std::optional<CalendarStoreCalendar> &calendar)
{
    if (!calendarStoreAccessible(store))
        return calendarFailure(calendarPermissionDenied());
    // Filled in before the read-only check. When the function returns null, `calendar` is set and
    // the arguments are known to be a map, and both callers rely on that.
    calendar = calendarOfArguments(store, arguments);
    if (!calendar)
        return calendarFailure(calendarNotFound());
    if (calendar->readOnly)
        return calendarFailure(u"calendar is read-only"_s);
    return std::nullopt;
}

QVariantMap createOrUpdateEventNow(CalendarStore &store, const QVariant &arguments)
{
    std::optional<CalendarStoreCalendar> calendar;
    if (std::optional<QVariantMap> refused = calendarWriteChecks(store, arguments, calendar))
        return *refused;
    const QVariantMap map = arguments.toMap();
    const std::optional<double> start = DesktopCalendarChannel::number(map.value(u"eventStartDate"_s));
    const std::optional<double> end = DesktopCalendarChannel::number(map.value(u"eventEndDate"_s));
    if (!start || !end)
        return calendarFailure(u"event start and end dates are required"_s);
    const QVariant idValue = map.value(u"eventId"_s);
    // An identifier that is missing, empty or not text means a new event; one that is given must
    // already exist, so an update cannot quietly turn into a creation.
    const QString eventId = calendarIsText(idValue) ? idValue.toString() : QString();
    if (!eventId.isEmpty() && !store.event(eventId))
        return calendarFailure(u"event not found"_s);

    // Keeps an absent field apart from an empty text: the first gives null, the second an empty
    // string.
    const auto text = [&map](const QString &key) -> std::optional<QString> {
        const QVariant value = map.value(key);
        return calendarIsText(value) ? std::optional<QString>(value.toString()) : std::nullopt;
    };
    // Starts from defaults on updates too. Since a save replaces every field, a caller has to send
    // the complete event: leaving out the description clears the stored notes.
    CalendarEventDraft draft;
    draft.title = text(u"eventTitle"_s).value_or(QString());
    draft.notes = text(u"eventDescription"_s);
    draft.startSeconds = *start / 1000.0;
    draft.endSeconds = *end / 1000.0;
    const QVariant allDay = map.value(u"eventAllDay"_s);
    // Only a real boolean true makes the event all-day; a number 1 or the text "true" does not.
    draft.allDay = allDay.typeId() == QMetaType::Bool && allDay.toBool();
    draft.location = text(u"eventLocation"_s);
    draft.url = DesktopCalendarChannel::url(map.value(u"eventURL"_s));
    draft.alarmOffsets = DesktopCalendarChannel::alarms(map.value(u"reminders"_s)).value_or(QList<double> {});
    // The draft holds a single rule, so the first one is taken and any others are ignored.
    if (const auto rules = DesktopCalendarChannel::recurrenceRules(map.value(u"recurrenceRule"_s)))
        draft.recurrence = rules->first();
    draft.availability = DesktopCalendarChannel::availability(map.value(u"availability"_s));
    draft.timeZone = text(u"eventStartTimeZone"_s).value_or(QString());

    const CalendarWriteResult saved = store.save(calendar->id, eventId, draft);
    if (!saved.ok)
        return calendarFailure(saved.error);
    // Returns the store's identifier, which for a new event is the only way the caller learns it.
    return calendarReply({{u"eventId"_s, saved.eventId}});
}

QVariantMap deleteEventNow(CalendarStore &store, const QVariant &arguments)
{
    std::optional<CalendarStoreCalendar> calendar;
    if (std::optional<QVariantMap> refused = calendarWriteChecks(store, arguments, calendar))
        return *refused;
    const QVariantMap map = arguments.toMap();
    const QVariant idValue = map.value(u"eventId"_s);
    // Looked up in the whole store: the named calendar only decides the read-only check.
    if (!calendarIsText(idValue) || !store.event(idValue.toString()))
        return calendarFailure(u"event not found"_s);
    const QVariant following = map.value(u"followingInstances"_s);
    // Only a boolean false limits the removal to one occurrence; a missing value or another type
    // selects futureEvents. Counted from the first occurrence, as below, that takes the whole
    // series.
    const CalendarSpan span = following.typeId() == QMetaType::Bool && !following.toBool() ? CalendarSpan::thisEvent
                                                                                           : CalendarSpan::futureEvents;
    // The identifier names the event's first occurrence, as it does for reads.
    const CalendarWriteResult removed = store.remove(idValue.toString(), std::nullopt, span);
    if (!removed.ok)
        return calendarFailure(removed.error);
    return calendarReply({{u"deleted"_s, true}});
}

// Wraps a result that is already known in a task, so that handle can return the same type on every
// path without going to the worker.
QCoro::Task<MethodResult> calendarAnswered(MethodResult result)
{
    co_return result;
}

// Runs `work` on the calendar worker and answers its reply map. A function,
// not a template over the closure: a coroutine frame over a closure warns in a
// unity batch.
QCoro::Task<MethodResult> calendarOnWorker(std::function<QVariantMap()> work)
{
    // The closure is moved into the job and owns its store pointer and arguments, so the store
    // outlives the call even if the slot changes meanwhile. The calling thread is not blocked; the
    // coroutine resumes once the reply map is there.
    QFuture<QVariantMap> future = QtConcurrent::run(&calendarWorkerPool(), std::move(work));
    const QVariantMap reply = co_await std::move(future);
    co_return MethodResult::success(reply);
}

} // namespace

std::unique_ptr<MethodChannel> DesktopCalendarChannel::registerWith(BinaryMessenger &messenger)
{
    // The caller owns the channel, and the handler stops with it. The lambda captures nothing, so
    // no DesktopCalendarChannel object has to be kept alive.
    auto channel = std::make_unique<MethodChannel>(kChannelName.toString(), messenger);
    channel->setMethodCallHandler([](MethodCall call) { return handle(std::move(call)); });
    return channel;
}

// Not a coroutine itself: it passes on the task of the chosen handler, and the arguments are moved
// because the call is not used again.
QCoro::Task<MethodResult> DesktopCalendarChannel::handle(MethodCall call)
{
    if (call.method == u"listCalendars"_s)
        return listCalendars();
    if (call.method == u"selectCalendars"_s)
        return selectCalendars(std::move(call.arguments));
    if (call.method == u"retrieveEvents"_s)
        return retrieveEvents(std::move(call.arguments));
    if (call.method == u"createOrUpdateEvent"_s)
        return createOrUpdateEvent(std::move(call.arguments));
    if (call.method == u"deleteEvent"_s)
        return deleteEvent(std::move(call.arguments));
    return calendarAnswered(MethodResult::notImplemented());
}

QCoro::Task<MethodResult> DesktopCalendarChannel::listCalendars()
{
    // The store chosen again on every list: the service, or the folder the
    // setting names now; the same folder keeps its store and so the files it
    // has parsed.
    const std::shared_ptr<CalendarStore> previous = currentCalendarStore();
    const QString chosenFolder = chosenCalendarFolder();
    const QStringList selected
        = PreferencesStore::instance().getStringList(kSelectedIdsKey.toString()).value_or(QStringList {});
    QFuture<CalendarListOutcome> future = QtConcurrent::run(&calendarWorkerPool(), [previous, chosenFolder, selected] {
        std::shared_ptr<CalendarStore> store = chooseCalendarStore(chosenFolder, previous);
        CalendarListOutcome outcome = listCalendarsNow(*store, selected, deviceId());
        outcome.store = std::move(store);
        return outcome;
    });
    const CalendarListOutcome outcome = co_await std::move(future);
    // Back on the main thread, where the slot may be written. A listing that was refused leaves
    // the earlier store in place for the other calls.
    if (outcome.accessible)
        calendarStoreSlot() = outcome.store;
    co_return MethodResult::success(outcome.reply);
}

// Replaces the stored selection as a whole. Entries a with true and b with false store just a; the
// identifiers are not checked against the store, and no worker is involved.
QCoro::Task<MethodResult> DesktopCalendarChannel::selectCalendars(QVariant arguments)
{
    // A function, not a lambda: a coroutine frame over a closure warns in a unity batch.
    const std::function<MethodResult()> invalid
        = [] { return MethodResult::success(calendarFailure(u"invalid arguments"_s)); };
    if (arguments.typeId() != QMetaType::QVariantMap)
        co_return invalid();
    const QVariant entries = arguments.toMap().value(u"calendars"_s);
    if (entries.typeId() != QMetaType::QVariantList)
        co_return invalid();
    QStringList chosen;
    for (const QVariant &entry : entries.toList()) {
        // An entry that is not a map rejects the request before anything is stored, whereas a map
        // without a text id or a boolean true is merely passed over.
        if (entry.typeId() != QMetaType::QVariantMap)
            co_return invalid();
        const QVariantMap map = entry.toMap();
        const QVariant id = map.value(u"id"_s);
        const QVariant selected = map.value(u"selected"_s);
        if (calendarIsText(id) && selected.typeId() == QMetaType::Bool && selected.toBool())
            chosen.append(id.toString());
    }
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QString key = kSelectedIdsKey.toString();
    QCoro::Task<bool> write = PreferencesStore::instance().setStringList(std::move(key), std::move(chosen));
    const bool stored = co_await std::move(write);
    if (!stored) {
        Log::warning(kDesktopCalendarLogTag, u"calendar selection not stored"_s);
        co_return MethodResult::success(calendarFailure(u"calendar selection not stored"_s));
    }
    co_return MethodResult::success(calendarReply());
}

QCoro::Task<MethodResult> DesktopCalendarChannel::retrieveEvents(QVariant arguments)
{
    std::shared_ptr<CalendarStore> store = currentCalendarStore();
    // The folder is needed only when the worker has to choose a store, so the preference is not
    // read otherwise.
    const QString chosenFolder = store ? QString() : chosenCalendarFolder();
    // Mutable because calendarStoreFor may assign the captured pointer; the change stays within
    // this closure.
    return calendarOnWorker([store, chosenFolder, arguments]() mutable {
        return retrieveEventsNow(calendarStoreFor(store, chosenFolder), arguments);
    });
}

QCoro::Task<MethodResult> DesktopCalendarChannel::createOrUpdateEvent(QVariant arguments)
{
    std::shared_ptr<CalendarStore> store = currentCalendarStore();
    // Read before queuing, so a preference changed while the job waits does not redirect this
    // write to another folder.
    const QString chosenFolder = store ? QString() : chosenCalendarFolder();
    return calendarOnWorker([store, chosenFolder, arguments]() mutable {
        return createOrUpdateEventNow(calendarStoreFor(store, chosenFolder), arguments);
    });
}

QCoro::Task<MethodResult> DesktopCalendarChannel::deleteEvent(QVariant arguments)
{
    std::shared_ptr<CalendarStore> store = currentCalendarStore();
    const QString chosenFolder = store ? QString() : chosenCalendarFolder();
    // Shares the one-thread queue with reads and saves, so a deletion sees the effect of every
    // save queued before it.
    return calendarOnWorker([store, chosenFolder, arguments]() mutable {
        return deleteEventNow(calendarStoreFor(store, chosenFolder), arguments);
    });
}

QString DesktopCalendarChannel::deviceId()
{
    QByteArray machineId;
    for (const QString &path : {u"/etc/machine-id"_s, u"/var/lib/dbus/machine-id"_s}) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            // The file holds 32 hex digits and usually a newline, which trimming removes. Any
            // other length is discarded and the next path tried, so after the loop the value is
            // either empty or 32 characters long.
            machineId = file.read(64).trimmed();
            if (machineId.size() == 32)
                break;
            machineId.clear();
        }
    }
    if (machineId.isEmpty())
        return u"macos-unknown"_s;
    // The machine id itself stays private: an application-specific HMAC of it
    // is stable for this program and tells nothing of the computer.
    static constexpr char kApplicationKey[] = "8d3b1f6e-2c4a-4e9b-9a61-5f0c7d2e4b13";
    // The decoded machine id is the HMAC key and the application's constant the message. Changing
    // either the constant or their order would give every installation a new device identifier.
    const QByteArray digest = QMessageAuthenticationCode::hash(
        QByteArray(kApplicationKey), QByteArray::fromHex(machineId), QCryptographicHash::Sha256);
    // Half of the 32-byte digest gives 32 hex digits, which the next step cuts into groups of 8,
    // 4, 4, 4 and 12, the usual UUID layout.
    const QByteArray hex = digest.left(16).toHex().toUpper();
    return QString::fromLatin1(hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) + '-'
                               + hex.mid(20, 12));
}

QString DesktopCalendarChannel::accessStatus()
{
    // Runs on the caller's thread and blocks until a store is chosen and opened. The store is a
    // temporary one: the shared slot is neither read nor changed.
    std::shared_ptr<CalendarStore> store = chooseCalendarStore(chosenCalendarFolder(), nullptr);
    return store->open() ? u"granted"_s : u"denied"_s;
}

} // namespace nolk
