/*
 * Checks how the application delegate treats a running meeting process when the session ends or a
 * quit is requested. A real meeting process is launched through the multi-process controller,
 * while the fixture plays the application's side of the channel and scripts its answer to the quit
 * question. That answer can come at once, stop the child first, or hang on a latch. Tests of the
 * time limits launch the child first and only then take over the clock, so that they can step to
 * the exact moment at which the delegate gives up.
 */
#include "host/app/app_delegate.h"
#include "host/meeting/meeting_multi_process_controller.h"
#include "runtime/async/signal_latch.h"
#include "runtime/channels/method_channel.h"
#include "tests/integration/host/meeting_process_test_support.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"

#include <QtCore/QPointer>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

using SessionEndController = MeetingMultiProcessController;

// What the application library does with the quit question, as the test scripts it.
using QuitQuestionAnswer = std::function<QCoro::Task<MethodResult>()>;

// `waiting` counts the questions held until the latch fires.
QCoro::Task<MethodResult> answerQuitQuestionAfter(QPointer<SignalLatch> latch, MethodResult answer,
                                                  std::shared_ptr<int> waiting)
{
    // The latch is tested first because a signal that has already been emitted is not delivered to
    // a later await, which would then wait forever. A null latch also gives an immediate answer.
    // The counter is held through a shared pointer in the coroutine's own frame, so it stays valid
    // while the question is suspended.
    if (latch && !latch->isFired()) {
        ++*waiting;
        co_await qCoro(latch.data(), &SignalLatch::fired);
        --*waiting;
    }
    co_return answer;
}

QCoro::Task<MethodResult> answerQuitQuestionNow(MethodResult answer)
{
    co_return answer;
}

// This process is the main process; its meeting process is a real Nolk.
class AppDelegateSessionEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        useNolkForMeetingProcesses();
        // Only the quit question is counted and scripted; other calls simply succeed. The script
        // is looked up on each question, so a test can replace it between rounds, and with no
        // script the question is answered as not implemented.
        application.setMethodCallHandler([this](MethodCall call) -> QCoro::Task<MethodResult> {
            if (call.method != u"onMainAppQuitRequested"_s)
                return answerQuitQuestionNow(MethodResult::success());
            ++questions;
            return answer ? answer() : answerQuitQuestionNow(MethodResult::notImplemented());
        });
        delegate.keepRunningAfterLastWindowClosed = true;
    }
    void TearDown() override
    {
        // A question still waiting is let go, and its answer delivered, before its channel goes.
        release.fire();
        // The counter drops to zero only after the waiting coroutines have resumed, so none is
        // still suspended when the members are destroyed.
        EXPECT_TRUE(test::waitUntil([this] { return *heldQuestions == 0; }));
        QCoreApplication::sendPostedEvents();
        // The check for a positive id matters for tests that launch nothing: kill with 0 would
        // signal the test's own process group.
        if (child > 0 && meetingProcessRuns(child))
            ::kill(static_cast<pid_t>(child), SIGKILL);
        SessionEndController::resetForTesting();
    }

    // A meeting process of this one that has claimed its launch.
    void launchMeetingProcess()
    {
        // The order is fixed: the channel must be registered before it can be called, and the
        // payload written before the launch that claims it. A failed ASSERT in here leaves only
        // this helper.
        SessionEndController::shared().registerChannel(BinaryMessenger::platform());
        ASSERT_TRUE(callMeetingChannel(u"writeLaunchMeetingPayload"_s, QVariantMap {{u"conversation_id"_s, u"c-end"_s}})
                        .isSuccess());
        const MethodResult launched = callMeetingChannel(u"launchMeetingSubprocess"_s);
        ASSERT_TRUE(launched.isSuccess()) << launched.error().message.toStdString();
        child = launched.value().toMap().value(u"pid"_s).toLongLong();
        ASSERT_GT(child, 0);
        // A launched process is not yet a ready one; the wait ends when the child's own pid
        // appears in the claim line of the log.
        ASSERT_TRUE(test::waitUntil(
            [&] { return meetingNativeLogText().contains(u"claimSuccess,pid:"_s + QString::number(child)); },
            kMeetingProcessBound))
            << meetingNativeLogText().toStdString();
    }

    MethodChannel application {SessionEndController::kChannelName.toString()};
    AppDelegate delegate {nullptr};
    QuitQuestionAnswer answer;
    SignalLatch release;
    std::shared_ptr<int> heldQuestions = std::make_shared<int>(0);
    int questions = 0;
    qint64 child = 0;
};

TEST_F(AppDelegateSessionEndTest, AMeetingProcessIsAskedToSaveAndWaitedForUntilItEnds)
{
    const ScopedLogCapture log;
    launchMeetingProcess();
    // The application asks the recording to stop; the meeting process saves and ends.
    answer = [this] {
        ::kill(static_cast<pid_t>(child), SIGTERM);
        return answerQuitQuestionNow(MethodResult::success(true));
    };
    // The bound here only stops a hung child: its own bound is the delegate's.
    ASSERT_TRUE(test::waitFor(delegate.applicationWillTerminateWithSession(), kMeetingProcessBound));
    EXPECT_EQ(questions, 1);
    EXPECT_FALSE(meetingProcessRuns(child));
    EXPECT_TRUE(log.contains(LogLevel::Info, u"AppDelegate", u"session ends: the meeting process has ended"));
}

TEST_F(AppDelegateSessionEndTest, AMeetingProcessThatDoesNotEndIsWaitedForOnlyUpToTheBound)
{
    const ScopedLogCapture log;
    launchMeetingProcess();
    // Created after the launch, so that starting the child runs on real time and only the
    // delegate's waiting is under the test's control.
    ScopedFakeClock clock;
    const std::chrono::milliseconds bound(AppDelegate::kMeetingSaveBoundMs);
    // Table: the application answers, or hangs on the question; the meeting process stays.
    const bool hangs[] = {false, true};
    int asked = 0;
    for (const bool hang : hangs) {
        SCOPED_TRACE(hang ? "the application hangs" : "the application answers");
        answer = [this, hang] {
            return hang ? answerQuitQuestionAfter(&release, MethodResult::success(true), heldQuestions)
                        : answerQuitQuestionNow(MethodResult::success(true));
        };
        bool ended = false;
        // The lambda captures nothing and takes pointers as parameters, because parameters are
        // copied into the coroutine's frame. Captures would live in the lambda object, which is
        // gone at the end of this statement while the coroutine is still suspended.
        [](AppDelegate *target, bool *done) -> QCoro::Task<> {
            co_await target->applicationWillTerminateWithSession();
            *done = true;
        }(&delegate, &ended);
        ++asked;
        // The clock may move only once the question has arrived; otherwise time could pass before
        // the delegate has begun to wait.
        ASSERT_TRUE(test::waitUntil([&] { return questions == asked; }));
        // One millisecond short of the bound it must still be waiting, and the last millisecond
        // must end it. The same total holds in both rounds, so a hanging question adds no time of
        // its own.
        clock->advance(bound - 1ms);
        EXPECT_FALSE(ended) << "ended before its bound";
        clock->advance(1ms);
        EXPECT_TRUE(test::waitUntil([&] { return ended; }, kMeetingProcessBound));
        // Giving up the wait does not end the child, which is why the second round can use the
        // same process.
        EXPECT_TRUE(meetingProcessRuns(child));
    }
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(log.lines().filter(u"did not end in time"_s).size(), 2);
    // What the program's end then does: the meeting process ends with it.
    SessionEndController::shared().terminateMeetingSubprocessForMainExit();
    EXPECT_TRUE(test::waitUntil([&] { return !meetingProcessRuns(child); }, kMeetingProcessBound));
}

TEST_F(AppDelegateSessionEndTest, WithoutAMeetingProcessNothingIsAskedOrAwaited)
{
    // The channel is registered but nothing is launched, so what is tested is the absence of a
    // meeting process, not of the controller.
    SessionEndController::shared().registerChannel(BinaryMessenger::platform());
    ASSERT_TRUE(test::waitFor(delegate.applicationWillTerminateWithSession()));
    EXPECT_EQ(questions, 0);
}

TEST_F(AppDelegateSessionEndTest, AQuitQuestionThatHangsIsGivenUpAtItsBoundAndTheProgramKeepsRunning)
{
    const ScopedLogCapture log;
    launchMeetingProcess();
    ScopedFakeClock clock;
    answer = [this] { return answerQuitQuestionAfter(&release, MethodResult::success(false), heldQuestions); };
    delegate.requestQuit();
    ASSERT_TRUE(test::waitUntil([&] { return questions == 1; }));
    // The question is still held by the latch here, so only the passing of the bound can end the
    // wait.
    clock->advance(std::chrono::milliseconds(AppDelegate::kQuitAnswerBoundMs));
    EXPECT_TRUE(test::waitUntil([&] { return log.lines().filter(u"no answer in time"_s).size() == 1; }));
    EXPECT_TRUE(meetingProcessRuns(child)) << "a quit that is not agreed to leaves the meeting alone";
}

} // namespace
} // namespace nolk::test
