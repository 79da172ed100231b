#pragma once

#include "app/services/auth/auth_service.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_gateway/fake_gateway_account.h"
#include "tests/support/log_capture.h"
#include "tests/support/network/network_test_fixture.h"

#include <QtCore/QList>
#include <QtCore/QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace nolk::test {

// A sign-in left running while the test moves the clock.
template<typename Result>
class RunningSignIn final {
public:
    explicit RunningSignIn(QCoro::Task<Result> task)
    {
        [](QCoro::Task<Result> running, std::shared_ptr<std::optional<Result>> out) -> QCoro::Task<> {
            *out = co_await std::move(running);
        }(std::move(task), m_result);
    }
    bool done() const { return m_result->has_value(); }
    const std::optional<Result> &result() const { return *m_result; }

private:
    std::shared_ptr<std::optional<Result>> m_result = std::make_shared<std::optional<Result>>();
};

// An engine signed out on a fake gateway, with the browser replaced and the
// clock faked once the engine has settled.
class WebSignInTest : public NetworkTestFixture {
protected:
    void SetUp() override;
    void TearDown() override;
    // Installs the account service; call before anything signs in.
    void installAccount(FakeAccountOptions options);

    // Status polls the web sign-in services have answered so far.
    int polls() const;
    // Moves the clock by `step` and waits for the next answered poll (or the end).
    bool advanceToNextPoll(std::chrono::milliseconds step, const std::function<bool()> &done);
    // Moves the clock by `step` at a time until `done`; false when it never is.
    bool driveUntil(std::chrono::milliseconds step, const std::function<bool()> &done, int maxSteps = 1000);
    // Lets queued work run (no waiting on the clock).
    static void settle();
    // Hands `url` to the application as the host would on "nolk.desktop/protocol".
    static void openReturnAddress(const QString &url);
    // The login token the opened sign-in address carries.
    QString openedLoginToken() const;
    std::chrono::milliseconds elapsed() { return clock->clock().monotonic(); }
    // No log line carries a login token or sign-in address.
    void expectNoSecretsLogged() const;

    std::shared_ptr<FakeAccountService> account;
    std::shared_ptr<AuthService> auth;
    std::optional<ScopedFakeClock> clock;
    std::unique_ptr<ScopedLogCapture> logs;
    QList<QUrl> browserOpened;
    bool browserOpens = true;
};

// An HTTP request of the test's own (a browser on the gateway's pages).
struct PageReply {
    int status = 0;
    QByteArray contentType;
    QString body;
};
PageReply fetchPage(const QByteArray &method, const QUrl &url);

} // namespace nolk::test
