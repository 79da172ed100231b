/*
 * These tests mount the settings building blocks one at a time in a shown window and check what
 * each displays and how it reacts to a click. Widgets are built from plain parameter structs,
 * handed to the window's layout, and read back through their own getters and the accessibility
 * tree. Callbacks only bump counters or record values, so a test can tell which one ran and how
 * often. Time comes from a fake clock shared by the window's widgets and the toasts, so a delayed
 * save or a toast's expiry happens only when a test advances it.
 */
#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_switch.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/settings_panel_widgets.h"
#include "runtime/async/sleep.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/views/settings/settings_view_test_support.h"

#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The kit's views in a shown window under the light classic theme.
class SettingsPanelKitTest : public ::testing::Test {
protected:
    void SetUp() override { window = makeSettingsTestWindow(QSize(800, 600)); }
    // Toasts go first, then the window with the widgets a test placed, and the last event pass
    // lets posted work finish while the fake clock is still installed.
    void TearDown() override
    {
        dismissAllNolkToasts();
        window.reset();
        QCoreApplication::processEvents();
    }

    // The layout reparents the widget to the window, which then owns it, so tests may pass a bare
    // new and keep the raw pointer until TearDown. The event pass lets the layout settle before
    // anything is measured or clicked.
    template<typename T>
    T *place(T *widget)
    {
        window->layout()->addWidget(widget);
        QCoreApplication::processEvents();
        return widget;
    }
    static void click(QWidget *widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); }
    static QAccessibleInterface *a11y(QWidget *widget) { return QAccessible::queryAccessibleInterface(widget); }

    // Declared before the window so that it is destroyed after it: widgets with running timers
    // never outlive the clock they were started on.
    ScopedFakeClock clock;
    std::unique_ptr<QWidget> window;
};

TEST_F(SettingsPanelKitTest, ASectionDividesItsRowsButNotASingleOne)
{
    // A fresh widget per call, because the section takes its rows over. Dividers sit between rows,
    // so one row gives 0 and three rows give 2.
    const auto row = [] { return new QWidget; };
    EXPECT_EQ(place(new SettingsPanelSection(std::nullopt, {row()}))->dividerCount(), 0);
    auto *three = place(new SettingsPanelSection(u"Title"_s, {row(), row(), row()}));
    EXPECT_EQ(three->dividerCount(), 2);
    ASSERT_NE(three->titleText(), nullptr);
    EXPECT_EQ(three->titleText()->text(), u"Title"_s);
}

TEST_F(SettingsPanelKitTest, AValueRowShowsOneTrailingItemAndAChevronWhereItLeads)
{
    // One input and what the tile should show for it. The name is printed by the trace when a
    // check in the loop fails.
    struct Row {
        const char *name;
        SettingsValueTileParams params;
        bool chevron;
        bool action;
        bool value;
        int chevronGap;
    };
    const auto tap = [] {};
    // The gap separates a value from the chevron after it, so it is expected only in the row that
    // shows both. A chevron with no value beside it, as in the second and fourth rows, reports 0.
    const int gap = nolkPx(11);
    const QList<Row> rows {
        {"a tap, no chevron given", {.title = u"A"_s, .value = u"v"_s, .onTap = tap}, true, false, true, gap},
        {"an action of spaces", {.title = u"A"_s, .onTap = tap, .actionLabel = u"   "_s}, true, false, false, 0},
        {"a real action", {.title = u"A"_s, .onTap = tap, .actionLabel = u"Change"_s}, false, true, false, 0},
        {"only the chevron", {.title = u"A"_s, .showChevron = true}, true, false, false, 0},
        {"no tap", {.title = u"A"_s, .value = u"v"_s}, false, false, true, 0},
    };
    // The five tiles pile up in the same window, which does no harm, since each check reads the
    // tile it has just placed.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto *tile = place(new SettingsValueTile(row.params));
        EXPECT_EQ(tile->showsChevron(), row.chevron);
        EXPECT_EQ(tile->showsAction(), row.action);
        EXPECT_EQ(tile->valueText() != nullptr, row.value);
        EXPECT_EQ(tile->chevronGap(), row.chevronGap);
    }
}

TEST_F(SettingsPanelKitTest, AnEmptySubtitleGivesAFixedHeightRow)
{
    // The expected height is taken from the theme's minimum target and scaled the same way as the
    // widgets, so the test holds when the metrics change.
    const int target = nolkPx(nolkGeometry(window.get()).minimumTarget());
    // A null subtitle counts as no subtitle. Equal minimum and maximum heights pin the row,
    // whereas a real second line keeps the minimum but lets the row grow.
    auto *empty = place(new SettingsValueTile({.title = u"A"_s, .subtitle = QString()}));
    EXPECT_FALSE(empty->hasSubtitle());
    EXPECT_EQ(empty->minimumHeight(), target);
    EXPECT_EQ(empty->maximumHeight(), target);
    auto *twoLines = place(new SettingsValueTile({.title = u"A"_s, .subtitle = u"B"_s}));
    EXPECT_TRUE(twoLines->hasSubtitle());
    EXPECT_EQ(twoLines->minimumHeight(), target);
    EXPECT_GT(twoLines->maximumHeight(), target);
}

TEST_F(SettingsPanelKitTest, ALockedOptionIsInertUnlessItCanBeBought)
{
    int taps = 0;
    int upgrades = 0;
    // The upgrade label alone is not enough for the chip. Without an onUpgrade callback the
    // disabled row is dimmed to 0.42 and swallows the click.
    auto *locked = place(new SettingsCheckableRow(
        {.title = u"Max"_s, .onTap = [&] { ++taps; }, .enabled = false, .upgradeLabel = u"Upgrade"_s}));
    EXPECT_FALSE(locked->showsUpgradeChip());
    EXPECT_DOUBLE_EQ(locked->currentOpacity(), 0.42);
    click(locked);
    EXPECT_EQ(taps, 0);

    // With onUpgrade set, the same disabled row is drawn at full opacity and its click goes to the
    // upgrade callback, leaving the option's own tap count at 0.
    auto *buyable = place(new SettingsCheckableRow({.title = u"Max"_s,
                                                    .onTap = [&] { ++taps; },
                                                    .enabled = false,
                                                    .upgradeLabel = u"Upgrade"_s,
                                                    .onUpgrade = [&] { ++upgrades; }}));
    EXPECT_TRUE(buyable->showsUpgradeChip());
    EXPECT_DOUBLE_EQ(buyable->currentOpacity(), 1.0);
    click(buyable);
    EXPECT_EQ(upgrades, 1);
    EXPECT_EQ(taps, 0);

    auto *open = place(new SettingsCheckableRow({.title = u"Lite"_s, .onTap = [&] { ++taps; }}));
    // Press and release are sent apart because the 0.68 opacity exists only while the button is
    // held. The tap fires once in the whole pair, and the count is 1 because neither earlier click
    // reached it.
    QTest::mousePress(open, Qt::LeftButton, {}, open->rect().center());
    EXPECT_DOUBLE_EQ(open->currentOpacity(), 0.68);
    QTest::mouseRelease(open, Qt::LeftButton, {}, open->rect().center());
    EXPECT_EQ(taps, 1);
    EXPECT_DOUBLE_EQ(open->currentOpacity(), 1.0);
}

TEST_F(SettingsPanelKitTest, ACheckRowMarksOnlyTheSelectedOptionAndACircleRowAlwaysShowsItsMark)
{
    // Selection and appearance are the only inputs that vary, so a difference between the rows
    // below can come from nothing else.
    const auto row = [](bool selected, SettingsCheckableSelectionAppearance appearance) {
        return new SettingsCheckableRow(
            {.title = u"A"_s, .selected = selected, .onTap = [] {}, .appearance = appearance});
    };
    using A = SettingsCheckableSelectionAppearance;
    EXPECT_FALSE(place(row(false, A::check))->showsCheck());
    auto *selected = place(row(true, A::check));
    EXPECT_TRUE(selected->showsCheck());
    // The selected state has to reach assistive tools too, not only the painted mark.
    EXPECT_TRUE(a11y(selected)->state().selected);
    EXPECT_EQ(a11y(selected)->text(QAccessible::Name), u"A"_s);
    EXPECT_TRUE(place(row(false, A::circle))->showsCircle());
    EXPECT_TRUE(place(row(true, A::circle))->showsCircle());
}

TEST_F(SettingsPanelKitTest, TheContentColumnIsCentredAt760)
{
    const NolkSpaceMetrics space = nolkSpace(window.get());
    // A width of 600 is below the 760 column, so there is nothing to centre and the sides get the
    // section spacing alone.
    const QMarginsF narrow = settingsMemoryContentInsets(window.get(), 600);
    EXPECT_DOUBLE_EQ(narrow.left(), space.sectionDefault());
    EXPECT_DOUBLE_EQ(narrow.right(), space.sectionDefault());
    EXPECT_DOUBLE_EQ(narrow.top(), space.pageGutter());
    EXPECT_DOUBLE_EQ(narrow.bottom(), space.sectionSpacious());
    // At 1000 the spare width is 1000 - 760 = 240, so each side gets 120 on top of the section
    // spacing.
    const QMarginsF wide = settingsMemoryContentInsets(window.get(), 1000);
    EXPECT_DOUBLE_EQ(wide.left(), 120 + space.sectionDefault());
    EXPECT_DOUBLE_EQ(wide.right(), 120 + space.sectionDefault());
}

// The owner's save answers a second later on the fake clock.
QCoro::Task<bool> settingsKitAnswerLater(bool answer)
{
    // The answer is a by-value parameter, so it lives in the coroutine's frame and is still there
    // when the sleep ends.
    QCoro::Task<> waiting = sleepFor(std::chrono::seconds(1));
    co_await std::move(waiting);
    co_return answer;
}

TEST_F(SettingsPanelKitTest, ASwitchWhoseSaveFailsTipsOnceAndIsUsableAgain)
{
    QList<bool> asked;
    // The callback records the requested value and returns a task that yields false a second
    // later, which is how the owner reports a failed save.
    auto *tile = place(new SettingsSwitchTile(
        {.title = u"Chat memory"_s, .subtitle = u"Remembers chats"_s, .value = false, .onChanged = [&](bool value) {
             asked.append(value);
             return settingsKitAnswerLater(false);
         }}));
    NolkSwitch *control = tile->switchControl();
    EXPECT_EQ(a11y(control)->text(QAccessible::Name), u"Chat memory"_s);
    click(control);
    EXPECT_EQ(asked, (QList<bool> {true}));
    EXPECT_TRUE(tile->saving());
    EXPECT_FALSE(control->isInteractive());
    // This click lands while the first save is pending. The list must keep its one entry, or two
    // saves could overlap.
    click(control);
    EXPECT_EQ(asked.size(), 1) << "no second change while saving";
    EXPECT_FALSE(control->value()) << "the owner decides what the switch shows";
    // Moving the clock only makes the sleep due. The answer still travels back through the
    // awaiting coroutines, hence the wait instead of an immediate check.
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(waitUntil([&] { return !tile->saving(); }));
    EXPECT_TRUE(control->isInteractive());
    const QList<NolkToast *> toasts = nolkToastsOnScreen();
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts.first()->messageText()->text(), S::of(tile).commonSaveFailed());
    // The toast is still up 2399 ms after the save failed and must be gone 400 ms later, at 2799
    // ms, which leaves room for it to disappear.
    clock->advance(std::chrono::milliseconds(2399));
    QCoreApplication::processEvents();
    EXPECT_EQ(nolkToastsOnScreen().size(), 1);
    clock->advance(std::chrono::milliseconds(400));
    ASSERT_TRUE(waitUntil([] { return nolkToastsOnScreen().isEmpty(); }));
}

TEST_F(SettingsPanelKitTest, TheErrorViewOffersTheOwnersRetry)
{
    int retries = 0;
    // With no text given the view falls back to the general load message. The last check passes
    // its own text and expects that to replace it.
    auto *fallback = place(new SettingsPanelError([&] { ++retries; }));
    EXPECT_EQ(fallback->messageText()->text(), S::of(fallback).settingsLoadFailed());
    EXPECT_EQ(a11y(fallback->reloadButton())->text(QAccessible::Name), S::of(fallback).settingsReload());
    click(fallback->reloadButton());
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(place(new SettingsPanelError([] {}, u"Own text"_s))->messageText()->text(), u"Own text"_s);
}

} // namespace
} // namespace nolk::test
