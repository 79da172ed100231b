#pragma once

// What the record session uses of neighbours that are not built yet: the
// live translation and interpretation controllers and the consent store.
// Each stand-in does the least its caller relies on. Tests replace the hooks
// to watch a call.

#include "app/services/meeting/meeting_ws_messages.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace nolk {
class MeetingRecordPageState;
} // namespace nolk

namespace nolk::seam {

// The live translation controller of the record window: switched on while the
// translation tab shows. The stand-in sends the switch when the session is
// ready and keeps the last translated text of each segment.
class MeetingLiveTranslation {
public:
    using Ready = std::function<bool()>;
    using Send = std::function<void(bool enabled, const QString &targetLanguage)>;
    using SourceOf = std::function<std::optional<std::pair<QString, QString>>(const QString &segmentId)>;

    virtual ~MeetingLiveTranslation() = default;
    virtual void bindWs(Ready ready, Send send);
    virtual void enableOnTabEnter();
    virtual void disableOnTabLeave();
    virtual void onTranslateAck(const BackMeetingTranslateAckData &ack);
    virtual void onSegmentTranslate(const BackMeetingSegmentTranslateData &data, const SourceOf &sourceOf);
    virtual void changeTarget(const QString &target);
    virtual void setTargetLocally(const QString &target) { m_target = target; }
    virtual void loadDefaults(const QString &languageCode);
    virtual bool hasTranslationFor(const QString &segmentId) const { return m_texts.contains(segmentId); }
    virtual void removeItemForSegment(const QString &segmentId) { m_texts.remove(segmentId); }
    QString target() const { return m_target; }
    bool isEnabled() const { return m_enabled; }

private:
    Ready m_ready;
    Send m_send;
    QString m_target = QStringLiteral("en");
    bool m_enabled = false;
    bool m_pending = false;
    QHash<QString, QString> m_texts;
};

// The real-time interpretation controller: on unless the user turned it off.
class MeetingRealtimeInterpret {
public:
    using Ready = std::function<bool()>;
    using AckError = std::function<void(const BackMeetingRealtimeInterpretAckData &)>;
    using NewBlock = std::function<void()>;
    using Send = std::function<void(bool enabled)>;

    virtual ~MeetingRealtimeInterpret() = default;
    virtual void bindWs(Ready ready, AckError onAckError, NewBlock onNewBlock, Send send);
    virtual void init();
    virtual void syncToServer();
    virtual void onPacket(const BackMeetingRealtimeInterpretData &data);
    virtual void onAck(const BackMeetingRealtimeInterpretAckData &ack);
    bool isEnabled() const { return m_enabled; }
    int blockCount() const { return int(m_blockIds.size()); }

private:
    Ready m_ready;
    AckError m_onAckError;
    NewBlock m_onNewBlock;
    Send m_send;
    bool m_initialised = false;
    bool m_enabled = true;
    QStringList m_blockIds;
};

struct MeetingRecordPageNeighbourServices {
    std::function<std::unique_ptr<MeetingLiveTranslation>()> makeLiveTranslation;
    std::function<std::unique_ptr<MeetingRealtimeInterpret>()> makeRealtimeInterpret;
    // The user's recording consent (the meeting windows' consent store).
    std::function<void(const QString &userId)> markRecordingConsentConfirmed;

    static MeetingRecordPageNeighbourServices &current();
    // The hooks to change in a test; undone after the test case.
    static MeetingRecordPageNeighbourServices &replaceForTesting();
    static MeetingRecordPageNeighbourServices defaults();
};

} // namespace nolk::seam
