#pragma once

#include "tests/support/fake_gateway/fake_gateway_backfill.h"
#include "tests/support/fake_gateway/fake_gateway_object_store.h"
#include "tests/support/network/network_test_fixture.h"

#include <QtCore/QByteArray>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <memory>

namespace nolk {
class AuthService;
} // namespace nolk

namespace nolk::test {

// `count` PCM frames, each filled with `fill`.
QByteArray pcmFrames(qint64 count, char fill = '\x21');
[[nodiscard]] QCoro::Task<bool> finishedTask(QCoro::Task<> task);

// A signed-in engine on the fake gateway with the object store and the
// backfill endpoint, its offline audio in the case's own data folder.
class OfflineAudioGatewayTest : public NetworkTestFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // The bytes the object store holds under the posted access URL.
    QByteArray uploadedObject(const QString &url) const;

    std::shared_ptr<FakeObjectStore> store;
    std::shared_ptr<FakeBackfillService> backfill;
    std::shared_ptr<AuthService> auth;
};

// The same with the offline audio's helper program (nolk_offline_audio_process).
class OfflineAudioProcessTest : public OfflineAudioGatewayTest {
protected:
    static void start(QProcess &process, const QStringList &arguments);
    QStringList flushArguments() const;
    // Runs the loop (the gateway lives here) until the process ends; true
    // when it exited with 0.
    static bool finishes(QProcess &process, QString &output);
    // Runs the loop until the process printed `line`.
    static bool prints(QProcess &process, const QString &line, QString &output);
};

} // namespace nolk::test
