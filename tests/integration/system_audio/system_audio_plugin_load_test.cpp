#include "tests/integration/system_audio/pulse_test_server.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QMap>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QStringList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// What nolk_system_audio_load_check printed: its steps' answers and its log.
struct LoadCheck {
    bool exitedCleanly = false;
    QMap<QString, QString> steps;
    QStringList logLines;

    // Log lines that say the client library could not be used.
    QStringList unusableLibraryLines() const { return logLines.filter(u"client library cannot be used"_s); }
};

// Runs the helper on the built plug-in against `server`, with `libraryPath` (when set) searched first.
LoadCheck runLoadCheck(const test::PulseTestServer &server, const QString &libraryPath = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"PULSE_SERVER"_s, server.serverString());
    if (!libraryPath.isEmpty())
        environment.insert(u"LD_LIBRARY_PATH"_s, libraryPath);
    QProcess process;
    process.setProcessEnvironment(environment);
    const QString bin = QCoreApplication::applicationDirPath();
    process.start(bin + u"/nolk_system_audio_load_check"_s, {bin + u"/libnolk_system_audio.so"_s});
    LoadCheck check;
    // The bound only stops a hung helper.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return check;
    }
    check.exitedCleanly = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    for (const QString &line : QString::fromLocal8Bit(process.readAllStandardOutput()).split(u'\n')) {
        const qsizetype space = line.indexOf(u' ');
        if (space > 0)
            check.steps.insert(line.left(space), line.mid(space + 1));
    }
    check.logLines = QString::fromLocal8Bit(process.readAllStandardError()).split(u'\n');
    return check;
}

// Whether a comma-separated list of mapped files holds the client library itself.
bool holdsPulseClient(const QString &files)
{
    for (const QString &file : files.split(u',', Qt::SkipEmptyParts))
        if (QFileInfo(file).fileName().startsWith(u"libpulse.so.0"))
            return true;
    return false;
}

// The loader maps no libpulse for the plug-in; its first question to the sound server does.
TEST(SystemAudioPluginLoadTest, LoadingMapsNoLibpulseAndTheFirstProbeOpensIt)
{
    test::PulseTestServer server;
    ASSERT_TRUE(server.start()) << server.failure().toStdString();
    const LoadCheck check = runLoadCheck(server);

    EXPECT_TRUE(check.exitedCleanly) << check.logLines.join(u'\n').toStdString();
    ASSERT_TRUE(check.steps.contains(u"loaded"_s));
    EXPECT_EQ(check.steps.value(u"loaded"_s), QString());
    EXPECT_EQ(check.steps.value(u"getAvailableBackends"_s), u"pulseMonitor"_s);
    EXPECT_EQ(check.steps.value(u"startCapture"_s), u"true"_s);
    EXPECT_EQ(check.steps.value(u"stopCapture"_s), u"true"_s);
    EXPECT_TRUE(holdsPulseClient(check.steps.value(u"asked"_s))) << check.steps.value(u"asked"_s).toStdString();
    EXPECT_TRUE(check.unusableLibraryLines().isEmpty());
}

// A libpulse.so.0 that lacks the functions is no backend, even with a sound server up, and is said once.
TEST(SystemAudioPluginLoadTest, AClientLibraryWithoutItsFunctionsMeansNoBackendAndOneLogLine)
{
    test::PulseTestServer server;
    ASSERT_TRUE(server.start()) << server.failure().toStdString();
    const LoadCheck check = runLoadCheck(server, QCoreApplication::applicationDirPath() + u"/fake_pulse_client"_s);

    EXPECT_TRUE(check.exitedCleanly) << check.logLines.join(u'\n').toStdString();
    ASSERT_TRUE(check.steps.contains(u"asked"_s));
    EXPECT_EQ(check.steps.value(u"loaded"_s), QString());
    EXPECT_EQ(check.steps.value(u"getAvailableBackends"_s), QString());
    EXPECT_EQ(check.steps.value(u"startCapture"_s), u"UNSUPPORTED_BACKEND"_s);
    EXPECT_EQ(check.steps.value(u"stopCapture"_s), u"NOT_CAPTURING"_s);
    // The unusable library is let go again.
    EXPECT_EQ(check.steps.value(u"asked"_s), QString());
    const QStringList unusable = check.unusableLibraryLines();
    ASSERT_EQ(unusable.size(), 1) << check.logLines.join(u'\n').toStdString();
    EXPECT_TRUE(unusable.front().contains(u"fake_pulse_client/libpulse.so.0: undefined symbol: pa_context_connect"))
        << unusable.front().toStdString();
}

} // namespace
} // namespace nolk
