#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QObject;

namespace nolk {

class DesktopConfirmDialog;
class DesktopLogFileSink;
class DesktopSaveFilePicker;
class DesktopToastPresenter;

// What log export and clearing reach outside themselves. The engine's
// defaults stand in for pieces built elsewhere; tests replace any of them.
struct DesktopLogSupport {
    std::shared_ptr<DesktopLogFileSink> sink;
    std::shared_ptr<DesktopToastPresenter> toasts;
    std::shared_ptr<DesktopConfirmDialog> confirmDialog;
    std::shared_ptr<DesktopSaveFilePicker> savePicker;
    // The root navigator's current view, or null when none is shown.
    std::function<QObject *()> rootContext;
    // The shared app-group container; empty when it is unavailable.
    std::function<QCoro::Task<QString>()> appGroupPath;
    std::function<QCoro::Task<bool>(QString)> revealInFileManager;

    static DesktopLogSupport engineDefaults();

    // Flushes the sink so its file holds every line so far, then resolves the
    // app-group container (empty when there is none).
    [[nodiscard]] static QCoro::Task<QString> flushAndFindAppGroup(DesktopLogSupport support);
};

} // namespace nolk
