#pragma once

#include "runtime/async/result.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

namespace nolk {

// Brings up the main window's engine: window, logs, diagnostics,
// environment, HTTP client, bridges, appearance, then the root view.
class AppBootstrap final {
public:
    // Done once the root view has been started, else the name of the step
    // that failed; the steps after it do not run.
    [[nodiscard]] static QCoro::Task<Result<void, QString>> run();
};

} // namespace nolk
