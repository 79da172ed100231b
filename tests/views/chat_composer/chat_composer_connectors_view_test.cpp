/*
 * Drives the composer's add menu and its connector side panel through real mouse and key events,
 * from the loading state to a finished, failed, abandoned or half-granted authorisation. The
 * fixture puts a fake connector service behind the gateway, records the URLs meant for the browser
 * and mounts the composer on a provider container, so a test can compare widgets, toasts and
 * provider state. Polling and fades follow the fake clock, so a test has to advance it before they
 * progress. Status answers are scripted before the Connect click that consumes them, and the side
 * panel must be open before a row can be looked up.
 */
#include "app/generated/l10n/l10n.h"
#include "app/providers/app_providers.h"
#include "app/providers/connector_providers.h"
#include "app/utils/open_external_url.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/composer/composer_attachment_menu.h"
#include "app/widgets/business/connectors/conversation_connector_panel.h"
#include "runtime/state/provider_container.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_gateway/chat/fake_gateway_connectors.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/toast_texts.h"
#include "tests/views/chat_composer/chat_composer_test_support.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// A view over a literal, so it can be constexpr; it becomes a QString where JSON or a QUrl needs
// one. The session answer and the browser check share it.
constexpr QStringView kAuthorizationPage = u"https://accounts.example.com/o/oauth2/auth?state=s-1";

// A composer whose add menu reads the connector catalogue of the fake
// gateway's connector service and authorises through it on the fake clock.
class ChatComposerConnectorsTest : public ChatComposerViewTest {
protected:
    // The order matters: the fake service has to be installed and the container created before
    // mount(), because mount() copies the container pointer into the composer's parameters and a
    // later assignment would not reach it.
    void SetUp() override
    {
        ChatComposerViewTest::SetUp();
        useGatewayDeployment();
        signInHeaders();
        // One app for each starting state. Notion stays first because later tests read it as the
        // first entry of the catalogue, and Blank has a provider made of one space to exercise an
        // app that cannot be authorised.
        connectors = FakeConnectorService::install(
            gateway,
            {fakeConnectorApp(u"notion"_s, u"notion"_s, u"Notion"_s, u"disconnected"_s),
             fakeConnectorApp(u"gmail"_s, u"google"_s, u"Gmail"_s, u"connected"_s, u"me@example.com"_s),
             fakeConnectorApp(u"slack"_s, u"slack"_s, u"Slack"_s, u"partial"_s, u"T-1"_s),
             fakeConnectorApp(u"blank"_s, u" "_s, u"Blank"_s)});
        connectors->answerSessionsWith(QJsonObject {{u"connect_session_id"_s, u"cs-1"_s},
                                                    {u"authorization_url"_s, kAuthorizationPage.toString()}});
        // Returning true reports the page as opened without starting a browser. The lambda
        // captures the fixture, so TearDown has to replace it before the fixture goes away.
        ExternalUrlLauncher::setForTesting([this](const QUrl &url) {
            browserOpened.append(url);
            return true;
        });
        container = std::make_unique<ProviderContainer>();
        composerContainer = container.get();
        mount();
        menu = input->attachmentMenu();
    }
    // Takes things down from the outside in: dialogs, then the window with the composer, then the
    // container the composer reads from, and last the base fixture. Resetting the container
    // earlier would leave live widgets pointing at a destroyed one.
    void TearDown() override
    {
        dismissAllNolkDialogs();
        menu = nullptr;
        input = nullptr;
        window.reset();
        // Lets events still queued after the window's destruction run while the container exists.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        container.reset();
        ExternalUrlLauncher::setForTesting({});
        ChatComposerViewTest::TearDown();
    }
    // Opens the menu and its connector side panel, and waits for the catalogue.
    ConversationConnectorPanel *openPanel()
    {
        // A press on the button of an open menu would close it, so the click is made only when the
        // menu is closed.
        if (!menu->isOpen())
            QTest::mouseClick(menu->button(), Qt::LeftButton);
        // The panel may already be showing, as in the first test; a click on the item must then
        // leave it open.
        QTest::mouseClick(menu->connectorsItem(), Qt::LeftButton);
        // The panel pointer is checked on each try because it can be null. EXPECT is used since a
        // fatal assertion cannot return from a function that has a result.
        EXPECT_TRUE(waitUntil([&] { return menu->connectorPanel() && !menu->connectorPanel()->rows().isEmpty(); }));
        settle();
        return menu->connectorPanel();
    }
    // Looks the row up afresh through the panel that is open now, and gives null when the side
    // panel is closed. Call it again after a state change rather than keeping the pointer.
    ConversationConnectorRow *row(const QString &code)
    {
        return menu->connectorPanel() ? menu->connectorPanel()->rowFor(code) : nullptr;
    }
    // Moves the clock a poll interval at a time until `done`.
    bool advanceUntil(const std::function<bool()> &done)
    {
        // The condition is tested before the clock moves, so one that already holds costs no time,
        // and again after the step. A condition that turns true on the second try has moved the
        // clock by 1000 ms.
        return waitUntil([&] {
            if (done())
                return true;
            clock->advance(500ms);
            return done();
        });
    }
    // Takes the last open route as the current dialog. The result is null both when nothing is
    // open and when the content is another kind of widget, so callers can poll it.
    static NolkDesktopDialogPanel *openDialog()
    {
        const QList<NolkDialogRoute *> open = NolkDialogRoute::openRoutes();
        return open.isEmpty() ? nullptr : qobject_cast<NolkDesktopDialogPanel *>(open.last()->content());
    }
    std::optional<QString> focusedApp() { return container->read(connectorFocusAppCodeProvider); }
    QString navId() { return container->read(shellNavIdProvider); }

    // Being a member, the clock is in place before SetUp mounts the composer and outlives the
    // container, which is declared after it.
    ScopedFakeClock clock;
    std::shared_ptr<FakeConnectorService> connectors;
    // Owns the container; the base fixture's composerContainer is just a raw pointer to it.
    std::unique_ptr<ProviderContainer> container;
    ComposerAttachmentMenu *menu = nullptr;
    QList<QUrl> browserOpened;
};

TEST_F(ChatComposerConnectorsTest, ConnectorsOpensTheSidePanelWithARowPerApp)
{
    // The clicks are made by hand here because openPanel() waits for the catalogue and would skip
    // the loading state checked below.
    QTest::mouseClick(menu->button(), Qt::LeftButton);
    QTest::mouseClick(menu->connectorsItem(), Qt::LeftButton);
    ASSERT_TRUE(menu->connectorPanel());
    EXPECT_EQ(menu->openPanel(), ComposerAttachmentPanelId::connector);
    EXPECT_TRUE(menu->connectorsItem()->highlighted());
    // Before the catalogue answers: the spinner box, at most 120 high.
    ASSERT_TRUE(menu->connectorPanel()->loadingBox());
    EXPECT_EQ(menu->connectorPanel()->loadingBox()->height(), 120);

    ConversationConnectorPanel *panel = openPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->rows().size(), 4);
    // The side panel's card is 336 wide, 8 beside the menu's 216, bottoms aligned.
    const QList<ComposerAttachmentSurfacePanel *> cards
        = menu->menuPanel()->findChildren<ComposerAttachmentSurfacePanel *>(Qt::FindDirectChildrenOnly);
    // Direct children only, so nested cards are not counted. The menu's card comes first and the
    // side panel's second.
    ASSERT_EQ(cards.size(), 2);
    // Each card rectangle is in its own widget's coordinates; shifting it into the window's makes
    // the two cards and the button comparable.
    const auto cardIn = [&](ComposerAttachmentSurfacePanel *card) {
        return card->cardRect().translated(QPointF(card->mapTo(window.get(), QPoint(0, 0))));
    };
    const QRectF menuCard = cardIn(cards[0]);
    const QRectF panelCard = cardIn(cards[1]);
    EXPECT_EQ(menuCard.width(), 216);
    EXPECT_EQ(panelCard.width(), 336);
    // With the menu's left edge at x, its right edge is x + 216, the side panel starts at x + 224
    // and ends at x + 560.
    EXPECT_EQ(panelCard.left() - menuCard.right(), 8);
    EXPECT_EQ(panelCard.bottom(), menuCard.bottom());
    const QPointF buttonTopLeft = QPointF(menu->button()->mapTo(window.get(), QPoint(0, 0)));
    EXPECT_EQ(menuCard.left(), buttonTopLeft.x());
    EXPECT_EQ(menuCard.bottom(), buttonTopLeft.y() - 8);
    EXPECT_EQ(panel->manageAction()->semanticLabel(), S::current().composerManageConnectors());
    // A disconnected or partial app offers Connect; a connected one shows its status and no button.
    ASSERT_TRUE(row(u"notion"_s)->connectButton());
    EXPECT_EQ(row(u"notion"_s)->connectButton()->semanticLabel(), S::current().connectorStatusConnect());
    ASSERT_TRUE(row(u"slack"_s)->connectButton());
    EXPECT_FALSE(row(u"gmail"_s)->connectButton());
    ASSERT_TRUE(row(u"gmail"_s)->statusLabel());
    EXPECT_EQ(row(u"gmail"_s)->statusLabel()->text(), S::current().connectorStatusConnected());
    EXPECT_TRUE(row(u"gmail"_s)
                    ->detailTarget()
                    ->semanticLabel()
                    .endsWith(u" · "_s + S::current().composerConnectorOpenDetail()));
    EXPECT_TRUE(row(u"gmail"_s)->detailTarget()->semanticLabel().startsWith(u"Gmail · "_s));

    // Hovering File closes the side panel, hovering Connectors opens it again.
    QTest::mouseMove(menu->fileItem());
    // The hover has to be processed before the menu's state is read.
    settle();
    EXPECT_FALSE(menu->openPanel());
    EXPECT_FALSE(menu->connectorPanel());
    QTest::mouseMove(menu->connectorsItem());
    settle();
    EXPECT_EQ(menu->openPanel(), ComposerAttachmentPanelId::connector);
    EXPECT_TRUE(menu->connectorPanel());

    // Manage goes to the connectors page with no app in focus and closes the menu.
    container->notifier(connectorFocusAppCodeProvider)->setState(u"slack"_s);
    // Slack was put in focus just before, so the empty focus below proves that Manage clears it
    // and not merely that nothing had set it.
    QTest::mouseClick(menu->connectorPanel()->manageAction(), Qt::LeftButton);
    EXPECT_FALSE(menu->isOpen());
    EXPECT_EQ(navId(), u"connectors"_s);
    EXPECT_EQ(focusedApp(), std::nullopt);
    // No side panel after a dismissal.
    QTest::mouseClick(menu->button(), Qt::LeftButton);
    EXPECT_FALSE(menu->connectorPanel());
}

TEST_F(ChatComposerConnectorsTest, APressedConnectedRowFadesAndAnIdentityPartDimsAtOnce)
{
    openPanel();
    ConnectorPanelPressable *connected = row(u"gmail"_s)->detailTarget();
    QTest::mousePress(connected, Qt::LeftButton);
    // The fade runs on the fake clock, which has not moved since the press, so the row is still
    // fully opaque.
    EXPECT_EQ(connected->currentOpacity(), 1);
    clock->advance(40ms);
    ASSERT_TRUE(waitUntil([&] { return connected->currentOpacity() < 1; }));
    // Checks a bound, not a value: 40 ms into the fade the opacity must have dropped but not yet
    // reached its end.
    EXPECT_GT(connected->currentOpacity(), 0.72) << "halfway";
    // 40 + 60 makes 100 ms, the point at which the fade is expected to rest at 0.72.
    clock->advance(60ms);
    ASSERT_TRUE(waitUntil([&] { return connected->currentOpacity() == 0.72; }));
    // Released outside: no click, and the row comes back.
    QTest::mouseRelease(connected, Qt::LeftButton, {}, QPoint(-20, -20));
    // A click on this row would have opened the app's details and closed the menu, so an open menu
    // shows that the release did not count.
    EXPECT_TRUE(menu->isOpen());
    clock->advance(100ms);
    ASSERT_TRUE(waitUntil([&] { return connected->currentOpacity() == 1; }));

    ConnectorPanelPressable *identity = row(u"notion"_s)->detailTarget();
    QTest::mousePress(identity, Qt::LeftButton);
    // No clock step comes before this check: the row of a disconnected app jumps to 0.72 on the
    // press and back to 1 on the release.
    EXPECT_EQ(identity->currentOpacity(), 0.72);
    QTest::mouseRelease(identity, Qt::LeftButton);
    EXPECT_EQ(identity->currentOpacity(), 1);
}

TEST_F(ChatComposerConnectorsTest, TheKeyboardReachesThePanelAndARowOpensItsDetails)
{
    QTest::mouseClick(menu->button(), Qt::LeftButton);
    // Opening the menu puts the keyboard on its first entry, which is where the Tab below starts
    // from.
    ASSERT_TRUE(menu->fileItem()->hasFocus());
    QTest::keyClick(menu->fileItem(), Qt::Key_Tab);
    ASSERT_TRUE(menu->connectorsItem()->hasFocus());
    QTest::keyClick(menu->connectorsItem(), Qt::Key_Return);
    // Waits for the row directly, since openPanel() would click with the mouse and spoil a check
    // of the keyboard path.
    ASSERT_TRUE(waitUntil([&] { return row(u"gmail"_s) != nullptr; }));
    settle();
    // Opening the panel with Return moves the focus into it, onto Manage.
    EXPECT_TRUE(menu->connectorPanel()->manageAction()->hasFocus());
    // A connected app's Connect opens its details instead.
    QWidget *detail = row(u"gmail"_s)->detailTarget();
    detail->setFocus(Qt::TabFocusReason);
    QTest::keyClick(detail, Qt::Key_Return);
    EXPECT_FALSE(menu->isOpen());
    EXPECT_EQ(navId(), u"connectors"_s);
    EXPECT_EQ(focusedApp(), u"gmail"_s);
    // Escape closes the menu from inside the side panel.
    openPanel();
    // The menu was closed by the row above and has been reopened with the mouse, so the key goes
    // straight to a widget inside the side panel.
    QTest::keyClick(menu->connectorPanel()->manageAction(), Qt::Key_Escape);
    EXPECT_FALSE(menu->isOpen());
}

TEST_F(ChatComposerConnectorsTest, AConnectionRunsInPlaceAndEndsInAConnectedRow)
{
    // Scripted before the click because polling starts from it. The status is capitalised here,
    // and the run must still end as a success.
    connectors->scriptStatuses({QJsonObject {{u"status"_s, u"Succeeded"_s}, {u"account_id"_s, u"acc-7"_s}}});
    openPanel();
    QTest::mouseClick(row(u"notion"_s)->connectButton(), Qt::LeftButton);
    // The connecting app is set within the click itself, whereas the browser opens later and has
    // to be waited for.
    EXPECT_EQ(menu->connectingAppCode(), u"notion"_s);
    ASSERT_TRUE(row(u"notion"_s)->spinner()) << "the row shows its spinner";
    EXPECT_FALSE(row(u"notion"_s)->connectButton());
    ASSERT_TRUE(row(u"slack"_s)->connectButton()) << "the other rows keep their buttons";
    ASSERT_TRUE(waitUntil([&] { return browserOpened.size() == 1; }));
    EXPECT_EQ(browserOpened.first(), QUrl(kAuthorizationPage.toString()));
    // A second app waits until this one ends.
    QTest::mouseClick(row(u"slack"_s)->connectButton(), Qt::LeftButton);
    // The click on Slack changes nothing: Notion remains the connecting app and the service still
    // counts one session.
    EXPECT_EQ(menu->connectingAppCode(), u"notion"_s);
    EXPECT_EQ(connectors->sessions().size(), 1);

    // The result arrives by polling on the fake clock, so waiting without advancing it would not
    // finish.
    ASSERT_TRUE(advanceUntil([&] { return !menu->connectingAppCode(); }));
    // Comparing the whole list also proves that the success is announced by a single toast.
    ASSERT_TRUE(
        waitUntil([&] { return toastTextsOnScreen() == QStringList {S::current().composerConnectSuccessToast()}; }));
    EXPECT_TRUE(menu->isOpen()) << "the panel stays open";
    ASSERT_TRUE(row(u"notion"_s));
    EXPECT_FALSE(row(u"notion"_s)->connectButton());
    ASSERT_TRUE(row(u"notion"_s)->statusLabel());
    // The provider is read as well as the row, to show that the catalogue itself took the account
    // from the scripted status. Notion is its first entry.
    const auto apps = container->read(connectorAppsProvider);
    ASSERT_TRUE(apps.value());
    EXPECT_EQ(apps.value()->first().accountId, u"acc-7"_s);
    EXPECT_TRUE(apps.value()->first().isFullyConnected());
}

TEST_F(ChatComposerConnectorsTest, ConnectFromTheKeyboardKeepsTheKeyboardOnItsRow)
{
    openPanel();
    NolkButton *connect = row(u"notion"_s)->connectButton();
    connect->setFocus(Qt::TabFocusReason);
    // The button disappears as soon as the connection starts, so the pointer must not be used
    // after this key press.
    QTest::keyClick(connect, Qt::Key_Space);
    ASSERT_EQ(menu->connectingAppCode(), u"notion"_s);
    ASSERT_TRUE(row(u"notion"_s)->spinner());
    // The focused button has been replaced by the spinner, so the focus must move to the row's
    // detail target; otherwise the keyboard would drop out of the menu.
    EXPECT_TRUE(row(u"notion"_s)->detailTarget()->hasFocus());
    EXPECT_TRUE(row(u"notion"_s)->detailTarget()->semantics().busy);
    // Escape still reaches the menu, which abandons the authorisation.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(menu->isOpen());
    EXPECT_FALSE(menu->connectingAppCode());
    EXPECT_TRUE(menu->button()->hasFocus());
}

TEST_F(ChatComposerConnectorsTest, DismissingTheMenuAbandonsTheAuthorisationWithoutAToast)
{
    openPanel();
    QTest::mouseClick(row(u"notion"_s)->connectButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return browserOpened.size() == 1; }));
    // Holding the service by shared pointer allows it to be asked whether it is running after the
    // menu has closed.
    const std::shared_ptr<ConnectorOAuthService> service = container->read(connectorOAuthServiceProvider);
    ASSERT_TRUE(service->isRunning());
    // A second press of the button dismisses the menu.
    QTest::mouseClick(menu->button(), Qt::LeftButton);
    EXPECT_FALSE(menu->isOpen());
    EXPECT_FALSE(menu->connectingAppCode());
    // The menu forgets the connecting app at once, but the running authorisation winds down
    // asynchronously.
    ASSERT_TRUE(waitUntil([&] { return !service->isRunning(); }));
    // Ten seconds are twenty poll intervals of 500 ms, enough for a leftover poll to show itself
    // with a toast.
    clock->advance(10s);
    settle();
    EXPECT_EQ(toastTextsOnScreen(), QStringList());
    QTest::mouseClick(menu->button(), Qt::LeftButton);
    EXPECT_FALSE(menu->connectorPanel()) << "no side panel after a dismissal";
}

TEST_F(ChatComposerConnectorsTest, FailuresToastTheAuthorisationFailure)
{
    openPanel();
    // No provider: at once, with no session.
    QTest::mouseClick(row(u"blank"_s)->connectButton(), Qt::LeftButton);
    // Checked without waiting: a provider made of blanks counts as none, so the failure is raised
    // within the click.
    EXPECT_EQ(toastTextsOnScreen(), QStringList {S::current().chatConnectorAuthorizeFailedToast()});
    EXPECT_TRUE(connectors->sessions().isEmpty());
    EXPECT_FALSE(menu->connectingAppCode());
    // Clears the first toast, since the second failure shows the same text and could not be told
    // apart from it.
    dismissAllNolkToasts();

    connectors->scriptStatuses({QJsonObject {{u"status"_s, u"expired"_s}}});
    QTest::mouseClick(row(u"notion"_s)->connectButton(), Qt::LeftButton);
    ASSERT_TRUE(advanceUntil([&] { return !menu->connectingAppCode(); }));
    ASSERT_TRUE(waitUntil([&] { return !toastTextsOnScreen().isEmpty(); }));
    EXPECT_EQ(toastTextsOnScreen(), QStringList {S::current().chatConnectorAuthorizeFailedToast()});
    EXPECT_TRUE(menu->isOpen());
    ASSERT_TRUE(row(u"notion"_s)->connectButton()) << "the row offers Connect again";
}

TEST_F(ChatComposerConnectorsTest, AnIncompleteGrantClosesTheMenuAndAsks)
{
    // The next action sets this apart from a plain failure: with it the run leads to a question,
    // while the expired status in the failure test leads to a toast.
    const QJsonObject incomplete {{u"status"_s, u"failed"_s},
                                  {u"account_id"_s, u"acc"_s},
                                  {u"next_action"_s, QJsonObject {{u"type"_s, u"APPROVE_ALL_PERMISSIONS"_s}}}};
    // This one scripted status has to serve both authorisations of the test, the first and the one
    // started by Continue.
    connectors->scriptStatuses({incomplete});
    openPanel();
    QTest::mouseClick(row(u"notion"_s)->connectButton(), Qt::LeftButton);
    ASSERT_TRUE(advanceUntil([&] { return openDialog() != nullptr; }));
    EXPECT_FALSE(menu->isOpen()) << "the menu closes for the question";
    auto apps = container->read(connectorAppsProvider);
    // The status says failed, yet the catalogue lists the app as partial, because the account
    // exists without its full grant.
    EXPECT_EQ(apps.value()->first().connectionStatus(), ConnectorConnectionStatus::partial);

    // Continue authorises the same app again, with the panel set for the next opening.
    QTest::mouseClick(openDialog()->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return connectors->sessions().size() == 2; }));
    EXPECT_EQ(connectors->sessions().last().app, u"notion"_s);
    EXPECT_EQ(menu->connectingAppCode(), u"notion"_s);
    EXPECT_FALSE(menu->isOpen());
    // The panel is remembered while the menu is closed, unlike after a dismissal, so the press
    // below shows it without a visit to Connectors.
    EXPECT_EQ(menu->openPanel(), ComposerAttachmentPanelId::connector);
    QTest::mouseClick(menu->button(), Qt::LeftButton);
    ASSERT_TRUE(menu->connectorPanel()) << "the next opening shows the panel";
    ASSERT_TRUE(row(u"notion"_s));
    EXPECT_TRUE(row(u"notion"_s)->spinner());

    // "Later" says the authorisation was cancelled.
    ASSERT_TRUE(advanceUntil([&] { return openDialog() != nullptr; }));
    QTest::mouseClick(openDialog()->secondaryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !toastTextsOnScreen().isEmpty(); }));
    EXPECT_EQ(toastTextsOnScreen(), QStringList {S::current().connectorCancelledTitle()});
    // The count stays at two: declining starts no third session.
    EXPECT_EQ(connectors->sessions().size(), 2);
    EXPECT_FALSE(menu->isOpen());
}

} // namespace
} // namespace nolk::test
