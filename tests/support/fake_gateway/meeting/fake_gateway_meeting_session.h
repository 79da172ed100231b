#pragma once

#include "tests/support/fake_gateway/fake_gateway.h"

#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QStringView>

#include <functional>
#include <vector>

namespace nolk::test {

struct FakeMeetingSessionOptions {
    bool demo = false; // a transcript for the audio that arrives
    QString meetingId = QStringLiteral("meeting-live-1"); // when the client resumes none
    // A stop that keeps the meeting (needSave 1): its id and the audio time heard.
    std::function<void(const QString &meetingId, qint64 audioMs)> onSaved;
};

// The meeting service's live session on the gateway's "/pellax-meeting/meeting":
// it answers the meeting id when a session opens, acknowledges pause, resume,
// marks, renames, the translation and interpretation switches and the stop,
// answers heartbeats, and (in demo mode) turns the audio frames it receives
// into a live transcript of a canned conversation: growing partial texts, then
// completed segments with speakers and start times, paced by the audio time
// (320 ms a frame), translated when translation is on and summed up in
// growing markdown interpretation blocks when interpretation is on. Tests script faults:
// refused handshakes, silence, a dropped socket, malformed frames, late acks.
class FakeMeetingSession final : public QObject {
    Q_OBJECT
public:
    using Options = FakeMeetingSessionOptions;

    static constexpr QStringView kPath = u"/pellax-meeting/meeting";
    static constexpr int kFrameMs = 320;

    explicit FakeMeetingSession(FakeGateway &gateway, Options options = {}, QObject *parent = nullptr);
    ~FakeMeetingSession() override;

    // Faults ------------------------------------------------------------------
    // The next `count` upgrades get this HTTP status (401, 403, 503 ...); a
    // negative count refuses every one until refuseHandshakes(0).
    void refuseHandshakes(int status, int count = -1);
    // Nothing at all goes out while silent: no meeting id, ack, heartbeat answer or text.
    void setSilent(bool silent);
    // A silent loss of the network: nothing goes out, and what the client
    // sends is lost (neither recorded nor answered), without a close.
    void setUnreachable(bool unreachable);
    // Acknowledgements wait until releaseAcks() while held.
    void holdAcks(bool hold);
    void releaseAcks();
    // The open session's TCP connection ends without a close frame.
    void dropConnection();
    // The open session ends with a close frame.
    void closeSession(int code = 1000, const QString &reason = {});

    // Pushes to the open session --------------------------------------------
    void sendEvent(QStringView event, const QJsonObject &pdata);
    void sendRaw(const QString &text); // exactly this text frame
    void sendBinary(const QByteArray &data);

    // What arrived --------------------------------------------------------------
    // Every client frame that was a JSON object, in order, over all sessions.
    const QList<QJsonObject> &frames() const { return m_frames; }
    // The "pdata" of each client frame of `event`, in order.
    QList<QJsonObject> requestsOf(QStringView event) const;
    // Client text frames that were not JSON objects.
    int unreadableFrames() const { return m_unreadableFrames; }
    int sessionCount() const { return m_sessionCount; }
    int refusedCount() const { return m_refusedCount; }
    bool isOpen() const;
    bool translationEnabled() const { return m_translate; }
    QString translationTarget() const { return m_targetLanguage; }
    bool interpretationEnabled() const { return m_interpret; }
    bool isPaused() const { return m_paused; }
    // Audio received and transcribed so far, in ms of the meeting's timeline.
    qint64 audioMs() const { return qint64(m_audioFrames) * kFrameMs; }
    int completedSegments() const { return m_segmentCount; }

    // The canned conversation the demo transcribes, and its Chinese translation.
    struct Line {
        int speaker; // 1-based
        QString text;
        QString translation;
    };
    static const std::vector<Line> &conversation();

private:
    void onOpen(FakeWebSocketPeer &peer);
    void onMessage(FakeWebSocketPeer &peer, const WebSocketMessage &message);
    void send(QStringView event, const QJsonObject &pdata);
    void acknowledge(QStringView event, const QJsonObject &pdata);
    void onAudioFrame();
    void advanceTranscript();
    void sendAsrText(int speaker, bool isEnd, const QString &fixedText, const QString &tmpText);
    void finishLine();
    QString speakerName(int speaker) const;
    QString speakerId(int speaker) const;

    Options m_options;
    FakeWebSocketPeer *m_peer = nullptr; // the latest session's; the gateway owns it
    QList<QJsonObject> m_frames;
    int m_unreadableFrames = 0;
    int m_sessionCount = 0;
    int m_refusedCount = 0;
    int m_refuseStatus = 0;
    int m_refuseRemaining = 0;
    bool m_silent = false;
    bool m_unreachable = false;
    bool m_holdAcks = false;
    std::vector<std::pair<QString, QJsonObject>> m_heldAcks;
    QString m_meetingId;
    bool m_translate = false;
    QString m_targetLanguage;
    bool m_interpret = false;
    bool m_paused = false;
    int m_markCount = 0;
    QHash<QString, QString> m_renamedSpeakers; // speaker id -> name

    // The transcript: the line being spoken, its start and the words heard so far.
    int m_audioFrames = 0;
    size_t m_lineIndex = 0;
    qint64 m_lineStartMs = 0;
    int m_wordsSent = 0;
    int m_segmentCount = 0;
    QString m_segmentId;
    // The interpretation block the demo is writing.
    int m_interpretBlock = -1;
    QString m_interpretBlockStart;
    qint64 m_interpretBlockOffsetMs = 0;
    QStringList m_interpretPoints;
    QJsonArray m_interpretSegmentIds;
};

} // namespace nolk::test
