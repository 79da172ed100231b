#include "runtime/secrets/secret_store.h"

#include "runtime/paths/standard_paths.h"
#include "runtime/prefs/locked_json_file.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_files.h"
#include "tests/unit/runtime/child_test_case.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

using test::modeOf;
using test::readBytes;
using test::writeBytes;

using test::ScopedLogCapture;

// What the read answered; one that does not end in time fails the test.
std::optional<QString> readSecret(SecretStore &store, const QString &key)
{
    std::optional<std::optional<QString>> answer = test::waitFor(store.read(key));
    EXPECT_TRUE(answer.has_value()) << "read of " << key.toStdString() << " did not end";
    return answer.value_or(std::nullopt);
}

bool succeeded(QCoro::Task<bool> task)
{
    return test::waitFor(std::move(task)).value_or(false);
}

// A session bus of this process's own, on which nothing is started on demand,
// with gnome-keyring's secret service on it, unlocked with a known password.
class PrivateSecretService final {
public:
    static constexpr QStringView kServiceName = u"org.freedesktop.secrets";

    ~PrivateSecretService()
    {
        for (QProcess *process : {&m_keyring, &m_bus}) {
            if (process->state() != QProcess::NotRunning) {
                ::kill(static_cast<pid_t>(process->processId()), SIGCONT);
                process->kill();
                process->waitForFinished(5000);
            }
        }
        QDBusConnection::disconnectFromBus(kConnection);
    }

    // Empty when the service answers on the bus, else what went wrong.
    QString start(const QString &busProgram, const QString &keyringProgram)
    {
        // A socket path has room for 107 bytes, which a long TMPDIR with the
        // test's folders in it can use up: the bus and the keyring's control
        // socket live in a short folder of mode 0700 of their own.
        if (!m_socketFolder.isValid())
            return u"cannot make a folder for the bus socket: "_s + m_socketFolder.errorString();
        const QString folder = m_socketFolder.path();
        const QString config = folder + u"/bus.conf"_s;
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return u"cannot write "_s + config;
        file.write(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)"
                   + QFile::encodeName(folder) + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
        file.close();
        for (QProcess *process : {&m_bus, &m_keyring})
            process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_bus.start(busProgram, {u"--config-file="_s + config, u"--nofork"_s, u"--print-address=1"_s});
        if (!m_bus.waitForStarted(10000))
            return u"dbus-daemon did not start: "_s + m_bus.errorString();
        while (!m_bus.canReadLine() && m_bus.waitForReadyRead(10000)) { }
        m_address = m_bus.readLine().trimmed();
        if (m_address.isEmpty())
            return u"dbus-daemon printed no address: "_s + QString::fromUtf8(m_bus.readAllStandardError());

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, QString::fromUtf8(m_address));
        environment.insert(u"XDG_RUNTIME_DIR"_s, folder);
        m_keyring.setProcessEnvironment(environment);
        m_keyring.setProcessChannelMode(QProcess::MergedChannels);
        m_keyring.start(keyringProgram, {u"--foreground"_s, u"--components=secrets"_s, u"--unlock"_s});
        if (!m_keyring.waitForStarted(10000))
            return u"gnome-keyring-daemon did not start: "_s + m_keyring.errorString();
        // --unlock reads the password of the login keyring up to the end of its input.
        m_keyring.write("nolk-test-password");
        m_keyring.closeWriteChannel();

        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(m_address), kConnection);
        if (!bus.isConnected())
            return u"cannot connect to the private bus: "_s + bus.lastError().message();
        if (!test::waitUntil([&] { return serviceRegistered() || m_keyring.state() == QProcess::NotRunning; }, 10s)
            || !serviceRegistered()) {
            return u"the secret service did not appear on the bus: "_s + QString::fromUtf8(m_keyring.readAll());
        }
        return {};
    }

    QByteArray address() const { return m_address; }
    // Locks every keyring, as a screen lock or a timeout does; false when the service refused.
    bool lockKeyrings()
    {
        QDBusMessage lock = QDBusMessage::createMethodCall(kServiceName.toString(), u"/org/freedesktop/secrets"_s,
                                                           u"org.freedesktop.Secret.Service"_s, u"Lock"_s);
        lock << QVariant::fromValue(
            QList<QDBusObjectPath> {QDBusObjectPath(u"/org/freedesktop/secrets/collection/login"_s)});
        return QDBusConnection(kConnection).call(lock).type() == QDBusMessage::ReplyMessage;
    }
    // The unlock prompts the service set out to show. None can be shown
    // here, so each ends dismissed, as one the user cancelled does.
    int promptsTried()
    {
        while (m_keyring.waitForReadyRead(0)) { }
        m_keyringOutput += m_keyring.readAll();
        return int(m_keyringOutput.count("couldn't create system prompt"));
    }
    void pause() { ::kill(static_cast<pid_t>(m_keyring.processId()), SIGSTOP); }
    void resume() { ::kill(static_cast<pid_t>(m_keyring.processId()), SIGCONT); }
    // Killed outright; true once its name has left the bus.
    bool kill()
    {
        m_keyring.kill();
        m_keyring.waitForFinished(5000);
        return test::waitUntil([this] { return !serviceRegistered(); }, 5s);
    }

private:
    static inline const QString kConnection = u"nolk-test-private-bus"_s;

    bool serviceRegistered() const
    {
        const QDBusConnectionInterface *bus = QDBusConnection(kConnection).interface();
        return bus && bus->isServiceRegistered(kServiceName.toString()).value();
    }

    QTemporaryDir m_socketFolder {u"/tmp/nolk-bus-XXXXXX"_s};
    QProcess m_bus;
    QProcess m_keyring;
    QByteArray m_address;
    QByteArray m_keyringOutput;
};

// Tests run without a session bus, so the cases here go through the file fallback unless
// they bring a bus of their own.
class SecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override { SecretStore::resetBackendChoiceForTesting(); }

    // Runs the case again in a process of its own (the session bus is chosen
    // once per process), where `body` gets a secret service of its own, the
    // process's session bus.
    static void withPrivateSecretService(const std::function<void(PrivateSecretService &)> &body)
    {
        const QString busProgram = QStandardPaths::findExecutable(u"dbus-daemon"_s);
        const QString keyringProgram = QStandardPaths::findExecutable(u"gnome-keyring-daemon"_s);
        if (busProgram.isEmpty() || keyringProgram.isEmpty())
            GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is not installed (Debian packages dbus-daemon, "
                            "gnome-keyring)";
        if (!test::ChildTestCase::inChildProcess()) {
            test::ChildTestCase::report(test::ChildTestCase::run());
            return;
        }
        PrivateSecretService service;
        const QString problem = service.start(busProgram, keyringProgram);
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        qputenv("DBUS_SESSION_BUS_ADDRESS", service.address());
        body(service);
    }

    const QString m_path = StandardPaths::applicationSupport() + u"/secrets.json"_s;
};

TEST_F(SecretStoreTest, RoundTripThroughTheFallbackFile)
{
    const std::vector<std::pair<QString, QString>> cases {
        {u"session_token"_s, u"eyJhbGciOi.payload.signature"_s},
        {u"empty"_s, QString()},
        {u"unicode"_s, u"pässwörd ✓ 日本"_s},
        {u"quotes"_s, u"line\nbreak \"quoted\" \\ back"_s},
        {u"long"_s, QString(10000, u'x')},
    };
    SecretStore store(m_path);
    for (const auto &[key, value] : cases)
        ASSERT_TRUE(succeeded(store.write(key, value))) << key.toStdString();
    EXPECT_EQ(modeOf(m_path), 0600u);

    SecretStore second(m_path);
    for (SecretStore *reader : {&store, &second}) {
        for (const auto &[key, value] : cases)
            EXPECT_EQ(readSecret(*reader, key), value) << key.toStdString();
    }

    ASSERT_TRUE(succeeded(store.remove(u"session_token"_s)));
    EXPECT_TRUE(succeeded(second.remove(u"never.stored"_s)));
    for (SecretStore *reader : {&store, &second}) {
        EXPECT_EQ(readSecret(*reader, u"session_token"_s), std::nullopt);
        EXPECT_EQ(readSecret(*reader, u"never.stored"_s), std::nullopt);
    }
    EXPECT_EQ(readSecret(store, u"unicode"_s), u"pässwörd ✓ 日本"_s);
    EXPECT_EQ(test::waitFor(store.write(QString(), u"v"_s)), std::optional<bool>(false));
}

TEST_F(SecretStoreTest, FallbackIsAnnouncedOnceAndValuesNeverReachTheLog)
{
    const QString secret = u"s3cr3t-b9f1c2-never-logged"_s;
    ScopedLogCapture log;
    {
        SecretStore store(m_path);
        ASSERT_TRUE(succeeded(store.write(u"session_token"_s, secret)));
        EXPECT_EQ(readSecret(store, u"session_token"_s), secret);
    }
    // A corrupt file makes the store log about the file too.
    writeBytes(m_path, "{\"session_token\": \"" + secret.toUtf8() + "\", trailing");
    SecretStore second(m_path);
    EXPECT_EQ(readSecret(second, u"session_token"_s), std::nullopt);
    ASSERT_TRUE(succeeded(second.write(u"session_token"_s, secret)));
    EXPECT_TRUE(succeeded(second.remove(u"session_token"_s)));

    const QStringList lines = log.lines();
    EXPECT_EQ(lines.filter(u"secret service unavailable"_s).size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.filter(u"secret service unavailable"_s).value(0).contains(m_path), true);
    EXPECT_FALSE(lines.filter(u"is corrupt"_s).isEmpty());
    EXPECT_TRUE(lines.filter(secret).isEmpty()) << lines.join(u'\n').toStdString();
}

TEST_F(SecretStoreTest, UnreadableFallbackFileReadsAsAbsent)
{
    const std::vector<std::pair<const char *, QByteArray>> cases {
        {"truncated", R"({"session_token": "abc)"},
        {"array", "[\"abc\"]"},
        {"binary", QByteArray("\x00\xff\x10", 3)},
        {"not text", R"({"session_token": 42})"},
        {"nested", R"({"session_token": {"value": "abc"}})"},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        writeBytes(m_path, bytes);
        ScopedLogCapture log;
        SecretStore store(m_path);
        EXPECT_EQ(readSecret(store, u"session_token"_s), std::nullopt);
        const QStringList lines = log.lines();
        EXPECT_EQ(lines.filter(u"is corrupt"_s).size() + lines.filter(u"not text"_s).size(), 1)
            << lines.join(u'\n').toStdString();
        // The store carries on: the next write and read work.
        ASSERT_TRUE(succeeded(store.write(u"session_token"_s, u"fresh"_s)));
        EXPECT_EQ(readSecret(store, u"session_token"_s), u"fresh"_s);
        QFile::remove(m_path);
    }
}

TEST_F(SecretStoreTest, FallbackWritesThatCannotBeKeptFailAtOnceAndLeaveTheFile)
{
    struct Case {
        const char *name;
        std::function<void()> make;
        QString write; // the value written
        QString expected; // in the log line
        // A bad lock must fail well within the 5 s a held lock is waited
        // for; the oversized write only has to finish (8 MiB to encode).
        std::chrono::milliseconds bound;
    };
    const QString lock = LockedJsonFile::lockPath(m_path);
    const std::vector<Case> cases {
        // More than a reader of the file would take.
        {"too large", [] {}, QString(LockedJsonFile::kMaxFileBytes, u's'), u"larger than 8 MiB"_s, 120s},
        {"lock path is a folder", [&] { ASSERT_TRUE(QDir().mkpath(lock)); }, u"second"_s, u"is a folder"_s, 3s},
        {"lock holds no lock", [&] { writeBytes(lock, "garbage"); }, u"second"_s, u"holds no writer's lock"_s, 3s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(m_path);
        SecretStore store(m_path);
        ASSERT_TRUE(succeeded(store.write(u"session_token"_s, u"first"_s)));
        const QByteArray before = readBytes(m_path);
        c.make();
        ScopedLogCapture log;
        EXPECT_EQ(test::waitFor(store.write(u"session_token"_s, c.write), c.bound), std::optional<bool>(false));
        EXPECT_EQ(readBytes(m_path), before);
        EXPECT_EQ(readSecret(store, u"session_token"_s), u"first"_s);
        const QStringList lines = log.lines().filter(u"cannot write"_s);
        ASSERT_EQ(lines.size(), 1) << log.lines().join(u'\n').toStdString();
        EXPECT_TRUE(lines.constFirst().contains(c.expected)) << lines.constFirst().toStdString();
        QFileInfo(lock).isDir() ? QDir(lock).removeRecursively() : QFile::remove(lock);
    }
}

// Runs in a mount namespace of its own, on a tmpfs of a few pages.
TEST_F(SecretStoreTest, FallbackWriteOnAFullDiskFailsAndKeepsTheStoredSecret)
{
    if (!test::ChildTestCase::inChildProcess()) {
        test::ChildTestCase::report(test::ChildTestCase::runWithPrivateMounts());
        return;
    }
    test::ScopedSmallDisk disk(StandardPaths::applicationSupport() + u"/small-disk"_s, 128 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs: " << disk.error().toStdString();
    const QString path = disk.path() + u"/secrets.json"_s;
    SecretStore store(path);
    ASSERT_TRUE(succeeded(store.write(u"session_token"_s, u"first"_s)));
    const QByteArray before = readBytes(path);

    // Room for the lock file, none for the new file.
    ASSERT_TRUE(disk.fill(::sysconf(_SC_PAGESIZE)));
    ScopedLogCapture log;
    EXPECT_EQ(test::waitFor(store.write(u"session_token"_s, u"second"_s)), std::optional<bool>(false));
    EXPECT_EQ(readBytes(path), before);
    EXPECT_EQ(readSecret(store, u"session_token"_s), u"first"_s);
    EXPECT_EQ(log.lines().filter(qt_error_string(ENOSPC)).size(), 1) << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(log.lines().filter(u"second"_s).isEmpty());

    disk.release();
    ASSERT_TRUE(succeeded(store.write(u"session_token"_s, u"second"_s)));
    EXPECT_EQ(readSecret(store, u"session_token"_s), u"second"_s);
}

// Runs in a process of its own: the session bus is chosen once per process.
TEST_F(SecretStoreTest, KeychainOfARealSecretServiceAndTheFallbackOnceItStopsAnswering)
{
    withPrivateSecretService([&](PrivateSecretService &service) {
        const QString token = u"eyJhbGciOi.keychain-payload.signature"_s;
        ScopedLogCapture log;
        SecretStore store(m_path);
        ASSERT_TRUE(succeeded(store.write(u"session_token"_s, u"first"_s)));
        ASSERT_TRUE(succeeded(store.write(u"session_token"_s, token)));
        EXPECT_EQ(readSecret(store, u"session_token"_s), token);
        SecretStore second(m_path);
        EXPECT_EQ(readSecret(second, u"session_token"_s), token);
        EXPECT_EQ(readSecret(store, u"never.stored"_s), std::nullopt);
        ASSERT_TRUE(succeeded(store.write(u"kept"_s, u"in the keychain"_s)));
        ASSERT_TRUE(succeeded(store.remove(u"session_token"_s)));
        EXPECT_EQ(readSecret(store, u"session_token"_s), std::nullopt);
        EXPECT_TRUE(succeeded(store.remove(u"session_token"_s)));
        // All of it went to the service.
        EXPECT_FALSE(QFileInfo::exists(m_path));
        EXPECT_TRUE(log.lines().filter(u"secret service unavailable"_s).isEmpty())
            << log.lines().join(u'\n').toStdString();

        // A service that stops answering: the wait for it ends on the runtime clock.
        service.pause();
        {
            test::ScopedFakeClock clock;
            const auto write = test::startTask(store.write(u"session_token"_s, token));
            // The wait starts once the store's worker has looked for an earlier refusal.
            ASSERT_TRUE(test::waitUntil([&] {
                const std::vector<std::chrono::milliseconds> left = clock->remainingTimes();
                return std::find(left.begin(), left.end(), 3s) != left.end();
            }));
            clock->advance(3s);
            ASSERT_TRUE(test::waitUntil([&] { return write->has_value(); }));
            EXPECT_EQ(*write, std::optional<bool>(true));
        }
        QStringList fallback = log.lines().filter(u"secret service unavailable"_s);
        ASSERT_EQ(fallback.size(), 1) << log.lines().join(u'\n').toStdString();
        EXPECT_TRUE(fallback.constFirst().contains(u"no answer within 3000 ms"_s))
            << fallback.constFirst().toStdString();
        EXPECT_EQ(modeOf(m_path), 0600u);
        EXPECT_EQ(readSecret(store, u"session_token"_s), token);
        EXPECT_EQ(readSecret(store, u"kept"_s), std::nullopt); // the file never had it
        service.resume();

        // A service that has gone: the first call fails at once and says why.
        SecretStore::resetBackendChoiceForTesting();
        EXPECT_EQ(readSecret(store, u"kept"_s), u"in the keychain"_s);
        ASSERT_TRUE(service.kill());
        ScopedLogCapture afterKill;
        EXPECT_EQ(readSecret(store, u"session_token"_s), token); // from the file again
        ASSERT_TRUE(succeeded(store.write(u"kept"_s, u"in the file"_s)));
        EXPECT_EQ(readSecret(store, u"kept"_s), u"in the file"_s);
        ASSERT_TRUE(succeeded(store.remove(u"kept"_s)));
        EXPECT_EQ(readSecret(store, u"kept"_s), std::nullopt);
        fallback = afterKill.lines().filter(u"secret service unavailable"_s);
        ASSERT_EQ(fallback.size(), 1) << afterKill.lines().join(u'\n').toStdString();
        EXPECT_FALSE(fallback.constFirst().contains(u"no answer"_s)) << fallback.constFirst().toStdString();
        for (const QString &value : {token, u"in the keychain"_s, u"in the file"_s})
            EXPECT_TRUE(log.lines().filter(value).isEmpty()) << value.toStdString();
    });
}

// Runs in a process of its own: the session bus is chosen once per process.
TEST_F(SecretStoreTest, ASecretAnotherProcessKeptInTheFileIsFoundAndTakenOverByTheService)
{
    withPrivateSecretService([&](PrivateSecretService &) {
        // A first process found no service (it was still starting) and kept both here.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(m_path).path()));
        writeBytes(m_path, R"({"session_token":"from-the-file","device":"old"})");
        ASSERT_TRUE(QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner));

        SecretStore store(m_path);
        EXPECT_EQ(readSecret(store, u"session_token"_s), u"from-the-file"_s);
        EXPECT_EQ(readSecret(store, u"never.stored"_s), std::nullopt);
        // Written through the service, the key leaves the file: no stale copy in the clear.
        ASSERT_TRUE(succeeded(store.write(u"device"_s, u"new"_s)));
        EXPECT_EQ(readSecret(store, u"device"_s), u"new"_s);
        EXPECT_FALSE(readBytes(m_path).contains("old"));
        // A sign-out clears both places.
        ASSERT_TRUE(succeeded(store.remove(u"session_token"_s)));
        EXPECT_EQ(readSecret(store, u"session_token"_s), std::nullopt);
        EXPECT_FALSE(readBytes(m_path).contains("from-the-file"));
    });
}

// The answers of a reader process of the given desktop session, one line a read.
QStringList readInAProcessOfItsOwn(const QString &fallbackPath, const QByteArray &busAddress, const QString &session)
{
    QProcess reader;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, QString::fromUtf8(busAddress));
    environment.insert(u"XDG_SESSION_ID"_s, session);
    reader.setProcessEnvironment(environment);
    reader.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    reader.start(QCoreApplication::applicationDirPath() + u"/nolk_secret_reader"_s, {fallbackPath, u"session_token"_s});
    if (!reader.waitForFinished(30000) || reader.exitCode() != 0) {
        ADD_FAILURE() << "the reader failed: " << reader.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(reader.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// A keyring whose unlock the user cancelled is not offered again in the same
// desktop session, by any of its processes; the next session asks again.
TEST_F(SecretStoreTest, ACancelledKeyringPromptIsNotShownAgainInTheSameSession)
{
    withPrivateSecretService([&](PrivateSecretService &service) {
        qputenv("XDG_SESSION_ID", "first");

        const QString token = u"eyJhbGciOi.refused-payload.signature"_s;
        SecretStore store(m_path);
        ASSERT_TRUE(succeeded(store.write(u"session_token"_s, token)));
        EXPECT_EQ(readSecret(store, u"session_token"_s), token);
        ASSERT_TRUE(service.lockKeyrings());
        ASSERT_EQ(service.promptsTried(), 0);

        const QStringList refused {u"absent"_s, u"absent"_s};
        // The first window of the session asks once: cancelled, its second read asks nobody.
        EXPECT_EQ(readInAProcessOfItsOwn(m_path, service.address(), u"first"_s), refused);
        EXPECT_EQ(service.promptsTried(), 1);
        // Another window of the session, and this process that started before the refusal, ask nobody.
        EXPECT_EQ(readInAProcessOfItsOwn(m_path, service.address(), u"first"_s), refused);
        EXPECT_EQ(readSecret(store, u"session_token"_s), std::nullopt);
        EXPECT_FALSE(succeeded(store.write(u"session_token"_s, token)));
        EXPECT_EQ(service.promptsTried(), 1);
        // The next desktop session asks again.
        EXPECT_EQ(readInAProcessOfItsOwn(m_path, service.address(), u"second"_s), refused);
        EXPECT_EQ(service.promptsTried(), 2);
        // Nothing went to the file in the clear.
        EXPECT_FALSE(QFileInfo::exists(m_path));
    });
}

} // namespace
} // namespace nolk
