/*
 * Runs one chooser that copies a meeting's content or exports it to a file. The setters record
 * choices and signal a change; runPrimary then awaits either the copy callback or runExport, which
 * goes from export request to save panel to download. The boolean that comes back decides what
 * follows: true asks the view to close, false frees the chooser for another try. The model may be
 * destroyed or its dialog closed during a wait, so both are checked again before its state is
 * used.
 */
#include "app/providers/meeting/meeting_copy_content_model.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/meeting/detail/meeting_detail_sharing.h"
#include "app/services/meeting/recordings/meeting_service.h"
#include "app/utils/display_helpers.h"
#include "runtime/async/guard.h"
#include "runtime/log/log.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kMeetingCopyContentTag = u"MeetingCopyContent";

} // namespace

MeetingCopyContentModel::MeetingCopyContentModel(MeetingDetail detail, bool exporting, Actions actions, QObject *parent)
    : QObject(parent)
    , m_detail(std::move(detail))
    , m_exporting(exporting)
    , m_actions(std::move(actions))
{
}

QString MeetingCopyContentModel::formatLabel(QStringView format)
{
    return format == u"markdown" ? u"Markdown"_s : format.toString().toUpper();
}

void MeetingCopyContentModel::select(MeetingDetailTab content)
{
    if (m_busy || m_selectedContent == content)
        return;
    m_selectedContent = content;
    Q_EMIT changed();
}

void MeetingCopyContentModel::setIncludeTimestamp(bool on)
{
    if (m_busy || m_includeTimestamp == on)
        return;
    m_includeTimestamp = on;
    Q_EMIT changed();
}

void MeetingCopyContentModel::setIncludeSpeaker(bool on)
{
    if (m_busy || m_includeSpeaker == on)
        return;
    m_includeSpeaker = on;
    Q_EMIT changed();
}

void MeetingCopyContentModel::setFormat(const QString &format)
{
    // A name outside kFormats is ignored. The busy test also keeps request and file name in step:
    // runExport reads m_format again after the answer to choose the extension.
    if (m_busy || m_format == format
        || std::find(std::begin(kFormats), std::end(kFormats), format) == std::end(kFormats))
        return;
    m_format = format;
    Q_EMIT changed();
}

void MeetingCopyContentModel::setBusy(bool busy)
{
    m_busy = busy;
    Q_EMIT changed();
}

QCoro::Task<> MeetingCopyContentModel::runPrimary()
{
    if (!canRun())
        co_return;
    const MeetingDetailTab content = *m_selectedContent;
    const Guard guard(this);
    setBusy(true);
    bool ok = false;
    // Stays false when there is no copy callback, so the chooser is simply freed again, without a
    // toast.
    if (!m_exporting) {
        if (m_actions.copy) {
            QCoro::Task<bool> copying = m_actions.copy(content);
            ok = co_await std::move(copying);
        }
    } else {
        QCoro::Task<bool> exporting = runExport(content);
        ok = co_await std::move(exporting);
    }
    // The guard comes first: m_dialogOpen is a member and can be read only while the model exists.
    if (!guard || !m_dialogOpen)
        co_return;
    if (ok) {
        Q_EMIT closeRequested();
        co_return;
    }
    // runExport may already have cleared m_busy without a signal; this call is what tells the
    // view.
    setBusy(false);
}

QCoro::Task<bool> MeetingCopyContentModel::runExport(MeetingDetailTab content)
{
    const S s = S::current();
    const Guard guard(this);
    if (!m_actions.exportDocument)
        co_return failExport();
    MeetingExportArgs args;
    args.meetingId = m_detail.meetingId;
    args.format = m_format;
    args.transcript = content == MeetingDetailTab::transcript;
    args.includeSpeaker = m_includeSpeaker;
    args.includeTimestamp = m_includeTimestamp;
    QCoro::Task<Result<QJsonObject, MeetingExportFailure>> exporting = m_actions.exportDocument(std::move(args));
    const Result<QJsonObject, MeetingExportFailure> answer = co_await std::move(exporting);
    // Closed meanwhile: the export was abandoned and nothing is saved.
    if (!guard || !m_dialogOpen)
        co_return false;
    // Cleared as soon as the request has answered, because markClosed takes busy to mean an export
    // still being requested. Left set, closing during the save panel or the download would
    // announce a cancellation.
    m_busy = false;
    if (!answer) {
        Log::info(kMeetingCopyContentTag, u"export refused: "_s + answer.error().message);
        co_return failExport();
    }
    if (!m_actions.pickSavePath || !m_actions.download)
        co_return failExport();
    const QString extension = meetingExportFileExtension(m_format);
    const QString fallback = meetingExportSuggestedFileName(meetingDisplayTitle(s, m_detail.title) + u'.' + extension,
                                                            u"Nolk."_s + extension);
    // The server names the file; only its plain name reaches the panel, the user picks the folder.
    const QString suggested = meetingExportSuggestedFileName(answer.value().value(u"fileName"_s).toString(), fallback);
    QCoro::Task<DesktopSaveFileAnswer> picking = m_actions.pickSavePath(suggested, extension);
    const DesktopSaveFileAnswer picked = co_await std::move(picking);
    // From here the model's existence is tested and m_dialogOpen no longer stops the export: a
    // chooser closed after the answer does not call off the save.
    if (!guard)
        co_return false;
    if (!picked) {
        Log::warning(kMeetingCopyContentTag, u"save panel failed: "_s + picked.error());
        co_return failExport();
    }
    // A cancelled panel or a blank path is no failure: no toast, and the false leaves the chooser
    // open.
    if (!picked.value() || picked.value()->trimmed().isEmpty())
        co_return false;
    QCoro::Task<bool> downloading
        = m_actions.download(*picked.value(), answer.value().value(u"downloadUrl"_s).toString());
    const bool saved = co_await std::move(downloading);
    if (!guard)
        co_return false;
    if (!saved && m_dialogOpen && m_actions.toast)
        m_actions.toast(s.settingsCloudDownloadFailed());
    co_return saved;
}

bool MeetingCopyContentModel::failExport()
{
    if (m_dialogOpen && m_actions.toast)
        m_actions.toast(S::current().meetingActionFailed());
    return false;
}

void MeetingCopyContentModel::markClosed()
{
    // A second call does nothing, so the cancellation is announced once at the most.
    if (!m_dialogOpen)
        return;
    m_dialogOpen = false;
    if (m_exporting && m_busy && m_actions.toast)
        m_actions.toast(S::current().meetingExportCancelled());
}

} // namespace nolk
