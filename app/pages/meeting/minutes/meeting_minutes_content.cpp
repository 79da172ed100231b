/*
 * Builds the widget for the minutes tab from the page state, and writes the same state out as a
 * string for comparison. Both functions test the same cases in the same order: a template switch
 * in progress, an active template note, then the default minutes. The callbacks given to the views
 * reach the state through guarded pointers and start their work with spawn. A new input to the
 * view belongs in both functions, or two different views would compare equal.
 */
#include "app/pages/meeting/minutes/meeting_minutes_content.h"

#include "app/pages/meeting/minutes/meeting_minutes_tab.h"
#include "app/pages/meeting/minutes/meeting_template_note_content.h"
#include "app/providers/meeting/meeting_detail_page_state.h"
#include "app/widgets/base/nolk_icon.h"
#include "runtime/async/spawn.h"

#include <QtCore/QPointer>
#include <QtWidgets/QBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kMinutesContentTag = u"MeetingMinutesContent";

// Unit separators stand between fields and a record separator ends each task, so an empty field
// keeps its place: a task without an assignee has two separators in a row there.
QString todoSignature(const QList<MeetingTodoItem> &todos)
{
    QString out;
    for (const MeetingTodoItem &task : todos)
        out += task.id + u'\x1f' + task.event + u'\x1f' + task.assignee + u'\x1f' + task.datetime + u'\x1f'
            + QString::number(task.completed) + u'\x1e';
    return out;
}

} // namespace

QWidget *buildMeetingMinutesContent(MeetingDetailPageState *state, const MeetingDetail &detail, QWidget *feedback)
{
    // Tested first, so a note or minutes are not shown during a switch. The prompt has no place in
    // this view and is deleted, since the caller has handed it over.
    if (state->templateSwitchLoading()) {
        delete feedback;
        auto *loading = new QWidget;
        loading->setObjectName(u"meeting-minutes-template-switch-loading"_s);
        auto *centre = new QVBoxLayout(loading);
        centre->addWidget(new NolkSpinner, 0, Qt::AlignCenter);
        return loading;
    }
    if (const std::optional<MeetingTemplateNote> note = detail.activeTemplateNote()) {
        // The callbacks can run after the page state is destroyed; the pointer is then null and
        // they do nothing.
        const QPointer<MeetingDetailPageState> guarded(state);
        MeetingTemplateNoteContent::Params params;
        params.note = *note;
        params.canEdit = state->_canEditMinutes(detail) && note->isSucceeded();
        params.retrying = state->retryingTemplateNotes().contains(note->noteId);
        params.feedbackPrompt = feedback;
        if (params.canEdit)
            params.onEdit = [guarded, note = *note] {
                if (guarded)
                    spawn(kMinutesContentTag, u"edit template note"_s, guarded->_editTemplateNote(note));
            };
        params.onRetry = [guarded, note = *note] {
            if (guarded)
                spawn(kMinutesContentTag, u"retry template note"_s, guarded->_retryTemplateNote(note));
        };
        return new MeetingTemplateNoteContent(std::move(params));
    }
    MeetingMinutesTab::Params params;
    params.minutes = detail.minutes;
    params.todos = state->_resolveTodos(detail.minutes.todos);
    params.todosInFlight = state->todosInFlight();
    params.onToggleTodo = [state = QPointer<MeetingDetailPageState>(state)](const MeetingTodoItem &task) {
        if (state)
            spawn(kMinutesContentTag, u"complete todo"_s, state->_toggleTodoCompleted(task));
    };
    params.feedbackPrompt = feedback;
    params.canEdit = state->_canEditMinutes(detail);
    if (params.canEdit)
        params.onEditSection = [state = QPointer<MeetingDetailPageState>(state)](MeetingMinutesSectionId section) {
            if (state)
                spawn(kMinutesContentTag, u"edit minutes"_s, state->_editMinutesSection(section));
        };
    return new MeetingMinutesTab(std::move(params));
}

QString meetingMinutesContentSignature(const MeetingDetailPageState &state, const MeetingDetail &detail)
{
    // A constant, so changes to the detail during a switch do not alter the signature.
    if (state.templateSwitchLoading())
        return u"switch-loading"_s;
    if (const std::optional<MeetingTemplateNote> note = detail.activeTemplateNote())
        return u"note\x1d"_s + QString::number(note->noteId) + u'\x1d' + meetingTemplateNoteStatusToken(note->status)
            + u'\x1d' + note->markdownContent + u'\x1d' + note->errorMessage + u'\x1d'
            + QString::number(state._canEditMinutes(detail)) + u'\x1d'
            + QString::number(state.retryingTemplateNotes().contains(note->noteId));
    const MeetingMinutes &m = detail.minutes;
    QString out = m.overview + u'\x1d' + m.topicsMarkdown + u'\x1d' + m.mindMap + u'\x1d';
    for (const MeetingTopic &topic : m.coreTopics)
        out += topic.topic + u'\x1f' + topic.content + u'\x1e';
    out += u'\x1d' + todoSignature(state._resolveTodos(m.todos)) + u'\x1d';
    // Sorted so that the container's order does not count: b, a and a, b give the same text.
    QStringList inFlight(state.todosInFlight().begin(), state.todosInFlight().end());
    inFlight.sort();
    out += inFlight.join(u'\x1f') + u'\x1d' + QString::number(state._canEditMinutes(detail));
    return out;
}

} // namespace nolk
