#pragma once

#include "app/pages/shell/sidebar_account_menu.h"
#include "runtime/ui/desktop_appearance.h"
#include "tests/unit/app_state/app_state_holders_test_support.h"

#include <QtCore/QPoint>
#include <QtWidgets/QWidget>

#include <memory>

namespace nolk::test {

// A signed-in demo user and a shown window whose sidebar (60 or 236 wide, on
// the start edge) holds the account menu at its bottom; the menu's actions
// are counted, and sign-out really clears the session.
class SidebarAccountMenuTest : public AppStateHoldersTest {
protected:
    void SetUp() override;
    void TearDown() override;

public:
    // A fresh sidebar and menu in the window (the previous ones go first).
    SidebarAccountMenu *makeMenu(bool collapsed);
    // The theme and direction of the window; the next makeMenu uses them.
    void look(Brightness brightness, Qt::LayoutDirection direction);
    void resizeWindow(QSize size);
    // Lets layouts, pictures and deliveries settle.
    void pump();
    void clickAt(QPoint windowPosition);
    void clickOn(QWidget *widget);
    void keyOn(QWidget *widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // The box of a widget in the window's coordinates.
    QRect boxOf(const QWidget *widget) const;

    std::unique_ptr<QWidget> window;
    QWidget *sidebar = nullptr;
    SidebarAccountMenu *menu = nullptr;
    int silentRefreshes = 0;
    int settingsOpened = 0;
    int upgrades = 0;
    int signOuts = 0;
};

} // namespace nolk::test
