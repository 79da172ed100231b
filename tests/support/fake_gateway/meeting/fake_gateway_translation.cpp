/*
 * Plays the translation service's live session over a WebSocket route: it records the client's
 * text frames, answers heartbeats, configurations and stops, and sends recognised text with its
 * translation. A configuration opens a numbered chat and fixes the two languages; in demo mode it
 * also starts a timer that speaks canned lines, the two sides taking turns, until a stop or the
 * loss of the session. Pushes go to the peer that connected or wrote last and are dropped when it
 * is not open.
 */
#include "tests/support/fake_gateway/meeting/fake_gateway_translation.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Each demo line as the four languages say it.
struct DemoLine {
    // The table below fills these by position, so their order has to match its rows.
    QString chinese, english, japanese, korean;
};

const QList<DemoLine> &demoLines()
{
    static const QList<DemoLine> lines {
        {u"你好，很高兴见到你。"_s, u"Hello, nice to meet you."_s, u"こんにちは、はじめまして。"_s,
         u"안녕하세요, 만나서 반갑습니다."_s},
        {u"你今天过得怎么样？"_s, u"How is your day going?"_s, u"今日はどうですか？"_s, u"오늘 하루 어떠세요?"_s},
        {u"我们下午三点开会吧。"_s, u"Let's meet at three this afternoon."_s, u"午後三時に会いましょう。"_s,
         u"오후 세 시에 만나요."_s},
        {u"好的，到时候见。"_s, u"Sure, see you then."_s, u"はい、その時に会いましょう。"_s, u"좋아요, 그때 봐요."_s},
    };
    return lines;
}

QString frameText(QStringView event, const QJsonObject &pdata)
{
    const QJsonObject frame {{u"event"_s, event.toString()}, {u"payload"_s, QJsonObject {{u"pdata"_s, pdata}}}};
    return QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
}

// One JSON string literal.
QString jsonString(const QString &text)
{
    // A JSON document holds an array or an object at its top, so the text is wrapped in an array
    // and the two brackets are cut off again, which leaves the quoted and escaped literal.
    return QString::fromUtf8(QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// Members in the order given: QJsonObject would sort them.
QString orderedObjectText(const QList<std::pair<QString, QString>> &members)
{
    QStringList parts;
    for (const auto &[key, value] : members)
        parts.append(jsonString(key) + u':' + jsonString(value));
    return u'{' + parts.join(u',') + u'}';
}

} // namespace

FakeTranslationGateway::FakeTranslationGateway(FakeGateway &gateway, Options options, QObject *parent)
    : QObject(parent)
    , m_options(options)
{
    // The script handed to the gateway can outlive this object; the guarded pointer turns null
    // then and the callbacks do nothing.
    const QPointer<FakeTranslationGateway> self(this);
    WebSocketScript script;
    script.onOpen = [self](FakeWebSocketPeer &peer) {
        if (!self)
            return;
        self->m_peer = &peer;
        ++self->m_sessions;
    };
    script.onMessage = [self](FakeWebSocketPeer &peer, const WebSocketMessage &message) {
        if (self)
            self->onMessage(peer, message);
    };
    gateway.routeWebSocket(kPath.toString(), std::move(script));
    // The timer exists only in demo mode, so the other methods test the pointer to learn the mode.
    if (m_options.demo) {
        m_demoTimer = new QTimer(this);
        m_demoTimer->setInterval(1000);
        QObject::connect(m_demoTimer, &QTimer::timeout, this, &FakeTranslationGateway::playDemoStep);
    }
}

FakeTranslationGateway::~FakeTranslationGateway() = default;

QString FakeTranslationGateway::demoLine(int index, const QString &languageCode)
{
    // Indexes wrap around the four lines, so 5 gives the second one; they must not be negative. An
    // unknown language code falls through to Chinese.
    const DemoLine &line = demoLines().at(index % demoLines().size());
    if (languageCode == u"english")
        return line.english;
    if (languageCode == u"japanese")
        return line.japanese;
    if (languageCode == u"korean")
        return line.korean;
    return line.chinese;
}

void FakeTranslationGateway::send(QStringView event, const QJsonObject &pdata)
{
    sendRaw(frameText(event, pdata));
}

void FakeTranslationGateway::sendRaw(const QString &text)
{
    if (m_peer && m_peer->isOpen())
        m_peer->sendText(text);
}

void FakeTranslationGateway::sendAsrText(const QString &currLang,
                                         const QList<std::pair<QString, QString>> &translations, int isEnd)
{
    // Written by hand so that the translations keep their order.
    sendRaw(u"{\"event\":\"BACK_ASR_TEXT\",\"payload\":{\"pdata\":{\"chatId\":"_s + jsonString(m_chatId)
            + u",\"isEnd\":"_s + QString::number(isEnd) + u",\"currLang\":"_s + jsonString(currLang)
            + u",\"translations\":"_s + orderedObjectText(translations) + u"}}}"_s);
}

void FakeTranslationGateway::closeSession()
{
    if (m_peer && m_peer->isOpen())
        m_peer->close();
}

void FakeTranslationGateway::abortSession()
{
    if (m_peer && m_peer->isOpen())
        m_peer->abort();
}

QList<QJsonObject> FakeTranslationGateway::requestsOf(QStringView event) const
{
    // A matching frame without "pdata" still adds an empty object, so the list's size is the
    // number of such requests.
    QList<QJsonObject> pdata;
    for (const QJsonObject &frame : m_frames) {
        if (frame.value("event"_L1).toString() == event)
            pdata.append(frame.value("payload"_L1).toObject().value("pdata"_L1).toObject());
    }
    return pdata;
}

void FakeTranslationGateway::onMessage(FakeWebSocketPeer &peer, const WebSocketMessage &message)
{
    // Replies leave through m_peer, so it has to point at the sender before one is sent.
    m_peer = &peer;
    if (message.binary)
        return;
    // Text that is not a JSON object becomes an empty object, which is recorded but matches no
    // event.
    const QJsonObject frame = QJsonDocument::fromJson(message.data).object();
    m_frames.append(frame);
    const QString event = frame.value("event"_L1).toString();
    const QJsonObject pdata = frame.value("payload"_L1).toObject().value("pdata"_L1).toObject();
    if (event == u"REQ_HEARTBEAT") {
        send(u"BACK_HEARTBEAT", {{u"serverTs"_s, 0}});
    } else if (event == u"REQ_ASR_TRANSLATE_CONFIG") {
        // An unanswered configuration is still recorded but leaves the languages, the chat id and
        // a running demo as they were.
        if (!m_answersConfig)
            return;
        m_source = pdata.value("sourceLanguage"_L1).toString();
        m_target = pdata.value("targetLanguage"_L1).toString();
        // The chat, channel and token of one configuration share this number, starting at 1.
        m_chatId = u"chat-%1"_s.arg(++m_chats);
        QJsonObject chat {{u"chatId"_s, m_chatId}, {u"conversationType"_s, u"FACE_TO_FACE"_s}};
        if (m_sendsRtcInfo)
            chat.insert(u"rtcInfo"_s,
                        QJsonObject {{u"channelId"_s, u"channel-%1"_s.arg(m_chats)},
                                     {u"userId"_s, u"rtc-user"_s},
                                     {u"rtcToken"_s, u"rtc-token-%1"_s.arg(m_chats)},
                                     {u"expireTs"_s, qint64(4102444800)}});
        // Sent before the timer starts, so the client knows the chat id ahead of the first text,
        // which follows a second later.
        send(u"BACK_CHAT_ID", chat);
        if (m_demoTimer) {
            m_demoStep = 0;
            m_demoTimer->start();
        }
    } else if (event == u"REQ_TRANSLATE_STOP") {
        // Stopped before the acknowledgement, so no demo text follows it. The answer repeats the
        // chat id of the request, not the current one.
        if (m_demoTimer)
            m_demoTimer->stop();
        send(u"BACK_TRANSLATE_STOP_ACK", {{u"chatId"_s, pdata.value("chatId"_L1).toString()}, {u"durationMs"_s, 0}});
    }
}

void FakeTranslationGateway::playDemoStep()
{
    // A lost session ends the demo; it takes a new configuration to start it again, from the first
    // line.
    if (!hasOpenSession()) {
        m_demoTimer->stop();
        return;
    }
    // Three steps an utterance: two partial results, then the final one.
    const int utterance = m_demoStep / 3;
    // Step 4 is the second utterance's second partial, spoken in the target language because odd
    // utterances belong to the other side.
    const int part = m_demoStep % 3;
    ++m_demoStep;
    const bool mine = utterance % 2 == 0;
    const QString spoken = mine ? m_source : m_target;
    const QString other = mine ? m_target : m_source;
    const QString said = demoLine(utterance, spoken);
    const QString translated = demoLine(utterance, other);
    // A text of 24 characters grows to 8, then 16, then the whole; the final part skips the
    // division.
    const auto cut
        = [part](const QString &text) { return part == 2 ? text : text.left((text.size() * (part + 1)) / 3); };
    // The spoken language goes first in the translations, and isEnd is 1 only on the third part.
    sendAsrText(spoken, {{spoken, cut(said)}, {other, cut(translated)}}, part == 2 ? 1 : 0);
}

} // namespace nolk::test
