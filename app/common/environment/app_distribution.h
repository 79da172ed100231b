#pragma once

#include <QtCore/QString>

namespace nolk {

// How this copy was distributed, as the update check names it.
class AppDistribution final {
public:
    // "mac_app_store" when a store receipt sits in the bundle's contents
    // folder, else "official". Read afresh on every call.
    static QString targetMarket();
    // The rule for an executable at `executablePath`.
    static QString targetMarketFor(const QString &executablePath);
};

} // namespace nolk
