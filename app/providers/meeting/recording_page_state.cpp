/*
 * Holds the state behind a list of meetings: a paged list of transcribed ones and a separate queue
 * of those still processing. Rows arrive from page fetches, a shared first-page provider, silent
 * pushes and per-filter caches. The handlers change the member lists and then call commit(), which
 * fills the two models and emits changed(). Construction restores cached rows and registers
 * listeners, while start() binds the upload hooks and begins loading, so it has to follow.
 * Coroutines check a Guard after each wait before touching members, and the page loads also
 * compare the filter they began with.
 */
#include "app/providers/meeting/recording_page_state.h"

#include "app/common/environment/app_constant.h"
#include "app/generated/l10n/l10n.h"
#include "app/models/lists/list_fingerprints.h"
#include "app/providers/app_providers.h"
#include "app/providers/app_state_seams.h"
#include "app/providers/connectivity_providers.h"
#include "app/providers/meeting/meeting_audio_upload_providers.h"
#include "app/providers/meeting/meeting_list_first_page_notifier.h"
#include "app/services/auth/auth_service.h"
#include "app/services/meeting/window/meeting_record_exit_bridge.h"
#include "app/services/push/meeting_silent_push.h"
#include "app/services/push/silent_push_bus.h"
#include "app/services/push/silent_push_params.h"
#include "runtime/async/guard.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"
#include "runtime/log/log.h"

#include <QtCore/QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

constexpr QStringView kRecordingPageTag = u"recording";

// Pages count from 1, so pageId * pageSize is the number of rows covered so far. With 20 rows a
// page and 41 in total, page 2 gives 40 < 41 and there is more, while page 3 gives 60 and there is
// not. A page carrying an error message reports no more.
bool recordingPageHasMore(const MeetingPage &page)
{
    return !page.resMessage && page.pageId * page.pageSize < page.totalCount;
}

bool recordingListHolds(const QList<MeetingListItem> &items, const QString &meetingId)
{
    return std::any_of(items.begin(), items.end(),
                       [&meetingId](const MeetingListItem &item) { return item.meetingId == meetingId; });
}

// A missing id and a blank one both come back as an empty string, so callers need only one
// isEmpty() check.
QString recordingTrimmedId(const std::optional<QString> &id)
{
    return id ? id->trimmed() : QString();
}

// What an upload row shows of each task, to redraw only when it changes.
QString recordingUploadSignature(const QList<MeetingAudioUploadTask> &tasks)
{
    // Progress is rounded to a whole percent before it enters the text: 0.409 and 0.414 both
    // become 41, so a step between them leaves the signature as it was.
    QStringList parts;
    for (const MeetingAudioUploadTask &task : tasks)
        parts.append(QStringList {task.id, QString::number(int(task.phase)),
                                  QString::number(qRound(task.progress * 100)), task.errorMessage.value_or(QString()),
                                  task.fileName}
                         .join(u':'));
    return parts.join(u'|');
}

} // namespace

// The service is built from m_params because the params argument has been moved from by then. This
// relies on m_params being declared ahead of m_meetingService, since members are initialised in
// declaration order.
RecordingPageState::RecordingPageState(Params params, QObject *parent)
    : QObject(parent)
    , m_params(std::move(params))
    , m_meetingService(m_params.authService)
    , m_meetingsModel(new RecordingMeetingListModel(this))
    , m_processingModel(new RecordingMeetingListModel(this))
    , m_processingPoll([this] { spawn(kRecordingPageTag, u"processing poll"_s, refreshUnfinishedProcessing()); })
{
    const QString initial = recordingTrimmedId(m_params.initialMeetingId);
    // The pending id keeps syncActiveMeeting() from dropping this meeting while the list is still
    // empty. It is separate from m_params.initialMeetingId, which is cleared once consumed.
    if (!initial.isEmpty()) {
        m_pendingInitialMeetingId = initial;
        if (m_params.openHotwordExtract)
            m_hotwordMeetingId = initial;
    }
    if (m_processingMeetings.isEmpty()) {
        // A queue kept for this user is applied at once, so its rows can show before the first
        // fetch answers.
        if (const std::shared_ptr<const RecordingProcessingCache> cache
            = RecordingFilterCaches::sessionProcessing(userId()))
            applyProcessingFilterCache(*cache);
    }
    // Holds its own copy of the service, so a deletion outlives the page.
    m_meetingDeleter
        = [service = m_meetingService](QString meetingId) { return service.deleteMeeting(std::move(meetingId)); };
    // The current version is recorded before listening, so an event that was already on the bus is
    // not handled as a new one.
    m_silentPushVersion = SilentPushBus::instance().version();
    // The callback holds a QPointer and not a bare pointer, so a call that arrives after the page
    // is destroyed does nothing. The saved-recording listener below follows the same pattern.
    m_silentPushListener = SilentPushBus::instance().addListener(
        [guard = QPointer<RecordingPageState>(this)](const std::optional<SilentPushEvent> &) {
            if (guard)
                guard->onSilentPushBus();
        });
    m_savedListener = MeetingRecordExitBridge::addSavedListener([guard = QPointer<RecordingPageState>(this)] {
        if (guard)
            guard->onRecordingSaved();
    });
    if (m_params.container) {
        m_connectivity = m_params.container->read(connectivityMonitorProvider);
        if (m_connectivity) {
            m_connectivityStatus = m_connectivity->status();
            connect(m_connectivity.get(), &ConnectivityMonitor::changed, this, [this] {
                // The signal brings no status with it, so the last one is kept in a member to tell
                // which way the connection went.
                const NetworkConnectivityStatus previous = m_connectivityStatus;
                m_connectivityStatus = m_connectivity->status();
                if (previous != m_connectivityStatus)
                    onConnectivityStatusChanged(previous, m_connectivityStatus);
            });
        }
        // Only a settled snapshot without an error message gets through: a background refresh that
        // fails must not disturb the rows on screen. The callback captures a bare this, so the
        // subscription must not outlive the page.
        m_providerSubscription = m_params.container->listen(
            meetingListFirstPageProvider,
            [this](const AsyncValue<MeetingFirstPageSnapshot> &, const AsyncValue<MeetingFirstPageSnapshot> &next) {
                if (m_filter != RecordingListFilter::allRecordings || next.isLoading() || next.hasError()
                    || !next.hasValue())
                    return;
                if (next.value()->errorMessage)
                    return;
                applyFirstPageFromProvider(*next.value(), false);
            });
    }
    if (m_params.container) {
        m_uploads = m_params.container->read(meetingAudioUploadControllerProvider);
        if (m_uploads)
            connect(m_uploads.get(), &MeetingAudioUploadController::changed, this,
                    &RecordingPageState::onUploadsChanged);
    }
    MeetingRecordingUploadLock::bindUser(userId().isEmpty() ? std::nullopt : std::optional<QString>(userId()));
    // Starting from the tasks that already exist keeps the first change signal from redrawing rows
    // that look the same.
    m_uploadSignature = recordingUploadSignature(uploadTasks());
    // The loading state is raised only when neither rows nor a cache can be shown. With cached
    // rows the reload happens behind them.
    if (!hasAnyListSnapshot())
        m_initialLoading = true;
}

// The queue is stashed first, while the members still describe it, so that a later page for the
// same user can restore it. The upload hooks are given back only if start() bound them.
RecordingPageState::~RecordingPageState()
{
    stashProcessingFilter();
    MeetingRecordExitBridge::removeSavedListener(m_savedListener);
    if (m_uploads && m_uploadHooksBound) {
        // The controller outlives the page: it keeps only what it had.
        m_uploads->onRegistered = std::move(m_previousOnRegistered);
        m_uploads->onCloudFull = {};
        m_uploads->onCancelledMeetingExists = {};
    }
    SilentPushBus::instance().removeListener(m_silentPushListener);
}

// Hooks are bound before any loading, so an upload registered meanwhile already triggers a queue
// refresh. A snapshot the provider already holds is shown at once, and the load that follows
// brings it up to date.
void RecordingPageState::start()
{
    bindUploadHooks();
    if (const std::optional<MeetingFirstPageSnapshot> snapshot = providerSnapshot();
        snapshot && !snapshot->errorMessage)
        applyFirstPageFromProvider(*snapshot, m_meetings.isEmpty());
    spawn(kRecordingPageTag, u"loadFirstPage"_s, loadFirstPage());
}

// --- derived values ---

QString RecordingPageState::userId() const
{
    // No service and no session both give an empty id, which the rest of the class treats as
    // nobody signed in.
    if (!m_params.authService || !m_params.authService->session())
        return {};
    return m_params.authService->session()->userId;
}

bool RecordingPageState::offline() const
{
    return m_connectivityStatus == NetworkConnectivityStatus::offline;
}

// With mock data on there is no queue to fetch, so refreshes clear the queue and the poll stays
// off.
bool RecordingPageState::hasProcessingLoader() const
{
    return !MockFlags::enabled();
}

// Decides both what commit() puts in the processing model and whether queue rows count as
// selectable.
bool RecordingPageState::showsProcessingSection() const
{
    return m_filter == RecordingListFilter::allRecordings || m_filter == RecordingListFilter::processing
        || includesProcessingAndCompleted(m_filter);
}

QList<MeetingListItem> RecordingPageState::visibleMeetings() const
{
    return m_filter == RecordingListFilter::processing ? m_processingMeetings : m_meetings;
}

bool RecordingPageState::hasRestorableProcessingCache() const
{
    return m_filterCaches.restorableProcessing(userId()) != nullptr;
}

// Caches count as well as live rows. The constructor uses this to choose between a spinner and
// content that can be shown right away.
bool RecordingPageState::hasAnyListSnapshot() const
{
    return !m_meetings.isEmpty() || !m_processingMeetings.isEmpty() || hasRestorableProcessingCache()
        || m_filterCaches.hasTranscribed();
}

// True until something is known about the queue. Rows, a positive total, a restorable cache or one
// finished probe, even a failed one, ends the wait.
bool RecordingPageState::awaitingProcessingProbe() const
{
    return !m_processingProbed && m_processingMeetings.isEmpty() && m_processingTotal <= 0
        && !hasRestorableProcessingCache();
}

// The empty state needs all four to hold: no transcribed meetings, nothing processing, no upload
// task and no open meeting. One upload task is enough to keep it away.
bool RecordingPageState::hasNoRecords() const
{
    return m_allTranscribedEmpty && m_processingTotal < 1 && uploadTasks().isEmpty() && !m_activeMeeting;
}

bool RecordingPageState::providerLoading() const
{
    if (m_filter != RecordingListFilter::allRecordings || !m_params.container)
        return false;
    const AsyncValue<MeetingFirstPageSnapshot> value = m_params.container->read(meetingListFirstPageProvider);
    // A snapshot with an error message does not count as usable, so a reload after a failure shows
    // as loading, while a reload over good rows does not.
    const bool usable = value.hasValue() && !value.value()->errorMessage;
    return value.isLoading() && !usable;
}

std::optional<MeetingFirstPageSnapshot> RecordingPageState::providerSnapshot() const
{
    if (!m_params.container)
        return std::nullopt;
    const AsyncValue<MeetingFirstPageSnapshot> value = m_params.container->read(meetingListFirstPageProvider);
    if (!value.hasValue())
        return std::nullopt;
    return *value.value();
}

// Built from the filter at the moment of the call. Callers make it before they suspend, so a later
// filter switch cannot alter a request already under way.
MeetingFetchArgs RecordingPageState::transcribedArgs() const
{
    return MeetingFetchArgs {recordingDeviceTypeParam(m_filter), recordingSceneParam(m_filter)};
}

// The single point where state reaches the view. Under the processing filter the meetings model is
// emptied but m_meetings is left alone, so that member may hold rows of the filter shown before.
void RecordingPageState::commit()
{
    m_meetingsModel->setItems(m_filter == RecordingListFilter::processing ? QList<MeetingListItem>() : m_meetings);
    m_processingModel->setItems(showsProcessingSection() ? m_processingMeetings : QList<MeetingListItem>());
    Q_EMIT changed();
}

// --- loading ---

QCoro::Task<MeetingPage> RecordingPageState::fetchMeetingsPage(int pageId)
{
    // The mock page has a total of 0, which makes recordingPageHasMore() false and ends paging.
    if (MockFlags::enabled())
        co_return MeetingPage {{}, pageId, MeetingService::kPageSize, 0, std::nullopt};
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<MeetingPage> fetching = m_meetingService.fetchMeetings(pageId, 1, transcribedArgs());
    MeetingPage page = co_await std::move(fetching);
    co_return page;
}

QCoro::Task<MeetingPage> RecordingPageState::fetchProcessingPage(int pageId)
{
    // Default arguments ask for the whole queue. Only filters that show processing and completed
    // meetings together narrow it by device or scene.
    MeetingFetchArgs args;
    if (includesProcessingAndCompleted(m_filter))
        args = transcribedArgs();
    QCoro::Task<MeetingPage> fetching = m_meetingService.fetchMeetings(pageId, 0, args);
    MeetingPage page = co_await std::move(fetching);
    co_return page;
}

// Takes one of two routes. All recordings goes through the shared provider, so the page and other
// users of that provider see the same first page; other filters fetch directly. The
// refreshProcessing flag lets callers that refresh the queue themselves avoid a second request.
QCoro::Task<> RecordingPageState::loadFirstPage(bool refreshProcessing)
{
    const Guard guard(this);
    if (m_filter == RecordingListFilter::allRecordings && m_params.container) {
        // The spinner appears only when there is nothing else to look at. The same value is later
        // passed as wasEmpty, so a failure can end the loading state that was raised here.
        const bool spinner = m_meetings.isEmpty() && m_allTranscribedEmpty && m_processingMeetings.isEmpty()
            && !hasRestorableProcessingCache();
        if (spinner) {
            m_initialLoading = true;
            m_listError.reset();
            m_loadMoreError.reset();
            commit();
        }
        if (MeetingListFirstPageNotifier *notifier = m_params.container->notifier(meetingListFirstPageProvider)) {
            // The error this returns is not used; success or failure is read from the provider's
            // snapshot afterwards.
            QCoro::Task<std::optional<AsyncError>> refreshing = notifier->refreshSilently();
            co_await std::move(refreshing);
        }
        if (!guard)
            co_return;
        // The provider's listener may have applied this snapshot already. A second pass is
        // harmless, because an unchanged first page does not reset the list.
        if (const std::optional<MeetingFirstPageSnapshot> snapshot = providerSnapshot()) {
            applyFirstPageFromProvider(*snapshot, spinner);
        } else if (spinner) {
            // Without a snapshot there is nothing to apply, so the spinner raised above has to be
            // taken down here.
            m_initialLoading = false;
            commit();
        }
        if (refreshProcessing)
            spawn(kRecordingPageTag, u"refreshUnfinishedProcessing"_s, refreshUnfinishedProcessing());
        co_return;
    }
    m_listError.reset();
    m_loadMoreError.reset();
    commit();
    // Remembered across the wait: rows fetched for one filter must not land in the list of another
    // the user has since chosen.
    const RecordingListFilter filter = m_filter;
    const MeetingPage page = co_await fetchMeetingsPage(1);
    if (!guard || filter != m_filter)
        co_return;
    if (!page.resMessage) {
        m_initialLoading = false;
        m_meetings = page.items;
        // An empty device or scene list says nothing about the other recordings, so only the
        // remaining filters may set this flag.
        if (!isDeviceCategoryFilter(m_filter) && !isRecordingSceneFilter(m_filter))
            m_allTranscribedEmpty = page.totalCount < 1;
        // Sorting comes before syncActiveMeeting(), which may open the first row and expects it to
        // be the newest.
        sortMeetings();
        syncActiveMeeting();
        m_page = int(page.pageId);
        m_hasMore = recordingPageHasMore(page);
        stashCurrentTranscribedFilter();
        commit();
        // Runs after the rows are in place, so the requested meeting can be found with its full
        // data.
        consumeInitialMeetingId();
        if (refreshProcessing)
            spawn(kRecordingPageTag, u"refreshUnfinishedProcessing"_s, refreshUnfinishedProcessing());
        co_return;
    }
    m_initialLoading = false;
    // With rows on screen a failed reload stays quiet and the old rows remain. The error takes the
    // list's place only when the list is empty.
    if (m_meetings.isEmpty())
        m_listError = page.resMessage;
    commit();
}

// Applies a provider snapshot to the list. wasEmpty matters only for a snapshot with an error: it
// says that the caller had nothing to show, so the failure must end the loading state.
void RecordingPageState::applyFirstPageFromProvider(const MeetingFirstPageSnapshot &snapshot, bool wasEmpty)
{
    // The filter may have changed while the provider was refreshing, and these rows belong to all
    // recordings only.
    if (m_filter != RecordingListFilter::allRecordings)
        return;
    if (!snapshot.errorMessage) {
        m_initialLoading = false;
        m_listError.reset();
        // The page the list started from, delivered again (the holder's own
        // load landing after a refresh, a rebuild, a reload), keeps the list:
        // starting over would drop the pages loaded after it.
        if (!m_providerFirstPage || !MeetingListFirstPageNotifier::sameFirstPage(*m_providerFirstPage, snapshot)) {
            m_providerFirstPage = snapshot;
            m_loadMoreError.reset();
            m_allTranscribedEmpty = snapshot.totalCount < 1;
            m_meetings = snapshot.items;
            sortMeetings();
            m_page = int(snapshot.pageId);
            m_hasMore = snapshot.pageId * snapshot.pageSize < snapshot.totalCount;
        }
        // These steps run even for an unchanged page: the active meeting, the cache and a waiting
        // initial id may still need them.
        syncActiveMeeting();
        stashCurrentTranscribedFilter();
        commit();
        consumeInitialMeetingId();
        return;
    }
    if (wasEmpty) {
        m_initialLoading = false;
        if (m_meetings.isEmpty())
            m_listError = snapshot.errorMessage;
    } else if (!m_meetings.isEmpty()) {
        // Rows on screen end the loading state. With no rows and wasEmpty false it stays as it
        // was, since another load may still answer.
        m_initialLoading = false;
    }
    commit();
}

// The flag is shared by both lists, so one page load at a time runs, whichever list asked for it.
void RecordingPageState::beginLoadingMore()
{
    m_loadingMore = true;
    m_loadMoreError.reset();
    commit();
}

// Returns true only when the page may be merged: the filter is the same and the fetch succeeded.
// The caller then commits; on the false paths this method has already done so.
bool RecordingPageState::endLoadingMore(const MeetingPage &page, RecordingListFilter fetchedFor)
{
    // Cleared before the filter check, because a load that outlived its filter would otherwise
    // block paging for good.
    m_loadingMore = false;
    if (fetchedFor != m_filter) {
        commit();
        return false;
    }
    if (!page.resMessage)
        return true;
    m_loadMoreError = page.resMessage;
    commit();
    return false;
}

// m_page moves only after a successful merge. A failed page 3 leaves it at 2, and the next attempt
// asks for 3 again.
QCoro::Task<> RecordingPageState::loadPage(int pageId)
{
    if (m_loadingMore)
        co_return;
    const Guard guard(this);
    beginLoadingMore();
    const RecordingListFilter filter = m_filter;
    const MeetingPage page = co_await fetchMeetingsPage(pageId);
    if (!guard || !endLoadingMore(page, filter))
        co_return;
    m_meetings = mergeMeetingPage(m_meetings, page.items);
    syncActiveMeeting();
    m_page = int(page.pageId);
    m_hasMore = recordingPageHasMore(page);
    stashCurrentTranscribedFilter();
    commit();
}

QCoro::Task<> RecordingPageState::loadProcessingPage(int pageId)
{
    if (!hasProcessingLoader() || m_loadingMore || !m_processingHasMore)
        co_return;
    const Guard guard(this);
    beginLoadingMore();
    const RecordingListFilter filter = m_filter;
    const MeetingPage page = co_await fetchProcessingPage(pageId);
    if (!guard || !endLoadingMore(page, filter))
        co_return;
    // Rows already in the queue keep their present data and place, unlike in mergeMeetingPage().
    // New ones are appended in the order received, without sorting.
    QSet<QString> known;
    for (const MeetingListItem &item : std::as_const(m_processingMeetings))
        known.insert(item.meetingId);
    for (const MeetingListItem &item : page.items) {
        if (known.contains(item.meetingId))
            continue;
        // Recording the id at once also stops a second copy within the same page.
        known.insert(item.meetingId);
        m_processingMeetings.append(item);
    }
    m_processingPage = int(page.pageId);
    m_processingHasMore = recordingPageHasMore(page);
    commit();
}

// Called with the scroll range and position. Asks for the next page once the distance to the end
// drops below kPagingThresholdPx.
void RecordingPageState::handleScroll(int maximum, int offset)
{
    if (m_loadingMore)
        return;
    // Scrolling past the end would give a negative distance: a maximum of 1000 and an offset of
    // 1030 become 0, not -30.
    const int remaining = std::max(0, maximum - offset);
    if (remaining >= kPagingThresholdPx)
        return;
    if (m_filter == RecordingListFilter::processing) {
        if (m_processingHasMore)
            spawn(kRecordingPageTag, u"loadProcessingPage"_s, loadProcessingPage(m_processingPage + 1));
    } else if (m_hasMore) {
        spawn(kRecordingPageTag, u"loadPage"_s, loadPage(m_page + 1));
    }
}

// After a failure the page counter still names the last page that loaded, so adding 1 asks for the
// one that failed. With pages 1 and 2 in place that is page 3.
void RecordingPageState::retryLoadMore()
{
    if (m_filter == RecordingListFilter::processing) {
        if (m_processingHasMore)
            spawn(kRecordingPageTag, u"loadProcessingPage"_s, loadProcessingPage(m_processingPage + 1));
        return;
    }
    spawn(kRecordingPageTag, u"loadPage"_s, loadPage(m_page + 1));
}

QList<MeetingListItem> RecordingPageState::mergeMeetingPage(QList<MeetingListItem> current,
                                                            const QList<MeetingListItem> &page)
{
    // By id: a repeated meeting replaces its entry in place, a new one is appended.
    QHash<QString, qsizetype> at;
    at.reserve(current.size() + page.size());
    // Maps each id to its index in current. Entries stay valid through the merge because rows are
    // only replaced or appended, and sorting waits until the end.
    for (qsizetype i = 0; i < current.size(); ++i)
        at.insert(current.at(i).meetingId, i);
    for (const MeetingListItem &item : page) {
        // Take rows A and B and a page with a newer B and a new C: B is overwritten at index 1, C
        // is added at index 2, and the result is A, B, C before sorting.
        if (const auto it = at.constFind(item.meetingId); it != at.constEnd()) {
            current[*it] = item;
        } else {
            // The index is stored before the append, when size() is still the position the new row
            // will get. A repeat later in the same page then replaces this row.
            at.insert(item.meetingId, current.size());
            current.append(item);
        }
    }
    // Newest first. The sort is stable, so meetings with equal start times keep their relative
    // order and do not jump as pages arrive.
    std::stable_sort(current.begin(), current.end(),
                     [](const MeetingListItem &a, const MeetingListItem &b) { return a.startTime > b.startTime; });
    return current;
}

void RecordingPageState::seedFilterCacheForTesting(RecordingListFilter filter, QList<MeetingListItem> items)
{
    // Stored as page 1 with nothing more to load, so a switch to this filter shows exactly these
    // rows until its reload answers.
    m_filterCaches.writeTranscribed(filter, RecordingTranscribedList {std::move(items), 1, false});
}

// Uses the same order as mergeMeetingPage(), so a first load and later pages agree.
void RecordingPageState::sortMeetings()
{
    std::stable_sort(m_meetings.begin(), m_meetings.end(),
                     [](const MeetingListItem &a, const MeetingListItem &b) { return a.startTime > b.startTime; });
}

// --- the active meeting ---

void RecordingPageState::setActiveMeeting(std::optional<MeetingListItem> meeting)
{
    // Only stores the value: it neither commits nor calls onActiveMeetingChanged.
    m_activeMeeting = std::move(meeting);
}

// Brings the open meeting and the selection in line with the list after a load, a deletion or a
// filter switch. It leaves the redraw to the caller.
void RecordingPageState::syncActiveMeeting()
{
    // Under this filter m_meetings may still belong to the previous one, so nothing can be judged
    // from it.
    if (m_filter == RecordingListFilter::processing)
        return;
    const QString initial = recordingTrimmedId(m_params.initialMeetingId);
    if (!m_meetings.isEmpty()) {
        if (m_activeMeeting && !m_activeMeeting->meetingId.isEmpty()) {
            for (const MeetingListItem &item : std::as_const(m_meetings)) {
                if (item.meetingId == m_activeMeeting->meetingId) {
                    // The active meeting is a copy, so it has to be replaced for new data to reach
                    // the pane. If its id is not in the list, the copy is kept as it is.
                    m_activeMeeting = item;
                    break;
                }
            }
            pruneSelectedMeetingIds();
        } else if (!m_activeMeeting && initial.isEmpty() && m_autoSelectFirst && !m_selectedUploadTaskId
                   && !m_selectionMode) {
            // The first row opens by itself only when nothing else claims the pane: no active
            // meeting, no requested one, no selected upload, no selection mode, and automatic
            // selection not switched off.
            m_activeMeeting = m_meetings.first();
        }
        return;
    }
    if (m_activeMeeting) {
        const QString id = m_activeMeeting->meetingId;
        // With an empty list the open meeting survives in two cases: it was asked for by id and is
        // still pending, or it is unfinished and present in the processing queue.
        const bool pending = (!initial.isEmpty() && id == initial) || (m_pendingInitialMeetingId == id);
        const bool processing = m_activeMeeting->summaryStatus == 0 && recordingListHolds(m_processingMeetings, id);
        if (!pending && !processing)
            m_activeMeeting.reset();
    }
    // Queue rows may still be selected although the transcribed list is empty, so the mode ends
    // only when pruning leaves nothing.
    if (m_selectionMode && showsProcessingSection()) {
        pruneSelectedMeetingIds();
        if (m_selectedMeetingIds.isEmpty())
            m_selectionMode = false;
    } else {
        clearSelectionState();
    }
}

void RecordingPageState::selectMeeting(const MeetingListItem &item)
{
    // In selection mode a tap adds or removes the id and leaves the open meeting alone.
    if (m_selectionMode) {
        if (m_selectedMeetingIds.contains(item.meetingId))
            m_selectedMeetingIds.removeAll(item.meetingId);
        else
            m_selectedMeetingIds.append(item.meetingId);
        commit();
        return;
    }
    // Worked out before the members below are overwritten, because the callback at the end fires
    // only on a real change.
    const bool changed = m_selectedUploadTaskId || !m_activeMeeting || m_activeMeeting->meetingId != item.meetingId;
    m_selectedUploadTaskId.reset();
    // Choosing another meeting gives up the pending request, together with its wish to open the
    // hotword step.
    if (m_pendingInitialMeetingId != item.meetingId) {
        m_pendingInitialMeetingId.reset();
        m_hotwordMeetingId.reset();
    }
    m_activeMeeting = item;
    // A choice by the user turns automatic selection back on after backToRecords() had turned it
    // off.
    m_autoSelectFirst = true;
    commit();
    if (changed && m_params.onActiveMeetingChanged)
        m_params.onActiveMeetingChanged();
}

QCoro::Task<> RecordingPageState::backToRecords()
{
    // Read before the reset, so that the callback is skipped when no meeting was open.
    const bool changed = m_activeMeeting.has_value();
    m_activeMeeting.reset();
    m_pendingInitialMeetingId.reset();
    m_hotwordMeetingId.reset();
    // The pane stays empty, through this reload and later ones, until the user picks a meeting.
    m_autoSelectFirst = false;
    commit();
    if (changed && m_params.onActiveMeetingChanged)
        m_params.onActiveMeetingChanged();
    co_await loadFirstPage();
}

void RecordingPageState::consumeInitialMeetingId()
{
    const QString id = recordingTrimmedId(m_params.initialMeetingId);
    if (id.isEmpty())
        return;
    Log::info(kRecordingPageTag, u"consume initialMeetingId="_s + id);
    MeetingListItem item;
    bool found = false;
    for (const MeetingListItem &meeting : std::as_const(m_meetings)) {
        if (meeting.meetingId == id) {
            item = meeting;
            found = true;
            break;
        }
    }
    // The requested meeting may not be in the loaded rows. A bare item with its id and the current
    // user is enough to select it.
    if (!found) {
        item.meetingId = id;
        item.userId = userId();
    }
    selectMeeting(item);
    // Consumed once: a later page load does not select it again.
    m_params.initialMeetingId.reset();
    if (m_params.onInitialMeetingConsumed)
        m_params.onInitialMeetingConsumed();
}

// Repeating an id that is still waiting does nothing more. Once consumed, the stored id is
// cleared, so the same meeting can be requested again later.
void RecordingPageState::setInitialMeetingId(const std::optional<QString> &meetingId, bool openHotwordExtract)
{
    const QString next = recordingTrimmedId(meetingId);
    const QString previous = recordingTrimmedId(m_params.initialMeetingId);
    m_params.initialMeetingId = meetingId;
    m_params.openHotwordExtract = openHotwordExtract;
    if (next.isEmpty() || next == previous)
        return;
    m_pendingInitialMeetingId = next;
    if (openHotwordExtract)
        m_hotwordMeetingId = next;
    // Runs on a later turn of the event loop, and Qt drops it if the page is destroyed first. The
    // id is read only then: if A and then B are set before that turn, the first call opens B and
    // the second finds nothing left.
    QMetaObject::invokeMethod(
        this, [this] { consumeInitialMeetingId(); }, Qt::QueuedConnection);
}

void RecordingPageState::hotwordOpened(const QString &meetingId)
{
    // Only the matching id clears the request, so a late call for an earlier meeting cannot cancel
    // a newer one.
    if (m_hotwordMeetingId == meetingId) {
        m_hotwordMeetingId.reset();
        commit();
    }
}

// --- filters and their caches ---

void RecordingPageState::selectFilter(RecordingListFilter filter)
{
    if (filter == m_filter)
        return;
    // Must come first, since it saves the lists under the old filter before m_filter changes. The
    // commit below then shows cached rows, or the loading state, before any request is made.
    prepareFilterSwitch(m_filter, filter);
    clearSelectionState();
    syncActiveMeeting();
    commit();
    spawn(kRecordingPageTag, u"onFilterChanged"_s, onFilterChanged(filter));
}

// Works in a fixed order: save what the old filter showed, change m_filter, then fill the lists
// for the new one. Saving any later would store rows under the wrong filter.
void RecordingPageState::prepareFilterSwitch(RecordingListFilter from, RecordingListFilter to)
{
    if (isTranscribedFilter(from))
        stashTranscribedFilter(from);
    if (from == RecordingListFilter::processing || from == RecordingListFilter::allRecordings)
        stashProcessingFilter();
    m_filter = to;
    if (to == RecordingListFilter::processing || to == RecordingListFilter::allRecordings) {
        maybeRestoreProcessingCache();
    } else if (includesProcessingAndCompleted(to)) {
        // Its content depends on the filter.
        m_processingMeetings.clear();
        m_processingPage = 0;
        m_processingHasMore = false;
    }
    if (to == RecordingListFilter::processing) {
        // A queue that was probed and found empty shows as empty at once; only an unprobed one
        // shows as loading. Returning here leaves m_meetings as the previous filter had it.
        m_filterSwitchLoading = !m_processingProbed && m_processingMeetings.isEmpty();
        return;
    }
    // The page number and the has-more flag come back with the rows, so scrolling continues from
    // where this filter was left.
    if (const std::optional<RecordingTranscribedList> cached = m_filterCaches.transcribed(to)) {
        m_meetings = cached->items;
        m_page = cached->page;
        m_hasMore = cached->hasMore;
        m_filterSwitchLoading = false;
    } else {
        // Without a cache the old rows must go, or they would appear under the new filter while it
        // loads.
        m_meetings.clear();
        m_page = 0;
        m_hasMore = false;
        m_filterSwitchLoading = true;
    }
    m_listError.reset();
    m_loadMoreError.reset();
}

QCoro::Task<> RecordingPageState::onFilterChanged(RecordingListFilter filter)
{
    const Guard guard(this);
    if (filter == RecordingListFilter::processing) {
        co_await refreshUnfinishedProcessing();
        // The refresh does not touch this flag, so it is cleared here whether the fetch succeeded
        // or failed.
        if (guard && m_filterSwitchLoading) {
            m_filterSwitchLoading = false;
            commit();
        }
        co_return;
    }
    const bool refreshProcessing
        = filter == RecordingListFilter::allRecordings || includesProcessingAndCompleted(filter);
    co_await loadFirstPage(refreshProcessing);
    // After another switch the loading flag belongs to the newer filter, so this call must leave
    // it alone.
    if (!guard || filter != m_filter)
        co_return;
    m_filterSwitchLoading = false;
    // A failed load with no earlier cache is not stored. Otherwise its empty list would come back
    // on the next switch as if it were the answer.
    if (!(m_listError && !m_filterCaches.holdsTranscribed(filter)))
        stashCurrentTranscribedFilter();
    commit();
}

void RecordingPageState::stashTranscribedFilter(RecordingListFilter filter)
{
    if (!isTranscribedFilter(filter))
        return;
    // A list still loading is never cached.
    if (m_filterSwitchLoading && !m_filterCaches.holdsTranscribed(filter))
        return;
    m_filterCaches.writeTranscribed(filter, RecordingTranscribedList {m_meetings, m_page, m_hasMore});
}

void RecordingPageState::stashCurrentTranscribedFilter()
{
    // Writes whatever m_meetings holds, without the loading check of stashTranscribedFilter(). The
    // load paths call it once the new rows are in place.
    if (isTranscribedFilter(m_filter))
        m_filterCaches.writeTranscribed(m_filter, RecordingTranscribedList {m_meetings, m_page, m_hasMore});
}

void RecordingPageState::stashProcessingFilter()
{
    // Under a device or scene filter the list is that filter's: it would show
    // under all recordings as if it were the whole one.
    if (includesProcessingAndCompleted(m_filter))
        return;
    // An empty queue removes the stored copy, so finished meetings are not restored later. A
    // positive total with no rows is still worth keeping.
    if (m_processingMeetings.isEmpty() && m_processingTotal <= 0) {
        clearProcessingFilterCaches();
        return;
    }
    auto cache = std::make_shared<RecordingProcessingCache>();
    cache->items = m_processingMeetings;
    cache->snapshot = m_processingSnapshot.value_or(QList<MeetingListItem>());
    cache->page = m_processingPage;
    cache->hasMore = m_processingHasMore;
    cache->total = m_processingTotal;
    m_filterCaches.stashProcessing(userId(), std::move(cache));
}

void RecordingPageState::clearProcessingFilterCaches()
{
    m_filterCaches.clearProcessing(userId());
}

void RecordingPageState::maybeRestoreProcessingCache()
{
    // Live rows win over the cache, which only fills an empty queue.
    if (!m_processingMeetings.isEmpty())
        return;
    if (const std::shared_ptr<const RecordingProcessingCache> cache = m_filterCaches.restorableProcessing(userId()))
        applyProcessingFilterCache(*cache);
}

void RecordingPageState::applyProcessingFilterCache(const RecordingProcessingCache &cache)
{
    m_processingMeetings = cache.items;
    m_processingPage = cache.page;
    m_processingHasMore = cache.hasMore;
    m_processingTotal = cache.total;
    m_processingSnapshot = cache.snapshot;
    m_filterCaches.keepProcessing(cache);
    // A restored queue counts as probed, so the page shows it instead of waiting. The poll below
    // starts if the cached total is above zero.
    m_processingProbed = true;
    syncProcessingPoll();
}

void RecordingPageState::notifyTranscribedMeetingsChanged()
{
    if (m_params.onTranscribedMeetingsChanged)
        m_params.onTranscribedMeetingsChanged(m_allTranscribedEmpty);
}

// --- live updates ---

QCoro::Task<> RecordingPageState::refreshUnfinishedProcessing()
{
    // Fetches the first page of the queue and works out how much of the current one can stay. The
    // poll, pushes, retries and uploads lead here, so it has to be cheap when nothing has changed
    // and must not lose pages the user has scrolled to.
    const Guard guard(this);
    if (!hasProcessingLoader()) {
        // A queue already known to be empty needs no redraw. Otherwise it is emptied and marked as
        // probed.
        if (m_processingTotal == 0 && m_processingMeetings.isEmpty() && m_processingProbed) {
            markProcessingProbed();
        } else {
            m_processingMeetings.clear();
            m_processingTotal = 0;
            m_processingSnapshot = QList<MeetingListItem>();
            m_processingPage = 0;
            m_processingHasMore = false;
            m_processingProbed = true;
            commit();
        }
        syncProcessingPoll();
        co_return;
    }
    const MeetingPage page = co_await fetchProcessingPage(1);
    if (!guard)
        co_return;
    if (page.resMessage) {
        // A failed fetch keeps the present rows and the poll as they are. It still counts as a
        // probe, so the page does not wait forever.
        markProcessingProbed();
        co_return;
    }
    const bool changed = processingQueueFingerprintChanged(m_processingSnapshot, page.items);
    // Catches changes beyond the first page: the same first rows with a total going from 45 to 44
    // still count. Without an earlier snapshot there is nothing to compare, so the first answer is
    // not such a change.
    const bool totalChanged = m_processingSnapshot.has_value() && m_processingTotal != page.totalCount;
    // Starting over is harmless while only one page is loaded, and necessary once the queue has
    // changed. With page 3 loaded and nothing changed, the rows are updated in place and pages 2
    // and 3 stay.
    const bool reset = m_processingPage < 2 || changed || totalChanged;
    m_processingTotal = page.totalCount;
    m_processingProbed = true;
    if (reset) {
        resetProcessingList(page);
    } else {
        m_processingSnapshot = page.items;
        for (const MeetingListItem &item : page.items)
            for (MeetingListItem &existing : m_processingMeetings)
                if (existing.meetingId == item.meetingId)
                    existing = item;
    }
    // The stash and the upload locks read the queue and the probed flag, so both must follow the
    // update above.
    stashProcessingFilter();
    reconcileUploadLocks();
    commit();
    syncProcessingPoll();
    // A change in the queue can mean that a meeting has finished and moved to the transcribed
    // list, so that list is reloaded too.
    if (changed || totalChanged)
        spawn(kRecordingPageTag, u"silentRefreshMeetingList"_s, silentRefreshMeetingListFromProcessingChange());
}

void RecordingPageState::resetProcessingList(const MeetingPage &page)
{
    m_processingMeetings = page.items;
    m_processingPage = int(page.pageId);
    m_processingHasMore = recordingPageHasMore(page);
    // The snapshot covers the first page only, while m_processingMeetings grows with paging. Each
    // refresh thus compares a first page with a first page.
    m_processingSnapshot = page.items;
}

void RecordingPageState::markProcessingProbed()
{
    if (m_processingProbed)
        return;
    m_processingProbed = true;
    commit();
}

void RecordingPageState::syncProcessingPoll()
{
    // The poll runs only while the total is above zero and there is something to fetch from. It
    // follows the total at the time of this call.
    m_processingPoll.sync(m_processingTotal > 0 && hasProcessingLoader());
}

QCoro::Task<> RecordingPageState::refreshMeetingList()
{
    // Passes false to break a loop: a changed queue reloads this list, and a reload that refreshed
    // the queue again could start the cycle over.
    return loadFirstPage(false);
}

QCoro::Task<> RecordingPageState::silentRefreshMeetingListFromProcessingChange()
{
    // A request that comes during a running refresh is dropped, not queued.
    // softRefreshFromSilentPush() shares the flag.
    if (m_silentRefreshInFlight)
        co_return;
    const Guard guard(this);
    m_silentRefreshInFlight = true;
    co_await refreshMeetingList();
    if (guard)
        m_silentRefreshInFlight = false;
}

QCoro::Task<> RecordingPageState::softRefreshFromSilentPush()
{
    if (m_silentRefreshInFlight)
        co_return;
    const Guard guard(this);
    m_silentRefreshInFlight = true;
    co_await refreshMeetingList();
    if (!guard)
        co_return;
    // The flag stays set through this second step, so the list reload that a changed queue asks
    // for is dropped; the list was reloaded just above.
    co_await refreshUnfinishedProcessing();
    if (guard)
        m_silentRefreshInFlight = false;
}

QCoro::Task<> RecordingPageState::silentRefreshTranscribedAfterMeetingCompleted()
{
    if (m_filter == RecordingListFilter::processing) {
        // The transcribed list is not on screen, so nothing is reloaded here. Dropping the caches
        // makes the next switch to such a filter load the finished meeting.
        m_filterCaches.clearTranscribed();
        refreshFirstPageProviderSilently();
        co_return;
    }
    co_await silentRefreshMeetingListFromProcessingChange();
}

void RecordingPageState::refreshFirstPageProviderSilently()
{
    if (!m_params.container)
        return;
    // Not awaited: the result comes back through the provider's listener, which applies it only
    // under all recordings.
    if (MeetingListFirstPageNotifier *notifier = m_params.container->notifier(meetingListFirstPageProvider))
        spawn(kRecordingPageTag, u"first page refresh"_s, notifier->refreshSilently());
}

// One retry runs at a time, and its id is kept so the view can mark the row. The meeting is taken
// by value because the coroutine outlives the caller's argument.
QCoro::Task<> RecordingPageState::retryProcessingItem(MeetingListItem meeting)
{
    if (m_retryingMeetingId)
        co_return;
    const Guard guard(this);
    m_retryingMeetingId = meeting.meetingId;
    commit();
    QCoro::Task<MeetingActionResult> retrying = m_meetingService.retryMeetingPipeline(meeting.meetingId);
    const MeetingActionResult result = co_await std::move(retrying);
    if (!guard)
        co_return;
    m_retryingMeetingId.reset();
    commit();
    if (!result.isSuccess()) {
        if (m_params.toast)
            m_params.toast(*result.resMessage, true);
        co_return;
    }
    co_await refreshUnfinishedProcessing();
    if (!guard)
        co_return;
    co_await silentRefreshMeetingListFromProcessingChange();
}

void RecordingPageState::onSilentPushBus()
{
    const SilentPushBus &bus = SilentPushBus::instance();
    // The same version means that the last event was handled already.
    if (bus.version() == m_silentPushVersion)
        return;
    m_silentPushVersion = bus.version();
    const std::optional<SilentPushEvent> &event = bus.lastEvent();
    if (!event || !isMeetingRelatedSilentPush(*event))
        return;
    // Meeting events carry enough to change single rows in place. The other related kinds only say
    // that something changed, so both lists are reloaded.
    if (event->kind == u"meeting"_s)
        applyMeetingSilentPush(*event);
    else
        spawn(kRecordingPageTag, u"softRefreshFromSilentPush"_s, softRefreshFromSilentPush());
}

void RecordingPageState::applyMeetingSilentPush(const SilentPushEvent &event)
{
    // Going through a variant accepts an id sent as a number as well as one sent as text: 42 and
    // "42" give the same string.
    const QString id = event.params.value(u"meetingId"_s).toVariant().toString().trimmed();
    // Handled before the empty-id check, because this handler takes the id from the item it builds
    // and checks it there.
    if (event.action == u"created"_s) {
        onMeetingSilentCreated(event.params);
        return;
    }
    if (id.isEmpty())
        return;
    if (event.action == u"status"_s)
        onMeetingSilentStatus(event.params);
    else if (event.action == u"deleted"_s)
        onMeetingSilentDeleted(id);
    else if (event.action != u"hotword_extract"_s)
        spawn(kRecordingPageTag, u"softRefreshFromSilentPush"_s, softRefreshFromSilentPush());
}

void RecordingPageState::onMeetingSilentCreated(const QJsonObject &params)
{
    const MeetingListItem item = meetingListItemFromSilentParams(params);
    const QString id = item.meetingId.trimmed();
    if (id.isEmpty())
        return;
    m_processingProbed = true;
    // Gives the index of the row, or the size of the list when the id is not there; both cases are
    // told apart below.
    const qsizetype at = std::find_if(m_processingMeetings.begin(), m_processingMeetings.end(),
                                      [&id](const MeetingListItem &m) { return m.meetingId == id; })
        - m_processingMeetings.begin();
    if (at == m_processingMeetings.size()) {
        // A meeting new to the queue goes on top and raises the total. A known one is updated and
        // moved to the top with the total unchanged, so a push delivered twice does not count
        // twice.
        m_processingMeetings.prepend(item);
        ++m_processingTotal;
    } else {
        const MeetingListItem existing = m_processingMeetings.takeAt(at);
        m_processingMeetings.prepend(meetingListItemFromSilentParams(params, existing));
    }
    const auto patch
        = [&params](const MeetingListItem &existing) { return meetingListItemFromSilentParams(params, existing); };
    for (MeetingListItem &meeting : m_meetings)
        if (meeting.meetingId == id)
            meeting = patch(meeting);
    // Cached lists of other filters may hold the same meeting, and are patched so that a switch
    // does not show old data.
    m_filterCaches.patchMeeting(id, patch);
    commit();
    syncProcessingPoll();
}

// Applies a status change to each place that holds a copy of the meeting: the queue, the
// transcribed list, the active meeting and the caches. While unfinished it belongs in the queue,
// and once completed it leaves.
void RecordingPageState::onMeetingSilentStatus(const QJsonObject &params)
{
    const QString id = params.value(u"meetingId"_s).toVariant().toString().trimmed();
    if (id.isEmpty())
        return;
    const QString pipelineStatus = params.value(u"pipelineStatus"_s).toVariant().toString().trimmed();
    const std::optional<qint64> summaryStatus = silentPushInteger(params.value(u"summaryStatus"_s));
    const bool completed = isMeetingSilentPipelineCompleted(pipelineStatus, summaryStatus);
    const auto patch
        = [&params](const MeetingListItem &existing) { return meetingListItemFromSilentParams(params, existing); };
    const qsizetype at = std::find_if(m_processingMeetings.begin(), m_processingMeetings.end(),
                                      [&id](const MeetingListItem &m) { return m.meetingId == id; })
        - m_processingMeetings.begin();
    const bool inProcessing = at < m_processingMeetings.size();
    if (!completed) {
        if (!inProcessing) {
            // A push can arrive before the queue was fetched or for a meeting on a later page, so
            // an unknown id gets a row of its own.
            m_processingMeetings.prepend(meetingListItemFromSilentParams(params));
            ++m_processingTotal;
            m_processingProbed = true;
        } else {
            m_processingMeetings[at] = patch(m_processingMeetings.at(at));
        }
    } else {
        if (inProcessing) {
            m_processingMeetings.removeAt(at);
            // Kept from going below zero, since the total comes from the server and may already be
            // lower than the rows suggest.
            m_processingTotal = std::max<qint64>(0, m_processingTotal - 1);
        }
        // Saved without the finished meeting, so that a restore does not bring it back.
        stashProcessingFilter();
    }
    for (MeetingListItem &meeting : m_meetings)
        if (meeting.meetingId == id)
            meeting = patch(meeting);
    if (m_activeMeeting && m_activeMeeting->meetingId == id)
        m_activeMeeting = patch(*m_activeMeeting);
    m_filterCaches.patchMeeting(id, patch);
    commit();
    syncProcessingPoll();
    // Patching only changes rows that exist. A reload is needed for the finished meeting to enter
    // the transcribed list.
    if (completed)
        spawn(kRecordingPageTag, u"silentRefreshTranscribed"_s, silentRefreshTranscribedAfterMeetingCompleted());
}

void RecordingPageState::onMeetingSilentDeleted(const QString &meetingId)
{
    const QString id = meetingId.trimmed();
    if (id.isEmpty())
        return;
    // Both answers are taken before the rows are removed, because the total and the stashes below
    // depend on where the meeting was.
    const bool inProcessing = recordingListHolds(m_processingMeetings, id);
    const bool inTranscribed = recordingListHolds(m_meetings, id);
    const auto sameId = [&id](const MeetingListItem &item) { return item.meetingId == id; };
    if (inProcessing || inTranscribed) {
        m_processingMeetings.removeIf(sameId);
        m_meetings.removeIf(sameId);
        m_selectedMeetingIds.removeAll(id);
        if (inProcessing)
            m_processingTotal = std::max<qint64>(0, m_processingTotal - 1);
        if (m_activeMeeting && m_activeMeeting->meetingId == id)
            m_activeMeeting.reset();
        m_filterCaches.removeMeeting(id);
        if (isTranscribedFilter(m_filter) && m_meetings.isEmpty())
            m_allTranscribedEmpty = true;
        if (inProcessing)
            stashProcessingFilter();
        if (inTranscribed && isTranscribedFilter(m_filter))
            stashCurrentTranscribedFilter();
        commit();
        syncProcessingPoll();
        notifyTranscribedMeetingsChanged();
        return;
    }
    // The meeting is in neither list, yet a cache, the selection or the pane may still refer to
    // it. A redraw happens only for the last two, as caches are not visible.
    m_filterCaches.removeMeeting(id);
    const bool selected = m_selectedMeetingIds.removeAll(id) > 0;
    const bool active = m_activeMeeting && m_activeMeeting->meetingId == id;
    if (selected || active) {
        if (active)
            m_activeMeeting.reset();
        commit();
    }
}

void RecordingPageState::onRecordingSaved()
{
    spawn(kRecordingPageTag, u"refreshAfterRecordingSaved"_s, refreshAfterRecordingSaved());
}

QCoro::Task<> RecordingPageState::refreshAfterRecordingSaved()
{
    const Guard guard(this);
    // The reload does not make the newest meeting active when none is shown.
    m_autoSelectFirst = false;
    // Passes false because the queue is refreshed once right after, when the list is done.
    co_await loadFirstPage(false);
    if (guard)
        co_await refreshUnfinishedProcessing();
    // Automatic selection stays off through both reloads, since each of them can end in
    // syncActiveMeeting().
    if (guard)
        m_autoSelectFirst = true;
}

void RecordingPageState::onConnectivityStatusChanged(NetworkConnectivityStatus previous, NetworkConnectivityStatus next)
{
    // Any change is redrawn because offline() depends on it. Only the step from offline to online
    // goes on to the work below.
    commit();
    if (previous != NetworkConnectivityStatus::offline || next != NetworkConnectivityStatus::online)
        return;
    if (!userId().isEmpty()) {
        const seam::AppStateSessionServices &services = seam::AppStateSessionServices::current();
        if (services.offlineAudioFlushAllPending)
            services.offlineAudioFlushAllPending(m_params.authService);
    }
    // A list that loaded before is left alone; only one showing an error is tried again.
    if (m_listError)
        spawn(kRecordingPageTag, u"loadFirstPage"_s, loadFirstPage());
}

// --- selection and deletion ---

QList<MeetingListItem> RecordingPageState::selectableVisibleMeetings() const
{
    if (m_filter == RecordingListFilter::processing)
        return m_processingMeetings;
    if (m_filter == RecordingListFilter::statusComplete)
        return m_meetings;
    // The queue comes first, followed by the transcribed rows.
    return m_processingMeetings + m_meetings;
}

bool RecordingPageState::allVisibleSelected() const
{
    const QList<MeetingListItem> selectable = selectableVisibleMeetings();
    // std::all_of is true for an empty range, which would report everything as selected when there
    // is nothing to select.
    if (selectable.isEmpty())
        return false;
    return std::all_of(selectable.begin(), selectable.end(),
                       [this](const MeetingListItem &item) { return m_selectedMeetingIds.contains(item.meetingId); });
}

bool RecordingPageState::isSelectableMeetingId(const QString &meetingId) const
{
    // Queue rows count only while their section is on screen.
    return recordingListHolds(m_meetings, meetingId)
        || (showsProcessingSection() && recordingListHolds(m_processingMeetings, meetingId));
}

// Removes ids whose rows are gone, so that the selected count matches what the user can see.
void RecordingPageState::pruneSelectedMeetingIds()
{
    m_selectedMeetingIds.removeIf([this](const QString &id) { return !isSelectableMeetingId(id); });
}

void RecordingPageState::clearSelectionState()
{
    m_selectionMode = false;
    m_selectedMeetingIds.clear();
}

void RecordingPageState::toggleSelectionMode()
{
    m_selectionMode = !m_selectionMode;
    // Cleared both on entering and on leaving, so a selection never carries over. Entering also
    // empties the pane.
    m_selectedMeetingIds.clear();
    if (m_selectionMode) {
        m_activeMeeting.reset();
        m_selectedUploadTaskId.reset();
    }
    commit();
}

void RecordingPageState::toggleSelectAll()
{
    QList<QString> ids;
    for (const MeetingListItem &item : selectableVisibleMeetings())
        ids.append(item.meetingId);
    // With rows A, B and C and only A selected, the first call selects all three and the next one
    // removes them again.
    if (allVisibleSelected()) {
        m_selectedMeetingIds.removeIf([&ids](const QString &id) { return ids.contains(id); });
    } else {
        m_selectedMeetingIds = ids;
    }
    commit();
}

// Takes the ids that were tried and those that failed; the difference is removed from the lists,
// the snapshot and the caches. The failed ones stay selected, with selection mode still on, so the
// user can try them again.
void RecordingPageState::applyDeletion(const QList<QString> &ids, const QSet<QString> &failed)
{
    QSet<QString> deleted;
    for (const QString &id : ids)
        if (!failed.contains(id))
            deleted.insert(id);
    const auto isDeleted = [&deleted](const MeetingListItem &item) { return deleted.contains(item.meetingId); };
    m_meetings.removeIf(isDeleted);
    const qsizetype removed = m_processingMeetings.removeIf(isDeleted);
    // Lowered by the rows really removed from the queue: a total of 12 with 3 of the deleted ids
    // in it becomes 9. Ids found only in the transcribed list do not count.
    m_processingTotal = std::max<qint64>(0, m_processingTotal - removed);
    if (m_processingSnapshot)
        m_processingSnapshot->removeIf(isDeleted);
    for (const QString &id : std::as_const(deleted))
        m_filterCaches.removeMeeting(id);
    m_selectedMeetingIds.clear();
    for (const QString &id : ids)
        if (failed.contains(id))
            m_selectedMeetingIds.append(id);
    m_deleting = false;
    if (failed.isEmpty())
        m_selectionMode = false;
    if (m_filter == RecordingListFilter::allRecordings || m_filter == RecordingListFilter::statusComplete)
        m_allTranscribedEmpty = m_meetings.isEmpty();
    // Follows the change of selection mode above, because the first row may open by itself only
    // outside that mode.
    syncActiveMeeting();
    stashCurrentTranscribedFilter();
    stashProcessingFilter();
    commit();
    notifyTranscribedMeetingsChanged();
    // The provider's first page may still contain the deleted meetings, so it is fetched again.
    refreshFirstPageProviderSilently();
}

void RecordingPageState::removeProcessingMeeting(const QString &meetingId)
{
    m_processingMeetings.removeIf([&meetingId](const MeetingListItem &item) { return item.meetingId == meetingId; });
    m_selectedMeetingIds.removeAll(meetingId);
    // Stashed here, but not committed: the caller redraws for success and failure alike.
    stashProcessingFilter();
}

QCoro::Task<> RecordingPageState::deleteSelectedMeetings()
{
    // Checked here and again after the question, because the selection can change or another
    // deletion can start while the dialog is open.
    if (m_selectedMeetingIds.isEmpty() || m_deleting)
        co_return;
    const Guard guard(this);
    bool confirmed = false;
    // Without a confirm callback the answer stays false and nothing is deleted.
    if (m_params.confirm) {
        QCoro::Task<bool> asking = m_params.confirm(ConfirmKind::deleteSelected);
        confirmed = co_await std::move(asking);
    }
    if (!guard || !confirmed || m_deleting || m_selectedMeetingIds.isEmpty())
        co_return;
    m_deleting = true;
    commit();
    // A copy, since a push may remove ids from the selection while the requests are running.
    const QList<QString> ids = m_selectedMeetingIds;
    // Copied, so that every deletion is sent even when the page goes meanwhile.
    const std::function<QCoro::Task<MeetingActionResult>(QString)> deleter = m_meetingDeleter;
    QSet<QString> failed;
    // Ids are sent one after another, and one failure does not stop the rest. The loop touches no
    // member, because the page may be gone before it ends.
    for (const QString &id : ids) {
        // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
        QCoro::Task<MeetingActionResult> deleting = deleter(id);
        const MeetingActionResult result = co_await std::move(deleting);
        if (!result.isSuccess())
            failed.insert(id);
    }
    if (!guard)
        co_return;
    applyDeletion(ids, failed);
    if (m_params.toast) {
        const S s = S::current();
        if (failed.isEmpty())
            m_params.toast(s.meetingDeletedCount(int(ids.size())), false);
        else
            m_params.toast(s.meetingDeletePartialFailed(), true);
    }
}

QCoro::Task<> RecordingPageState::removeFailedProcessingItem(MeetingListItem meeting)
{
    // Shares m_deleting with deleteSelectedMeetings(), so the two cannot run at once.
    if (m_deleting)
        co_return;
    const Guard guard(this);
    bool confirmed = false;
    if (m_params.confirm) {
        QCoro::Task<bool> asking = m_params.confirm(ConfirmKind::removeFailedProcessing);
        confirmed = co_await std::move(asking);
    }
    if (!guard || !confirmed || m_deleting)
        co_return;
    m_deleting = true;
    commit();
    const std::function<QCoro::Task<MeetingActionResult>(QString)> deleter = m_meetingDeleter;
    QCoro::Task<MeetingActionResult> deleting = deleter(meeting.meetingId);
    const MeetingActionResult result = co_await std::move(deleting);
    if (!guard)
        co_return;
    m_deleting = false;
    if (result.isSuccess())
        removeProcessingMeeting(meeting.meetingId);
    commit();
    if (m_params.toast) {
        if (result.isSuccess())
            m_params.toast(S::current().meetingDeletedCount(1), false);
        else
            m_params.toast(*result.resMessage, true);
    }
}

// --- audio import ---

QList<MeetingAudioUploadTask> RecordingPageState::uploadTasks() const
{
    return m_uploads ? m_uploads->tasks() : QList<MeetingAudioUploadTask>();
}

std::optional<MeetingAudioUploadTask> RecordingPageState::selectedUploadTask() const
{
    // Gives a copy of the selected task, or nothing if none is selected or the task has left the
    // controller.
    if (!m_selectedUploadTaskId)
        return std::nullopt;
    for (const MeetingAudioUploadTask &task : uploadTasks())
        if (task.id == *m_selectedUploadTaskId)
            return task;
    return std::nullopt;
}

void RecordingPageState::setUploadPreparing(bool preparing)
{
    if (m_uploadPreparing == preparing)
        return;
    m_uploadPreparing = preparing;
    commit();
}

void RecordingPageState::selectUploadTask(const MeetingAudioUploadTask &task)
{
    // Uploads cannot be part of a multiple selection, so a tap on one is ignored in that mode.
    if (m_selectionMode)
        return;
    const bool changed = m_selectedUploadTaskId != task.id;
    m_selectedUploadTaskId = task.id;
    // The pane shows either an upload or a meeting; selectMeeting() clears the other side in the
    // same way.
    m_activeMeeting.reset();
    commit();
    if (changed && m_params.onActiveMeetingChanged)
        m_params.onActiveMeetingChanged();
}

void RecordingPageState::forgetUploadTask(const QString &taskId)
{
    if (m_selectedUploadTaskId != taskId)
        return;
    m_selectedUploadTaskId.reset();
    commit();
}

// The controller has one slot for each callback and outlives the page. The earlier onRegistered is
// therefore kept, to be called from the new one and put back by the destructor.
void RecordingPageState::bindUploadHooks()
{
    if (!m_uploads || m_uploadHooksBound)
        return;
    m_uploadHooksBound = true;
    MeetingAudioUploadController *controller = m_uploads.get();
    m_previousOnRegistered = controller->onRegistered;
    controller->onRegistered = [previous = m_previousOnRegistered, guard = QPointer<RecordingPageState>(this)] {
        // The earlier callback runs whether or not the page still exists; only the refresh depends
        // on the guard.
        if (previous)
            previous();
        if (guard)
            spawn(kRecordingPageTag, u"refreshUnfinishedProcessing"_s, guard->refreshUnfinishedProcessing());
    };
    // Captures only the controller that holds it and nothing of the page, so it can stay in place
    // after the page has gone.
    controller->isDuplicateFile = [controller](const QString &fingerprint, const QString &path) {
        return MeetingRecordingUploadLock::isDuplicate(path, fingerprint, controller->tasks());
    };
    controller->onCloudFull = [guard = QPointer<RecordingPageState>(this)] {
        if (guard && guard->m_params.onCloudFull)
            guard->m_params.onCloudFull();
    };
    // The processing list shows the meeting once its refresh lands; the toast says why it stayed.
    controller->onCancelledMeetingExists = [guard = QPointer<RecordingPageState>(this)](const QString &) {
        if (guard && guard->m_params.toast)
            guard->m_params.toast(S::current().meetingRecordingUploadDuplicateMessage(), false);
    };
}

void RecordingPageState::onUploadsChanged()
{
    const QList<MeetingAudioUploadTask> tasks = uploadTasks();
    bool forgot = false;
    // A selected task that the controller no longer lists is dropped, so the pane does not point
    // to an upload that has ended.
    if (m_selectedUploadTaskId && std::none_of(tasks.begin(), tasks.end(), [this](const MeetingAudioUploadTask &task) {
            return task.id == *m_selectedUploadTaskId;
        })) {
        m_selectedUploadTaskId.reset();
        forgot = true;
    }
    // Redraws only for what a row shows, not for every progress step.
    const QString signature = recordingUploadSignature(tasks);
    if (!forgot && signature == m_uploadSignature)
        return;
    m_uploadSignature = signature;
    commit();
}

void RecordingPageState::reconcileUploadLocks()
{
    // The user is bound again before reconciling, because the session may have changed since
    // construction and the locks must be matched against the current one.
    MeetingRecordingUploadLock::bindUser(userId().isEmpty() ? std::nullopt : std::optional<QString>(userId()));
    MeetingRecordingUploadLock::reconcile(uploadTasks(), m_processingMeetings, m_processingProbed);
}

} // namespace nolk
