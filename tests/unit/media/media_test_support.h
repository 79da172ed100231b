#pragma once

#include "tests/support/fake_gateway/fake_gateway_account.h"
#include "tests/support/fake_gateway/fake_gateway_object_store.h"
#include "tests/support/network/network_test_fixture.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <memory>

namespace nolk {
class AuthService;
}

namespace nolk::test {

// A signed-in engine on the fake gateway, with the credential endpoint, the
// presign endpoint and the object store behind it.
class MediaUploadTest : public NetworkTestFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // A file of `size` bytes in the case's temporary folder, filled with a
    // pattern that differs per part.
    QString writeFile(const QString &name, qint64 size);
    static QByteArray fileBytes(const QString &path);

    std::shared_ptr<FakeAccountService> account;
    std::shared_ptr<FakeObjectStore> store;
    std::shared_ptr<AuthService> auth;
};

} // namespace nolk::test
