/*
 * Plays a new user's first import from sign-in to the finished list entry, with the real program,
 * a demo gateway and a private desktop. Controls are found and pressed over the accessibility bus
 * by their localized names, while progress is read from the program's output and from the
 * gateway's own list of recordings. The order of the start matters: the X server comes first, then
 * the bus that needs its display, then the gateway, and last the program, which gets the bus
 * address in its environment. Each step waits for the control or log line that shows the one
 * before it has taken effect.
 */
#include "app/generated/l10n/l10n.h"
#include "tests/integration/startup/atspi_test_client.h"
#include "tests/integration/startup/xvfb_test_support.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting.h"
#include "tests/support/shot_support.h"
#include "tests/support/test_environment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QStandardPaths>
#include <QtCore/QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

const QString kImportPress = u"Press"_s;

// Seconds of a 440 Hz tone as a 16 kHz mono 16-bit WAV.
QByteArray importToneWav(int seconds)
{
    // 20 seconds give 320000 samples, which at two bytes each make 640000 bytes of PCM.
    const int samples = 16000 * seconds;
    // Left uninitialized because the loop below writes each sample.
    QByteArray pcm(samples * 2, Qt::Uninitialized);
    for (int i = 0; i < samples; ++i)
        qToLittleEndian<qint16>(qint16(8000 * std::sin(2 * M_PI * 440 * i / 16000.0)), pcm.data() + 2 * i);
    QByteArray wav("RIFF");
    const auto u32 = [&wav](quint32 v) { wav.append(reinterpret_cast<const char *>(&v), 4); };
    const auto u16 = [&wav](quint16 v) { wav.append(reinterpret_cast<const char *>(&v), 2); };
    // The RIFF size counts what follows this field: 4 bytes of "WAVE", 24 of the format chunk and
    // 8 of the data chunk's header, 36 in all, plus the samples. For 20 seconds that is 640036.
    u32(quint32(36 + pcm.size()));
    wav.append("WAVEfmt ");
    // Length of the format fields that follow: PCM, one channel, sample rate, byte rate, bytes per
    // frame, bits per sample.
    u32(16);
    u16(1);
    u16(1);
    u32(16000);
    // Byte rate: 16000 frames of 2 bytes each. It has to change together with the rate, the
    // channels or the sample width.
    u32(32000);
    u16(2);
    u16(16);
    wav.append("data");
    u32(quint32(pcm.size()));
    return wav + pcm;
}

// The real program on the demo gateway, its object store and private cloud
// included, on a desktop of the test's own, driven as a screen reader drives
// it; NOLK_IMPORT_SHOTS names a folder for the screen at each step.
class MeetingImportXvfbTest : public ::testing::Test {
protected:
    // The test loads the texts of the program's locale into this process; this load runs after a
    // failed or skipped case too.
    void TearDown() override { (void)test::waitFor(S::load(UiLocale {u"zh"_s, std::nullopt, u"CN"_s})); }

    AtspiNode waitFor(const std::function<AtspiNode()> &match) { return client.waitFor(match, run.nolk()); }
    // A control with this name that can be pressed.
    AtspiNode waitForPressable(const AtspiNode &root, const QString &name)
    {
        // The name alone is not enough, since a node without a press action can carry the same
        // text. The tree is searched anew at each try, so controls that appear later are found.
        return waitFor([&] {
            return client.find(root, [&](const AtspiNode &node) {
                return client.name(node) == name && client.actions(node).contains(kImportPress);
            });
        });
    }
    void shoot(const QString &name)
    {
        // Has to come before the grab: the test opens the input connection only when a shot folder
        // is set.
        if (shots.isEmpty())
            return;
        const QImage screen = input.grab(QRect(0, 0, 1920, 1080));
        EXPECT_FALSE(screen.isNull()) << "no picture of the screen";
        EXPECT_TRUE(screen.save(shots + u'/' + name + u".png"_s)) << name.toStdString();
    }
    std::string tree(const AtspiNode &root) const { return client.dump(root).toStdString(); }
    std::string logs() const { return QString(run.output() + run.gatewayOutput()).toStdString(); }

    // Members are destroyed in reverse order, so the client and the program's run go before the
    // bus, and the bus before the X server they depend on.
    PrivateXServer server;
    PrivateAccessibilityBus bus;
    DemoNolkRun run;
    AtspiClient client;
    XTestInput input;
    QString shots = shotFolder("NOLK_IMPORT_SHOTS");
};

TEST_F(MeetingImportXvfbTest, ANewUserImportsAWavThatIsUploadedRegisteredAndListedAsTranscribing)
{
    const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_s);
    if (xvfb.isEmpty() || QStandardPaths::findExecutable(u"dbus-daemon"_s).isEmpty()
        || PrivateAccessibilityBus::launcherPath().isEmpty())
        GTEST_SKIP() << "Xvfb, dbus-daemon or at-spi2-core's launcher is missing";
    ASSERT_TRUE(server.start(xvfb)) << "Xvfb did not start";
    ASSERT_TRUE(bus.start(TestEnvironment::root() + u"/runtime"_s, server.display()))
        << "the accessibility bus did not start";
    if (!shots.isEmpty()) {
        ASSERT_TRUE(input.open(server.display())) << "libXtst is missing";
    }
    const QString folder = TestEnvironment::home() + u"/Music"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString wav = folder + u"/standup.wav"_s;
    {
        // The scope closes the file, so its data is written out before the program opens it.
        QFile file(wav);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(importToneWav(20));
    }
    QString error;
    ASSERT_TRUE(run.startGateway(error)) << error.toStdString();
    QProcessEnvironment extra;
    extra.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.sessionAddress());
    // Makes Qt publish its accessibility tree even though no screen reader has announced itself on
    // this bus.
    extra.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
    ASSERT_TRUE(run.startNolk(server.display(), extra));
    ASSERT_TRUE(run.sawLine(u"restore → signedOut"_s)) << logs();
    ASSERT_TRUE(client.connect(bus.sessionAddress()));
    const AtspiNode app = waitFor([&] { return client.application(u"Nolk"_s); });
    ASSERT_FALSE(app.isNull()) << "Nolk is not on the accessibility bus\n" << logs();
    // A locale such as "en_US" splits into "en" and "US"; without an underscore the country is an
    // empty string.
    const QStringList parts = run.locale().split(u'_');
    const std::optional<S> loaded = test::waitFor(S::load(UiLocale {parts.value(0), std::nullopt, parts.value(1)}));
    ASSERT_TRUE(loaded);
    const S s = *loaded;

    // A new user, signed in by the demo's e-mail link.
    const AtspiNode email = waitFor([&] { return client.findEditableText(app, s.commonEmail()); });
    ASSERT_FALSE(email.isNull()) << tree(app);
    ASSERT_TRUE(client.setTextContents(email, u"ada@example.com"_s));
    const AtspiNode send = waitForPressable(app, s.authSendLink());
    // The press is tried again until it is reported as done, so a button that is not ready yet
    // only delays the test.
    ASSERT_TRUE(waitUntil([&] { return client.doAction(send, kImportPress); }, kXvfbStartBound)) << tree(app);
    ASSERT_TRUE(run.openSignInLink(u"ada@example.com"_s, error)) << error.toStdString();
    ASSERT_TRUE(run.sawLine(u"[NolkDesktopApp] home → signed-in u-1001:pro"_s)) << logs();

    // The recordings page, its add menu and its upload entry.
    const AtspiNode recordings = waitForPressable(app, s.navMeeting());
    ASSERT_FALSE(recordings.isNull()) << tree(app);
    ASSERT_TRUE(client.doAction(recordings, kImportPress));
    const AtspiNode add = waitForPressable(app, s.meetingAddRecording());
    ASSERT_FALSE(add.isNull()) << tree(app);
    ASSERT_TRUE(client.doAction(add, kImportPress));
    const AtspiNode upload = waitForPressable(app, s.meetingUploadRecording());
    ASSERT_FALSE(upload.isNull()) << tree(app);
    shoot(u"1-add-recording"_s);
    ASSERT_TRUE(client.doAction(upload, kImportPress));

    // The file dialog, after the points and capacity checks.
    const AtspiNode fileName = waitFor([&] {
        // The dialog's field is matched by an English word rather than a text of s: an editable
        // node whose name contains "name" in either case, such as "File name:". The "Open" button
        // below is matched in the same way.
        return client.find(app, [&](const AtspiNode &node) {
            return client.hasState(node, AtspiState::editable)
                && client.name(node).contains(u"name"_s, Qt::CaseInsensitive);
        });
    });
    ASSERT_FALSE(fileName.isNull()) << tree(app) << logs();
    ASSERT_TRUE(client.setTextContents(fileName, wav));
    shoot(u"2-file-dialog"_s);
    const AtspiNode open = waitForPressable(app, u"Open"_s);
    ASSERT_FALSE(open.isNull()) << tree(app);
    ASSERT_TRUE(client.doAction(open, kImportPress));

    // Uploaded to the demo's object store, registered, and listed as transcribing.
    QJsonArray listed;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Fetched anew at each try. While the list is empty, at(0) yields an undefined value
            // whose title reads as an empty string, so the wait goes on.
            listed = demoRecordingsListed(run.gatewayBaseUrl());
            return listed.at(0).toObject().value(u"title"_s).toString() == u"standup.wav"_s
                || run.nolk().state() == QProcess::NotRunning;
        },
        kXvfbStartBound))
        << QJsonDocument(listed).toJson().toStdString() << logs();
    // These checks read the list of the last try. They also catch a program that died early, which
    // ends the wait above without the recording being listed.
    EXPECT_EQ(listed.at(0).toObject().value(u"status"_s).toString(), u"Transcribing"_s);
    EXPECT_TRUE(listed.at(0).toObject().value(u"meetingId"_s).toString().startsWith(u"imported-"_s));
    const AtspiNode row = waitFor([&] {
        // Matched by a part of the name, so a row may announce more than the title.
        return client.find(app, [&](const AtspiNode &node) { return client.name(node).contains(u"standup.wav"_s); });
    });
    EXPECT_FALSE(row.isNull()) << "the imported meeting is not in the list\n" << tree(app);
    shoot(u"3-listed"_s);
    EXPECT_FALSE(run.output().contains(u"upload failed"_s, Qt::CaseInsensitive)) << logs();

    // Stopped explicitly, because the exit status below means something only once the process has
    // ended.
    stopProcess(run.nolk());
    EXPECT_EQ(run.nolk().exitStatus(), QProcess::NormalExit);
}

} // namespace
} // namespace nolk::test
