// The detail page's share, copy and export: the operations of the page state
// that hand a meeting's content out of the app.

#include "app/generated/l10n/l10n.h"
#include "app/providers/meeting/meeting_copy_content_model.h"
#include "app/providers/meeting/meeting_detail_page_state.h"
#include "app/providers/meeting/meeting_share_dialog_model.h"
#include "app/providers/settings/cloud_storage_providers.h"
#include "app/services/analytics/business_analytics.h"
#include "app/services/analytics/share_link_handoff.h"
#include "app/services/core/desktop_views.h"
#include "app/services/meeting/detail/meeting_detail_sharing.h"
#include "app/services/meeting/detail/meeting_detail_translation_controller.h"
#include "app/services/meeting/recordings/meeting_service.h"
#include "app/services/settings/cloud_storage_repository.h"
#include "app/utils/display_helpers.h"
#include "runtime/async/guard.h"

#include <QtCore/QUrl>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

const QString kSharedEvent = u"recording_detail_shared"_s;

// The service's calls keep it alive until they answer, whatever happens to the page.
QCoro::Task<MeetingShareResult> createShareKeeping(std::shared_ptr<const MeetingService> service, QString meetingId,
                                                   QList<MeetingShareModule> modules)
{
    // The shared pointer is a by-value parameter, so this coroutine's frame owns a reference until
    // the answer is in. The two helpers below work the same way.
    QCoro::Task<MeetingShareResult> creating = service->createShareLink(std::move(meetingId), std::move(modules));
    co_return co_await std::move(creating);
}

QCoro::Task<Result<QJsonObject, MeetingExportFailure>> exportKeeping(std::shared_ptr<const MeetingService> service,
                                                                     MeetingExportArgs args)
{
    QCoro::Task<Result<QJsonObject, MeetingExportFailure>> exporting = service->exportDocument(std::move(args));
    co_return co_await std::move(exporting);
}

QCoro::Task<bool> downloadKeeping(std::shared_ptr<CloudStorageRepository> repository, QString path, QString url)
{
    QCoro::Task<bool> downloading = repository->downloadToPath(std::move(path), std::move(url));
    co_return co_await std::move(downloading);
}

QCoro::Task<DesktopSaveFileAnswer> pickExportPath(QString suggestedName, QString extension)
{
    const std::shared_ptr<DesktopSaveFilePicker> picker = DesktopViews::current().savePicker;
    // Answered as a failure and not as an empty path: the export treats an empty path as the
    // user's cancel and would say nothing.
    if (!picker)
        co_return DesktopSaveFileAnswer::failure(u"no save panel"_s);
    QCoro::Task<DesktopSaveFileAnswer> picking
        = picker->saveFile(S::current().meetingMoreExport(), std::move(suggestedName), {std::move(extension)});
    co_return co_await std::move(picking);
}

} // namespace

void MeetingDetailPageState::setTranslationController(MeetingDetailTranslationController *controller)
{
    // Null is accepted; translationComplete and copyInputs test the pointer before using it.
    m_translationController = controller;
}

bool MeetingDetailPageState::translationComplete() const
{
    return m_translationController && m_translationController->complete();
}

// The tasks come from _resolveTodos at each copy.
MeetingCopyInputs MeetingDetailPageState::copyInputs() const
{
    MeetingCopyInputs inputs;
    inputs.speakerOverrides = m_speakerOverrides;
    if (m_translationController)
        inputs.translationTurns = m_translationController->items();
    return inputs;
}

// Creates a link for the detailed summary first and opens the dialog on it, so the dialog starts
// with a working address. It can ask for other links itself; if it answers with a link, that one
// goes out by mail.
QCoro::Task<> MeetingDetailPageState::_openShare()
{
    const std::shared_ptr<const MeetingService> service = m_meetingService;
    // m_shareOpening stops a second press from requesting another link while the first is still
    // being created.
    if (m_shareOpening || !m_detail || !service)
        co_return;
    // Copied before the wait, since a reload may replace or empty m_detail meanwhile.
    const MeetingDetail detail = *m_detail;
    const Guard guard(this);
    m_shareOpening = true;
    Q_EMIT changed();
    QCoro::Task<MeetingShareResult> creating
        = createShareKeeping(service, m_meetingId, {MeetingShareModule::detailedSummary});
    const MeetingShareResult first = co_await std::move(creating);
    if (!guard || !isMounted())
        co_return;
    // Reset before the result is examined, so a failed request leaves sharing available again.
    m_shareOpening = false;
    Q_EMIT changed();
    if (!first.isSuccess()) {
        BusinessAnalytics::failure(kSharedEvent, first.resMessage);
        Q_EMIT toastRequested(S::current().meetingShareLinkGenerateFailed(), NolkTone::danger);
        co_return;
    }
    if (!m_dialogs.share)
        co_return;
    MeetingShareDialogModel::Params params;
    params.initialShareUrl = first.shareUrl.trimmed();
    params.initialModules = {MeetingShareModule::detailedSummary};
    params.hasRealtimeInterpretation = !detail.realtimeInterpretBlocks.isEmpty();
    params.hasTranslation = translationComplete();
    // Holds the service and the id instead of the page, so a request for another link does not
    // depend on page members.
    params.createShare = [service, meetingId = m_meetingId](QList<MeetingShareModule> modules) {
        return createShareKeeping(service, meetingId, std::move(modules));
    };
    params.onCopyLink = [this](QString link) { return _copyShareLink(std::move(link)); };
    // Lives in this coroutine's frame and ends with it: the dialog must not use the pointer after
    // giving its answer.
    MeetingShareDialogModel model(std::move(params));
    connect(&model, &MeetingShareDialogModel::toastRequested, this,
            [this](const QString &text) { Q_EMIT toastRequested(text, NolkTone::danger); });
    QCoro::Task<std::optional<QString>> showing = m_dialogs.share(&model);
    const std::optional<QString> mailed = co_await std::move(showing);
    // No value means that the dialog closed without asking for a mail.
    if (!guard || !isMounted() || !mailed)
        co_return;
    QCoro::Task<> mailing = _shareByEmail(*mailed);
    co_await std::move(mailing);
}

QCoro::Task<bool> MeetingDetailPageState::_copyShareLink(QString link)
{
    // A copied link needs no toast from the page; the boolean tells the dialog how it went.
    if (copyShareLinkReported(kSharedEvent, link))
        co_return true;
    if (isMounted())
        Q_EMIT toastRequested(S::current().meetingCopyLinkFailed(), NolkTone::danger);
    co_return false;
}

QCoro::Task<> MeetingDetailPageState::_shareByEmail(QString link)
{
    const S s = S::current();
    // The detail may have been emptied while the dialog was open, hence the default subject.
    const QString subject = m_detail ? meetingDisplayTitle(s, m_detail->title) : s.meetingShareDefaultSubject();
    const QUrl mail = meetingShareMailUrl(subject, link);
    // Only the mail link built here is handed to the desktop.
    if (!mail.isValid() || mail.scheme() != u"mailto"_s) {
        BusinessAnalytics::failure(kSharedEvent, u"invalid_mail_link"_s, {{u"channel"_s, u"email"_s}});
        if (isMounted())
            Q_EMIT toastRequested(s.meetingEmailForwardFailed(), NolkTone::danger);
        co_return;
    }
    const Guard guard(this);
    QCoro::Task<bool> opening = openShareMailReported(kSharedEvent, mail);
    const bool opened = co_await std::move(opening);
    // The guard is tested before isMounted, which needs a living page. A mail app that opened is
    // not announced.
    if (!opened && guard && isMounted())
        Q_EMIT toastRequested(s.meetingNoMailApp(), NolkTone::danger);
}

// Copies from the detail the chooser was opened with, not from the page's current one. The tasks
// alone are brought up to date, by laying the page's completion overrides over them. The result
// tells the chooser whether it may close.
QCoro::Task<bool> MeetingDetailPageState::_copyTabContent(MeetingDetail detail, MeetingDetailTab tab)
{
    const S s = S::current();
    MeetingCopyInputs inputs = copyInputs();
    inputs.todos = _resolveTodos(detail.minutes.todos);
    const MeetingCopyText copy = meetingTabCopyText(s, detail, tab, inputs);
    // Nothing to copy is reported as a failure, which keeps the chooser open for another choice.
    // The minutes have their own text for this case.
    if (copy.kind == MeetingCopyText::Kind::none) {
        if (isMounted())
            Q_EMIT toastRequested(tab == MeetingDetailTab::minutes ? s.meetingNoMinutesToCopy() : s.chatCopyFailed(),
                                  NolkTone::danger);
        co_return false;
    }
    const bool copied = copyPlainTextToClipboard(copy.text);
    if (isMounted())
        Q_EMIT toastRequested(copied ? s.meetingClipboardCopied() : s.chatCopyFailed(),
                              copied ? NolkTone::neutral : NolkTone::danger);
    co_return copied;
}

// Gathers the page's copy, export, save and toast operations as callbacks for a chooser model,
// shows it, and retires the model when the view has closed.
QCoro::Task<> MeetingDetailPageState::_showCopyContent(MeetingDetail detail, bool exporting)
{
    if (!m_dialogs.copyContent)
        co_return;
    const Guard guard(this);
    MeetingCopyContentModel::Actions actions;
    // The page is captured directly because the model holding this callback is its child and is
    // destroyed with it.
    actions.copy = [this, detail](MeetingDetailTab tab) { return _copyTabContent(detail, tab); };
    // Without a service the export callback stays empty, and the model refuses the export with a
    // toast.
    if (const std::shared_ptr<const MeetingService> service = m_meetingService) {
        actions.exportDocument = [service](MeetingExportArgs args) { return exportKeeping(service, std::move(args)); };
    }
    actions.pickSavePath = pickExportPath;
    std::shared_ptr<CloudStorageRepository> repository
        = m_container ? m_container->read(cloudStorageRepositoryProvider) : std::make_shared<CloudStorageRepository>();
    // Captures the repository, not the page: downloadKeeping then owns it for as long as the
    // download takes.
    actions.download = [repository](QString path, QString url) {
        return downloadKeeping(repository, std::move(path), std::move(url));
    };
    const QPointer<MeetingDetailPageState> page(this);
    actions.toast = [page](const QString &text) {
        // The pointer covers a destroyed page, isMounted one that is disposed but still exists.
        if (page && page->isMounted())
            Q_EMIT page->toastRequested(text, NolkTone::neutral);
    };
    // Owned by the page: a download still running when the chooser closes ends on its own.
    auto *model = new MeetingCopyContentModel(std::move(detail), exporting, std::move(actions), this);
    QCoro::Task<> showing = m_dialogs.copyContent(model);
    co_await std::move(showing);
    // If the page is gone, so is its child model, and the pointer must not be touched.
    if (!guard) {
        co_return;
    }
    // Marked closed before the deletion is queued: an export still being requested is announced as
    // cancelled while the model exists. When the deletion takes effect, the guards in runPrimary
    // and runExport stop them from using it.
    model->markClosed();
    model->deleteLater();
}

} // namespace nolk
