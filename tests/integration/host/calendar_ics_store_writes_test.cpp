// Writes of the iCalendar store on real files: a series' moved occurrences
// through its updates, temporaries of killed writers, parsed files kept while
// the disk does not change them, and a window read too large for one reply.
#include "host/calendar/calendar_ics_store.h"
#include "tests/integration/host/calendar_test_support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

using test::calendarMillis;
using test::draftOf;
using test::secondsOf;
using test::startsOf;

const QString kDailySync = u"daily-sync@google.com"_s;

// June lies wholly in summer time, two hours ahead of UTC, so berlin(1, 9) is 07:00 UTC on 1 June
// 2026.
qint64 berlin(int day, int hour)
{
    return calendarMillis("Europe/Berlin", 2026, 6, day, hour);
}

// The window ends as 30 June begins in Berlin, which leaves that day out. The daily series under
// test needs only the first five days.
QList<CalendarStoreEvent> juneOf(const CalendarIcsStore &store, const QString &calendarId)
{
    return store.events(calendarId, secondsOf(berlin(1, 0)), secondsOf(berlin(30, 0)));
}

// An event without a title gives an empty string instead of being skipped, so index n here belongs
// to the same event as index n of startsOf.
QStringList titlesOf(const QList<CalendarStoreEvent> &events)
{
    QStringList titles;
    for (const CalendarStoreEvent &event : events)
        titles.append(event.title.value_or(QString()));
    return titles;
}

class CalendarStoreWritesTest : public ::testing::Test {
protected:
    // The expected times are built with Berlin's offset. Fixing the system zone keeps the zone of
    // the machine that runs the test out of the results.
    void SetUp() override { CalendarIcsStore::setSystemTimeZoneForTesting("Europe/Berlin"); }

    test::CalendarStoreFolder folder;
};

// One update of the fixture's series and what a new store must then read. The starts and titles
// run in parallel, in the order in which the store returns the events.
struct CalendarSeriesUpdateCase {
    const char *name;
    QString calendarId; // where the update puts the series
    // A plain function pointer takes only lambdas without captures, which is why the cases spell
    // out the new title instead of using renamed.
    void (*change)(CalendarEventDraft &draft);
    QList<qint64> starts;
    QStringList titles;
    // Counted as RECURRENCE-ID in the raw file, one for each moved occurrence that is still
    // stored.
    int overridesLeft;
};

TEST_F(CalendarStoreWritesTest, AnUpdateKeepsTheMovedOccurrencesItsSeriesStillHas)
{
    const QString renamed = u"Daily sync (renamed)"_s;
    // Before an update the series has five days at 09:00, except 2 June, moved to 14:00, and 5
    // June, moved to 10:00, each with its own title. A count of 4 ends the rule on 4 June, so the
    // override of 5 June has nothing left to replace and must go, while that of 2 June stays.
    const QList<CalendarSeriesUpdateCase> cases {
        {"title only",
         u"google_moved_occurrences"_s,
         [](CalendarEventDraft &draft) { draft.title = u"Daily sync (renamed)"_s; },
         {berlin(1, 9), berlin(2, 14), berlin(3, 9), berlin(4, 9), berlin(5, 10)},
         {renamed, u"Daily sync (afternoon)"_s, renamed, renamed, u"Daily sync (late)"_s},
         2},
        {"a rule that ends before the last moved one",
         u"google_moved_occurrences"_s,
         [](CalendarEventDraft &draft) { draft.recurrence->occurrenceCount = 4; },
         {berlin(1, 9), berlin(2, 14), berlin(3, 9), berlin(4, 9)},
         {u"Daily sync"_s, u"Daily sync (afternoon)"_s, u"Daily sync"_s, u"Daily sync"_s},
         1},
        {"a start an hour later",
         u"google_moved_occurrences"_s,
         [](CalendarEventDraft &draft) {
             // Both ends move, so the length stays the same. With the start at 10:00 neither
             // override matches an occurrence of the rule any more. 5 June begins at 10:00 either
             // way, so there only the plain title shows that the override is gone.
             draft.startSeconds += 3600;
             draft.endSeconds += 3600;
         },
         {berlin(1, 10), berlin(2, 10), berlin(3, 10), berlin(4, 10), berlin(5, 10)},
         QStringList(5, u"Daily sync"_s),
         0},
        {"no rule any more",
         u"google_moved_occurrences"_s,
         [](CalendarEventDraft &draft) { draft.recurrence.reset(); },
         {berlin(1, 9)},
         {u"Daily sync"_s},
         0},
        {"into another calendar",
         u"other"_s,
         [](CalendarEventDraft &draft) { draft.title = u"Daily sync (renamed)"_s; },
         {berlin(1, 9), berlin(2, 14), berlin(3, 9), berlin(4, 9), berlin(5, 10)},
         {renamed, u"Daily sync (afternoon)"_s, renamed, renamed, u"Daily sync (late)"_s},
         2},
    };
    for (const CalendarSeriesUpdateCase &c : cases) {
        SCOPED_TRACE(c.name);
        folder.addFixture(u"google_moved_occurrences.ics"_s);
        // The empty file makes "other" a calendar that the last case can move the series into.
        // Both files are rewritten for each case, so no case sees the result of the one before.
        folder.write(u"other.ics"_s, "");
        CalendarIcsStore store(folder.path());
        const std::optional<std::pair<CalendarStoreEvent, QString>> first = store.event(kDailySync);
        ASSERT_TRUE(first.has_value());
        CalendarEventDraft draft = draftOf(first->first);
        c.change(draft);
        // The event id selects the series and the calendar id says where it belongs afterwards; a
        // different calendar makes this a move.
        const CalendarWriteResult saved = store.save(c.calendarId, kDailySync, draft);
        ASSERT_TRUE(saved.ok) << saved.error.toStdString();

        // A new store has to parse what was written, so the checks cannot be met by something the
        // saving store still holds in memory.
        const CalendarIcsStore fresh(folder.path());
        const QList<CalendarStoreEvent> events = juneOf(fresh, c.calendarId);
        EXPECT_EQ(startsOf(events), c.starts);
        EXPECT_EQ(titlesOf(events), c.titles);
        // Reading the raw text also catches an override that stayed in the file without showing up
        // among the events.
        EXPECT_EQ(folder.read(c.calendarId + u".ics"_s).count("RECURRENCE-ID"), c.overridesLeft);
        // After a move the old calendar must be empty, or the series would exist twice.
        if (c.calendarId != u"google_moved_occurrences"_s) {
            EXPECT_TRUE(juneOf(fresh, u"google_moved_occurrences"_s).isEmpty());
        }
    }
}

TEST_F(CalendarStoreWritesTest, TemporariesOfAKilledWriterGoWithTheNextWrite)
{
    folder.addFixture(u"google_work.ics"_s);
    QProcess gone;
    gone.start(QStringLiteral(NOLK_CALENDAR_WRITER), {}); // exits at once without its arguments
    ASSERT_TRUE(gone.waitForStarted(5000));
    // QProcess gives the id only while the process runs, so it is taken before waitForFinished.
    // After that wait the id belongs to a process that has ended.
    const QString dead = QString::number(gone.processId());
    ASSERT_TRUE(gone.waitForFinished(5000));
    // The test's own process stands for a writer that is still at work. Its temporary must
    // survive, because the process id in the name is that of a running process.
    const QString live = QString::number(QCoreApplication::applicationPid());
    const QString killed = u"google_work.ics.tmp-"_s + dead + u"-4f3e2d1c"_s;
    const QString writing = u"google_work.ics.tmp-"_s + live + u"-8a9b0c1d"_s;
    folder.write(killed, "BEGIN:VCALENDAR\r\n");
    folder.write(writing, "BEGIN:VCALENDAR\r\n");

    CalendarIcsStore store(folder.path());
    CalendarEventDraft draft;
    draft.title = u"After the kill"_s;
    draft.startSeconds = 1'780'000'000;
    draft.endSeconds = draft.startSeconds + 60;
    ASSERT_TRUE(store.save(u"google_work"_s, QString(), draft).ok);
    // Hidden files are listed too, so a leftover whose name starts with a dot would also fail the
    // test. The save must leave no temporary of its own either.
    EXPECT_EQ(QDir(folder.path()).entryList({u"*.tmp-*"_s}, QDir::Files | QDir::Hidden), QStringList {writing});
}

TEST_F(CalendarStoreWritesTest, AStoreSeesWhatAnotherWriterChangedAndNothingOfAFailedWrite)
{
    folder.addFixture(u"google_work.ics"_s);
    folder.addFixture(u"apple_home.ics"_s);
    CalendarIcsStore store(folder.path());
    // The window holds both the writer's events, from 1'780'000'000 on, and the start of the draft
    // that fails below, so a trace of that draft would show here.
    const auto titlesNear = [&store] { return titlesOf(store.events(u"google_work"_s, 1'779'000'000, 1'790'000'000)); };
    // These first reads make the store parse the files before the other process writes, so the
    // later read shows whether it notices the change.
    ASSERT_TRUE(titlesNear().isEmpty());
    ASSERT_EQ(store.calendars().size(), 2);

    QProcess writer;
    writer.start(QStringLiteral(NOLK_CALENDAR_WRITER), {folder.path(), u"google_work"_s, u"other"_s, u"2"_s});
    ASSERT_TRUE(writer.waitForFinished(60000));
    ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
    EXPECT_EQ(titlesNear(), (QStringList {u"other 0"_s, u"other 1"_s}));

    // A write that cannot reach the disk leaves no trace in what the store reads.
    CalendarEventDraft draft;
    // The title alone is longer than the 64 bytes that saveWithoutRoom lets a file grow to, so the
    // write must fail.
    draft.title = QString(200, u'x');
    draft.startSeconds = 1'785'000'000;
    draft.endSeconds = draft.startSeconds + 60;
    EXPECT_FALSE(test::saveWithoutRoom(store, u"google_work"_s, draft).ok);
    EXPECT_EQ(titlesNear(), (QStringList {u"other 0"_s, u"other 1"_s}));

    ASSERT_TRUE(QFile::remove(folder.filePath(u"apple_home.ics"_s)));
    ASSERT_EQ(store.calendars().size(), 1);
    EXPECT_EQ(store.calendars()[0].id, u"google_work"_s);
}

TEST_F(CalendarStoreWritesTest, AWindowTooLargeForOneReplyIsRefusedWithItsReason)
{
    // Nine events of a mebibyte of notes each, one a day from 1 June, in lines
    // folded as producers fold them.
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n";
    QByteArray notes;
    // 1024 * 1024 / 64 is 16384 lines of 64 characters. The line break and the space after it are
    // the fold and vanish on reading, which leaves 1048576 characters of notes.
    for (int line = 0; line < 1024 * 1024 / 64; ++line)
        notes += QByteArray(64, 'n') + "\r\n ";
    for (int day = 1; day <= 9; ++day) {
        const QByteArray date = "202606" + QByteArray::number(day).rightJustified(2, '0');
        text += "BEGIN:VEVENT\r\nUID:large-" + QByteArray::number(day) + "\r\nDTSTART:" + date
            + "T080000Z\r\nDTEND:" + date + "T090000Z\r\nSUMMARY:Large\r\nDESCRIPTION:" + notes + "\r\nEND:VEVENT\r\n";
    }
    folder.write(u"large.ics"_s, text + "END:VCALENDAR\r\n");
    // The channel is not handed a folder; it finds this one through the stored preference.
    folder.makeCurrent();
    test::CalendarChannelHarness channel;
    const auto read = [&channel](int fromDay, int toDay) {
        return channel.call(u"retrieveEvents"_s,
                            QVariantMap {{u"calendarId"_s, u"large"_s},
                                         {u"startDate"_s, calendarMillis("UTC", 2026, 6, fromDay, 0)},
                                         {u"endDate"_s, calendarMillis("UTC", 2026, 6, toDay, 0)}});
    };

    // Midnight on 1 June to midnight on 10 June takes in all nine events. The refusal still
    // arrives as a successful reply, with the code, the message and an empty list inside its map.
    const QVariantMap whole = read(1, 10);
    EXPECT_EQ(whole.value(u"code"_s), QVariant(qint64(1)));
    EXPECT_EQ(whole.value(u"message"_s), QVariant(u"too many events for one reply; read a shorter window"_s));
    EXPECT_EQ(whole.value(u"events"_s), QVariant(QVariantList {}));

    // The window ends as 5 June begins, so it holds the events of 1 to 4 June, and four of them
    // fit into one reply.
    const QVariantMap part = read(1, 5);
    EXPECT_EQ(part.value(u"code"_s), QVariant(qint64(0)));
    EXPECT_EQ(part.value(u"events"_s).toList().size(), 4);
}

} // namespace
} // namespace nolk
