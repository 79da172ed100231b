#pragma once

// The blocks every section of the design-system catalogue is made of. They
// are built before they join the page: `context` (the page) gives the
// previewed theme's spacing.

#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_text.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/Qt>

#include <functional>

class QColor;
class QPainter;
class QRectF;
class QWidget;

namespace nolk {

struct DsCategory;

// The number, title and description at the head of a section.
QWidget *dsSectionHeader(const QWidget *context, const QString &number, const QString &title,
                         const QString &description);
QWidget *dsSectionHeader(const QWidget *context, const DsCategory &category);
// A column of a section's blocks, a section's spacing apart.
QWidget *dsSectionBody(const QWidget *context, const QList<QWidget *> &children);
// One specimen block: a title, an optional caption and the specimen, in an outlined surface.
QWidget *dsShowcase(const QWidget *context, const QString &title, const QString &caption, QWidget *child);
// Children in runs that wrap, `spacing` apart both ways.
QWidget *dsWrap(const QList<QWidget *> &children, int spacing, const QString &key = {});
// Tiles of one fixed size in runs that wrap, `spacing` apart both ways.
QWidget *dsTileGrid(const QList<QWidget *> &tiles, int spacing, const QString &key = {});
// Children in a column (stretched to its width unless `align` says otherwise) or a row, `spacing` apart.
QWidget *dsColumn(const QList<QWidget *> &children, int spacing, Qt::Alignment align = {});
QWidget *dsRow(const QList<QWidget *> &children, int spacing, bool stretchEnd = true);
// Children side by side in equal shares while the width offered is at least `breakWidth`, else stacked.
QWidget *dsResponsive(const QList<QWidget *> &children, int spacing, int breakWidth, const QString &key = {});
// `box` filled with `fill`, its corners rounded by `radius`.
void dsFillRounded(QPainter &painter, const QRectF &box, const QColor &fill, qreal radius);
// A style's line height, kept by font across rebuilds.
qreal dsLineHeight(const NolkTextStyle &style);
// One line of text in `box`, cut with an ellipsis to its width; shaped lines are
// kept by font and text, since every switch shows the same texts again.
void dsDrawLine(QPainter &painter, const QRectF &box, const QString &text, const NolkTextStyle &style,
                const QColor &color, Qt::Alignment align = Qt::AlignLeft);
// An empty box filled with `fill` and rounded by `radius`; children may be laid on it.
QWidget *dsFilledBox(const QColor &fill, qreal radius);
// One row of a token table: its name, its value and, when given, a specimen.
QWidget *dsScaleRow(const QWidget *context, const QString &name, const QString &value, QWidget *specimen = nullptr);
QWidget *dsInventoryShowcase(const QWidget *context, const DsCategory &category);
QWidget *dsCoverageBadges(const QWidget *context, const DsCategory &category);
// A category's section: its header from the taxonomy, `showcases`, its inventory.
QWidget *dsCategorySection(const QWidget *context, const QString &key, const QList<QWidget *> &showcases);
// A specimen's press handler that does nothing: given one, a control is drawn enabled.
void dsNothing();
// The resource path of an icon of the project's set.
QString dsIconAsset(const char *name);
NolkText *dsLine(const QString &text, NolkTextVariant variant, NolkTextTone tone = NolkTextTone::primary,
                 NolkTextWeight weight = NolkTextWeight::regular);
NolkButton *dsButton(const QString &label, NolkButtonVariant variant, NolkControlSize size,
                     std::function<void()> onPressed = dsNothing);
// The generic section of a category: header, coverage, a note on its specimens, inventory.
QWidget *dsProductCategorySection(const QWidget *context, const DsCategory &category);

} // namespace nolk
