#pragma once

#include "app/common/channels/channel_names.h"
#include "host/calendar/calendar_store_types.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringView>
#include <QtCore/QVariant>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nolk {

class BinaryMessenger;
class MethodChannel;
class MethodResult;
struct MethodCall;

// The system calendar channel: calendars with the computer's identifier and
// the store in use (`store`: the desktop's calendar service, or the folder of
// iCalendar files where none answers or the preference names a folder), the
// user's calendar selection, window and identifier reads of events, and event
// writes. Every reply is a map with `code` 0 or 1 (with `message`); store work
// runs on one worker, one call at a time in the order the calls came, across
// all engines.
class DesktopCalendarChannel final {
public:
    static constexpr QStringView kChannelName = kDesktopCalendarChannel;
    static constexpr QStringView kSelectedIdsKey = u"nolk.desktop.calendar.selectedIds";

    DesktopCalendarChannel() = delete;

    // Creates the channel on one engine's messenger; it answers while the returned object lives.
    [[nodiscard]] static std::unique_ptr<MethodChannel> registerWith(BinaryMessenger &messenger);

    [[nodiscard]] static QCoro::Task<MethodResult> handle(MethodCall call);
    [[nodiscard]] static QCoro::Task<MethodResult> listCalendars();
    [[nodiscard]] static QCoro::Task<MethodResult> selectCalendars(QVariant arguments);
    [[nodiscard]] static QCoro::Task<MethodResult> retrieveEvents(QVariant arguments);
    [[nodiscard]] static QCoro::Task<MethodResult> createOrUpdateEvent(QVariant arguments);
    [[nodiscard]] static QCoro::Task<MethodResult> deleteEvent(QVariant arguments);

    // A stable identifier of this computer that reveals nothing of it: an
    // application-specific hash of the machine id, "macos-unknown" without one.
    static QString deviceId();
    // The calendar permission's status for the permissions channel: "granted"
    // when the store answers (the service, or the folder can be read), "denied"
    // otherwise. Blocks on a stat or a round trip on the session bus.
    static QString accessStatus();

    // Conversions between store events and the maps on the channel.
    static QVariantMap eventJSON(const CalendarStoreEvent &event, const QString &calendarId);
    static QVariantMap participantJSON(const CalendarParticipant &participant);
    static std::optional<QString> participantEmail(const CalendarParticipant &participant);
    static std::optional<QVariantMap> recurrenceJSON(const std::optional<CalendarRecurrence> &rule);
    static std::optional<QList<CalendarRecurrence>> recurrenceRules(const QVariant &value);
    // Relative offsets in seconds (negative before the start).
    static std::optional<QList<double>> alarms(const QVariant &value);
    static CalendarAvailability availability(const QVariant &value);
    static std::optional<QString> url(const QVariant &value);
    // Integers and reals of the codec; text, bools and non-finite numbers are none.
    static std::optional<double> number(const QVariant &value);
};

} // namespace nolk
