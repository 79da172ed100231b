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
// start-ups install the role and the actions.
class AuthSessionGuard final {
public:
    using Action = std::function<QCoro::Task<>()>;

    static inline AuthSessionWindowRole _role = AuthSessionWindowRole::main;
    static inline Action onSessionLost;
    static inline Action onServerSessionRejection;
    // The last rejection's message, for the root view to show after sign-out.
    static inline std::optional<QString> pendingRejectionMessage;

    // A user-scoped request left without credentials.
    static QCoro::Task<> handleMissingUserSession(QString path);
    // The server said the session is gone.
    static QCoro::Task<> handleServerSessionRejection(std::optional<QString> message);
    // Reloads the preferences and rebuilds the header cache; true when it carries credentials then.
    [[nodiscard]] static QCoro::Task<bool> tryRecoverHeadersFromPrefs();

    static bool isHandling();
    static void resetForTesting();
};

} // namespace nolk
