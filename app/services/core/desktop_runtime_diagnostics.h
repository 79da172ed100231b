#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

namespace nolk {

// One health line of the engine every minute: process id, resident memory,
// open descriptors and what the open screen has registered.
class DesktopRuntimeDiagnostics final {
public:
    // An invalid QVariant reads "null"; a provider that throws reads "err".
    using ValueProvider = std::function<QVariant()>;
    using ProviderList = std::vector<std::pair<QString, ValueProvider>>; // in insertion order

    static constexpr std::chrono::seconds kInterval {60};

    // Clears the providers, restarts the 60 s timer and logs one line at once.
    static void start();
    static void logSnapshot();
    static void logSnapshot(const QString &reason);
    // Existing keys keep their place and take the new function; new keys go last.
    static void mergeContextProviders(const ProviderList &providers);
    // Drops the record page's keys, keeps the rest in order.
    static void removeContextProviders();

    // The line without its "[RuntimeDiag] " tag.
    static QString snapshotLine(const QString &reason);
    static QString formatResidentMegabytes(qint64 bytes);
    static QString openFdCountLabel();
    static qint64 residentSetBytes();
};

} // namespace nolk
