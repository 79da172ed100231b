/*
 * Tests the update gate, its barrier for forced updates and the About panel on a fake gateway and
 * a fake clock. Gate and panel work from one update controller in the container: a check leaves
 * its result there, and the barrier, the refused window close and the panel's update row follow
 * from it. A test picks the release that the support desk offers, causes a check by sign-in,
 * elapsed time or a click, settles, and counts the recorded requests. The hourly timer and the
 * version taps take their time from the fake clock, which the tests advance by hand.
 */
#include "app/common/environment/nolk_dev_tools_unlock.h"
#include "app/generated/l10n/l10n.h"
#include "app/pages/settings/about/about_panel.h"
#include "app/pages/settings/about/app_update_views.h"
#include "app/providers/auth_state_provider.h"
#include "app/providers/settings/app_update_providers.h"
#include "app/services/update/app_update_controller.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "runtime/async/spawn.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_gateway/settings/fake_gateway_support_desk.h"
#include "tests/unit/app_state/app_state_test_support.h"
#include "tests/views/settings/settings_view_test_support.h"

#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

constexpr QStringView kTestTag = u"SettingsAboutTest";

// A signed-out engine on the fake gateway with the support desk's update
// check, a shown window and the fake clock.
class SettingsAboutTest : public AppStateTest {
protected:
    void SetUp() override
    {
        // The clock is replaced before the base fixture builds its objects and restored after its
        // teardown, so that no timer starts on one clock and runs on the other.
        clock.emplace();
        AppStateTest::SetUp();
        desk = FakeSupportDesk::install(gateway);
        window = makeSettingsTestWindow(QSize(1000, 700));
    }
    void TearDown() override
    {
        // Dialogs and toasts go first, while the window still exists.
        dismissAllNolkDialogs();
        dismissAllNolkToasts();
        window.reset();
        settle();
        // The unlock state is shared by the whole process, so a test that unlocks would otherwise
        // leave the next one unlocked.
        NolkDevToolsUnlock::listenable().setUnlocked(false);
        AppStateTest::TearDown();
        clock.reset();
    }

    // Counts the update checks sent so far, whatever their answer was.
    int checks() const
    {
        int count = 0;
        for (const RecordedRequest &request : gateway.requests())
            count += request.path == FakeSupportDesk::kUpdateCheckPath ? 1 : 0;
        return count;
    }
    // Lets the gate's queued first check and the requests run.
    void settleChecks()
    {
        // The first settle lets a queued check begin; without it isChecking could still be false
        // and the wait would end too early. The last one lets the widgets take up the result.
        settle();
        waitUntil([&] { return !container->read(appUpdateControllerProvider).isChecking; });
        settle();
    }
    AppUpdateGate *showGate(QWidget *child)
    {
        auto *gate = new AppUpdateGate(*container, child);
        window->layout()->addWidget(gate);
        gate->show();
        return gate;
    }
    // Advances by exactly one check interval, so that the gate's timer comes due once, and waits
    // for the check it may start.
    void hour()
    {
        (*clock)->advance(std::chrono::duration_cast<std::chrono::milliseconds>(AppUpdateGate::kCheckInterval));
        settleChecks();
    }
    // A null point means the centre. QPoint(0, 0) is null too, so the top left corner cannot be
    // asked for.
    void click(QWidget *widget, QPoint at = {})
    {
        QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
        settle();
    }

    std::optional<ScopedFakeClock> clock;
    std::shared_ptr<FakeSupportDesk> desk;
    std::unique_ptr<QWidget> window;
};

TEST_F(SettingsAboutTest, TheGateChecksAtSignInHourlyAndNeverSignedOut)
{
    showGate(new QWidget);
    settleChecks();
    EXPECT_EQ(checks(), 0) << "signed out at the first frame: no check";
    hour();
    EXPECT_EQ(checks(), 0) << "the hourly timer checks only while signed in";

    signIn();
    settleChecks();
    EXPECT_EQ(checks(), 1) << "a sign-in checks at once";
    hour();
    EXPECT_EQ(checks(), 2);
    hour();
    EXPECT_EQ(checks(), 3);

    // Signing out is asynchronous. The baseline count is taken after it has finished, so that a
    // check still under way is not put down to the timer.
    const auto signedOut = startTask(container->notifier(authStateProvider)->signOut());
    ASSERT_TRUE(waitUntil([&] { return signedOut->has_value(); }));
    settleChecks();
    const int afterSignOut = checks();
    hour();
    EXPECT_EQ(checks(), afterSignOut) << "signed out again: the timer asks nothing";
}

TEST_F(SettingsAboutTest, AGateShownWhileSignedInChecksAfterItsFirstFrame)
{
    signIn();
    settleChecks();
    // Signing in without a gate gives the baseline, and the gate then has to add exactly one
    // check.
    const int before = checks();
    showGate(new QWidget);
    settleChecks();
    EXPECT_EQ(checks(), before + 1);
}

TEST_F(SettingsAboutTest, TheForcedBarrierRefusesClicksKeysAndCloseAndOpensOnce)
{
    // The browser fails to open, and a second press comes while the first is opening.
    QPointer<AppUpdateGate> gateSeen;
    // Limits the callback to one extra press, since it runs again for the backup address.
    bool pressedAgain = false;
    // Returning false reports that the address could not be opened. The second press is made from
    // inside the first attempt, while opening() is true, and has to be dropped: had it run as
    // well, more than two addresses would be recorded below.
    ScopedUrlLauncher launcher([&](const QUrl &) {
        if (gateSeen && !pressedAgain) {
            pressedAgain = true;
            EXPECT_TRUE(gateSeen->opening());
            spawn(kTestTag, u"second press"_s, gateSeen->_openUpdate(AppUpdateRelease {}));
        }
        return false;
    });
    // Set before the sign-in, so that the first check already finds the forced release.
    desk->data().updateMode = FakeUpdateMode::forced;
    signIn();
    int pressed = 0;
    auto *child = new NolkButton(u"beneath"_s);
    child->setOnPressed([&] { ++pressed; });
    AppUpdateGate *gate = showGate(child);
    settleChecks();
    ASSERT_TRUE(waitUntil([&] { return gate->barrier() != nullptr; }));
    EXPECT_TRUE(AppUpdateGate::blocksWindow(*container)) << "the window's close is refused";
    AppUpdateBarrier *barrier = gate->barrier();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(barrier)->text(QAccessible::Name),
              S::of(barrier).appUpdateActionLabel());
    EXPECT_TRUE(child->isVisible()) << "the content stays drawn underneath";

    // childAt() gives the topmost widget at the child's centre, which has to be the barrier or
    // something inside it.
    const QPoint onChild = child->mapTo(window.get(), child->rect().center());
    EXPECT_TRUE(barrier->isAncestorOf(window->childAt(onChild)) || window->childAt(onChild) == barrier);
    click(window->childAt(onChild), window->childAt(onChild)->mapFrom(window.get(), onChild));
    // This click is sent straight to the button, past the hit test. Being covered is not enough:
    // the button itself has to ignore it while the barrier is up.
    click(child);
    EXPECT_EQ(pressed, 0);

    window->activateWindow();
    QWidget *focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->objectName(), u"app-update-now"_s) << "the keyboard waits on the one action";
    QTest::keyClick(focused, Qt::Key_Escape);
    QTest::keyClick(focused, Qt::Key_Tab);
    settle();
    EXPECT_EQ(gate->barrier(), barrier) << "Escape leaves the barrier in place";
    EXPECT_EQ(QApplication::focusWidget()->objectName(), u"app-update-now"_s) << "Tab stays inside";

    // Set just before the press, because the launcher callback makes its second press on this
    // gate.
    gateSeen = gate;
    click(QApplication::focusWidget());
    ASSERT_TRUE(waitUntil([&] { return !gate->opening(); }));
    settle();
    EXPECT_TRUE(pressedAgain);
    EXPECT_EQ(launcher.opened().size(), 2) << "one attempt: the download, then the backup";
    EXPECT_TRUE(gate->openFailed());
    EXPECT_NE(gate->barrier()->findChild<QWidget *>(u"app-update-open-failed"_s), nullptr);

    desk->data().updateMode = FakeUpdateMode::none;
    hour();
    EXPECT_EQ(gate->barrier(), nullptr) << "a later check without the forced update lifts it";
    // Lifting the barrier has to leave the content usable, not merely visible.
    EXPECT_TRUE(child->isEnabled());
    EXPECT_FALSE(AppUpdateGate::blocksWindow(*container));
}

TEST_F(SettingsAboutTest, AForcedReleaseWithoutTextsShowsTheDefaults)
{
    AppUpdateRelease release;
    release.hasUpdate = true;
    release.updateType = AppUpdateType::force;
    EXPECT_EQ(appUpdateTitleOf(window.get(), release), S::of(window.get()).appUpdateDefaultTitle());
    EXPECT_EQ(appUpdateDescriptionOf(window.get(), release), S::of(window.get()).appUpdateDefaultDescription());
    // A text that the release carries takes the place of the default.
    release.title = u"Nolk 2"_s;
    EXPECT_EQ(appUpdateTitleOf(window.get(), release), u"Nolk 2"_s);
}

// The About panel in a settings window of a signed-in user.
class AboutPanelTest : public SettingsAboutTest {
protected:
    AboutPanel *open()
    {
        // The panel reports its header through this callback, and an empty value means that no
        // subpage is open. The latest report is kept, so a test can read the title and call
        // onBack.
        panel = new AboutPanel(*container, [this](std::optional<SettingsSubpageHeader> next) { header = next; });
        window->layout()->addWidget(panel);
        settleChecks();
        return panel;
    }
    // The clock moves before the tap, so the argument is the gap since the previous tap.
    void tapVersion(std::chrono::milliseconds after)
    {
        (*clock)->advance(after);
        click(panel->versionRow());
    }

    QPointer<AboutPanel> panel;
    std::optional<SettingsSubpageHeader> header;
};

TEST_F(AboutPanelTest, ShowsTheVersionAndTheUpdateRowFollowsTheCheck)
{
    EXPECT_EQ(AboutPanel::versionLabel(u"1.2.3"_s, u"45"_s), u"Version 1.2.3 (Build 45)"_s);
    // Without a version the build number is dropped as well, and a dash stands in for both.
    EXPECT_EQ(AboutPanel::versionLabel(QString(), u"45"_s), u"Version —"_s);
    // The count is pinned: adding or removing a licence means changing it here.
    EXPECT_EQ(AboutPanel::licenses().size(), 15);

    signIn();
    open();
    EXPECT_EQ(checks(), 1) << "the panel checks once it shows";
    ASSERT_NE(panel->checkRow(), nullptr);
    EXPECT_EQ(panel->checkRow()->valueText()->text(), S::of(panel).settingsAboutUpToDate());

    // Set after the panel's first check, which therefore found no release and showed the
    // up-to-date text. The click on the row makes the second check, and that one finds the
    // optional release.
    desk->data().updateMode = FakeUpdateMode::optional;
    click(panel->checkRow());
    settleChecks();
    EXPECT_EQ(checks(), 2);
    EXPECT_TRUE(panel->checkRow()->showsChevron()) << "an optional release to open";
    EXPECT_EQ(panel->checkRow()->valueText(), nullptr);

    click(panel->checkRow());
    ASSERT_TRUE(waitUntil([] { return !NolkDialogRoute::openRoutes().isEmpty(); }));
    EXPECT_EQ(checks(), 2) << "the waiting release opens instead of a new check";
    auto *dialog
        = NolkDialogRoute::openRoutes().last()->findChild<NolkDesktopDialogPanel *>(u"app-update-optional-dialog"_s);
    ASSERT_NE(dialog, nullptr);
    click(dialog->closeButton());
    EXPECT_TRUE(waitUntil([] { return NolkDialogRoute::openRoutes().isEmpty(); }));
    // The release stays in the controller after the dialog has gone, so dismissing it does not
    // count as having no update.
    EXPECT_TRUE(appUpdateOptionalRelease(container->read(appUpdateControllerProvider)).has_value())
        << "closing keeps the announcement";
}

TEST_F(AboutPanelTest, AForcedUpdateMakesTheRowCheckAgain)
{
    signIn();
    desk->data().updateMode = FakeUpdateMode::forced;
    open();
    ASSERT_TRUE(appUpdateForcedRelease(container->read(appUpdateControllerProvider)).has_value());
    // Unlike an optional release, a forced one does not turn this row into a way to open the
    // dialog. The click sends check number two, after the one that open() caused.
    click(panel->checkRow());
    settleChecks();
    EXPECT_EQ(checks(), 2);
    EXPECT_TRUE(NolkDialogRoute::openRoutes().isEmpty());
}

TEST_F(AboutPanelTest, TheLicencesSubpageTitlesTheBarAndGoesBack)
{
    open();
    click(panel->licensesRow());
    EXPECT_TRUE(panel->showsLicenses());
    // Opening the subpage has to report a header with both a title and a back action; going back
    // then reports an empty one.
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->title, S::of(panel).settingsAboutLicenses());
    ASSERT_TRUE(header->onBack);
    header->onBack();
    settle();
    EXPECT_FALSE(panel->showsLicenses());
    EXPECT_FALSE(header.has_value()) << "the entry's label comes back";
}

TEST_F(AboutPanelTest, SixQuickTapsOnTheVersionUnlockAndAPauseStartsAgain)
{
    open();
    // Five taps 300 ms apart count to 5, one short of the unlock. The first has no tap before it,
    // so its gap does not matter.
    for (int i = 0; i < 5; ++i)
        tapVersion(300ms);
    EXPECT_EQ(panel->tapCount(), 5);
    tapVersion(2100ms);
    EXPECT_EQ(panel->tapCount(), 1) << "a gap over 2 s starts the series at that tap";
    EXPECT_FALSE(NolkDevToolsUnlock::isUnlocked());
    // A gap of exactly 2000 ms still continues the series, so the count goes from 1 to 5. Had
    // these gaps restarted it, the tap after 1900 ms would bring it to 2 and nothing would unlock.
    for (int i = 0; i < 4; ++i)
        tapVersion(2000ms);
    EXPECT_FALSE(NolkDevToolsUnlock::isUnlocked());
    tapVersion(1900ms);
    EXPECT_TRUE(NolkDevToolsUnlock::isUnlocked()) << "the sixth tap within 2 s of the one before";
    // Once unlocked, a further quick tap is not counted: it leaves 0 rather than beginning a new
    // series at 1.
    tapVersion(100ms);
    EXPECT_EQ(panel->tapCount(), 0) << "taps after the unlock change nothing";
}

} // namespace
} // namespace nolk::test
