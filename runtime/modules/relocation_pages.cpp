#include "runtime/modules/relocation_pages.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string_view>

namespace nolk {

namespace {

// The tags of the packed relative relocations, for a libc whose elf.h lacks them.
constexpr ElfW(Sxword) kTagRelrSize = 35;
constexpr ElfW(Sxword) kTagRelr = 36;

struct AddressRange {
    ElfW(Addr) begin = 0;
    ElfW(Addr) end = 0;

    [[nodiscard]] bool empty() const { return end <= begin; }
};

struct ReleaseWalk {
    std::string_view folder;
    std::size_t pageSize = 0;
    std::size_t released = 0;
};

// The folder this library was loaded from, with its trailing slash.
std::string_view runtimeFolderPrefix()
{
    static const std::string_view prefix = [] {
        Dl_info info {};
        if (dladdr(reinterpret_cast<void *>(&releaseLoadedRelocationPages), &info) == 0 || !info.dli_fname)
            return std::string_view();
        const std::string_view path(info.dli_fname);
        const std::size_t slash = path.rfind('/');
        return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
    }();
    return prefix;
}

bool loadedFrom(std::string_view folder, const char *name)
{
    if (folder.empty() || !name)
        return false;
    const std::string_view path(name);
    return path.size() > folder.size() && path.substr(0, folder.size()) == folder
        && path.find('/', folder.size()) == std::string_view::npos;
}

// A library mapped from a file: the program itself has no name here, and the
// kernel's vDSO is named without a folder.
bool mappedFromFile(const char *name)
{
    return name && name[0] == '/';
}

// glibc rewrites these entries to addresses when it loads the library; other
// loaders leave them as offsets from its base.
ElfW(Addr) tableAddress(const dl_phdr_info &library, ElfW(Addr) value)
{
    return value >= library.dlpi_addr ? value : value + library.dlpi_addr;
}

// Whether the range lies inside one loaded segment that is never written: its
// pages are then the file's own, and dropping them loses nothing.
bool insideReadOnlySegment(const dl_phdr_info &library, AddressRange range)
{
    for (ElfW(Half) i = 0; i < library.dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = library.dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) != 0)
            continue;
        const ElfW(Addr) begin = library.dlpi_addr + segment.p_vaddr;
        if (range.begin >= begin && range.end <= begin + segment.p_filesz)
            return true;
    }
    return false;
}

std::size_t releasePages(const dl_phdr_info &library, AddressRange table, std::size_t pageSize)
{
    if (table.empty() || !insideReadOnlySegment(library, table))
        return 0;
    // Whole pages only: a page it shares with a neighbour stays.
    const ElfW(Addr) begin = (table.begin + pageSize - 1) / pageSize * pageSize;
    const ElfW(Addr) end = table.end / pageSize * pageSize;
    if (end <= begin || madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED) != 0)
        return 0;
    return end - begin;
}

int releaseLibraryTables(dl_phdr_info *library, std::size_t, void *data)
{
    auto &walk = *static_cast<ReleaseWalk *>(data);
    if (!mappedFromFile(library->dlpi_name))
        return 0;
    const bool ours = loadedFrom(walk.folder, library->dlpi_name);
    const ElfW(Dyn) *dynamic = nullptr;
    for (ElfW(Half) i = 0; i < library->dlpi_phnum; ++i) {
        if (library->dlpi_phdr[i].p_type == PT_DYNAMIC)
            dynamic = reinterpret_cast<const ElfW(Dyn) *>(library->dlpi_addr + library->dlpi_phdr[i].p_vaddr);
    }
    if (!dynamic)
        return 0;
    AddressRange rela, rel, relr, lazy, symbols;
    ElfW(Addr) stringsSize = 0;
    bool boundAtLoad = false;
    for (const ElfW(Dyn) *entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
        const ElfW(Addr) value = entry->d_un.d_ptr;
        switch (entry->d_tag) {
        case DT_RELA: rela.begin = tableAddress(*library, value); break;
        case DT_RELASZ: rela.end = value; break;
        case DT_REL: rel.begin = tableAddress(*library, value); break;
        case DT_RELSZ: rel.end = value; break;
        case kTagRelr: relr.begin = tableAddress(*library, value); break;
        case kTagRelrSize: relr.end = value; break;
        case DT_JMPREL: lazy.begin = tableAddress(*library, value); break;
        case DT_PLTRELSZ: lazy.end = value; break;
        case DT_SYMTAB: symbols.begin = tableAddress(*library, value); break;
        case DT_STRTAB: symbols.end = tableAddress(*library, value); break;
        case DT_STRSZ: stringsSize = value; break;
        case DT_FLAGS: boundAtLoad = boundAtLoad || (entry->d_un.d_val & DF_BIND_NOW) != 0; break;
        case DT_FLAGS_1: boundAtLoad = boundAtLoad || (entry->d_un.d_val & DF_1_NOW) != 0; break;
        default: break;
        }
    }
    for (AddressRange *table : {&rela, &rel, &relr, &lazy})
        table->end = table->begin ? table->begin + table->end : 0;
    for (AddressRange table : {rela, rel, relr}) {
        // Some linkers count the lazy-binding table into the eager one's size.
        if (!lazy.empty() && lazy.begin < table.end && lazy.end > table.begin)
            table.end = lazy.begin;
        walk.released += releasePages(*library, table, walk.pageSize);
    }
    // The symbol, version, hash and name tables lie side by side from the
    // symbol table to the end of the names. A library of ours bound at load
    // reads them no more; others look names up in them now and then, and a
    // lookup brings back only the pages it reads.
    if (ours && boundAtLoad && symbols.begin && symbols.end > symbols.begin) {
        symbols.end += stringsSize;
        walk.released += releasePages(*library, symbols, walk.pageSize);
    }
    return 0;
}

} // namespace

std::size_t releaseLoadedRelocationPages()
{
    ReleaseWalk walk {runtimeFolderPrefix(), static_cast<std::size_t>(sysconf(_SC_PAGESIZE))};
    if (walk.folder.empty() || walk.pageSize == 0)
        return 0;
    dl_iterate_phdr(&releaseLibraryTables, &walk);
    return walk.released;
}

} // namespace nolk
