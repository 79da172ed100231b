/*
 * Records speech from the shared microphone, streams it to a speech-recognition socket and
 * delivers the recognised text by signal. Public calls check the state flags, then spawn static
 * coroutines that hold the session by QPointer, since it can be destroyed during a co_await. A
 * start waits for the handoff window, the permission, the socket and the recorder, in that order.
 * m_isVoiceBusy marks a wind-down under way and turns away further starts and stops; abort ignores
 * it and raises m_generation to make a suspended start give up. A hold released during the start
 * is parked in m_pendingHoldCompletion.
 */
#include "app/services/chat/chat_dictation_session.h"

#include "app/services/audio/capture/audio_recorder_service.h"
#include "app/services/audio/capture/audio_recording_handoff_guard.h"
#include "app/services/chat/asr_ws_client.h"
#include "app/services/permissions/runtime_permissions.h"
#include "app/utils/voiceprint_levels.h"
#include "runtime/async/guard.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"
#include "runtime/log/log.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

constexpr QStringView kChatAsrTag = u"[CHAT_ASR]";
constexpr QStringView kChatInputTag = u"[ChatInput]";

} // namespace

// --- listener ---

class ChatDictationSession::Listener final : public AsrWsListener {
public:
    // The session is held weakly because a client keeps its listener alive until the client itself
    // is deleted, which can come after the session has gone. Late callbacks then find no owner to
    // forward to.
    explicit Listener(ChatDictationSession *owner)
        : m_owner(owner)
    {
    }
    void onAsrResult(const AsrResultData &result) override
    {
        if (m_owner)
            m_owner->onAsrResult(result.text);
    }
    void onVadTimeout() override
    {
        if (m_owner)
            m_owner->onAsrVadTimeout();
    }
    void onError(const QString &message) override
    {
        Log::warning(kChatAsrTag, u"error: "_s + message);
        if (m_owner)
            m_owner->onAsrError();
    }

private:
    QPointer<ChatDictationSession> m_owner;
};

// --- set-up ---

ChatDictationSession::ChatDictationSession(std::shared_ptr<AuthService> authService, QObject *parent)
    : QObject(parent)
    , m_authService(std::move(authService))
    , m_holdTicker(new Timer(this))
    , m_elapsedTimer(new Timer(this))
    , m_levels(createVoiceprintLevelsNotifier())
    , m_listener(std::make_shared<Listener>(this))
{
    m_holdTicker->setInterval(1s);
    connect(m_holdTicker, &Timer::timeout, this, &ChatDictationSession::onHoldTick);
    m_elapsedTimer->setInterval(1s);
    connect(m_elapsedTimer, &Timer::timeout, this, &ChatDictationSession::onElapsedTick);
}

ChatDictationSession::~ChatDictationSession()
{
    if (m_asrClient)
        m_asrClient->disconnect();
    // The recorder is shared beyond this session, so its frame callback must be cleared and its
    // recording stopped here. The stop is a spawned task because a destructor cannot await it.
    AudioRecorderService &recorder = AudioRecorderService::instance();
    recorder.setOnAudioFrame({});
    spawn(kChatInputTag, u"recorder stop"_s, recorder.stopRecording());
}

void ChatDictationSession::setFlags(const std::function<void()> &change)
{
    // All changes of a group are made before the single signal, so a slot does not see a
    // half-changed state.
    change();
    Q_EMIT stateChanged();
}

void ChatDictationSession::resetAll()
{
    // m_isVoiceBusy stays as it is: the callers drop it in a second setFlags, so a slot that calls
    // start from the first signal is still refused. The timers and m_pendingHoldCompletion are not
    // touched either.
    setFlags([this] {
        m_isHoldToTalk = false;
        m_isRecording = false;
        m_isStartingRecording = false;
        m_isAsrFinalizing = false;
        m_recognizedText.clear();
        m_holdElapsed = 0s;
        m_recordingElapsed = 0s;
    });
}

// --- starting ---

void ChatDictationSession::start()
{
    spawn(kChatAsrTag, u"voice start"_s, startIn(QPointer<ChatDictationSession>(this)));
}

QCoro::Task<bool> ChatDictationSession::startIn(QPointer<ChatDictationSession> self)
{
    if (!self || self->m_isRecording || self->m_isStartingRecording || self->m_isVoiceBusy)
        co_return false;
    // The number this start belongs to. abort raises m_generation, so a mismatch after a wait
    // means the start was called off. current() must also fail once the session is gone, because
    // self is dereferenced after it.
    const int generation = self->m_generation;
    const CountGuard current(self.data(), &ChatDictationSession::m_generation, generation);
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<> handoff = AudioRecordingHandoffGuard::waitForChatStartWindow();
    co_await std::move(handoff);
    if (!current())
        co_return false;
    self->setFlags([&] {
        self->m_isStartingRecording = true;
        self->m_recognizedText.clear();
    });
    QCoro::Task<bool> permission = ensureMicrophonePermission(self);
    const bool granted = co_await std::move(permission);
    // Only a start that is still current clears its own flag; after an abort the flags are left to
    // forceAbort.
    if (!granted || !current()) {
        if (current())
            self->setFlags([&] { self->m_isStartingRecording = false; });
        co_return false;
    }
    // The client may go from inside one of its socket's signals: it is deleted
    // later, and the listener outlives it.
    const std::shared_ptr<Listener> listener = self->m_listener;
    const std::shared_ptr<AsrWsClient> client(new AsrWsClient(self->m_authService, listener.get()),
                                              [](AsrWsClient *done) { done->deleteLater(); });
    // The empty slot exists for its capture: it holds a reference to the listener until the client
    // emits destroyed, which the raw pointer from listener.get() would not do.
    QObject::connect(client.get(), &QObject::destroyed, client.get(), [listener] {});
    // Stored before connecting, so that an abort or the destructor can find the client and
    // disconnect it while the connection is still being made.
    self->m_asrClient = client;
    QCoro::Task<bool> connecting = client->connect();
    const bool connected = co_await std::move(connecting);
    if (!connected) {
        if (self)
            self->failStart(client, generation, ChatDictationNotice::connectFailed);
        co_return false;
    }
    if (!current()) {
        QCoro::Task<> release = releaseResources(self);
        co_await std::move(release);
        co_return false;
    }
    AudioRecorderService &recorder = AudioRecorderService::instance();
    const std::weak_ptr<VoiceprintLevelsNotifier> levels = self->m_levels;
    const std::weak_ptr<AsrWsClient> weakClient = client;
    // The recorder keeps this callback, so it captures weak pointers: a leftover callback neither
    // prolongs the life of the meter or the client nor touches them after they are gone.
    recorder.setOnAudioFrame([levels, weakClient](const QString &base64, int volume) {
        if (const auto meter = levels.lock())
            pushVoiceprintVolumeSample(*meter, volume, NolkVoiceprintMotionMode::bounce);
        if (const auto asr = weakClient.lock())
            asr->sendAudio(base64, false);
    });
    QCoro::Task<bool> starting = recorder.startStreamRecording();
    const bool started = co_await std::move(starting);
    if (!started) {
        recorder.setOnAudioFrame({});
        if (self)
            self->failStart(client, generation, ChatDictationNotice::micStartFailed);
        co_return false;
    }
    // An abort or the destructor may have asked the recorder to stop before this start got it
    // running, so it has to be stopped again here; otherwise the microphone could stay open after
    // the session was done with it.
    if (!current()) {
        QCoro::Task<> release = releaseResources(self);
        co_await std::move(release);
        co_return false;
    }
    self->startElapsedTimer();
    self->setFlags([&] {
        self->m_isStartingRecording = false;
        self->m_isRecording = true;
    });
    co_return true;
}

void ChatDictationSession::failStart(const std::shared_ptr<AsrWsClient> &client, int generation,
                                     ChatDictationNotice why)
{
    // The client is dropped from the session only if it is still the stored one. An aborted start,
    // say generation 3 against an m_generation of 4, stays silent and leaves the flags to
    // forceAbort.
    client->disconnect();
    if (m_asrClient == client)
        m_asrClient.reset();
    if (m_generation != generation)
        return;
    setFlags([&] { m_isStartingRecording = false; });
    Q_EMIT notice(why);
}

QCoro::Task<bool> ChatDictationSession::ensureMicrophonePermission(QPointer<ChatDictationSession> self)
{
    // The system is asked only when the status is neither granted nor denied for good. Refusals
    // are answered in this coroutine, by the settings prompt or a notice, so the caller just ends
    // the start. A true result does not promise that the session still exists.
    QCoro::Task<MicPermissionState> reading = RuntimePermissions::microphoneStatus();
    const MicPermissionState status = co_await std::move(reading);
    if (status == MicPermissionState::granted)
        co_return true;
    if (status == MicPermissionState::permanentlyDenied) {
        QCoro::Task<> prompt = promptOpenSettings(self);
        co_await std::move(prompt);
        co_return false;
    }
    QCoro::Task<MicPermissionState> asking = RuntimePermissions::requestMicrophone();
    const MicPermissionState requested = co_await std::move(asking);
    if (requested == MicPermissionState::granted)
        co_return true;
    if (!self)
        co_return false;
    if (requested == MicPermissionState::permanentlyDenied) {
        QCoro::Task<> prompt = promptOpenSettings(self);
        co_await std::move(prompt);
    } else {
        Q_EMIT self->notice(ChatDictationNotice::micPermissionNeeded);
    }
    co_return false;
}

QCoro::Task<> ChatDictationSession::promptOpenSettings(QPointer<ChatDictationSession> self)
{
    if (!self || !self->m_promptOpenSettings)
        co_return;
    // A copy: the prompt's task must not depend on the session staying.
    const PromptOpenSettings prompt = self->m_promptOpenSettings;
    QCoro::Task<> asking = prompt();
    co_await std::move(asking);
}

// --- ASR callbacks ---

void ChatDictationSession::onAsrResult(const QString &text)
{
    m_recognizedText = text;
    Q_EMIT recognizedTextChanged();
}

void ChatDictationSession::onAsrVadTimeout()
{
    // Silence ends a tap recording only. In hold mode the release decides, and a recording already
    // being finalized needs no second stop.
    if (!m_isHoldToTalk && !m_isAsrFinalizing)
        stop();
}

void ChatDictationSession::onAsrError()
{
    // A connection that fails during a start is reported by failStart instead. While finalizing,
    // m_isVoiceBusy is also set, so the notice goes out but the cancel below is turned away and
    // the running stop finishes by itself.
    if (!m_isRecording && !m_isAsrFinalizing)
        return;
    Q_EMIT notice(ChatDictationNotice::interrupted);
    if (m_isHoldToTalk) {
        m_pendingHoldCompletion = HoldToTalkCompletion::cancel;
        runPendingHoldCompletion();
    } else {
        cancel();
    }
}

// --- elapsed time ---

void ChatDictationSession::startElapsedTimer()
{
    m_elapsedTimer->stop();
    m_recordingElapsed = 0s;
    m_elapsedTimer->start();
}

void ChatDictationSession::stopElapsedTimer()
{
    m_elapsedTimer->stop();
}

void ChatDictationSession::onElapsedTick()
{
    if (!m_isRecording || m_isVoiceBusy)
        return;
    const std::chrono::seconds next = m_recordingElapsed + 1s;
    // Ticks 1 to 119 only count. On the 120th, next equals kMaxRecording, the comparison fails and
    // the recording is stopped with the counter resting on 120.
    if (next < kMaxRecording) {
        setFlags([&] { m_recordingElapsed = next; });
        return;
    }
    setFlags([&] { m_recordingElapsed = kMaxRecording; });
    if (m_isHoldToTalk)
        stopHoldToTalkToInput();
    else
        stop();
}

void ChatDictationSession::onHoldTick()
{
    if (!m_isHoldToTalk)
        return;
    // Counts from the press, so it includes the time taken to start, whereas m_recordingElapsed
    // begins once the recorder runs.
    setFlags([&] { m_holdElapsed += 1s; });
}

// --- stopping ---

QCoro::Task<QString> ChatDictationSession::stopMicAndAwaitFinalText(QPointer<ChatDictationSession> self)
{
    // self must be set on entry: a QCoro task runs at once up to its first suspension, so the
    // callers' check still holds here. m_isAsrFinalizing stays on after the return, and the
    // callers clear it with the other flags.
    self->setFlags([&] { self->m_isAsrFinalizing = true; });
    AudioRecorderService &recorder = AudioRecorderService::instance();
    // The microphone goes first, so that the audio is complete before the client is asked for the
    // final text.
    recorder.setOnAudioFrame({});
    QCoro::Task<std::optional<QString>> stopping = recorder.stopRecording();
    co_await std::move(stopping);
    if (!self)
        co_return QString();
    resetVoiceprintLevels(*self->m_levels);
    // The local copy keeps the client alive across the wait, even if releaseResources takes it out
    // of the session meanwhile. That is why the stored pointer is compared before it is reset.
    const std::shared_ptr<AsrWsClient> client = self->m_asrClient;
    if (!client) {
        const QString last = self->m_recognizedText.trimmed();
        co_return last;
    }
    QCoro::Task<AsrFinalTextResult> finishing = client->finishAndAwaitFinalText();
    const AsrFinalTextResult final = co_await std::move(finishing);
    if (final.timedOut && self)
        Q_EMIT self->notice(ChatDictationNotice::processTimeout);
    client->disconnect();
    if (self && self->m_asrClient == client)
        self->m_asrClient.reset();
    co_return final.text.trimmed();
}

QCoro::Task<> ChatDictationSession::releaseResources(QPointer<ChatDictationSession> self)
{
    // A null self is allowed, and the recorder is stopped all the same. The client leaves the
    // session before the wait, so a second release cannot pick it up again, and the meter is
    // shared so that it can be reset after the session is gone.
    std::shared_ptr<AsrWsClient> client;
    std::shared_ptr<VoiceprintLevelsNotifier> levels;
    if (self) {
        client = std::move(self->m_asrClient);
        self->m_asrClient.reset();
        levels = self->m_levels;
    }
    if (client) {
        // An abort can arrive while a stop is still awaiting its final text on this client, so
        // that wait is cancelled before the socket is closed.
        client->cancelFinalWait();
        client->disconnect();
    }
    AudioRecorderService &recorder = AudioRecorderService::instance();
    recorder.setOnAudioFrame({});
    QCoro::Task<std::optional<QString>> stopping = recorder.stopRecording();
    co_await std::move(stopping);
    if (levels)
        resetVoiceprintLevels(*levels);
}

void ChatDictationSession::stop()
{
    if (m_isVoiceBusy || (!m_isRecording && !m_isAsrFinalizing))
        return;
    spawn(kChatAsrTag, u"voice stop"_s, stopIn(QPointer<ChatDictationSession>(this)));
}

QCoro::Task<std::optional<QString>> ChatDictationSession::endTapRecordingIn(QPointer<ChatDictationSession> self,
                                                                            bool clearRecognized)
{
    // Raised before the first wait, which blocks a second stop, send or cancel until the flags
    // drop together below. An empty result means no text was recognised; no value means the
    // session has gone and self must not be used.
    self->setFlags([&] { self->m_isVoiceBusy = true; });
    self->stopElapsedTimer();
    QCoro::Task<QString> finish = stopMicAndAwaitFinalText(self);
    const QString text = co_await std::move(finish);
    if (!self)
        co_return std::nullopt;
    self->setFlags([&] {
        self->m_isRecording = false;
        self->m_isStartingRecording = false;
        self->m_isAsrFinalizing = false;
        if (clearRecognized)
            self->m_recognizedText.clear();
        self->m_recordingElapsed = 0s;
        self->m_isVoiceBusy = false;
    });
    co_return text;
}

QCoro::Task<> ChatDictationSession::stopIn(QPointer<ChatDictationSession> self)
{
    QCoro::Task<std::optional<QString>> end = endTapRecordingIn(self, false);
    const std::optional<QString> text = co_await std::move(end);
    if (!text)
        co_return;
    Q_EMIT self->textForInput(*text);
}

void ChatDictationSession::sendRecognizedText()
{
    if (!m_isRecording || m_isVoiceBusy)
        return;
    spawn(kChatAsrTag, u"voice send"_s, sendRecognizedTextIn(QPointer<ChatDictationSession>(this)));
}

QCoro::Task<> ChatDictationSession::sendRecognizedTextIn(QPointer<ChatDictationSession> self)
{
    QCoro::Task<std::optional<QString>> end = endTapRecordingIn(self, true);
    const std::optional<QString> ended = co_await std::move(end);
    if (!ended)
        co_return;
    const QString text = *ended;
    if (text.isEmpty()) {
        Q_EMIT self->notice(ChatDictationNotice::noSpeech);
        co_return;
    }
    Q_EMIT self->textToSend(text);
}

void ChatDictationSession::cancel()
{
    if (m_isVoiceBusy)
        return;
    spawn(kChatAsrTag, u"voice cancel"_s, cancelIn(QPointer<ChatDictationSession>(this)));
}

QCoro::Task<> ChatDictationSession::cancelIn(QPointer<ChatDictationSession> self)
{
    self->setFlags([&] { self->m_isVoiceBusy = true; });
    self->stopElapsedTimer();
    QCoro::Task<> release = releaseResources(self);
    co_await std::move(release);
    if (!self)
        co_return;
    self->resetAll();
    self->setFlags([&] { self->m_isVoiceBusy = false; });
}

// --- hold to talk ---

void ChatDictationSession::startHoldToTalk()
{
    if (m_isRecording || m_isStartingRecording || m_isVoiceBusy)
        return;
    // A completion left from an earlier hold would otherwise end this one as soon as it had
    // started.
    m_pendingHoldCompletion.reset();
    m_holdTicker->stop();
    setFlags([&] {
        m_isHoldToTalk = true;
        m_holdElapsed = 0s;
    });
    m_holdTicker->start();
    spawn(kChatAsrTag, u"hold to talk"_s, beginHoldToTalk(QPointer<ChatDictationSession>(this)));
}

QCoro::Task<> ChatDictationSession::beginHoldToTalk(QPointer<ChatDictationSession> self)
{
    QCoro::Task<bool> start = startIn(self);
    const bool started = co_await std::move(start);
    if (!self)
        co_return;
    // A release during the start has been parked, and this is where it runs. For example, letting
    // go while the socket connects stores send; startIn then returns true, and the call below
    // finds m_isRecording set and finishes the hold.
    if (started)
        self->runPendingHoldCompletion();
    else
        self->resetHoldToTalk();
}

void ChatDictationSession::runPendingHoldCompletion()
{
    // While the recording is still starting, the completion is kept for beginHoldToTalk to run
    // later.
    if (!m_pendingHoldCompletion || m_isStartingRecording)
        return;
    const HoldToTalkCompletion completion = *m_pendingHoldCompletion;
    m_pendingHoldCompletion.reset();
    if (m_isRecording)
        spawn(kChatAsrTag, u"hold to talk end"_s, completeHoldToTalk(QPointer<ChatDictationSession>(this), completion));
    else
        resetHoldToTalk();
}

void ChatDictationSession::endHoldToTalk(bool cancel)
{
    if (!m_isHoldToTalk)
        return;
    m_holdTicker->stop();
    m_pendingHoldCompletion = cancel ? HoldToTalkCompletion::cancel : HoldToTalkCompletion::send;
    runPendingHoldCompletion();
}

void ChatDictationSession::stopHoldToTalkToInput()
{
    if (!m_isHoldToTalk)
        return;
    m_holdTicker->stop();
    if (m_isStartingRecording) {
        m_pendingHoldCompletion = HoldToTalkCompletion::stopToInput;
        return;
    }
    // With the recorder already running, the hold turns into a tap recording and ends through
    // stop. It therefore delivers an empty text as well, whereas a parked stopToInput reports
    // noSpeech.
    m_pendingHoldCompletion.reset();
    setFlags([&] {
        m_isHoldToTalk = false;
        m_holdElapsed = 0s;
    });
    stop();
}

QCoro::Task<> ChatDictationSession::completeHoldToTalk(QPointer<ChatDictationSession> self,
                                                       HoldToTalkCompletion completion)
{
    if (!self || self->m_isVoiceBusy)
        co_return;
    self->setFlags([&] { self->m_isVoiceBusy = true; });
    self->m_holdTicker->stop();
    self->stopElapsedTimer();
    if (completion == HoldToTalkCompletion::cancel) {
        QCoro::Task<> release = releaseResources(self);
        co_await std::move(release);
        if (!self)
            co_return;
        self->resetAll();
        self->setFlags([&] { self->m_isVoiceBusy = false; });
        Q_EMIT self->notice(ChatDictationNotice::cancelled);
        co_return;
    }
    QCoro::Task<QString> finish = stopMicAndAwaitFinalText(self);
    const QString text = co_await std::move(finish);
    if (!self)
        co_return;
    // resetAll also clears m_recognizedText, so the result travels in the local text. The signals
    // come last, after the busy flag has dropped, when a slot can already begin a new recording.
    self->resetAll();
    self->setFlags([&] { self->m_isVoiceBusy = false; });
    if (text.isEmpty()) {
        Q_EMIT self->notice(ChatDictationNotice::noSpeech);
        co_return;
    }
    if (completion == HoldToTalkCompletion::stopToInput)
        Q_EMIT self->textForInput(text);
    else
        Q_EMIT self->textToSend(text);
}

void ChatDictationSession::resetHoldToTalk()
{
    m_holdTicker->stop();
    stopElapsedTimer();
    m_pendingHoldCompletion.reset();
    setFlags([&] {
        m_isHoldToTalk = false;
        m_holdElapsed = 0s;
    });
}

// --- outside cancel ---

void ChatDictationSession::abort()
{
    // Raised first, so that a suspended start gives up when it next compares generations.
    // m_isVoiceBusy is not tested: an abort goes ahead even during a stop or a cancel.
    ++m_generation;
    m_pendingHoldCompletion.reset();
    m_holdTicker->stop();
    stopElapsedTimer();
    spawn(kChatAsrTag, u"voice abort"_s, forceAbort(QPointer<ChatDictationSession>(this)));
}

QCoro::Task<> ChatDictationSession::forceAbort(QPointer<ChatDictationSession> self)
{
    self->setFlags([&] { self->m_isVoiceBusy = true; });
    QCoro::Task<> release = releaseResources(self);
    co_await std::move(release);
    if (!self)
        co_return;
    self->resetAll();
    self->setFlags([&] { self->m_isVoiceBusy = false; });
}

} // namespace nolk
