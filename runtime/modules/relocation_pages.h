#pragma once

#include <cstddef>

namespace nolk {

// The loader reads a library's relocation tables once, when it binds the
// library, and never again: those of the libraries a window loads (Qt's
// Widgets alone about 600 KiB) would stay resident for the process's life.
// This drops the pages of those tables from the process for every library
// mapped from a file, and for the libraries of the runtime's own folder that
// are bound at load, their symbol tables too (about 900 KiB in App and
// app_core). They are clean pages of a read-only mapping, so the file still
// backs them and a later read (a debugger's, a lookup's) finds them as they
// were. The lazy-binding table is kept: calls bound on first use still read
// it. Returns the bytes released; any thread, and again after a library is
// opened.
std::size_t releaseLoadedRelocationPages();

} // namespace nolk
