/*
 * Keeps small translation and interpretation switches that reach the session through callbacks
 * given to bindWs, and a process-wide table of factories for them. A switch goes out while the
 * ready callback answers true, and the acknowledgement then sets the enabled state. A request made
 * too early is not queued, so the caller has to repeat it. The send callback is called without a
 * check of its own and must be bound together with ready.
 */
#include "app/services/meeting/recording/meeting_record_page_seams.h"

#include "runtime/testing/test_hooks.h"

using namespace Qt::StringLiterals;

namespace nolk::seam {
namespace {

MeetingRecordPageNeighbourServices *meetingRecordPageServicesInstance = nullptr;

} // namespace

void MeetingLiveTranslation::bindWs(Ready ready, Send send)
{
    m_ready = std::move(ready);
    m_send = std::move(send);
}

void MeetingLiveTranslation::enableOnTabEnter()
{
    if (!m_ready || !m_ready())
        return;
    m_pending = true;
    m_send(true, m_target);
}

// The flags fall even when the session is not ready; just the message is skipped.
void MeetingLiveTranslation::disableOnTabLeave()
{
    m_pending = false;
    m_enabled = false;
    if (m_ready && m_ready())
        m_send(false, m_target);
}

// Enabled needs both a successful status and the server's enabled flag.
void MeetingLiveTranslation::onTranslateAck(const BackMeetingTranslateAckData &ack)
{
    m_pending = false;
    m_enabled = ack.isSuccess() && ack.enabled;
    if (m_enabled && ack.targetLanguage && !ack.targetLanguage->isEmpty())
        m_target = *ack.targetLanguage;
}

// A blank text is stored just for an error; otherwise it leaves the earlier translation in place.
void MeetingLiveTranslation::onSegmentTranslate(const BackMeetingSegmentTranslateData &data, const SourceOf &sourceOf)
{
    const QString id = data.segmentId.value_or(QString()).trimmed();
    if (!m_enabled || id.isEmpty())
        return;
    Q_UNUSED(sourceOf);
    const QString text = data.translatedText.value_or(QString());
    if (data.isError() || !text.trimmed().isEmpty())
        m_texts.insert(id, text);
}

// A pending switch counts as on, so a change made before the acknowledgement is sent too.
void MeetingLiveTranslation::changeTarget(const QString &target)
{
    if (target == m_target)
        return;
    m_target = target;
    if ((m_enabled || m_pending) && m_ready && m_ready())
        m_send(true, m_target);
}

// "zh-CN" gives "en"; "fr" gives "zh".
void MeetingLiveTranslation::loadDefaults(const QString &languageCode)
{
    m_target = languageCode.startsWith(u"zh"_s) ? u"en"_s : u"zh"_s;
}

void MeetingRealtimeInterpret::bindWs(Ready ready, AckError onAckError, NewBlock onNewBlock, Send send)
{
    m_ready = std::move(ready);
    m_onAckError = std::move(onAckError);
    m_onNewBlock = std::move(onNewBlock);
    m_send = std::move(send);
}

void MeetingRealtimeInterpret::init()
{
    m_initialised = true;
    syncToServer();
}

void MeetingRealtimeInterpret::syncToServer()
{
    if (m_initialised && m_ready && m_ready())
        m_send(m_enabled);
}

// A repeated id is listed once, yet each packet with an id calls the callback.
void MeetingRealtimeInterpret::onPacket(const BackMeetingRealtimeInterpretData &data)
{
    const QString id = data.blockId.value_or(QString()).trimmed();
    if (id.isEmpty())
        return;
    if (!m_blockIds.contains(id))
        m_blockIds.append(id);
    if (m_onNewBlock)
        m_onNewBlock();
}

// The server's state is taken over even from a failed acknowledgement.
void MeetingRealtimeInterpret::onAck(const BackMeetingRealtimeInterpretAckData &ack)
{
    m_enabled = ack.enabled;
    if (!ack.isSuccess() && m_onAckError)
        m_onAckError(ack);
}

MeetingRecordPageNeighbourServices MeetingRecordPageNeighbourServices::defaults()
{
    MeetingRecordPageNeighbourServices s;
    s.makeLiveTranslation = [] { return std::make_unique<MeetingLiveTranslation>(); };
    s.makeRealtimeInterpret = [] { return std::make_unique<MeetingRealtimeInterpret>(); };
    s.markRecordingConsentConfirmed = [](const QString &) {};
    return s;
}

// Created at first use and kept until the process ends.
MeetingRecordPageNeighbourServices &MeetingRecordPageNeighbourServices::current()
{
    if (!meetingRecordPageServicesInstance)
        meetingRecordPageServicesInstance = new MeetingRecordPageNeighbourServices(defaults());
    return *meetingRecordPageServicesInstance;
}

MeetingRecordPageNeighbourServices &MeetingRecordPageNeighbourServices::replaceForTesting()
{
    static bool pending = false;
    // The reset assigns into the same object, so references held by a test stay valid.
    TestHooks::onResetOnce(pending, [] { current() = defaults(); });
    return current();
}

} // namespace nolk::seam
