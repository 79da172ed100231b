#pragma once

// The blocks every section of the design-system catalogue is made of.

#include <QtCore/QList>
#include <QtCore/QString>

class QWidget;

namespace nolk {

struct DsCategory;

// The number, title and description at the head of a section.
QWidget *dsSectionHeader(const QString &number, const QString &title, const QString &description);
QWidget *dsSectionHeader(const DsCategory &category);
// A column of a section's blocks, a section's spacing apart.
QWidget *dsSectionBody(const QList<QWidget *> &children);
// One specimen block: a title, an optional caption and the specimen, in an outlined surface.
QWidget *dsShowcase(const QString &title, const QString &caption, QWidget *child);
// Children in runs that wrap, `spacing` apart both ways.
QWidget *dsWrap(const QList<QWidget *> &children, int spacing, const QString &key = {});
QWidget *dsInventoryShowcase(const DsCategory &category);
QWidget *dsCoverageBadges(const DsCategory &category);
// The generic section of a category: header, coverage, a note on its specimens, inventory.
QWidget *dsProductCategorySection(const DsCategory &category);

} // namespace nolk
