/*
 * Sets up uploads against fakes: an account service and an object store on the gateway, and a
 * logged-in AuthService. It also writes and reads back the files to upload.
 */
#include "tests/unit/media/media_test_support.h"

#include "app/services/auth/auth_service.h"
#include "app/services/media/oss_multipart_upload.h"
#include "tests/support/coro_wait.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>

using namespace Qt::StringLiterals;

namespace nolk::test {

void MediaUploadTest::SetUp()
{
    NetworkTestFixture::SetUp();
    account = FakeAccountService::install(gateway);
    store = FakeObjectStore::install(gateway);
    setOssObjectStoreOriginForTesting(store->origin());
    auth = std::make_shared<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro));
    // The fakes must be in place before this login, which uses the code the fake account expects.
    const std::optional<ApiResponse> login = test::waitFor(auth->login(account->options().smsCode, u"13800000000"_s));
    ASSERT_TRUE(login && login->isSuccess());
    ASSERT_TRUE(auth->session());
}

void MediaUploadTest::TearDown()
{
    // Released while the network fixture it works with still stands.
    auth.reset();
    NetworkTestFixture::TearDown();
}

QString MediaUploadTest::writeFile(const QString &name, qint64 size)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + u"/media-upload"_s;
    QDir().mkpath(folder);
    const QString path = folder + u'/' + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    QByteArray chunk(64 * 1024, '\0');
    for (qint64 written = 0; written < size;) {
        // Each byte follows from its offset in the file, not in the chunk: offset 0 gives 0,
        // offset 133 gives 4123 / 4099 = 1.
        for (qsizetype i = 0; i < chunk.size(); ++i)
            chunk[i] = char((written + i) * 31 / 4099 + (written + i) / 5242880);
        // Cuts the last chunk: 100000 bytes are written as 65536 and 34464.
        const qint64 count = std::min<qint64>(chunk.size(), size - written);
        file.write(chunk.constData(), count);
        written += count;
    }
    return path;
}

QByteArray MediaUploadTest::fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace nolk::test
