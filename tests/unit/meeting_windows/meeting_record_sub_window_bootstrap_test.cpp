/*
 * Checks two pieces of a record window's start-up: choosing the environment from a stored name,
 * and passing the main window's method calls on to the exit coordinator. The calls go straight to
 * answerWindowMethod with a coordinator whose handlers only note that they ran, so no real window
 * or channel is needed.
 */
#include "app/app/meeting_record_sub_window_bootstrap.h"
#include "app/pages/meeting/window/meeting_record_sub_window_exit_coordinator.h"
#include "tests/support/coro_wait.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

TEST(MeetingRecordSubWindowBootstrapTest, AStoredEnvironmentThatMatchesNoneFallsBackToProduction)
{
    // Names are matched exactly and with case: dev is found, but DEV, an empty name and an unknown
    // one all give pro.
    const struct {
        QString stored;
        AppEnvironment expected;
    } cases[] = {
        {u"dev"_s, AppEnvironment::dev}, {u"pre"_s, AppEnvironment::pre}, {u"canal"_s, AppEnvironment::canal},
        {u"pro"_s, AppEnvironment::pro}, {u""_s, AppEnvironment::pro},    {u"staging"_s, AppEnvironment::pro},
        {u"DEV"_s, AppEnvironment::pro},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        EXPECT_EQ(MeetingRecordSubWindowBootstrap::recordWindowEnvironment(c.stored).name(), c.expected.name());
    }
}

TEST(MeetingRecordSubWindowBootstrapTest, TheMainWindowsCallsReachTheExitCoordinator)
{
    MeetingRecordSubWindowExitCoordinator exit(std::nullopt, /*processMode=*/false);
    QStringList reached;
    exit.rerunEntryGateHandler = [&](bool reminder) { reached.append(reminder ? u"gate+reminder"_s : u"gate"_s); };
    exit.stopRequestHandler = [&] { reached.append(u"stop"_s); };
    exit.saveRequestHandler = [&] { reached.append(u"save"_s); };
    // Runs one method call to its end and returns the answer, or an empty optional on a timeout.
    const auto call = [&](const QString &method, const QVariant &arguments = {}) {
        return test::waitFor(
            MeetingRecordSubWindowBootstrap::answerWindowMethod(MethodCall {method, arguments}, &exit));
    };
    // Only the literal true shows the reminder.
    for (const QVariant &reminder : {QVariant(u"true"_s), QVariant(1), QVariant(true)})
        ASSERT_TRUE(call(u"meeting_rerun_entry_gate"_s, QVariantMap {{u"showEntryReminder"_s, reminder}}));
    ASSERT_TRUE(call(u"meeting_request_stop"_s));
    ASSERT_TRUE(call(u"meeting_request_save"_s));
    // The first two gate calls passed the text true and the number 1, and neither showed the
    // reminder. This is stricter than flagFromPayload, which accepts both.
    EXPECT_EQ(reached, (QStringList {u"gate"_s, u"gate"_s, u"gate+reminder"_s, u"stop"_s, u"save"_s}));

    // A method without a handler has to come back as an error, not as an empty success.
    const auto unknown = call(u"meeting_pause"_s);
    ASSERT_TRUE(unknown && unknown->isError());
    EXPECT_EQ(unknown->error().message, u"Not implemented: meeting_pause"_s);
}

} // namespace
} // namespace nolk::test
