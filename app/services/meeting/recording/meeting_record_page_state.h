#pragma once

#include "app/services/audio/capture/audio_recorder.h"
#include "app/services/audio/capture/desktop_audio_recorder.h"
#include "app/services/meeting/meeting_entry_points_gate.h"
#include "app/services/meeting/meeting_ws_client.h"
#include "app/services/meeting/offline/offline_audio_backfill_store.h"
#include "app/services/meeting/recording/desktop_sleep_inhibitor.h"
#include "app/services/meeting/recording/meeting_local_storage_alert.h"
#include "app/services/meeting/recording/meeting_record_microphone.h"
#include "app/services/meeting/recording/meeting_transcript_model.h"
#include "app/services/meeting/recording/meeting_ui_refresh_coalescer.h"
#include "runtime/async/guard.h"
#include "runtime/async/single_flight.h"
#include "runtime/clock/timer.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace nolk {

class AudioInputDeviceMonitor;
class AudioRecorderService;
class AuthService;
class BinaryMessenger;
class DesktopRecordingPowerGuard;
class MeetingDiskSpaceMonitor;
class MeetingService;
class MeetingSpeakerRenameManager;
class OfflineAudioBackfillService;
class OfflineAudioCaptureBuffer;
class SignalLatch;
enum class NetworkConnectivityStatus;

class MeetingLiveTranslationController;
class MeetingTranslationTabFilter;
class RealtimeInterpretController;

enum class MeetingRecordPhase { idle, connecting, recording, paused };
QString meetingRecordPhaseName(MeetingRecordPhase phase);
// "HH:mm:ss" of an elapsed time; the hours do not wrap at 24.
QString formatMeetingRecordDuration(qint64 elapsedMs);
// A text for a log line: at most 120 UTF-16 units, then how many were left out.
QString meetingRecordClipForLog(const QString &text);

// The full-window panel that replaces the recording view; none means none.
enum class MeetingRecordBlockingKind {
    finalizing,
    handoff,
    finalizeFailed,
    audioStartFailed,
    permissionDenied,
    localStartBlocked,
    localSavePaused,
};

// The tab beside the transcript.
enum class MeetingArtifactTab { transcript, translation };

// What the record window was opened with.
struct MeetingRecordPageArguments {
    std::shared_ptr<AuthService> authService;
    bool isSubWindow = false; // only logged
    std::optional<QString> scheduleId;
    std::optional<QString> scheduleTitle;
    bool showEntryReminder = false;
};

// How the window leaves (the host's exit coordinator closes it).
struct MeetingRecordExitRequest {
    int needSave = 0;
    bool openPaywall = false;
    bool openRecordingPack = false;
};

enum class MeetingRecordStopDialogResult { cancelled, endAndTranscribe, discard };
enum class MeetingRecordMaxDurationDialogResult { endAndTranscribe, discard };
// Runs the stop without saving from inside a dialog; true once the server acknowledged it.
using MeetingRecordDiscardAction = std::function<QCoro::Task<bool>()>;

// A two-button question that a click outside cannot dismiss.
struct MeetingRecordConfirmation {
    QString title;
    QString message;
    QString confirmLabel;
    QString cancelLabel;
    bool dangerConfirm = false;
};

// The dialogs the session opens and awaits; the record window installs its
// own. Without one every dialog is dismissed at once.
class MeetingRecordPageViews {
public:
    virtual ~MeetingRecordPageViews() = default;
    [[nodiscard]] virtual QCoro::Task<MeetingPointsGateDialogResult>
    showPointsInsufficient(MeetingPointsInsufficientVariant variant);
    [[nodiscard]] virtual QCoro::Task<std::optional<InputDevice>>
    showMicInputDeviceDialog(QList<InputDevice> devices, std::optional<InputDevice> current,
                             std::optional<QString> defaultId);
    // The target as its API code ("en-US"); the answer the same way
    // (MeetingTranslationLanguageDialog::show is the window's dialog).
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> showTranslationLanguageDialog(QString currentTarget);
    // Closed without a result counts as cancelled.
    [[nodiscard]] virtual QCoro::Task<MeetingRecordStopDialogResult>
    showStopDialog(MeetingRecordDiscardAction onDiscard);
    // None only when the dialog was closed from outside.
    [[nodiscard]] virtual QCoro::Task<std::optional<MeetingRecordMaxDurationDialogResult>>
    showMaxDurationDialog(MeetingRecordDiscardAction onDiscard);
    [[nodiscard]] virtual QCoro::Task<> showResumeBehindServerDialog(QString message);
    // True when confirmed; false when cancelled or closed from outside.
    [[nodiscard]] virtual QCoro::Task<bool> showConfirmation(MeetingRecordConfirmation confirmation);
    // Closes every open dialog without a result (a power stop does).
    virtual void dismissDialogs() { }
};

// What the session is built on; tests pass their own recorder, device lister and views.
struct MeetingRecordPageDependencies {
    AudioRecorderService *recorder = nullptr; // the engine's one when null
    std::shared_ptr<AudioInputDeviceMonitor> inputDevices; // a new monitor when null
    std::shared_ptr<MeetingRecordPageViews> views; // dismissing dialogs when null
    // The power guard's host channel and sleep inhibitor: the app's messenger
    // and the system bus's inhibitor when null.
    BinaryMessenger *powerEvents = nullptr;
    std::unique_ptr<DesktopSleepInhibitor> sleepInhibitor;
    // Whether the network is usable: a TCP probe of the gateway when null.
    std::function<QCoro::Task<bool>()> networkProbe;
};

// How a finalize goes on after the server's answer.
struct MeetingRecordFinalizeOptions {
    bool leaveOnSuccess = true;
    bool promptOnFailure = true;
};

// The state of the record window's page: one live recording from the entry
// gate to the end. It owns the meeting socket, drives the engine's recorder,
// holds every flag the window shows and every handler the window calls.
// Headless: it reports a change of any field by changed() and asks for
// toasts, dialogs and the window's exit by signal; views observe it. Every
// await checks that the session still exists and that its run was not
// overtaken, so a late answer for a stopped or replaced start is dropped.
class MeetingRecordPageState final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSessionReadyTimeout {10000};
    static constexpr std::chrono::milliseconds kMarkAckTimeout {5000};
    static constexpr std::chrono::milliseconds kMarkMinimumSpacing {1000};
    static constexpr std::chrono::milliseconds kEntryReminderDuration {5000};
    static constexpr qint64 kMaxSessionDurationMs = 21'600'000;
    static constexpr std::chrono::milliseconds kStopAckTimeout {8000};
    static constexpr std::chrono::milliseconds kLocalRecorderStopLimit {2000};
    static constexpr int kVoiceLevelCount = 17;
    static constexpr std::chrono::milliseconds kOfflineReconnectPollInterval {3000};
    // After a silent loss, frames sent from this long before the server was
    // last heard count as never arrived.
    static constexpr std::chrono::milliseconds kUnheardFrameMargin {2000};

    explicit MeetingRecordPageState(MeetingRecordPageArguments arguments,
                                    MeetingRecordPageDependencies dependencies = {}, QObject *parent = nullptr);
    ~MeetingRecordPageState() override;

    // After the window's first frame: the entry reminder, then the entry gate.
    void onFirstFrame();

    // Fields the views read --------------------------------------------------
    MeetingRecordPhase phase() const { return m_phase; }
    std::optional<QString> statusText() const { return m_statusText; }
    QString durationText() const { return m_durationText; }
    qint64 elapsedMs() const { return m_elapsedMs; }
    const QList<int> &voiceLevels() const { return m_voiceLevels; }
    std::optional<QDateTime> recordingStartedAt() const { return m_recordingStartedAt; }
    std::optional<QString> recordingStartedAtText() const { return m_recordingStartedAtText; }
    std::optional<QString> meetingId() const { return m_meetingId; }
    std::optional<MeetingRecordBlockingKind> blockingKind() const { return m_blockingKind; }
    std::optional<QString> blockingMessageOverride() const { return m_blockingMessageOverride; }
    bool entryGateBusy() const { return m_entryGateBusy; }
    bool entryReminderVisible() const { return m_entryReminderVisible; }
    bool markPending() const { return m_markPending; }
    bool lowVolumeActive() const { return m_microphone->lowVolumeActive(); }
    bool micUnavailable() const { return m_microphone->micUnavailable(); }
    bool asrDegraded() const { return m_asrDegraded; }
    bool interpretErrorShown() const { return m_interpretErrorShown; }
    bool resumeBehindServer() const { return m_resumeBehindServer; }
    bool realtimeOffline() const { return m_realtimeOffline; }
    bool realtimeServiceUnavailable() const { return m_realtimeServiceUnavailable; }
    bool realtimeRetryFailed() const { return m_realtimeRetryFailed; }
    bool networkRecoveryPending() const { return m_networkRecoveryPending; }
    bool offlineReconnectPolling() const;
    bool maxDurationReached() const { return m_maxDurationReached; }
    bool finalizing() const { return m_finalizing; }
    bool stopPromptOpen() const { return m_stopPromptOpen; }
    bool maxDurationDialogOpen() const { return m_maxDurationDialogOpen; }
    bool powerStopRequested() const { return m_powerStopRequested; }
    bool gateDialogOpen() const { return m_gateDialogOpen; }
    // The needSave of the finalize that runs or last failed.
    std::optional<int> pendingFinalizeNeedSave() const { return m_pendingFinalizeNeedSave; }
    // The blocking panel's message: the sleep reason on the hand-off after a
    // power stop, else the override (none: the kind's own text).
    std::optional<QString> blockingPanelMessage() const;
    MeetingLocalStorageAlert storageAlert() const { return m_storageAlert; }
    qint64 audioFramesSent() const { return m_audioFramesSent; }
    MeetingArtifactTab artifactTab() const { return m_artifactTab; }
    // The native window title for the phase and panel.
    QString windowTitle() const;
    // Microphone: the input shown as current, the banners and the switch in progress.
    std::optional<InputDevice> selectedInputDevice() const { return m_microphone->selectedInputDevice(); }
    std::optional<QString> micSwitchedBannerText() const { return m_microphone->micSwitchedBannerText(); }
    std::optional<QString> micReappearedBannerText() const { return m_microphone->micReappearedBannerText(); }
    bool micSwitchInProgress() const { return m_microphone->micSwitchInProgress(); }
    QList<InputDevice> knownInputDevices() const { return m_microphone->knownInputDevices(); }
    MeetingRecordMicrophone &microphone() { return *m_microphone; }

    MeetingWsClient &wsClient() { return *m_wsClient; }
    MeetingSpeakerRenameManager &speakerRename() { return *m_speakerRename; }
    // The live transcript the record window draws; it lives as long as the session.
    MeetingTranscriptModel &transcriptModel() { return *m_transcript; }
    const MeetingUiRefreshCoalescer &uiRefresh() const { return *m_uiRefresh; }
    MeetingLiveTranslationController &liveTranslation() { return *m_liveTranslation; }
    RealtimeInterpretController &realtimeInterpret() { return *m_realtimeInterpret; }
    const MeetingTranslationTabFilter &translationTabFilter() const { return *m_translationFilter; }
    // The segments the translation tab lists, in display order.
    QList<MeetingSegmentPtr> translationVisibleSegments() const;
    DesktopRecordingPowerGuard &powerGuard() { return *m_powerGuard; }

    // Handlers the views and the host call ------------------------------------
    // The entry gate: session, points pre-check, permissions, then the start. Single-flight.
    [[nodiscard]] QCoro::Task<> runEntryGateAndStart();
    // The main window asked for a recording again while this window is open.
    void rerunEntryGateFromHost(bool showEntryReminder);
    // True while closing the window must wait (finalizing, a stop prompt, the entry gate).
    bool shouldBlockClose() const;
    // The pause/resume control: starts from idle, pauses, resumes.
    [[nodiscard]] QCoro::Task<> onPauseOrResume();
    [[nodiscard]] QCoro::Task<> pauseRecording();
    [[nodiscard]] QCoro::Task<> resumeRecording();
    void onMarkTap();
    // Reopens the socket for this meeting at the recorder's audio time; true
    // when the session is ready again. Concurrent callers share one run.
    [[nodiscard]] QCoro::Task<bool> reconnectWsWithMeetingContext();
    // The microphone button: the user picks an input.
    [[nodiscard]] QCoro::Task<> onSelectMicInput() { return m_microphone->selectInput(); }
    void setArtifactTab(MeetingArtifactTab tab);
    [[nodiscard]] QCoro::Task<> onOpenTranslationLanguageDialog();
    void presentEntryReminder();

    // Stop, save and leave ------------------------------------------------------
    // The window's close or back: asks to stop, leaves, or acts as the panel's second button.
    void handleBack();
    // The stop control and the main window's stop request: the stop dialog.
    [[nodiscard]] QCoro::Task<> confirmStop();
    [[nodiscard]] QCoro::Task<bool> stopAndSave();
    // The main window's save request.
    void saveFromMeetingEnd();
    // A power event asked to stop and save: open dialogs close unanswered.
    void stopAndSaveForPowerEvent();
    // Tells the server to keep (needSave 1) or drop (0) the meeting and waits
    // for its acknowledgement; true once acknowledged. Single-flight.
    [[nodiscard]] QCoro::Task<bool> finalizeStop(int needSave, MeetingRecordFinalizeOptions options = {});
    // Replaces the recording view by the panel of `kind` (none: the view
    // again), with its own message or the given one, in one change.
    void showBlocking(std::optional<MeetingRecordBlockingKind> kind, std::optional<QString> messageOverride = {});
    // The blocking panel's two buttons.
    [[nodiscard]] QCoro::Task<> onBlockingPrimary();
    [[nodiscard]] QCoro::Task<> onBlockingSecondary();
    // Before the host closes the window (it waits at most 3 s): timers,
    // listeners and the socket end. Runs once.
    [[nodiscard]] QCoro::Task<> prepareWindowExitTeardown();

    // The connectivity monitor's status changed: offline while recording
    // degrades to offline capture, online tries to recover.
    void onConnectivityStatusChanged(NetworkConnectivityStatus previous, NetworkConnectivityStatus next);
    // The realtime banner's retry action.
    [[nodiscard]] QCoro::Task<> onRealtimeBannerRetry();

    // The offline audio of this recording, for the stop ------------------------
    // The audio position: frames the recorder emitted in this recording × 320 ms.
    qint64 audioPositionMs() const;
    bool offlineGapOpen() const;
    // Where the open gap starts on the audio timeline; none when closed.
    std::optional<qint64> offlineGapStartMs() const;
    // A recovery is closing the gap; frames wait until its tail went out.
    bool offlineGapTailPending() const { return m_gapTailPending; }
    // Closes the open gap at `endMs` for the meeting and stores it when it
    // spans 60 s or more (the stop finishes it without trimming).
    [[nodiscard]] QCoro::Task<std::optional<OfflineAudioSegmentMeta>> finishOfflineGap(qint64 endMs, QString meetingId);
    // Drops the open gap and every stored piece of the meeting, when it has an id (a discarded recording).
    void discardOfflineAudio(const QString &meetingId);
    // Lists the meeting's pending pieces in the log.
    void dumpPendingOfflineAudio(const QString &meetingId) const;
    // The window's backfill: flushMeeting after a saved stop.
    OfflineAudioBackfillService &offlineBackfill() { return *m_offlineBackfill; }

    // Going offline closes the streaming segments and opens the transcript's
    // offline cycle at the current segment count.
    void setRealtimeOffline(bool offline);
    // After a recovery from a network loss: the loss and recovery notices go
    // into the transcript, which scrolls to them.
    void commitNetworkRecoveryTimelineNotices();

Q_SIGNALS:
    // Any field above changed; views re-read what they show.
    void changed();
    void toastRequested(const QString &text, bool isError);
    // The window comes to the front (after a power stop).
    void bringToFrontRequested();
    // The window leaves; the host closes it and tells the main window.
    void exitRequested(const nolk::MeetingRecordExitRequest &request);
    // A coalesced repaint asks the views to scroll the transcript or the
    // interpretation column to its end.
    void scrollToEndRequested(bool transcript, bool interpret);
    // A timeline notice went into the transcript, or the translation tab was
    // entered: the transcript follows its end again and goes there.
    void transcriptRepinRequested();

private:
    struct SessionReady;
    struct StopAck;

    void setUp();
    void notifyChanged();
    void showToast(const QString &text, bool isError = true);
    std::optional<QString> userId() const;
    bool isActivePhase() const;
    bool sessionReady() const;
    // A start or a reconnect waits for the meeting id.
    bool sessionReadyWaitInProgress() const;

    // start
    // The gate's decision, then what the window does with it.
    [[nodiscard]] QCoro::Task<> runEntryGateAndStartBody();
    [[nodiscard]] QCoro::Task<> exitForMissingUserId();
    [[nodiscard]] QCoro::Task<> showPointsPrecheckFailedBlocking(MeetingPointsPrecheckResult result);
    [[nodiscard]] QCoro::Task<> showPointsInsufficient(MeetingPointsInsufficientVariant variant);
    [[nodiscard]] QCoro::Task<> startRecording();
    [[nodiscard]] QCoro::Task<bool> ensureLocalStorageWritableForStart();
    [[nodiscard]] QCoro::Task<std::optional<QString>> awaitSessionReady(std::shared_ptr<SessionReady> completion);
    [[nodiscard]] QCoro::Task<bool> startLocalCapture(bool microphoneOnly);
    [[nodiscard]] QCoro::Task<> abortStart(QString message);
    [[nodiscard]] QCoro::Task<> showStartFailedRetryDialog(QString message);
    [[nodiscard]] QCoro::Task<> primeRecordingDeviceName();
    std::shared_ptr<SessionReady> newSessionReady();
    void completeSessionReady(std::optional<QString> error);
    // Drops the completion when it is still the current one; its waiters end.
    void dropSessionReady(const std::shared_ptr<SessionReady> &completion);
    // The completion's result; none when `timeout` passed first.
    [[nodiscard]] QCoro::Task<std::optional<std::optional<QString>>>
    waitSessionReady(std::shared_ptr<SessionReady> completion, std::chrono::milliseconds timeout);
    Guard guard() const { return Guard(this, m_life); }
    void handleCapturedAudioFrame(const QString &base64Chunk, int volume);
    void onDurationChanged(std::chrono::milliseconds elapsed);
    void updateDurationText();

    // connection events
    void onConnectionStateChanged(MeetingWsConnectionState state);
    void onWsError(const MeetingWsError &error);
    void onMeetingId(const BackMeetingIdData &data);
    void onBackError(const BackMeetingErrorData &data);
    void onMarkAck(const BackMeetingMarkAckData &ack);
    void onAsrText(const BackMeetingAsrTextData &data);
    void onSegmentComplete(const BackMeetingSegmentCompleteData &data);
    // The transcript's footer follows the realtime flags.
    void syncTranscriptFooter();
    // A repaint that scrolls, and the transcript pinned to its end again.
    void scrollTranscriptForNotice();
    void onSegmentTranslate(const BackMeetingSegmentTranslateData &data);
    void onTranslateAck(const BackMeetingTranslateAckData &ack);
    void onInterpretPacket(const BackMeetingRealtimeInterpretData &data);
    void onInterpretAck(const BackMeetingRealtimeInterpretAckData &ack);
    void showInterpretAckError(const BackMeetingRealtimeInterpretAckData &ack);
    void setUpTranslationAndInterpretation();
    [[nodiscard]] QCoro::Task<> handlePointsNotEnoughFromWs();
    [[nodiscard]] QCoro::Task<bool> reconnectWsWithMeetingContextOnce();

    // realtime disruption and recovery
    bool canHandleRealtimeDisruption() const;
    [[nodiscard]] QCoro::Task<bool> hasUsableNetwork();
    [[nodiscard]] QCoro::Task<bool> isNetworkSideDisruption();
    [[nodiscard]] QCoro::Task<> handleRealtimeWsDisruption();
    void handleNetworkFluctuation();
    void handleServiceUnavailableDuringRecording();
    void prepareRealtimeDegradation();
    // Opens the gap at the audio position; after a silent loss (`lastHeardAt`
    // given) at the first frame sent from shortly before the server was last
    // heard, with the frames sent since.
    void beginOfflineGapIfClosed(std::optional<std::chrono::milliseconds> lastHeardAt = std::nullopt);
    // Where a reconnect tells the server to resume: the start of an open gap
    // too short to store (its frames then go out live), else the audio position.
    qint64 reconnectResumePositionMs() const;
    [[nodiscard]] QCoro::Task<> recoverRealtimeAfterNetwork();
    // The reconnect worked: the gap is cut at `endMs` and the frames captured
    // after it go out now, in order, before any new one.
    [[nodiscard]] QCoro::Task<> completeRealtimeRecovery(qint64 endMs);
    [[nodiscard]] QCoro::Task<> applyRealtimeReconnectFailureState();
    [[nodiscard]] QCoro::Task<> handleResumeClientBehindServer(QString message);
    void enterAsrDegraded();
    void startOfflineReconnectPolling();
    [[nodiscard]] QCoro::Task<> tickOfflineReconnectPolling();
    void stopOfflineReconnectPolling();
    // Sends the frame at `positionMs` of the audio timeline.
    void sendAudioFrame(const QString &base64Chunk, int volume, qint64 positionMs);
    // A gap too short to store is closed and its frames go out from its start.
    [[nodiscard]] QCoro::Task<> sendShortGapLive(QString meetingId);
    void finishMarkRequest(bool success, std::optional<QString> toastMessage = {});

    // stop, save and leave
    void setUpGuards();
    void clearBlocking();
    void onStopAck(const BackMeetingStopAckData &ack);
    // The awaited stop acknowledgement, if any, comes as failed with `message`.
    void failStopAck(const QString &message);
    void dropStopAck(const std::shared_ptr<StopAck> &ack);
    // The discard run from inside a dialog.
    MeetingRecordDiscardAction discardFromDialog();
    [[nodiscard]] QCoro::Task<bool> finalizeStopBody(int needSave, MeetingRecordFinalizeOptions options);
    [[nodiscard]] QCoro::Task<bool> promptStopFailureAndRetry(bool leaveOnSuccess, int needSave);
    [[nodiscard]] QCoro::Task<> safeStopLocalRecorder();
    void leaveRecordingSurface(MeetingRecordExitRequest request = {});
    void maybeEnforceMaxRecordingDuration();
    [[nodiscard]] QCoro::Task<> handleMaxRecordingDurationReached();
    [[nodiscard]] QCoro::Task<> presentMaxDurationLimitDialog();
    void onDiskSpaceMeasured(MeetingLocalStorageAlert alert);
    [[nodiscard]] QCoro::Task<> pauseForFullDisk(MeetingLocalStorageAlert alert);
    [[nodiscard]] QCoro::Task<> recheckDiskAfterFullDisk();
    // The synchronous part of the window-exit teardown.
    bool beginWindowExitTeardown();

    // Every input went while recording: paused under the audio panel.
    [[nodiscard]] QCoro::Task<> pauseForLostMicrophone();

    MeetingRecordPageArguments m_arguments;
    AudioRecorderService *m_recorder = nullptr;
    std::shared_ptr<MeetingRecordPageViews> m_views;
    std::unique_ptr<MeetingWsClient> m_wsClient;
    std::unique_ptr<MeetingService> m_meetingService;
    std::unique_ptr<MeetingTranscriptModel> m_transcript;
    // Declared after the transcript it flushes, so it goes first.
    std::unique_ptr<MeetingUiRefreshCoalescer> m_uiRefresh;
    std::unique_ptr<MeetingSpeakerRenameManager> m_speakerRename;
    std::unique_ptr<MeetingLiveTranslationController> m_liveTranslation;
    std::unique_ptr<RealtimeInterpretController> m_realtimeInterpret;
    std::unique_ptr<MeetingTranslationTabFilter> m_translationFilter;
    std::unique_ptr<DesktopRecordingPowerGuard> m_powerGuard;
    std::unique_ptr<MeetingDiskSpaceMonitor> m_diskSpaceMonitor;

    MeetingRecordPhase m_phase = MeetingRecordPhase::idle;
    std::optional<QString> m_statusText;
    QString m_durationText = QStringLiteral("00:00:00");
    QList<int> m_voiceLevels;
    qint64 m_elapsedMs = 0;
    std::optional<QDateTime> m_recordingStartedAt;
    std::optional<QString> m_recordingStartedAtText;
    std::optional<QString> m_meetingId;
    std::optional<MeetingRecordBlockingKind> m_blockingKind;
    std::optional<QString> m_blockingMessageOverride;
    bool m_entryGateBusy = false;
    bool m_gateDialogOpen = false;
    bool m_stopPromptOpen = false;
    bool m_finalizing = false;
    bool m_finalizeRetryRequested = false;
    bool m_stopFlowSettled = false;
    bool m_powerStopRequested = false;
    bool m_maxDurationReached = false;
    bool m_maxDurationDialogOpen = false;
    bool m_windowTeardownDone = false;
    std::optional<int> m_pendingFinalizeNeedSave;
    bool m_markPending = false;
    bool m_asrDegraded = false;
    bool m_interpretErrorShown = false;
    bool m_resumeBehindServer = false;
    bool m_realtimeOffline = false;
    bool m_realtimeServiceUnavailable = false;
    bool m_realtimeRetryFailed = false;
    bool m_networkRecoveryPending = false;
    bool m_handlingRealtimeDisruption = false;
    // While a recovery waits for the gap's tail, new frames wait here, and a
    // loss in that time opens the next gap at the recovery's cut.
    bool m_gapTailPending = false;
    bool m_gapWantedDuringTail = false;
    QStringList m_framesDuringTail;
    // The frames sent since shortly before the server was last heard.
    struct SentAudioFrame {
        qint64 positionMs = 0;
        std::chrono::milliseconds sentAt {0};
        QString base64;
    };
    QList<SentAudioFrame> m_unheardFrames;
    // The watchdog ended the socket: when the server was last heard.
    std::optional<std::chrono::milliseconds> m_silentLossHeardAt;
    std::function<QCoro::Task<bool>()> m_networkProbe;
    std::unique_ptr<OfflineAudioCaptureBuffer> m_offlineBuffer;
    std::unique_ptr<OfflineAudioBackfillService> m_offlineBackfill;
    Timer m_offlineReconnectTimer;
    bool m_entryReminderVisible = false;
    std::optional<WebSocketConnectFailureInfo> m_lastWsFailure;
    MeetingLocalStorageAlert m_storageAlert = MeetingLocalStorageAlert::none;
    qint64 m_audioFramesSent = 0;
    std::optional<qint64> m_lastMarkAtMs;
    MeetingArtifactTab m_artifactTab = MeetingArtifactTab::transcript;

    // The session-ready completion of the running start or reconnect: fired
    // once, by the meeting id (no error) or by the first error.
    std::shared_ptr<SessionReady> m_sessionReady;
    // The wait for the stop acknowledgement of the running finalize.
    std::shared_ptr<StopAck> m_stopAck;
    SingleFlight<bool> m_reconnectInFlight;
    // The audio position the last reconnect told the server.
    std::optional<qint64> m_reconnectResumeMs;
    // Moves on when the session goes, before anything it owns is released,
    // so that work resumed during the teardown sees it gone.
    Generation m_life;

    Timer m_entryReminderTimer;
    Timer m_markTimeoutTimer;

    std::unique_ptr<MeetingRecordMicrophone> m_microphone;
};

} // namespace nolk
