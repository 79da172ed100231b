/*
 * Holds the process's one progress object, which is never deleted.
 */
#include "app/app/app_start_progress.h"

namespace nolk {

AppStartProgress &AppStartProgress::instance()
{
    static AppStartProgress *const progress = new AppStartProgress;
    return *progress;
}

} // namespace nolk
