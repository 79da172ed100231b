#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

namespace nolk {

class ProviderContainer;

// The welcome to the plan just bought, its next renewal (none without a
// positive date) and benefits; its billing action opens the settings at the
// subscription and usage entry once the dialog has closed.
[[nodiscard]] QCoro::Task<> showSubscriptionSuccessDialog(QWidget *context, ProviderContainer *container,
                                                          QStringList benefits, std::optional<qint64> billingDateMs,
                                                          QString planName);
// The plan change queued until the current plan ends.
[[nodiscard]] QCoro::Task<> showSubscriptionScheduledDialog(QWidget *context, QStringList benefits,
                                                            QString currentPlanName, QString targetPlanName);

} // namespace nolk
