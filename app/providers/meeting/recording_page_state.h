#pragma once

#include "app/models/meeting/meeting_first_page_snapshot.h"
#include "app/models/meeting/meeting_list_item.h"
#include "app/network/reachability/connectivity_monitor.h"
#include "app/providers/meeting/recording_filter_caches.h"
#include "app/providers/meeting/recording_meeting_list_model.h"
#include "app/providers/meeting/recording_processing_poll.h"
#include "app/services/meeting/recordings/meeting_audio_upload_task.h"
#include "app/services/meeting/recordings/meeting_service.h"
#include "app/services/meeting/recordings/recording_list_filter.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace nolk {

class AuthService;
struct SilentPushEvent;
class MeetingAudioUploadController;

// The recordings page's state, apart from its views: the transcribed and the
// processing list with their pages and per-filter caches, the active
// meeting, the processing poll, silent pushes and saved recordings, the
// selection and its deletion. Every change ends in changed(); the two
// lists on screen are also the rows of processingModel() and meetingsModel().
class RecordingPageState final : public QObject {
    Q_OBJECT
public:
    static constexpr int kPagingThresholdPx = 240;
    static constexpr std::chrono::seconds kProcessingPollInterval = RecordingProcessingPoll::kInterval;

    enum class ConfirmKind { deleteSelected, removeFailedProcessing };

    struct Params {
        std::shared_ptr<AuthService> authService;
        // The window's container: the first-page holder and the connectivity. May be null in tests.
        ProviderContainer *container = nullptr;
        std::function<void()> onActiveMeetingChanged;
        std::function<void(bool allTranscribedEmpty)> onTranscribedMeetingsChanged;
        std::optional<QString> initialMeetingId;
        bool openHotwordExtract = false;
        std::function<void()> onInitialMeetingConsumed;
        // Asks the user; true only for an explicit confirmation.
        std::function<QCoro::Task<bool>(ConfirmKind kind)> confirm;
        std::function<void(const QString &text, bool danger)> toast;
        // A running import found the cloud storage full; called while the page lives.
        std::function<void()> onCloudFull;
    };

    explicit RecordingPageState(Params params, QObject *parent = nullptr);
    ~RecordingPageState() override;

    // The first frame: the holder's snapshot, then the first page.
    void start();

    // Lists and their state.
    const QList<MeetingListItem> &meetings() const { return m_meetings; }
    const QList<MeetingListItem> &processingMeetings() const { return m_processingMeetings; }
    RecordingMeetingListModel *meetingsModel() const { return m_meetingsModel; }
    RecordingMeetingListModel *processingModel() const { return m_processingModel; }
    QList<MeetingListItem> visibleMeetings() const;
    RecordingListFilter filter() const { return m_filter; }
    bool showsProcessingSection() const;
    bool initialLoading() const { return m_initialLoading; }
    bool filterSwitchLoading() const { return m_filterSwitchLoading; }
    bool loadingMore() const { return m_loadingMore; }
    const std::optional<QString> &listError() const { return m_listError; }
    const std::optional<QString> &loadMoreError() const { return m_loadMoreError; }
    bool allTranscribedEmpty() const { return m_allTranscribedEmpty; }
    int page() const { return m_page; }
    bool hasMore() const { return m_hasMore; }
    int processingPage() const { return m_processingPage; }
    bool processingHasMore() const { return m_processingHasMore; }
    qint64 processingTotal() const { return m_processingTotal; }
    bool processingProbed() const { return m_processingProbed; }
    bool processingPollActive() const { return m_processingPoll.isActive(); }
    bool hasAnyListSnapshot() const;
    bool awaitingProcessingProbe() const;
    bool hasNoRecords() const;
    // The holder is loading while it has no usable snapshot (only under allRecordings).
    bool providerLoading() const;
    const std::optional<MeetingListItem> &activeMeeting() const { return m_activeMeeting; }
    const std::optional<QString> &pendingInitialMeetingId() const { return m_pendingInitialMeetingId; }
    const std::optional<QString> &retryingMeetingId() const { return m_retryingMeetingId; }
    bool offline() const;
    QString userId() const;

    // The session's audio import: null while signed out or without a container.
    MeetingAudioUploadController *uploadController() const { return m_uploads.get(); }
    const std::shared_ptr<MeetingAudioUploadController> &uploadControllerShared() const { return m_uploads; }
    // The controller's tasks; none without one.
    QList<MeetingAudioUploadTask> uploadTasks() const;
    const std::optional<QString> &selectedUploadTaskId() const { return m_selectedUploadTaskId; }
    std::optional<MeetingAudioUploadTask> selectedUploadTask() const;
    // The checks of an upload request run.
    bool uploadPreparing() const { return m_uploadPreparing; }
    void setUploadPreparing(bool preparing);
    // Shows the task in the detail pane (nothing in selection mode).
    void selectUploadTask(const MeetingAudioUploadTask &task);
    // The pane of this task closes.
    void forgetUploadTask(const QString &taskId);

    // Selection.
    bool selectionMode() const { return m_selectionMode; }
    const QList<QString> &selectedMeetingIds() const { return m_selectedMeetingIds; }
    bool deleting() const { return m_deleting; }
    QList<MeetingListItem> selectableVisibleMeetings() const;
    bool allVisibleSelected() const;

    // Actions.
    [[nodiscard]] QCoro::Task<> loadFirstPage(bool refreshProcessing = true);
    [[nodiscard]] QCoro::Task<> loadPage(int pageId);
    [[nodiscard]] QCoro::Task<> loadProcessingPage(int pageId);
    // Pages when fewer than 240 px are left below the view.
    void handleScroll(int maximum, int offset);
    // The footer's retry: the next page of the list on screen.
    void retryLoadMore();
    void selectMeeting(const MeetingListItem &item);
    // Leaves the detail (its meeting deleted or unavailable): nothing selected, the first page again.
    [[nodiscard]] QCoro::Task<> backToRecords();
    void selectFilter(RecordingListFilter filter);
    [[nodiscard]] QCoro::Task<> refreshUnfinishedProcessing();
    [[nodiscard]] QCoro::Task<> refreshMeetingList();
    [[nodiscard]] QCoro::Task<> retryProcessingItem(MeetingListItem meeting);
    void toggleSelectionMode();
    void toggleSelectAll();
    [[nodiscard]] QCoro::Task<> deleteSelectedMeetings();
    [[nodiscard]] QCoro::Task<> removeFailedProcessingItem(MeetingListItem meeting);
    // The record window saved a meeting.
    void onRecordingSaved();
    // A new initial meeting from the shell (a push landing).
    void setInitialMeetingId(const std::optional<QString> &meetingId, bool openHotwordExtract);
    // The hotword dialog of this meeting opened once.
    void hotwordOpened(const QString &meetingId);
    const std::optional<QString> &hotwordMeetingId() const { return m_hotwordMeetingId; }

    // A page merged into a list by meeting id, newest first.
    static QList<MeetingListItem> mergeMeetingPage(QList<MeetingListItem> current, const QList<MeetingListItem> &page);
    // Benchmarks and tests: a filter's list as if it had been seen.
    void seedFilterCacheForTesting(RecordingListFilter filter, QList<MeetingListItem> items);

Q_SIGNALS:
    void changed();

private:
    bool hasProcessingLoader() const;
    bool hasRestorableProcessingCache() const;
    // The end of a deletion: the deleted ids leave the lists, the failed stay selected.
    void applyDeletion(const QList<QString> &ids, const QSet<QString> &failed);
    void removeProcessingMeeting(const QString &meetingId);
    bool isTranscribedFilter(RecordingListFilter filter) const { return filter != RecordingListFilter::processing; }
    MeetingFetchArgs transcribedArgs() const;
    [[nodiscard]] QCoro::Task<MeetingPage> fetchMeetingsPage(int pageId);
    [[nodiscard]] QCoro::Task<MeetingPage> fetchProcessingPage(int pageId);
    void beginLoadingMore();
    // False for a failed page, whose error the footer then shows, and for a page fetched under a filter the
    // user has left since: its rows would join another filter's list, and its error is not this list's.
    bool endLoadingMore(const MeetingPage &page, RecordingListFilter fetchedFor);
    void applyFirstPageFromProvider(const MeetingFirstPageSnapshot &snapshot, bool wasEmpty);
    std::optional<MeetingFirstPageSnapshot> providerSnapshot() const;
    void sortMeetings();
    void syncActiveMeeting();
    void consumeInitialMeetingId();
    void prepareFilterSwitch(RecordingListFilter from, RecordingListFilter to);
    [[nodiscard]] QCoro::Task<> onFilterChanged(RecordingListFilter filter);
    void stashTranscribedFilter(RecordingListFilter filter);
    void stashCurrentTranscribedFilter();
    void stashProcessingFilter();
    void clearProcessingFilterCaches();
    void maybeRestoreProcessingCache();
    void applyProcessingFilterCache(const RecordingProcessingCache &cache);
    void notifyTranscribedMeetingsChanged();
    void syncProcessingPoll();
    void markProcessingProbed();
    void resetProcessingList(const MeetingPage &page);
    [[nodiscard]] QCoro::Task<> silentRefreshMeetingListFromProcessingChange();
    [[nodiscard]] QCoro::Task<> softRefreshFromSilentPush();
    [[nodiscard]] QCoro::Task<> silentRefreshTranscribedAfterMeetingCompleted();
    [[nodiscard]] QCoro::Task<> refreshAfterRecordingSaved();
    void refreshFirstPageProviderSilently();
    void onSilentPushBus();
    void applyMeetingSilentPush(const SilentPushEvent &event);
    void onMeetingSilentCreated(const QJsonObject &params);
    void onMeetingSilentStatus(const QJsonObject &params);
    void onMeetingSilentDeleted(const QString &meetingId);
    void onConnectivityStatusChanged(NetworkConnectivityStatus previous, NetworkConnectivityStatus next);
    void pruneSelectedMeetingIds();
    bool isSelectableMeetingId(const QString &meetingId) const;
    void clearSelectionState();
    void setActiveMeeting(std::optional<MeetingListItem> meeting);
    // Ends one state update: the models follow the lists, then changed().
    void commit();
    void bindUploadHooks();
    void onUploadsChanged();
    void reconcileUploadLocks();

    Params m_params;
    MeetingService m_meetingService;
    std::function<QCoro::Task<MeetingActionResult>(QString)> m_meetingDeleter;
    QList<MeetingListItem> m_meetings;
    int m_page = 0;
    bool m_hasMore = false;
    QList<MeetingListItem> m_processingMeetings;
    int m_processingPage = 0;
    bool m_processingHasMore = false;
    qint64 m_processingTotal = 0;
    std::optional<QList<MeetingListItem>> m_processingSnapshot;
    bool m_processingProbed = false;
    RecordingFilterCaches m_filterCaches;
    RecordingListFilter m_filter = RecordingListFilter::allRecordings;
    bool m_initialLoading = false;
    bool m_filterSwitchLoading = false;
    bool m_loadingMore = false;
    std::optional<QString> m_listError;
    std::optional<QString> m_loadMoreError;
    bool m_allTranscribedEmpty = true;
    std::optional<MeetingListItem> m_activeMeeting;
    std::optional<QString> m_pendingInitialMeetingId;
    std::optional<QString> m_hotwordMeetingId;
    bool m_autoSelectFirst = true;
    bool m_selectionMode = false;
    QList<QString> m_selectedMeetingIds;
    bool m_deleting = false;
    quint64 m_silentPushVersion = 0;
    quint64 m_silentPushListener = 0;
    std::shared_ptr<std::function<void()>> m_savedListener;
    bool m_silentRefreshInFlight = false;
    std::optional<QString> m_retryingMeetingId;
    std::optional<ProviderSubscription> m_providerSubscription;
    // The holder's page the transcribed list last started from.
    std::optional<MeetingFirstPageSnapshot> m_providerFirstPage;
    std::shared_ptr<ConnectivityMonitor> m_connectivity;
    NetworkConnectivityStatus m_connectivityStatus = NetworkConnectivityStatus::unknown;
    RecordingMeetingListModel *m_meetingsModel = nullptr;
    RecordingMeetingListModel *m_processingModel = nullptr;
    RecordingProcessingPoll m_processingPoll;
    std::shared_ptr<MeetingAudioUploadController> m_uploads;
    std::function<void()> m_previousOnRegistered;
    bool m_uploadHooksBound = false;
    std::optional<QString> m_selectedUploadTaskId;
    bool m_uploadPreparing = false;
    QString m_uploadSignature;
};

} // namespace nolk
