#pragma once

// The catalogue's overview and its two foundation sections read live from the
// previewed theme: the metric roles of the foundation and the icon set.

#include "app/theme/design_style/nolk_foundation.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

class QWidget;

namespace nolk {

enum class DsRoleFamily { spacing, radius, geometry };

// One row of the metric tables: a dotted role, its name's text, its nominal
// value and the primitives it draws on.
struct NolkFoundationRole {
    QString token;
    QString label;
    qreal value = 0;
    QStringList primitives;
};

// In the current locale.
QList<NolkFoundationRole> dsFoundationRoles(DsRoleFamily family);
// The live value of `role` in `foundation`, looked up by its token within its
// family; 0 for a token the family does not know.
qreal dsRoleValue(DsRoleFamily family, const QString &token, const NolkFoundation &foundation);
// A whole number without decimals, any other with one: "12", "42.5".
QString dsPixelNumber(qreal value);
// The role's catalogue name, " · " and its value in pixels: "Control padding · 12px" in en_US.
QString dsMetaLabel(const NolkFoundationRole &role, qreal value);

enum class DsIconGroup { monochrome, brand, device };
// The icon assets of a group in the catalogue's order ("assets/icons/nolk/<name>.svg").
QStringList dsIconAssets(DsIconGroup group);
// Whether the project's icon set holds `asset`.
bool dsIconExists(const QString &asset);

QWidget *dsOverviewSection(const QWidget *context);
QWidget *dsMetricsSection(const QWidget *context);
QWidget *dsIconsSection(const QWidget *context);

} // namespace nolk
