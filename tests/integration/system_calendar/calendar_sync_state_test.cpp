/*
 * Checks the value rules of the calendar sync state and the free functions around it, using
 * hand-built inputs and direct calls only. The first tests pass one filled state through copyWith
 * and look at which fields moved, kept their value or were emptied. The later ones give small
 * calendar lists and action results to the merge and reading helpers and compare what comes back.
 * Each test builds its own inputs, so none depends on another having run.
 */
#include "app/services/calendar_sync/calendar_sync_state.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

using Changes = CalendarSyncState::Changes;
using Kind = CalendarSyncRecoveryKind;
using SyncProvider = CalendarSyncProvider;

// Sets both emails, the message and the recovery fields to something other than empty, so that a
// copy which loses or clears one of them by mistake differs visibly from the base.
CalendarSyncState filledState()
{
    CalendarSyncState state;
    state.googleEmail = u"mia@example.com"_s;
    state.outlookEmail = u"mia@contoso.com"_s;
    state.lastMessage = u"__connect_success__"_s;
    state.recoveryKind = Kind::syncFailed;
    state.recoveryProvider = SyncProvider::google;
    state.recoveryToastAcknowledged = true;
    return state;
}

TEST(CalendarSyncStateTest, AbsentArgumentsKeepValuesAndEachClearFlagWinsOverAValue)
{
    const CalendarSyncState base = filledState();
    const CalendarSyncState kept = base.copyWith({.googleStatus = CalendarProviderAuthStatus::authorized});
    EXPECT_EQ(kept.googleEmail, u"mia@example.com"_s);
    EXPECT_EQ(kept.lastMessage, u"__connect_success__"_s);
    EXPECT_EQ(kept.googleStatus, CalendarProviderAuthStatus::authorized);
    EXPECT_TRUE(kept.recoveryToastAcknowledged);

    const CalendarSyncState google = base.copyWith({.googleEmail = u"other@example.com"_s, .clearGoogleEmail = true});
    EXPECT_FALSE(google.googleEmail);
    EXPECT_EQ(google.outlookEmail, u"mia@contoso.com"_s);
    const CalendarSyncState outlook
        = base.copyWith({.outlookEmail = u"other@contoso.com"_s, .clearOutlookEmail = true});
    EXPECT_FALSE(outlook.outlookEmail);
    EXPECT_EQ(outlook.googleEmail, u"mia@example.com"_s);
    const CalendarSyncState message = base.copyWith({.lastMessage = u"__x__"_s, .clearMessage = true});
    EXPECT_FALSE(message.lastMessage);
    // Clearing the recovery resets two fields at once: the kind goes back to none and the provider
    // becomes empty, although both were passed.
    const CalendarSyncState recovery = base.copyWith(
        {.recoveryKind = Kind::expired, .recoveryProvider = SyncProvider::outlook, .clearRecovery = true});
    EXPECT_EQ(recovery.recoveryKind, Kind::none);
    EXPECT_FALSE(recovery.recoveryProvider);
}

TEST(CalendarSyncStateTest, TheRecoveryHintShowsAgainOnlyForANewKindOrProvider)
{
    const CalendarSyncState base = filledState();
    struct Case {
        const char *what;
        Changes changes;
        bool acknowledged;
    };
    // The base holds syncFailed for google, already acknowledged. Passing the same pair keeps
    // true; changing the kind or the provider drops it to false, even with true passed alongside.
    // With clearRecovery the new kind does not count as a change, so the base's true survives.
    const std::vector<Case> cases {
        {"same kind and provider", {.recoveryKind = Kind::syncFailed, .recoveryProvider = SyncProvider::google}, true},
        {"new kind", {.recoveryKind = Kind::expired}, false},
        {"new provider", {.recoveryProvider = SyncProvider::outlook}, false},
        {"new kind wins over a passed acknowledgement",
         {.recoveryKind = Kind::authFailed, .recoveryToastAcknowledged = true},
         false},
        {"acknowledgement passed alone", {.recoveryToastAcknowledged = false}, false},
        {"cleared: the passed value", {.recoveryKind = Kind::expired, .clearRecovery = true}, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(base.copyWith(c.changes).recoveryToastAcknowledged, c.acknowledged) << c.what;
}

TEST(CalendarSyncStateTest, ConnectedFollowsAHealthyStatusElseTheSwitchAndThePermission)
{
    CalendarSyncState state;
    EXPECT_FALSE(state.googleConnected());
    // A failed sync still counts as connected, here without the switch or the permission being
    // set.
    state.googleStatus = CalendarProviderAuthStatus::syncFailed;
    EXPECT_TRUE(state.googleConnected());
    // Outlook's status stays at its default, so this takes the other route: the switch alone is
    // not enough, and the permission must be there too.
    state.outlookEnabled = true;
    EXPECT_FALSE(state.outlookConnected());
    state.outlookPermission = true;
    EXPECT_TRUE(state.outlookConnected());
    state.systemStatus = CalendarProviderAuthStatus::authorized;
    EXPECT_TRUE(state.systemConnected());
    // The comparison covers the order as well as the members, with the system calendar first.
    EXPECT_EQ(supportedCalendarSyncProviders(),
              (QList<SyncProvider> {SyncProvider::system, SyncProvider::google, SyncProvider::outlook}));
    EXPECT_EQ(calendarSyncProviderWireName(SyncProvider::system), u"icloud"_s);
}

SystemCalendarListItem systemCalendar(const QString &id, bool selected)
{
    SystemCalendarListItem item;
    item.id = id;
    item.name = id;
    item.selected = selected;
    return item;
}

// Reduces each calendar to its id and flag, so one comparison checks the order and the selection
// together.
QList<std::pair<QString, bool>> selection(const QList<SystemCalendarListItem> &calendars)
{
    QList<std::pair<QString, bool>> out;
    for (const SystemCalendarListItem &calendar : calendars)
        out.append({calendar.id, calendar.selected});
    return out;
}

TEST(CalendarSyncStateTest, MergingKeepsTheSelectionByIdInTheHostsOrder)
{
    // The result has the order of listed and the flags of previous. The id new is unknown to
    // previous and loses its own true, work turns from false to true, home from true to false, and
    // gone is dropped because the host no longer lists it.
    const QList<SystemCalendarListItem> listed {systemCalendar(u"new"_s, true), systemCalendar(u"work"_s, false),
                                                systemCalendar(u"home"_s, true)};
    const QList<SystemCalendarListItem> previous {systemCalendar(u"home"_s, false), systemCalendar(u"work"_s, true),
                                                  systemCalendar(u"gone"_s, true)};
    using Rows = QList<std::pair<QString, bool>>;
    EXPECT_EQ(selection(calendar_sync::mergeSystemCalendarSelection(listed, previous)),
              (Rows {{u"new"_s, false}, {u"work"_s, true}, {u"home"_s, false}}));
    // Nothing before: the host's flags stand.
    EXPECT_EQ(selection(calendar_sync::mergeSystemCalendarSelection(listed, {})),
              (Rows {{u"new"_s, true}, {u"work"_s, false}, {u"home"_s, true}}));
    EXPECT_TRUE(calendar_sync::mergeSystemCalendarSelection({}, previous).isEmpty());
}

TEST(CalendarSyncStateTest, HelpersReadCalendarsAndFailures)
{
    // Starts unselected, with a status in capitals and an email of blanks only, to cover three
    // edge cases with one calendar.
    ExternalCalendarInfo failing;
    failing.calendarId = u"a"_s;
    failing.accountEmail = u"  "_s;
    failing.syncStatus = u"FAILED"_s;
    ExternalCalendarInfo healthy;
    healthy.calendarId = u"b"_s;
    healthy.accountEmail = u" mia@example.com "_s;
    healthy.selected = true;
    EXPECT_FALSE(calendar_sync::calendarsHaveSyncError(std::nullopt));
    EXPECT_FALSE(calendar_sync::calendarsHaveSyncError(QList<ExternalCalendarInfo> {failing, healthy}));
    // Only the selection changes between the two checks: a failed calendar counts as an error once
    // it is selected.
    failing.selected = true;
    EXPECT_TRUE(calendar_sync::calendarsHaveSyncError(QList<ExternalCalendarInfo> {failing, healthy}));
    // The first calendar's blank email is skipped, and the second one's is returned without its
    // surrounding blanks.
    EXPECT_EQ(calendar_sync::firstAccountEmail(QList<ExternalCalendarInfo> {failing, healthy}), u"mia@example.com"_s);
    EXPECT_FALSE(calendar_sync::firstAccountEmail(QList<ExternalCalendarInfo> {}));

    // The message x says nothing about expiry, so the status has to come from the attached result.
    CalendarOAuthResult expired;
    expired.status = u"expired"_s;
    using Status = CalendarProviderAuthStatus;
    EXPECT_EQ(
        calendar_sync::failureStatusFromResult(CalendarSyncActionResult::fail(u"x"_s, QVariant::fromValue(expired))),
        Status::expired);
    EXPECT_EQ(calendar_sync::failureStatusFromResult(CalendarSyncActionResult::fail(u"授权已过期，请重新连接"_s)),
              Status::expired);
    EXPECT_EQ(calendar_sync::failureStatusFromResult(CalendarSyncActionResult::fail(u"Token EXPIRED"_s)),
              Status::expired);
    // A failure whose text does not speak of expiry, here a cancelled authorization, falls back to
    // failed.
    EXPECT_EQ(calendar_sync::failureStatusFromResult(CalendarSyncActionResult::fail(u"已取消授权"_s)), Status::failed);
    // Needs both a successful result and a real boolean true: the text true is refused, and so is
    // true inside a failure.
    EXPECT_TRUE(calendar_sync::reportsBound(CalendarSyncActionResult::ok(true)));
    EXPECT_FALSE(calendar_sync::reportsBound(CalendarSyncActionResult::ok(u"true"_s)));
    EXPECT_FALSE(calendar_sync::reportsBound(CalendarSyncActionResult::fail(u"x"_s, true)));
}

} // namespace
} // namespace nolk
