/*
 * Checks how the loss of a sign-in session reaches the main window, by a JSON file that a timer
 * polls and by a channel between windows. A shared MainWindow object records the handler's calls,
 * so a case can compare what was delivered with what is left of the file. Cases that poll install
 * the fake clock first and register the main window after it, then advance a second to let a poll
 * run. Others call the file bridge directly to see which contents count as a loss, as a forced
 * one, or as one to ignore. The last case runs a real secondary process.
 */
#include "app/network/session/auth_session_bridge.h"
#include "runtime/paths/standard_paths.h"
#include "runtime/testing/test_hooks.h"
#include "runtime/windows/multi_window_server.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/network/network_test_fixture.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// The main window's auth state: a loss signs out once, later ones find it signed out.
struct MainWindow {
    // Holds the force flag of each delivery in order, also of those that find the window signed
    // out. So calls counts deliveries while signOuts counts effects: a loss that comes by channel
    // and by file adds two calls but one sign-out.
    QList<bool> calls;
    int signOuts = 0;
    bool signedIn = true;
};

// The window comes by value, so the coroutine keeps its own reference. QCoro tasks start at once
// and nothing here suspends, so the call is recorded before the handler returns to the bridge.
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
    // The outer optional that waitFor adds then has one meaning left, a wait that ended without a
    // result. It equals no int, so a time-out fails a check for -1 too.
    const std::optional<bool> consumed = co_await AuthSessionFileBridge::consumeSessionLost();
    co_return consumed ? int(*consumed) : -1;
}

// A failed ASSERT here leaves just this helper, not the calling test. Opening truncates the file
// and the destructor closes it on return, so a reader that starts afterwards sees the full
// content.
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
        // Captures a copy of the shared pointer rather than the fixture, so a handler call that
        // comes late still finds a live window.
        AuthSessionBridge::setMainHandler([window = window](bool force) { return handleLoss(window, force); });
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
    // Each row is a loss, whatever its content, and is forced only by the JSON boolean true. The
    // text "true" gives int(false), which is 0, and not the -1 of a missing file. No session probe
    // is set here, so even timestamp 1 is accepted.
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
    AuthSessionBridge::setMainHandler({});
    AuthSessionBridge::setLayerForTesting(nullptr);
    clock.emplace();
    ScopedLogCapture logs;
    ASSERT_TRUE(test::waitFor(AuthSessionBridge::registerMainWindow()));
    writeLossFile(R"({"timestamp":1})");
    clock->clock().advance(1s);
    // The file is consumed although nobody takes the loss, so it isn't kept for a handler bound
    // later.
    ASSERT_TRUE(waitUntil([] { return !QFileInfo::exists(lossFile()); }));
    EXPECT_TRUE(waitUntil(
        [&] { return logs.contains(LogLevel::Warning, u"AuthSessionBridge", u"main handler not bound yet"); }));
}

QByteArray lossFileBytes()
{
    QFile file(lossFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True when the loss file was written.
bool writeLoss(bool force, std::optional<QString> userId)
{
    // Two optionals are nested here: the outer one is empty when the wait timed out, the inner one
    // when the write gave no error. Success needs a filled outer and an empty inner one.
    const auto error = test::waitFor(AuthSessionFileBridge::writeSessionLost(force, std::move(userId)));
    return error && !error->has_value();
}

TEST_F(AuthSessionBridgeTest, TheWriterNamesTheUserOfTheLostSessionWhenItKnowsIt)
{
    clock.emplace();
    // The clock isn't advanced in this case, so each write carries this same number and whole
    // files can be compared byte by byte.
    const QByteArray now = QByteArray::number(clock->clock().nowMs());
    // Keys appear in the order timestamp, userId, forceSignOut. A flag that is false is left out,
    // and the name is trimmed first: " u-1 " becomes "u-1", while two blanks become nothing and
    // drop the key.
    const struct {
        const char *name;
        bool force;
        std::optional<QString> userId;
        QByteArray expected;
    } cases[] = {
        {"plain", false, std::nullopt, "{\"timestamp\":" + now + "}"},
        {"forced", true, std::nullopt, "{\"timestamp\":" + now + ",\"forceSignOut\":true}"},
        {"named", true, u" u-1 "_s, "{\"timestamp\":" + now + ",\"userId\":\"u-1\",\"forceSignOut\":true}"},
        {"blank name", false, u"  "_s, "{\"timestamp\":" + now + "}"},
        {"quoted name", false, u"a\"b\\c"_s, "{\"timestamp\":" + now + ",\"userId\":\"a\\\"b\\\\c\"}"},
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(writeLoss(c.force, c.userId)) << c.name;
        EXPECT_EQ(lossFileBytes(), c.expected) << c.name;
    }
    EXPECT_EQ(QJsonDocument::fromJson(lossFileBytes()).object().value(u"userId"_s), u"a\"b\\c"_s);

    // A secondary engine names its own signed-in user.
    AuthSessionBridge::setLayerForTesting(nullptr);
    AuthSessionBridge::setSessionProbe([] { return std::optional(AuthSessionStamp {u"u-7"_s, 0}); });
    ASSERT_TRUE(test::waitFor(AuthSessionBridge::notifyMainWindowSessionLost(true)));
    EXPECT_EQ(lossFileBytes(), "{\"timestamp\":" + now + ",\"userId\":\"u-7\",\"forceSignOut\":true}");
    AuthSessionBridge::setSessionProbe([] { return std::optional<AuthSessionStamp>(); });
    ASSERT_TRUE(test::waitFor(AuthSessionBridge::notifyMainWindowSessionLost(false)));
    EXPECT_EQ(lossFileBytes(), "{\"timestamp\":" + now + "}");
}

TEST_F(AuthSessionBridgeTest, TheMainWindowActsOnlyOnLossesOfItsCurrentSession)
{
    clock.emplace();
    const qint64 signedIn = clock->clock().nowMs();
    const QByteArray at = QByteArray::number(signedIn);
    const QByteArray after = QByteArray::number(signedIn + 1);
    std::optional<AuthSessionStamp> session = AuthSessionStamp {u"u-1"_s, signedIn};
    // The probe reads the variable by reference, so the changes further down act as a later
    // sign-in and as a sign-out without setting a new probe.
    AuthSessionBridge::setSessionProbe([&session] { return session; });
    // A loss counts when its timestamp is above the sign-in time and its user, if named, is the
    // current one. With a sign-in at T, T + 1 counts, while T itself and T - 60000 do not. A blank
    // name is treated as no name, so that row passes and its flag gives 1.
    const struct {
        const char *name;
        QByteArray content;
        int expected; // -1: ignored
    } cases[] = {
        {"newer", "{\"timestamp\":" + after + "}", 0},
        {"newer, forced, this user", "{\"timestamp\":" + after + ",\"userId\":\"u-1\",\"forceSignOut\":true}", 1},
        {"as old as the sign-in", "{\"timestamp\":" + at + ",\"forceSignOut\":true}", -1},
        {"from an earlier session", "{\"timestamp\":" + QByteArray::number(signedIn - 60000) + "}", -1},
        {"another user", "{\"timestamp\":" + after + ",\"userId\":\"u-2\",\"forceSignOut\":true}", -1},
        {"a user of blanks", "{\"timestamp\":" + after + ",\"userId\":\" \",\"forceSignOut\":true}", 1},
        // Without a timestamp the file counts from its last change, long after the fake sign-in.
        {"broken, written now", "{\"forceSign", 0},
    };
    for (const auto &c : cases) {
        ScopedLogCapture logs;
        writeLossFile(c.content);
        EXPECT_EQ(test::waitFor(consumeAsInt()), c.expected) << c.name;
        EXPECT_FALSE(QFileInfo::exists(lossFile())) << c.name << ": deleted in every case";
        EXPECT_EQ(logs.contains(LogLevel::Info, u"AuthSessionFileBridge", u"ignored auth_session_lost file"),
                  c.expected == -1)
            << c.name;
    }

    // The age of a broken file comes from the file system, which runs on real time. So the sign-in
    // is set 3600 * 1000 ms, one hour, ahead of the real clock, which makes the file just written
    // older than the session.
    session->signedInAtMs = QDateTime::currentMSecsSinceEpoch() + 3600 * 1000;
    writeLossFile("{\"forceSign");
    EXPECT_EQ(test::waitFor(consumeAsInt()), -1) << "broken, and older than the session";

    session.reset();
    writeLossFile("{\"timestamp\":" + after + ",\"forceSignOut\":true}");
    ScopedLogCapture logs;
    EXPECT_EQ(test::waitFor(consumeAsInt()), -1) << "nobody signed in";
    EXPECT_FALSE(QFileInfo::exists(lossFile()));
    EXPECT_TRUE(logs.contains(LogLevel::Info, u"AuthSessionFileBridge", u"nobody signed in"));
}

TEST_F(AuthSessionBridgeTest, AStaleFileNeverReachesTheHandlerAndAFreshOneDoes)
{
    AuthSessionBridge::setLayerForTesting(nullptr);
    clock.emplace();
    const qint64 signedIn = clock->clock().nowMs();
    AuthSessionBridge::setSessionProbe([signedIn] { return std::optional(AuthSessionStamp {u"u-1"_s, signedIn}); });
    ASSERT_TRUE(test::waitFor(AuthSessionBridge::registerMainWindow()));

    writeLossFile("{\"timestamp\":" + QByteArray::number(signedIn - 1) + ",\"forceSignOut\":true}");
    clock->clock().advance(1s);
    ASSERT_TRUE(waitUntil([] { return !QFileInfo::exists(lossFile()); }));
    clock->clock().advance(1s);
    EXPECT_TRUE(window->calls.isEmpty()) << "left from before this sign-in";

    // A secondary engine of the same user loses the session afterwards.
    ASSERT_TRUE(writeLoss(true, u"u-1"_s));
    // The writer stamped this loss with the fake clock, by now two seconds past the sign-in:
    // signedIn + 2000, against signedIn - 1 for the stale file.
    clock->clock().advance(1s);
    ASSERT_TRUE(waitUntil([&] { return !window->calls.isEmpty(); }));
    EXPECT_EQ(window->calls, QList<bool> {true});
}

TEST_F(AuthSessionBridgeTest, AFileThatCannotBeDeletedIsHandledOnce)
{
    AuthSessionBridge::setLayerForTesting(nullptr);
    clock.emplace();
    ScopedLogCapture logs;
    ASSERT_TRUE(test::waitFor(AuthSessionBridge::registerMainWindow()));
    // A folder in the file's place: it can be neither read nor deleted as a file, by root neither.
    ASSERT_TRUE(QDir().mkpath(lossFile() + u"/inside"_s));

    clock->clock().advance(1s);
    ASSERT_TRUE(waitUntil([&] { return !window->calls.isEmpty(); }));
    EXPECT_EQ(window->calls, QList<bool> {false}) << "an unreadable file is a loss, not forced";
    for (int i = 0; i < 5; ++i)
        clock->clock().advance(1s);
    // A direct read finds no loss either, so it is consumeSessionLost itself that knows the path
    // was handled, not just the poll around it.
    EXPECT_EQ(test::waitFor(consumeAsInt()), -1);
    EXPECT_EQ(window->calls.size(), 1) << "not again every second";
    const auto failures
        = [&] { return logs.lines().filter(u"[AuthSessionFileBridge] consumeSessionLost failed"_s).size(); };
    EXPECT_EQ(failures(), 1) << logs.lines().join(u'\n').toStdString();

    // Once it is gone, the next loss is read as usual.
    ASSERT_TRUE(QDir(lossFile()).removeRecursively());
    writeLossFile(R"({"timestamp":1,"forceSignOut":true})");
    clock->clock().advance(1s);
    ASSERT_TRUE(waitUntil([&] { return window->calls.size() == 2; }));
    EXPECT_EQ(window->calls.last(), true);
    EXPECT_FALSE(QFileInfo::exists(lossFile()));
    EXPECT_EQ(failures(), 1);
}

// The main engine of a real window session and a real secondary Nolk process.
TEST_F(AuthSessionBridgeTest, ALossSentByASecondaryProcessArrivesOnTheChannel)
{
    const QString program = QCoreApplication::applicationDirPath() + u"/Nolk"_s;
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << "the tests start the built Nolk next to them";
    // This clock governs the test's own process alone. The child runs on real time, hence the
    // limits of 60 s on the waits for it.
    clock.emplace();
    auto *server = static_cast<MultiWindowServer *>(MultiWindowLayer::startForEngine());
    // The layer goes with the case: later cases find no window layer and no channel taken.
    TestHooks::onReset([layer = QPointer<MultiWindowLayer>(server)] { delete layer.data(); });
    ASSERT_TRUE(server && server->isMainEngine());
    server->setProgram(program);
    // Other cases check only that the registration ends. Here its value matters too: true means
    // the channel was taken, and a time-out counts as false.
    ASSERT_TRUE(test::waitFor(AuthSessionBridge::registerMainWindow()).value_or(false)) << "the channel is ours";

    const auto created = test::waitFor(server->createWindow(u"{}"_s, WindowVisibility::Hidden), 60s);
    ASSERT_TRUE(created && created->isSuccess());
    const QString child = created->value();
    // Asks the child through its probe method to call the bridge's channel from its own side, and
    // hands back the answer. The message thus goes the whole way from the child process to this
    // engine.
    const auto send = [&](const QString &method, const QVariantMap &arguments) {
        const QVariantMap probe {{u"action"_s, u"invokeChannel"_s},
                                 {u"name"_s, AuthSessionBridge::kChannelName.toString()},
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
    // One entry was there already from the child's loss. The channel makes it 2 before the clock
    // moves, and the file makes it 3 after the next poll.
    EXPECT_EQ(window->calls.size(), 2) << "by the channel";
    clock->clock().advance(1s);
    ASSERT_TRUE(waitUntil([&] { return window->calls.size() == 3; })) << "and by the file";
    EXPECT_EQ(window->signOuts, 1);
    EXPECT_FALSE(QFileInfo::exists(lossFile()));
    test::waitFor(server->closeWindow(child), 60s);
}

} // namespace
} // namespace nolk::test
