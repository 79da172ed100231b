/*
 * Keeps an editable copy of the minutes and works out what has to be sent to the server. A
 * document is built from the received minutes, a change yields a new copy, and the current copy is
 * compared with the baseline from which editing began. Content edits and completion changes come
 * from two separate comparisons, since they travel in separate requests. Tasks are told apart by
 * the form of their id: draft ids are made here and left out of the edit body.
 */
#include "app/services/meeting/minutes/meeting_minutes_editable_document.h"

#include "app/models/meeting/meeting_minutes_topics_markdown.h"
#include "runtime/clock/clock.h"

#include <QtCore/QHash>
#include <QtCore/QJsonArray>

#include <atomic>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kMinutesDraftIdPrefix = u"draft-";

// Compares position by position, so moving a task counts as a change. Completion, status and
// assigneeId are not compared, because toEditApiJson does not send them.
bool sameEditBodyTasks(const QList<MeetingMinutesEditableTask> &a, const QList<MeetingMinutesEditableTask> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const MeetingMinutesEditableTask &x = a.at(i);
        const MeetingMinutesEditableTask &y = b.at(i);
        if (x.id.trimmed() != y.id.trimmed() || x.event.trimmed() != y.event.trimmed()
            || x.assignee.trimmed() != y.assignee.trimmed() || x.datetime.trimmed() != y.datetime.trimmed())
            return false;
    }
    return true;
}

} // namespace

MeetingMinutesEditableTask MeetingMinutesEditableTask::fromTodo(const MeetingTodoItem &todo)
{
    return {todo.id,       todo.event,     todo.assignee, todo.assignee,
            todo.datetime, todo.completed, todo.status,   todo.isRecorderTodo};
}

QString MeetingMinutesEditableTask::nextLocalDraftId()
{
    // The clock counts milliseconds: the microseconds go on from the last id, so two adds never share one.
    static std::atomic<qint64> last {0};
    // With the clock at 5 ms, the first id is draft-5000 and a second one in the same millisecond
    // is draft-5001. A failed exchange reloads `previous`, so the loop works out `next` again from
    // the newer value.
    qint64 micros = Clock::current().nowMs() * 1000;
    qint64 previous = last.load();
    while (true) {
        const qint64 next = std::max(micros, previous + 1);
        if (last.compare_exchange_weak(previous, next)) {
            micros = next;
            break;
        }
    }
    return kMinutesDraftIdPrefix.toString() + QString::number(micros);
}

bool MeetingMinutesEditableTask::isLocalDraftId(const QString &id)
{
    return id.trimmed().startsWith(kMinutesDraftIdPrefix);
}

bool MeetingMinutesEditableTask::hasServerId() const
{
    return !id.trimmed().isEmpty() && !isLocalDraftId(id);
}

MeetingMinutesEditableTask MeetingMinutesEditableTask::copyWith(const Changes &changes) const
{
    MeetingMinutesEditableTask task = *this;
    task.event = changes.event.value_or(event);
    task.assignee = changes.assignee.value_or(assignee);
    task.assigneeId = changes.assigneeId.value_or(assigneeId);
    task.datetime = changes.datetime.value_or(datetime);
    task.completed = changes.completed.value_or(completed);
    return task;
}

QJsonObject MeetingMinutesEditableTask::toJson() const
{
    return {{u"id"_s, id},
            {u"event"_s, event},
            {u"assignee"_s, assignee},
            {u"assigneeId"_s, assigneeId},
            {u"datetime"_s, datetime},
            {u"status"_s, status},
            {u"completed"_s, completed},
            {u"isRecorderTodo"_s, isRecorderTodo}};
}

QJsonObject MeetingMinutesEditableTask::toEditApiJson() const
{
    QJsonObject json {{u"event"_s, event}, {u"assignee"_s, assignee}, {u"datetime"_s, datetime}};
    if (hasServerId())
        json.insert(u"id"_s, id.trimmed());
    return json;
}

MeetingMinutesEditableDocument MeetingMinutesEditableDocument::fromMeetingMinutes(const MeetingMinutes &minutes,
                                                                                  const QString &title)
{
    MeetingMinutesEditableDocument document;
    document.m_title = title.trimmed();
    document.m_overviewMarkdown = minutes.overview;
    // The groups are turned into markdown only when the minutes bring no topics markdown of their
    // own.
    document.m_topicsMarkdown
        = minutes.topicsMarkdown.isEmpty() ? meetingGroupsToMarkdown(minutes.groups) : minutes.topicsMarkdown;
    for (const MeetingTodoItem &todo : minutes.todos)
        document.m_tasks.append(MeetingMinutesEditableTask::fromTodo(todo));
    return document;
}

MeetingMinutesEditableDocument MeetingMinutesEditableDocument::copyWith(Changes changes) const
{
    // A field left unset in `changes` keeps its value; an empty string that is set does replace
    // it.
    MeetingMinutesEditableDocument document = *this;
    if (changes.overviewMarkdown)
        document.m_overviewMarkdown = std::move(*changes.overviewMarkdown);
    if (changes.topicsMarkdown)
        document.m_topicsMarkdown = std::move(*changes.topicsMarkdown);
    if (changes.tasks)
        document.m_tasks = std::move(*changes.tasks);
    return document;
}

MeetingMinutesEditableDocument MeetingMinutesEditableDocument::deepClone() const
{
    MeetingMinutesEditableDocument document = *this;
    // Qt's lists share until written: detach so that no edit of one reaches the other.
    document.m_tasks.detach();
    return document;
}

std::optional<QJsonObject>
MeetingMinutesEditableDocument::buildEditApiBody(const MeetingMinutesEditableDocument &baseline,
                                                 const QString &meetingId, const QString &userId,
                                                 const QString &overviewTitle, const QString &topicsTitle) const
{
    // Texts are compared trimmed but sent untrimmed, so a difference in outer white space alone
    // causes no request.
    QJsonObject summary;
    if (m_overviewMarkdown.trimmed() != baseline.m_overviewMarkdown.trimmed())
        summary.insert(u"summaryInfo"_s, QJsonObject {{u"title"_s, overviewTitle}, {u"content"_s, m_overviewMarkdown}});
    if (m_topicsMarkdown.trimmed() != baseline.m_topicsMarkdown.trimmed())
        summary.insert(
            u"detailInfo"_s,
            QJsonObject {{u"type"_s, u"markdown"_s}, {u"title"_s, topicsTitle}, {u"content"_s, m_topicsMarkdown}});
    const bool tasksChanged = !sameEditBodyTasks(m_tasks, baseline.m_tasks);
    if (summary.isEmpty() && !tasksChanged)
        return std::nullopt;
    QJsonObject body {{u"meetingId"_s, meetingId.trimmed()}, {u"userId"_s, userId.trimmed()}};
    if (!summary.isEmpty())
        body.insert(u"detailedSummary"_s, summary);
    // The list goes out whole, not as a difference, so a removed task shows by its absence. Tasks
    // with a blank event are skipped, and the array can be empty.
    if (tasksChanged) {
        QJsonArray todo;
        for (const MeetingMinutesEditableTask &task : m_tasks)
            if (!task.event.trimmed().isEmpty())
                todo.append(task.toEditApiJson());
        body.insert(u"todo"_s, todo);
    }
    return body;
}

QList<MeetingMinutesEditableTask>
MeetingMinutesEditableDocument::completionChanges(const MeetingMinutesEditableDocument &baseline) const
{
    // Baseline completion by trimmed server id. Draft tasks and tasks unknown to the baseline
    // yield no change; if an id occurs twice, the later entry's value stands.
    QHash<QString, bool> before;
    for (const MeetingMinutesEditableTask &task : baseline.m_tasks)
        if (task.hasServerId())
            before.insert(task.id.trimmed(), task.completed);
    QList<MeetingMinutesEditableTask> changed;
    for (const MeetingMinutesEditableTask &task : m_tasks) {
        const auto it = before.constFind(task.id.trimmed());
        if (task.hasServerId() && it != before.cend() && *it != task.completed)
            changed.append(task);
    }
    return changed;
}

} // namespace nolk
