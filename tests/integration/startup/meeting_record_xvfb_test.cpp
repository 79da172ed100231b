#include "app/generated/l10n/l10n.h"
#include "tests/integration/startup/atspi_test_client.h"
#include "tests/integration/startup/xvfb_test_support.h"
#include "tests/integration/system_audio/pulse_pipe_microphone.h"
#include "tests/integration/system_audio/pulse_test_server.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting.h"
#include "tests/support/test_environment.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// The demo's first two lines: the words come as the audio that carries them reaches the gateway.
const QString kFirstLine = u"Good morning everyone, thanks for joining the weekly product sync."_s;
const QString kSecondLineStart = u"Morning."_s;

// The real program, its record window and the demo gateway on a desktop of
// the test's own (X server, session and accessibility bus, sound server with
// a tone on the speakers and a microphone that hums), driven as a screen
// reader drives it.
class MeetingRecordXvfbTest : public ::testing::Test {
protected:
    // The texts of the program's locale were loaded here to find its controls by name.
    void TearDown() override { (void)test::waitFor(S::load(UiLocale {u"zh"_s, std::nullopt, u"CN"_s})); }

    AtspiNode waitFor(const std::function<AtspiNode()> &match) { return client.waitFor(match, run.nolk()); }
    AtspiNode waitForNode(const AtspiNode &root, const QString &role, const QString &name)
    {
        return waitFor([&] { return client.findByRoleAndName(root, role, name); });
    }
    std::string tree(const AtspiNode &root) const { return client.dump(root).toStdString(); }
    // The lines of the live transcript so far.
    QStringList transcriptLines(const AtspiNode &transcript) const
    {
        QStringList lines;
        for (const AtspiNode &row : client.children(transcript))
            if (client.roleName(row) == u"list item")
                lines.append(client.name(row));
        return lines;
    }
    std::string logs() const { return QString(run.output() + run.gatewayOutput()).toStdString(); }

    // The screen, for a person to look at, when NOLK_RECORD_SHOT_DIR names a folder.
    void saveShot(const QString &name)
    {
        const QString dir = qEnvironmentVariable("NOLK_RECORD_SHOT_DIR");
        if (dir.isEmpty())
            return;
        XTestInput input;
        ASSERT_TRUE(input.open(server.display()));
        const QImage screen = input.grab(QRect(0, 0, 1920, 1080));
        ASSERT_FALSE(screen.isNull());
        EXPECT_TRUE(screen.save(dir + u'/' + name));
    }
    static bool canRun()
    {
        return !QStandardPaths::findExecutable(u"Xvfb"_s).isEmpty()
            && !QStandardPaths::findExecutable(u"dbus-daemon"_s).isEmpty()
            && !QStandardPaths::findExecutable(u"pulseaudio"_s).isEmpty()
            && !PrivateAccessibilityBus::launcherPath().isEmpty();
    }
    // The X server, the buses, the sound server with `defaultSource` as the
    // input, the demo gateway and Nolk on its login page; the program's texts.
    std::optional<S> startDesktop(const QString &defaultSource)
    {
        EXPECT_TRUE(server.start(QStandardPaths::findExecutable(u"Xvfb"_s))) << "Xvfb did not start";
        EXPECT_TRUE(bus.start(TestEnvironment::root() + u"/runtime"_s, server.display()))
            << "the accessibility bus did not start";
        EXPECT_TRUE(sound.start()) << sound.failure().toStdString();
        EXPECT_TRUE(sound.setDefaultSource(defaultSource));
        if (microphone) {
            EXPECT_TRUE(microphone->open());
            microphone->startFeeding();
        }
        QString error;
        EXPECT_TRUE(run.startGateway(error)) << error.toStdString();
        QProcessEnvironment extra;
        extra.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.sessionAddress());
        extra.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
        extra.insert(u"PULSE_SERVER"_s, sound.serverString());
        if (::testing::Test::HasFailure() || !run.startNolk(server.display(), extra))
            return std::nullopt;
        EXPECT_TRUE(run.sawLine(u"restore → signedOut"_s)) << logs();
        EXPECT_TRUE(client.connect(bus.sessionAddress()));
        shell = waitFor([&] { return client.application(u"Nolk"_s); });
        EXPECT_FALSE(shell.isNull()) << "Nolk is not on the accessibility bus\n" << logs();
        const QStringList parts = run.locale().split(u'_');
        std::optional<S> loaded = test::waitFor(S::load(UiLocale {parts.value(0), std::nullopt, parts.value(1)}));
        if (::testing::Test::HasFailure())
            return std::nullopt;
        return loaded;
    }
    // Signed in by the demo's e-mail link, a new recording from the sidebar
    // after the consent: the record window, a second application on the bus.
    AtspiNode openRecordWindow(const S &s)
    {
        const AtspiNode email = waitFor([&] { return client.findEditableText(shell, s.commonEmail()); });
        EXPECT_FALSE(email.isNull()) << tree(shell);
        EXPECT_TRUE(client.setTextContents(email, u"ada@example.com"_s));
        const AtspiNode send = waitForNode(shell, u"push button"_s, s.authSendLink());
        EXPECT_TRUE(waitUntil([&] { return client.doAction(send, kAtspiPress); }, kXvfbStartBound)) << tree(shell);
        QString error;
        EXPECT_TRUE(run.openSignInLink(u"ada@example.com"_s, error)) << error.toStdString();
        EXPECT_TRUE(run.sawLine(u"[NolkDesktopApp] home → signed-in u-1001:pro"_s)) << logs();

        // The sidebar's new recording asks for the recording consent first.
        const AtspiNode newRecording = waitForNode(shell, u"push button"_s, s.meetingUploadNewRecording());
        EXPECT_FALSE(newRecording.isNull()) << tree(shell);
        EXPECT_TRUE(client.doAction(newRecording, kAtspiPress))
            << client.actions(newRecording).join(u',').toStdString();
        const AtspiNode consent = waitFor([&] {
            return client.find(shell, [&](const AtspiNode &node) {
                return client.name(node) == s.meetingRecordComplianceCheckbox() && !client.actions(node).isEmpty();
            });
        });
        EXPECT_FALSE(consent.isNull()) << tree(shell);
        const AtspiNode start = client.findByRoleAndName(shell, u"push button"_s, s.meetingRecordComplianceStart());
        EXPECT_FALSE(start.isNull()) << tree(shell);
        EXPECT_FALSE(client.hasState(start, AtspiState::enabled)) << "not before the consent is given";
        if (::testing::Test::HasFailure())
            return {};
        EXPECT_TRUE(client.doAction(consent, client.actions(consent).constFirst()));
        EXPECT_TRUE(waitUntil([&] { return client.hasState(start, AtspiState::enabled); }, kXvfbStartBound))
            << tree(shell);
        EXPECT_TRUE(client.doAction(start, kAtspiPress));

        const AtspiNode record = waitFor([&] {
            for (const AtspiNode &node : client.applications(u"Nolk"_s))
                if (node.service != shell.service)
                    return node;
            return AtspiNode {};
        });
        EXPECT_FALSE(record.isNull()) << "no record window on the accessibility bus\n" << logs();
        return record;
    }

    PrivateXServer server;
    PrivateAccessibilityBus bus;
    PulseTestServer sound {{u"speakers"_s}};
    // A microphone that hums, fed as a device's source delivers: in blocks of about 128 ms.
    std::unique_ptr<PulsePipeMicrophone> microphone;
    DemoNolkRun run;
    AtspiClient client;
    AtspiNode shell;
};

TEST_F(MeetingRecordXvfbTest, ARecordingStartedFromTheShellShowsItsLiveTranscriptAndIsSavedOnTopOfTheList)
{
    if (!canRun())
        GTEST_SKIP() << "Xvfb, dbus-daemon, pulseaudio or at-spi2-core's launcher is missing";
    // What plays on the speakers reaches the sink's monitor; the microphone is the default input.
    sound.addModule(u"module-sine sink=speakers frequency=440"_s);
    microphone = std::make_unique<PulsePipeMicrophone>(u"microphone"_s, 660, 16000);
    sound.addModule(microphone->module());
    const std::optional<S> texts = startDesktop(u"microphone"_s);
    ASSERT_TRUE(texts);
    const S s = *texts;
    const AtspiNode record = openRecordWindow(s);
    ASSERT_FALSE(record.isNull());
    const AtspiNode transcript = waitForNode(record, u"list"_s, s.meetingTabTranscript());
    ASSERT_FALSE(transcript.isNull()) << tree(record) << logs();
    // The recording's audio reaches the gateway, and its transcript comes back line by line.
    QStringList lines;
    ASSERT_TRUE(waitUntil(
        [&] {
            lines = transcriptLines(transcript);
            return (lines.size() >= 2 && lines.at(1).contains(kSecondLineStart))
                || run.nolk().state() == QProcess::NotRunning;
        },
        kXvfbStartBound))
        << lines.join(u'\n').toStdString() << "\n"
        << logs();
    ASSERT_GE(lines.size(), 2) << logs();
    EXPECT_TRUE(lines.at(0).endsWith(kFirstLine)) << lines.at(0).toStdString();
    // The microphone works: the recording takes it, and no banner says it is missing.
    EXPECT_TRUE(run.sawLine(u"[DesktopMicCapture] microphone started: "_s)) << logs();
    EXPECT_FALSE(run.output().contains(u"microphone unavailable"_s)) << logs();
    EXPECT_TRUE(
        client.find(record, [&](const AtspiNode &node) { return client.name(node) == s.meetingMicUnavailableBanner(); })
            .isNull())
        << tree(record);
    saveShot(u"record-window-live-transcript.png"_s);

    // Stopped and saved: the window says so, and the meeting heads the gateway's list.
    const AtspiNode stop = waitForNode(record, u"push button"_s, s.meetingStopRecording());
    ASSERT_FALSE(stop.isNull()) << tree(record);
    ASSERT_TRUE(client.doAction(stop, kAtspiPress));
    const AtspiNode save = waitForNode(record, u"push button"_s, s.meetingRecordStopEndAndTranscribe());
    ASSERT_FALSE(save.isNull()) << tree(record);
    ASSERT_TRUE(client.doAction(save, kAtspiPress));
    const QString meetingId = QRegularExpression(u"\\[MEETING\\] meetingId=(\\S+)"_s).match(run.output()).captured(1);
    ASSERT_FALSE(meetingId.isEmpty()) << logs();
    QJsonArray listed;
    ASSERT_TRUE(waitUntil(
        [&] {
            listed = demoRecordingsListed(run.gatewayBaseUrl());
            return listed.at(0).toObject().value(u"meetingId"_s).toString() == meetingId
                || run.nolk().state() == QProcess::NotRunning;
        },
        kXvfbStartBound))
        << QJsonDocument(listed).toJson().toStdString() << logs();
    const QJsonObject saved = listed.at(0).toObject();
    EXPECT_EQ(saved.value(u"meetingId"_s).toString(), meetingId);
    EXPECT_GT(saved.value(u"totalDuration"_s).toInteger(), 0);
    const AtspiNode close = waitForNode(record, u"push button"_s, s.meetingHandoffClose());
    ASSERT_FALSE(close.isNull()) << tree(record);
    ASSERT_TRUE(client.doAction(close, kAtspiPress));
    EXPECT_TRUE(waitUntil([&] { return client.applications(u"Nolk"_s).size() == 1; }, kXvfbStartBound))
        << "the record window stays open after its close\n"
        << logs();

    stopProcess(run.nolk());
    EXPECT_EQ(run.nolk().exitStatus(), QProcess::NormalExit);
}

TEST_F(MeetingRecordXvfbTest, ARecordingTakesAVirtualMicrophoneWhoseFirstAudioComesLate)
{
    if (!canRun())
        GTEST_SKIP() << "Xvfb, dbus-daemon, pulseaudio or at-spi2-core's launcher is missing";
    // The default input is a virtual microphone made the usual way, a null
    // sink's monitor remapped as a source, with the voice played into that
    // sink: the server renders it in blocks of up to two seconds, so a new
    // stream's first audio comes that late.
    sound.addModule(u"module-sine sink=speakers frequency=440"_s);
    sound.addModule(u"module-null-sink sink_name=voice rate=48000 channels=2"_s);
    sound.addModule(u"module-sine sink=voice frequency=660"_s);
    sound.addModule(u"module-remap-source source_name=virtualmic master=voice.monitor"_s);
    const std::optional<S> texts = startDesktop(u"virtualmic"_s);
    ASSERT_TRUE(texts);
    const S s = *texts;
    const AtspiNode record = openRecordWindow(s);
    ASSERT_FALSE(record.isNull());
    const AtspiNode transcript = waitForNode(record, u"list"_s, s.meetingTabTranscript());
    ASSERT_FALSE(transcript.isNull()) << tree(record) << logs();
    ASSERT_TRUE(
        waitUntil([&] { return !transcriptLines(transcript).isEmpty() || run.nolk().state() == QProcess::NotRunning; },
                  kXvfbStartBound))
        << logs();

    // The recording took the virtual microphone and heard its voice; no banner says it is missing.
    const QRegularExpressionMatch started
        = QRegularExpression(u"\\[DesktopMicCapture\\] microphone started: (.*) \\(peak (\\d+)\\)"_s)
              .match(run.output());
    ASSERT_TRUE(started.hasMatch()) << logs();
    EXPECT_GT(started.captured(2).toInt(), 1000) << logs();
    EXPECT_FALSE(run.output().contains(u"microphone refused"_s)) << logs();
    EXPECT_FALSE(run.output().contains(u"microphone unavailable"_s)) << logs();
    EXPECT_TRUE(
        client.find(record, [&](const AtspiNode &node) { return client.name(node) == s.meetingMicUnavailableBanner(); })
            .isNull())
        << tree(record);
    stopProcess(run.nolk());
}

TEST_F(MeetingRecordXvfbTest, ARecordingWhoseMicrophoneCannotStartSaysSoUntilItDelivers)
{
    if (!canRun())
        GTEST_SKIP() << "Xvfb, dbus-daemon, pulseaudio or at-spi2-core's launcher is missing";
    // The computer plays a tone; its microphone is there but delivers no
    // sound: a source fed by a pipe nobody writes to, for now.
    sound.addModule(u"module-sine sink=speakers frequency=440"_s);
    PulsePipeMicrophone deadMicrophone(u"deadmic"_s, 660, 16000);
    sound.addModule(deadMicrophone.module());
    const std::optional<S> texts = startDesktop(u"deadmic"_s);
    ASSERT_TRUE(texts);
    const S s = *texts;
    const AtspiNode record = openRecordWindow(s);
    ASSERT_FALSE(record.isNull());

    // The recording goes on with the computer's audio, and the window says the microphone is missing.
    const AtspiNode banner = waitFor([&] {
        return client.find(record, [&](const AtspiNode &node) {
            return client.name(node) == s.meetingMicUnavailableBanner() && client.roleName(node) != u"push button"_s;
        });
    });
    ASSERT_FALSE(banner.isNull()) << tree(record) << logs();
    EXPECT_TRUE(run.sawLine(u"microphone unavailable (recording health: micStartFailed)"_s)) << logs();
    const AtspiNode chip = client.find(
        record, [&](const AtspiNode &node) { return client.name(node) == s.meetingMicInputPickerTitle(); });
    ASSERT_FALSE(chip.isNull()) << tree(record);
    EXPECT_EQ(client.description(chip), s.meetingMicUnavailableBanner()) << "not the device that did not open";

    saveShot(u"record-window-no-microphone.png"_s);

    // The recording kept listening: once the microphone delivers, it is taken and the banner goes.
    ASSERT_TRUE(deadMicrophone.open());
    deadMicrophone.startFeeding();
    EXPECT_TRUE(run.sawLine(u"[MacosAudioRecorder] microphone taken late: "_s)) << logs();
    EXPECT_TRUE(waitUntil(
        [&] {
            return client
                .find(record,
                      [&](const AtspiNode &node) { return client.name(node) == s.meetingMicUnavailableBanner(); })
                .isNull();
        },
        kXvfbStartBound))
        << tree(record) << logs();
    deadMicrophone.stopFeeding();
    stopProcess(run.nolk());
}

} // namespace
} // namespace nolk::test
