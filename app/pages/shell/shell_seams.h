#pragma once

// What the desktop shell calls of subsystems that are not built yet: the
// purchase entry and the module pages. Each carries the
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

// A module whose page is not built yet: its title over an empty body, keyed
// "<navId>-module-page".
class ShellModulePage final : public QWidget {
    Q_OBJECT
public:
    ShellModulePage(QString navId, std::function<QString(QWidget *)> title, QWidget *parent = nullptr);

    const QString &navId() const { return m_navId; }
    QString titleText() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyTexts();

    QString m_navId;
    std::function<QString(QWidget *)> m_title;
    NolkText *m_titleText = nullptr;
};

} // namespace seam
} // namespace nolk
