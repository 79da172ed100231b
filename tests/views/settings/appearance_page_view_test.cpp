/*
 * Drives the appearance settings with real mouse clicks and checks what the controller, the tiles
 * and the preferences file show afterwards. The fixture loads a controller from a temporary
 * preferences file and a bus-less desktop appearance, then makes the window that parents the
 * widgets under test. A click on a tile or segment goes through the controller, whose changed
 * signal is counted, and the new state is read back from both sides. Row layout and the glow of
 * the style cards are checked without clicks.
 */
#include "app/common/environment/app_environment.h"
#include "app/generated/l10n/l10n.h"
#include "app/pages/settings/appearance_page.h"
#include "app/theme/design_style/nolk_style_resolver.h"
#include "app/theme/nolk_appearance_controller.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_segmented_control.h"
#include "runtime/prefs/preferences_store.h"
#include "runtime/ui/desktop_appearance.h"
#include "tests/unit/app_state/app_state_holders_test_support.h"
#include "tests/views/settings/settings_view_test_support.h"

#include <QtCore/QTemporaryDir>
#include <QtDBus/QDBusConnection>
#include <QtGui/QAccessible>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The appearance page of a signed-in user over a controller on a private
// preferences file, in a shown window.
class AppearancePageTest : public AppStateHoldersTest {
protected:
    void SetUp() override
    {
        AppStateHoldersTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        store = std::make_unique<PreferencesStore>(dir.filePath(u"preferences.json"_s));
        // Not connected to any bus: only the override answers.
        desktop = std::make_unique<DesktopAppearance>(QDBusConnection(u"nolk-no-bus"_s));
        // Two things are checked below: that the wait gave a result at all, and that the result
        // holds a controller.
        auto loaded = test::waitFor(NolkAppearanceController::load(*store, desktop.get()));
        ASSERT_TRUE(loaded && *loaded);
        controller = *loaded;
        window = makeSettingsTestWindow(QSize(1100, 800));
    }
    void TearDown() override
    {
        // The widgets in the window were given a raw controller pointer, so they go first. Events
        // still queued are then run while the controller exists, and the base class, which
        // supplies the container, comes last.
        window.reset();
        settle();
        controller.reset();
        AppStateHoldersTest::TearDown();
    }

    AppearancePage *open()
    {
        // The page starts without a parent. Adding it to the layout hands it to the window, which
        // deletes it in TearDown.
        auto *page = new AppearancePage(controller.get(), *container);
        window->layout()->addWidget(page);
        settle();
        return page;
    }
    static void click(QWidget *widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); }

    // Members are destroyed in reverse order, so the controller goes before the desktop and the
    // store it was loaded with, and the directory outlives them.
    QTemporaryDir dir;
    std::unique_ptr<PreferencesStore> store;
    std::unique_ptr<DesktopAppearance> desktop;
    std::shared_ptr<NolkAppearanceController> controller;
    std::unique_ptr<QWidget> window;
};

TEST_F(AppearancePageTest, ProductionOffersOneRowOfFiveStylesAndOtherEnvironmentsTwoRows)
{
    AppearancePage *page = open();
    const QList<AppearanceThemeThumb *> tiles = page->styleSelector()->tiles();
    ASSERT_EQ(tiles.size(), 5);
    for (AppearanceThemeThumb *tile : tiles)
        EXPECT_EQ(tile->y(), tiles.first()->y());

    // The style list is passed in directly, so the wider set is tested without switching the
    // environment. Ten tiles make two rows: index 4 ends the first, and index 5 starts the second
    // at the x of index 0.
    auto *all = new AppearanceStyleSelector(controller.get(),
                                            NolkAppearanceController::selectableStylesFor(AppEnvironment::dev));
    window->layout()->addWidget(all);
    settle();
    ASSERT_EQ(all->tiles().size(), 10);
    EXPECT_EQ(all->tiles().at(4)->y(), all->tiles().at(0)->y());
    EXPECT_GT(all->tiles().at(5)->y(), all->tiles().at(0)->y());
    EXPECT_EQ(all->tiles().at(5)->x(), all->tiles().at(0)->x());
    EXPECT_EQ(all->tiles().at(0)->width(), all->tiles().at(4)->width());
}

TEST_F(AppearancePageTest, AChoiceAppliesAtOnceAndTheSelectedOneChangesNothing)
{
    AppearancePage *page = open();
    QSignalSpy changed(controller.get(), &NolkAppearanceController::changed);
    AppearanceThemeThumb *classic = page->styleSelector()->tiles().at(0);
    ASSERT_TRUE(classic->isSelected());
    click(classic);
    settle();
    EXPECT_EQ(changed.count(), 0) << "the selected style stays as it is";

    AppearanceThemeThumb *ink = page->styleSelector()->tiles().at(2);
    ASSERT_EQ(ink->style(), NolkThemeStyle::ink);
    QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(ink);
    EXPECT_EQ(a11y->text(QAccessible::Name),
              S::of(ink).settingsThemeSelectA11y(appearanceThemeLabel(ink, NolkThemeStyle::ink)));
    EXPECT_FALSE(a11y->state().selected);
    click(ink);
    ASSERT_TRUE(waitUntil([&] { return controller->style() == NolkThemeStyle::ink; }));
    EXPECT_TRUE(ink->isSelected());
    EXPECT_FALSE(classic->isSelected());
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(ink)->state().selected);
    // Each try opens a new store on the same path, so the value comes from the file and not from
    // the memory of the fixture's store.
    EXPECT_TRUE(waitUntil([&] {
        return PreferencesStore(dir.filePath(u"preferences.json"_s)).getString(NolkAppearanceController::kStyleKey)
            == u"ink"_s;
    }));

    click(page->modeSelector()->segment(1));
    ASSERT_TRUE(waitUntil([&] { return controller->mode() == NolkThemeMode::dark; }));
    // Style and mode changes have already been counted by now, so the second click is compared
    // with this number and not with zero.
    const int before = int(changed.count());
    click(page->modeSelector()->segment(1));
    settle();
    EXPECT_EQ(changed.count(), before) << "the selected segment stays as it is";
}

TEST_F(AppearancePageTest, AGlowShowsOnlyForAStyleWithAmbientLight)
{
    for (const NolkThemeStyle style : NolkThemeStyles::values()) {
        SCOPED_TRACE(NolkThemeStyles::name(style).toStdString());
        auto *card = new AppearanceThemeThumbSurface(style, false, window.get());
        const NolkColors colors = NolkStyleResolver::resolve(Brightness::Light, style);
        const bool ambient = colors.backgroundAmbientStart.alpha() > 0 || colors.backgroundAmbientEnd.alpha() > 0;
        EXPECT_EQ(card->glowColor().has_value(), ambient);
        // When only the end colour is visible, the glow falls back to the accent colour at about
        // 35 percent opacity. QColor::rgb() leaves out the alpha, so opacity needs its own check.
        if (ambient && colors.backgroundAmbientStart.alpha() == 0) {
            EXPECT_EQ(card->glowColor()->rgb(), colors.actionAccent.rgb());
            EXPECT_NEAR(card->glowColor()->alphaF(), 0.35, 0.01);
        }
        delete card;
    }
}

} // namespace
} // namespace nolk::test
