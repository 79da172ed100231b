/*
 * Builds and writes the log lines for received pushes and remembers the source of the latest
 * recorded one for a debug display. A notification line is assembled from its source, a short hint
 * and the payload text, then written at info level. The hint is found by unpacking nested maps or
 * JSON texts, while the payload text is made by a recursive walk that replaces values under secret
 * keys. Both read the same payload independently, so a change to how one unpacks it does not reach
 * the other.
 */
#include "app/services/push/push_receive_log.h"

#include "app/common/text/json_text_form.h"
#include "app/network/chain/api_http_log_interceptor.h"
#include "app/services/push/silent_push_params.h"
#include "runtime/log/log.h"
#include "runtime/testing/test_hooks.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QStringList>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kPushReceiveErrorTag = u"PushReceive][error";
constexpr QStringView kPushReceiveSystemTag = u"PushReceive][system";

// Tokens of any name (the user's, a device's, a signed link's) and whole
// header maps never reach the log.
bool pushReceiveSecretKey(const QString &key)
{
    // "token" matches anywhere in a key, so "deviceToken" and "access_token" are both masked, and
    // so is a harmless "tokenCount". "headers" must be the whole key to match here.
    return key.contains(u"token"_s, Qt::CaseInsensitive) || key.compare(u"headers"_s, Qt::CaseInsensitive) == 0
        || LogInterceptor::isSecretKey(key) || LogInterceptor::isSecretHeader(key);
}

QJsonValue pushReceiveRedacted(const QJsonValue &value)
{
    // The key decides before the value is looked at, so a secret key loses its whole subtree.
    // Values without a key, such as plain array elements, pass unchanged. The walk edits copies,
    // and the caller's value stays as it was.
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            it.value() = pushReceiveSecretKey(it.key()) ? QJsonValue(LogInterceptor::kRedacted.toString())
                                                        : pushReceiveRedacted(it.value());
        return object;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (auto it = array.begin(); it != array.end(); ++it)
            *it = pushReceiveRedacted(*it);
        return array;
    }
    return value;
}

// Expects an object or an array, the two forms a JSON document can hold; anything else would print
// as "[]".
QString pushReceiveCompact(const QJsonValue &value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
}

// A map copied, a text decoded when it holds a JSON object; none otherwise.
std::optional<QJsonObject> pushReceiveMapOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantMap)
        return QJsonObject::fromVariantMap(value.toMap());
    if (value.typeId() == QMetaType::QVariantHash)
        return QJsonObject::fromVariantHash(value.toHash());
    if (value.typeId() == QMetaType::QJsonObject)
        return value.toJsonObject();
    if (value.typeId() == QMetaType::QString)
        return silentPushObject(QJsonValue(value.toString()));
    return std::nullopt;
}

// A JSON object's "key" read as a map: an object, or a text of one.
std::optional<QJsonObject> pushReceiveInner(const QJsonObject &map, const QString &key)
{
    return silentPushObject(map.value(key));
}

std::optional<QString> pushReceiveActionOf(const QJsonValue &value)
{
    // None means absent or null and lets debugHint look in "extra". A value that is present counts
    // even if its text is empty, and then "extra" is not asked for the action.
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    return jsonTextOrEmpty(value);
}

} // namespace

void PushReceiveLog::error(const QString &message)
{
    Log::error(kPushReceiveErrorTag, message);
}

void PushReceiveLog::systemNotification(bool openFromNotification, const QVariant &payload, const QString &source)
{
    Log::info(kPushReceiveSystemTag, systemNotificationLine(openFromNotification, payload, source));
}

QString PushReceiveLog::systemNotificationLine(bool openFromNotification, const QVariant &payload,
                                               const QString &source)
{
    QString line = u"channel=apns source="_s + source + u" openFromNotification="_s
        + (openFromNotification ? u"true"_s : u"false"_s);
    // The hint brings its own leading space only when there is one, so a payload without action or
    // meeting leaves no double space.
    const QString hint = debugHint(payload);
    if (!hint.isEmpty())
        line += u' ' + hint;
    // The payload goes last because its text can contain spaces, which would make fields after it
    // hard to pick out.
    return line + u" payload="_s + payloadText(payload);
}

QString PushReceiveLog::debugHint(const QVariant &payload)
{
    const std::optional<QJsonObject> outer = pushReceiveMapOf(payload);
    if (!outer)
        return {};
    // Starts from the outer map and swaps it whole for a nested "payload" that decodes to an
    // object. From then on, an action beside that "payload" is no longer seen.
    QJsonObject inner = *outer;
    const QJsonValue nested = outer->value(u"payload"_s);
    if (nested.isObject() || nested.isString())
        if (const std::optional<QJsonObject> decoded = silentPushObject(nested))
            inner = *decoded;

    std::optional<QString> action = pushReceiveActionOf(inner.value(u"action"_s));
    QJsonValue params = inner.value(u"params"_s);
    // "extra" only fills gaps, and separately for each value: the action may come from the inner
    // map and the parameters from "extra". For {payload: {extra: {action: "open", params:
    // {meetingId: "42"}}}} the hint is "action=open meetingId=42".
    if (const std::optional<QJsonObject> extra = pushReceiveInner(inner, u"extra"_s)) {
        if (!action)
            action = pushReceiveActionOf(extra->value(u"action"_s));
        if (params.isNull() || params.isUndefined())
            params = extra->value(u"params"_s);
    }
    const std::optional<QJsonObject> paramsMap = silentPushObject(params);
    const QString meetingId = paramsMap ? jsonTextOrEmpty(paramsMap->value(u"meetingId"_s)) : QString();

    QStringList parts;
    if (action && !action->isEmpty())
        parts.append(u"action="_s + *action);
    if (!meetingId.isEmpty())
        parts.append(u"meetingId="_s + meetingId);
    return parts.join(u' ');
}

QString PushReceiveLog::payloadText(const QVariant &payload)
{
    if (payload.typeId() == QMetaType::QString) {
        const QString text = payload.toString();
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
        // Text that is not a JSON object or array has no keys to judge by and is returned as it
        // came.
        if (parseError.error != QJsonParseError::NoError || !(document.isObject() || document.isArray()))
            return text;
        const QJsonValue redacted
            = pushReceiveRedacted(document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()));
        // If nothing was masked, the original text is kept with its own spacing and key order.
        // Otherwise it is printed anew, compact and with sorted keys.
        return redacted == (document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()))
            ? text
            : pushReceiveCompact(redacted);
    }
    if (!payload.isValid() || payload.isNull())
        return u"null"_s;
    // Maps and lists become JSON here and take the same masking as decoded text; single values
    // fall through to the plain forms below.
    const QJsonValue json = QJsonValue::fromVariant(payload);
    if (json.isObject() || json.isArray())
        return pushReceiveCompact(pushReceiveRedacted(json));
    if (const std::optional<QString> text = jsonTextForm(json))
        return *text;
    return payload.toString();
}

SystemPushSidebarDebug &SystemPushSidebarDebug::instance()
{
    // A plain pointer instead of a static object, so that a test reset can delete it and the next
    // call can build a new one. The pointer must be cleared along with the delete, or that call
    // would return the deleted object. References must not be kept across a reset.
    static SystemPushSidebarDebug *debug = nullptr;
    if (!debug) {
        debug = new SystemPushSidebarDebug;
        static bool pending = false;
        TestHooks::onResetOnce(pending, [] {
            delete debug;
            debug = nullptr;
        });
    }
    return *debug;
}

void SystemPushSidebarDebug::record(const QVariant &payload, const QString &source)
{
    Q_UNUSED(payload);
    // Stored before the signal, so that a directly connected slot already reads the new source.
    // The signal is sent even when the source repeats, and the payload is not kept.
    m_source = source;
    Q_EMIT changed();
}

} // namespace nolk
