/*
 * These tests run the system permissions panel and the camera dialog against a fake host channel,
 * so no real system setting is read or opened. The panel asks the host for statuses, shows one row
 * for each permission it lists, and on a tap asks for the current status before it decides whether
 * to prompt, open settings or show a dialog. Tests steer the host's answers through the fixture's
 * fields and judge the panel by the recorded calls and their order. Refreshes hang on a timer, so
 * a fake clock decides when they come, and a test advances past pending ones before it ends or
 * moves on.
 */
#include "app/generated/l10n/l10n.h"
#include "app/pages/settings/panels/system_permissions_panel.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/settings_panel_widgets.h"
#include "runtime/async/spawn.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_host_channel.h"
#include "tests/support/toast_texts.h"
#include "tests/views/settings/settings_view_test_support.h"

#include <QtCore/QVariantMap>
#include <QtGui/QAccessible>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

using Kind = DesktopPermissionKind;

// Adapts the dialog's task to a flag a test can poll. The purpose is taken by value so that it
// lives in the coroutine's frame, but the flag is a bare pointer and must outlive the dialog.
QCoro::Task<> showCameraDialogUntilDone(QWidget *context, QString purpose, bool *done)
{
    co_await showCameraPermissionDialog(context, std::move(purpose));
    *done = true;
}

// The panel in a shown window over a fake host side of the permissions
// channel: statuses from `statuses`, a row's status from `tcc`, the prompt's
// answer from `afterRequest`, the settings opener's from `opens`.
class SystemPermissionsPanelTest : public ::testing::Test {
protected:
    // The host is listening before a test creates the panel. Its answer function reads the
    // fixture's fields at the time of each call, so a test can change a field midway and the next
    // call sees it.
    void SetUp() override
    {
        window = makeSettingsTestWindow(QSize(1000, 700));
        host.emplace(DesktopPermissions::kChannelName.toString(), [this](const MethodCall &call) {
            if (call.method == u"checkStatuses"_s)
                return MethodResult::success(statuses);
            // An empty value stands for a host that cannot tell, which the panel receives as an
            // error instead of a status.
            if (call.method == u"getStatus"_s)
                return tcc.isEmpty() ? MethodResult::error(u"UNAVAILABLE"_s, u"no answer"_s)
                                     : MethodResult::success(tcc);
            if (call.method == u"request"_s)
                return MethodResult::success(afterRequest);
            if (call.method == u"openSettings"_s)
                return MethodResult::success(opens);
            // A method the panel is not expected to call gets a distinct answer, and it is still
            // recorded in the call list.
            return MethodResult::notImplemented();
        });
    }
    // The window takes the panel with it before the host goes, so no panel is left that could call
    // a channel without an answer behind it.
    void TearDown() override
    {
        dismissAllNolkDialogs();
        window.reset();
        QApplication::processEvents();
        host.reset();
    }

    // Returns after the first status check has finished, so tests start with one checkStatuses
    // call already counted. The wait uses EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    SystemPermissionsPanel *open()
    {
        panel = new SystemPermissionsPanel;
        window->layout()->addWidget(panel);
        EXPECT_TRUE(waitUntil([&] { return !panel->checking(); }));
        return panel;
    }
    int calls(const QString &method) const { return int(host->methods().count(method)); }
    // Leaves out checkStatuses because refreshes come from timers and window events as well. What
    // remains is the sequence caused by the user's taps.
    QStringList actions() const
    {
        QStringList methods = host->methods();
        methods.removeAll(u"checkStatuses"_s);
        return methods;
    }
    // Moving the clock makes timers due, and the event pass delivers what they posted. Replies
    // that need more turns are left to waitUntil in the tests.
    void advance(std::chrono::milliseconds by)
    {
        clock->advance(by);
        QApplication::processEvents();
    }
    QString accessibleName(QWidget *widget) const
    {
        return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
    }
    // The values come in row order, so a whole list can be compared at once, and a row that moved
    // shows up as well as one with a wrong text.
    QStringList shownValues() const
    {
        QStringList values;
        for (SettingsValueTile *tile : panel->tiles())
            values.append(tile->valueText()->text());
        return values;
    }
    NolkDialogRoute *dialog() const
    {
        const QList<NolkDialogRoute *> routes = NolkDialogRoute::openRoutes();
        return routes.isEmpty() ? nullptr : routes.constLast();
    }
    // The text must match a whole label, not part of one, and the answer is false when no dialog
    // is open.
    bool dialogShows(const QString &text) const
    {
        if (!dialog())
            return false;
        for (NolkText *label : dialog()->findChildren<NolkText *>()) {
            if (label->text() == text)
                return true;
        }
        return false;
    }
    // Needs an open dialog, since the route is used without a check. Buttons are told apart by
    // accessible name, so the lookup also proves that the name is set.
    NolkButton *dialogButton(const QString &label) const
    {
        for (NolkButton *button : dialog()->findChildren<NolkButton *>()) {
            if (accessibleName(button) == label)
                return button;
        }
        return nullptr;
    }
    // Waits until the dialog has closed, so the caller can go straight on to what the choice
    // caused. A missing button ends this helper only, not the test that called it.
    void press(const QString &label)
    {
        NolkButton *button = dialogButton(label);
        ASSERT_NE(button, nullptr) << label.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
        QApplication::processEvents();
    }
    // Rows are found by the object name built from the permission's wire name. A kind without a
    // row, such as photos, matches nothing and no click is sent.
    void tap(Kind kind)
    {
        for (SettingsValueTile *tile : panel->tiles()) {
            if (tile->objectName() == u"system-permission-"_s + desktopPermissionWireName(kind))
                QTest::mouseClick(tile, Qt::LeftButton);
        }
    }
    // First among the members, so it is destroyed last, after the window and the host that rely on
    // its time.
    ScopedFakeClock clock;
    std::unique_ptr<QWidget> window;
    std::optional<FakeHostChannel> host;
    // The map holds photos, for which the panel has no row, and lacks calendar, for which it has
    // one. Both mismatches are used by the tests below.
    QVariantMap statuses {{u"microphone"_s, u"granted"_s},
                          {u"camera"_s, u"denied"_s},
                          {u"photos"_s, u"granted"_s},
                          {u"location"_s, u"notDetermined"_s},
                          {u"notifications"_s, u"limited"_s}};
    QString tcc = u"granted"_s;
    QString afterRequest = u"granted"_s;
    bool opens = true;
    QPointer<SystemPermissionsPanel> panel;
};

TEST_F(SystemPermissionsPanelTest, RowsReadCheckingThenTheirStatusNamedAndReachedByKeyboard)
{
    panel = new SystemPermissionsPanel;
    window->layout()->addWidget(panel);
    const S s = S::of(panel);
    // Read before the event loop has turned, so the first answer cannot have arrived yet and all
    // five rows still say they are checking.
    EXPECT_EQ(shownValues(), QStringList(5, s.settingsPermissionChecking()));
    ASSERT_TRUE(waitUntil([&] { return !panel->checking(); }));
    // The rows fold several statuses into three texts: limited reads as granted, notDetermined
    // reads as denied, and calendar, absent from the host's answer, reads as unavailable.
    EXPECT_EQ(shownValues(),
              (QStringList {s.settingsPermissionGranted(), s.settingsPermissionDenied(), s.settingsPermissionDenied(),
                            s.settingsPermissionGranted(), s.settingsPermissionUnavailable()}));

    const QList<SystemPermissionsPanel::Row> rows = panel->rows();
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows.at(1).label, s.settingsPermissionCamera());
    EXPECT_EQ(rows.at(1).description, s.settingsPermissionCameraDesc());
    QWidget *previous = nullptr;
    // Besides role and name, this walks the tab chain: focus is put on the previous row, Tab is
    // pressed, and the current row must be the next stop. The first row has no predecessor and
    // skips that part.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SettingsValueTile *tile = panel->tiles().at(i);
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(tile);
        EXPECT_EQ(face->role(), QAccessible::Button);
        // The name joins label and status, as in "label, status", so a screen reader user hears
        // both without leaving the row.
        EXPECT_EQ(face->text(QAccessible::Name), rows.at(i).label + u", "_s + shownValues().at(i));
        EXPECT_EQ(tile->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        if (previous) {
            previous->setFocus(Qt::TabFocusReason);
            QTest::keyClick(previous, Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), tile) << i;
        }
        previous = tile;
    }
    // The keyboard acts on the focused row as a click does.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    // Focus ended on the last row, so Space acts on calendar. The host answers getStatus with
    // granted here, which leads straight to the settings.
    ASSERT_TRUE(waitUntil([&] { return calls(u"openSettings"_s) == 1; }));
    EXPECT_EQ(host->calls().back().arguments.toMap().value(u"permission"_s), u"calendar"_s);
    // The follow-up refreshes end before the clock goes.
    advance(4s);
}

TEST_F(SystemPermissionsPanelTest, RefreshesOnTheTimerFocusAndActivationDroppingTriggersWhileOneRuns)
{
    open();
    EXPECT_EQ(calls(u"checkStatuses"_s), 1);
    // The revision goes up when stored statuses change. Keeping its starting value lets later
    // steps tell a refresh that changed something from one that did not.
    const int revision = panel->statusRevision();
    // Stopping 1 ms short shows that the timer does not fire early. The next millisecond brings
    // the second call.
    advance(SystemPermissionsPanel::kRefreshInterval - 1ms);
    EXPECT_EQ(calls(u"checkStatuses"_s), 1);
    advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return calls(u"checkStatuses"_s) == 2; }));
    QApplication::processEvents();
    EXPECT_EQ(panel->statusRevision(), revision) << "the same statuses rebuild nothing";

    // Three triggers in one turn: the first runs, the others are dropped.
    Q_EMIT qGuiApp->focusWindowChanged(window->windowHandle());
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    Q_EMIT qGuiApp->focusWindowChanged(window->windowHandle());
    // Waiting for the refresh to end before counting matters: the total is 2 + 1 = 3, and a queued
    // trigger would have pushed it further.
    ASSERT_TRUE(waitUntil([&] { return !panel->refreshing(); }));
    EXPECT_EQ(calls(u"checkStatuses"_s), 3);
    // A single trigger after the earlier refresh has ended must work again, which shows that
    // dropped triggers do not leave the panel stuck.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(waitUntil([&] { return !panel->refreshing(); }));
    EXPECT_EQ(calls(u"checkStatuses"_s), 4);
    // Losing activation or focus is not a reason to refresh. No waiting is needed, because a
    // refresh that had started would already report itself as refreshing.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    Q_EMIT qGuiApp->focusWindowChanged(nullptr);
    EXPECT_FALSE(panel->refreshing());
    EXPECT_EQ(calls(u"checkStatuses"_s), 4);

    // Photos has no row, yet its change is stored.
    statuses.insert(u"photos"_s, u"denied"_s);
    Q_EMIT qGuiApp->focusWindowChanged(window->windowHandle());
    ASSERT_TRUE(waitUntil([&] { return panel->statusRevision() == revision + 1; }));
    EXPECT_EQ(panel->statuses().value(Kind::photos), DesktopPermissionStatus::denied);

    // Deleting the panel clears the guarded pointer as well. The clock then runs 10 seconds, well
    // past the refresh interval, and the count must stand still.
    delete panel.data();
    const int before = calls(u"checkStatuses"_s);
    advance(10s);
    EXPECT_EQ(calls(u"checkStatuses"_s), before) << "a closed panel stops asking";
}

TEST_F(SystemPermissionsPanelTest, ARowActsByItsStatus)
{
    // One status the host may report for the tapped row, what the prompt then answers, and the
    // exact calls that should follow. An empty press goes with no dialog.
    struct Case {
        const char *name;
        QString tcc;
        QString afterRequest;
        bool denied; // the denied dialog shows
        QString press; // then pressed
        QStringList actions;
    };
    const S s = S::current();
    // The tap asks for the status first in every case. Only notDetermined leads to the prompt:
    // granted goes on to the settings, denied ends quietly, and a prompt that leaves the status
    // open brings the denied dialog. Statuses already denied, restricted or unknown go to that
    // dialog without a prompt.
    const Case cases[] = {
        {"granted", u"granted"_s, {}, false, {}, {u"getStatus"_s, u"openSettings"_s}},
        {"limited", u"limited"_s, {}, false, {}, {u"getStatus"_s, u"openSettings"_s}},
        {"asked and granted",
         u"notDetermined"_s,
         u"granted"_s,
         false,
         {},
         {u"getStatus"_s, u"request"_s, u"openSettings"_s}},
        {"asked and declined", u"notDetermined"_s, u"denied"_s, false, {}, {u"getStatus"_s, u"request"_s}},
        {"asked and still open",
         u"notDetermined"_s,
         u"notDetermined"_s,
         true,
         s.settingsPermissionGoNow(),
         {u"getStatus"_s, u"request"_s, u"openSettings"_s}},
        {"denied, not now", u"denied"_s, {}, true, s.settingsPermissionLater(), {u"getStatus"_s}},
        {"restricted, go now",
         u"restricted"_s,
         {},
         true,
         s.settingsPermissionGoNow(),
         {u"getStatus"_s, u"openSettings"_s}},
        {"no answer, go now", {}, {}, true, s.settingsPermissionGoNow(), {u"getStatus"_s, u"openSettings"_s}},
    };
    open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the fixture's answers with those of this case. The case is captured by
        // reference, which works because the array lives until the test ends.
        host->setAnswer([this, &c](const MethodCall &call) {
            if (call.method == u"checkStatuses"_s)
                return MethodResult::success(statuses);
            if (call.method == u"getStatus"_s)
                return c.tcc.isEmpty() ? MethodResult::error(u"UNAVAILABLE"_s, u"no answer"_s)
                                       : MethodResult::success(c.tcc);
            if (call.method == u"request"_s)
                return MethodResult::success(c.afterRequest);
            return MethodResult::success(true);
        });
        // Calls add up over all cases, so the position is remembered and only those recorded after
        // it are judged.
        const qsizetype before = host->calls().size();
        tap(Kind::location);
        if (c.denied) {
            ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
            EXPECT_TRUE(dialogShows(s.settingsPermissionDeniedTitle(s.settingsPermissionLocation())));
            EXPECT_TRUE(dialogShows(s.settingsPermissionOpenSettingsMessage()));
            // Another row's tap while the dialog shows does nothing.
            panel->tiles().at(0)->performSemanticAction(QAccessibleActionInterface::pressAction());
            // The tap above goes through the accessibility action, which reaches the row although
            // the dialog covers it. Had it acted, a getStatus for another permission would break
            // the checks below.
            QApplication::processEvents();
            press(c.press);
        }
        // Compares the whole sequence, so a missing, extra or misplaced call keeps the wait from
        // succeeding. Refreshes are filtered out because they may fall anywhere in between.
        ASSERT_TRUE(waitUntil([&] {
            QStringList methods;
            for (qsizetype i = before; i < qsizetype(host->calls().size()); ++i)
                methods.append(host->calls().at(i).method);
            methods.removeAll(u"checkStatuses"_s);
            return methods == c.actions;
        })) << actions().join(u' ').toStdString();
        // Every call the tap caused must name the tapped permission. Status checks are skipped
        // because they are not about a single row.
        for (qsizetype i = before; i < qsizetype(host->calls().size()); ++i) {
            if (host->calls().at(i).method != u"checkStatuses"_s) {
                EXPECT_EQ(host->calls().at(i).arguments.toMap().value(u"permission"_s), u"location"_s);
            }
        }
        // Let follow-ups run out before the next case.
        advance(4s);
        EXPECT_EQ(dialog(), nullptr);
    }
}

TEST_F(SystemPermissionsPanelTest, OpeningSettingsFollowsUpAndTipsWhenTheDesktopCannotOpen)
{
    // The host now answers that it could not open the settings. The panel must tell the user how
    // to get there, and it still follows up with its refreshes.
    opens = false;
    open();
    tap(Kind::microphone);
    ASSERT_TRUE(waitUntil([&] { return calls(u"openSettings"_s) == 1; }));
    ASSERT_TRUE(
        waitUntil([&] { return toastTextsOnScreen().contains(S::of(panel).settingsPermissionOpenSettingsMessage()); }));
    // The row action's own refresh, then 300 ms, 1 s and 2 s after each other.
    ASSERT_TRUE(waitUntil([&] { return calls(u"checkStatuses"_s) == 2; }));
    // The count is 2 so far: one call from opening and one from the row action. Counted from here,
    // the follow-ups fall at 300, 1300 and 3300 ms, and the periodic refresh at 2000 ms.
    advance(299ms);
    EXPECT_EQ(calls(u"checkStatuses"_s), 2);
    advance(1ms);
    EXPECT_TRUE(waitUntil([&] { return calls(u"checkStatuses"_s) == 3; }));
    advance(1000ms);
    EXPECT_TRUE(waitUntil([&] { return calls(u"checkStatuses"_s) == 4; }));
    // The periodic refresh at 2 s comes between.
    advance(1000ms);
    EXPECT_TRUE(waitUntil([&] { return calls(u"checkStatuses"_s) == 5; }));
    // The clock stands at 2300 ms, so this reaches 3299 and nothing is due yet. One more
    // millisecond brings the last follow-up, the sixth call.
    advance(999ms);
    EXPECT_EQ(calls(u"checkStatuses"_s), 5);
    advance(1ms);
    EXPECT_TRUE(waitUntil([&] { return calls(u"checkStatuses"_s) == 6; }));

    // A panel that goes during the follow-ups stops them.
    opens = true;
    tap(Kind::microphone);
    // Taken right after the tap. With the clock standing still no timer can fire, so the one extra
    // call awaited next is the action's own refresh.
    const int asked = calls(u"checkStatuses"_s);
    ASSERT_TRUE(waitUntil([&] { return calls(u"openSettings"_s) == 2 && calls(u"checkStatuses"_s) == asked + 1; }));
    ASSERT_TRUE(waitUntil([&] { return !panel->refreshing(); }));
    const int before = calls(u"checkStatuses"_s);
    // The follow-ups are still pending here. Five seconds would cover all of them, 3.3 seconds in
    // total, so an unchanged count shows that they went with the panel.
    delete panel.data();
    advance(5s);
    EXPECT_EQ(calls(u"checkStatuses"_s), before);
}

TEST_F(SystemPermissionsPanelTest, TheCameraDialogOpensTheCameraSettingsOnlyWhenConfirmed)
{
    const S s = S::current();
    const QString purpose = s.cameraPurposeAvatar();
    // Cancel runs first and confirm second, each with a fresh dialog, and the call count is taken
    // anew so that the rounds do not mix.
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm);
        const qsizetype before = host->calls().size();
        bool done = false;
        // Started in the background because the dialog's task does not finish until someone
        // answers it, and the answer comes from this same test further down.
        spawn(u"test", u"camera dialog"_s, showCameraDialogUntilDone(window.get(), purpose, &done));
        ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
        EXPECT_TRUE(dialogShows(s.cameraPermissionTitle()));
        EXPECT_TRUE(dialogShows(s.cameraPermissionBody(purpose)));
        press(confirm ? s.cameraPermissionOpenSettings() : s.commonCancel());
        // The flag belongs to this round of the loop, so the coroutine has to finish writing it
        // before the round ends.
        ASSERT_TRUE(waitUntil([&] { return done; }));
        // Confirming sends exactly one call to the host, and cancelling sends none.
        EXPECT_EQ(host->calls().size() - before, confirm ? 1 : 0);
        if (confirm) {
            EXPECT_EQ(host->calls().back().method, u"openSettings"_s);
            EXPECT_EQ(host->calls().back().arguments.toMap().value(u"permission"_s), u"camera"_s);
        }
    }
}

} // namespace
} // namespace nolk::test
