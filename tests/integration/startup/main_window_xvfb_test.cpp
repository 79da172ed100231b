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

constexpr int kStopGraceMs = 30000;
// Bounds only stop a hung child: a sanitized build on a loaded machine maps
// its window late (over 30 s was seen while every core ran other tests).
constexpr auto kStartBound = 120s;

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

// Asks the process to end and waits for it; only one that does not gets killed.
void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(kStopGraceMs)) {
        process.kill();
        process.waitForFinished(kStopGraceMs);
    }
}

// An X server of the test's own. It picks a display number nobody holds and
// names it once it accepts clients (-displayfd), so parallel runs never share
// one; it is stopped with SIGTERM, so it removes its lock and socket itself.
class PrivateXServer final {
public:
    ~PrivateXServer()
    {
        const qint64 pid = m_process.processId();
        stop(m_process);
        if (m_display < 0)
            return;
        // Only when it had to be killed: what it left, if the lock still names it.
        const QString lock = u"/tmp/.X%1-lock"_s.arg(m_display);
        QFile file(lock);
        if (pid > 0 && file.open(QIODevice::ReadOnly) && file.readAll().trimmed().toLongLong() == pid) {
            file.close();
            QFile::remove(u"/tmp/.X11-unix/X%1"_s.arg(m_display));
            QFile::remove(lock);
        }
    }

    bool start(const QString &xvfb)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // -noreset: without it the server resets whenever its last client
        // leaves, between one probe and the next.
        m_process.start(xvfb,
                        {u"-displayfd"_s, u"1"_s, u"-noreset"_s, u"-screen"_s, u"0"_s, u"1920x1080x24"_s,
                         u"-nolisten"_s, u"tcp"_s});
        if (!m_process.waitForStarted(5000))
            return false;
        // The number comes as one line once the server is ready.
        QByteArray written;
        test::waitUntil(
            [&] {
                written += m_process.readAllStandardOutput();
                return written.contains('\n') || m_process.state() == QProcess::NotRunning;
            },
            kStartBound);
        bool ok = false;
        const int display = written.left(written.indexOf('\n')).trimmed().toInt(&ok);
        if (!written.contains('\n') || !ok || display < 0)
            return false;
        m_display = display;
        return true;
    }

    QString display() const { return u":"_s + QString::number(m_display); }

private:
    QProcess m_process;
    int m_display = -1;
};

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
                                return info.contains(u"IsViewable"_s) || nolk.state() == QProcess::NotRunning;
                            },
                            kStartBound)
        && info.contains(u"IsViewable"_s);
    QString hints;
    if (mapped) {
        const QString id = QRegularExpression(u"Window id: (0x[0-9a-f]+)"_s).match(info).captured(1);
        hints = run(xprop, {u"-display"_s, display, u"-id"_s, id, u"WM_NORMAL_HINTS"_s});
    }
    // The program ends through its own quit, before the display it is on.
    stop(nolk);
    EXPECT_EQ(nolk.exitStatus(), QProcess::NormalExit);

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
