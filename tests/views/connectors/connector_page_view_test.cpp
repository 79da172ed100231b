/*
 * Drives the connectors page in a real window against a fake connector service, from the catalogue
 * through authorising and disconnecting to keyboard use. The fixture signs in, installs the
 * service, catches URLs meant for the browser and puts in a fake clock; a test then calls open()
 * and acts by clicks, keys or the page's own methods. Results are read from the page's content
 * key, banner and selection, from the shared app list in the container, and from what the service
 * recorded. Authorisation is polled on the fake clock, so a test has to move that clock before a
 * flow can settle. Answers and catalogue changes have to be scripted before the step that reads
 * them.
 */
#include "app/generated/l10n/l10n.h"
#include "app/pages/connector/connector_page.h"
#include "app/pages/connector/connector_page_views.h"
#include "app/providers/app_providers.h"
#include "app/providers/connector_providers.h"
#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_context.h"
#include "app/utils/open_external_url.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "runtime/state/provider_container.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_gateway/chat/fake_gateway_connectors.h"
#include "tests/support/network/network_test_fixture.h"
#include "tests/support/toast_texts.h"

#include <QtGui/QAccessible>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// A view, because a QString cannot be a constexpr constant here; users turn it into a string with
// toString(). The service hands it out and the browser check compares with it.
constexpr QStringView kHttpsAuthorizationPage = u"https://accounts.example.com/o/oauth2/auth?state=s-1";

// The connectors page in a shown window under the classic light theme, its
// state container on a signed-in user's fake connector service.
class ConnectorPageViewTest : public NetworkTestFixture {
protected:
    // The order matters: the service has to answer and the theme has to be on the root before
    // open() builds a page, which starts to load at once.
    void SetUp() override
    {
        NetworkTestFixture::SetUp();
        useGatewayDeployment();
        signInHeaders();
        // The texts load asynchronously, and the banner check later compares with S::current().
        ASSERT_TRUE(test::waitFor(S::load(UiLocale {u"en"_s, std::nullopt, u"US"_s})));
        // One app for each starting state: notion not connected, gmail connected with an account,
        // slack partly granted.
        connectors = FakeConnectorService::install(
            gateway,
            {fakeConnectorApp(u"notion"_s, u"notion"_s, u"Notion"_s),
             fakeConnectorApp(u"gmail"_s, u"google"_s, u"Gmail"_s, u"connected"_s, u"me@example.com"_s),
             fakeConnectorApp(u"slack"_s, u"slack"_s, u"Slack"_s, u"partial"_s, u"T-1"_s)});
        connectors->answerSessionsWith(QJsonObject {{u"connect_session_id"_s, u"cs-1"_s},
                                                    {u"authorization_url"_s, kHttpsAuthorizationPage.toString()}});
        // Stands in for the system browser: it records the URL and reports success, so the flow
        // goes on to poll.
        ExternalUrlLauncher::setForTesting([this](const QUrl &url) {
            browserOpened.append(url);
            return true;
        });
        // Held in an optional so that the fake time begins here and can end in TearDown at a
        // chosen point, after the page and the container are gone.
        clock.emplace();
        NolkTheme::clearCacheForTesting();
        root = std::make_unique<QWidget>();
        NolkThemeScope::install(root.get(), NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic));
        // The layout installs itself on the root, which owns it; open() adds the page to it.
        new QVBoxLayout(root.get());
        root->layout()->setContentsMargins(0, 0, 0, 0);
        root->resize(1280, 800);
        container = std::make_unique<ProviderContainer>();
    }
    // Takes things down from the outside in, and runs the event loop between the steps so that
    // work still queued meets objects that exist.
    void TearDown() override
    {
        dismissAllNolkDialogs();
        dismissAllNolkToasts();
        settle();
        // The page was built on the container and has to go first. Left to the members' own
        // destruction, which runs in reverse order of declaration, the container would go before
        // the root.
        root.reset();
        settle();
        container.reset();
        settle();
        clock.reset();
        NolkTheme::clearCacheForTesting();
        NetworkTestFixture::TearDown();
    }

    // Builds the page and returns once it has left its loading state. The layout gives the page to
    // the root, so resetting the root deletes it and leaves the pointer stale until the next
    // open().
    ConnectorPage *open()
    {
        page = new ConnectorPage(*container);
        root->layout()->addWidget(page);
        root->show();
        // Clicks are sent to the native window, which has to be on screen first. EXPECT and not
        // ASSERT, since ASSERT needs a function that returns void.
        EXPECT_TRUE(waitUntil([&] { return root->windowHandle() && root->windowHandle()->isExposed(); }));
        EXPECT_TRUE(waitUntil([&] { return page->contentKey() != u"connectors-loading"_s; }));
        settle();
        return page;
    }
    static void settle()
    {
        // One pass is not enough, as handling an event can post further ones. The number of passes
        // is fixed, so this waits for no condition; use waitUntil for answers that take time.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }
    // A fresh copy from the shared list, which shows what the rest of the app sees and not just
    // the page. A list that has not loaded or an unknown code gives a default ConnectorApp.
    ConnectorApp app(const QString &code) const
    {
        for (const ConnectorApp &entry :
             container->read(connectorAppsProvider).value().value_or(QList<ConnectorApp> {}))
            if (entry.code == code)
                return entry;
        return {};
    }
    // The open dialog's panel.
    static NolkDesktopDialogPanel *dialogPanel()
    {
        // The last route is the one opened most recently. Null means no open dialog or one with
        // other content, which lets tests wait for a dialog to come or go.
        const QList<NolkDialogRoute *> open = NolkDialogRoute::openRoutes();
        return open.isEmpty() ? nullptr : qobject_cast<NolkDesktopDialogPanel *>(open.last()->content());
    }
    void clickOn(QWidget *widget)
    {
        // The click goes to the window at the widget's centre and not to the widget, so something
        // lying on top would receive it, as for a user. The widget has to be inside the root;
        // dialog buttons are reached the same way.
        QTest::mouseClick(root->windowHandle(), Qt::LeftButton, {}, widget->mapTo(root.get(), widget->rect().center()));
        settle();
    }
    // Whether the control looks different with the keyboard than without it.
    bool showsFocusRing(QWidget *control)
    {
        settle();
        // The control has to hold the focus on entry. Both pictures are taken after the events
        // have settled, so that focus is the difference between them.
        const QImage focused = control->grab().toImage();
        control->clearFocus();
        settle();
        const QImage plain = control->grab().toImage();
        // Gives the focus back, since the keyboard test goes on tabbing from this control.
        control->setFocus(Qt::OtherFocusReason);
        settle();
        return focused != plain;
    }
    // The service's catalogue after a grant, as the quiet reload reads it.
    void grantInCatalogue(const QString &code, const QString &status, const QString &account)
    {
        // Has to run before the poll that ends the flow, because the reload after it replaces what
        // the page knows. An unknown code changes nothing.
        for (qsizetype i = 0; i < connectors->apps().size(); ++i) {
            QJsonObject entry = connectors->apps().at(i).toObject();
            if (entry.value(u"code"_s).toString() != code)
                continue;
            entry.insert(u"status"_s, status);
            entry.insert(u"account_id"_s, account);
            // Reading an array element yields a copy, so the changed object has to be written
            // back.
            connectors->apps()[i] = entry;
        }
    }
    // Moves the fake clock a poll on and waits until the page settles its flow.
    bool pollUntilSettled()
    {
        // Up to five rounds of two fake seconds each, with up to 500 ms for the answer to arrive.
        // Returns true at once if no flow is running.
        for (int i = 0; i < 5 && page->isAuthorizing(); ++i) {
            clock->clock().advance(2s);
            waitUntil([&] { return !page->isAuthorizing(); }, 500ms);
        }
        return !page->isAuthorizing();
    }

    std::shared_ptr<FakeConnectorService> connectors;
    // In the order of opening; its size tells how many flows got as far as the browser.
    QList<QUrl> browserOpened;
    std::optional<ScopedFakeClock> clock;
    std::unique_ptr<QWidget> root;
    std::unique_ptr<ProviderContainer> container;
    // Owned by the root through its layout, not by the fixture.
    ConnectorPage *page = nullptr;
};

TEST_F(ConnectorPageViewTest, TheCatalogueOpensAnAppBesideTheListOfAll)
{
    open();
    EXPECT_EQ(page->contentKey(), u"connectors-catalog"_s);
    for (const QString &code : {u"notion"_s, u"gmail"_s, u"slack"_s})
        EXPECT_NE(page->findChild<QWidget *>(u"connector-card-"_s + code), nullptr) << code.toStdString();
    EXPECT_TRUE(toastTextsOnScreen().isEmpty());

    // Focus with a mouse reason, as a click would give it. The card makes way for the list, and
    // its row is expected to take the focus over without showing a ring.
    page->findChild<QWidget *>(u"connector-card-gmail"_s)->setFocus(Qt::MouseFocusReason);
    clickOn(page->findChild<QWidget *>(u"connector-card-gmail"_s));
    ASSERT_TRUE(page->selected());
    EXPECT_EQ(page->selected()->code, u"gmail"_s);
    QWidget *row = page->findChild<QWidget *>(u"connector-master-gmail"_s);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->hasFocus());
    EXPECT_FALSE(showsFocusRing(row)) << "a click shows no focus ring";
    EXPECT_EQ(page->contentKey(), u"connectors-master-detail"_s);
    EXPECT_NE(page->findChild<QWidget *>(u"connector-detail-connected"_s), nullptr);
    QWidget *master = page->findChild<QWidget *>(u"connectors-master"_s);
    ASSERT_NE(master, nullptr);
    // Compared with the shared width rule for the page's present size, so a change of spacing does
    // not break the test.
    EXPECT_EQ(master->width(), connectorMasterWidth(page->width(), nolkSpace(page).regionDefault()));

    clickOn(page->findChild<QWidget *>(u"connector-master-notion"_s));
    EXPECT_EQ(page->selected()->code, u"notion"_s);
    EXPECT_NE(page->findChild<QWidget *>(u"connector-detail-unconnected"_s), nullptr);
    EXPECT_NE(page->findChild<QWidget *>(u"connector-authorize"_s), nullptr);
}

TEST_F(ConnectorPageViewTest, AnEmptyOrFailedCatalogueShowsThatConnectorsAreUnavailable)
{
    // Before open(), as the page reads the catalogue when it is built.
    connectors->apps() = {};
    open();
    EXPECT_EQ(page->contentKey(), u"connectors-unavailable"_s);
    EXPECT_TRUE(toastTextsOnScreen().isEmpty()) << "an empty catalogue is no error";
    // The second half needs a new container as well as a new window, or the list loaded above
    // would still be there and the failure would never be asked for. The window goes first, as in
    // TearDown.
    root.reset();
    settle();
    container = std::make_unique<ProviderContainer>();
    root = std::make_unique<QWidget>();
    NolkThemeScope::install(root.get(), NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic));
    new QVBoxLayout(root.get());
    root->resize(1280, 800);

    // The toast is expected to carry the message from the error body, not a general text.
    connectors->answerCatalogueWith(
        FakeResponse::json(QJsonObject {{u"error"_s, QJsonObject {{u"message"_s, u"Service down"_s}}}}, 503));
    open();
    EXPECT_EQ(page->contentKey(), u"connectors-unavailable"_s);
    ASSERT_TRUE(waitUntil([] { return !nolkToastsOnScreen().isEmpty(); }));
    EXPECT_EQ(toastTextsOnScreen(), QStringList {u"Service down"_s});
}

TEST_F(ConnectorPageViewTest, AFocusCodeOpensItsAppOnceTheCatalogueHoldsIt)
{
    // Set before the page exists, and with spaces around it: the page has to pick up a code that
    // was already waiting and trim it.
    container->notifier(connectorFocusAppCodeProvider)->setState(u" slack "_s);
    open();
    ASSERT_TRUE(waitUntil([&] { return page->selected().has_value(); }));
    EXPECT_EQ(page->selected()->code, u"slack"_s);
    EXPECT_FALSE(container->read(connectorFocusAppCodeProvider)) << "the code is used up";

    // No app has this code, so neither the selection nor the code itself may change.
    container->notifier(connectorFocusAppCodeProvider)->setState(u"unknown"_s);
    settle();
    EXPECT_EQ(page->selected()->code, u"slack"_s);
    EXPECT_EQ(container->read(connectorFocusAppCodeProvider), std::optional<QString>(u"unknown"_s))
        << "kept until its app appears";
}

TEST_F(ConnectorPageViewTest, AnAuthorisationOpensTheBrowserOnceAndMarksTheAppConnected)
{
    // The first poll finds the flow still pending and the second ends it, so the page has to keep
    // polling after an answer without a verdict.
    connectors->scriptStatuses({QJsonObject {{u"status"_s, u"pending"_s}},
                                QJsonObject {{u"status"_s, u"connected"_s}, {u"account_id"_s, u"acc-9"_s}}});
    open();
    page->selectApp(app(u"notion"_s));
    clickOn(page->findChild<QWidget *>(u"connector-authorize"_s));
    page->beginAuthorize(); // a second press joins the running flow
    ASSERT_TRUE(waitUntil([&] { return !browserOpened.isEmpty(); }));
    EXPECT_TRUE(page->isAuthorizing());
    EXPECT_EQ(page->banner(), std::optional<QString>(u"authorizing"_s));
    EXPECT_NE(page->findChild<QWidget *>(u"connector-cancel-authorize"_s), nullptr);
    // The page reloads the list after a grant; without this the reload would bring notion back as
    // not connected.
    grantInCatalogue(u"notion"_s, u"connected"_s, u"acc-9"_s);
    ASSERT_TRUE(pollUntilSettled());
    settle();
    EXPECT_EQ(browserOpened, QList<QUrl> {QUrl(kHttpsAuthorizationPage.toString())});
    // Two calls to beginAuthorize(), yet one session.
    EXPECT_EQ(connectors->sessions().size(), 1);
    EXPECT_EQ(page->banner(), std::optional<QString>(u"justConnected"_s));
    EXPECT_TRUE(page->selected()->isConnected());
    EXPECT_EQ(page->selected()->accountId, std::optional<QString>(u"acc-9"_s));
    EXPECT_TRUE(app(u"notion"_s).isConnected()) << "the shared list knows it too";
    EXPECT_NE(page->findChild<QWidget *>(u"connector-detail-connected"_s), nullptr);
}

TEST_F(ConnectorPageViewTest, CancellingOrLeavingAnAuthorisationEndsItWithoutAVerdict)
{
    // The service is ready to say connected at the first poll, so a poll that outlives the cancel
    // would show up as a connected app.
    connectors->scriptStatuses({QJsonObject {{u"status"_s, u"connected"_s}, {u"account_id"_s, u"acc-9"_s}}});
    open();
    page->selectApp(app(u"notion"_s));
    page->beginAuthorize();
    ASSERT_TRUE(waitUntil([&] { return !browserOpened.isEmpty(); }));
    clickOn(page->findChild<QWidget *>(u"connector-cancel-authorize"_s));
    EXPECT_FALSE(page->isAuthorizing());
    EXPECT_EQ(page->banner(), std::optional<QString>(u"cancelled"_s));
    // Four seconds cover two polling steps.
    clock->clock().advance(4s);
    settle();
    EXPECT_EQ(page->banner(), std::optional<QString>(u"cancelled"_s)) << "a later answer changes nothing";
    EXPECT_FALSE(app(u"notion"_s).isConnected());

    page->beginAuthorize();
    ASSERT_TRUE(waitUntil([&] { return browserOpened.size() == 2; }));
    // Choosing another app ends the flow too, but without a banner: a verdict about notion would
    // be out of place beside slack.
    page->selectApp(app(u"slack"_s));
    EXPECT_FALSE(page->isAuthorizing());
    EXPECT_FALSE(page->banner());
    clock->clock().advance(4s);
    settle();
    EXPECT_EQ(page->selected()->code, u"slack"_s);
    EXPECT_FALSE(page->banner());
}

TEST_F(ConnectorPageViewTest, AnIncompleteGrantAsksBeforeItAuthorisesAgain)
{
    // A failure that names this next action leads to a question instead of a plain failure,
    // because the account was granted only in part.
    connectors->scriptStatuses(
        {QJsonObject {{u"status"_s, u"failed"_s},
                      {u"account_id"_s, u"acc-3"_s},
                      {u"next_action"_s, QJsonObject {{u"type"_s, u"APPROVE_ALL_PERMISSIONS"_s}}}}});
    open();
    page->selectApp(app(u"notion"_s));
    page->beginAuthorize();
    ASSERT_TRUE(waitUntil([&] { return !browserOpened.isEmpty(); }));
    grantInCatalogue(u"notion"_s, u"partial"_s, u"acc-3"_s);
    // The flow counts as settled while the question is still open, so the dialog is awaited
    // separately.
    ASSERT_TRUE(pollUntilSettled());
    ASSERT_TRUE(waitUntil([] { return dialogPanel() != nullptr; }));
    settle();
    EXPECT_EQ(app(u"notion"_s).connectionStatus(), ConnectorConnectionStatus::partial);
    // Declining turns into the cancelled banner, and the browser count stays at 1.
    clickOn(dialogPanel()->secondaryButton());
    ASSERT_TRUE(waitUntil([&] { return page->banner() == std::optional<QString>(u"cancelled"_s); }));
    EXPECT_EQ(browserOpened.size(), 1);

    // The one scripted status has to serve this second flow as well, and brings up the same
    // question.
    page->beginAuthorize();
    ASSERT_TRUE(waitUntil([&] { return browserOpened.size() == 2; }));
    ASSERT_TRUE(pollUntilSettled());
    ASSERT_TRUE(waitUntil([] { return dialogPanel() != nullptr; }));
    settle();
    clickOn(dialogPanel()->primaryButton());
    ASSERT_TRUE(waitUntil([&] { return browserOpened.size() == 3; })) << "continue authorises again";
    EXPECT_TRUE(page->isAuthorizing());
    // The third flow is still running; ending it here keeps it from reaching into the teardown.
    page->cancelAuthorize();
}

TEST_F(ConnectorPageViewTest, ADisconnectIsConfirmedFirstAndReturnsToTheCatalogue)
{
    open();
    page->selectApp(app(u"gmail"_s));
    clickOn(page->findChild<QWidget *>(u"connector-disconnect"_s));
    ASSERT_TRUE(waitUntil([] { return dialogPanel() != nullptr; }));
    settle();
    // Declining must leave no trace: no request to the service and the same app still selected.
    clickOn(dialogPanel()->secondaryButton());
    ASSERT_TRUE(waitUntil([] { return dialogPanel() == nullptr; }));
    settle();
    EXPECT_TRUE(connectors->disconnects().isEmpty());
    EXPECT_EQ(page->selected()->code, u"gmail"_s);

    // The same question, this time asked for directly instead of through the button.
    page->confirmDisconnect();
    ASSERT_TRUE(waitUntil([] { return dialogPanel() != nullptr; }));
    settle();
    clickOn(dialogPanel()->primaryButton());
    ASSERT_TRUE(waitUntil([&] { return !page->selected().has_value(); }));
    settle();
    // One request with the app's code and its account; the declined round added none.
    EXPECT_EQ(connectors->disconnects(), (QList<std::pair<QString, QString>> {{u"gmail"_s, u"me@example.com"_s}}));
    EXPECT_EQ(page->contentKey(), u"connectors-catalog"_s);
    EXPECT_EQ(app(u"gmail"_s).connectionStatus(), ConnectorConnectionStatus::disconnected);
    EXPECT_EQ(toastTextsOnScreen().size(), 1);
}

TEST_F(ConnectorPageViewTest, AnAppWithoutAnAccountOrProviderOnlyWarns)
{
    // Gmail is connected here but gets no account argument, and a disconnect request has to name
    // the account.
    connectors->apps() = {fakeConnectorApp(u"notion"_s, u""_s, u"Notion"_s),
                          fakeConnectorApp(u"gmail"_s, u"google"_s, u"Gmail"_s, u"connected"_s)};
    open();
    page->selectApp(app(u"gmail"_s));
    page->confirmDisconnect();
    settle();
    EXPECT_EQ(dialogPanel(), nullptr);
    EXPECT_EQ(toastTextsOnScreen().size(), 1);
    // Cleared so that the count of one below belongs to the authorisation attempt alone.
    dismissAllNolkToasts();
    settle();
    page->selectApp(app(u"notion"_s));
    page->beginAuthorize();
    settle();
    // The attempt stops before a session begins, so nothing reaches the browser.
    EXPECT_FALSE(page->isAuthorizing());
    EXPECT_TRUE(browserOpened.isEmpty());
    EXPECT_EQ(toastTextsOnScreen().size(), 1);
}

TEST_F(ConnectorPageViewTest, EveryStepIsReachableByKeyboardAndAnnounced)
{
    open();
    auto *card = page->findChild<QWidget *>(u"connector-card-gmail"_s);
    ASSERT_NE(card, nullptr);
    // The tab reason marks the focus as coming from the keyboard, which decides whether a ring is
    // drawn after the move to the list.
    card->setFocus(Qt::TabFocusReason);
    QAccessibleInterface *cardAccess = QAccessible::queryAccessibleInterface(card);
    ASSERT_NE(cardAccess, nullptr);
    EXPECT_TRUE(cardAccess->text(QAccessible::Name).contains(u"Gmail"_s));
    QTest::keyClick(card, Qt::Key_Space);
    settle();
    ASSERT_TRUE(page->selected());
    EXPECT_EQ(page->selected()->code, u"gmail"_s);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // The activated card is gone by now; without a handover the focus would be lost and Tab would
    // start from elsewhere.
    EXPECT_EQ(QApplication::focusWidget()->objectName(), u"connector-master-gmail"_s)
        << "the keyboard stays on the app";
    EXPECT_TRUE(showsFocusRing(QApplication::focusWidget()));

    // Tab walks from the list to the detail's actions.
    QStringList visited;
    // On the first round the list is empty and the index is -1, for which value() gives a default
    // string instead of failing. Thirty steps bound the walk if the button cannot be reached.
    for (int i = 0; i < 30 && visited.value(visited.size() - 1) != u"connector-disconnect"_s; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        settle();
        // A dash stands for no focus at all, which keeps it apart from a focused widget without an
        // object name; the check below looks for the latter.
        visited.append(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : u"-"_s);
    }
    ASSERT_EQ(visited.last(), u"connector-disconnect"_s) << visited.join(u' ').toStdString();
    EXPECT_FALSE(visited.contains(QString())) << "an unnamed stop: " << visited.join(u' ').toStdString();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return dialogPanel() != nullptr; }));
    // Closed without an answer, so the disconnect does not go ahead and the test can move on to
    // notion.
    dismissAllNolkDialogs();
    settle();

    page->selectApp(app(u"notion"_s));
    page->findChild<QWidget *>(u"connector-authorize"_s)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return page->isAuthorizing(); }));
    auto *banner = page->findChild<ConnectorPageBanner *>(u"connector-banner-authorizing"_s);
    ASSERT_NE(banner, nullptr);
    // A live region is read out when it appears, without taking the focus; that is how the wait
    // becomes known to someone who cannot see the banner.
    EXPECT_TRUE(banner->semantics().liveRegion);
    EXPECT_TRUE(banner->semantics().label.contains(S::current().connectorWaitingTitle()));
    auto *cancel = page->findChild<QWidget *>(u"connector-cancel-authorize"_s);
    ASSERT_NE(cancel, nullptr);
    cancel->setFocus(Qt::TabFocusReason);
    QTest::keyClick(cancel, Qt::Key_Space);
    settle();
    EXPECT_EQ(page->banner(), std::optional<QString>(u"cancelled"_s));
}

// With NOLK_CONNECTORS_SHOT_DIR set, each state of the page is saved there as a
// picture in light and dark, to be looked at.
TEST_F(ConnectorPageViewTest, EveryStateDrawsInLightAndDark)
{
    // Pending, so that the flow does not end by itself while its picture is taken.
    connectors->scriptStatuses({QJsonObject {{u"status"_s, u"pending"_s}}});
    const QString folder = qEnvironmentVariable("NOLK_CONNECTORS_SHOT_DIR");
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        const QString mode = brightness == Brightness::Light ? u"light"_s : u"dark"_s;
        // The theme is replaced on the root before open(), so each round's page is built under its
        // own brightness.
        NolkThemeScope::install(root.get(), NolkTheme::cached(brightness, NolkThemeStyle::classic));
        // The drawing is checked in every run; the folder merely decides whether the picture is
        // kept. The first one is named connectors-catalogue-light.png.
        const auto shoot = [&](const QString &state) {
            settle();
            const QImage picture = root->grab().toImage();
            EXPECT_FALSE(picture.isNull()) << state.toStdString();
            if (!folder.isEmpty())
                picture.save(folder + u"/connectors-"_s + state + u'-' + mode + u".png"_s);
        };
        open();
        shoot(u"catalogue"_s);
        page->selectApp(app(u"gmail"_s));
        shoot(u"connected"_s);
        page->selectApp(app(u"slack"_s));
        shoot(u"partial"_s);
        page->selectApp(app(u"notion"_s));
        page->beginAuthorize();
        ASSERT_TRUE(waitUntil([&] { return page->banner() == std::optional<QString>(u"authorizing"_s); }));
        shoot(u"authorizing"_s);
        // Gives the last state to draw and leaves no running flow for the next round.
        page->cancelAuthorize();
        shoot(u"cancelled"_s);
        // Deleting the page also takes it out of the layout, so the dark round does not draw two
        // pages in one window. The container stays, and the next open() works on the same state.
        delete page;
        page = nullptr;
    }
}

} // namespace
} // namespace nolk::test
