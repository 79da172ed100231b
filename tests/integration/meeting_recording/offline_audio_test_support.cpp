/*
 * Sets up gtest fixtures that run offline audio against an in-process gateway, object store and
 * backfill service. SetUp installs the fakes before it signs in, and the process fixture passes
 * their addresses to a helper program as arguments. Because the fakes answer from this process,
 * waiting on the helper goes through waitUntil rather than a blocking wait.
 */
#include "tests/integration/meeting_recording/offline_audio_test_support.h"

#include "app/services/auth/auth_service.h"
#include "app/services/media/oss_multipart_upload.h"
#include "app/services/meeting/offline/offline_audio_backfill_store.h"

#include "tests/support/coro_wait.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QUrl>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {

QByteArray pcmFrames(qint64 count, char fill)
{
    // A frame is 10240 bytes here, so a count of 3 gives 30720 bytes.
    return QByteArray(count * 10240, fill);
}

QCoro::Task<bool> finishedTask(QCoro::Task<> task)
{
    // An exception from the task passes through here, so true means it ran to its end.
    co_await std::move(task);
    co_return true;
}

void OfflineAudioGatewayTest::SetUp()
{
    NetworkTestFixture::SetUp();
    store = FakeObjectStore::install(gateway);
    backfill = FakeBackfillService::install(gateway);
    setOssObjectStoreOriginForTesting(store->origin());
    auth = std::make_shared<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro));
    ASSERT_TRUE(signInStoredSession(*auth, u"u-1001"_s));
}

void OfflineAudioGatewayTest::TearDown()
{
    auth.reset();
    // File work must end before the base fixture is torn down.
    OfflineAudioBackfillStore::waitForFileWork();
    NetworkTestFixture::TearDown();
}

QByteArray OfflineAudioGatewayTest::uploadedObject(const QString &url) const
{
    // https://<origin>/<bucket>/<key>?signature
    const QString path = QUrl(url).path();
    // With bucket "b", the path "/b/k/x" matches at 1 and the key "k/x" starts at 1 + 1 + 1 = 3.
    const qsizetype at = path.indexOf(store->options().bucket + u'/');
    if (at < 0)
        return {};
    return store->object(path.mid(at + store->options().bucket.size() + 1)).value_or(QByteArray());
}

void OfflineAudioProcessTest::start(QProcess &process, const QStringList &arguments)
{
    process.setProgram(QCoreApplication::applicationDirPath() + u"/nolk_offline_audio_process"_s);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    // A failed ASSERT returns from this function only; the calling test runs on.
    ASSERT_TRUE(process.waitForStarted(10000));
}

QStringList OfflineAudioProcessTest::flushArguments() const
{
    return {u"flush"_s, gateway.baseUrl().toString(), store->origin().toString()};
}

bool OfflineAudioProcessTest::finishes(QProcess &process, QString &output)
{
    const bool ended = waitUntil(
        [&] {
            output += QString::fromUtf8(process.readAll());
            return process.state() == QProcess::NotRunning;
        },
        120s);
    // Picks up output that arrived after the last poll's read.
    output += QString::fromUtf8(process.readAll());
    return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool OfflineAudioProcessTest::prints(QProcess &process, const QString &line, QString &output)
{
    // Output accumulates, so a line split across two reads still matches; an early exit ends the
    // wait.
    return waitUntil(
               [&] {
                   output += QString::fromUtf8(process.readAll());
                   return output.contains(line) || process.state() == QProcess::NotRunning;
               },
               30s)
        && output.contains(line);
}

} // namespace nolk::test
