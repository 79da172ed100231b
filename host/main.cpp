#include "app/app/app_entry.h"
#include "app/generated/nolk_build_info.h"
#include "app/services/core/desktop_crash_handler.h"
#include "host/main_window_channel.h"

#include "runtime/channels/plugin_registrar.h"
#include "runtime/log/log.h"
#include "runtime/windows/multi_window_layer.h"

#include <QtWidgets/QApplication>

#include <memory>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(u"Nolk"_s);
    QCoreApplication::setApplicationVersion(nolk::kAppVersion.toString());
    QGuiApplication::setDesktopFileName(nolk::kAppDesktopFileName.toString());
    nolk::Log::installQtMessageHandler();
    // First of all: a window process takes its private hand-over before anything
    // it starts could inherit it, and joins the main window's layer; a process
    // the user started serves the layer for the windows it will create.
    nolk::MultiWindowLayer *layer = nolk::MultiWindowLayer::startForEngine();
    nolk::DesktopCrashHandler::install();

    // Plug-ins sit next to the executable; each registers its channels on the platform end.
    nolk::PluginRegistrar registrar;
    registrar.loadPlugin(QCoreApplication::applicationDirPath() + u"/libnolk_system_audio.so"_s);

    // Only the main window hides on close; secondary windows close.
    std::unique_ptr<nolk::MainWindowChannel> mainWindowChannel;
    if (layer->isMainEngine())
        mainWindowChannel = std::make_unique<nolk::MainWindowChannel>();

    nolk::AppEntry::start();
    return QApplication::exec();
}
