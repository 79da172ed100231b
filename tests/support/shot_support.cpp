/*
 * Names, takes and collects screenshots of widgets. saveShot() writes single pictures, and
 * writeShotSheet() reads such files back by path to tile them into one image; a save that fails is
 * reported as a test failure without ending the case.
 */
#include "tests/support/shot_support.h"

#include "runtime/ui/desktop_appearance.h"
#include "tests/support/coro_wait.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {

QString shotFolder(const char *variable)
{
    const QString folder = qEnvironmentVariable(variable);
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    return folder;
}

QString brightnessName(Brightness brightness)
{
    return brightness == Brightness::Dark ? u"dark"_s : u"light"_s;
}

QString directionName(Qt::LayoutDirection direction)
{
    return direction == Qt::RightToLeft ? u"rtl"_s : u"ltr"_s;
}

void saveShot(QWidget &window, const QString &path, std::chrono::milliseconds settle)
{
    QCoreApplication::processEvents();
    // The condition never holds, so the whole `settle` time passes with events being handled.
    waitUntil([] { return false; }, settle);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.grab().save(path)) << path.toStdString();
}

void writeShotSheet(const QStringList &shots, int columns, QSize cell, const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Rounds up: 7 shots in 3 columns give (7 + 2) / 3 = 3 rows. `columns` must be at least 1.
    const int rows = (int(shots.size()) + columns - 1) / columns;
    QImage sheet(cell.width() * columns, cell.height() * rows, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (qsizetype i = 0; i < shots.size(); ++i) {
        // Filled row by row: index 4 of 3 columns lands in column 1, row 1.
        const QRect at(int(i % columns) * cell.width(), int(i / columns) * cell.height(), cell.width(), cell.height());
        // The picture is stretched to the cell whatever its proportions; one that cannot be loaded
        // leaves its cell white.
        painter.drawImage(at, QImage(shots.at(i)));
    }
    painter.end();
    EXPECT_TRUE(sheet.save(path)) << path.toStdString();
}

} // namespace nolk::test
