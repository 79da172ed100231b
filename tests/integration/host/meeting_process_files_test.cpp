#include "app/services/meeting/window/meeting_app_group_files.h"
#include "app/services/meeting/window/meeting_log_bridges.h"
#include "host/meeting/meeting_multi_process_controller.h"
#include "runtime/channels/method_channel.h"
#include "tests/integration/host/meeting_process_test_support.h"
#include "tests/support/coro_wait.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <csignal>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using Controller = MeetingMultiProcessController;

// This process is the main process of a real Nolk meeting process: the
// child takes the request files written here, and the exit file it leaves is
// read here by two readers at once, a poll and the host's report of its end.
class MeetingProcessFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        useNolkForMeetingProcesses();
        Controller::shared().registerChannel(BinaryMessenger::platform());
        app = std::make_unique<MethodChannel>(Controller::kChannelName.toString());
        app->setMethodCallHandler([this](MethodCall call) { return answerHost(std::move(call)); });
        setMeetingForwardedLinePrinterForTesting([this](const QString &line) { forwarded.append(line); });
        MeetingSubprocessLogBridge::startForwardingToConsole();
    }
    void TearDown() override
    {
        if (child > 0 && meetingProcessRuns(child))
            ::kill(pid_t(child), SIGKILL);
        Controller::resetForTesting();
    }

    // The host's report of the child's end reads the exit file, as the main window does.
    QCoro::Task<MethodResult> answerHost(MethodCall call)
    {
        if (call.method == u"onMeetingSubprocessTerminated"_s) {
            take(co_await MeetingExitFileBridge::consumeExit());
            ++endReports;
        }
        co_return MethodResult::success();
    }

    // The other reader: one read at a time, as often as the loop turns.
    void poll()
    {
        if (polling)
            return;
        polling = true;
        [](MeetingProcessFilesTest *self) -> QCoro::Task<> {
            self->take(co_await MeetingExitFileBridge::consumeExit());
            self->polling = false;
        }(this);
    }

    void take(const std::optional<QVariantMap> &exit)
    {
        if (!exit)
            return;
        consumed.append(*exit);
        // The awkward moment: the child has told its exit and has yet to end by itself.
        if (!exit->contains(u"orphan"_s) && child > 0 && meetingProcessRuns(child))
            ::kill(pid_t(child), SIGKILL);
    }

    int forwardedCount(QStringView text) const
    {
        return int(std::count_if(forwarded.begin(), forwarded.end(), [&](const QString &line) {
            return line.startsWith(u"[MeetingSub] "_s) && line.contains(text);
        }));
    }

    QStringList leftInTheFolder() const
    {
        return QDir(meetingFallbackFolder()).entryList({u"meeting_*.json*"_s}, QDir::Files | QDir::Hidden);
    }

    std::unique_ptr<MethodChannel> app;
    QStringList forwarded;
    QList<QVariantMap> consumed;
    int endReports = 0;
    bool polling = false;
    qint64 child = 0;
};

TEST_F(MeetingProcessFilesTest, EachRequestAndTheExitAreReadOnceAndNothingIsLostWhenTheChildIsKilled)
{
    // Waiting when the child starts: its polls take the save request, then the stop request.
    ASSERT_TRUE(test::waitFor(MeetingRequestStopFileBridge::writeSaveRequest()).value_or(u"timed out"_s).isSuccess());
    ASSERT_TRUE(test::waitFor(MeetingRequestStopFileBridge::writeRequest()).value_or(u"timed out"_s).isSuccess());
    child = launchNolkMeetingProcess();
    ASSERT_GT(child, 0);

    // Nobody is signed in: the child's gate ends it with its exit, which it leaves in the file.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            poll();
            return endReports > 0 && !polling;
        },
        kMeetingProcessBound))
        << forwarded.join(u'\n').toStdString();
    EXPECT_FALSE(meetingProcessRuns(child));

    // The child's own exit was read once; the host's note of the kill, if any, once beside it.
    const auto own = std::count_if(consumed.begin(), consumed.end(),
                                   [](const QVariantMap &exit) { return !exit.contains(u"orphan"_s); });
    ASSERT_EQ(own, 1) << consumed.size() << " read";
    const QVariantMap told = *std::find_if(consumed.begin(), consumed.end(),
                                           [](const QVariantMap &exit) { return !exit.contains(u"orphan"_s); });
    EXPECT_EQ(told.value(u"needSave"_s).toInt(), 0);
    EXPECT_GT(told.value(u"timestamp"_s).toLongLong(), 0);
    EXPECT_LE(consumed.size(), 2);

    // The gate can end the child before its second poll: a request it had no
    // time for stays in the folder for the next process, and none is taken twice.
    const auto requestsLeft = [&] { return int(leftInTheFolder().filter(u"meeting_request_"_s).size()); };
    const auto taken = [&] { return forwardedCount(u"[MeetingRequestStopFileBridge] consumeRequest"); };
    EXPECT_TRUE(test::waitUntil([&] { return taken() + requestsLeft() == 2; }))
        << taken() << " taken, " << leftInTheFolder().join(u' ').toStdString();
    EXPECT_LE(taken(), 2) << "no request was taken twice";
    EXPECT_LE(forwardedCount(u"request stop"), 1);
    EXPECT_TRUE(test::waitUntil([&] { return leftInTheFolder().filter(u"meeting_exit"_s).isEmpty(); }))
        << leftInTheFolder().join(u' ').toStdString();
    EXPECT_EQ(leftInTheFolder().size(), requestsLeft()) << leftInTheFolder().join(u' ').toStdString();
}

} // namespace
} // namespace nolk::test
