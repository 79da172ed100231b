#pragma once

#include "app/theme/design_style/nolk_theme_types.h"

#include <QtCore/QHash>
#include <QtCore/QJsonValue>

namespace nolk {

// The value grammars of design-style packages. A value that does not parse
// gives null (or the fallback), so the built-in token stays.
std::optional<QColor> parseNolkCssColor(const QString &text);
NolkShadowList parseNolkBoxShadows(const QString &text, const NolkShadowList &fallback);
int parseNolkFontWeight(const QString &text);
std::optional<qreal> parseNolkLetterSpacing(const std::optional<double> &value, const std::optional<qreal> &fontSize);
QString resolveFamilyRef(const QString &reference, const QHash<QString, QString> &familyMap);
QString resolveBundledFontFamily(const QString &list, bool mono);

// The text form of a JSON value as the package grammars read it: texts as
// they are, integers without a fraction, null as "null", containers as JSON.
QString nolkJsonTextForm(const QJsonValue &value);

} // namespace nolk
