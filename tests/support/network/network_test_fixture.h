#pragma once

#include "tests/support/fake_gateway/fake_gateway.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include <memory>

namespace nolk {
class AuthService;
} // namespace nolk

namespace nolk::test {

// A fresh engine for network tests: empty preferences and secrets, no cached
// headers, no guard or bridge state, developer mode off, and the engine's HTTP
// client pointed at a loopback fake gateway.
class NetworkTestFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Replaces the cached common headers with a signed-in user's.
    static void signInHeaders(const QString &userId = QStringLiteral("u-1"),
                              const QString &userToken = QStringLiteral("tok-1"));
    // Points the deployment settings at this gateway, for the clients that
    // build their addresses from them (the WebSocket sessions).
    void useGatewayDeployment();
    // Stores a signed-in session, restores `auth` from it and caches its
    // headers; false when a step failed.
    static bool signInStoredSession(AuthService &auth, const QString &userId,
                                    const QString &userToken = QStringLiteral("tok-1"));
    FakeGateway gateway;
};

struct FakeAccountUser;

// Stores `user`'s session in the "pro" environment as a sign-in leaves it,
// for a program of this engine's folders that restores it when it starts.
[[nodiscard]] bool storeSignedInSession(const FakeAccountUser &user);

// The preferences file as it is on disk.
QByteArray preferencesFileBytes();

// Resets every process-wide piece of the network area (also used by tests
// that bring their own gateway).
void resetNetworkState();

// A session-lost or rejection action that only counts its calls.
[[nodiscard]] QCoro::Task<> countSessionLoss(std::shared_ptr<int> count);

} // namespace nolk::test
