/*
 * Drives the desktop shell through clicks, keys, silent pushes and provider writes, then checks
 * the nav id, the content page, the settings layer and the providers it leaves behind. Each test
 * builds its page with makeShell() before touching shell; whatever must already be in place at
 * that moment, such as a replaced service hook or the fake update mode, is set up earlier. State
 * travels both ways: a click ends in a provider, and a provider write ends in the widgets, with
 * pump() letting the change through. Delays are tested by moving the clock with advance(), to just
 * before a deadline and then onto it.
 */
#include "app/generated/l10n/l10n.h"
#include "app/models/message_center_item.h"
#include "app/pages/calendar/calendar_page.h"
#include "app/pages/connector/connector_page.h"
#include "app/pages/focus/focus_page.h"
#include "app/pages/meeting/recording/meeting_section.h"
#include "app/pages/meeting/recording/recording_page.h"
#include "app/pages/meeting/window/meeting_recording_compliance_dialog.h"
#include "app/pages/message_center/message_center_page.h"
#include "app/pages/settings/about/app_update_views.h"
#include "app/pages/settings/settings_page.h"
#include "app/pages/shell/shell_seams.h"
#include "app/pages/shell/sidebar_navigation_views.h"
#include "app/pages/translation/face_to_face_translation_page.h"
#include "app/providers/app_providers.h"
#include "app/providers/app_state_seams.h"
#include "app/providers/meeting/meeting_list_first_page_notifier.h"
#include "app/providers/settings/app_update_providers.h"
#include "app/services/auth/auth_service.h"
#include "app/services/meeting/meeting_recording_compliance_store.h"
#include "app/services/update/app_update_controller.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_checkbox.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/nav_destination_tile.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/settings/fake_gateway_support_desk.h"
#include "tests/support/log_capture.h"
#include "tests/views/shell/shell_page_test_support.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// The count is a by-value parameter, so it lives in the coroutine's own frame. The loaders are
// plain lambdas that call this function; a lambda that was itself a coroutine would keep its
// captures in the lambda object instead, which has to outlive the task.
QCoro::Task<std::optional<int>> shellTestCount(int count)
{
    co_return count;
}

// An empty result is not the same as 0: a loaded 0 takes the badge away, while no result leaves
// the former count standing.
QCoro::Task<std::optional<int>> shellTestNoCount()
{
    co_return std::nullopt;
}

// Either argument may be empty: a landing page alone leads to a module, and the hotword test
// passes only an action.
SilentPushEvent navigateEvent(const QString &landingPage, const QString &action = {})
{
    SilentPushEvent event;
    event.kind = u"navigate"_s;
    event.action = action;
    event.landingPage = landingPage;
    return event;
}

class DesktopShellPageTest : public ShellPageTest {
protected:
    // The collapsed sidebar's tiles have keys of their own: "meeting" gives
    // nav-destination-meeting, or nav-destination-meeting-collapsed with the flag set. The caller
    // must name the form it means.
    NavDestinationTile *tile(const QString &id, bool collapsed = false) const
    {
        return find<NavDestinationTile>(u"nav-destination-"_s + id + (collapsed ? u"-collapsed"_s : QString()));
    }
    // Sends the number through the shell's own load rather than setting it, so the badge is
    // updated the way a real count would do it. The ASSERT leaves only this helper when it fails;
    // the calling test goes on.
    void setCount(int count)
    {
        // Captured by copy, because the shell keeps the loader after this helper has returned.
        shell->setMeetingUnreadCountLoader([count] { return shellTestCount(count); });
        ASSERT_TRUE(test::waitFor(shell->loadMeetingUnreadCount()));
        pump();
    }
};

TEST_F(DesktopShellPageTest, ShowsTheSidebarAndItsKeys)
{
    makeShell();
    EXPECT_EQ(shell->objectName(), u"desktop-shell-page"_s);
    for (const QString &key : {u"desktop-shell-sidebar"_s, u"global-new-recording"_s, u"sidebar-collapse-toggle"_s,
                               u"sidebar-logo"_s, u"nav-destination-home"_s, u"nav-destination-calendar"_s,
                               u"nav-destination-meeting"_s, u"nav-destination-connectors"_s,
                               u"sidebar-recent-section"_s, u"sidebar-account-area"_s, u"home-module-page"_s})
        EXPECT_NE(find(key), nullptr) << key.toStdString();
    EXPECT_EQ(shell->sidebar()->width(), DesktopShellPage::kExpandedWidth);
    EXPECT_TRUE(tile(u"home"_s)->isVisible());
    // With no conversation selected, the home tile counts as selected from the start.
    EXPECT_TRUE(tile(u"home"_s)->isSelected());
    EXPECT_FALSE(tile(u"calendar"_s)->isSelected());
    // The labels are compared with literal Chinese text, so these checks hold only while the zh_CN
    // strings are loaded.
    EXPECT_EQ(tile(u"meeting"_s)->destination().label, u"录音"_s);
    EXPECT_EQ(tile(u"meeting"_s)->accessibleName(), u"录音"_s);
    EXPECT_EQ(find<SidebarNewRecordingButton>(u"global-new-recording"_s)->accessibleName(), u"新录音"_s);
    // The keyboard reaches the header toggle, the new-recording button and every tile.
    for (const QString &key : {u"sidebar-collapse-toggle"_s, u"global-new-recording"_s, u"nav-destination-home"_s,
                               u"nav-destination-connectors"_s})
        EXPECT_EQ(find(key)->focusPolicy(), Qt::StrongFocus) << key.toStdString();
}

TEST_F(DesktopShellPageTest, ToggleCollapsesAndExpandsTheSidebar)
{
    makeShell();
    QSignalSpy collapsed(shell.data(), &DesktopShellPage::collapsedChanged);
    // One click has to show in three places: the provider, the signal, and the page's own flag and
    // target width.
    click(find<SidebarHeader>(u"sidebar-header"_s)->toggle());
    EXPECT_TRUE(container->read(sidebarCollapsedProvider));
    ASSERT_EQ(collapsed.count(), 1);
    // The outer first() is the first emission, the inner one its first argument: the new collapsed
    // state.
    EXPECT_TRUE(collapsed.first().first().toBool());
    EXPECT_TRUE(shell->isCollapsed());
    // The target width is compared, not the sidebar's current width, which reaches the target only
    // some time after the click.
    EXPECT_EQ(shell->sidebarTargetWidth(), DesktopShellPage::kCollapsedWidth);
    EXPECT_TRUE(find(u"sidebar-collapsed-nav"_s)->isVisible());
    // The expanded content is hidden, not destroyed: find() still returns it, and the second click
    // shows it again.
    EXPECT_FALSE(find(u"sidebar-expanded-content"_s)->isVisible());
    EXPECT_FALSE(find(u"sidebar-recent-section"_s)->isVisible());
    EXPECT_TRUE(tile(u"meeting"_s, true)->isVisible());
    // The tooltip names what the next click will do, so a collapsed sidebar offers to expand.
    EXPECT_EQ(find<SidebarHeader>(u"sidebar-header"_s)->toggle()->toolTip(), u"展开导航"_s);
    EXPECT_FALSE(find<SidebarLogo>(u"sidebar-logo"_s)->isVisible());

    click(find<SidebarHeader>(u"sidebar-header"_s)->toggle());
    EXPECT_FALSE(container->read(sidebarCollapsedProvider));
    EXPECT_EQ(shell->sidebarTargetWidth(), DesktopShellPage::kExpandedWidth);
    EXPECT_TRUE(find(u"sidebar-expanded-content"_s)->isVisible());
    EXPECT_EQ(find<SidebarHeader>(u"sidebar-header"_s)->toggle()->toolTip(), u"收起导航"_s);
}

// Goes through the modules by writing the nav id first, then by clicking and by keyboard, so both
// directions between the id and the page are covered.
TEST_F(DesktopShellPageTest, TilesSwitchTheModuleAndNeverShowABlankPage)
{
    makeShell();
    setNavId(u"calendar"_s);
    // qobject_cast gives null for a page of another type, so each ASSERT_NE checks the kind of
    // page as well as its presence and guards the lines after it.
    auto *calendar = qobject_cast<CalendarPage *>(shell->contentPage());
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->objectName(), u"calendar-page"_s);
    EXPECT_TRUE(calendar->isVisible());
    setNavId(u"translation"_s);
    auto *translation = qobject_cast<FaceToFaceTranslationPage *>(shell->contentPage());
    ASSERT_NE(translation, nullptr);
    EXPECT_EQ(translation->objectName(), u"translation-module-page"_s);
    EXPECT_TRUE(translation->isVisible());

    setNavId(u"messages"_s);
    auto *messages = qobject_cast<MessageCenterPage *>(shell->contentPage());
    ASSERT_NE(messages, nullptr);
    EXPECT_EQ(messages->objectName(), u"message-center-page"_s);
    EXPECT_TRUE(messages->isVisible());
    setNavId(u"connectors"_s);
    auto *connectors = qobject_cast<ConnectorPage *>(shell->contentPage());
    ASSERT_NE(connectors, nullptr);
    EXPECT_TRUE(connectors->isVisible());
    // Any other id shows the chat.
    setNavId(u"elsewhere"_s);
    auto *chat = qobject_cast<ChatPage *>(shell->contentPage());
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->objectName(), u"home-module-page"_s);
    EXPECT_TRUE(chat->isVisible());
    setNavId(u"meeting"_s);
    auto *section = qobject_cast<MeetingSection *>(shell->contentPage());
    ASSERT_NE(section, nullptr);
    EXPECT_TRUE(section->isVisible());
    // The section alone would pass the cast; this makes sure that the recordings page inside it
    // has been built as well.
    EXPECT_NE(find(u"meeting-recording-root"_s), nullptr);
    setNavId(u"focus"_s);
    auto *focus = qobject_cast<FocusPage *>(shell->contentPage());
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->titleText(), u"聚焦"_s);
    EXPECT_NE(find(u"focus-empty-content"_s), nullptr);

    // From here the id is read rather than written: the tile has to change it and take the
    // selection over from home.
    click(tile(u"calendar"_s));
    EXPECT_EQ(navId(), u"calendar"_s);
    EXPECT_TRUE(tile(u"calendar"_s)->isSelected());
    EXPECT_FALSE(tile(u"home"_s)->isSelected());
    // Enter on a focused tile presses it too.
    tile(u"connectors"_s)->setFocus();
    QTest::keyClick(tile(u"connectors"_s), Qt::Key_Return);
    pump();
    EXPECT_EQ(navId(), u"connectors"_s);
    // keyClick delivers the key to the widget it is given, so the home tile needs no setFocus()
    // here. Space must work like Return.
    QTest::keyClick(tile(u"home"_s), Qt::Key_Space);
    pump();
    EXPECT_EQ(navId(), u"home"_s);
}

TEST_F(DesktopShellPageTest, LeavingTheChatClearsItsSurface)
{
    makeShell();
    // Both spies are attached while the chat is still the shown module, so they see the signals
    // sent on the way out.
    QSignalSpy cleared(shell->chatPageController(), &ChatPageController::textSelectionCleared);
    QSignalSpy cancelled(shell->chatPageController(), &ChatPageController::voiceInputCancelled);
    // Home to calendar leaves the chat, which clears the text selection and cancels the voice
    // input once each.
    click(tile(u"calendar"_s));
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_EQ(cancelled.count(), 1);
    // Away from the chat already: nothing more to clear.
    click(tile(u"meeting"_s));
    EXPECT_EQ(cleared.count(), 1);
}

TEST_F(DesktopShellPageTest, MeetingBadgeCapsAt99)
{
    makeShell();
    // An empty text stands for no badge at all, as opposed to a badge with an empty label.
    struct Case {
        int count;
        std::optional<QString> text;
    };
    // 99 is the highest number written out and 100 the first that turns into "99+". The 1 at the
    // end shows that the badge also comes down again from the cap.
    for (const Case &c : {Case {0, std::nullopt}, Case {99, u"99"_s}, Case {100, u"99+"_s}, Case {1, u"1"_s}}) {
        setCount(c.count);
        EXPECT_EQ(shell->meetingUnreadCount(), c.count);
        EXPECT_EQ(DesktopShellPage::meetingBadgeText(c.count), c.text);
        NavNumericBadge *badge = tile(u"meeting"_s)->badge();
        if (!c.text) {
            EXPECT_EQ(badge, nullptr) << c.count;
            // Looks among the tile's children too, so that a badge widget left behind would be
            // found even if the accessor no longer returned it.
            EXPECT_EQ(tile(u"meeting"_s)->findChild<NavNumericBadge *>(u"nav-numeric-badge"_s), nullptr);
            continue;
        }
        ASSERT_NE(badge, nullptr) << c.count;
        EXPECT_EQ(badge->objectName(), u"nav-numeric-badge"_s);
        EXPECT_EQ(badge->text(), *c.text);
        // The spoken label is built on the capped text, so 100 is announced with "99+", not with
        // the full number.
        EXPECT_EQ(badge->semanticLabel(), *c.text + u" 条新生成纪要"_s);
        EXPECT_TRUE(badge->isVisible());
    }
    // Only the meeting tile carries it.
    EXPECT_EQ(tile(u"calendar"_s)->badge(), nullptr);
}

TEST_F(DesktopShellPageTest, AFailedCountKeepsTheBadge)
{
    makeShell();
    setCount(7);
    shell->setMeetingUnreadCountLoader([] { return shellTestNoCount(); });
    // The wait ends normally although the loader had no count to give; the page simply keeps the
    // 7.
    ASSERT_TRUE(test::waitFor(shell->loadMeetingUnreadCount()));
    EXPECT_EQ(shell->meetingUnreadCount(), 7);
    // The loader still returns nothing, so the 0 that follows cannot come from a load: this call
    // itself resets the count and removes the badge.
    shell->onTranscribedMeetingsChanged(true);
    pump();
    EXPECT_EQ(shell->meetingUnreadCount(), 0);
    EXPECT_EQ(tile(u"meeting"_s)->badge(), nullptr);
}

TEST_F(DesktopShellPageTest, SelectingTheMeetingTwiceRefreshesItOnce400msAfterTheSecondTap)
{
    // Counts the list requests that reached the fake gateway. The test compares this number before
    // and after, since the page's first loads use the same path.
    const auto fetched = [this] { return gateway.requestsTo(FakeMeetingService::kListPath.toString()).size(); };
    makeShell();
    // The recordings' first page is loaded once, as the section would.
    (void)container->read(meetingListFirstPageProvider);
    // Waits the first load out, so that its request is not still under way when the baseline is
    // taken.
    waitUntil([&] { return !container->read(meetingListFirstPageProvider).isLoading(); });
    pump();
    click(tile(u"meeting"_s));
    // The recordings page's own first loads come first.
    auto *page = find<RecordingPage>(u"meeting-recording-root"_s);
    ASSERT_NE(page, nullptr);
    // Both the first list load and the processing probe must be over; a late request of theirs
    // would otherwise look like the refresh being tested.
    waitUntil([&] {
        pump();
        return !page->state()->initialLoading() && page->state()->processingProbed();
    });
    const qsizetype before = fetched();
    // The second tap comes 300 ms after this point and nothing happens for another 399 ms. A delay
    // counted from the first tap would already have run out within that time, so the check proves
    // that it starts at the second.
    advance(300ms);
    click(tile(u"meeting"_s));
    advance(399ms);
    settle();
    EXPECT_EQ(fetched(), before);
    // Completes the 400 ms after the second tap.
    advance(1ms);
    waitUntil([&] { return fetched() > before; });
    // Another full second without a further request shows that the two taps led to one refresh,
    // not two.
    advance(1000ms);
    settle();
    EXPECT_EQ(fetched(), before + 1);
}

TEST_F(DesktopShellPageTest, PushLandingOnTheShownMeetingReachesItOneFrameLater)
{
    makeShell();
    click(tile(u"meeting"_s));
    // The same id is already waiting when the push arrives, which is the case where the new value
    // would equal the old one.
    container->notifier(pendingPushMeetingIdProvider)->setState(u"m1"_s);
    SilentPushBus::instance().publish(navigateEvent(u"/meeting/detail/m1"_s));
    // Read without a pump(), so this is the state straight after publish(): the shell has emptied
    // the provider at once and hands the id over later.
    EXPECT_EQ(container->read(pendingPushMeetingIdProvider), std::nullopt);
    auto *page = find<RecordingPage>(u"meeting-recording-root"_s);
    ASSERT_NE(page, nullptr);
    // The section takes the meeting a frame later and opens it.
    ASSERT_TRUE(waitUntil([&] {
        pump();
        // There is no active meeting until the section has opened one, so that is tested before
        // its id is read.
        return page->state()->activeMeeting() && page->state()->activeMeeting()->meetingId == u"m1"_s;
    }));
    EXPECT_EQ(container->read(pendingPushMeetingIdProvider), std::nullopt) << "consumed by the section";
    EXPECT_EQ(navId(), u"meeting"_s);
}

TEST_F(DesktopShellPageTest, PushLandingFromTheChatSwitchesToTheMeeting)
{
    makeShell();
    QSignalSpy cleared(shell->chatPageController(), &ChatPageController::textSelectionCleared);
    SilentPushEvent event;
    event.kind = u"message"_s;
    // A message push carries its landing page along here; the flag marks it as opened from the
    // notification.
    event.openFromNotification = true;
    event.landingPage = u"/meeting/detail/m5"_s;
    // The flag travels in the push parameters and has to arrive in a provider of its own, next to
    // the meeting id.
    event.params = QJsonObject {{u"openHotwordExtract"_s, true}};
    SilentPushBus::instance().publish(event);
    pump();
    EXPECT_EQ(navId(), u"meeting"_s);
    EXPECT_EQ(container->read(pendingPushMeetingIdProvider), u"m5"_s);
    EXPECT_TRUE(container->read(pendingPushOpenHotwordExtractProvider));
    // A push that leaves the chat clears its text selection just as a click on another tile does.
    EXPECT_EQ(cleared.count(), 1);
    // A message push also moves the bell's tick.
    EXPECT_EQ(shell->sidebarRefreshTick(), 1);
}

TEST_F(DesktopShellPageTest, AnEventPublishedBeforeTheShellIsNotHandled)
{
    signIn();
    // The bus is one instance for the whole process, so this event is on it before the page
    // exists. A new shell must not act on it, or it would open on the calendar.
    SilentPushBus::instance().publish(navigateEvent(u"/calendar"_s));
    makeShell();
    pump();
    EXPECT_EQ(navId(), u"home"_s);
    // The very same event is obeyed now, so it was the timing and not its content that kept the
    // first one from being handled.
    SilentPushBus::instance().publish(navigateEvent(u"/calendar"_s));
    pump();
    EXPECT_EQ(navId(), u"calendar"_s);
    // A clear bumps the version but carries no event.
    SilentPushBus::instance().clear();
    pump();
    EXPECT_EQ(navId(), u"calendar"_s);
}

TEST_F(DesktopShellPageTest, HotwordAutoExtractGivesAFreshSettingsPageOnTranscription)
{
    makeShell();
    shell->openSettings(AccountMenuKey::privacy);
    pump();
    // A QPointer turns null when its page is deleted, which is how the test later tells a replaced
    // page from a reused one.
    const QPointer<SettingsPage> first = shell->settingsPage();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->activeKey(), AccountMenuKey::privacy);
    // The number is compared relative to this one, because opening the settings may already have
    // raised it.
    const int generation = shell->settingsGeneration();
    // Only the action is given; the landing page stays empty, so the action alone must lead to the
    // settings.
    SilentPushBus::instance().publish(navigateEvent({}, u"action.settings.hotword_automaticExtract"_s));
    pump();
    EXPECT_TRUE(shell->settingsOpen());
    EXPECT_EQ(shell->settingsGeneration(), generation + 1);
    // The old page is gone after the pump(), not merely hidden behind the new one.
    EXPECT_FALSE(first);
    ASSERT_NE(shell->settingsPage(), nullptr);
    EXPECT_EQ(shell->settingsPage()->activeKey(), AccountMenuKey::transcription);
    EXPECT_TRUE(shell->settingsPage()->openAddTerms());
    EXPECT_EQ(find(u"settings-page"_s), shell->settingsPage());
}

TEST_F(DesktopShellPageTest, SettingsLayerHidesButKeepsTheShell)
{
    makeShell();
    click(tile(u"calendar"_s));
    // Kept to compare identity: the calendar under the settings has to be this same widget, during
    // and after, so that its state survives.
    QWidget *calendar = shell->contentPage();
    // Other parts of the app can ask for the settings by writing this provider. The shell empties
    // it on opening, so a request is used up once.
    container->notifier(pendingSettingsMenuKeyProvider)->setState(AccountMenuKey::language);
    pump();
    EXPECT_TRUE(shell->settingsOpen());
    EXPECT_EQ(container->read(pendingSettingsMenuKeyProvider), std::nullopt);
    ASSERT_NE(shell->settingsPage(), nullptr);
    EXPECT_EQ(shell->settingsPage()->activeKey(), AccountMenuKey::language);
    EXPECT_TRUE(find(u"settings-nav-title"_s)->isVisible());
    EXPECT_EQ(find<NolkText>(u"settings-nav-title"_s)->text(), u"设置"_s);
    EXPECT_FALSE(find(u"desktop-shell"_s)->isVisible());
    EXPECT_EQ(shell->contentPage(), calendar);
    // Another key while open switches the section of the same page.
    const QPointer<SettingsPage> page = shell->settingsPage();
    shell->openSettings(AccountMenuKey::about);
    // openSettings() on an open layer keeps the page and changes its section, unlike the hotword
    // action, which builds a new page.
    EXPECT_EQ(shell->settingsPage(), page.data());
    EXPECT_EQ(page->activeKey(), AccountMenuKey::about);

    // Set by hand to stand for an open storage panel; closing the settings must reset it, or it
    // would stay true with no panel on screen.
    container->notifier(cloudStoragePanelActiveProvider)->setState(true);
    click(find(u"settings-nav-back"_s));
    EXPECT_FALSE(shell->settingsOpen());
    EXPECT_FALSE(container->read(cloudStoragePanelActiveProvider));
    EXPECT_TRUE(find(u"desktop-shell"_s)->isVisible());
    EXPECT_EQ(shell->contentPage(), calendar);
}

TEST_F(DesktopShellPageTest, CtrlNStartsANewChatOnlyWhileSettingsAreClosed)
{
    makeShell();
    QSignalSpy started(shell->chatPageController(), &ChatPageController::newChatStarted);
    // Leaves home first, so that the return to it can be seen as the shortcut's effect.
    click(tile(u"calendar"_s));
    pressNewChatShortcut(tile(u"calendar"_s));
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(navId(), u"home"_s);

    click(tile(u"calendar"_s));
    shell->openSettings();
    pump();
    // The key goes where a user's would, to the focused widget. If nothing has focus, the settings
    // page receives it, so that keyClick is not handed a null widget.
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : shell->settingsPage();
    QTest::keyClick(target, Qt::Key_N, Qt::ControlModifier);
    pump();
    // Still the 1 from before: the shortcut has neither started a chat nor moved the nav id behind
    // the settings.
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(navId(), u"calendar"_s);
}

TEST_F(DesktopShellPageTest, LandingTargetsApplyTheFirstMatchingRule)
{
    int upgrades = 0;
    // Replaced before the shell is made. The lambda holds a reference to the local counter, so the
    // hook must not be called once this test has ended.
    seam::ShellNeighbourServices::replaceForTesting().showFirstPayCashierOrUpgradeDialog
        = [&upgrades](QWidget *) { ++upgrades; };
    makeShell();
    PushLandingTarget cloud;
    cloud.openCloudSettings = true;
    // Both flags are set on purpose: the cloud settings come first, and the upgrade counter must
    // stay at 0.
    cloud.openSubscriptionUpgrade = true;
    shell->applyLandingTarget(cloud);
    EXPECT_TRUE(shell->settingsOpen());
    EXPECT_EQ(shell->settingsMenuKey(), AccountMenuKey::cloudStorage);
    EXPECT_EQ(upgrades, 0);

    PushLandingTarget upgrade;
    upgrade.openSubscriptionUpgrade = true;
    // The same upgrade flag alone does reach the dialog hook, so the 0 above was a matter of
    // precedence.
    shell->applyLandingTarget(upgrade);
    EXPECT_EQ(upgrades, 1);

    QSignalSpy selected(shell->chatPageController(), &ChatPageController::conversationSelected);
    setNavId(u"calendar"_s);
    PushLandingTarget conversation;
    conversation.shellNavId = u"home"_s;
    conversation.conversationId = u"c7"_s;
    shell->applyLandingTarget(conversation);
    pump();
    // The layer that the cloud target opened must be closed again, or the conversation would be
    // hidden behind it.
    EXPECT_FALSE(shell->settingsOpen());
    EXPECT_EQ(navId(), u"home"_s);
    EXPECT_EQ(shell->selectedConversationId(), u"c7"_s);
    EXPECT_EQ(container->read(selectedConversationIdProvider), u"c7"_s);
    // One landing announces the conversation once, even though the module changes in the same
    // step.
    ASSERT_EQ(selected.count(), 1);
    // The chat page is up and opened it.
    ASSERT_NE(shell->chatPageController()->attached(), nullptr);
    EXPECT_EQ(shell->chatPageController()->attached()->activeConversationId(), u"c7"_s);
    // A conversation is selected: the new-chat tile is not.
    EXPECT_FALSE(tile(u"home"_s)->isSelected());

    PushLandingTarget translation;
    translation.shellNavId = u"translation"_s;
    shell->applyLandingTarget(translation);
    EXPECT_EQ(navId(), u"translation"_s);
    // A target with nothing set is a no-op: it must not fall back to home.
    shell->applyLandingTarget(PushLandingTarget {});
    EXPECT_EQ(navId(), u"translation"_s);
}

TEST_F(DesktopShellPageTest, MessageItemOpenLogsAndLands)
{
    makeShell();
    // Captures the log from here on, so it has to be alive before the item is opened.
    ScopedLogCapture log;
    MessageCenterItem item;
    item.messageId = u"n1"_s;
    item.type = u"meeting"_s;
    item.title = u"纪要已生成"_s;
    // The item has no landing page; its type and this related id are enough to reach the meeting.
    item.relatedId = u"m9"_s;
    item.createdAt = u"2024-03-05T09:00:00Z"_s;
    shell->onSidebarMessageItemOpen(item);
    pump();
    EXPECT_EQ(navId(), u"meeting"_s);
    EXPECT_EQ(container->read(pendingPushMeetingIdProvider), u"m9"_s);
    // The fields left unset above, such as body and readAt, are logged as null. The text is
    // matched literally, so a change of field order or spacing breaks the test.
    EXPECT_TRUE(log.lines().contains(u"[sidebar-message] click messageId=n1 type=meeting title=纪要已生成 body=null "
                                     u"relatedId=m9 relatedTitle=null landingPage=null createdAt=2024-03-05T09:00:00Z "
                                     u"readAt=null"_s));
    EXPECT_TRUE(
        log.lines().contains(u"[sidebar-message] landing target=PushLandingTarget(shellNavId=meeting, meetingId=m9, "
                             u"conversationId=null, openCloudSettings=false, openSubscriptionUpgrade=false)"_s));
}

TEST_F(DesktopShellPageTest, NewChatResetsTheSelection)
{
    makeShell();
    QSignalSpy started(shell->chatPageController(), &ChatPageController::newChatStarted);
    // Starts from a selected conversation on another module, so the click has to undo both: drop
    // the selection and return home.
    container->notifier(selectedConversationIdProvider)->setState(u"c1"_s);
    setNavId(u"meeting"_s);
    click(tile(u"home"_s));
    EXPECT_EQ(navId(), u"home"_s);
    EXPECT_EQ(container->read(selectedConversationIdProvider), std::nullopt);
    EXPECT_EQ(started.count(), 1);
    EXPECT_TRUE(tile(u"home"_s)->isSelected());
}

TEST_F(DesktopShellPageTest, SidebarRefreshIsDebouncedAndPolled)
{
    makeShell();
    QSignalSpy ticks(shell.data(), &DesktopShellPage::sidebarRefreshTicked);
    click(tile(u"calendar"_s));
    // The second click restarts the one-second wait. After 600 + 999 ms there is still no tick,
    // although the first click is 1599 ms ago; 1 ms more brings a single tick for both clicks.
    advance(600ms);
    click(tile(u"connectors"_s));
    advance(999ms);
    EXPECT_EQ(ticks.count(), 0);
    advance(1ms);
    EXPECT_EQ(ticks.count(), 1);
    // Without any further click, the polling alone adds one tick in two minutes.
    advance(120s);
    EXPECT_EQ(ticks.count(), 2);
}

TEST_F(DesktopShellPageTest, MeetingRecountAfterDetailWaitsOneSecond)
{
    makeShell();
    int loads = 0;
    // Installed after makeShell(), so loads made while the shell was being built are not counted.
    shell->setMeetingUnreadCountLoader([&loads] {
        ++loads;
        return shellTestCount(3);
    });
    shell->scheduleMeetingUnreadRefreshAfterDetail();
    // The second request at 500 ms pushes the deadline from 1000 ms to 1500 ms. At 1499 ms nothing
    // has loaded; at 1500 ms one load serves both requests.
    advance(500ms);
    shell->scheduleMeetingUnreadRefreshAfterDetail();
    advance(999ms);
    EXPECT_EQ(loads, 0);
    advance(1ms);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(shell->meetingUnreadCount(), 3);
}

TEST_F(DesktopShellPageTest, SignOutErrorShowsADangerToast)
{
    makeShell();
    // The server refuses the sign-out with a code and a message of its own; the toast is expected
    // to carry that message word for word.
    gateway.route("DELETE", u"/pellax-account/tokens"_s,
                  FakeResponse::envelope(QJsonValue(), u"SERVER_BUSY"_s, u"服务繁忙"_s));
    // The task comes to its end in spite of the refusal, because the error is turned into a toast.
    ASSERT_TRUE(test::waitFor(shell->signOutWithErrorToast()));
    pump();
    const QList<NolkToast *> toasts = nolkToastsOnScreen();
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts.first()->messageText()->text(), u"服务繁忙"_s);
}

TEST_F(DesktopShellPageTest, NewRecordingAsksConsentFirstAndAFailedOpenShowsAToast)
{
    makeShell();
    // A closed dialog may wait for its deletion: what counts is what shows.
    const auto consentShown = [this] {
        QWidget *panel = find(MeetingRecordingComplianceDialog::kPanelKey.toString());
        return panel && panel->isVisible();
    };
    // Not confirmed yet: the consent notice comes first; declining opens nothing and says nothing.
    click(find(u"global-new-recording"_s));
    pump();
    auto *start = find<NolkButton>(MeetingRecordingComplianceDialog::kStartKey.toString());
    ASSERT_TRUE(start);
    // Starting is locked until consent is given, so the button exists but cannot be pressed.
    EXPECT_FALSE(start->usable()) << "until the box is ticked";
    // The dialog's host offers a bounded height on a small screen: the panel builds its buttons anew.
    auto *panel = find<NolkDesktopDialogPanel>(MeetingRecordingComplianceDialog::kPanelKey.toString());
    ASSERT_TRUE(panel);
    for (const std::optional<qreal> offered : {std::optional<qreal>(300), std::optional<qreal>()}) {
        // The button is fetched again after each change, since the earlier pointer may belong to a
        // replaced one. The lock must survive the rebuild both with a limited height and without a
        // limit.
        panel->setOfferedHeight(offered);
        EXPECT_FALSE(panel->primaryButton()->usable()) << "until the box is ticked, offered " << offered.value_or(-1);
    }
    click(find(MeetingRecordingComplianceDialog::kCancelKey.toString()));
    pump();
    EXPECT_FALSE(consentShown());
    EXPECT_TRUE(nolkToastsOnScreen().isEmpty());
    // The fallback is true, so a lookup that yields no answer fails this check instead of passing
    // as "not confirmed".
    EXPECT_FALSE(test::waitFor(MeetingRecordingComplianceStore::hasConfirmed(auth->session()->userId)).value_or(true));

    // Confirmed: no notice; this test process has no window layer, so the window cannot open.
    ASSERT_TRUE(
        test::waitFor(MeetingRecordingComplianceStore::markConfirmed(QString(u"  "_s + auth->session()->userId))));
    // The consent was stored under the user id with two leading spaces, and still no notice
    // appears: the store treats both spellings as the same user.
    click(find(u"global-new-recording"_s));
    pump();
    EXPECT_FALSE(consentShown());
    const QList<NolkToast *> toasts = nolkToastsOnScreen();
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts.first()->messageText()->text(), u"无法打开录音窗口，请重试"_s);
}

// The keyboard alone gives the consent: Tab reaches the box and the notice,
// Space ticks the box, and Return on the start button confirms it.
TEST_F(DesktopShellPageTest, TheKeyboardAloneGivesTheRecordingConsent)
{
    makeShell();
    click(find(u"global-new-recording"_s));
    pump();
    auto *box = find<NolkCheckbox>(MeetingRecordingComplianceDialog::kCheckboxKey.toString());
    auto *panel = find<NolkDesktopDialogPanel>(MeetingRecordingComplianceDialog::kPanelKey.toString());
    ASSERT_TRUE(box && panel);
    QStringList visited;
    // Presses Tab at most 8 times until the target has focus, and records each stop for the
    // failure message. The bound keeps a target that cannot be reached from looping forever.
    const auto tabTo = [&](QWidget *target) {
        for (int i = 0; i < 8 && QApplication::focusWidget() != target; ++i) {
            // Before anything has focus, the key goes to the dialog's window, which then picks the
            // first stop.
            QWidget *from = QApplication::focusWidget() ? QApplication::focusWidget() : box->window();
            QTest::keyClick(from, Qt::Key_Tab);
            pump();
            visited.append(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : u"-"_s);
        }
        // Checked again after the loop, so that a target reached by the eighth Tab still counts.
        return QApplication::focusWidget() == target;
    };
    ASSERT_TRUE(tabTo(box)) << visited.join(u' ').toStdString();
    // Every stop of a full round is one of the dialog's controls.
    const QStringList controls {MeetingRecordingComplianceDialog::kCheckboxKey.toString(),
                                MeetingRecordingComplianceDialog::kPrivacyKey.toString(),
                                MeetingRecordingComplianceDialog::kCancelKey.toString(),
                                MeetingRecordingComplianceDialog::kStartKey.toString()};
    QStringList round;
    // Six steps for four named controls, so the round runs past the last one and shows that Tab
    // wraps inside the dialog.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        pump();
        QWidget *at = QApplication::focusWidget();
        // Ends the test at the first step outside: the next keyClick needs a focused widget, and
        // the name is read from this one.
        ASSERT_TRUE(at && panel->isAncestorOf(at)) << "focus stays in the dialog";
        round.append(at->objectName());
        EXPECT_TRUE(controls.contains(at->objectName()) || qobject_cast<NolkPressable *>(at))
            << "an unnamed stop: " << at->metaObject()->className() << " after " << round.join(u' ').toStdString();
    }
    // The round may have ended on any stop, so focus is brought back to the box before it is
    // ticked.
    ASSERT_TRUE(tabTo(box)) << visited.join(u' ').toStdString();
    QTest::keyClick(box, Qt::Key_Space);
    pump();
    EXPECT_TRUE(box->value());
    // The panel builds its buttons anew when the start action changes.
    NolkButton *start = panel->primaryButton();
    ASSERT_TRUE(start);
    EXPECT_TRUE(start->usable());
    QTest::keyClick(box, Qt::Key_Tab);
    pump();
    // The rebuilt buttons must not upset the Tab order: the notice still follows the box.
    EXPECT_EQ(QApplication::focusWidget(), find(MeetingRecordingComplianceDialog::kPrivacyKey.toString()));
    ASSERT_TRUE(tabTo(start)) << visited.join(u' ').toStdString();
    QTest::keyClick(start, Qt::Key_Return);
    pump();
    // Storing the consent is asynchronous, so the store is asked repeatedly. Here the fallback is
    // false: no answer yet means keep waiting.
    EXPECT_TRUE(waitUntil([&] {
        return test::waitFor(MeetingRecordingComplianceStore::hasConfirmed(auth->session()->userId)).value_or(false);
    }));
}

TEST_F(DesktopShellPageTest, OpenAllMessagesShowsTheMessageCenter)
{
    makeShell();
    shell->openAllMessages();
    // Read without a pump(): openAllMessages() changes the module before it returns.
    EXPECT_EQ(navId(), u"messages"_s);
    EXPECT_NE(find(u"message-center-page"_s), nullptr);
}

} // namespace
} // namespace nolk::test

namespace nolk::test {
namespace {

TEST_F(DesktopShellPageTest, AnOptionalUpdateShowsTheButtonWhichOffersIt)
{
    // Makes the fake server offer an update that may be declined; the shell learns of it only
    // through the check below.
    FakeSupportDesk::install(gateway)->data().updateMode = FakeUpdateMode::optional;
    makeShell();
    EXPECT_EQ(find(u"app-update-available-button"_s), nullptr) << "no update known yet";
    QCoro::Task<AppUpdateCheckResult> checking = container->notifier(appUpdateControllerProvider)->checkForUpdate();
    ASSERT_TRUE(test::waitFor(std::move(checking)).has_value());
    pump();
    auto *button = find<AppUpdateAvailableButton>(u"app-update-available-button"_s);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->size(), QSize(36, 36));
    // Taken from the loaded strings instead of a literal, so this check holds in any language.
    EXPECT_EQ(button->toolTip(), S::of(button).appUpdateAvailable());
    click(button);
    pump();
    ASSERT_FALSE(NolkDialogRoute::openRoutes().isEmpty());
    // The last route is the topmost dialog. Dismissing it declines the offer for now but does not
    // forget the update.
    NolkDialogRoute::openRoutes().last()->dismiss();
    pump();
    EXPECT_NE(find(u"app-update-available-button"_s), nullptr) << "a dismissed offer keeps the button";
}

} // namespace
} // namespace nolk::test
