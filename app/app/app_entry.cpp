#include "app/app/app_entry.h"

#include "runtime/log/log.h"

#include <QtGui/QIcon>
#include <QtWidgets/QWidget>

using namespace Qt::StringLiterals;

namespace nolk {

QWidget *AppEntry::start()
{
    // Until the start-up sequence lands the main window is an empty frame.
    auto *window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(u"main-window"_s);
    window->setWindowTitle(u"Nolk"_s);
    window->setWindowIcon(QIcon(u":/assets/icons/nolk.svg"_s));
    window->resize(1440, 900);
    window->show();
    Log::info(u"AppEntry", u"main window shown"_s);
    return window;
}

} // namespace nolk
