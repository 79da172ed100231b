#pragma once

#include <cstddef>

namespace nolk {

// The loader reads a library's relocation tables once, when it binds the
// library, and never again: App's and app_core's hold about a megabyte that
// would stay resident for the process's life. This drops the pages of those
// tables from the process for every library loaded from the runtime's own
// folder; they are clean pages of a read-only mapping, so the file still
// backs them and a later read (a debugger's) finds them as they were. The
// lazy-binding table is kept: calls bound on first use still read it. Returns
// the bytes released; any thread, and again after a library is opened.
std::size_t releaseLoadedRelocationPages();

} // namespace nolk
