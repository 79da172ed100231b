/*
 * Drives the notification settings panel against a fake gateway and checks what it shows, what it
 * posts and how it recovers when a save is refused. The fixture puts a panel into a window made in
 * SetUp, clicks or types on its rows, and reads the result from two sides: the selected state that
 * visible rows report to accessibility, and the bodies recorded at the settings path. Saving is
 * asynchronous, so the tests wait for a recorded post or a final row state before they compare.
 * Answers come from the shared fake state, or from a routed sequence where two saves must overlap.
 */
#include "app/generated/l10n/l10n.h"
#include "app/pages/settings/panels/notification_panel.h"
#include "app/providers/settings/settings_providers.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_switch.h"
#include "app/widgets/business/settings_panel_widgets.h"
#include "tests/support/fake_gateway/fake_gateway.h"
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

// The notification panel of a signed-in user in a shown window.
class NotificationPanelTest : public AppStateHoldersTest {
protected:
    void SetUp() override
    {
        AppStateHoldersTest::SetUp();
        window = makeSettingsTestWindow(QSize(1000, 700));
    }
    void TearDown() override
    {
        // The panel is a child of the window and goes with it, which also clears the QPointer.
        // Settling then lets leftover events run before the base fixture tears down its own
        // objects, so the base call comes last.
        window.reset();
        settle();
        AppStateHoldersTest::TearDown();
    }

    NotificationPanel *open()
    {
        panel = new NotificationPanel(*container);
        window->layout()->addWidget(panel);
        // The master switch is null until the settings have loaded. A test that expects the load
        // to fail has to build the panel itself, since this wait would run out.
        waitUntil([&] { return panel->masterSwitch() != nullptr; });
        settle();
        return panel;
    }
    NolkSwitch *master() const { return panel->masterSwitch()->switchControl(); }
    // Collects the selected state of the kind rows in the order of kindKeys(). A kind without a
    // visible row is left out, so the list is empty while the master switch is off, and a missing
    // row would shift the later ones. Compare the whole list rather than one index.
    QList<bool> kindsShown() const
    {
        QList<bool> selected;
        for (const QString &key : NotificationPanel::kindKeys()) {
            // Rows of an earlier state wait, hidden, for their deletion.
            if (SettingsCheckableRow *row = visibleKind(key))
                selected.append(QAccessible::queryAccessibleInterface(row)->state().selected);
        }
        return selected;
    }
    SettingsCheckableRow *visibleKind(const QString &key) const
    {
        // Several rows can carry the same object name after a rebuild, so taking the first match
        // could return a hidden one.
        for (SettingsCheckableRow *row : window->findChildren<SettingsCheckableRow *>(u"notification-kind-"_s + key)) {
            if (row->isVisible())
                return row;
        }
        return nullptr;
    }
    QList<QJsonObject> saves() const { return postBodies(FakeAppStateService::kNotificationSettingsPath); }
    void click(QWidget *widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); }
    // The kind must be on screen: visibleKind() returns null otherwise, and click() reads the
    // widget's rect.
    void clickKind(const QString &key)
    {
        click(visibleKind(key));
        settle();
    }

    std::unique_ptr<QWidget> window;
    QPointer<NotificationPanel> panel;
};

TEST_F(NotificationPanelTest, TheSwitchesReadTrueOneAndTheTextTrue)
{
    // The assignment replaces the whole object, so usageNotification is absent. The number 1 and
    // the boolean true count as on, while the text "1" and the missing key count as off, which
    // gives true, false, true, false below. The master is on through the text "true".
    appState->data().notificationSettings = {{u"pushNotification"_s, u"true"_s},
                                             {u"conversationReply"_s, 1},
                                             {u"recordingTranscription"_s, u"1"_s},
                                             {u"calendarEvent"_s, true}};
    open();
    EXPECT_TRUE(master()->value());
    EXPECT_EQ(kindsShown(), (QList<bool> {true, false, true, false}));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(master())->text(QAccessible::Name),
              S::of(panel).settingsNotificationUsageTitle());
}

TEST_F(NotificationPanelTest, TheMasterSwitchSendsTheKindsAndOffAlsoProductNews)
{
    open();
    click(master());
    // A post is recorded before its answer is applied, so the wait also asks for saving() to end.
    // Otherwise the next click could land on a switch that is still busy.
    ASSERT_TRUE(waitUntil([&] { return saves().size() == 1 && !panel->masterSwitch()->saving(); }));
    EXPECT_EQ(saves().at(0),
              (QJsonObject {{u"pushNotification"_s, false},
                            {u"conversationReply"_s, false},
                            {u"recordingTranscription"_s, false},
                            {u"calendarEvent"_s, false},
                            {u"usageNotification"_s, false},
                            {u"productUpdate"_s, false}}));
    EXPECT_FALSE(master()->value());
    EXPECT_TRUE(kindsShown().isEmpty()) << "the kinds hide with the master switch";

    click(master());
    ASSERT_TRUE(waitUntil([&] { return saves().size() == 2 && !panel->masterSwitch()->saving(); }));
    // Turning the master on again leaves productUpdate out of the body, so this switch can turn
    // product news off but does not turn it back on.
    EXPECT_FALSE(saves().at(1).contains(u"productUpdate"_s));
    EXPECT_EQ(kindsShown(), (QList<bool> {true, true, true, true}));
}

TEST_F(NotificationPanelTest, AKindTurnedOffByTheKeyboardKeepsTheFocus)
{
    open();
    // The window must be active for its row to hold the application's keyboard focus.
    window->activateWindow();
    SettingsCheckableRow *calendar = visibleKind(u"calendarEvent"_s);
    ASSERT_NE(calendar, nullptr);
    calendar->setFocus(Qt::TabFocusReason);
    QTest::keyClick(calendar, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return saves().size() == 1; }));
    settle();
    EXPECT_EQ(kindsShown(), (QList<bool> {true, true, false, true}));
    // Comparing pointers shows that the row is updated in place. A rebuilt row would be another
    // widget, and the keyboard user would lose their position.
    EXPECT_EQ(QApplication::focusWidget(), calendar);
}

TEST_F(NotificationPanelTest, ARefusedKindComesBackAsItWas)
{
    open();
    appState->refuseNotificationSaves(true);
    clickKind(u"calendarEvent"_s);
    ASSERT_TRUE(waitUntil([&] { return saves().size() == 1; }));
    // A single kind posts just its own key, unlike the master switch, which sends the kinds along
    // with it.
    EXPECT_EQ(saves().at(0), (QJsonObject {{u"calendarEvent"_s, false}}));
    ASSERT_TRUE(waitUntil([&] { return kindsShown() == QList<bool> {true, true, true, true}; }));
}

TEST_F(NotificationPanelTest, ARefusedKindDoesNotUndoALaterOneTheServerAccepted)
{
    open();
    // The first save gets a refusal that is held back until the test releases it, while the second
    // succeeds at once. The answers therefore arrive in the reverse order of the clicks.
    FakeResponse held;
    held.streamed = true;
    held.headers = {{"Content-Type", "application/json"}};
    held.steps = {StreamStep::hold(u"first"_s),
                  StreamStep::write(FakeResponse::envelope(QJsonValue::Null, u"500"_s, u"not saved"_s).body),
                  StreamStep::end()};
    gateway.routeSequence("POST", FakeAppStateService::kNotificationSettingsPath.toString(),
                          {held, FakeResponse::envelope(QJsonValue::Null)});
    clickKind(u"conversationReply"_s);
    // The second click waits until the first post is held at the gateway, so that the two
    // responses of the sequence go to the intended saves.
    ASSERT_TRUE(waitUntil([&] { return gateway.heldCount(u"first"_s) == 1; }));
    clickKind(u"usageNotification"_s);
    ASSERT_TRUE(waitUntil([&] { return saves().size() == 2; }));
    settle();
    gateway.release(u"first"_s);
    ASSERT_TRUE(waitUntil([&] {
        // Undoing has to touch the refused key alone. Restoring a copy of the settings taken
        // before the first click would give four times true and lose the accepted change to
        // usageNotification.
        return kindsShown() == QList<bool> {true, true, true, false};
    })) << "the refused kind is back on, the accepted one stays off";
}

TEST_F(NotificationPanelTest, ASuccessStatusWithARefusedEnvelopeShowsTheErrorWithItsRetry)
{
    appState->setFailing(FakeAppStateService::kNotificationSettingsPath.toString(), true);
    // Drops a value that may already be loaded, so that the panel has to fetch while the route is
    // failing.
    container->invalidate(notificationSettingsProvider);
    panel = new NotificationPanel(*container);
    window->layout()->addWidget(panel);
    ASSERT_TRUE(waitUntil([&] { return window->findChild<SettingsPanelError *>() != nullptr; }));
    auto *error = window->findChild<SettingsPanelError *>();
    EXPECT_EQ(error->messageText()->text(), S::of(panel).settingsNotificationLoadFailed());
    // The route recovers before the click, so that the request made by the reload gets a good
    // answer.
    appState->setFailing(FakeAppStateService::kNotificationSettingsPath.toString(), false);
    click(error->reloadButton());
    ASSERT_TRUE(waitUntil([&] { return panel->masterSwitch() != nullptr; }));
    EXPECT_TRUE(master()->value());
}

} // namespace
} // namespace nolk::test
