#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace nolk {

class AsrWsClient;
class AuthService;
class Timer;
class VoiceprintLevelsNotifier;

// What a dictation tells its user; the view words it.
enum class ChatDictationNotice {
    connectFailed,
    micStartFailed,
    micPermissionNeeded,
    processTimeout,
    interrupted,
    noSpeech,
    cancelled,
};

// One composer's dictation: the voice-input socket, the shared microphone and
// the level meter, in tap mode (start, then stop into the field, send or
// cancel) or hold-to-talk mode. A recording stops by itself at two minutes;
// the elapsed time counts on the runtime clock. Every change of state is
// reported by `stateChanged`; the texts it recognised leave by
// `textForInput` and `textToSend`.
class ChatDictationSession final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kMaxRecording {120};

    enum class HoldToTalkCompletion { send, stopToInput, cancel };

    // Asks the user to open the system settings (the microphone is denied
    // for good); none skips the question.
    using PromptOpenSettings = std::function<QCoro::Task<>()>;

    explicit ChatDictationSession(std::shared_ptr<AuthService> authService, QObject *parent = nullptr);
    // Lets the socket go and stops the shared microphone, recording or not.
    ~ChatDictationSession() override;

    void setPromptOpenSettings(PromptOpenSettings prompt) { m_promptOpenSettings = std::move(prompt); }

    // Tap mode.
    void start();
    void stop();
    void sendRecognizedText();
    void cancel();
    // Hold-to-talk: the hold began, ended (sending or cancelling) or was let
    // go into the field.
    void startHoldToTalk();
    void endHoldToTalk(bool cancel);
    void stopHoldToTalkToInput();
    // Ends whatever runs without a word; a start under way gives up.
    void abort();

    bool isRecording() const { return m_isRecording; }
    bool isStartingRecording() const { return m_isStartingRecording; }
    bool isAsrFinalizing() const { return m_isAsrFinalizing; }
    bool isHoldToTalk() const { return m_isHoldToTalk; }
    bool isVoiceBusy() const { return m_isVoiceBusy; }
    // Any stage from the start to the final text.
    bool isActive() const { return m_isHoldToTalk || m_isRecording || m_isStartingRecording || m_isAsrFinalizing; }
    std::chrono::seconds recordingElapsed() const { return m_recordingElapsed; }
    std::chrono::seconds holdElapsed() const { return m_holdElapsed; }
    QString recognizedText() const { return m_recognizedText; }
    const std::shared_ptr<VoiceprintLevelsNotifier> &levels() const { return m_levels; }

Q_SIGNALS:
    // A flag or an elapsed time changed (starting, recording, finalizing, hold, busy).
    void stateChanged();
    // The partial text moved on.
    void recognizedTextChanged();
    void notice(nolk::ChatDictationNotice notice);
    // A recording stopped into the field (the text may be empty).
    void textForInput(const QString &text);
    // A recording sent its text as a message.
    void textToSend(const QString &text);

private:
    class Listener;

    void setFlags(const std::function<void()> &change);
    void resetAll();
    void startElapsedTimer();
    void stopElapsedTimer();
    void onElapsedTick();
    void onHoldTick();
    void onAsrResult(const QString &text);
    void onAsrVadTimeout();
    void onAsrError();
    void runPendingHoldCompletion();
    void resetHoldToTalk();
    // A start that failed lets its client go and, while still current, says why.
    void failStart(const std::shared_ptr<AsrWsClient> &client, int generation, ChatDictationNotice why);

    [[nodiscard]] static QCoro::Task<bool> startIn(QPointer<ChatDictationSession> self);
    [[nodiscard]] static QCoro::Task<bool> ensureMicrophonePermission(QPointer<ChatDictationSession> self);
    [[nodiscard]] static QCoro::Task<> promptOpenSettings(QPointer<ChatDictationSession> self);
    [[nodiscard]] static QCoro::Task<QString> stopMicAndAwaitFinalText(QPointer<ChatDictationSession> self);
    [[nodiscard]] static QCoro::Task<> releaseResources(QPointer<ChatDictationSession> self);
    // Stops a tap recording and takes its final text; none when the session went meanwhile.
    [[nodiscard]] static QCoro::Task<std::optional<QString>> endTapRecordingIn(QPointer<ChatDictationSession> self,
                                                                               bool clearRecognized);
    [[nodiscard]] static QCoro::Task<> stopIn(QPointer<ChatDictationSession> self);
    [[nodiscard]] static QCoro::Task<> sendRecognizedTextIn(QPointer<ChatDictationSession> self);
    [[nodiscard]] static QCoro::Task<> cancelIn(QPointer<ChatDictationSession> self);
    [[nodiscard]] static QCoro::Task<> beginHoldToTalk(QPointer<ChatDictationSession> self);
    [[nodiscard]] static QCoro::Task<> completeHoldToTalk(QPointer<ChatDictationSession> self,
                                                          HoldToTalkCompletion completion);
    [[nodiscard]] static QCoro::Task<> forceAbort(QPointer<ChatDictationSession> self);

    std::shared_ptr<AuthService> m_authService;
    PromptOpenSettings m_promptOpenSettings;
    bool m_isRecording = false;
    bool m_isStartingRecording = false;
    bool m_isVoiceBusy = false;
    bool m_isHoldToTalk = false;
    bool m_isAsrFinalizing = false;
    Timer *m_holdTicker = nullptr;
    Timer *m_elapsedTimer = nullptr;
    std::optional<HoldToTalkCompletion> m_pendingHoldCompletion;
    std::chrono::seconds m_holdElapsed {0};
    std::chrono::seconds m_recordingElapsed {0};
    QString m_recognizedText;
    int m_generation = 0;
    std::shared_ptr<VoiceprintLevelsNotifier> m_levels;
    std::shared_ptr<Listener> m_listener;
    std::shared_ptr<AsrWsClient> m_asrClient;
};

} // namespace nolk
