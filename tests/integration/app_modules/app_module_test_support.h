#pragma once

#include <QtCore/QString>

#include <functional>

namespace nolk::test {

// Asks twice with a modules' folder that holds none: each answer is
// `expected`, and the loader warns once that `fileName` could not be loaded,
// with the loader's reason.
void expectFailureWithoutModule(const char *fileName, const std::function<QString()> &ask, const QString &expected);

} // namespace nolk::test
