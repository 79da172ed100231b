#include "app/network/auth_session_bridge.h"
#include "runtime/paths/standard_paths.h"
#include "runtime/windows/multi_window_server.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/network_test_fixture.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// The main window's auth state: a loss signs out once, later ones find it signed out.
struct MainWindow {
    QList<bool> calls;
    int signOuts = 0;
    bool signedIn = true;
};

QCoro::Task<> handleLoss(std::shared_ptr<MainWindow> window, bool force)
{
    window->calls.append(force);
    if (window->signedIn) {
        window->signedIn = false;
        ++window->signOuts;
    }
    co_return;
}

QString lossFile()
{
    return QDir(StandardPaths::appGroupContainer()).filePath(u"auth_session_lost.json"_s);
}

// -1 for no loss, else whether it was forced; keeps the nested optional out of the waits.
QCoro::Task<int> consumeAsInt()
{
    const std::optional<bool> consumed = co_await AuthSessionFileBridge::consumeSessionLost();
    co_return consumed ? int(*consumed) : -1;
}

void writeLossFile(const QByteArray &content)
{
    QFile file(lossFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

class AuthSessionBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetNetworkState();
        AuthSessionBridge::mainHandler = [window = window](bool force) { return handleLoss(window, force); };
    }
    // Before the clock goes: the poll timer runs on it.
    void TearDown() override { resetNetworkState(); }

    std::optional<ScopedFakeClock> clock;
    std::shared_ptr<MainWindow> window = std::make_shared<MainWindow>();
};

TEST_F(AuthSessionBridgeTest, ALossWrittenToTheFileReachesTheMainWindowOnceAndTheFileIsConsumed)
{
    AuthSessionBridge::setLayerForTesting(nullptr); // no window layer: the file is the only road
    clock.emplace();
    ASSERT_TRUE(test::waitFor(AuthSessionBridge::registerMainWindow()));
    EXPECT_TRUE(AuthSessionBridge::isRegistered());

    // A secondary engine reports a forced loss.
    ASSERT_TRUE(test::waitFor(AuthSessionBridge::notifyMainWindowSessionLost(true)));
    ASSERT_TRUE(QFileInfo::exists(lossFile()));
    const QJsonObject written = QJsonDocument::fromJson([] {
                                    QFile file(lossFile());
                                    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                                }())
                                    .object();
    EXPECT_TRUE(written.value(u"timestamp"_s).isDouble());
    EXPECT_EQ(written.value(u"forceSignOut"_s), true);
    EXPECT_TRUE(window->calls.isEmpty());

    clock->clock().advance(1s);
    ASSERT_TRUE(waitUntil([&] { return !window->calls.isEmpty(); }));
    EXPECT_EQ(window->calls, QList<bool> {true});
    EXPECT_FALSE(QFileInfo::exists(lossFile())) << "consumed";
    clock->clock().advance(3s);
    EXPECT_EQ(window->calls.size(), 1) << "read once";
    EXPECT_EQ(window->signOuts, 1);

    // A second registration does nothing.
    ASSERT_TRUE(test::waitFor(AuthSessionBridge::registerMainWindow()));
    clock->clock().advance(1s);
    EXPECT_EQ(window->calls.size(), 1);
}

TEST_F(AuthSessionBridgeTest, OddFilesCountAsNotForcedAndAreDeleted)
{
    const struct {
        const char *name;
        QByteArray content;
        bool forced;
    } cases[] = {
        {"only a timestamp", R"({"timestamp":1700000000000})", false},
        {"forced", R"({"timestamp":1,"forceSignOut":true})", true},
        {"forced as text", R"({"forceSignOut":"true"})", false},
        {"empty", "", false},
        {"broken", "{\"forceSign", false},
        {"a list", "[true]", false},
    };
    for (const auto &c : cases) {
        writeLossFile(c.content);
        ASSERT_TRUE(QFileInfo::exists(lossFile())) << c.name << " written";
        EXPECT_EQ(test::waitFor(consumeAsInt()), int(c.forced)) << c.name;
        EXPECT_FALSE(QFileInfo::exists(lossFile())) << c.name;
    }
    EXPECT_EQ(test::waitFor(consumeAsInt()), -1) << "no file, no loss";
}

TEST_F(AuthSessionBridgeTest, WithoutAMainHandlerALossIsLoggedAndDropped)
{
    AuthSessionBridge::mainHandler = {};
    AuthSessionBridge::setLayerForTesting(nullptr);
    clock.emplace();
    ScopedLogCapture logs;
    ASSERT_TRUE(test::waitFor(AuthSessionBridge::registerMainWindow()));
    writeLossFile(R"({"timestamp":1})");
    clock->clock().advance(1s);
    ASSERT_TRUE(waitUntil([] { return !QFileInfo::exists(lossFile()); }));
    EXPECT_TRUE(waitUntil(
        [&] { return logs.contains(LogLevel::Warning, u"AuthSessionBridge", u"main handler not bound yet"); }));
}

// The main engine of a real window session and a real secondary Nolk process.
TEST_F(AuthSessionBridgeTest, ALossSentByASecondaryProcessArrivesOnTheChannel)
{
    const QString program = QCoreApplication::applicationDirPath() + u"/Nolk"_s;
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << "the tests start the built Nolk next to them";
    clock.emplace();
    auto *server = static_cast<MultiWindowServer *>(MultiWindowLayer::startForEngine());
    ASSERT_TRUE(server && server->isMainEngine());
    server->setProgram(program);
    ASSERT_TRUE(test::waitFor(AuthSessionBridge::registerMainWindow()).value_or(false)) << "the channel is ours";

    const auto created = test::waitFor(server->createWindow(u"{}"_s, WindowVisibility::Hidden), 60s);
    ASSERT_TRUE(created && created->isSuccess());
    const QString child = created->value();
    const auto send = [&](const QString &method, const QVariantMap &arguments) {
        const QVariantMap probe {{u"action"_s, u"invokeChannel"_s},
                                 {u"name"_s, u"nolk/auth_session"_s},
                                 {u"method"_s, method},
                                 {u"arguments"_s, arguments}};
        return test::waitFor(server->invokeMethod(child, MultiWindowLayer::kProbeMethod.toString(), probe), 60s);
    };
    const auto lost = send(u"auth_session_lost"_s, {{u"forceSignOut"_s, true}});
    ASSERT_TRUE(lost && lost->isSuccess()) << (lost ? lost->error().message.toStdString() : "timed out");
    EXPECT_EQ(window->calls, QList<bool> {true});

    const auto other = send(u"something_else"_s, {});
    ASSERT_TRUE(other && other->isError());
    EXPECT_EQ(other->error().message, u"Not implemented: something_else"_s);
    EXPECT_EQ(window->calls.size(), 1);

    // From this engine's side the message and the file both arrive; the
    // second finds the window signed out already.
    window->signedIn = true;
    window->signOuts = 0;
    ASSERT_TRUE(test::waitFor(AuthSessionBridge::notifyMainWindowSessionLost(false)));
    EXPECT_EQ(window->calls.size(), 2) << "by the channel";
    clock->clock().advance(1s);
    ASSERT_TRUE(waitUntil([&] { return window->calls.size() == 3; })) << "and by the file";
    EXPECT_EQ(window->signOuts, 1);
    EXPECT_FALSE(QFileInfo::exists(lossFile()));
    test::waitFor(server->closeWindow(child), 60s);
}

} // namespace
} // namespace nolk::test
