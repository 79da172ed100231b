#pragma once

#include <QtCore/QString>

namespace nolk {

// What the first frame does not need (media, positions, archives) lives in
// libraries of its own beside libapp_core.so, so that a start maps none of
// their dependencies. Each exports `extern "C" const Module *entry()`, a table
// of factories that the code in app_core reaches through appModule<Module>().
//
// The library's entry, opened from app_core's own folder on first use, once
// per path and never closed; null when the library or its entry is missing,
// which is logged once with the loader's reason. Any thread.
void *appModuleEntry(const char *fileName, const char *entryName);

// A module describes itself: `static constexpr const char *kFileName` and
// `kEntryName`. Null when it could not be loaded; callers take their failure path.
template<typename Module>
const Module *appModule()
{
    using Entry = const Module *(*)();
    void *symbol = appModuleEntry(Module::kFileName, Module::kEntryName);
    return symbol ? reinterpret_cast<Entry>(symbol)() : nullptr;
}

// The folder modules are opened from until the test ends (one without them,
// to see each caller's failure).
void setAppModuleFolderForTesting(QString folder);

} // namespace nolk
