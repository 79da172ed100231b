#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace nolk {

class MultiWindowLayer;

// Carries a session loss from a secondary engine to the main window: a message
// on the one-way window channel "nolk/auth_session", and, whatever became of
// it, the file "auth_session_lost.json" in the app-group folder, which the main
// window polls every second. The main handler may so run twice for one loss;
// it does nothing once signed out.
class AuthSessionBridge final {
public:
    static constexpr QStringView kChannelName = u"nolk/auth_session";
    static constexpr QStringView kMethod = u"auth_session_lost";

    using MainHandler = std::function<QCoro::Task<>(bool forceSignOut)>;
    // Set by the main window's root view.
    static inline MainHandler mainHandler;

    // Main window, once per engine: takes the channel and starts the file poll.
    // False when the channel could not be taken (the poll runs all the same).
    [[nodiscard]] static QCoro::Task<bool> registerMainWindow();
    static bool isRegistered();
    // Secondary engines.
    static QCoro::Task<> notifyMainWindowSessionLost(bool forceSignOut = false);
    // The main handler with forceSignOut.
    static QCoro::Task<> handleMainWindowSessionLost();

    // The layer the channel uses: the engine's own unless a test sets one.
    static void setLayerForTesting(MultiWindowLayer *layer);
    static void resetForTesting();
};

class AuthSessionFileBridge final {
public:
    static constexpr QStringView kFileName = u"auth_session_lost.json";

    // {"timestamp": ms, "forceSignOut": true} (the flag only when forced),
    // replacing any earlier file. The error text when it could not be written.
    [[nodiscard]] static QCoro::Task<std::optional<QString>> writeSessionLost(bool forceSignOut = false);
    // Reads and deletes the file: true when forced, false for anything else
    // (unreadable or broken files included), nothing when there is no file.
    [[nodiscard]] static QCoro::Task<std::optional<bool>> consumeSessionLost();
    // The app-group folder, cached once known.
    [[nodiscard]] static QCoro::Task<std::optional<QString>> _groupPath();

    static void resetForTesting();
};

} // namespace nolk
