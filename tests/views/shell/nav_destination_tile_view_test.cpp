/*
 * Exercises a navigation tile inside a real window: its icon lookup, its numeric badge, its
 * delayed hover label and its press behaviour. Each widget test places one tile through the
 * fixture, sends it synthetic enter and leave events and then moves time forward in exact steps.
 * The hover label is looked up in the window by object name, so a test sees what is really on
 * screen and not just the tile's own state. A collapsed tile owns a hover label, an expanded one
 * has none.
 */
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/business/nav_destination_tile.h"
#include "tests/views/shell/shell_page_test_support.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QEnterEvent>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

class NavDestinationTileTest : public ShellPageTest {
protected:
    // Builds the tile in a holder owned by the window, shows the window and returns the tile after
    // its layout has settled. Geometry checks depend on this order, because positions mean little
    // before the window is shown. An empty label is allowed.
    NavDestinationTile *placeTile(const QString &label, bool collapsed)
    {
        auto *holder = new QWidget;
        auto *layout = new QVBoxLayout(holder);
        // The wide margins leave room on both sides, so the hover label can appear to the right
        // or, in a mirrored layout, to the left.
        layout->setContentsMargins(100, 100, 100, 100);
        auto *made = new NavDestinationTile(NavDestination {u"calendar"_s, label, u"icon:calendar"_s}, holder);
        made->setCollapsed(collapsed);
        made->setOnTap([this] { ++taps; });
        layout->addWidget(made);
        layout->addStretch();
        m_window->layout()->addWidget(holder);
        m_window->resize(400, 300);
        m_window->show();
        pump();
        return made;
    }
    // The real cursor takes no part: the event is built for the point (2, 2) of the widget, given
    // in local, window and global coordinates, and delivered synchronously.
    void enter(QWidget *widget)
    {
        QEnterEvent event(QPointF(2, 2), widget->mapTo(widget->window(), QPointF(2, 2)),
                          widget->mapToGlobal(QPointF(2, 2)));
        QCoreApplication::sendEvent(widget, &event);
    }
    void leave(QWidget *widget)
    {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(widget, &event);
    }
    // Null means that no label is in the window at all, which is stronger than a hidden one.
    QWidget *floating() const { return m_window->findChild<QWidget *>(u"nav-hover-label"_s); }

    // gtest builds a new fixture for each test, so the count starts at zero every time.
    int taps = 0;
};

TEST_F(NavDestinationTileTest, ResolvesIconKeys)
{
    struct Case {
        QString icon;
        QString asset;
    };
    // Unknown or missing names after the prefix fall back to the same picture as home. A value
    // without the exact lower-case prefix is passed through unchanged, as "Icon:device" shows.
    const std::vector<Case> cases {
        {u"icon:home"_s, u"assets/icons/nolk/chat-bubble.svg"_s},
        {u"icon:calendar"_s, u"assets/icons/nolk/nav-calendar.svg"_s},
        {u"icon:meeting"_s, u"assets/icons/nolk/nav-waveform.svg"_s},
        {u"icon:connectors"_s, u"assets/icons/nolk/connector-plug.svg"_s},
        {u"icon:translation"_s, u"assets/icons/nolk/globe.svg"_s},
        {u"icon:message"_s, u"assets/icons/nolk/bell.svg"_s},
        {u"icon:focus"_s, u"assets/icons/nolk/nav-focus.svg"_s},
        {u"icon:device"_s, u"assets/icons/nolk/device-earbuds.svg"_s},
        {u"icon:unknown"_s, u"assets/icons/nolk/chat-bubble.svg"_s},
        {u"icon:"_s, u"assets/icons/nolk/chat-bubble.svg"_s},
        {u"assets/icons/nolk/plus.svg"_s, u"assets/icons/nolk/plus.svg"_s},
        {u"Icon:device"_s, u"Icon:device"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NavDestinationTile::_resolveAsset(c.icon), c.asset) << c.icon.toStdString();
}

TEST_F(NavDestinationTileTest, BadgeIsACircleUpTo18AndAPillBeyond)
{
    // The arguments are text width and padding per side. Up to and including 18 the padding is
    // ignored; beyond it both sides count, so 18.5 with padding 4 gives 18.5 + 2 * 4 = 26.5.
    EXPECT_EQ(NavNumericBadge::badgeWidthFor(0, 4), 18);
    EXPECT_EQ(NavNumericBadge::badgeWidthFor(18, 4), 18);
    EXPECT_EQ(NavNumericBadge::badgeWidthFor(18.5, 4), 26.5);
    EXPECT_EQ(NavNumericBadge::badgeWidthFor(30, 0), 30);

    NavDestinationTile *made = placeTile(u"录音"_s, false);
    made->setBadge(u"7"_s);
    pump();
    NavNumericBadge *one = made->badge();
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->objectName(), u"nav-numeric-badge"_s);
    EXPECT_LE(one->_measureLabelWidth(), 18);
    EXPECT_EQ(one->width(), 18);
    EXPECT_EQ(one->height(), 18);
    // Without a spoken label the text is read.
    EXPECT_EQ(one->semanticLabel(), u"7"_s);

    made->setBadge(u"99+"_s, u"99+ 条新生成纪要"_s);
    pump();
    // The badge is fetched again, so the test does not depend on setBadge keeping the same widget.
    NavNumericBadge *wide = made->badge();
    const qreal text = wide->_measureLabelWidth();
    ASSERT_GT(text, 18);
    EXPECT_EQ(wide->badgeWidth(), text + 2 * nolkSpace(wide).inlineTight());
    // Widget widths are whole pixels, so a fraction is rounded up to keep the text from being cut:
    // 33.3 would become 34.
    EXPECT_EQ(wide->width(), int(std::ceil(wide->badgeWidth())));
    EXPECT_EQ(wide->semanticLabel(), u"99+ 条新生成纪要"_s);

    // No value and an empty string both remove the badge.
    made->setBadge(std::nullopt);
    EXPECT_EQ(made->badge(), nullptr);
    made->setBadge(QString());
    EXPECT_EQ(made->badge(), nullptr);
}

TEST_F(NavDestinationTileTest, CollapsedTileShowsItsLabelAfter200ms)
{
    NavDestinationTile *made = placeTile(u"日历"_s, true);
    ASSERT_NE(made->hoverLabel(), nullptr);
    enter(made);
    // One millisecond short of the delay proves that the label is not early; the next step lands
    // exactly on 200 ms.
    advance(199ms);
    EXPECT_EQ(floating(), nullptr);
    advance(1ms);
    QWidget *label = floating();
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->accessibleName(), u"日历"_s);
    EXPECT_TRUE(label->testAttribute(Qt::WA_TransparentForMouseEvents));
    // On the right of the tile, centred on it.
    const QRect tile(made->mapTo(m_window.get(), QPoint(0, 0)), made->size());
    EXPECT_GT(label->geometry().left(), tile.right());
    // One pixel of tolerance covers integer rounding when the two heights differ in parity.
    EXPECT_NEAR(label->geometry().center().y(), tile.center().y(), 1);
    leave(made);
    pump();
    EXPECT_EQ(floating(), nullptr);
}

TEST_F(NavDestinationTileTest, LeavingWithin200msShowsNothing)
{
    NavDestinationTile *made = placeTile(u"日历"_s, true);
    enter(made);
    advance(150ms);
    leave(made);
    // Waiting far past the delay shows that leaving cancelled the pending label and did not merely
    // postpone it.
    advance(500ms);
    EXPECT_EQ(floating(), nullptr);
    EXPECT_FALSE(made->hoverLabel()->isShown());
}

TEST_F(NavDestinationTileTest, EmptyLabelNeverShows)
{
    NavDestinationTile *made = placeTile(QString(), true);
    enter(made);
    advance(1s);
    EXPECT_EQ(floating(), nullptr);
}

TEST_F(NavDestinationTileTest, RightToLeftShowsTheLabelOnTheLeft)
{
    // The direction is set before the tile is placed, so the tile is laid out mirrored from the
    // start.
    m_window->setLayoutDirection(Qt::RightToLeft);
    NavDestinationTile *made = placeTile(u"日历"_s, true);
    enter(made);
    advance(200ms);
    QWidget *label = floating();
    ASSERT_NE(label, nullptr);
    const QRect tile(made->mapTo(m_window.get(), QPoint(0, 0)), made->size());
    EXPECT_LT(label->geometry().right(), tile.left());
}

TEST_F(NavDestinationTileTest, ExpandedTileHasNoHoverLabelAndPresses)
{
    NavDestinationTile *made = placeTile(u"日历"_s, false);
    EXPECT_EQ(made->hoverLabel(), nullptr);
    // The hover comes first, so the press is tested on a tile that already has the pointer over
    // it.
    enter(made);
    advance(1s);
    EXPECT_EQ(floating(), nullptr);
    click(made);
    EXPECT_EQ(taps, 1);
    made->setSelected(true);
    EXPECT_EQ(made->semantics().selected, true);
    EXPECT_EQ(made->semantics().label, u"日历"_s);
    EXPECT_EQ(made->semantics().role, QAccessible::Button);
    EXPECT_EQ(NavDestinationTile::_iconSlotWidth(made), 60 - 2 * nolkSpace(made).stackRelated());
    EXPECT_EQ(NavDestinationTile::_trailingCenterInset(made), nolkSpace(made).stackRelated() + 9);
}

} // namespace
} // namespace nolk::test
