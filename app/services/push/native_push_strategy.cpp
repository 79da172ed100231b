/*
 * Connects the macOS host's push channels to the rest of the app. A method channel asks for the
 * device token and registers for pushes; an event channel reports tokens, registration errors and
 * notifications. Tokens from either side meet in handleDeviceToken, which stores them, wakes
 * waiters and uploads the pairing with the bound user. Notifications are classed as silent or
 * visible and then passed to SilentPushDispatcher. Listening must begin before registration,
 * because the token may arrive only as an event.
 */
#include "app/services/push/native_push_strategy.h"

#include "app/common/channels/channel_names.h"
#include "app/common/text/json_text_form.h"
#include "app/common/text/ordered_json.h"
#include "app/network/http/api_http_json.h"
#include "app/network/http/api_http_manager.h"
#include "app/services/push/push_receive_log.h"
#include "app/services/push/silent_push_dispatcher.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"
#include "runtime/testing/test_hooks.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kNativePushTag = u"NativePush";

MacosNativePushStrategy *nativePushStrategyInstance = nullptr;

QString nativePushTrimmed(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    return value.toString().trimmed();
}

// A map copied; a text decoded when it holds a JSON object (a failure is logged); nothing otherwise.
std::optional<QJsonObject> nativePushPayloadMap(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantMap)
        return QJsonObject::fromVariantMap(value.toMap());
    if (value.typeId() == QMetaType::QVariantHash)
        return QJsonObject::fromVariantHash(value.toHash());
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(value.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        PushReceiveLog::error(u"apns parse notification payload failed: "_s + error.errorString());
        return std::nullopt;
    }
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// For results already known not to be a success: what is no error must then be a method the host
// does not implement.
QString nativePushFailure(const MethodResult &result)
{
    if (result.isError())
        return result.error().code + u": "_s + result.error().message;
    return u"not implemented"_s;
}

} // namespace

void NativePushTokenCompleter::complete(const std::optional<QString> &token)
{
    if (m_completed)
        return;
    // Only the first call counts. The value is stored before the signal because slots read it
    // through value() while it is being emitted.
    m_completed = true;
    m_value = token;
    Q_EMIT completed();
}

MacosNativePushStrategy &MacosNativePushStrategy::instance()
{
    if (!nativePushStrategyInstance) {
        nativePushStrategyInstance = new MacosNativePushStrategy;
        static bool pending = false;
        TestHooks::onResetOnce(pending, [] {
            delete nativePushStrategyInstance;
            nativePushStrategyInstance = nullptr;
        });
    }
    return *nativePushStrategyInstance;
}

MacosNativePushStrategy::MacosNativePushStrategy()
    : m_methods(kNativePushMethodChannel.toString())
    , m_events(kPushNotificationEventChannel.toString())
{
}

QCoro::Task<> MacosNativePushStrategy::initAndBind(QString userId)
{
    const QString id = userId.trimmed();
    if (id.isEmpty())
        co_return;
    // The user is set before the token is asked for, since handleDeviceToken uploads nothing
    // without one.
    m_boundUserId = id;
    m_lastMappingKey.reset(); // every binding uploads the mapping again
    ensureListening();
    QCoro::Task<std::optional<QString>> fetching = registerAndFetch();
    const std::optional<QString> token = co_await std::move(fetching);
    // The token needs no handling here: handleDeviceToken has already stored it and seen to its
    // upload. No member is touched after the await, as the strategy may be gone by then.
    static_cast<void>(token);
}

QCoro::Task<std::optional<QString>> MacosNativePushStrategy::getDeviceToken()
{
    ensureListening();
    // A cached token is returned as it is, without asking the host or starting an upload.
    if (m_deviceToken && !m_deviceToken->trimmed().isEmpty())
        co_return m_deviceToken->trimmed();
    QCoro::Task<std::optional<QString>> fetching = registerAndFetch();
    co_return co_await std::move(fetching);
}

QCoro::Task<> MacosNativePushStrategy::unbind(QString userId)
{
    static_cast<void>(userId);
    // Unbinding is local: no request is sent and the device token stays cached. With no bound
    // user, later tokens are stored but not uploaded.
    m_boundUserId.reset();
    m_lastMappingKey.reset();
    co_return;
}

QCoro::Task<std::optional<QString>> MacosNativePushStrategy::registerAndFetch()
{
    // The strategy can be deleted while the host is answering, so self is checked after each await
    // that is followed by member access.
    const QPointer<MacosNativePushStrategy> self(this);
    QCoro::Task<MethodResult> asking = m_methods.invokeMethod(u"getDeviceToken"_s);
    const MethodResult known = co_await std::move(asking);
    if (!self)
        co_return std::nullopt;
    if (!known.isSuccess()) {
        PushReceiveLog::error(u"apns initAndBind failed: "_s + nativePushFailure(known));
        co_return std::nullopt;
    }
    QString token = nativePushTrimmed(known.value());
    if (token.isEmpty()) {
        // Cleared before registering, so an error event that arrives while the call is pending is
        // still seen below.
        m_registerFailed = false;
        QCoro::Task<MethodResult> registering = m_methods.invokeMethod(u"registerForRemoteNotifications"_s);
        const MethodResult registered = co_await std::move(registering);
        if (!self)
            co_return std::nullopt;
        if (!registered.isSuccess()) {
            PushReceiveLog::error(u"apns initAndBind failed: "_s + nativePushFailure(registered));
            co_return std::nullopt;
        }
        token = nativePushTrimmed(registered.value());
    }
    if (token.isEmpty()) {
        // The host already said it cannot register: no token will come.
        if (m_registerFailed)
            co_return std::nullopt;
        QCoro::Task<std::optional<QString>> waiting = waitForTokenEvent();
        co_return co_await std::move(waiting);
    }
    handleDeviceToken(token);
    co_return token;
}

QCoro::Task<std::optional<QString>> MacosNativePushStrategy::waitForTokenEvent()
{
    // Waiters share one open completer, while each has its own timeout object, so one giving up
    // does not end the wait of the others.
    if (!m_tokenCompleter || m_tokenCompleter->isCompleted())
        m_tokenCompleter = new NativePushTokenCompleter(this);
    const QPointer<NativePushTokenCompleter> completer(m_tokenCompleter);
    // The wait gives up after 2 s; the completer stays for the next event.
    auto *timeout = new NativePushTokenCompleter(this);
    // Event and timer both complete the same object and the first one wins. A token after 1 s ends
    // the wait right then; without one the timer gives none at 2 s.
    QObject::connect(completer, &NativePushTokenCompleter::completed, timeout,
                     [timeout, completer] { timeout->complete(completer ? completer->value() : std::nullopt); });
    Timer::singleShot(kTokenWait, timeout, [timeout] { timeout->complete(std::nullopt); });
    const QPointer<NativePushTokenCompleter> guard(timeout);
    if (!timeout->isCompleted())
        co_await qCoro(timeout, &NativePushTokenCompleter::completed);
    // guard is read before timeout, which may have been deleted during the suspension.
    if (!guard)
        co_return std::nullopt;
    const std::optional<QString> token = timeout->value();
    timeout->deleteLater();
    co_return token;
}

void MacosNativePushStrategy::completeToken(const std::optional<QString> &token)
{
    // The member is cleared first because complete emits at once and the code it wakes may start a
    // new wait, which must get a fresh completer. Deletion is put off since slots may still be
    // reading it.
    NativePushTokenCompleter *completer = std::exchange(m_tokenCompleter, nullptr);
    if (!completer)
        return;
    completer->complete(token);
    completer->deleteLater();
}

void MacosNativePushStrategy::handleDeviceToken(const QString &token)
{
    m_deviceToken = token;
    completeToken(token);
    if (!m_boundUserId)
        return;
    // A token can arrive both as a result and as an event; with user u1 and token abc the second
    // finds the key "u1:abc" and uploads nothing. The key is set when the upload starts, not when
    // it succeeds.
    const QString key = *m_boundUserId + u':' + token;
    if (key == m_lastMappingKey)
        return;
    m_lastMappingKey = key;
    spawn(kNativePushTag, u"device token mapping"_s,
          DeviceTokenMappingService::instance().uploadDeviceTokenMapping(token, *m_boundUserId));
}

void MacosNativePushStrategy::ensureListening()
{
    if (m_listening)
        return;
    // Set before listening starts, so that repeated calls from initAndBind and getDeviceToken open
    // one subscription.
    m_listening = true;
    EventListener listener;
    listener.onEvent = [this](const QVariant &event) { onEvent(event); };
    listener.onError = [](const MethodError &error) {
        PushReceiveLog::error(u"apns native event error: "_s + error.code + u": "_s + error.message);
    };
    spawn(kNativePushTag, u"push event listen"_s, m_events.listen(QVariant(), std::move(listener)));
}

void MacosNativePushStrategy::onEvent(const QVariant &event)
{
    if (event.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap map = event.toMap();
    const QString type = map.value(u"type"_s).toString();
    if (type == u"deviceToken"_s) {
        const QString token = nativePushTrimmed(map.value(u"token"_s));
        if (!token.isEmpty())
            handleDeviceToken(token);
        return;
    }
    if (type == u"registerError"_s) {
        PushReceiveLog::error(u"apns register error: "_s + map.value(u"message"_s).toString());
        // Two paths are covered: the flag stops a wait that has not begun, and completeToken ends
        // one that has.
        m_registerFailed = true;
        completeToken(std::nullopt);
        return;
    }
    if (type != u"notification"_s)
        return;
    const QVariant userInfo = map.value(u"userInfo"_s);
    const bool silent = isSilentPayload(userInfo);
    QString source = nativePushTrimmed(map.value(u"source"_s));
    // Without a source from the host, a silent push is labelled silent and any other is taken as
    // opened by the user.
    if (source.isEmpty())
        source = silent ? u"silent"_s : u"open"_s;
    const bool opened = source == u"open"_s || source == u"coldStart"_s;
    if (!silent) {
        PushReceiveLog::systemNotification(opened, userInfo, source);
        SystemPushSidebarDebug::instance().record(userInfo, source);
    }
    forwardNotification(userInfo, opened);
}

bool MacosNativePushStrategy::isSilentPayload(const QVariant &userInfo)
{
    QVariantMap map;
    if (userInfo.typeId() == QMetaType::QVariantMap) {
        map = userInfo.toMap();
    } else if (userInfo.typeId() == QMetaType::QString) {
        // A text that does not parse counts as not silent and is not logged here;
        // forwardNotification decodes it again and logs the failure.
        const QJsonDocument document = QJsonDocument::fromJson(userInfo.toString().toUtf8());
        if (!document.isObject())
            return false;
        map = document.object().toVariantMap();
    } else {
        return false;
    }
    const QVariant aps = map.value(u"aps"_s);
    if (aps.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap apsMap = aps.toMap();
    const QVariant available = apsMap.value(u"content-available"_s);
    const bool isNumber = available.typeId() == QMetaType::Int || available.typeId() == QMetaType::LongLong
        || available.typeId() == QMetaType::Double || available.typeId() == QMetaType::UInt
        || available.typeId() == QMetaType::ULongLong;
    // Only the number 1 counts, not true or "1", and the mere presence of alert makes the push
    // visible: {"content-available": 1, "alert": ""} is not silent.
    return isNumber && available.toDouble() == 1 && !apsMap.contains(u"alert"_s);
}

void MacosNativePushStrategy::forwardNotification(const QVariant &userInfo, bool openFromNotification)
{
    const std::optional<QJsonObject> map = nativePushPayloadMap(userInfo);
    if (!map)
        return;
    const QJsonValue extra = map->value(u"extra"_s);
    // Sources are tried in order: a non-blank extra text, an extra object, then action with
    // params, and last the whole map. A blank extra text falls through to the later ones.
    if (extra.isString() && !extra.toString().trimmed().isEmpty()) {
        SilentPushDispatcher::instance().dispatchMessageData(extra.toString(), u"apns"_s, openFromNotification);
        return;
    }
    QJsonObject payload;
    const QJsonValue action = map->value(u"action"_s);
    const QJsonValue params = map->value(u"params"_s);
    const bool hasAction = !action.isUndefined() && !action.isNull();
    const bool hasParams = !params.isUndefined() && !params.isNull();
    if (extra.isObject()) {
        payload = extra.toObject();
    } else if (hasAction || hasParams) {
        // action is turned into text while params keeps its JSON type; a null in either counts as
        // missing.
        if (hasAction)
            payload.insert(u"action"_s, jsonTextOrEmpty(action));
        if (hasParams)
            payload.insert(u"params"_s, params);
    } else {
        payload = *map;
    }
    SilentPushDispatcher::instance().dispatchPayload(payload, u"apns"_s, openFromNotification);
}

PushStrategy &PushStrategyFactory::instance()
{
    return MacosNativePushStrategy::instance();
}

DeviceTokenMappingService &DeviceTokenMappingService::instance()
{
    static DeviceTokenMappingService service;
    return service;
}

QCoro::Task<bool> DeviceTokenMappingService::uploadDeviceTokenMapping(QString deviceToken, QString userId) const
{
    const QString token = deviceToken.trimmed();
    const QString user = userId.trimmed();
    if (token.isEmpty() || user.isEmpty())
        co_return false;
    // The backend reads the keys in this order.
    const QByteArray body = "{\"userId\":" + jsonValueText(user) + ",\"deviceToken\":" + jsonValueText(token)
        + ",\"pushChannel\":\"apns\",\"system\":\"mac\"}";
    // The body is ready-made bytes, so its type is stated by hand.
    ApiHttpOptions options;
    options.headers.set(u"content-type"_s, u"application/json"_s);
    QCoro::Task<ApiHttpResult> posting = ApiHttpManager::instance().post(
        kPath.toString(), ApiHttpPostArgs {.data = body, .options = std::move(options)});
    const ApiHttpResult result = co_await std::move(posting);
    co_return result.isSuccess() && ApiHttpJson::isOk(ApiHttpJson::asMap(result.value()));
}

} // namespace nolk
