/*
 * Serves the meeting endpoints from one in-memory array of JSON rows. install creates the service,
 * takes over the rows and registers the handlers; a handler that changes a meeting finds its row
 * by id, edits a copy and writes it back, so later list and detail calls show the change. Handlers
 * that need the service reach it through a weak pointer, which leaves its lifetime to the holders
 * of the pointer install returns. Setters let a test choose failures, delays, the reported total
 * and refused deletions.
 */
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting.h"

#include "tests/support/fake_gateway/fake_gateway.h"

#include <QtCore/QHash>
#include <QtCore/QJsonObject>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// A numeric 42 gives the text 42 by way of QVariant, where QJsonValue::toString alone would give
// an empty string. Null and missing values come out empty.
QString fakeMeetingText(const QJsonValue &value)
{
    return value.isString() ? value.toString() : value.toVariant().toString();
}

// Keys absent from the query do not filter, and those present must all match. A row without
// summaryStatus counts as 0 there.
bool fakeMeetingMatches(const QJsonObject &meeting, const QJsonObject &query)
{
    if (query.contains(u"summaryStatus"_s)
        && meeting.value(u"summaryStatus"_s).toInteger() != query.value(u"summaryStatus"_s).toInteger())
        return false;
    // A key sent with an empty text still filters: it lets through only rows where that field is
    // empty or missing.
    for (const QString &key : {u"recordingDeviceType"_s, u"recordingScene"_s}) {
        if (query.contains(key)
            && fakeMeetingText(meeting.value(key)).compare(query.value(key).toString(), Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

// Refuses inside the envelope, with a null payload and 500 as its code; a dropped service or a
// refused deletion is answered through FakeResponse::error instead.
FakeResponse fakeMeetingRefusal(const QString &message)
{
    return FakeResponse::envelope(QJsonValue::Null, u"500"_s, message);
}

// Gives the first row with this id, or -1 when there is none. The index holds only until the array
// changes, so it is looked up anew for each request.
qsizetype fakeMeetingIndex(const QJsonArray &items, const QString &meetingId)
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (fakeMeetingText(items.at(i).toObject().value(u"meetingId"_s)) == meetingId)
            return i;
    }
    return -1;
}

} // namespace

// The constructor is private, so the object is made with new here rather than by make_shared. The
// caller has to keep the result, as the routes do not keep the service alive.
std::shared_ptr<FakeMeetingService> FakeMeetingService::install(FakeGateway &gateway, QJsonArray meetings)
{
    std::shared_ptr<FakeMeetingService> service(new FakeMeetingService);
    service->m_items = std::move(meetings);
    route(gateway, service);
    return service;
}

void FakeMeetingService::route(FakeGateway &gateway, const std::shared_ptr<FakeMeetingService> &service)
{
    // The routes hold the service weakly: a test that drops it gets 503s.
    const std::weak_ptr<FakeMeetingService> weak = service;
    gateway.route("POST", kListPath.toString(), [weak](const RecordedRequest &request) {
        const std::shared_ptr<FakeMeetingService> self = weak.lock();
        if (!self)
            return FakeResponse::error(503);
        // Tested before the body is read, so a failing list answers alike for every page and
        // filter, and after the same delay as a page.
        if (self->m_failing)
            return fakeMeetingRefusal(u"meeting list unavailable"_s).withDelay(self->m_delay);
        const QJsonObject body = request.json().object();
        // Pages count from 1. Missing values become page 1 and size 20, and zero or negative ones
        // are raised to 1, so the start index below cannot be negative.
        const int pageId = std::max(1, body.value(u"pageId"_s).toInt(1));
        const int pageSize = std::max(1, body.value(u"pageSize"_s).toInt(20));
        // Filtering comes before paging, so pages and the total both refer to the matching
        // meetings and not to the whole list.
        QJsonArray matching;
        for (const QJsonValue &meeting : self->m_items) {
            if (fakeMeetingMatches(meeting.toObject(), body))
                matching.append(meeting);
        }
        QJsonArray page;
        // With 36 matches and a size of 20, page 2 starts at index 20 and holds 16 rows, and page
        // 3 starts at 40 and is empty. The cast comes before the multiplication so that it is done
        // in qsizetype and not in int.
        for (qsizetype i = qsizetype(pageId - 1) * pageSize; i < matching.size() && page.size() < pageSize; ++i)
            page.append(matching.at(i));
        // A total given to setItems wins even when it is 0; only a negative one falls back to the
        // matching count.
        return FakeResponse::envelope(
                   QJsonObject {
                       {u"pageContent"_s, page},
                       {u"pageId"_s, pageId},
                       {u"pageSize"_s, pageSize},
                       {u"totalCount"_s, self->m_totalCount >= 0 ? self->m_totalCount : int(matching.size())},
                   })
            .withDelay(self->m_delay);
    });
    gateway.routePrefix("GET", kDetailPrefix.toString(), [weak](const RecordedRequest &request) {
        // The failing flag and the delay belong to the list alone; a detail is answered regardless
        // of both.
        const std::shared_ptr<FakeMeetingService> self = weak.lock();
        if (!self)
            return FakeResponse::error(503);
        // Everything behind the prefix is the id: /pellax-meeting/v0/meeting/m-3 asks for m-3.
        const QString meetingId = request.path.mid(kDetailPrefix.size());
        // Deeper paths (the unread count, say) are other services' routes.
        if (meetingId.contains(u'/'))
            return FakeResponse::error(404, u"no route"_s);
        const QJsonObject meeting = self->meeting(meetingId);
        // An unknown meeting is an OK answer without one, as the backend gives.
        return FakeResponse::envelope(meeting.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                        : QJsonValue(self->filterDetail(meetingId, meeting)));
    });
    // Uses the gateway and not the service, so it goes on answering after the service is dropped.
    // The path meetings/demo-meeting-001.pcm becomes an address under /meeting-audio/ on this
    // gateway, whether or not a meeting has such a recording.
    gateway.route("GET", kExtendSignPath.toString(), [&gateway](const RecordedRequest &request) {
        const QString path = request.query.queryItemValue(u"path"_s, QUrl::FullyDecoded);
        if (path.trimmed().isEmpty())
            return fakeMeetingRefusal(u"no path"_s);
        const QString signedUrl = gateway.url(kSignedAudioPrefix + path).toString(QUrl::FullyEncoded);
        return FakeResponse::envelope(QJsonObject {{u"getUrl"_s, signedUrl}});
    });
    // Calls on one meeting, refused when the id is unknown.
    using Change = std::function<FakeResponse(QJsonArray & items, qsizetype index, const QJsonObject &body)>;
    // Wraps a change in the steps these calls share, so a change runs only with a valid index and
    // may edit the array in place. The handler keeps the path as a view, which works because the
    // path constants are string literals; a view of a temporary string would dangle.
    const auto onMeeting = [&gateway, weak](QStringView path, Change change) {
        gateway.route("POST", path.toString(), [weak, change, path](const RecordedRequest &request) {
            const std::shared_ptr<FakeMeetingService> self = weak.lock();
            const QJsonObject body = request.json().object();
            // A dropped service also gives -1 here, so these calls then answer that there is no
            // such meeting, not 503.
            const qsizetype index = self ? fakeMeetingIndex(self->m_items, body.value(u"meetingId"_s).toString()) : -1;
            if (index < 0)
                return fakeMeetingRefusal(u"no such meeting"_s);
            // Comes after the lookup, so an unknown id gets the refusal above even if its deletion
            // was to be refused.
            if (path == kDeletePath && self->m_refusedDeletions.contains(body.value(u"meetingId"_s).toString()))
                return FakeResponse::error(503);
            return change(self->m_items, index, body);
        });
    };
    onMeeting(kTitleUpdatePath, [](QJsonArray &items, qsizetype index, const QJsonObject &body) {
        // Reading an element gives a copy, so the row must be put back with replace for the change
        // to last.
        QJsonObject meeting = items.at(index).toObject();
        meeting.insert(u"title"_s, body.value(u"title"_s));
        items.replace(index, meeting);
        return FakeResponse::envelope(QJsonObject {{u"title"_s, body.value(u"title"_s)}});
    });
    onMeeting(kDeletePath, [](QJsonArray &items, qsizetype index, const QJsonObject &) {
        items.removeAt(index);
        return FakeResponse::envelope(QJsonValue::Null);
    });
    // Sets the row back to processing whatever its status was; with summaryStatus 0 it leaves a
    // list filtered on 1.
    onMeeting(kRetryPipelinePath, [](QJsonArray &items, qsizetype index, const QJsonObject &) {
        QJsonObject meeting = items.at(index).toObject();
        meeting.insert(u"status"_s, u"Transcribing"_s);
        meeting.insert(u"summaryStatus"_s, 0);
        items.replace(index, meeting);
        return FakeResponse::envelope(QJsonValue::Null);
    });
    // A regeneration is only acknowledged; the module stays as the meeting's row says.
    onMeeting(kRegenerateModulePath,
              [](QJsonArray &, qsizetype, const QJsonObject &) { return FakeResponse::envelope(QJsonValue::Null); });
    // A judgement is kept on the meeting's row and answered back.
    onMeeting(kFeedbackPath, [](QJsonArray &items, qsizetype index, const QJsonObject &body) {
        QJsonObject meeting = items.at(index).toObject();
        QJsonArray feedback;
        // Leaves out the earlier judgement on the same tab, so a tab has at most one entry, and
        // the newest stands last. The request's type is stored under the name status.
        for (const QJsonValue &entry : meeting.value(u"feedback"_s).toArray())
            if (entry.toObject().value(u"tab"_s) != body.value(u"tab"_s))
                feedback.append(entry);
        feedback.append(QJsonObject {{u"tab"_s, body.value(u"tab"_s)}, {u"status"_s, body.value(u"type"_s)}});
        meeting.insert(u"feedback"_s, feedback);
        items.replace(index, meeting);
        return FakeResponse::envelope(QJsonObject {{u"status"_s, body.value(u"type"_s)}});
    });
    // A task's completion is stored on the row, in the minutes' task list or the row's own.
    onMeeting(kTodoCompletePath, [weak](QJsonArray &items, qsizetype index, const QJsonObject &body) {
        // A change receives only the array, so the service is locked again here to get at
        // summaryOf.
        const std::shared_ptr<FakeMeetingService> self = weak.lock();
        QJsonObject meeting = items.at(index).toObject();
        // Works on its own copy of the tasks and returns it. It sets found on a match and never
        // clears it, so the caller starts with false.
        const auto tick = [&body](QJsonArray todos, bool &found) {
            for (qsizetype i = 0; i < todos.size(); ++i) {
                QJsonObject todo = todos.at(i).toObject();
                if (todo.value(u"id"_s).toString() != body.value(u"todoId"_s).toString())
                    continue;
                todo.insert(u"completed"_s, body.value(u"completed"_s));
                todos.replace(i, todo);
                found = true;
            }
            return todos;
        };
        bool found = false;
        // The minutes' tasks are tried first and the row's own only if none matched. A match
        // stores the whole summary on the row, so minutes that came from the seed belong to the
        // row from then on.
        QJsonObject summary = self ? self->summaryOf(meeting) : QJsonObject();
        summary.insert(u"todo"_s, tick(summary.value(u"todo"_s).toArray(), found));
        if (found)
            meeting.insert(u"detailedSummary"_s, summary);
        else
            meeting.insert(u"todo"_s, tick(meeting.value(u"todo"_s).toArray(), found));
        // Leaves before the replace, so an unknown task id changes nothing in the stored row.
        if (!found)
            return fakeMeetingRefusal(u"no such task"_s);
        items.replace(index, meeting);
        return FakeResponse::envelope(QJsonValue::Null);
    });
    // A minutes edit replaces the parts it sends; tasks keep their completion by id, new ones get an id.
    onMeeting(kSummaryEditPath, [weak](QJsonArray &items, qsizetype index, const QJsonObject &body) {
        const std::shared_ptr<FakeMeetingService> self = weak.lock();
        if (!self)
            return FakeResponse::error(503);
        QJsonObject meeting = items.at(index).toObject();
        // Two levels share a name: the row's detailedSummary holds the tasks and, next to them, an
        // inner detailedSummary with summaryInfo and detailInfo.
        QJsonObject summary = self->summaryOf(meeting);
        QJsonObject inner = summary.value(u"detailedSummary"_s).toObject();
        const QJsonObject edit = body.value(u"detailedSummary"_s).toObject();
        if (edit.contains(u"summaryInfo"_s))
            inner.insert(u"summaryInfo"_s, edit.value(u"summaryInfo"_s));
        if (edit.contains(u"detailInfo"_s)) {
            // Otherwise the markdown would stay beside the new detailInfo with its content
            // unchanged.
            inner.remove(u"detailMarkdown"_s);
            inner.insert(u"detailInfo"_s, edit.value(u"detailInfo"_s));
        }
        summary.insert(u"detailedSummary"_s, inner);
        if (body.contains(u"todo"_s)) {
            QHash<QString, QJsonObject> before;
            for (const QJsonValue &todo : summary.value(u"todo"_s).toArray())
                before.insert(todo.toObject().value(u"id"_s).toString(), todo.toObject());
            QJsonArray todos;
            for (const QJsonValue &value : body.value(u"todo"_s).toArray()) {
                QJsonObject todo = value.toObject();
                const QString id = todo.value(u"id"_s).toString();
                if (id.isEmpty()) {
                    todo.insert(u"id"_s, QString(u"todo-added-"_s + QString::number(++self->m_registered)));
                    todo.insert(u"completed"_s, 0);
                } else {
                    const QJsonObject old = before.value(id);
                    // Completion and status come from the stored task, not from the request.
                    // Inserting an undefined value removes the key, so a task whose id was not
                    // there before ends up with neither.
                    todo.insert(u"completed"_s, old.value(u"completed"_s));
                    todo.insert(u"status"_s, old.value(u"status"_s));
                }
                todos.append(todo);
            }
            summary.insert(u"todo"_s, todos);
        }
        meeting.insert(u"detailedSummary"_s, summary);
        items.replace(index, meeting);
        return FakeResponse::envelope(QJsonValue::Null);
    });
    gateway.route("POST", kRegisterFromOssPath.toString(), [weak](const RecordedRequest &request) {
        const std::shared_ptr<FakeMeetingService> self = weak.lock();
        if (!self)
            return FakeResponse::error(503);
        const QJsonObject body = request.json().object();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Goes to the front as the newest row, with the request's name as its title. It carries
        // neither an end nor a duration.
        self->m_items.prepend(QJsonObject {
            {u"meetingId"_s, QString(u"imported-"_s + QString::number(++self->m_registered))},
            {u"userId"_s, body.value(u"userId"_s)},
            {u"title"_s, body.value(u"name"_s)},
            {u"startTime"_s, now},
            {u"summaryStatus"_s, 0},
            {u"status"_s, u"Transcribing"_s},
            {u"createdAt"_s, QDateTime::fromMSecsSinceEpoch(now).toString(u"yyyy-MM-dd HH:mm:ss"_s)},
            {u"recordingDeviceType"_s, u"COMPUTER"_s},
            {u"recordingScene"_s, u"MEETING"_s},
        });
        return FakeResponse::envelope(QJsonValue::Null);
    });
    gateway.routeEnvelope("POST", kOrphanDraftPath.toString(), QJsonValue::Null);
}

// Replaces both values together, so a call without a count drops a total set earlier. The failing
// flag, the delay, refused deletions and the id counter stay as they are.
void FakeMeetingService::setItems(QJsonArray items, int totalCount)
{
    m_totalCount = totalCount;
    m_items = std::move(items);
}

QJsonObject FakeMeetingService::meeting(const QString &meetingId) const
{
    const qsizetype index = fakeMeetingIndex(m_items, meetingId);
    return index < 0 ? QJsonObject() : m_items.at(index).toObject();
}

// Minutes on the row win over the seed, and without either the result is an empty object. Nothing
// is stored here: the handlers that change the minutes put them on the row themselves.
QJsonObject FakeMeetingService::summaryOf(const QJsonObject &row) const
{
    const QJsonValue summary = row.value(u"detailedSummary"_s);
    if (summary.isObject() || !m_summarySeed)
        return summary.toObject();
    return m_summarySeed(row);
}

// The rows differ only in id and title: a count of 2 with the tag t gives m-0, Meeting 0 t, and
// m-1, Meeting 1 t. A count of 0 or less gives an empty array.
QJsonArray fakeMeetingRows(int count, const QString &tag)
{
    QJsonArray rows;
    for (int i = 0; i < count; ++i) {
        rows.append(QJsonObject {
            {u"meetingId"_s, QString(u"m-"_s + QString::number(i))},
            {u"title"_s, QString(u"Meeting "_s + QString::number(i) + u' ' + tag)},
            {u"summaryStatus"_s, 1},
            {u"status"_s, u"Completed"_s},
            {u"createdAt"_s, u"2024-03-01 08:00:00"_s},
            {u"summary"_s, QString(u"summary of "_s + tag)},
            {u"topicTags"_s, QJsonArray {u"a"_s, u"b"_s}},
        });
    }
    return rows;
}

} // namespace nolk::test
