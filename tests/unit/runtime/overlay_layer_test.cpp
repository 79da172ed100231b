/*
 * Checks the layer that floats widgets above a window's page: stacking order, barriers that
 * swallow or pass on clicks, and panels tied to an anchor widget. The fixture fills a real window
 * with one button, so whether a click got through can be read from its counter. Clicks are sent to
 * the window and not to a widget, so the stacking decides who receives them. Geometry that depends
 * on a layout is awaited, since layouts settle in the event loop.
 */
#include "runtime/ui/overlay_layer.h"
#include "tests/support/coro_wait.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// A window whose only page is one big button that counts its clicks.
class OverlayLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window->resize(400, 300);
        auto *layout = new QVBoxLayout(window.get());
        // Without margins the button covers the whole window, so any point that no overlay takes
        // counts as a page click.
        layout->setContentsMargins(0, 0, 0, 0);
        button = new QPushButton(u"page"_s);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, [this] { ++pageClicks; });
        window->show();
        // Clicks go to the native window, which exists only after show() and can be relied on for
        // input only once it is exposed.
        ASSERT_TRUE(waitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
        layer = OverlayLayer::of(button);
    }

    // Through the window system, as a real press arrives.
    void clickAt(QPoint position) { QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, position); }

    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QPushButton *button = nullptr;
    OverlayLayer *layer = nullptr;
    int pageClicks = 0;
};

TEST_F(OverlayLayerTest, EntriesSitAbovePagesNewestOnTop)
{
    EXPECT_EQ(OverlayLayer::of(window.get()), layer) << "one layer per window";
    auto *first = new QLabel(u"first"_s);
    auto *second = new QLabel(u"second"_s);
    layer->insertFilling(first);
    layer->insertFilling(second);
    // The list runs from bottom to top, so the newest entry is last.
    EXPECT_EQ(layer->entries(), (QList<QWidget *> {first, second}));
    EXPECT_EQ(first->geometry(), window->rect());

    // A page child added later still stays below the entries.
    auto *latePage = new QWidget(window.get());
    latePage->setGeometry(window->rect());
    latePage->show();
    // (200, 150) is the middle of the 400 by 300 window, which both entries and the late page
    // cover; childAt returns the topmost of them.
    EXPECT_EQ(window->childAt(QPoint(200, 150)), second);

    window->resize(500, 350);
    EXPECT_EQ(second->geometry(), window->rect()) << "filling entries follow the window";

    const QPointer<QWidget> removed = second;
    layer->remove(second);
    // The removed entry is deleted later, so the pending deletion is run before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(removed.isNull());
    EXPECT_EQ(layer->entries(), QList<QWidget *> {first});
    EXPECT_EQ(window->childAt(QPoint(200, 150)), first);
}

TEST_F(OverlayLayerTest, BlockingBarrierTakesTheClick)
{
    int taps = 0;
    layer->insertBarrier(
        BarrierMode::Block, [&] { ++taps; }, QColor(0, 0, 0, 80));
    clickAt(QPoint(200, 150));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(pageClicks, 0) << "nothing below a blocking barrier sees the click";
}

TEST_F(OverlayLayerTest, PassThroughBarrierLetsTheClickReachThePage)
{
    int taps = 0;
    layer->insertBarrier(BarrierMode::PassThrough, [&] { ++taps; });
    clickAt(QPoint(200, 150));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(pageClicks, 1);

    // A panel above the barrier keeps its own clicks from the barrier and the page.
    auto *panel = new QPushButton(u"panel"_s);
    int panelClicks = 0;
    QObject::connect(panel, &QPushButton::clicked, [&] { ++panelClicks; });
    layer->insert(panel);
    // Covers x from 10 to 129 and y from 10 to 49, so the click at (50, 30) lands on the panel
    // while the barrier and the page lie beneath it.
    panel->setGeometry(10, 10, 120, 40);
    clickAt(QPoint(50, 30));
    EXPECT_EQ(panelClicks, 1);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(pageClicks, 1);

    // A barrier that removes itself on its tap.
    layer->clear();
    // Declared on its own line because the callback captures it by reference; it is read only at
    // the tap, when insertBarrier has long returned and filled it in.
    QWidget *barrier = nullptr;
    barrier = layer->insertBarrier(BarrierMode::PassThrough, [&] { layer->remove(barrier); });
    clickAt(QPoint(200, 150));
    EXPECT_TRUE(layer->entries().isEmpty());
    // The click still reaches the page although the barrier was removed during its own tap, which
    // raises the count from 1 to 2.
    EXPECT_EQ(pageClicks, 2);
}

TEST_F(OverlayLayerTest, AnchoredPanelFollowsItsAnchorWhenTheWindowResizes)
{
    // The anchor sits at the right end of a toolbar above the page.
    auto *toolbar = new QWidget;
    auto *row = new QHBoxLayout(toolbar);
    row->setContentsMargins(8, 8, 8, 8);
    row->addStretch();
    auto *anchor = new QPushButton(u"menu"_s);
    anchor->setFixedSize(60, 24);
    row->addWidget(anchor);
    static_cast<QVBoxLayout *>(window->layout())->insertWidget(0, toolbar);

    auto *panel = new QLabel(u"a panel under the menu button"_s);
    panel->setFixedSize(150, 80);
    // The panel's top right corner is pinned 4 pixels below the anchor's bottom right corner. In
    // the 400-pixel window the anchor ends at x = 392 and y = 32, so the panel's corner belongs at
    // (392, 36) and its left edge at 242.
    layer->insertAnchored(panel,
                          OverlayAnchor {.anchor = anchor,
                                         .anchorPoint = QPointF(1.0, 1.0),
                                         .panelPoint = QPointF(1.0, 0.0),
                                         .offset = QPointF(0, 4)});
    const auto expectedTopRight
        = [&] { return anchor->mapTo(window.get(), QPoint(anchor->width(), anchor->height())) + QPoint(0, 4); };
    // Adds the width by hand, because QRect::topRight() gives left + width - 1 and would be one
    // pixel short of the expected corner.
    const auto panelTopRight = [&] { return panel->geometry().topLeft() + QPoint(panel->width(), 0); };
    ASSERT_TRUE(waitUntil([&] { return panelTopRight() == expectedTopRight(); }));
    EXPECT_TRUE(panel->isVisible());

    const QPoint before = panel->pos();
    window->resize(700, 400);
    ASSERT_TRUE(waitUntil([&] { return panelTopRight() == expectedTopRight(); }));
    // The window grew from 400 to 700 and the stretch keeps the anchor at the right end, so the
    // panel's left edge goes from 242 to 542.
    EXPECT_EQ(panel->pos().x() - before.x(), 300) << "moved with the anchor";

    // Not drawn while its anchor does not show.
    anchor->hide();
    EXPECT_FALSE(panel->isVisible());
    anchor->show();
    EXPECT_TRUE(panel->isVisible());
    // The panel outlives its anchor here and must end up hidden rather than stay at the last
    // position.
    delete anchor;
    EXPECT_TRUE(waitUntil([&] { return !panel->isVisible(); }));
}

} // namespace
} // namespace nolk::test
