#pragma once

#include "app/services/meeting/meeting_ws_messages.h"
#include "app/services/meeting/recordings/meeting_service.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace nolk {

class MeetingTranscriptModel;
class MeetingWsClient;
class SignalLatch;

struct MeetingSpeakerRenameStrings {
    QString updateFailed;
    QString updated;
    QString selfLabel; // what the user types to mean themselves

    static MeetingSpeakerRenameStrings current();
};

// Code points of a name; a surrogate pair counts once.
int meetingSpeakerNameLength(const QString &name);
bool meetingSpeakerNameUsesEastAsianScript(const QString &name);
// 7 for names in East-Asian script, 17 otherwise.
int meetingSpeakerNameMaxLength(const QString &name);
bool isMeetingSpeakerNameWithinLimit(const QString &name);
// Ids the server gives speakers it has not identified ("UserId-12").
bool isMeetingPlaceholderSpeakerId(const QString &id);
bool shouldTrackMeetingSpeakerInPool(const QString &speakerId, const QString &speakerName);

// A text field's value: its text, selection and input-method composing region
// (-1 ends when none), in UTF-16 units.
struct MeetingSpeakerNameEditValue {
    QString text;
    int selectionBase = -1;
    int selectionExtent = -1;
    int composingStart = -1;
    int composingEnd = -1;

    bool isComposing() const { return composingStart >= 0 && composingEnd >= 0; }
    friend bool operator==(const MeetingSpeakerNameEditValue &, const MeetingSpeakerNameEditValue &) = default;
};

// Keeps a typed name within the limit, except while an input method composes.
struct MeetingSpeakerNameInputFormatter {
    static MeetingSpeakerNameEditValue formatEditUpdate(const MeetingSpeakerNameEditValue &oldValue,
                                                        const MeetingSpeakerNameEditValue &newValue);
};

// Names the speaker of the latest transcript turn during a recording: from
// the meeting's known speakers or by a typed name, over the meeting socket,
// one rename at a time, each paired with its acknowledgement.
class MeetingSpeakerRenameManager final : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxCandidatesShown = 8;
    static constexpr std::chrono::milliseconds kAckTimeout {8000};
    static constexpr std::chrono::milliseconds kNotPersistedRetryDelay {700};

    using MeetingIdSource = std::function<std::optional<QString>()>;
    using ToastSink = std::function<void(const QString &message, bool isError)>;

    MeetingSpeakerRenameManager(MeetingWsClient &client, const MeetingService &meetingService,
                                MeetingTranscriptModel &transcript, MeetingIdSource meetingId, ToastSink showToast,
                                QObject *parent = nullptr);
    ~MeetingSpeakerRenameManager() override;

    // What the confirmation bar offers: at most 8, named, identified, distinct.
    QList<MeetingSpeakerCandidate> candidates() const;
    bool isBusy() const { return m_busy; }

    [[nodiscard]] QCoro::Task<> refreshCandidates();
    void upsertCandidate(const MeetingSpeakerCandidate &candidate);
    [[nodiscard]] QCoro::Task<> applyCandidateToLastSegment(MeetingSpeakerCandidate candidate);
    [[nodiscard]] QCoro::Task<> applyManualNameToLastSegment(QString name);
    void completeAck(const BackMeetingSpeakerRenameAckData &ack);

Q_SIGNALS:
    // The candidates or the last segment changed.
    void changed();

private:
    struct PendingAck;

    std::optional<MeetingSpeakerCandidate> findCandidateByName(const QString &name, const QString &selfLabel) const;
    [[nodiscard]] QCoro::Task<> sendRenameForLastSegment(QString name, QString speakerAvatar,
                                                         std::optional<QString> speakerId);
    [[nodiscard]] QCoro::Task<std::optional<BackMeetingSpeakerRenameAckData>>
    requestRename(QString segmentId, std::optional<QString> speakerId, QString name);
    bool clientConnected() const;

    MeetingWsClient &m_client;
    const MeetingService &m_meetingService;
    MeetingTranscriptModel &m_transcript;
    MeetingIdSource m_meetingId;
    ToastSink m_showToast;
    QList<MeetingSpeakerCandidate> m_candidates;
    bool m_busy = false;
    std::shared_ptr<PendingAck> m_pendingAck;
};

} // namespace nolk
