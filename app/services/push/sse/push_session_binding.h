#pragma once

#include "runtime/async/result.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace nolk {

class AuthService;

// Binds the push sources to the signed-in user: the auth state calls tryBind
// when a session is restored, signed in, switched or recovered, and unbind
// when the signed-in state is cleared and before an environment switch.
class PushSessionBinding final {
public:
    // Starts the silent-push stream and the native push binding for the
    // session's user; nothing without a session or with a blank user id.
    // Returns at once.
    static void tryBind(std::shared_ptr<AuthService> authService);
    // Stops the stream and unbinds native push. Never fails.
    [[nodiscard]] static QCoro::Task<Result<void, QString>> unbind(std::shared_ptr<AuthService> authService);
};

} // namespace nolk
