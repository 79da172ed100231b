#pragma once

#include "app/services/cache/local_data_cache.h"
#include "runtime/paths/standard_paths.h"
#include "runtime/state/provider.h"

#include <memory>

namespace nolk {

// The window's one disk cache, under the platform's application-support folder.
inline const Provider<std::shared_ptr<LocalDataCache>> localDataCacheProvider {
    QStringLiteral("localDataCacheProvider"),
    [](Ref &) { return std::make_shared<LocalDataCache>(&StandardPaths::applicationSupport); }};

} // namespace nolk
