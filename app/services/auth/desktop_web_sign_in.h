#pragma once

#include "runtime/lifecycle/application_lifecycle.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

class AuthService;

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
class DesktopGoogleOAuthService final : public QObject {
    Q_OBJECT
public:
    explicit DesktopGoogleOAuthService(AuthService &auth, QObject *parent = nullptr);
    ~DesktopGoogleOAuthService() override;

    [[nodiscard]] QCoro::Task<DesktopGoogleOAuthResult> signIn();
    void cancel();
    void nudge();
    void onAppLifecycleChanged(AppLifecycleState state);

    static QString callbackScheme();
};

// Apple sign-in in the default browser; polls only after the user came back
// or the return address arrived.
class DesktopAppleOAuthService final : public QObject {
    Q_OBJECT
public:
    explicit DesktopAppleOAuthService(AuthService &auth, QObject *parent = nullptr);
    ~DesktopAppleOAuthService() override;

    [[nodiscard]] QCoro::Task<DesktopAppleOAuthResult> signIn();
    void cancel();
    void nudge();
    void onAppLifecycleChanged(AppLifecycleState state);

    static QString callbackScheme();
};

} // namespace nolk
