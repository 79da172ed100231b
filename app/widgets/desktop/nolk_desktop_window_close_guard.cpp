/*
 * Wraps a widget in a layout without margins and passes the window manager's close requests to a
 * callback for as long as the wrapper lives. Construction also starts the task that turns close
 * interception on, without waiting for its result.
 */
#include "app/widgets/desktop/nolk_desktop_window_close_guard.h"

#include "app/widgets/desktop/nolk_desktop_window_facade.h"
#include "runtime/async/spawn.h"
#include "runtime/ui/window_manager.h"

#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {

NolkDesktopWindowCloseGuard::NolkDesktopWindowCloseGuard(QWidget *child, std::function<void()> onWindowClose,
                                                         QWidget *parent)
    : QWidget(parent)
    , m_child(child)
    , m_onWindowClose(std::move(onWindowClose))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Without a child the guard is an empty widget that still listens. With one, addWidget makes
    // the guard its parent and so its owner.
    if (child)
        layout->addWidget(child);
    // The connection ends with the guard: that is the listener's removal.
    connect(&WindowManager::instance(), &WindowManager::closeRequested, this, [this] {
        if (m_onWindowClose)
            m_onWindowClose();
    });
    spawn(u"NolkDesktopWindowCloseGuard", u"setPreventClose"_s, NolkDesktopWindowFacade::setPreventClose(true));
}

NolkDesktopWindowCloseGuard::~NolkDesktopWindowCloseGuard() = default;

} // namespace nolk
