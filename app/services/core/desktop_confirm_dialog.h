#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QObject;

namespace nolk {

struct DesktopConfirmRequest {
    QString title;
    QString message;
    QString cancelLabel;
    QString confirmLabel;
    bool confirmIsDanger = false;
    int width = 420;
    bool barrierDismissible = true;
};

// A yes-or-no question a service asks over a window; the views layer installs
// the design system's confirmation.
class DesktopConfirmDialog {
public:
    virtual ~DesktopConfirmDialog() = default;
    // True for confirm, false for cancel, nothing when dismissed outside.
    [[nodiscard]] virtual QCoro::Task<std::optional<bool>> confirm(QObject *over, DesktopConfirmRequest request) = 0;
};

} // namespace nolk
