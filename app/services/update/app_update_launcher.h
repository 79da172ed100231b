#pragma once

#include "app/services/update/app_update_repository.h"

#include <qcoro/qcorotask.h>

namespace nolk {

// Opens a release's page in the browser: the download URL, else the backup.
class AppUpdateLauncher final {
public:
    [[nodiscard]] static QCoro::Task<bool> open(AppUpdateRelease release);
};

} // namespace nolk
