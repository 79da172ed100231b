/*
 * Checks the calendar snapshot's JSON text writer and reader against two slower references kept
 * beside them. An object-built writer gives the bytes that toJsonText must match, and
 * QJsonDocument followed by fromJson gives the result that fromJsonText must match. A seeded
 * generator feeds both comparisons, while the hand-written cases pin the layout, the defaults, the
 * query keys and the removal helpers. Times are local and run in Berlin's zone, so the zone must
 * be set before a snapshot is built.
 */
#include "app/common/text/ordered_json.h"
#include "app/services/calendar/calendar_agenda_snapshot.h"
#include "tests/unit/calendar/calendar_test_support.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The writer before the text one, built on JSON objects: files it wrote must
// still read, and the text writer must write what it wrote.
OrderedJsonObject objectWriterSchedule(const CalendarSchedule &s)
{
    // The insertion order below is the byte layout that the text writer is compared with, so
    // moving a line changes the expected file. Attachments and the meeting URL have no key here.
    // Times go out as epoch milliseconds, which read back the same in another zone.
    OrderedJsonObject json;
    json.insert(u"scheduleId"_s, s.scheduleId)
        .insert(u"scheduleRuleId"_s, s.scheduleRuleId)
        .insert(u"title"_s, s.title)
        .insert(u"type"_s, s.type)
        .insert(u"startTime"_s, s.startTime.toMSecsSinceEpoch())
        .insert(u"endTime"_s, s.endTime.toMSecsSinceEpoch())
        .insert(u"status"_s, s.status)
        .insert(u"tag"_s, s.tag)
        .insert(u"icon"_s, s.icon)
        .insert(u"isDaily"_s, s.isDaily)
        .insert(u"isRemind"_s, s.isRemind)
        .insert(u"isRepeat"_s, s.isRepeat)
        .insert(u"repeatTime"_s, QJsonArray::fromStringList(s.repeatTime))
        .insert(u"repeatUnit"_s, s.repeatUnit)
        .insert(u"remindTime"_s, s.remindTime)
        .insert(u"remindUnit"_s, s.remindUnit)
        .insert(u"isCreateAiSuggestion"_s, s.isCreateAiSuggestion)
        .insert(u"participant"_s, s.participant)
        .insert(u"remark"_s, s.remark)
        .insert(u"isSysSync"_s, s.isSysSync)
        .insert(u"isReadOnly"_s, s.isReadOnly)
        .insert(u"hasConflict"_s, s.hasConflict)
        .insert(u"conflictSuggestion"_s, s.conflictSuggestion)
        .insert(u"auxiliaryInfo"_s, s.auxiliaryInfo)
        .insert(u"aiSuggestion"_s, s.aiSuggestion)
        .insert(u"locationInfo"_s, s.locationInfo.toJson());
    return json;
}

// The order differs from a schedule's: endTime comes before status, and aiSuggestion before
// participant and remark. Lining the two up would break the byte comparison.
OrderedJsonObject objectWriterTask(const CalendarTask &t)
{
    OrderedJsonObject json;
    json.insert(u"taskId"_s, t.taskId)
        .insert(u"title"_s, t.title)
        .insert(u"endTime"_s, t.endTime.toMSecsSinceEpoch())
        .insert(u"status"_s, t.status)
        .insert(u"isRemind"_s, t.isRemind)
        .insert(u"remindTime"_s, t.remindTime)
        .insert(u"remindUnit"_s, t.remindUnit)
        .insert(u"isCreateAiSuggestion"_s, t.isCreateAiSuggestion)
        .insert(u"aiSuggestion"_s, t.aiSuggestion)
        .insert(u"participant"_s, t.participant)
        .insert(u"remark"_s, t.remark);
    return json;
}

// Keeps the list's order and sorts nothing, so entries the generator puts out of order stay so in
// the text. An empty list comes back empty and is still written as an array.
template<typename T, typename Write>
QList<OrderedJsonObject> objectWriterEach(const QList<T> &items, Write write)
{
    QList<OrderedJsonObject> objects;
    for (const T &item : items)
        objects.append(write(item));
    return objects;
}

QByteArray objectWriterText(const CalendarAgendaSnapshot &snapshot)
{
    // A part that is absent gets no key at all, so a snapshot with none of the four parts is
    // written as an empty object.
    OrderedJsonObject json;
    if (const std::optional<CalendarAgenda> &agenda = snapshot.agenda) {
        // An agenda that is present but empty differs from a missing one: it still writes its
        // three lists, as empty arrays.
        OrderedJsonObject written;
        if (agenda->briefing) {
            // Three briefing fields are written; tips and loadValList are left out. The test is
            // whether a briefing exists, not whether it has text, so one with three empty strings
            // still gets its key.
            OrderedJsonObject briefing;
            briefing.insert(u"title"_s, agenda->briefing->title)
                .insert(u"summaryText"_s, agenda->briefing->summaryText)
                .insert(u"description"_s, agenda->briefing->description);
            written.insert(u"dailyBriefing"_s, briefing);
        }
        written.insert(u"scheduleList"_s, objectWriterEach(agenda->scheduleList, objectWriterSchedule))
            .insert(u"dailyScheduleList"_s, objectWriterEach(agenda->dailyScheduleList, objectWriterSchedule))
            .insert(u"taskList"_s, objectWriterEach(agenda->taskList, objectWriterTask));
        json.insert(u"agenda"_s, written);
    }
    if (snapshot.monthDays) {
        QList<OrderedJsonObject> days;
        for (const CalendarMonthDaySummary &day : *snapshot.monthDays) {
            // QJsonObject sorts its keys, and scheduleId sorts before title, so the plain Qt
            // object gives the same order here as an ordered one would.
            QJsonArray items;
            for (const CalendarMonthDayItem &item : day.items)
                items.append(QJsonObject {{u"scheduleId"_s, item.scheduleId}, {u"title"_s, item.title}});
            OrderedJsonObject written;
            // Written as local time with milliseconds and no zone suffix, so midnight on 30 March
            // 2025 becomes 2025-03-30T00:00:00.000. Unlike the epoch times of schedules, this text
            // depends on the process's zone.
            written.insert(u"date"_s, day.date.toLocalTime().toString(u"yyyy-MM-dd'T'HH:mm:ss.zzz"_s))
                .insert(u"totalCount"_s, day.totalCount)
                .insert(u"items"_s, items);
            days.append(written);
        }
        json.insert(u"monthDays"_s, days);
    }
    if (snapshot.yearBusy) {
        // Sorting keeps the text independent of the order in which the container hands out its
        // days. As year, month and day are zero-padded, sorting by text also sorts by date.
        QStringList days(snapshot.yearBusy->days.begin(), snapshot.yearBusy->days.end());
        std::sort(days.begin(), days.end());
        OrderedJsonObject busy;
        for (const QString &day : std::as_const(days))
            busy.insert(day, true);
        json.insert(u"yearBusy"_s, busy);
    }
    if (snapshot.errorMessage)
        json.insert(u"errorMessage"_s, *snapshot.errorMessage);
    return json.toJson();
}

// Snapshots of every shape the writer meets: texts that need escaping, in
// other scripts, padded or reading "null"; entries out of order, equal
// starts, all-day entries among the timed ones, times around the summer-time
// changes, coordinates of every kind.
class SnapshotGenerator {
public:
    // The seed fixes the sequence of draws, so a failing round comes up again on the next run of
    // the same build.
    explicit SnapshotGenerator(quint32 seed)
        : m_random(seed)
    {
    }

    CalendarAgendaSnapshot next()
    {
        // The four parts are drawn independently, so any mix of them can occur, including none.
        // They share one random stream: an added or removed draw shifts every value after it.
        CalendarAgendaSnapshot snapshot;
        if (chance(4)) {
            CalendarAgenda agenda;
            if (chance(2))
                agenda.briefing = CalendarBriefing {text(), text(), text(), text(), {}};
            // The count is drawn once, in the loop's initialiser, and gives 0 to 29 entries. The
            // two lists below get 0 to 5.
            for (int i = pick(30); i > 0; --i)
                agenda.scheduleList.append(schedule());
            for (int i = pick(6); i > 0; --i)
                agenda.dailyScheduleList.append(schedule());
            for (int i = pick(6); i > 0; --i)
                agenda.taskList.append(task());
            snapshot.agenda = std::move(agenda);
        }
        if (chance(3)) {
            // The total of 0 to 8 is drawn apart from the two items, so it may be smaller than the
            // number of items listed. The same date may also come up twice.
            QList<CalendarMonthDaySummary> days;
            for (int i = pick(5); i > 0; --i)
                days.append({QDateTime(day(), QTime(0, 0)), pick(9), {{text(), text()}, {text(), text()}}});
            snapshot.monthDays = std::move(days);
        }
        if (chance(3)) {
            // Up to four draws from nine possible dates; a date drawn twice leaves a single entry.
            CalendarYearBusyMap busy;
            for (int i = pick(5); i > 0; --i)
                busy.days.insert(day().toString(Qt::ISODate));
            snapshot.yearBusy = std::move(busy);
        }
        // The message can be empty or blank, which may read back as no message. That is one reason
        // why a generated snapshot cannot simply be compared with its own read copy.
        if (chance(4))
            snapshot.errorMessage = text();
        return snapshot;
    }

private:
    // Gives 0 to bound - 1, so pick(3) is 0, 1 or 2. The bound itself is never returned, which
    // makes a list's size a valid argument.
    int pick(int bound) { return int(m_random.bounded(bound)); }
    // True unless the draw is zero, so a larger number makes it likelier: chance(4) holds three
    // times in four, chance(20) nineteen times in twenty. The rare case is written as !chance(n).
    bool chance(int outOf) { return pick(outOf) != 0; }

    QString text()
    {
        // Inside a single literal, \x01 would take the c of "ctl" as a further hex digit, hence
        // the control character is joined on separately.
        static const QStringList pieces {
            u""_s,        u"Design sync"_s, u"产品评审会"_s, u"  padded  "_s,  u"null"_s,
            u"a\"b"_s,    u"back\\slash"_s, u"tab\there"_s,  u"line\nbreak"_s, QString(QChar(0x01)) + u"ctl"_s,
            u"emoji 😀"_s, u"é/ü"_s,         u"\u007f"_s};
        QString out;
        // Counts down to zero inclusive, so one to three pieces are joined. As one piece is empty,
        // the whole text can still be empty, or read exactly "null".
        for (int i = pick(3); i >= 0; --i)
            out += pieces[pick(int(pieces.size()))];
        return out;
    }

    QDate day()
    {
        // Around the spring and autumn changes and an ordinary June.
        static const QDate starts[] {QDate(2025, 3, 29), QDate(2025, 10, 25), QDate(2025, 6, 1)};
        // Adds 0 to 2 days, so the first two starts reach 30 March, which has 23 hours, and 26
        // October, which has 25.
        return starts[pick(3)].addDays(pick(3));
    }

    QDateTime time()
    {
        // One time in twenty is the epoch itself, the value whose milliseconds are 0.
        if (!chance(20))
            return QDateTime::fromMSecsSinceEpoch(0);
        // Four in five times have no milliseconds; the rest get 0 to 999. An hour of 2 on 30 March
        // falls in the hour the clocks skip, and on 26 October in the one they repeat.
        return QDateTime(day(), QTime(pick(24), pick(4) * 15, 0, chance(5) ? 0 : pick(1000)));
    }

    CalendarSchedule schedule()
    {
        CalendarSchedule s;
        // One id in ten is empty. The others carry a random text as well, so ids too need escaping
        // and may end in spaces.
        s.scheduleId = chance(10) ? u"s-"_s + QString::number(pick(1000)) + text() : QString();
        s.scheduleRuleId = text();
        s.title = text();
        // Ranges from -1 to 3, where -1 is the value a schedule has when its type is not set.
        s.type = pick(5) - 1;
        s.startTime = time();
        // Mostly 0, 15, 30 or 45 minutes after the start, so zero length occurs. One in five ends
        // is drawn on its own and may lie before the start.
        s.endTime = chance(5) ? s.startTime.addSecs(pick(4) * 900) : time();
        s.status = pick(3);
        s.tag = pick(3);
        s.icon = text();
        // A quarter are all-day. The flag ignores which list the entry is going into, so all-day
        // entries turn up in the timed list and timed ones in the all-day list.
        s.isDaily = !chance(4);
        s.isRemind = chance(2);
        s.isRepeat = chance(2);
        for (int i = pick(3); i > 0; --i)
            s.repeatTime.append(text());
        s.repeatUnit = text();
        // Ranges from -5 to 94, so negative numbers are written too.
        s.remindTime = pick(100) - 5;
        s.remindUnit = chance(3) ? text() : QString();
        s.isCreateAiSuggestion = chance(2);
        s.participant = text();
        s.remark = text();
        s.isSysSync = chance(2);
        s.isReadOnly = chance(2);
        s.hasConflict = chance(2);
        s.conflictSuggestion = text();
        s.auxiliaryInfo = text();
        s.aiSuggestion = text();
        // Covers number formatting: zero with either sign, a value large enough for an exponent, a
        // whole number and a third, which has no exact binary form.
        static const double coordinates[] {0.0, -0.0, 116.48, -73.985656, 39.99, 1e21, 3.0, 1.0 / 3.0};
        // Both bounds are the length of the array above and must grow with it, or a new value is
        // never drawn.
        s.locationInfo = {text(), text(), coordinates[pick(8)], coordinates[pick(8)]};
        return s;
    }

    CalendarTask task()
    {
        CalendarTask t;
        // One id in eight is a single space, which is not empty until it is trimmed. Schedules get
        // a truly empty id instead.
        t.taskId = chance(8) ? u"t-"_s + QString::number(pick(100)) : u" "_s;
        t.title = text();
        t.endTime = time();
        t.status = pick(3);
        t.isRemind = chance(2);
        t.remindTime = pick(60);
        t.remindUnit = text();
        t.isCreateAiSuggestion = chance(2);
        t.aiSuggestion = text();
        t.participant = text();
        t.remark = text();
        return t;
    }

    QRandomGenerator m_random;
};

// What the general reader makes of a text, field by field comparable.
std::optional<CalendarAgendaSnapshot> generalRead(const QByteArray &text)
{
    // Text that does not parse gives a null document, which is not an object either. Broken text
    // and a top-level array therefore both end as nullopt.
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (!document.isObject())
        return std::nullopt;
    return CalendarAgendaSnapshot::fromJson(document.object());
}

void expectSameSnapshot(const std::optional<CalendarAgendaSnapshot> &read,
                        const std::optional<CalendarAgendaSnapshot> &expected, const QByteArray &text)
{
    // Two missing results count as agreement. A failed ASSERT leaves this helper but not the test
    // that called it, so callers that go on to use the value must check it themselves.
    ASSERT_EQ(read.has_value(), expected.has_value()) << text.toStdString();
    if (!read)
        return;
    // Compared part by part, so a failure shows which part differs, and with the parts' own
    // equality rather than the snapshot comparison that other tests examine.
    EXPECT_EQ(read->agenda, expected->agenda) << text.toStdString();
    EXPECT_EQ(read->monthDays, expected->monthDays) << text.toStdString();
    EXPECT_EQ(read->yearBusy, expected->yearBusy) << text.toStdString();
    EXPECT_EQ(read->errorMessage, expected->errorMessage) << text.toStdString();
}

class CalendarSnapshotTest : public ::testing::Test {
protected:
    static CalendarSchedule schedule(const QString &id, int day, int hour)
    {
        CalendarSchedule s;
        s.scheduleId = id;
        s.title = u"会议 "_s + id;
        s.startTime = calendarLocal(2025, 6, day, hour);
        s.endTime = s.startTime.addSecs(3600);
        s.remindUnit = u"MM"_s;
        return s;
    }
    // Goes through Qt's parser and not through fromJsonText, so a test using it exercises the text
    // writer without depending on the text reader.
    static QJsonObject decoded(const CalendarAgendaSnapshot &snapshot)
    {
        return QJsonDocument::fromJson(snapshot.toJsonText()).object();
    }

    // A member, so the zone is in place before a test body builds its first local time.
    ScopedCalendarZone zone;
};

TEST_F(CalendarSnapshotTest, QueriesAreKeyedByTheAnchorsDateAlone)
{
    const CalendarAgendaQuery morning {CalendarRangeView::week, calendarLocal(2025, 6, 2, 8), 7};
    const CalendarAgendaQuery evening {CalendarRangeView::week, calendarLocal(2025, 6, 2, 23, 59), 7};
    EXPECT_EQ(morning, evening);
    // Equal queries must hash alike, or a hash table would keep two entries for the same day.
    EXPECT_EQ(qHash(morning), qHash(evening));
    EXPECT_EQ(morning.diskKey(), u"calendar/agenda/week_2025-06-02_7");
    EXPECT_EQ(evening.diskKey(), morning.diskKey());
    // The next three queries change one thing at a time: the date, the view, then the number at
    // the end.
    EXPECT_FALSE(morning == (CalendarAgendaQuery {CalendarRangeView::week, calendarLocal(2025, 6, 3), 7}));
    EXPECT_FALSE(morning == (CalendarAgendaQuery {CalendarRangeView::day, calendarLocal(2025, 6, 2), 7}));
    EXPECT_FALSE(morning == (CalendarAgendaQuery {CalendarRangeView::week, calendarLocal(2025, 6, 2), 1}));
    // The year is padded to four digits, so 987 becomes 0987.
    EXPECT_EQ((CalendarAgendaQuery {CalendarRangeView::year, QDateTime(QDate(987, 3, 5), QTime(12, 0)), 1}).diskKey(),
              u"calendar/agenda/year_0987-03-05_1");
}

TEST_F(CalendarSnapshotTest, TheDiskLayoutKeepsItsKeyOrderAndOnlyWhatTheViewsDraw)
{
    CalendarSchedule full = schedule(u"s1"_s, 2, 9);
    full.scheduleRuleId = u"r1"_s;
    full.repeatTime = {u"1"_s};
    full.locationInfo = {u"Room"_s, u"1 Main St"_s, 1.5, 2.5};
    // These two and the briefing's tips are filled in although the expected text lacks them, which
    // shows that they are dropped and not merely empty.
    full.attachments = {{u"u"_s, u"a.pdf"_s}};
    full.meetingUrl = u"https://meet"_s;
    CalendarTask task;
    task.taskId = u"t1"_s;
    task.endTime = calendarLocal(2025, 6, 2, 18);
    task.remindUnit = u"MM"_s;
    CalendarAgendaSnapshot snapshot;
    snapshot.agenda = CalendarAgenda {CalendarBriefing {.tips = u"tip"_s, .title = u"Busy"_s}, {full}, {}, {task}};
    const QString text = QString::fromUtf8(snapshot.toJsonText());
    // The end is derived from this: schedule() makes one-hour entries, so it lies 3600000 ms
    // later.
    const qint64 start = full.startTime.toMSecsSinceEpoch();
    EXPECT_EQ(text,
              uR"j({"agenda":{"dailyBriefing":{"title":"Busy","summaryText":"","description":""},"scheduleList":[)j"
              uR"j({"scheduleId":"s1","scheduleRuleId":"r1","title":"会议 s1","type":-1,"startTime":%1,"endTime":%2,)j"
              uR"j("status":0,"tag":0,"icon":"","isDaily":false,"isRemind":false,"isRepeat":false,"repeatTime":["1"],)j"
              uR"j("repeatUnit":"","remindTime":10,"remindUnit":"MM","isCreateAiSuggestion":false,"participant":"",)j"
              uR"j("remark":"","isSysSync":false,"isReadOnly":false,"hasConflict":false,"conflictSuggestion":"",)j"
              uR"j("auxiliaryInfo":"","aiSuggestion":"","locationInfo":{"name":"Room","location":"1 Main St",)j"
              uR"j("longitude":1.5,"latitude":2.5}}],"dailyScheduleList":[],"taskList":[{"taskId":"t1","title":"",)j"
              uR"j("endTime":%3,"status":0,"isRemind":false,"remindTime":10,"remindUnit":"MM",)j"
              uR"j("isCreateAiSuggestion":false,"aiSuggestion":"","participant":"","remark":""}]}})j"_s.arg(start)
                  .arg(start + 3600000)
                  .arg(task.endTime.toMSecsSinceEpoch()));

    // Read back, what is left out reads at its default and does not make the copies differ.
    const CalendarAgendaSnapshot read = CalendarAgendaSnapshot::fromJson(decoded(snapshot));
    ASSERT_TRUE(read.agenda);
    EXPECT_TRUE(read.agenda->scheduleList.first().attachments.isEmpty());
    EXPECT_EQ(read.agenda->scheduleList.first().locationInfo, full.locationInfo);
    EXPECT_EQ(read.agenda->taskList, snapshot.agenda->taskList);
    // Holds although the attachments are gone from the copy, so this comparison passes over what
    // the file does not store.
    EXPECT_TRUE(calendarAgendaSnapshotEquals(read, snapshot));
    EXPECT_FALSE(calendarAgendaSnapshotEquals(std::nullopt, snapshot));

    // A briefing of tips alone is written empty and reads back as none.
    CalendarAgendaSnapshot tipsOnly;
    tipsOnly.agenda = CalendarAgenda {CalendarBriefing {.tips = u"tip"_s, .loadValList = {0.5}}, {}, {}, {}};
    // The agenda itself survives with its three empty lists; the briefing alone is lost, because
    // its stored fields are all empty.
    EXPECT_FALSE(CalendarAgendaSnapshot::fromJson(decoded(tipsOnly)).agenda->briefing);
}

TEST_F(CalendarSnapshotTest, MonthYearAndErrorPartsReadBackAsWritten)
{
    CalendarAgendaSnapshot snapshot;
    snapshot.monthDays = QList<CalendarMonthDaySummary> {{calendarLocal(2025, 3, 30), 2, {{u"a"_s, u"A"_s}}}};
    // Given with the later day first, so the sorted text checked below cannot come from the order
    // of entry.
    snapshot.yearBusy = CalendarYearBusyMap {{u"2025-06-03"_s, u"2025-06-01"_s}};
    snapshot.errorMessage = u"本周日程加载失败"_s;
    const QJsonObject json = decoded(snapshot);
    EXPECT_EQ(json.value(u"monthDays"_s).toArray().first().toObject().value(u"date"_s), u"2025-03-30T00:00:00.000"_s);
    EXPECT_TRUE(
        QString::fromUtf8(snapshot.toJsonText()).contains(uR"("yearBusy":{"2025-06-01":true,"2025-06-03":true})"_s));
    const CalendarAgendaSnapshot read = CalendarAgendaSnapshot::fromJson(json);
    EXPECT_EQ(read.monthDays, snapshot.monthDays);
    EXPECT_EQ(read.yearBusy, snapshot.yearBusy);
    EXPECT_EQ(read.errorMessage, snapshot.errorMessage);
    EXPECT_FALSE(read.agenda);
    EXPECT_TRUE(calendarAgendaSnapshotEquals(read, snapshot));

    const CalendarAgendaSnapshot odd = CalendarAgendaSnapshot::fromJson(
        QJsonDocument::fromJson(R"({"agenda": [1], "monthDays": {"a": 1}, "yearBusy": [1], "errorMessage": "  "})")
            .object());
    // Wrong types are not handled alike: an array for the agenda or an object for the month drops
    // that part, while an array for the year leaves it present with no days.
    EXPECT_FALSE(odd.agenda || odd.monthDays || odd.errorMessage);
    ASSERT_TRUE(odd.yearBusy);
    EXPECT_TRUE(odd.yearBusy->days.isEmpty());

    CalendarAgendaSnapshot other = snapshot;
    other.errorMessage = u"else"_s;
    EXPECT_FALSE(calendarAgendaSnapshotEquals(snapshot, other));
}

TEST_F(CalendarSnapshotTest, RemovingAScheduleChangesOnlyWhatHeldIt)
{
    // Entry b is in both the timed and the all-day list, so one removal has to reach both.
    CalendarAgenda agenda {
        std::nullopt, {schedule(u"a"_s, 2, 9), schedule(u"b"_s, 2, 10)}, {schedule(u"b"_s, 3, 0)}, {}};
    const std::optional<CalendarAgenda> removed = calendarAgendaRemovingSchedule(agenda, u"b"_s);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->scheduleList.size(), 1);
    EXPECT_TRUE(removed->dailyScheduleList.isEmpty());
    // Ids match by case. When nothing matches, the result is nullopt rather than an unchanged
    // copy, which lets a caller tell that there is nothing to store.
    EXPECT_FALSE(calendarAgendaRemovingSchedule(agenda, u"B"_s));

    // The first day's total goes from 1 to 0, the second is already 0 and must not become -1, and
    // the third does not hold b and stays as it was.
    const QList<CalendarMonthDaySummary> days {{calendarLocal(2025, 6, 2), 1, {{u"b"_s, u"B"_s}}},
                                               {calendarLocal(2025, 6, 3), 0, {{u"b"_s, u"B"_s}}},
                                               {calendarLocal(2025, 6, 4), 5, {{u"c"_s, u"C"_s}}}};
    const std::optional<QList<CalendarMonthDaySummary>> month = calendarMonthDaysRemovingSchedule(days, u"b"_s);
    ASSERT_TRUE(month);
    EXPECT_EQ((*month)[0], (CalendarMonthDaySummary {calendarLocal(2025, 6, 2), 0, {}}));
    EXPECT_EQ((*month)[1].totalCount, 0);
    EXPECT_EQ((*month)[2], days[2]);

    CalendarAgendaSnapshot yearOnly;
    yearOnly.yearBusy = CalendarYearBusyMap {{u"2025-06-02"_s}};
    // Busy days carry no schedule ids, so a snapshot with nothing else has nothing to remove.
    EXPECT_FALSE(calendarAgendaSnapshotRemovingSchedule(yearOnly, u"b"_s));
    CalendarAgendaSnapshot both;
    both.agenda = agenda;
    both.yearBusy = yearOnly.yearBusy;
    both.errorMessage = u"kept"_s;
    const std::optional<CalendarAgendaSnapshot> after = calendarAgendaSnapshotRemovingSchedule(both, u"a"_s);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->agenda->scheduleList.size(), 1);
    // The busy days stay as they were even though the agenda lost an entry.
    EXPECT_EQ(after->yearBusy, both.yearBusy);
    EXPECT_EQ(after->errorMessage, u"kept"_s);
}

TEST_F(CalendarSnapshotTest, GeneratedSnapshotsWriteAsTheObjectWriterDidAndReadBackAsTheGeneralReaderReads)
{
    SnapshotGenerator generator(124);
    for (int round = 0; round < 300; ++round) {
        const CalendarAgendaSnapshot snapshot = generator.next();
        const QByteArray text = snapshot.toJsonText();
        // The old writer's files are the new writer's: same keys, order, escapes and numbers.
        ASSERT_EQ(text, objectWriterText(snapshot)) << "round " << round;
        const std::optional<CalendarAgendaSnapshot> read = CalendarAgendaSnapshot::fromJsonText(text);
        // The yardstick is the general reader, not the generated snapshot, because reading tidies
        // up what was written.
        expectSameSnapshot(read, generalRead(text), text);
        // Needed before the dereference below, since a failure inside the helper does not end this
        // test.
        ASSERT_TRUE(read);
        // Reading trims, sorts and moves all-day entries; what was read then
        // reads back as itself.
        const QByteArray again = read->toJsonText();
        const std::optional<CalendarAgendaSnapshot> readAgain = CalendarAgendaSnapshot::fromJsonText(again);
        expectSameSnapshot(readAgain, read, again);
        EXPECT_TRUE(calendarAgendaSnapshotEquals(readAgain, *read));
    }
}

TEST_F(CalendarSnapshotTest, TextInAnyOtherLayoutIsReadAsTheGeneralReaderReadsIt)
{
    SnapshotGenerator generator(7);
    CalendarAgendaSnapshot snapshot = generator.next();
    // Draws on until there is a schedule to alter, since first() below needs a non-empty array,
    // and a month part as well.
    while (!snapshot.agenda || snapshot.agenda->scheduleList.isEmpty() || !snapshot.monthDays)
        snapshot = generator.next();
    const QByteArray written = snapshot.toJsonText();
    const QJsonObject object = QJsonDocument::fromJson(written).object();
    // Qt's JSON values are copies, so each change is made on an extracted part and then put back
    // from the inside out: entry, list, agenda, whole. Leaving out one insert would lose the edits
    // beneath it.
    QJsonObject lenient = object;
    QJsonObject agenda = lenient.value(u"agenda"_s).toObject();
    QJsonArray schedules = agenda.value(u"scheduleList"_s).toArray();
    QJsonObject first = schedules.first().toObject();
    // The same instant as digits in a string, followed by a flag given as "1": values of another
    // type than the writer uses.
    first.insert(u"startTime"_s, QString::number(first.value(u"startTime"_s).toInteger()));
    first.insert(u"isRemind"_s, u"1"_s);
    first.insert(u"aiDetail"_s, QJsonObject {{u"title"_s, u"Bring the numbers"_s}});
    schedules.replace(0, first);
    agenda.insert(u"scheduleList"_s, schedules);
    agenda.insert(u"weeklyBriefing"_s, QJsonObject {{u"title"_s, u"Weekly"_s}});
    lenient.insert(u"agenda"_s, agenda);
    lenient.insert(u"errorMessage"_s, 42);

    const QList<QByteArray> texts {
        QJsonDocument(object).toJson(QJsonDocument::Indented), // sorted keys, spaced
        " \n" + written + "\n ",
        QByteArray(written).replace("\"tag\":", "\"tag\":0"), // leading zeros
        QJsonDocument(lenient).toJson(QJsonDocument::Compact),
        R"({"agenda":{"scheduleList":[],"dailyScheduleList":[],"taskList":[]},"agenda":null})",
        R"({"yearBusy":{"2025-06-02":"TRUE","2025-06-01":0,"2025-06-03":1}})",
        R"({"monthDays":[1,{"date":"2025-06-02","items":[{"title":"A"}]}],"errorMessage":" x "})",
        R"({"agenda":{"scheduleList":[{"scheduleId":"a\u00e9\ud83d\ude00\/"}],"dailyScheduleList":[],"taskList":[]}})",
        "{}",
    };
    // Agreement is what counts, even where both readers refuse a text. The duplicate agenda key,
    // for instance, must be settled the same way by both.
    for (const QByteArray &text : texts)
        expectSameSnapshot(CalendarAgendaSnapshot::fromJsonText(text), generalRead(text), text);

    // What is not a JSON object is no copy.
    for (const QByteArray &bad : {QByteArray(), QByteArray("[]"), written.left(written.size() / 2),
                                  QByteArray(written + "x"), QByteArray("{\"errorMessage\":\"a\xff\"}")})
        EXPECT_FALSE(CalendarAgendaSnapshot::fromJsonText(bad)) << bad.left(80).toStdString();
}

} // namespace
} // namespace nolk::test
