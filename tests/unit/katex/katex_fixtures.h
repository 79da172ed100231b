#pragma once

#include "app/services/math/math_formula_renderer.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace nolk::test {

// A formula of each kind a reply holds; their boxes are recorded in the
// fixture file (NOLK_RECORD_KATEX_FIXTURES=1 writes it again), and their
// pictures are compared with a browser's.
const QStringList &katexFixtureFormulas();

// The recorded description of each fixture formula's layout, by its source.
QHash<QString, QString> readKatexFixtures();

// The formula laid out by the program's renderer, waited for.
MathFormulaRenderer::Formula laidOutFormula(const QString &tex);

} // namespace nolk::test
