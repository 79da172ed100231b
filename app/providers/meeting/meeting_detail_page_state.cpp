/*
 * Holds what a meeting's detail page shows and carries out its operations. Snapshots arrive from
 * the detail provider, through its change notice or a load, and end in _applyDetailResult, which
 * replaces the detail, signals the views and starts a poll if something is still being generated.
 * An operation typically marks itself in flight, signals, awaits the service, and then checks that
 * the page still exists and is mounted before it stores the result or asks for a toast. Marks such
 * as m_regeneratingTabs are shared between operations, polls and the state shown for a tab.
 * dispose ends the page and wakes its waiting polls.
 */
#include "app/providers/meeting/meeting_detail_page_state.h"

#include "app/generated/l10n/l10n.h"
#include "app/models/meeting/meeting_list_item.h"
#include "app/providers/app_providers.h"
#include "app/providers/connectivity_providers.h"
#include "app/providers/meeting/meeting_detail_notifier.h"
#include "app/providers/meeting/meeting_detail_playback.h"
#include "app/providers/meeting/meeting_list_first_page_notifier.h"
#include "app/services/meeting/recordings/meeting_service.h"
#include "runtime/async/guard.h"
#include "runtime/async/signal_latch.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"

#include <QtCore/QTimer>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kMeetingDetailPageTag = u"MeetingDetailPage";

// The service's calls keep it alive until they answer, whatever happens to the page.
QCoro::Task<MeetingTitleUpdate> updateTitleKeeping(std::shared_ptr<const MeetingService> service, QString meetingId,
                                                   QString title)
{
    QCoro::Task<MeetingTitleUpdate> updating = service->updateTitle(std::move(meetingId), std::move(title));
    co_return co_await std::move(updating);
}

// Lets _artifactState tell a tab that has something to show during new work from one that is still
// empty. Realtime interpretation and translation count as having content here.
bool hasArtifactContent(const MeetingDetail &detail, MeetingDetailTab tab)
{
    switch (tab) {
    case MeetingDetailTab::transcript: return !detail.segments.isEmpty();
    case MeetingDetailTab::minutes: return detail.minutes.hasContent();
    case MeetingDetailTab::insight: return detail.insight.hasAiContent();
    case MeetingDetailTab::knowledge: return detail.knowledge.hasContent();
    case MeetingDetailTab::realtimeInterpret:
    case MeetingDetailTab::translation: return true;
    }
    return true;
}

} // namespace

MeetingDetailPageState::MeetingDetailPageState(ProviderContainer &container, QString meetingId,
                                               std::shared_ptr<AuthService> authService, QObject *parent)
    : QObject(parent)
    , m_container(&container)
    , m_meetingId(std::move(meetingId))
    , m_ended(std::make_shared<SignalLatch>())
{
    // Must come before m_playback is built below, whose audio address resolver is made from this
    // service. Without an auth service it stays null, and operations that need it stop early or
    // report a failure.
    if (authService)
        m_meetingService = std::make_shared<const MeetingService>(std::move(authService));
    m_subscription = container.listen(meetingDetailProvider(m_meetingId),
                                      [this](const AsyncValue<MeetingDetailSnapshot> &,
                                             const AsyncValue<MeetingDetailSnapshot> &) { onHolderChanged(); });
    m_connectivity = container.read(connectivityMonitorProvider);
    if (m_connectivity) {
        m_connectivityStatus = m_connectivity->status();
        connect(m_connectivity.get(), &ConnectivityMonitor::changed, this,
                &MeetingDetailPageState::onConnectivityChanged);
    }
    // A change of detail, loading or connectivity can alter the banner, so the signal they share
    // also schedules its update.
    connect(this, &MeetingDetailPageState::changed, this, &MeetingDetailPageState::scheduleSuppressGlobalOfflineBanner);
    // Looks the detail up on each call because applying a snapshot replaces it; a pointer from an
    // earlier call must not be kept.
    m_playback = new MeetingDetailPlayback([this] { return m_detail ? &*m_detail : nullptr; },
                                           meetingAudioUrlResolver(m_meetingService), this);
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
    // A refresh behind a value already shown does not count as loading here.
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
    // A container that is shutting down must not be read any more, so it yields no snapshot.
    if (!m_container || m_container->isEnding())
        return std::nullopt;
    return m_container->read(meetingDetailProvider(m_meetingId)).value();
}

void MeetingDetailPageState::start()
{
    if (!isMounted())
        return;
    // Shows what the provider already has before anything is fetched. If that includes a detail,
    // the load below finds m_detail set and refreshes without a spinner.
    if (const std::optional<MeetingDetailSnapshot> snapshot = presentSnapshot())
        _applyDetailFromSnapshot(*snapshot, !m_detail, true);
    spawn(kMeetingDetailPageTag, u"load "_s + m_meetingId, _loadDetail());
}

void MeetingDetailPageState::onHolderChanged()
{
    if (!isMounted() || !m_container)
        return;
    const AsyncValue<MeetingDetailSnapshot> value = m_container->read(meetingDetailProvider(m_meetingId));
    // Just settled values are applied. Errors and loading states leave the page as it is;
    // _loadDetail deals with a first load that brings nothing.
    if (value.isLoading() || value.hasError() || !value.hasValue())
        return;
    // Passing m_loading ends a spinner that is up, which a silent apply alone would leave running.
    _applyDetailFromSnapshot(*value.value(), m_loading, true);
}

// Ends the page ahead of its destruction, and may be called earlier than the destructor does.
// Notices are cut off first; then the waits are woken, so that suspended polls can see the end and
// return.
void MeetingDetailPageState::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_subscription.close();
    if (m_connectivity)
        disconnect(m_connectivity.get(), nullptr, this, nullptr);
    // The shell's banner comes back with the page's going.
    if (m_container && !m_container->isEnding()) {
        if (auto *suppress = m_container->notifier(suppressGlobalOfflineBannerProvider);
            suppress && m_container->read(suppressGlobalOfflineBannerProvider))
            suppress->setState(false);
    }
    // Wakes the waits in waitRound. Their frames share ownership of this latch, so it can be read
    // there after the page has gone.
    m_ended->fire();
    m_playback->dispose();
    if (m_generatingPollTimer)
        m_generatingPollTimer->stop();
    // A poll waiting here wakes, sees the page gone and stops. The wake is
    // queued, so its latch outlives the page: one deleted with it would never
    // resume the poll and leave its frame behind.
    if (SignalLatch *wake = m_generatingPollWake) {
        m_generatingPollWake = nullptr;
        wake->setParent(nullptr);
        wake->fire();
        wake->deleteLater();
    }
}

void MeetingDetailPageState::_applySpeakerEdit(const MeetingTranscriptSegment &segment,
                                               const MeetingSpeakerEditResult &result)
{
    if (!isMounted() || !m_detail)
        return;
    applyMeetingSpeakerEdit(m_speakerOverrides, m_detail->segments, segment, result);
    // Minutes, insight and knowledge that have content now show as stale, because the speakers
    // they were made from have changed. The transcript is not affected by this mark.
    m_artifactsStale = true;
    Q_EMIT changed();
    Q_EMIT toastRequested(S::current().meetingContactUpdated(), NolkTone::success);
}

// Refreshes the provider and applies what it then holds. A silent load shows no spinner and leaves
// the error, missing and regenerating marks alone, which is what polls need. A load that is not
// silent shows the spinner when there is no detail yet.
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
        // The returned error is not used; the outcome is read from the provider below. After a
        // failed refresh that may still be the earlier snapshot.
        QCoro::Task<std::optional<AsyncError>> refreshing = notifier->refreshSilently();
        co_await std::move(refreshing);
    }
    if (!guard || !isMounted())
        co_return;
    if (const std::optional<MeetingDetailSnapshot> snapshot = presentSnapshot()) {
        _applyDetailFromSnapshot(*snapshot, spinner, silent);
    } else if (spinner) {
        // Without a spinner a missing snapshot changes nothing: what is on screen stays.
        m_loading = false;
        m_errorMessage = S::current().meetingDetailLoadFailed();
        Q_EMIT changed();
    }
}

void MeetingDetailPageState::_applyDetailFromSnapshot(const MeetingDetailSnapshot &snapshot, bool clearLoading,
                                                      bool silent)
{
    _applyDetailResult(meetingDetailSnapshotToResult(snapshot), silent);
    // Checked again because applying emits signals, and a receiver may have disposed the page.
    if (clearLoading && isMounted()) {
        m_loading = false;
        Q_EMIT changed();
    }
}

void MeetingDetailPageState::_applyDetailResult(const MeetingDetailResult &result, bool silent)
{
    if (!isMounted())
        return;
    // Silent loads must keep these marks: _pollAfterRegenerate reloads silently each round and
    // takes a vanished mark as the sign to stop.
    if (!silent) {
        m_loading = false;
        m_regeneratingTabs.clear();
        m_insightIdentityPending = false;
    }
    m_detail = result.detail;
    // The server's answer may not list notes that were just requested, so the optimistic ones are
    // merged in again.
    if (m_detail)
        m_detail = _detailWithOptimisticTemplateNotes(*m_detail);
    m_todoOverrides.clear();
    m_todosInFlight.clear();
    m_feedbackStatus = m_detail ? m_detail->feedback : QMap<MeetingFeedbackTab, MeetingFeedbackStatus>();
    m_feedbackSubmitting.clear();
    if (!silent) {
        // Missing is set only when there is no detail either. A detail or a missing meeting clears
        // the error text; otherwise there is always one to show.
        m_missing = !m_detail && result.isMissing;
        if (m_detail || m_missing)
            m_errorMessage.reset();
        else
            m_errorMessage = result.resMessage.value_or(S::current().meetingDetailLoadFailed());
    }
    Q_EMIT changed();
    if (m_detail)
        Q_EMIT detailApplied(*m_detail);
    // Also reached from the poll's own reloads; m_generatingPollActive keeps those from starting a
    // second poll.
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
    // Covers the time after an identity edit in which the server does not report the insight as
    // being regenerated yet.
    if (m_insightIdentityPending && m_regeneratingTabs.contains(MeetingDetailTab::insight))
        return true;
    if (detail->hasInFlightTemplateNotes())
        return true;
    return _isPipelineGenerating(detail);
}

bool MeetingDetailPageState::_isPipelineGenerating(const std::optional<MeetingDetail> &detail)
{
    // A failed pipeline counts as finished even when its summary was never completed; the page
    // would otherwise poll for a result that is not coming.
    if (!detail || isMeetingProcessingFailed(detail->status))
        return false;
    // A status that no longer counts as producing is not enough: with a summaryStatus other than 1
    // the polling goes on.
    return isMeetingPipelineProducing(detail->status) || detail->summaryStatus != 1;
}

void MeetingDetailPageState::_maybeStartDetailGeneratingPoll()
{
    if (m_generatingPollActive || !isMounted() || !_needsDetailGeneratingPoll(m_detail))
        return;
    spawn(kMeetingDetailPageTag, u"poll "_s + m_meetingId, _pollDetailWhileGenerating());
}

// Returns the poll to its idle state. The pointers are cleared and the flag reset, so that a later
// detail can start a new poll.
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

// Waits one interval, reloads silently and decides from the new detail whether to go on, for at
// most kGeneratingPollMaxCycles rounds. One poll runs at a time.
QCoro::Task<> MeetingDetailPageState::_pollDetailWhileGenerating()
{
    if (m_generatingPollActive)
        co_return;
    // Set before the first wait, so details applied in the meantime do not start another poll.
    m_generatingPollActive = true;
    const Guard guard(this);
    for (int cycle = 0; isMounted() && cycle < kGeneratingPollMaxCycles;) {
        // The wait is on a latch and not on the timer itself, so that dispose can end it early. A
        // stopped timer would never fire and the coroutine would stay suspended.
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
        // After dispose the member is null and the latch's deletion is already arranged there; the
        // comparison leaves that latch alone.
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
        // Counted before the reload, so the first round is cycle 1 in the test below.
        ++cycle;
        QCoro::Task<> loading = _loadDetail(true);
        co_await std::move(loading);
        if (!guard)
            co_return;
        if (!isMounted())
            break;
        // A pending identity edit earns one extra round. If nothing is reported as generating in
        // cycle 1, the poll still goes on; if cycle 2 shows the same, the test is false and the
        // insight marks are cleared.
        const bool again = insightIdentityRegenerating(m_detail) || (m_insightIdentityPending && cycle == 1)
            || _isPipelineGenerating(m_detail) || (m_detail && m_detail->hasInFlightTemplateNotes());
        if (!again) {
            m_regeneratingTabs.remove(MeetingDetailTab::insight);
            m_insightIdentityPending = false;
            Q_EMIT changed();
            break;
        }
    }
    // Reached when the work is done, the page is disposed or the rounds are used up. The early
    // returns above skip it because the page no longer exists there.
    stopPoll();
}

void MeetingDetailPageState::setArtifactsStale(bool stale)
{
    if (m_artifactsStale == stale)
        return;
    m_artifactsStale = stale;
    Q_EMIT changed();
}

void MeetingDetailPageState::requestTab(int index)
{
    // The counter makes a repeated request visible: asking twice for tab 2 leaves the index
    // unchanged but still gives a new number.
    ++m_tabSelectionRequest;
    m_requestedTabIndex = index;
    Q_EMIT changed();
}

bool MeetingDetailPageState::offline() const
{
    return m_connectivityStatus == NetworkConnectivityStatus::offline;
}

bool MeetingDetailPageState::showsOfflineBanner() const
{
    // The page's banner appears over a detail that is shown. While loading or without a detail it
    // stays hidden, and the global one is not suppressed.
    return offline() && m_detail && !m_loading && !providerLoadingWithoutValue();
}

void MeetingDetailPageState::onConnectivityChanged()
{
    if (!isMounted() || !m_connectivity)
        return;
    const NetworkConnectivityStatus previous = m_connectivityStatus;
    m_connectivityStatus = m_connectivity->status();
    if (previous == m_connectivityStatus)
        return;
    // True when the page shows an error or a missing meeting, or has finished loading without a
    // detail. A load still running is left to end by itself.
    const bool noContent = m_errorMessage || m_missing || (!m_loading && !m_detail);
    // Reloads solely on the step from offline to online, and just for a page with nothing to show;
    // a detail on screen stays as it is.
    if (previous == NetworkConnectivityStatus::offline && m_connectivityStatus == NetworkConnectivityStatus::online
        && noContent)
        spawn(kMeetingDetailPageTag, u"reload online "_s + m_meetingId, _loadDetail());
    Q_EMIT changed();
}

void MeetingDetailPageState::scheduleSuppressGlobalOfflineBanner()
{
    // Several changes before the timer runs lead to a single update, which reads the state as it
    // is by then.
    if (m_suppressScheduled || !isMounted())
        return;
    m_suppressScheduled = true;
    // After the current frame: never while the views rebuild.
    QTimer::singleShot(0, this, [this] {
        m_suppressScheduled = false;
        if (!isMounted() || !m_container || m_container->isEnding())
            return;
        const bool value = showsOfflineBanner();
        // Written only on a difference, so an unchanged value causes no needless state change.
        if (m_container->read(suppressGlobalOfflineBannerProvider) != value)
            m_container->notifier(suppressGlobalOfflineBannerProvider)->setState(value);
    });
}

// Chooses what a tab shows from the local marks, the server's module status and the content. The
// first matching test wins, so the order is the rule: a pipeline retry comes first, then running
// work, then failure, and stale comes last.
MeetingArtifactState MeetingDetailPageState::_artifactState(const MeetingDetail &detail, MeetingDetailTab tab) const
{
    if (tab == MeetingDetailTab::translation || tab == MeetingDetailTab::realtimeInterpret)
        return MeetingArtifactState::ready;
    const bool content = hasArtifactContent(detail, tab);
    // During a pipeline retry the module status is not consulted. A transcript with content stays
    // ready, another tab with content shows as retrying, and an empty one as processing.
    if (m_pipelineRetrying) {
        if (tab == MeetingDetailTab::transcript && content)
            return MeetingArtifactState::ready;
        return content ? MeetingArtifactState::retrying : MeetingArtifactState::processing;
    }
    const std::optional<MeetingModuleStatus> status = detail.effectiveModuleStatus(tab);
    if (tab == MeetingDetailTab::transcript) {
        if (status == MeetingModuleStatus::transcribing)
            return MeetingArtifactState::processing;
        return status == MeetingModuleStatus::error ? MeetingArtifactState::failed : MeetingArtifactState::ready;
    }
    // Has to precede the general regenerating test: with an identity edit pending, an insight that
    // has content would show there as retrying, although it is to show as processing.
    if (tab == MeetingDetailTab::insight
        && ((detail.insight.identityJudgmentEdited && status == MeetingModuleStatus::transcribing)
            || (m_insightIdentityPending && m_regeneratingTabs.contains(MeetingDetailTab::insight))))
        return MeetingArtifactState::processing;
    if (status == MeetingModuleStatus::transcribing)
        return MeetingArtifactState::processing;
    if (m_regeneratingTabs.contains(tab))
        return content ? MeetingArtifactState::retrying : MeetingArtifactState::processing;
    if (status == MeetingModuleStatus::error)
        return MeetingArtifactState::failed;
    // Reached when no work is running and none has failed, so stale never hides either of those.
    if (m_artifactsStale && content)
        return MeetingArtifactState::stale;
    return MeetingArtifactState::ready;
}

bool MeetingDetailPageState::_canEditMinutes(const MeetingDetail &detail) const
{
    if (!hasMeetingService() || detail.summaryStatus != 1)
        return false;
    const MeetingArtifactState state = _artifactState(detail, MeetingDetailTab::minutes);
    // Minutes that are stale or being retried still have content and remain editable.
    return state != MeetingArtifactState::processing && state != MeetingArtifactState::failed;
}

bool MeetingDetailPageState::_canEditFromHeader(const MeetingDetail &detail) const
{
    const std::optional<MeetingTemplateNote> note = detail.activeTemplateNote();
    // Stricter than _canEditMinutes: an active template note must have succeeded as well.
    return (!note || note->status == MeetingTemplateNoteStatus::succeeded) && _canEditMinutes(detail);
}

bool MeetingDetailPageState::_canChangeTemplate(const MeetingDetail &detail) const
{
    if (!hasMeetingService() || detail.summaryStatus != 1)
        return false;
    const std::optional<MeetingTemplateNote> note = detail.activeTemplateNote();
    return !note || !isInFlight(note->status);
}

std::optional<QString> MeetingDetailPageState::_editMinutesDisabledTooltip(const MeetingDetail &detail) const
{
    if (_canEditFromHeader(detail))
        return std::nullopt;
    const S s = S::current();
    // The active note's reason goes before the general ones, as it is the more specific. A note
    // that succeeded gives none and falls through to the checks below.
    if (const std::optional<MeetingTemplateNote> note = detail.activeTemplateNote()) {
        if (note->status == MeetingTemplateNoteStatus::noMatch)
            return s.meetingMinutesEditDisabledNoMatch();
        if (isInFlight(note->status))
            return s.meetingMinutesEditDisabledGenerating();
        if (note->status == MeetingTemplateNoteStatus::failed || note->status == MeetingTemplateNoteStatus::cancelled)
            return s.meetingMinutesEditDisabledFailed();
    }
    if (detail.summaryStatus != 1)
        return s.meetingMinutesEditDisabledGenerating();
    switch (_artifactState(detail, MeetingDetailTab::minutes)) {
    case MeetingArtifactState::processing: return s.meetingMinutesEditDisabledGenerating();
    case MeetingArtifactState::failed: return s.meetingMinutesEditDisabledFailed();
    // Left for a page without a meeting service, since a finished summary in an editable state
    // would otherwise have been allowed.
    default: return s.meetingMinutesEditDisabledUnavailable();
    }
}

std::optional<QString> MeetingDetailPageState::_changeTemplateDisabledTooltip(const MeetingDetail &detail) const
{
    if (_canChangeTemplate(detail))
        return std::nullopt;
    const S s = S::current();
    const std::optional<MeetingTemplateNote> note = detail.activeTemplateNote();
    if (note && isInFlight(note->status))
        return s.meetingTemplateChangeDisabledGenerating();
    // With the summary complete and no note in flight, the missing service is the remaining
    // reason.
    if (detail.summaryStatus == 1)
        return s.meetingTemplateChangeDisabledUnavailable();
    return s.meetingTemplateChangeDisabledGenerating();
}

std::optional<QString> MeetingDetailPageState::_regenerateApiTab(MeetingDetailTab tab)
{
    switch (tab) {
    case MeetingDetailTab::minutes: return u"DETAILED_SUMMARY"_s;
    case MeetingDetailTab::insight: return u"AI_INSIGHT"_s;
    case MeetingDetailTab::knowledge: return u"KNOWLEDGE"_s;
    // Transcript, translation and realtime interpretation have no code, which makes
    // _regenerateModule return without a request.
    default: return std::nullopt;
    }
}

MeetingFeedbackTab MeetingDetailPageState::feedbackTabOf(MeetingDetailTab tab)
{
    switch (tab) {
    case MeetingDetailTab::transcript: return MeetingFeedbackTab::transcript;
    case MeetingDetailTab::minutes: return MeetingFeedbackTab::summary;
    case MeetingDetailTab::insight: return MeetingFeedbackTab::interpretation;
    case MeetingDetailTab::knowledge: return MeetingFeedbackTab::knowledge;
    case MeetingDetailTab::realtimeInterpret: return MeetingFeedbackTab::realtimeInterpretation;
    case MeetingDetailTab::translation: return MeetingFeedbackTab::translate;
    }
    return MeetingFeedbackTab::transcript;
}

MeetingFeedbackStatus MeetingDetailPageState::feedbackStatusOf(MeetingFeedbackTab tab) const
{
    // A tab without a stored status reads as cancel, meaning no feedback given.
    return m_feedbackStatus.value(tab, MeetingFeedbackStatus::cancel);
}

bool MeetingDetailPageState::titleWithinLimit(const QString &typed)
{
    // Counts code points and not UTF-16 units: an emoji outside the basic plane takes two units in
    // a QString but counts as one here.
    return typed.toUcs4().size() <= kRenameMaxCodePoints;
}

void MeetingDetailPageState::_onMeetingDetailTabIndexChanged(int index)
{
    if (!m_detail)
        return;
    // The index refers to the tabs this detail offers, not to the enum's values, so it is checked
    // against that list.
    const QList<MeetingDetailTab> tabs = m_detail->availableTabs();
    if (index < 0 || index >= tabs.size())
        return;
    // No rebuild: only the translation follows the tab.
    if (m_currentTab == tabs.at(index))
        return;
    m_currentTab = tabs.at(index);
    Q_EMIT currentTabChanged(m_currentTab);
}

// Waits for the interval or for the end of the page, whichever comes first. True means that the
// interval passed and the page had not ended, false that the polling caller should stop.
QCoro::Task<bool> MeetingDetailPageState::waitRound(std::chrono::milliseconds interval)
{
    // Only the frame's own objects are touched after the wait: the page may be gone.
    const std::shared_ptr<SignalLatch> ended = m_ended;
    // A latch that fired before the connections below are made would not wake this wait.
    if (ended->isFired())
        co_return false;
    SignalLatch wake;
    Timer timer;
    timer.setSingleShot(true);
    connect(&timer, &Timer::timeout, &wake, &SignalLatch::fire);
    connect(ended.get(), &SignalLatch::fired, &wake, &SignalLatch::fire);
    timer.start(interval);
    co_await qCoro(&wake, &SignalLatch::fired);
    co_return !ended->isFired();
}

// Shows the new choice at once and corrects it by the answer. One submission per tab may be under
// way.
QCoro::Task<> MeetingDetailPageState::_submitFeedback(MeetingFeedbackTab feedbackTab, MeetingFeedbackStatus status)
{
    if (m_feedbackSubmitting.contains(feedbackTab))
        co_return;
    const MeetingFeedbackStatus previous = feedbackStatusOf(feedbackTab);
    // Choosing the current status again withdraws it: pressing the active choice a second time
    // sends cancel.
    const MeetingFeedbackStatus sent = status == previous ? MeetingFeedbackStatus::cancel : status;
    m_feedbackStatus.insert(feedbackTab, sent);
    m_feedbackSubmitting.insert(feedbackTab);
    Q_EMIT changed();
    // Prepared as a failure, so a page without a detail or service takes the same path: the old
    // status returns and a toast appears.
    MeetingFeedbackResult result {std::nullopt, S::current().meetingFeedbackFailed()};
    const std::shared_ptr<const MeetingService> service = m_meetingService;
    if (m_detail && service) {
        const Guard guard(this);
        QCoro::Task<MeetingFeedbackResult> submitting
            = service->submitMeetingFeedback(m_detail->meetingId, feedbackTab, sent);
        result = co_await std::move(submitting);
        if (!guard || !isMounted())
            co_return;
    }
    m_feedbackSubmitting.remove(feedbackTab);
    // The server's status wins; when it sends none, the status from before the press is restored.
    m_feedbackStatus.insert(feedbackTab, result.status.value_or(previous));
    Q_EMIT changed();
    if (!result.status || result.resMessage)
        Q_EMIT toastRequested(result.resMessage.value_or(S::current().meetingFeedbackFailed()), NolkTone::danger);
}

QList<MeetingTodoItem> MeetingDetailPageState::_resolveTodos(const QList<MeetingTodoItem> &items) const
{
    if (m_todoOverrides.isEmpty())
        return items;
    QList<MeetingTodoItem> resolved;
    resolved.reserve(items.size());
    for (const MeetingTodoItem &item : items) {
        const auto it = m_todoOverrides.constFind(item.id);
        // An override replaces the completion alone; the other fields of the task stay as loaded.
        resolved.append(it == m_todoOverrides.constEnd() ? item : item.copyWith(*it));
    }
    return resolved;
}

// Unlike feedback, the tick is not changed ahead of the answer: the task is marked in flight and
// its override is entered on success. A failure therefore has nothing to undo.
QCoro::Task<> MeetingDetailPageState::_toggleTodoCompleted(MeetingTodoItem item)
{
    if (item.id.isEmpty() || m_todosInFlight.contains(item.id))
        co_return;
    const std::shared_ptr<const MeetingService> service = m_meetingService;
    const bool target = !item.completed;
    m_todosInFlight.insert(item.id);
    Q_EMIT changed();
    MeetingActionResult result = MeetingActionResult::failure(S::current().meetingActionFailed());
    if (service) {
        const Guard guard(this);
        QCoro::Task<MeetingActionResult> completing
            = service->completeMeetingTodo(MeetingTodoArgs {target, m_meetingId, item.id});
        result = co_await std::move(completing);
        if (!guard || !isMounted())
            co_return;
    }
    m_todosInFlight.remove(item.id);
    if (result.isSuccess())
        m_todoOverrides.insert(item.id, target);
    Q_EMIT changed();
    if (!result.isSuccess())
        Q_EMIT toastRequested(*result.resMessage, NolkTone::neutral);
}

QCoro::Task<> MeetingDetailPageState::_onArtifactRetry(MeetingDetailTab tab)
{
    // Some failures call for running the whole pipeline again; the detail decides this, and
    // otherwise one module is regenerated.
    if (m_detail && m_detail->shouldUsePipelineRetry()) {
        QCoro::Task<> retrying = _retryMeetingPipeline();
        co_await std::move(retrying);
    } else {
        QCoro::Task<> regenerating = _regenerateModule(tab);
        co_await std::move(regenerating);
    }
}

QCoro::Task<> MeetingDetailPageState::_regenerateModule(MeetingDetailTab tab)
{
    const std::shared_ptr<const MeetingService> service = m_meetingService;
    const std::optional<QString> code = _regenerateApiTab(tab);
    if (!service || !code || m_regeneratingTabs.contains(tab))
        co_return;
    // The mark does two jobs: it refuses a second request for this tab, and it keeps the poll that
    // follows alive.
    m_regeneratingTabs.insert(tab);
    m_artifactsStale = false;
    Q_EMIT changed();
    const Guard guard(this);
    QCoro::Task<MeetingActionResult> requesting = service->regenerateMeetingModule(m_meetingId, *code);
    const MeetingActionResult result = co_await std::move(requesting);
    if (!guard || !isMounted())
        co_return;
    if (result.isSuccess()) {
        // The mark stays set on success; the poll removes it when it finishes.
        spawn(kMeetingDetailPageTag, u"regenerate poll "_s + m_meetingId, _pollAfterRegenerate(tab));
        co_return;
    }
    m_regeneratingTabs.remove(tab);
    Q_EMIT changed();
    Q_EMIT toastRequested(*result.resMessage, NolkTone::neutral);
}

QCoro::Task<> MeetingDetailPageState::_pollAfterRegenerate(MeetingDetailTab tab)
{
    const Guard guard(this);
    for (int round = 0; round < kRegeneratePollMaxRounds; ++round) {
        QCoro::Task<bool> waiting = waitRound(kRegeneratePollInterval);
        if (!co_await std::move(waiting) || !guard)
            co_return;
        // A pipeline retry took the tab over: it ends this poll without a word.
        if (!m_regeneratingTabs.contains(tab))
            co_return;
        QCoro::Task<> loading = _loadDetail(true);
        co_await std::move(loading);
        if (!guard || !isMounted())
            co_return;
        // Finished once the tab no longer has a module status, or the detail itself is gone.
        if (!m_detail || !m_detail->effectiveModuleStatus(tab))
            break;
    }
    // Signals only if the mark was still there.
    if (m_regeneratingTabs.remove(tab))
        Q_EMIT changed();
}

QCoro::Task<> MeetingDetailPageState::_retryMeetingPipeline()
{
    const std::shared_ptr<const MeetingService> service = m_meetingService;
    if (!service || m_pipelineRetrying)
        co_return;
    m_pipelineRetrying = true;
    // Dropping the marks ends running regenerate polls: each finds its tab missing after its next
    // wait and returns.
    m_regeneratingTabs.clear();
    m_artifactsStale = false;
    Q_EMIT changed();
    const Guard guard(this);
    QCoro::Task<MeetingActionResult> requesting = service->retryMeetingPipeline(m_meetingId);
    const MeetingActionResult result = co_await std::move(requesting);
    if (!guard || !isMounted())
        co_return;
    if (result.isSuccess()) {
        spawn(kMeetingDetailPageTag, u"pipeline poll "_s + m_meetingId, _pollAfterPipelineRetry());
        co_return;
    }
    m_pipelineRetrying = false;
    Q_EMIT changed();
    Q_EMIT toastRequested(*result.resMessage, NolkTone::danger);
}

// Reloads until the meeting's status no longer counts as failed, or the rounds are used up. In
// both cases the retrying mark is removed, and tab states follow the server again.
QCoro::Task<> MeetingDetailPageState::_pollAfterPipelineRetry()
{
    const Guard guard(this);
    for (int round = 0; round < kRegeneratePollMaxRounds; ++round) {
        QCoro::Task<bool> waiting = waitRound(kRegeneratePollInterval);
        if (!co_await std::move(waiting) || !guard || !m_pipelineRetrying)
            co_return;
        QCoro::Task<> loading = _loadDetail(true);
        co_await std::move(loading);
        if (!guard || !isMounted())
            co_return;
        // Taken up again: the generating poll follows the pipeline from here.
        if (m_detail && !isMeetingProcessingFailed(m_detail->status))
            break;
    }
    m_pipelineRetrying = false;
    Q_EMIT changed();
}

// The dialog saves the title through the callback and answers with the new one. The page shows it
// at once, then refreshes the meeting list's first page and finally its own detail.
QCoro::Task<> MeetingDetailPageState::_renameMeeting()
{
    const std::shared_ptr<const MeetingService> service = m_meetingService;
    if (!service || !m_detail || !m_dialogs.rename)
        co_return;
    const MeetingDetail shown = *m_detail;
    const Guard guard(this);
    // The stored title as it is: an untitled meeting opens with an empty field.
    QCoro::Task<std::optional<QString>> renaming
        = m_dialogs.rename(shown.title, [service, meetingId = shown.meetingId](QString title) {
              return updateTitleKeeping(service, meetingId, std::move(title));
          });
    const std::optional<QString> title = co_await std::move(renaming);
    // No title means that nothing was renamed.
    if (!guard || !isMounted() || !title)
        co_return;
    // The detail may have been replaced or emptied while the dialog was open, so the title goes
    // onto the current one if there is one, else onto the copy taken before.
    m_detail = (m_detail ? *m_detail : shown).copyWith(*title);
    Q_EMIT changed();
    if (m_container && !m_container->isEnding()) {
        if (MeetingListFirstPageNotifier *list = m_container->notifier(meetingListFirstPageProvider)) {
            QCoro::Task<std::optional<AsyncError>> refreshing = list->refreshSilently();
            co_await std::move(refreshing);
            if (!guard || !isMounted())
                co_return;
        }
    }
    QCoro::Task<> loading = _loadDetail(true);
    co_await std::move(loading);
}

QCoro::Task<> MeetingDetailPageState::_deleteCurrentMeeting()
{
    const std::shared_ptr<const MeetingService> service = m_meetingService;
    if (!service || !m_dialogs.confirmDelete)
        co_return;
    const Guard guard(this);
    QCoro::Task<bool> confirming = m_dialogs.confirmDelete();
    const bool confirmed = co_await std::move(confirming);
    // Nothing is sent without a confirmation, nor after the page has ended during the question.
    if (!confirmed || !guard || !isMounted())
        co_return;
    QCoro::Task<MeetingActionResult> deleting = service->deleteMeeting(m_meetingId);
    const MeetingActionResult result = co_await std::move(deleting);
    if (!guard || !isMounted())
        co_return;
    if (!result.isSuccess()) {
        Q_EMIT toastRequested(*result.resMessage, NolkTone::neutral);
        co_return;
    }
    Q_EMIT toastRequested(S::current().meetingDeletedCount(1), NolkTone::neutral);
    // The page does not close itself; it asks its owner to go back to the records.
    Q_EMIT backToRecordsRequested();
}

QCoro::Task<> MeetingDetailPageState::_editInsightIdentity()
{
    const std::shared_ptr<const MeetingService> service = m_meetingService;
    if (!service || !m_dialogs.editIdentity)
        co_return;
    const Guard guard(this);
    QCoro::Task<bool> editing = m_dialogs.editIdentity([service, meetingId = m_meetingId](QString description) {
        return service->updateIdentityJudgment(std::move(description), meetingId);
    });
    const bool saved = co_await std::move(editing);
    if (!saved || !guard || !isMounted())
        co_return;
    // Both marks are set because the tab state and the poll test look for them together. They show
    // the insight as processing before the server reports it.
    m_insightIdentityPending = true;
    m_regeneratingTabs.insert(MeetingDetailTab::insight);
    m_artifactsStale = false;
    Q_EMIT changed();
    Q_EMIT toastRequested(S::current().meetingIdentityUpdatedTitle(), NolkTone::success);
    // Silent, since any other load would clear the two marks just set.
    QCoro::Task<> loading = _loadDetail(true);
    co_await std::move(loading);
    if (!guard || !isMounted())
        co_return;
    // Applying a detail starts the poll already, but a load that finds no snapshot applies
    // nothing. If a poll is running, this call does nothing.
    _maybeStartDetailGeneratingPoll();
}

} // namespace nolk
