#pragma once

#include "app/theme/design_style/nolk_type_scale.h"

#include <QtCore/QString>

class QWidget;

namespace nolk {

// The measured size and weight of a semantic text role (`role`: "displayBrand", ...)
// in `scale`, after its label: "页面标题 · 18px · 600"; the interface rhythm gives the
// body style's size and line height instead.
QString dsTypeRoleLabel(const QString &role, const NolkTypeScale &scale);
// How many semantic text roles the section lists.
int dsTypeRoleCount();
// The typography section over the type scale of `context`'s theme.
QWidget *dsTypographySection(const QWidget *context);

} // namespace nolk
