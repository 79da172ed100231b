#pragma once

#include <memory>
#include <optional>

class QString;
class QObject;

namespace nolk {

// The tones of the design system's toasts.
enum class DesktopToastTone { neutral, accent, success, warning, danger };

// Stands in for the design system's toast (showNolkToast) until it exists.
class DesktopToastPresenter {
public:
    virtual ~DesktopToastPresenter() = default;
    // No tone gives the neutral look.
    virtual void showToast(QObject *context, const QString &message, std::optional<DesktopToastTone> tone) = 0;

    // With no overlay host yet nothing is shown: the text goes to the log.
    static std::shared_ptr<DesktopToastPresenter> createDefault();
};

} // namespace nolk
