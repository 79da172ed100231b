/*
 * Runs the built Nolk program on a private X server and checks its window from outside, through
 * the text that xwininfo and xprop print. The test waits until the window is viewable, collects
 * both reports, stops the program, and only then compares size, position and size hints. It skips
 * when one of the three X tools is not installed.
 */
#include "tests/integration/startup/xvfb_test_support.h"
#include "tests/support/coro_wait.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// The real program on a 1920 x 1080 X server of its own, read back through X11.
TEST(MainWindowXvfbTest, OpensAt1440By900CentredWithItsLimits)
{
    const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_s);
    const QString xwininfo = QStandardPaths::findExecutable(u"xwininfo"_s);
    const QString xprop = QStandardPaths::findExecutable(u"xprop"_s);
    if (xvfb.isEmpty() || xwininfo.isEmpty() || xprop.isEmpty())
        GTEST_SKIP() << "Xvfb, xwininfo or xprop is missing";

    PrivateXServer server;
    ASSERT_TRUE(server.start(xvfb)) << "Xvfb did not start";
    const QString display = server.display();

    // Declared after the server, so an early return destroys the process first, while its display
    // still exists.
    QProcess nolk;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, display);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    environment.remove(u"WAYLAND_DISPLAY"_s);
    nolk.setProcessEnvironment(environment);
    nolk.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    nolk.start(QCoreApplication::applicationDirPath() + u"/Nolk"_s);
    ASSERT_TRUE(nolk.waitForStarted(5000));

    QString info;
    const bool mapped = test::waitUntil(
                            [&] {
                                info = runProgram(xwininfo, {u"-display"_s, display, u"-name"_s, u"Nolk"_s});
                                // A program that has died also ends the wait, instead of using up
                                // the whole bound; that is why the text is tested once more below.
                                return info.contains(u"IsViewable"_s) || nolk.state() == QProcess::NotRunning;
                            },
                            kXvfbStartBound)
        && info.contains(u"IsViewable"_s);
    QString hints;
    if (mapped) {
        const QString id = QRegularExpression(u"Window id: (0x[0-9a-f]+)"_s).match(info).captured(1);
        hints = runProgram(xprop, {u"-display"_s, display, u"-id"_s, id, u"WM_NORMAL_HINTS"_s});
    }
    // The program ends through its own quit, before the display it is on.
    stopProcess(nolk);
    EXPECT_EQ(nolk.exitStatus(), QProcess::NormalExit);

    // Asserted only now, so that the program is stopped on the failing path too.
    ASSERT_TRUE(mapped) << info.toStdString();
    EXPECT_EQ(numberIn(info, u"Width: (\\d+)"_s), 1440);
    EXPECT_EQ(numberIn(info, u"Height: (\\d+)"_s), 900);
    // No window manager draws a frame here: the client area is centred itself.
    EXPECT_EQ(numberIn(info, u"Absolute upper-left X: +(\\d+)"_s), 240);
    // (1080 - 900) / 2 = 90, as (1920 - 1440) / 2 = 240 above.
    EXPECT_EQ(numberIn(info, u"Absolute upper-left Y: +(\\d+)"_s), 90);
    EXPECT_TRUE(hints.contains(u"minimum size: 1024 by 880"_s)) << hints.toStdString();
    // Empty hints would pass here, but they fail the line above.
    EXPECT_FALSE(hints.contains(u"maximum size"_s)) << hints.toStdString();
}

} // namespace
} // namespace nolk::test
