#pragma once

#include "runtime/async/result.h"

#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QStringView>
#include <QtCore/QUrl>

#include <memory>
#include <optional>

class QObject;
class QWebSocket;

namespace nolk {

class OrderedJsonObject;

// The text frames of the voice-input and read-aloud sockets:
// {"event": NAME, "payload": {"pdata": DATA}}.
struct VoiceWsFrame {
    QString event; // empty when the frame names none
    std::optional<QJsonObject> pdata; // absent when the payload carries none
};

// Compact JSON text, the data's keys in the order they were added.
QString encodeVoiceWsFrame(QStringView event, const OrderedJsonObject &pdata);

// Nothing for a frame that is JSON null; an error text for one that is not
// an object or whose event, payload or data has the wrong type.
Result<std::optional<VoiceWsFrame>, QString> decodeVoiceWsFrame(const QString &text);

// `path` on the gateway `baseUrl`: "wss" for https, else "ws"; its host and
// explicit port; no query.
QUrl voiceWsAddress(const QString &baseUrl, QStringView path);

// Lets go of a socket, possibly inside one of its own signals: it closes and
// goes on a later turn, once its close handshake is done (or with `owner`).
void releaseVoiceWebSocket(std::unique_ptr<QWebSocket> socket, QObject *owner);

} // namespace nolk
