#pragma once

#include "host/calendar/calendar_store.h"

#include <QtCore/QHash>
#include <QtCore/QString>

#include <memory>

namespace nolk {

struct EdsStoreState;

// The desktop's calendar service (Evolution Data Server) over libecal: the
// calendars the user's calendar apps and online accounts share. Its events
// are iCalendar components, read and written with the folder store's own
// conversions. Every call blocks on the session bus: run it on one worker,
// one call at a time; the service's objects live in a private main context
// that each call owns while it runs, so that none of their callbacks runs
// on Qt's main thread.
class CalendarEdsStore final : public CalendarStore {
public:
    // The service's well-known name on the session bus.
    static constexpr QStringView kSourcesServiceName = u"org.gnome.evolution.dataserver.Sources5";

    // Whether the service owns its name on the session bus or can be started
    // there; false at once without a session bus. Blocks for a round trip.
    static bool serviceAnswers();

    CalendarEdsStore();
    ~CalendarEdsStore() override;

    QStringView kind() const override { return kServiceKind; }
    // Connects to the service's source registry.
    bool open() override;
    // The enabled calendars that open, in the service's order; the system's
    // default first among them when it has one.
    QList<CalendarStoreCalendar> calendars() const override;
    std::optional<CalendarStoreCalendar> calendar(const QString &calendarId) const override;
    // The service's default calendar, else the first writable one.
    std::optional<CalendarStoreCalendar> defaultCalendar() const override;
    QList<CalendarStoreEvent> events(const QString &calendarId, double startSeconds, double endSeconds) const override;
    std::optional<std::pair<CalendarStoreEvent, QString>> event(const QString &eventId) const override;
    CalendarWriteResult save(const QString &calendarId, const QString &eventId,
                             const CalendarEventDraft &draft) override;
    CalendarWriteResult remove(const QString &eventId, std::optional<double> occurrenceStartSeconds,
                               CalendarSpan span) override;

private:
    std::unique_ptr<EdsStoreState> m_state;
};

} // namespace nolk
