#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QAccessible>

#include <optional>

class QWidget;

namespace nolk {

// What assistive technology is told about a Nolk control.
struct NolkSemantics {
    QAccessible::Role role = QAccessible::Client;
    QString label;
    bool enabled = true;
    std::optional<bool> checked;
    std::optional<bool> selected;
    // Set on a control that opens a menu or panel: whether it is open now.
    std::optional<bool> expanded;
    // Working (a loading button, a spinner).
    bool busy = false;
    bool hidden = false; // left out of the accessibility tree
    bool liveRegion = false; // announced when shown or changed
    bool heading = false;
};

// Implemented by every Nolk control; the accessibility factory reads it live.
class NolkSemanticsSource {
public:
    virtual ~NolkSemanticsSource() = default;
    virtual NolkSemantics semantics() const = 0;
    // The accessibility actions the control offers now (QAccessibleActionInterface names).
    virtual QStringList semanticActions() const { return {}; }
    // Runs one of them; false when it is not offered.
    virtual bool performSemanticAction(const QString &action)
    {
        (void)action;
        return false;
    }
};

// Registers the accessibility factory once per process.
void nolkInstallAccessibility();
// Gives a plain container its role on the bus (a list, a popup's window, a dialog).
void nolkSetAccessibleRole(QWidget *widget, QAccessible::Role role);
// Tells assistive technology that the control's states in `changed` changed.
void nolkAnnounceStateChange(QWidget *widget, const QAccessible::State &changed);
// Tells assistive technology that a live region changed.
void nolkAnnounceLiveRegion(QWidget *widget);

} // namespace nolk
