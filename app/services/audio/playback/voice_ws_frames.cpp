/*
 * Packs and unpacks the JSON text frames of the voice sockets, builds their addresses from the
 * gateway's, and disposes of a socket that is no longer wanted. Decoding checks one level at a
 * time, from frame to event to payload to data, and stops at the first missing or mistyped one.
 */
#include "app/services/audio/playback/voice_ws_frames.h"

#include "app/common/text/ordered_json.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonParseError>
#include <QtCore/QJsonValue>
#include <QtWebSockets/QWebSocket>

using namespace Qt::StringLiterals;

namespace nolk {

QString encodeVoiceWsFrame(QStringView event, const OrderedJsonObject &pdata)
{
    OrderedJsonObject payload;
    payload.insert(u"pdata"_s, pdata);
    OrderedJsonObject frame;
    frame.insert(u"event"_s, event.toString());
    frame.insert(u"payload"_s, payload);
    return QString::fromUtf8(frame.toJson());
}

Result<std::optional<VoiceWsFrame>, QString> decodeVoiceWsFrame(const QString &text)
{
    // In an array, so that a bare value (null, a number) parses and is told apart.
    QJsonParseError parseError;
    // The text 1,2 becomes [1,2] with two elements and an empty text becomes [], so the size test
    // refuses both.
    const QJsonDocument document = QJsonDocument::fromJson('[' + text.toUtf8() + ']', &parseError);
    if (parseError.error != QJsonParseError::NoError || document.array().size() != 1)
        return u"not JSON"_s;
    const QJsonValue top = document.array().first();
    if (top.isNull())
        return std::optional<VoiceWsFrame>();
    if (!top.isObject())
        return u"the frame is not a JSON object"_s;
    const QJsonObject object = top.toObject();

    VoiceWsFrame frame;
    const QJsonValue event = object.value("event"_L1);
    if (!event.isUndefined() && !event.isNull()) {
        if (!event.isString())
            return u"the event is not text"_s;
        frame.event = event.toString();
    }
    const QJsonValue payload = object.value("payload"_L1);
    if (payload.isUndefined() || payload.isNull())
        return std::optional<VoiceWsFrame>(std::move(frame));
    if (!payload.isObject())
        return u"the payload is not an object"_s;
    const QJsonValue pdata = payload.toObject().value("pdata"_L1);
    // An empty payload leaves the data absent, while a payload whose pdata is {} gives data that
    // is present but empty.
    if (pdata.isUndefined() || pdata.isNull())
        return std::optional<VoiceWsFrame>(std::move(frame));
    if (!pdata.isObject())
        return u"the data is not an object"_s;
    frame.pdata = pdata.toObject();
    return std::optional<VoiceWsFrame>(std::move(frame));
}

QUrl voiceWsAddress(const QString &baseUrl, QStringView path)
{
    const QUrl base(baseUrl);
    QUrl url;
    url.setScheme(base.scheme() == u"https"_s ? u"wss"_s : u"ws"_s);
    url.setHost(base.host());
    // port() is -1 when the base names none, and setPort(-1) leaves the port out of the result.
    url.setPort(base.port());
    url.setPath(path.toString());
    return url;
}

void releaseVoiceWebSocket(std::unique_ptr<QWebSocket> owned, QObject *owner)
{
    if (!owned)
        return;
    QWebSocket *socket = owned.release();
    QObject::disconnect(socket, nullptr, owner, nullptr);
    socket->setParent(owner);
    // An unconnected socket has no disconnected signal still to come, so waiting for one would
    // keep it until the owner goes.
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    // Connected before close(), so that a signal sent during that call is not missed.
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    socket->close();
}

} // namespace nolk
