/*
 * Builds a calendar full of sample data around a given day and installs a calendar service that
 * starts each user with it. Every date is counted from that day, so the data sits around the
 * present whenever the demo runs. Ids tie the pieces together: a shared rule id makes occurrences
 * a series, and the deep preparation is filed under the id of the schedule it belongs to. Some
 * entries also carry scripting keys that make their AI request slow or failing.
 */
#include "tests/support/fake_gateway/calendar/fake_gateway_calendar.h"
#include "tests/support/fake_gateway/fake_gateway.h"

#include <QtCore/QJsonArray>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Local time, as the handlers cut days at local midnight. Hour 24 is not a valid QTime, so a span
// that ends at midnight is written as hour 0 of the following day.
QDateTime at(QDate day, int hour, int minute = 0)
{
    return QDateTime(day, QTime(hour, minute));
}

// Longitude comes before latitude, and swapping two doubles would compile without complaint. The
// map answer tells places apart by the name, so two different places need different names.
QJsonObject place(const QString &name, const QString &address, double longitude, double latitude)
{
    return {{u"name"_s, name}, {u"location"_s, address}, {u"longitude"_s, longitude}, {u"latitude"_s, latitude}};
}

// Describes an attachment without touching it: the URL is stored as text, and the size is whatever
// the caller states.
QJsonObject file(const QString &uid, const QString &name, qint64 size, const QString &type, const QString &url)
{
    return {{u"uid"_s, uid}, {u"name"_s, name}, {u"size"_s, size}, {u"type"_s, type}, {u"url"_s, url}};
}

} // namespace

// Depends only on the date part of `now`; the time of day plays no role, so two calls on the same
// day give equal stores. The preferences keep the defaults a new Store comes with.
FakeCalendarService::Store fakeCalendarDemoStore(const QDateTime &now)
{
    FakeCalendarService::Store store;
    const QDate today = now.date();
    // The series loop below runs from seven days back to seven days ahead, both included, which
    // makes 15 days. Around Tuesday 5 March 2024 that is 27 February to 12 March, with 11 weekdays
    // and three Tuesdays.
    const QDate first = today.addDays(-7);
    // These two are the only structured places in the data. The room serves both the design sync
    // and the conference, yet the map lists it once because the name is the same.
    const QJsonObject office = place(u"望京 SOHO T2"_s, u"北京市朝阳区阜通东大街"_s, 116.48, 39.99);
    const QJsonObject room = place(u"Meeting room Everest"_s, u"4F, 12 Harbour Road"_s, 114.17, 22.28);
    const QJsonArray attendees {
        QJsonObject {{u"name"_s, u"李雷"_s}, {u"email"_s, u"lilei@example.com"_s}, {u"rsvpStatus"_s, u"accepted"_s}},
        QJsonObject {{u"name"_s, u"Anna Berg"_s}, {u"email"_s, u"anna@example.com"_s}, {u"rsvpStatus"_s, u""_s}}};
    // A daily stand-up on weekdays and a weekly design sync, as series occurrences.
    for (QDate day = first; day <= today.addDays(7); day = day.addDays(1)) {
        // Qt counts Monday as 1 and Sunday as 7, so this leaves out the weekend.
        if (day.dayOfWeek() <= 5) {
            // The date in the id keeps occurrences apart, for example "standup-20240305", while
            // the common rule id joins them. An update or delete with scope 2 or 3 finds the rest
            // of the series through that rule id.
            store.schedules.append(fakeCalendarSchedule(u"standup-"_s + day.toString(u"yyyyMMdd"_s), u"每日站会"_s,
                                                        at(day, 9, 30), at(day, 9, 45),
                                                        {{u"scheduleRuleId"_s, u"rule-standup"_s},
                                                         {u"isRepeat"_s, true},
                                                         {u"repeatUnit"_s, u"D"_s},
                                                         {u"repeatTime"_s, QJsonArray {u"1"_s}},
                                                         {u"meetingUrl"_s, u"https://meet.example.com/standup"_s}}));
        }
        // Tuesdays. Since the range starts and ends on the same weekday as today, it holds three
        // of them when today is a Tuesday and two otherwise.
        if (day.dayOfWeek() == 2) {
            // Synced with the system calendar: the demo's folder store holds it as the work
            // calendar's weekly sync, so deleting this and later occurrences removes it there.
            store.schedules.append(fakeCalendarSchedule(u"design-"_s + day.toString(u"yyyyMMdd"_s),
                                                        u"Weekly design sync"_s, at(day, 14), at(day, 15),
                                                        {{u"scheduleRuleId"_s, u"rule-design"_s},
                                                         {u"isRepeat"_s, true},
                                                         {u"repeatUnit"_s, u"W"_s},
                                                         {u"locationInfo"_s, room},
                                                         {u"participant"_s, u"Anna, Lei, Priya"_s},
                                                         {u"isSysSync"_s, true},
                                                         {u"sysCalendarId"_s, u"work"_s},
                                                         {u"localSystemId"_s, u"demo-weekly-sync@nolk"_s}}));
        }
    }
    // Today: a review with a brief, deep preparation and an AI suggestion, and a call that overlaps it.
    store.schedules.append(fakeCalendarSchedule(
        u"review-today"_s, u"产品评审会"_s, at(today, 14), at(today, 15, 30),
        {{u"locationInfo"_s, office},
         {u"attendeeList"_s, attendees},
         {u"remark"_s, u"评审 3.2 版本的日历改版方案"_s},
         {u"fileList"_s,
          QJsonArray {file(u"f-spec"_s, u"日历改版方案 v3.pdf"_s, 2411724, u"application/pdf"_s,
                           u"https://files.example.com/calendar-redesign-v3.pdf"_s),
                      // From the organiser's invitation: a link the app must not open.
                      file(u"f-invite"_s, u"invite-notes.txt"_s, 812, u"text/plain"_s, u"file:///etc/passwd"_s)}},
         {u"meetingSyncVal"_s,
          QJsonObject {{u"meetingId"_s, u"demo-meeting-001"_s}, {u"meetingTitle"_s, u"上轮评审会记录"_s}}},
         {u"relatedTaskList"_s,
          QJsonArray {QJsonObject {{u"taskId"_s, u"rt-1"_s}, {u"title"_s, u"更新原型链接"_s}, {u"status"_s, 2}},
                      QJsonObject {{u"taskId"_s, u"rt-2"_s},
                                   {u"title"_s, u"Collect launch risks"_s},
                                   {u"endTime"_s, at(today.addDays(2), 18).toMSecsSinceEpoch()}}}},
         {u"aiSuggestion"_s, u"先对齐目标，再逐项过风险；预留 10 分钟问答。"_s},
         {u"hasConflict"_s, true},
         {u"conflictSuggestion"_s, u"与 Customer call with Acme 重叠 30 分钟"_s},
         {u"meetingBriefData"_s,
          QJsonObject {{u"meetingBriefStatus"_s, 2},
                       {u"meetingBriefVal"_s, QJsonObject {{u"summary"_s, u"确认改版范围与上线时间"_s}}}}}}));
    // A brief whose points are to-dos: shown as check rows.
    store.schedules.append(fakeCalendarSchedule(
        u"brief-todos"_s, u"Roadmap kick-off"_s, at(today, 11), at(today, 11, 45),
        {{u"meetingBriefData"_s,
          QJsonObject {{u"meetingBriefStatus"_s, 2},
                       {u"meetingBriefVal"_s,
                        QJsonObject {{u"todoList"_s,
                                      QJsonArray {QJsonObject {{u"title"_s, u"准备原型链接"_s}, {u"status"_s, 2}},
                                                  u"整理上轮反馈"_s}}}}}}}));
    // No briefing yet: generating one takes a while, then comes back as highlights.
    store.schedules.append(fakeCalendarSchedule(
        u"acme-call"_s, u"Customer call with Acme"_s, at(today, 15), at(today, 16),
        {{u"meetingUrl"_s, u"https://meet.example.com/acme"_s},
         {u"attendeeList"_s,
          QJsonArray {QJsonObject {{u"name"_s, u"Maya Chen"_s}, {u"email"_s, u"maya@acme.example"_s}},
                      QJsonObject {{u"name"_s, u""_s}, {u"email"_s, u"procurement@acme.example"_s}}}},
         {kFakeAiDelayKey.toString(), 2500},
         {kFakeAiReadyKey.toString(),
          QJsonObject {{u"aiType"_s, u"prep"_s},
                       {u"title"_s, u"Acme wants the **renewal** settled this quarter"_s},
                       {u"highLightList"_s,
                        QJsonArray {u"1. Confirm the seat count before talking price"_s,
                                    u"2. Their usage grew 12.5% since March;\nbring the chart"_s,
                                    u"Ask who signs off on their side"_s}}}}}));
    // Asking for its briefing fails after a moment.
    store.schedules.append(fakeCalendarSchedule(u"budget-check"_s, u"预算核对"_s, at(today.addDays(1), 11),
                                                at(today.addDays(1), 11, 30),
                                                {{kFakeAiDelayKey.toString(), 1200},
                                                 {kFakeAiFailsKey.toString(), true},
                                                 {u"remark"_s, u"带上 Q3 的报销明细"_s}}));
    // The key must equal the id of the review schedule above, as the deep handler looks it up by
    // that id and answers an empty object when nothing matches. The risks come in three shapes on
    // purpose of coverage: title with action, risk with suggestion, and a title alone.
    store.deep.insert(
        u"review-today"_s,
        QJsonObject {
            {u"focusInfo"_s, QJsonObject {{u"title"_s, u"产品评审会 · 深度准备"_s}}},
            {u"meetingTarget"_s, QJsonObject {{u"summary"_s, u"就日历改版达成一致"_s}}},
            {u"meetingFocus"_s,
             QJsonObject {{u"agendaList"_s, QJsonArray {u"回顾目标"_s, u"演示原型"_s, u"Decide the launch date"_s}}}},
            {u"riskActionList"_s,
             QJsonArray {
                 QJsonObject {{u"title"_s, u"Scope creep"_s}, {u"action"_s, u"Park new asks for the next cycle"_s}},
                 QJsonObject {{u"risk"_s, u"上线时间与春节假期冲突"_s}, {u"suggestion"_s, u"提前一周冻结版本"_s}},
                 QJsonObject {{u"title"_s, u"Design debt in the week grid"_s}}}},
            {u"materialList"_s,
             QJsonObject {{u"meetingList"_s,
                           QJsonArray {QJsonObject {{u"meetingId"_s, u"demo-meeting-002"_s},
                                                    {u"meetingTitle"_s, u"用户访谈复盘"_s}}}},
                          {u"fileList"_s,
                           QJsonArray {file(u"f-research"_s, u"Interview notes.pdf"_s, 734003, u"application/pdf"_s,
                                            u"https://files.example.com/interview-notes.pdf"_s)}}}},
            {u"relatedTaskList"_s,
             QJsonArray {QJsonObject {{u"taskId"_s, u"dt-1"_s}, {u"title"_s, u"确认上线窗口"_s}},
                         QJsonObject {{u"taskId"_s, u"dt-2"_s}, {u"title"_s, u""_s}, {u"status"_s, 2}}}}});
    // A read-only event synced from another calendar, and an evening that runs past midnight.
    store.schedules.append(fakeCalendarSchedule(u"dentist"_s, u"Dentist"_s, at(today.addDays(1), 8),
                                                at(today.addDays(1), 8, 45),
                                                {{u"isSysSync"_s, true}, {u"isReadOnly"_s, true}}));
    // Runs from 22:00 to 01:00, so it overlaps two days and shows in the agenda and the month
    // count of both. It already holds an AI detail and the flag that goes with it, so there is
    // something to show before any suggestion is requested.
    store.schedules.append(fakeCalendarSchedule(
        u"release-night"_s, u"版本发布值守"_s, at(today.addDays(2), 22), at(today.addDays(3), 1),
        {{u"isCreateAiSuggestion"_s, true},
         {u"aiDetail"_s,
          QJsonObject {{u"aiType"_s, u"prep"_s}, {u"highLightList"_s, QJsonArray {u"Roll back plan ready"_s}}}}}));
    // All-day and multi-day events.
    store.schedules.append(fakeCalendarSchedule(u"annual-party"_s, u"公司年会"_s, at(today.addDays(1), 0),
                                                at(today.addDays(2), 0), {{u"isDaily"_s, true}}));
    // The end is exclusive: with today on 5 March the event covers 8, 9 and 10 March, and 11 March
    // is free. Its location is plain text and not a locationInfo object, so it does not appear on
    // the map.
    store.schedules.append(fakeCalendarSchedule(u"offsite"_s, u"Offsite in Hangzhou"_s, at(today.addDays(3), 0),
                                                at(today.addDays(6), 0),
                                                {{u"isDaily"_s, true}, {u"location"_s, u"杭州西溪"_s}}));
    // Several days long but without isDaily, so the agenda puts it among the timed schedules on
    // each of its three days, not with the all-day ones.
    store.schedules.append(fakeCalendarSchedule(u"conference"_s, u"Design conference"_s, at(today.addDays(-4), 9),
                                                at(today.addDays(-2), 17), {{u"locationInfo"_s, room}}));
    // Due at 18:00 today, so it counts in today's agenda and in its briefing title; the next one,
    // due tomorrow at noon, does not.
    store.tasks.append(fakeCalendarTask(u"task-report"_s, u"提交季度报告"_s, at(today, 18)));
    store.tasks.append(fakeCalendarTask(u"task-pr"_s, u"Review PR #42"_s, at(today.addDays(1), 12)));
    QJsonObject done = fakeCalendarTask(u"task-flights"_s, u"Book flights"_s, at(today.addDays(-2), 10));
    // Overwrites the 0 that fakeCalendarTask sets, and has to happen before the append, since the
    // array keeps its own value. The agenda does not look at the status, so this task is still
    // listed on its day.
    done.insert(u"status"_s, 2);
    store.tasks.append(done);
    return store;
}

// The seed runs when a user is first named in a request, not at installation, so that moment
// decides what counts as today; the stored dates do not move afterwards. It ignores the user id:
// everyone starts with the same content but changes only their own store. The returned handle can
// be dropped because the routes hold the service.
void addCalendarDemoRoutes(FakeGateway &gateway)
{
    FakeCalendarService::install(gateway,
                                 [](const QString &) { return fakeCalendarDemoStore(QDateTime::currentDateTime()); });
}

} // namespace nolk::test
