/*
 * Tells the main window that the session was lost, over two routes: a call on the window channel
 * and a small JSON file in the app group folder. The notifying side tries the channel and then
 * writes the file whatever the channel gave. The registered main window answers the channel and
 * looks for the file every second, and both routes end in runMainHandler. A file is deleted as it
 * is read and, when a session probe is set, acted on only if it concerns the session now held. All
 * state sits in one static BridgeState, shared by the channel and the file half.
 */
#include "app/network/session/auth_session_bridge.h"

#include "app/common/text/text_values.h"
#include "runtime/channels/cbor_codec.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"
#include "runtime/log/log.h"
#include "runtime/paths/standard_paths.h"
#include "runtime/testing/test_hooks.h"
#include "runtime/windows/multi_window_layer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QSaveFile>

#include <sys/stat.h>

#include <memory>
#include <utility>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
// Named, not anonymous: a coroutine frame over a type of an anonymous
// namespace warns when the file is compiled in a unity batch.
inline namespace auth_session_bridge_internal {

constexpr QStringView kBridgeTag = u"AuthSessionBridge";
constexpr QStringView kFileTag = u"AuthSessionFileBridge";

// Which file it is, without reading it: a rewrite gets a new inode or modification time.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 mtimeSec = 0;
    qint64 mtimeNsec = 0;

    static FileIdentity of(const struct stat &st)
    {
        return FileIdentity {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    }
    // Brings the file's time to the unit of the JSON timestamp, cutting off the rest: 1700000000 s
    // and 250999999 ns give 1700000000250.
    qint64 mtimeMs() const { return mtimeSec * 1000 + mtimeNsec / 1000000; }
    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

struct BridgeState {
    bool registered = false;
    // True from the start of a poll until its handler has finished, so polls never overlap.
    bool polling = false;
    QPointer<Timer> pollTimer; // owned by the application object, so it goes with the event loop
    // Two levels: no value means the current layer is used, a value holding null means there is no
    // layer.
    std::optional<QPointer<MultiWindowLayer>> layerOverride;
    std::optional<QString> groupPath;
    // A loss file that could not be deleted, already handled once.
    std::optional<FileIdentity> undeletable;
    AuthSessionBridge::MainHandler mainHandler;
    AuthSessionBridge::SessionProbe currentSession;
};

BridgeState &state()
{
    static BridgeState bridge;
    return bridge;
}

MultiWindowLayer *layer()
{
    // Once an override is set, the current layer is not consulted, even if the override has been
    // destroyed and its pointer reads null.
    if (state().layerOverride)
        return state().layerOverride->data();
    return MultiWindowLayer::current();
}

QCoro::Task<> runMainHandler(bool forceSignOut)
{
    // Copied into the coroutine's frame, so replacing the handler while it is suspended does not
    // destroy the callable it runs from. With no handler bound the notice is dropped, not kept for
    // later.
    const AuthSessionBridge::MainHandler handler = state().mainHandler;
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
    // Only a real boolean true forces the sign-out; a missing value, the number 1 or the text
    // "true" counts as false.
    const bool forceSignOut = force.typeId() == QMetaType::Bool && force.toBool();
    Log::info(kBridgeTag, u"auth_session_lost IPC forceSignOut="_s + boolText(forceSignOut));
    // The reply waits until the handler has finished.
    co_await runMainHandler(forceSignOut);
    co_return MethodResult::success();
}

QCoro::Task<> pollFile()
{
    // A timer tick during a running poll does nothing. If a handler takes 3.5 s, the ticks in
    // between are skipped and a file written meanwhile stays on disk until the next free tick.
    if (state().polling)
        co_return;
    state().polling = true;
    const std::optional<bool> consumed = co_await AuthSessionFileBridge::consumeSessionLost();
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

// A JSON string literal, quotes and escapes included.
QByteArray jsonString(const QString &text)
{
    // Qt writes a document around an array, so the text is wrapped in one and the outer brackets
    // are cut off: the name a"b becomes ["a\"b"] and then "a\"b".
    const QByteArray array = QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// Whether a loss file concerns the session this engine holds. `written` is
// when the file was written, `userId` whom it names (empty: nobody).
bool concernsCurrentSession(const AuthSessionStamp *session, qint64 written, const QString &userId)
{
    if (!session) {
        Log::info(kFileTag, u"ignored auth_session_lost file: nobody signed in"_s);
        return false;
    }
    // Equal times count as old. With a sign-in at 1000, a file written at 1000 is ignored and one
    // at 1001 goes on, so a notice left from an earlier session cannot end a new one.
    if (written <= session->signedInAtMs) {
        Log::info(kFileTag,
                  u"ignored auth_session_lost file not newer than the session timestamp="_s + QString::number(written)
                      + u" signedInAt="_s + QString::number(session->signedInAtMs));
        return false;
    }
    // A file that names nobody passes, since the writer leaves the name out when it knows no
    // session.
    if (!userId.isEmpty() && userId != session->userId) {
        Log::info(kFileTag,
                  u"ignored auth_session_lost file of another user fileUserId="_s + userId + u" userId="_s
                      + session->userId);
        return false;
    }
    return true;
}

} // namespace auth_session_bridge_internal

QCoro::Task<bool> AuthSessionBridge::registerMainWindow()
{
    BridgeState &bridge = state();
    if (bridge.registered)
        co_return true;
    // Set before the wait below, so a second call made while the channel is being registered
    // returns at once and does not register it again.
    bridge.registered = true;
    bool channelTaken = false;
    if (MultiWindowLayer *windows = layer()) {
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
    // Polling starts whether or not the channel was taken, as the file is then the route that
    // remains. A timer left from before is deleted first, so only one runs.
    delete bridge.pollTimer.data();
    bridge.pollTimer = new Timer(QCoreApplication::instance());
    bridge.pollTimer->setInterval(1s);
    // A QCoro task starts running when it is called, so the poll goes ahead although nothing
    // awaits it.
    QObject::connect(bridge.pollTimer.data(), &Timer::timeout, [] { pollFile(); });
    bridge.pollTimer->start();
    Log::info(kBridgeTag, u"registerMainWindow ok"_s);
    co_return channelTaken;
}

void AuthSessionBridge::setMainHandler(MainHandler handler)
{
    // May be set after registerMainWindow, but notices that arrive before it are only logged. An
    // empty handler unbinds the old one.
    state().mainHandler = std::move(handler);
}

void AuthSessionBridge::setSessionProbe(SessionProbe probe)
{
    // The probe serves both sides: the writer takes the user's name from it, the reader checks a
    // file against it. Without a probe files name nobody and are acted on unchecked.
    state().currentSession = std::move(probe);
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
        const QVariant arguments = QVariantMap {{u"forceSignOut"_s, forceSignOut}};
        QCoro::Task<MethodResult> sending = windows->invokeChannel(name, method, arguments);
        const MethodResult sent = co_await std::move(sending);
        if (!sent.isSuccess()) {
            // A result that is neither success nor error means the method was not implemented, and
            // it carries no error to read.
            const QString reason
                = sent.isError() ? sent.error().code + u": "_s + sent.error().message : u"not implemented"_s;
            Log::warning(kBridgeTag, u"notifyMainWindowSessionLost channel failed: "_s + reason + u"\n(no stack)"_s);
        }
    } else {
        Log::warning(kBridgeTag, u"notifyMainWindowSessionLost channel failed: no window layer\n(no stack)"_s);
    }
    // Whatever the message gave: the file reaches a main window that missed it.
    std::optional<QString> userId;
    if (const SessionProbe probe = state().currentSession) {
        if (const std::optional<AuthSessionStamp> session = probe())
            userId = session->userId;
    }
    // When the channel message did arrive, the main window still finds this file later. The checks
    // in consumeSessionLost drop it if the handler has ended the session by then.
    QCoro::Task<std::optional<QString>> writing = AuthSessionFileBridge::writeSessionLost(forceSignOut, userId);
    const std::optional<QString> fileError = co_await std::move(writing);
    if (fileError)
        Log::warning(kBridgeTag, u"notifyMainWindowSessionLost file failed: "_s + *fileError + u"\n(no stack)"_s);
}

QCoro::Task<> AuthSessionBridge::handleMainWindowSessionLost()
{
    // For a loss noticed in the main window itself: straight to the handler, always forced, with
    // no channel and no file.
    co_await runMainHandler(true);
}

void AuthSessionBridge::setLayerForTesting(MultiWindowLayer *windows)
{
    // Null is a replacement too: no layer at all.
    static bool undoPending = false;
    // The reset clears the outer optional, which brings the current layer back; setting it to null
    // would leave no layer.
    TestHooks::onResetOnce(undoPending, [] { state().layerOverride.reset(); });
    state().layerOverride = QPointer<MultiWindowLayer>(windows);
}

void AuthSessionBridge::resetForTesting()
{
    // The cached folder and the undeletable file are left as they are;
    // AuthSessionFileBridge::resetForTesting clears those.
    BridgeState &bridge = state();
    bridge.registered = false;
    bridge.polling = false;
    delete bridge.pollTimer.data();
    bridge.layerOverride.reset();
    bridge.mainHandler = {};
    bridge.currentSession = {};
}

QCoro::Task<std::optional<QString>> AuthSessionFileBridge::_groupPath()
{
    BridgeState &bridge = state();
    if (bridge.groupPath) {
        // A copy: GCC 12 moves from the operand of co_return even when it is not a local.
        const QString cached = *bridge.groupPath;
        co_return cached;
    }
    const QString folder = StandardPaths::appGroupContainer();
    // An empty answer is not cached, so the next poll or write asks for the folder again.
    if (folder.isEmpty())
        co_return std::nullopt;
    bridge.groupPath = folder;
    co_return folder;
}

QCoro::Task<std::optional<QString>> AuthSessionFileBridge::writeSessionLost(bool forceSignOut,
                                                                            std::optional<QString> userId)
{
    // The result is the error text, so nullopt means the file was written.
    const std::optional<QString> folder = co_await _groupPath();
    if (!folder)
        co_return u"app group path unavailable"_s;
    const QString user = userId.value_or(QString()).trimmed();
    // Written by hand: the timestamp comes first.
    QByteArray json = "{\"timestamp\":" + QByteArray::number(Clock::current().nowMs());
    if (!user.isEmpty())
        json += ",\"userId\":" + jsonString(user);
    // The flag is left out when false, which the reader takes as false. A full file reads
    // {"timestamp":1000,"userId":"u1","forceSignOut":true}.
    json += forceSignOut ? ",\"forceSignOut\":true}" : "}";
    // QSaveFile writes to a temporary file and puts it in place on commit, so a poll never reads a
    // half-written notice. An earlier notice not yet consumed is replaced.
    QSaveFile file(sessionLostPath(*folder));
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit())
        co_return file.errorString();
    Log::info(kFileTag, u"writeSessionLost forceSignOut="_s + boolText(forceSignOut));
    co_return std::nullopt;
}

QCoro::Task<std::optional<bool>> AuthSessionFileBridge::consumeSessionLost()
{
    // Nullopt means there is nothing to act on; a value means the session was lost and tells
    // whether to force the sign-out.
    const std::optional<QString> folder = co_await _groupPath();
    if (!folder)
        co_return std::nullopt;
    BridgeState &bridge = state();
    const QString path = sessionLostPath(*folder);
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        // The file is gone, so a later one is judged afresh even if the file system gives it the
        // same inode.
        bridge.undeletable.reset();
        co_return std::nullopt;
    }
    const FileIdentity identity = FileIdentity::of(st);
    if (bridge.undeletable == identity)
        co_return std::nullopt; // handled when it was first seen
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    const QByteArray text = opened ? file.readAll() : QByteArray();
    const bool readOk = opened && file.error() == QFileDevice::NoError;
    // Taken before close() and remove(), which reset or replace the file's error.
    const QString readError = file.errorString();
    file.close();
    // Deleted before the content is judged, so a stale notice or another user's goes away too and
    // is not read again every second.
    const bool removed = file.remove();
    if (!readOk || !removed) {
        const QString error = readOk ? file.errorString() : readError;
        Log::warning(kFileTag, u"consumeSessionLost failed: "_s + error + u"\n(no stack)"_s);
        // A second try by path. If the file no longer exists, someone else removed it and there is
        // nothing to remember.
        if (!removed && !QFile::remove(path) && QFileInfo::exists(path)) {
            // Without this mark the file left behind would run the handler on every poll. This
            // first time it is still handled below.
            bridge.undeletable = identity;
            Log::warning(kFileTag, u"auth_session_lost file cannot be deleted; passed over until it changes"_s);
        }
    }
    // Text that does not parse gives an empty object: no timestamp, no user and no force.
    const QJsonDocument document = QJsonDocument::fromJson(text);
    const QJsonObject content = document.object();
    if (const AuthSessionBridge::SessionProbe probe = bridge.currentSession) {
        const std::optional<AuthSessionStamp> session = probe();
        const QJsonValue timestamp = content.value(u"timestamp"_s);
        // A file without a readable timestamp was written when it was last changed.
        const qint64 written = timestamp.isDouble() ? qint64(timestamp.toDouble()) : identity.mtimeMs();
        const QString userId = content.value(u"userId"_s).toString().trimmed();
        if (!concernsCurrentSession(session ? &*session : nullptr, written, userId))
            co_return std::nullopt;
    }
    // A file that could not be read still reports a lost session, but never a forced sign-out. If
    // it could not even be opened, the checks above went by its modification time alone.
    if (!readOk)
        co_return false;
    const QJsonValue force = content.value(u"forceSignOut"_s);
    co_return document.isObject() && force.isBool() && force.toBool();
}

void AuthSessionFileBridge::resetForTesting()
{
    state().groupPath.reset();
    state().undeletable.reset();
}

} // namespace nolk
