/*
 * Declares the recordings page, which shows meetings as rows beside a detail pane and lets the
 * user start or upload a recording, and the row container it holds for its processing and
 * completed sections. The container follows a list model, while functions handed to it make and
 * refresh the actual widgets. The page takes its collaborators and callbacks in one Params value
 * and exposes its RecordingPageState through state(). Work that has to wait, such as a
 * confirmation or an upload, is a QCoro coroutine, so a call can return before the work is
 * finished.
 */
#pragma once

#include "app/providers/meeting/recording_page_state.h"
#include "app/services/meeting/meeting_record_launch_outcome.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace nolk {

class AuthService;
class NolkButton;
class NolkEmptyState;
class NolkIconButton;
class NolkPopover;
class NolkPopoverController;
class NolkText;
class ProviderContainer;
class RecordingEmptyState;
class RecordingMeetingListModel;
class RecordingMeetingListRow;
class RecordingPaginationFooter;
class RecordingSectionMicroLabel;
class RecordingUploadListRow;
// Used by value in the declarations below, which the language allows for an incomplete type. The
// full definitions are needed where those functions are defined or called.
struct MeetingAudioUploadTask;
struct RecordingPendingDetailParams;

// The rows of one list model, kept in step with its inserts, moves,
// removals and changes.
class RecordingMeetingRowList final : public QWidget {
    Q_OBJECT
public:
    // The container knows nothing about the kind of row: create turns an item into a widget and
    // update brings an existing widget in line with its item.
    RecordingMeetingRowList(RecordingMeetingListModel *model, std::function<QWidget *(const MeetingListItem &)> create,
                            std::function<void(QWidget *, const MeetingListItem &)> update, QWidget *parent = nullptr);

    // Every row's params again (selection, active meeting, connectivity).
    void refreshAll();
    int rowCount() const;
    QWidget *rowAt(int index) const;

private:
    void insertRows(int first, int last);

    // Has no default initializer, and neither has m_layout, so the constructor must set both.
    RecordingMeetingListModel *m_model;
    std::function<QWidget *(const MeetingListItem &)> m_create;
    std::function<void(QWidget *, const MeetingListItem &)> m_update;
    QVBoxLayout *m_layout;
    // Plain pointers that do not clear themselves: a row deleted without being taken out of this
    // list would leave a dangling entry.
    QList<QWidget *> m_rows;
};

// The recordings page: the master list of meetings beside a detail pane.
class RecordingPage final : public QWidget {
    Q_OBJECT
public:
    // Every member defaults to null, empty or false, so a caller can set just what it needs.
    // Calling an empty std::function throws std::bad_function_call, so the callbacks need a test
    // before use.
    struct Params {
        ProviderContainer *container = nullptr;
        std::shared_ptr<AuthService> authService;
        std::function<void()> onActiveMeetingChanged;
        std::function<void(bool allTranscribedEmpty)> onTranscribedMeetingsChanged;
        std::optional<QString> initialMeetingId;
        bool openHotwordExtract = false;
        std::function<void()> onInitialMeetingConsumed;
        // MeetingRecordLauncher.openWithCompliance, completing once the window closed.
        std::function<QCoro::Task<MeetingRecordLaunchOutcome>(QWidget *context)> openRecordWindow;
    };

    explicit RecordingPage(Params params, QWidget *parent = nullptr);
    ~RecordingPage() override;

    RecordingPageState *state() const { return m_state; }
    void setInitialMeetingId(const std::optional<QString> &meetingId, bool openHotwordExtract);
    // Null when there is no pane or the pane has been deleted, because m_detail is a QPointer.
    QWidget *detailPane() const { return m_detail; }
    // A QCoro task starts running at the call, not at the co_await, and dropping the task does not
    // stop it. The coroutine reaches the page through a plain this, so after a suspension it may
    // touch members only if the page still exists.
    [[nodiscard]] QCoro::Task<> startMeeting();
    // "Upload recording": the checks, then the file dialog until a file is queued or the user stops.
    [[nodiscard]] QCoro::Task<> uploadRecording();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildWorkspace();
    QWidget *buildHeader();
    void rebuild();
    void applyTexts();
    void applyAddActions();
    void applyDetailPane();
    QString detailKey() const;
    // createRow() and updateRow() have the signatures that RecordingMeetingRowList takes as create
    // and update.
    QWidget *createRow(const MeetingListItem &meeting);
    void updateRow(QWidget *row, const MeetingListItem &meeting);
    [[nodiscard]] QCoro::Task<bool> confirm(RecordingPageState::ConfirmKind kind);
    [[nodiscard]] QCoro::Task<bool> uploadPrechecks();
    // The task is taken by value because a coroutine copies its parameters into its frame. A
    // reference into a task list could dangle once the list changes during a co_await.
    [[nodiscard]] QCoro::Task<> cancelUploadTask(MeetingAudioUploadTask task);
    [[nodiscard]] QCoro::Task<> removeFailedUpload(MeetingAudioUploadTask task);
    void syncUploadRows(const QList<MeetingAudioUploadTask> &tasks);
    RecordingPendingDetailParams pendingParams() const;

    Params m_params;
    RecordingPageState *m_state = nullptr;
    bool m_started = false;
    QStackedWidget *m_top = nullptr;
    QWidget *m_loading = nullptr;
    RecordingEmptyState *m_empty = nullptr;
    QWidget *m_workspace = nullptr;
    // The header.
    NolkIconButton *m_selectionBack = nullptr;
    NolkText *m_title = nullptr;
    NolkButton *m_selectAll = nullptr;
    QWidget *m_headerActions = nullptr;
    NolkPopover *m_addPopover = nullptr;
    NolkPopoverController *m_addController = nullptr;
    bool m_addActionsSet = false;
    bool m_addActionsBusy = false;
    NolkIconButton *m_addTrigger = nullptr;
    NolkPopover *m_filterPopover = nullptr;
    NolkPopoverController *m_filterController = nullptr;
    NolkIconButton *m_filterTrigger = nullptr;
    NolkIconButton *m_selectionToggle = nullptr;
    // The body.
    QStackedWidget *m_body = nullptr;
    QWidget *m_listError = nullptr;
    NolkText *m_listErrorText = nullptr;
    NolkButton *m_listRetry = nullptr;
    QScrollArea *m_scroll = nullptr;
    RecordingSectionMicroLabel *m_processingHeading = nullptr;
    QWidget *m_uploadRows = nullptr;
    // Upload rows are held apart from the two meeting lists: they stand for MeetingAudioUploadTask
    // values, not for items of a RecordingMeetingListModel.
    QList<RecordingUploadListRow *> m_uploadRowList;
    RecordingMeetingRowList *m_processingRows = nullptr;
    QWidget *m_processingGap = nullptr;
    RecordingSectionMicroLabel *m_completedHeading = nullptr;
    RecordingMeetingRowList *m_completedRows = nullptr;
    RecordingPaginationFooter *m_footer = nullptr;
    QWidget *m_filler = nullptr;
    QWidget *m_fillerSpinner = nullptr;
    QWidget *m_fillerEmpty = nullptr;
    NolkText *m_fillerEmptyText = nullptr;
    QWidget *m_deleteBar = nullptr;
    NolkButton *m_delete = nullptr;
    // The detail pane.
    QWidget *m_detailHost = nullptr;
    // Unlike the raw pointers above, this one turns null by itself when the pane is destroyed.
    QPointer<QWidget> m_detail;
    QString m_detailKey;
};

} // namespace nolk
