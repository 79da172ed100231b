#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

namespace nolk {

struct BackMeetingRealtimeInterpretAckData;
struct BackMeetingRealtimeInterpretData;

// One block of live interpretation: its whole markdown text as last sent.
struct MeetingInterpretBlockItem {
    QString blockId;
    QString timeLabel; // "00:00"
    QString content;
    bool operator==(const MeetingInterpretBlockItem &) const = default;
};

// The real-time interpretation of a recording: the user's wish (stored per
// installation, on unless the server turned it off), sent each time the
// session becomes ready, and the blocks received.
class RealtimeInterpretController final : public QObject {
    Q_OBJECT
public:
    static constexpr QStringView kUserSetKey = u"meeting_realtime_interpret_user_set";
    static constexpr QStringView kUserEnabledKey = u"meeting_realtime_interpret_user_enabled";

    using Ready = std::function<bool()>;
    using AckError = std::function<void(const BackMeetingRealtimeInterpretAckData &)>;
    using BlockChanged = std::function<void()>;
    using Send = std::function<void(bool enabled)>;

    explicit RealtimeInterpretController(QObject *parent = nullptr);

    bool isEnabled() const { return m_enabled; }
    bool prefsLoaded() const { return m_prefsLoaded; }
    std::optional<MeetingInterpretBlockItem> block(const QString &blockId) const;
    QStringList blockOrder() const { return m_blockOrder; }
    int blockCount() const { return int(m_blockOrder.size()); }

    // Reads the stored wish, then sends it when the session is ready.
    void init();
    void bindWs(Ready isReady, AckError onAckError, BlockChanged onBlockChanged, Send send);
    void syncToServer();
    void onAck(const BackMeetingRealtimeInterpretAckData &ack);
    void onPacket(const BackMeetingRealtimeInterpretData &packet);
    void dispose();

Q_SIGNALS:
    // Packets are coalesced: many in one turn of the event loop notify once.
    void changed();
    // The block that a packet changed, at once (a view lays out that block only).
    void blockChanged(const QString &blockId);

private:
    void scheduleNotify();
    void notifyNow();

    bool m_enabled = true;
    bool m_prefsLoaded = false;
    QStringList m_blockOrder;
    QHash<QString, MeetingInterpretBlockItem> m_blocks;
    Ready m_isReady;
    AckError m_onAckError;
    BlockChanged m_onBlockChanged;
    Send m_send;
    bool m_notifyScheduled = false;
    bool m_disposed = false;
};

} // namespace nolk
