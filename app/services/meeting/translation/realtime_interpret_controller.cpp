/*
 * Holds the interpretation switch and the received blocks, and passes both on to the server, the
 * preferences and the views. A sync sends nothing until init() has loaded the preferences,
 * bindWs() has supplied the callbacks and the session reports ready. init() attempts a sync itself
 * but bindWs() does not, so a later binding needs its own syncToServer(). Acks overwrite the
 * switch and packets replace blocks, with change notices suppressed after dispose().
 */
#include "app/services/meeting/translation/realtime_interpret_controller.h"

#include "app/services/meeting/meeting_ws_messages.h"
#include "app/utils/format_segment_start_time.h"
#include "runtime/async/spawn.h"
#include "runtime/log/log.h"
#include "runtime/prefs/preferences_store.h"

#include <QtCore/QMetaObject>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {
constexpr auto kRealtimeInterpretTag = u"MEETING";
} // namespace

RealtimeInterpretController::RealtimeInterpretController(QObject *parent)
    : QObject(parent)
{
}

std::optional<MeetingInterpretBlockItem> RealtimeInterpretController::block(const QString &blockId) const
{
    const auto it = m_blocks.constFind(blockId);
    if (it == m_blocks.constEnd())
        return std::nullopt;
    return *it;
}

void RealtimeInterpretController::init()
{
    if (m_disposed)
        return;
    const PreferencesStore &prefs = PreferencesStore::instance();
    // The stored value counts only once the "user set" flag is true; without that flag the switch
    // is on whatever the other key holds.
    if (prefs.getBool(kUserSetKey.toString()).value_or(false))
        m_enabled = prefs.getBool(kUserEnabledKey.toString()).value_or(true);
    else
        m_enabled = true;
    m_prefsLoaded = true;
    notifyNow();
    syncToServer();
}

void RealtimeInterpretController::bindWs(Ready isReady, AckError onAckError, BlockChanged onBlockChanged, Send send)
{
    m_isReady = std::move(isReady);
    m_onAckError = std::move(onAckError);
    m_onBlockChanged = std::move(onBlockChanged);
    m_send = std::move(send);
}

void RealtimeInterpretController::syncToServer()
{
    if (!m_prefsLoaded || !m_isReady || !m_send || !m_isReady())
        return;
    Log::debug(kRealtimeInterpretTag, u"INTERPRET_REQ sync enabled="_s + (m_enabled ? u"true"_s : u"false"_s));
    m_send(m_enabled);
}

void RealtimeInterpretController::onAck(const BackMeetingRealtimeInterpretAckData &ack)
{
    // The acknowledged value is adopted and stored before success is checked, so a failed ack
    // changes the switch as well and then also reaches the error callback.
    m_enabled = ack.enabled;
    PreferencesStore &prefs = PreferencesStore::instance();
    spawn(u"MEETING", u"store interpretation wish"_s, prefs.setBool(kUserSetKey.toString(), true));
    spawn(u"MEETING", u"store interpretation wish"_s, prefs.setBool(kUserEnabledKey.toString(), m_enabled));
    if (!ack.isSuccess() && m_onAckError)
        m_onAckError(ack);
    notifyNow();
}

void RealtimeInterpretController::onPacket(const BackMeetingRealtimeInterpretData &packet)
{
    const QString blockId = packet.blockId.value_or(QString());
    if (blockId.isEmpty())
        return;
    const auto known = m_blocks.constFind(blockId);
    // A block keeps the position of its first packet; further packets with the same id replace its
    // content without moving it.
    if (!m_blockOrder.contains(blockId))
        m_blockOrder.append(blockId);
    // A packet without a start time keeps the label the block already has; a new block without one
    // starts from "00:00".
    QString label = packet.segmentStartTime.value_or(QString());
    if (label.isEmpty() && known != m_blocks.constEnd())
        label = known->timeLabel;
    if (label.isEmpty())
        label = u"00:00"_s;
    m_blocks.insert(blockId,
                    MeetingInterpretBlockItem {
                        .blockId = blockId,
                        .timeLabel = formatSegmentStartTime(label),
                        .content = packet.content.value_or(QString()),
                    });
    scheduleNotify();
    Q_EMIT blockChanged(blockId);
    if (m_onBlockChanged)
        m_onBlockChanged();
}

void RealtimeInterpretController::scheduleNotify()
{
    if (m_notifyScheduled || m_disposed)
        return;
    // While this flag is set, further packets queue nothing more, so a burst ends in one
    // changed().
    m_notifyScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the signal, so a slot that causes another change can queue a fresh
            // notice. Disposal is checked again because it may have happened since queuing.
            m_notifyScheduled = false;
            if (!m_disposed)
                Q_EMIT changed();
        },
        Qt::QueuedConnection);
}

void RealtimeInterpretController::notifyNow()
{
    m_notifyScheduled = false;
    if (!m_disposed)
        Q_EMIT changed();
}

void RealtimeInterpretController::dispose()
{
    m_disposed = true;
}

} // namespace nolk
