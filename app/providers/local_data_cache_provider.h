#pragma once

#include "app/services/cache/local_data_cache.h"
#include "runtime/paths/standard_paths.h"
#include "runtime/state/provider.h"

#include <memory>

namespace nolk {

// The window's one disk cache, under the platform's application-support folder.
extern const Provider<std::shared_ptr<LocalDataCache>> localDataCacheProvider;

} // namespace nolk
