#pragma once

#include <qcoro/qcorotask.h>

namespace nolk {

// Brings up the main window's engine: window, logs, diagnostics,
// environment, HTTP client, bridges, appearance, then the root view.
class AppBootstrap final {
public:
    // Completes once the root view has been started. A failing step is
    // thrown as std::runtime_error naming it; the steps after it do not run.
    [[nodiscard]] static QCoro::Task<> run();
};

} // namespace nolk
