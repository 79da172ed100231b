#pragma once

#include "runtime/modules/module_abi.h"

#include <QtCore/QString>

#include <cstddef>
#include <type_traits>

namespace nolk {

// What the first frame does not need (a secret service, media, positions,
// archives) lives in libraries of its own beside libruntime.so, so that a
// start maps none of their dependencies. Each exports
// `extern "C" const Module *entry()`, a table of factories headed by its
// `ModuleAbi`, that its callers reach through onDemandModule<Module>().
struct ModuleIdentity {
    const char *fileName = nullptr;
    const char *entryName = nullptr;
    ModuleAbi abi;
};

// The library's table, opened from the runtime's own folder on first use,
// once per path and never closed: `open` calls the entry the loader found.
// Null when the library or its entry is missing or its table is of another
// version or size, which is logged once with the reason. Any thread.
const ModuleAbi *moduleTable(const ModuleIdentity &module, const ModuleAbi *(*open)(void *entry));

// A module describes itself: `static constexpr const char *kFileName`,
// `kEntryName` and `static constexpr quint32 kAbiVersion`, and its table
// starts with `ModuleAbi abi`. Null when it could not be loaded; callers take
// their failure path.
template<typename Module>
const Module *onDemandModule()
{
    static_assert(std::is_standard_layout_v<Module> && offsetof(Module, abi) == 0,
                  "a module's table starts with its ModuleAbi");
    const ModuleAbi *table = moduleTable({Module::kFileName, Module::kEntryName, moduleAbiOf<Module>()},
                                         [](void *entry) -> const ModuleAbi * {
                                             const Module *module = reinterpret_cast<const Module *(*)()>(entry)();
                                             return module ? &module->abi : nullptr;
                                         });
    // The table's head is its first member: the same address.
    return reinterpret_cast<const Module *>(table);
}

// The folder modules are opened from until the test ends (one without them,
// to see each caller's failure).
void setModuleFolderForTesting(QString folder);

} // namespace nolk
