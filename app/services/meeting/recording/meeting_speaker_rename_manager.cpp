/*
 * Renames the speaker of the newest transcript segment over the meeting socket. Typed names are
 * first looked up in the candidate pool; both typed and picked names end in
 * sendRenameForLastSegment, which holds m_busy for the whole exchange. requestRename parks a
 * PendingAck, sends and waits, while completeAck, called from outside, fills that slot and fires
 * its latch. On success the segment is edited in place, the transcript model is told, and the pool
 * is fetched again. The free helpers measure names in code points and enforce the length limit.
 */
#include "app/services/meeting/recording/meeting_speaker_rename_manager.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/meeting/meeting_ws_client.h"
#include "app/services/meeting/recording/meeting_transcript_model.h"
#include "runtime/async/guard.h"
#include "runtime/async/signal_latch.h"
#include "runtime/async/sleep.h"
#include "runtime/async/spawn.h"

#include <QtCore/QRegularExpression>

#include <algorithm>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace nolk {

// Every co_await below takes a task built apart (`auto stepN = ...`): GCC 12
// destroys temporaries in the operand of a co_await twice.

inline namespace meeting_speaker_rename_internal {

QList<uint> meetingSpeakerCodePoints(const QString &name)
{
    return name.toUcs4();
}

// The latch is taken by value so that the coroutine frame owns a share of it for as long as the
// wait lasts.
QCoro::Task<> meetingSpeakerAwaitLatch(std::shared_ptr<SignalLatch> latch)
{
    // An ack can fire the latch before this wait begins; waiting for a signal that was already
    // emitted would not end, so the state is checked first.
    if (!latch->isFired())
        co_await qCoro(latch.get(), &SignalLatch::fired);
}

} // namespace meeting_speaker_rename_internal

// Shared between the manager's slot and the waiting coroutine, so it outlives either one. The ack
// stays empty when the latch is fired only to end the wait.
struct MeetingSpeakerRenameManager::PendingAck {
    SignalLatch latch;
    std::optional<BackMeetingSpeakerRenameAckData> ack;
};

MeetingSpeakerRenameStrings MeetingSpeakerRenameStrings::current()
{
    const S texts = S::current();
    // Aggregate initialisation: the order must follow the fields updateFailed, updated, selfLabel.
    return {texts.meetingUpdateContactFailed(), texts.meetingContactUpdated(), texts.onboardingVoiceSelfLabel()};
}

int meetingSpeakerNameLength(const QString &name)
{
    return int(meetingSpeakerCodePoints(name).size());
}

// One code point in these ranges is enough, so a mixed name such as "Ann김" falls under the shorter
// limit.
bool meetingSpeakerNameUsesEastAsianScript(const QString &name)
{
    for (const uint c : meetingSpeakerCodePoints(name)) {
        if ((c >= 0x1100 && c <= 0x11FF) || (c >= 0x3040 && c <= 0x309F) || (c >= 0x30A0 && c <= 0x30FF)
            || (c >= 0x3130 && c <= 0x318F) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF)
            || (c >= 0xAC00 && c <= 0xD7AF))
            return true;
    }
    return false;
}

int meetingSpeakerNameMaxLength(const QString &name)
{
    return meetingSpeakerNameUsesEastAsianScript(name) ? 7 : 17;
}

// Length and script are judged on the trimmed name: "Anna 김" has 6 code points against a limit of
// 7 and passes, while a blank name fails.
bool isMeetingSpeakerNameWithinLimit(const QString &name)
{
    const QString trimmed = name.trimmed();
    return !trimmed.isEmpty() && meetingSpeakerNameLength(trimmed) <= meetingSpeakerNameMaxLength(trimmed);
}

bool isMeetingPlaceholderSpeakerId(const QString &id)
{
    static const QRegularExpression placeholder(u"^UserId-\\d+$"_s);
    return placeholder.match(id.trimmed()).hasMatch();
}

bool shouldTrackMeetingSpeakerInPool(const QString &speakerId, const QString &speakerName)
{
    return !speakerName.trimmed().isEmpty() && !speakerId.trimmed().isEmpty()
        && !isMeetingPlaceholderSpeakerId(speakerId);
}

MeetingSpeakerNameEditValue
MeetingSpeakerNameInputFormatter::formatEditUpdate(const MeetingSpeakerNameEditValue &oldValue,
                                                   const MeetingSpeakerNameEditValue &newValue)
{
    // The limit follows the new text, so it can shrink during an edit: one Hangul syllable added
    // to a ten-letter Latin name lowers it from 17 to 7.
    const int max = meetingSpeakerNameMaxLength(newValue.text);
    if (meetingSpeakerNameLength(newValue.text) <= max)
        return newValue;
    // The field was already full, so the edit is refused whole and the old text and cursor stay.
    // An old value that was composing is excluded, because its commit must go on to the cut below.
    if (meetingSpeakerNameLength(oldValue.text) == max && !oldValue.isComposing())
        return oldValue;
    // Text under composition may exceed the limit for now; cutting it would disturb the input
    // method. The limit applies once the composition is committed.
    if (newValue.isComposing())
        return newValue;
    // Cutting by code points keeps a surrogate pair from being split in half.
    const QList<uint> codePoints = meetingSpeakerCodePoints(newValue.text);
    const QString cut = QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.constData()), max);
    // Selection offsets count UTF-16 units, so they are clamped to cut.size() and not to max,
    // which counts code points.
    const auto clamp = [&](int position) { return std::clamp(position, 0, int(cut.size())); };
    return {.text = cut,
            .selectionBase = clamp(newValue.selectionBase),
            .selectionExtent = clamp(newValue.selectionExtent),
            .composingStart = -1,
            .composingEnd = -1};
}

MeetingSpeakerRenameManager::MeetingSpeakerRenameManager(MeetingWsClient &client, const MeetingService &meetingService,
                                                         MeetingTranscriptModel &transcript, MeetingIdSource meetingId,
                                                         ToastSink showToast, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_meetingService(meetingService)
    , m_transcript(transcript)
    , m_meetingId(std::move(meetingId))
    , m_showToast(std::move(showToast))
{
}

MeetingSpeakerRenameManager::~MeetingSpeakerRenameManager()
{
    // A rename still waiting ends; its guard sees the manager gone.
    if (m_pendingAck)
        m_pendingAck->latch.fire();
}

bool MeetingSpeakerRenameManager::clientConnected() const
{
    return m_client.state() == MeetingWsConnectionState::connected;
}

// Filters a copy for display and leaves the pool as it is. Pool order is kept, and of several
// entries with one trimmed id the first wins.
QList<MeetingSpeakerCandidate> MeetingSpeakerRenameManager::candidates() const
{
    QList<MeetingSpeakerCandidate> shown;
    QStringList seen;
    for (const MeetingSpeakerCandidate &candidate : m_candidates) {
        const QString id = candidate.speakerId.trimmed();
        if (candidate.speakerName.trimmed().isEmpty() || id.isEmpty() || isMeetingPlaceholderSpeakerId(id)
            || seen.contains(id))
            continue;
        seen.append(id);
        shown.append(candidate);
        if (shown.size() == kMaxCandidatesShown)
            break;
    }
    return shown;
}

// A successful fetch replaces the pool as a whole. A result carrying resMessage leaves the old
// pool in place and emits nothing.
QCoro::Task<> MeetingSpeakerRenameManager::refreshCandidates()
{
    const QString meetingId = m_meetingId().value_or(QString()).trimmed();
    if (meetingId.isEmpty())
        co_return;
    // The manager may be destroyed while the fetch is suspended, so members are touched again only
    // after this guard has been checked.
    const Guard alive(this);
    auto step1 = m_meetingService.fetchCandidateSpeakers(meetingId);
    const MeetingSpeakerListResult result = co_await std::move(step1);
    if (!alive || result.resMessage)
        co_return;
    m_candidates = result.candidates;
    Q_EMIT changed();
}

// Entries with a blank name, a blank id or a placeholder id are ignored. A match is replaced in
// place and so keeps its position, which matters because candidates() stops after the first eight;
// a new id goes to the end.
void MeetingSpeakerRenameManager::upsertCandidate(const MeetingSpeakerCandidate &candidate)
{
    if (!shouldTrackMeetingSpeakerInPool(candidate.speakerId, candidate.speakerName))
        return;
    const QString id = candidate.speakerId.trimmed();
    QList<MeetingSpeakerCandidate> next = m_candidates;
    const auto it = std::find_if(next.begin(), next.end(),
                                 [&](const MeetingSpeakerCandidate &stored) { return stored.speakerId == id; });
    if (it != next.end())
        *it = candidate;
    else
        next.append(candidate);
    m_candidates = next;
    Q_EMIT changed();
}

// Expects an already trimmed name and returns the first match in pool order; the comparison is
// exact, including case.
std::optional<MeetingSpeakerCandidate> MeetingSpeakerRenameManager::findCandidateByName(const QString &name,
                                                                                        const QString &selfLabel) const
{
    for (const MeetingSpeakerCandidate &candidate : m_candidates) {
        if (candidate.speakerId.trimmed().isEmpty())
            continue;
        // The self label also finds the CURRENT_USER entry when that entry is stored under another
        // name.
        if (candidate.speakerName.trimmed() == name
            || (candidate.kind == u"CURRENT_USER"_s && name == selfLabel.trimmed()))
            return candidate;
    }
    return std::nullopt;
}

QCoro::Task<> MeetingSpeakerRenameManager::applyManualNameToLastSegment(QString name)
{
    name = name.trimmed();
    // These cases end without a toast; only a lost connection or a failed rename is reported.
    if (name.isEmpty() || !isMeetingSpeakerNameWithinLimit(name) || m_busy || m_transcript.segments().isEmpty())
        co_return;
    const MeetingSpeakerRenameStrings strings = MeetingSpeakerRenameStrings::current();
    // A known speaker is sent with the pool's id and name, so typing the self label sends the
    // user's stored name and not the label.
    if (const std::optional<MeetingSpeakerCandidate> match = findCandidateByName(name, strings.selfLabel)) {
        auto step2 = applyCandidateToLastSegment(*match);
        co_await std::move(step2);
        co_return;
    }
    if (!clientConnected()) {
        m_showToast(strings.updateFailed, true);
        co_return;
    }
    // An unknown name goes out without an id; the ack may supply one.
    auto step3 = sendRenameForLastSegment(name, QString(), std::nullopt);
    co_await std::move(step3);
}

// The candidate is taken by value because it must survive in the coroutine frame while the rename
// is suspended.
QCoro::Task<> MeetingSpeakerRenameManager::applyCandidateToLastSegment(MeetingSpeakerCandidate candidate)
{
    const QString id = candidate.speakerId.trimmed();
    const QString name = candidate.speakerName.trimmed();
    if (id.isEmpty() || name.isEmpty())
        co_return;
    auto step4 = sendRenameForLastSegment(name, candidate.speakerAvatar, id);
    co_await std::move(step4);
}

QCoro::Task<> MeetingSpeakerRenameManager::sendRenameForLastSegment(QString name, QString speakerAvatar,
                                                                    std::optional<QString> speakerId)
{
    const QString givenId = speakerId.value_or(QString()).trimmed();
    name = name.trimmed();
    // No suspension lies between this check and setting m_busy, so a second call cannot slip in
    // between.
    if (name.isEmpty() || m_transcript.segments().isEmpty() || m_busy)
        co_return;
    const Guard alive(this);
    // From here on, each return must clear m_busy, except those taken when the manager is gone and
    // its members can no longer be touched.
    m_busy = true;
    const MeetingSpeakerRenameStrings strings = MeetingSpeakerRenameStrings::current();
    if (!clientConnected()) {
        m_showToast(strings.updateFailed, true);
        m_busy = false;
        co_return;
    }
    // The segment object itself: a rename lands on it even when a later turn began meanwhile.
    const MeetingSegmentPtr last = m_transcript.segments().list().last();
    const QString segmentId = last->segmentId.trimmed();
    if (segmentId.isEmpty()) {
        m_showToast(strings.updateFailed, true);
        m_busy = false;
        co_return;
    }
    const std::optional<QString> idToSend = givenId.isEmpty() ? std::nullopt : std::optional<QString>(givenId);
    auto step5 = requestRename(segmentId, idToSend, name);
    std::optional<BackMeetingSpeakerRenameAckData> ack = co_await std::move(step5);
    if (!alive)
        co_return;
    // The server does not have the segment stored yet, so the same rename is sent once more after
    // a pause. With up to 8000 ms for each ack and 700 ms between them, m_busy can stay set for
    // about 16.7 s.
    if (ack && !ack->isSuccess() && ack->isSegmentNotPersisted()) {
        auto step6 = sleepFor(kNotPersistedRetryDelay);
        co_await std::move(step6);
        if (!alive)
            co_return;
        if (!clientConnected()) {
            m_busy = false;
            co_return;
        }
        // The second ack replaces the first and is final; there is no third attempt.
        auto step7 = requestRename(segmentId, idToSend, name);
        ack = co_await std::move(step7);
        if (!alive)
            co_return;
    }
    // No ack arrived within kAckTimeout.
    if (!ack) {
        m_showToast(strings.updateFailed, true);
        m_busy = false;
        co_return;
    }
    if (!ack->isSuccess()) {
        const QString message = ack->message.value_or(QString()).trimmed();
        m_showToast(message.isEmpty() ? strings.updateFailed : message, true);
        m_busy = false;
        co_return;
    }
    // Values in the ack take precedence over what was sent; blank ones fall back to the request.
    const QString ackName = ack->speakerName.value_or(QString()).trimmed();
    const QString ackId = ack->speakerId.value_or(QString()).trimmed();
    const QString finalName = ackName.isEmpty() ? name : ackName;
    // The order is the ack's id, the id sent, then the id the segment already has. The last case
    // arises for a typed name that matched no candidate and whose ack carries no id.
    const std::optional<QString> finalId = !ackId.isEmpty()
        ? std::optional<QString>(ackId)
        : (givenId.isEmpty() ? last->speakerId : std::optional<QString>(givenId));
    const QString avatar = speakerAvatar.trimmed();
    last->speakerName = finalName;
    last->speakerUnresolved = false;
    last->speakerId = finalId;
    if (!avatar.isEmpty())
        last->speakerAvatar = avatar;
    if (!finalName.isEmpty())
        last->speakerAvatarInitial = finalName.left(1);
    // The fields were written through the segment pointer, which the list does not notice, so the
    // change must be announced. If the segment has left the list meanwhile, this does nothing.
    m_transcript.notifySegmentChanged(segmentId);
    Q_EMIT changed();
    // Runs on its own, so the toast and the release of m_busy do not wait for the fetch.
    spawn(u"MEETING", u"speaker candidates"_s, refreshCandidates());
    m_showToast(strings.updated, false);
    m_busy = false;
}

// Yields nothing on a timeout or when the manager is destroyed during the wait.
QCoro::Task<std::optional<BackMeetingSpeakerRenameAckData>>
MeetingSpeakerRenameManager::requestRename(QString segmentId, std::optional<QString> speakerId, QString name)
{
    // There is a single slot. An earlier request still waiting is given an error ack, so its
    // coroutine resumes instead of losing its slot silently.
    if (m_pendingAck && !m_pendingAck->latch.isFired()) {
        m_pendingAck->ack = BackMeetingSpeakerRenameAckData {.status = u"error"_s, .message = u"superseded"_s};
        m_pendingAck->latch.fire();
    }
    const Guard alive(this);
    auto pending = std::make_shared<PendingAck>();
    // The slot is filled before sending, so that an ack has somewhere to land as soon as the
    // message is out.
    m_pendingAck = pending;
    m_client.sendSpeakerRename(segmentId, speakerId.value_or(QString()), name);
    // The aliasing constructor points at the latch but shares ownership of the whole PendingAck,
    // which keeps both alive during the wait.
    QCoro::Task<> wait = meetingSpeakerAwaitLatch(std::shared_ptr<SignalLatch>(pending, &pending->latch));
    QCoro::Task<bool> racing = withTimeout(std::move(wait), kAckTimeout);
    const bool answered = co_await std::move(racing);
    if (!alive)
        co_return std::nullopt;
    // A newer request may have taken the slot; only its own entry may be cleared. Firing the latch
    // releases a wait left over after a timeout.
    if (m_pendingAck == pending) {
        m_pendingAck.reset();
        pending->latch.fire();
    }
    if (!answered)
        co_return std::nullopt;
    co_return pending->ack;
}

// An ack that comes when no rename is pending, or after the latch has fired, is dropped.
void MeetingSpeakerRenameManager::completeAck(const BackMeetingSpeakerRenameAckData &ack)
{
    if (!m_pendingAck || m_pendingAck->latch.isFired())
        return;
    // Stored before firing, because the woken coroutine reads it.
    m_pendingAck->ack = ack;
    m_pendingAck->latch.fire();
}

} // namespace nolk
