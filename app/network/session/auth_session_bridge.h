#pragma once

#include "app/common/channels/channel_names.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace nolk {

class MultiWindowLayer;

// The session an engine holds: whose it is and the wall time (ms since 1970)
// it became active in this engine.
struct AuthSessionStamp {
    QString userId;
    qint64 signedInAtMs = 0;
};

// Carries a session loss from a secondary engine to the main window: a message
// on the one-way window channel "nolk/auth_session", and, whatever became of
// it, the file "auth_session_lost.json" in the app-group folder, which the main
// window polls every second. The main handler may so run twice for one loss;
// it does nothing once signed out.
class AuthSessionBridge final {
public:
    static constexpr QStringView kChannelName = kAuthSessionChannel;
    static constexpr QStringView kMethod = u"auth_session_lost";

    // Both are set by the main window's root view, which owns what they reach.
    using MainHandler = std::function<QCoro::Task<>(bool forceSignOut)>;
    static void setMainHandler(MainHandler handler);
    // The engine's signed-in session, nothing when nobody is signed in; bound
    // at start-up to the auth service. The main window acts only on a loss
    // file written after that session began and, when the file names a user,
    // for that user; a secondary engine names its user in the file it writes.
    // Unbound (an empty probe), every loss file is acted on.
    using SessionProbe = std::function<std::optional<AuthSessionStamp>()>;
    static void setSessionProbe(SessionProbe probe);

    // Main window, once per engine: takes the channel and starts the file poll.
    // False when the channel could not be taken (the poll runs all the same).
    [[nodiscard]] static QCoro::Task<bool> registerMainWindow();
    static bool isRegistered();
    // Secondary engines.
    [[nodiscard]] static QCoro::Task<> notifyMainWindowSessionLost(bool forceSignOut = false);
    // The main handler with forceSignOut.
    [[nodiscard]] static QCoro::Task<> handleMainWindowSessionLost();

    // The layer the channel uses: the engine's own unless a test sets one.
    static void setLayerForTesting(MultiWindowLayer *layer);
    static void resetForTesting();
};

class AuthSessionFileBridge final {
public:
    static constexpr QStringView kFileName = u"auth_session_lost.json";

    // {"timestamp": ms, "userId": "...", "forceSignOut": true} (the user when
    // known, the flag only when forced), replacing any earlier file. The error
    // text when it could not be written.
    [[nodiscard]] static QCoro::Task<std::optional<QString>>
    writeSessionLost(bool forceSignOut = false, std::optional<QString> userId = std::nullopt);
    // Reads and deletes the file: true when forced, false for anything else
    // (unreadable or broken files included), nothing when there is no file.
    // With a session probe bound, a file older than the
    // session, of another user, or found while nobody is signed in is deleted
    // and gives nothing. A file that cannot be deleted is judged once and then
    // passed over until it changes.
    [[nodiscard]] static QCoro::Task<std::optional<bool>> consumeSessionLost();
    // The app-group folder, cached once known.
    [[nodiscard]] static QCoro::Task<std::optional<QString>> _groupPath();

    static void resetForTesting();
};

} // namespace nolk
