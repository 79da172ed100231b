// Renders the sidebar's bell and its open panel with the demo messages into
// PNGs, for a person to look at: light and dark, left to right and right to
// left, on the offscreen platform or a real display (Xvfb).
// NOLK_NOTIFICATION_SHOT_DIR=<dir> notification_panel_shot
#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "tests/support/coro_wait.h"
#include "tests/support/shot_support.h"
#include "tests/views/notification_panel/notification_panel_test_support.h"

#include <QtGui/QPainter>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The window's canvas with a sidebar strip on the leading side.
class NotificationShotBackdrop final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Paints the strip on the right in a right-to-left window: at a width of 760 it starts at 760
    // - 236 = 524. The colors are read on each paint, so a theme installed later shows without
    // rebuilding the backdrop.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const NolkColors colors = nolk(this);
        painter.fillRect(rect(), colors.backgroundCanvas);
        const int sidebar = 236;
        const QRect strip = layoutDirection() == Qt::RightToLeft ? QRect(width() - sidebar, 0, sidebar, height())
                                                                 : QRect(0, 0, sidebar, height());
        painter.fillRect(strip, colors.backgroundSubtle);
    }
};

// Turns the notification fixture into a series of screenshots. look() sets language, theme and
// direction and builds the name for that combination, and shoot() then saves one PNG per step
// under that name, so look() has to come first.
class NotificationPanelShot : public NotificationPanelTest {
protected:
    void SetUp() override
    {
        // The base creates the window that the lines below resize and fill.
        NotificationPanelTest::SetUp();
        m_dir = shotFolder("NOLK_NOTIFICATION_SHOT_DIR");
        // Without a folder the setup fails and the test body does not run, rather than saving to
        // an unexpected place.
        ASSERT_FALSE(m_dir.isEmpty()) << "set NOLK_NOTIFICATION_SHOT_DIR";
        m_window->resize(760, 560);
        m_backdrop = new NotificationShotBackdrop(m_window.get());
        m_backdrop->setGeometry(m_window->rect());
        // Keeps the backdrop behind the window's other children, so it cannot cover the bell or
        // the panel.
        m_backdrop->lower();
    }
    // Loads Chinese again first, since a test that stops during an English look would leave that
    // language loaded.
    void TearDown() override
    {
        (void)test::waitFor(S::load(UiLocale {u"zh"_s, std::nullopt, u"CN"_s}));
        NotificationPanelTest::TearDown();
    }
    void look(Brightness brightness, Qt::LayoutDirection direction, const UiLocale &locale)
    {
        (void)test::waitFor(S::load(locale));
        NolkThemeScope::install(m_window.get(), NolkTheme::cached(brightness, NolkThemeStyle::classic));
        m_window->setLayoutDirection(direction);
        m_name = u"%1-%2-%3"_s.arg(brightnessName(brightness), directionName(direction), locale.languageCode);
    }
    // Settles pending work before saving. The file name joins the step and the look, so the same
    // step in two looks does not overwrite itself.
    void shoot(const QString &step)
    {
        pump();
        saveShot(*m_window, m_dir + u"/notification-"_s + step + u"-"_s + m_name + u".png"_s,
                 std::chrono::milliseconds(250));
    }
    // Mirrors the bell with the sidebar. Left to right, x is 236 - 32 - 12 = 192, which leaves 12
    // between a bell 32 wide and the strip's edge. Right to left, x is 760 - 236 + 12 = 536, again
    // 12 inside the strip.
    QPoint bellSpot() const
    {
        // The account area at the sidebar's foot, the bell at its trailing end.
        return m_window->layoutDirection() == Qt::RightToLeft ? QPoint(m_window->width() - 236 + 12, 508)
                                                              : QPoint(236 - 32 - 12, 508);
    }

    QString m_dir;
    QString m_name;
    QWidget *m_backdrop = nullptr;
};

TEST_F(NotificationPanelShot, BellAndPanel)
{
    const UiLocale english {u"en"_s, std::nullopt, u"US"_s};
    const UiLocale chinese {u"zh"_s, std::nullopt, u"CN"_s};
    struct Look {
        Brightness brightness;
        Qt::LayoutDirection direction;
        UiLocale locale;
    };
    const QList<Look> looks {{Brightness::Light, Qt::LeftToRight, english},
                             {Brightness::Dark, Qt::LeftToRight, english},
                             {Brightness::Light, Qt::RightToLeft, english},
                             {Brightness::Dark, Qt::RightToLeft, english},
                             {Brightness::Light, Qt::LeftToRight, chinese}};
    for (const Look &l : looks) {
        look(l.brightness, l.direction, l.locale);
        // Filled anew for each look, because the previous one ended with an empty list.
        center->messages() = fakeMessageCenterDemoMessages(QDateTime::currentDateTime());
        center->setMutationsFailing(true); // keeps the dot for the next shot
        makeBell(bellSpot());
        // The dot depends on a count that arrives from the service, so the picture has to wait for
        // it.
        waitUntil([this] { return bell->unreadCount() > 0; });
        shoot(u"bell"_s);
        SidebarNotificationPanel *panel = openPanel();
        ASSERT_TRUE(panel);
        shoot(u"panel"_s);
        QScrollBar *bar = panel->list()->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        shoot(u"panel-scrolled"_s);
        bell->dismissPanel();
        // The list is read when a panel opens, so the empty and the failed state each need the
        // panel closed and opened again.
        center->messages() = QJsonArray();
        ASSERT_TRUE(openPanel());
        shoot(u"panel-empty"_s);
        bell->dismissPanel();
        center->setListFailing(true);
        ASSERT_TRUE(openPanel());
        shoot(u"panel-failed"_s);
        bell->dismissPanel();
        // The fake service is shared by all the looks, so its failure switches go back before the
        // next one starts.
        center->setListFailing(false);
        center->setMutationsFailing(false);
    }
}

} // namespace
} // namespace nolk::test
