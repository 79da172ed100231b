#include "app/generated/l10n/l10n.h"
#include "tests/integration/startup/atspi_test_client.h"
#include "tests/integration/startup/xvfb_test_support.h"
#include "tests/support/coro_wait.h"
#include "tests/support/test_environment.h"

#include <QtCore/QStandardPaths>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

const QString kShowMenu = u"ShowMenu"_s;

// The real program against the demo gateway, driven as a screen reader
// drives it: through the accessibility bus alone, no pointer and no keys.
class AccessibilityBusXvfbTest : public ::testing::Test {
protected:
    // The texts of the program's locale were loaded here to find its controls by name.
    void TearDown() override { (void)test::waitFor(S::load(UiLocale {u"zh"_s, std::nullopt, u"CN"_s})); }

    // Polls the tree until `match` finds a node (the bound only stops a hung program).
    AtspiNode waitFor(const std::function<AtspiNode()> &match) { return client.waitFor(match, run.nolk()); }
    AtspiNode waitForNode(const QString &role, const QString &name)
    {
        return waitFor([&] { return client.findByRoleAndName(app, role, name); });
    }
    bool waitForState(const AtspiNode &node, AtspiState state, bool on)
    {
        return waitUntil([&] { return client.hasState(node, state) == on; }, kXvfbStartBound);
    }
    std::string tree() const { return client.dump(app).toStdString(); }

    PrivateXServer server;
    PrivateAccessibilityBus bus;
    DemoNolkRun run;
    AtspiClient client;
    AtspiNode app;
};

TEST_F(AccessibilityBusXvfbTest, AScreenReaderUserSignsInByEmailLinkAndWalksTheShell)
{
    const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_s);
    if (xvfb.isEmpty() || QStandardPaths::findExecutable(u"dbus-daemon"_s).isEmpty()
        || PrivateAccessibilityBus::launcherPath().isEmpty())
        GTEST_SKIP() << "Xvfb, dbus-daemon or at-spi2-core's launcher is missing";
    ASSERT_TRUE(server.start(xvfb)) << "Xvfb did not start";
    ASSERT_TRUE(bus.start(TestEnvironment::root() + u"/runtime"_s, server.display()))
        << "the accessibility bus did not start";
    QString error;
    ASSERT_TRUE(run.startGateway(error)) << error.toStdString();
    QProcessEnvironment extra;
    extra.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.sessionAddress());
    // Qt joins the bus without a screen reader asking for it.
    extra.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
    ASSERT_TRUE(run.startNolk(server.display(), extra));
    ASSERT_TRUE(run.sawLine(u"restore → signedOut"_s)) << run.output().toStdString();
    ASSERT_TRUE(client.connect(bus.sessionAddress()));
    app = waitFor([&] { return client.application(u"Nolk"_s); });
    ASSERT_FALSE(app.isNull()) << "Nolk is not on the accessibility bus\n" << run.output().toStdString();

    const QStringList parts = run.locale().split(u'_');
    const std::optional<S> loaded = test::waitFor(S::load(UiLocale {parts.value(0), std::nullopt, parts.value(1)}));
    ASSERT_TRUE(loaded);
    const S s = *loaded;

    // The e-mail field takes the address as typing would, and the page follows.
    const AtspiNode email = waitFor([&] { return client.findEditableText(app, s.commonEmail()); });
    ASSERT_FALSE(email.isNull()) << tree();
    const AtspiNode send = client.findByRoleAndName(app, u"push button"_s, s.authSendLink());
    ASSERT_FALSE(send.isNull()) << tree();
    EXPECT_FALSE(client.hasState(send, AtspiState::enabled)) << "no address yet";
    EXPECT_FALSE(client.actions(send).contains(kAtspiPress));
    ASSERT_TRUE(client.setTextContents(email, u"ada@example.com"_s));
    EXPECT_EQ(client.text(email), u"ada@example.com"_s);
    ASSERT_TRUE(waitForState(send, AtspiState::enabled, true)) << tree();
    EXPECT_TRUE(client.hasState(send, AtspiState::sensitive));
    EXPECT_TRUE(client.hasState(send, AtspiState::focusable));
    ASSERT_TRUE(client.doAction(send, kAtspiPress)) << client.actions(send).join(u',').toStdString();

    // The demo prints the link it would have mailed; opening it confirms the sign-in.
    ASSERT_TRUE(run.openSignInLink(u"ada@example.com"_s, error)) << error.toStdString();
    ASSERT_TRUE(run.sawLine(u"[NolkDesktopApp] home → signed-in u-1001:pro"_s)) << run.output().toStdString();
    ASSERT_TRUE(run.sawLine(u"[SidebarConversationList] showing 20 conversations"_s)) << run.output().toStdString();

    // The main window is a window with the program's name, and below it a
    // screen reader reaches the shell's navigation and the chat page's
    // controls; the offline banner, out of sight while online, is not showing.
    const QList<AtspiNode> windows = client.children(app);
    ASSERT_EQ(windows.size(), 1) << tree();
    const AtspiNode window = windows.constFirst();
    EXPECT_EQ(client.roleName(window).toStdString(), "frame");
    EXPECT_EQ(client.name(window).toStdString(), "Nolk");
    for (const QString &tile : {s.navHome(), s.navCalendar(), s.navMeeting(), s.navConnectors()})
        EXPECT_FALSE(client.findByRoleAndName(window, u"push button"_s, tile).isNull()) << tile.toStdString() << tree();
    EXPECT_FALSE(client.findEditableText(window, s.chatPlaceholderInitial()).isNull()) << tree();
    for (const QString &control : {s.composerAddMenuTrigger(), s.chatTapOrHoldMic()})
        EXPECT_FALSE(client.findByRoleAndName(window, u"push button"_s, control).isNull())
            << control.toStdString() << tree();
    const AtspiNode banner = client.findInWholeTree(
        window, [&](const AtspiNode &node) { return client.name(node) == s.connectivityOfflineBanner(); });
    ASSERT_FALSE(banner.isNull()) << tree();
    EXPECT_FALSE(client.hasState(banner, AtspiState::showing));
    EXPECT_TRUE(
        client.find(window, [&](const AtspiNode &node) { return client.name(node) == s.connectivityOfflineBanner(); })
            .isNull());

    // The sidebar's conversations are a list of items with their titles.
    const AtspiNode recent = waitForNode(u"list"_s, s.shellConversationHistory());
    ASSERT_FALSE(recent.isNull()) << tree();
    const QList<AtspiNode> conversations
        = client.findAll(recent, [&](const AtspiNode &node) { return client.roleName(node) == u"list item"; });
    EXPECT_EQ(conversations.size(), 20) << tree();
    for (const AtspiNode &row : conversations) {
        EXPECT_FALSE(client.name(row).isEmpty());
        EXPECT_TRUE(client.actions(row).contains(kAtspiPress));
        EXPECT_TRUE(client.hasState(row, AtspiState::selectable));
    }

    // The account menu opens from its row as a window (a frame on the bus) and closes from it again.
    const AtspiNode account = waitForNode(u"push button"_s, s.shellOpenAccountMenu());
    ASSERT_FALSE(account.isNull()) << tree();
    EXPECT_TRUE(client.hasState(account, AtspiState::expandable));
    EXPECT_FALSE(client.hasState(account, AtspiState::expanded));
    ASSERT_TRUE(client.doAction(account, kShowMenu)) << client.actions(account).join(u',').toStdString();
    const AtspiNode menu = waitForNode(u"frame"_s, s.shellAccountMenuLabel());
    ASSERT_FALSE(menu.isNull()) << tree();
    EXPECT_TRUE(client.hasState(account, AtspiState::expanded));
    for (const QString &item : {s.shellSettings(), s.shellSignOut()}) {
        const AtspiNode row = client.findByRoleAndName(menu, u"list item"_s, item);
        EXPECT_FALSE(row.isNull()) << item.toStdString() << "\n" << tree();
        EXPECT_TRUE(client.actions(row).contains(kAtspiPress)) << item.toStdString();
    }
    ASSERT_TRUE(client.doAction(account, kAtspiPress));
    ASSERT_TRUE(waitForState(account, AtspiState::expanded, false));
    EXPECT_TRUE(
        waitUntil([&] { return client.findByRoleAndName(app, u"frame"_s, s.shellAccountMenuLabel()).isNull(); }));

    // The notification panel is a dialog with its title and a list of the demo's messages.
    const AtspiNode bell = waitForNode(u"push button"_s, s.shellNotifications());
    ASSERT_FALSE(bell.isNull()) << tree();
    ASSERT_TRUE(client.doAction(bell, kAtspiPress));
    const AtspiNode panel = waitForNode(u"dialog"_s, s.shellNotifications());
    ASSERT_FALSE(panel.isNull()) << tree();
    EXPECT_TRUE(client.hasState(bell, AtspiState::expanded));
    const AtspiNode message = waitFor([&] {
        return client.find(panel, [&](const AtspiNode &node) { return client.roleName(node) == u"list item"; });
    });
    ASSERT_FALSE(message.isNull()) << tree();
    EXPECT_FALSE(client.name(message).isEmpty());
    ASSERT_TRUE(client.doAction(bell, kAtspiPress));
    EXPECT_TRUE(waitUntil([&] { return client.findByRoleAndName(app, u"dialog"_s, s.shellNotifications()).isNull(); }));

    // A sidebar tile is pressed and shows itself selected.
    const AtspiNode calendar = waitForNode(u"push button"_s, s.navCalendar());
    ASSERT_FALSE(calendar.isNull()) << tree();
    EXPECT_FALSE(client.hasState(calendar, AtspiState::selected));
    ASSERT_TRUE(client.doAction(calendar, kAtspiPress));
    EXPECT_TRUE(waitForState(calendar, AtspiState::selected, true)) << tree();

    stopProcess(run.nolk());
    EXPECT_EQ(run.nolk().exitStatus(), QProcess::NormalExit);
}

} // namespace
} // namespace nolk::test
