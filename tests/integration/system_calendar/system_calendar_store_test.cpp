/*
 * Runs the same calendar cases against two stores, the private calendar service and a folder of
 * iCalendar files. SetUp prepares the store named by the test parameter, registers the host's
 * channel, finds a writable calendar through the app's bridge and empties it. The cases then go
 * through write() and read(), which convert between sync values and the device's event maps, and
 * compare what comes back; read() also keeps the raw maps in m_lastEvents. The time zone is fixed
 * to Berlin, so the expected times and offsets do not depend on the machine.
 */
#include "app/models/calendar/system_calendar_sync_models.h"
#include "app/services/system_calendar/desktop_system_calendar_bridge.h"
#include "app/services/system_calendar/system_calendar_event_converter.h"
#include "host/calendar/calendar_ics_store.h"
#include "host/calendar/desktop_calendar_channel.h"
#include "runtime/channels/binary_messenger.h"
#include "runtime/channels/method_channel.h"
#include "runtime/deploy/deployment_settings.h"
#include "runtime/paths/standard_paths.h"
#include "tests/integration/system_calendar/private_calendar_service.h"
#include "tests/support/coro_wait.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QSet>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <ctime>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

// The shared calendar service goes with the executable.
class PrivateCalendarServiceEnvironment final : public ::testing::Environment {
public:
    // GoogleTest calls this after the last case. Without it the child processes would run on until
    // the static slot is destroyed at exit.
    void TearDown() override { test::PrivateCalendarService::stopShared(); }
};

// The variable exists so that the registration runs during static initialisation, before the tests
// start. GoogleTest owns the environment and deletes it.
[[maybe_unused]] const auto *const kServiceEnvironment
    = ::testing::AddGlobalTestEnvironment(new PrivateCalendarServiceEnvironment);

enum class Store { service, folder };

// The host's real calendar channel, in this process, behind the app's bridge:
// over the desktop's calendar service on a private bus, or over a folder of
// iCalendar files where no service answers.
class SystemCalendarStoreTest : public ::testing::TestWithParam<Store> {
protected:
    void SetUp() override
    {
        // The variable alone does not reach a C library that has already read its zone, hence
        // tzset(). The iCalendar store is given the same zone separately.
        qputenv("TZ", QByteArrayLiteral("Europe/Berlin"));
        tzset();
        CalendarIcsStore::setSystemTimeZoneForTesting("Europe/Berlin");
        if (GetParam() == Store::service) {
            test::PrivateCalendarService *service = test::PrivateCalendarService::shared();
            // A skip in SetUp leaves the function and keeps the case's body from running. TearDown
            // still runs, and resetting the null channel does nothing.
            if (!service)
                GTEST_SKIP() << "the calendar service (evolution-data-server) is not installed";
            service->useAsSessionBus();
        } else {
            const QString folder = StandardPaths::applicationSupport() + u"/calendars"_s;
            ASSERT_TRUE(QDir().mkpath(folder));
            // Opening for writing truncates the file, so a case never sees events an earlier one
            // left in it. The file closes at the end of this block, which flushes it before the
            // first listing.
            QFile work(folder + u"/work.ics"_s);
            ASSERT_TRUE(work.open(QIODevice::WriteOnly));
            work.write(
                "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nX-WR-CALNAME:Work\r\nEND:VCALENDAR\r\n");
        }
        m_channel = DesktopCalendarChannel::registerWith(BinaryMessenger::platform());
        // A calendar service just started may list its writable calendar a moment after the others.
        QDeadlineTimer deadline(30s);
        // Takes the first calendar that is not read-only and asks again every 200 ms until one
        // turns up. The deadline is checked only after a listing without a writable calendar, so
        // at least one listing is always judged.
        while (m_calendarId.isEmpty()) {
            const std::optional<std::optional<SystemCalendarListing>> listing
                = test::waitFor(m_bridge.listCalendars(), 30s);
            // The outer optional belongs to the wait and the inner one to the bridge's answer;
            // both must hold a value before the listing is read.
            ASSERT_TRUE(listing && *listing);
            EXPECT_EQ((*listing)->store, GetParam() == Store::service ? u"calendarService"_s : u"icsFolder"_s);
            for (const SystemCalendarListItem &calendar : (*listing)->calendars) {
                if (!calendar.isReadOnly && m_calendarId.isEmpty())
                    m_calendarId = calendar.id;
            }
            if (m_calendarId.isEmpty()) {
                ASSERT_FALSE(deadline.hasExpired()) << "no writable calendar listed";
                QTest::qWait(200);
            }
        }
        // The shared service outlives a case (and a repeated run): each starts on an empty calendar.
        const QDateTime from = QDateTime::fromString(u"2026-01-01T00:00:00"_s, Qt::ISODate);
        // The window from 2026 up to 2031 covers the years 2026, 2027 and 2028 in which the cases
        // write.
        const QDateTime to = QDateTime::fromString(u"2031-01-01T00:00:00"_s, Qt::ISODate);
        const std::optional<QVariantList> left = test::waitFor(m_bridge.retrieveEvents(m_calendarId, from, to), 30s);
        ASSERT_TRUE(left);
        // A recurring event is returned once per occurrence, each with the id of its series.
        // Remembering the ids sends one deletion per series: four weekly occurrences lead to a
        // single deleteEvent call.
        QSet<QString> removed;
        for (const QVariant &event : *left) {
            const QString id = event.toMap().value(u"eventId"_s).toString();
            if (!id.isEmpty() && !removed.contains(id)) {
                removed.insert(id);
                test::waitFor(m_bridge.deleteEvent(m_calendarId, id), 30s);
            }
        }
    }

    // The next case registers a channel of its own, so this one must not outlive the case.
    void TearDown() override { m_channel.reset(); }

    // Each case works in a year of its own: the service is shared by all of them.
    static QString at(int year, const char *rest) { return QString::number(year) + QLatin1StringView(rest); }

    // Mondays at 09:00 in Berlin from `monday` in March, from before the
    // change to summer time to after it.
    SysScheduleVal weekly(int year, int monday, const QString &title, int count) const
    {
        SysScheduleVal schedule;
        schedule.basicInfo = SysScheduleBasicInfo {};
        schedule.basicInfo->title = title;
        schedule.basicInfo->description = u"Agenda"_s;
        schedule.basicInfo->url = u"https://example.com/call"_s;
        // The day is not padded, so `monday` needs two digits: 16 gives "2026-03-16", while 6
        // would give "2026-03-6", which is not an ISO date.
        const QString day = QString::number(year) + u"-03-"_s + QString::number(monday);
        schedule.scheduleInfo
            = SysScheduleInfo {day + u"T09:00:00.000"_s, day + u"T09:45:00.000"_s, false, u"Europe/Berlin"_s};
        // The end condition carries the count as text. With a count of 4 it holds "4", and a start
        // on 16 March gives the 16th, 23rd, 30th and 6 April.
        schedule.recurrence = SysScheduleRecurrence {1, 1, QList<std::optional<qint64>> {1},
                                                     SysScheduleRecurrenceEnd {1, QString::number(count)}};
        schedule.reminders = QList<std::optional<qint64>> {10};
        schedule.extInfo = SysScheduleExtInfo {2, std::nullopt, std::nullopt};
        return schedule;
    }

    // Creates the event, or updates it when the schedule already carries a localSystemId. Returns
    // the id the store answered with, or an empty string when there was no answer or no id, so
    // callers check for that first.
    QString write(const SysScheduleVal &schedule)
    {
        const std::optional<QVariantMap> args = SystemCalendarEventConverter::toDeviceEventArgs(schedule, m_calendarId);
        EXPECT_TRUE(args);
        const std::optional<std::optional<QString>> id = test::waitFor(m_bridge.createOrUpdateEvent(*args), 30s);
        return id && *id ? **id : QString();
    }

    // The occurrences of the calendar in March and April of `year`, as sync values.
    QList<SysScheduleVal> read(int year)
    {
        const QDateTime from = QDateTime::fromString(at(year, "-03-01T00:00:00"), Qt::ISODate);
        const QDateTime to = QDateTime::fromString(at(year, "-05-01T00:00:00"), Qt::ISODate);
        // Two months hold every series the cases write, since they start in mid-March and run for
        // at most four weeks. No answer is treated as an empty list.
        const std::optional<QVariantList> events = test::waitFor(m_bridge.retrieveEvents(m_calendarId, from, to), 30s);
        m_lastEvents = events.value_or(QVariantList {});
        // The conversion must skip nothing; a skipped event would otherwise just look like a
        // missing occurrence.
        const SystemCalendarConversion conversion
            = SystemCalendarEventConverter::fromDeviceEvents(m_lastEvents, u"Europe/Berlin"_s);
        EXPECT_EQ(conversion.skipped, 0);
        return conversion.schedules;
    }

    static QStringList startsOf(const QList<SysScheduleVal> &schedules)
    {
        QStringList starts;
        // A missing start becomes an empty string instead of being left out, so the positions
        // still match the occurrences and the comparison shows the gap.
        for (const SysScheduleVal &schedule : schedules)
            starts.append(schedule.scheduleInfo->startTime.value_or(QString()));
        return starts;
    }

    std::unique_ptr<MethodChannel> m_channel;
    // The bridge calls from the app's messenger, while the channel is registered on the
    // platform's; the two meet within this process.
    DesktopSystemCalendarBridge m_bridge {BinaryMessenger::app()};
    QString m_calendarId;
    QVariantList m_lastEvents;
};

TEST_P(SystemCalendarStoreTest, AWeeklyRuleKeepsItsLocalTimeAcrossTheChangeToSummerTime)
{
    // 16 March 2026 is a Monday, and Berlin changes to summer time on Sunday the 29th, so two
    // occurrences fall before the change and two after it.
    const QString id = write(weekly(2026, 16, u"Weekly sync"_s, 4));
    ASSERT_FALSE(id.isEmpty());
    const QList<SysScheduleVal> occurrences = read(2026);
    EXPECT_EQ(startsOf(occurrences),
              (QStringList {u"2026-03-16T09:00:00.000"_s, u"2026-03-23T09:00:00.000"_s, u"2026-03-30T09:00:00.000"_s,
                            u"2026-04-06T09:00:00.000"_s}));
    ASSERT_EQ(m_lastEvents.size(), 4);
    // A week apart on the wall clock, an hour less between the two around the change.
    const auto startOf = [this](int i) { return m_lastEvents[i].toMap().value(u"eventStartDate"_s).toLongLong(); };
    EXPECT_EQ(startOf(1) - startOf(0), qint64(7 * 24) * 3600 * 1000);
    // 09:00 on the 23rd is 08:00 UTC, and 09:00 on the 30th is 07:00 UTC. The distance is
    // therefore 167 hours, or 601200000 ms, instead of 168. A store that repeated the rule in UTC
    // would give 168 here and a start at 10:00.
    EXPECT_EQ(startOf(2) - startOf(1), qint64(7 * 24 - 1) * 3600 * 1000);
    for (const SysScheduleVal &occurrence : occurrences) {
        // Each occurrence carries the id and the whole rule of its series, so the count reads 4 on
        // all of them and does not run down.
        EXPECT_EQ(occurrence.localSystemId, id);
        EXPECT_EQ(occurrence.basicInfo->title, u"Weekly sync"_s);
        EXPECT_EQ(occurrence.recurrence->daysOfWeek, (QList<std::optional<qint64>> {1}));
        EXPECT_EQ(occurrence.recurrence->endCondition, (SysScheduleRecurrenceEnd {1, u"4"_s}));
        EXPECT_EQ(occurrence.reminders, (QList<std::optional<qint64>> {10}));
        EXPECT_EQ(occurrence.extInfo->availability, 2);
    }
}

TEST_P(SystemCalendarStoreTest, WriteReadWriteThroughTheStoreKeepsTheEvent)
{
    SysScheduleVal schedule = weekly(2027, 15, u"Round trip"_s, 3);
    schedule.basicInfo->appMemo = u"Bring slides"_s;
    const QString id = write(schedule);
    ASSERT_FALSE(id.isEmpty());
    const QList<SysScheduleVal> first = read(2027);
    ASSERT_EQ(first.size(), 3);
    // The first occurrence came back with the id of the series, so converting it yields arguments
    // that update that series and do not create a second one.
    const std::optional<QVariantMap> written = SystemCalendarEventConverter::toDeviceEventArgs(first[0], m_calendarId);
    ASSERT_TRUE(written);
    // The link and the memo travel inside the description as labelled lines. Reading has to take
    // them out again; otherwise this write would add them a second time and the text would grow
    // with each round.
    EXPECT_EQ(written->value(u"eventDescription"_s), u"Agenda\nLink: https://example.com/call\nMemo: Bring slides"_s);
    EXPECT_EQ(written->value(u"eventId"_s), id);
    ASSERT_EQ(test::waitFor(m_bridge.createOrUpdateEvent(*written), 30s), std::optional<std::optional<QString>>(id));
    const QList<SysScheduleVal> second = read(2027);
    // Still three: had the second write created a new series, there would be six.
    ASSERT_EQ(second.size(), 3);
    EXPECT_EQ(second[0].basicInfo, first[0].basicInfo) << "the notes do not grow";
    EXPECT_EQ(second[0].scheduleInfo, first[0].scheduleInfo);
    EXPECT_EQ(second[0].recurrence, first[0].recurrence);
}

TEST_P(SystemCalendarStoreTest, CreateUpdateAndDeleteThisAndTheFollowingOccurrences)
{
    const QString id = write(weekly(2028, 13, u"Planning"_s, 4));
    ASSERT_FALSE(id.isEmpty());
    ASSERT_EQ(read(2028).size(), 4);

    // The update moves the whole series an hour later and renames it.
    SysScheduleVal moved = weekly(2028, 13, u"Planning (moved)"_s, 4);
    // The id turns the next write into an update.
    moved.localSystemId = id;
    moved.scheduleInfo->startTime = u"2028-03-13T10:00:00.000"_s;
    moved.scheduleInfo->endTime = u"2028-03-13T10:30:00.000"_s;
    // An update keeps the id, so whoever stored it can go on using it.
    EXPECT_EQ(write(moved), id);
    const QList<SysScheduleVal> updated = read(2028);
    // The start stays at 10:00 on 27 March and 3 April too, after the change to summer time on 26
    // March 2028.
    EXPECT_EQ(startsOf(updated),
              (QStringList {u"2028-03-13T10:00:00.000"_s, u"2028-03-20T10:00:00.000"_s, u"2028-03-27T10:00:00.000"_s,
                            u"2028-04-03T10:00:00.000"_s}));
    for (const SysScheduleVal &occurrence : updated)
        EXPECT_EQ(occurrence.basicInfo->title, u"Planning (moved)"_s);

    // This occurrence only (the first), as the host can be asked...
    const MethodChannel channel(DesktopCalendarChannel::kChannelName.toString(), BinaryMessenger::app());
    // This goes to the channel directly, because the bridge's deleteEvent takes a calendar and an
    // event id but no choice about the following instances. No date is passed either, and it is
    // the first occurrence, 13 March, that goes.
    const std::optional<MethodResult> one = test::waitFor(
        channel.invokeMethod(
            u"deleteEvent"_s,
            QVariantMap {{u"calendarId"_s, m_calendarId}, {u"eventId"_s, id}, {u"followingInstances"_s, false}}),
        30s);
    ASSERT_TRUE(one && one->isSuccess());
    // Success of the call says only that the host answered; the code inside the returned map tells
    // how the deletion went, with 0 expected here.
    EXPECT_EQ(one->value().toMap().value(u"code"_s), 0)
        << one->value().toMap().value(u"message"_s).toString().toStdString();
    EXPECT_EQ(startsOf(read(2028)),
              (QStringList {u"2028-03-20T10:00:00.000"_s, u"2028-03-27T10:00:00.000"_s, u"2028-04-03T10:00:00.000"_s}));

    // ...and, as the app deletes, this and every following one.
    EXPECT_EQ(test::waitFor(m_bridge.deleteEvent(m_calendarId, id), 30s), true);
    // The three occurrences left by the single deletion go together.
    EXPECT_TRUE(read(2028).isEmpty());
    EXPECT_EQ(test::waitFor(m_bridge.deleteEvent(m_calendarId, id), 30s), false) << "gone";
}

// The local demo's calendars, as its start writes them, in the folder its
// deployment names: used instead of the calendar service, which is never written.
TEST_P(SystemCalendarStoreTest, TheDemoDeploymentsCalendarsAreUsedEvenWhereTheServiceAnswers)
{
    const QString folder = StandardPaths::applicationSupport() + u"/demo-calendars"_s;
    // The script runs as a process of its own and gets the target folder as its argument; its path
    // is compiled in through the macro.
    QProcess seeding;
    seeding.start(QStringLiteral(NOLK_DEMO_CALENDARS_SCRIPT), {folder});
    ASSERT_TRUE(seeding.waitForFinished(30000));
    ASSERT_EQ(seeding.exitCode(), 0) << seeding.readAllStandardError().toStdString();
    const QString deployment = StandardPaths::applicationSupport() + u"/deployment.json"_s;
    QFile file(deployment);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"systemCalendar": {"folder": ")" + QFile::encodeName(folder) + R"("}})");
    // The settings file has to be complete on disk, and the variable has to name it, before
    // reload() is called.
    file.close();
    qputenv("NOLK_DEPLOYMENT_FILE", QFile::encodeName(deployment));
    DeploymentSettings::reload();

    const std::optional<std::optional<SystemCalendarListing>> listing = test::waitFor(m_bridge.listCalendars(), 30s);
    ASSERT_TRUE(listing && *listing);
    // Expected for both parameters. In the service run SetUp has just seen "calendarService" from
    // the same bridge and channel, so the reload takes effect without a new registration.
    EXPECT_EQ((*listing)->store, u"icsFolder"_s);
    QStringList names;
    for (const SystemCalendarListItem &calendar : (*listing)->calendars) {
        names.append(calendar.name);
        EXPECT_NE(calendar.color, 0);
        // The owner of a file may always write it when it is the superuser.
        if (calendar.id == u"holidays"_s && ::geteuid() != 0) {
            EXPECT_TRUE(calendar.isReadOnly);
        }
    }
    // Compared as a list, so the order of the calendars counts as well.
    EXPECT_EQ(names, (QStringList {u"Holidays (subscribed)"_s, u"Personal"_s, u"Work"_s}));

    // The weekly meeting keeps 10:00 in Berlin on both sides of the next change.
    const QDateTime now = QDateTime::currentDateTime();
    // A span of a year and a week contains both winter and summer time, whatever the day of the
    // run.
    const QVariantList events
        = *test::waitFor(m_bridge.retrieveEvents(u"work"_s, now.addDays(-7), now.addYears(1)), 30s);
    QSet<QString> times;
    QSet<qint64> offsets;
    for (const QVariant &event : events) {
        const QVariantMap map = event.toMap();
        if (map.value(u"eventId"_s) != u"demo-weekly-sync@nolk"_s)
            continue;
        // The conversion gives local time, which is Berlin because SetUp set the process's zone.
        const QDateTime start = QDateTime::fromMSecsSinceEpoch(map.value(u"eventStartDate"_s).toLongLong());
        times.insert(start.time().toString(u"HH:mm"_s));
        offsets.insert(start.offsetFromUtc());
    }
    EXPECT_EQ(times, QSet<QString> {u"10:00"_s});
    // Both offsets must occur, one hour in winter and two in summer. That proves the window
    // crossed a change, without which the single 10:00 above would show nothing.
    EXPECT_EQ(offsets, (QSet<qint64> {3600, 7200}));
}

// Every case runs once per store. The function names the runs, so a failure reads as
// ".../IcsFolder" instead of an index; GoogleTest accepts only letters, digits and underscores
// there.
INSTANTIATE_TEST_SUITE_P(Stores, SystemCalendarStoreTest, ::testing::Values(Store::service, Store::folder),
                         [](const ::testing::TestParamInfo<Store> &param) {
                             return param.param == Store::service ? "CalendarService" : "IcsFolder";
                         });

} // namespace
} // namespace nolk
