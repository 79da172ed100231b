#include "app/app/app_entry.h"

#include "app/widgets/desktop/desktop_qt_views.h"

#include "app/app/app_bootstrap.h"
#include "app/app/app_bootstrap_services.h"
#include "app/app/app_start_progress.h"
#include "app/app/meeting_record_sub_window_bootstrap.h"
#include "app/generated/l10n/l10n.h"
#include "app/network/session/auth_session_bridge.h"
#include "app/services/core/desktop_locale_controller.h"
#include "app/services/window/nolk_desktop_window_controller.h"
#include "app/widgets/desktop/desktop_qt_views.h"
#include "runtime/async/spawn.h"
#include "runtime/log/log.h"
#include "runtime/modules/relocation_pages.h"
#include "runtime/ui/window_manager.h"
#include "runtime/windows/multi_window_layer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>
#include <QtDBus/QDBusConnection>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <malloc.h>

#include <exception>
#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kEntryTag = u"DesktopMultiWindowEntry";
constexpr auto kAppEntryTag = u"AppEntry";

// The toolkit's own pick among the supported locales for the system's
// language: language and country, else language, else the first one.
UiLocale systemMatchedLocale()
{
    const QStringList parts = QLocale::system().name().split(u'_');
    const UiLocale system {parts.value(0), std::nullopt, parts.value(1)};
    const QList<UiLocale> &supported = AppLocalizationDelegate::supportedLocales();
    const UiLocale matched = resolveDesktopSupportedLocale(system, supported);
    return supported.contains(matched) ? matched : supported.first();
}

QCoro::Task<> showLaunchFailedScreen()
{
    const S loaded = co_await S::load(systemMatchedLocale());
    static_cast<void>(loaded);
    QWidget *screen = createMeetingWindowLaunchFailedScreen();
    // The layer shows, hides and closes it like any engine window (no options
    // are applied), and the engine ends with it.
    WindowManager::instance().attach(screen);
    endEngineWithWindow(screen);
    screen->show();
    AppStartProgress::instance().windowUp(screen);
}

// A start that ends without a window lets the main process's calls through too.
QCoro::Task<> runMainThenReleaseWindowCalls(QPointer<MultiWindowLayer> layer,
                                            std::shared_ptr<QMetaObject::Connection> onWindowShown)
{
    co_await AppEntry::main();
    QObject::disconnect(*onWindowShown);
    if (layer)
        layer->releaseWindowCalls();
}

// Slow first runs that the first frame waits for, started on workers as the
// engine starts (whichever window it shows) so that the UI thread finds them
// done: the session bus (on X the accessibility bridge blocks the event
// loop's start until it is connected) and the font database.
void warmUpOnWorkers()
{
    QThreadPool &pool = *QThreadPool::globalInstance();
    if (QGuiApplication::platformName() == u"xcb")
        pool.start([] { (void)QDBusConnection::sessionBus().isConnected(); });
    // The font database only: a face loaded here would be the desktop's
    // default, which the theme's fonts replace before any text is drawn.
    pool.start([] { (void)QFontDatabase::families(); });
}

} // namespace

QWidget *createMeetingWindowLaunchFailedScreen()
{
    auto *screen = new QWidget;
    screen->setAttribute(Qt::WA_DeleteOnClose);
    screen->setObjectName(u"meeting-window-launch-failed"_s);
    auto *layout = new QVBoxLayout(screen);
    auto *message = new QLabel(S::current().meetingWindowLaunchFailed(), screen);
    message->setObjectName(u"meeting-window-launch-failed-message"_s);
    message->setTextFormat(Qt::PlainText);
    message->setAlignment(Qt::AlignCenter);
    layout->addWidget(message);
    return screen;
}

QCoro::Task<Result<bool, QString>> DesktopMultiWindowEntry::tryRunSubWindow()
{
    const LayerResult<NolkDesktopWindowController> controller
        = co_await NolkDesktopWindowController::fromCurrentEngine();
    if (!controller) {
        Log::error(kEntryTag, u"no window definition for this engine: "_s + controller.error().message);
        co_return u"the multi-window layer has no definition of this engine's window"_s;
    }
    co_return co_await dispatch(controller.value());
}

QCoro::Task<Result<bool, QString>> DesktopMultiWindowEntry::dispatch(NolkDesktopWindowController controller)
{
    AppBootstrapServices &services = AppBootstrapServices::current();
    const QString raw = controller.arguments();
    Log::info(kEntryTag, u"rawArguments="_s + raw);
    if (raw.isEmpty()) {
        if (!co_await services.meetingRecordExitBridgeRegisterMainWindow())
            co_return u"MeetingRecordExitBridge.registerMainWindow failed"_s;
        if (!co_await AuthSessionBridge::registerMainWindow())
            co_return u"AuthSessionBridge.registerMainWindow failed"_s;
        co_return false;
    }
    const MeetingWindowArguments arguments = MeetingWindowArguments::fromArguments(raw);
    switch (arguments.kind) {
    case MeetingWindowArguments::Kind::syncPrompt: {
        const bool ran = co_await services.meetingSyncPromptSubWindowRun(arguments.syncPrompt, controller);
        if (!ran)
            Log::error(kEntryTag, u"the sync-prompt window did not start"_s);
        break;
    }
    case MeetingWindowArguments::Kind::record: {
        const bool ran = co_await services.meetingRecordSubWindowBootstrapRun(arguments.record, controller);
        if (!ran)
            Log::error(kEntryTag, u"the record window did not start"_s);
        break;
    }
    case MeetingWindowArguments::Kind::main: co_await showLaunchFailedScreen(); break;
    }
    co_return true;
}

QCoro::Task<> AppEntry::main()
{
    // A failing step ends this engine's start; it is reported here rather than
    // taking the process down, and whatever window is up stays as it is.
    const Result<bool, QString> subWindow = co_await DesktopMultiWindowEntry::tryRunSubWindow();
    if (!subWindow) {
        Log::error(kAppEntryTag, u"tryRunSubWindow failed: "_s + subWindow.error());
        co_return;
    }
    if (subWindow.value())
        co_return;
    AppBootstrapServices &services = AppBootstrapServices::current();
    const std::optional<MeetingLaunchConfig> launch = co_await services.tryClaimMeetingSubprocess();
    if (launch) {
        MeetingRecordWindowArguments arguments {
            .conversationId = launch->conversationId,
            .scheduleId = launch->scheduleId,
            .scheduleTitle = launch->scheduleTitle,
            .showEntryReminder = launch->showEntryReminder,
        };
        if (!co_await services.meetingRecordProcessBootstrapRun(std::move(arguments)))
            Log::error(kAppEntryTag, u"the meeting process did not start"_s);
        co_return;
    }
    const Result<void, QString> started = co_await AppBootstrap::run();
    if (!started)
        Log::error(kAppEntryTag, u"AppBootstrap.run failed: "_s + started.error());
}

void endEngineWithWindow(QWidget *window)
{
    window->setAttribute(Qt::WA_DeleteOnClose);
    const MultiWindowLayer *layer = MultiWindowLayer::current();
    if (layer && !layer->isMainEngine())
        QObject::connect(window, &QObject::destroyed, QCoreApplication::instance(), &QCoreApplication::quit);
}

QCoro::Task<> AppEntry::finishBeforeSessionEnd()
{
    co_await MeetingRecordSubWindowBootstrap::finishBeforeSessionEnd();
}

void AppEntry::start()
{
    // Every library of ours the start needs is bound by now.
    (void)releaseLoadedRelocationPages();
    // glibc gives each new thread an allocator arena of its own, up to eight
    // per core: the start's workers would leave one each, partly used, for
    // the process's life. Four are plenty for a window's few workers.
    mallopt(M_ARENA_MAX, 4);
    warmUpOnWorkers();
    installDesktopQtViews();
    // The host has started the layer already; tests may not have.
    MultiWindowLayer *layer = MultiWindowLayer::startForEngine();
    if (!layer->isMainEngine())
        layer->holdWindowCallsUntilStarted();
    // Window calls from the main process wait until this engine's window is
    // up, or until its start has ended without one.
    const QPointer<MultiWindowLayer> held(layer);
    auto release = std::make_shared<QMetaObject::Connection>();
    *release = QObject::connect(&AppStartProgress::instance(), &AppStartProgress::windowShown, layer, [held, release] {
        QObject::disconnect(*release);
        if (held)
            held->releaseWindowCalls();
    });
    spawn(u"AppEntry", u"the start"_s, runMainThenReleaseWindowCalls(held, release));
}

} // namespace nolk
