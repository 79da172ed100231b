#pragma once

#include <QtCore/QString>

namespace nolk {

// What the first frame does not need (a secret service, media, positions,
// archives) lives in libraries of its own beside libruntime.so, so that a
// start maps none of their dependencies. Each exports
// `extern "C" const Module *entry()`, a table of factories that its callers
// reach through onDemandModule<Module>().
//
// The library's entry, opened from the runtime's own folder on first use, once
// per path and never closed; null when the library or its entry is missing,
// which is logged once with the loader's reason. Any thread.
void *moduleEntry(const char *fileName, const char *entryName);

// A module describes itself: `static constexpr const char *kFileName` and
// `kEntryName`. Null when it could not be loaded; callers take their failure path.
template<typename Module>
const Module *onDemandModule()
{
    using Entry = const Module *(*)();
    void *symbol = moduleEntry(Module::kFileName, Module::kEntryName);
    return symbol ? reinterpret_cast<Entry>(symbol)() : nullptr;
}

// The folder modules are opened from until the test ends (one without them,
// to see each caller's failure).
void setModuleFolderForTesting(QString folder);

} // namespace nolk
