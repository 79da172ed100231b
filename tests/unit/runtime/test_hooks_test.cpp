/*
 * Checks that undo actions registered with TestHooks run once each, latest first, when resetAll is
 * called. The actions capture test locals by reference, so each test runs all it registered before
 * it ends.
 */
#include "runtime/testing/test_hooks.h"

#include <QtCore/QStringList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

TEST(TestHooksTest, ResetAllUndoesTheLatestFirstAndOnlyOnce)
{
    QStringList undone;
    TestHooks::onReset([&undone] { undone << u"first"_s; });
    TestHooks::onReset([&undone] {
        undone << u"second"_s;
        // Registered while resetting: kept for the next round.
        TestHooks::onReset([&undone] { undone << u"late"_s; });
    });
    TestHooks::resetAll();
    EXPECT_EQ(undone, (QStringList {u"second"_s, u"first"_s}));
    TestHooks::resetAll();
    EXPECT_EQ(undone, (QStringList {u"second"_s, u"first"_s, u"late"_s}));
    TestHooks::resetAll();
    EXPECT_EQ(undone.size(), 3);
}

TEST(TestHooksTest, OnResetOnceRegistersOneUndoUntilItHasRun)
{
    // The hook sets this flag on registration and clears it during a later resetAll, so it has to
    // outlive the call.
    static bool pending = false;
    int undone = 0;
    TestHooks::onResetOnce(pending, [&undone] { ++undone; });
    // Ignored while the flag is set: undone becomes 1, not 101.
    TestHooks::onResetOnce(pending, [&undone] { undone += 100; });
    EXPECT_TRUE(pending);
    TestHooks::resetAll();
    EXPECT_EQ(undone, 1);
    EXPECT_FALSE(pending);
    // Once undone, the next replacement registers again.
    TestHooks::onResetOnce(pending, [&undone] { undone += 10; });
    TestHooks::resetAll();
    // The 1 from the first round plus 10.
    EXPECT_EQ(undone, 11);
    TestHooks::resetAll();
    EXPECT_EQ(undone, 11);
}

} // namespace
} // namespace nolk
