/*
 * Keeps one process-wide table of hooks, created on the first call to current() and not deleted
 * afterwards, so callers read the same object that a test has changed through replaceForTesting().
 */
#include "app/pages/shell/shell_seams.h"

#include "app/pages/billing/m16_first_pay_cashier_dialog.h"
#include "runtime/testing/test_hooks.h"

using namespace Qt::StringLiterals;

namespace nolk::seam {
namespace {

ShellNeighbourServices *shellNeighbourServicesInstance = nullptr;

} // namespace

ShellNeighbourServices ShellNeighbourServices::defaults()
{
    ShellNeighbourServices s;
    s.showFirstPayCashierOrUpgradeDialog = openFirstPayCashierOrUpgradeDialog;
    return s;
}

ShellNeighbourServices &ShellNeighbourServices::current()
{
    if (!shellNeighbourServicesInstance)
        shellNeighbourServicesInstance = new ShellNeighbourServices(defaults());
    return *shellNeighbourServicesInstance;
}

ShellNeighbourServices &ShellNeighbourServices::replaceForTesting()
{
    static bool pending = false;
    // The reset assigns the defaults into the existing object instead of making a new one, so
    // references already handed out stay valid.
    TestHooks::onResetOnce(pending, [] { current() = defaults(); });
    return current();
}

} // namespace nolk::seam
