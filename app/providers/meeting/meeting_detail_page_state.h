#pragma once

#include "app/models/meeting/meeting_detail_snapshot.h"
#include "app/models/meeting/meeting_minutes_section_id.h"
#include "app/models/meeting/meeting_template_catalog.h"
#include "app/network/reachability/connectivity_monitor.h"
#include "app/services/meeting/detail/meeting_detail_transcript.h"
#include "app/services/meeting/minutes/meeting_minutes_editable_document.h"
#include "app/theme/design_style/nolk_colors.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace nolk {

class AuthService;
class MeetingCopyContentModel;
class MeetingDetailPlayback;
class MeetingDetailTranslationController;
class MeetingService;
class MeetingShareDialogModel;
class SignalLatch;
class Timer;
struct MeetingActionResult;
struct MeetingCopyInputs;
struct MeetingDetailResult;
struct MeetingTemplateCatalogResult;
struct MeetingTemplateNoteSubmitResult;
struct MeetingTitleUpdate;

// What one tab's generated content is in: shown, still produced, produced
// anew under the old one, out of date, or failed.
enum class MeetingArtifactState { ready, processing, retrying, stale, failed };

// The dialogs whose answer the page awaits, filled by the page's views;
// without one a dialog is taken as dismissed.
struct MeetingDetailPageDialogs {
    using RenameSubmit = std::function<QCoro::Task<MeetingTitleUpdate>(QString title)>;
    // True only when the deletion was confirmed.
    std::function<QCoro::Task<bool>()> confirmDelete;
    // The title the server stored, none when closed without saving.
    std::function<QCoro::Task<std::optional<QString>>(QString initialTitle, RenameSubmit onSubmit)> rename;
    using IdentitySubmit = std::function<QCoro::Task<MeetingActionResult>(QString description)>;
    // True only when the identity was saved.
    std::function<QCoro::Task<bool>(IdentitySubmit onSubmit)> editIdentity;
    // The minutes editor on a section: true after a save through onSave.
    using MinutesSave = std::function<QCoro::Task<bool>(MeetingMinutesEditableDocument document)>;
    std::function<QCoro::Task<std::optional<bool>>(MeetingMinutesEditableDocument document, MinutesSave onSave,
                                                   MeetingMinutesSectionId section, QString title)>
        editMinutes;
    // The share dialog over its model: the link to mail, none when closed without.
    std::function<QCoro::Task<std::optional<QString>>(MeetingShareDialogModel *model)> share;
    // The copy or export chooser over its model; ends when it has closed.
    std::function<QCoro::Task<>(MeetingCopyContentModel *model)> copyContent;
    // The template chooser; each choice answers none when submitted, else the error text to show.
    using TemplateLoader = std::function<QCoro::Task<MeetingTemplateCatalogResult>(QString meetingId)>;
    using DefaultChoice = std::function<QCoro::Task<std::optional<QString>>()>;
    using TemplateChoice = std::function<QCoro::Task<std::optional<QString>>(MeetingTemplateDefinition definition)>;
    std::function<QCoro::Task<>(QString currentSelectionId, TemplateLoader load, QString meetingId,
                                DefaultChoice onDefault, TemplateChoice onTemplate)>
        chooseTemplate;
    // The template-note editor: true after a save through onSave.
    using TemplateNoteSave = std::function<QCoro::Task<bool>(QString markdown)>;
    std::function<QCoro::Task<std::optional<bool>>(QString markdown, TemplateNoteSave onSave, QString title)>
        editTemplateNote;
};

// What the meeting detail page shows of its meeting, without the views: the
// load states, the detail, and the poll that reloads it while the backend
// is still producing it. The page makes one per meeting, calls start() after
// its first frame and drops it when it goes; the views read the fields on
// changed(). Later flows (template notes, regeneration, the identity edit)
// set their own fields and reload through _loadDetail(silent). Without an
// auth service the page has no meeting service, and every write is off.
class MeetingDetailPageState final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kGeneratingPollInterval {8};
    static constexpr int kGeneratingPollMaxCycles = 45;
    static constexpr std::chrono::seconds kRegeneratePollInterval {5};
    static constexpr int kRegeneratePollMaxRounds = 12;
    static constexpr int kRenameMaxCodePoints = 30;

    MeetingDetailPageState(ProviderContainer &container, QString meetingId,
                           std::shared_ptr<AuthService> authService = {}, QObject *parent = nullptr);
    ~MeetingDetailPageState() override;

    const QString &meetingId() const { return m_meetingId; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool missing() const { return m_missing; }
    const std::optional<MeetingDetail> &detail() const { return m_detail; }
    // The detail holder is loading without any value yet (first open, nothing cached).
    bool providerLoadingWithoutValue() const;
    bool generatingPollActive() const { return m_generatingPollActive; }
    bool isDisposed() const { return m_disposed; }

    const QSet<MeetingDetailTab> &regeneratingTabs() const { return m_regeneratingTabs; }
    void setRegeneratingTabs(QSet<MeetingDetailTab> tabs);
    bool insightIdentityPending() const { return m_insightIdentityPending; }
    void setInsightIdentityPending(bool pending);
    const QMap<QString, bool> &todoOverrides() const { return m_todoOverrides; }
    const QSet<QString> &todosInFlight() const { return m_todosInFlight; }
    const QMap<MeetingFeedbackTab, MeetingFeedbackStatus> &feedbackStatus() const { return m_feedbackStatus; }
    const QSet<MeetingFeedbackTab> &feedbackSubmitting() const { return m_feedbackSubmitting; }
    // Notes submitted here and not yet in the detail; merged into every applied detail.
    const QList<MeetingTemplateNote> &optimisticTemplateNotes() const { return m_optimisticTemplateNotes; }
    void setOptimisticTemplateNotes(QList<MeetingTemplateNote> notes);
    const QSet<qint64> &retryingTemplateNotes() const { return m_retryingTemplateNotes; }
    bool templateChooserOpen() const { return m_templateChooserOpen; }
    // A switch back to the default minutes waits for the reloaded detail.
    bool templateSwitchLoading() const { return m_templateSwitchLoading; }
    bool hasMeetingService() const { return m_meetingService != nullptr; }
    bool pipelineRetrying() const { return m_pipelineRetrying; }
    bool artifactsStale() const { return m_artifactsStale; }
    // A speaker change leaves the generated modules out of date.
    void setArtifactsStale(bool stale);
    bool shareOpening() const { return m_shareOpening; }
    const std::optional<MeetingDetailTab> &currentTab() const { return m_currentTab; }
    int tabSelectionRequest() const { return m_tabSelectionRequest; }
    const std::optional<int> &requestedTabIndex() const { return m_requestedTabIndex; }
    // Asks the tab strip to switch to a tab once (a new request id each time).
    void requestTab(int index);
    bool offline() const;
    // The page's own offline notice: offline with a detail shown.
    bool showsOfflineBanner() const;
    void setDialogs(MeetingDetailPageDialogs dialogs) { m_dialogs = std::move(dialogs); }
    // The recording's playback, made with the page and disposed with it.
    MeetingDetailPlayback *playback() const { return m_playback; }
    // The page's meeting service; none without a session.
    const std::shared_ptr<const MeetingService> &meetingService() const { return m_meetingService; }
    // Speakers applied here, by segment id; the detail is not reloaded for them.
    const MeetingSpeakerOverrides &speakerOverrides() const { return m_speakerOverrides; }
    // A saved speaker edit of `segment`: its rows show the new name and the
    // generated tabs turn out of date.
    void _applySpeakerEdit(const MeetingTranscriptSegment &segment, const MeetingSpeakerEditResult &result);

    // The tabs' frames and the header's enable rules, from the detail given.
    MeetingArtifactState _artifactState(const MeetingDetail &detail, MeetingDetailTab tab) const;
    bool _canEditMinutes(const MeetingDetail &detail) const;
    bool _canEditFromHeader(const MeetingDetail &detail) const;
    bool _canChangeTemplate(const MeetingDetail &detail) const;
    std::optional<QString> _editMinutesDisabledTooltip(const MeetingDetail &detail) const;
    std::optional<QString> _changeTemplateDisabledTooltip(const MeetingDetail &detail) const;
    // The regeneration's module code; none for tabs that cannot be regenerated.
    static std::optional<QString> _regenerateApiTab(MeetingDetailTab tab);
    static MeetingFeedbackTab feedbackTabOf(MeetingDetailTab tab);
    // The judgement shown for a tab: cancel when none is stored.
    MeetingFeedbackStatus feedbackStatusOf(MeetingFeedbackTab tab) const;
    // The length rule of a typed title: code points, leading and trailing blanks included.
    static bool titleWithinLimit(const QString &typed);

    // What the tabs and the header ask for.
    void _onMeetingDetailTabIndexChanged(int index);
    [[nodiscard]] QCoro::Task<> _submitFeedback(MeetingFeedbackTab feedbackTab, MeetingFeedbackStatus status);
    [[nodiscard]] QCoro::Task<> _onArtifactRetry(MeetingDetailTab tab);
    [[nodiscard]] QCoro::Task<> _regenerateModule(MeetingDetailTab tab);
    [[nodiscard]] QCoro::Task<> _retryMeetingPipeline();
    [[nodiscard]] QCoro::Task<> _renameMeeting();
    // The tasks the minutes tab shows: each with the completion the server confirmed here.
    QList<MeetingTodoItem> _resolveTodos(const QList<MeetingTodoItem> &items) const;
    // Sends the opposite completion; the box stays disabled until the answer,
    // and a refusal keeps the old state with a toast.
    [[nodiscard]] QCoro::Task<> _toggleTodoCompleted(MeetingTodoItem item);
    // Opens the minutes editor on a section; a save sends the changed parts,
    // then each changed completion, and reloads the detail silently.
    [[nodiscard]] QCoro::Task<> _editMinutesSection(MeetingMinutesSectionId section);
    [[nodiscard]] QCoro::Task<bool> _saveEditedMinutes(std::shared_ptr<MeetingMinutesEditableDocument> baseline,
                                                       MeetingMinutesEditableDocument edited);
    [[nodiscard]] QCoro::Task<> _deleteCurrentMeeting();

    // Template notes: the chooser, the submit with its optimistic note, the
    // merge with the server's notes, the retry and the note editor.
    [[nodiscard]] QCoro::Task<> _openTemplateChooser();
    // None when the submit was accepted, else the text to show.
    [[nodiscard]] QCoro::Task<std::optional<QString>>
    _submitTemplateNoteForDialog(QString failureText, QJsonValue templateId, QString templateName);
    // The same with its error shown as a toast.
    [[nodiscard]] QCoro::Task<> _submitTemplateNoteGeneration(QString failureText, QJsonValue templateId,
                                                              QString templateName);
    void _applyOptimisticTemplateNoteFromSubmit(const MeetingTemplateNoteSubmitResult &result,
                                                const QJsonValue &templateId, const QString &templateName);
    void _reconcileOptimisticTemplateNotes(const QList<MeetingTemplateNote> &serverNotes);
    MeetingDetail _detailWithOptimisticTemplateNotes(const MeetingDetail &detail);
    // Ignored while the same note's retry runs.
    [[nodiscard]] QCoro::Task<> _retryTemplateNote(MeetingTemplateNote note);
    [[nodiscard]] QCoro::Task<> _editTemplateNote(MeetingTemplateNote note);
    // The note editor's save: sent, then the detail reloaded; false with a toast when refused.
    [[nodiscard]] QCoro::Task<bool> _saveTemplateNote(qint64 noteId, QString markdown);
    void _selectMinutesTab();
    // The header's edit: the default minutes on their overview, or the succeeded template note.
    [[nodiscard]] QCoro::Task<> _editCurrentMinutesFromHeader();
    // The identity dialog; once saved the insight shows as regenerating and the detail is polled.
    [[nodiscard]] QCoro::Task<> _editInsightIdentity();
    bool _isInsightIdentityRegenerating(const std::optional<MeetingDetail> &detail) const
    {
        return insightIdentityRegenerating(detail);
    }

    // Sharing, copy and export.
    [[nodiscard]] QCoro::Task<> _openShare();
    [[nodiscard]] QCoro::Task<bool> _copyShareLink(QString link);
    [[nodiscard]] QCoro::Task<> _shareByEmail(QString link);
    [[nodiscard]] QCoro::Task<bool> _copyTabContent(MeetingDetail detail, MeetingDetailTab tab);
    [[nodiscard]] QCoro::Task<> _showCopyContent(MeetingDetail detail, bool exporting = false);
    // The page's translation, which sharing offers once complete and the translation tab's copy reads.
    void setTranslationController(MeetingDetailTranslationController *controller);

    // The page's start after its first frame: what the holder already has
    // shows at once, then the detail is loaded.
    void start();
    // Ends the poll at once; every later continuation stops.
    void dispose();

    [[nodiscard]] QCoro::Task<> _loadDetail(bool silent = false);
    void _applyDetailFromSnapshot(const MeetingDetailSnapshot &snapshot, bool clearLoading, bool silent);
    void _applyDetailResult(const MeetingDetailResult &result, bool silent);
    void _maybeStartDetailGeneratingPoll();
    [[nodiscard]] QCoro::Task<> _pollDetailWhileGenerating();
    bool _needsDetailGeneratingPoll(const std::optional<MeetingDetail> &detail) const;
    static bool _isPipelineGenerating(const std::optional<MeetingDetail> &detail);

Q_SIGNALS:
    void changed();
    // A result with a detail was applied: the translation and the hotwords follow it.
    void detailApplied(const MeetingDetail &detail);
    // The tab shown changed (no rebuild: the translation follows it).
    void currentTabChanged(std::optional<MeetingDetailTab> tab);
    void toastRequested(const QString &text, NolkTone tone);
    // The meeting was deleted, or the user asked to leave the unavailable one.
    void backToRecordsRequested();

private:
    bool isMounted() const { return !m_disposed; }
    // The translation of the chosen target is complete: the share dialog offers it.
    bool translationComplete() const;
    // What a copy takes from the page beyond the detail.
    MeetingCopyInputs copyInputs() const;
    // Waits a poll round on the clock; false when the page went meanwhile.
    [[nodiscard]] QCoro::Task<bool> waitRound(std::chrono::milliseconds interval);
    [[nodiscard]] QCoro::Task<> _pollAfterRegenerate(MeetingDetailTab tab);
    [[nodiscard]] QCoro::Task<> _pollAfterPipelineRetry();
    void onConnectivityChanged();
    // The shell's global banner stays away while the page shows its own.
    void scheduleSuppressGlobalOfflineBanner();
    std::optional<MeetingDetailSnapshot> presentSnapshot() const;
    bool insightIdentityRegenerating(const std::optional<MeetingDetail> &detail) const;
    void stopPoll();
    void onHolderChanged();

    QPointer<ProviderContainer> m_container;
    QString m_meetingId;
    std::shared_ptr<const MeetingService> m_meetingService;
    ProviderSubscription m_subscription;
    std::shared_ptr<ConnectivityMonitor> m_connectivity;
    NetworkConnectivityStatus m_connectivityStatus = NetworkConnectivityStatus::unknown;
    bool m_suppressScheduled = false;
    MeetingDetailPageDialogs m_dialogs;
    QPointer<MeetingDetailTranslationController> m_translationController;
    // Fired when the page goes: the waits of the polls end with it.
    std::shared_ptr<SignalLatch> m_ended;

    bool m_loading = true;
    std::optional<QString> m_errorMessage;
    bool m_missing = false;
    std::optional<MeetingDetail> m_detail;
    QSet<MeetingDetailTab> m_regeneratingTabs;
    bool m_insightIdentityPending = false;
    QMap<QString, bool> m_todoOverrides;
    QSet<QString> m_todosInFlight;
    QMap<MeetingFeedbackTab, MeetingFeedbackStatus> m_feedbackStatus;
    QSet<MeetingFeedbackTab> m_feedbackSubmitting;
    QList<MeetingTemplateNote> m_optimisticTemplateNotes;
    QSet<qint64> m_retryingTemplateNotes;
    bool m_templateChooserOpen = false;
    bool m_templateSwitchLoading = false;
    bool m_pipelineRetrying = false;
    bool m_artifactsStale = false;
    bool m_shareOpening = false;
    std::optional<MeetingDetailTab> m_currentTab;
    int m_tabSelectionRequest = 0;
    std::optional<int> m_requestedTabIndex;

    MeetingDetailPlayback *m_playback = nullptr;
    MeetingSpeakerOverrides m_speakerOverrides;

    bool m_disposed = false;
    bool m_generatingPollActive = false;
    Timer *m_generatingPollTimer = nullptr;
    SignalLatch *m_generatingPollWake = nullptr;
};

} // namespace nolk
