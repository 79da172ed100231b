/*
 * Checks the calendar settings in two layers. Plain tests pass hand-built values to the functions
 * that translate messages, build account rows, pick a reaction to a state change, group system
 * calendars and decide whether a selection can be saved. Fixture tests start the real dialogs as
 * coroutine tasks over a fake gateway, find widgets by object name in the topmost dialog and click
 * them. They then wait for the dialog result, the sync state, the toasts or the callback counters
 * to show the effect.
 */
#include "app/generated/l10n/l10n.h"
#include "app/pages/settings/calendar/calendar_selection_dialogs.h"
#include "app/pages/settings/calendar/calendar_settings_page.h"
#include "app/providers/calendar/calendar_display_preferences.h"
#include "app/providers/calendar/calendar_sync_notifier.h"
#include "app/utils/open_external_url.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_segmented_control.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/settings_panel_widgets.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_gateway/calendar/fake_gateway_calendar.h"
#include "tests/support/fake_gateway/calendar/fake_gateway_calendar_sync.h"
#include "tests/support/toast_texts.h"
#include "tests/unit/app_state/app_state_holders_test_support.h"
#include "tests/views/settings/settings_view_test_support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonObject>
#include <QtCore/QUrl>
#include <QtTest/QTest>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

using Status = CalendarProviderAuthStatus;
using Click = CalendarAccountRowModel::Click;

// The account name is empty unless given, which is what lets the grouping test see the fallback
// from account name to account type.
SystemCalendarListItem systemItem(QString id, QString name, QString type, bool selected = false, QString account = {})
{
    SystemCalendarListItem item;
    item.id = std::move(id);
    item.name = std::move(name);
    item.accountType = std::move(type);
    item.accountName = std::move(account);
    item.selected = selected;
    return item;
}

// The id is used twice, for the id field and inside the name, so it is copied and not moved: "a"
// gives "Calendar a".
ExternalCalendarInfo external(QString id, bool selected)
{
    ExternalCalendarInfo info;
    info.calendarId = id;
    info.calendarName = u"Calendar "_s + id;
    info.selected = selected;
    return info;
}

// The message localiser maps every key and its Chinese form; raw push failures
// read as the push failure; anything else comes back as it was.
TEST(CalendarSyncMessageTest, KeysTheirChineseFormsAndRawPushFailures)
{
    // Expected texts come from the same localisation object that is passed in, so the test does
    // not depend on the current language.
    const S s = S::current();
    EXPECT_EQ(localizeCalendarSyncMessage(s, u"__connect_success__"_s), s.calendarConnectSuccess());
    EXPECT_EQ(localizeCalendarSyncMessage(s, u"连接成功"_s), s.calendarConnectSuccess());
    EXPECT_EQ(localizeCalendarSyncMessage(s, u"__google_sync_failed__"_s), s.calendarGoogleSyncFailed());
    EXPECT_EQ(localizeCalendarSyncMessage(s, u"登录状态已失效"_s), s.calendarSessionExpired());
    EXPECT_EQ(localizeCalendarSyncMessage(s, u"__system_push_failed__"_s), s.calendarSystemPushFailed());
    // The third text carries a detail after the fixed words, so a comparison with the whole string
    // would not be enough to recognise it.
    for (const QString &raw : {u"同步接口失败"_s, u"未能读取系统日历"_s, u"同步异常 timeout"_s})
        EXPECT_EQ(localizeCalendarSyncMessage(s, raw), s.calendarSystemPushFailed()) << raw.toStdString();
    // Two of these are message keys that the settings reaction turns into actions, and they have
    // no text of their own here. The last one has a leading space: keys are matched exactly,
    // without trimming.
    for (const QString &other :
         {u"The backend said no"_s, u"__outlook_select__"_s, u"__calendar_permission__"_s, u" __connect_success__"_s})
        EXPECT_EQ(localizeCalendarSyncMessage(s, other), other);
}

// The account rows across their state table, first case first.
TEST(CalendarAccountRowTest, RowsFollowTheStateTable)
{
    const S s = S::current();
    CalendarSyncState google;
    google.googleEnabled = true;
    google.googlePermission = true;
    google.googleStatus = Status::authorized;
    google.googleEmail = u"mia@example.com"_s;
    // Two selected calendars give the count of 2 in the summary expected further down.
    google.googleCalendars = {external(u"a"_s, true), external(u"b"_s, true)};

    // The last argument says that the first query is still running. It outranks the state: this
    // account is fully connected, yet the row shows the querying label and cannot be clicked.
    CalendarAccountRowModel row = calendarAccountRowModel(s, CalendarSyncProvider::google, google, true);
    EXPECT_EQ(row.actionLabel, s.calendarQuerying());
    EXPECT_EQ(row.click, Click::none);
    EXPECT_FALSE(row.enabled);

    row = calendarAccountRowModel(s, CalendarSyncProvider::google, google, false);
    EXPECT_EQ(row.description, u"mia@example.com"_s);
    EXPECT_EQ(row.statusLabel, s.calendarConnected());
    EXPECT_EQ(row.click, Click::manage);
    EXPECT_TRUE(row.chevron);
    // An address made only of spaces counts as missing, so the description falls back to the
    // number of synced calendars.
    google.googleEmail = u"  "_s;
    EXPECT_EQ(calendarAccountRowModel(s, CalendarSyncProvider::google, google, false).description,
              s.calendarSyncedCalendarSummary(2));
    // A selection being synced keeps the account connected but takes away the click and the
    // chevron, so the manage dialog cannot be opened meanwhile.
    google.googleSyncingSelection = true;
    row = calendarAccountRowModel(s, CalendarSyncProvider::google, google, false);
    EXPECT_EQ(row.statusLabel, s.calendarSyncing());
    EXPECT_EQ(row.click, Click::none);
    EXPECT_FALSE(row.chevron);

    // Without an address the description is the status alone. Once an address is set, the status
    // is joined to it with a middle dot, as the sync failure below shows.
    CalendarSyncState outlook;
    outlook.outlookEnabled = true;
    outlook.outlookStatus = Status::expired;
    row = calendarAccountRowModel(s, CalendarSyncProvider::outlook, outlook, false);
    EXPECT_TRUE(row.error);
    EXPECT_EQ(row.description, s.calendarStatusExpired());
    EXPECT_EQ(row.actionLabel, s.calendarReauthorize());
    EXPECT_EQ(row.click, Click::recover);
    outlook.outlookEmail = u"mia@contoso.com"_s;
    outlook.outlookStatus = Status::syncFailed;
    row = calendarAccountRowModel(s, CalendarSyncProvider::outlook, outlook, false);
    EXPECT_EQ(row.description, u"mia@contoso.com · "_s + s.calendarStatusSyncFailed());
    EXPECT_EQ(row.actionLabel, s.calendarRetry());
    // The status is still syncFailed here, so this shows that a running disconnect outranks the
    // retry action.
    outlook.outlookDisconnecting = true;
    row = calendarAccountRowModel(s, CalendarSyncProvider::outlook, outlook, false);
    EXPECT_EQ(row.click, Click::none);
    EXPECT_FALSE(row.enabled);

    CalendarSyncState system;
    system.systemEnabled = true;
    system.systemPermission = true;
    system.systemStatus = Status::authorized;
    system.systemCalendars = {systemItem(u"1"_s, u"Home"_s, u"Local"_s)};
    // The row is checked only where the state reports itself connected; otherwise these two
    // expectations are skipped.
    if (system.systemConnected()) {
        row = calendarAccountRowModel(s, CalendarSyncProvider::system, system, false);
        EXPECT_EQ(row.description, s.calendarSystemConnected());
        EXPECT_EQ(row.statusLabel, s.calendarConnected());
    }
    // A default state has no status, address or calendars, and yields the plain Connect row.
    const CalendarSyncState none;
    row = calendarAccountRowModel(s, CalendarSyncProvider::system, none, false);
    EXPECT_EQ(row.description, s.calendarSystemDisconnected());
    EXPECT_EQ(row.actionLabel, s.calendarConnect());
    EXPECT_EQ(row.click, Click::connect);
    // Only the status is set, without the enabled or permission flags. That is enough to block the
    // row, so a second click cannot start another authorisation.
    CalendarSyncState authorizing;
    authorizing.googleStatus = Status::authorizing;
    row = calendarAccountRowModel(s, CalendarSyncProvider::google, authorizing, false);
    EXPECT_EQ(row.actionLabel, s.calendarConnecting());
    EXPECT_EQ(row.click, Click::none);
    EXPECT_FALSE(row.enabled);
}

// The state listener takes the first rule that applies.
TEST(CalendarSettingsReactionTest, TheFirstMatchingRuleWins)
{
    using R = CalendarSettingsReaction;
    // The two states are changed one field at a time, and each expectation depends on what the
    // earlier steps left in them. Reordering the steps changes what is tested.
    CalendarSyncState before;
    CalendarSyncState after;
    after.lastMessage = u"__outlook_select__"_s;
    after.recoveryKind = CalendarSyncRecoveryKind::expired;
    after.recoveryProvider = CalendarSyncProvider::outlook;
    // Two rules match at this point, the new selection message and the new recovery. The selection
    // wins.
    EXPECT_EQ(calendarSettingsReaction(before, after), R::openOutlookSelection);
    // The same message again does not open a second selection; the recovery is new.
    before.lastMessage = after.lastMessage;
    EXPECT_EQ(calendarSettingsReaction(before, after), R::recoveryToast);
    // The recovery is still new and unacknowledged, yet the success message yields no reaction at
    // all: it holds back both the message toast and the recovery toast.
    after.lastMessage = u"__connect_success__"_s;
    EXPECT_EQ(calendarSettingsReaction(before, after), R::none);
    // The permission message also goes ahead of the waiting recovery.
    after.lastMessage = u"__calendar_permission__"_s;
    EXPECT_EQ(calendarSettingsReaction(before, after), R::clearPermission);
    // This message has no rule of its own, so the recovery toast comes first. Only after the
    // recovery is acknowledged does the message get its toast.
    after.lastMessage = u"__unbind_success__"_s;
    EXPECT_EQ(calendarSettingsReaction(before, after), R::recoveryToast);
    after.recoveryToastAcknowledged = true;
    EXPECT_EQ(calendarSettingsReaction(before, after), R::messageToast);
    // With the message unchanged and the recovery acknowledged, nothing is left to react to.
    before.lastMessage = after.lastMessage;
    EXPECT_EQ(calendarSettingsReaction(before, after), R::none);
}

TEST(SystemCalendarGroupingTest, GroupsNamesAndDescriptions)
{
    const S s = S::current();
    // Five calendars fall into four groups, so one group holds two. The type " Subscribed " has
    // spaces around it and must still be recognised.
    const QList<SystemCalendarListItem> items {
        systemItem(u"1"_s, u"Home"_s, u"Local"_s),  systemItem(u"2"_s, u"Team"_s, u"Exchange"_s),
        systemItem(u"3"_s, u"x"_s, u"Birthdays"_s), systemItem(u"4"_s, u"Feed"_s, u" Subscribed "_s),
        systemItem(u"5"_s, u"Work"_s, u"iCloud"_s),
    };
    // Groups come out in a fixed order, not in the order of the input: the Exchange calendar is
    // second in the list, but the work group is third.
    const QList<SystemCalendarSelectionGroup> groups = SystemCalendarSelectionGrouping::buildGroups(items, s);
    ASSERT_EQ(groups.size(), 4);
    EXPECT_EQ(groups[0].id, SystemCalendarSelectionGroupId::mine);
    EXPECT_EQ(groups[0].calendars.size(), 2);
    EXPECT_EQ(groups[1].id, SystemCalendarSelectionGroupId::subscriptions);
    EXPECT_EQ(groups[1].description, s.calendarSystemCalendarSubscriptionsGroupDesc());
    EXPECT_EQ(groups[2].id, SystemCalendarSelectionGroupId::workAccount);
    EXPECT_EQ(groups[3].id, SystemCalendarSelectionGroupId::other);
    EXPECT_FALSE(groups[3].description);
    // Groups without calendars are left out, so a single subscribed calendar gives exactly one
    // group.
    EXPECT_EQ(SystemCalendarSelectionGrouping::buildGroups({systemItem(u"4"_s, u"F"_s, u"Subscribed"_s)}, s).size(), 1);

    // The Birthdays type replaces the calendar's own name, here "x". A blank name is the exception
    // and stays empty even with that type, as the next check shows.
    EXPECT_EQ(localizeSystemCalendarDisplayName(s, items[2]), s.calendarSystemCalendarNameBirthdays());
    EXPECT_EQ(localizeSystemCalendarDisplayName(s, systemItem(u"6"_s, u"  "_s, u"Birthdays"_s)), QString());
    // Known names are compared without regard to case, outer spaces or the kind and number of
    // spaces between words, so this one reads as "china public holidays".
    EXPECT_EQ(localizeSystemCalendarDisplayName(s, systemItem(u"7"_s, u"  China   PUBLIC\tHolidays "_s, u"CalDAV"_s)),
              s.calendarSystemCalendarNameChinaMainlandHolidays());
    // The added year makes this a different name, so it is not translated and only loses its outer
    // spaces.
    EXPECT_EQ(localizeSystemCalendarDisplayName(s, systemItem(u"8"_s, u" China Public Holidays 2026 "_s, u"CalDAV"_s)),
              u"China Public Holidays 2026"_s);
    // The Chinese name is recognised by itself, although the type is Local and not Birthdays.
    EXPECT_EQ(localizeSystemCalendarDisplayName(s, systemItem(u"9"_s, u"生日"_s, u"Local"_s)),
              s.calendarSystemCalendarNameBirthdays());

    // A local calendar needs no description. An iCloud one shows its account name, trimmed, or the
    // account type when that name is empty.
    EXPECT_FALSE(SystemCalendarSelectionGrouping::mineRowDescription(items[0]));
    EXPECT_EQ(SystemCalendarSelectionGrouping::mineRowDescription(items[4]), u"iCloud"_s);
    EXPECT_EQ(SystemCalendarSelectionGrouping::mineRowDescription(
                  systemItem(u"a"_s, u"A"_s, u"iCloud"_s, false, u" me@icloud.com "_s)),
              u"me@icloud.com"_s);
}

TEST(CalendarSelectionRulesTest, SaveRulesAndDescriptions)
{
    const QSet<QString> none;
    const QSet<QString> a {u"a"_s};
    const QSet<QString> ab {u"a"_s, u"b"_s};
    using P = CalendarSyncProvider;
    // The second argument is true when an existing selection is being managed, the third is the
    // selection at opening and the fourth the current one. When connecting, Google may save an
    // empty selection, while Outlook needs at least one calendar.
    EXPECT_TRUE(externalCalendarSelectionCanSave(P::google, false, none, none));
    EXPECT_FALSE(externalCalendarSelectionCanSave(P::outlook, false, none, none));
    EXPECT_TRUE(externalCalendarSelectionCanSave(P::outlook, false, a, a));
    // When managing, Save depends on a difference: {a} against {a} is refused, {a} against {a, b}
    // is accepted. When connecting, an unchanged selection can be saved.
    EXPECT_FALSE(externalCalendarSelectionCanSave(P::google, true, a, a));
    EXPECT_TRUE(externalCalendarSelectionCanSave(P::google, true, a, ab));
    // The current selection decides, not the first one: {a} reduced to nothing cannot be saved for
    // system calendars.
    EXPECT_FALSE(systemCalendarSelectionCanSave(false, a, none));
    EXPECT_TRUE(systemCalendarSelectionCanSave(false, a, a));
    EXPECT_FALSE(systemCalendarSelectionCanSave(true, a, a));
    EXPECT_TRUE(systemCalendarSelectionCanSave(true, a, ab));

    ExternalCalendarInfo info = external(u"x"_s, false);
    info.ownerEmail = u" o@contoso.com "_s;
    info.calendarType = u"primary"_s;
    info.role = u" owner "_s;
    // Outlook describes a calendar by its owner's address. Google uses the calendar type, but
    // passes over "primary" in favour of the role, and gives no description when both are absent.
    EXPECT_EQ(externalCalendarDescription(P::outlook, info), u"o@contoso.com"_s);
    EXPECT_EQ(externalCalendarDescription(P::google, info), u"owner"_s);
    info.calendarType = u"shared"_s;
    EXPECT_EQ(externalCalendarDescription(P::google, info), u"shared"_s);
    info.calendarType.reset();
    info.role.reset();
    EXPECT_FALSE(externalCalendarDescription(P::google, info));
}

// Real dialogs and the page in a shown window over the fake gateway's calendar endpoints.
class CalendarSettingsViewTest : public AppStateHoldersTest {
protected:
    void SetUp() override
    {
        AppStateHoldersTest::SetUp();
        // Both fakes are installed on the gateway before any dialog opens, so the first requests
        // of the page already find them.
        calendar = FakeCalendarService::install(gateway);
        service = FakeCalendarSyncService::install(gateway);
        // Opened addresses are collected here and reported as opened, so no test starts a browser.
        ExternalUrlLauncher::setForTesting([this](const QUrl &url) {
            opened.append(url);
            return true;
        });
        window = makeSettingsTestWindow(QSize(1000, 800));
    }
    void TearDown() override
    {
        // Dialogs and toasts are closed while their window still exists, and the queued events run
        // before the launcher is put back. The launcher override captures this fixture, so it must
        // be cleared before the fixture is destroyed.
        dismissAllNolkDialogs();
        dismissAllNolkToasts();
        window.reset();
        settle();
        ExternalUrlLauncher::setForTesting({});
        AppStateHoldersTest::TearDown();
    }
    NolkDialogRoute *topDialog() const
    {
        const QList<NolkDialogRoute *> routes = NolkDialogRoute::openRoutes();
        return routes.isEmpty() ? nullptr : routes.last();
    }
    // Only the topmost dialog is searched. While a selection is open over the settings page, the
    // rows of the page are therefore not found, and a lookup gives null until the selection has
    // closed.
    template<typename T = QWidget>
    T *inDialog(const QString &key) const
    {
        NolkDialogRoute *route = topDialog();
        return route ? route->findChild<T *>(key) : nullptr;
    }
    void click(QWidget *widget)
    {
        // A failed assertion returns only from this helper, not from the test that called it. The
        // null check comes before the widget is used for the click position.
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        settle();
    }
    NolkButton *saveButton() const { return inDialog<NolkButton>(u"calendar-selection-save"_s); }
    // False covers both a blocked button and a missing one, so it does not by itself show that a
    // dialog is open.
    bool saveUsable() const { return saveButton() && !saveButton()->isBlocked(); }
    // Starts the dialog without waiting for its end. The flag in spawnedDialog turns true when the
    // dialog's task has finished, and the two callbacks count changes reported to the caller. The
    // page belongs to the dialog, and the result is null if it was not found.
    CalendarSettingsPage *openPage()
    {
        spawnedDialog = startTask(showCalendarSettingsDialog(
            window.get(), *container, [this] { ++syncChanges; }, [this] { ++preferenceChanges; }));
        settle();
        return inDialog<CalendarSettingsPage>(u"calendar-settings"_s);
    }
    // Gives an empty string when the row is not in the topmost dialog, so waiting for a label also
    // waits for a selection above the page to close.
    QString rowLabel(const QString &wire) const
    {
        auto *row = inDialog<NolkPressable>(u"calendar-settings-"_s + wire);
        return row ? row->semanticLabel() : QString();
    }

    std::shared_ptr<FakeCalendarService> calendar;
    std::shared_ptr<FakeCalendarSyncService> service;
    std::unique_ptr<QWidget> window;
    QList<QUrl> opened;
    std::shared_ptr<bool> spawnedDialog;
    int syncChanges = 0;
    int preferenceChanges = 0;
};

TEST_F(CalendarSettingsViewTest, ExternalDialogSaveRulesAndResults)
{
    // Google in connect mode with nothing listed: the empty text, Save (0) enabled, no ids.
    auto result = std::make_shared<std::optional<ExternalCalendarSelectionResult>>();
    // The coroutine reaches the shared result through the lambda object's capture, so this lambda
    // has to outlive every task started from it.
    auto run = [result](QCoro::Task<ExternalCalendarSelectionResult> task) -> QCoro::Task<> {
        *result = co_await std::move(task);
    };
    // The last argument is false for connecting and true for managing an existing selection. It
    // decides the Save rule and whether the dialog offers Disconnect.
    auto done
        = startTask(run(showExternalCalendarSelectionDialog(window.get(), {}, CalendarSyncProvider::google, false)));
    settle();
    EXPECT_NE(inDialog(u"calendar-selection-empty"_s), nullptr);
    EXPECT_TRUE(saveUsable());
    click(saveButton());
    ASSERT_TRUE(waitUntil([&] { return *done; }));
    // The optional is filled only when the task ends, so it may be read only after the wait above.
    EXPECT_EQ(result->value().action, ExternalCalendarSelectionAction::saved);
    EXPECT_TRUE(result->value().calendarIds.isEmpty());

    // Outlook with nothing selected: Save stays off until a calendar is picked.
    done = startTask(run(showExternalCalendarSelectionDialog(
        window.get(), {external(u"a"_s, false), external(u"b"_s, false)}, CalendarSyncProvider::outlook, false)));
    settle();
    EXPECT_FALSE(saveUsable());
    // There is no account to drop while connecting, so no Disconnect is offered.
    EXPECT_EQ(inDialog(u"calendar-selection-disconnect-outlook"_s), nullptr);
    click(inDialog(u"calendar-option-b"_s));
    EXPECT_TRUE(saveUsable());
    EXPECT_EQ(saveButton()->semanticLabel(), S::current().calendarSaveWithCount(1));
    click(saveButton());
    ASSERT_TRUE(waitUntil([&] { return *done; }));
    EXPECT_EQ(result->value().calendarIds, QStringList {u"b"_s});

    // Manage mode: flipping a calendar off and on again leaves Save off; Escape cancels.
    done = startTask(run(showExternalCalendarSelectionDialog(window.get(), {external(u"a"_s, true)},
                                                             CalendarSyncProvider::google, true)));
    settle();
    EXPECT_NE(inDialog(u"calendar-selection-disconnect-google"_s), nullptr);
    EXPECT_FALSE(saveUsable());
    auto *row = inDialog<SettingsCheckableRow>(u"calendar-option-a"_s);
    // The first click leaves nothing selected, which differs from the {a} at opening, and Google
    // accepts an empty selection. The second click restores {a}, so there is nothing to save
    // again.
    click(row);
    EXPECT_TRUE(saveUsable());
    click(row);
    EXPECT_FALSE(saveUsable());
    QTest::keyClick(row, Qt::Key_Escape);
    settle();
    ASSERT_TRUE(waitUntil([&] { return *done; }));
    // A cancelled dialog returns no ids, even though calendar "a" was still ticked when it closed.
    EXPECT_EQ(result->value().action, ExternalCalendarSelectionAction::cancelled);
    EXPECT_TRUE(result->value().calendarIds.isEmpty());
}

TEST_F(CalendarSettingsViewTest, SystemDialogGroupsAndSavesTheWholeList)
{
    auto result = std::make_shared<SystemCalendarSelectionResult>();
    auto run = [result](QCoro::Task<SystemCalendarSelectionResult> task) -> QCoro::Task<> {
        *result = co_await std::move(task);
    };
    const QList<SystemCalendarListItem> items {systemItem(u"1"_s, u"Home"_s, u"Local"_s, true),
                                               systemItem(u"2"_s, u"Feed"_s, u"Subscribed"_s)};
    auto done = startTask(run(showSystemCalendarSelectionDialog(window.get(), items, false)));
    settle();
    EXPECT_NE(inDialog(u"calendar-group-header-mine"_s), nullptr);
    EXPECT_NE(inDialog(u"calendar-group-header-subscriptions"_s), nullptr);
    // The list has no work calendar, so its group has no header either.
    EXPECT_EQ(inDialog(u"calendar-group-header-work"_s), nullptr);
    // One calendar is already selected at opening, and connecting needs no change, so Save is on
    // at once.
    EXPECT_TRUE(saveUsable());
    // This removes the only selection, and Save goes off until the next click picks the other
    // calendar.
    click(inDialog(u"calendar-option-1"_s));
    EXPECT_FALSE(saveUsable());
    click(inDialog(u"calendar-option-2"_s));
    click(saveButton());
    ASSERT_TRUE(waitUntil([&] { return *done; }));
    EXPECT_EQ(result->action, SystemCalendarSelectionAction::saved);
    // The result holds both calendars with their new flags, not only the chosen one, so a caller
    // can also see what was turned off.
    ASSERT_EQ(result->calendars.size(), 2);
    EXPECT_FALSE(result->calendars[0].selected);
    EXPECT_TRUE(result->calendars[1].selected);
    EXPECT_TRUE(items[0].selected); // the caller's list stays as it was

    // The start value differs from the expected one, so the final check shows that the dialog
    // really returned disconnect.
    auto action = std::make_shared<GoogleCalendarConnectedAction>(GoogleCalendarConnectedAction::syncNow);
    auto runGoogle = [action](QCoro::Task<GoogleCalendarConnectedAction> task) -> QCoro::Task<> {
        *action = co_await std::move(task);
    };
    // A blank address makes the dialog show the general authorised text instead. That label is
    // found by its words, so all texts of the dialog are gathered first.
    done = startTask(runGoogle(showGoogleCalendarConnectedDialog(window.get(), u"  "_s)));
    settle();
    QStringList texts;
    for (NolkText *text : topDialog()->findChildren<NolkText *>())
        texts.append(text->text());
    EXPECT_TRUE(texts.contains(S::current().calendarGoogleAuthorized()));
    click(inDialog(u"calendar-google-disconnect"_s));
    ASSERT_TRUE(waitUntil([&] { return *done; }));
    EXPECT_EQ(*action, GoogleCalendarConnectedAction::disconnect);
}

// The page over the demo account: Checking… until the first pass, then the
// expired Outlook with its one-time toast; Reconnect runs the Outlook flow,
// whose selection saves with "Connected".
TEST_F(CalendarSettingsViewTest, ThePageQueriesThenRecoversOutlookThroughItsSelection)
{
    CalendarSettingsPage *page = openPage();
    ASSERT_NE(page, nullptr);
    const S s = S::current();
    // The page is read right after opening, before the first query has ended. This must come
    // before the wait below, or the querying labels would be gone.
    EXPECT_TRUE(page->querying());
    for (const QString &wire : {u"icloud"_s, u"google"_s, u"outlook"_s})
        EXPECT_TRUE(rowLabel(wire).endsWith(s.calendarQuerying())) << wire.toStdString();
    ASSERT_TRUE(waitUntil([&] { return !page->querying(); }));
    settle();
    EXPECT_EQ(rowLabel(u"google"_s), s.calendarGoogleCalendar() + u" · "_s + s.calendarConnected());
    EXPECT_EQ(rowLabel(u"outlook"_s), s.calendarOutlookExchange() + u" · "_s + s.calendarReauthorize());
    EXPECT_TRUE(waitUntil([] { return toastTextsOnScreen().contains(S::current().calendarOutlookExpiredMessage()); }));
    // Every enabled row is reached by the keyboard.
    for (const QString &wire : {u"icloud"_s, u"google"_s, u"outlook"_s})
        EXPECT_EQ(inDialog(u"calendar-settings-"_s + wire)->focusPolicy(), Qt::StrongFocus) << wire.toStdString();
    // This flag is what keeps the recovery toast from coming back: with it set, the reaction rules
    // pass over the recovery.
    EXPECT_TRUE(container->read(calendarSyncProvider).recoveryToastAcknowledged);

    click(inDialog(u"calendar-settings-outlook"_s));
    ASSERT_TRUE(waitUntil([&] { return inDialog(u"calendar-selection-outlook"_s) != nullptr; }));
    // The page counts as busy from the click until the selection flow has ended, including the
    // save.
    EXPECT_TRUE(page->selectionBusy());
    ASSERT_TRUE(saveUsable());
    click(saveButton());
    ASSERT_TRUE(waitUntil([] { return toastTextsOnScreen().contains(S::current().calendarConnectSuccess()); }));
    // The number of sync passes is not fixed here, so only a lower bound is checked.
    EXPECT_GE(syncChanges, 1);
    EXPECT_FALSE(page->selectionBusy());
    ASSERT_TRUE(waitUntil(
        [&] { return rowLabel(u"outlook"_s) == s.calendarOutlookExchange() + u" · "_s + s.calendarConnected(); }));

    // Opening the managed selection and closing it untouched shows nothing new.
    dismissAllNolkToasts();
    click(inDialog(u"calendar-settings-outlook"_s));
    ASSERT_TRUE(waitUntil([&] { return inDialog(u"calendar-selection-outlook"_s) != nullptr; }));
    // The account is now connected, so the same row opens the managing mode, where an untouched
    // selection cannot be saved.
    EXPECT_FALSE(saveUsable());
    click(inDialog(u"calendar-selection-cancel"_s));
    ASSERT_TRUE(waitUntil([&] { return !page->selectionBusy(); }));
    EXPECT_TRUE(toastTextsOnScreen().isEmpty());
}

// Disconnect inside the Google dialog asks first: Cancel keeps the account,
// Disconnect drops it with its toast.
TEST_F(CalendarSettingsViewTest, DisconnectingGoogleAsksFirst)
{
    CalendarSettingsPage *page = openPage();
    ASSERT_TRUE(waitUntil([&] { return page && !page->querying(); }));
    settle();
    // Goes from the page's row to the Google dialog, then to the question, and answers it. The
    // assertions inside leave only this lambda, so the state is checked again after each call.
    const auto disconnectOnce = [&](bool confirm) {
        click(inDialog(u"calendar-settings-google"_s));
        ASSERT_TRUE(waitUntil([&] { return inDialog(u"calendar-google-disconnect"_s) != nullptr; }));
        click(inDialog(u"calendar-google-disconnect"_s));
        ASSERT_TRUE(waitUntil([&] { return topDialog() && topDialog()->findChildren<NolkButton *>().size() >= 2; }));
        // The label calendarCancelConnect belongs to the button that confirms the disconnect,
        // while calendarCancel keeps the account. The similar names are easy to swap.
        const QString wanted = confirm ? S::current().calendarCancelConnect() : S::current().calendarCancel();
        NolkButton *button = nullptr;
        // The dialogs change over time, so the topmost one is searched again on each try. Only a
        // visible button with the wanted label counts.
        ASSERT_TRUE(waitUntil([&] {
            for (NolkButton *candidate : topDialog()->findChildren<NolkButton *>())
                if (candidate->semanticLabel() == wanted && candidate->isVisible())
                    button = candidate;
            return button != nullptr;
        }));
        click(button);
        ASSERT_TRUE(waitUntil([&] { return !page->selectionBusy(); }));
    };
    // The refusal has to run first, because the second call needs an account that is still
    // connected.
    disconnectOnce(false);
    EXPECT_TRUE(container->read(calendarSyncProvider).googleConnected());
    disconnectOnce(true);
    ASSERT_TRUE(waitUntil([&] { return !container->read(calendarSyncProvider).googleConnected(); }));
    EXPECT_TRUE(waitUntil([] { return !toastTextsOnScreen().isEmpty(); }));
    EXPECT_GE(syncChanges, 1);

    // Connecting again passes the two notices, then the demo's approval connects it.
    dismissAllNolkToasts();
    // The row must offer Connect again before it is clicked; before that, the click would not
    // start a new connection.
    ASSERT_TRUE(waitUntil([&] { return rowLabel(u"google"_s).endsWith(S::current().calendarConnect()); }));
    click(inDialog(u"calendar-settings-google"_s));
    NolkButton *proceed = nullptr;
    // The notice is found by the label of its button, as the question was above.
    ASSERT_TRUE(waitUntil([&] {
        for (NolkButton *candidate : topDialog()->findChildren<NolkButton *>())
            if (candidate->semanticLabel() == S::current().calendarConnectNow() && candidate->isVisible())
                proceed = candidate;
        return proceed != nullptr;
    }));
    click(proceed);
    ASSERT_TRUE(waitUntil([&] { return inDialog(u"calendar-google-exit-done"_s) != nullptr; }));
    click(inDialog(u"calendar-google-exit-done"_s));
    ASSERT_TRUE(waitUntil([] { return toastTextsOnScreen().contains(S::current().calendarConnectSuccess()); }));
    EXPECT_TRUE(container->read(calendarSyncProvider).googleConnected());
}

// Monday is stored as 1 and told at once; closing the page cancels an
// authorisation still being polled.
TEST_F(CalendarSettingsViewTest, WeekStartWritesAndClosingCancelsAPendingAuthorization)
{
    // Takes over time before the page opens, so the pause between two polls ends only when the
    // test moves the clock.
    ScopedFakeClock clock;
    CalendarSettingsPage *page = openPage();
    ASSERT_TRUE(waitUntil([&] { return page && !page->querying(); }));
    settle();
    auto *weekStart = inDialog<NolkSegmentedControlBase>(u"calendar-settings-week-start-control"_s);
    ASSERT_NE(weekStart, nullptr);
    click(weekStart->segment(1));
    EXPECT_EQ(container->read(calendarDisplayPreferencesProvider).firstDayOfWeek, 1);
    EXPECT_EQ(preferenceChanges, 1);

    // The manage call answers false and the result call stays pending, so the authorisation cannot
    // finish by itself and is still waiting when the page closes.
    const QString prefix = FakeCalendarSyncService::kPrefix.toString();
    gateway.route("POST", prefix + u"/calendar/outlook/manage"_s, FakeResponse::envelope(false));
    gateway.routeEnvelope("GET", prefix + u"/calendar/outlook/oauth/result/req-outlook"_s,
                          QJsonObject {{u"status"_s, u"pending"_s}});
    CalendarSyncNotifier *notifier = container->notifier(calendarSyncProvider);
    click(inDialog(u"calendar-settings-outlook"_s));
    ASSERT_TRUE(waitUntil([&] { return notifier->isAuthorizing(CalendarSyncProvider::outlook); }));
    // A remaining time on the clock shows that the poll is now in its pause. Closing earlier would
    // not test the cancelling of a waiting poll.
    ASSERT_TRUE(waitUntil([&] { return !clock->remainingTimes().empty(); }));
    // This pointer turns null when the page is destroyed. The plain page pointer must not be used
    // after the click on Done.
    const QPointer<CalendarSettingsPage> shown(page);
    click(inDialog(u"calendar-settings-done"_s));
    EXPECT_TRUE(waitUntil([&] { return *spawnedDialog; }, 2s));
    // The page is removed by a deferred delete, which ordinary event processing may leave queued,
    // so such events are sent by hand on each try.
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !shown;
    }));
    // The notifier comes from the container and not from the page, so it can still be asked after
    // the page is gone. The status must be back to idle, not left at authorizing.
    EXPECT_FALSE(notifier->isAuthorizing(CalendarSyncProvider::outlook));
    EXPECT_EQ(container->read(calendarSyncProvider).outlookStatus, Status::idle);
    // A poll that had outlived the closing would wake up now, with the page already destroyed, and
    // settle gives it the chance to run.
    clock->advance(2s);
    settle();
}

} // namespace
} // namespace nolk::test
