#pragma once

#include "tests/support/fake_gateway/fake_gateway.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QStringView>

#include <optional>

namespace nolk::test {

// The gateway's voice sockets. Voice input ("/pellax-voice/asr/v1/overseas")
// acknowledges the configuration, recognises one scripted word for every
// loud 320 ms frame it hears (partial results), answers the end of the audio
// with the final text and reports a voice-activity time-out after a run of
// silent frames. Read-aloud ("/pellax-voice/common/tts") answers each text
// with the start flag, real 24 kHz mono tone PCM in small binary messages
// (a voice id "tone-<Hz>" picks the pitch) and the finish flag.
class FakeVoiceGateway final : public QObject {
    Q_OBJECT
public:
    static constexpr QStringView kAsrPath = u"/pellax-voice/asr/v1/overseas";
    static constexpr QStringView kTtsPath = u"/pellax-voice/common/tts";
    static constexpr int kTtsSampleRate = 24000;

    enum class AsrAck { success, failed, none };

    explicit FakeVoiceGateway(FakeGateway &gateway, QObject *parent = nullptr);
    ~FakeVoiceGateway() override;

    // Voice input ---------------------------------------------------------------
    void setAsrAck(AsrAck ack) { m_asrAck = ack; }
    // One word recognised per loud frame, in order.
    void setAsrWords(QStringList words) { m_asrWords = std::move(words); }
    // Silent frames in a row before "RESP_VAD_TIMEOUT" (0: never).
    void setAsrVadSilentFrames(int frames) { m_vadSilentFrames = frames; }
    // Off: the end of the audio gets no final result.
    void setAsrAnswersEnd(bool answers) { m_asrAnswersEnd = answers; }
    void sendAsr(QStringView event, const QJsonObject &pdata);
    void sendAsrRaw(const QString &text);
    // The "pdata" of each client frame of `event`, in order, over all sessions.
    QList<QJsonObject> asrRequestsOf(QStringView event) const;

    // Read-aloud ----------------------------------------------------------------
    // The pitch of a voice without its own; 440 Hz unless set.
    void setTtsToneHz(double hz) { m_ttsToneHz = hz; }
    // Audio length per character of text (at least 300 ms an utterance).
    void setTtsMsPerCharacter(int ms) { m_ttsMsPerCharacter = ms; }
    // Bytes per binary message.
    void setTtsMessageBytes(int bytes) { m_ttsMessageBytes = bytes; }
    // While held, an utterance's start flag and PCM go out, its finish waits for releaseTts().
    void holdTts(bool hold) { m_holdTts = hold; }
    void releaseTts();
    // "BACK_ERROR" with this message instead of speech.
    void setTtsError(std::optional<QString> message) { m_ttsError = std::move(message); }
    // Only the finish flag: a synthesis without audio.
    void setTtsEmpty(bool empty) { m_ttsEmpty = empty; }
    // Texts get no answer at all.
    void setTtsSilent(bool silent) { m_ttsSilent = silent; }
    // Exactly this many bytes of audio an utterance instead.
    void setTtsPcmBytes(std::optional<int> bytes) { m_ttsPcmBytes = bytes; }
    void sendTts(QStringView event, const QJsonObject &pdata);
    void sendTtsBinary(const QByteArray &data);
    void closeTts();
    QList<QJsonObject> ttsRequestsOf(QStringView event) const;

    int asrSessionCount() const;
    int ttsSessionCount() const;

    // `ms` of a tone at `hz`, half of full scale, as the read-aloud socket sends it.
    static QByteArray tonePcm(double hz, int ms);

private:
    void onAsrMessage(FakeWebSocketPeer &peer, const WebSocketMessage &message);
    void onTtsMessage(FakeWebSocketPeer &peer, const WebSocketMessage &message);
    void sendTo(FakeWebSocketPeer *peer, QStringView event, const QJsonObject &pdata);
    void sendAsrResult(bool isEnd);

    FakeGateway &m_gateway;
    FakeWebSocketPeer *m_asrPeer = nullptr;
    FakeWebSocketPeer *m_ttsPeer = nullptr;
    QList<QJsonObject> m_asrFrames;
    QList<QJsonObject> m_ttsFrames;

    AsrAck m_asrAck = AsrAck::success;
    QStringList m_asrWords;
    int m_vadSilentFrames = 10;
    bool m_asrAnswersEnd = true;
    int m_asrWordsHeard = 0;
    int m_asrSilentRun = 0;

    double m_ttsToneHz = 440;
    int m_ttsMsPerCharacter = 60;
    int m_ttsMessageBytes = 960;
    bool m_holdTts = false;
    bool m_ttsFinishHeld = false;
    std::optional<QString> m_ttsError;
    bool m_ttsEmpty = false;
    std::optional<int> m_ttsPcmBytes;
    bool m_ttsSilent = false;
};

} // namespace nolk::test
