/*
 * Drives a dictation session from start to end on a fake clock, with a scripted microphone, a fake
 * voice gateway and a chosen permission answer. SetUp connects the session's signals to plain
 * members: notices, texts for the field, texts to send and the highest recording time. A case
 * calls the session, advances the clock until a condition holds and then compares those members.
 * idle() is the end state the cases wait for, and TearDown brings a session that is still running
 * there before the fakes go.
 */
#include "app/services/auth/auth_service.h"
#include "app/services/chat/chat_dictation_session.h"
#include "app/services/permissions/desktop_permissions.h"
#include "app/utils/voiceprint_levels.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_audio_recorder.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_dictation.h"
#include "tests/support/fake_gateway/settings/fake_gateway_voice.h"
#include "tests/support/fake_host_channel.h"
#include "tests/support/network/network_test_fixture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// A dictation without a composer: a signed-in user, the gateway's voice
// socket, a scripted microphone and the host's permission answer, on the
// fake clock. Whatever the session reports is written down.
class ChatDictationSessionTest : public NetworkTestFixture {
protected:
    void SetUp() override
    {
        NetworkTestFixture::SetUp();
        useGatewayDeployment();
        voice = fakeDictationVoice(gateway);
        auth = std::make_shared<AuthService>(std::make_shared<ApiService>(AppEnvironment::pro));
        ASSERT_TRUE(signInStoredSession(*auth, u"u-2001"_s));
        microphone = installFakeSpeakingMicrophone();
        // The fake gets a pointer to the member, so a case changes the answer by assigning
        // `permission` before it starts the session.
        permissions = fakePermissionsAnswering(&permission);
        session = std::make_unique<ChatDictationSession>(auth);
        // The running time falls back to zero when a recording ends, so its maximum is kept here
        // for the cases that look at it afterwards.
        QObject::connect(session.get(), &ChatDictationSession::stateChanged, session.get(),
                         [this] { highest = std::max(highest, session->recordingElapsed()); });
        QObject::connect(session.get(), &ChatDictationSession::notice, session.get(),
                         [this](ChatDictationNotice notice) { notices.push_back(notice); });
        QObject::connect(session.get(), &ChatDictationSession::textForInput, session.get(),
                         [this](const QString &text) { forInput.append(text); });
        QObject::connect(session.get(), &ChatDictationSession::textToSend, session.get(),
                         [this](const QString &text) { toSend.append(text); });
    }
    void TearDown() override
    {
        // A case may already have destroyed its session. Otherwise the abort is given time to
        // finish while the permission and voice fakes still exist, and the session goes before
        // them.
        if (session) {
            session->abort();
            advanceUntil([&] { return !session->isVoiceBusy(); });
            session.reset();
        }
        permissions.reset();
        voice.reset();
        NetworkTestFixture::TearDown();
    }
    // Steps the fake clock until `done` holds and tells whether it did. A smaller step sees
    // short-lived states, a larger one gets through long waits with fewer steps.
    bool advanceUntil(const std::function<bool()> &done, std::chrono::milliseconds step = 20ms,
                      std::chrono::milliseconds bound = 10s)
    {
        return advanceFakeClockUntil(clock.clock(), done, step, bound);
    }
    void advance(std::chrono::milliseconds total) { advanceFakeClockBy(clock.clock(), total); }
    // The end of a session means more than cleared flags: both time counters must be back at zero
    // too.
    bool idle() const
    {
        return !session->isActive() && !session->isVoiceBusy() && session->recordingElapsed() == 0s
            && session->holdElapsed() == 0s;
    }
    // Returns with the recognised text complete, so a stop or send that follows has a known text
    // to deliver. A failed assertion here leaves only this helper, not the case that called it.
    void startRecording()
    {
        session->start();
        ASSERT_TRUE(advanceUntil([&] { return session->isRecording(); }));
        ASSERT_TRUE(advanceUntil([&] { return session->recognizedText() == u"今天天气很好"_s; }));
    }

    // Declared first among these members and so destroyed last, after the session and the fakes
    // that run on it.
    ScopedFakeClock clock;
    std::unique_ptr<FakeVoiceGateway> voice;
    std::shared_ptr<AuthService> auth;
    std::shared_ptr<FakeAudioRecorderScript> microphone;
    std::unique_ptr<FakeHostChannel> permissions;
    QString permission = u"granted"_s;
    std::unique_ptr<ChatDictationSession> session;
    std::vector<ChatDictationNotice> notices;
    QStringList forInput;
    QStringList toSend;
    std::chrono::seconds highest {0};
};

TEST_F(ChatDictationSessionTest, ATapRecordingCountsItsTimeAndStopsIntoTheField)
{
    session->start();
    // start() returns before the recording runs; the permission, the connection and the microphone
    // still lie ahead.
    EXPECT_TRUE(session->isStartingRecording());
    // The helper calls start() again while the first start is under way. That call has no effect,
    // as the single recognition session counted at the end shows.
    startRecording();
    EXPECT_FALSE(session->isStartingRecording());
    EXPECT_EQ(microphone->streaming, 1);
    advance(3s);
    // At least three seconds, not exactly: the time spent waiting for the recognised text counts
    // as well.
    EXPECT_GE(session->recordingElapsed(), 3s);
    EXPECT_NE(session->levels()->levels(), voiceprintFloorLevels()) << "the meter follows the voice";

    session->stop();
    // stop() does not deliver the text itself. The session stays busy until the recognition has
    // finished, and only then does the text reach the field.
    EXPECT_TRUE(session->isAsrFinalizing());
    EXPECT_TRUE(session->isVoiceBusy());
    ASSERT_TRUE(advanceUntil([&] { return idle(); }));
    EXPECT_EQ(forInput, QStringList {u"今天天气很好"_s});
    EXPECT_EQ(session->recognizedText(), u"今天天气很好"_s) << "a stop into the field keeps the last text";
    EXPECT_EQ(session->levels()->levels(), voiceprintFloorLevels());
    EXPECT_EQ(microphone->streaming, 0);
    EXPECT_TRUE(toSend.isEmpty());
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(voice->asrSessionCount(), 1);
}

TEST_F(ChatDictationSessionTest, SendingTakesTheFinalTextAndAStartWhileRecordingIsIgnored)
{
    startRecording();
    // Ignored because a recording runs; the counts below stay at one recognition session and one
    // microphone start.
    session->start();
    session->sendRecognizedText();
    ASSERT_TRUE(advanceUntil([&] { return idle(); }));
    EXPECT_EQ(toSend, QStringList {u"今天天气很好"_s});
    EXPECT_TRUE(forInput.isEmpty());
    // Sending clears the recognised text, unlike a stop into the field, which keeps it.
    EXPECT_EQ(session->recognizedText(), QString());
    EXPECT_EQ(voice->asrSessionCount(), 1);
    EXPECT_EQ(microphone->starts.size(), 1);
    // Nothing runs: stopping or sending says nothing.
    session->stop();
    session->sendRecognizedText();
    // A second of fake time lets a late signal arrive before the counts are checked.
    advance(1s);
    EXPECT_EQ(toSend.size(), 1);
    EXPECT_TRUE(forInput.isEmpty());
}

TEST_F(ChatDictationSessionTest, ARecordingStopsByItselfAtTwoMinutes)
{
    startRecording();
    // At 250 ms a step, two minutes take 480 steps instead of 6000 at the usual 20 ms. Idle is
    // accepted too, since the finalizing state may come and go between two checks.
    ASSERT_TRUE(advanceUntil([&] { return session->isAsrFinalizing() || idle(); }, 250ms, 90s));
    EXPECT_EQ(highest, ChatDictationSession::kMaxRecording);
    // The constant is pinned to its value as well, so changing the limit does not pass unnoticed.
    EXPECT_EQ(highest, 120s);
    ASSERT_TRUE(advanceUntil([&] { return idle(); }));
    EXPECT_EQ(forInput, QStringList {u"今天天气很好"_s});
    EXPECT_EQ(microphone->streaming, 0);
}

TEST_F(ChatDictationSessionTest, EachFailedStartSaysWhyAndEndsIdle)
{
    struct Case {
        const char *what;
        QString permission;
        FakeVoiceGateway::AsrAck ack;
        bool micWorks;
        std::vector<ChatDictationNotice> notices;
        int prompts;
    };
    // All cases run on the same session, one after the other, so they also show that a failed
    // start leaves it able to start again.
    const QList<Case> cases {
        {"microphone not allowed yet",
         u"notDetermined"_s,
         FakeVoiceGateway::AsrAck::success,
         true,
         {ChatDictationNotice::micPermissionNeeded},
         0},
        {"microphone denied for good: the settings are offered",
         u"restricted"_s,
         FakeVoiceGateway::AsrAck::success,
         true,
         {},
         1},
        {"the recognition refuses its configuration",
         u"granted"_s,
         FakeVoiceGateway::AsrAck::failed,
         true,
         {ChatDictationNotice::connectFailed},
         0},
        {"the microphone does not start",
         u"granted"_s,
         FakeVoiceGateway::AsrAck::success,
         false,
         {ChatDictationNotice::micStartFailed},
         0},
    };
    int prompts = 0;
    // The prompt finishes at once and is merely counted; the session sees it as already closed.
    session->setPromptOpenSettings([&prompts]() -> QCoro::Task<> {
        ++prompts;
        co_return;
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        notices.clear();
        prompts = 0;
        permission = c.permission;
        voice->setAsrAck(c.ack);
        // Set anew for each case, so a failure set up by one does not carry over to the next.
        microphone->failingDeviceIds = c.micWorks ? QSet<QString>() : QSet<QString> {QString()};
        session->start();
        // A notice or a prompt ends the wait, because a restricted microphone gives no notice and
        // shows only as a prompt.
        ASSERT_TRUE(advanceUntil([&] { return (!notices.empty() || prompts > 0) && idle(); }));
        EXPECT_EQ(notices, c.notices);
        EXPECT_EQ(prompts, c.prompts);
        EXPECT_FALSE(session->isRecording());
        EXPECT_EQ(microphone->streaming, 0);
    }
    EXPECT_TRUE(forInput.isEmpty());
}

TEST_F(ChatDictationSessionTest, TheServersEndsAndFailuresEndARecording)
{
    // Silence until the server's end of speech: the recording stops into the field with nothing.
    voice->setAsrVadSilentFrames(2);
    microphone->source = [](qint64, qsizetype bytes) { return QByteArray(bytes, '\0'); };
    session->start();
    ASSERT_TRUE(advanceUntil([&] { return session->isRecording(); }));
    ASSERT_TRUE(advanceUntil([&] { return idle(); }));
    // The list holds one entry, not none: the session reports to the field once even though
    // nothing was recognised.
    EXPECT_EQ(forInput, QStringList {QString()});
    EXPECT_TRUE(notices.empty());

    // An error of the server cancels it.
    voice->setAsrVadSilentFrames(0);
    forInput.clear();
    session->start();
    ASSERT_TRUE(advanceUntil([&] { return session->isRecording(); }));
    // The microphone is still silent, so it is this message that ends the recording. The field
    // gets nothing this time, unlike after the end of speech above.
    voice->sendAsr(u"BACK_ERROR", {{u"message"_s, u"quota"_s}});
    ASSERT_TRUE(advanceUntil([&] { return idle() && !notices.empty(); }));
    EXPECT_EQ(notices, std::vector<ChatDictationNotice> {ChatDictationNotice::interrupted});
    EXPECT_TRUE(forInput.isEmpty());
    EXPECT_EQ(microphone->streaming, 0);

    // No final text within 30 s: the last partial text is taken and the wait is reported.
    notices.clear();
    voice->setAsrAnswersEnd(false);
    // Replaces the silence with a tone. At two bytes a sample, a 640-byte block holds 320 samples,
    // so block 3 begins at sample 960 and the tone continues without a jump.
    microphone->source
        = [](qint64 index, qsizetype bytes) { return fakeAudioTone(index * (bytes / 2), bytes, 300, 8000); };
    voice->setAsrWords({u"晚安"_s});
    session->start();
    ASSERT_TRUE(advanceUntil([&] { return session->recognizedText() == u"晚安"_s; }));
    session->stop();
    ASSERT_TRUE(advanceUntil([&] { return idle(); }, 250ms, 30s));
    // The timeout is reported and the text is delivered all the same, so the user does not lose
    // what was heard.
    EXPECT_EQ(notices, std::vector<ChatDictationNotice> {ChatDictationNotice::processTimeout});
    EXPECT_EQ(forInput, QStringList {u"晚安"_s});
}

TEST_F(ChatDictationSessionTest, HoldToTalkSendsCancelsOrWaitsForItsStart)
{
    session->startHoldToTalk();
    EXPECT_TRUE(session->isHoldToTalk());
    ASSERT_TRUE(advanceUntil([&] { return session->isRecording(); }));
    ASSERT_TRUE(advanceUntil([&] { return session->holdElapsed() >= 2s; }));
    ASSERT_TRUE(advanceUntil([&] { return session->recognizedText() == u"今天天气很好"_s; }));
    // False means a release that sends; true, further down, means a release that cancels.
    session->endHoldToTalk(false);
    ASSERT_TRUE(advanceUntil([&] { return idle(); }));
    EXPECT_EQ(toSend, QStringList {u"今天天气很好"_s});

    session->startHoldToTalk();
    ASSERT_TRUE(advanceUntil([&] { return session->isRecording(); }));
    session->endHoldToTalk(true);
    ASSERT_TRUE(advanceUntil([&] { return idle(); }));
    EXPECT_EQ(notices, std::vector<ChatDictationNotice> {ChatDictationNotice::cancelled});
    // Still the one text from the first hold, so the cancelled one sent nothing.
    EXPECT_EQ(toSend.size(), 1);

    // Let go while still starting: the stop waits for the start, then ends it at once.
    session->startHoldToTalk();
    ASSERT_TRUE(session->isStartingRecording());
    session->stopHoldToTalkToInput();
    EXPECT_TRUE(session->isHoldToTalk()) << "the release waits for the start";
    // Two notices in all: the cancellation from before and the one this release brings.
    ASSERT_TRUE(advanceUntil([&] { return idle() && notices.size() == 2; }));
    EXPECT_EQ(notices.back(), ChatDictationNotice::noSpeech);
    // The third start did reach the microphone. The early release did not prevent it but ended it,
    // and the stream is closed again below.
    EXPECT_EQ(microphone->starts.size(), 3);
    EXPECT_EQ(microphone->streaming, 0);
    EXPECT_TRUE(forInput.isEmpty());
    EXPECT_EQ(toSend.size(), 1);
}

TEST_F(ChatDictationSessionTest, AnAbortEndsEveryStageSilentlyAndGoingStopsTheMicrophone)
{
    // Before the recognition acknowledged: no recording ever starts.
    voice->setAsrAck(FakeVoiceGateway::AsrAck::none);
    session->start();
    // Waiting for the gateway to see the session places the abort between the connection and the
    // acknowledgement, which never comes.
    ASSERT_TRUE(advanceUntil([&] { return voice->asrSessionCount() == 1; }));
    session->abort();
    // Lets time pass after the abort, so that a leftover wait or a late start would show. The
    // check for notices at the end covers this stage too.
    advance(11s);
    EXPECT_TRUE(idle());
    EXPECT_EQ(microphone->streaming, 0);
    // While recording.
    voice->setAsrAck(FakeVoiceGateway::AsrAck::success);
    // The same session starts again after an abort, this time up to a running recording.
    startRecording();
    session->abort();
    ASSERT_TRUE(advanceUntil([&] { return idle(); }));
    EXPECT_EQ(microphone->streaming, 0);
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(forInput.isEmpty());
    EXPECT_TRUE(toSend.isEmpty());
    // A session that goes while recording takes the microphone with it.
    startRecording();
    // Destroyed with no abort before it. TearDown finds the pointer null and skips its own abort.
    session.reset();
    // The stream may close a little after the session is gone, so the clock is advanced and only
    // the microphone is looked at.
    ASSERT_TRUE(advanceUntil([&] { return microphone->streaming == 0; }));
}

} // namespace
} // namespace nolk::test
