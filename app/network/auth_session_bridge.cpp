/*
 * Passes the loss of a session to the main window by two routes, a channel message and a file, and
 * runs the main window's handler for whichever arrives. The sending side awaits the message first
 * and then writes the file in either case. On the receiving side answerChannel and the polled
 * pollFile both end in runMainHandler. One function-local BridgeState holds the registration, the
 * timer and the cached folder, so the two classes share it.
 */
#include "app/network/auth_session_bridge.h"

#include "runtime/channels/cbor_codec.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"
#include "runtime/log/log.h"
#include "runtime/paths/standard_paths.h"
#include "runtime/windows/multi_window_layer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QSaveFile>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

constexpr QStringView kBridgeTag = u"AuthSessionBridge";
constexpr QStringView kFileTag = u"AuthSessionFileBridge";

struct BridgeState {
    bool registered = false;
    // Set from the start of a poll until its handler has finished, so a slow handler is not
    // entered again by the next tick.
    bool polling = false;
    QPointer<Timer> pollTimer; // owned by the application object, so it goes with the event loop
    // No value means the current layer; a value holding null means that a test asked for no layer.
    std::optional<QPointer<MultiWindowLayer>> layerOverride;
    std::optional<QString> groupPath;
};

BridgeState &state()
{
    static BridgeState bridge;
    return bridge;
}

QString boolText(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

// A test layer destroyed in the meantime gives null, not the current layer: the QPointer clears
// itself while the optional stays set.
MultiWindowLayer *layer()
{
    if (state().layerOverride)
        return state().layerOverride->data();
    return MultiWindowLayer::current();
}

QCoro::Task<> runMainHandler(bool forceSignOut)
{
    // The copy lives in this coroutine's frame, so assigning or clearing mainHandler while the
    // handler is suspended does not destroy the function object it runs from.
    const AuthSessionBridge::MainHandler handler = AuthSessionBridge::mainHandler;
    if (!handler) {
        Log::warning(kBridgeTag, u"main handler not bound yet"_s);
        co_return;
    }
    co_await handler(forceSignOut);
}

QCoro::Task<MethodResult> answerChannel(MethodCall call)
{
    if (call.method != AuthSessionBridge::kMethod) {
        co_return MethodResult::error(u"not_implemented"_s, u"Not implemented: "_s + call.method);
    }
    const QVariant force = call.arguments.toMap().value(u"forceSignOut"_s);
    // Only a real bool counts: a missing key, the number 1 or the text "true" gives false, the
    // milder reaction.
    const bool forceSignOut = force.typeId() == QMetaType::Bool && force.toBool();
    Log::info(kBridgeTag, u"auth_session_lost IPC forceSignOut="_s + boolText(forceSignOut));
    co_await runMainHandler(forceSignOut);
    co_return MethodResult::success();
}

QCoro::Task<> pollFile()
{
    // Ticks that come during a running poll are dropped, not queued; a file written meanwhile
    // waits for a later tick.
    if (state().polling)
        co_return;
    state().polling = true;
    const std::optional<bool> consumed = co_await AuthSessionFileBridge::consumeSessionLost();
    // An empty optional means there was no loss to report. A value of false still runs the
    // handler, just without the forced sign-out.
    if (consumed) {
        Log::info(kBridgeTag, u"consumed auth_session_lost file forceSignOut="_s + boolText(*consumed));
        co_await runMainHandler(*consumed);
    }
    state().polling = false;
}

QString sessionLostPath(const QString &folder)
{
    return QDir(folder).filePath(AuthSessionFileBridge::kFileName.toString());
}

} // namespace

QCoro::Task<bool> AuthSessionBridge::registerMainWindow()
{
    BridgeState &bridge = state();
    if (bridge.registered)
        co_return true;
    // Set before the first suspension, so an overlapping call returns early and does not take the
    // channel or start a timer again.
    bridge.registered = true;
    bool channelTaken = false;
    if (MultiWindowLayer *windows = layer()) {
        // The name and the handler are locals, so they stay alive in the frame while the
        // registration is suspended.
        const QString name = kChannelName.toString();
        const MultiWindowLayer::Handler handler = &answerChannel;
        QCoro::Task<MethodResult> registering = windows->registerChannel(name, handler);
        const MethodResult registered = co_await std::move(registering);
        channelTaken = registered.isSuccess();
        if (!channelTaken) {
            Log::error(kBridgeTag,
                       u"registerMainWindow channel refused: "_s + registered.error().code + u" "_s
                           + registered.error().message);
        }
    } else {
        Log::warning(kBridgeTag, u"registerMainWindow: no window layer, file hand-over only"_s);
    }
    // Deleting null does nothing, so this holds for the first registration as well as for a timer
    // left from before.
    delete bridge.pollTimer.data();
    bridge.pollTimer = new Timer(QCoreApplication::instance());
    bridge.pollTimer->setInterval(1s);
    // The returned task is dropped on purpose of the polling flag: a QCoro task starts at once and
    // runs on without its Task object. The connection ends with the timer.
    QObject::connect(bridge.pollTimer.data(), &Timer::timeout, [] { pollFile(); });
    bridge.pollTimer->start();
    Log::info(kBridgeTag, u"registerMainWindow ok"_s);
    co_return channelTaken;
}

bool AuthSessionBridge::isRegistered()
{
    return state().registered;
}

QCoro::Task<> AuthSessionBridge::notifyMainWindowSessionLost(bool forceSignOut)
{
    Log::info(kBridgeTag, u"notifyMainWindowSessionLost forceSignOut="_s + boolText(forceSignOut));
    if (MultiWindowLayer *windows = layer()) {
        const QString name = kChannelName.toString();
        const QString method = kMethod.toString();
        // The key must match the one answerChannel reads, and the value must stay a bool.
        const QVariant arguments = QVariantMap {{u"forceSignOut"_s, forceSignOut}};
        QCoro::Task<MethodResult> sending = windows->invokeChannel(name, method, arguments);
        const MethodResult sent = co_await std::move(sending);
        if (!sent.isSuccess()) {
            // A result that is neither success nor error carries no code or message, so error() is
            // read only after isError().
            const QString reason
                = sent.isError() ? sent.error().code + u": "_s + sent.error().message : u"not implemented"_s;
            Log::warning(kBridgeTag, u"notifyMainWindowSessionLost channel failed: "_s + reason + u"\n(no stack)"_s);
        }
    } else {
        Log::warning(kBridgeTag, u"notifyMainWindowSessionLost channel failed: no window layer\n(no stack)"_s);
    }
    // Whatever the message gave: the file reaches a main window that missed it.
    const std::optional<QString> fileError = co_await AuthSessionFileBridge::writeSessionLost(forceSignOut);
    if (fileError)
        Log::warning(kBridgeTag, u"notifyMainWindowSessionLost file failed: "_s + *fileError + u"\n(no stack)"_s);
}

// Runs the handler directly in this engine, with neither the message nor the file.
QCoro::Task<> AuthSessionBridge::handleMainWindowSessionLost()
{
    co_await runMainHandler(true);
}

// Passing null makes layer() report no layer, which leaves the file as the only route;
// resetForTesting brings the current layer back.
void AuthSessionBridge::setLayerForTesting(MultiWindowLayer *windows)
{
    state().layerOverride = QPointer<MultiWindowLayer>(windows);
}

// Leaves the cached folder alone; AuthSessionFileBridge::resetForTesting clears that.
void AuthSessionBridge::resetForTesting()
{
    BridgeState &bridge = state();
    bridge.registered = false;
    bridge.polling = false;
    delete bridge.pollTimer.data();
    bridge.layerOverride.reset();
    mainHandler = {};
}

// Only a folder that was found is cached. After an empty answer the next call asks again, so a
// container that appears later is still picked up.
QCoro::Task<std::optional<QString>> AuthSessionFileBridge::_groupPath()
{
    BridgeState &bridge = state();
    if (bridge.groupPath) {
        // A copy: GCC 12 moves from the operand of co_return even when it is not a local.
        const QString cached = *bridge.groupPath;
        co_return cached;
    }
    const QString folder = StandardPaths::appGroupContainer();
    if (folder.isEmpty())
        co_return std::nullopt;
    bridge.groupPath = folder;
    co_return folder;
}

// With the clock at 5000 the file holds {"timestamp":5000,"forceSignOut":true}, or
// {"timestamp":5000} when not forced.
QCoro::Task<std::optional<QString>> AuthSessionFileBridge::writeSessionLost(bool forceSignOut)
{
    const std::optional<QString> folder = co_await _groupPath();
    if (!folder)
        co_return u"app group path unavailable"_s;
    // Written by hand: the timestamp comes first.
    const QByteArray json = "{\"timestamp\":" + QByteArray::number(Clock::current().nowMs())
        + (forceSignOut ? ",\"forceSignOut\":true}" : "}");
    // QSaveFile writes to a temporary file and puts it in place on commit, so the poll never reads
    // half a file. A failed open or a short write skips the commit and leaves any earlier file as
    // it was.
    QSaveFile file(sessionLostPath(*folder));
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit())
        co_return file.errorString();
    Log::info(kFileTag, u"writeSessionLost forceSignOut="_s + boolText(forceSignOut));
    co_return std::nullopt;
}

QCoro::Task<std::optional<bool>> AuthSessionFileBridge::consumeSessionLost()
{
    const std::optional<QString> folder = co_await _groupPath();
    if (!folder)
        co_return std::nullopt;
    const QString path = sessionLostPath(*folder);
    QFile file(path);
    if (!file.exists())
        co_return std::nullopt;
    const bool opened = file.open(QIODevice::ReadOnly);
    const QByteArray text = opened ? file.readAll() : QByteArray();
    const bool readOk = opened && file.error() == QFileDevice::NoError;
    // Closed before the removal, since Windows refuses to delete a file that is open.
    file.close();
    if (!readOk || !QFile::remove(path)) {
        Log::warning(kFileTag, u"consumeSessionLost failed: "_s + file.errorString() + u"\n(no stack)"_s);
        // When the read failed, the condition above stopped before its own remove, so this is
        // where the unreadable file goes. Returning false, not an empty optional, still reports
        // the loss.
        QFile::remove(path);
        co_return false;
    }
    const QJsonDocument document = QJsonDocument::fromJson(text);
    const QJsonValue force = document.object().value(u"forceSignOut"_s);
    // Text that does not parse gives a null document, whose object is empty, so the result is
    // false. So does a flag of another type, such as "true" in quotes.
    co_return document.isObject() && force.isBool() && force.toBool();
}

void AuthSessionFileBridge::resetForTesting()
{
    state().groupPath.reset();
}

} // namespace nolk
