#pragma once

#include "runtime/async/result.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

class QWidget;

namespace nolk {

class NolkDesktopWindowController;

// Decides, once per engine, whether it runs a secondary window.
class DesktopMultiWindowEntry final {
public:
    // False: this is the main window's engine (its bridges are registered).
    // True: a secondary window's bootstrap ran, or the launch-failure screen
    // shows. An error names what failed; the engine's start ends there.
    [[nodiscard]] static QCoro::Task<Result<bool, QString>> tryRunSubWindow();
    // The same decision for a known window.
    [[nodiscard]] static QCoro::Task<Result<bool, QString>> dispatch(NolkDesktopWindowController controller);
};

// The screen of a window whose argument string names no known window.
QWidget *createMeetingWindowLaunchFailedScreen();

// A secondary engine's process ends when its window is closed.
void endEngineWithWindow(QWidget *window);

// The application library's start, called by the host once its channels and
// plug-ins are registered.
class AppEntry final {
public:
    // Secondary window, then meeting process, then main window. Completes when
    // the chosen bootstrap has; a failing step is logged and ends the start.
    [[nodiscard]] static QCoro::Task<> main();
    // Starts main() on the event loop and returns at once; the engine's first
    // window tells AppStartProgress when it is up.
    static void start();
    // The session ends (SIGTERM): what this engine must finish before its
    // process ends, each step bounded. The host ends the process afterwards.
    [[nodiscard]] static QCoro::Task<> finishBeforeSessionEnd();
};

} // namespace nolk
