#pragma once

#include "tests/support/fake_gateway/fake_gateway.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringView>

class QTimer;

namespace nolk::test {

// The gateway's translation socket ("/pellax-translate/translate"). It
// answers a conversation's configuration with its chat id and audio channel,
// a stop with its acknowledgement and a heartbeat with one. In the demo it
// then plays scripted turns (partial results, then the final one) in the
// two configured languages, alternating speakers, once a second.
class FakeTranslationGateway final : public QObject {
    Q_OBJECT
public:
    static constexpr QStringView kPath = u"/pellax-translate/translate";

    struct Options {
        bool demo = false;
    };

    FakeTranslationGateway(FakeGateway &gateway, Options options, QObject *parent = nullptr);
    ~FakeTranslationGateway() override;

    // Off: the configuration gets no chat id.
    void setAnswersConfig(bool answers) { m_answersConfig = answers; }
    // Off: the chat id comes without channel data.
    void setSendsRtcInfo(bool sends) { m_sendsRtcInfo = sends; }

    void send(QStringView event, const QJsonObject &pdata);
    void sendRaw(const QString &text);
    // An utterance of the current chat.
    void sendAsrText(const QString &currLang, const QList<std::pair<QString, QString>> &translations, int isEnd);
    // Ends the open session with a close frame, or drops it without one.
    void closeSession();
    void abortSession();

    // The "pdata" of each client frame of `event`, in order, over all sessions.
    QList<QJsonObject> requestsOf(QStringView event) const;
    int sessionCount() const { return m_sessions; }
    bool hasOpenSession() const { return m_peer && m_peer->isOpen(); }
    const QString &chatId() const { return m_chatId; }

    // One demo line in each of the four languages.
    static QString demoLine(int index, const QString &languageCode);

private:
    void onMessage(FakeWebSocketPeer &peer, const WebSocketMessage &message);
    void playDemoStep();

    Options m_options;
    FakeWebSocketPeer *m_peer = nullptr;
    QList<QJsonObject> m_frames;
    bool m_answersConfig = true;
    bool m_sendsRtcInfo = true;
    int m_sessions = 0;
    int m_chats = 0;
    QString m_chatId;
    QString m_source;
    QString m_target;
    QTimer *m_demoTimer = nullptr;
    int m_demoStep = 0;
};

} // namespace nolk::test
