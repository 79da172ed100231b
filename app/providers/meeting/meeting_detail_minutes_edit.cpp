// The detail page's minutes edit: the editor dialog on a section and its save.
#include "app/generated/l10n/l10n.h"
#include "app/providers/meeting/meeting_detail_page_state.h"
#include "app/services/meeting/recordings/meeting_service.h"
#include "runtime/async/guard.h"

using namespace Qt::StringLiterals;

namespace nolk {

// Opens the editor on a document made from the current minutes and hands it a save callback. The
// dialog may call that more than once; each attempt goes through _saveEditedMinutes against the
// same shared baseline.
QCoro::Task<> MeetingDetailPageState::_editMinutesSection(MeetingMinutesSectionId section)
{
    if (!m_detail || !m_meetingService || !m_dialogs.editMinutes)
        co_return;
    // The tasks as the tab shows them: a completion confirmed here is the baseline's.
    MeetingMinutes minutes = m_detail->minutes;
    minutes.todos = _resolveTodos(minutes.todos);
    const MeetingMinutesEditableDocument document
        = MeetingMinutesEditableDocument::fromMeetingMinutes(minutes, minutes.summaryTitle);
    // Shared with the callback because a save moves the baseline forward as requests succeed, and
    // the next attempt in the same dialog must compare with that, not with what was first opened.
    auto baseline = std::make_shared<MeetingMinutesEditableDocument>(document.deepClone());
    const QString title
        = m_detail->title.trimmed().isEmpty() ? S::current().meetingMinutesEdit() : m_detail->title.trimmed();
    const QPointer<MeetingDetailPageState> self(this);
    QCoro::Task<std::optional<bool>> editing = m_dialogs.editMinutes(
        document,
        [self, baseline](MeetingMinutesEditableDocument edited) -> QCoro::Task<bool> {
            // The dialog can call back after the page has gone; the QPointer is null by then and
            // the attempt counts as not saved.
            if (!self || !self->isMounted())
                co_return false;
            QCoro::Task<bool> saving = self->_saveEditedMinutes(baseline, std::move(edited));
            co_return co_await std::move(saving);
        },
        section, title);
    const Guard guard(this);
    const std::optional<bool> saved = co_await std::move(editing);
    if (guard && isMounted() && saved.value_or(false))
        Q_EMIT changed();
}

// Saves in two stages: one request for the edited text, then one for each task whose completion
// changed. The baseline follows every success, so a retry sends what is still different. With
// nothing to send the result is true.
QCoro::Task<bool> MeetingDetailPageState::_saveEditedMinutes(std::shared_ptr<MeetingMinutesEditableDocument> baseline,
                                                             MeetingMinutesEditableDocument edited)
{
    const std::shared_ptr<const MeetingService> service = m_meetingService;
    if (!service)
        co_return false;
    const Guard guard(this);
    const S s = S::current();
    const std::optional<QJsonObject> body
        = edited.buildEditApiBody(*baseline, m_meetingId, {}, s.meetingOverview(), s.meetingMainTopics());
    bool sent = false;
    if (body) {
        QCoro::Task<MeetingActionResult> editing = service->editMeetingSummary(*body);
        const MeetingActionResult result = co_await std::move(editing);
        if (!guard || !isMounted())
            co_return false;
        if (!result.isSuccess()) {
            Q_EMIT toastRequested(*result.resMessage, NolkTone::neutral);
            co_return false;
        }
        // What is stored now is the baseline of a retry; completions are still the old ones.
        QList<MeetingMinutesEditableTask> tasks = edited.tasks();
        // Say a stored task was open and the edit ticks it: the baseline takes its new text but
        // gets completed back as false, so the comparison below still finds the tick to send.
        for (MeetingMinutesEditableTask &task : tasks)
            for (const MeetingMinutesEditableTask &before : baseline->tasks())
                if (before.hasServerId() && before.id == task.id)
                    task.completed = before.completed;
        *baseline = edited.copyWith({.tasks = std::move(tasks)});
        sent = true;
    }
    // The edit body carries no completion: each changed one has its own request.
    for (const MeetingMinutesEditableTask &task : edited.completionChanges(*baseline)) {
        QCoro::Task<MeetingActionResult> completing
            = service->completeMeetingTodo(MeetingTodoArgs {task.completed, m_meetingId, task.id.trimmed()});
        const MeetingActionResult result = co_await std::move(completing);
        if (!guard || !isMounted())
            co_return false;
        if (!result.isSuccess()) {
            Q_EMIT toastRequested(*result.resMessage, NolkTone::neutral);
            // Something was stored before this failure, so the page reloads to show it although
            // the save as a whole reports false.
            if (sent) {
                QCoro::Task<> loading = _loadDetail(true);
                co_await std::move(loading);
            }
            co_return false;
        }
        // Entered at once, not after the loop: if the third of four completions fails, the first
        // two already match the baseline and a retry does not send them again.
        QList<MeetingMinutesEditableTask> tasks = baseline->tasks();
        for (MeetingMinutesEditableTask &before : tasks)
            if (before.id == task.id)
                before.completed = task.completed;
        *baseline = baseline->copyWith({.tasks = std::move(tasks)});
        // Shows the new completion until the next applied detail clears the overrides.
        m_todoOverrides.insert(task.id.trimmed(), task.completed);
        sent = true;
    }
    if (sent) {
        QCoro::Task<> loading = _loadDetail(true);
        co_await std::move(loading);
    }
    co_return true;
}

} // namespace nolk
