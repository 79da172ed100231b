#pragma once

#include "runtime/async/result.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>
#include <utility>
#include <variant>

namespace nolk {

// What a conversation needs to join its audio channel.
struct RtcInfo {
    QString channelId;
    QString userId;
    QString rtcToken;

    friend bool operator==(const RtcInfo &, const RtcInfo &) = default;
};

struct ChatIdData {
    QString chatId;
    std::optional<RtcInfo> rtcInfo;
};

// One recognition result of one utterance: the recognised text under the
// spoken language's code and its translation under the other one.
struct AsrTextData {
    QString chatId;
    // 1 for a final result; anything else is a partial one the next result replaces.
    qint64 isEnd = 1;
    QString currLang;
    // Language code and text, in the order of the message; only text members.
    QList<std::pair<QString, QString>> translations;

    QString sourceText() const;
    std::optional<QString> targetLang() const;
    QString targetText() const;
    // The text a panel in `languageCode` shows for this utterance.
    QString textForRow(const QString &languageCode) const;

private:
    std::optional<QString> entry(const QString &code) const;
};

struct StopAckData { };

struct ErrorData {
    QString errorMessage;
    bool retryable = false;
};

using TranslationWsMessage = std::variant<ChatIdData, AsrTextData, StopAckData, ErrorData>;

// One text frame of the translation socket. Nothing for JSON null, a frame
// without data, a heartbeat or an event it does not know; an error text for
// malformed JSON or any listed field of the wrong type (also fields it does
// not keep).
Result<std::optional<TranslationWsMessage>, QString> decodeTranslationWsMessage(const QString &text);

} // namespace nolk
