#pragma once

#include "app/theme/design_style/nolk_design_style_package.h"

#include <qcoro/qcorotask.h>

namespace nolk {

// The decoded design-style packages of this engine, loaded once. A package
// that is missing or malformed is reported on standard output and stays
// absent: its style then runs on the built-in tokens.
class NolkDesignStyleCatalog final {
public:
    // Completes when every package was attempted; later calls share the load.
    [[nodiscard]] static QCoro::Task<> ensureLoaded();
    // The package, or none when it is not (yet) loaded.
    static const NolkDesignStylePackage *peek(NolkDesignStyleId id);

    // Tests only: read packages from `folder` (":/" by default) and forget
    // what was loaded; `installForTesting` puts a package in directly. A test's
    // folder or package is undone after its case.
    static void resetForTesting(const QString &assetRoot = QString());
    static void installForTesting(NolkDesignStylePackage package);
    static int readCountForTesting();
};

} // namespace nolk
