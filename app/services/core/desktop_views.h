#pragma once

#include "app/services/core/desktop_file_picker.h"

#include <functional>
#include <memory>

class QObject;

namespace nolk {

class DesktopConfirmDialog;
class DesktopSaveFilePicker;
class DesktopToastPresenter;

// The views that services open: confirmations, file pickers, toasts and the window a
// flow shows over. The views layer installs Qt's when the engine starts; a
// piece that is missing makes its flow end as cancelled.
struct DesktopViews {
    std::shared_ptr<DesktopConfirmDialog> confirmDialog;
    std::shared_ptr<DesktopSaveFilePicker> savePicker;
    DesktopFilePicker::Dialog openFiles;
    std::shared_ptr<DesktopToastPresenter> toasts;
    // The active top-level window, else the first visible one; null when none.
    std::function<QObject *()> activeWindow;

    static const DesktopViews &current();
    static void install(DesktopViews views);
};

} // namespace nolk
