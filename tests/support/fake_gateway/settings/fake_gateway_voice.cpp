/*
 * Plays the server side of two voice WebSockets, speech recognition and read-aloud. The
 * constructor registers a script for each path; its hooks remember the latest peer and pass
 * messages to onAsrMessage() or onTtsMessage(), which record each JSON frame and then answer
 * according to the current settings. Tests can push frames to the same peers through the public
 * send methods. Opening a recognition socket restarts its word and silence counters, while
 * recorded frames and settings carry over between sessions.
 */
#include "tests/support/fake_gateway/settings/fake_gateway_voice.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QPointer>
#include <QtCore/QtEndian>

#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

constexpr int kVoiceLoudRms = 500; // a frame louder than this is speech
constexpr QStringView kVoiceTonePrefix = u"tone-";

// Binary messages, broken JSON and JSON that is not an object all give an empty object, which both
// message handlers ignore.
QJsonObject voiceFrameObject(const WebSocketMessage &message)
{
    return message.binary ? QJsonObject() : QJsonDocument::fromJson(message.data).object();
}

// Wraps `pdata` in the same event and payload nesting that the client's frames are read with.
QString voiceFrameText(QStringView event, const QJsonObject &pdata)
{
    const QJsonObject frame {{u"event"_s, event.toString()}, {u"payload"_s, QJsonObject {{u"pdata"_s, pdata}}}};
    return QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
}

QList<QJsonObject> voiceRequestsOf(const QList<QJsonObject> &frames, QStringView event)
{
    QList<QJsonObject> pdata;
    for (const QJsonObject &frame : frames) {
        // A matching frame without `pdata` still adds an empty object, so the list's size equals
        // the number of requests.
        if (frame.value("event"_L1).toString() == event)
            pdata.append(frame.value("payload"_L1).toObject().value("pdata"_L1).toObject());
    }
    return pdata;
}

double voiceRms(const QByteArray &pcm)
{
    // Two bytes make a sample, and an odd last byte is ignored. Samples 1000 and -1000 give
    // sqrt(2000000 / 2) = 1000.
    const qsizetype count = pcm.size() / 2;
    if (count == 0)
        return 0;
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const double sample = qFromLittleEndian<qint16>(pcm.constData() + 2 * i);
        sum += sample * sample;
    }
    return std::sqrt(sum / double(count));
}

} // namespace

FakeVoiceGateway::FakeVoiceGateway(FakeGateway &gateway, QObject *parent)
    : QObject(parent)
    , m_gateway(gateway)
    , m_asrWords({u"今天"_s, u"天气"_s, u"很好"_s, u"我们"_s, u"出去"_s, u"走走"_s})
{
    // The gateway may outlive this object: its hooks check that it is still there.
    const QPointer<FakeVoiceGateway> self(this);
    WebSocketScript asr;
    asr.onOpen = [self](FakeWebSocketPeer &peer) {
        if (!self)
            return;
        self->m_asrPeer = &peer;
        // Each connection starts again at the first scripted word; later audio on the same
        // connection continues from the last word heard.
        self->m_asrWordsHeard = 0;
        self->m_asrSilentRun = 0;
    };
    asr.onMessage = [self](FakeWebSocketPeer &peer, const WebSocketMessage &message) {
        if (self)
            self->onAsrMessage(peer, message);
    };
    gateway.routeWebSocket(kAsrPath.toString(), std::move(asr));

    WebSocketScript tts;
    tts.onOpen = [self](FakeWebSocketPeer &peer) {
        if (self)
            self->m_ttsPeer = &peer;
    };
    tts.onMessage = [self](FakeWebSocketPeer &peer, const WebSocketMessage &message) {
        if (self)
            self->onTtsMessage(peer, message);
    };
    gateway.routeWebSocket(kTtsPath.toString(), std::move(tts));
}

FakeVoiceGateway::~FakeVoiceGateway() = default;

QByteArray FakeVoiceGateway::tonePcm(double hz, int ms)
{
    // 300 ms gives 7200 samples, or 14400 bytes. The product is computed as int before the
    // division, so `ms` can be at most 89478.
    const int count = kTtsSampleRate * ms / 1000;
    QByteArray pcm(qsizetype(count) * 2, '\0');
    for (int i = 0; i < count; ++i) {
        // The peak is about 16384, well inside qint16. Each call starts at phase zero.
        const auto value = qint16(std::lround(0.5 * 32767 * std::sin(2 * std::numbers::pi * hz * i / kTtsSampleRate)));
        qToLittleEndian(value, pcm.data() + 2 * i);
    }
    return pcm;
}

void FakeVoiceGateway::sendTo(FakeWebSocketPeer *peer, QStringView event, const QJsonObject &pdata)
{
    // Without an open peer the frame is dropped silently, so a test has to wait for the connection
    // before it pushes one.
    if (peer && peer->isOpen())
        peer->sendText(voiceFrameText(event, pdata));
}

void FakeVoiceGateway::sendAsr(QStringView event, const QJsonObject &pdata)
{
    sendTo(m_asrPeer, event, pdata);
}

void FakeVoiceGateway::sendAsrRaw(const QString &text)
{
    // The text goes out without the event wrapping, so a test can send frames of any shape.
    if (m_asrPeer && m_asrPeer->isOpen())
        m_asrPeer->sendText(text);
}

QList<QJsonObject> FakeVoiceGateway::asrRequestsOf(QStringView event) const
{
    return voiceRequestsOf(m_asrFrames, event);
}

void FakeVoiceGateway::sendAsrResult(bool isEnd)
{
    const QStringList heard = m_asrWords.mid(0, m_asrWordsHeard);
    const QString text = heard.join(QString());
    // A partial result holds the last word back as `tmpText`: after three words, `fixedText` has
    // the first two and `text` all three. The final result moves everything into `fixedText`. The
    // max() matters because mid() with length -1 would take the whole list.
    const QString fixed = isEnd ? text : m_asrWords.mid(0, std::max(0, m_asrWordsHeard - 1)).join(QString());
    const QString tmp = isEnd || heard.isEmpty() ? QString() : heard.last();
    sendAsr(u"RESP_ASR_RESULT", {{u"fixedText"_s, fixed}, {u"tmpText"_s, tmp}, {u"text"_s, text}, {u"isEnd"_s, isEnd}});
}

void FakeVoiceGateway::onAsrMessage(FakeWebSocketPeer &peer, const WebSocketMessage &message)
{
    m_asrPeer = &peer;
    const QJsonObject frame = voiceFrameObject(message);
    if (frame.isEmpty())
        return;
    // Recorded before any answer is chosen, so requests left unanswered still show in
    // asrRequestsOf().
    m_asrFrames.append(frame);
    const QString event = frame.value("event"_L1).toString();
    const QJsonObject pdata = frame.value("payload"_L1).toObject().value("pdata"_L1).toObject();
    if (event == u"REQ_ASR_CONFIG") {
        if (m_asrAck != AsrAck::none)
            sendAsr(u"BACK_ASR_CONFIG_ACK",
                    {{u"status"_s, m_asrAck == AsrAck::success ? u"success"_s : u"failed"_s},
                     {u"message"_s, m_asrAck == AsrAck::success ? u"ok"_s : u"refused"_s}});
    } else if (event == u"REQ_HEARTBEAT") {
        sendAsr(u"BACK_HEARTBEAT", {});
    } else if (event == u"REQ_ASR_AUDIO_DATA") {
        // The end is checked first, so audio carried by the closing frame is not measured and adds
        // no word.
        if (pdata.value("isEnd"_L1).toBool()) {
            if (m_asrAnswersEnd)
                sendAsrResult(true);
            return;
        }
        const QByteArray pcm = QByteArray::fromBase64(pdata.value("audioData"_L1).toString().toLatin1());
        if (voiceRms(pcm) > kVoiceLoudRms) {
            // Loud frames break the silent run even after the scripted words are used up, when
            // they no longer bring a result.
            m_asrSilentRun = 0;
            if (m_asrWordsHeard < m_asrWords.size()) {
                ++m_asrWordsHeard;
                sendAsrResult(false);
            }
        } else if (m_vadSilentFrames > 0 && ++m_asrSilentRun == m_vadSilentFrames) {
            // Starting over lets a longer silence report again: with the default of 10, the 10th
            // and the 20th silent frame each send a time-out.
            m_asrSilentRun = 0;
            sendAsr(u"RESP_VAD_TIMEOUT", {});
        }
    }
}

void FakeVoiceGateway::sendTts(QStringView event, const QJsonObject &pdata)
{
    sendTo(m_ttsPeer, event, pdata);
}

void FakeVoiceGateway::sendTtsBinary(const QByteArray &data)
{
    if (m_ttsPeer && m_ttsPeer->isOpen())
        m_ttsPeer->sendBinary(data);
}

void FakeVoiceGateway::closeTts()
{
    if (m_ttsPeer)
        m_ttsPeer->close();
}

void FakeVoiceGateway::releaseTts()
{
    // Also ends the hold for later texts. The exchange clears the pending flag, so a second call
    // sends nothing; holdTts(false) alone would leave a held finish unsent.
    m_holdTts = false;
    if (std::exchange(m_ttsFinishHeld, false))
        sendTts(u"BACK_COMMON_TTS_FLAG", {{u"finishFlag"_s, u"FINISH"_s}});
}

QList<QJsonObject> FakeVoiceGateway::ttsRequestsOf(QStringView event) const
{
    return voiceRequestsOf(m_ttsFrames, event);
}

void FakeVoiceGateway::onTtsMessage(FakeWebSocketPeer &peer, const WebSocketMessage &message)
{
    m_ttsPeer = &peer;
    const QJsonObject frame = voiceFrameObject(message);
    if (frame.isEmpty())
        return;
    m_ttsFrames.append(frame);
    const QString event = frame.value("event"_L1).toString();
    // Handled before the silent and error settings, so heartbeats are answered whatever those say.
    if (event == u"REQ_HEARTBEAT") {
        sendTts(u"BACK_HEARTBEAT", {});
        return;
    }
    if (event != u"REQ_TTS_TEXT" || m_ttsSilent)
        return;
    // The error replaces the whole utterance, start flag included. When silence is set as well,
    // silence wins.
    if (m_ttsError) {
        sendTts(u"BACK_ERROR", {{u"errorMessage"_s, *m_ttsError}});
        return;
    }
    const QJsonObject pdata = frame.value("payload"_L1).toObject().value("pdata"_L1).toObject();
    sendTts(u"BACK_COMMON_TTS_FLAG", {{u"finishFlag"_s, u"START"_s}});
    // The start flag is already out, so an empty synthesis is START followed by FINISH, without
    // PCM between them.
    if (!m_ttsEmpty) {
        const QString voice = pdata.value("voiceId"_L1).toString();
        // Stays false for a voice without the prefix or with an unreadable number, and the default
        // pitch is used then; "tone-880" gives 880 Hz.
        bool ok = false;
        const double voiceHz
            = voice.startsWith(kVoiceTonePrefix) ? voice.mid(kVoiceTonePrefix.size()).toDouble(&ok) : 0;
        // At the default 60 ms a character, 4 characters give 240 and are raised to 300, while 10
        // give 600.
        const int ms = std::max(300, int(pdata.value("text"_L1).toString().size()) * m_ttsMsPerCharacter);
        // One millisecond is 48 bytes, 24 samples of 2 bytes. The extra millisecond makes up for
        // the integer division: 1000 bytes asks for 21 ms, or 1008 bytes, which truncate() then
        // cuts to 1000.
        QByteArray pcm = tonePcm(ok ? voiceHz : m_ttsToneHz, m_ttsPcmBytes ? *m_ttsPcmBytes / 48 + 1 : ms);
        if (m_ttsPcmBytes)
            pcm.truncate(*m_ttsPcmBytes);
        // The default 960 bytes are 20 ms, so 300 ms goes out as 15 messages; the last may be
        // shorter. The step has to be positive for the loop to end.
        for (qsizetype at = 0; at < pcm.size(); at += m_ttsMessageBytes)
            sendTtsBinary(pcm.mid(at, m_ttsMessageBytes));
    }
    if (m_holdTts)
        m_ttsFinishHeld = true;
    else
        sendTts(u"BACK_COMMON_TTS_FLAG", {{u"finishFlag"_s, u"FINISH"_s}});
}

int FakeVoiceGateway::asrSessionCount() const
{
    // Counted from the gateway's own session records, so it does not depend on the peer remembered
    // here.
    int count = 0;
    for (const WebSocketSessionRecord &session : m_gateway.webSocketSessions())
        count += session.upgrade.path == kAsrPath ? 1 : 0;
    return count;
}

int FakeVoiceGateway::ttsSessionCount() const
{
    int count = 0;
    for (const WebSocketSessionRecord &session : m_gateway.webSocketSessions())
        count += session.upgrade.path == kTtsPath ? 1 : 0;
    return count;
}

} // namespace nolk::test
