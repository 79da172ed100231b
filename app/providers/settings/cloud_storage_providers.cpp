/*
 * Defines the provider whose factory makes the shared cloud storage client, without consulting
 * other providers.
 */
#include "app/providers/settings/cloud_storage_providers.h"

namespace nolk {

const Provider<std::shared_ptr<CloudStorageRepository>> cloudStorageRepositoryProvider {
    QStringLiteral("cloudStorageRepositoryProvider"), [](Ref &) { return std::make_shared<CloudStorageRepository>(); }};

} // namespace nolk
