#include "app/common/channels/channel_names.h"
#include "nolk_system_audio/nolk_system_audio_channels.h"
#include "runtime/testing/test_hooks.h"
#include "runtime/windows/multi_window_server.h"
#include "tests/integration/host/meeting_process_test_support.h"
#include "tests/integration/host/x_test_windows.h"
#include "tests/integration/startup/xvfb_test_support.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/nolk_test_process.h"
#include "tests/support/test_environment.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtCore/QStandardPaths>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// The program loads its libraries and starts under the sanitizers.
constexpr auto kHostProcessBound = 60s;
constexpr int kHostProcessBoundMs = 60000;

// A real Nolk process with its output collected.
struct HostAppProcess {
    QProcess process;
    QString output;

    ~HostAppProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    void start(const QString &deployment) { startNolkOffscreen(process, output, deployment); }
    void startOnDisplay(const QString &deployment, const QString &display)
    {
        startNolkOnDisplay(process, output, deployment, display);
    }

    bool says(const QString &text) const { return output.contains(text); }
};

// Sends this process's error output, and so that of the processes it starts, to a file while it lives.
class HostAppErrorOutputCapture final {
public:
    explicit HostAppErrorOutputCapture(const QString &path)
        : m_path(path)
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (file >= 0) {
            ::dup2(file, STDERR_FILENO);
            ::close(file);
        }
    }
    ~HostAppErrorOutputCapture()
    {
        std::fflush(stderr);
        if (m_saved >= 0) {
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
        }
    }
    HostAppErrorOutputCapture(const HostAppErrorOutputCapture &) = delete;
    HostAppErrorOutputCapture &operator=(const HostAppErrorOutputCapture &) = delete;

    QString text() const
    {
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QString m_path;
    int m_saved = -1;
};

// The channels an engine reported at start for `role`, sorted; empty until it has.
QStringList reportedHostChannels(const QString &text, const QString &role)
{
    const QRegularExpression line(u"\\[HostEngineChannels\\] role "_s + role + u": ([^\\n]*)"_s);
    const QRegularExpressionMatch match = line.match(text);
    return match.hasMatch() ? match.captured(1).trimmed().split(u' ', Qt::SkipEmptyParts) : QStringList();
}

// What every engine gets: its power events, the desktop channels and the plug-in's.
QStringList everyEngineChannels()
{
    return {
        kSystemAudioChannel.toString(),
        kSystemAudioStatusChannel.toString(),
        kSystemAudioStreamChannel.toString(),
        kRecordingPowerEventsChannel.toString(),
        kDesktopAnalyticsChannel.toString(),
        kDesktopAudioInputChannel.toString(),
        kDesktopCalendarChannel.toString(),
        kDesktopCameraChannel.toString(),
        kDesktopMeetingDetectionChannel.toString(),
        kDesktopPermissionsChannel.toString(),
        kDesktopSystemProxyChannel.toString(),
    };
}

// The program's main window on the display: its largest window on screen.
std::optional<XTopLevel> viewableMainWindowOf(XTestDisplay &display, qint64 pid)
{
    std::optional<XTopLevel> largest;
    for (const XTopLevel &window : display.topLevels()) {
        if (window.pid != pid || !window.viewable)
            continue;
        if (!largest || window.size.width() * window.size.height() > largest->size.width() * largest->size.height())
            largest = window;
    }
    return largest;
}

bool xWindowViewable(XTestDisplay &display, quint32 id)
{
    const QList<XTopLevel> windows = display.topLevels();
    return std::any_of(windows.cbegin(), windows.cend(),
                       [id](const XTopLevel &window) { return window.id == id && window.viewable; });
}

QStringList sortedHostChannels(QStringList names)
{
    names.sort();
    return names;
}

class HostAppProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gateway.listen());
        deployment = writeGatewayDeploymentFile(gateway.baseUrl());
        ASSERT_FALSE(deployment.isEmpty());
    }

    // A main process that hears second launches.
    void startMain()
    {
        main.start(deployment);
        ASSERT_TRUE(main.process.waitForStarted(kHostProcessBoundMs));
        ASSERT_TRUE(test::waitUntil([&] { return main.says(u"hearing second launches on"_s); }, kHostProcessBound))
            << main.output.toStdString();
    }

    // The main process on a private X server: its main window once the server shows it (and the
    // process has logged `ready`, when given); nothing when it ended or never showed one in time.
    std::optional<XTopLevel> startMainOnDisplay(const PrivateXServer &server, XTestDisplay &display,
                                                const QString &ready = {})
    {
        main.startOnDisplay(deployment, server.display());
        if (!main.process.waitForStarted(kHostProcessBoundMs))
            return std::nullopt;
        const qint64 pid = main.process.processId();
        std::optional<XTopLevel> window;
        const bool shown = test::waitUntil(
            [&] {
                window = viewableMainWindowOf(display, pid);
                return (window && (ready.isEmpty() || main.says(ready)))
                    || main.process.state() == QProcess::NotRunning;
            },
            kXvfbStartBound);
        return shown ? window : std::nullopt;
    }

    FakeGateway gateway;
    QString deployment;
    HostAppProcess main;
};

TEST_F(HostAppProcessTest, ASecondLaunchHandsItselfToTheRunningMainProcessAndExits)
{
    startMain();
    HostAppProcess second;
    second.start(deployment);
    ASSERT_TRUE(second.process.waitForFinished(kHostProcessBoundMs));
    second.output += QString::fromUtf8(second.process.readAll());
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_TRUE(second.says(u"the running main process took this launch"_s)) << second.output.toStdString();
    EXPECT_FALSE(second.says(u"hearing second launches on"_s)) << "no second main process";
    EXPECT_TRUE(test::waitUntil([&] { return main.says(u"second launch: reopening"_s); }, kHostProcessBound));
    EXPECT_EQ(main.process.state(), QProcess::Running);

    // Once the running one is gone, a launch is a main process again.
    main.process.terminate();
    ASSERT_TRUE(main.process.waitForFinished(kHostProcessBoundMs));
    HostAppProcess next;
    next.start(deployment);
    EXPECT_TRUE(test::waitUntil([&] { return next.says(u"hearing second launches on"_s); }, kHostProcessBound))
        << next.output.toStdString();
}

// Terminated while it starts: the lines logged before the log file opened are in it too.
TEST_F(HostAppProcessTest, SigtermEndsTheProgramCleanlyWithItsLogWritten)
{
    startMain();
    main.process.terminate();
    ASSERT_TRUE(main.process.waitForFinished(kHostProcessBoundMs));
    EXPECT_EQ(main.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(main.process.exitCode(), 0);

    // The program's log file (its documents folder is under the hidden data folder) holds the first line and the last.
    QString written;
    QDirIterator files(TestEnvironment::root(), {u"nolk_app_*.log"_s}, QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            written += QString::fromUtf8(file.readAll());
    }
    EXPECT_TRUE(written.contains(u"[MultiWindow] serving windows on"_s)) << written.toStdString();
    EXPECT_TRUE(written.contains(u"[Host] SIGTERM: quitting"_s)) << main.output.toStdString();
}

// The real program on an X server of its own, its main window closed as a window manager's close button does.
TEST_F(HostAppProcessTest, ClosingTheMainWindowHidesItAndASecondLaunchShowsItAgain)
{
    const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_s);
    if (xvfb.isEmpty())
        GTEST_SKIP() << "Xvfb is missing";
    PrivateXServer server;
    ASSERT_TRUE(server.start(xvfb)) << "Xvfb did not start";
    XTestDisplay display;
    ASSERT_TRUE(display.open(server.display()));
    // The program ends before the display it is on.
    const auto stopMain = qScopeGuard([this] { stopProcess(main.process); });
    // Closed only once the X server shows it: a close before the map is no user's.
    const std::optional<XTopLevel> window = startMainOnDisplay(server, display);
    ASSERT_TRUE(window) << main.output.toStdString();
    ASSERT_TRUE(display.requestClose(window->id));
    EXPECT_TRUE(test::waitUntil(
        [&] { return !xWindowViewable(display, window->id) || main.process.state() == QProcess::NotRunning; },
        kHostProcessBound));
    EXPECT_FALSE(xWindowViewable(display, window->id));
    EXPECT_TRUE(
        test::waitUntil([&] { return main.says(u"[MainHostWindow] close: main window hidden"_s); }, kHostProcessBound))
        << main.output.toStdString();
    EXPECT_EQ(main.process.state(), QProcess::Running) << "closing hides; the program runs on";
    ASSERT_TRUE(main.says(u"hearing second launches on"_s)) << main.output.toStdString();

    HostAppProcess second;
    second.startOnDisplay(deployment, server.display());
    ASSERT_TRUE(second.process.waitForFinished(kHostProcessBoundMs));
    second.output += QString::fromUtf8(second.process.readAll());
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_TRUE(second.says(u"the running main process took this launch"_s)) << second.output.toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return xWindowViewable(display, window->id); }, kHostProcessBound))
        << main.output.toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return main.says(u"reopen: main window shown"_s); }, kHostProcessBound))
        << main.output.toStdString();
    EXPECT_EQ(main.process.state(), QProcess::Running);
}

// The real program on an X server of its own: Ctrl+Q typed into its main window ends it.
TEST_F(HostAppProcessTest, CtrlQInTheMainWindowEndsTheProgram)
{
    const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_s);
    if (xvfb.isEmpty())
        GTEST_SKIP() << "Xvfb is missing";
    PrivateXServer server;
    ASSERT_TRUE(server.start(xvfb)) << "Xvfb did not start";
    XTestDisplay display;
    ASSERT_TRUE(display.open(server.display()));
    const auto stopMain = qScopeGuard([this] { stopProcess(main.process); });
    const std::optional<XTopLevel> window
        = startMainOnDisplay(server, display, u"[MeetingRecordExitBridge] registerMainWindow ok"_s);
    ASSERT_TRUE(window) << main.output.toStdString();

    constexpr quint32 kKeysymQ = 0x71;
    ASSERT_TRUE(display.typeKey(window->id, kKeysymQ, XCB_MOD_MASK_CONTROL));
    ASSERT_TRUE(main.process.waitForFinished(kHostProcessBoundMs)) << main.output.toStdString();
    main.output += QString::fromUtf8(main.process.readAll());
    EXPECT_EQ(main.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(main.process.exitCode(), 0);
    EXPECT_TRUE(main.says(u"quit: the application agreed"_s)) << main.output.toStdString();
}

TEST_F(HostAppProcessTest, EachRoleGetsExactlyItsChannels)
{
    const QString mainWindow = kMainWindowChannel.toString();
    const QString multiProcess = kMultiProcessChannel.toString();
    const QStringList push {kNativePushMethodChannel.toString(), kPushNotificationEventChannel.toString()};

    // The program the user starts.
    startMain();
    ASSERT_TRUE(
        test::waitUntil([&] { return !reportedHostChannels(main.output, u"main"_s).isEmpty(); }, kHostProcessBound))
        << main.output.toStdString();
    EXPECT_EQ(reportedHostChannels(main.output, u"main"_s),
              sortedHostChannels(everyEngineChannels() << mainWindow << multiProcess << push));

    // A window it starts (here this process serves the layer): the two window-role channels, nothing of the main
    // engine's.
    auto *server = qobject_cast<MultiWindowServer *>(MultiWindowLayer::startForEngine());
    ASSERT_TRUE(server);
    TestHooks::onReset([layer = QPointer<MultiWindowLayer>(server)] { delete layer.data(); });
    server->setProgram(QCoreApplication::applicationDirPath() + u"/Nolk"_s);
    std::optional<LayerResult<QString>> created;
    QStringList secondary;
    {
        // The window's process writes to this process's error output, which goes to a file meanwhile.
        const HostAppErrorOutputCapture capture(TestEnvironment::root() + u"/secondary-output.txt"_s);
        created = test::waitFor(server->createWindow(u"{\"businessId\":\"meeting_sync_prompt\"}"_s), kHostProcessBound);
        ASSERT_TRUE(created && created->isSuccess());
        EXPECT_TRUE(test::waitUntil(
            [&] {
                secondary = reportedHostChannels(capture.text(), u"secondary"_s);
                return !secondary.isEmpty();
            },
            kHostProcessBound));
    }
    EXPECT_EQ(secondary,
              sortedHostChannels(everyEngineChannels() << kMeetingSyncPromptWindowChannel.toString()
                                                       << kMeetingWindowRoleChannel.toString()));
    static_cast<void>(test::waitFor(server->closeWindow(created->value()), kHostProcessBound));

    // A meeting process: claimed through a fresh launch file of a living parent (this process).
    writeMeetingJson(meetingLaunchFilePath(),
                     {{u"parent_pid"_s, QCoreApplication::applicationPid()},
                      {u"timestamp"_s, unixSecondsNow()},
                      {u"conversation_id"_s, u"c-roles"_s}});
    HostAppProcess meeting;
    meeting.start(deployment);
    ASSERT_TRUE(test::waitUntil([&] { return !reportedHostChannels(meeting.output, u"meeting"_s).isEmpty(); },
                                kHostProcessBound))
        << meeting.output.toStdString();
    EXPECT_EQ(reportedHostChannels(meeting.output, u"meeting"_s),
              sortedHostChannels(everyEngineChannels() << multiProcess << push));
    EXPECT_FALSE(meeting.says(u"hearing second launches on"_s)) << "a meeting process is no second launch";
}

} // namespace
} // namespace nolk::test
