/*
 * Feeds the meeting detail page from the holder behind meetingDetailProvider and polls while parts
 * of the meeting are still being generated. Holder notifications and the page's own loads both end
 * in _applyDetailResult(), which replaces the detail and starts the poll if the new detail needs
 * it. The poll loads silently through the same path, and its active flag keeps those loads from
 * starting a second one. dispose() closes the subscription and wakes a waiting poll; a coroutine
 * that resumes checks its guard before it touches the page.
 */
#include "app/providers/meeting_detail_page_state.h"

#include "app/generated/l10n/l10n.h"
#include "app/models/meeting_list_item.h"
#include "app/providers/meeting_detail_notifier.h"
#include "app/services/meeting/recordings/meeting_service.h"
#include "runtime/async/guard.h"
#include "runtime/async/signal_latch.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kMeetingDetailPageTag = u"MeetingDetailPage";

} // namespace

MeetingDetailPageState::MeetingDetailPageState(ProviderContainer &container, QString meetingId, QObject *parent)
    : QObject(parent)
    , m_container(&container)
    , m_meetingId(std::move(meetingId))
{
    // The callback ignores both values it is given and reads the holder again, so it acts on the
    // state of that moment.
    m_subscription = container.listen(meetingDetailProvider(m_meetingId),
                                      [this](const AsyncValue<MeetingDetailSnapshot> &,
                                             const AsyncValue<MeetingDetailSnapshot> &) { onHolderChanged(); });
}

MeetingDetailPageState::~MeetingDetailPageState()
{
    dispose();
}

bool MeetingDetailPageState::providerLoadingWithoutValue() const
{
    if (!m_container)
        return false;
    const AsyncValue<MeetingDetailSnapshot> value = m_container->read(meetingDetailProvider(m_meetingId));
    return value.isLoading() && !value.hasValue();
}

void MeetingDetailPageState::setRegeneratingTabs(QSet<MeetingDetailTab> tabs)
{
    m_regeneratingTabs = std::move(tabs);
    Q_EMIT changed();
}

void MeetingDetailPageState::setInsightIdentityPending(bool pending)
{
    m_insightIdentityPending = pending;
    Q_EMIT changed();
}

void MeetingDetailPageState::setOptimisticTemplateNotes(QList<MeetingTemplateNote> notes)
{
    m_optimisticTemplateNotes = std::move(notes);
    Q_EMIT changed();
}

std::optional<MeetingDetailSnapshot> MeetingDetailPageState::presentSnapshot() const
{
    // Unlike onHolderChanged(), this does not look at loading or error, so a value held during a
    // refresh is returned too.
    if (!m_container || m_container->isEnding())
        return std::nullopt;
    return m_container->read(meetingDetailProvider(m_meetingId)).value();
}

// A snapshot already held is applied first, so the load that follows finds a detail and shows no
// spinner over it.
void MeetingDetailPageState::start()
{
    if (!isMounted())
        return;
    if (const std::optional<MeetingDetailSnapshot> snapshot = presentSnapshot())
        _applyDetailFromSnapshot(*snapshot, !m_detail, true);
    spawn(kMeetingDetailPageTag, u"load "_s + m_meetingId, _loadDetail());
}

void MeetingDetailPageState::onHolderChanged()
{
    if (!isMounted() || !m_container)
        return;
    const AsyncValue<MeetingDetailSnapshot> value = m_container->read(meetingDetailProvider(m_meetingId));
    // Only a settled value is applied; loading and failed states are left to _loadDetail(), which
    // decides about the error text.
    if (value.isLoading() || value.hasError() || !value.hasValue())
        return;
    _applyDetailFromSnapshot(*value.value(), m_loading, true);
}

void MeetingDetailPageState::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_subscription.close();
    if (m_generatingPollTimer)
        m_generatingPollTimer->stop();
    // A poll waiting here wakes, sees the page gone and stops. The wake is
    // queued, so its latch outlives the page: one deleted with it would never
    // resume the poll and leave its frame behind.
    if (SignalLatch *wake = m_generatingPollWake) {
        // Cleared before the wake, so a poll that resumes on a page still alive finds another
        // value here and does not schedule the latch's deletion again.
        m_generatingPollWake = nullptr;
        wake->setParent(nullptr);
        wake->fire();
        wake->deleteLater();
    }
}

// The spinner belongs to a load that is not silent and has no detail to show yet. Only such a load
// turns a missing snapshot into an error; otherwise what is on screen stays. The refresh's own
// result is not examined: the snapshot present afterwards decides.
QCoro::Task<> MeetingDetailPageState::_loadDetail(bool silent)
{
    const bool spinner = !silent && !m_detail;
    if (spinner) {
        m_loading = true;
        m_errorMessage.reset();
        m_missing = false;
        Q_EMIT changed();
    }
    if (!m_container)
        co_return;
    const Guard guard(this);
    if (MeetingDetailNotifier *notifier = m_container->notifier(meetingDetailProvider(m_meetingId))) {
        QCoro::Task<std::optional<AsyncError>> refreshing = notifier->refreshSilently();
        co_await std::move(refreshing);
    }
    if (!guard || !isMounted())
        co_return;
    if (const std::optional<MeetingDetailSnapshot> snapshot = presentSnapshot()) {
        _applyDetailFromSnapshot(*snapshot, spinner, silent);
    } else if (spinner) {
        m_loading = false;
        m_errorMessage = S::current().meetingDetailLoadFailed();
        Q_EMIT changed();
    }
}

void MeetingDetailPageState::_applyDetailFromSnapshot(const MeetingDetailSnapshot &snapshot, bool clearLoading,
                                                      bool silent)
{
    _applyDetailResult(meetingDetailSnapshotToResult(snapshot), silent);
    // Needed for silent results, which leave m_loading alone. Mounted is checked again because a
    // slot run by the signals above may have disposed the page.
    if (clearLoading && isMounted()) {
        m_loading = false;
        Q_EMIT changed();
    }
}

// A silent result replaces the detail but keeps the regeneration marks, the error and the missing
// flag, so a poll cycle does not end a regeneration the user is waiting for. To-do and feedback
// state is reset in both cases, since it belonged to the previous detail.
void MeetingDetailPageState::_applyDetailResult(const MeetingDetailResult &result, bool silent)
{
    if (!isMounted())
        return;
    if (!silent) {
        m_loading = false;
        m_regeneratingTabs.clear();
        m_insightIdentityPending = false;
    }
    m_detail = result.detail;
    // Optimistic notes are merged into each new detail, otherwise a result that does not contain
    // them yet would make them vanish.
    if (m_detail && !m_optimisticTemplateNotes.isEmpty())
        m_detail = m_detail->copyWithTemplateNotes(
            mergeMeetingTemplateNotes(m_optimisticTemplateNotes, m_detail->templateNotes));
    m_todoOverrides.clear();
    m_todosInFlight.clear();
    m_feedbackStatus = m_detail ? m_detail->feedback : QMap<MeetingFeedbackTab, MeetingFeedbackStatus>();
    m_feedbackSubmitting.clear();
    if (!silent) {
        m_missing = !m_detail && result.isMissing;
        if (m_detail || m_missing)
            m_errorMessage.reset();
        else
            m_errorMessage = result.resMessage.value_or(S::current().meetingDetailLoadFailed());
    }
    Q_EMIT changed();
    if (m_detail)
        Q_EMIT detailApplied(*m_detail);
    // Comes last because the decision reads the new m_detail and the marks as reset above.
    _maybeStartDetailGeneratingPoll();
}

bool MeetingDetailPageState::insightIdentityRegenerating(const std::optional<MeetingDetail> &detail) const
{
    return detail && detail->insight.identityJudgmentEdited
        && detail->effectiveModuleStatus(MeetingDetailTab::insight) == MeetingModuleStatus::transcribing;
}

bool MeetingDetailPageState::_needsDetailGeneratingPoll(const std::optional<MeetingDetail> &detail) const
{
    if (!detail)
        return false;
    if (insightIdentityRegenerating(detail))
        return true;
    // Covers the gap after a regeneration was requested, while the detail does not report the
    // insight module as transcribing yet.
    if (m_insightIdentityPending && m_regeneratingTabs.contains(MeetingDetailTab::insight))
        return true;
    if (detail->hasInFlightTemplateNotes())
        return true;
    return _isPipelineGenerating(detail);
}

bool MeetingDetailPageState::_isPipelineGenerating(const std::optional<MeetingDetail> &detail)
{
    // Failure wins: a failed meeting whose summaryStatus is not 1 would otherwise count as
    // generating.
    if (!detail || isMeetingProcessingFailed(detail->status))
        return false;
    return isMeetingPipelineProducing(detail->status) || detail->summaryStatus != 1;
}

void MeetingDetailPageState::_maybeStartDetailGeneratingPoll()
{
    if (m_generatingPollActive || !isMounted() || !_needsDetailGeneratingPoll(m_detail))
        return;
    spawn(kMeetingDetailPageTag, u"poll "_s + m_meetingId, _pollDetailWhileGenerating());
}

void MeetingDetailPageState::stopPoll()
{
    if (m_generatingPollTimer) {
        m_generatingPollTimer->stop();
        m_generatingPollTimer->deleteLater();
    }
    if (m_generatingPollWake)
        m_generatingPollWake->deleteLater();
    m_generatingPollTimer = nullptr;
    m_generatingPollWake = nullptr;
    m_generatingPollActive = false;
}

QCoro::Task<> MeetingDetailPageState::_pollDetailWhileGenerating()
{
    if (m_generatingPollActive)
        co_return;
    m_generatingPollActive = true;
    const Guard guard(this);
    for (int cycle = 0; isMounted() && cycle < kGeneratingPollMaxCycles;) {
        // The coroutine waits on a latch instead of the timer, because both the timeout and
        // dispose() can fire it. Each cycle gets a new pair.
        auto *wake = new SignalLatch(this);
        m_generatingPollWake = wake;
        if (m_generatingPollTimer) {
            m_generatingPollTimer->stop();
            m_generatingPollTimer->deleteLater();
        }
        auto *timer = new Timer(this);
        timer->setSingleShot(true);
        connect(timer, &Timer::timeout, wake, &SignalLatch::fire);
        m_generatingPollTimer = timer;
        timer->start(std::chrono::duration_cast<std::chrono::milliseconds>(kGeneratingPollInterval));
        co_await qCoro(wake, &SignalLatch::fired);
        // Woken by dispose(), the page may be gone.
        if (!guard)
            co_return;
        if (m_generatingPollWake == wake) {
            m_generatingPollWake = nullptr;
            wake->deleteLater();
        }
        if (m_generatingPollTimer == timer) {
            m_generatingPollTimer = nullptr;
            timer->deleteLater();
        }
        if (!isMounted())
            break;
        ++cycle;
        QCoro::Task<> loading = _loadDetail(true);
        co_await std::move(loading);
        if (!guard)
            co_return;
        if (!isMounted())
            break;
        // The pending mark alone buys one more cycle. If the first load shows nothing in progress,
        // cycle is 1 and the poll goes on; if the second shows the same, cycle is 2, the marks are
        // cleared and the poll ends.
        const bool again = insightIdentityRegenerating(m_detail) || (m_insightIdentityPending && cycle == 1)
            || _isPipelineGenerating(m_detail) || (m_detail && m_detail->hasInFlightTemplateNotes());
        if (!again) {
            m_regeneratingTabs.remove(MeetingDetailTab::insight);
            m_insightIdentityPending = false;
            Q_EMIT changed();
            break;
        }
    }
    // Resets the active flag, so a later result can start a new poll, also after the cycle limit
    // was reached.
    stopPoll();
}

} // namespace nolk
