#include "app/app/app_entry.h"
#include "app/generated/nolk_build_info.h"
#include "app/services/core/desktop_crash_handler.h"
#include "app/services/core/desktop_log_file_sink.h"
#include "host/analytics/analytics_client.h"
#include "host/app/app_delegate.h"
#include "host/app/host_engine_channels.h"
#include "host/app/main_host_window.h"
#include "runtime/async/sleep.h"
#include "runtime/async/spawn.h"
#include "runtime/channels/binary_messenger.h"
#include "runtime/channels/plugin_registrar.h"
#include "runtime/log/log.h"
#include "runtime/windows/multi_window_layer.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QSocketNotifier>
#include <QtCore/QThreadPool>
#include <QtWidgets/QApplication>

#include <chrono>
#include <memory>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#if defined(NOLK_ADDRESS_SANITIZER) && defined(NOLK_ASAN_SUPPRESSIONS)
// Qt's JavaScript engine, where formulas are laid out, copies overlapping
// ranges with memcpy (scripts/asan.supp says which of its reports are passed over).
extern "C" const char *__asan_default_options()
{
    return "suppressions=" NOLK_ASAN_SUPPRESSIONS;
}
#endif

using namespace Qt::StringLiterals;

namespace {

constexpr auto kHostTag = u"Host";
int g_terminationPipe[2] = {-1, -1};
QPointer<nolk::AppDelegate> g_appDelegate;
// The log file's writer answers at once unless the disk hangs.
constexpr std::chrono::seconds kTerminationLogFlushBound {5};

void onTerminationSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    // Only an async-signal-safe write here; the event loop does the rest.
    [[maybe_unused]] const ssize_t written = ::write(g_terminationPipe[1], &byte, 1);
    errno = savedErrno;
}

// While the session's end runs, a quit on the way (a record window's exit
// closes its window, which ends its engine) is held: the end exits the loop
// itself once its steps are done, so none of them is cut off half-way.
class QuitHold final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// What SIGTERM (a logout, a service manager, kill) does once the loop has
// it: a meeting process gets its bounded chance to save, a record window
// finishes its exit or tears its recording down, the log file is written,
// then the application's own exit lets go of what the engine holds in order
// (the window layer ends the windows it started and removes its socket).
QCoro::Task<> endWithSession(QPointer<nolk::AppDelegate> delegate)
{
    QCoreApplication *application = QCoreApplication::instance();
    application->installEventFilter(new QuitHold(application));
    if (delegate)
        co_await delegate->applicationWillTerminateWithSession();
    co_await nolk::AppEntry::finishBeforeSessionEnd();
    // Opens the file first when the start-up had not come to it yet; a
    // secondary window whose start-up keeps no log file gets none here either.
    const std::shared_ptr<nolk::DesktopLogFileSink> sink = nolk::DesktopLogFileSink::instance();
    const bool secondary = delegate && delegate->engineRole() == nolk::HostEngineRole::secondaryWindow;
    if (!secondary || sink->isInitialized()) {
        QCoro::Task<> flushing = sink->flush();
        static_cast<void>(co_await nolk::withTimeout(std::move(flushing), kTerminationLogFlushBound));
    }
    // exit() rather than quit(): a quit may be refused, an ending session may not.
    QCoreApplication::exit(0);
}

void quitOnTermination(QCoreApplication &application)
{
    if (::pipe2(g_terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        nolk::Log::warning(kHostTag, u"no pipe for SIGTERM; it ends the process at once"_s);
        return;
    }
    auto *notifier = new QSocketNotifier(g_terminationPipe[0], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [notifier] {
        char bytes[16];
        while (::read(g_terminationPipe[0], bytes, sizeof bytes) > 0) { }
        notifier->setEnabled(false);
        nolk::Log::info(kHostTag, u"SIGTERM: quitting"_s);
        nolk::spawn(kHostTag, u"ending with the session"_s, endWithSession(g_appDelegate));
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
    // The log file takes every line from the first on; they wait in it until
    // the start-up opens the file under this engine's name.
    nolk::DesktopLogFileSink::instance()->installDebugPrintBridge();
    // Before the window layer makes its socket, so that no SIGTERM leaves it behind.
    quitOnTermination(application);
    // First of all: a window process takes its private hand-over before anything
    // it starts could inherit it, and joins the main window's layer; a process
    // the user started serves the layer for the windows it will create.
    nolk::MultiWindowLayer *layer = nolk::MultiWindowLayer::startForEngine();
    // A second launch by the user brings the running program back and ends here.
    nolk::AppDelegate *delegate = nolk::AppDelegate::setUp(layer);
    if (!delegate)
        return 0;
    g_appDelegate = delegate;
    nolk::DesktopCrashHandler::install();

    // Plug-ins sit next to the executable; each registers its channels on the platform end.
    nolk::PluginRegistrar registrar;
    registrar.loadPlugin(QCoreApplication::applicationDirPath() + u"/libnolk_system_audio.so"_s);

    // The host's channels, exactly those of this engine's role.
    const nolk::HostEngineChannels channels(delegate->engineRole(), nolk::BinaryMessenger::platform());
    // The engine's window, before the application starts: a close of the main one only hides it.
    // It goes before the channel that hides the window does.
    const std::unique_ptr<nolk::MainHostWindow> hostWindow(
        nolk::MainHostWindow::setUp(delegate->engineRole(), channels.mainWindowChannel()));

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
