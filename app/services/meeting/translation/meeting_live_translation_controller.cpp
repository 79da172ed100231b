/*
 * Switches live translation on and off through a bound send callback and collects the translated
 * segments that come back. A request records what is pending, sends it and starts the watchdog;
 * the acknowledgement or the timeout then settles the enabled state and the error text. Segments
 * are accepted only while translation is enabled, and are kept both in an ordered list and in a
 * hash by segment id. bindWs() has to come before a request can succeed, and state changes are
 * announced through changed() until dispose().
 */
#include "app/services/meeting/translation/meeting_live_translation_controller.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/meeting/meeting_ws_messages.h"
#include "runtime/async/guard.h"
#include "runtime/log/log.h"

using namespace Qt::StringLiterals;

namespace nolk {

namespace {
constexpr auto kLiveTranslationTag = u"MEETING";
} // namespace

MeetingLiveTranslationController::MeetingLiveTranslationController(QObject *parent)
    : QObject(parent)
{
    m_ackWatchdog.setSingleShot(true);
    m_ackWatchdog.setInterval(kAckTimeout);
    // The pending request is kept, so retryEnable() and changeTarget() can still see that enabling
    // was wanted. A timed-out switch-off ends up disabled without an error text.
    QObject::connect(&m_ackWatchdog, &Timer::timeout, this, [this] {
        if (m_disposed)
            return;
        m_enabled = false;
        if (m_pendingEnable.value_or(false))
            m_errorText = S::current().meetingTranslationTimeout();
        Log::info(kLiveTranslationTag, u"[TRANSLATE] ack timed out"_s);
        notify();
    });
}

MeetingLiveTranslationController::~MeetingLiveTranslationController() = default;

void MeetingLiveTranslationController::notify()
{
    if (!m_disposed)
        Q_EMIT changed();
}

std::optional<MeetingTranslationTurnItem>
MeetingLiveTranslationController::itemForSegment(const QString &segmentId) const
{
    // The hash keys are trimmed ids, so the lookup trims as well.
    const auto it = m_itemsBySegmentId.constFind(segmentId.trimmed());
    if (it == m_itemsBySegmentId.constEnd())
        return std::nullopt;
    return *it;
}

void MeetingLiveTranslationController::loadDefaults(const QString &languageCode)
{
    m_target = MeetingTranslationLanguagePrefs::load(languageCode);
    notify();
}

void MeetingLiveTranslationController::bindWs(Ready isReady, Send send)
{
    m_isReady = std::move(isReady);
    m_send = std::move(send);
}

void MeetingLiveTranslationController::enableOnTabEnter()
{
    request(true, meeting_translation_target::apiCode(m_target));
}

void MeetingLiveTranslationController::disableOnTabLeave()
{
    request(false, std::nullopt);
}

void MeetingLiveTranslationController::retryEnable()
{
    // The argument is passed as a copy, because request() overwrites m_pendingTargetLanguage.
    // After a switch-off there is no pending language and the current target is used.
    request(true, m_pendingTargetLanguage ? m_pendingTargetLanguage : meeting_translation_target::apiCode(m_target));
}

void MeetingLiveTranslationController::request(bool enabled, std::optional<QString> targetLanguage)
{
    // Both callbacks are checked before the call, since invoking an empty std::function throws.
    const bool ready = m_isReady && m_send && m_isReady();
    m_errorText.reset();
    m_pendingEnable = enabled;
    m_pendingTargetLanguage = enabled ? std::move(targetLanguage) : std::nullopt;
    if (ready) {
        // Enabling takes effect before the acknowledgement, so segments that arrive ahead of it
        // are not dropped. Disabling leaves m_enabled as it is until the answer or the timeout.
        if (enabled)
            m_enabled = true;
        Log::debug(kLiveTranslationTag,
                   u"[TRANSLATE] REQ enabled="_s + (enabled ? u"true"_s : u"false"_s) + u" target="_s
                       + m_pendingTargetLanguage.value_or(u"null"_s));
        m_send(enabled, m_pendingTargetLanguage);
        armAckWatchdog();
    } else {
        // Nothing is sent here, but the pending values stay set, so a later retry repeats the same
        // language.
        m_enabled = false;
        if (enabled)
            m_errorText = S::current().meetingTranslationUnavailable();
    }
    notify();
}

void MeetingLiveTranslationController::armAckWatchdog()
{
    m_ackWatchdog.stop();
    m_ackWatchdog.start();
}

void MeetingLiveTranslationController::onTranslateAck(const BackMeetingTranslateAckData &ack)
{
    m_ackWatchdog.stop();
    // The server's answer decides: an acknowledgement may report disabled even after an enable
    // request. One that arrives after the timeout still applies and clears the error.
    if (ack.isSuccess()) {
        m_enabled = ack.enabled;
        m_pendingEnable.reset();
        m_pendingTargetLanguage.reset();
        m_errorText.reset();
        // An absent or unknown language leaves the current target in place.
        if (const auto parsed = meeting_translation_target::tryParse(ack.targetLanguage))
            m_target = *parsed;
    } else {
        m_enabled = false;
        // A refused switch-off shows no error. A blank message is replaced by the general failure
        // text, and the pending values stay for a retry.
        if (m_pendingEnable.value_or(false)) {
            const QString message = ack.message.value_or(QString());
            m_errorText = message.trimmed().isEmpty() ? S::current().meetingTranslationFailed() : message;
        }
    }
    notify();
}

void MeetingLiveTranslationController::onSegmentTranslate(const BackMeetingSegmentTranslateData &packet,
                                                          const SourceLookup &sourceLookup)
{
    if (!m_enabled)
        return;
    const QString segmentId = packet.segmentId.value_or(QString()).trimmed();
    if (segmentId.isEmpty())
        return;
    std::optional<QString> targetLanguage = packet.targetLanguage;
    if (targetLanguage)
        targetLanguage = targetLanguage->trimmed();
    // A failed segment is stored with an empty translation, replacing any text it had. A blank
    // translation without an error is ignored instead, so the earlier text survives.
    if (packet.isError()) {
        upsertItem(true, sourceLookup, segmentId, targetLanguage, QString());
        return;
    }
    const QString translation = packet.translatedText.value_or(QString()).trimmed();
    if (!translation.isEmpty())
        upsertItem(false, sourceLookup, segmentId, targetLanguage, translation);
}

void MeetingLiveTranslationController::upsertItem(bool failed, const SourceLookup &sourceLookup,
                                                  const QString &segmentId,
                                                  const std::optional<QString> &targetLanguage,
                                                  const QString &translation)
{
    // The pair holds the source text first and the speaker name second. When the lookup finds
    // nothing, the values of the earlier item are kept, or empty strings for a new segment.
    const std::optional<std::pair<QString, QString>> source
        = sourceLookup ? sourceLookup(segmentId) : std::optional<std::pair<QString, QString>>();
    const auto existing = m_itemsBySegmentId.constFind(segmentId);
    const bool known = existing != m_itemsBySegmentId.constEnd();
    // `existing` is read in full here, because the insert at the end may move the hash's entries
    // and invalidate it. The language comes from the packet, else the earlier item, else the
    // current target.
    MeetingTranslationTurnItem item {
        .segmentId = segmentId,
        .speakerName = source ? source->second : (known ? existing->speakerName : QString()),
        .sourceText = source ? source->first : (known ? existing->sourceText : QString()),
        .translation = translation,
        .targetLanguage = targetLanguage && !targetLanguage->isEmpty()
            ? *targetLanguage
            : (known ? existing->targetLanguage : meeting_translation_target::apiCode(m_target)),
        .failed = failed,
    };
    if (known) {
        // A repeated segment is replaced where it stands, so the list keeps the order of first
        // arrival.
        for (MeetingTranslationTurnItem &listed : m_items) {
            if (listed.segmentId == segmentId) {
                listed = item;
                break;
            }
        }
    } else {
        m_items.append(item);
    }
    m_itemsBySegmentId.insert(segmentId, item);
    notify();
}

bool MeetingLiveTranslationController::hasTranslationFor(const QString &segmentId) const
{
    const auto item = itemForSegment(segmentId);
    // A failed item counts too, although it has no text.
    return item && (item->failed || !item->translation.trimmed().isEmpty());
}

void MeetingLiveTranslationController::removeItemForSegment(const QString &segmentId)
{
    const QString id = segmentId.trimmed();
    // The hash tells whether the segment is known; list and hash must drop it together. An unknown
    // id changes nothing and emits no signal.
    if (id.isEmpty() || !m_itemsBySegmentId.remove(id))
        return;
    m_items.removeIf([&](const MeetingTranslationTurnItem &item) { return item.segmentId == id; });
    notify();
}

QCoro::Task<> MeetingLiveTranslationController::changeTarget(MeetingTranslationTarget target)
{
    // The same target still goes on when translation is off, so choosing it again can repeat a
    // failed request.
    if (target == m_target && m_enabled)
        co_return;
    // Saving may suspend, and the controller may be destroyed before it resumes. `alive` is
    // therefore tested before any member is read.
    const Guard alive(this);
    m_target = target;
    co_await MeetingTranslationLanguagePrefs::save(target);
    if (!alive || m_disposed)
        co_return;
    // A failed or timed-out enable still counts as pending, so picking another language asks
    // again.
    if (m_enabled || m_pendingEnable.value_or(false))
        request(true, meeting_translation_target::apiCode(target));
    else
        notify();
}

QCoro::Task<> MeetingLiveTranslationController::setTargetLocally(MeetingTranslationTarget target)
{
    const Guard alive(this);
    m_target = target;
    co_await MeetingTranslationLanguagePrefs::save(target);
    if (alive)
        notify();
}

void MeetingLiveTranslationController::dispose()
{
    // After this no changed() is emitted, even from a coroutine that resumes later; the collected
    // items stay readable.
    m_disposed = true;
    m_ackWatchdog.stop();
}

} // namespace nolk
