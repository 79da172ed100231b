#include "app/app/app_bootstrap.h"

#include "app/app/app_bootstrap_services.h"
#include "app/app/app_start_progress.h"
#include "app/app/nolk_desktop_app.h"
#include "app/common/environment/app_constant.h"
#include "app/common/environment/app_environment.h"
#include "app/network/chain/timezone_service.h"
#include "app/network/http/api_http_manager.h"
#include "app/network/proxy/system_proxy_http_overrides.h"
#include "app/network/session/auth_session_bridge.h"
#include "app/providers/app_providers.h"
#include "app/services/audio/voice_recording_wav_file.h"
#include "app/services/auth/auth_service.h"
#include "app/services/core/api_service.h"
#include "app/services/core/desktop_log_file_sink.h"
#include "app/services/core/desktop_runtime_diagnostics.h"
#include "app/services/media/media_download_leftovers.h"
#include "app/services/meeting/meeting_recording_compliance_store.h"
#include "app/theme/appearance_controller_provider.h"
#include "app/theme/design_style/nolk_design_style_catalog.h"
#include "app/theme/nolk_appearance_controller.h"
#include "app/widgets/base/nolk_semantics.h"
#include "app/widgets/desktop/nolk_desktop_window_facade.h"
#include "runtime/async/spawn.h"
#include "runtime/log/log.h"
#include "runtime/state/provider_container.h"
#include "runtime/ui/window_manager.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtSvg/QSvgRenderer>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>
#include <qcoro/qcorofuture.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kAppBootstrapTag = u"AppBootstrap";

// Drawn on a worker: the first SVG icon on the UI thread (plugin scan and
// render) would hold up the window by about ten milliseconds. Up to 128 px:
// a 256 px copy would hold a quarter of a megabyte for the window's life.
QFuture<QList<QImage>> drawWindowIcon()
{
    return QtConcurrent::run([] {
        QSvgRenderer renderer(u":/assets/icons/nolk.svg"_s);
        QList<QImage> drawn;
        for (const int side : {16, 32, 48, 64, 128}) {
            QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            renderer.render(&painter);
            painter.end();
            drawn.append(std::move(image));
        }
        return drawn;
    });
}

// The icon goes on before the window is mapped: set on a mapped window, it
// waits on the X server for as long as the first frame takes to land.
QCoro::Task<> placeShowAndFocus(QPointer<QWidget> window, QFuture<QList<QImage>> iconImages)
{
    const QList<QImage> images = co_await iconImages;
    if (window) {
        QIcon icon;
        for (const QImage &image : images)
            icon.addPixmap(QPixmap::fromImage(image));
        window->setWindowIcon(icon);
    }
    const bool placed = co_await NolkDesktopWindowFacade::ensureCurrentWindowInPrimaryWorkArea();
    const bool shown = co_await NolkDesktopWindowFacade::showCurrentWindow();
    const bool focused = co_await NolkDesktopWindowFacade::focusCurrentWindow();
    if (!placed || !shown || !focused)
        Log::warning(kAppBootstrapTag, u"the main window could not be placed, shown or focused"_s);
    if (shown)
        AppStartProgress::instance().windowUp(WindowManager::instance().window());
}

// What downloads of a killed run left behind goes, and so do the voice
// recordings of a run that died while recording: once the first frame is up,
// on one worker, so that the start neither reads those folders nor wakes the
// regular-expression engine that matches their names.
void sweepLeftoversAfterFirstFrame()
{
    QObject::connect(
        &AppStartProgress::instance(), &AppStartProgress::firstFrame, &AppStartProgress::instance(),
        [] {
            (void)QtConcurrent::run([] {
                removeStaleMediaDownloads();
                (void)VoiceRecordingWavFile::sweepStale();
            });
        },
        static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
}

void startRootView(QWidget *window, const std::shared_ptr<NolkAppearanceController> &appearance,
                   const std::shared_ptr<AuthService> &authService)
{
    auto *container = new ProviderContainer(
        {
            appearanceControllerProvider.overrideWith([appearance](Ref &) { return appearance; }),
            authServiceProvider.overrideWithValue(authService),
        },
        window);
    auto *layout = window->layout() ? window->layout() : new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *root = new NolkDesktopApp(*container, window);
    layout->addWidget(root);
    // The layout would show it on a later turn, after the window has painted
    // once without it; shown now, the root view is in the window's next frame.
    root->show();
    window->setUpdatesEnabled(true);
}

} // namespace

QCoro::Task<Result<void, QString>> AppBootstrap::run()
{
    AppBootstrapServices &services = AppBootstrapServices::current();
    QFuture<QList<QImage>> icon = drawWindowIcon();
    // The design-style packages load on a worker while the window comes up;
    // the appearance step below awaits the same load.
    spawn(kAppBootstrapTag, u"loading the design styles"_s, NolkDesignStyleCatalog::ensureLoaded());
    // The log file opens on its writer thread meanwhile too; lines logged
    // before it is open wait in the sink. Its step below awaits this start.
    QString mainPrefix; // empty: the sink's main-window prefix
    QCoro::Task<> sinkStarting = initDesktopLogFileSink(std::move(mainPrefix));

    if (!co_await NolkDesktopWindowFacade::ensureInitialized())
        co_return u"NolkDesktopWindowFacade.ensureInitialized"_s;
    const QPointer<QWidget> window = WindowManager::instance().window();
    window->setObjectName(u"main-window"_s);
    // A screen reader announces the main window as a window with its title,
    // as it does the secondary ones: a bare widget would be a nameless filler.
    nolkSetAccessibleRole(window, QAccessible::Window);
    // The window paints nothing until the root view is in it: a frame of the
    // bare window costs as much as the first real one and holds it up. Should
    // the start end early, the window paints again all the same.
    window->setUpdatesEnabled(false);
    // Over a function, not a lambda: a coroutine frame over a closure warns in a unity batch.
    const QScopeGuard<std::function<void()>> paintAgain([window] {
        if (window)
            window->setUpdatesEnabled(true);
    });

    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    const QSizeF preferred(1440, 900);
    const QSizeF minimum(1024, 880);
    QString title = brandDisplayName();
    NolkDesktopWindowDisplayOptions options = co_await NolkDesktopWindowFacade::fitDisplayOptionsToPrimaryScreen(
        preferred, minimum, preferred, std::move(title), std::nullopt,
        /*center=*/true, /*lockMaximumSize=*/false, /*workAreaFitFactor=*/0.96);
    std::function<QCoro::Task<>()> onReady
        = [window, icon = std::move(icon)] { return placeShowAndFocus(window, icon); };
    if (!co_await NolkDesktopWindowFacade::waitUntilReadyToShow(std::move(onReady), std::move(options)))
        co_return u"NolkDesktopWindowFacade.waitUntilReadyToShow"_s;

    co_await std::move(sinkStarting);
    DesktopRuntimeDiagnostics::start();
    sweepLeftoversAfterFirstFrame();

    co_await TimezoneService::init();
    if (!co_await services.calendarDateFormattingEnsureInitialized())
        co_return u"CalendarDateFormattingInit.ensureInitialized"_s;
    if (!co_await AppConstant::loadPersistedEnv())
        co_return u"AppConstant.loadPersistedEnv"_s;
    co_await MockFlags::load();
    co_await installSystemProxyHttpOverrides();

    // An existing manager stays the engine's one; init builds its client afresh.
    ApiHttpManager &http = ApiHttpManager::instance();
    http.init();
    services.desktopProtocolBridgeEnsureBound();
    co_await ApiHttpManager::refreshHeaderCache();
    // The entry has registered it already: this returns at once.
    if (!co_await AuthSessionBridge::registerMainWindow())
        co_return u"AuthSessionBridge.registerMainWindow"_s;

    const std::shared_ptr<NolkAppearanceController> appearance = co_await NolkAppearanceController::load();
    if (!appearance)
        co_return u"NolkAppearanceController.load"_s;

    // A sign-out forgets this engine's memory of the recording consent with the stored marks.
    AuthService::setClearRecordingComplianceMarks(&MeetingRecordingComplianceStore::clearAll);

    const AppEnvironment environment = AppEnvironment::fromName(AppConstant::persistedEnv());
    auto authService = std::make_shared<AuthService>(std::make_shared<ApiService>(environment));

    if (window.isNull())
        co_return u"the main window went away"_s;
    startRootView(window, appearance, authService);
    Log::info(kAppBootstrapTag, u"root view started in "_s + environment.name());
    co_return {};
}

} // namespace nolk
