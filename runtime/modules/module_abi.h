#pragma once

#include <QtCore/QtGlobal>

namespace nolk {

// The head of every module's table: the table's version and size as the
// library was built. The loader takes a table only when both are this
// build's, so a library left from another build is refused as a missing one
// is, instead of being called through a table of another shape. A module
// raises its `kAbiVersion` whenever its table changes.
struct ModuleAbi {
    quint32 version = 0;
    quint32 tableSize = 0;
};

// What a module's library writes at the head of its table.
template<typename Module>
constexpr ModuleAbi moduleAbiOf()
{
    return ModuleAbi {Module::kAbiVersion, quint32(sizeof(Module))};
}

} // namespace nolk
