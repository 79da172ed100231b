#pragma once

#include <QtCore/QString>

namespace nolk {

// An entity md4c reports ("&amp;", "&#x4E2D;"): every name HTML knows and
// every numeric one; a numeric one outside Unicode is U+FFFD and an unknown
// name stays as written.
QString decodeMarkdownEntity(const QString &entity);

} // namespace nolk
