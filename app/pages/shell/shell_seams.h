#pragma once

// What the desktop shell calls of subsystems that are not built yet: the
// purchase entry, the module pages and the settings layer. Each carries the
// name of what it stands in for and the least behaviour that lets the shell
// run; tests replace the hooks to watch a call.

#include "app/providers/settings_providers.h"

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
class NolkButton;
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

// SettingsPage: the settings layer, its title and a close action; keyed
// "settings-page". A changed menu key switches its section.
class SettingsPage final : public QWidget {
    Q_OBJECT
public:
    struct Params {
        AccountMenuKey menuKey = AccountMenuKey::accountSecurity;
        std::function<void()> onClose;
        std::function<void(const QString &meetingId)> onOpenMeeting;
        bool openPersonalTerms = false;
        bool openAddTerms = false;
    };

    explicit SettingsPage(Params params, QWidget *parent = nullptr);

    AccountMenuKey menuKey() const { return m_params.menuKey; }
    void setMenuKey(AccountMenuKey key);
    bool openAddTerms() const { return m_params.openAddTerms; }
    void close();

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyTexts();

    Params m_params;
    NolkText *m_title = nullptr;
    NolkButton *m_close = nullptr;
};

} // namespace seam
} // namespace nolk
