#pragma once

// The catalogue's sections whose specimens answer input. Each keeps a few demo
// values for as long as it is shown; the page builds a new one on every change
// of category, style or brightness, so the values start over then.

#include <QtCore/QString>
#include <QtCore/QStringList>

class QTextEdit;
class QWidget;

namespace nolk {

QWidget *dsControlsSection(const QWidget *context);
QWidget *dsInputsSection(const QWidget *context);
QWidget *dsSelectionSection(const QWidget *context);
QWidget *dsDetailSection(const QWidget *context);
QWidget *dsConversationSection(const QWidget *context);
QWidget *dsSettingsSection(const QWidget *context);
// The embedded drawer beside a toggle button; the overlays section shows it.
QWidget *dsDrawerDemo(const QWidget *context);
// An AI reply: title, chips, body and its eight action buttons, none of which does anything.
QWidget *dsAiMessageSpecimen(const QWidget *context, const QString &title, const QStringList &chips,
                             const QString &body);

} // namespace nolk
