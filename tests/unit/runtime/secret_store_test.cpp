#include "runtime/secrets/secret_store.h"

#include "runtime/paths/standard_paths.h"
#include "tests/support/coro_wait.h"
#include "tests/support/log_capture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

using test::ScopedLogCapture;

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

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

unsigned modeOf(const QString &path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Tests run without a session bus, so every case here goes through the file fallback.
class SecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override { SecretStore::resetBackendChoiceForTesting(); }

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

} // namespace
} // namespace nolk
