/*
 * Answers a calendar backend's HTTP calls from memory. Installing the service registers one
 * handler per method and path on the gateway; each handler picks one user's store, reads or
 * changes its JSON, and wraps the result in an envelope, so a write shows in later reads. The user
 * comes from the path segment after the prefix, or from a query or body field where the path names
 * a schedule or nothing. Reads choose schedules by half-open time overlap. Writes find a schedule
 * by id, widen it to its series when asked, and put changed copies back. The handlers share the
 * service, its stores and its id counter.
 */
#include "tests/support/fake_gateway/calendar/fake_gateway_calendar.h"

#include "tests/support/fake_gateway/fake_gateway.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QSet>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using Store = FakeCalendarService::Store;

// The one segment after `prefix` in the request target, decoded; none when
// the target names a longer path (an encoded "/" stays inside its segment).
std::optional<QString> segmentAfter(const RecordedRequest &request, QStringView prefix)
{
    // The recorded target still carries its query, which has to go before the segment is cut out:
    // "<prefix>u1?date=5" must yield "u1", not "u1?date=5".
    QByteArray path = request.target;
    const qsizetype question = path.indexOf('?');
    if (question >= 0)
        path.truncate(question);
    const QByteArray raw = prefix.toLatin1();
    if (!path.startsWith(raw))
        return std::nullopt;
    // The slash test runs on the raw bytes, before decoding. The detail prefix also begins the
    // weekly and ai-suggestion paths, so a target like ".../v1/schedule/weekly/u1" leaves
    // "weekly/u1" here and is turned down instead of being read as a user.
    const QByteArray rest = path.mid(raw.size());
    if (rest.isEmpty() || rest.contains('/'))
        return std::nullopt;
    return QUrl::fromPercentEncoding(rest);
}

// The answer when the path is well formed but the request cannot be met: null data with a code and
// a message in the usual envelope. The missing start or end and the scripted AI failure go through
// it too, so NOT_FOUND covers more than unknown ids.
FakeResponse refused(const QString &message)
{
    return FakeResponse::envelope(QJsonValue::Null, u"NOT_FOUND"_s, message);
}

// For targets without exactly one segment after the prefix. It is an HTTP 404, where refused()
// answers inside the envelope, so a test can tell a wrong URL from a missing schedule.
FakeResponse badPath()
{
    return FakeResponse::error(404, u"no such path"_s);
}

// An absent key, or a value that is not a whole number, reads as 0 and so as the epoch, which
// keeps such an entry out of present-day ranges.
qint64 msOf(const QJsonObject &entry, const QString &key)
{
    return entry.value(key).toInteger();
}

// Both spans are half-open: a schedule ending exactly at `from` or starting exactly at `to` is
// outside, so an event that ends at midnight does not show on the next day.
bool overlaps(const QJsonObject &schedule, qint64 from, qint64 to)
{
    const qint64 start = msOf(schedule, u"startTime"_s);
    qint64 end = msOf(schedule, u"endTime"_s);
    // An empty or reversed span counts as one millisecond. Without this, a schedule with start and
    // end both equal to `from` would fail `end > from` and vanish from the day it starts.
    if (end <= start)
        end = start + 1;
    return start < to && end > from;
}

// Goes through the calendar date instead of adding 24 hours, so days of 23 or 25 hours around a
// clock change still end at local midnight. The time of day is dropped: 5 March 14:00 with one day
// gives 6 March 00:00.
qint64 localDayAfter(qint64 ms, int days)
{
    return QDateTime::fromMSecsSinceEpoch(ms).date().addDays(days).startOfDay().toMSecsSinceEpoch();
}

// Builds the day and the week answer alike; the two differ only in the range and in the key the
// briefing goes under. Entries keep the order of the store, with no sorting by time.
QJsonObject agendaOf(const Store &store, qint64 from, qint64 to, const QString &briefingKey)
{
    QJsonArray timed;
    QJsonArray allDay;
    for (const QJsonValue &value : store.schedules) {
        const QJsonObject schedule = value.toObject();
        if (!overlaps(schedule, from, to))
            continue;
        (schedule.value(u"isDaily"_s).toBool() ? allDay : timed).append(schedule);
    }
    // A task has a due moment and no length, so it belongs to the range that contains that moment.
    // One due exactly at `to` falls to the next range.
    QJsonArray tasks;
    for (const QJsonValue &value : store.tasks) {
        const qint64 due = msOf(value.toObject(), u"endTime"_s);
        if (due >= from && due < to)
            tasks.append(value);
    }
    // Only the title follows the data: two timed events, one all-day event and three tasks give "3
    // events, 3 tasks". The summary text and the load values are the same in every answer.
    const QJsonObject briefing {
        {u"title"_s, u"%1 events, %2 tasks"_s.arg(timed.size() + allDay.size()).arg(tasks.size())},
        {u"summaryText"_s, u"Busiest around midday; leave room before the review."_s},
        {u"loadValList"_s, QJsonArray {0.2, 0.6, 0.9, 0.4}},
    };
    return {
        {u"scheduleList"_s, timed}, {u"dailyScheduleList"_s, allDay}, {u"taskList"_s, tasks}, {briefingKey, briefing}};
}

// Writes send local date and time as two strings, while the store keeps epoch milliseconds. Both
// must match their format exactly: "09:30" without seconds gives no value, just as an absent key
// does.
std::optional<qint64> localMs(const QJsonObject &body, const QString &dateKey, const QString &timeKey)
{
    const QDate date = QDate::fromString(body.value(dateKey).toString(), u"yyyy-MM-dd"_s);
    const QTime time = QTime::fromString(body.value(timeKey).toString(), u"HH:mm:ss"_s);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time).toMSecsSinceEpoch();
}

// What a write may change of a schedule, times aside.
void applyFields(QJsonObject &schedule, const QJsonObject &body)
{
    // Only these keys pass from a request into the store. The user id and the date strings stay
    // out, and so does the rule id, so an update cannot move a schedule to another series.
    static const QStringList keys {u"title"_s,        u"type"_s,
                                   u"icon"_s,         u"isRepeat"_s,
                                   u"isRemind"_s,     u"remindTime"_s,
                                   u"remindUnit"_s,   u"repeatTime"_s,
                                   u"repeatUnit"_s,   u"participant"_s,
                                   u"remark"_s,       u"fileList"_s,
                                   u"locationInfo"_s, u"isCreateAiSuggestion"_s};
    // An absent key keeps the stored value, while a key that is present replaces it even with null
    // or an empty value. That lets a caller clear a field.
    for (const QString &key : keys) {
        if (body.contains(key))
            schedule.insert(key, body.value(key));
    }
}

// Parses both ends before it writes anything, so a false return leaves the schedule as it was. The
// all-day flag travels with the times: a body with valid times but no isDaily makes the schedule a
// timed one.
bool applyTimes(QJsonObject &schedule, const QJsonObject &body)
{
    const std::optional<qint64> start = localMs(body, u"startDate"_s, u"startTime"_s);
    const std::optional<qint64> end = localMs(body, u"endDate"_s, u"endTime"_s);
    if (!start || !end)
        return false;
    schedule.insert(u"startTime"_s, *start);
    schedule.insert(u"endTime"_s, *end);
    schedule.insert(u"isDaily"_s, body.value(u"isDaily"_s).toBool());
    return true;
}

// The indices a series scope names: 1 the one, 2 it and the later ones, 3 the series.
QList<qsizetype> scopeOf(const QJsonArray &schedules, qsizetype index, int scope)
{
    const QJsonObject target = schedules.at(index).toObject();
    const QString rule = target.value(u"scheduleRuleId"_s).toString();
    // A schedule without a rule has no series and stands alone whatever the scope. Without this
    // test, the empty rule would match every other schedule that has none.
    if (scope == 1 || rule.isEmpty())
        return {index};
    QList<qsizetype> indices;
    for (qsizetype i = 0; i < schedules.size(); ++i) {
        const QJsonObject other = schedules.at(i).toObject();
        if (other.value(u"scheduleRuleId"_s).toString() != rule)
            continue;
        // Later is judged by start time, not by place in the array, and the target itself passes.
        // With occurrences on Monday, Tuesday and Wednesday and Tuesday as target, 2 gives Tuesday
        // and Wednesday, and 3 gives all three. A scope other than 1 or 3 acts as 2.
        if (scope == 3 || msOf(other, u"startTime"_s) >= msOf(target, u"startTime"_s))
            indices.append(i);
    }
    return indices;
}

// Returns the first match, or -1, which the callers turn into refused(). The index holds only
// until the array gains or loses an entry before it.
qsizetype indexOfSchedule(const QJsonArray &schedules, const QString &id)
{
    for (qsizetype i = 0; i < schedules.size(); ++i) {
        if (schedules.at(i).toObject().value(u"scheduleId"_s).toString() == id)
            return i;
    }
    return -1;
}

void route(FakeGateway &gateway, const std::shared_ptr<FakeCalendarService> &service)
{
    // The routes own the service: the demo keeps no other handle on it.
    const std::shared_ptr<FakeCalendarService> &self = service;
    // Wraps an answer for the paths that end in a user id: it cuts the user out, looks up or
    // creates that user's store, and passes both on. The lookup happens on each request, so no
    // handler keeps a reference to a store. The prefix is held as a view, which works because the
    // constants view string literals.
    const auto withStore = [self](QStringView prefix, auto answer) {
        return [self, prefix, answer](const RecordedRequest &request) -> FakeResponse {
            const std::optional<QString> user = segmentAfter(request, prefix);
            if (!user)
                return badPath();
            return answer(*self, self->store(*user), request);
        };
    };
    gateway.routePrefix(
        "GET", FakeCalendarService::kDailyPrefix.toString(),
        withStore(FakeCalendarService::kDailyPrefix,
                  [](FakeCalendarService &, Store &store, const RecordedRequest &request) {
                      // The date parameter is epoch milliseconds, not a date string. The agenda
                      // starts at that very moment and ends at the next local midnight, so a
                      // caller who wants the whole day passes its first millisecond.
                      const qint64 day = request.query.queryItemValue(u"date"_s, QUrl::FullyDecoded).toLongLong();
                      return FakeResponse::envelope(agendaOf(store, day, localDayAfter(day, 1), u"dailyBriefing"_s));
                  }));
    gateway.routePrefix("GET", FakeCalendarService::kWeeklyPrefix.toString(),
                        withStore(FakeCalendarService::kWeeklyPrefix,
                                  [](FakeCalendarService &, Store &store, const RecordedRequest &request) {
                                      // The week starts wherever the caller says; nothing here
                                      // moves it to a Sunday. Given Sunday 3 March 00:00 it runs
                                      // up to, but not including, Sunday 10 March 00:00.
                                      const qint64 sunday
                                          = request.query.queryItemValue(u"date"_s, QUrl::FullyDecoded).toLongLong();
                                      return FakeResponse::envelope(
                                          agendaOf(store, sunday, localDayAfter(sunday, 7), u"weeklyBriefing"_s));
                                  }));
    gateway.routePrefix(
        "POST", FakeCalendarService::kAiSuggestionPrefix.toString(),
        withStore(FakeCalendarService::kAiSuggestionPrefix,
                  [](FakeCalendarService &, Store &store, const RecordedRequest &request) {
                      const qsizetype index = indexOfSchedule(
                          store.schedules, request.query.queryItemValue(u"scheduleId"_s, QUrl::FullyDecoded));
                      if (index < 0)
                          return refused(u"schedule not found"_s);
                      // This is a copy, because JSON arrays hand out values. The edits below reach
                      // the store only through the replace() at the end.
                      QJsonObject schedule = store.schedules.at(index).toObject();
                      // A schedule may script its answer: slow, failing, or a briefing of its own.
                      const std::chrono::milliseconds delay(schedule.value(kFakeAiDelayKey).toInteger());
                      // Checked before anything is changed, so a scripted failure leaves the
                      // stored schedule without a suggestion. The refusal carries the scripted
                      // delay as well.
                      if (schedule.value(kFakeAiFailsKey).toBool())
                          return refused(u"AI 建议生成失败，请稍后重试"_s).withDelay(delay);
                      // An absent key reads as an empty object, which selects the plain suggestion
                      // text below.
                      const QJsonObject ready = schedule.value(kFakeAiReadyKey).toObject();
                      if (ready.isEmpty()) {
                          schedule.insert(u"aiSuggestion"_s,
                                          u"Bring last quarter's numbers; leave ten minutes for questions."_s);
                      } else {
                          schedule.insert(u"aiDetail"_s, ready);
                      }
                      schedule.insert(u"isCreateAiSuggestion"_s, true);
                      // The store changes as soon as the handler runs, and only the response
                      // carries the delay. A detail read made in the meantime already finds the
                      // suggestion.
                      store.schedules.replace(index, schedule);
                      return FakeResponse::envelope(schedule).withDelay(delay);
                  }));
    gateway.routePrefix("GET", FakeCalendarService::kDetailPrefix.toString(),
                        withStore(FakeCalendarService::kDetailPrefix,
                                  [](FakeCalendarService &, Store &store, const RecordedRequest &request) {
                                      const qsizetype index = indexOfSchedule(
                                          store.schedules,
                                          request.query.queryItemValue(u"scheduleId"_s, QUrl::FullyDecoded));
                                      if (index < 0)
                                          return refused(u"schedule not found"_s);
                                      // Hands back the stored object whole, so whatever an earlier
                                      // update or suggestion request wrote is in it, along with
                                      // any scripting keys.
                                      return FakeResponse::envelope(store.schedules.at(index));
                                  }));
    gateway.routePrefix(
        "GET", FakeCalendarService::kMonthPrefix.toString(),
        withStore(
            FakeCalendarService::kMonthPrefix, [](FakeCalendarService &, Store &store, const RecordedRequest &request) {
                const int year = request.query.queryItemValue(u"year"_s, QUrl::FullyDecoded).toInt();
                const int month = request.query.queryItemValue(u"month"_s, QUrl::FullyDecoded).toInt();
                QJsonArray days;
                // Months count from 1. Missing or senseless numbers make an invalid date, the loop
                // below then never starts, and the answer is an empty list.
                const QDate first(year, month, 1);
                for (QDate day = first; day.isValid() && day.month() == first.month(); day = day.addDays(1)) {
                    const qint64 from = day.startOfDay().toMSecsSinceEpoch();
                    const qint64 to = day.addDays(1).startOfDay().toMSecsSinceEpoch();
                    QJsonArray items;
                    int count = 0;
                    // The const view keeps the loop from detaching the shared array, which would
                    // copy it for each day of the month.
                    for (const QJsonValue &value : std::as_const(store.schedules)) {
                        const QJsonObject schedule = value.toObject();
                        if (!overlaps(schedule, from, to))
                            continue;
                        // The count takes in every overlapping schedule, but only the first three
                        // in store order are listed: five events on a day give a totalCount of 5
                        // with three items. A schedule of several days is counted on each of them.
                        if (++count <= 3)
                            items.append(QJsonObject {{u"scheduleId"_s, schedule.value(u"scheduleId"_s)},
                                                      {u"title"_s, schedule.value(u"title"_s)}});
                    }
                    // Days without schedules are left out, so a client cannot take the position in
                    // the list for the day of the month.
                    if (count > 0)
                        days.append(QJsonObject {
                            {u"date"_s, day.toString(Qt::ISODate)}, {u"totalCount"_s, count}, {u"items"_s, items}});
                }
                return FakeResponse::envelope(days);
            }));
    gateway.routePrefix(
        "GET", FakeCalendarService::kYearPrefix.toString(),
        withStore(FakeCalendarService::kYearPrefix,
                  [](FakeCalendarService &, Store &store, const RecordedRequest &request) {
                      const int year = request.query.queryItemValue(u"year"_s, QUrl::FullyDecoded).toInt();
                      // An object keyed by date serves as a set, so several schedules on one day
                      // still give a single entry.
                      QJsonObject busy;
                      for (const QJsonValue &value : std::as_const(store.schedules)) {
                          const QJsonObject schedule = value.toObject();
                          // The end is exclusive, so the last busy day is that of the millisecond
                          // before it: an all-day event ending 7 March 00:00 stops at 6 March. The
                          // max() covers a schedule without length at midnight, whose end minus
                          // one would fall on the day before its start and leave the loop empty.
                          const QDate last = QDateTime::fromMSecsSinceEpoch(std::max(msOf(schedule, u"endTime"_s) - 1,
                                                                                     msOf(schedule, u"startTime"_s)))
                                                 .date();
                          for (QDate day = QDateTime::fromMSecsSinceEpoch(msOf(schedule, u"startTime"_s)).date();
                               day <= last; day = day.addDays(1)) {
                              // A schedule may cross New Year. One from 30 December to 2 January
                              // gives two days to each year's answer.
                              if (day.year() == year)
                                  busy.insert(day.toString(Qt::ISODate), true);
                          }
                      }
                      return FakeResponse::envelope(busy);
                  }));
    gateway.routePrefix("GET", FakeCalendarService::kPreferencePrefix.toString(),
                        withStore(FakeCalendarService::kPreferencePrefix,
                                  [](FakeCalendarService &, Store &store, const RecordedRequest &) {
                                      return FakeResponse::envelope(store.preference);
                                  }));
    gateway.routePrefix("PUT", FakeCalendarService::kPreferencePrefix.toString(),
                        withStore(FakeCalendarService::kPreferencePrefix,
                                  [](FakeCalendarService &, Store &store, const RecordedRequest &request) {
                                      const QJsonObject body = request.json().object();
                                      // Merges instead of replacing: sending only
                                      // showLunarCalendar leaves firstDayOfWeek as it was. The
                                      // answer is the full merged set.
                                      for (auto it = body.begin(); it != body.end(); ++it)
                                          store.preference.insert(it.key(), it.value());
                                      return FakeResponse::envelope(store.preference);
                                  }));
    gateway.routePrefix(
        "GET", FakeCalendarService::kDeepPrefix.toString(),
        withStore(
            FakeCalendarService::kDeepPrefix, [](FakeCalendarService &, Store &store, const RecordedRequest &request) {
                // A schedule without deep preparation gets an empty object, not a refusal, so the
                // caller has to look at the content to tell.
                return FakeResponse::envelope(
                    store.deep.value(request.query.queryItemValue(u"scheduleId"_s, QUrl::FullyDecoded)).toObject());
            }));
    // The path also begins with the schedule prefix used below, but that prefix is registered for
    // POST, PUT and DELETE only, so this GET does not compete with it. The user comes from the
    // query, as the path has no room for one.
    gateway.route("GET", FakeCalendarService::kMapPath.toString(), [self](const RecordedRequest &request) {
        QJsonArray places;
        QSet<QString> seen;
        for (const QJsonValue &value :
             std::as_const(self->store(request.query.queryItemValue(u"userId"_s, QUrl::FullyDecoded)).schedules)) {
            const QJsonObject place = value.toObject().value(u"locationInfo"_s).toObject();
            const QString name = place.value(u"name"_s).toString();
            // Places are told apart by name alone, and the first one met wins. A weekly meeting in
            // one room therefore puts a single pin on the map.
            if (place.isEmpty() || seen.contains(name))
                continue;
            seen.insert(name);
            places.append(place);
        }
        return FakeResponse::envelope(QJsonObject {{u"mapInfoList"_s, places}});
    });
    // Create names the user; update and delete name the schedule and carry the user.
    gateway.routePrefix("POST", FakeCalendarService::kSchedulePrefix.toString(),
                        withStore(FakeCalendarService::kSchedulePrefix,
                                  [](FakeCalendarService &calendar, Store &store, const RecordedRequest &request) {
                                      const QJsonObject body = request.json().object();
                                      // A new schedule is its own rule: the id answered names both, as
                                      // the backend's rule id names every occurrence of a series.
                                      const QString id = u"s-%1"_s.arg(calendar.nextId());
                                      // One entry is stored even if the body asks for repetition;
                                      // no further occurrences are made. The counter starts at
                                      // 1000 and is shared by all users, so the first id is
                                      // "s-1001" and two users never get the same one.
                                      QJsonObject schedule {{u"scheduleId"_s, id}, {u"scheduleRuleId"_s, id}};
                                      applyFields(schedule, body);
                                      // Runs before the append, so a body without valid times
                                      // stores nothing. The id is already spent by then, which
                                      // only leaves a gap in the numbering.
                                      if (!applyTimes(schedule, body))
                                          return refused(u"start and end are required"_s);
                                      store.schedules.append(schedule);
                                      // The data is the bare id string, unlike the update below,
                                      // which answers an object.
                                      return FakeResponse::envelope(schedule.value(u"scheduleId"_s));
                                  }));
    gateway.routePrefix(
        "PUT", FakeCalendarService::kSchedulePrefix.toString(), [self](const RecordedRequest &request) -> FakeResponse {
            // Here the segment is the schedule's id, so withStore, which reads it as a user, does
            // not fit.
            const std::optional<QString> id = segmentAfter(request, FakeCalendarService::kSchedulePrefix);
            if (!id)
                return badPath();
            const QJsonObject body = request.json().object();
            Store &store = self->store(body.value(u"userId"_s).toString());
            const qsizetype index = indexOfSchedule(store.schedules, *id);
            if (index < 0)
                return refused(u"schedule not found"_s);
            const int scope = request.query.queryItemValue(u"modifyType"_s, QUrl::FullyDecoded).toInt();
            // The indices are worked out once, before the first change. They stay right because
            // replace() never shifts an entry.
            for (const qsizetype i : scopeOf(store.schedules, index, scope)) {
                QJsonObject schedule = store.schedules.at(i).toObject();
                applyFields(schedule, body);
                // Only the named occurrence takes the new times, while the others get the fields
                // alone. The body holds one concrete date, so applying it to the series would
                // stack every occurrence on the same day.
                if (i == index)
                    applyTimes(schedule, body);
                store.schedules.replace(i, schedule);
            }
            return FakeResponse::envelope(QJsonObject {{u"scheduleId"_s, *id}});
        });
    gateway.routePrefix(
        "DELETE", FakeCalendarService::kSchedulePrefix.toString(),
        [self](const RecordedRequest &request) -> FakeResponse {
            const std::optional<QString> id = segmentAfter(request, FakeCalendarService::kSchedulePrefix);
            if (!id)
                return badPath();
            Store &store = self->store(request.query.queryItemValue(u"userId"_s, QUrl::FullyDecoded));
            const qsizetype index = indexOfSchedule(store.schedules, *id);
            if (index < 0)
                return refused(u"schedule not found"_s);
            const int scope = request.query.queryItemValue(u"deleteType"_s, QUrl::FullyDecoded).toInt();
            QList<qsizetype> doomed = scopeOf(store.schedules, index, scope);
            // Removal goes from the highest index down, so the indices still to come stay right.
            // For entries 1 and 3, removing 1 first would shift the other to 2.
            std::sort(doomed.begin(), doomed.end(), std::greater<>());
            // What the system calendar must remove: the synced events among them.
            QJsonArray systemDeletes;
            for (const qsizetype i : doomed) {
                const QJsonObject gone = store.schedules.at(i).toObject();
                if (gone.value(u"isSysSync"_s).toBool()) {
                    // The loop runs backwards through the store, so prepending puts the list back
                    // in store order. Each synced occurrence adds its own entry, even when several
                    // share one localSystemId.
                    systemDeletes.prepend(QJsonObject {{u"calendarId"_s, gone.value(u"sysCalendarId"_s)},
                                                       {u"localSystemId"_s, gone.value(u"localSystemId"_s)}});
                }
                store.schedules.removeAt(i);
            }
            // The data takes one of two shapes: an array when at least one synced event went,
            // otherwise an object with the number removed. A client has to check which it got.
            if (!systemDeletes.isEmpty())
                return FakeResponse::envelope(systemDeletes);
            return FakeResponse::envelope(QJsonObject {{u"deleted"_s, doomed.size()}});
        });
    gateway.routePrefix(
        "POST", FakeCalendarService::kCardPrefix.toString(),
        withStore(FakeCalendarService::kCardPrefix, [](FakeCalendarService &, Store &, const RecordedRequest &) {
            // Always two empty lists. The wrapper still looks up the user's store, so even this
            // call seeds a user who was not known before.
            return FakeResponse::envelope(QJsonObject {
                {u"updateCalendarList"_s, QJsonArray()},
                {u"deleteCalendarList"_s, QJsonArray()},
            });
        }));
}

} // namespace

std::shared_ptr<FakeCalendarService> FakeCalendarService::install(FakeGateway &gateway, Seed seed)
{
    // The constructor is private, which std::make_shared cannot reach, so the object is created
    // directly inside a member.
    std::shared_ptr<FakeCalendarService> service(new FakeCalendarService);
    // The seed has to be in place before the routes are, since the first request for a user
    // already calls it.
    service->m_seed = std::move(seed);
    route(gateway, service);
    return service;
}

// Creates the store on first use, from the seed or with the default preferences alone, so the seed
// runs once per user. The reference points into the hash, and adding another user may move the
// entries: fetch it again instead of keeping it.
FakeCalendarService::Store &FakeCalendarService::store(const QString &userId)
{
    auto found = m_stores.find(userId);
    if (found == m_stores.end())
        found = m_stores.insert(userId, m_seed ? m_seed(userId) : Store {});
    return *found;
}

QJsonObject fakeCalendarSchedule(const QString &id, const QString &title, const QDateTime &start, const QDateTime &end,
                                 const QJsonObject &extra)
{
    QJsonObject schedule {{u"scheduleId"_s, id},
                          {u"title"_s, title},
                          {u"type"_s, 1},
                          {u"startTime"_s, start.toMSecsSinceEpoch()},
                          {u"endTime"_s, end.toMSecsSinceEpoch()},
                          {u"isRemind"_s, true},
                          {u"remindTime"_s, 10},
                          {u"remindUnit"_s, u"MM"_s}};
    // Extras go in last, so they can replace any default above as well as add keys. Without a
    // scheduleRuleId among them the schedule belongs to no series.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        schedule.insert(it.key(), it.value());
    return schedule;
}

// The due moment is stored under endTime, the key the agenda filters tasks by.
QJsonObject fakeCalendarTask(const QString &id, const QString &title, const QDateTime &due)
{
    return {{u"taskId"_s, id}, {u"title"_s, title}, {u"endTime"_s, due.toMSecsSinceEpoch()}, {u"status"_s, 0}};
}

} // namespace nolk::test
