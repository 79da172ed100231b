#pragma once

#include "runtime/lifecycle/application_lifecycle.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace nolk {

class AuthService;

namespace detail {
class DesktopWebSignInAttempt;
enum class DesktopWebSignInProvider { Google, Apple };

// The state and clean-up both web sign-in services share.
class DesktopWebSignInControls {
protected:
    DesktopWebSignInControls(DesktopWebSignInProvider provider, AuthService &auth, QObject *owner);
    // A sign-in still waiting ends as cancelled.
    ~DesktopWebSignInControls();
    DesktopWebSignInControls(const DesktopWebSignInControls &) = delete;
    DesktopWebSignInControls &operator=(const DesktopWebSignInControls &) = delete;

    void cancelAttempt();
    void nudgeAttempt();
    void lifecycleChanged(AppLifecycleState state);

    // Shared with the running sign-in, which may outlive the service.
    std::shared_ptr<DesktopWebSignInAttempt> m_attempt;
};
} // namespace detail

struct DesktopGoogleOAuthResult {
    bool success = false;
    bool canceled = false;
    std::optional<QString> message;
    std::optional<QString> failureReason;

    static DesktopGoogleOAuthResult succeeded();
    static DesktopGoogleOAuthResult cancelledWith(std::optional<QString> message = std::nullopt);
    static DesktopGoogleOAuthResult failure(QString message, std::optional<QString> failureReason = std::nullopt);
};

struct DesktopAppleOAuthResult {
    bool success = false;
    bool canceled = false;
    std::optional<QString> message;

    static DesktopAppleOAuthResult succeeded();
    static DesktopAppleOAuthResult cancelledWith(std::optional<QString> message = std::nullopt);
    static DesktopAppleOAuthResult failure(QString message);
};

// Google sign-in in the default browser, for one attempt at a time: asks the
// account service for an address and a login token, opens the browser and
// polls until the sign-in settles. A successful poll has stored the session.
class DesktopGoogleOAuthService final : public QObject, private detail::DesktopWebSignInControls {
    Q_OBJECT
public:
    explicit DesktopGoogleOAuthService(AuthService &auth, QObject *parent = nullptr);
    ~DesktopGoogleOAuthService() override;

    [[nodiscard]] QCoro::Task<DesktopGoogleOAuthResult> signIn();
    void cancel() { cancelAttempt(); }
    void nudge() { nudgeAttempt(); }
    void onAppLifecycleChanged(AppLifecycleState state) { lifecycleChanged(state); }

    static QString callbackScheme();
};

// Apple sign-in in the default browser; polls only after the user came back
// or the return address arrived.
class DesktopAppleOAuthService final : public QObject, private detail::DesktopWebSignInControls {
    Q_OBJECT
public:
    explicit DesktopAppleOAuthService(AuthService &auth, QObject *parent = nullptr);
    ~DesktopAppleOAuthService() override;

    [[nodiscard]] QCoro::Task<DesktopAppleOAuthResult> signIn();
    void cancel() { cancelAttempt(); }
    void nudge() { nudgeAttempt(); }
    void onAppLifecycleChanged(AppLifecycleState state) { lifecycleChanged(state); }

    static QString callbackScheme();
};

} // namespace nolk
