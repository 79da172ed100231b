#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

namespace nolk {

// The time-zone id the request headers carry: the OS's IANA id, read once at
// start-up, else the local zone's abbreviation.
class TimezoneService final {
public:
    [[nodiscard]] static QCoro::Task<> init();
    // The cached id when not empty, else the local zone's abbreviation now.
    static QString current();

    static void resetForTesting();
};

} // namespace nolk
