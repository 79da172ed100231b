/*
 * Drives playback of one meeting recording with coroutines over a single player controller. A play
 * that may find nothing loaded first goes through _ensureAudioPrepared, which turns the detail's
 * reference into a url and loads it; jumps then pass through a chain of latches that lets one seek
 * at a time reach the player. During a wait the object may be destroyed, disposed or given a newer
 * command, so the code checks a Guard afterwards, and the play and seek paths also compare the
 * serial they took at the start. The ready, preparing and error fields are shared by these paths
 * and announced through changed().
 */
#include "app/providers/meeting/meeting_detail_playback.h"

#include "app/generated/l10n/l10n.h"
#include "app/models/meeting/meeting_detail.h"
#include "app/services/meeting/recordings/meeting_audio_pcm.h"
#include "runtime/async/guard.h"
#include "runtime/async/signal_latch.h"
#include "runtime/async/spawn.h"
#include "runtime/testing/test_hooks.h"

#include <qcoro/qcorosignal.h>

#include <algorithm>

using namespace Qt::StringLiterals;
using std::chrono::milliseconds;

namespace nolk {
namespace {

constexpr QStringView kMeetingDetailPlaybackTag = u"MeetingDetailPlayback";

MeetingDetailPlayback::PlayerFactory *meetingDetailPlayerFactory = nullptr;

std::unique_ptr<MeetingAudioFilePlayer> makeMeetingDetailFilePlayer()
{
    // The pointer stays allocated once set and a test reset only empties the function, so both are
    // checked. Without a factory the controller is built on a null player.
    if (meetingDetailPlayerFactory && *meetingDetailPlayerFactory)
        return (*meetingDetailPlayerFactory)();
    return {};
}

// The service is taken by value so that the coroutine frame shares its ownership until the answer
// arrives, even if the resolver that started it is gone by then. A missing service yields an empty
// url with a message, which _ensureAudioPrepared turns into the card's error.
QCoro::Task<AudioUrlResult> resolveMeetingAudioKeeping(std::shared_ptr<const MeetingService> service, QString reference)
{
    if (!service)
        co_return AudioUrlResult {QString(), S::current().meetingSessionExpired()};
    QCoro::Task<AudioUrlResult> resolving = service->resolveAudioUrl(std::move(reference));
    co_return co_await std::move(resolving);
}

} // namespace

MeetingDetailPlayback::UrlResolver meetingAudioUrlResolver(std::shared_ptr<const MeetingService> service)
{
    return [service = std::move(service)](QString reference) {
        return resolveMeetingAudioKeeping(service, std::move(reference));
    };
}

MeetingDetailPlayback::MeetingDetailPlayback(DetailSource detail, UrlResolver resolver, QObject *parent)
    : QObject(parent)
    , m_detail(std::move(detail))
    , m_resolver(std::move(resolver))
    , m_controller(std::make_unique<MeetingAudioPlayerController>(makeMeetingDetailFilePlayer()))
{
}

MeetingDetailPlayback::~MeetingDetailPlayback()
{
    dispose();
}

void MeetingDetailPlayback::setPlayerFactoryForTesting(PlayerFactory factory)
{
    static bool pending = false;
    if (!meetingDetailPlayerFactory)
        meetingDetailPlayerFactory = new PlayerFactory;
    *meetingDetailPlayerFactory = std::move(factory);
    TestHooks::onResetOnce(pending, [] { *meetingDetailPlayerFactory = {}; });
}

bool MeetingDetailPlayback::_hasAudioError() const
{
    return m_audioError.has_value() || m_controller->value().phase == MeetingAudioPhase::error;
}

bool MeetingDetailPlayback::hasAudio() const
{
    const MeetingDetail *detail = m_detail ? m_detail() : nullptr;
    return detail && !detail->ossUrl.isEmpty();
}

std::optional<QString> MeetingDetailPlayback::cardErrorMessage() const
{
    if (m_audioError)
        return m_audioError;
    return m_controller->value().errorMessage;
}

quint64 MeetingDetailPlayback::_nextAudioAction()
{
    return ++m_audioActionSerial;
}

// False for serial 5 once another action has drawn 6, and for any serial after dispose().
bool MeetingDetailPlayback::_isCurrentAudioAction(quint64 serial) const
{
    return !m_disposed && serial == m_audioActionSerial;
}

// Answers whether the recording is loaded, resolving and loading it if needed. It refuses while
// m_audioError is set, so a retry has to clear that first; the flag lifts only the check on the
// player's own error phase. Serials are not looked at here: when the caller is overtaken, the
// preparation still completes and serves the next action.
QCoro::Task<bool> MeetingDetailPlayback::_ensureAudioPrepared(bool retryingFromError)
{
    const MeetingDetail *detail = m_detail ? m_detail() : nullptr;
    if (m_disposed || !detail || detail->ossUrl.isEmpty() || m_audioError)
        co_return false;
    if (!retryingFromError && m_controller->value().phase == MeetingAudioPhase::error)
        co_return false;
    if (m_audioReady)
        co_return true;
    // A running preparation is not joined.
    if (m_audioPreparing)
        co_return false;
    m_audioPreparing = true;
    m_audioError.reset();
    Q_EMIT changed();
    // Copied before the first wait, because the detail behind the pointer may be replaced while
    // the url is being resolved.
    const QString reference = detail->ossUrl;
    const Guard guard(this);
    AudioUrlResult resolved;
    if (m_resolver) {
        QCoro::Task<AudioUrlResult> resolving = m_resolver(reference);
        resolved = co_await std::move(resolving);
        if (!guard || m_disposed)
            co_return false;
    }
    // Also reached without a resolver, since resolved then keeps its empty url.
    if (resolved.url.isEmpty()) {
        m_audioPreparing = false;
        m_audioError = resolved.resMessage.value_or(S::current().meetingAudioUrlFailed());
        Q_EMIT changed();
        co_return false;
    }
    // Either string may reveal the format, so one match is enough to load as PCM.
    const bool isPcm = isPcmMeetingAudioSource(reference) || isPcmMeetingAudioSource(resolved.url);
    QCoro::Task<> loading = m_controller->load(resolved.url, isPcm);
    co_await std::move(loading);
    if (!guard || m_disposed)
        co_return false;
    // load() returns no result, so the outcome is read from the controller's state. An error text
    // copied here blocks later preparations until _retryAudio clears it.
    m_audioReady = m_controller->value().phase != MeetingAudioPhase::error;
    m_audioPreparing = false;
    m_audioError = m_controller->value().errorMessage;
    Q_EMIT changed();
    co_return m_audioReady;
}

// Takes its serial before looking at the error, so even a press that does nothing else cancels an
// older action's pending play.
QCoro::Task<> MeetingDetailPlayback::_toggleAudio()
{
    const quint64 serial = _nextAudioAction();
    if (m_audioError || m_controller->value().phase == MeetingAudioPhase::error)
        co_return;
    const Guard guard(this);
    if (m_controller->value().phase == MeetingAudioPhase::playing) {
        QCoro::Task<Result<void, QString>> pausing = m_controller->pause();
        co_await std::move(pausing);
        co_return;
    }
    QCoro::Task<bool> preparing = _ensureAudioPrepared();
    const bool prepared = co_await std::move(preparing);
    // If this press drew 5 and a seek drew 6 during the preparation, the recording stays loaded
    // but does not start.
    if (!guard || !prepared || !_isCurrentAudioAction(serial))
        co_return;
    QCoro::Task<> playing = m_controller->play();
    co_await std::move(playing);
}

// Resets the two fields that would make _ensureAudioPrepared refuse or answer early. With the
// serial at 7, this draws 8 and the started coroutine 9, so earlier actions are overtaken.
void MeetingDetailPlayback::_retryAudio()
{
    _nextAudioAction();
    m_audioReady = false;
    m_audioError.reset();
    Q_EMIT changed();
    // Started, not awaited: the retry button returns at once.
    spawn(kMeetingDetailPlaybackTag, u"retry"_s, _retryAudioPlayback());
}

QCoro::Task<> MeetingDetailPlayback::_retryAudioPlayback()
{
    const quint64 serial = _nextAudioAction();
    const Guard guard(this);
    QCoro::Task<bool> preparing = _ensureAudioPrepared(true);
    const bool prepared = co_await std::move(preparing);
    if (!guard || !prepared || !_isCurrentAudioAction(serial))
        co_return;
    QCoro::Task<> playing = m_controller->play();
    co_await std::move(playing);
}

QCoro::Task<> MeetingDetailPlayback::_seekAudio(milliseconds position)
{
    const quint64 serial = _nextAudioAction();
    if (_hasAudioError())
        co_return;
    QCoro::Task<bool> seeking = _queueSeek(position, serial);
    co_await std::move(seeking);
}

// Makes its own latch the tail before the step starts, so the next seek waits for this one. With
// seeks 4, 5 and 6 queued while 4 is on the player, 5 wakes when 4 ends, finds 6 current and drops
// out, and then 6 seeks.
QCoro::Task<bool> MeetingDetailPlayback::_queueSeek(milliseconds position, quint64 serial)
{
    std::shared_ptr<SignalLatch> previous = m_seekTail;
    auto done = std::make_shared<SignalLatch>();
    m_seekTail = done;
    return seekStep(std::move(previous), std::move(done), position, serial);
}

QCoro::Task<bool> MeetingDetailPlayback::seekStep(std::shared_ptr<SignalLatch> previous,
                                                  std::shared_ptr<SignalLatch> done, milliseconds position,
                                                  quint64 serial)
{
    const Guard guard(this);
    // A latch that has already fired will not signal again, so waiting on it would never end.
    if (previous && !previous->isFired()) {
        auto fired = qCoro(previous.get(), &SignalLatch::fired);
        co_await std::move(fired);
    }
    // A step that a newer action overtook while it waited never reaches the player.
    if (!guard || !_isCurrentAudioAction(serial)) {
        // Fired for a dropped step too; otherwise the seeks queued behind it would stay waiting.
        done->fire();
        co_return false;
    }
    QCoro::Task<Result<void, QString>> seeking = m_controller->seek(position);
    const Result<void, QString> sought = co_await std::move(seeking);
    done->fire();
    // A completed seek still counts as false when a newer action came meanwhile, which keeps the
    // caller from starting playback.
    co_return guard &&sought.isSuccess() && _isCurrentAudioAction(serial);
}

// Pauses or resumes in place when the position lies in the segment, and otherwise jumps to the
// segment's start and plays. The busy checks come before the serial is drawn, so an ignored click
// cancels nothing.
QCoro::Task<> MeetingDetailPlayback::_toggleTranscriptPlayback(milliseconds start, milliseconds end)
{
    if (m_transcriptPlaybackPending || m_transportBusy || _hasAudioError())
        co_return;
    const quint64 serial = _nextAudioAction();
    const MeetingAudioState &state = m_controller->value();
    const milliseconds position = state.position;
    // The end is exclusive: for a segment from 2000 to 5000 ms, 4999 is inside and 5000 belongs to
    // what follows.
    const bool inside = start <= position && position < end;
    if (inside && state.phase == MeetingAudioPhase::playing) {
        QCoro::Task<> pausing = _runTranscriptTransportAction(Transport::pause);
        co_await std::move(pausing);
        co_return;
    }
    if (inside && state.phase == MeetingAudioPhase::paused && m_audioReady) {
        QCoro::Task<> resuming = _runTranscriptTransportAction(Transport::play);
        co_await std::move(resuming);
        co_return;
    }
    m_transcriptPlaybackPending = true;
    Q_EMIT changed();
    const Guard guard(this);
    QCoro::Task<> playing = transcriptSeekAndPlay(start, serial);
    co_await std::move(playing);
    if (!guard)
        co_return;
    // Cleared however the attempt ended, overtaken or failed included, because a flag left set
    // would block further segment clicks.
    m_transcriptPlaybackPending = false;
    Q_EMIT changed();
}

QCoro::Task<> MeetingDetailPlayback::transcriptSeekAndPlay(milliseconds start, quint64 serial)
{
    const Guard guard(this);
    if (!m_detail || !m_detail())
        co_return;
    QCoro::Task<bool> preparing = _ensureAudioPrepared();
    const bool prepared = co_await std::move(preparing);
    if (!guard || !prepared || !_isCurrentAudioAction(serial))
        co_return;
    // Fetched again after the wait, since the earlier detail may have been replaced or dropped.
    const MeetingDetail *detail = m_detail();
    milliseconds duration = m_controller->value().duration;
    if (duration <= milliseconds(0) && detail)
        duration = detail->duration();
    // With a duration of 60000 ms, a start of 65000 becomes 60000. The inner max keeps the upper
    // bound from falling below zero, which std::clamp requires; with no known duration the target
    // is 0.
    const milliseconds target = std::clamp(start, milliseconds(0), std::max(duration, milliseconds(0)));
    QCoro::Task<bool> seeking = _queueSeek(target, serial);
    const bool sought = co_await std::move(seeking);
    if (!guard || !sought)
        co_return;
    QCoro::Task<> playing = m_controller->play();
    co_await std::move(playing);
}

QCoro::Task<> MeetingDetailPlayback::_runTranscriptTransportAction(Transport action)
{
    // Holds off further segment clicks until the player has answered; _toggleAudio does not look
    // at it.
    m_transportBusy = true;
    Q_EMIT changed();
    const Guard guard(this);
    if (action == Transport::pause) {
        QCoro::Task<Result<void, QString>> pausing = m_controller->pause();
        co_await std::move(pausing);
    } else {
        QCoro::Task<> playing = m_controller->play();
        co_await std::move(playing);
    }
    if (!guard)
        co_return;
    m_transportBusy = false;
    Q_EMIT changed();
}

QCoro::Task<> MeetingDetailPlayback::_seekAndPlayFromRealtime(milliseconds position)
{
    // Returns before drawing a serial, so the action that is waiting on a running preparation
    // stays current and can still play.
    if (_hasAudioError() || m_audioPreparing)
        co_return;
    // Prepared first, as a transcript segment's play is: a seek on a player
    // that holds no recording would play nothing.
    const quint64 serial = _nextAudioAction();
    const Guard guard(this);
    QCoro::Task<bool> preparing = _ensureAudioPrepared();
    const bool prepared = co_await std::move(preparing);
    if (!guard || !prepared || !_isCurrentAudioAction(serial))
        co_return;
    QCoro::Task<bool> seeking = _queueSeek(std::max(position, milliseconds(0)), serial);
    const bool sought = co_await std::move(seeking);
    if (!guard || !sought || _hasAudioError())
        co_return;
    QCoro::Task<> playing = m_controller->play();
    co_await std::move(playing);
}

void MeetingDetailPlayback::dispose()
{
    if (m_disposed)
        return;
    // Moving the serial on makes waiting actions stale, and m_disposed keeps new ones from
    // preparing. The controller is disposed but not released, so its state can still be read until
    // destruction.
    ++m_audioActionSerial;
    m_disposed = true;
    m_controller->dispose();
}

} // namespace nolk
