/*
 * Checks how a window's sizes are fitted to a screen's work area, when a window is moved back
 * inside that area, and what the facade does to a real QWidget. The first tests call pure
 * functions with fixed numbers. The fixture tests share the WindowManager singleton, so a widget
 * has to be attached before a facade call and detached before it is destroyed. Facade calls are
 * coroutines, which test::waitFor runs to their result.
 */
#include "app/widgets/desktop/nolk_desktop_window_close_guard.h"
#include "app/widgets/desktop/nolk_desktop_window_display_options.h"
#include "app/widgets/desktop/nolk_desktop_window_facade.h"
#include "runtime/ui/window_manager.h"
#include "tests/support/coro_wait.h"

#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

struct SizeCase {
    const char *name;
    QSizeF workArea;
    double factor;
    QSizeF size;
    QSizeF minimum;
    QSizeF maximum;
};

// The main window's constants: fitted and preferred 1440 x 900, minimum 1024 x 880.
TEST(WindowSizesTest, FitTheMainWindowToTheWorkArea)
{
    // The scaled area is fitted with the 1440:900 ratio kept. For 1440 x 875, 0.96 gives 1382.4 x
    // 840; the height is the tighter side, so the width becomes 840 * 1.6 = 1344. The minimum is
    // cut to the fitted size side by side, hence 1024 x 840. A work area with a zero side leaves
    // the sizes unscaled.
    const SizeCase cases[] = {
        {"1920x1080 screen", {1920, 1080}, 0.96, {1440, 900}, {1024, 880}, {1440, 900}},
        {"1920x1055 work area", {1920, 1055}, 0.96, {1440, 900}, {1024, 880}, {1440, 900}},
        {"exactly 1500x937.5", {1500, 937.5}, 0.96, {1440, 900}, {1024, 880}, {1440, 900}},
        {"1440x875", {1440, 875}, 0.96, {1344, 840}, {1024, 840}, {1344, 840}},
        {"1280x775", {1280, 775}, 0.96, {1190.4, 744}, {1024, 744}, {1190.4, 744}},
        {"factor 0.3 counts as 0.5", {2000, 1000}, 0.3, {800, 500}, {800, 500}, {800, 500}},
        {"factor 1.2 counts as 1.0", {1440, 900}, 1.2, {1440, 900}, {1024, 880}, {1440, 900}},
        {"0x0 screen", {0, 0}, 0.96, {1440, 900}, {1024, 880}, {1440, 900}},
        {"one side 0", {1920, 0}, 0.96, {1440, 900}, {1024, 880}, {1440, 900}},
    };
    for (const SizeCase &c : cases) {
        SCOPED_TRACE(c.name);
        const WindowSizes sizes = resolveWindowSizesForScreen(QSizeF(1440, 900), QSizeF(1024, 880), QSizeF(1440, 900),
                                                              c.workArea, c.factor);
        // Products with 0.96 are not exact in binary, so the sides are compared with a tolerance.
        EXPECT_NEAR(sizes.size.width(), c.size.width(), 1e-9);
        EXPECT_NEAR(sizes.size.height(), c.size.height(), 1e-9);
        EXPECT_NEAR(sizes.minimumSize.width(), c.minimum.width(), 1e-9);
        EXPECT_NEAR(sizes.minimumSize.height(), c.minimum.height(), 1e-9);
        EXPECT_NEAR(sizes.maximumSize.width(), c.maximum.width(), 1e-9);
        EXPECT_NEAR(sizes.maximumSize.height(), c.maximum.height(), 1e-9);
    }
}

TEST(WindowSizesTest, PreferredSizeIsClampedBetweenMinimumAndFitted)
{
    // The arguments are fitted, minimum, preferred and work area. Half of 3000 x 2000 would still
    // hold 1280 x 800, so only the clamp acts: width 2000 comes down to 1280 and height 100 goes
    // up to 720.
    const WindowSizes sizes
        = resolveWindowSizesForScreen(QSizeF(1280, 800), QSizeF(960, 720), QSizeF(2000, 100), QSizeF(3000, 2000));
    EXPECT_EQ(sizes.size, QSizeF(1280, 720));
}

TEST(WindowSizesTest, OnlyALockedMaximumReachesTheOptions)
{
    const auto unlocked = NolkDesktopWindowDisplayOptions::fitToScreen(
        {1440, 900}, {1024, 880}, {1440, 900}, {1440, 875}, 0.96, u"Nolk"_s, true, false, std::nullopt);
    EXPECT_FALSE(unlocked.maximumSize.has_value());
    EXPECT_EQ(unlocked.title, u"Nolk"_s);
    EXPECT_TRUE(unlocked.center);
    const auto locked = NolkDesktopWindowDisplayOptions::fitToScreen({1440, 900}, {1024, 880}, {1440, 900}, {1440, 875},
                                                                     0.96, u"Nolk"_s, false, true, QColor(Qt::black));
    // The assertion has to stop the test here, because the next line dereferences the optional.
    ASSERT_TRUE(locked.maximumSize.has_value());
    EXPECT_NEAR(locked.maximumSize->width(), 1344, 1e-9);
    EXPECT_FALSE(locked.center);
    EXPECT_EQ(locked.backgroundColor, QColor(Qt::black));
}

TEST(WindowPlacementTest, KeepsTheWindowInsideTheWorkArea)
{
    // The area runs from y = 25 to 1080, so a window 600 high fits with its top at 480 or less. A
    // top of 490 is moved to 480, while 480.4 is close enough to be left alone.
    const QRectF work(0, 25, 1920, 1055);
    struct Case {
        const char *name;
        QRectF bounds;
        // Empty means that no move is needed. When the window is wider than the area, its left
        // edge wins and x becomes 0.
        std::optional<QPointF> target;
    } cases[] = {
        {"inside", {100, 100, 800, 600}, std::nullopt},
        {"wider than the work area", {300, 100, 2000, 600}, QPointF(0, 100)},
        {"10 points over the bottom", {100, 490, 800, 600}, QPointF(100, 480)},
        {"0.4 points over the bottom", {100, 480.4, 800, 600}, std::nullopt},
        {"above the top", {100, 0, 800, 600}, QPointF(100, 25)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NolkDesktopWindowFacade::positionInsideWorkArea(c.bounds, work), c.target);
    }
    // An empty work area yields no target, however far away the window lies.
    EXPECT_EQ(NolkDesktopWindowFacade::positionInsideWorkArea({5000, 5000, 10, 10}, QRectF(0, 0, 0, 0)), std::nullopt);
}

class FacadeWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        WindowManager::instance().attach(window.get());
    }
    // TearDown runs before the fixture's members are destroyed, so the singleton lets go of the
    // widget while it still exists.
    void TearDown() override { WindowManager::instance().attach(nullptr); }

    std::unique_ptr<QWidget> window;
};

TEST_F(FacadeWindowTest, RecordGeometryKeepsTheTopLeftCorner)
{
    window->setGeometry(200, 150, 1200, 800);
    ASSERT_EQ(test::waitFor(NolkDesktopWindowFacade::applyMeetingRecordWindowGeometry()), true);
    EXPECT_EQ(window->size(), QSize(1280, 800));
    EXPECT_EQ(window->pos(), QPoint(200, 150));
    EXPECT_EQ(window->minimumSize(), QSize(960, 720));
    EXPECT_EQ(window->maximumSize(), QSize(1280, 800));

    // Already at the size: the limits are set again, nothing moves.
    window->move(10, 20);
    // 1280.6 and 799.5 are within a pixel of the current 1280 x 800, so the window is not resized
    // to a rounded 1281.
    ASSERT_EQ(test::waitFor(NolkDesktopWindowFacade::applyMeetingRecordWindowGeometry(
                  QSizeF(1280.6, 799.5), QSizeF(900, 700), QSizeF(1400, 900))),
              true);
    EXPECT_EQ(window->size(), QSize(1280, 800));
    EXPECT_EQ(window->pos(), QPoint(10, 20));
    EXPECT_EQ(window->minimumSize(), QSize(900, 700));
}

TEST_F(FacadeWindowTest, ReadyToShowAppliesTheOptionsThenRunsTheCallback)
{
    bool called = false;
    QSize sizeSeen;
    NolkDesktopWindowDisplayOptions options {.size = {1300, 850}, .minimumSize = {1024, 800}, .title = u"Nolk"_s};
    auto callback = [&]() -> QCoro::Task<> {
        called = true;
        // Reading the size inside the callback proves the order: the options are already applied
        // when it runs.
        sizeSeen = window->size();
        co_return;
    };
    ASSERT_EQ(test::waitFor(NolkDesktopWindowFacade::waitUntilReadyToShow(callback, options)), true);
    EXPECT_TRUE(called);
    EXPECT_EQ(sizeSeen, QSize(1300, 850));
    EXPECT_EQ(window->windowTitle(), u"Nolk"_s);
    // The options carry no maximum, so the widget keeps Qt's own upper limit.
    EXPECT_EQ(window->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

TEST_F(FacadeWindowTest, TheCloseGuardInterceptsAndStaysArmedWhenItGoes)
{
    int closes = 0;
    auto guard = std::make_unique<NolkDesktopWindowCloseGuard>(
        new QWidget, [&] { ++closes; }, window.get());
    EXPECT_TRUE(WindowManager::instance().isPreventClose());
    window->show();
    window->close();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(window->isVisible()) << "the close only reached the callback";
    // Destroying the guard drops its callback but leaves the manager's prevent-close flag set.
    guard.reset();
    EXPECT_TRUE(WindowManager::instance().isPreventClose());
    window->close();
    EXPECT_EQ(closes, 1) << "the disposed guard hears nothing";
}

} // namespace
} // namespace nolk::test
