/*
 * Calls the two window channels of a secondary engine and checks what each does to the window that
 * WindowManager holds. A call leaves through one BinaryMessenger, crosses the link to the other,
 * and is answered by the HostEngineChannels built on that far end. The manager is one instance
 * shared by the tests, so a test that attaches a window detaches it again.
 */
#include "app/common/channels/channel_names.h"
#include "host/app/app_delegate.h"
#include "host/app/host_engine_channels.h"
#include "runtime/channels/binary_messenger.h"
#include "runtime/channels/method_channel.h"
#include "runtime/ui/window_manager.h"
#include "tests/support/coro_wait.h"

#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// A secondary engine's channels on a pipe of their own; the engine's window is the test's.
class HostEngineWindowChannelsTest : public ::testing::Test {
protected:
    // The body runs after the members are built, so `channels` already sits on `platform` when the
    // ends are joined.
    HostEngineWindowChannelsTest() { BinaryMessenger::link(app, platform); }

    // No answer in time becomes an error with the code `timeout`, so a lost call fails the test's
    // checks and does not crash on an empty optional.
    MethodResult call(QStringView channel, const QString &method)
    {
        const MethodChannel caller(channel.toString(), app);
        return test::waitFor(caller.invokeMethod(method)).value_or(MethodResult::error(u"timeout"_s, {}));
    }

    BinaryMessenger app;
    BinaryMessenger platform;
    HostEngineChannels channels {HostEngineRole::secondaryWindow, platform};
};

TEST_F(HostEngineWindowChannelsTest, WithoutAWindowNothingIsMarkedAndTransparencyStillAnswers)
{
    ASSERT_EQ(WindowManager::instance().window(), nullptr);
    const MethodResult marked = call(kMeetingWindowRoleChannel, u"markRecordingWindow"_s);
    ASSERT_TRUE(marked.isSuccess());
    EXPECT_EQ(marked.value(), QVariant(false));
    const MethodResult cleared = call(kMeetingSyncPromptWindowChannel, u"makeTransparent"_s);
    ASSERT_TRUE(cleared.isSuccess());
    // This method succeeds without a value, where markRecordingWindow answers false.
    EXPECT_FALSE(cleared.value().isValid());
}

TEST_F(HostEngineWindowChannelsTest, TheEnginesWindowIsMarkedAndMadeTransparent)
{
    QWidget window;
    WindowManager::instance().attach(&window);
    const MethodResult marked = call(kMeetingWindowRoleChannel, u"markRecordingWindow"_s);
    ASSERT_TRUE(marked.isSuccess());
    EXPECT_EQ(marked.value(), QVariant(true));
    EXPECT_EQ(window.property("nolkWindowIdentifier").toString(),
              AppDelegate::meetingRecordWindowIdentifier.toString());

    ASSERT_TRUE(call(kMeetingSyncPromptWindowChannel, u"makeTransparent"_s).isSuccess());
    EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::NoDropShadowWindowHint));
    WindowManager::instance().attach(nullptr);
}

TEST_F(HostEngineWindowChannelsTest, OtherMethodsAreNotImplemented)
{
    struct Case {
        QStringView channel;
        QString method;
    };
    // The first two cases swap the channels' methods, so one handler serving both channels would
    // fail here.
    const Case cases[] = {
        {kMeetingWindowRoleChannel, u"makeTransparent"_s},
        {kMeetingSyncPromptWindowChannel, u"markRecordingWindow"_s},
        {kMeetingWindowRoleChannel, u"hide"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString(c.channel.toString() + u' ' + c.method).toStdString());
        EXPECT_TRUE(call(c.channel, c.method).isNotImplemented());
    }
}

} // namespace
} // namespace nolk::test
