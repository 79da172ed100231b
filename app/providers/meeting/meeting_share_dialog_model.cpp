/*
 * Holds the ticked modules and the share link that belongs to them. A toggle edits the choice,
 * marks the link as pending and starts a debounce timer, whose timeout asks for a new link. A
 * serial number raised by toggles and requests alike ties each answer to the choice it was made
 * for. Success stores the link with its choice, and failure restores the last stored choice.
 */
#include "app/providers/meeting/meeting_share_dialog_model.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/meeting/recordings/meeting_service.h"
#include "runtime/async/guard.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kMeetingShareDialogTag = u"MeetingShareDialog";

} // namespace

MeetingShareDialogModel::MeetingShareDialogModel(Params params, QObject *parent)
    : QObject(parent)
    , m_params(std::move(params))
    , m_refreshTimer(new Timer(this))
{
    m_selected = m_params.initialModules;
    // The detailed summary is part of every choice: it is added here, and _toggle refuses to
    // change it.
    m_selected.insert(MeetingShareModule::detailedSummary);
    // The initial choice counts as the one behind the initial link, so a first request that fails
    // has something to go back to.
    m_lastSuccessfulSelected = m_selected;
    m_shareUrl = m_params.initialShareUrl.trimmed();
    m_refreshTimer->setSingleShot(true);
    m_refreshTimer->setInterval(kRefreshDebounce);
    connect(m_refreshTimer, &Timer::timeout, this,
            [this] { spawn(kMeetingShareDialogTag, u"refresh"_s, _refreshShareLink()); });
}

// A request already sent is not cancelled: its answer finds the model gone and is dropped.
MeetingShareDialogModel::~MeetingShareDialogModel() = default;

// A QSet has no stable order, so the order comes from the options; a selected module that is not
// among them is left out.
QList<MeetingShareModule> MeetingShareDialogModel::_orderedModules(const QSet<MeetingShareModule> &selection) const
{
    QList<MeetingShareModule> ordered;
    const QList<MeetingShareOption> options
        = meetingShareDialogOptions(S::current(), m_params.hasRealtimeInterpretation, m_params.hasTranslation);
    for (const MeetingShareOption &option : options)
        if (selection.contains(option.module))
            ordered.append(option.module);
    return ordered;
}

void MeetingShareDialogModel::_toggle(MeetingShareModule module, bool checked)
{
    if (module == MeetingShareModule::detailedSummary)
        return;
    m_linkCopied = false;
    // Set at the toggle and not when the request goes out, so the old link can't be copied during
    // the debounce wait.
    m_linkRefreshing = true;
    // Makes the answer to a request already in flight stale. From 0, a toggle gives 1 and its
    // request takes 2; a toggle during the wait gives 3, so the answer for 2 is dropped.
    ++m_refreshSerial;
    switch (module) {
    case MeetingShareModule::translate:
        // A translation is shared with the transcript it translates.
        if (checked) {
            m_selected.insert(MeetingShareModule::translate);
            m_selected.insert(MeetingShareModule::transcript);
        } else {
            m_selected.remove(MeetingShareModule::translate);
        }
        break;
    case MeetingShareModule::transcript:
        if (checked) {
            m_selected.insert(MeetingShareModule::transcript);
        } else {
            m_selected.remove(MeetingShareModule::transcript);
            // A translation can't stay ticked without its transcript, so it goes too.
            m_selected.remove(MeetingShareModule::translate);
        }
        break;
    default:
        if (checked)
            m_selected.insert(module);
        else
            m_selected.remove(module);
        break;
    }
    Q_EMIT changed();
    m_refreshTimer->start();
}

QCoro::Task<> MeetingShareDialogModel::_refreshShareLink()
{
    // Copied before the wait, so the choice recorded on success is the one that was sent.
    const QSet<MeetingShareModule> snapshot = m_selected;
    const QList<MeetingShareModule> modules = _orderedModules(snapshot);
    if (modules.isEmpty() || !m_params.createShare)
        co_return;
    const int serial = ++m_refreshSerial;
    const Guard guard(this);
    QCoro::Task<MeetingShareResult> creating = m_params.createShare(modules);
    const MeetingShareResult result = co_await std::move(creating);
    // The guard is tested first, because reading m_refreshSerial would touch a destroyed model.
    if (!guard || m_refreshSerial != serial)
        co_return;
    m_linkRefreshing = false;
    if (result.isSuccess()) {
        m_lastSuccessfulSelected = snapshot;
        m_shareUrl = result.shareUrl.trimmed();
        m_linkCopied = false;
        Q_EMIT changed();
        co_return;
    }
    // The ticks go back to the choice the current link was made for; that link stays.
    m_selected = m_lastSuccessfulSelected;
    Q_EMIT changed();
    Q_EMIT toastRequested(S::current().meetingShareLinkGenerateFailed());
}

QCoro::Task<> MeetingShareDialogModel::_copyLink()
{
    if (m_linkRefreshing || m_shareUrl.isEmpty() || !m_params.onCopyLink)
        co_return;
    const Guard guard(this);
    QCoro::Task<bool> copying = m_params.onCopyLink(m_shareUrl);
    const bool copied = co_await std::move(copying);
    // A copy that reports false changes nothing and shows no toast from here.
    if (!guard || !copied)
        co_return;
    m_linkCopied = true;
    Q_EMIT changed();
}

} // namespace nolk
