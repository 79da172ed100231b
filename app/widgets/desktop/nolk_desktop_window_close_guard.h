#pragma once

#include <QtWidgets/QWidget>

#include <functional>

namespace nolk {

// Shows `child` and turns the window's close button into `onWindowClose`:
// close interception goes on when the guard is made and stays on after it
// goes (the window keeps hiding instead of closing).
class NolkDesktopWindowCloseGuard final : public QWidget {
    Q_OBJECT
public:
    NolkDesktopWindowCloseGuard(QWidget *child, std::function<void()> onWindowClose, QWidget *parent = nullptr);
    ~NolkDesktopWindowCloseGuard() override;

    QWidget *child() const { return m_child; }

private:
    QWidget *m_child;
    std::function<void()> m_onWindowClose;
};

} // namespace nolk
