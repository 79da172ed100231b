/*
 * Reads and writes the desktop's calendars through libecal, with blocking calls on one cached
 * ECalClient per source. An operation enters EdsContextScope, finds its source in the registry and
 * takes the client from EdsStoreState. Event components that come back are cloned into a plain
 * libical VCALENDAR together with their zone definitions, so that the ics helpers can group,
 * expand or edit them after the service's objects are released. Writes go the other way: zones
 * first, then the event as text parsed into the service's own type. Until open() succeeds there is
 * no registry, and lookups come back empty or as "not found".
 */
#include "host/calendar/calendar_eds_store.h"

#include "host/calendar/calendar_ics_components.h"
#include "host/calendar/calendar_log_tag.h"
#include "runtime/log/log.h"

#include <QtCore/QByteArray>
#include <QtCore/QUuid>
#include <QtGui/QColor>

#include <libecal/libecal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

using namespace Qt::StringLiterals;

namespace nolk {

// The registry, the clients opened so far (by source uid) and the private
// main context they were made in.
struct EdsStoreState {
    // Objects made while this context is the thread's default deliver their signals and callbacks
    // to it, so those run only when the context is iterated.
    GMainContext *context = nullptr;
    ESourceRegistry *registry = nullptr;
    // One reference to each client is held here until the destructor; whoever gets a client from
    // edsClient borrows it and must not unref it.
    std::map<QString, ECalClient *> clients;
    // Source uids whose connect failed. Nothing takes them out again, so such a calendar is passed
    // over for the life of this state instead of costing a new attempt at each listing.
    std::set<QString> unopenable;

    EdsStoreState()
        : context(g_main_context_new())
    {
    }
    // Drops the clients before the registry, with the private context as the default, as it was
    // when they were made. The context itself goes last, because the final drain and the pop still
    // need it.
    ~EdsStoreState()
    {
        g_main_context_push_thread_default(context);
        for (auto &[uid, client] : clients)
            g_object_unref(client);
        if (registry)
            g_object_unref(registry);
        // Callbacks the objects queued while they went.
        while (g_main_context_iteration(context, FALSE)) { }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }
    // A copy would drop the same references a second time.
    EdsStoreState(const EdsStoreState &) = delete;
    EdsStoreState &operator=(const EdsStoreState &) = delete;
};

namespace {

// Not waiting for a calendar to come on line: one that has not yet (a remote
// account, the birthdays of an address book) opens from its cache at once.
constexpr guint32 kEdsConnectSeconds = guint32(-1);

// The store's context is this thread's default while a call runs, and what
// the service sent meanwhile is handled before and after it.
class EdsContextScope final {
public:
    // Pushing also acquires the context for this thread, which fails while another thread holds
    // it, so calls on one store must not overlap. Scopes have to end on the thread they began on,
    // in reverse order.
    explicit EdsContextScope(EdsStoreState &state)
        : m_context(state.context)
    {
        g_main_context_push_thread_default(m_context);
        drain();
    }
    ~EdsContextScope()
    {
        drain();
        g_main_context_pop_thread_default(m_context);
    }
    EdsContextScope(const EdsContextScope &) = delete;
    EdsContextScope &operator=(const EdsContextScope &) = delete;

private:
    void drain()
    {
        // FALSE means not to block: what is ready is dispatched, and the loop ends once nothing
        // more is pending.
        while (g_main_context_iteration(m_context, FALSE)) { }
    }
    // Borrowed from the state, which must outlive the scope.
    GMainContext *m_context;
};

QString edsText(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// Consumes the error: it is freed here, and since only the local pointer is reset, the caller's
// own copy must not be used afterwards. A null error reads as "unknown error".
QString edsErrorText(GError *error)
{
    QString text = error ? edsText(error->message) : u"unknown error"_s;
    g_clear_error(&error);
    return text;
}

CalendarWriteResult edsFailure(QString error)
{
    return CalendarWriteResult {.ok = false, .eventId = {}, .error = std::move(error)};
}

// The account kinds the channel names, from the source's backend.
QString edsAccountType(const QString &backend)
{
    if (backend == u"local"_s)
        return u"Local"_s;
    if (backend == u"caldav"_s || backend == u"google"_s)
        return u"CalDAV"_s;
    if (backend == u"webcal"_s || backend == u"weather"_s)
        return u"Subscribed"_s;
    if (backend == u"contacts"_s)
        return u"Birthdays"_s;
    if (backend == u"ews"_s || backend == u"microsoft365"_s)
        return u"Exchange"_s;
    // A source with no backend name arrives as an empty string and ends here too.
    return u"Other"_s;
}

// Connects on the first request for a source and answers later ones from the cache; null means the
// calendar does not open. Call it inside an EdsContextScope, so that a new client is tied to the
// private context.
ECalClient *edsClient(EdsStoreState &state, ESource *source)
{
    const QString uid = edsText(e_source_get_uid(source));
    if (const auto found = state.clients.find(uid); found != state.clients.end())
        return found->second;
    if (state.unopenable.count(uid))
        return nullptr;
    GError *error = nullptr;
    EClient *client
        = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, kEdsConnectSeconds, nullptr, &error);
    if (!client) {
        Log::warning(kDesktopCalendarLogTag, u"calendar "_s + uid + u" does not open: "_s + edsErrorText(error));
        state.unopenable.insert(uid);
        return nullptr;
    }
    // The reference that the connect call returned passes to the map here.
    state.clients.emplace(uid, E_CAL_CLIENT(client));
    return E_CAL_CLIENT(client);
}

// The source of an enabled calendar, or null (a reference the caller drops).
ESource *edsCalendarSource(EdsStoreState &state, const QString &calendarId)
{
    if (!state.registry || calendarId.isEmpty())
        return nullptr;
    ESource *source = e_source_registry_ref_source(state.registry, calendarId.toUtf8().constData());
    if (!source)
        return nullptr;
    // The registry finds a source by uid whatever its kind, so a disabled calendar or a source
    // that is no calendar has to be turned away here.
    if (!e_source_get_enabled(source) || !e_source_has_extension(source, E_SOURCE_EXTENSION_CALENDAR)) {
        g_object_unref(source);
        return nullptr;
    }
    return source;
}

// Opens the calendar as a side effect, since only a client can tell whether it is read-only. A
// source that does not open gives no description, which is how calendars() comes to leave it out.
std::optional<CalendarStoreCalendar> edsDescribe(EdsStoreState &state, ESource *source)
{
    ECalClient *client = edsClient(state, source);
    if (!client)
        return std::nullopt;
    CalendarStoreCalendar calendar;
    calendar.id = edsText(e_source_get_uid(source));
    calendar.name = edsText(e_source_get_display_name(source));
    calendar.readOnly = e_client_is_readonly(E_CLIENT(client));
    auto *extension = static_cast<ESourceSelectable *>(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR));
    const QColor color(edsText(e_source_selectable_get_color(extension)));
    // Packed as 0xAARRGGBB in a wider signed type, so it stays positive: "#ff0000" becomes
    // 0xFFFF0000, or 4294901760. A missing or unreadable colour gives 0, which no opaque colour
    // can produce.
    calendar.color = color.isValid() ? qint64(color.rgba()) : 0;
    calendar.accountType = edsAccountType(edsText(e_source_backend_get_backend_name(E_SOURCE_BACKEND(extension))));
    const char *parentUid = e_source_get_parent(source);
    // The account is the parent source. Without a parent uid, or with one the registry does not
    // know, the name stays empty and the calendar's own name takes its place below.
    if (ESource *parent = parentUid && *parentUid ? e_source_registry_ref_source(state.registry, parentUid) : nullptr) {
        calendar.accountName = edsText(e_source_get_display_name(parent));
        g_object_unref(parent);
    }
    if (calendar.accountName.isEmpty())
        calendar.accountName = calendar.name;
    return calendar;
}

// A calendar of the components given (clones), with the definitions of the
// zones their times name, as the folder store's files have them.
IcsComponentPtr edsCalendarOf(ECalClient *client, const std::vector<icalcomponent *> &components)
{
    IcsComponentPtr calendar(icalcomponent_new_vcalendar());
    // A set, so that a zone is defined once however many properties name it.
    std::set<QByteArray> zones;
    for (icalcomponent *component : components) {
        for (icalproperty *p = icalcomponent_get_first_property(component, ICAL_ANY_PROPERTY); p;
             p = icalcomponent_get_next_property(component, ICAL_ANY_PROPERTY)) {
            icalparameter *tzid = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER);
            if (tzid && icalparameter_get_tzid(tzid) && *icalparameter_get_tzid(tzid))
                zones.insert(QByteArray(icalparameter_get_tzid(tzid)));
        }
        // The original still belongs to the service's object; adding it directly would give it two
        // owners.
        icalcomponent_add_component(calendar.get(), icalcomponent_new_clone(component));
    }
    for (const QByteArray &tzid : zones) {
        ICalTimezone *zone = nullptr;
        GError *error = nullptr;
        if (!e_cal_client_get_timezone_sync(client, tzid.constData(), &zone, nullptr, &error) || !zone) {
            // A zone the service does not hold: the system's zones under that name.
            g_clear_error(&error);
            continue;
        }
        auto *native = static_cast<icaltimezone *>(i_cal_object_get_native(I_CAL_OBJECT(zone)));
        // The definition belongs to its zone, so a clone of it is added as well.
        if (icalcomponent *definition = native ? icaltimezone_get_component(native) : nullptr)
            icalcomponent_add_component(calendar.get(), icalcomponent_new_clone(definition));
    }
    return calendar;
}

// Borrows the libical component inside each service object. The pointers are good only while
// `components` lives, so events() clones them through edsCalendarOf before it frees the list.
// Components other than VEVENT are dropped.
std::vector<icalcomponent *> edsNatives(GSList *components)
{
    std::vector<icalcomponent *> natives;
    for (GSList *item = components; item; item = item->next) {
        auto *native = static_cast<icalcomponent *>(i_cal_object_get_native(I_CAL_OBJECT(item->data)));
        if (native && icalcomponent_isa(native) == ICAL_VEVENT_COMPONENT)
            natives.push_back(native);
    }
    return natives;
}

// Every component of one event (the series and its moved occurrences).
std::vector<icalcomponent *> edsEventComponents(ECalClient *client, const QString &eventId, GSList *&owned)
{
    owned = nullptr;
    GError *error = nullptr;
    GSList *components = nullptr;
    if (!e_cal_client_get_objects_for_uid_sync(client, eventId.toUtf8().constData(), &components, nullptr, &error)) {
        g_clear_error(&error);
        return {};
    }
    owned = components;
    std::vector<icalcomponent *> natives;
    for (GSList *item = components; item; item = item->next) {
        ICalComponent *component = e_cal_component_get_icalcomponent(E_CAL_COMPONENT(item->data));
        auto *native
            = component ? static_cast<icalcomponent *>(i_cal_object_get_native(I_CAL_OBJECT(component))) : nullptr;
        if (native && icalcomponent_isa(native) == ICAL_VEVENT_COMPONENT)
            natives.push_back(native);
    }
    return natives;
}

// The client is borrowed from the state's cache; the calendar is a description taken at the time
// of the search.
struct EdsLocated {
    ECalClient *client = nullptr;
    CalendarStoreCalendar calendar;
};

// The calendar that holds the event, searched through every enabled calendar.
std::optional<EdsLocated> edsLocate(EdsStoreState &state, const QString &eventId)
{
    if (!state.registry || eventId.isEmpty())
        return std::nullopt;
    GList *sources = e_source_registry_list_enabled(state.registry, E_SOURCE_EXTENSION_CALENDAR);
    std::optional<EdsLocated> found;
    // Stops at the first calendar that has the uid and can be described. Each calendar before it
    // costs a lookup, and those not opened yet are connected on the way.
    for (GList *item = sources; item && !found; item = item->next) {
        auto *source = static_cast<ESource *>(item->data);
        ECalClient *client = edsClient(state, source);
        if (!client)
            continue;
        GSList *owned = nullptr;
        // Only presence counts here: the list is freed at once, and the callers fetch the
        // components again from the client they get.
        const bool holds = !edsEventComponents(client, eventId, owned).empty();
        g_slist_free_full(owned, g_object_unref);
        if (!holds)
            continue;
        if (std::optional<CalendarStoreCalendar> calendar = edsDescribe(state, source))
            found = EdsLocated {client, std::move(*calendar)};
    }
    g_list_free_full(sources, g_object_unref);
    return found;
}

// The zones a calendar built for a write defines, handed to the service first.
bool edsAddZones(ECalClient *client, icalcomponent *calendar, QString &error)
{
    for (icalcomponent *zone = icalcomponent_get_first_component(calendar, ICAL_VTIMEZONE_COMPONENT); zone;
         zone = icalcomponent_get_next_component(calendar, ICAL_VTIMEZONE_COMPONENT)) {
        char *text = icalcomponent_as_ical_string_r(zone);
        ICalComponent *component = i_cal_component_new_from_string(text);
        // The string from the _r call belongs to the caller and comes from malloc, hence free()
        // and not g_free().
        free(text);
        if (!component)
            continue;
        ICalTimezone *timezone = i_cal_timezone_new();
        i_cal_timezone_set_component(timezone, component);
        GError *failure = nullptr;
        const bool added = e_cal_client_add_timezone_sync(client, timezone, nullptr, &failure);
        g_object_unref(timezone);
        g_object_unref(component);
        if (!added) {
            error = edsErrorText(failure);
            return false;
        }
    }
    return true;
}

// The service's copy of one of our components.
ICalComponent *edsWrap(icalcomponent *event)
{
    char *text = icalcomponent_as_ical_string_r(event);
    ICalComponent *component = i_cal_component_new_from_string(text);
    free(text);
    return component;
}

// The recurrence id of the occurrence that starts at `seconds`, in UTC.
QByteArray edsRecurrenceId(double seconds, bool allDay)
{
    icaltimetype time = icsUtcTime(seconds);
    if (allDay) {
        time = icaltime_from_timet_with_zone(static_cast<time_t>(std::floor(seconds)), 1, icsSystemZone());
    }
    // libical returns a buffer of its own that later calls reuse, so the text is copied at once.
    return QByteArray(icaltime_as_ical_string(time));
}

} // namespace

// Asks the bus itself over a connection of its own, so the check neither starts the calendar
// service nor touches the process's shared connection. A failure at any step counts as no answer.
bool CalendarEdsStore::serviceAnswers()
{
    GError *error = nullptr;
    gchar *address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) {
        g_clear_error(&error);
        return false;
    }
    // Only a bus that is there: an autolaunch address would start one.
    const bool usable = !g_str_has_prefix(address, "autolaunch:");
    GDBusConnection *bus = usable
        ? g_dbus_connection_new_for_address_sync(address,
                                                 GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                                                      | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                 nullptr, nullptr, &error)
        : nullptr;
    g_free(address);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    const QByteArray name = kSourcesServiceName.toUtf8();
    bool answers = false;
    // A running service is looked for first; the list of names the bus can start is fetched only
    // if that gave no yes. Each of the two calls waits at most 2000 ms.
    for (const char *method : {"NameHasOwner", "ListActivatableNames"}) {
        const bool owner = std::strcmp(method, "NameHasOwner") == 0;
        GVariant *reply
            = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                          method, owner ? g_variant_new("(s)", name.constData()) : nullptr, nullptr,
                                          G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
        if (!reply) {
            // Also resets the pointer to null, which GLib expects of an error handed to the next
            // call.
            g_clear_error(&error);
            continue;
        }
        if (owner) {
            gboolean has = FALSE;
            g_variant_get(reply, "(b)", &has);
            answers = has;
        } else {
            GVariantIter *names = nullptr;
            g_variant_get(reply, "(as)", &names);
            const gchar *each = nullptr;
            // "&s" borrows the string from the reply, so the comparison has to come before the
            // reply is released.
            while (!answers && g_variant_iter_next(names, "&s", &each))
                answers = name == each;
            g_variant_iter_free(names);
        }
        g_variant_unref(reply);
        if (answers)
            break;
    }
    g_object_unref(bus);
    return answers;
}

CalendarEdsStore::CalendarEdsStore()
    : m_state(std::make_unique<EdsStoreState>())
{
}

CalendarEdsStore::~CalendarEdsStore() = default;

// May be called again: with a registry in place it returns true at once, and after a failure it
// tries afresh.
bool CalendarEdsStore::open()
{
    if (m_state->registry)
        return true;
    // Must be in force before the registry is made, since the registry is tied to the context that
    // is the default at that moment.
    const EdsContextScope scope(*m_state);
    GError *error = nullptr;
    // The service's objects share the process's session bus connection, which
    // by default ends the process when the bus goes: the calendar then only fails.
    if (GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)) {
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        g_object_unref(bus);
    }
    // Failing to get the bus does not end the call; the registry's own attempt decides. The error
    // is cleared because it is used again on the next line.
    g_clear_error(&error);
    m_state->registry = e_source_registry_new_sync(nullptr, &error);
    if (!m_state->registry) {
        Log::warning(kDesktopCalendarLogTag, u"the calendar service does not answer: "_s + edsErrorText(error));
        return false;
    }
    return true;
}

QList<CalendarStoreCalendar> CalendarEdsStore::calendars() const
{
    QList<CalendarStoreCalendar> result;
    if (!m_state->registry)
        return result;
    const EdsContextScope scope(*m_state);
    GList *sources = e_source_registry_list_enabled(m_state->registry, E_SOURCE_EXTENSION_CALENDAR);
    for (GList *item = sources; item; item = item->next) {
        if (std::optional<CalendarStoreCalendar> calendar = edsDescribe(*m_state, static_cast<ESource *>(item->data)))
            result.append(std::move(*calendar));
    }
    // The listing holds a reference to each source, released here together with the list.
    g_list_free_full(sources, g_object_unref);
    return result;
}

std::optional<CalendarStoreCalendar> CalendarEdsStore::calendar(const QString &calendarId) const
{
    const EdsContextScope scope(*m_state);
    // This also covers a store that is not open: without a registry the lookup gives null.
    ESource *source = edsCalendarSource(*m_state, calendarId);
    if (!source)
        return std::nullopt;
    std::optional<CalendarStoreCalendar> described = edsDescribe(*m_state, source);
    g_object_unref(source);
    return described;
}

std::optional<CalendarStoreCalendar> CalendarEdsStore::defaultCalendar() const
{
    if (!m_state->registry)
        return std::nullopt;
    {
        // The inner block ends this scope before calendars() enters one of its own.
        const EdsContextScope scope(*m_state);
        if (ESource *source = e_source_registry_ref_default_calendar(m_state->registry)) {
            // The service's default is taken only if it is enabled, opens and accepts writes.
            // Otherwise the search below goes through the other calendars in their listed order.
            std::optional<CalendarStoreCalendar> described
                = e_source_get_enabled(source) ? edsDescribe(*m_state, source) : std::nullopt;
            g_object_unref(source);
            if (described && !described->readOnly)
                return described;
        }
    }
    for (const CalendarStoreCalendar &calendar : calendars()) {
        if (!calendar.readOnly)
            return calendar;
    }
    return std::nullopt;
}

// Works in two steps: the service's query picks the components that touch the range, then the ics
// helpers expand them into occurrences with the exact bounds. A calendar that is unknown or does
// not open gives an empty list, as does a failed read.
QList<CalendarStoreEvent> CalendarEdsStore::events(const QString &calendarId, double startSeconds,
                                                   double endSeconds) const
{
    QList<CalendarStoreEvent> result;
    const EdsContextScope scope(*m_state);
    ESource *source = edsCalendarSource(*m_state, calendarId);
    ECalClient *client = source ? edsClient(*m_state, source) : nullptr;
    // The cache keeps the client alive, so the source can go before the client is used.
    if (source)
        g_object_unref(source);
    if (!client)
        return result;
    // Rounded outwards so that the query never covers less than was asked: 1700000000.4 to
    // 1700003600.2 becomes 1700000000 to 1700003601, written as 20231114T221320Z and
    // 20231114T231321Z.
    gchar *from = isodate_from_time_t(static_cast<time_t>(std::floor(startSeconds)));
    gchar *to = isodate_from_time_t(static_cast<time_t>(std::ceil(endSeconds)));
    gchar *query = g_strdup_printf("(occur-in-time-range? (make-time \"%s\") (make-time \"%s\"))", from, to);
    g_free(from);
    g_free(to);
    GSList *components = nullptr;
    GError *error = nullptr;
    const bool listed = e_cal_client_get_object_list_sync(client, query, &components, nullptr, &error);
    g_free(query);
    if (!listed) {
        Log::warning(kDesktopCalendarLogTag,
                     u"a read of calendar "_s + calendarId + u" failed: "_s + edsErrorText(error));
        return result;
    }
    const IcsComponentPtr calendar = edsCalendarOf(client, edsNatives(components));
    g_slist_free_full(components, g_object_unref);
    // The service's query finds the series; their occurrences are expanded as the folder store's are.
    for (const auto &[uid, group] : icsEventGroups(calendar.get()))
        icsGroupOccurrences(calendar.get(), uid, group, startSeconds, endSeconds, 0, result);
    // Stable, so events with the same start keep the order in which the groups produced them.
    std::stable_sort(result.begin(), result.end(), [](const CalendarStoreEvent &a, const CalendarStoreEvent &b) {
        return a.startSeconds < b.startSeconds;
    });
    return result;
}

std::optional<std::pair<CalendarStoreEvent, QString>> CalendarEdsStore::event(const QString &eventId) const
{
    const EdsContextScope scope(*m_state);
    const std::optional<EdsLocated> located = edsLocate(*m_state, eventId);
    if (!located)
        return std::nullopt;
    GSList *owned = nullptr;
    // The components are cloned before this statement ends, which is why the list can be freed
    // right after it.
    const IcsComponentPtr calendar
        = edsCalendarOf(located->client, edsEventComponents(located->client, eventId, owned));
    g_slist_free_full(owned, g_object_unref);
    for (const auto &[uid, group] : icsEventGroups(calendar.get())) {
        if (uid != eventId)
            continue;
        if (std::optional<CalendarStoreEvent> first = icsFirstOccurrence(calendar.get(), uid, group))
            return std::pair {std::move(*first), located->calendar.id};
    }
    return std::nullopt;
}

// An empty `eventId` makes a new event; otherwise the event is looked up in whichever calendar
// holds it, edited as a clone and written to `calendarId`. The service's copy is untouched until
// the create or modify call, so a return before that leaves the event as it was.
CalendarWriteResult CalendarEdsStore::save(const QString &calendarId, const QString &eventId,
                                           const CalendarEventDraft &draft)
{
    const EdsContextScope scope(*m_state);
    ESource *source = edsCalendarSource(*m_state, calendarId);
    ECalClient *target = source ? edsClient(*m_state, source) : nullptr;
    if (source)
        g_object_unref(source);
    if (!target)
        return edsFailure(u"calendar not found"_s);
    if (e_client_is_readonly(E_CLIENT(target)))
        return edsFailure(u"calendar is read-only"_s);

    IcsComponentPtr calendar(icalcomponent_new_vcalendar());
    icalcomponent *master = nullptr;
    std::optional<EdsLocated> located;
    bool startMoved = false;
    if (eventId.isEmpty()) {
        master = icalcomponent_new_vevent();
        // The new event gets its uid here, so the id returned at the end is known without asking
        // the service.
        const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        icalcomponent_set_uid(master, uid.toUtf8().constData());
    } else {
        located = edsLocate(*m_state, eventId);
        if (!located)
            return edsFailure(u"event not found"_s);
        GSList *owned = nullptr;
        calendar = edsCalendarOf(located->client, edsEventComponents(located->client, eventId, owned));
        g_slist_free_full(owned, g_object_unref);
        for (icalcomponent *c = icalcomponent_get_first_component(calendar.get(), ICAL_VEVENT_COMPONENT); c;
             c = icalcomponent_get_next_component(calendar.get(), ICAL_VEVENT_COMPONENT)) {
            // A component with a RECURRENCE-ID stands for one changed occurrence. The one without
            // it is the single event or the series itself, and that is what the draft is applied
            // to.
            if (!icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY))
                master = c;
        }
        if (!master)
            return edsFailure(u"event not found"_s);
        // Detached so that `calendar` does not free it too; `owner` takes it over below. The zones
        // stay in `calendar`, which is why that is still passed along with it.
        icalcomponent_remove_component(calendar.get(), master);
        if (const std::optional<IcsEventTimes> times = icsEventTimes(calendar.get(), master)) {
            // The draft's fraction is dropped before comparing: an event at 1700000000 with a
            // draft start of 1700000000.7 has not moved. Switching between timed and all-day
            // counts as a move even at the same second.
            startMoved = icsSeconds(times->start, times->zone) != std::floor(draft.startSeconds)
                || times->allDay != draft.allDay;
        }
    }
    icsApplyDraft(calendar.get(), master, draft, startMoved);
    // Until this line nothing owns the master, whether new or detached, so a return placed between
    // there and here would leak it.
    const IcsComponentPtr owner(master);

    QString error;
    // The zones go to the target, which for an event coming from another calendar may not have
    // them yet.
    if (!edsAddZones(target, calendar.get(), error))
        return edsFailure(error);
    ICalComponent *component = edsWrap(master);
    if (!component)
        return edsFailure(u"the event could not be written"_s);
    const QString uid = edsText(icalcomponent_get_uid(master));
    GError *failure = nullptr;
    bool ok = false;
    const bool moving = located && located->calendar.id != calendarId;
    // A new event and one that comes from another calendar are both created in the target; an
    // event already there is modified in place.
    if (!located || moving) {
        gchar *createdUid = nullptr;
        ok = e_cal_client_create_object_sync(target, component, E_CAL_OPERATION_FLAG_NONE, &createdUid, nullptr,
                                             &failure);
        g_free(createdUid);
    } else {
        ok = e_cal_client_modify_object_sync(target, component, E_CAL_OBJ_MOD_ALL, E_CAL_OPERATION_FLAG_NONE, nullptr,
                                             &failure);
    }
    g_object_unref(component);
    if (!ok)
        return edsFailure(edsErrorText(failure));
    // Moved: written to the new calendar first, so that a failure leaves it in both, never in neither.
    if (moving
        && !e_cal_client_remove_object_sync(located->client, uid.toUtf8().constData(), nullptr, E_CAL_OBJ_MOD_ALL,
                                            E_CAL_OPERATION_FLAG_NONE, nullptr, &failure))
        return edsFailure(edsErrorText(failure));
    return CalendarWriteResult {.ok = true, .eventId = uid, .error = {}};
}

// Finds the event's calendar, reads the event to learn whether it recurs, then asks the service
// for one of three removals: everything, one occurrence, or one occurrence and those after it.
CalendarWriteResult CalendarEdsStore::remove(const QString &eventId, std::optional<double> occurrenceStartSeconds,
                                             CalendarSpan span)
{
    const EdsContextScope scope(*m_state);
    const std::optional<EdsLocated> located = edsLocate(*m_state, eventId);
    if (!located)
        return edsFailure(u"event not found"_s);
    if (located->calendar.readOnly)
        return edsFailure(u"calendar is read-only"_s);
    GSList *owned = nullptr;
    const IcsComponentPtr calendar
        = edsCalendarOf(located->client, edsEventComponents(located->client, eventId, owned));
    g_slist_free_full(owned, g_object_unref);
    std::optional<CalendarStoreEvent> first;
    bool recurring = false;
    for (const auto &[uid, group] : icsEventGroups(calendar.get())) {
        if (uid != eventId)
            continue;
        first = icsFirstOccurrence(calendar.get(), uid, group);
        // A group without a master counts as not recurring and is therefore removed as a whole.
        recurring = group.master && icsHasRecurrence(group.master);
    }
    const QByteArray uid = eventId.toUtf8();
    GError *failure = nullptr;
    bool ok = false;
    // A single event goes entirely, whatever the span and start. A series does so only when future
    // events are asked for without saying from where.
    if (!recurring || (span == CalendarSpan::futureEvents && !occurrenceStartSeconds)) {
        // The whole series: its first occurrence and every later one.
        ok = e_cal_client_remove_object_sync(located->client, uid.constData(), nullptr, E_CAL_OBJ_MOD_ALL,
                                             E_CAL_OPERATION_FLAG_NONE, nullptr, &failure);
    } else {
        // A request for one occurrence that gives no start means the first: in a series whose
        // first occurrence starts at 1700000000, that one goes and the others stay.
        const double start = occurrenceStartSeconds.value_or(first ? first->startSeconds : 0);
        // The first occurrence also decides the form of the id: a bare date for an all-day series,
        // a UTC time for the others.
        const QByteArray rid = edsRecurrenceId(start, first && first->allDay);
        ok = e_cal_client_remove_object_sync(located->client, uid.constData(), rid.constData(),
                                             span == CalendarSpan::futureEvents ? E_CAL_OBJ_MOD_THIS_AND_FUTURE
                                                                                : E_CAL_OBJ_MOD_THIS,
                                             E_CAL_OPERATION_FLAG_NONE, nullptr, &failure);
    }
    if (!ok)
        return edsFailure(edsErrorText(failure));
    return CalendarWriteResult {.ok = true, .eventId = eventId, .error = {}};
}

} // namespace nolk
