#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace nolk {

// The name under which a recording is attributed to this computer: the
// desktop's pretty host name, else the host name without a ".local" ending.
[[nodiscard]] QCoro::Task<QString> resolveDesktopComputerName();

// The rule itself: the computer name when it is not blank, else the host-name fallback.
QString resolveDesktopComputerNameFrom(const std::optional<QString> &computerName, const QString &hostName);
QString desktopHostNameFallback(const QString &hostName);

// Where the two names come from; tests replace them.
struct DesktopComputerNameSources {
    // Nothing when the desktop keeps no pretty name.
    std::function<std::optional<QString>()> computerName;
    std::function<QString()> hostName;

    // PRETTY_HOSTNAME of /etc/machine-info (what hostnamectl sets) and the kernel's host name.
    static DesktopComputerNameSources system();
    static void setForTesting(std::optional<DesktopComputerNameSources> sources);
};

} // namespace nolk
