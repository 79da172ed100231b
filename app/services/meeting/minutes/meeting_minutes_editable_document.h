#pragma once

#include "app/models/meeting/meeting_detail.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace nolk {

// One action item as the minutes editor edits it. Items added in the editor
// carry a local draft id ("draft-" and microseconds) that never reaches the server.
struct MeetingMinutesEditableTask {
    QString id;
    QString event;
    QString assignee;
    // Follows the assignee text: made from it and set with it on every edit.
    QString assigneeId;
    QString datetime;
    bool completed = false;
    // The server's values, carried unchanged.
    qint64 status = 0;
    bool isRecorderTodo = false;

    static MeetingMinutesEditableTask fromTodo(const MeetingTodoItem &todo);
    static QString nextLocalDraftId();
    static bool isLocalDraftId(const QString &id);
    // An id the server gave: not empty and not a local draft id.
    bool hasServerId() const;

    struct Changes {
        std::optional<QString> event;
        std::optional<QString> assignee;
        std::optional<QString> assigneeId;
        std::optional<QString> datetime;
        std::optional<bool> completed;
    };
    // The id, status and recorder flag are always kept.
    MeetingMinutesEditableTask copyWith(const Changes &changes) const;
    QJsonObject toJson() const;
    // What the edit request sends: event, assignee, datetime, and the id only when the server gave it.
    QJsonObject toEditApiJson() const;

    friend bool operator==(const MeetingMinutesEditableTask &, const MeetingMinutesEditableTask &) = default;
};

// The minutes as the editor edits them: the overview and the topics as
// markdown and the action items; a change makes a new document.
class MeetingMinutesEditableDocument {
public:
    MeetingMinutesEditableDocument() = default;
    static MeetingMinutesEditableDocument fromMeetingMinutes(const MeetingMinutes &minutes, const QString &title);

    const QString &title() const { return m_title; }
    const QString &overviewMarkdown() const { return m_overviewMarkdown; }
    const QString &topicsMarkdown() const { return m_topicsMarkdown; }
    const QList<MeetingMinutesEditableTask> &tasks() const { return m_tasks; }

    struct Changes {
        std::optional<QString> overviewMarkdown;
        std::optional<QString> topicsMarkdown;
        std::optional<QList<MeetingMinutesEditableTask>> tasks;
    };
    // The title never changes.
    MeetingMinutesEditableDocument copyWith(Changes changes) const;
    MeetingMinutesEditableDocument deepClone() const;

    // The body of the summary edit against the document the editor started
    // from: only the parts that changed, or none when nothing did. Completion
    // is not part of it (it has a request of its own).
    std::optional<QJsonObject> buildEditApiBody(const MeetingMinutesEditableDocument &baseline,
                                                const QString &meetingId, const QString &userId,
                                                const QString &overviewTitle, const QString &topicsTitle) const;
    // The tasks with a server id whose completion differs from the task of
    // the same id in the baseline, in this document's order.
    QList<MeetingMinutesEditableTask> completionChanges(const MeetingMinutesEditableDocument &baseline) const;

    friend bool operator==(const MeetingMinutesEditableDocument &, const MeetingMinutesEditableDocument &) = default;

private:
    QString m_title;
    QString m_overviewMarkdown;
    QString m_topicsMarkdown;
    QList<MeetingMinutesEditableTask> m_tasks;
};

} // namespace nolk
