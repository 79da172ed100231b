#include "app/app/app_entry.h"
#include "app/generated/nolk_build_info.h"
#include "app/services/core/desktop_crash_handler.h"
#include "host/analytics/analytics_client.h"
#include "host/analytics/desktop_analytics_channel.h"
#include "host/app/app_delegate.h"
#include "host/calendar/desktop_calendar_channel.h"
#include "host/camera/desktop_camera_channel.h"
#include "host/desktop/desktop_host_channels.h"
#include "host/main_window_channel.h"
#include "host/meeting/meeting_multi_process_controller.h"

#include "runtime/channels/method_channel.h"
#include "runtime/channels/plugin_registrar.h"
#include "runtime/log/log.h"
#include "runtime/windows/multi_window_layer.h"

#include <QtCore/QSocketNotifier>
#include <QtCore/QThreadPool>
#include <QtWidgets/QApplication>

#include <memory>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

int g_terminationPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    // Only an async-signal-safe write here; the event loop does the rest.
    [[maybe_unused]] const ssize_t written = ::write(g_terminationPipe[1], &byte, 1);
    errno = savedErrno;
}

// SIGTERM (a logout, a service manager, kill) ends the process through the
// application's own quit, so that what the engine holds is let go in order:
// the window layer ends the windows it started and removes its socket.
void quitOnTermination(QCoreApplication &application)
{
    if (::pipe2(g_terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        nolk::Log::warning(u"Host", u"no pipe for SIGTERM; it ends the process at once"_s);
        return;
    }
    auto *notifier = new QSocketNotifier(g_terminationPipe[0], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [notifier] {
        char bytes[16];
        while (::read(g_terminationPipe[0], bytes, sizeof bytes) > 0) { }
        notifier->setEnabled(false);
        nolk::Log::info(u"Host", u"SIGTERM: quitting"_s);
        // exit() rather than quit(): a window that only hides on close must not keep the process.
        QCoreApplication::exit(0);
    });
    struct sigaction action { };
    action.sa_handler = onTerminationSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(u"Nolk"_s);
    QCoreApplication::setApplicationVersion(nolk::kAppVersion.toString());
    QGuiApplication::setDesktopFileName(nolk::kAppDesktopFileName.toString());
    nolk::Log::installQtMessageHandler();
    // Before the window layer makes its socket, so that no SIGTERM leaves it behind.
    quitOnTermination(application);
    // First of all: a window process takes its private hand-over before anything
    // it starts could inherit it, and joins the main window's layer; a process
    // the user started serves the layer for the windows it will create.
    nolk::MultiWindowLayer *layer = nolk::MultiWindowLayer::startForEngine();
    // A second launch by the user brings the running program back and ends here.
    if (!nolk::AppDelegate::setUp(layer))
        return 0;
    nolk::DesktopCrashHandler::install();

    // Plug-ins sit next to the executable; each registers its channels on the platform end.
    nolk::PluginRegistrar registrar;
    registrar.loadPlugin(QCoreApplication::applicationDirPath() + u"/libnolk_system_audio.so"_s);

    // Only the main window hides on close; secondary windows close.
    std::unique_ptr<nolk::MainWindowChannel> mainWindowChannel;
    if (layer->isMainEngine()) {
        mainWindowChannel = std::make_unique<nolk::MainWindowChannel>();
        // Once per process: only a main engine can be, or start, a meeting process.
        nolk::MeetingMultiProcessController::shared().registerChannel(nolk::BinaryMessenger::platform());
    }

    // The desktop channels: every engine (one per process) gets its own.
    const std::unique_ptr<nolk::MethodChannel> cameraChannel
        = nolk::DesktopCameraChannel::registerWith(nolk::BinaryMessenger::platform());
    const std::unique_ptr<nolk::MethodChannel> calendarChannel
        = nolk::DesktopCalendarChannel::registerWith(nolk::BinaryMessenger::platform());
    const std::unique_ptr<nolk::MethodChannel> analyticsChannel
        = nolk::DesktopAnalyticsChannel::registerWith(nolk::BinaryMessenger::platform());
    const nolk::DesktopHostChannels desktopChannels(nolk::BinaryMessenger::platform());

    nolk::AppEntry::start();
    const int code = QApplication::exec();
    // Work still running on the pool (the start-up's warm-ups) uses the
    // application's fonts and settings: it ends before the application does.
    QThreadPool::globalInstance()->waitForDone();
    // What analytics still holds goes out before the process does, within a bound.
    static_cast<void>(nolk::AnalyticsClient::shared().flushBeforeExit(std::chrono::seconds(3)));
    nolk::Log::flushSinks();
    return code;
}
