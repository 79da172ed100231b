#pragma once

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

namespace nolk {

// Asks whether to go back to an authorisation that granted only some
// permissions: true continues, false is "later", none when the dialog went
// without an answer. Owners take only true as continue and authorise again.
[[nodiscard]] QCoro::Task<std::optional<bool>> showConnectorIncompletePermissionsDialog(QWidget *context);

} // namespace nolk
