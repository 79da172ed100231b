/*
 * Checks the decision to quit from end to end: the delegate asks over the multi-process channel,
 * and the application's own handler answers according to the record windows that are open. Windows
 * are created through the multi-window server as separate processes and told apart by the business
 * id in their arguments. With no record window the quit goes on; with one, the window is shown and
 * asked to stop, and the program stays. Setup has to start the window layer, give it the program
 * to run and register the main window's handler before a decision is asked for.
 */
#include "app/services/meeting/window/meeting_record_exit_bridge.h"
#include "app/services/meeting/window/meeting_record_window_manager.h"
#include "host/app/app_delegate.h"
#include "host/meeting/meeting_multi_process_controller.h"
#include "runtime/channels/method_channel.h"
#include "runtime/testing/test_hooks.h"
#include "runtime/windows/multi_window_server.h"
#include "tests/integration/host/meeting_process_test_support.h"
#include "tests/support/coro_wait.h"
#include "tests/support/log_capture.h"

#include <QtCore/QPointer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// This process is the main process: the host's quit decision asks the
// application's real answer over the multi-process channel; record windows
// are real Nolk processes of this process's window layer.
class AppQuitAnswerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        useNolkForMeetingProcesses();
        MeetingMultiProcessController::shared().registerChannel(BinaryMessenger::platform());
        // The cast yields null if the layer that was started is not the server kind, and the
        // assertion then stops the test before the pointer is used.
        server = qobject_cast<MultiWindowServer *>(MultiWindowLayer::startForEngine());
        ASSERT_TRUE(server);
        // The guarded pointer becomes null if the layer is destroyed earlier, and deleting null
        // does nothing, so the reset cannot delete it twice.
        TestHooks::onReset([layer = QPointer<MultiWindowLayer>(server)] { delete layer.data(); });
        server->setProgram(nolkProgramPath());
        delegate.keepRunningAfterLastWindowClosed = true;
        // A time-out counts as false here, so a missing answer fails the setup just as a refusal
        // does.
        ASSERT_TRUE(test::waitFor(MeetingRecordExitBridge::registerMainWindow()).value_or(false));
    }
    void TearDown() override { MeetingMultiProcessController::resetForTesting(); }

    // An empty result means that no decision came in time, which is different from false, the
    // decision to keep running.
    std::optional<bool> decideQuit()
    {
        return test::waitFor(delegate.applicationShouldTerminate(), kMeetingProcessBound);
    }

    // What the layer's own probe says of a window: shown or not.
    std::optional<bool> windowVisible(const QString &windowId)
    {
        const std::optional<MethodResult> ping
            = test::waitFor(server->invokeMethod(windowId, MultiWindowLayer::kProbeMethod.toString(),
                                                 QVariantMap {{u"action"_s, u"ping"_s}}),
                            kMeetingProcessBound);
        // No answer or a failed one gives an empty result, so a window that cannot be reached is
        // not mistaken for a hidden one.
        if (!ping || !ping->isSuccess())
            return std::nullopt;
        return ping->value().toMap().value(u"visible"_s).toBool();
    }

    QPointer<MultiWindowServer> server;
    AppDelegate delegate {nullptr};
};

TEST_F(AppQuitAnswerTest, WithNothingRecordingTheApplicationLetsTheQuitGoOn)
{
    ScopedLogCapture log;
    const std::optional<bool> terminate = decideQuit();
    ASSERT_TRUE(terminate);
    EXPECT_TRUE(*terminate);
    EXPECT_FALSE(MeetingRecordWindowManager::openWindowId());

    // A window that is no record window holds nothing.
    const std::optional<LayerResult<QString>> prompt
        = test::waitFor(server->createWindow(u"{\"businessId\":\"meeting_sync_prompt\"}"_s), kMeetingProcessBound);
    ASSERT_TRUE(prompt && prompt->isSuccess());
    // The prompt window is still open during this second decision and is closed only afterwards;
    // its business id is what keeps it from holding the quit.
    EXPECT_EQ(decideQuit(), std::optional<bool>(true));
    static_cast<void>(test::waitFor(server->closeWindow(prompt->value()), kMeetingProcessBound));
}

TEST_F(AppQuitAnswerTest, AnOpenRecordWindowIsShownAndAskedToStopFirstAndTheProgramRunsOn)
{
    const std::optional<LayerResult<QString>> created
        = test::waitFor(server->createWindow(u"{\"businessId\":\"meeting_record\"}"_s), kMeetingProcessBound);
    ASSERT_TRUE(created && created->isSuccess());
    const QString windowId = created->value();
    // Shown by its own bootstrap; hidden again, as a user may do.
    ASSERT_TRUE(
        test::waitUntil([&] { return windowVisible(windowId) == std::optional<bool>(true); }, kMeetingProcessBound));
    // Hiding the window first gives the later check its meaning: if it were still visible from its
    // start, that check would pass even if the quit decision had not shown it.
    ASSERT_TRUE(test::waitFor(server->hideWindow(windowId), kMeetingProcessBound));
    ASSERT_EQ(windowVisible(windowId), std::optional<bool>(false));

    // Capturing begins only now, so the line about the stop request must come from the decision
    // below and not from the window's start.
    ScopedLogCapture log;
    const std::optional<bool> terminate = decideQuit();
    ASSERT_TRUE(terminate);
    EXPECT_FALSE(*terminate) << "a record window keeps the program running";
    EXPECT_EQ(MeetingRecordWindowManager::openWindowId(), std::optional<QString>(windowId));
    EXPECT_EQ(windowVisible(windowId), std::optional<bool>(true)) << "brought to the front";
    // The record window took the request (its page asks how to stop once it is there).
    EXPECT_TRUE(log.contains(LogLevel::Info, u"MeetingRecordWindowManager",
                             QString(u"focusAndRequestStop: multi_window id="_s + windowId)))
        << log.lines().join(u'\n').toStdString();

    // Once the window is gone the quit goes on.
    static_cast<void>(test::waitFor(server->closeWindow(windowId), kMeetingProcessBound));
    // Each poll asks the complete quit question again, since the application may need a moment to
    // notice that the window has gone.
    EXPECT_TRUE(test::waitUntil([&] { return decideQuit() == std::optional<bool>(true); }, kMeetingProcessBound));
    EXPECT_FALSE(MeetingRecordWindowManager::openWindowId());
}

TEST_F(AppQuitAnswerTest, TheHostsOtherCallsAreAnsweredAsTheChannelSays)
{
    // A second channel object with the same name plays the host and reaches the application's
    // handler directly, without the delegate.
    MethodChannel host(MeetingMultiProcessController::kChannelName.toString(), BinaryMessenger::platform());
    ScopedLogCapture log;
    const std::optional<MethodResult> ended = test::waitFor(host.invokeMethod(u"onMeetingSubprocessTerminated"_s));
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->isSuccess());
    // The call carried no arguments, so these are the values that the handler reports when the
    // host gives it none.
    EXPECT_TRUE(log.contains(LogLevel::Info, u"MeetingMultiProcessChannel",
                             u"onMeetingSubprocessTerminated orphan=true needSave=1"));
    const std::optional<MethodResult> unknown = test::waitFor(host.invokeMethod(u"somethingElse"_s));
    ASSERT_TRUE(unknown && unknown->isError());
    // An unknown method comes back as an error that names the method, not as a plain "not
    // implemented" result.
    EXPECT_EQ(unknown->error().message, u"Not implemented: somethingElse"_s);
}

} // namespace
} // namespace nolk::test
