/*
 * Drives the developer tools as a user would: the tap series that unlocks them, the floating
 * environment badge with its panel, and the hub page with its log tools and diagnostic pages. The
 * unlock flag and the environment are reached through static members, so a case sets them directly
 * where it needs a given start. Tap gaps come from advancing the fixture's clock, not from real
 * waiting. Widgets are clicked, and the outcome is read from their accessors, the navigator's
 * stack, the preferences store or the captured log.
 */
#include "app/common/environment/app_constant.h"
#include "app/common/environment/nolk_dev_tools_unlock.h"
#include "app/pages/dev/feature_test_page.h"
#include "app/pages/dev/nolk_env_overlay.h"
#include "runtime/async/signal_latch.h"
#include "runtime/prefs/preferences_store.h"
#include "runtime/ui/navigator.h"
#include "tests/support/log_capture.h"
#include "tests/views/onboarding/onboarding_view_test_support.h"

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

using DevToolsTest = OnboardingViewTest;

constexpr auto kUnlockLine = u"[DevTools] unlocked via about-panel version gesture";

TEST_F(DevToolsTest, TheTapSeriesUnlocksOnceAndAPauseStartsItAgain)
{
    // Opened before the first tap, so that the unlock line counted at the end falls inside the
    // capture.
    ScopedLogCapture log;
    NolkDevToolsUnlockTapSeries series;
    // Moves the clock first, then taps, so `gap` is the time since the tap before. The cast drops
    // fractions of a millisecond.
    const auto tapAfter = [&](std::chrono::microseconds gap) {
        (*clock)->advance(std::chrono::duration_cast<std::chrono::milliseconds>(gap));
        return series.tap();
    };
    const std::chrono::microseconds interval {NolkDevToolsUnlockTapSeries::kIntervalUs};
    for (int i = 1; i < NolkDevToolsUnlockTapSeries::kTapCount; ++i)
        EXPECT_FALSE(tapAfter(100ms));
    // This would have been the tap that unlocks. Coming 1 ms too late it counts as the first of a
    // new series, hence a count of 1 and not 0.
    EXPECT_FALSE(tapAfter(interval + 1ms)) << "a pause longer than the interval starts a new series";
    EXPECT_EQ(series.count(), 1);
    EXPECT_FALSE(NolkDevToolsUnlock::isUnlocked());

    // Starts at 2 because the late tap above is already number one; the loop stops one tap short
    // of the unlock.
    for (int i = 2; i < NolkDevToolsUnlockTapSeries::kTapCount; ++i)
        EXPECT_FALSE(tapAfter(interval)) << "a gap of exactly the interval keeps the series";
    EXPECT_TRUE(tapAfter(interval));
    EXPECT_TRUE(NolkDevToolsUnlock::isUnlocked());
    // Enough quick taps for two whole series: once unlocked, tap() must not report an unlock
    // again.
    for (int i = 0; i < 2 * NolkDevToolsUnlockTapSeries::kTapCount; ++i)
        EXPECT_FALSE(tapAfter(100ms));
    // A direct unlock on top of the gesture must not log either, so the line count stays at one.
    NolkDevToolsUnlock::unlock();
    int lines = 0;
    for (const QString &line : log.lines())
        lines += line.contains(kUnlockLine) ? 1 : 0;
    EXPECT_EQ(lines, 1);
}

TEST_F(DevToolsTest, ARestartForgetsTheUnlockAndComesBackToPro)
{
    NolkDevToolsUnlock::unlock();
    ASSERT_TRUE(test::waitFor(AppConstant::persistEnv(u"dev"_s)).value_or(false));
    EXPECT_EQ(AppConstant::persistedEnv(), u"dev"_s);
    // A new start: the flag lives in memory only.
    NolkDevToolsUnlock::listenable().setUnlocked(false);
    // The dev environment is stored by now and the flag is cleared, so the load below meets a
    // saved dev with the tools locked and must answer pro.
    AppConstant::resetForTesting();
    ASSERT_TRUE(test::waitFor(AppConstant::loadPersistedEnv()));
    EXPECT_EQ(AppConstant::persistedEnv(), u"pro"_s);
    // The fallback is written back under both keys, not just held in memory.
    PreferencesStore &prefs = PreferencesStore::instance();
    EXPECT_EQ(prefs.getString(AppConstant::kEnvKey.toString()), u"pro"_s);
    EXPECT_EQ(prefs.getString(AppConstant::kLegacyEnvKey.toString()), u"pro"_s);
}

TEST_F(DevToolsTest, TheBadgeShowsOnceUnlockedMovesFreelyAndTogglesItsPanel)
{
    int pushes = 0;
    auto *navigator = new Navigator;
    navigator->push(u"/"_s, new QWidget);
    // Connected after the first push, so the root page is not counted and the 1 expected at the
    // end is the hub alone.
    QObject::connect(navigator, &Navigator::currentChanged, [&] { ++pushes; });
    auto *overlay = show(new NolkEnvOverlay(*container, navigator, [navigator] { return navigator; }));
    EXPECT_FALSE(overlay->badge()->isVisible()) << "locked: the content alone";
    NolkDevToolsUnlock::unlock();
    settle();
    NolkEnvBadge *badge = overlay->badge();
    ASSERT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->pos(), NolkEnvBadge::kStart);
    EXPECT_EQ(badge->environmentText(), u"PRO"_s);
    QAccessibleInterface *a11y = access(badge);
    EXPECT_EQ(a11y->role(), QAccessible::Button);
    EXPECT_TRUE(a11y->text(QAccessible::Name).contains(u"PRO"_s));

    // A click without movement toggles and does not move.
    click(badge);
    EXPECT_TRUE(overlay->panelOpen());
    EXPECT_EQ(badge->pos(), NolkEnvBadge::kStart);
    click(badge);
    EXPECT_FALSE(overlay->panelOpen());

    // Dragged past the window's edge, it stays there.
    QWindow *window = root->windowHandle();
    // The events go to the window, so the badge's centre is mapped to window coordinates.
    const QPoint start = badge->mapTo(root.get(), badge->rect().center());
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    QTest::mouseMove(window, start + QPoint(40, 40));
    // The pointer ends at x = -30, outside the window. The badge was gripped at its centre, so its
    // left edge must lie below 0 too.
    QTest::mouseMove(window, QPoint(-30, start.y() + 40));
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(-30, start.y() + 40));
    settle();
    EXPECT_LT(badge->x(), 0) << "not clamped";
    EXPECT_FALSE(overlay->panelOpen()) << "a drag is no click";

    // The keyboard moves it too.
    const QPoint before = badge->pos();
    badge->setFocus(Qt::TabFocusReason);
    QTest::keyClick(badge, Qt::Key_Right);
    EXPECT_EQ(badge->pos(), before + QPoint(NolkEnvBadge::kArrowStep, 0));

    // Choosing the current environment only closes the panel; the hub opens on the navigator.
    overlay->togglePanel();
    click(overlay->panel()->row(u"pro"_s));
    EXPECT_FALSE(overlay->panelOpen());
    EXPECT_FALSE(overlay->switching());
    overlay->togglePanel();
    click(overlay->panel()->row(u"feature-test"_s));
    EXPECT_FALSE(overlay->panelOpen());
    EXPECT_EQ(navigator->currentPage()->objectName(), u"feature-test-page"_s);
    EXPECT_EQ(pushes, 1);
}

// Log tools that run until the test lets them go.
struct HeldLogTools {
    int exports = 0;
    int clears = 0;
    // Both tools wait on this one latch. Each run keeps its own pointer to it, so a test may put a
    // new latch here without touching a run already under way.
    std::shared_ptr<SignalLatch> release = std::make_shared<SignalLatch>();

    // The lambdas hold `this`, so the struct must outlive the page's runs.
    FeatureTestPage::LogTools tools()
    {
        return {[this](QObject *) -> QCoro::Task<> {
                    ++exports;
                    const std::shared_ptr<SignalLatch> latch = release;
                    // A latch that has fired will not signal again for a late listener, so waiting
                    // on it would never end.
                    if (!latch->isFired())
                        co_await qCoro(latch.get(), &SignalLatch::fired);
                },
                [this](QObject *) -> QCoro::Task<> {
                    ++clears;
                    const std::shared_ptr<SignalLatch> latch = release;
                    if (!latch->isFired())
                        co_await qCoro(latch.get(), &SignalLatch::fired);
                }};
    }
};

TEST_F(DevToolsTest, TheLogToolsRefuseASecondRunWhileOneIsBusy)
{
    HeldLogTools held;
    FeatureTestPage *page = show(new FeatureTestPage(nullptr, held.tools()));
    FeatureTestTile *exportTile = page->tile(u"export"_s);
    FeatureTestTile *clearTile = page->tile(u"clear"_s);
    EXPECT_EQ(access(exportTile)->role(), QAccessible::Button);
    EXPECT_EQ(access(exportTile)->text(QAccessible::Name), u"Export logs"_s);
    EXPECT_NE(exportTile->focusPolicy() & Qt::TabFocus, 0);

    click(exportTile);
    ASSERT_TRUE(page->exporting());
    EXPECT_TRUE(exportTile->busy());
    EXPECT_EQ(exportTile->subtitle(), u"Packing the last 3 days of logs and crash reports…"_s);
    click(exportTile);
    click(clearTile);
    // Called past the tile, so the page itself must refuse. A clear that did start would hang on
    // the unfired latch and fail the wait.
    EXPECT_TRUE(test::waitFor(page->clearLogs()));
    EXPECT_EQ(held.exports, 1);
    EXPECT_EQ(held.clears, 0) << "no clear while an export runs";

    held.release->fire();
    ASSERT_TRUE(waitUntil([&] { return !page->exporting(); }));
    EXPECT_FALSE(exportTile->busy());
    // The old latch stays fired, and a clear using it would end before its busy state could be
    // seen. The swap comes before the click because a run picks up its latch at the start.
    held.release = std::make_shared<SignalLatch>();
    click(clearTile);
    ASSERT_TRUE(page->clearing());
    EXPECT_EQ(clearTile->subtitle(), u"Clearing local logs…"_s);
    click(exportTile);
    click(clearTile);
    EXPECT_EQ(held.exports, 1) << "no export while a clear runs";
    EXPECT_EQ(held.clears, 1);
    held.release->fire();
    ASSERT_TRUE(waitUntil([&] { return !page->clearing(); }));
}

TEST_F(DevToolsTest, EachDiagnosticTileOpensAPageWhoseBackReturnsToTheHub)
{
    auto *navigator = new Navigator;
    navigator->push(u"/dev/feature-test"_s, new FeatureTestPage(container.get()));
    show(navigator);
    // Kept across the loop: each round finds its tile on this same hub, so going back must uncover
    // it, not build another.
    auto *hub = qobject_cast<FeatureTestPage *>(navigator->currentPage());
    ASSERT_TRUE(hub);
    for (const QString &name : {u"meeting-detection"_s, u"user-info"_s, u"permissions"_s, u"location"_s, u"wns"_s}) {
        SCOPED_TRACE(name.toStdString());
        click(hub->tile(name));
        ASSERT_EQ(navigator->depth(), 2);
        EXPECT_NE(navigator->currentPage(), hub);
        click(navigator->currentPage()->findChild<QWidget *>(u"dev-page-back"_s));
        settle();
        EXPECT_EQ(navigator->depth(), 1);
    }
}

} // namespace
} // namespace nolk::test
