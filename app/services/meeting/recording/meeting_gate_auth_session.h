#pragma once

#include <qcoro/qcorotask.h>

#include <memory>

namespace nolk {

class AuthService;

// Makes sure a record window has a signed-in user before its points
// pre-check: its engine restored the session from the preferences, without a
// server call, and may have to do so again.
class MeetingGateAuthSession final {
public:
    // True when a signed-in user id is available now.
    [[nodiscard]] static QCoro::Task<bool> ensureReady(std::shared_ptr<AuthService> authService);
    // Reads the preferences again (another window may have signed in) and restores from them.
    [[nodiscard]] static QCoro::Task<bool> recoverFromPrefs(std::shared_ptr<AuthService> authService);

    [[nodiscard]] static QCoro::Task<bool> _restoreAndRefresh(std::shared_ptr<AuthService> authService, QString reason);
};

} // namespace nolk
