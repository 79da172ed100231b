#include "app/pages/meeting/window/meeting_record_launcher.h"
#include "app/pages/meeting/window/meeting_record_sub_window_exit_coordinator.h"
#include "app/services/meeting/meeting_window_arguments.h"
#include "app/services/meeting/window/meeting_log_bridges.h"
#include "app/services/meeting/window/meeting_record_exit_bridge.h"
#include "app/services/meeting/window/meeting_record_window_manager.h"
#include "app/services/meeting/window/meeting_sync_prompt_window_manager.h"
#include "app/services/window/nolk_desktop_window_controller.h"
#include "runtime/async/signal_latch.h"
#include "runtime/async/sleep.h"
#include "runtime/clock/clock.h"
#include "runtime/testing/test_hooks.h"
#include "runtime/windows/multi_window_server.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/fake_gateway_account.h"
#include "tests/support/log_capture.h"
#include "tests/support/network/network_test_fixture.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <csignal>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// A record window process starts, loads the application library and shows its window.
constexpr auto kRecordWindowBound = 60s;

// This process's layer, whose windows are the real Nolk next to the test; it goes with the case.
QPointer<MultiWindowServer> startLayerOfRealWindows()
{
    const QString program = QCoreApplication::applicationDirPath() + u"/Nolk"_s;
    if (!QFileInfo(program).isExecutable())
        return {};
    QPointer<MultiWindowServer> server = qobject_cast<MultiWindowServer *>(MultiWindowLayer::startForEngine());
    if (!server)
        return {};
    TestHooks::onReset([layer = QPointer<MultiWindowLayer>(server)] { delete layer.data(); });
    server->setProgram(program);
    return server;
}

// This process is the main window: its layer starts real Nolk record windows,
// and its exit bridge and window manager follow them.
class MeetingRecordWindowProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = startLayerOfRealWindows();
        ASSERT_TRUE(server);
        setMeetingForwardedLinePrinterForTesting([this](const QString &line) { forwarded.append(line); });
        ASSERT_TRUE(test::waitFor(MeetingRecordExitBridge::registerMainWindow()).value_or(false));
        listener = MeetingRecordExitBridge::addClosedListener([this] { ++closedCalls; });
    }

    QVariantMap ping(const QString &windowId)
    {
        const auto reply = test::waitFor(server->invokeMethod(windowId, MultiWindowLayer::kProbeMethod.toString(),
                                                              QVariantMap {{u"action"_s, u"ping"_s}}),
                                         kRecordWindowBound);
        return reply && reply->isSuccess() ? reply->value().toMap() : QVariantMap();
    }

    bool shown(const QString &windowId)
    {
        return test::waitUntil([&] { return ping(windowId).value(u"visible"_s).toBool(); }, kRecordWindowBound);
    }

    QStringList recordWindowIds()
    {
        const auto windows = test::waitFor(server->windows());
        QStringList ids;
        if (windows && windows->isSuccess()) {
            for (const WindowDefinition &window : windows->value()) {
                if (MeetingWindowArguments::fromArguments(window.arguments).isRecord())
                    ids.append(window.windowId);
            }
        }
        return ids;
    }

    bool forwardedContains(QStringView text) const
    {
        for (const QString &line : forwarded) {
            if (line.startsWith(u"[MeetingSubWin] "_s) && line.contains(text))
                return true;
        }
        return false;
    }

    // Waits until the windows-changed watch has seen the list without record windows.
    bool recordWindowGone()
    {
        return test::waitUntil(
            [&] { return recordWindowIds().isEmpty() && !MeetingRecordWindowManager::openWindowId(); },
            kRecordWindowBound);
    }

    QPointer<MultiWindowServer> server;
    QStringList forwarded;
    MeetingRecordExitBridge::ListenerHandle listener;
    int closedCalls = 0;
};

TEST_F(MeetingRecordWindowProcessTest, TwoQuickOpensGiveOneRecordWindowThatShowsItself)
{
    QCoro::Task<bool> first = MeetingRecordWindowManager::openMeetingRecord(u"s-1"_s, u"Weekly"_s, false);
    QCoro::Task<bool> second = MeetingRecordWindowManager::openMeetingRecord(std::nullopt, std::nullopt, true);
    EXPECT_TRUE(MeetingRecordWindowManager::isRecordWindowActive()) << "an open in flight counts";
    // A focus meanwhile joins the open and then focuses the window it made.
    const ScopedLogCapture log;
    const auto focus = test::startTask(MeetingRecordWindowManager::focusOpenMeetingWindowIfOpen());
    EXPECT_FALSE(focus->has_value()) << "the focus waits for the open";
    EXPECT_EQ(test::waitFor(std::move(first), kRecordWindowBound), std::optional<bool>(true));
    EXPECT_EQ(test::waitFor(std::move(second), kRecordWindowBound), std::optional<bool>(true));
    const QStringList ids = recordWindowIds();
    ASSERT_EQ(ids.size(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return focus->has_value(); }, kRecordWindowBound));
    // It went to that window: focused it, or gave up on a window slower to start than its retries.
    EXPECT_TRUE(**focus ? log.contains(LogLevel::Info, u"MeetingRecordWindowManager",
                                       QString(u"focus existing windowId="_s + ids.first()))
                        : log.contains(LogLevel::Warning, u"MeetingRecordWindowManager", u"focus existing failed"));
    EXPECT_EQ(MeetingRecordWindowManager::openWindowId(), std::optional<QString>(ids.first()));
    EXPECT_EQ(MeetingWindowArguments::fromArguments(test::waitFor(server->windows())->value().last().arguments).record,
              (MeetingRecordWindowArguments {.scheduleId = u"s-1"_s, .scheduleTitle = u"Weekly"_s}));
    ASSERT_TRUE(shown(ids.first())) << "the record window shows itself when it is ready";

    // A later request shows that window and reruns its gate; no second window.
    EXPECT_EQ(test::waitFor(MeetingRecordWindowManager::openMeetingRecord(std::nullopt, std::nullopt, true),
                            kRecordWindowBound),
              std::optional<bool>(true));
    EXPECT_EQ(recordWindowIds(), ids);
    // The rerun reaches the record session (its gate is still busy here); its log reaches this console.
    EXPECT_TRUE(test::waitUntil([&] { return forwardedContains(u"rerun gate skipped phase="); }, kRecordWindowBound))
        << forwarded.join(u'\n').toStdString();
    EXPECT_TRUE(forwardedContains(QString(u"writer installed windowId="_s + ids.first())));
}

TEST_F(MeetingRecordWindowProcessTest, QuittingWithARecordingAsksItToStopAndClosingItReportsTheExitOnce)
{
    // Signed in, the record window's gate ends on the points check's notice
    // (nobody answers on the case's deployment): the window stays, and takes a
    // close once its gate is done.
    ASSERT_TRUE(storeSignedInSession(FakeAccountUser {}));
    ASSERT_EQ(test::waitFor(MeetingRecordWindowManager::openMeetingRecord(std::nullopt, std::nullopt, false),
                            kRecordWindowBound),
              std::optional<bool>(true));
    const QString id = MeetingRecordWindowManager::openWindowId().value_or(QString());
    ASSERT_TRUE(shown(id));
    ASSERT_TRUE(test::waitUntil([&] { return forwardedContains(u"entry gate done phase=idle blocking=true"); },
                                kRecordWindowBound))
        << forwarded.join(u'\n').toStdString();

    // The quit question: the program keeps running and the recording is asked to stop.
    EXPECT_EQ(test::waitFor(MeetingRecordWindowManager::focusAndRequestStopIfOpen(), kRecordWindowBound),
              std::optional<bool>(true));
    EXPECT_TRUE(
        test::waitUntil([&] { return forwardedContains(u"request stop from the main window"); }, kRecordWindowBound))
        << forwarded.join(u'\n').toStdString();

    // The window's close button: the record window tells the main window and goes.
    ASSERT_TRUE(test::waitFor(server->closeWindow(id), kRecordWindowBound));
    ASSERT_TRUE(recordWindowGone());
    EXPECT_EQ(closedCalls, 1) << "announced by meeting_exit, not again by the window's disappearance";
    // Its last lines reach this console at the forwarder's next reads.
    EXPECT_TRUE(test::waitUntil([&] { return forwardedContains(u"notify main ok"); }, kRecordWindowBound))
        << forwarded.join(u'\n').toStdString();
    EXPECT_EQ(test::waitFor(MeetingRecordWindowManager::focusAndRequestStopIfOpen(), kRecordWindowBound),
              std::optional<bool>(false))
        << "nothing records: the quit may go on";
}

TEST_F(MeetingRecordWindowProcessTest, AnOpenThroughTheLauncherEndsAPendingStartPrompt)
{
    // Signed in, so that the record window stays until it is closed: signed
    // out, it leaves by itself, on a loaded machine before it is looked at.
    ASSERT_TRUE(storeSignedInSession(FakeAccountUser {}));
    const auto prompt = test::startTask(MeetingSyncPromptWindowManager::show([] { return true; }, false));
    ASSERT_TRUE(test::waitUntil([] { return MeetingSyncPromptWindowManager::promptWindowId().has_value(); },
                                kRecordWindowBound));
    const QString promptId = *MeetingSyncPromptWindowManager::promptWindowId();

    EXPECT_EQ(test::waitFor(MeetingRecordLauncher::open(std::nullopt, std::nullopt, false, false), kRecordWindowBound),
              std::optional<bool>(true));
    EXPECT_EQ(*prompt, std::optional(MeetingSyncPromptChoice::dismissed));
    EXPECT_FALSE(MeetingSyncPromptWindowManager::isPending());
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const auto windows = test::waitFor(server->windows());
            return windows && windows->isSuccess()
                && std::ranges::none_of(windows->value(),
                                        [&](const WindowDefinition &window) { return window.windowId == promptId; });
        },
        kRecordWindowBound))
        << "the prompt's window goes";

    // The record window's start asked the system-audio plug-in whether it is there.
    const QString id = MeetingRecordWindowManager::openWindowId().value_or(QString());
    ASSERT_TRUE(shown(id));
    EXPECT_TRUE(
        test::waitUntil([&] { return forwardedContains(u"system_audio native ready=true"); }, kRecordWindowBound))
        << forwarded.join(u'\n').toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return forwardedContains(u"entry gate done phase=idle blocking=true"); },
                                kRecordWindowBound))
        << forwarded.join(u'\n').toStdString();
    ASSERT_TRUE(test::waitFor(server->closeWindow(id), kRecordWindowBound));
    ASSERT_TRUE(recordWindowGone());
}

TEST_F(MeetingRecordWindowProcessTest, ARecordWindowKilledIsNoticedOnceAndANewOneCanOpen)
{
    // The launcher's wait ends with the window, whichever way it ends.
    QCoro::Task<bool> waiting = MeetingRecordLauncher::open(std::nullopt, std::nullopt, false, true);
    ASSERT_TRUE(
        test::waitUntil([] { return MeetingRecordWindowManager::openWindowId().has_value(); }, kRecordWindowBound));
    const QString id = *MeetingRecordWindowManager::openWindowId();
    ASSERT_TRUE(shown(id));
    const qint64 pid = ping(id).value(u"processId"_s).toLongLong();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    EXPECT_EQ(test::waitFor(std::move(waiting), kRecordWindowBound), std::optional<bool>(true));
    ASSERT_TRUE(recordWindowGone());
    EXPECT_EQ(closedCalls, 1);

    ASSERT_EQ(test::waitFor(MeetingRecordWindowManager::openMeetingRecord(std::nullopt, std::nullopt, false),
                            kRecordWindowBound),
              std::optional<bool>(true));
    const std::optional<QString> fresh = MeetingRecordWindowManager::openWindowId();
    ASSERT_TRUE(fresh);
    EXPECT_NE(*fresh, id);
    static_cast<void>(test::waitFor(server->closeWindow(*fresh), kRecordWindowBound));
    ASSERT_TRUE(recordWindowGone());
}

// This process is the main window with its own receiver of the record
// window's news: it holds the answer to "meeting_exit" while the record
// window is ended with SIGTERM, as a logout or a service manager ends it.
class MeetingRecordWindowSessionEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = startLayerOfRealWindows();
        ASSERT_TRUE(server);
        setMeetingForwardedLinePrinterForTesting([this](const QString &line) {
            forwarded.append(line);
            if (line.contains(u"[Host] SIGTERM: quitting"_s))
                sigtermTaken.fire();
        });
        MeetingSubWindowLogBridge::startForwardingToConsole();
    }

    // The record window's exit is told to this process; it answers only once
    // the record window has taken the SIGTERM sent meanwhile.
    QCoro::Task<MethodResult> answerExitAfterTheSignal(MethodCall call)
    {
        calls.append(call.method);
        if (call.method == u"meeting_exit"_s && windowPid > 0) {
            signalledAt = Clock::current().monotonic();
            ::kill(pid_t(windowPid), SIGTERM);
            if (!sigtermTaken.isFired()) {
                QCoro::Task<> taken = [](SignalLatch *latch) -> QCoro::Task<> {
                    co_await qCoro(latch, &SignalLatch::fired);
                }(&sigtermTaken);
                static_cast<void>(co_await withTimeout(std::move(taken), kRecordWindowBound));
            }
        }
        co_return MethodResult::success();
    }

    bool forwardedContains(QStringView text) const
    {
        return std::any_of(forwarded.begin(), forwarded.end(),
                           [&](const QString &line) { return line.contains(text); });
    }

    QPointer<MultiWindowServer> server;
    QStringList forwarded;
    QStringList calls;
    SignalLatch sigtermTaken;
    qint64 windowPid = 0;
    std::chrono::milliseconds signalledAt {0};
};

TEST_F(MeetingRecordWindowSessionEndTest, ARecordWindowEndedWhileItsExitRunsReportsTheExitOnceAndEndsInTime)
{
    const ScopedLogCapture log;
    ASSERT_TRUE(test::waitFor(server->registerChannel(
                                  MeetingRecordExitBridge::kChannelName.toString(),
                                  [this](MethodCall call) { return answerExitAfterTheSignal(std::move(call)); }))
                    .value_or(MethodResult::error(u"timeout"_s, {}))
                    .isSuccess());
    const auto created
        = test::waitFor(server->createWindow(u"{\"businessId\":\"meeting_record\"}"_s), kRecordWindowBound);
    ASSERT_TRUE(created && created->isSuccess());
    const QString id = created->value();
    const auto ping = test::waitFor(
        server->invokeMethod(id, MultiWindowLayer::kProbeMethod.toString(), QVariantMap {{u"action"_s, u"ping"_s}}),
        kRecordWindowBound);
    ASSERT_TRUE(ping && ping->isSuccess());
    windowPid = ping->value().toMap().value(u"processId"_s).toLongLong();
    ASSERT_GT(windowPid, 0);

    // Nobody is signed in: the record window's gate ends it with its exit, which is told here.
    const QString ended = u"window "_s + id + u" ended with exit code "_s;
    ASSERT_TRUE(
        test::waitUntil([&] { return log.contains(LogLevel::Info, u"MultiWindow", ended); }, kRecordWindowBound))
        << forwarded.join(u'\n').toStdString();
    const std::chrono::milliseconds took = Clock::current().monotonic() - signalledAt;
    EXPECT_EQ(calls.count(u"meeting_exit"_s), 1);
    EXPECT_TRUE(log.contains(LogLevel::Info, u"MultiWindow", QString(ended + u'0')))
        << "ended by its own path, and the sanitizers found nothing left behind";
    // Its last lines reach this console at the forwarder's next reads.
    EXPECT_TRUE(test::waitUntil([&] { return forwardedContains(u"notify main ok"); }, kRecordWindowBound))
        << forwarded.join(u'\n').toStdString();
    EXPECT_TRUE(forwardedContains(u"session ends: waiting for the exit under way"));
    EXPECT_LT(took, MeetingRecordSubWindowExitCoordinator::kSessionEndBound);
}

} // namespace
} // namespace nolk::test
