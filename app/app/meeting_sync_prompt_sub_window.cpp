/*
 * Brings up the sync prompt in a secondary engine's window and answers the main window's calls on
 * it. run() loads appearance and locale, installs the call handler and starts the showing as a
 * task of its own before it builds the root view. That task prepares the window, then waits for
 * the panel height the root view reports through a shared SyncPromptHeight, because the final size
 * depends on it. A failed show ends as a dismissed choice. run() and answerWindowMethod() share
 * one per-process state, which run() has to fill first.
 */
#include "app/app/meeting_sync_prompt_sub_window.h"

#include "app/app/app_entry.h"
#include "app/app/app_start_progress.h"
#include "app/common/channels/channel_names.h"
#include "app/pages/meeting/window/meeting_sync_prompt_app.h"
#include "app/services/core/desktop_locale_controller.h"
#include "app/theme/nolk_appearance_controller.h"
#include "app/widgets/desktop/nolk_desktop_window_facade.h"
#include "runtime/async/signal_latch.h"
#include "runtime/async/spawn.h"
#include "runtime/channels/method_channel.h"
#include "runtime/clock/timer.h"
#include "runtime/log/log.h"
#include "runtime/ui/window_manager.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
inline namespace meeting_sync_prompt_sub_window_internal {

constexpr QStringView kSyncPromptWindowTag = u"MeetingSyncPrompt";
constexpr auto kSyncPromptHeightWait = 2s;

// What the prompt engine keeps for its whole life.
struct SyncPromptEngine {
    // Null until run() has loaded it; answerWindowMethod() checks for that.
    std::shared_ptr<DesktopLocaleController> locale;
    QString windowId;
};

// Created on the first call and never deleted, so no destructor runs for it at process exit.
SyncPromptEngine &syncPromptEngine()
{
    static SyncPromptEngine *const engine = new SyncPromptEngine;
    return *engine;
}

// The first panel height the root view tells, or the fallback after a while.
struct SyncPromptHeight {
    SignalLatch latch;
    std::optional<qreal> height;

    // Only the first call counts. A height that comes after the timeout has fired the latch is
    // dropped too, so the chosen size stays as it is.
    void offer(qreal value)
    {
        if (latch.isFired())
            return;
        // Stored before the latch fires, because firing can resume the waiter, which reads it.
        height = value;
        latch.fire();
    }
};

// Returns at once if a height is already there. The coroutine holds its own share of `height`, so
// the latch outlives the wait.
QCoro::Task<qreal> waitForSyncPromptHeight(std::shared_ptr<SyncPromptHeight> height)
{
    if (!height->latch.isFired()) {
        Timer timer;
        timer.setSingleShot(true);
        // The timeout fires the same latch but leaves the height empty, so one await covers both
        // outcomes and value_or() below picks the fallback of 300.
        QObject::connect(&timer, &Timer::timeout, &height->latch, [latch = &height->latch] { latch->fire(); });
        timer.start(kSyncPromptHeightWait);
        co_await qCoro(&height->latch, &SignalLatch::fired);
    }
    co_return height->height.value_or(MeetingSyncPromptSubWindow::kFallbackPanelHeight);
}

// False for any reply other than success; the caller logs it and goes on, since the prompt also
// works on an opaque background.
QCoro::Task<bool> makeSyncPromptTransparent()
{
    const MethodChannel host(kMeetingSyncPromptWindowChannel.toString());
    QString method = u"makeTransparent"_s;
    const MethodResult made = co_await host.invokeMethod(std::move(method));
    co_return made.isSuccess();
}

// Returns nothing on success, otherwise the reason as text for the caller's log. The window is
// shown only in the last step, when its size and position are set.
QCoro::Task<std::optional<QString>> showSyncPromptSteps(std::shared_ptr<SyncPromptHeight> height, QPointF position)
{
    WindowManager &manager = WindowManager::instance();
    // Opens at the largest height, as the panel's own is not known yet; the limits are narrowed to
    // the exact size further down.
    const WindowOptions options {
        .size = QSizeF(MeetingSyncPromptSubWindow::kWidth, MeetingSyncPromptSubWindow::kMaxHeight),
        .minimumSize = QSizeF(MeetingSyncPromptSubWindow::kWidth, MeetingSyncPromptSubWindow::kMinHeight),
        .maximumSize = QSizeF(MeetingSyncPromptSubWindow::kWidth, MeetingSyncPromptSubWindow::kMaxHeight),
        .center = false,
        .title = QString(),
        .backgroundColor = QColor(Qt::transparent),
    };
    if (!co_await manager.waitUntilReadyToShow(options))
        co_return u"the window is not ready"_s;
    if (!manager.setFrameless(true))
        co_return u"the window cannot be frameless"_s;
    if (!co_await makeSyncPromptTransparent())
        Log::info(kSyncPromptWindowTag, u"the host did not clear the background"_s);
    manager.setShadow(false);
    // With closing prevented, whoever closes the window has to lift this first, as the "dismiss"
    // call does.
    if (!manager.setAlwaysOnTop(true) || !manager.setPreventClose(true))
        co_return u"the window cannot stay on top"_s;
    const qreal panelHeight = co_await waitForSyncPromptHeight(height);
    const QSizeF size = MeetingSyncPromptSubWindow::windowSizeForPanelHeight(panelHeight);
    // Fixed: the user does not resize a prompt.
    manager.setMinimumSize(size);
    manager.setMaximumSize(size);
    // The order matters: size and position are set before show(), so the prompt does not appear
    // elsewhere and then jump. The first step that fails skips the rest.
    if (!manager.setSize(size) || !manager.setPosition(position) || !manager.show())
        co_return u"the window cannot be shown"_s;
    Log::info(kSyncPromptWindowTag,
              u"shown "_s + QString::number(size.width()) + u'x' + QString::number(size.height()) + u" at "_s
                  + QString::number(position.x()) + u","_s + QString::number(position.y()));
    AppStartProgress::instance().windowUp(manager.window());
    co_return std::nullopt;
}

QCoro::Task<> showSyncPromptWindow(std::shared_ptr<SyncPromptHeight> height, QPointF position, QString windowId)
{
    const std::optional<QString> failure = co_await showSyncPromptSteps(std::move(height), position);
    if (!failure)
        co_return;
    Log::error(kSyncPromptWindowTag, u"show failed: "_s + *failure);
    // Reported as if the user had dismissed the prompt, so a window that never appeared still
    // yields a choice.
    co_await MeetingSyncPromptApp::sendChoiceThenClose(MeetingSyncPromptChoice::dismissed, std::move(windowId));
}

// Closes on the next turn, once the call has been answered.
void closeSyncPromptWindowSoon()
{
    QTimer::singleShot(0, QCoreApplication::instance(),
                       [] { spawn(kSyncPromptWindowTag, u"dismiss"_s, MeetingSyncPromptApp::closeWindowQuietly()); });
}

} // namespace meeting_sync_prompt_sub_window_internal

QSizeF MeetingSyncPromptSubWindow::windowSizeForPanelHeight(qreal panelHeight)
{
    // A panel of 200.4 gives 200.4 + 20 + 1 = 221.4, rounded up to 222. The fallback of 300 gives
    // 321 and is cut to 320; a panel of 90 gives 111 and is raised to 120.
    const qreal height = std::clamp(panelHeight + 2 * kPanelMargin + 1, kMinHeight, kMaxHeight);
    return {kWidth, std::ceil(height)};
}

QPointF MeetingSyncPromptSubWindow::windowPosition(QRectF visibleArea)
{
    // For a visible area at (0, 25) of 1440 by 875 this gives x = 1440 - 420 - 10 = 1010 and y =
    // 35.
    return {visibleArea.x() + visibleArea.width() - kWidth - kScreenMargin, visibleArea.y() + kScreenMargin};
}

QCoro::Task<MethodResult> MeetingSyncPromptSubWindow::answerWindowMethod(MethodCall call)
{
    if (call.method == u"dismiss"_s) {
        // Lifted before the close is queued, since the prompt was shown with closing prevented.
        static_cast<void>(co_await NolkDesktopWindowFacade::setPreventClose(false));
        closeSyncPromptWindowSoon();
        co_return MethodResult::success();
    }
    if (call.method == u"locale_changed"_s) {
        const std::shared_ptr<DesktopLocaleController> locale = syncPromptEngine().locale;
        if (!locale)
            co_return MethodResult::error(u"not_ready"_s, u"the locale controller has not started"_s);
        // Stays empty when the arguments are no map or the value is missing or null; the
        // controller is then refreshed without a bridged locale.
        std::optional<QString> bridged;
        const QVariant value = call.arguments.toMap().value(u"vaxoLocale"_s);
        if (call.arguments.typeId() == QMetaType::QVariantMap && value.isValid() && !value.isNull())
            bridged = value.toString();
        static_cast<void>(co_await locale->refreshFromPrefs(std::move(bridged)));
        co_return MethodResult::success();
    }
    co_return MethodResult::error(u"not_implemented"_s, u"Not implemented: "_s + call.method);
}

QCoro::Task<bool> MeetingSyncPromptSubWindow::run(MeetingSyncPromptWindowArguments arguments,
                                                  NolkDesktopWindowController windowController)
{
    if (!co_await NolkDesktopWindowFacade::ensureInitialized())
        co_return false;
    std::shared_ptr<NolkAppearanceController> appearance = co_await NolkAppearanceController::load();
    if (!appearance)
        co_return false;
    SyncPromptEngine &engine = syncPromptEngine();
    engine.windowId = windowController.windowId();
    engine.locale = co_await DesktopLocaleController::load();
    engine.locale->startWatching();

    auto height = std::make_shared<SyncPromptHeight>();
    NolkDesktopWindowController::Handler handler = &MeetingSyncPromptSubWindow::answerWindowMethod;
    // Installed after the locale controller is loaded, so a "locale_changed" call that arrives
    // through it finds one.
    windowController.setWindowMethodHandler(std::move(handler));

    QRectF visible;
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        // A screen that reports no available area counts as fully visible, from the origin.
        visible = available.isEmpty() ? QRectF(QPointF(0, 0), screen->size()) : QRectF(available);
    }
    const QPointF position = windowPosition(visible);
    // Started but not awaited: it waits for a height that only the root view built below can
    // report, so awaiting it here would always run into the timeout.
    spawn(kSyncPromptWindowTag, u"showWindow"_s, showSyncPromptWindow(height, position, engine.windowId));

    QWidget *window = WindowManager::instance().window();
    window->setObjectName(u"meeting-sync-prompt-window"_s);
    window->setAttribute(Qt::WA_TranslucentBackground);
    endEngineWithWindow(window);
    // A widget takes only one layout, so one that is already there is used again.
    auto *layout = window->layout() ? window->layout() : new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The height callback holds a share of the SyncPromptHeight, so the view may go on reporting
    // after the showing task has ended.
    auto *app = new MeetingSyncPromptApp(MeetingSyncPromptApp::Params {
        .ended = arguments.ended,
        .windowId = engine.windowId,
        .appearance = std::move(appearance),
        .locale = engine.locale,
        .onPanelHeight = [height](qreal h) { height->offer(h); },
    });
    layout->addWidget(app);
    app->show();
    co_return true;
}

} // namespace nolk
