#pragma once

#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/qnamespace.h>

#include <chrono>

class QWidget;

namespace nolk {
enum class Brightness;
}

namespace nolk::test {

// What the screenshot programs share: they render real widgets into PNGs for a person to look at.

// The folder named by the environment variable `variable`, made when missing; empty when the variable is unset.
QString shotFolder(const char *variable);
// The parts of a look's name: "light" or "dark", "ltr" or "rtl".
QString brightnessName(Brightness brightness);
QString directionName(Qt::LayoutDirection direction);
// Lets pictures and animations settle for `settle` of real time (a person looks at the
// result, no test waits on it), then saves the window's picture; fails the case when it cannot.
void saveShot(QWidget &window, const QString &path, std::chrono::milliseconds settle);
// The pictures `shots` in one, `columns` a row, each drawn into a cell of `cell`.
void writeShotSheet(const QStringList &shots, int columns, QSize cell, const QString &path);

} // namespace nolk::test
