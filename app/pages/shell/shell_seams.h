#pragma once

// What the desktop shell calls of subsystems that are not built yet: the
// purchase entry. It carries the
// name of what it stands in for and the least behaviour that lets the shell
// run; tests replace the hooks to watch a call.

#include "app/providers/settings/settings_providers.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace nolk {

class AuthService;
class NolkText;

namespace seam {

struct ShellNeighbourServices {
    // showFirstPayCashierOrUpgradeDialog(context): the purchase entry (real; a
    // hook so that tests can watch a call).
    std::function<void(QWidget *context)> showFirstPayCashierOrUpgradeDialog;

    static ShellNeighbourServices &current();
    // The hooks to change in a test; undone after the test case.
    static ShellNeighbourServices &replaceForTesting();
    static ShellNeighbourServices defaults();
};

} // namespace seam
} // namespace nolk
