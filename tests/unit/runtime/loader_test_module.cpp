/*
 * Provides a small module whose C entry function returns a table with an ABI stamp and one
 * function pointer. Macros choose the stamp alone: the older build claims version 1 instead of 2,
 * and the grown one keeps 2 but claims a size one pointer larger.
 */
#include "tests/unit/runtime/loader_test_module.h"

namespace {

int loaderTestModuleAnswer()
{
    return 42;
}

#if defined(NOLK_LOADER_TEST_MODULE_OLDER)
// As the build before the table's last change wrote it.
constexpr nolk::ModuleAbi kLoaderTestModuleAbi {nolk::test::LoaderTestModule::kAbiVersion - 1,
                                                quint32(sizeof(nolk::test::LoaderTestModule))};
#elif defined(NOLK_LOADER_TEST_MODULE_GROWN)
// A field added without a new version.
constexpr nolk::ModuleAbi kLoaderTestModuleAbi {nolk::test::LoaderTestModule::kAbiVersion,
                                                quint32(sizeof(nolk::test::LoaderTestModule) + sizeof(void *))};
#else
constexpr nolk::ModuleAbi kLoaderTestModuleAbi = nolk::moduleAbiOf<nolk::test::LoaderTestModule>();
#endif

} // namespace

extern "C" const nolk::test::LoaderTestModule *nolk_loader_test_module()
{
    // Static, so the returned pointer stays valid while the module is loaded.
    static constexpr nolk::test::LoaderTestModule kLoaderTestModule {
        .abi = kLoaderTestModuleAbi,
        .answer = &loaderTestModuleAnswer,
    };
    return &kLoaderTestModule;
}
