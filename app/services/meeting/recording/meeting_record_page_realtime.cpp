// The record session when its realtime channel fails: a network-side or a
// service-side loss keeps the audio in the offline gap, polls for recovery
// and reconnects with the meeting's resume context.

#include "app/network/reachability/connectivity_monitor.h"
#include "app/services/analytics/business_analytics.h"
#include "app/services/audio/capture/audio_recorder_service.h"
#include "app/services/meeting/offline/offline_audio_backfill_service.h"
#include "app/services/meeting/offline/offline_audio_capture_buffer.h"
#include "app/services/meeting/recording/meeting_record_page_state.h"
#include "runtime/async/spawn.h"
#include "runtime/log/log.h"

using namespace Qt::StringLiterals;

namespace nolk {

inline namespace meeting_record_realtime_internal {

// Passed to Log::info and to spawn in the functions below, so a spawned recovery carries the same
// tag as the log lines around it.
constexpr QStringView kRealtimeTag = u"MEETING";

} // namespace meeting_record_realtime_internal

// The position is the number of frames the recorder has emitted times the length of one frame, so
// it marks the end of the newest frame. A caller that needs the start of that frame subtracts one
// kFrameMs. Wall-clock time plays no part in it.
qint64 MeetingRecordPageState::audioPositionMs() const
{
    return m_recorder->emittedFrameCount() * OfflineAudioBackfillStore::kFrameMs;
}

bool MeetingRecordPageState::offlineGapOpen() const
{
    return m_offlineBuffer->isOpen();
}

std::optional<qint64> MeetingRecordPageState::offlineGapStartMs() const
{
    return m_offlineBuffer->startMs();
}

bool MeetingRecordPageState::offlineReconnectPolling() const
{
    return m_offlineReconnectTimer.isActive();
}

// Ends the open gap at endMs and answers with what was stored, or nothing. Audio after endMs would
// come back as the result's tail, which this wrapper drops; completeRealtimeRecovery and
// sendShortGapLive call finish themselves because they need that tail.
QCoro::Task<std::optional<OfflineAudioSegmentMeta>> MeetingRecordPageState::finishOfflineGap(qint64 endMs,
                                                                                             QString meetingId)
{
    QCoro::Task<OfflineAudioGapResult> finishing = m_offlineBuffer->finish(endMs, std::move(meetingId));
    const OfflineAudioGapResult result = co_await std::move(finishing);
    co_return result.stored;
}

// Drops the gap held by the buffer and, for a known meeting, posts the deletion of what is already
// stored. The job captures the id by value because it may run after the caller's string is gone.
// With an empty id the stored files are left alone.
void MeetingRecordPageState::discardOfflineAudio(const QString &meetingId)
{
    m_offlineBuffer->discard();
    if (!meetingId.isEmpty())
        OfflineAudioBackfillStore::post([meetingId] { OfflineAudioBackfillStore::deleteMeeting(meetingId); });
}

void MeetingRecordPageState::dumpPendingOfflineAudio(const QString &meetingId) const
{
    OfflineAudioBackfillStore::post([meetingId] { OfflineAudioBackfillStore::debugDumpPendingForMeeting(meetingId); });
}

// The common gate of the disruption handlers. It refuses while another handling runs, while a stop
// or the entry gate is busy, and while a session wait is open: a failure then ends that wait, and
// whoever waits deals with the result.
bool MeetingRecordPageState::canHandleRealtimeDisruption() const
{
    return !m_resumeBehindServer && !m_handlingRealtimeDisruption && !m_finalizing && !m_stopPromptOpen
        && !m_entryGateBusy && !sessionReadyWaitInProgress();
}

// Asks the injected probe if there is one, otherwise the connectivity monitor's default probe.
// Reachability is tested anew at each call; no earlier answer is kept here.
QCoro::Task<bool> MeetingRecordPageState::hasUsableNetwork()
{
    QCoro::Task<bool> probing = m_networkProbe ? m_networkProbe() : ConnectivityMonitor::defaultProbe();
    const bool usable = co_await std::move(probing);
    co_return usable;
}

// Tells a network loss from a service loss. No usable network decides it at once. Otherwise the
// last recorded socket failure must be of kind "network": with a working network, a last failure
// of kind "handshake", or none at all, counts as service side.
QCoro::Task<bool> MeetingRecordPageState::isNetworkSideDisruption()
{
    const Guard alive = guard();
    QCoro::Task<bool> probing = hasUsableNetwork();
    const bool usable = co_await std::move(probing);
    if (!usable)
        co_return true;
    // The guard comes first because the rest reads members. A session gone during the probe gives
    // false here but true on the branch above, so callers check their own guard before using the
    // answer.
    co_return alive &&m_lastWsFailure && m_lastWsFailure->kind == u"network"_s;
}

// Classifies a failed socket and hands over to one of two handlers. The probe takes time, and a
// stop may begin meanwhile; both handlers test the gate and the phase again, so the check here
// merely saves a needless probe.
QCoro::Task<> MeetingRecordPageState::handleRealtimeWsDisruption()
{
    if (!canHandleRealtimeDisruption() || !isActivePhase())
        co_return;
    const Guard alive = guard();
    QCoro::Task<bool> deciding = isNetworkSideDisruption();
    const bool networkSide = co_await std::move(deciding);
    if (!alive)
        co_return;
    if (networkSide)
        handleNetworkFluctuation();
    else
        handleServiceUnavailableDuringRecording();
}

// The earlier status is not used. Going offline counts during an active recording; coming online
// starts a recovery in any phase, which returns by itself when no loss is flagged.
void MeetingRecordPageState::onConnectivityStatusChanged(NetworkConnectivityStatus, NetworkConnectivityStatus next)
{
    if (next == NetworkConnectivityStatus::offline && isActivePhase())
        handleNetworkFluctuation();
    else if (next == NetworkConnectivityStatus::online)
        spawn(kRealtimeTag, u"realtime recovery"_s, recoverRealtimeAfterNetwork());
}

// Stops the client's own reconnects so that the polling below is what drives them, and closes the
// half-recognised segments. The resume position set here is provisional:
// reconnectWsWithMeetingContextOnce sets it again just before it connects.
void MeetingRecordPageState::prepareRealtimeDegradation()
{
    m_wsClient->cancelAutoReconnect();
    m_wsClient->setResumeContext(m_meetingId, audioPositionMs());
    m_transcript->finalizeIncompleteSegmentsLocally();
}

// Opens a gap at the current position, or earlier when lastHeardAt says since when the server has
// been silent. Without lastHeardAt no sent frame is taken back. With a gap already open the call
// changes nothing except the list of unheard frames, so several paths may call it for one loss.
void MeetingRecordPageState::beginOfflineGapIfClosed(std::optional<std::chrono::milliseconds> lastHeardAt)
{
    // Emptied before the early returns: whichever way this call ends, frames sent over the lost
    // connection must not be counted into a later gap.
    const QList<SentAudioFrame> sent = std::exchange(m_unheardFrames, {});
    // A recovery still waiting for its gap's tail opens the next gap itself.
    if (m_gapTailPending) {
        m_gapWantedDuringTail = true;
        return;
    }
    // An open gap goes on: restarting it would lose the audio it holds.
    if (m_offlineBuffer->isOpen())
        return;
    // A silent loss: the frames sent from shortly before the server was last
    // heard may never have arrived. Only an unbroken run up to the position
    // can be taken back.
    qsizetype first = sent.size();
    // Walks back from the newest sent frame, moving the start by one frame each time. With frame
    // length F and position 10F, sent frames at 7F, 8F and 9F give a start of 7F. If 8F were
    // absent from the list, the walk would stop at 9F, since a hole would shift all audio before
    // it. A frame sent before the cutoff also ends the walk.
    qint64 startMs = audioPositionMs();
    if (lastHeardAt) {
        const std::chrono::milliseconds cutoff = *lastHeardAt - kUnheardFrameMargin;
        while (first > 0 && sent[first - 1].sentAt >= cutoff
               && sent[first - 1].positionMs == startMs - OfflineAudioBackfillStore::kFrameMs) {
            --first;
            startMs -= OfflineAudioBackfillStore::kFrameMs;
        }
    }
    // The gap opens at the moved-back start before any frame is added, so that its start and its
    // first sample belong together. Without a meeting id it opens with an empty one.
    m_offlineBuffer->begin(startMs, m_meetingId.value_or(QString()));
    // Oldest first, so the gap holds the frames in the order they were captured. The live frames
    // that follow are appended by handleCapturedAudioFrame.
    for (qsizetype i = first; i < sent.size(); ++i) {
        if (const auto decoded
            = QByteArray::fromBase64Encoding(sent[i].base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors))
            m_offlineBuffer->addPcm(*decoded);
    }
    if (first < sent.size()) {
        // Frames taken back into the gap no longer count as sent. With 120 sent and 3 taken back
        // the counter returns to 117.
        m_audioFramesSent -= sent.size() - first;
        Log::info(kRealtimeTag,
                  u"silent loss: the gap starts at "_s + QString::number(startMs) + u"ms with "_s
                      + QString::number(sent.size() - first) + u" frames sent since the server was last heard"_s);
    }
}

// Chooses where the server is told to go on. A gap shorter than kMinGapMs is resumed from its
// start, so all its audio goes out live; otherwise the server resumes at the current position and
// the gap is stored. For position 12000 and gap start 11400 the length is 600: the answer is 11400
// if kMinGapMs is above 600, else 12000.
qint64 MeetingRecordPageState::reconnectResumePositionMs() const
{
    const qint64 position = audioPositionMs();
    const std::optional<qint64> gapStart = m_offlineBuffer->startMs();
    // Only a gap that keeps its frames (it has the meeting's folder) can be sent.
    if (gapStart && !m_meetingId.value_or(QString()).trimmed().isEmpty()
        && position - *gapStart < OfflineAudioBackfillStore::kMinGapMs)
        return *gapStart;
    return position;
}

// Enters the offline state once and keeps the polling running. A repeated call while already
// offline skips the whole block and just makes sure that the timer is active.
void MeetingRecordPageState::handleNetworkFluctuation()
{
    if (!canHandleRealtimeDisruption() || !isActivePhase())
        return;
    if (!m_realtimeOffline) {
        // Held during the synchronous work below, which emits signals: a slot that reports another
        // disruption is turned away by canHandleRealtimeDisruption instead of entering here a
        // second time.
        m_handlingRealtimeDisruption = true;
        m_networkRecoveryPending = true;
        prepareRealtimeDegradation();
        // After a socket error the gap is already open and this does nothing. It opens the gap
        // when the connectivity monitor notices the loss before the socket does.
        beginOfflineGapIfClosed();
        m_realtimeRetryFailed = false;
        // Marks the segments at the loss, opens the timeline's offline cycle and repaints.
        setRealtimeOffline(true);
        BusinessAnalytics::success(u"recording_offline"_s);
        m_handlingRealtimeDisruption = false;
    }
    startOfflineReconnectPolling();
}

// Switches to the service-side state, also from a network loss that turns out to be one. It
// returns if that state already stands alone; with m_realtimeOffline set as well it runs again and
// clears that flag.
void MeetingRecordPageState::handleServiceUnavailableDuringRecording()
{
    if (!canHandleRealtimeDisruption() || !isActivePhase() || (m_realtimeServiceUnavailable && !m_realtimeOffline))
        return;
    m_handlingRealtimeDisruption = true;
    prepareRealtimeDegradation();
    beginOfflineGapIfClosed();
    // A network loss before this one keeps its timeline cycle open for the recovery notices.
    m_realtimeServiceUnavailable = true;
    // Assigned directly instead of through setRealtimeOffline; the footer sync below then passes
    // the changed flags to the transcript in one step.
    m_realtimeOffline = false;
    m_realtimeRetryFailed = false;
    m_networkRecoveryPending = false;
    syncTranscriptFooter();
    scrollTranscriptForNotice();
    notifyChanged();
    startOfflineReconnectPolling();
    Log::info(kRealtimeTag,
              u"realtime service unavailable "_s
                  + (m_lastWsFailure ? m_lastWsFailure->toLogLine() : u"kind=unknown"_s));
    m_handlingRealtimeDisruption = false;
}

// The one recovery path shared by the connectivity monitor, the poll timer and the banner. It
// probes, reconnects, then either completes the recovery or settles which failure state to show.
// Each await is followed by a guard check, since the page may close during the wait.
QCoro::Task<> MeetingRecordPageState::recoverRealtimeAfterNetwork()
{
    const Guard alive = guard();
    if (m_windowTeardownDone || m_resumeBehindServer
        || !(m_realtimeOffline || m_realtimeServiceUnavailable || m_networkRecoveryPending))
        co_return;
    QCoro::Task<bool> probing = hasUsableNetwork();
    const bool usable = co_await std::move(probing);
    // Without a usable network the state stays as it is, and the poll timer, if running, tries
    // again at its next tick.
    if (!alive || !usable || m_windowTeardownDone)
        co_return;
    QCoro::Task<bool> reconnecting = reconnectWsWithMeetingContext();
    const bool ok = co_await std::move(reconnecting);
    // When the server refuses the resume, handleResumeClientBehindServer takes over the session,
    // so neither success nor failure is applied here.
    if (!alive || m_resumeBehindServer)
        co_return;
    if (ok) {
        // The position the server was told, also when this call joined a reconnect already running.
        QCoro::Task<> completing = completeRealtimeRecovery(m_reconnectResumeMs.value_or(audioPositionMs()));
        co_await std::move(completing);
        co_return;
    }
    // A failed attempt can find the gap closed, for example when only m_networkRecoveryPending
    // brought the call here. From now on the audio must have somewhere to go.
    beginOfflineGapIfClosed();
    QCoro::Task<> failing = applyRealtimeReconnectFailureState();
    co_await std::move(failing);
}

// Clears the loss state, cuts the gap at endMs and sends what was captured after the cut. endMs
// must be the position given to the server at the reconnect: audio before it belongs to the stored
// gap, audio after it to the live stream, and any other value would lose or repeat audio between
// the two.
QCoro::Task<> MeetingRecordPageState::completeRealtimeRecovery(qint64 endMs)
{
    // One recovery at a time cuts the gap: a second call meanwhile has nothing to add.
    if (m_gapTailPending)
        co_return;
    const Guard alive = guard();
    // Read before the flags are cleared, because it decides whether the views need a repaint.
    const bool wasDisrupted = m_realtimeOffline || m_realtimeServiceUnavailable || m_networkRecoveryPending;
    // Cleared before the await on the buffer. A loss that happens during that await sets its flags
    // anew, and the test after it can then tell a new loss from the old one.
    m_realtimeOffline = false;
    m_realtimeRetryFailed = false;
    m_realtimeServiceUnavailable = false;
    m_lastWsFailure.reset();
    m_networkRecoveryPending = false;
    stopOfflineReconnectPolling();
    if (wasDisrupted) {
        syncTranscriptFooter();
        m_uiRefresh->markDirty();
        notifyChanged();
    }
    commitNetworkRecoveryTimelineNotices();
    QByteArray tail;
    const QString meetingId = m_meetingId.value_or(QString()).trimmed();
    if (m_offlineBuffer->isOpen() && !meetingId.isEmpty()) {
        // Set before the await so that frames captured while the buffer closes are queued in
        // m_framesDuringTail. Sent directly, they would overtake the older tail.
        m_gapTailPending = true;
        m_gapWantedDuringTail = false;
        // A write error is answered as not stored: the recording goes on.
        QCoro::Task<OfflineAudioGapResult> finishing = m_offlineBuffer->finish(endMs, meetingId, true);
        const OfflineAudioGapResult closed = co_await std::move(finishing);
        tail = closed.tail;
        if (!alive)
            co_return;
        m_gapTailPending = false;
    } else {
        // Reached with no open gap or without a meeting id; there is then no meeting to store the
        // audio under.
        m_offlineBuffer->discard();
    }
    if (m_resumeBehindServer) {
        // The queued frames belong to a session the server no longer accepts. Left in the list,
        // they would be sent with the next recovery.
        m_framesDuringTail.clear();
        co_return;
    }
    // Cuts the tail into whole frames; a remainder shorter than one frame is dropped, so two and a
    // half frames of bytes give two. Their index fixes the position when they are sent: the frame
    // at index 2 starts two frame lengths after endMs.
    QList<QByteArray> frames;
    for (qsizetype at = 0; at + OfflineAudioBackfillStore::kFrameBytes <= tail.size();
         at += OfflineAudioBackfillStore::kFrameBytes)
        frames.append(tail.mid(at, OfflineAudioBackfillStore::kFrameBytes));
    // Counted before the queued frames are added, so the log line at the end reports the gap's own
    // frames.
    const qsizetype fromGap = frames.size();
    for (const QString &chunk : std::exchange(m_framesDuringTail, {})) {
        if (auto decoded = QByteArray::fromBase64Encoding(chunk.toLatin1(), QByteArray::AbortOnBase64DecodingErrors))
            frames.append(*decoded);
    }
    // The exchange stands first in the condition, so the request is cleared whichever of the tests
    // decides.
    if (std::exchange(m_gapWantedDuringTail, false) || m_realtimeOffline || m_realtimeServiceUnavailable
        || m_finalizing) {
        // Lost again meanwhile: the server still resumes at the cut, so the next gap starts there.
        m_offlineBuffer->begin(endMs, meetingId);
        for (const QByteArray &frame : std::as_const(frames))
            m_offlineBuffer->addPcm(frame);
        co_return;
    }
    // The server resumes at the cut: what was captured since goes first, in order.
    for (qsizetype i = 0; i < frames.size(); ++i)
        sendAudioFrame(QString::fromLatin1(frames[i].toBase64()), -1, endMs + i * OfflineAudioBackfillStore::kFrameMs);
    if (fromGap > 0)
        Log::info(kRealtimeTag,
                  u"realtime resumed at "_s + QString::number(endMs) + u"ms; sent "_s + QString::number(fromGap)
                      + u" frames captured during the reconnect"_s);
}

// Sends a whole short gap over the live connection instead of storing it. With no open gap it
// returns without a word; otherwise the caller must have a session that can take audio.
QCoro::Task<> MeetingRecordPageState::sendShortGapLive(QString meetingId)
{
    const Guard alive = guard();
    const std::optional<qint64> startMs = m_offlineBuffer->startMs();
    if (!startMs)
        co_return;
    // Cut at its start: nothing is stored, every frame comes back in order.
    QCoro::Task<OfflineAudioGapResult> finishing = m_offlineBuffer->finish(*startMs, std::move(meetingId), true);
    const OfflineAudioGapResult closed = co_await std::move(finishing);
    if (!alive)
        co_return;
    // Starts at the gap's start and moves one frame length per frame sent, so each frame carries
    // its original position. The log line derives the count from it: three frames move it by three
    // lengths, and the division gives 3.
    qint64 positionMs = *startMs;
    for (qsizetype at = 0; at + OfflineAudioBackfillStore::kFrameBytes <= closed.tail.size();
         at += OfflineAudioBackfillStore::kFrameBytes) {
        sendAudioFrame(QString::fromLatin1(closed.tail.mid(at, OfflineAudioBackfillStore::kFrameBytes).toBase64()), -1,
                       positionMs);
        positionMs += OfflineAudioBackfillStore::kFrameMs;
    }
    Log::info(kRealtimeTag,
              u"short offline gap sent live from "_s + QString::number(*startMs) + u"ms frames="_s
                  + QString::number((positionMs - *startMs) / OfflineAudioBackfillStore::kFrameMs));
}

// Turns a failed reconnect into a visible state by asking again which side is at fault. The reason
// may have changed since the first loss, such as a network that is back while the service still
// refuses.
QCoro::Task<> MeetingRecordPageState::applyRealtimeReconnectFailureState()
{
    const Guard alive = guard();
    QCoro::Task<bool> deciding = isNetworkSideDisruption();
    const bool networkSide = co_await std::move(deciding);
    if (!alive)
        co_return;
    if (!networkSide) {
        handleServiceUnavailableDuringRecording();
    } else if (m_realtimeOffline) {
        // The offline state already stands, so handleNetworkFluctuation would change nothing
        // visible. Just the failed attempt is new, and the notice has to show it.
        m_realtimeRetryFailed = true;
        scrollTranscriptForNotice();
        notifyChanged();
    } else {
        handleNetworkFluctuation();
    }
}

// A retry asked for by the user. It probes first because recoverRealtimeAfterNetwork returns
// silently without a network, which would leave the tap without an answer.
QCoro::Task<> MeetingRecordPageState::onRealtimeBannerRetry()
{
    if (m_finalizing || !(m_realtimeOffline || m_realtimeServiceUnavailable))
        co_return;
    const Guard alive = guard();
    // Taken back before the probe so that the failure notice disappears while the attempt runs.
    m_realtimeRetryFailed = false;
    notifyChanged();
    QCoro::Task<bool> probing = hasUsableNetwork();
    const bool usable = co_await std::move(probing);
    if (!alive)
        co_return;
    if (usable) {
        QCoro::Task<> recovering = recoverRealtimeAfterNetwork();
        co_await std::move(recovering);
        co_return;
    }
    m_realtimeRetryFailed = true;
    scrollTranscriptForNotice();
    notifyChanged();
}

// A timer that already runs is left alone, so repeated reports of one loss do not push the next
// attempt further away.
void MeetingRecordPageState::startOfflineReconnectPolling()
{
    if (!m_offlineReconnectTimer.isActive())
        m_offlineReconnectTimer.start();
}

void MeetingRecordPageState::stopOfflineReconnectPolling()
{
    m_offlineReconnectTimer.stop();
}

// One attempt per tick. The timer is stopped here once neither loss flag is set, which also covers
// a state cleared by some other path.
QCoro::Task<> MeetingRecordPageState::tickOfflineReconnectPolling()
{
    const Guard alive = guard();
    if (!m_realtimeOffline && !m_realtimeServiceUnavailable) {
        stopOfflineReconnectPolling();
        co_return;
    }
    // These states skip this tick but keep the timer, so polling goes on once they pass. A
    // reconnect already in flight is left to its own caller.
    if (!isActivePhase() || m_finalizing || m_resumeBehindServer || m_handlingRealtimeDisruption
        || m_reconnectInFlight.isRunning())
        co_return;
    Log::info(kRealtimeTag, u"realtime reconnect poll tick"_s);
    QCoro::Task<> recovering = recoverRealtimeAfterNetwork();
    co_await std::move(recovering);
    if (alive && !m_realtimeOffline && !m_realtimeServiceUnavailable)
        stopOfflineReconnectPolling();
}

// Recognition is degraded while the connection stays up, so no gap opens and audio is still sent.
// The state ends in onAsrText with the next recognised text.
void MeetingRecordPageState::enterAsrDegraded()
{
    if (m_asrDegraded)
        return;
    m_asrDegraded = true;
    syncTranscriptFooter();
    scrollTranscriptForNotice();
    notifyChanged();
}

// Ends a session whose resume the server has refused. The offline audio goes first, then the user
// is told, and then the exit depends on phase and network. onBackError has set
// m_resumeBehindServer by then, which keeps the recovery paths out while the dialog is open.
QCoro::Task<> MeetingRecordPageState::handleResumeClientBehindServer(QString message)
{
    const Guard alive = guard();
    stopOfflineReconnectPolling();
    const QString meetingId = m_meetingId.value_or(QString()).trimmed();
    discardOfflineAudio(meetingId);
    // The local copy keeps the views alive until the dialog closes, even if the page is destroyed
    // before that.
    std::shared_ptr<MeetingRecordPageViews> views = m_views;
    QCoro::Task<> dialog = views->showResumeBehindServerDialog(message);
    co_await std::move(dialog);
    if (!alive)
        co_return;
    // The refusal came before a recording was active. The start is aborted with an empty message,
    // so that no start-failure dialog follows the one just shown.
    if (!isActivePhase()) {
        QCoro::Task<> aborting = abortStart(QString());
        co_await std::move(aborting);
        if (alive)
            leaveRecordingSurface({.needSave = 0});
        co_return;
    }
    QCoro::Task<bool> probing = hasUsableNetwork();
    const bool usable = co_await std::move(probing);
    if (!alive)
        co_return;
    if (usable) {
        // The server cannot take this client's audio any more: it drops the meeting.
        QCoro::Task<bool> stopping = finalizeStop(0, {.promptOnFailure = false});
        const bool stopped = co_await std::move(stopping);
        if (stopped || !alive)
            co_return;
    }
    // Reached without a network or when the stop failed: capture and socket are closed locally,
    // without an answer from the server.
    QCoro::Task<> recorderStop = safeStopLocalRecorder();
    co_await std::move(recorderStop);
    if (!alive)
        co_return;
    MeetingWsClient *client = m_wsClient.get();
    QCoro::Task<> closing = client->disconnect();
    co_await std::move(closing);
    if (!alive)
        co_return;
    // Without a network finalizeStop was not called, so the phase, the finalizing flag and the
    // blocking view are reset by hand before leaving.
    if (!usable) {
        m_phase = MeetingRecordPhase::idle;
        m_finalizing = false;
        showBlocking(std::nullopt);
    }
    leaveRecordingSurface({.needSave = 0});
}

} // namespace nolk
