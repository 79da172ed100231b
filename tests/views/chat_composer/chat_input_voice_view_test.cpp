/*
 * Runs the composer's voice input from the microphone button or a held Space through recording and
 * recognition to text in the field, a sent message, a cancel or an error toast. The gateway's
 * voice socket, the microphone and the permission answer are fakes, and time is a fake clock that
 * moves only when a test advances it. Tests therefore start a step, advance until a state is
 * reached, and then check the composer together with the fakes' counters. idle() marks the end of
 * a run, and TearDown() steps the clock until voice work has stopped before the fakes go away. A
 * separate test checks how volumes become waveform bars.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/audio/capture/audio_recorder_service.h"
#include "app/services/permissions/desktop_permissions.h"
#include "app/utils/voiceprint_levels.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/composite/nolk_voiceprint_waveform.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_audio_recorder.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_dictation.h"
#include "tests/support/fake_gateway/settings/fake_gateway_voice.h"
#include "tests/support/fake_host_channel.h"
#include "tests/support/toast_texts.h"
#include "tests/views/chat_composer/chat_composer_test_support.h"

#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// A composer on the fake clock, with the gateway's voice socket, scripted
// microphones and the host's permission answer.
class ChatInputVoiceTest : public ChatComposerViewTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, because the voice fake is built on the gateway that the
        // base fixture provides.
        ChatComposerViewTest::SetUp();
        useGatewayDeployment();
        voice = fakeDictationVoice(gateway);
        microphone = installFakeSpeakingMicrophone();
        // The fake gets the address of `permission`, so a test changes the answer by assigning to
        // the member, without installing a new fake.
        permissions = fakePermissionsAnswering(&permission);
    }
    void TearDown() override
    {
        // A test may end in the middle of a recording, or after its composer is gone, so the
        // pointer is checked first.
        if (input)
            input->cancelActiveVoiceInput();
        // Cancelling can leave work that needs time to pass, and the fake clock does not move by
        // itself. The fakes are released only after this.
        advanceUntil([&] { return !input || !input->isVoiceBusy(); });
        // Released while `permission`, whose address it was given, still exists; members are
        // destroyed in reverse order, so the string would otherwise go first.
        permissions.reset();
        voice.reset();
        ChatComposerViewTest::TearDown();
    }
    // `step` is fake time per turn and `bound` is real waiting time. The two-minute test shows the
    // difference: it passes 120 s of fake time under a bound of 90 s.
    bool advanceUntil(const std::function<bool()> &done, std::chrono::milliseconds step = 20ms,
                      std::chrono::milliseconds bound = 10s)
    {
        return advanceFakeClockUntil(clock.clock(), done, step, bound);
    }
    void advance(std::chrono::milliseconds total) { advanceFakeClockBy(clock.clock(), total); }
    bool idle() const
    {
        // A run passes through starting, recording and finalizing, so one flag being false proves
        // little. Only when all are down, with no work pending, is the run over.
        return !input->isRecording() && !input->isStartingRecording() && !input->isAsrFinalizing()
            && !input->isHoldToTalk() && !input->isVoiceBusy();
    }
    void startTapRecording()
    {
        QTest::mouseClick(input->micButton(), Qt::LeftButton);
        // The click only begins the start-up. Recording follows after the permission, the
        // recognition and the microphone have answered, which takes turns of the clock.
        ASSERT_TRUE(advanceUntil([&] { return input->isRecording(); }));
    }
    void space(QEvent::Type type, bool autoRepeat = false, Qt::KeyboardModifiers modifiers = {})
    {
        // A real key goes to the focused widget, and to the window when nothing has the focus.
        // Sending it the same way lets the composer meet Space wherever a user could press it.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QKeyEvent event(type, Qt::Key_Space, modifiers, u" "_s, autoRepeat);
        QApplication::sendEvent(target, &event);
    }

    // As a member it exists before SetUp() runs, so everything the tests mount already lives on
    // the fake clock.
    ScopedFakeClock clock;
    std::unique_ptr<FakeVoiceGateway> voice;
    std::shared_ptr<FakeAudioRecorderScript> microphone;
    std::unique_ptr<FakeHostChannel> permissions;
    QString permission = u"granted"_s;
};

TEST_F(ChatInputVoiceTest, ATapRecordingShowsItsBarAndStopsIntoTheField)
{
    // The focus is elsewhere: the field never had a caret of the user's.
    auto *elsewhere = new QWidget;
    elsewhere->setFocusPolicy(Qt::StrongFocus);
    window->layout()->addWidget(elsewhere);
    elsewhere->setFocus();
    mount();
    input->textField()->setPlainText(u"note"_s);
    QTest::mouseClick(input->micButton(), Qt::LeftButton);
    // Checked before the clock moves: the start-up state must show directly after the click.
    EXPECT_TRUE(input->isStartingRecording());
    EXPECT_TRUE(input->micButton()->isBlocked()) << "a spinner while starting";
    ASSERT_TRUE(advanceUntil([&] { return input->isRecording(); }));
    EXPECT_FALSE(input->micButton()->isBlocked());
    ASSERT_TRUE(input->recordingBar()->isVisible());
    EXPECT_EQ(input->recordingBar()->objectName(), u"recording-toolbar"_s);
    EXPECT_FALSE(input->findChild<QWidget *>(u"chat-input-toolbar"_s)->isVisible());
    EXPECT_EQ(input->recordingBar()->cancelButton()->semanticLabel(), S::current().chatCancelRecording());
    EXPECT_EQ(input->recordingBar()->stopButton()->semanticLabel(), S::current().chatStopRecording());
    EXPECT_EQ(input->recordingBar()->sendButton()->semanticLabel(), S::current().chatSendVoice());
    ASSERT_TRUE(advanceUntil([&] { return input->recognizedText() == u"今天天气很好"_s; }));
    advance(3s);
    // At least 3 s and not exactly, because waiting for the recognized text has already used up
    // some recording time.
    EXPECT_GE(input->recordingElapsed(), 3s);
    EXPECT_EQ(input->recordingBar()->elapsedText(), formatChatRecordingElapsed(input->recordingElapsed()));
    EXPECT_NE(input->voiceLevels()->levels(), voiceprintFloorLevels()) << "the meter follows the voice";

    QTest::mouseClick(input->recordingBar()->stopButton(), Qt::LeftButton);
    // Stopping ends the recording but not the run: the recognition still has to deliver its final
    // text, and the finalizing bar covers that gap.
    EXPECT_TRUE(input->isAsrFinalizing());
    EXPECT_TRUE(input->finalizingBar()->isVisible());
    ASSERT_TRUE(advanceUntil([&] { return idle(); }));
    // The field never had a caret: the text goes to its end after a space.
    EXPECT_EQ(input->text(), u"note 今天天气很好"_s);
    EXPECT_TRUE(input->textField()->hasFocus());
    EXPECT_FALSE(input->recordingBar()->isVisible());
    EXPECT_EQ(input->voiceLevels()->levels(), voiceprintFloorLevels());
    // `streaming` is back at 0, so the microphone has been released and not just hidden from view.
    EXPECT_EQ(microphone->streaming, 0);
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(ChatInputVoiceTest, ASentTranscriptionLeavesTheTypedTextAndAttachments)
{
    mount(false);
    Attachment uploaded;
    uploaded.name = u"a.pdf"_s;
    uploaded.status = UploadStatus::success;
    uploaded.url = u"https://cdn.example.com/a.pdf"_s;
    // Loads all that a voice message must leave alone: an attachment, the id of an edited message
    // and a typed draft.
    controller->setEditContent({uploaded}, u"m-1"_s, u"draft"_s);
    startTapRecording();
    ASSERT_TRUE(advanceUntil([&] { return !input->recognizedText().isEmpty(); }));
    // This button sends the transcription by itself, unlike the stop button, which puts it in the
    // field. So the message carries neither the attachment nor m-1, and both the draft and the
    // attachment stay.
    QTest::mouseClick(input->recordingBar()->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(advanceUntil([&] { return idle() && !sent.isEmpty(); }));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_FALSE(sent[0].text.isEmpty());
    EXPECT_TRUE(sent[0].options.attachments.isEmpty());
    EXPECT_FALSE(sent[0].options.originalMessageId.has_value());
    EXPECT_EQ(input->text(), u"draft"_s);
    EXPECT_EQ(input->attachments().size(), 1);
}

TEST_F(ChatInputVoiceTest, ARecordingStopsByItselfAfterTwoMinutes)
{
    mount();
    startTapRecording();
    std::chrono::seconds highest {0};
    // The highest value is caught as the state changes, because the elapsed time after the stop
    // need not be the one last shown.
    QObject::connect(input, &ChatInput::voiceStateChanged, input,
                     [&] { highest = std::max(highest, input->recordingElapsed()); });
    // 480 turns of the loop: under a loaded machine they take longer than the usual bound.
    ASSERT_TRUE(advanceUntil([&] { return input->isAsrFinalizing() || idle(); }, 250ms, 90s));
    // The limit is met exactly: the last value shown is 120 s, not 119 s from a stop that came
    // early or 121 s from one that came late.
    EXPECT_EQ(highest, 120s) << "the bar shows 02:00 as it stops";
    EXPECT_EQ(formatChatRecordingElapsed(120s), u"02:00"_s);
    ASSERT_TRUE(advanceUntil([&] { return idle(); }));
    EXPECT_EQ(input->text(), u"今天天气很好"_s);
}

TEST_F(ChatInputVoiceTest, EachFailedStartSaysWhyAndEndsIdle)
{
    const S s = S::current();
    struct Case {
        const char *what;
        QString permission;
        FakeVoiceGateway::AsrAck ack;
        bool micWorks;
        QString toast;
    };
    // Each row breaks one stage and leaves the others working, so the expected toast can only come
    // from that stage: permission, recognition, then microphone.
    const QList<Case> cases {
        {"microphone not allowed yet", u"notDetermined"_s, FakeVoiceGateway::AsrAck::success, true,
         s.chatMicPermissionNeeded()},
        {"the recognition refuses its configuration", u"granted"_s, FakeVoiceGateway::AsrAck::failed, true,
         s.chatAsrConnectFailed()},
        {"the microphone does not start", u"granted"_s, FakeVoiceGateway::AsrAck::success, false,
         s.chatMicStartFailed()},
    };
    mount();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The same composer serves all rows, so toasts of the previous failure are removed before
        // the next start.
        dismissAllNolkToasts();
        permission = c.permission;
        voice->setAsrAck(c.ack);
        // Set anew for each row, as are the permission and the acknowledgement, so no failure
        // carries over into the next one.
        microphone->failingDeviceIds = c.micWorks ? QSet<QString>() : QSet<QString> {QString()};
        QTest::mouseClick(input->micButton(), Qt::LeftButton);
        ASSERT_TRUE(advanceUntil([&] { return toastTextsOnScreen().contains(c.toast); }));
        // No further time is given after the toast: when the user reads the reason, the microphone
        // button must be usable again.
        EXPECT_TRUE(idle());
        EXPECT_FALSE(input->recordingBar()->isVisible());
        EXPECT_EQ(microphone->streaming, 0);
    }
}

TEST_F(ChatInputVoiceTest, AnOutsideCancelEndsEveryStage)
{
    mount();
    // While the recognition has not acknowledged yet: no recording ever starts.
    voice->setAsrAck(FakeVoiceGateway::AsrAck::none);
    QTest::mouseClick(input->micButton(), Qt::LeftButton);
    // Waiting for the session places the cancel between opening the socket and its
    // acknowledgement, which never comes in this stage.
    ASSERT_TRUE(advanceUntil([&] { return voice->asrSessionCount() == 1; }));
    controller->cancelActiveVoiceInput();
    // Gives a late toast or a late start time to appear; checking straight after the cancel would
    // miss them.
    advance(11s);
    EXPECT_TRUE(idle());
    EXPECT_EQ(toastTextsOnScreen(), QStringList()) << "an outside cancel says nothing";
    EXPECT_EQ(microphone->streaming, 0);
    // While recording.
    voice->setAsrAck(FakeVoiceGateway::AsrAck::success);
    startTapRecording();
    controller->cancelActiveVoiceInput();
    ASSERT_TRUE(advanceUntil([&] { return idle(); }));
    EXPECT_EQ(microphone->streaming, 0);
    EXPECT_EQ(input->text(), QString());
    // While holding Space, before hold mode starts.
    space(QEvent::KeyPress);
    EXPECT_TRUE(input->isSpaceHeld());
    controller->cancelActiveVoiceInput();
    // Hold mode needs Space held for a second, so at 1.5 s it would have started if the cancel had
    // not ended the hold.
    advance(1500ms);
    EXPECT_FALSE(input->isHoldToTalk());
    EXPECT_FALSE(input->isSpaceHeld());
}

TEST_F(ChatInputVoiceTest, HoldingSpaceRecordsOnceAndReleasingItPutsTheTextInTheField)
{
    mount();
    input->textField()->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return input->textField()->hasFocus(); }));
    input->textField()->setPlainText(u"ab"_s);
    QTextCursor caret = input->textField()->textCursor();
    // Places the caret between "a" and "b", so the test can tell an insertion at the caret from
    // one at the end.
    caret.setPosition(1);
    input->textField()->setTextCursor(caret);
    space(QEvent::KeyPress);
    EXPECT_TRUE(input->isSpaceHeld());
    EXPECT_EQ(input->text(), u"ab"_s) << "the press types nothing yet";
    // The keyboard repeats a held key as release-press pairs marked as repeats.
    for (int i = 0; i < 40; ++i) {
        // 40 rounds of 40 ms make 1.6 s, enough to pass the one-second hold. A repeated release
        // must not end the hold, and a repeated press must not begin another.
        advance(40ms);
        space(QEvent::KeyRelease, true);
        space(QEvent::KeyPress, true);
    }
    ASSERT_TRUE(advanceUntil([&] { return input->isRecording(); }));
    EXPECT_TRUE(input->isHoldToTalk());
    EXPECT_EQ(input->recordingBar()->objectName(), u"hold-to-talk-toolbar"_s);
    ASSERT_TRUE(advanceUntil([&] { return !input->recognizedText().isEmpty(); }));
    for (int i = 0; i < 10; ++i) {
        space(QEvent::KeyRelease, true);
        space(QEvent::KeyPress, true);
        advance(40ms);
    }
    EXPECT_TRUE(input->isRecording());
    // Without the repeat flag this is the real release, and it alone ends the recording.
    space(QEvent::KeyRelease);
    ASSERT_TRUE(advanceUntil([&] { return idle(); }));
    // After 50 repeated presses there is still one recognition session and one microphone start.
    EXPECT_EQ(voice->asrSessionCount(), 1);
    EXPECT_EQ(microphone->starts.size(), 1);
    // The transcription stands behind the "a" where the caret was. Start and end are matched
    // separately, so what joins the text to the "b" is left open.
    EXPECT_TRUE(input->text().startsWith(u"a今天"_s)) << input->text().toStdString();
    EXPECT_TRUE(input->text().endsWith(u"b"_s));
    EXPECT_TRUE(input->textField()->hasFocus());
}

TEST_F(ChatInputVoiceTest, ShortOrIneligibleSpacePressesTypeSpaces)
{
    mount();
    input->textField()->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return input->textField()->hasFocus(); }));
    // A tap shorter than a second types one space at the caret.
    QTest::keyClick(input->textField(), Qt::Key_Space);
    // Press and release come without any clock step between them, so the hold lasts no time at all
    // and counts as a tap.
    EXPECT_EQ(input->text(), u" "_s);
    // With Shift held the key is the field's.
    space(QEvent::KeyPress, false, Qt::ShiftModifier);
    EXPECT_FALSE(input->isSpaceHeld());
    // Waits past the one-second mark, so the missing hold mode is due to Shift and not to a press
    // that was too short.
    advance(1500ms);
    EXPECT_FALSE(input->isHoldToTalk());
    // With attachments held it never starts hold mode.
    Attachment uploaded;
    uploaded.name = u"a.pdf"_s;
    uploaded.status = UploadStatus::success;
    controller->setEditContent({uploaded}, u"m-1"_s, QString());
    space(QEvent::KeyPress);
    advance(1500ms);
    EXPECT_FALSE(input->isHoldToTalk());
    // Covers the whole test: none of the three presses opened a recognition session.
    EXPECT_EQ(voice->asrSessionCount(), 0);
}

TEST_F(ChatInputVoiceTest, TheServersEndOfSpeechEndsATapRecordingAndAnErrorCancelsIt)
{
    mount();
    voice->setAsrVadSilentFrames(2);
    // The microphone now delivers silence of the requested size, so the fake server sees silent
    // frames and reports the end of speech.
    microphone->source = [](qint64, qsizetype bytes) { return QByteArray(bytes, '\0'); };
    startTapRecording();
    // Nobody presses stop here; the run ends through the server's report alone.
    ASSERT_TRUE(advanceUntil([&] { return idle(); }));
    EXPECT_EQ(input->text(), QString()) << "nothing was said";

    voice->setAsrVadSilentFrames(0);
    startTapRecording();
    // The first recording ended through silence; this one is ended by the error. The toast is the
    // composer's own wording, not the server's "quota".
    voice->sendAsr(u"BACK_ERROR", {{u"message"_s, u"quota"_s}});
    ASSERT_TRUE(
        advanceUntil([&] { return idle() && toastTextsOnScreen().contains(S::current().chatAsrInterrupted()); }));
    EXPECT_EQ(microphone->streaming, 0);
}

TEST(VoiceprintLevelsTest, VolumesBecomeBarLevels)
{
    VoiceprintLevelsNotifier levels;
    pushVoiceprintVolumeSample(levels, 25, NolkVoiceprintMotionMode::scrollLeft);
    // Scrolling puts the new sample at the right end and leaves 16 bars at the floor of 0.15.
    // Volume 25 gives 0.575, which is the floor plus half of the remaining 0.85.
    QList<double> expected(16, 0.15);
    expected.append(0.575);
    ASSERT_EQ(levels.levels().size(), 17);
    for (int i = 0; i < 17; ++i)
        EXPECT_NEAR(levels.levels()[i], expected[i], 1e-9);
    pushVoiceprintVolumeSample(levels, 25, NolkVoiceprintMotionMode::bounce);
    // Bouncing spreads one sample around the middle: bar 8 of 17 gets the full 0.575, bar 2 only
    // 0.175, and the outermost bar stays at the floor.
    EXPECT_NEAR(levels.levels()[0], 0.15, 1e-9);
    EXPECT_NEAR(levels.levels()[2], 0.175, 1e-9);
    EXPECT_NEAR(levels.levels()[8], 0.575, 1e-9);
    pushVoiceprintVolumeSample(levels, 250, NolkVoiceprintMotionMode::bounce);
    const QList<double> loud = levels.levels();
    // 250 and 100 must give the same bars, so a volume above 100 cannot push them higher.
    pushVoiceprintVolumeSample(levels, 100, NolkVoiceprintMotionMode::bounce);
    EXPECT_EQ(levels.levels(), loud);
    resetVoiceprintLevels(levels);
    EXPECT_EQ(levels.levels(), voiceprintFloorLevels());

    NolkVoiceprintWaveform waveform(NolkVoiceprintWaveformState::recording);
    // Three levels have to fill 17 bars. The first bars take them in order and the last bar gets
    // the last level, 0.5; repeating the list would give 0.1 there, as 16 modulo 3 is 1.
    waveform.setLevels({0.9, 0.1, 0.5});
    const QList<double> heights = waveform.resolvedNormalizedHeights();
    ASSERT_EQ(heights.size(), 17);
    EXPECT_DOUBLE_EQ(heights[0], 0.9);
    EXPECT_DOUBLE_EQ(heights[1], 0.1);
    EXPECT_DOUBLE_EQ(heights[16], 0.5);
    EXPECT_EQ(waveform.label(), S::current().voiceprintWaveformA11y(S::current().voiceprintWaveformRecording()));
}

} // namespace
} // namespace nolk::test
