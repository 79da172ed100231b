#pragma once

#include "app/network/http/api_http_manager.h"
#include "app/services/auth/auth_service.h"
#include "app/services/media/oss_multipart_upload.h"
#include "runtime/log/log.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/fake_gateway_account.h"
#include "tests/support/fake_gateway/fake_gateway_object_store.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

namespace nolk::bench {

// Runs the event loop until `done`, for at most `bound`.
inline void spinUntil(const bool &done, std::chrono::seconds bound = std::chrono::seconds(120))
{
    const QDeadlineTimer deadline(bound);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// The loopback gateway with the account service and the object store, the
// API client pointed at it and one signed-in user, for benchmarks that talk
// to the backend. `install` adds a benchmark's own routes before sign-in.
struct SignedInGateway {
    nolk::test::FakeGateway gateway;
    std::shared_ptr<nolk::test::FakeAccountService> account;
    std::shared_ptr<nolk::test::FakeObjectStore> store;
    std::shared_ptr<nolk::AuthService> auth;

    explicit SignedInGateway(const std::function<void(nolk::test::FakeGateway &)> &install = {})
    {
        // Console lines would measure the terminal, not the work.
        nolk::Log::setMinimumLevel(nolk::LogLevel::Warning);
        gateway.listen();
        nolk::ApiHttpManager::instance().init(nolk::ApiHttpConfig {.baseUrl = gateway.baseUrl().toString()});
        account = nolk::test::FakeAccountService::install(gateway);
        store = nolk::test::FakeObjectStore::install(gateway);
        nolk::setOssObjectStoreOriginForTesting(store->origin());
        if (install)
            install(gateway);
        auth = std::make_shared<nolk::AuthService>(std::make_shared<nolk::ApiService>(nolk::AppEnvironment::pro));
        bool done = false;
        [](std::shared_ptr<nolk::AuthService> signingIn, QString code, bool *flag) -> QCoro::Task<> {
            QCoro::Task<nolk::ApiResponse> login = signingIn->login(code, QStringLiteral("13800000000"));
            co_await std::move(login);
            *flag = true;
        }(auth, account->options().smsCode, &done);
        spinUntil(done);
    }
};

} // namespace nolk::bench
