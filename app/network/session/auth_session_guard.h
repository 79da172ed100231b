#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace nolk {

enum class AuthSessionWindowRole { main, meetingSubWindow, meetingProcess };

QString authSessionWindowRoleName(AuthSessionWindowRole role);

// This engine's one reaction to a missing session or a server rejection. One
// reaction runs at a time; what it does depends on the window's role. The
// start-ups install the role and the actions; each setter registers its undo
// with TestHooks, so a test case never leaves them behind.
class AuthSessionGuard final {
public:
    using Action = std::function<QCoro::Task<>()>;

    static AuthSessionWindowRole role();
    static void setRole(AuthSessionWindowRole role);
    // What a missing session does; none in a secondary window tells the main one.
    static const Action &sessionLostAction();
    static void setSessionLostAction(Action action);
    static const Action &serverRejectionAction();
    static void setServerRejectionAction(Action action);
    // The last rejection's message, for the root view to show after sign-out.
    static const std::optional<QString> &pendingRejectionMessage();
    static void setPendingRejectionMessage(std::optional<QString> message);
    static std::optional<QString> takePendingRejectionMessage();

    // A user-scoped request left without credentials.
    [[nodiscard]] static QCoro::Task<> handleMissingUserSession(QString path);
    // The server said the session is gone.
    [[nodiscard]] static QCoro::Task<> handleServerSessionRejection(std::optional<QString> message);
    // Reloads the preferences and rebuilds the header cache; true when it carries credentials then.
    [[nodiscard]] static QCoro::Task<bool> tryRecoverHeadersFromPrefs();

    static bool isHandling();
    static void resetForTesting();
};

} // namespace nolk
