/*
 * Drives single attachment menu rows with simulated pointer input and checks their fill, colours,
 * callbacks, mirroring and press opacity. Each test adds its rows through the fixture and reads
 * the results back from the rows' own getters, so no pixels are compared. The press test swaps in
 * a fake clock before it creates its row, which lets it read the opacity at exact moments of the
 * fade.
 */
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/business/composer/attachment_menu_item.h"
#include "tests/support/fake_clock.h"
#include "tests/views/design_system/design_view_test_support.h"

#include <QtCore/QStringList>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

using AttachmentMenuItemViewTest = DesignViewTest;

const QString kAttachmentTestPaperclip = u"assets/icons/nolk/paperclip.svg"_s;
const QString kAttachmentTestConnector = u"assets/icons/nolk/connector.svg"_s;

TEST_F(AttachmentMenuItemViewTest, HighlightedRowStaysActiveWhenThePointerLeaves)
{
    auto *plain = add(new AttachmentMenuItem({.iconAsset = kAttachmentTestPaperclip, .label = u"添加文件"_s}));
    auto *open = add(new AttachmentMenuItem(
        {.iconAsset = kAttachmentTestConnector, .label = u"连接器"_s, .hasSubmenu = true, .highlighted = true}));
    EXPECT_EQ(plain->width(), 208);
    EXPECT_GE(plain->height(), 36);
    EXPECT_EQ(plain->currentFill(), colors().backgroundTransparent);
    EXPECT_EQ(open->currentFill(), colors().backgroundSubtle);
    // Both rows are entered before either is left. The check on plain comes after open was
    // entered, so it relies on a row keeping its hover until its own unhover().
    hover(plain);
    hover(open);
    EXPECT_EQ(plain->currentFill(), colors().backgroundSubtle);
    unhover(plain);
    unhover(open);
    EXPECT_EQ(plain->currentFill(), colors().backgroundTransparent);
    EXPECT_EQ(open->currentFill(), colors().backgroundSubtle);
    // The pointer has already left, so this flag alone was holding the fill; clearing it must drop
    // the row to transparent.
    open->setHighlighted(false);
    EXPECT_EQ(open->currentFill(), colors().backgroundTransparent);
    EXPECT_EQ(plain->chevron(), nullptr);
    // ASSERT rather than EXPECT, because the next lines dereference the chevron, which the row
    // without a submenu does not have.
    ASSERT_NE(open->chevron(), nullptr);
    EXPECT_EQ(open->chevron()->edge(), 12);
    EXPECT_EQ(open->chevron()->effectiveColor(), colors().textTertiary);
    EXPECT_EQ(open->icon()->effectiveColor(), colors().textSecondary);
    QAccessibleInterface *a = accessible(open);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->text(QAccessible::Name), u"连接器"_s);
}

TEST_F(AttachmentMenuItemViewTest, EnteringRunsOnHoverOncePerEntryBeforeAnyClick)
{
    // One list shared by both callbacks records their order as well as how often each runs.
    QStringList log;
    auto *row = add(new AttachmentMenuItem({.iconAsset = kAttachmentTestConnector,
                                            .label = u"连接器"_s,
                                            .onTap = [&] { log.append(u"tap"_s); },
                                            .hasSubmenu = true,
                                            .onHover = [&] { log.append(u"hover"_s); }}));
    hover(row);
    // Moves within the row are not new entries: after two moves and a click the log still holds a
    // single hover, ahead of the tap.
    QTest::mouseMove(row, QPoint(10, 10));
    QTest::mouseMove(row, QPoint(30, 12));
    click(row);
    EXPECT_EQ(log, (QStringList {u"hover"_s, u"tap"_s}));
    unhover(row);
    hover(row);
    EXPECT_EQ(log, (QStringList {u"hover"_s, u"tap"_s, u"hover"_s}));
}

TEST_F(AttachmentMenuItemViewTest, ChevronPointsLeftInRightToLeft)
{
    const std::pair<Qt::LayoutDirection, bool> cases[] = {{Qt::LeftToRight, false}, {Qt::RightToLeft, true}};
    for (const auto &[direction, mirrored] : cases) {
        // Set on the root before the row is added; the row is given no direction of its own.
        m_root->setLayoutDirection(direction);
        auto *row = add(
            new AttachmentMenuItem({.iconAsset = kAttachmentTestConnector, .label = u"连接器"_s, .hasSubmenu = true}));
        ASSERT_NE(row->chevron(), nullptr);
        EXPECT_EQ(row->chevron()->mirrored(), mirrored);
        EXPECT_FALSE(row->icon()->mirrored()) << "the leading icon keeps its look";
        // The chevron sits at the row's end edge.
        const int chevronX = row->chevron()->geometry().center().x();
        const int labelX = row->label()->geometry().center().x();
        // Comparing two booleans covers both cases: right of the label in left-to-right, not right
        // of it otherwise.
        EXPECT_EQ(chevronX > labelX, direction == Qt::LeftToRight);
    }
}

TEST_F(AttachmentMenuItemViewTest, PressFadesTo72PercentIn80ms)
{
    ScopedFakeClock clock;
    int taps = 0;
    auto *row = add(new AttachmentMenuItem(
        {.iconAsset = kAttachmentTestPaperclip, .label = u"添加文件"_s, .onTap = [&] { ++taps; }}));
    press(row);
    EXPECT_TRUE(row->active());
    // The target changes at once, while the current value stays at 1 until the clock moves.
    EXPECT_EQ(row->targetOpacity(), 0.72);
    EXPECT_EQ(row->currentOpacity(), 1);
    clock->advance(40ms);
    // At 40 of 80 ms only the bounds are checked, so the easing curve can change without breaking
    // this.
    EXPECT_GT(row->currentOpacity(), 0.72) << "halfway";
    EXPECT_LT(row->currentOpacity(), 1);
    clock->advance(40ms);
    EXPECT_DOUBLE_EQ(row->currentOpacity(), 0.72);
    release(row);
    EXPECT_EQ(taps, 1);
    // The way back takes the same 80 ms, and the tap was already counted at release, before this
    // fade ran.
    clock->advance(80ms);
    EXPECT_DOUBLE_EQ(row->currentOpacity(), 1);
}

} // namespace
} // namespace nolk::test
