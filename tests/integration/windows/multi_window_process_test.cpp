/*
 * Starts the built program as real secondary window processes and checks that they can be created,
 * called, shown, hidden and ended through the window server. The server listens first, each window
 * process connects back to it, and calls then travel both ways over that connection while the test
 * runs the event loop. Most checks ask the other process about itself through a probe method, so
 * they see its real state and not the server's record of it. The last tests follow the shutdown
 * paths and check that neither a process nor a socket file remains.
 */
#include "runtime/windows/local_socket_security.h"
#include "runtime/windows/multi_window_server.h"
#include "tests/support/coro_wait.h"
#include "tests/support/method_results.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

#include <memory>

#include <cerrno>
#include <csignal>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// A window process starts, loads the application library and connects: far
// slower than a call, and slower still under the sanitizers.
constexpr auto kProcessBound = 60s;

// A coroutine with by-value parameters: its frame owns the call and a share of the list, so both
// stay valid however late it runs. The handler lambda only forwards to it, so no coroutine depends
// on the lambda's captures.
QCoro::Task<MethodResult> recordCall(std::shared_ptr<QList<MethodCall>> calls, MethodCall call)
{
    calls->append(call);
    co_return MethodResult::success(QString(u"main answers "_s + call.method));
}

QString builtProgram()
{
    return QCoreApplication::applicationDirPath() + u"/Nolk"_s;
}

// The real program, started by the layer as a window of this session.
class MultiWindowProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString program = builtProgram();
        // A fatal failure in SetUp skips the test body, so a missing program is reported once and
        // not as a string of timeouts.
        ASSERT_TRUE(QFileInfo(program).isExecutable()) << "the tests start the built Nolk next to them";
        server = std::make_unique<MultiWindowServer>();
        ASSERT_TRUE(server->listen());
        server->setProgram(program);
        // Connected before a window is created, so the first change is recorded too.
        QObject::connect(server.get(), &MultiWindowLayer::windowsChanged,
                         [this](const QList<WindowDefinition> &windows) { changes.append(windows); });
    }

    QString create(const QString &arguments, WindowVisibility visibility)
    {
        const auto created = test::waitFor(server->createWindow(arguments, visibility), kProcessBound);
        if (!created || !created->isSuccess()) {
            // A function that returns a value cannot use the fatal assertions, so this records the
            // failure and returns an empty id, which callers have to check.
            ADD_FAILURE() << "no window: " << (created ? created->error().message.toStdString() : "timed out");
            return {};
        }
        return created->value();
    }

    // Has the window's process carry out the action named in the arguments: ping reports on
    // itself, invoke makes a call from there, registerChannel claims a name there. Empty when the
    // time limit passes, so callers test the optional before the result.
    std::optional<MethodResult> probe(const QString &windowId, QVariantMap arguments)
    {
        return test::waitFor(server->invokeMethod(windowId, MultiWindowLayer::kProbeMethod.toString(), arguments),
                             kProcessBound);
    }

    std::unique_ptr<MultiWindowServer> server;
    // Each signal's full list, the newest last.
    QList<QList<WindowDefinition>> changes;
};

TEST_F(MultiWindowProcessTest, ASecondaryNolkJoinsAnswersCallsAndLeaves)
{
    // The server treats this as plain text; the checks below expect it back unchanged, both in the
    // list and from the child.
    const QString arguments = u"{\"businessId\":\"meeting_record\",\"scheduleId\":\"s-1\"}"_s;
    const QString windowId = create(arguments, WindowVisibility::Hidden);
    ASSERT_FALSE(windowId.isEmpty());

    // Listed with its id and argument string, after the main window.
    const auto listed = test::waitFor(server->windows());
    ASSERT_TRUE(listed && listed->isSuccess());
    // The main window has the id 0 and no arguments.
    const QList<WindowDefinition> both {{u"0"_s, QString()}, {windowId, arguments}};
    EXPECT_EQ(listed->value(), both);
    ASSERT_FALSE(changes.isEmpty());
    EXPECT_EQ(changes.last(), both);

    // A method in the other engine, answered there.
    const auto ping = probe(windowId, {{u"action"_s, u"ping"_s}});
    ASSERT_TRUE(ping && ping->isSuccess()) << (ping ? ping->error().message.toStdString() : "timed out");
    const QVariantMap pong = ping->value().toMap();
    EXPECT_EQ(pong.value(u"windowId"_s), windowId);
    EXPECT_EQ(pong.value(u"arguments"_s), arguments) << "the child learnt its arguments privately";
    EXPECT_NE(pong.value(u"processId"_s).toLongLong(), QCoreApplication::applicationPid()) << "another process";
    // The record window shows itself once its page is ready, so only a method no engine handles is checked here.
    const auto unhandled = test::waitFor(server->invokeMethod(windowId, u"no_such_method"_s), kProcessBound);
    ASSERT_TRUE(unhandled);
    // Answered in that engine: by its window handler's refusal, or as not implemented without one.
    EXPECT_TRUE(unhandled->isNotImplemented()
                || (unhandled->isError() && unhandled->error().code == u"not_implemented"_s));

    // A call from the other engine, answered here.
    auto calls = std::make_shared<QList<MethodCall>>();
    // Has to be in place before the next probe, which makes the child call window 0 while this
    // process is still waiting for the probe's answer. The wait runs the event loop, so the inner
    // call is answered within the outer one.
    server->setWindowMethodHandler([calls](MethodCall call) { return recordCall(calls, std::move(call)); });
    const auto relayed = probe(windowId,
                               {{u"action"_s, u"invoke"_s},
                                {u"windowId"_s, u"0"_s},
                                {u"method"_s, u"meeting_exit"_s},
                                {u"arguments"_s, QVariantMap {{u"needSave"_s, 1}}}});
    ASSERT_TRUE(relayed && relayed->isSuccess());
    EXPECT_EQ(relayed->value(), u"main answers meeting_exit"_s);
    ASSERT_EQ(calls->size(), 1);
    EXPECT_EQ(calls->first().method, u"meeting_exit"_s);
    // The nested map and its integer arrive intact after crossing to the child and back.
    EXPECT_EQ(calls->first().arguments.toMap().value(u"needSave"_s), qint64(1));

    // One-way channels: a name held by one engine is refused to the other, both ways.
    ASSERT_TRUE(succeeded(test::waitFor(
        server->registerChannel(u"nolk/main_only"_s, [](MethodCall) { return answerWith(MethodResult::success()); }))));
    // The name is held in this process, so the child's attempt has to be refused across the
    // process border.
    const auto taken = probe(windowId, {{u"action"_s, u"registerChannel"_s}, {u"name"_s, u"nolk/main_only"_s}});
    ASSERT_TRUE(taken && taken->isError());
    EXPECT_EQ(taken->error().code, u"channel_taken"_s);

    const auto own = probe(windowId, {{u"action"_s, u"registerChannel"_s}, {u"name"_s, u"nolk/record_only"_s}});
    ASSERT_TRUE(own && own->isSuccess());
    const auto called = test::waitFor(
        server->invokeChannel(u"nolk/record_only"_s, u"locale_changed"_s, QVariantMap {{u"vaxoLocale"_s, u"en_US"_s}}),
        kProcessBound);
    ASSERT_TRUE(called && called->isSuccess());
    // The receiver is the child's own id, which shows that the call was handled there and not in
    // this process.
    EXPECT_EQ(called->value().toMap().value(u"receiver"_s), windowId);
    EXPECT_EQ(called->value().toMap().value(u"method"_s), u"locale_changed"_s);
    const auto refused = test::waitFor(server->registerChannel(u"nolk/record_only"_s, {}));
    ASSERT_TRUE(refused && refused->isError());
    EXPECT_EQ(refused->error().code, u"channel_taken"_s);

    // Closing it ends its engine; the list changes without it.
    ASSERT_TRUE(succeeded(test::waitFor(server->closeWindow(windowId), kProcessBound)));
    const QList<WindowDefinition> mainOnly {{u"0"_s, QString()}};
    // The change is waited for, as the closing answer and the list signal need not arrive
    // together. Reading the last entry is valid because the list was checked to be non-empty
    // above.
    ASSERT_TRUE(waitUntil([&] { return changes.last() == mainOnly; }, kProcessBound));
    const auto remaining = test::waitFor(server->windows());
    ASSERT_TRUE(remaining);
    EXPECT_EQ(remaining->value(), mainOnly);
    // An id that has been closed is answered with an error at once, not left to time out.
    const auto afterExit = test::waitFor(server->invokeMethod(windowId, u"m"_s));
    ASSERT_TRUE(afterExit && afterExit->isError());
    EXPECT_EQ(afterExit->error().code, u"unknown_window"_s);
    // Its channel went with it.
    ASSERT_TRUE(succeeded(test::waitFor(server->registerChannel(
        u"nolk/record_only"_s, [](MethodCall) { return answerWith(MethodResult::success()); }))));
}

TEST_F(MultiWindowProcessTest, ShowHideAndFocusReachTheOtherWindow)
{
    const QString windowId = create(u"{}"_s, WindowVisibility::Shown);
    ASSERT_FALSE(windowId.isEmpty());
    // Asks the window's process for its visibility. A failed ping counts as not visible.
    const auto visible = [&] {
        const auto ping = probe(windowId, {{u"action"_s, u"ping"_s}});
        return ping && ping->isSuccess() && ping->value().toMap().value(u"visible"_s).toBool();
    };
    EXPECT_TRUE(visible()) << "created shown";

    ASSERT_TRUE(succeeded(test::waitFor(server->hideWindow(windowId), kProcessBound)));
    EXPECT_FALSE(visible());
    ASSERT_TRUE(succeeded(test::waitFor(server->focusWindow(windowId), kProcessBound)));
    EXPECT_TRUE(visible()) << "focusing shows it";
    // Hidden once more, so that the following show has something to change.
    ASSERT_TRUE(succeeded(test::waitFor(server->hideWindow(windowId), kProcessBound)));
    ASSERT_TRUE(succeeded(test::waitFor(server->showWindow(windowId), kProcessBound)));
    EXPECT_TRUE(visible());
}

TEST_F(MultiWindowProcessTest, WindowsEndWithTheSession)
{
    const QString windowId = create(u"{}"_s, WindowVisibility::Hidden);
    ASSERT_FALSE(windowId.isEmpty());
    const auto ping = probe(windowId, {{u"action"_s, u"ping"_s}});
    ASSERT_TRUE(ping && ping->isSuccess());
    // Fetched while the process can still answer; it is needed after the server is gone.
    const auto pid = pid_t(ping->value().toMap().value(u"processId"_s).toLongLong());
    // kill() takes zero and negative numbers as process groups, so the check below would not be
    // about this one process.
    ASSERT_GT(pid, 0);

    // No wait follows, so the destructor itself has to see the child end before it returns.
    server.reset();
    // Signal 0 is not delivered and only tests whether the process exists. An ended child that has
    // not been reaped would still be found, so ESRCH proves both.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH) << "the window process is gone and reaped";
}

TEST_F(MultiWindowProcessTest, TheApplicationsQuitEndsTheWindowsAndRemovesTheSocket)
{
    const QString windowId = create(u"{}"_s, WindowVisibility::Hidden);
    ASSERT_FALSE(windowId.isEmpty());
    const auto ping = probe(windowId, {{u"action"_s, u"ping"_s}});
    ASSERT_TRUE(succeeded(ping));
    const auto pid = pid_t(ping->value().toMap().value(u"processId"_s).toLongLong());
    ASSERT_GT(pid, 0);
    // Read while the server is listening, to look for the file afterwards.
    const QString socket = server->serverName();
    ASSERT_TRUE(QFileInfo::exists(socket));

    // The application's own quit, as a SIGTERM ends it; the layer is still in place afterwards.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    // The exit is queued on a timer because it has no effect before the loop runs. Everything
    // checked below has to be finished when exec() returns, as nothing waits after it.
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH) << "the window process is gone and reaped";
    EXPECT_FALSE(QFileInfo::exists(socket)) << "no socket file is left behind";
    EXPECT_FALSE(server->isListening());
    // A request after the quit gets an error instead of starting a process that nobody would end.
    const auto after = test::waitFor(server->createWindow(u"{}"_s));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->error().code, u"create_failed"_s) << "the session is over";
}

// The real program as the user starts it: a SIGTERM ends it through its quit.
TEST(MultiWindowProcessSignalTest, SigtermEndsTheMainProcessCleanlyAndRemovesItsSocket)
{
    ASSERT_TRUE(QFileInfo(builtProgram()).isExecutable());
    QProcess nolk;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Lets the program start on a machine without a display.
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    nolk.setProcessEnvironment(environment);
    // Puts both output streams into the text that the failure messages print.
    nolk.setProcessChannelMode(QProcess::MergedChannels);
    nolk.start(builtProgram(), QStringList());
    ASSERT_TRUE(nolk.waitForStarted(10000));
    // The name carries the process id, so it can be worked out from outside: process 4242 would
    // use windows-4242.socket.
    const QString socket = LocalSocketSecurity::privateSocketFolder() + u"/windows-"_s
        + QString::number(nolk.processId()) + u".socket"_s;
    // Ends on either outcome, so a program that dies early does not use up the whole limit. The
    // second look at the file tells the two apart.
    const bool serving
        = waitUntil([&] { return QFileInfo::exists(socket) || nolk.state() == QProcess::NotRunning; }, kProcessBound)
        && QFileInfo::exists(socket);

    // Sends SIGTERM. The assertions wait until the process has ended, so a failed one does not
    // leave it running and the output is complete.
    nolk.terminate();
    const bool ended = nolk.waitForFinished(int(std::chrono::milliseconds(kProcessBound).count()));
    // Forced only when the signal was not enough; the test still fails below, because ended stays
    // false.
    if (!ended) {
        nolk.kill();
        nolk.waitForFinished();
    }
    const std::string output = nolk.readAll().toStdString();
    ASSERT_TRUE(serving) << "the main process serves its windows on " << socket.toStdString() << "\n" << output;
    ASSERT_TRUE(ended) << output;
    // A process killed by the signal would report a crash exit, and its exit code would mean
    // nothing, so this is checked before the code.
    EXPECT_EQ(nolk.exitStatus(), QProcess::NormalExit) << "not killed by the signal\n" << output;
    EXPECT_EQ(nolk.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(socket)) << "no socket file is left behind";
}

} // namespace
} // namespace nolk::test
