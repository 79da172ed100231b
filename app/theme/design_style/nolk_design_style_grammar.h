#pragma once

#include "app/theme/design_style/nolk_theme_types.h"

#include <QtCore/QHash>

namespace nolk {

// The value grammars of design-style packages. A value that does not parse
// gives null (or the fallback), so the built-in token stays.
std::optional<QColor> parseNolkCssColor(const QString &text);
NolkShadowList parseNolkBoxShadows(const QString &text, const NolkShadowList &fallback);
int parseNolkFontWeight(const QString &text);
std::optional<qreal> parseNolkLetterSpacing(const std::optional<double> &value, const std::optional<qreal> &fontSize);
QString resolveFamilyRef(const QString &reference, const QHash<QString, QString> &familyMap);
QString resolveBundledFontFamily(const QString &list, bool mono);

} // namespace nolk
