// Renders the account row and the open account menu into PNGs for a person
// to look at: expanded and collapsed, light and dark, left to right and right
// to left, with the demo user's data (no avatar, as the demo gateway's user);
// then sheets of all looks per state.
// QT_QPA_PLATFORM=xcb (or offscreen) NOLK_ACCOUNT_MENU_SHOT_DIR=<dir> sidebar_account_menu_shot
#include "app/providers/settings/billing_providers.h"
#include "app/providers/settings/settings_providers.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/overlays/nolk_main_navigation_popup.h"
#include "tests/support/shot_support.h"
#include "tests/views/shell/sidebar_account_menu_test_support.h"

#include <QtCore/QJsonArray>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

struct AccountMenuShotLook {
    Brightness brightness;
    Qt::LayoutDirection direction;
    QString name;
};

QList<AccountMenuShotLook> accountMenuShotLooks()
{
    QList<AccountMenuShotLook> looks;
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark})
        for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft})
            looks.append({brightness, direction, u"%1-%2"_s.arg(brightnessName(brightness), directionName(direction))});
    return looks;
}

// A round stand-in for the notification bell, the size the real one has.
class AccountMenuShotBell final : public QWidget {
public:
    AccountMenuShotBell() { setFixedSize(28, 28); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(nolkColors(this).textSecondary, 1.5));
        painter.drawEllipse(QRectF(rect()).adjusted(6, 6, -6, -6));
    }
};

class SidebarAccountMenuShot : public SidebarAccountMenuTest {
protected:
    void SetUp() override
    {
        SidebarAccountMenuTest::SetUp();
        m_dir = shotFolder("NOLK_ACCOUNT_MENU_SHOT_DIR");
        ASSERT_FALSE(m_dir.isEmpty()) << "set NOLK_ACCOUNT_MENU_SHOT_DIR";
        appState->data().usageSummary = {{u"items"_s,
                                          QJsonArray {QJsonObject {{u"abilityCode"_s, u"MEETING_RECORDING"_s},
                                                                   {u"quotaAmount"_s, 1200},
                                                                   {u"usedAmount"_s, 315}},
                                                      QJsonObject {{u"abilityCode"_s, u"MODEL_CALL_POINTS"_s},
                                                                   {u"quotaAmount"_s, 2000},
                                                                   {u"usedAmount"_s, 640}}}}};
        resizeWindow(QSize(640, 520));
    }
    void shoot(const QString &state, const AccountMenuShotLook &look)
    {
        pump();
        saveShot(*window, m_dir + u"/account-menu-"_s + state + u"-"_s + look.name + u".png"_s,
                 std::chrono::milliseconds(300));
    }
    void openAndWait()
    {
        clickOn(menu->accountRow());
        waitUntil([&] {
            pump();
            return menu->menuBody() && menu->menuBody()->cloudStorageRow()->findChildren<NolkText *>().size() > 0
                && !container->read(usageSummaryProvider).isLoading()
                && !container->read(privateCloudCapacityProvider).isLoading();
        });
    }
    // Per state, the four looks in one picture (light on top, left to right on the left).
    void writeSheet(const QString &state)
    {
        QStringList shots;
        for (const AccountMenuShotLook &l : accountMenuShotLooks())
            shots.append(m_dir + u"/account-menu-"_s + state + u"-"_s + l.name + u".png"_s);
        writeShotSheet(shots, 2, window->size(), m_dir + u"/sheets/"_s + state + u".png"_s);
    }

    QString m_dir;
};

TEST_F(SidebarAccountMenuShot, RowAndMenu)
{
    const QStringList states {u"expanded-row"_s, u"expanded-open"_s, u"expanded-usage-folded"_s, u"collapsed-row"_s,
                              u"collapsed-open"_s};
    for (const AccountMenuShotLook &l : accountMenuShotLooks()) {
        look(l.brightness, l.direction);
        makeMenu(false);
        menu->setNotificationButton(new AccountMenuShotBell);
        auto *update = new AccountMenuShotBell;
        update->setFixedSize(24, 24);
        menu->setUpdateButton(update);
        shoot(u"expanded-row"_s, l);
        openAndWait();
        shoot(u"expanded-open"_s, l);
        clickOn(menu->menuBody()->usageItem()->row());
        shoot(u"expanded-usage-folded"_s, l);
        menu->_dismissMenu();
        makeMenu(true);
        shoot(u"collapsed-row"_s, l);
        openAndWait();
        shoot(u"collapsed-open"_s, l);
        menu->_dismissMenu();
    }
    for (const QString &state : states)
        writeSheet(state);
}

} // namespace
} // namespace nolk::test
