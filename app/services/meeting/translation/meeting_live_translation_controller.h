#pragma once

#include "app/models/meeting/meeting_translation_turn_item.h"
#include "app/services/meeting/translation/meeting_translation_language_prefs.h"
#include "runtime/clock/timer.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace nolk {

struct BackMeetingSegmentTranslateData;
struct BackMeetingTranslateAckData;

// The record window's live translation: the switch the translation tab turns
// on and off over the meeting socket, its acknowledgement watchdog, the error
// the column shows above itself and the translated turns received so far.
class MeetingLiveTranslationController final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kAckTimeout {15000};

    using Ready = std::function<bool()>;
    using Send = std::function<void(bool enabled, const std::optional<QString> &targetLanguage)>;
    // A segment id to its (source text, speaker name), none for an unknown id.
    using SourceLookup = std::function<std::optional<std::pair<QString, QString>>(const QString &segmentId)>;

    explicit MeetingLiveTranslationController(QObject *parent = nullptr);
    ~MeetingLiveTranslationController() override;

    MeetingTranslationTarget target() const { return m_target; }
    bool isEnabled() const { return m_enabled; }
    std::optional<QString> errorText() const { return m_errorText; }
    std::optional<bool> pendingEnable() const { return m_pendingEnable; }
    std::optional<QString> pendingTargetLanguage() const { return m_pendingTargetLanguage; }
    bool isAckPending() const { return m_ackWatchdog.isActive(); }
    QList<MeetingTranslationTurnItem> items() const { return m_items; }
    std::optional<MeetingTranslationTurnItem> itemForSegment(const QString &segmentId) const;

    // The stored target for the user's language.
    void loadDefaults(const QString &languageCode);
    void bindWs(Ready isReady, Send send);
    void enableOnTabEnter();
    void disableOnTabLeave();
    // The error banner's retry: the language of the failed request.
    void retryEnable();
    // On the translation tab: stores the target and asks the server again.
    [[nodiscard]] QCoro::Task<> changeTarget(MeetingTranslationTarget target);
    // Off the translation tab: stores the target only.
    [[nodiscard]] QCoro::Task<> setTargetLocally(MeetingTranslationTarget target);
    void onTranslateAck(const BackMeetingTranslateAckData &ack);
    void onSegmentTranslate(const BackMeetingSegmentTranslateData &packet, const SourceLookup &sourceLookup);
    bool hasTranslationFor(const QString &segmentId) const;
    void removeItemForSegment(const QString &segmentId);
    void dispose();

Q_SIGNALS:
    void changed();

private:
    void request(bool enabled, std::optional<QString> targetLanguage);
    void armAckWatchdog();
    void upsertItem(bool failed, const SourceLookup &sourceLookup, const QString &segmentId,
                    const std::optional<QString> &targetLanguage, const QString &translation);
    void notify();

    MeetingTranslationTarget m_target = MeetingTranslationTarget::enUS;
    bool m_enabled = false;
    std::optional<QString> m_errorText;
    QList<MeetingTranslationTurnItem> m_items;
    QHash<QString, MeetingTranslationTurnItem> m_itemsBySegmentId;
    Ready m_isReady;
    Send m_send;
    Timer m_ackWatchdog;
    std::optional<bool> m_pendingEnable;
    std::optional<QString> m_pendingTargetLanguage;
    bool m_disposed = false;
};

} // namespace nolk
