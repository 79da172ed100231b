/*
 * Exercises the settings page as one piece: its menu, titlebar, current panel, overlay and the
 * data it refreshes. Choosing an entry swaps the panel, drops the header and overlay the old panel
 * had asked for, and invalidates the holders the new one shows. Tests see those reloads in two
 * ways: as new GET requests recorded by the fake gateway, and as names written to `neighbours` for
 * providers behind a seam. The fixture's open() builds the page inside a window and lets its first
 * frame pass. Closing is only counted, so a test can go on using a page that has asked to be
 * closed.
 */
#include "app/generated/l10n/l10n.h"
#include "app/pages/settings/account_menu_config.h"
#include "app/pages/settings/settings_page.h"
#include "app/providers/app_state_seams.h"
#include "app/providers/auth_state_provider.h"
#include "app/providers/settings/settings_providers.h"
#include "app/providers/settings/user_profile_summary_provider.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/settings/fake_gateway_settings.h"
#include "tests/support/toast_texts.h"
#include "tests/unit/app_state/app_state_holders_test_support.h"
#include "tests/views/settings/settings_view_test_support.h"

#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// A signed-in user's settings page in a shown window, over the fake
// gateway's app-state and settings endpoints.
class SettingsPageTest : public AppStateHoldersTest {
protected:
    void SetUp() override
    {
        AppStateHoldersTest::SetUp();
        // Needs the gateway and appState that the base SetUp has just made.
        settings = FakeSettingsService::install(gateway, fakeSettingsDemoData(), appState);
        window = makeSettingsTestWindow(QSize(1280, 800));
    }
    void TearDown() override
    {
        dismissAllNolkToasts();
        // The page holds a plain pointer to the container, so it goes before the base tears down.
        // Deleting it by name matters for a page that was never put into the window, which
        // window.reset() would not reach. If a test has already deleted the page, the pointer is
        // null and this does nothing.
        delete page.data();
        window.reset();
        settle();
        waitForSoundPreviewsReleased();
        AppStateHoldersTest::TearDown();
    }

    // Opens the page on the given entry. The settle() at the end also lets the reload that follows
    // the page's first frame begin before a test starts to count requests.
    SettingsPage *open(AccountMenuKey key = AccountMenuKey::accountSecurity)
    {
        SettingsPage::Params params;
        params.container = container.get();
        params.authService = auth;
        params.initialKey = key;
        // Counts the request to close and leaves the page alive, so one test can sign out twice on
        // the same page.
        params.onClose = [this] { ++closes; };
        page = new SettingsPage(std::move(params));
        window->layout()->addWidget(page);
        settle();
        return page;
    }
    template<typename T = QWidget>
    T *find(const QString &key) const
    {
        // Looks up by object name and gives null when there is no such widget yet, so callers can
        // poll with it.
        return window->findChild<T *>(key);
    }
    QString shownTitle() const { return page->titlebar()->titleText(); }
    // Counts the GETs alone, so that a write to the same path is not taken for a reload. The
    // number is a total since the gateway started recording, so tests compare it with an earlier
    // count.
    int gets(QStringView path) const
    {
        int count = 0;
        for (const RecordedRequest &request : gateway.requestsTo(path.toString()))
            count += request.method == "GET" ? 1 : 0;
        return count;
    }
    std::shared_ptr<FakeSettingsService> settings;
    std::unique_ptr<QWidget> window;
    QPointer<SettingsPage> page;
    int closes = 0;
};

TEST_F(SettingsPageTest, EveryEntryShowsItsPanelUnderItsTitle)
{
    open();
    const S s = S::of(page);
    const QList<AccountMenuItemInfo> items = AccountMenuConfig::itemsOfS(s);
    // The menu configuration and the navigation must agree on the number of entries. A new entry
    // changes both numbers here and also needs a row in the reload table further down.
    ASSERT_EQ(items.size(), 14);
    EXPECT_EQ(page->navigation()->items().size(), 14);
    for (const AccountMenuItemInfo &item : items) {
        SCOPED_TRACE(AccountMenuConfig::idOf(item.key).toStdString());
        // In the round for accountSecurity this changes nothing, because open() already shows that
        // entry. That round therefore checks the page's initial state.
        page->_selectMenu(item.key);
        settle();
        EXPECT_EQ(page->activeKey(), item.key);
        // The feedback panel titles its home itself.
        EXPECT_EQ(shownTitle(), item.key == AccountMenuKey::feedback ? s.settingsFeedbackTitle() : item.label);
        const QHash<AccountMenuKey, QString> ownPanels {
            {AccountMenuKey::accountSecurity, u"account-security-panel"_s},
            {AccountMenuKey::about, u"about-panel"_s},
            {AccountMenuKey::feedback, u"feedback-panel"_s},
            {AccountMenuKey::privacy, u"privacy-panel"_s},
            {AccountMenuKey::memory, u"user-memory-panel"_s},
            {AccountMenuKey::notifications, u"notification-panel"_s},
            {AccountMenuKey::transcription, u"transcription-settings-panel"_s},
            {AccountMenuKey::language, u"preferred-language-panel"_s},
            {AccountMenuKey::systemPermissions, u"system-permissions-panel"_s},
            {AccountMenuKey::soundManagement, u"sound-management-panel"_s},
            {AccountMenuKey::modelSettings, u"model-settings-panel"_s},
            {AccountMenuKey::subscriptionUsage, u"account-subscription-panel"_s},
            {AccountMenuKey::cloudStorage, u"cloud-storage-panel"_s}};
        // An entry that is not in the table is expected to show a panel named after its own id. Of
        // the fourteen entries only appearance takes this path.
        const QString panel = ownPanels.value(item.key, AccountMenuConfig::idOf(item.key) + u"-stand-in-panel"_s);
        ASSERT_NE(page->panel(), nullptr);
        EXPECT_EQ(page->panel()->objectName(), panel);
        EXPECT_TRUE(page->panel()->isVisible());
        // The panel must fill its host's width, not shrink to its content.
        EXPECT_EQ(page->panel()->parentWidget()->width(), page->panel()->width());
        // Checks every entry, not just the chosen one, so a highlight left on the previous entry
        // is caught.
        for (SettingsNavItem *entry : page->navigation()->items())
            EXPECT_EQ(entry->isActive(), entry->key() == item.key);
        // Screen readers get the selection from the accessible state, not from the colour, so it
        // is checked apart from isActive().
        QAccessibleInterface *entry = QAccessible::queryAccessibleInterface(page->navigation()->item(item.key));
        EXPECT_EQ(entry->role(), QAccessible::ListItem);
        EXPECT_EQ(entry->text(QAccessible::Name), item.label);
        EXPECT_TRUE(entry->state().selected);
    }
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(page->navigation()->list());
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), s.shellSettings());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(page->navigation()->backRow())->text(QAccessible::Name),
              s.settingsNavBackToHome());
}

TEST_F(SettingsPageTest, TheAccountEntryReadsTheDemoProfile)
{
    // Set before the page opens, so that the first profile request already returns it. It holds no
    // address: the one awaited below has to come from somewhere else.
    appState->data().profile = {{u"nickname"_s, u"Demo User"_s}, {u"gender"_s, u"female"_s}};
    open();
    QStringList texts;
    // Collects the panel's texts afresh on each try, since they change as the data arrives. The
    // last collection stays in `texts` for the failure message and the checks after the wait.
    const auto shownTexts = [&] {
        texts.clear();
        for (NolkText *text : page->panel()->findChildren<NolkText *>())
            texts.append(text->text());
        return texts.contains(S::of(page).settingsSecurityCurrentAccount(u"demo@nolk.test"_s));
    };
    ASSERT_TRUE(waitUntil(shownTexts)) << texts.join(u',').toStdString();
    EXPECT_NE(find(u"settings-sign-out"_s), nullptr);
    EXPECT_TRUE(texts.contains(u"Demo User"_s)) << texts.join(u',').toStdString();
    EXPECT_TRUE(texts.contains(u"female"_s)) << "a gender the list does not know, as it is";
}

TEST_F(SettingsPageTest, APanelsHeaderAndOverlayLastUntilTheEntryChanges)
{
    open(AccountMenuKey::memory);
    int backs = 0;
    // Calls the page's handler directly, as a panel's callback would. The third member builds the
    // trailing widget with the parent the titlebar gives it.
    page->_onHeaderChanged(SettingsSubpageHeader {u"Imported memories"_s, [&] { ++backs; },
                                                  [](QWidget *parent) {
                                                      auto *trailing = new NolkButton(u"Add"_s, parent);
                                                      trailing->setObjectName(u"header-trailing"_s);
                                                      return trailing;
                                                  }});
    settle();
    EXPECT_EQ(shownTitle(), u"Imported memories"_s);
    ASSERT_NE(page->titlebar()->trailing(), nullptr);
    EXPECT_EQ(page->titlebar()->trailing()->objectName(), u"header-trailing"_s);
    EXPECT_TRUE(page->titlebar()->backButton()->isVisible());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(page->titlebar()->backButton())->text(QAccessible::Name),
              S::of(page).settingsBack());
    // Esc inside the panel and a click on the back button run the same action, so the count goes
    // to 1 and then to 2.
    QTest::keyClick(page->panel(), Qt::Key_Escape);
    EXPECT_EQ(backs, 1) << "Esc leaves the subpage";
    QTest::mouseClick(page->titlebar()->backButton(), Qt::LeftButton);
    EXPECT_EQ(backs, 2);

    auto *overlay = new QWidget;
    overlay->setObjectName(u"memory-import-overlay"_s);
    // Watches the overlay, which the page will destroy below. The plain pointer must not be used
    // after that.
    const QPointer<QWidget> shown(overlay);
    page->_onMemoryImportOverlay(overlay);
    settle();
    // The overlay came without a parent: the page adopts it and stretches it over its whole area,
    // menu included.
    EXPECT_EQ(overlay->parentWidget(), page.data());
    EXPECT_EQ(overlay->geometry(), page->rect());
    EXPECT_TRUE(overlay->isVisible());

    // The active entry again changes nothing.
    page->_selectMenu(AccountMenuKey::memory);
    EXPECT_TRUE(page->header().has_value());
    EXPECT_EQ(page->memoryImportOverlay(), overlay);

    // A header and an overlay belong to the entry that asked for them. Left in place, they would
    // put a memory title and back action over the about panel.
    page->_selectMenu(AccountMenuKey::about);
    settle();
    // An object given to deleteLater() dies only when its DeferredDelete event is handled, and
    // processing events outside a running event loop may leave that event waiting. Sending it by
    // hand makes the check on `shown` reliable.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(page->header().has_value());
    EXPECT_EQ(page->memoryImportOverlay(), nullptr);
    EXPECT_FALSE(shown) << "the page let the overlay go";
    EXPECT_EQ(shownTitle(), S::of(page).settingsMenuAbout());
    EXPECT_EQ(page->titlebar()->trailing(), nullptr);
    EXPECT_FALSE(page->titlebar()->backButton()->isVisible());

    // A header without a back action shows its title and no back button.
    page->_onHeaderChanged(SettingsSubpageHeader {u"Licences"_s, {}, {}});
    EXPECT_EQ(shownTitle(), u"Licences"_s);
    EXPECT_FALSE(page->titlebar()->backButton()->isVisible());
    // An empty header gives the title back to the active entry's label.
    page->_onHeaderChanged(std::nullopt);
    EXPECT_EQ(shownTitle(), S::of(page).settingsMenuAbout());
}

TEST_F(SettingsPageTest, ChoosingAnEntryReloadsWhatItsPanelShows)
{
    // The about entry reloads nothing of its own, so it leaves the counts alone. It also differs
    // from the first row below, which matters because choosing the active entry again does
    // nothing.
    open(AccountMenuKey::about);
    // Every holder the table names is read once, so that an invalidation reloads it.
    const auto readAll = [this] {
        static_cast<void>(container->read(memorySettingsProvider));
        static_cast<void>(container->read(profileSettingsProvider));
        static_cast<void>(container->read(accountSettingsProvider));
        static_cast<void>(container->read(notionConnectionProvider));
        static_cast<void>(container->read(notificationSettingsProvider));
        static_cast<void>(container->read(modelSettingsProvider));
    };
    readAll();
    settle();
    // The first load has to be over before counting starts, or its request could pass for a
    // reload.
    ASSERT_TRUE(waitUntil([&] { return !container->read(modelSettingsProvider).isLoading(); }));
    // What choosing `key` must cause: a new GET on each path in `reloaded`, none on the other
    // watched paths, and exactly the records in `neighbours`, in that order.
    struct Row {
        AccountMenuKey key;
        QList<QStringView> reloaded;
        QStringList neighbours;
    };
    // The paths behind the holders that readAll() reads. A path added here needs its holder read
    // there as well, or no request would ever show up for it.
    const QList<QStringView> watched {
        FakeSettingsService::kMemorySettingsPath,       FakeAppStateService::kProfilePath,
        FakeSettingsService::kAccountSubscriptionPath,  FakeSettingsService::kThirdPartyConnectionsPath,
        FakeAppStateService::kNotificationSettingsPath, FakeAppStateService::kModelSettingsPath,
    };
    // Neighbouring rows have different keys, so each step is a real change of entry. For example,
    // soundManagement must fetch the model settings again and record voiceSettingsProvider, while
    // the other five watched paths stay quiet.
    const QList<Row> rows {
        {AccountMenuKey::accountSecurity, {FakeAppStateService::kProfilePath}, {}},
        {AccountMenuKey::memory, {FakeSettingsService::kMemorySettingsPath}, {}},
        {AccountMenuKey::appearance, {}, {}},
        {AccountMenuKey::transcription, {}, {}},
        {AccountMenuKey::soundManagement,
         {FakeAppStateService::kModelSettingsPath},
         {u"invalidate:voiceSettingsProvider"_s}},
        {AccountMenuKey::modelSettings, {FakeAppStateService::kModelSettingsPath}, {}},
        {AccountMenuKey::language, {}, {}},
        {AccountMenuKey::subscriptionUsage,
         {FakeSettingsService::kAccountSubscriptionPath},
         {u"invalidate:billingPlansProvider"_s, u"invalidate:pointsSummaryProvider"_s,
          u"invalidate:billingOrdersProvider"_s, u"invalidate:usageRecordsProvider"_s,
          u"invalidate:recordingAddonsProvider"_s, u"invalidate:pointsPackagesProvider"_s,
          u"invalidate:pendingSubscriptionsProvider"_s}},
        {AccountMenuKey::cloudStorage,
         {},
         {u"invalidate:cloudStorageOverviewProvider"_s, u"invalidate:cloudStorageFilesProvider"_s}},
        {AccountMenuKey::systemPermissions, {}, {}},
        {AccountMenuKey::notifications, {FakeAppStateService::kNotificationSettingsPath}, {}},
        {AccountMenuKey::privacy, {FakeSettingsService::kThirdPartyConnectionsPath}, {}},
        {AccountMenuKey::feedback, {}, {u"invalidate:feedbackSettingsProvider"_s}},
        {AccountMenuKey::about, {}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(AccountMenuConfig::idOf(row.key).toStdString());
        settle();
        // The counts are running totals, so each row needs its own starting point, taken after
        // settle() has let the previous row's requests finish.
        QHash<QString, int> before;
        for (QStringView path : watched)
            before.insert(path.toString(), gets(path));
        neighbours.clear();
        page->_selectMenu(row.key);
        // A holder that is still valid answers from memory, while an invalidated one fetches
        // again. Reading all of them therefore shows which ones the choice made stale.
        readAll();
        for (QStringView path : row.reloaded) {
            EXPECT_TRUE(waitUntil([&] { return gets(path) > before.value(path.toString()); }))
                << path.toString().toStdString();
        }
        // Gives an unwanted request time to appear before the other paths are checked for having
        // stayed the same.
        settle();
        for (QStringView path : watched) {
            if (!row.reloaded.contains(path)) {
                EXPECT_EQ(gets(path), before.value(path.toString())) << path.toString().toStdString();
            }
        }
        EXPECT_EQ(neighbours, row.neighbours);
        // The flag follows the visible entry: true in the cloudStorage row and false again from
        // the next row on.
        EXPECT_EQ(container->read(cloudStoragePanelActiveProvider), row.key == AccountMenuKey::cloudStorage);
    }
    delete page.data();
    EXPECT_FALSE(container->read(cloudStoragePanelActiveProvider));
}

TEST_F(SettingsPageTest, OpeningThePageReloadsTheRemoteSettingsAfterItsFirstFrame)
{
    static_cast<void>(container->read(memorySettingsProvider));
    static_cast<void>(container->read(notionConnectionProvider));
    settle();
    // One GET before the page exists. The check for 2 at the end then means exactly one more.
    ASSERT_TRUE(waitUntil([&] { return gets(FakeSettingsService::kThirdPartyConnectionsPath) == 1; }));
    const int memory = gets(FakeSettingsService::kMemorySettingsPath);
    // Built by hand because open() would settle at once, and the check that nothing is sent before
    // the first frame has to come between building and settling. The language entry reloads
    // nothing when chosen, so the reloads seen here come from opening the page.
    SettingsPage::Params params;
    params.container = container.get();
    params.initialKey = AccountMenuKey::language;
    page = new SettingsPage(std::move(params));
    EXPECT_EQ(gets(FakeSettingsService::kMemorySettingsPath), memory) << "nothing before the first frame";
    // Cleared so that only what is recorded after the first frame counts below.
    neighbours.clear();
    settle();
    // Invalidating alone sends no request that the test could count on. These reads make the stale
    // holders fetch again.
    static_cast<void>(container->read(memorySettingsProvider));
    static_cast<void>(container->read(notionConnectionProvider));
    EXPECT_TRUE(waitUntil([&] { return gets(FakeSettingsService::kMemorySettingsPath) > memory; }));
    EXPECT_TRUE(waitUntil([&] { return gets(FakeSettingsService::kThirdPartyConnectionsPath) == 2; }));
    EXPECT_TRUE(neighbours.contains(u"invalidate:voiceSettingsProvider"_s));
    EXPECT_TRUE(neighbours.contains(u"invalidate:cloudStorageFilesProvider"_s));
}

TEST_F(SettingsPageTest, TheHostsRebuildSwitchesOnlyToANewKey)
{
    open(AccountMenuKey::language);
    page->_selectMenu(AccountMenuKey::about);
    // The new key is compared with the last key the host gave, not with the active entry. Language
    // follows language, so the page stays on about although the two differ. Privacy is new to the
    // page, so it switches.
    page->setInitialKey(AccountMenuKey::language);
    EXPECT_EQ(page->activeKey(), AccountMenuKey::about) << "the same key keeps the user's entry";
    page->setInitialKey(AccountMenuKey::privacy);
    EXPECT_EQ(page->activeKey(), AccountMenuKey::privacy);
}

TEST_F(SettingsPageTest, TheMenuIsOneTabStopWalkedWithUpAndDown)
{
    open(AccountMenuKey::accountSecurity);
    // QApplication::focusWidget() is null unless one of the application's windows is active.
    window->activateWindow();
    SettingsNavigation *nav = page->navigation();
    // Only one entry may accept Tab. With fourteen tab stops a keyboard user would have to step
    // through the whole menu to reach the panel.
    int tabStops = 0;
    for (SettingsNavItem *entry : nav->items())
        tabStops += entry->focusPolicy() & Qt::TabFocus ? 1 : 0;
    EXPECT_EQ(tabStops, 1);
    nav->item(AccountMenuKey::accountSecurity)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(page->activeKey(), AccountMenuKey::accountSecurity) << "the first entry stays";
    const QList<AccountMenuKey> order = AccountMenuConfig::keys();
    // Each key goes to whatever has the focus, so the walk gets on only if focus and active entry
    // move together. The loop starts at 1 because the first entry is already active.
    for (qsizetype i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        EXPECT_EQ(page->activeKey(), order.at(i));
        EXPECT_EQ(QApplication::focusWidget(), nav->item(order.at(i)));
    }
    // The walk stops at the end and does not wrap round to the first entry.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(page->activeKey(), AccountMenuKey::about) << "the last entry stays";

    nav->item(AccountMenuKey::about)->setFocus(Qt::TabFocusReason);
    // From the menu's one tab stop, Shift+Tab leaves the list at once for the back row and does
    // not visit another entry.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), nav->backRow());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(closes, 1) << "back to the app by the keyboard";
}

TEST_F(SettingsPageTest, TheKeyboardReachesTheAccountEntrysSignOut)
{
    open();
    window->activateWindow();
    // The button arrives with the panel's content and can take the focus only when visible. It is
    // looked up afresh each time because it may not exist yet.
    ASSERT_TRUE(waitUntil([&] { return find(u"settings-sign-out"_s) && find(u"settings-sign-out"_s)->isVisible(); }));
    page->navigation()->item(AccountMenuKey::accountSecurity)->setFocus(Qt::TabFocusReason);
    // The number of stops on the way is left open, but five Tabs are the limit, so a focus that
    // gets stuck ends in a failure and not in an endless loop.
    for (int i = 0; i < 5 && QApplication::focusWidget() != find(u"settings-sign-out"_s); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The failure message below reads the focused widget, so a null has to end the test here.
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), find(u"settings-sign-out"_s))
        << QApplication::focusWidget()->metaObject()->className() << " "
        << QApplication::focusWidget()->objectName().toStdString();
}

TEST_F(SettingsPageTest, SigningOutClosesThePageEvenWhenTheRequestFails)
{
    // The server answers the token deletion with an error envelope. Its message is what the toast
    // must show, while the user is signed out locally and the page closes all the same.
    gateway.route("DELETE", u"/pellax-account/tokens"_s,
                  FakeResponse::envelope(QJsonValue::Null, u"500"_s, u"logout refused"_s));
    open();
    ASSERT_TRUE(test::waitFor(page->_signOut()));
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(toastTextsOnScreen(), (QStringList {u"logout refused"_s}));
    EXPECT_EQ(container->read(authStateProvider).status, AuthStatus::signedOut);

    // The old toast would spoil the exact comparison below, and a second sign-out needs a session
    // to end.
    dismissAllNolkToasts();
    signIn();
    // Makes an earlier helper step of signing out fail with a reason of two spaces. Such a blank
    // reason must be replaced by the general text, so that no empty toast appears.
    seam::AppStateSessionServices::current().pushSessionBindingUnbind
        = [](std::shared_ptr<AuthService>) -> QCoro::Task<Result<void, QString>> {
        co_return Result<void, QString>::failure(u"  "_s);
    };
    ASSERT_TRUE(test::waitFor(page->_signOut()));
    // The counter goes on from the first sign-out, so 2 means one close for each.
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(toastTextsOnScreen(), (QStringList {S::of(page).shellSignOutFailed()}));
}

TEST_F(SettingsPageTest, TheProfileNameAndPictureReachTheAccountMenu)
{
    // Raw values as a server may send them: spaces around the name, a plain http address and an
    // HTML-escaped ampersand.
    appState->data().profile
        = {{u"nickname"_s, u"  Lin  "_s}, {u"avatar"_s, u"http://cdn.nolk.test/pellax/avatar.png?a=1&amp;b=2"_s}};
    static_cast<void>(loaded(userProfileSummaryProvider));
    open();
    // Waits for the name itself, not just for any value, since a summary may be there before the
    // profile has arrived. It also makes the value() below safe to read.
    ASSERT_TRUE(waitUntil([&] {
        const AsyncValue<UserProfileSummary> summary = container->read(userProfileSummaryProvider);
        return summary.value() && summary.value()->nickname == u"Lin"_s;
    }));
    // Two changes show in the address: "http" became "https", and "a=1&amp;b=2" became "a=1&b=2".
    // Host and path stay as they were.
    EXPECT_EQ(container->read(userProfileSummaryProvider).value()->avatarUrl,
              u"https://cdn.nolk.test/pellax/avatar.png?a=1&b=2"_s);
}

} // namespace
} // namespace nolk::test
