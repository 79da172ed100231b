#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

class QWidget;

namespace nolk {

enum class PlanChangeConfirmKind { upgrade, downgrade };

// Asks a paying user to confirm an upgrade or a downgrade to the plan named
// "Plus", "Pro" or "Max"; true only for the confirm button.
[[nodiscard]] QCoro::Task<bool> showPlanChangeConfirmDialog(QWidget *context, PlanChangeConfirmKind kind,
                                                            QString planName);

} // namespace nolk
