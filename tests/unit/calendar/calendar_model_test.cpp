/*
 * Checks how calendar data is read from lenient server JSON, held in model types and written back
 * as request bodies. Inputs are mostly JSON literals, which the object and schedule helpers turn
 * into models so that single fields can be compared; the later tests cover date arithmetic, drafts
 * and preferences. Table-driven loops print the failing input or case name. The expected times are
 * fixed to one zone, two hours ahead of UTC in June with clock changes on 30 March and 26 October
 * 2025, so the tests depend on the fixture's zone member.
 */
#include "app/common/text/ordered_json.h"
#include "app/services/calendar/calendar_agenda.h"
#include "app/services/calendar/calendar_entry_draft.h"
#include "app/services/calendar/calendar_json.h"
#include "app/services/calendar/calendar_schedule.h"
#include "tests/unit/calendar/calendar_test_support.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

namespace cj = calendar_json;

// Malformed text, or text whose root is an array, gives an empty object rather than a failure. A
// typo in a literal therefore shows up as missing fields in the test that uses it.
QJsonObject object(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

// Reads a schedule that is expected to be valid. Tests of rejected input call
// CalendarSchedule::fromJson directly, because this helper records a failure for them.
CalendarSchedule schedule(const QString &json)
{
    Result<CalendarSchedule, CalendarFormatError> read = CalendarSchedule::fromJson(object(json));
    // EXPECT is used because ASSERT returns without a value and so does not compile in a function
    // with a result. The streamed message is evaluated only when the check fails, so error() is
    // not called on a successful read.
    EXPECT_TRUE(read.isSuccess()) << json.toStdString() << ": " << read.error().message.toStdString();
    // A failed read yields a default schedule, so the calling test goes on and may report further
    // mismatches after the first one.
    return read.isSuccess() ? std::move(read).value() : CalendarSchedule {};
}

// Shared by every test here, including those that handle no dates, so that the whole suite runs
// under the same zone.
class CalendarModelTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so this object exists before the test body
    // makes its first local time and is destroyed after the body ends. Constants such as the
    // 23-hour Sunday hold only in the zone it stands for.
    ScopedCalendarZone zone;
};

TEST_F(CalendarModelTest, TextBooleanAndNumberReadersAreLenient)
{
    // An undefined value is what a lookup of an absent key gives. JSON text cannot express it, so
    // it is built by hand and checked outside the tables.
    const QJsonValue undefined(QJsonValue::Undefined);
    // The text is the result expected with "-" as the fallback, so "-" in a row means the reader
    // found no usable text.
    struct TextCase {
        QString json;
        QString text;
    };
    // Null, blank text and the literal word "null" all count as absent. Other text is trimmed at
    // its ends, numbers and booleans become their JSON spelling, and an array becomes compact
    // JSON.
    for (const TextCase &c : std::initializer_list<TextCase> {{u"null"_s, u"-"_s},
                                                              {u"\"  a b \""_s, u"a b"_s},
                                                              {u"\"null\""_s, u"-"_s},
                                                              {u"\"   \""_s, u"-"_s},
                                                              {u"12"_s, u"12"_s},
                                                              {u"1.5"_s, u"1.5"_s},
                                                              {u"true"_s, u"true"_s},
                                                              {u"[1,\"x\"]"_s, u"[1,\"x\"]"_s}}) {
        EXPECT_EQ(cj::asString(calendarJson(c.json), u"-"_s), c.text) << c.json.toStdString();
        // One table serves both readers: a row expecting the fallback must give no value here.
        // This works as long as no input's real text is "-".
        EXPECT_EQ(cj::nullableString(calendarJson(c.json)), c.text == u"-" ? std::nullopt : std::optional(c.text));
    }
    EXPECT_EQ(cj::asString(undefined, u"-"_s), u"-");

    struct BoolCase {
        QString json;
        bool value;
    };
    // Numbers are true when they are not zero, negative ones included. Text is true for "1" or
    // "true" in any letter case, but it is not trimmed: " true" with a leading space is false,
    // whereas the text reader would drop the space.
    for (const BoolCase &c : std::initializer_list<BoolCase> {{u"true"_s, true},
                                                              {u"1"_s, true},
                                                              {u"-2.5"_s, true},
                                                              {u"\"1\""_s, true},
                                                              {u"\"TRUE\""_s, true},
                                                              {u"\"True\""_s, true},
                                                              {u"false"_s, false},
                                                              {u"0"_s, false},
                                                              {u"\"0\""_s, false},
                                                              {u"\" true\""_s, false},
                                                              {u"\"yes\""_s, false},
                                                              {u"null"_s, false},
                                                              {u"{}"_s, false}})
        EXPECT_EQ(cj::asBool(calendarJson(c.json)), c.value) << c.json.toStdString();
    EXPECT_FALSE(cj::asBool(undefined));

    // The two readers may disagree on one input, hence two expectations per row. An integer of 10
    // in a row is the fallback passed below.
    struct NumberCase {
        QString json;
        std::optional<double> real;
        qint64 integer;
    };
    // A JSON number loses its fraction towards zero, so 15.9 gives 15 and -15.9 gives -15. Text
    // must be a whole number for the integer reader: "15.5" is 15.5 as a real but falls back to 10
    // as an integer. The text "nan" is refused although many number parsers accept it. The last
    // row is 2^53 + 1, which a double rounds to 2^53, so the integer reader must not go through a
    // double.
    for (const NumberCase &c :
         std::initializer_list<NumberCase> {{u"15"_s, 15.0, 15},
                                            {u"15.9"_s, 15.9, 15},
                                            {u"-15.9"_s, -15.9, -15},
                                            {u"\"15\""_s, 15.0, 15},
                                            {u"\" 0.5 \""_s, 0.5, 10},
                                            {u"\"15.5\""_s, 15.5, 10},
                                            {u"\"x\""_s, std::nullopt, 10},
                                            {u"\"nan\""_s, std::nullopt, 10},
                                            {u"null"_s, std::nullopt, 10},
                                            {u"true"_s, std::nullopt, 10},
                                            // Beyond a double's exact digits.
                                            {u"9007199254740993"_s, 9007199254740992.0, 9007199254740993}}) {
        EXPECT_EQ(cj::asDouble(calendarJson(c.json)), c.real) << c.json.toStdString();
        EXPECT_EQ(cj::asInteger(calendarJson(c.json), 10), c.integer) << c.json.toStdString();
    }
}

TEST_F(CalendarModelTest, DateTimesReadFromEpochMillisecondsOrIsoTexts)
{
    // The same instant is written below as 07:30Z and as 15:30+08:00, which holds only while the
    // local zone is two hours ahead of UTC in June.
    const QDateTime june = calendarLocal(2025, 6, 2, 9, 30);
    const qint64 ms = june.toMSecsSinceEpoch();
    // No time means that the reader must report the input as unreadable instead of giving a
    // default date.
    struct Case {
        QString json;
        std::optional<QDateTime> time;
    };
    // Epoch milliseconds are accepted as a number, with a fraction that is dropped, or as text
    // with blanks around it. ISO text without an offset is local time, and with an offset it is
    // converted. 1e300 is a valid JSON number but far beyond a 64-bit count of milliseconds, so it
    // must give no time.
    const Case cases[] = {
        {QString::number(ms), june},
        {QString::number(ms) + u".7"_s, june},
        {u"\" "_s + QString::number(ms) + u" \""_s, june},
        {u"\"2025-06-02T09:30:00\""_s, june},
        {u"\"2025-06-02T07:30:00Z\""_s, june},
        {u"\"2025-06-02T15:30:00+08:00\""_s, june},
        {u"\"2025-06-02T09:30:00.000\""_s, june},
        {u"\"\""_s, std::nullopt},
        {u"\"soon\""_s, std::nullopt},
        {u"null"_s, std::nullopt},
        {u"{}"_s, std::nullopt},
        {u"1e300"_s, std::nullopt},
    };
    for (const Case &c : cases) {
        const std::optional<QDateTime> read = cj::asDateTime(calendarJson(c.json));
        EXPECT_EQ(read.has_value(), c.time.has_value()) << c.json.toStdString();
        // The check above does not stop the test, so both sides are tested before they are
        // dereferenced.
        if (read && c.time) {
            EXPECT_EQ(read->toMSecsSinceEpoch(), c.time->toMSecsSinceEpoch()) << c.json.toStdString();
            // Comparing milliseconds proves the instant but not how it is expressed. A result left
            // in UTC would pass the line above and still show the wrong hour and perhaps the wrong
            // day.
            EXPECT_EQ(read->timeSpec(), Qt::LocalTime) << c.json.toStdString();
        }
    }
}

TEST_F(CalendarModelTest, MapListAndCandidateReadersTakeWhatTheyCan)
{
    // A map has to be a JSON object already: an array is refused, and text that merely contains
    // "{}" is not parsed.
    EXPECT_EQ(cj::asMap(calendarJson(u"{\"a\": 1}"_s)), object(u"{\"a\": 1}"_s));
    EXPECT_FALSE(cj::asMap(calendarJson(u"[1]"_s)));
    EXPECT_FALSE(cj::asMap(calendarJson(u"\"{}\""_s)));

    // Elements follow the text rules, so " a " becomes "a", 2 becomes "2", and the blank, the null
    // and the word "null" drop out. A scalar that is not a list is taken as a list of one, unless
    // it is blank.
    EXPECT_EQ(cj::asStringList(calendarJson(u"[\" a \", \"\", null, 2, \"null\"]"_s)), (QStringList {u"a"_s, u"2"_s}));
    EXPECT_EQ(cj::asStringList(calendarJson(u"7"_s)), QStringList {u"7"_s});
    EXPECT_EQ(cj::asStringList(calendarJson(u"\"  \""_s)), QStringList());

    // Candidates are tried in order and the first usable text wins. Null, " null " and the blank
    // are passed over, then the number 3 is taken as "3" before "later" is reached. With no usable
    // candidate the result is an empty string.
    EXPECT_EQ(cj::firstText(
                  {QJsonValue(), QJsonValue(u" null "_s), QJsonValue(u"  "_s), QJsonValue(3), QJsonValue(u"later"_s)}),
              u"3");
    EXPECT_EQ(cj::firstText({QJsonValue(QJsonValue::Undefined)}), QString());

    // The lookup works on an object. An array that holds a matching object is not searched and
    // gives undefined.
    EXPECT_EQ(cj::nestedValue(calendarJson(u"{\"k\": \"v\"}"_s), "k"_L1), QJsonValue(u"v"_s));
    EXPECT_TRUE(cj::nestedValue(calendarJson(u"[{\"k\": 1}]"_s), "k"_L1).isUndefined());

    // Elements that are no objects and those without an identity are skipped.
    const QList<CalendarTask> tasks = cj::parseList<CalendarTask>(
        calendarJson(u"[{\"taskId\": \"t1\"}, 3, {\"taskId\": \" \"}, {\"title\": \"x\"}, {\"taskId\": 9}]"_s),
        CalendarTask::fromJson);
    // Two of the five elements survive: "t1" and the number 9, whose identity becomes the text
    // "9". The size is asserted because the next lines index the list.
    ASSERT_EQ(tasks.size(), 2);
    EXPECT_EQ(tasks[0].taskId, u"t1");
    EXPECT_EQ(tasks[1].taskId, u"9");
    EXPECT_TRUE(cj::parseList<CalendarTask>(calendarJson(u"{}"_s), CalendarTask::fromJson).isEmpty());
}

TEST_F(CalendarModelTest, AMinimalScheduleTakesEveryDefault)
{
    // The start time goes in as quoted milliseconds: the raw literal ends with an opening quote
    // and the text added after the number closes it.
    const QDateTime start = calendarLocal(2025, 6, 2, 9);
    const CalendarSchedule s = schedule(uR"j({"scheduleId": "  s-1  ", "startTime": ")j"_s
                                        + QString::number(start.toMSecsSinceEpoch()) + u"\"}"_s);
    EXPECT_EQ(s.scheduleId, u"s-1");
    EXPECT_EQ(s.startTime, start);
    // Without an end time the schedule ends when it starts, giving a length of zero, not an end at
    // the epoch.
    EXPECT_EQ(s.endTime, start);
    EXPECT_EQ(s.type, -1);
    EXPECT_EQ(s.remindTime, 10);
    EXPECT_EQ(s.remindUnit, u"MM");
    EXPECT_TRUE(s.location.isEmpty());
    EXPECT_TRUE(s.locationInfo.isEmpty());
    EXPECT_TRUE(s.attachments.isEmpty());
    // Unset is different from empty here: these members are optional and must hold no value when
    // the JSON says nothing about them.
    EXPECT_FALSE(s.rsvpStatus);
    EXPECT_FALSE(s.meetingSync);
    EXPECT_FALSE(s.meetingBrief);
    EXPECT_FALSE(s.aiDetail.hasContent());

    // An unreadable start does not reject the schedule. With no other source for it, the start
    // falls back to the epoch.
    const CalendarSchedule epoch = schedule(uR"j({"scheduleId": "s-2", "startTime": "later"})j"_s);
    EXPECT_EQ(epoch.startTime.toMSecsSinceEpoch(), 0);

    // The identity is the one field whose absence makes reading fail, and the word "null", blanks
    // and a missing key all count as absent.
    for (const QString &json :
         {uR"j({"scheduleId": "null"})j"_s, uR"j({"scheduleId": "  "})j"_s, uR"j({"title": "x"})j"_s}) {
        const Result<CalendarSchedule, CalendarFormatError> rejected = CalendarSchedule::fromJson(object(json));
        ASSERT_FALSE(rejected.isSuccess()) << json.toStdString();
        EXPECT_EQ(rejected.error().message, u"scheduleId is required");
    }
}

TEST_F(CalendarModelTest, EveryScheduleFieldReadsFromItsSource)
{
    const qint64 start = calendarLocal(2025, 6, 2, 9).toMSecsSinceEpoch();
    const qint64 end = calendarLocal(2025, 6, 2, 10, 30).toMSecsSinceEpoch();
    // Nearly every value has an awkward type or spelling, such as a numeric identity, numbers as
    // text or flags as 1 and "TRUE". The first arg fills %1 and the second fills both uses of %2,
    // so the end time appears once as text and once as a number. Another percent sign followed by
    // a digit in this literal would upset the substitution.
    const CalendarSchedule s = schedule(uR"j({
        "scheduleId": 42, "scheduleRuleId": "rule-1", "title": " 周会 Weekly ", "type": "3",
        "startTime": %1, "endTime": "%2", "status": 2.7, "tag": "5", "icon": "![icon](Meeting)",
        "auxiliaryInfo": "room 4", "aiSuggestion": "", "aiDetail": {"aiType": "prep", "title": "", "highLightList": ["first", "second"]},
        "isRemind": "1", "hasConflict": 1, "conflictSuggestion": "move it", "isSysSync": "true", "isDaily": 0,
        "isReadOnly": true, "isRepeat": "TRUE", "repeatTime": 2, "repeatUnit": "W", "remindTime": "15",
        "remindUnit": null, "is_ai_suggestion": true, "participants": ["Ann", "Bo"],
        "locationInfo": {"name": " ", "location": " 1 Main St ", "longitude": "116.4", "latitude": 39.9},
        "description": "notes", "fileList": [{"uid": "f1", "name": "a.pdf", "size": "12", "type": "application/pdf", "url": "u", "thumbUrl": "t"}, {"size": 3}],
        "meetingSyncVal": {"meetingId": "m-1"}, "meetingBriefInfo": {"meetingBriefStatus": "1", "meetingBriefVal": {}},
        "relatedTaskList": [{"id": "t-1", "title": "prep", "endTime": %2, "status": "2"}, {"title": "no id"}],
        "data": {"meetingUrl": "https://meet.example.com/x", "participant": "ignored"},
        "attendeeList": [{"name": "Ann", "email": "a@x", "rsvpStatus": " "}, {"name": "Bo", "rsvpStatus": "accepted"}],
        "pendingSyncStatus": "4", "deleted": "1"
    })j"_s.arg(start)
                                            .arg(end));
    // Each check carries the field's name, so a failure says which field was misread instead of
    // printing a bare false.
    struct Field {
        const char *name;
        std::function<bool()> holds;
    };
    // Several fields come from another key or a fallback. The blank aiSuggestion becomes the first
    // highlight, remark is read from "description", and location comes from locationInfo. The
    // participants array becomes JSON text and wins over data's "participant". Ann's blank reply
    // is passed over, so rsvpStatus is Bo's "accepted". The file with only a size and the task
    // without an id are dropped, leaving one of each. Optional members are tested before use
    // within the same condition.
    const Field fields[] = {
        {"scheduleId", [&] { return s.scheduleId == u"42"; }},
        {"scheduleRuleId", [&] { return s.scheduleRuleId == u"rule-1"; }},
        {"title", [&] { return s.title == u"周会 Weekly"; }},
        {"type", [&] { return s.type == 3; }},
        {"startTime", [&] { return s.startTime.toMSecsSinceEpoch() == start; }},
        {"endTime", [&] { return s.endTime.toMSecsSinceEpoch() == end; }},
        {"status", [&] { return s.status == 2; }},
        {"tag", [&] { return s.tag == 5; }},
        {"icon", [&] { return s.icon == u"![icon](Meeting)"; }},
        {"auxiliaryInfo", [&] { return s.auxiliaryInfo == u"room 4"; }},
        {"aiSuggestion", [&] { return s.aiSuggestion == u"first"; }},
        {"aiDetail", [&] { return s.aiDetail.aiType == u"prep" && s.aiDetail.highLightList.size() == 2; }},
        {"isRemind", [&] { return s.isRemind; }},
        {"hasConflict", [&] { return s.hasConflict; }},
        {"conflictSuggestion", [&] { return s.conflictSuggestion == u"move it"; }},
        {"isSysSync", [&] { return s.isSysSync; }},
        {"isDaily", [&] { return !s.isDaily; }},
        {"isReadOnly", [&] { return s.isReadOnly; }},
        {"isRepeat", [&] { return s.isRepeat; }},
        {"repeatTime", [&] { return s.repeatTime == QStringList {u"2"_s}; }},
        {"repeatUnit", [&] { return s.repeatUnit == u"W"; }},
        {"remindTime", [&] { return s.remindTime == 15; }},
        {"remindUnit", [&] { return s.remindUnit == u"MM"; }},
        {"isCreateAiSuggestion", [&] { return s.isCreateAiSuggestion; }},
        {"participant", [&] { return s.participant == u"[\"Ann\",\"Bo\"]"; }},
        {"location", [&] { return s.location == u"1 Main St"; }},
        {"locationInfo", [&] { return s.locationInfo.longitude == 116.4 && s.locationInfo.latitude == 39.9; }},
        {"remark", [&] { return s.remark == u"notes"; }},
        {"attachments",
         [&] { return s.attachments.size() == 1 && s.attachments[0].size == 12 && s.attachments[0].thumbUrl == u"t"; }},
        {"meetingSync", [&] { return s.meetingSync && s.meetingSync->meetingId == u"m-1"; }},
        {"meetingBrief", [&] { return s.meetingBrief && s.meetingBrief->hasDisplayContent(); }},
        {"relatedTasks",
         [&] { return s.relatedTasks.size() == 1 && s.relatedTasks[0].id == u"t-1" && s.relatedTasks[0].status == 2; }},
        {"meetingUrl", [&] { return s.meetingUrl == u"https://meet.example.com/x"; }},
        {"data", [&] { return s.data.size() == 2; }},
        {"attendees", [&] { return s.attendees.size() == 2 && s.attendees[0].email == u"a@x"; }},
        {"pendingSyncStatus", [&] { return s.pendingSyncStatus == 4; }},
        {"rsvpStatus", [&] { return s.rsvpStatus == u"accepted"_s; }},
        {"isDeleted", [&] { return s.isDeleted; }},
    };
    // EXPECT lets the loop go on, so one run lists every misread field.
    for (const Field &field : fields)
        EXPECT_TRUE(field.holds()) << field.name;
}

TEST_F(CalendarModelTest, ValuesTheTopLevelLacksComeFromData)
{
    const qint64 start = calendarLocal(2025, 6, 2, 9).toMSecsSinceEpoch();
    // The top-level start is present but unreadable, which must count as lacking, so that the time
    // inside data is used rather than the epoch.
    const CalendarSchedule fromData = schedule(uR"j({"scheduleId": "s", "startTime": "not a time",
        "data": {"startTime": %1, "endTime": "%2", "fileList": [{"name": "d.txt"}], "participant": "Cy",
                 "attendeeList": [{"name": "Di", "rsvpStatus": "declined"}], "meetingSyncVal": {"meetingTitle": "T"}}})j"_s
                                                   .arg(start)
                                                   .arg(start + 3600000));
    EXPECT_EQ(fromData.startTime.toMSecsSinceEpoch(), start);
    // The end is one hour, 3600000 milliseconds, after the start and is given as text.
    EXPECT_EQ(fromData.endTime.toMSecsSinceEpoch(), start + 3600000);
    EXPECT_EQ(fromData.attachments.size(), 1);
    EXPECT_EQ(fromData.participant, u"Cy");
    // The attendees are also taken from data, and the reply status is derived from them wherever
    // they were found.
    EXPECT_EQ(fromData.rsvpStatus, u"declined"_s);
    // The test stops here if the meeting is missing, since the next line dereferences it.
    ASSERT_TRUE(fromData.meetingSync);
    EXPECT_EQ(fromData.meetingSync->meetingTitle, u"T");

    // An empty list at the top level is a value: data is not consulted.
    const CalendarSchedule own = schedule(uR"j({"scheduleId": "s", "fileList": [], "location": " Room 1 ",
        "data": {"fileList": [{"name": "d.txt"}]}, "meetingSyncVal": {"meetingId": "", "meetingTitle": " "}})j"_s);
    EXPECT_TRUE(own.attachments.isEmpty());
    // A plain location text fills location alone and leaves locationInfo empty. Turning it into a
    // place happens later, when a draft is made from the schedule.
    EXPECT_EQ(own.location, u"Room 1");
    EXPECT_TRUE(own.locationInfo.isEmpty());
    // A meeting whose identity and title are both blank counts as no meeting, although its object
    // is present.
    EXPECT_FALSE(own.meetingSync);
}

TEST_F(CalendarModelTest, BriefItemsAreCollectedOnceWithTheirState)
{
    // Titles come from different keys, among them title, content, subtitle, kernel and question,
    // or from a bare text. An item is done through status 2, " Done " after trimming and in any
    // case, "已完成", or a true isCompleted. The null and the blank name give no item.
    const CalendarSchedule s = schedule(uR"j({"scheduleId": "s", "meetingBriefData": {"meetingBriefVal": {
        "prepareInfo": {"goal": "ship"},
        "todoList": [{"title": "Slides", "status": 2}, " Agenda ", {"content": "Demo", "status": " Done "}, null, {"name": ""}],
        "checkList": [{"title": "Slides"}, {"subtitle": "Numbers", "isCompleted": "true"}],
        "yourFocus": {"item": [{"kernel": "Risks", "status": "已完成"}, {"question": "Budget?", "completed": 0}]}}}})j"_s);
    ASSERT_TRUE(s.meetingBrief);
    EXPECT_EQ(s.meetingBrief->summary, u"ship");
    const QList<CalendarMeetingBriefItem> expected {{u"Slides"_s, true},  {u"Agenda"_s, false}, {u"Demo"_s, true},
                                                    {u"Numbers"_s, true}, {u"Risks"_s, true},   {u"Budget?"_s, false}};
    EXPECT_EQ(s.meetingBrief->items, expected);
    // An empty map must still yield a brief that can be dereferenced, but one with nothing to
    // show.
    EXPECT_FALSE(CalendarMeetingBrief::fromJson(object(u"{}"_s))->hasDisplayContent());
}

TEST_F(CalendarModelTest, ADeepPreparationReadsItsSections)
{
    // The sections mix usable elements with ones that must be skipped: objects without a known
    // key, bare numbers and an empty meeting. A file needs more than a size, and its uid is
    // enough.
    const CalendarFocusDeep deep = CalendarFocusDeep::fromJson(object(uR"j({
        "title": "fallback", "focusInfo": {"title": " Prep "}, "meetingTarget": {"desc": "Agree on scope"},
        "meetingFocus": {"agendaList": [" Intro ", {"text": "Demo"}, {"x": 1}, "Intro", 5]},
        "riskActionList": [{"risk": "Late", "suggestion": "Cut"}, {"action": "no title"}, 3],
        "materialList": {"meetingList": [{"meetingId": "m1", "title": "Kick-off"}, {}],
                         "fileList": [{"uid": "f"}, {"size": 1}]},
        "relatedTaskList": [{"taskId": "t"}]})j"_s));
    // The title inside focusInfo is trimmed and preferred to the top-level one.
    EXPECT_EQ(deep.title, u"Prep");
    EXPECT_EQ(deep.summary, u"Agree on scope");
    // Agenda entries are texts or objects with a text. Repeats are kept, unlike the brief's items,
    // and the number 5 is dropped, whereas the general list reader would turn it into text.
    EXPECT_EQ(deep.agenda, (QStringList {u"Intro"_s, u"Demo"_s, u"Intro"_s}));
    // A risk needs its risk text: the entry with only an action is dropped, and so is the bare
    // number.
    EXPECT_EQ(deep.risks, (QList<CalendarFocusDeepRisk> {{u"Late"_s, u"Cut"_s}}));
    EXPECT_EQ(deep.meetings, (QList<CalendarFocusDeepMeeting> {{u"m1"_s, u"Kick-off"_s}}));
    EXPECT_EQ(deep.files.size(), 1);
    EXPECT_EQ(deep.relatedTasks.size(), 1);
    EXPECT_TRUE(deep.hasContent());
    EXPECT_FALSE(CalendarFocusDeep::fromJson({}).hasContent());
}

TEST_F(CalendarModelTest, AnAgendaSortsItsListsAndMovesAllDayEntries)
{
    // Gives the epoch milliseconds of an hour in June 2025 as text, ready to be put into the JSON.
    const auto ms
        = [](int day, int hour) { return QString::number(calendarLocal(2025, 6, day, hour).toMSecsSinceEpoch()); };
    // The lists arrive out of order on purpose, and "party" sits among the timed schedules
    // although it lasts all day. The placeholders stand for 3 June 15:00, 2 June 0:00, 3 June 9:00
    // and 4 June 0:00, in that order.
    const CalendarAgenda agenda = CalendarAgenda::fromJson(object(uR"j({
        "scheduleList": [{"scheduleId": "late", "startTime": %1}, {"scheduleId": "party", "isDaily": true, "startTime": %2},
                         {"scheduleId": "null"}, {"scheduleId": "early", "startTime": %3}],
        "dailyScheduleList": [{"scheduleId": "holiday", "isDaily": true, "startTime": %4}],
        "taskList": [{"taskId": "b", "endTime": %1}, {"taskId": "a", "endTime": %3}],
        "weeklyBriefing": {"tips": "", "loadValList": [0, "0"]},
        "dailyBriefing": {"title": "not consulted"}})j"_s.arg(ms(3, 15), ms(2, 0), ms(3, 9), ms(4, 0))));
    // Reduces a list to its identities, so that one comparison covers both membership and order.
    const auto ids = [](const QList<CalendarSchedule> &list) {
        QStringList out;
        for (const CalendarSchedule &s : list)
            out.append(s.scheduleId);
        return out;
    };
    EXPECT_EQ(ids(agenda.scheduleList), (QStringList {u"early"_s, u"late"_s}));
    // The moved entry is sorted in with the others: "party" on 2 June comes before "holiday" on 4
    // June.
    EXPECT_EQ(ids(agenda.dailyScheduleList), (QStringList {u"party"_s, u"holiday"_s}));
    ASSERT_EQ(agenda.taskList.size(), 2);
    // Tasks are ordered by their end time, so "a" at 9:00 precedes "b" at 15:00.
    EXPECT_EQ(agenda.taskList[0].taskId, u"a");
    // The weekly briefing has an empty tip and zero loads, so it counts as no briefing. Its
    // presence still keeps the daily one from being used.
    EXPECT_FALSE(agenda.briefing);

    // Without a weekly briefing the daily one is read, and its loads are enough to keep it
    // although the title is blank.
    const CalendarAgenda daily = CalendarAgenda::fromJson(
        object(uR"j({"dailyBriefing": {"loadValList": [1.7, -2, "0.5", "x"], "title": " "}})j"_s));
    ASSERT_TRUE(daily.briefing);
    // Loads are limited to the range 0 to 1, so 1.7 becomes 1 and -2 becomes 0. The unreadable "x"
    // becomes 0 instead of being removed, which keeps the other values at their positions.
    EXPECT_EQ(daily.briefing->loadValList, (QList<double> {1.0, 0.0, 0.5, 0.0}));
    EXPECT_EQ(CalendarAgenda::fromJson({}), CalendarAgenda {});
}

TEST_F(CalendarModelTest, MonthDaysAndBusyDaysReadTheirShapes)
{
    // An item needs an identity or a title. The first two qualify, while the title "null" and the
    // bare number do not.
    const CalendarMonthDaySummary day = CalendarMonthDaySummary::fromJson(object(
        uR"j({"date": "2025-03-09", "items": [{"title": "Only a title"}, {"scheduleId": 7, "title": null}, {"title": "null"}, 3]})j"_s));
    EXPECT_EQ(day.date, calendarLocal(2025, 3, 9));
    // With no totalCount the number of items that were kept is used, 2 and not the 4 that were
    // sent.
    EXPECT_EQ(day.totalCount, 2);
    EXPECT_EQ(day.items, (QList<CalendarMonthDayItem> {{QString(), u"Only a title"_s}, {u"7"_s, QString()}}));
    // A totalCount that is given wins even with no items. The time of 23:30 is cut to that day's
    // midnight, on a date when the clocks change.
    EXPECT_EQ(CalendarMonthDaySummary::fromJson(object(uR"j({"date": "2025-03-30T23:30:00", "totalCount": "9"})j"_s)),
              (CalendarMonthDaySummary {calendarLocal(2025, 3, 30), 9, {}}));
    // A missing date becomes the start of the local day that contains the epoch.
    EXPECT_EQ(CalendarMonthDaySummary::fromJson({}).date, calendarDayStart(QDateTime::fromMSecsSinceEpoch(0)));

    const CalendarYearBusyMap busy
        = CalendarYearBusyMap::fromJson(calendarJson(uR"j({"2025-06-02": 1, "2025-06-03": false, "x": "true"})j"_s));
    // Values follow the lenient boolean rules and false days are left out. Keys are not checked to
    // be dates, so "x" stays.
    EXPECT_EQ(busy.days, (QSet<QString> {u"2025-06-02"_s, u"x"_s}));
    EXPECT_TRUE(CalendarYearBusyMap::fromJson(calendarJson(u"[1]"_s)).days.isEmpty());
}

TEST_F(CalendarModelTest, WeeksStartOnTheirFirstWeekdayAtLocalMidnight)
{
    // Weekdays are numbered as in Qt, from 1 for Monday to 7 for Sunday.
    struct Case {
        QDateTime date;
        int firstWeekday;
        QDateTime start;
    };
    // The days to go back equal (weekday - firstWeekday + 7) % 7. Wednesday 4 June with Sunday
    // first gives (3 - 7 + 7) % 7 = 3, hence 1 June, and a date on the first weekday stays in its
    // own week. Stepping back must count calendar days: 24 hours before midnight on 31 March is
    // 23:00 on 29 March, not the midnight of the 30th.
    const Case cases[] = {
        {calendarLocal(2025, 6, 4, 15), 1, calendarLocal(2025, 6, 2)}, // a Wednesday
        {calendarLocal(2025, 6, 4, 15), 7, calendarLocal(2025, 6, 1)},
        {calendarLocal(2025, 6, 8, 23, 59), 1, calendarLocal(2025, 6, 2)}, // a Sunday
        {calendarLocal(2025, 6, 8), 7, calendarLocal(2025, 6, 8)},
        {calendarLocal(2025, 6, 2), 1, calendarLocal(2025, 6, 2)},
        {calendarLocal(2025, 6, 4), 3, calendarLocal(2025, 6, 4)},
        {calendarLocal(2025, 3, 31, 1), 7, calendarLocal(2025, 3, 30)}, // over the spring change
        {calendarLocal(2025, 10, 28, 12), 1, calendarLocal(2025, 10, 27)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(calendarWeekStart(c.date, c.firstWeekday), c.start) << c.date.toString(Qt::ISODate).toStdString();

    // The week of the spring change: seven midnights, the Sunday 23 hours long.
    const QList<QDateTime> spring = calendarWeekDays(calendarLocal(2025, 3, 27), 1);
    // The loop below indexes seven entries, so a shorter list must end the test here.
    ASSERT_EQ(spring.size(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(spring[i], calendarLocal(2025, 3, 24 + i)) << i;
        // The instant may be right while the value is expressed in another zone, so the clock time
        // is checked as well.
        EXPECT_EQ(spring[i].time(), QTime(0, 0)) << i;
    }
    // Noon is first cut to midnight. Sunday 30 March then lasts 23 hours, not 24.
    EXPECT_EQ(calendarDayStart(calendarLocal(2025, 3, 30, 12)).secsTo(calendarDayStart(calendarLocal(2025, 3, 31))),
              23 * 3600);
    const QList<QDateTime> autumn = calendarWeekDays(calendarLocal(2025, 10, 26, 12), 7);
    EXPECT_EQ(autumn.first(), calendarLocal(2025, 10, 26));
    // The Sunday on which the clocks go back lasts 25 hours, so adding 24 hours to its midnight
    // would not reach Monday.
    EXPECT_EQ(autumn[0].secsTo(autumn[1]), 25 * 3600);
}

TEST_F(CalendarModelTest, AScheduleSplitsIntoTheDaysItTouches)
{
    // The expected part of a schedule within one day. The flags tell whether the schedule goes on
    // beyond that day on either side.
    struct Segment {
        QDateTime start;
        QDateTime end;
        bool startsBefore;
        bool endsAfter;
    };
    // No segment means that the schedule does not touch the day.
    struct Case {
        const char *name;
        QDateTime start;
        QDateTime end;
        QDateTime day;
        std::optional<Segment> segment;
    };
    const QDateTime ten = calendarLocal(2025, 6, 6, 22);
    const QDateTime two = calendarLocal(2025, 6, 7, 2);
    // A day runs from its midnight up to, but not including, the next one. An event ending at
    // midnight stays in the earlier day with endsAfter false, and the next day gets nothing. One
    // of zero length touches no day. Some rows pass a day with a time such as 13:00, which must be
    // cut to midnight first.
    const Case cases[] = {
        {"overnight, evening", ten, two, calendarLocal(2025, 6, 6, 13),
         Segment {ten, calendarLocal(2025, 6, 7), false, true}},
        {"overnight, night", ten, two, calendarLocal(2025, 6, 7),
         Segment {calendarLocal(2025, 6, 7), two, true, false}},
        {"overnight, the day after", ten, two, calendarLocal(2025, 6, 8), std::nullopt},
        {"overnight, the day before", ten, two, calendarLocal(2025, 6, 5), std::nullopt},
        {"zero length", ten, ten, calendarLocal(2025, 6, 6), std::nullopt},
        {"to midnight, its day", calendarLocal(2025, 6, 6, 20), calendarLocal(2025, 6, 7), calendarLocal(2025, 6, 6),
         Segment {calendarLocal(2025, 6, 6, 20), calendarLocal(2025, 6, 7), false, false}},
        {"to midnight, the next day", calendarLocal(2025, 6, 6, 20), calendarLocal(2025, 6, 7),
         calendarLocal(2025, 6, 7), std::nullopt},
        // Over the spring change the short Sunday is whole: 23 hours to Monday's midnight.
        {"three days, the short Sunday", calendarLocal(2025, 3, 29, 18), calendarLocal(2025, 3, 31, 9),
         calendarLocal(2025, 3, 30, 5), Segment {calendarLocal(2025, 3, 30), calendarLocal(2025, 3, 31), true, true}},
    };
    for (const Case &c : cases) {
        // This local variable hides the helper function of the same name inside the loop.
        CalendarSchedule schedule;
        schedule.startTime = c.start;
        schedule.endTime = c.end;
        const std::optional<CalendarScheduleDaySegment> segment = scheduleDaySegment(schedule, c.day);
        // The overlap test and the segment must agree for each row, since a caller may use one to
        // predict the other.
        EXPECT_EQ(scheduleOverlapsDay(schedule, c.day), c.segment.has_value()) << c.name;
        // Both sides are dereferenced below, so a mismatch has to end the test. Once they are
        // known to agree, checking one of them is enough.
        ASSERT_EQ(segment.has_value(), c.segment.has_value()) << c.name;
        if (!segment)
            continue;
        EXPECT_EQ(segment->start, c.segment->start) << c.name;
        EXPECT_EQ(segment->end, c.segment->end) << c.name;
        EXPECT_EQ(segment->startsBeforeDay, c.segment->startsBefore) << c.name;
        EXPECT_EQ(segment->endsAfterDay, c.segment->endsAfter) << c.name;
    }
    // Confirms the premise of the short Sunday row: with a zone that has no change that night,
    // this would be 24 hours.
    EXPECT_EQ(calendarLocal(2025, 3, 30).secsTo(calendarLocal(2025, 3, 31)), 23 * 3600);
}

TEST_F(CalendarModelTest, TheScheduleBodyWritesLocalDatesAndItsKeysInOrder)
{
    // 01:30 to 03:30 on the night the clocks go forward: one hour passes.
    CalendarEntryDraft draft = CalendarEntryDraft::schedule(
        calendarLocal(2025, 3, 30, 1, 30), calendarLocal(2025, 3, 30, 3, 30), u"  规划 Planning "_s, false, true,
        {u" 2 "_s, u" "_s}, u" W "_s, true, 15, u" MM"_s, u" Ann "_s, u" bring notes "_s,
        {.type = 2,
         .isCreateAiSuggestion = true,
         .locationInfo = CalendarLocationInfo {u" Room 1 "_s, u""_s, 116.5, 39.5},
         .attachments = {{u"a.pdf"_s, 12, u"application/pdf"_s, u"https://x/a.pdf"_s, QString()},
                         {u"b.png"_s, 3, u"image/png"_s, u"https://x/b.png"_s, u"https://x/b-thumb.png"_s}},
         .data = QJsonObject {{u"source"_s, u"ai"_s}}});
    // The whole text is compared because the key order matters, and a QJsonObject would sort its
    // keys. Most texts are trimmed and the blank repeat entry is dropped, but the remind unit
    // keeps its leading blank. An empty thumbUrl is left out, while an empty location within
    // locationInfo is written. The duration is 60 minutes although the clock times are two hours
    // apart.
    EXPECT_EQ(
        QString::fromUtf8(calendarScheduleBody(draft).toJson()),
        uR"j({"title":"规划 Planning","type":2,"icon":"![icon](General)","isDaily":false,)j"
        uR"j("startDate":"2025-03-30","startTime":"01:30:00","endDate":"2025-03-30","endTime":"03:30:00",)j"
        uR"j("duration":60,"isRepeat":true,"isRemind":true,"isCreateAiSuggestion":true,"participant":"Ann",)j"
        uR"j("remark":"bring notes","fileList":[{"name":"a.pdf","size":12,"type":"application/pdf","url":"https://x/a.pdf"},)j"
        uR"j({"name":"b.png","size":3,"type":"image/png","url":"https://x/b.png","thumbUrl":"https://x/b-thumb.png"}],)j"
        uR"j("data":{"source":"ai"},"repeatTime":["2"],"repeatUnit":"W","remindTime":15,"remindUnit":" MM",)j"
        uR"j("locationInfo":{"name":"Room 1","location":"","longitude":116.5,"latitude":39.5}})j"_s);

    // Back across the autumn change: 25 hours of an all-day event, and the optional keys left out.
    CalendarEntryDraft allDay
        = CalendarEntryDraft::schedule(calendarLocal(2025, 10, 26), calendarLocal(2025, 10, 27), u"Offsite"_s, true,
                                       false, {u"3"_s}, u"D"_s, false, 10, u"MM"_s, QString(), QString());
    // The repeat and remind values set in the draft are not written, because their flags are
    // false. An empty fileList and data are still written, and the type is -1 when none is given.
    // The duration is 25 * 60 = 1500 minutes.
    EXPECT_EQ(
        QString::fromUtf8(calendarScheduleBody(allDay).toJson()),
        uR"j({"title":"Offsite","type":-1,"icon":"![icon](General)","isDaily":true,"startDate":"2025-10-26",)j"
        uR"j("startTime":"00:00:00","endDate":"2025-10-27","endTime":"00:00:00","duration":1500,"isRepeat":false,)j"
        uR"j("isRemind":false,"isCreateAiSuggestion":false,"participant":"","remark":"","fileList":[],"data":{}})j"_s);

    // Blank repeat texts and unit fall back; a place with only coordinates is no place.
    draft.repeatTime = {u" "_s};
    // The draft still repeats, so the unit has to be written and needs a fallback value.
    draft.repeatUnit = u" "_s;
    draft.locationInfo = {u" "_s, u" "_s, 1.0, 2.0};
    // The order of keys does not matter for these checks, so the body is parsed again and looked
    // up by key.
    const QJsonObject read = QJsonDocument::fromJson(calendarScheduleBody(draft).toJson()).object();
    EXPECT_EQ(read.value(u"repeatTime"_s), QJsonArray {u"1"_s});
    EXPECT_EQ(read.value(u"repeatUnit"_s), u"D"_s);
    EXPECT_FALSE(read.contains(u"locationInfo"_s));
}

TEST_F(CalendarModelTest, DraftsValidateAndComeFromReadSchedules)
{
    const QDateTime nine = calendarLocal(2025, 6, 2, 9, 5);
    const QDateTime later = calendarLocal(2025, 6, 2, 10, 35);
    // No error means that the draft is valid.
    struct Case {
        const char *name;
        QString title;
        bool isDaily;
        QDateTime start;
        QDateTime end;
        std::optional<CalendarEntryValidationError> error;
    };
    // A timed entry must end after it starts, and an equal time is refused. An all-day entry is
    // judged by its dates alone, so an end at 09:05 with a start at 10:35 on the same day is
    // valid, but an end on the day before is not.
    const Case cases[] = {
        {"blank title", u"  "_s, false, nine, later, CalendarEntryValidationError::titleRequired},
        {"timed, end after start", u"x"_s, false, nine, later, std::nullopt},
        {"timed, end equals start", u"x"_s, false, nine, nine, CalendarEntryValidationError::invalidRange},
        {"all-day, same day", u"x"_s, true, later, nine, std::nullopt},
        {"all-day, end a day before", u"x"_s, true, nine, nine.addDays(-1), CalendarEntryValidationError::invalidRange},
    };
    for (const Case &c : cases) {
        const CalendarEntryDraft draft = CalendarEntryDraft::schedule(
            c.start, c.end, c.title, c.isDaily, false, {}, QString(), false, 10, QString(), QString(), QString());
        EXPECT_EQ(draft.validationError(), c.error) << c.name;
    }
    // Single-digit hours and minutes must be padded, as in 09:05:00, and the duration from 09:05
    // to 10:35 is 90 minutes.
    const QJsonObject body
        = QJsonDocument::fromJson(
              calendarScheduleBody(CalendarEntryDraft::schedule(nine, later, u"x"_s, false, false, {}, QString(), false,
                                                                10, QString(), QString(), QString()))
                  .toJson())
              .object();
    EXPECT_EQ(body.value(u"startTime"_s), u"09:05:00"_s);
    EXPECT_EQ(body.value(u"endTime"_s), u"10:35:00"_s);
    EXPECT_EQ(body.value(u"duration"_s), 90);

    const CalendarSchedule read = schedule(uR"j({"scheduleId": "s", "title": "T", "location": "Room 2", "icon": "",
        "fileList": [{"uid": "u1", "name": "a", "size": 4, "type": "t", "url": "https://x"}], "data": {"k": 1}})j"_s);
    // Opening a read schedule for editing fills what the server left blank: the empty icon becomes
    // the default one.
    const CalendarEntryDraft draft = CalendarEntryDraft::fromSchedule(read);
    EXPECT_EQ(draft.icon, kCalendarDefaultIcon);
    // A schedule with only a location text gives a place with that text as both name and location,
    // so the place is not lost when the draft is written.
    EXPECT_EQ(draft.locationInfo, (CalendarLocationInfo {u"Room 2"_s, u"Room 2"_s}));
    // The uid of the read file is not carried over; the draft keeps its name, size, type, url and
    // an empty thumbnail address.
    EXPECT_EQ(draft.fileList, (QList<CalendarDraftAttachment> {{u"a"_s, 4, u"t"_s, u"https://x"_s, QString()}}));
    EXPECT_EQ(draft.data, (QJsonObject {{u"k"_s, 1}}));
}

TEST_F(CalendarModelTest, PreferencesReadAndWriteTheServersWeekStart)
{
    // No stored preference at all must read as the defaults and not as an error.
    EXPECT_EQ(CalendarSchedulePreference::fromJson(std::nullopt), CalendarSchedulePreference {});
    EXPECT_EQ(
        CalendarSchedulePreference::fromJson(object(uR"j({"firstDayOfWeek": "1", "showLunarCalendar": "true"})j"_s)),
        (CalendarSchedulePreference {1, true}));
    // Sunday is 7 in the model but 0 in the request body, while Monday is 1 in both. Sending 7
    // unchanged would break the server's numbering.
    EXPECT_EQ(CalendarSchedulePreference::toPutBody(7, std::nullopt), (QJsonObject {{u"firstDayOfWeek"_s, 0}}));
    EXPECT_EQ(CalendarSchedulePreference::toPutBody(1, false),
              (QJsonObject {{u"firstDayOfWeek"_s, 1}, {u"showLunarCalendar"_s, false}}));
    // A preference without a value is left out of the body, so a change to one setting does not
    // send a value for the other.
    EXPECT_EQ(CalendarSchedulePreference::toPutBody(std::nullopt, true),
              (QJsonObject {{u"showLunarCalendar"_s, true}}));
}

} // namespace
} // namespace nolk::test
