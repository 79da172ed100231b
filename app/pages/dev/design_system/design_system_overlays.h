#pragma once

// The catalogue's sections of the generic kit: actions, status, overlays and
// navigation. Their dialogs and toasts are the kit's own; nothing they do
// leaves the page.

class QWidget;

namespace nolk {

QWidget *dsActionsSection(const QWidget *context);
QWidget *dsStatusSection(const QWidget *context);
QWidget *dsOverlaysSection(const QWidget *context);
QWidget *dsNavigationSection(const QWidget *context);

} // namespace nolk
