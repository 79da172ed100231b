/*
 * Runs the recording session of the meeting window, from the entry gate over the start, pause and
 * resume to its abort, and routes what the server sends. Captured frames go live, into the offline
 * gap or into a queue, depending on the connection flags. The start and a reconnect both wait on
 * one shared SessionReady object, which the meeting id or an error completes. Nearly every
 * coroutine takes a guard and checks it after an await, since the page may be gone by then. State
 * is changed first and announced through notifyChanged or the refresh coalescer afterwards.
 */
#include "app/services/meeting/recording/meeting_record_page_state.h"

#include "app/common/text/text_values.h"
#include "app/generated/intl/intl_locale.h"
#include "app/generated/l10n/l10n.h"
#include "app/network/session/auth_session_bridge.h"
#include "app/services/analytics/business_analytics.h"
#include "app/services/audio/capture/audio_input_device_monitor.h"
#include "app/services/audio/capture/audio_recorder_service.h"
#include "app/services/audio/capture/desktop_audio_input_bridge.h"
#include "app/services/auth/auth_service.h"
#include "app/services/core/desktop_runtime_diagnostics.h"
#include "app/services/meeting/meeting_recording_compliance_store.h"
#include "app/services/meeting/offline/offline_audio_backfill_service.h"
#include "app/services/meeting/offline/offline_audio_capture_buffer.h"
#include "app/services/meeting/recording/desktop_recording_power_guard.h"
#include "app/services/meeting/recording/meeting_disk_space_monitor.h"
#include "app/services/meeting/recording/meeting_record_entry_gate.h"
#include "app/services/meeting/recording/meeting_record_start_time.h"
#include "app/services/meeting/recording/meeting_speaker_rename_manager.h"
#include "app/services/meeting/recordings/meeting_service.h"
#include "app/services/meeting/translation/meeting_live_translation_controller.h"
#include "app/services/meeting/translation/meeting_translation_tab_filter.h"
#include "app/services/meeting/translation/realtime_interpret_controller.h"
#include "app/services/permissions/meeting_record_permissions.h"
#include "app/utils/desktop_computer_name.h"
#include "runtime/async/signal_latch.h"
#include "runtime/async/sleep.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"

#include <QtCore/QLocale>

#include <qcoro/qcorosignal.h>

#include <utility>

using namespace Qt::StringLiterals;

namespace nolk {

// Every co_await below takes a task built apart (`auto stepN = ...`): GCC 12
// destroys temporaries in the operand of a co_await twice.

inline namespace meeting_record_page_state_internal {

constexpr QStringView kMeetingRecordTag = u"MEETING";
constexpr QStringView kMeetingRecordPageTag = u"MeetingRecordPage";
// Stands for a start cut short by the page closing. startRecording compares against it and aborts
// with an empty message, so that no dialog shows this word.
const QString kMeetingRecordUnmounted = u"unmounted"_s;

QString meetingRecordTwoDigits(qint64 value)
{
    return QString::number(value).rightJustified(2, u'0');
}

} // namespace meeting_record_page_state_internal

// Keeps long speech texts from filling the log. A text of 150 characters becomes its first 120
// followed by "…(+30)"; one of exactly 120 is returned whole.
QString meetingRecordClipForLog(const QString &text)
{
    constexpr qsizetype kLimit = 120;
    if (text.size() <= kLimit)
        return text;
    return text.left(kLimit) + u"…(+"_s + QString::number(text.size() - kLimit) + u")"_s;
}

inline namespace meeting_record_page_state_internal {

void logMeetingRecordAck(QStringView what, bool enabled, const QString &status, const std::optional<QString> &code,
                         const std::optional<QString> &message)
{
    Log::info(kMeetingRecordTag,
              what.toString() + u" enabled="_s + boolText(enabled) + u" status="_s + status + u" code="_s
                  + code.value_or(u"-"_s) + u" msg=\""_s + message.value_or(QString()) + u"\""_s);
}

// The fired state is tested before waiting because a signal sent earlier would not come again, and
// the wait would then last until the timeout. The latch is taken as a shared pointer by value so
// that it lives as long as this wait.
QCoro::Task<> meetingRecordAwaitLatch(std::shared_ptr<SignalLatch> latch)
{
    if (!latch->isFired())
        co_await qCoro(latch.get(), &SignalLatch::fired);
}

} // namespace meeting_record_page_state_internal

// The result of one wait for a session. It is shared between the session, which completes it, and
// the coroutine that waits, so either may let go of it first.
struct MeetingRecordPageState::SessionReady {
    // Fired after the error is set, because waiters read the error as soon as they wake.
    SignalLatch latch;
    // Absent when the meeting id came (or the completion was dropped).
    std::optional<QString> error;
};

QString meetingRecordPhaseName(MeetingRecordPhase phase)
{
    switch (phase) {
    case MeetingRecordPhase::idle: return u"idle"_s;
    case MeetingRecordPhase::connecting: return u"connecting"_s;
    case MeetingRecordPhase::recording: return u"recording"_s;
    case MeetingRecordPhase::paused: return u"paused"_s;
    }
    // Reached by a value outside the enumerators; the cases above return for all the named ones.
    return u"idle"_s;
}

// The base views have no windows. Each of their dialogs answers at once as if the user had
// dismissed it, so a session built without views keeps running and takes no choice on the user's
// behalf.
QCoro::Task<MeetingPointsGateDialogResult>
MeetingRecordPageViews::showPointsInsufficient(MeetingPointsInsufficientVariant)
{
    co_return MeetingPointsGateDialogResult::cancel;
}

QCoro::Task<std::optional<InputDevice>>
MeetingRecordPageViews::showMicInputDeviceDialog(QList<InputDevice>, std::optional<InputDevice>, std::optional<QString>)
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> MeetingRecordPageViews::showTranslationLanguageDialog(QString)
{
    co_return std::nullopt;
}

QCoro::Task<MeetingRecordStopDialogResult> MeetingRecordPageViews::showStopDialog(MeetingRecordDiscardAction)
{
    co_return MeetingRecordStopDialogResult::cancelled;
}

QCoro::Task<std::optional<MeetingRecordMaxDurationDialogResult>>
MeetingRecordPageViews::showMaxDurationDialog(MeetingRecordDiscardAction)
{
    co_return std::nullopt;
}

QCoro::Task<> MeetingRecordPageViews::showResumeBehindServerDialog(QString)
{
    co_return;
}

QCoro::Task<bool> MeetingRecordPageViews::showConfirmation(MeetingRecordConfirmation)
{
    co_return false;
}

// Each dependency left out falls back to a real one, which lets a caller replace just the parts it
// needs. The microphone and the power guard are built before setUp, because setUp starts the
// microphone. Their callbacks capture this and read the phase when called, not now.
MeetingRecordPageState::MeetingRecordPageState(MeetingRecordPageArguments arguments,
                                               MeetingRecordPageDependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_arguments(std::move(arguments))
    , m_recorder(dependencies.recorder ? dependencies.recorder : &AudioRecorderService::instance())
    , m_views(std::move(dependencies.views))
    , m_networkProbe(std::move(dependencies.networkProbe))
    , m_offlineBuffer(std::make_unique<OfflineAudioCaptureBuffer>())
    , m_offlineBackfill(std::make_unique<OfflineAudioBackfillService>(m_arguments.authService))
{
    if (!m_views)
        m_views = std::make_shared<MeetingRecordPageViews>();
    std::shared_ptr<AudioInputDeviceMonitor> inputDevices = std::move(dependencies.inputDevices);
    if (!inputDevices)
        inputDevices = std::make_shared<AudioInputDeviceMonitor>();
    m_microphone
        = std::make_unique<MeetingRecordMicrophone>(*m_recorder, std::move(inputDevices), m_views,
                                                    MeetingRecordMicrophone::Host {
                                                        .isRecording = [this] { return isActivePhase(); },
                                                        .lostEveryInput = [this] { return pauseForLostMicrophone(); },
                                                    },
                                                    m_life);
    QObject::connect(m_microphone.get(), &MeetingRecordMicrophone::changed, this,
                     &MeetingRecordPageState::notifyChanged);
    // Filled to its full length once. Each captured frame then removes the oldest level and adds
    // one, so the views can rely on a constant count.
    for (int i = 0; i < kVoiceLevelCount; ++i)
        m_voiceLevels.append(0);
    m_powerGuard = std::make_unique<DesktopRecordingPowerGuard>(
        DesktopRecordingPowerGuard::Callbacks {
            .isRecording = [this] { return !m_finalizing && isActivePhase(); },
            .stopAndSave = [this] { stopAndSaveForPowerEvent(); },
            .resumed =
                [this] {
                    // Waking up brings the window forward just when a power event had asked for
                    // the recording to be stopped; an ordinary wake leaves the window where it is.
                    if (m_powerStopRequested)
                        Q_EMIT bringToFrontRequested();
                },
        },
        dependencies.powerEvents ? *dependencies.powerEvents : BinaryMessenger::app(),
        std::move(dependencies.sleepInhibitor));
    m_powerGuard->start();
    setUp();
}

MeetingRecordPageState::~MeetingRecordPageState()
{
    // Everything resumed from here on sees the session gone.
    m_life.bump();
    m_powerGuard->dispose();
    // The providers registered in setUp capture this, so they are taken out before the members
    // they read are destroyed.
    DesktopRuntimeDiagnostics::removeContextProviders();
    m_uiRefresh->dispose();
    beginWindowExitTeardown();
    // Wakes a coroutine still waiting for the session. It finds its guard no longer alive and
    // returns instead of sitting out the timeout.
    if (m_sessionReady)
        m_sessionReady->latch.fire();
    dropStopAck(m_stopAck);
    // The recorder is not owned here and may be the shared instance, so a running or starting
    // capture has to be stopped explicitly. A destructor cannot await, hence the spawned task.
    if (m_recorder->state() != AudioRecorderState::idle || m_recorder->isStarting())
        spawn(kMeetingRecordTag, u"stop recorder at teardown"_s, m_recorder->stopRecording());
    m_wsClient->dispose();
    // Disconnected before dispose, so that a change announced while they shut down does not reach
    // a half-destroyed session.
    QObject::disconnect(m_liveTranslation.get(), nullptr, this, nullptr);
    QObject::disconnect(m_realtimeInterpret.get(), nullptr, this, nullptr);
    m_liveTranslation->dispose();
    m_realtimeInterpret->dispose();
    m_microphone->stop();
}

// Builds the parts in the order they need each other: the transcript first, then the client, then
// the rename manager that holds references to both. Translation and interpretation come after the
// client, whose pointer their callbacks capture. Signals are connected here and no connection is
// opened, so no handler meets a part that is still null.
void MeetingRecordPageState::setUp()
{
    m_transcript = std::make_unique<MeetingTranscriptModel>();
    // Many changes are gathered into one repaint. The transcript's pending rows are flushed first,
    // then the views are told, and the scroll request comes last so that the end they scroll to
    // includes the new rows.
    m_uiRefresh = std::make_unique<MeetingUiRefreshCoalescer>([mounted = guard()] { return mounted.isAlive(); },
                                                              [this](bool scrollTranscript, bool scrollInterpret) {
                                                                  m_transcript->flushPendingChanges();
                                                                  notifyChanged();
                                                                  if (scrollTranscript || scrollInterpret)
                                                                      Q_EMIT scrollToEndRequested(scrollTranscript,
                                                                                                  scrollInterpret);
                                                              });
    DesktopRuntimeDiagnostics::mergeContextProviders({
        {u"meetingPhase"_s, [this] { return meetingRecordPhaseName(m_phase); }},
        {u"segments"_s, [this] { return QString::number(m_transcript->segments().size()); }},
        {u"interpretBlocks"_s, [this] { return QString::number(m_realtimeInterpret->blockCount()); }},
        {u"uiCoalesce"_s, [this] { return m_uiRefresh->diagnosticsValue(); }},
    });

    std::shared_ptr<AuthService> auth = m_arguments.authService;
    // Looks the session up at each call instead of copying the id, so the client gets the user
    // signed in at that moment. The lambda shares ownership of the auth service.
    const MeetingWsUserIdSource userIdSource = [auth]() -> std::optional<QString> {
        if (!auth || !auth->session())
            return std::nullopt;
        return auth->session()->userId;
    };
    m_wsClient = std::make_unique<MeetingWsClient>(userIdSource, m_arguments.scheduleId, m_arguments.scheduleTitle);
    spawn(kMeetingRecordTag, u"prime device name"_s, primeRecordingDeviceName());
    // The rename manager takes the client, this service and the transcript by reference, so all
    // three must exist before it and stay in place while it is used.
    m_meetingService = std::make_unique<MeetingService>(auth);
    m_speakerRename = std::make_unique<MeetingSpeakerRenameManager>(
        *m_wsClient, *m_meetingService, *m_transcript, [this] { return m_meetingId; },
        [this](const QString &text, bool isError) { showToast(text, isError); }, this);
    QObject::connect(m_speakerRename.get(), &MeetingSpeakerRenameManager::changed, this, [this] {
        // A renamed segment reaches the transcript's views with the next repaint.
        m_uiRefresh->markDirty();
        notifyChanged();
    });

    MeetingWsClient *client = m_wsClient.get();
    QObject::connect(client, &MeetingWsClient::connectionStateChanged, this,
                     &MeetingRecordPageState::onConnectionStateChanged);
    QObject::connect(client, &MeetingWsClient::errorOccurred, this, &MeetingRecordPageState::onWsError);
    QObject::connect(client, &MeetingWsClient::meetingIdReceived, this, &MeetingRecordPageState::onMeetingId);
    QObject::connect(client, &MeetingWsClient::backErrorReceived, this, &MeetingRecordPageState::onBackError);
    QObject::connect(client, &MeetingWsClient::pauseAckReceived, this,
                     [] { Log::info(kMeetingRecordTag, u"pause ack"_s); });
    QObject::connect(client, &MeetingWsClient::resumeAckReceived, this,
                     [] { Log::info(kMeetingRecordTag, u"resume ack"_s); });
    QObject::connect(client, &MeetingWsClient::markAckReceived, this, &MeetingRecordPageState::onMarkAck);
    QObject::connect(client, &MeetingWsClient::asrTextReceived, this, &MeetingRecordPageState::onAsrText);
    QObject::connect(client, &MeetingWsClient::segmentCompleteReceived, this,
                     &MeetingRecordPageState::onSegmentComplete);
    QObject::connect(client, &MeetingWsClient::speakerRenameAckReceived, m_speakerRename.get(),
                     &MeetingSpeakerRenameManager::completeAck);
    QObject::connect(client, &MeetingWsClient::segmentTranslateReceived, this,
                     &MeetingRecordPageState::onSegmentTranslate);
    QObject::connect(client, &MeetingWsClient::translateAckReceived, this, &MeetingRecordPageState::onTranslateAck);
    QObject::connect(client, &MeetingWsClient::interpretPacketReceived, this,
                     &MeetingRecordPageState::onInterpretPacket);
    QObject::connect(client, &MeetingWsClient::interpretAckReceived, this, &MeetingRecordPageState::onInterpretAck);

    setUpTranslationAndInterpretation();

    QObject::connect(m_recorder, &AudioRecorderService::durationChanged, this,
                     &MeetingRecordPageState::onDurationChanged);
    m_microphone->start();

    setUpGuards();

    // Single-shot: the reminder is hidden once after its time and needs no further tick.
    m_entryReminderTimer.setSingleShot(true);
    QObject::connect(&m_entryReminderTimer, &Timer::timeout, this, [this] {
        m_entryReminderVisible = false;
        notifyChanged();
    });
    m_markTimeoutTimer.setSingleShot(true);
    QObject::connect(&m_markTimeoutTimer, &Timer::timeout, this, [this] {
        // An acknowledgement may have settled the mark just before the timeout is delivered; the
        // flag then keeps a failure message from following a success.
        if (m_markPending)
            finishMarkRequest(false);
    });
    // Not made single-shot, unlike the two timers above: each tick starts one reconnect attempt
    // until stopOfflineReconnectPolling ends them.
    m_offlineReconnectTimer.setInterval(kOfflineReconnectPollInterval);
    QObject::connect(&m_offlineReconnectTimer, &Timer::timeout, this,
                     [this] { spawn(kMeetingRecordTag, u"realtime reconnect poll"_s, tickOfflineReconnectPolling()); });
}

// Starts the session when the window first shows. Since the spawned gate moves the phase to
// connecting before its first await, a second call finds the phase no longer idle and does
// nothing.
void MeetingRecordPageState::onFirstFrame()
{
    if (m_phase != MeetingRecordPhase::idle)
        return;
    if (m_arguments.showEntryReminder)
        presentEntryReminder();
    spawn(kMeetingRecordTag, u"entry gate"_s, runEntryGateAndStart());
}

void MeetingRecordPageState::notifyChanged()
{
    Q_EMIT changed();
}

void MeetingRecordPageState::showToast(const QString &text, bool isError)
{
    if (text.isEmpty())
        return;
    Q_EMIT toastRequested(text, isError);
}

// Sets the blocking view and its text together. The override is replaced on each call, so a kind
// shown without a message does not inherit the previous one. An absent kind takes the view down.
void MeetingRecordPageState::showBlocking(std::optional<MeetingRecordBlockingKind> kind,
                                          std::optional<QString> messageOverride)
{
    m_blockingKind = kind;
    m_blockingMessageOverride = std::move(messageOverride);
    notifyChanged();
}

std::optional<QString> MeetingRecordPageState::userId() const
{
    if (!m_arguments.authService || !m_arguments.authService->session())
        return std::nullopt;
    return m_arguments.authService->session()->userId;
}

bool MeetingRecordPageState::isActivePhase() const
{
    return m_phase == MeetingRecordPhase::recording || m_phase == MeetingRecordPhase::paused;
}

// An open socket is not enough: the client must also report its session as ready. Audio is sent
// live and a resume goes ahead just when both hold.
bool MeetingRecordPageState::sessionReady() const
{
    return m_wsClient->state() == MeetingWsConnectionState::connected && m_wsClient->sessionReady();
}

// True while a start or reconnect waits for its answer. Errors that arrive in this time complete
// the wait instead of being handled as a loss during the recording.
bool MeetingRecordPageState::sessionReadyWaitInProgress() const
{
    return m_sessionReady && !m_sessionReady->latch.isFired();
}

// The handoff and finalizing views come before the phase, so a paused recording that is being
// saved shows the handoff title rather than the paused one.
QString MeetingRecordPageState::windowTitle() const
{
    const S texts = S::current();
    if (m_blockingKind == MeetingRecordBlockingKind::handoff || m_blockingKind == MeetingRecordBlockingKind::finalizing)
        return texts.meetingHandoffTitle();
    if (m_phase == MeetingRecordPhase::paused)
        return texts.translationPaused();
    return texts.meetingRecordingTitle();
}

// These are the states in which a coroutine or a prompt still has to finish its work on the
// session; closing the window then would cut it off.
bool MeetingRecordPageState::shouldBlockClose() const
{
    return m_finalizing || m_stopPromptOpen || m_entryGateBusy;
}

// The timer is stopped before it is started again, so a reminder shown a second time gets its full
// duration.
void MeetingRecordPageState::presentEntryReminder()
{
    m_entryReminderTimer.stop();
    m_entryReminderVisible = true;
    notifyChanged();
    m_entryReminderTimer.start(kEntryReminderDuration);
}

// Lets the host start again from an idle window. The blocking view of the former attempt is taken
// down first. In any other state the request is logged and dropped, because a second gate would
// compete with the running one for the phase and the client.
void MeetingRecordPageState::rerunEntryGateFromHost(bool showEntryReminder)
{
    if (!m_entryGateBusy && !m_finalizing && !m_stopPromptOpen && m_phase == MeetingRecordPhase::idle) {
        showBlocking(std::nullopt);
        Log::info(kMeetingRecordPageTag, u"rerun entry gate from host reminder="_s + boolText(showEntryReminder));
        if (showEntryReminder)
            presentEntryReminder();
        spawn(kMeetingRecordTag, u"entry gate"_s, runEntryGateAndStart());
        return;
    }
    Log::info(kMeetingRecordPageTag,
              u"rerun gate skipped phase="_s + meetingRecordPhaseName(m_phase) + u" busy="_s + boolText(m_entryGateBusy)
                  + u" saving="_s + boolText(m_finalizing));
}

// Entry gate --------------------------------------------------------------------

QCoro::Task<> MeetingRecordPageState::runEntryGateAndStart()
{
    // The busy flag covers the whole gate and the start behind it, not merely the points check.
    // Closing the window and handling a disruption both stay off until it falls, and a second call
    // returns here.
    if (m_entryGateBusy)
        co_return;
    const Guard alive = guard();
    m_entryGateBusy = true;
    // Set before the first await, so that onFirstFrame and rerunEntryGateFromHost see at once that
    // the session has left idle.
    m_phase = MeetingRecordPhase::connecting;
    m_statusText = S::current().meetingRecordCheckingPoints();
    notifyChanged();
    auto step1 = runEntryGateAndStartBody();
    co_await std::move(step1);
    if (!alive)
        co_return;
    m_entryGateBusy = false;
    Log::info(kMeetingRecordPageTag,
              u"entry gate done phase="_s + meetingRecordPhaseName(m_phase) + u" blocking="_s
                  + boolText(m_blockingKind.has_value()));
    notifyChanged();
}

// Asks the gate for a decision and runs the one path that belongs to it. Each of these paths ends
// the attempt in its own way: with a recording, a blocking view or an exit request.
QCoro::Task<> MeetingRecordPageState::runEntryGateAndStartBody()
{
    const Guard alive = guard();
    auto deciding = MeetingRecordEntryGate::decide(m_arguments.authService, alive);
    const MeetingRecordEntryDecision decision = co_await std::move(deciding);
    if (!alive || decision.outcome == MeetingRecordEntryOutcome::abandoned)
        co_return;
    // The lambda is called on the spot, so capturing the local decision by reference holds. It
    // picks the task first, which leaves a single await for all outcomes.
    QCoro::Task<> outcome = [&] {
        switch (decision.outcome) {
        case MeetingRecordEntryOutcome::start: return startRecording();
        case MeetingRecordEntryOutcome::precheckFailed: return showPointsPrecheckFailedBlocking(decision.precheck);
        case MeetingRecordEntryOutcome::subscriptionRequired:
            return showPointsInsufficient(MeetingPointsInsufficientVariant::subscriptionRequired);
        case MeetingRecordEntryOutcome::creditsInsufficient:
            return showPointsInsufficient(MeetingPointsInsufficientVariant::creditsInsufficient);
        // An abandoned decision has already returned above, so in practice the signed-out case is
        // the one that leaves the switch and exits.
        case MeetingRecordEntryOutcome::signedOut:
        case MeetingRecordEntryOutcome::abandoned: break;
        }
        return exitForMissingUserId();
    }();
    co_await std::move(outcome);
}

// The attempt is aborted before the main window hears of the lost session, and the exit is
// requested last, with a default request that opens neither the paywall nor the recording pack.
QCoro::Task<> MeetingRecordPageState::exitForMissingUserId()
{
    const Guard alive = guard();
    auto step11 = abortStart(QString());
    co_await std::move(step11);
    if (!alive)
        co_return;
    auto step12 = AuthSessionBridge::notifyMainWindowSessionLost(true);
    co_await std::move(step12);
    if (!alive)
        co_return;
    Q_EMIT exitRequested(MeetingRecordExitRequest {});
}

// The abort comes first because it resets the phase and the status. The blocking view then tells a
// network failure apart from any other reason for the failed check.
QCoro::Task<> MeetingRecordPageState::showPointsPrecheckFailedBlocking(MeetingPointsPrecheckResult result)
{
    const Guard alive = guard();
    auto step14 = abortStart(QString());
    co_await std::move(step14);
    if (!alive)
        co_return;
    const S texts = S::current();
    showBlocking(MeetingRecordBlockingKind::audioStartFailed,
                 result.isNetworkFailure() ? texts.meetingDetailNetworkError()
                                           : texts.meetingRecordPointsCheckFailed());
}

// Aborts the attempt, asks the user and then requests the exit whatever the answer. The answer
// just sets which page opens next: openPlans sets openPaywall, openRecordingPack sets its own
// flag, and cancel leaves both false.
QCoro::Task<> MeetingRecordPageState::showPointsInsufficient(MeetingPointsInsufficientVariant variant)
{
    const Guard alive = guard();
    auto step15 = abortStart(QString());
    co_await std::move(step15);
    if (!alive)
        co_return;
    // A copy, so that the views outlive the dialog even if the page is destroyed while it is open.
    std::shared_ptr<MeetingRecordPageViews> views = m_views;
    auto step16 = views->showPointsInsufficient(variant);
    const MeetingPointsGateDialogResult choice = co_await std::move(step16);
    if (!alive)
        co_return;
    Q_EMIT exitRequested(MeetingRecordExitRequest {
        .openPaywall = choice == MeetingPointsGateDialogResult::openPlans,
        .openRecordingPack = choice == MeetingPointsGateDialogResult::openRecordingPack,
    });
}

// Resolved early so that the client may have the name before anyone records. startRecording
// resolves it again and waits for it, so the start does not depend on this task having finished.
QCoro::Task<> MeetingRecordPageState::primeRecordingDeviceName()
{
    const Guard alive = guard();
    const QString name = co_await resolveDesktopComputerName();
    if (alive)
        m_wsClient->setRecordingDeviceName(name);
}

// Start -------------------------------------------------------------------------

QCoro::Task<> MeetingRecordPageState::startRecording()
{
    // The start proper: permissions and storage are checked before anything is opened, then the
    // server session and the audio capture run side by side, and the phase becomes recording when
    // both have succeeded. Each failure leaves through its own branch with its own analytics
    // reason.
    const Guard alive = guard();
    const QString name = co_await resolveDesktopComputerName();
    if (!alive)
        co_return;
    m_wsClient->setRecordingDeviceName(name);

    const MeetingRecordPermissionResult permissions = co_await MeetingRecordPermissions::check();
    if (!alive)
        co_return;
    if (!permissions.allowed) {
        BusinessAnalytics::failure(u"recording_started"_s, u"permission_denied"_s);
        showBlocking(MeetingRecordBlockingKind::permissionDenied);
        co_return;
    }
    // There is no system-audio permission to ask for here: without a capture
    // of the computer's audio the recording runs on the microphone and its
    // health shows the missing track.
    const bool microphoneOnly = !permissions.systemAudioGranted;

    // The figures of an earlier recording are cleared before the slower steps, so the window does
    // not show an old duration while it connects.
    m_phase = MeetingRecordPhase::connecting;
    m_statusText.reset();
    m_elapsedMs = 0;
    m_recordingStartedAt.reset();
    m_recordingStartedAtText.reset();
    updateDurationText();
    notifyChanged();

    const bool writable = co_await ensureLocalStorageWritableForStart();
    if (!alive)
        co_return;
    if (!writable) {
        BusinessAnalytics::failure(u"recording_started"_s, u"local_storage_unavailable"_s);
        m_phase = MeetingRecordPhase::idle;
        notifyChanged();
        co_return;
    }

    // An earlier recording or loss may have left its meeting and position in the client. Cleared
    // here, so the connection opens a new meeting instead of resuming the old one.
    m_wsClient->setResumeContext(std::nullopt, std::nullopt);
    m_wsClient->enableAutoReconnect();
    // Created before the connection is opened. A meeting id that arrives right away then finds a
    // completion to fire.
    std::shared_ptr<SessionReady> completion = newSessionReady();
    m_microphone->clearPins();
    m_recorder->clearInputDevicePreference();
    // The counter and the list of unheard frames restart together; a frame from an earlier
    // recording must not be taken back into a gap of this one.
    m_audioFramesSent = 0;
    m_unheardFrames.clear();
    m_microphone->resetLevels();
    // Set before the capture starts, so the first frame already has a receiver. Frames that arrive
    // before the session is active move the level display but are not sent.
    m_recorder->setOnAudioFrame(
        [this](const QString &base64, int volume) { handleCapturedAudioFrame(base64, volume); });
    const qint64 startedAt = Clock::current().monotonic().count();
    Log::info(kMeetingRecordTag, u"start parallel: ws session ∥ audio capture"_s);

    // Both run at once: a task starts when it is called.
    QCoro::Task<std::optional<QString>> session = awaitSessionReady(completion);
    QCoro::Task<bool> audio = startLocalCapture(microphoneOnly);
    // Both results are collected even if the session fails first, so the abort below does not run
    // while the capture is still starting.
    const std::optional<QString> sessionError = co_await std::move(session);
    const bool audioOk = co_await std::move(audio);
    if (!alive)
        co_return;
    // Lets go of the completion whatever the result. After a timeout its latch is still unfired,
    // and keeping it would make sessionReadyWaitInProgress hold back every later disruption.
    dropSessionReady(completion);
    Log::info(kMeetingRecordTag,
              u"start parallel done ms="_s + QString::number(Clock::current().monotonic().count() - startedAt)
                  + u" sessionFail="_s + boolText(sessionError.has_value()) + u" audioOk="_s + boolText(audioOk));

    // Tested before the audio result, so when both fail the session's message is the one shown. An
    // empty text aborts without a dialog; that is how the closed page and the points error end a
    // start.
    if (sessionError) {
        BusinessAnalytics::failure(u"recording_started"_s, *sessionError);
        auto step17 = abortStart(*sessionError == kMeetingRecordUnmounted ? QString() : *sessionError);
        co_await std::move(step17);
        co_return;
    }
    if (!audioOk) {
        BusinessAnalytics::failure(u"recording_started"_s, u"audio_capture_failed"_s);
        // The abort gets an empty message because this branch shows a dialog of its own, with the
        // audio text, once the abort has finished.
        auto step18 = abortStart(QString());
        co_await std::move(step18);
        if (alive)
            spawn(kMeetingRecordTag, u"start failure dialog"_s,
                  showStartFailedRetryDialog(S::current().meetingAudioStartFailedMessage()));
        co_return;
    }
    // The session's time starts here and not when the capture began, so the wait for the server
    // does not count towards the duration.
    m_recorder->beginSessionTimeline();
    m_elapsedMs = 0;
    updateDurationText();
    // The power guard and the stop request are reset for the new recording. A request left over
    // from the last one would make pauseRecording return early and leave the phase unchanged.
    m_powerGuard->resetForRecording();
    m_powerStopRequested = false;
    m_phase = MeetingRecordPhase::recording;
    m_statusText.reset();
    m_recordingStartedAt = Clock::current().now();
    m_recordingStartedAtText = formatMeetingRecordingStartedAt(*m_recordingStartedAt, QLocale());
    m_microphone->showResolvedInput();
    notifyChanged();
    BusinessAnalytics::success(u"recording_started"_s);
    const std::optional<QString> user = userId();
    if (user && !user->isEmpty())
        spawn(kMeetingRecordTag, u"recording consent"_s, MeetingRecordingComplianceStore::markConfirmed(*user));
    DesktopRuntimeDiagnostics::logSnapshot(u"recording_started"_s);
}

// Keeps the probe's result for the views and refuses the start just when the storage is exhausted.
// A lesser alert is shown and the recording goes ahead. A page closed during the probe counts as
// not writable.
QCoro::Task<bool> MeetingRecordPageState::ensureLocalStorageWritableForStart()
{
    const Guard alive = guard();
    const MeetingLocalStorageAlert alert = co_await probeMeetingLocalStorageAlert();
    if (!alive)
        co_return false;
    m_storageAlert = alert;
    notifyChanged();
    if (alert == MeetingLocalStorageAlert::exhausted) {
        showBlocking(MeetingRecordBlockingKind::localStartBlocked);
        co_return false;
    }
    co_return true;
}

std::shared_ptr<MeetingRecordPageState::SessionReady> MeetingRecordPageState::newSessionReady()
{
    // An earlier completion is fired before it is replaced, so its waiter wakes now rather than at
    // the timeout. It carries no error, which is why a reconnect checks the client's state again
    // after its wait.
    if (m_sessionReady)
        m_sessionReady->latch.fire();
    m_sessionReady = std::make_shared<SessionReady>();
    return m_sessionReady;
}

// The first result wins: once the latch has fired, later calls change nothing. An absent error
// means that the session is ready. The member stays set until whoever created the completion drops
// it.
void MeetingRecordPageState::completeSessionReady(std::optional<QString> error)
{
    std::shared_ptr<SessionReady> completion = m_sessionReady;
    if (!completion || completion->latch.isFired())
        return;
    completion->error = std::move(error);
    completion->latch.fire();
}

// Drops the completion if it is still the current one. An attempt that ends late could otherwise
// remove the completion of the attempt that replaced it.
void MeetingRecordPageState::dropSessionReady(const std::shared_ptr<SessionReady> &completion)
{
    if (!completion || m_sessionReady != completion)
        return;
    // A copy: `completion` may be the member itself.
    const std::shared_ptr<SessionReady> dropped = completion;
    m_sessionReady.reset();
    dropped->latch.fire();
}

// The answer has two levels: an empty outer value is a timeout, an outer value holding an empty
// one means ready, and an inner text is the error.
QCoro::Task<std::optional<std::optional<QString>>>
MeetingRecordPageState::waitSessionReady(std::shared_ptr<SessionReady> completion, std::chrono::milliseconds timeout)
{
    // The pointer refers to the latch but shares ownership of the whole SessionReady, so the
    // object stays alive while the race runs even if the session has dropped it.
    QCoro::Task<> wait = meetingRecordAwaitLatch(std::shared_ptr<SignalLatch>(completion, &completion->latch));
    QCoro::Task<bool> racing = withTimeout(std::move(wait), timeout);
    const bool done = co_await std::move(racing);
    if (!done)
        co_return std::nullopt;
    co_return std::optional<std::optional<QString>>(completion->error);
}

// Connects and then waits for the meeting id. The result is an error text, so an absent value
// means success; the page closing, a failed connect and a timeout each give a text of their own.
QCoro::Task<std::optional<QString>> MeetingRecordPageState::awaitSessionReady(std::shared_ptr<SessionReady> completion)
{
    const Guard alive = guard();
    MeetingWsClient *client = m_wsClient.get();
    const bool connected = co_await client->connect();
    if (!alive)
        co_return kMeetingRecordUnmounted;
    if (!connected) {
        // The teardown decided the start while the socket opened.
        if (completion->latch.isFired())
            co_return completion->error.value_or(QString());
        Log::info(kMeetingRecordTag, u"start aborted: ws connect failed before BACK_MEETING_ID"_s);
        co_return S::current().meetingRecordConnectFailed();
    }
    auto step19 = waitSessionReady(completion, kSessionReadyTimeout);
    const std::optional<std::optional<QString>> result = co_await std::move(step19);
    if (!alive)
        co_return kMeetingRecordUnmounted;
    if (!result) {
        Log::info(kMeetingRecordTag, u"session ready timeout after 10s (no BACK_MEETING_ID)"_s);
        co_return S::current().meetingRecordServiceTimeout();
    }
    co_return *result;
}

// The default input is looked up before the capture starts, so the microphone display can name the
// device as soon as audio flows. The capture's own answer is returned unchanged, and a page closed
// during the lookup starts none.
QCoro::Task<bool> MeetingRecordPageState::startLocalCapture(bool microphoneOnly)
{
    const Guard alive = guard();
    Log::info(kMeetingRecordTag, u"audio start: resolve default input forceMicOnly="_s + boolText(microphoneOnly));
    const std::optional<QString> defaultId = co_await DesktopAudioInputBridge::getDefaultInputDeviceId();
    if (!alive)
        co_return false;
    m_microphone->setSystemDefaultInput(defaultId);
    Log::info(kMeetingRecordTag,
              u"audio start: defaultInput="_s + defaultId.value_or(u"-"_s) + u" → startStreamRecording"_s);
    AudioRecorderService *recorder = m_recorder;
    auto step20 = recorder->startStreamRecording(true, microphoneOnly);
    const bool ok = co_await std::move(step20);
    Log::info(kMeetingRecordTag, u"audio start: startStreamRecording ok="_s + boolText(ok));
    co_return ok;
}

// Brings a started or half-started session back to idle: the wait ends, then the capture, then the
// socket, and the display is reset last. A non-empty message opens the retry dialog as a separate
// task, so the caller gets control back without waiting for the user.
QCoro::Task<> MeetingRecordPageState::abortStart(QString message)
{
    const Guard alive = guard();
    // Fires the latch as well, so a coroutine still waiting for the session does not hang until
    // its timeout.
    if (m_sessionReady)
        dropSessionReady(m_sessionReady);
    // The callback is removed before the recorder is stopped, since frames may still arrive while
    // the stop runs.
    m_recorder->setOnAudioFrame({});
    AudioRecorderService *recorder = m_recorder;
    co_await recorder->stopRecording();
    if (!alive)
        co_return;
    MeetingWsClient *client = m_wsClient.get();
    co_await client->disconnect();
    if (!alive)
        co_return;
    m_elapsedMs = 0;
    m_recordingStartedAt.reset();
    m_recordingStartedAtText.reset();
    updateDurationText();
    for (int &level : m_voiceLevels)
        level = 0;
    m_phase = MeetingRecordPhase::idle;
    m_statusText.reset();
    notifyChanged();
    if (!message.isEmpty()) {
        Log::info(kMeetingRecordTag, u"abortStart uiMessage="_s + message);
        spawn(kMeetingRecordTag, u"start failure dialog"_s, showStartFailedRetryDialog(message));
    }
}

// Pauses first, so that the blocking view appears over a recording that no longer runs without any
// input. The page may close during the pause, hence the check.
QCoro::Task<> MeetingRecordPageState::pauseForLostMicrophone()
{
    const Guard alive = guard();
    co_await pauseRecording();
    if (!alive)
        co_return;
    showBlocking(MeetingRecordBlockingKind::audioStartFailed);
}

// Receives each captured frame and picks one of three ways for it: the queue behind a closing gap,
// the open gap, or the live connection. A frame that fits none, such as one captured before the
// session is ready, only moves the level display.
void MeetingRecordPageState::handleCapturedAudioFrame(const QString &base64Chunk, int volume)
{
    // A rolling window: the oldest level leaves and the newest enters, so the list keeps its
    // length.
    m_voiceLevels.removeFirst();
    m_voiceLevels.append(volume);
    m_microphone->onFrameVolume(volume);
    // Tested first because completeRealtimeRecovery has cleared the loss flags by then. Without
    // this branch a new frame could go out live before the older tail.
    if (m_gapTailPending) {
        // A recovery sends the gap's tail first; this frame follows it.
        m_framesDuringTail.append(base64Chunk);
    } else if (m_offlineBuffer->isOpen() || m_realtimeOffline || m_realtimeServiceUnavailable) {
        // The realtime channel is down: the gap keeps the audio (a frame that
        // cannot be decoded is dropped).
        const auto decoded
            = QByteArray::fromBase64Encoding(base64Chunk.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            m_offlineBuffer->addPcm(*decoded);
    } else if (isActivePhase() && sessionReady()) {
        // The recorder has counted this frame: it starts one frame before the position.
        sendAudioFrame(base64Chunk, volume, audioPositionMs() - OfflineAudioBackfillStore::kFrameMs);
    }
    notifyChanged();
}

// Sends one frame and remembers it until the server has been heard from well after it. positionMs
// is the start of the frame; beginOfflineGapIfClosed relies on it to find an unbroken run. The
// volume is used in the log alone, and a recovery passes -1 for audio whose level is no longer
// known.
void MeetingRecordPageState::sendAudioFrame(const QString &base64Chunk, int volume, qint64 positionMs)
{
    m_wsClient->sendAudioBase64(base64Chunk);
    ++m_audioFramesSent;
    const std::chrono::milliseconds now = Clock::current().monotonic();
    // Frames sent well before the server was last heard have arrived.
    if (const std::optional<std::chrono::milliseconds> heard = m_wsClient->lastInboundAt()) {
        // The list is in sending order, so looking at the front is enough. If the server was last
        // heard at 20000, frames sent before 20000 minus the margin leave the list and later ones
        // stay. Until the server has been heard at all, none is removed.
        while (!m_unheardFrames.isEmpty() && m_unheardFrames.first().sentAt < *heard - kUnheardFrameMargin)
            m_unheardFrames.removeFirst();
    }
    m_unheardFrames.append({positionMs, now, base64Chunk});
    // Logs the first frame and then every fiftieth: numbers 1, 51, 101 and so on.
    if (m_audioFramesSent % 50 == 1)
        Log::info(kMeetingRecordTag,
                  u"audio #"_s + QString::number(m_audioFramesSent) + u" vol="_s + QString::number(volume) + u" len="_s
                      + QString::number(base64Chunk.size()));
}

// A tick that arrives outside an active recording is ignored, so it cannot overwrite the duration
// that an abort has set back to zero. Each accepted tick also checks the maximum length.
void MeetingRecordPageState::onDurationChanged(std::chrono::milliseconds elapsed)
{
    if (!isActivePhase())
        return;
    m_elapsedMs = elapsed.count();
    updateDurationText();
    notifyChanged();
    maybeEnforceMaxRecordingDuration();
}

// Rounds down to whole seconds and splits them: 3725000 ms are 3725 s, which gives 01:02:05. From
// 100 hours on the first part simply grows to three digits.
QString formatMeetingRecordDuration(qint64 elapsedMs)
{
    const qint64 seconds = elapsedMs / 1000;
    return meetingRecordTwoDigits(seconds / 3600) + u':' + meetingRecordTwoDigits(seconds / 60 % 60) + u':'
        + meetingRecordTwoDigits(seconds % 60);
}

void MeetingRecordPageState::updateDurationText()
{
    m_durationText = formatMeetingRecordDuration(m_elapsedMs);
}

// Changes the offline flag and what hangs on it; setting the value it already has does nothing.
// When going offline the order matters: the segments are closed and marked while the flag is still
// down, the offline cycle opens after it is set, and the footer is synced last because it reads
// the flag.
void MeetingRecordPageState::setRealtimeOffline(bool offline)
{
    if (m_realtimeOffline == offline)
        return;
    if (offline) {
        // The segments as they stand now are the pre-offline ones; a later
        // continuation of one of them moves below the recovery notices.
        m_transcript->finalizeIncompleteSegmentsLocally();
        m_transcript->markSegmentsAtOfflineStart();
    }
    m_realtimeOffline = offline;
    if (offline)
        m_transcript->beginOfflineCycle();
    syncTranscriptFooter();
    if (offline)
        scrollTranscriptForNotice();
    else
        m_uiRefresh->markDirty();
    notifyChanged();
}

// The transcript answers whether it added any notices; without new ones the list is not scrolled,
// so a reader is not pulled to the end for nothing.
void MeetingRecordPageState::commitNetworkRecoveryTimelineNotices()
{
    if (m_transcript->commitNetworkRecoveryTimelineNotices())
        scrollTranscriptForNotice();
}

// Asks for a repaint that scrolls and also tells the views to follow the end again, in case the
// user had scrolled away from it.
void MeetingRecordPageState::scrollTranscriptForNotice()
{
    m_uiRefresh->markDirty({.scrollTranscript = true});
    Q_EMIT transcriptRepinRequested();
}

// Hands all three flags over together, so the transcript can choose the footer from the
// combination. Code that changes one of them has to call this afterwards, or the footer keeps the
// old state.
void MeetingRecordPageState::syncTranscriptFooter()
{
    m_transcript->setRealtimeState(m_realtimeOffline, m_realtimeServiceUnavailable, m_asrDegraded);
}

// Connection events ---------------------------------------------------------------

void MeetingRecordPageState::onWsError(const MeetingWsError &error)
{
    // Remembered for isNetworkSideDisruption, which reads its kind later. A watchdog timeout also
    // records when the server was last heard, and the error state that follows uses that time to
    // open the gap far enough back.
    m_lastWsFailure = error.failure();
    if (error.kind == MeetingWsError::Kind::watchdogTimeout)
        m_silentLossHeardAt = m_wsClient->lastInboundAt();
    Log::info(kMeetingRecordTag, u"WS error "_s + m_lastWsFailure->toLogLine() + u": "_s + error.message);
}

// Reacts to the error state alone. An error during a session wait ends that wait; one during an
// active recording opens the gap and starts the classification. In all other phases there is
// nothing to recover.
void MeetingRecordPageState::onConnectionStateChanged(MeetingWsConnectionState state)
{
    if (state != MeetingWsConnectionState::error)
        return;
    // Taken out on every error, even if this one ends a wait, so that the time of one silent loss
    // cannot move the start of a later gap.
    const std::optional<std::chrono::milliseconds> silentLossHeardAt = std::exchange(m_silentLossHeardAt, std::nullopt);
    if (m_sessionReady && !m_sessionReady->latch.isFired()) {
        const bool active = isActivePhase();
        const bool serviceSide = m_lastWsFailure
            && (m_lastWsFailure->kind == u"service"_s || m_lastWsFailure->kind == u"handshake"_s
                || m_lastWsFailure->kind == u"auth"_s);
        const S texts = S::current();
        // The service text needs both an active recording and a failure on the service's side. A
        // start that fails in the handshake therefore still reports that the connection failed.
        const QString text
            = active && serviceSide ? texts.meetingRecordServiceError() : texts.meetingRecordConnectFailed();
        Log::info(kMeetingRecordTag,
                  u"ws connection error during session ready active="_s + boolText(active) + u" "_s
                      + (m_lastWsFailure ? m_lastWsFailure->toLogLine() : QString()));
        completeSessionReady(text);
        return;
    }
    if (isActivePhase() && !m_finalizing) {
        // The client's own retry is cancelled first; the disruption handling decides when to
        // connect again. The gap is opened here and not in the spawned task, because that task
        // awaits a probe and the frames captured meanwhile need a place.
        m_wsClient->cancelAutoReconnect();
        // From the moment the socket fails, the audio goes to the gap, not into
        // a dead socket; after a silent loss, with what may not have arrived.
        beginOfflineGapIfClosed(silentLossHeardAt);
        spawn(kMeetingRecordTag, u"realtime disruption"_s, handleRealtimeWsDisruption());
    }
}

// The meeting id is what makes a session ready, at the start and after a reconnect alike. A new
// connection does not know the switches, so interpretation is synced again, and translation is
// asked for when its tab is showing.
void MeetingRecordPageState::onMeetingId(const BackMeetingIdData &data)
{
    completeSessionReady(std::nullopt);
    Log::info(kMeetingRecordTag, u"meetingId="_s + data.meetingId);
    m_meetingId = data.meetingId;
    // During the start the phase is still connecting and startRecording clears the status itself;
    // otherwise an old notice about a lost session is removed here.
    if (m_phase != MeetingRecordPhase::connecting)
        m_statusText.reset();
    notifyChanged();
    m_realtimeInterpret->syncToServer();
    if (m_artifactTab == MeetingArtifactTab::translation)
        m_liveTranslation->enableOnTabEnter();
    spawn(kMeetingRecordTag, u"speaker candidates"_s, m_speakerRename->refreshCandidates());
}

// Sorts a server error by what it touches. Points and a refused resume come first, since they end
// the session in any phase. During a session wait the error becomes the result of that wait, and
// the rest is shown in its own state or as a toast.
void MeetingRecordPageState::onBackError(const BackMeetingErrorData &data)
{
    const QString text = data.message.isEmpty() ? S::current().meetingRecordServiceError() : data.message;
    // Any server error settles a pending mark as failed, as the error may be the only reply to it.
    if (m_markPending)
        finishMarkRequest(false);
    // Read before any completion below fires the latch; afterwards the same test would say that
    // nobody is waiting.
    const bool waiting = m_sessionReady && !m_sessionReady->latch.isFired();
    if (data.isPointsNotEnough()) {
        // An empty text ends the wait as failed, and the start then aborts without its own failure
        // dialog.
        if (waiting)
            completeSessionReady(QString());
        spawn(kMeetingRecordTag, u"points not enough"_s, handlePointsNotEnoughFromWs());
        return;
    }
    if (data.isResumeClientBehindServer()) {
        // Set before the wait is completed, so that a recovery woken by it sees the refusal and
        // leaves the session to handleResumeClientBehindServer.
        m_resumeBehindServer = true;
        m_wsClient->cancelAutoReconnect();
        if (waiting)
            completeSessionReady(text);
        notifyChanged();
        spawn(kMeetingRecordTag, u"resume behind server"_s, handleResumeClientBehindServer(text));
        return;
    }
    if (!waiting) {
        if (!isActivePhase()) {
            // A retried stop (the phase is idle) hears no other answer: its wait fails with this message.
            failStopAck(data.message);
            showToast(text);
            return;
        }
        // Recognition and interpretation errors have a lasting display of their own, so no toast
        // is shown for them. The recording itself goes on.
        if (data.isAsrError()) {
            enterAsrDegraded();
            return;
        }
        if (data.isInterpretError()) {
            m_interpretErrorShown = true;
            notifyChanged();
            return;
        }
    } else {
        Log::info(kMeetingRecordTag,
                  u"session ready failed BACK_ERROR code="_s + data.code + u" message="_s + data.message);
        completeSessionReady(text);
    }
    showToast(text);
}

// Evaluates the points again to learn which dialog fits. A free account is offered a subscription,
// another account is told about its credits, and a failed evaluation shows the blocking view
// instead. The entry gate's flag is borrowed, so a running gate makes this call return and
// repeated errors do not stack dialogs.
QCoro::Task<> MeetingRecordPageState::handlePointsNotEnoughFromWs()
{
    if (m_entryGateBusy)
        co_return;
    const Guard alive = guard();
    m_entryGateBusy = true;
    auto step21 = MeetingEntryPointsGate::evaluate(userId());
    const MeetingEntryPointsGateResult gate = co_await std::move(step21);
    if (!alive)
        co_return;
    const MeetingPointsInsufficientVariant variant = gate.precheck.isFreeAccount()
        ? MeetingPointsInsufficientVariant::subscriptionRequired
        : MeetingPointsInsufficientVariant::creditsInsufficient;
    QCoro::Task<> outcome
        = gate.precheck.success ? showPointsInsufficient(variant) : showPointsPrecheckFailedBlocking(gate.precheck);
    co_await std::move(outcome);
    if (!alive)
        co_return;
    m_entryGateBusy = false;
    notifyChanged();
}

// The poll timer, the banner and a resume may all ask at the same moment. They then share one
// attempt and one answer instead of replacing each other's completion.
QCoro::Task<bool> MeetingRecordPageState::reconnectWsWithMeetingContext()
{
    // Every caller while one run is pending shares its result.
    return m_reconnectInFlight.run([this] { return reconnectWsWithMeetingContextOnce(); });
}

QCoro::Task<bool> MeetingRecordPageState::reconnectWsWithMeetingContextOnce()
{
    const Guard alive = guard();
    MeetingWsClient *client = m_wsClient.get();
    // Fixed once per attempt. The recorder and the gap move on while the socket connects, and
    // completeRealtimeRecovery has to cut at the position the server was told, not at the one
    // reached by then.
    m_reconnectResumeMs = reconnectResumePositionMs();
    client->setResumeContext(m_meetingId, m_reconnectResumeMs);
    client->cancelAutoReconnect();
    // A socket that is open without a ready session is closed first, so the new resume context
    // goes out with a fresh connection.
    if (client->state() == MeetingWsConnectionState::connected && !client->sessionReady()) {
        co_await client->disconnect();
        if (!alive)
            co_return false;
    }
    // The session is already usable, so no connection is made; the client's own reconnect,
    // cancelled above, is switched on again.
    if (client->state() == MeetingWsConnectionState::connected && client->sessionReady()) {
        client->enableAutoReconnect();
        co_return true;
    }
    std::shared_ptr<SessionReady> completion = newSessionReady();
    // The client schedules no retry of its own after a failure, since the poll timer already
    // repeats the attempt.
    auto step23 = client->connect(MeetingWsConnectOptions {.scheduleReconnectOnFailure = false});
    const bool connected = co_await std::move(step23);
    if (!alive)
        co_return false;
    if (!connected) {
        dropSessionReady(completion);
        co_return false;
    }
    auto step24 = waitSessionReady(completion, kSessionReadyTimeout);
    const std::optional<std::optional<QString>> result = co_await std::move(step24);
    if (!alive)
        co_return false;
    // Dropped with or without an answer. An unfired completion left behind would count as a
    // running wait and hold back the disruption handlers.
    dropSessionReady(completion);
    // The first test is the timeout, the second an error text from the server or the socket.
    if (!result || *result)
        co_return false;
    client->enableAutoReconnect();
    // A completion can also fire without an error because it was replaced or dropped, so the
    // client's actual state has the last word.
    if (!sessionReady())
        co_return false;
    // The old failure is forgotten. Otherwise the next classification could read a reason that no
    // longer applies.
    m_lastWsFailure.reset();
    co_return true;
}

// Pause, resume and marks ------------------------------------------------------------

QCoro::Task<> MeetingRecordPageState::onPauseOrResume()
{
    // One control for all phases. From idle it runs the entry gate again, while connecting it does
    // nothing, and on a recording paused at the maximum length it opens the limit dialog instead
    // of resuming. A stop in progress makes it do nothing.
    if (m_finalizing)
        co_return;
    switch (m_phase) {
    case MeetingRecordPhase::idle: co_await runEntryGateAndStart(); break;
    case MeetingRecordPhase::connecting: break;
    case MeetingRecordPhase::recording: co_await pauseRecording(); break;
    case MeetingRecordPhase::paused:
        if (m_maxDurationReached)
            co_await presentMaxDurationLimitDialog();
        else
            co_await resumeRecording();
        break;
    }
}

// The recorder pauses first and the server is told afterwards, so the pause message does not go
// out while the capture still runs.
QCoro::Task<> MeetingRecordPageState::pauseRecording()
{
    if (m_phase != MeetingRecordPhase::recording)
        co_return;
    const Guard alive = guard();
    AudioRecorderService *recorder = m_recorder;
    co_await recorder->pauseRecording();
    // A stop or a power event may have begun while the recorder paused. It then decides the phase,
    // and setting it to paused here would bring a finished session back.
    if (!alive || m_powerStopRequested || m_finalizing)
        co_return;
    m_wsClient->sendPause();
    m_phase = MeetingRecordPhase::paused;
    notifyChanged();
    BusinessAnalytics::success(u"recording_paused"_s);
}

// Resumes in three steps that each may fail: the length limit, the server session, the capture.
// Until all have passed the phase stays paused, so the user can try again.
QCoro::Task<> MeetingRecordPageState::resumeRecording()
{
    if (m_phase != MeetingRecordPhase::paused)
        co_return;
    // Reaching the limit exactly counts as reached. The flag is set here as well, so the next tap
    // goes straight to the limit dialog.
    if (m_maxDurationReached || m_elapsedMs >= kMaxSessionDurationMs) {
        m_maxDurationReached = true;
        notifyChanged();
        co_await presentMaxDurationLimitDialog();
        co_return;
    }
    const Guard alive = guard();
    // The connection may have been lost during the pause. It is restored before the capture
    // restarts, so a recording does not resume without a server session.
    if (!sessionReady()) {
        const bool reopened = co_await reconnectWsWithMeetingContext();
        if (!alive)
            co_return;
        if (!reopened) {
            // Runs separately because it probes the network again; the status text below appears
            // without waiting for that.
            spawn(kMeetingRecordTag, u"reconnect failure state"_s, applyRealtimeReconnectFailureState());
            m_statusText = S::current().meetingRecordNotRestored();
            notifyChanged();
            co_return;
        }
    }
    m_microphone->resetLevels();
    AudioRecorderService *recorder = m_recorder;
    const bool resumed = co_await recorder->resumeRecording();
    if (!alive)
        co_return;
    // A stop overtook the resume (it may even have ended): the capture the
    // resume restarted stops again, bounded as every stop of the session.
    if (m_powerStopRequested || m_finalizing || m_phase != MeetingRecordPhase::paused) {
        QCoro::Task<> stopping = safeStopLocalRecorder();
        co_await std::move(stopping);
        co_return;
    }
    if (!resumed) {
        m_statusText = S::current().meetingRecordResumeFailed();
        notifyChanged();
        co_return;
    }
    // Sent after the recorder has confirmed, so the server does not expect audio from a capture
    // that failed to restart.
    m_wsClient->sendResume();
    m_phase = MeetingRecordPhase::recording;
    m_statusText.reset();
    notifyChanged();
}

// Takes one mark at a time and keeps a minimum distance between them. An ignored tap does not move
// m_lastMarkAtMs, so tapping quickly does not lengthen the wait. The mark carries the recording's
// elapsed time, which leaves pauses to the recorder's own count.
void MeetingRecordPageState::onMarkTap()
{
    if (m_phase != MeetingRecordPhase::recording || m_markPending)
        return;
    const qint64 now = Clock::current().nowMs();
    if (m_lastMarkAtMs && now - *m_lastMarkAtMs < kMarkMinimumSpacing.count())
        return;
    m_lastMarkAtMs = now;
    m_markPending = true;
    m_wsClient->sendMark(m_elapsedMs);
    m_markTimeoutTimer.start(kMarkAckTimeout);
    Log::info(kMeetingRecordTag, u"mark at "_s + QString::number(m_elapsedMs) + u"ms"_s);
    notifyChanged();
}

// An answer that comes after the timeout finds no pending mark and is ignored; the failure has
// been shown by then.
void MeetingRecordPageState::onMarkAck(const BackMeetingMarkAckData &ack)
{
    if (!m_markPending)
        return;
    if (ack.isSuccess())
        finishMarkRequest(true);
    else
        finishMarkRequest(false, ack.message);
}

// Ends a mark request for the acknowledgement, the timeout and a server error alike. Stopping the
// timer first keeps a settled mark from being failed later.
void MeetingRecordPageState::finishMarkRequest(bool success, std::optional<QString> toastMessage)
{
    m_markTimeoutTimer.stop();
    m_markPending = false;
    if (success) {
        // The mark is put on the newest segment. With no segment yet there is nothing to flag, and
        // the request still ends without a message.
        if (!m_transcript->segments().isEmpty()) {
            const MeetingSegmentPtr &last = m_transcript->segments().list().last();
            last->isMark = true;
            m_transcript->notifySegmentChanged(last->segmentId);
            m_uiRefresh->markDirty();
        }
    } else {
        // A message of blanks counts as none and is replaced by the general failure text.
        const QString message = toastMessage.value_or(QString()).trimmed();
        showToast(message.isEmpty() ? S::current().meetingMarkFailed() : message);
    }
    notifyChanged();
}

// Transcript, translation and interpretation ------------------------------------------

void MeetingRecordPageState::onAsrText(const BackMeetingAsrTextData &data)
{
    // Text without a segment id cannot be placed in the transcript, so it neither changes a
    // segment nor ends a warning.
    if (data.segmentId.value_or(QString()).isEmpty())
        return;
    // Any recognised text shows that the audio is heard.
    const bool wasLowVolume = m_microphone->heard();
    // Both states are read before the text is applied. A text that changes no segment still has to
    // repaint if it ends the low-volume warning or the degraded state.
    const bool wasDegraded = m_asrDegraded;
    const bool changed = m_transcript->applyAsrText(data);
    if (!changed && !wasLowVolume && !wasDegraded)
        return;
    if (wasDegraded) {
        // Cleared and synced before the restored notice is shown, so that the lasting warning is
        // gone when the short notice takes its place.
        m_asrDegraded = false;
        syncTranscriptFooter();
    }
    // Scrolls just when the transcript changed; the end of a warning alone repaints without moving
    // the list, unless the restored notice asks for it below.
    m_uiRefresh->markDirty({.scrollTranscript = changed});
    if (wasDegraded) {
        m_transcript->showTransientFooter(TranscriptFooterNotice {
            .text = S::current().meetingRealtimeServiceRestored(),
            .iconAsset = meeting_transcript_icon::kCheck.toString(),
            .positive = true,
        });
        scrollTranscriptForNotice();
    }
}

void MeetingRecordPageState::onSegmentComplete(const BackMeetingSegmentCompleteData &data)
{
    if (data.segmentId.value_or(QString()).isEmpty())
        return;
    // A completion that changes nothing in the transcript needs no repaint and adds no speaker.
    if (!m_transcript->applySegmentComplete(data))
        return;
    m_uiRefresh->markDirty({.scrollTranscript = true});
    const QString speakerId = data.speakerId.value_or(QString()).trimmed();
    const QString speakerName = data.speakerName.value_or(QString()).trimmed();
    // A speaker becomes a rename candidate when both id and name are known; half a pair could not
    // be offered or assigned.
    if (!speakerId.isEmpty() && !speakerName.isEmpty())
        m_speakerRename->upsertCandidate(MeetingSpeakerCandidate {
            .speakerId = speakerId,
            .speakerName = speakerName,
            .speakerAvatar = data.speakerAvatar.value_or(QString()),
        });
}

// The translated text goes to the controller together with a way to look up its source. The log
// line holds a clipped text, so a long segment does not fill it.
void MeetingRecordPageState::onSegmentTranslate(const BackMeetingSegmentTranslateData &data)
{
    Log::info(kMeetingRecordTag,
              u"SEGMENT_TRANSLATE seg="_s + data.segmentId.value_or(u"-"_s) + u" target="_s
                  + data.targetLanguage.value_or(u"-"_s) + u" end="_s + boolText(data.isEnd) + u" error="_s
                  + data.errorCode.value_or(u"-"_s) + u" msg=\""_s + data.errorMessage.value_or(QString())
                  + u"\" text=\""_s + meetingRecordClipForLog(data.translatedText.value_or(QString())) + u"\""_s);
    // Looks the segment up when the controller asks, so it sees the text as it stands then. The
    // final text is preferred; while it is blank the provisional one is used. An unknown segment
    // gives no source at all.
    const auto sourceOf = [this](const QString &segmentId) -> std::optional<std::pair<QString, QString>> {
        const MeetingSegmentPtr segment = m_transcript->segments().find(segmentId);
        if (!segment)
            return std::nullopt;
        const QString text = segment->fixedText.trimmed().isEmpty() ? segment->tmpText : segment->fixedText;
        return std::pair(text, segment->speakerName.value_or(QString()).trimmed());
    };
    m_liveTranslation->onSegmentTranslate(data, sourceOf);
}

void MeetingRecordPageState::onTranslateAck(const BackMeetingTranslateAckData &ack)
{
    logMeetingRecordAck(u"TRANSLATE_ACK", ack.enabled, ack.status, ack.errorCode, ack.message);
    m_liveTranslation->onTranslateAck(ack);
}

void MeetingRecordPageState::onInterpretPacket(const BackMeetingRealtimeInterpretData &data)
{
    Log::info(kMeetingRecordTag,
              u"INTERPRET block="_s + data.blockId.value_or(u"-"_s) + u" time="_s
                  + data.segmentStartTime.value_or(u"-"_s) + u" offsetMs="_s + QString::number(data.offsetMs)
                  + u" streaming="_s + boolText(data.streaming) + u" end="_s + boolText(data.isEnd) + u" segs="_s
                  + QString::number(data.segmentIds.size()) + u" text=\""_s
                  + meetingRecordClipForLog(data.content.value_or(QString())) + u"\""_s);
    m_realtimeInterpret->onPacket(data);
    // A packet shows that interpretation works again, so the error is taken down. The views are
    // told just when the notice was up, as packets can come often.
    if (m_interpretErrorShown) {
        m_interpretErrorShown = false;
        notifyChanged();
    }
}

void MeetingRecordPageState::onInterpretAck(const BackMeetingRealtimeInterpretAckData &ack)
{
    logMeetingRecordAck(u"INTERPRET_ACK", ack.enabled, ack.status, ack.code, ack.message);
    m_realtimeInterpret->onAck(ack);
}

// An exhausted quota has a text of its own and is tested before the server's message, which would
// otherwise be shown in its place.
void MeetingRecordPageState::showInterpretAckError(const BackMeetingRealtimeInterpretAckData &ack)
{
    const S texts = S::current();
    if (ack.isQuotaExhausted()) {
        showToast(texts.meetingRecordFreeInterpretExhausted());
        return;
    }
    const QString message = ack.message.value_or(QString());
    showToast(message.isEmpty() ? texts.meetingRecordInterpretToggleFailed() : message);
}

// Connects both controllers to the client through callbacks. These hold the raw client pointer, so
// the client must live as long as they may be called; the destructor disposes of it before the
// controllers but does not destroy it there.
void MeetingRecordPageState::setUpTranslationAndInterpretation()
{
    MeetingWsClient *client = m_wsClient.get();
    // Both controllers share this test, so a switch goes out under the same condition under which
    // the client can send audio.
    const auto ready = [client] { return client->canSendAudio(); };
    m_translationFilter = std::make_unique<MeetingTranslationTabFilter>();
    // The filter is created just before, because the transcript may call back as soon as this is
    // set. The tab is read at the time of the call, so a segment is judged by the tab showing
    // then.
    m_transcript->setMarkExcluded([this](const QString &segmentId) {
        m_translationFilter->markExcludedIfNeeded(m_artifactTab == MeetingArtifactTab::translation, segmentId);
    });

    m_realtimeInterpret = std::make_unique<RealtimeInterpretController>();
    m_realtimeInterpret->bindWs(
        ready, [this](const BackMeetingRealtimeInterpretAckData &ack) { showInterpretAckError(ack); },
        [this] { m_uiRefresh->markDirty({.scrollInterpret = true}); },
        [client](bool enabled) { client->sendRealtimeInterpret(enabled); });
    QObject::connect(m_realtimeInterpret.get(), &RealtimeInterpretController::changed, this,
                     [this] { m_uiRefresh->markDirty({.scrollInterpret = true}); });

    m_liveTranslation = std::make_unique<MeetingLiveTranslationController>();
    m_liveTranslation->bindWs(ready, [client](bool enabled, const std::optional<QString> &target) {
        client->sendMeetingTranslate(enabled, target.value_or(QString()));
    });
    QObject::connect(m_liveTranslation.get(), &MeetingLiveTranslationController::changed, this, [this] {
        m_uiRefresh->markDirty({.scrollTranscript = m_artifactTab == MeetingArtifactTab::translation});
    });
    // Called after bindWs, which gives the controller the callbacks it needs to reach the client.
    m_realtimeInterpret->init();
    // The language is the part of the locale name before the underscore: "zh_CN" gives "zh", which
    // is then brought to its canonical form.
    m_liveTranslation->loadDefaults(intl::canonicalLanguageCode(QLocale().name().section(u'_', 0, 0)));
}

// Switches the visible tab and with it the server's translation. Entering prepares the filter and
// shows the tab before translation is asked for; leaving removes what the filter no longer needs
// before it is switched off.
void MeetingRecordPageState::setArtifactTab(MeetingArtifactTab tab)
{
    // A tap on the translation tab while it shows enters it again (a failed
    // switch is asked for anew); the transcript tab has nothing to redo.
    if (tab == m_artifactTab && tab == MeetingArtifactTab::transcript)
        return;
    const QList<MeetingSegmentPtr> &segments = m_transcript->segments().list();
    // Set before the filter and the controllers run, because the exclusion callback, the changed
    // handler and onMeetingId all read the current tab.
    m_artifactTab = tab;
    if (tab == MeetingArtifactTab::translation) {
        m_translationFilter->onEnterTab(segments);
        notifyChanged();
        m_liveTranslation->enableOnTabEnter();
        scrollTranscriptForNotice();
        return;
    }
    MeetingLiveTranslationController *translation = m_liveTranslation.get();
    // The filter gets two callbacks, one to ask whether a segment has a translation and one to
    // drop an entry, and so does not need to know the controller itself.
    m_translationFilter->onLeaveTab([translation](const QString &id) { return translation->hasTranslationFor(id); },
                                    [translation](const QString &id) { translation->removeItemForSegment(id); },
                                    segments);
    notifyChanged();
    m_liveTranslation->disableOnTabLeave();
}

QList<MeetingSegmentPtr> MeetingRecordPageState::translationVisibleSegments() const
{
    return m_translationFilter->visibleSegments(m_transcript->segments().list());
}

// Asks for a language and applies it. The tab is examined after the dialog closes, because the
// user or an event may have switched it while the dialog was open.
QCoro::Task<> MeetingRecordPageState::onOpenTranslationLanguageDialog()
{
    const Guard alive = guard();
    std::shared_ptr<MeetingRecordPageViews> views = m_views;
    const QString current = meeting_translation_target::apiCode(m_liveTranslation->target());
    auto step25 = views->showTranslationLanguageDialog(current);
    const std::optional<QString> chosenCode = co_await std::move(step25);
    if (!alive)
        co_return;
    // A dismissed dialog and an unknown code both give no target, and the current language stays.
    const std::optional<MeetingTranslationTarget> chosen = meeting_translation_target::tryParse(chosenCode);
    if (!chosen)
        co_return;
    // With the translation tab showing, the change goes through the controller's full switch. On
    // the transcript tab the choice is set locally.
    QCoro::Task<> apply = m_artifactTab == MeetingArtifactTab::translation
        ? m_liveTranslation->changeTarget(*chosen)
        : m_liveTranslation->setTargetLocally(*chosen);
    co_await std::move(apply);
    if (alive)
        notifyChanged();
}

} // namespace nolk
