#include "app/app/app_entry.h"

#include "runtime/log/log.h"
#include "runtime/windows/multi_window_layer.h"
#include "runtime/windows/window_manager.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QIcon>
#include <QtWidgets/QWidget>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

QWidget *startSecondaryWindow(const MultiWindowLayer &layer)
{
    // Until the secondary windows' start-up lands such a window is an empty frame.
    QWidget *window = WindowManager::instance().ensureInitialized();
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(u"secondary-window"_s);
    window->setWindowTitle(u"Nolk"_s);
    window->setWindowIcon(QIcon(u":/assets/icons/nolk.svg"_s));
    // The engine ends with its window, shown or not.
    QObject::connect(window, &QObject::destroyed, QCoreApplication::instance(), &QCoreApplication::quit);
    if (layer.launchVisibility() == WindowVisibility::Shown)
        window->show();
    Log::info(u"AppEntry", u"secondary window "_s + layer.windowId() + u" started"_s);
    return window;
}

} // namespace

QWidget *AppEntry::start()
{
    if (const MultiWindowLayer *layer = MultiWindowLayer::current(); layer && !layer->isMainEngine())
        return startSecondaryWindow(*layer);

    // Until the start-up sequence lands the main window is an empty frame.
    auto *window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(u"main-window"_s);
    window->setWindowTitle(u"Nolk"_s);
    window->setWindowIcon(QIcon(u":/assets/icons/nolk.svg"_s));
    window->resize(1440, 900);
    WindowManager::instance().attach(window);
    window->show();
    Log::info(u"AppEntry", u"main window shown"_s);
    return window;
}

} // namespace nolk
