#pragma once

#include "host/calendar/calendar_store.h"
#include "host/calendar/calendar_store_types.h"
#include "runtime/paths/standard_paths.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <memory>
#include <optional>
#include <utility>

namespace nolk {

struct IcsFileCache;

// The system calendar of this desktop: a folder of iCalendar files, each file
// one calendar ("<id>.ics"), so that an exported calendar or a folder a sync
// tool keeps shows up as it is. Events are the files' VEVENTs, grouped by UID
// (an event's identifier), with RECURRENCE-ID overrides in the same file.
//
// Writes take the store's lock file (flock on ".nolk-calendar.lock"), read the
// file again, change it and replace it atomically (a synced temporary file in
// the same folder, renamed over it), so two processes writing at once lose
// nothing. A file that does not parse cleanly is reported and never rewritten.
// Parsed files are kept between calls while they stay unchanged on disk (copies
// of a store share them). Every call blocks on the disk: run it on a worker.
class CalendarIcsStore final : public CalendarStore {
public:
    // The preference that names the store's folder; absent, the default below.
    static constexpr QStringView kFolderPreferenceKey = u"nolk.desktop.calendar.storeFolder";
    // $XDG_DATA_HOME/Nolk/calendars; the channel makes it on first use.
    // Inline: the channel names it without opening the store's library.
    static QString defaultFolder()
    {
        const QString support = StandardPaths::applicationSupport();
        return support.isEmpty() ? QString() : support + QStringLiteral("/calendars");
    }

    explicit CalendarIcsStore(QString folder);

    QString folder() const override { return m_folder; }
    // The folder exists and can be listed: the calendar permission's "granted".
    bool isReadable() const;

    QStringView kind() const override { return kFolderKind; }
    // The default folder is made on first use, a chosen one never.
    bool open() override;
    // Sorted by file name; files that do not parse at all are left out (logged).
    QList<CalendarStoreCalendar> calendars() const override;
    std::optional<CalendarStoreCalendar> calendar(const QString &calendarId) const override;
    // The first writable calendar.
    std::optional<CalendarStoreCalendar> defaultCalendar() const override;
    QList<CalendarStoreEvent> events(const QString &calendarId, double startSeconds, double endSeconds) const override;
    // From the whole store.
    std::optional<std::pair<CalendarStoreEvent, QString>> event(const QString &eventId) const override;
    CalendarWriteResult save(const QString &calendarId, const QString &eventId,
                             const CalendarEventDraft &draft) override;
    CalendarWriteResult remove(const QString &eventId, std::optional<double> occurrenceStartSeconds,
                               CalendarSpan span) override;

    // The zone of floating times, all-day dates and writes without a known
    // zone; the system's by default. Until the test ends.
    static void setSystemTimeZoneForTesting(QByteArray ianaId);

private:
    QString m_folder;
    std::shared_ptr<IcsFileCache> m_cache;
};

} // namespace nolk
