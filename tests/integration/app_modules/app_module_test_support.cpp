/*
 * Makes the module loader fail on purpose by pointing it at a folder without modules, then checks
 * the caller's answers and the captured log.
 */
#include "tests/integration/app_modules/app_module_test_support.h"

#include "runtime/modules/module_loader.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_environment.h"

#include <QtCore/QDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {

void expectFailureWithoutModule(const char *fileName, const std::function<QString()> &ask, const QString &expected)
{
    const QString folder = TestEnvironment::root() + u"/no-modules"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    setModuleFolderForTesting(folder);
    ScopedLogCapture log;

    // A loader that tried again on the second ask would log a second warning, which the count of 1
    // below rules out.
    EXPECT_EQ(ask(), expected);
    EXPECT_EQ(ask(), expected);

    // The path stands twice in the reason: after "cannot load", and again at the head of the
    // dynamic linker's own error text.
    const QString path = folder + u'/' + QString::fromLatin1(fileName);
    EXPECT_EQ(log.count(LogLevel::Warning, u"Module"), 1) << log.lines().join(u'\n').toStdString();
    const QString reason = u"cannot load "_s + path + u": "_s + path + u": cannot open shared object file"_s;
    EXPECT_TRUE(log.contains(LogLevel::Warning, u"Module", reason)) << log.lines().join(u'\n').toStdString();
}

} // namespace nolk::test
