/*
 * Exercises a conversation row inside a real, active window: its context menu, its hover state and
 * its keyboard and accessibility behaviour. Tiles are children of the fixture's window, and their
 * callbacks write tagged strings such as "tap:A" into one shared list, which the tests compare to
 * see what ran and for which tile. Closing a menu or deleting through it is followed by a settle
 * step, so that pending events and deferred deletions are done before the state is read.
 */
#include "app/widgets/business/conversation_tile.h"

#include "app/widgets/base/nolk_semantics.h"
#include "runtime/ui/overlay_layer.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QAccessible>
#include <QtGui/QEnterEvent>
#include <QtTest/QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Deferred deletions are sent explicitly, since processEvents() alone does not promise to run them
// here. Handling events can post further deletions, hence the repeat; three rounds is a fixed
// bound, not a wait until the queue is empty.
void tileTestSettle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Sends the enter or leave event straight to the widget, so the real cursor is not moved and its
// position does not decide the result.
void tileTestHover(QWidget *widget, bool inside)
{
    if (inside) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(widget, &leave);
    }
}

class ConversationTileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        window->resize(400, 300);
        window->show();
        window->activateWindow();
        // Keyboard focus in Qt needs an active window, and the hasFocus() checks further down
        // depend on it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override
    {
        // Destroying the window also destroys its child tiles, whose callbacks hold a pointer to
        // this fixture, so it happens while the event list is still alive. Settling afterwards
        // runs deletions that were still queued.
        window.reset();
        tileTestSettle();
    }

    // Returns a tile owned by the window, so callers must not delete it. The title is copied into
    // both callbacks, which is how an entry in the list names its tile.
    ConversationTile *addTile(const QString &title, QRect geometry, bool unread = false, QString time = u"刚刚"_s)
    {
        ConversationTileParams params;
        params.title = title;
        params.unread = unread;
        params.timeLabel = std::move(time);
        params.onTap = [this, title] { events.append(u"tap:"_s + title); };
        params.onDelete = [this, title] { events.append(u"delete:"_s + title); };
        auto *tile = new ConversationTile(std::move(params), window.get());
        tile->setGeometry(geometry);
        tile->show();
        return tile;
    }

    std::unique_ptr<QWidget> window;
    QStringList events;
};

TEST_F(ConversationTileTest, MenuStaysInsideTheWindow)
{
    // The tile fills the window, so click positions in the tile are also window positions.
    ConversationTile *tile = addTile(u"A"_s, QRect(0, 0, 400, 300));
    // A 112 wide menu opened at x 350 would reach 462, past the 400 wide window, so it is expected
    // at 400 - 112 = 288. Its y of 100 fits and stays as clicked.
    QTest::mouseClick(tile, Qt::RightButton, {}, QPoint(350, 100));
    ASSERT_TRUE(tile->menuOpen());
    ASSERT_TRUE(tile->menuPanel());
    const QRect menu = tile->menuPanel()->geometry();
    EXPECT_EQ(menu.width(), 112);
    EXPECT_EQ(menu.x() + menu.width(), 400) << "a click 50 from the right edge";
    EXPECT_EQ(menu.y(), 100);

    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(20, 20));
    tileTestSettle();
    EXPECT_FALSE(tile->menuOpen()) << "a tap on the row closes the menu";
    EXPECT_TRUE(events.isEmpty()) << "and does not open the conversation";

    // From y 290 only 10 remain below the click, so the menu moves up to 300 - 40 = 260.
    QTest::mouseClick(tile, Qt::RightButton, {}, QPoint(20, 290));
    ASSERT_TRUE(tile->menuPanel());
    EXPECT_EQ(tile->menuPanel()->geometry().y(), 260) << "10 above the bottom opens it 40 above the bottom";
    // Negative positions are clamped to zero; the static function needs no tile for this.
    EXPECT_EQ(ConversationTile::menuPositionFor(QPointF(-5, -5), QSizeF(400, 300)), QPointF(0, 0));
}

TEST_F(ConversationTileTest, OneMenuAtATimeAndItsItemDeletes)
{
    ConversationTile *first = addTile(u"A"_s, QRect(0, 0, 400, 32));
    ConversationTile *second = addTile(u"B"_s, QRect(0, 40, 400, 32));
    QTest::mouseClick(first, Qt::RightButton, {}, QPoint(10, 10));
    // Kept to compare by address: after the second right click, at another x, the panel must be
    // the same object, neither rebuilt nor replaced.
    QWidget *panel = first->menuPanel();
    QTest::mouseClick(first, Qt::RightButton, {}, QPoint(30, 10));
    EXPECT_EQ(first->menuPanel(), panel) << "a second right click on an open tile does nothing";
    EXPECT_TRUE(first->semantics().selected.value_or(false)) << "selected while its menu is open";

    // Opening the menu of one tile must close the menu of the other, with no click in between.
    QTest::mouseClick(second, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_FALSE(first->menuOpen());
    ASSERT_TRUE(second->menuOpen());
    auto *item = second->menuPanel()->findChild<NolkPressable *>(u"conversation-tile-delete"_s);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->semantics().label, u"删除"_s);
    QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(10, 10));
    tileTestSettle();
    EXPECT_FALSE(second->menuOpen());
    EXPECT_EQ(events, QStringList {u"delete:B"_s}) << "no confirmation";
    // Entries may remain in the overlay layer after the menu closes; what is required is that none
    // of them is visible.
    for (QWidget *entry : OverlayLayer::of(window.get())->entries())
        EXPECT_FALSE(entry->isVisible()) << "the menu and its layer are gone";
}

TEST_F(ConversationTileTest, DotGivesWayToTheTimeOnHover)
{
    ConversationTile *unread = addTile(u"A"_s, QRect(0, 0, 400, 32), true);
    // The pointer starts wherever the platform put it.
    tileTestHover(unread, false);
    EXPECT_TRUE(unread->showsUnreadDot());
    EXPECT_FALSE(unread->showsTimeLabel());
    tileTestHover(unread, true);
    EXPECT_FALSE(unread->showsUnreadDot());
    EXPECT_TRUE(unread->showsTimeLabel());
    tileTestHover(unread, false);
    EXPECT_TRUE(unread->showsUnreadDot());

    // Neither unread nor given a time, so hovering has nothing to swap in, yet the row must still
    // get its hover fill.
    ConversationTile *noTime = addTile(u"B"_s, QRect(0, 40, 400, 32), false, QString());
    tileTestHover(noTime, true);
    EXPECT_FALSE(noTime->showsTimeLabel());
    EXPECT_FALSE(noTime->showsUnreadDot());
    EXPECT_EQ(noTime->currentFill().alpha() > 0, true) << "hovered rows are highlighted";
    // Rendering the tile runs its painting in the hovered state; only the presence of an image is
    // checked, not its content.
    const QImage image = noTime->grab().toImage();
    EXPECT_FALSE(image.isNull());
}

TEST_F(ConversationTileTest, KeyboardOpensTheRowAndItsMenu)
{
    ConversationTile *tile = addTile(u"A"_s, QRect(0, 0, 400, 32));
    EXPECT_EQ(tile->focusPolicy(), Qt::StrongFocus);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(tile);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::ListItem);
    EXPECT_EQ(accessible->text(QAccessible::Name), u"A"_s);

    tile->setFocus();
    QTest::keyClick(tile, Qt::Key_Return);
    EXPECT_EQ(events, QStringList {u"tap:A"_s});

    // Both shortcuts run on the same tile, so each pass has to end with the menu closed and the
    // focus back on the row for the next one to start alike.
    const std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> openers {{Qt::Key_Menu, Qt::NoModifier},
                                                                          {Qt::Key_F10, Qt::ShiftModifier}};
    for (const auto &[key, modifiers] : openers) {
        SCOPED_TRACE(int(key));
        QTest::keyClick(tile, key, modifiers);
        ASSERT_TRUE(tile->menuOpen());
        auto *item = tile->menuPanel()->findChild<NolkPressable *>(u"conversation-tile-delete"_s);
        ASSERT_TRUE(item);
        EXPECT_TRUE(item->hasFocus()) << "the menu takes the focus";
        QTest::keyClick(item, Qt::Key_Escape);
        tileTestSettle();
        EXPECT_FALSE(tile->menuOpen());
        EXPECT_TRUE(tile->hasFocus()) << "the focus comes back to the row";
    }
    QTest::keyClick(tile, Qt::Key_Menu);
    QTest::keyClick(tile->menuPanel()->findChild<NolkPressable *>(u"conversation-tile-delete"_s), Qt::Key_Return);
    tileTestSettle();
    // Only the last entry is compared, because the list still holds the tap from the Return key
    // above.
    EXPECT_EQ(events.constLast(), u"delete:A"_s);
}

} // namespace
} // namespace nolk::test
