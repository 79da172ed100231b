#pragma once

#include "app/theme/design_style/nolk_colors.h"

#include <memory>
#include <optional>

class QString;
class QObject;

namespace nolk {

// The tag of a toast's text written to the log where no window shows it.
inline constexpr auto kToastLogTag = u"Toast";

// Shows a toast over the window of `context`; the views layer installs the
// design system's toasts (DesktopViews::toasts).
class DesktopToastPresenter {
public:
    virtual ~DesktopToastPresenter() = default;
    // No tone gives the neutral look.
    virtual void showToast(QObject *context, const QString &message, std::optional<NolkTone> tone) = 0;

    // The installed views' toasts at the time of each call; without views
    // (no window in this process) the text goes to the log.
    static std::shared_ptr<DesktopToastPresenter> createDefault();
};

} // namespace nolk
