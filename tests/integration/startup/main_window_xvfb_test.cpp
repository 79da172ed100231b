#include "tests/support/coro_wait.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(5000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

int number(const QString &text, const QString &pattern)
{
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(text);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// The real program on a 1920 x 1080 X server of its own, read back through X11.
TEST(MainWindowXvfbTest, OpensAt1440By900CentredWithItsLimits)
{
    const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_s);
    const QString xwininfo = QStandardPaths::findExecutable(u"xwininfo"_s);
    const QString xprop = QStandardPaths::findExecutable(u"xprop"_s);
    if (xvfb.isEmpty() || xwininfo.isEmpty() || xprop.isEmpty())
        GTEST_SKIP() << "Xvfb, xwininfo or xprop is missing";

    // The server picks a free display and names it on its standard output.
    QProcess server;
    server.start(xvfb, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1920x1080x24"_s, u"-nolisten"_s, u"tcp"_s});
    ASSERT_TRUE(server.waitForStarted(5000));
    QString display;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            display = QString::fromUtf8(server.readAllStandardOutput()).trimmed();
            return !display.isEmpty() || server.state() == QProcess::NotRunning;
        },
        10s));
    ASSERT_FALSE(display.isEmpty()) << "Xvfb did not start";
    display.prepend(u':');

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
            info = run(xwininfo, {u"-display"_s, display, u"-name"_s, u"Nolk"_s});
            return info.contains(u"IsViewable"_s);
        },
        30s);
    QString hints;
    if (mapped) {
        const QString id = QRegularExpression(u"Window id: (0x[0-9a-f]+)"_s).match(info).captured(1);
        hints = run(xprop, {u"-display"_s, display, u"-id"_s, id, u"WM_NORMAL_HINTS"_s});
    }
    nolk.kill();
    nolk.waitForFinished(5000);
    server.kill();
    server.waitForFinished(5000);

    ASSERT_TRUE(mapped) << info.toStdString();
    EXPECT_EQ(number(info, u"Width: (\\d+)"_s), 1440);
    EXPECT_EQ(number(info, u"Height: (\\d+)"_s), 900);
    // No window manager draws a frame here: the client area is centred itself.
    EXPECT_EQ(number(info, u"Absolute upper-left X: +(\\d+)"_s), 240);
    EXPECT_EQ(number(info, u"Absolute upper-left Y: +(\\d+)"_s), 90);
    EXPECT_TRUE(hints.contains(u"minimum size: 1024 by 880"_s)) << hints.toStdString();
    EXPECT_FALSE(hints.contains(u"maximum size"_s)) << hints.toStdString();
}

} // namespace
} // namespace nolk::test
