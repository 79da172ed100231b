#pragma once

#include "app/services/settings/cloud_storage_repository.h"
#include "runtime/state/provider.h"

#include <memory>

namespace nolk {

// The private cloud's client of a state container; it keeps no state.
extern const Provider<std::shared_ptr<CloudStorageRepository>> cloudStorageRepositoryProvider;

} // namespace nolk
