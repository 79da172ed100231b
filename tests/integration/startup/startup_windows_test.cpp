/*
 * Starts real child window processes through a MultiWindowServer and checks how they answer bad
 * launch arguments, a changed language preference and a dismiss call. The fixture starts the layer
 * and registers its deletion as a reset hook before a case runs. A case then creates a hidden
 * window from an argument string and addresses it by the returned id: probe calls read its
 * top-level windows or locale, named calls reach its own handlers. Replies are asynchronous, so
 * the helpers block on them with a bound. The language cases write the preference here and observe
 * the effect in the child.
 */
#include "app/network/chain/accept_language.h"
#include "app/services/core/desktop_locale_controller.h"
#include "runtime/prefs/preferences_store.h"
#include "runtime/testing/test_hooks.h"
#include "runtime/windows/multi_window_server.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/fake_gateway_account.h"
#include "tests/support/network/network_test_fixture.h"
#include "tests/support/nolk_test_process.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QStandardPaths>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

const QString kLocaleKey = AcceptLanguage::kPreferenceKey.toString();

// A window process starts, loads the application library and connects.
constexpr auto kProcessBound = 60s;

// Real Nolk window processes, started by this process's layer.
class StartupWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString program = QCoreApplication::applicationDirPath() + u"/Nolk"_s;
        ASSERT_TRUE(QFileInfo(program).isExecutable());
        ASSERT_FALSE(MultiWindowLayer::current()) << "a layer left by an earlier case";
        // The cast gives null when the started layer is of another type, and the assertion after
        // the hook then ends the case. The hook holds a QPointer, so a layer that is already gone
        // by then reads as null and deleting it does nothing.
        server = qobject_cast<MultiWindowServer *>(MultiWindowLayer::startForEngine());
        // Its socket lives in this case's runtime folder: the layer and its windows go with the case.
        TestHooks::onReset([layer = QPointer<MultiWindowLayer>(server)] { delete layer.data(); });
        ASSERT_TRUE(server);
        server->setProgram(program);
    }

    // Returns the new window's id, or an empty string after recording a failure. ADD_FAILURE does
    // not stop the case, so callers assert that the id is not empty before they use it.
    QString create(const QString &arguments)
    {
        const auto created = test::waitFor(server->createWindow(arguments, WindowVisibility::Hidden), kProcessBound);
        if (!created || !created->isSuccess()) {
            ADD_FAILURE() << "no window";
            return {};
        }
        return created->value();
    }

    // An empty list stands both for a window process without top-level windows and for a probe
    // that timed out or failed.
    QVariantList topLevels(const QString &windowId)
    {
        const auto reply = test::waitFor(server->invokeMethod(windowId, MultiWindowLayer::kProbeMethod.toString(),
                                                              QVariantMap {{u"action"_s, u"topLevels"_s}}),
                                         kProcessBound);
        return reply && reply->isSuccess() ? reply->value().toList() : QVariantList();
    }

    bool showsLaunchFailure(const QString &windowId)
    {
        const QVariantList windows = topLevels(windowId);
        for (const QVariant &window : windows) {
            const QVariantMap map = window.toMap();
            // Both conditions must hold for the same window: a failure screen that exists but is
            // still hidden does not count.
            if (map.value(u"objectName"_s) == u"meeting-window-launch-failed"_s && map.value(u"visible"_s).toBool())
                return true;
        }
        return false;
    }

    // Null until SetUp has run. The reset hook deletes the object, not the fixture.
    MultiWindowServer *server = nullptr;
};

TEST_F(StartupWindowsTest, ArgumentsNamingNoWindowShowTheLaunchFailureScreen)
{
    // Four different ways to name no window: blank text, JSON that does not parse, valid JSON that
    // is an array, and an object whose businessId has no window.
    const QString cases[] = {u"   "_s, u"{broken"_s, u"[1]"_s, u"{\"businessId\":\"meeting_other\"}"_s};
    for (const QString &raw : cases) {
        SCOPED_TRACE(raw.toStdString());
        const QString id = create(raw);
        ASSERT_FALSE(id.isEmpty());
        EXPECT_TRUE(test::waitUntil([&] { return showsLaunchFailure(id); }, kProcessBound));
        // A "not implemented" answer proves that the process is alive and replying, yet has no
        // handler for this method.
        const auto call = test::waitFor(server->invokeMethod(id, u"locale_changed"_s), kProcessBound);
        ASSERT_TRUE(call);
        EXPECT_TRUE(call->isNotImplemented()) << "no bootstrap ran there";
        static_cast<void>(test::waitFor(server->closeWindow(id), kProcessBound));
    }
}

TEST_F(StartupWindowsTest, ARecordWindowFollowsTheLanguageAtOnceAndByPolling)
{
    // Somebody is signed in, so the window's entry gate keeps it open (it
    // leaves at once without a user) for as long as the polling takes.
    FakeGateway gateway;
    ASSERT_TRUE(gateway.listen());
    ASSERT_TRUE(storeSignedInSession(FakeAccountService::install(gateway)->options().user));
    const QString deployment = writeGatewayDeploymentFile(gateway.baseUrl());
    ASSERT_FALSE(deployment.isEmpty());
    // The gateway has to listen first, since its URL goes into the file, and the variable has to
    // be set before create() starts the child.
    qputenv("NOLK_DEPLOYMENT_FILE", QFile::encodeName(deployment));
    TestHooks::onReset([] { qunsetenv("NOLK_DEPLOYMENT_FILE"); });

    const QString id = create(u"{\"businessId\":\"meeting_record\",\"scheduleId\":\"s-1\"}"_s);
    ASSERT_FALSE(id.isEmpty());
    // Gives an empty string when the ping fails. That equals neither expected locale, so a lost
    // reply cannot pass for a match.
    const auto locale = [&] {
        const auto ping = test::waitFor(
            server->invokeMethod(id, MultiWindowLayer::kProbeMethod.toString(), QVariantMap {{u"action"_s, u"ping"_s}}),
            kProcessBound);
        return ping && ping->isSuccess() ? ping->value().toMap().value(u"locale"_s).toString() : QString();
    };
    EXPECT_FALSE(showsLaunchFailure(id));

    // At once: the main window stores the choice and tells the record windows.
    ASSERT_EQ(test::waitFor(PreferencesStore::instance().setString(kLocaleKey, u"ja-JP"_s)), true);
    // Sent after the store has confirmed the write, so a window that reads the preference on this
    // call finds the new value.
    ASSERT_TRUE(test::waitFor(LocaleBridge::notifyOpenMeetingWindows(), kProcessBound));
    EXPECT_EQ(locale(), u"ja_JP"_s) << "applied before the call was answered";

    // By polling: nobody tells it, the preference alone changes.
    ASSERT_EQ(test::waitFor(PreferencesStore::instance().setString(kLocaleKey, u"en-US"_s)), true);
    // The window polls each second; the bound only stops a hung child.
    EXPECT_TRUE(test::waitUntil([&] { return locale() == u"en_US"_s; }, kProcessBound));
    static_cast<void>(test::waitFor(server->closeWindow(id), kProcessBound));
}

TEST_F(StartupWindowsTest, ASyncPromptWindowFollowsTheLanguageAndClosesWhenDismissed)
{
    const QString id = create(u"{\"businessId\":\"meeting_sync_prompt\"}"_s);
    ASSERT_FALSE(id.isEmpty());
    EXPECT_FALSE(showsLaunchFailure(id));
    const auto call = test::waitFor(server->invokeMethod(id, u"locale_changed"_s), kProcessBound);
    ASSERT_TRUE(call);
    EXPECT_TRUE(call->isSuccess()) << "without a map only the stored choice is read again";
    const auto dismissed = test::waitFor(server->invokeMethod(id, u"dismiss"_s), kProcessBound);
    ASSERT_TRUE(dismissed);
    EXPECT_TRUE(dismissed->isSuccess());
    // The prompt's engine ends with its window.
    EXPECT_TRUE(test::waitUntil(
        [&] {
            // The list must shrink to one entry, not to none: the prompt is the single window this
            // case created, so the entry that remains is not its own.
            const auto windows = test::waitFor(server->windows());
            return windows && windows->isSuccess() && windows->value().size() == 1;
        },
        kProcessBound));
}

} // namespace
} // namespace nolk::test
