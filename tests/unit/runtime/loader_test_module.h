#pragma once

#include "runtime/modules/module_abi.h"

namespace nolk::test {

// A module of the tests' own, built as this build's and as builds of another
// table would have left it (an older version, a table that grew without a new
// version).
struct LoaderTestModule {
    static constexpr const char *kFileName = "libnolk_loader_test_module.so";
    static constexpr const char *kEntryName = "nolk_loader_test_module";
    static constexpr quint32 kAbiVersion = 2;

    ModuleAbi abi;
    int (*answer)();
};

} // namespace nolk::test

extern "C" const nolk::test::LoaderTestModule *nolk_loader_test_module();
