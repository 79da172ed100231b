// Renders the sidebar's recent section into PNGs for a person to look at:
// rows with a selected, an unread and a hovered one, a row's open menu, the
// collapsed header and the empty list, light and dark, left to right and
// right to left. NOLK_SIDEBAR_SHOT_DIR=<dir> sidebar_conversation_list_shot
#include "app/pages/shell/sidebar_conversation_list.h"

#include "app/providers/app_providers.h"
#include "app/providers/chat/sidebar_conversations_first_page_notifier.h"
#include "app/services/auth/auth_service.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/business/conversation_tile.h"
#include "runtime/clock/clock.h"
#include "tests/support/shot_support.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QEnterEvent>
#include <QtGui/QImage>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// One pass can post new events, such as a layout request that leads to a repaint, so several
// passes run before a picture is taken.
void sidebarShotSettle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

QList<Conversation> sidebarShotRows()
{
    // Ages count back from the current time. The tile's text depends on elapsed time and the
    // calendar day, so the 3-hour row reads differently when the program runs shortly after
    // midnight.
    const qint64 now = Clock::current().nowMs();
    const QStringList titles {u"季度复盘要点整理"_s, u"Draft the launch announcement for the new recorder"_s,
                              u"客户访谈纪要总结"_s, u"Summarise the design review"_s,
                              u"下周出差行程安排"_s, u"Compare three CRM tools"_s};
    const QList<qint64> ages {30'000, 12 * 60'000, 3 * 3'600'000, 26 * 3'600'000, 5 * 86'400'000LL, 9 * 86'400'000LL};
    QList<Conversation> rows;
    // Titles and ages are paired by index, so a new title needs an age too. The ages grow, which
    // keeps the rows newest first and lets a tile's index match its row's.
    for (qsizetype i = 0; i < titles.size(); ++i) {
        Conversation row;
        row.conversationId = u"shot-"_s + QString::number(i);
        row.title = titles.at(i);
        // Rows 2 and 4 are unread. They stay clear of row 1, which is selected, and row 3, which
        // is hovered.
        row.isRead = i != 2 && i != 4;
        row.updatedAtMs = now - ages.at(i);
        rows.append(row);
    }
    return rows;
}

TEST(SidebarConversationListShot, RendersTheRecentSection)
{
    const QString dir = shotFolder("NOLK_SIDEBAR_SHOT_DIR");
    ASSERT_FALSE(dir.isEmpty()) << "set NOLK_SIDEBAR_SHOT_DIR";
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
            ProviderContainer container({authServiceProvider.overrideWithValue(std::shared_ptr<AuthService>())});
            // Declared after the container, so the window and its child list are destroyed first,
            // while the container the list was built on still exists.
            QWidget window;
            window.setLayoutDirection(direction);
            window.resize(236, 360);
            NolkThemeScope::install(&window, NolkTheme::cached(brightness, NolkThemeStyle::classic));
            window.setAutoFillBackground(true);
            QPalette palette = window.palette();
            // The colour is read through the window's theme, so the theme scope has to be
            // installed before this.
            palette.setColor(QPalette::Window, nolk(&window).backgroundSurface);
            window.setPalette(palette);
            auto *list = new SidebarConversationList(container, nullptr, {}, &window);
            list->setGeometry(8, 8, 220, 344);
            window.show();
            list->applyConversationFirstPage(ConversationFirstPageSnapshot {sidebarShotRows(), 1, 20, 6}, false);
            list->setSelectedConversationId(u"shot-1"_s);
            // Hover is faked with a sent event, so the picture does not depend on where the real
            // pointer is.
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QCoreApplication::sendEvent(list->tiles().at(3), &enter);
            QCoreApplication::sendEvent(list->recentHeader(), &enter);
            sidebarShotSettle();
            QTest::qWait(250);
            // Two brightnesses and two directions give four looks, each with four pictures:
            // sixteen files in all.
            const QString look = brightnessName(brightness) + (direction == Qt::RightToLeft ? u"-rtl"_s : u""_s);
            ASSERT_TRUE(window.grab().save(dir + u"/sidebar-rows-"_s + look + u".png"_s));

            ConversationTile *tile = list->tiles().at(4);
            QTest::mouseClick(tile, Qt::RightButton, {}, QPoint(60, 16));
            sidebarShotSettle();
            // Stops here if the click opened no menu, rather than saving a picture without one.
            ASSERT_TRUE(tile->menuOpen());
            ASSERT_TRUE(window.grab().save(dir + u"/sidebar-menu-"_s + look + u".png"_s));
            QTest::keyClick(tile, Qt::Key_Escape);

            list->applyConversationFirstPage(ConversationFirstPageSnapshot {{}, 1, 20, 0}, false);
            sidebarShotSettle();
            ASSERT_TRUE(window.grab().save(dir + u"/sidebar-empty-"_s + look + u".png"_s));
            list->setRecentExpanded(false);
            sidebarShotSettle();
            ASSERT_TRUE(window.grab().save(dir + u"/sidebar-collapsed-"_s + look + u".png"_s));
        }
    }
}

} // namespace
} // namespace nolk::test
