// The detail page's template notes: the chooser, the submit and its
// optimistic note until the server has it, the retry and the note editor.
#include "app/common/text/json_text_form.h"
#include "app/generated/l10n/l10n.h"
#include "app/providers/meeting/meeting_detail_page_state.h"
#include "app/services/meeting/recordings/meeting_service.h"
#include "runtime/async/guard.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Keeps the service for as long as the chooser's load runs.
QCoro::Task<MeetingTemplateCatalogResult> loadMeetingTemplates(std::shared_ptr<const MeetingService> service,
                                                               QString meetingId)
{
    QCoro::Task<MeetingTemplateCatalogResult> loading = service->fetchVisibleMeetingTemplates(std::move(meetingId));
    co_return co_await std::move(loading);
}

// Bridges the dialog to the page state through a QPointer, as the dialog may call back after the
// state is destroyed. The answer is an error text to show, or nothing on success.
QCoro::Task<std::optional<QString>> submitFromChooser(QPointer<MeetingDetailPageState> state, QJsonValue templateId,
                                                      QString templateName)
{
    const QString failed = S::current().meetingTemplateSubmitFailed();
    if (!state)
        co_return failed;
    QCoro::Task<std::optional<QString>> submitting
        = state->_submitTemplateNoteForDialog(failed, std::move(templateId), std::move(templateName));
    co_return co_await std::move(submitting);
}

// Answers false, meaning not saved, when the page state is gone by the time the editor calls.
QCoro::Task<bool> saveFromEditor(QPointer<MeetingDetailPageState> state, qint64 noteId, QString markdown)
{
    if (!state)
        co_return false;
    QCoro::Task<bool> saving = state->_saveTemplateNote(noteId, std::move(markdown));
    co_return co_await std::move(saving);
}

} // namespace

// Opens at most one chooser at a time and waits until it closes. The service is copied into the
// loader, so loading does not depend on the page state, while the two submit callbacks hold only a
// QPointer and fail with a text once it is gone.
QCoro::Task<> MeetingDetailPageState::_openTemplateChooser()
{
    if (m_templateChooserOpen || !m_meetingService || !m_detail || !m_dialogs.chooseTemplate)
        co_return;
    m_templateChooserOpen = true;
    Q_EMIT changed();
    const QPointer<MeetingDetailPageState> self(this);
    MeetingDetailPageDialogs::TemplateLoader load = [service = m_meetingService](QString meetingId) {
        return loadMeetingTemplates(service, std::move(meetingId));
    };
    MeetingDetailPageDialogs::DefaultChoice onDefault
        = [self] { return submitFromChooser(self, u"default"_s, S::current().meetingTemplateDefault()); };
    MeetingDetailPageDialogs::TemplateChoice onTemplate = [self](MeetingTemplateDefinition definition) {
        // The id is normalized before it is sent; the same value later decides in
        // _applyOptimisticTemplateNoteFromSubmit whether the choice was the default.
        return submitFromChooser(self, normalizeMeetingTemplateIdForRequest(definition.id), definition.displayName());
    };
    const Guard guard(this);
    QCoro::Task<> choosing = m_dialogs.chooseTemplate(m_detail->activeTemplateSelectionId(), std::move(load),
                                                      m_meetingId, std::move(onDefault), std::move(onTemplate));
    co_await std::move(choosing);
    if (!guard)
        co_return;
    // Reset before the mounted check, so the flag is right even when no signal is sent.
    m_templateChooserOpen = false;
    if (isMounted())
        Q_EMIT changed();
}

// Submits the template, shows the expected note at once and then reloads the detail. An empty
// optional means the server accepted the task; any text is the failure for the caller to show.
// Both the dialog and _submitTemplateNoteGeneration run through here.
QCoro::Task<std::optional<QString>>
MeetingDetailPageState::_submitTemplateNoteForDialog(QString failureText, QJsonValue templateId, QString templateName)
{
    // The local copy keeps the service alive for the request, even if the member is replaced or
    // the page state destroyed.
    const std::shared_ptr<const MeetingService> service = m_meetingService;
    if (!service || !m_detail)
        co_return failureText;
    const Guard guard(this);
    QCoro::Task<MeetingTemplateNoteSubmitResult> submitting
        = service->submitTemplateNoteTask(MeetingTemplateNoteTaskArgs {m_detail->counterparty, failureText, m_meetingId,
                                                                       m_detail->projectId, templateId});
    const MeetingTemplateNoteSubmitResult result = co_await std::move(submitting);
    if (!guard || !isMounted())
        co_return failureText;
    // Note id 12 is accepted, and so is -1, which is handled below as a return to the default
    // minutes. An absent id, 0 or -2 is a failure even without a message, and then failureText is
    // returned.
    const bool accepted = !result.resMessage && result.noteId && (*result.noteId > 0 || *result.noteId == -1);
    if (!accepted)
        co_return result.resMessage.value_or(failureText);
    // Comes before the poll and the tab change, so that both work on the detail that already
    // carries the new note.
    _applyOptimisticTemplateNoteFromSubmit(result, templateId, templateName);
    // Back to the default minutes: a spinner rather than the minutes of before, until the reload.
    if (m_detail && !m_detail->activeTemplateNote()) {
        m_templateSwitchLoading = true;
        Q_EMIT changed();
    }
    _maybeStartDetailGeneratingPoll();
    _selectMinutesTab();
    QCoro::Task<> loading = _loadDetail(true);
    co_await std::move(loading);
    // The server has already accepted the task, so a page that went away during the reload still
    // reports success.
    if (!guard || !isMounted())
        co_return std::nullopt;
    // Cleared whether or not the reload brought a detail, so that the tab never stays on the spinner.
    if (m_templateSwitchLoading) {
        m_templateSwitchLoading = false;
        Q_EMIT changed();
    }
    co_return std::nullopt;
}

// The variant without a dialog: an error has no place to be shown in, so it becomes a toast,
// provided the page is still mounted.
QCoro::Task<> MeetingDetailPageState::_submitTemplateNoteGeneration(QString failureText, QJsonValue templateId,
                                                                    QString templateName)
{
    if (!m_meetingService || !m_detail)
        co_return;
    const Guard guard(this);
    QCoro::Task<std::optional<QString>> submitting
        = _submitTemplateNoteForDialog(std::move(failureText), std::move(templateId), std::move(templateName));
    const std::optional<QString> error = co_await std::move(submitting);
    if (guard && isMounted() && error)
        Q_EMIT toastRequested(*error, NolkTone::neutral);
}

// Replaces the shown template notes with the one just submitted, or with none for the default,
// until server data takes over. The optimistic list is cleared first, so a second submit does not
// leave the first one's note behind.
void MeetingDetailPageState::_applyOptimisticTemplateNoteFromSubmit(const MeetingTemplateNoteSubmitResult &result,
                                                                    const QJsonValue &templateId,
                                                                    const QString &templateName)
{
    if (!m_detail)
        return;
    const QString id = jsonTextOrEmpty(templateId).trimmed();
    m_optimisticTemplateNotes.clear();
    if (result.noteId == -1 || id == u"default"_s) {
        m_detail = m_detail->copyWithTemplateNotes({});
    } else {
        // A blank name falls back to the id: a name of two spaces with id "7" is shown as "7".
        const QString name = templateName.trimmed().isEmpty() ? id : templateName.trimmed();
        const MeetingTemplateNote note = MeetingTemplateNote::fromSubmitResult(result, id, name);
        m_optimisticTemplateNotes.append(note);
        m_detail = m_detail->copyWithTemplateNotes({note});
    }
    Q_EMIT changed();
}

// Drops the optimistic notes the server now lists, matched by note id. With note 12 pending, a
// server list of 9 and 12 empties the pending list, while a list of only 9 keeps it.
void MeetingDetailPageState::_reconcileOptimisticTemplateNotes(const QList<MeetingTemplateNote> &serverNotes)
{
    QSet<qint64> ids;
    for (const MeetingTemplateNote &note : serverNotes)
        ids.insert(note.noteId);
    m_optimisticTemplateNotes.removeIf([&ids](const MeetingTemplateNote &note) { return ids.contains(note.noteId); });
}

// Overlays the pending notes on a detail, and also prunes them as a side effect. Once none are
// left, the given detail is returned as it is and the server's notes stand alone.
MeetingDetail MeetingDetailPageState::_detailWithOptimisticTemplateNotes(const MeetingDetail &detail)
{
    _reconcileOptimisticTemplateNotes(detail.templateNotes);
    if (m_optimisticTemplateNotes.isEmpty())
        return detail;
    return detail.copyWithTemplateNotes(mergeMeetingTemplateNotes(m_optimisticTemplateNotes, detail.templateNotes));
}

// Submits the note's template again under the id and name it already carries. The note is taken by
// value because it is read and its id needed again around the waits. The id set blocks a second
// retry of the same note while letting others run.
QCoro::Task<> MeetingDetailPageState::_retryTemplateNote(MeetingTemplateNote note)
{
    if (!m_meetingService || m_retryingTemplateNotes.contains(note.noteId))
        co_return;
    m_retryingTemplateNotes.insert(note.noteId);
    Q_EMIT changed();
    const Guard guard(this);
    QCoro::Task<> submitting = _submitTemplateNoteGeneration(S::current().meetingTemplateSubmitFailed(),
                                                             note.rawTemplateId, note.templateName);
    co_await std::move(submitting);
    if (!guard)
        co_return;
    // Removed whether the submit succeeded or failed, since an id left in the set would refuse
    // later retries. Failures have already been shown as a toast.
    m_retryingTemplateNotes.remove(note.noteId);
    if (isMounted())
        Q_EMIT changed();
}

// Only a note that has succeeded can be edited. The editor saves through the callback while it is
// open, and its final answer merely decides whether to signal a change.
QCoro::Task<> MeetingDetailPageState::_editTemplateNote(MeetingTemplateNote note)
{
    if (!m_meetingService || !note.isSucceeded() || !m_dialogs.editTemplateNote)
        co_return;
    const QString title = m_detail && !m_detail->title.trimmed().isEmpty() ? m_detail->title.trimmed()
                                                                           : S::current().meetingMinutesEdit();
    const QPointer<MeetingDetailPageState> self(this);
    const qint64 noteId = note.noteId;
    const Guard guard(this);
    QCoro::Task<std::optional<bool>> editing = m_dialogs.editTemplateNote(
        note.markdownContent, [self, noteId](QString markdown) { return saveFromEditor(self, noteId, markdown); },
        title);
    const std::optional<bool> saved = co_await std::move(editing);
    // An editor that closes without an answer counts as not saved.
    if (guard && isMounted() && saved.value_or(false))
        Q_EMIT changed();
}

// Sends the markdown and, on success, reloads the detail before answering, so the editor hears
// true only after the reload has ended. A refused edit raises a toast and answers false without
// reloading.
QCoro::Task<bool> MeetingDetailPageState::_saveTemplateNote(qint64 noteId, QString markdown)
{
    const std::shared_ptr<const MeetingService> service = m_meetingService;
    if (!service)
        co_return false;
    const Guard guard(this);
    QCoro::Task<MeetingActionResult> editing = service->editTemplateNote(std::move(markdown), m_meetingId, noteId);
    const MeetingActionResult result = co_await std::move(editing);
    if (!guard || !isMounted())
        co_return false;
    if (!result.isSuccess()) {
        Q_EMIT toastRequested(result.resMessage.value_or(S::current().meetingRecordSaveFailed()), NolkTone::neutral);
        co_return false;
    }
    QCoro::Task<> loading = _loadDetail(true);
    co_await std::move(loading);
    co_return true;
}

// Edits what the header currently stands for: the overview section when no template note is
// active, otherwise the active note. An active note that has not succeeded leads to no editor at
// all.
QCoro::Task<> MeetingDetailPageState::_editCurrentMinutesFromHeader()
{
    if (!m_detail || !_canEditMinutes(*m_detail))
        co_return;
    const std::optional<MeetingTemplateNote> note = m_detail->activeTemplateNote();
    if (!note) {
        QCoro::Task<> editing = _editMinutesSection(MeetingMinutesSectionId::overview);
        co_await std::move(editing);
    } else if (note->isSucceeded()) {
        QCoro::Task<> editing = _editTemplateNote(*note);
        co_await std::move(editing);
    }
}

// The position of the minutes tab is looked up because the tab list comes from the detail. If the
// list has none, the current tab stays selected.
void MeetingDetailPageState::_selectMinutesTab()
{
    if (!m_detail)
        return;
    const QList<MeetingDetailPageTab> tabs = m_detail->pageTabs();
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        if (tabs.at(i).tab == MeetingDetailTab::minutes) {
            requestTab(int(i));
            return;
        }
    }
}

} // namespace nolk
