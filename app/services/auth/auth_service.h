#pragma once

#include "app/common/environment/app_environment.h"
#include "app/network/session/user_session.h"
#include "app/services/core/api_service.h"

#include <QtCore/QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace nolk {

struct StoredCredentials;

struct AuthRestoreOptions {
    bool verifyWithServer = true;
    bool clearInvalidSession = true;
};

// The engine's signed-in session: holds it in memory, stores it per
// environment on every successful login, restores and verifies a stored one,
// prepares environment switches and clears it.
class AuthService final : public QObject {
    Q_OBJECT
public:
    static constexpr QStringView kSignOutReason = u"AuthState.signOut";

    explicit AuthService(std::shared_ptr<ApiService> api, QObject *parent = nullptr);
    ~AuthService() override;

    ApiService &api() const { return *m_api; }
    const std::optional<UserSession> &session() const { return m_session; }
    // Wall time (ms since 1970, runtime clock) the current session became
    // active in this engine, by login or restore; nothing without a session.
    std::optional<qint64> sessionStartedAtMs() const { return m_sessionStartedAtMs; }

    using RestoreOptions = AuthRestoreOptions;
    // True when a session is active afterwards.
    [[nodiscard]] QCoro::Task<bool> tryRestoreSession(RestoreOptions options = {});
    [[nodiscard]] QCoro::Task<bool> activateSessionForCurrentEnvironment();
    [[nodiscard]] QCoro::Task<> prepareEnvironmentSwitch(AppEnvironment environment);

    // Logins and successful polls: a session that cannot be stored answers
    // ApiResponse::kSessionStoreFailed and leaves no session.
    [[nodiscard]] QCoro::Task<ApiResponse> login(QString code, QString mobile);
    [[nodiscard]] QCoro::Task<ApiResponse> loginWithGoogle(QString idToken);
    [[nodiscard]] QCoro::Task<ApiResponse> loginWithApple(std::optional<QString> email, std::optional<QString> fullName,
                                                          QString identityToken);
    [[nodiscard]] QCoro::Task<ApiResponse> sendVerificationCode(QString mobile);
    [[nodiscard]] QCoro::Task<ApiResponse> sendEmailMagicLink(QString email);
    [[nodiscard]] QCoro::Task<ApiResponse> startDesktopGoogleOAuth(QString scheme);
    [[nodiscard]] QCoro::Task<ApiResponse> startDesktopAppleOAuth(QString scheme);
    [[nodiscard]] QCoro::Task<ApiResponse> pollEmailMagicLink(QString loginToken);
    [[nodiscard]] QCoro::Task<ApiResponse> pollDesktopGoogleOAuth(QString loginToken);
    [[nodiscard]] QCoro::Task<ApiResponse> pollDesktopAppleOAuth(QString loginToken);

    // The server's error text, or nothing on success. The local session is cleared in every case.
    [[nodiscard]] QCoro::Task<std::optional<QString>> logout();
    [[nodiscard]] QCoro::Task<> clearLocalSession(QString reason);

    // Whether the preferences hold credentials for the persisted environment.
    [[nodiscard]] static QCoro::Task<bool> hasPersistedSession();

    // Sign-out forgets the per-user recording consent marks. Until the meeting
    // store lands, the default removes their preference keys.
    using ClearAction = std::function<QCoro::Task<>()>;
    static void setClearRecordingComplianceMarks(ClearAction action);
    static constexpr QStringView kRecordingCompliancePrefix = u"meeting_recording_compliance_confirmed_v1_";

Q_SIGNALS:
    void sessionChanged();

private:
    struct Activation {
        QString env;
        QString tag;
        bool allowLegacyMigration = false;
        bool verifyWithServer = true;
        bool clearInvalidSession = true;
        bool keepMemoryOnVerifyFailure = false;
    };
    [[nodiscard]] QCoro::Task<bool> _activateSessionForEnvironment(Activation activation);
    [[nodiscard]] QCoro::Task<bool> _persistSession();
    [[nodiscard]] QCoro::Task<> _clearSession(QString reason);
    // Awaits a login or poll and keeps the session a success answers.
    [[nodiscard]] QCoro::Task<ApiResponse> _acceptLoginAnswer(QCoro::Task<ApiResponse> call, bool isPoll,
                                                              QString invalidMessage);
    [[nodiscard]] QCoro::Task<bool> _hydrate(StoredCredentials credentials);
    void setSession(std::optional<UserSession> session);

    std::shared_ptr<ApiService> m_api;
    std::optional<UserSession> m_session;
    std::optional<qint64> m_sessionStartedAtMs;
};

} // namespace nolk
