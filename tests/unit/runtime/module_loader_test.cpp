#include "runtime/modules/module_loader.h"
#include "runtime/modules/relocation_pages.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_environment.h"
#include "tests/unit/runtime/loader_test_module.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

struct ModuleBuildCase {
    const char *name;
    const char *built; // the module's library as that build made it
    // The loader's warning, after the library's path; none when it loads.
    const char *warning;
};

void PrintTo(const ModuleBuildCase &c, std::ostream *out)
{
    *out << c.name;
}

class ModuleLoaderTest : public ::testing::TestWithParam<ModuleBuildCase> { };

// Each case opens its own copy, in a folder of its own: the loader remembers
// every path it tried.
TEST_P(ModuleLoaderTest, OnlyATableOfThisBuildsVersionAndSizeIsTaken)
{
    const ModuleBuildCase &c = GetParam();
    const QString folder = TestEnvironment::root() + u"/modules"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + u'/' + QString::fromLatin1(LoaderTestModule::kFileName);
    ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(c.built), path));
    setModuleFolderForTesting(folder);
    ScopedLogCapture log;

    for (int ask = 0; ask < 2; ++ask) {
        const LoaderTestModule *module = onDemandModule<LoaderTestModule>();
        if (!c.warning) {
            ASSERT_NE(module, nullptr);
            EXPECT_EQ(module->answer(), 42);
        } else {
            EXPECT_EQ(module, nullptr);
        }
    }
    if (!c.warning) {
        EXPECT_EQ(log.count(LogLevel::Warning, u"Module"), 0) << log.lines().join(u'\n').toStdString();
        return;
    }
    EXPECT_EQ(log.count(LogLevel::Warning, u"Module"), 1) << log.lines().join(u'\n').toStdString();
    const QString warning = u"cannot use "_s + path + QString::fromUtf8(c.warning);
    EXPECT_TRUE(log.contains(LogLevel::Warning, u"Module", warning)) << log.lines().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Builds, ModuleLoaderTest,
    ::testing::Values(ModuleBuildCase {"this", NOLK_LOADER_TEST_MODULE, nullptr},
                      ModuleBuildCase {"older", NOLK_LOADER_TEST_MODULE_OLDER,
                                       ": its table is version 1 (16-byte table), this build needs version 2 "
                                       "(16-byte table)"},
                      ModuleBuildCase {"grown", NOLK_LOADER_TEST_MODULE_GROWN,
                                       ": its table is version 2 (24-byte table), this build needs version 2 "
                                       "(16-byte table)"}),
    [](const auto &testParam) { return std::string(testParam.param.name); });

// libruntime.so's tables are bound when the test starts; what it calls for the
// first time afterwards binds through the table that stays, a name looked up
// afterwards is found in its released symbol tables, and a library opened
// afterwards is bound from its own.
TEST(RelocationPagesTest, BoundTablesLeaveAndTheLibrariesStillWork)
{
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t released = releaseLoadedRelocationPages();
    EXPECT_GT(released, 0u);
    EXPECT_EQ(released % page, 0u);
    EXPECT_EQ(releaseLoadedRelocationPages(), released);
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "_ZN4nolk28releaseLoadedRelocationPagesEv"),
              reinterpret_cast<void *>(&releaseLoadedRelocationPages));

    const QString folder = TestEnvironment::root() + u"/released"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(NOLK_LOADER_TEST_MODULE),
                            folder + u'/' + QString::fromLatin1(LoaderTestModule::kFileName)));
    setModuleFolderForTesting(folder);
    ScopedLogCapture log;
    const LoaderTestModule *module = onDemandModule<LoaderTestModule>();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->answer(), 42);
    EXPECT_EQ(log.count(LogLevel::Warning, u"Module"), 0) << log.lines().join(u'\n').toStdString();
}

} // namespace
} // namespace nolk::test
