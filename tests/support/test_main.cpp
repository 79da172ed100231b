#include "tests/support/test_environment.h"

#include "runtime/log/log.h"
#include "runtime/testing/test_hooks.h"

#include <QtGui/QCursor>
#include <QtWidgets/QApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#if defined(NOLK_ADDRESS_SANITIZER)
// Qt's JavaScript engine, where formulas are laid out, copies overlapping
// ranges with memcpy (scripts/asan.supp says which of its reports are passed over).
extern "C" const char *__asan_default_options()
{
    return "suppressions=" NOLK_ASAN_SUPPRESSIONS;
}
#endif

using namespace Qt::StringLiterals;

namespace {

class IsolationListener final : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override
    {
        nolk::test::TestEnvironment::beginTest();
        // The pointer where the last case left it would hover the next case's
        // first widget as its window shows.
        QCursor::setPos(-10000, -10000);
    }
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        // Replies and resumptions the case queued land in its own folders and
        // with its own collaborators, not in the next case's; those the resets
        // end land before the folders go.
        QCoreApplication::sendPostedEvents();
        nolk::TestHooks::resetAll();
        QCoreApplication::sendPostedEvents();
        nolk::test::TestEnvironment::endTest();
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Folders for anything the application object reads while it starts.
    nolk::test::TestEnvironment::beginTest();
    int result = 0;
    {
        QApplication app(argc, argv);
        QCoreApplication::setApplicationName(u"Nolk"_s);
        nolk::Log::installQtMessageHandler();
        if (qEnvironmentVariableIsEmpty("NOLK_TEST_LOG"))
            nolk::Log::setMinimumLevel(nolk::LogLevel::Warning);

        ::testing::InitGoogleMock(&argc, argv);
        ::testing::UnitTest::GetInstance()->listeners().Append(new IsolationListener);
        result = RUN_ALL_TESTS();
        // And for what it writes while it goes (Qt's own settings among them).
        nolk::test::TestEnvironment::beginTest();
    }
    nolk::test::TestEnvironment::endTest();
    return result;
}
