/*
 * Creates the disk cache, handing it the application-support lookup as a function, not a resolved
 * path.
 */
#include "app/providers/local_data_cache_provider.h"

namespace nolk {

const Provider<std::shared_ptr<LocalDataCache>> localDataCacheProvider {
    QStringLiteral("localDataCacheProvider"),
    [](Ref &) { return std::make_shared<LocalDataCache>(&StandardPaths::applicationSupport); }};

} // namespace nolk
