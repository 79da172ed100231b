/*
 * Turns one text frame of the translation socket into a typed message or an error text.
 * decodeTranslationWsMessage has the frame envelope decoded first, then picks a decoder by event
 * name. Field types are checked before values are read, so the plain toString and toBool reads
 * that follow meet either the right type or an absent or null field. Recognition results need a
 * second pass over the raw text, because the parsed object has lost the order of the languages.
 * The AsrTextData methods then derive the source, target and panel texts from that order and
 * currLang.
 */
#include "app/services/translation/translation_ws_messages.h"

#include "app/services/audio/playback/voice_ws_frames.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QVariant>

#include <initializer_list>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

enum class FieldKind { text, integer, object, boolean };

struct Field {
    QLatin1StringView key;
    FieldKind kind;
};

// A number counts as an integer only when Qt holds it as qlonglong: 3 passes, while 1.5 is held as
// a double and fails.
bool hasKind(const QJsonValue &value, FieldKind kind)
{
    switch (kind) {
    case FieldKind::text: return value.isString();
    case FieldKind::integer:
        // Qt keeps a whole number parsed from the text as an integer.
        return value.isDouble() && value.toVariant().metaType() == QMetaType::fromType<qlonglong>();
    case FieldKind::object: return value.isObject();
    case FieldKind::boolean: return value.isBool();
    }
    return false;
}

// Every listed field that is present (and not null) has its type, or the
// message fails.
std::optional<QString> checkFields(const QJsonObject &data, std::initializer_list<Field> fields)
{
    // Stops at the first mismatch, so the error names one field, as in "isEnd has the wrong type".
    // Keys that are not listed are ignored.
    for (const Field &field : fields) {
        const QJsonValue value = data.value(field.key);
        if (value.isUndefined() || value.isNull())
            continue;
        if (!hasKind(value, field.kind))
            return QString(field.key) + u" has the wrong type"_s;
    }
    return std::nullopt;
}

// The member keys of the object at `path` in valid JSON text, in the order
// the text writes them: QJsonObject sorts its keys, and the translations'
// order decides which language is the target.
class JsonKeyOrder final {
public:
    // Keeps pointers into `json` without owning it, so the byte array must outlive this object and
    // stay unchanged.
    explicit JsonKeyOrder(const QByteArray &json)
        : m_at(json.constData())
        , m_end(json.constData() + json.size())
    {
    }

    // Good for one call: the walk moves m_at forward and nothing rewinds it. An empty list means
    // that the path led to no object or that the object had no keys.
    QStringList keysAt(const QList<QLatin1StringView> &path)
    {
        QStringList keys;
        if (walkValue(path, 0, &keys))
            return keys;
        return {};
    }

private:
    void skipSpace()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r'))
            ++m_at;
    }

    // The raw text between the quotes, decoded; m_at on the opening quote.
    QString readString()
    {
        const char *start = ++m_at;
        bool escaped = false;
        while (m_at < m_end && *m_at != '"') {
            // The character after a backslash is skipped as well, so an escaped quote does not end
            // the string.
            if (*m_at == '\\') {
                escaped = true;
                ++m_at;
            }
            ++m_at;
        }
        // A backslash as the last byte would move m_at one past m_end, hence the min.
        const QByteArray raw(start, qsizetype(std::min(m_at, m_end) - start));
        if (m_at < m_end)
            ++m_at;
        if (!escaped)
            return QString::fromUtf8(raw);
        // fromJson wants an array or object at the top level, so the raw text is wrapped in a
        // one-element array and Qt resolves the escapes. Left undecoded, an escaped key would not
        // match the same key in the QJsonObject.
        return QJsonDocument::fromJson("[\"" + raw + "\"]").array().first().toString();
    }

    // Passes a number, true, false or null by running to the next separator, which stays unread
    // for the caller's loop.
    void skipScalar()
    {
        while (m_at < m_end && *m_at != ',' && *m_at != '}' && *m_at != ']' && *m_at != ' ' && *m_at != '\n'
               && *m_at != '\r' && *m_at != '\t')
            ++m_at;
    }

    // Walks one value; true when it was the object at the end of the path,
    // whose keys went to `keys`.
    bool walkValue(const QList<QLatin1StringView> &path, qsizetype depth, QStringList *keys)
    {
        skipSpace();
        if (m_at >= m_end)
            return false;
        if (*m_at == '"') {
            // Read only to get past it: a brace or comma inside a string must not count as
            // structure.
            readString();
            return false;
        }
        if (*m_at == '[') {
            ++m_at;
            for (;;) {
                skipSpace();
                if (m_at >= m_end)
                    return false;
                if (*m_at == ']') {
                    ++m_at;
                    return false;
                }
                if (*m_at == ',') {
                    ++m_at;
                    continue;
                }
                // Elements are walked without `keys`, so an object inside an array cannot match
                // the path.
                walkValue({}, 0, nullptr);
            }
        }
        if (*m_at != '{') {
            skipScalar();
            return false;
        }
        ++m_at;
        // With the path payload, pdata, translations, the root is depth 0 and the translations
        // object is depth 3, which equals path.size(), so its keys are the ones collected.
        const bool target = keys && depth == path.size();
        bool found = false;
        for (;;) {
            skipSpace();
            if (m_at >= m_end)
                return found || target;
            if (*m_at == '}') {
                ++m_at;
                return found || target;
            }
            if (*m_at == ',') {
                ++m_at;
                continue;
            }
            if (*m_at != '"')
                return false;
            const QString key = readString();
            skipSpace();
            if (m_at < m_end && *m_at == ':')
                ++m_at;
            // A repeated key is listed once, at its first position.
            if (target && !keys->contains(key))
                keys->append(key);
            // Only the member named by the next step of the path carries `keys` onward. The
            // others, including the values inside the target object, are walked with a null `keys`
            // just to get past them, so an object of the same name elsewhere adds nothing.
            const bool onPath = keys && !target && depth < path.size() && key == path.at(depth);
            if (walkValue(onPath ? path : QList<QLatin1StringView> {}, onPath ? depth + 1 : 0, onPath ? keys : nullptr))
                found = true;
        }
    }

    const char *m_at;
    const char *m_end;
};

// Members that are missing or null become empty strings.
RtcInfo rtcInfoOf(const QJsonObject &json)
{
    return {json.value("channelId"_L1).toString(), json.value("userId"_L1).toString(),
            json.value("rtcToken"_L1).toString()};
}

Result<std::optional<TranslationWsMessage>, QString> decodeChatId(const QJsonObject &data)
{
    if (const std::optional<QString> error = checkFields(data,
                                                         {{"chatId"_L1, FieldKind::text},
                                                          {"rtcInfo"_L1, FieldKind::object},
                                                          {"conversationType"_L1, FieldKind::text},
                                                          {"serverTs"_L1, FieldKind::integer}}))
        return *error;
    ChatIdData chat;
    chat.chatId = data.value("chatId"_L1).toString();
    // An absent or null rtcInfo leaves the optional empty instead of giving a record of empty
    // strings.
    if (const QJsonValue rtc = data.value("rtcInfo"_L1); rtc.isObject()) {
        const QJsonObject info = rtc.toObject();
        // A nested error gets the outer name in front, as in "rtcInfo.userId has the wrong type".
        if (const std::optional<QString> error = checkFields(info,
                                                             {{"channelId"_L1, FieldKind::text},
                                                              {"userId"_L1, FieldKind::text},
                                                              {"rtcToken"_L1, FieldKind::text},
                                                              {"expireTs"_L1, FieldKind::integer}}))
            return QString(u"rtcInfo."_s + *error);
        chat.rtcInfo = rtcInfoOf(info);
    }
    return std::optional<TranslationWsMessage>(std::move(chat));
}

Result<std::optional<TranslationWsMessage>, QString> decodeAsrText(const QJsonObject &data, const QString &text)
{
    if (const std::optional<QString> error = checkFields(data,
                                                         {{"chatId"_L1, FieldKind::text},
                                                          {"isEnd"_L1, FieldKind::integer},
                                                          {"currLang"_L1, FieldKind::text},
                                                          {"translations"_L1, FieldKind::object},
                                                          {"sequenceNo"_L1, FieldKind::integer},
                                                          {"serverTs"_L1, FieldKind::integer}}))
        return *error;
    AsrTextData asr;
    asr.chatId = data.value("chatId"_L1).toString();
    // Without isEnd the default of 1 stays, so the result counts as final.
    if (const QJsonValue isEnd = data.value("isEnd"_L1); isEnd.isDouble())
        asr.isEnd = isEnd.toInteger();
    asr.currLang = data.value("currLang"_L1).toString();
    const QJsonObject translations = data.value("translations"_L1).toObject();
    if (!translations.isEmpty()) {
        // The UTF-8 bytes are a temporary that lives until the end of this statement, so keysAt
        // has to be called in the same expression. The order must come from `text`, as `data` has
        // already sorted its keys.
        const QStringList order = JsonKeyOrder(text.toUtf8()).keysAt({"payload"_L1, "pdata"_L1, "translations"_L1});
        for (const QString &code : order) {
            // The walk supplies the order and the parsed object the value.
            const QJsonValue value = translations.value(code);
            if (value.isString())
                asr.translations.append({code, value.toString()});
        }
    }
    return std::optional<TranslationWsMessage>(std::move(asr));
}

} // namespace

std::optional<QString> AsrTextData::entry(const QString &code) const
{
    for (const auto &[key, value] : translations) {
        if (key == code)
            return value;
    }
    return std::nullopt;
}

// Empty when the message has no entry for currLang.
QString AsrTextData::sourceText() const
{
    return entry(currLang).value_or(QString());
}

// Takes the first code that is not currLang: with currLang en and the entries en, zh it is zh.
// None when the list is empty or holds only the source.
std::optional<QString> AsrTextData::targetLang() const
{
    for (const auto &[key, value] : translations) {
        if (key != currLang)
            return key;
    }
    return std::nullopt;
}

QString AsrTextData::targetText() const
{
    const std::optional<QString> target = targetLang();
    return target ? entry(*target).value_or(QString()) : QString();
}

QString AsrTextData::textForRow(const QString &languageCode) const
{
    if (languageCode == currLang)
        return sourceText();
    if (const std::optional<QString> target = targetLang(); target && *target == languageCode)
        return targetText();
    // A row in neither language gets the first entry under another code: with currLang en and only
    // en present, a zh row shows the en text until a translation is there. The loop finds nothing
    // only when there are no translations at all.
    for (const auto &[key, value] : translations) {
        if (key != languageCode)
            return value;
    }
    return {};
}

Result<std::optional<TranslationWsMessage>, QString> decodeTranslationWsMessage(const QString &text)
{
    const Result<std::optional<VoiceWsFrame>, QString> frame = decodeVoiceWsFrame(text);
    if (!frame.isSuccess())
        return frame.error();
    // A frame with nothing to decode is a success without a message, so callers must test the
    // optional as well as the result.
    if (!frame.value() || !frame.value()->pdata)
        return std::optional<TranslationWsMessage>();
    // Both references point into `frame`, which has to stay in scope while they are used.
    const QString &event = frame.value()->event;
    const QJsonObject &data = *frame.value()->pdata;
    if (event == u"BACK_CHAT_ID")
        return decodeChatId(data);
    if (event == u"BACK_ASR_TEXT")
        return decodeAsrText(data, text);
    if (event == u"BACK_TRANSLATE_STOP_ACK") {
        // These fields are checked but not kept: StopAckData tells only that the acknowledgement
        // came.
        if (const std::optional<QString> error = checkFields(data,
                                                             {{"chatId"_L1, FieldKind::text},
                                                              {"serverTs"_L1, FieldKind::integer},
                                                              {"durationMs"_L1, FieldKind::integer},
                                                              {"summaryStatus"_L1, FieldKind::text}}))
            return *error;
        return std::optional<TranslationWsMessage>(StopAckData {});
    }
    if (event == u"BACK_ERROR") {
        if (const std::optional<QString> error = checkFields(data,
                                                             {{"chatId"_L1, FieldKind::text},
                                                              {"errorCode"_L1, FieldKind::text},
                                                              {"errorMessage"_L1, FieldKind::text},
                                                              {"retryable"_L1, FieldKind::boolean},
                                                              {"serverTs"_L1, FieldKind::integer}}))
            return *error;
        // An absent or null retryable reads as false, an absent errorMessage as empty text.
        return std::optional<TranslationWsMessage>(
            ErrorData {data.value("errorMessage"_L1).toString(), data.value("retryable"_L1).toBool()});
    }
    // An unknown event is no error, so its fields are not checked either.
    return std::optional<TranslationWsMessage>();
}

} // namespace nolk
