#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace nolk {

// The heap's freed pages go back to the system. glibc keeps what many small
// frees leave, and what a worker's arena freed, for later allocations there:
// after a large document is dropped or handed over from a worker, the next
// one would grow the process on top of them. A no-op without glibc.
inline void giveFreedPagesBack()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace nolk
