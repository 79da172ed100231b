#pragma once

#include "app/services/translation/translation_language.h"
#include "app/services/translation/translation_ws_client.h"
#include "runtime/async/guard.h"

#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace nolk {

class AuthService;
class DingRtcAdapter;
class NolkButton;
class NolkIconButton;
class NolkSpinner;
class NolkText;
class TranslationPanelView;
class TranslationUtteranceModel;

// Face-to-face translation: two people across a desk pick their languages
// and start; every utterance shows in the lower panel in my language and, in
// the upper panel turned towards the other person, in theirs, while the
// spoken translation plays from the conversation's audio channel. The page
// owns its socket and its use of the real-time engine and lets both go
// (stopping the conversation, leaving the channel) when it goes.
class FaceToFaceTranslationPage final : public QWidget, public TranslationWsListener {
    Q_OBJECT
public:
    enum class Phase { init, checkingMic, connecting, translating, error };

    // How long the join may take to be confirmed.
    static constexpr std::chrono::milliseconds kJoinTimeout {10000};

    struct Params {
        std::shared_ptr<AuthService> authService;
        TranslationConversationType conversationType = TranslationConversationType::faceToFace;
        // Set where the page can be left by its own back control (a navigator
        // route): leaving is allowed at once only when idle or failed.
        std::function<void()> onPop;
    };

    explicit FaceToFaceTranslationPage(Params params, QWidget *parent = nullptr);
    ~FaceToFaceTranslationPage() override;

    Phase phase() const { return m_phase; }
    const std::optional<QString> &chatId() const { return m_chatId; }
    // The text under the spinner (also after the phase moved on, until cleared).
    std::optional<QString> statusText() const { return m_status; }
    bool broadcast() const { return m_broadcast; }
    TranslationLanguage myLanguage() const { return m_myLanguage; }
    TranslationLanguage theirLanguage() const { return m_theirLanguage; }
    TranslationUtteranceModel *utterances() const { return m_model; }
    TranslationWsClient *client() const { return m_wsClient; }
    TranslationPanelView *myPanel() const { return m_myPanel; }
    TranslationPanelView *theirPanel() const { return m_theirPanel; }
    NolkButton *myChip() const { return m_myChip; }
    NolkButton *theirChip() const { return m_theirChip; }
    NolkIconButton *swapButton() const { return m_swap; }
    NolkIconButton *backButton() const { return m_back; }
    NolkIconButton *startButton() const { return m_start; }
    NolkButton *broadcastButton() const { return m_broadcastButton; }
    NolkButton *stopButton() const { return m_stopButton; }
    NolkText *controlStatus() const { return m_controlStatus; }

    // The page's steps, as its controls run them.
    [[nodiscard]] QCoro::Task<> startTranslate();
    [[nodiscard]] QCoro::Task<> stopTranslation();
    [[nodiscard]] QCoro::Task<> toggleBroadcast();
    [[nodiscard]] QCoro::Task<> pickLanguage(bool mine);
    void swapLanguages();
    void setLanguages(TranslationLanguage mine, TranslationLanguage theirs);
    // The back control: leaves at once when idle or failed, else asks first.
    void requestPop();
    // Both lists at their latest row (after the next frame, or now).
    void scrollToBottom();
    void scrollToBottomNow();

private:
    void onConnectionStateChanged(WsConnectionState state) override;
    void onChatId(const ChatIdData &data) override;
    void onAsrText(const AsrTextData &data) override;
    void onTranslateStopAck() override;
    void onBackError(const ErrorData &data) override;
    void onError(const QString &error) override;

    [[nodiscard]] QCoro::Task<bool> checkMicrophonePermission();
    [[nodiscard]] QCoro::Task<> promptOpenMicrophoneSettings();
    [[nodiscard]] QCoro::Task<> joinRtcAndStart(ChatIdData data);
    [[nodiscard]] QCoro::Task<> showExitDialog();
    void setPhase(Phase phase);
    void resetConversation();
    void showNotice(const QString &message, bool persistentWithRetry = false);
    void sendConfig();
    void buildTopBar(QWidget *bar);
    QWidget *buildControlArea();
    void applyTexts();
    void applyPhase();

    TranslationWsClient *m_wsClient;
    std::unique_ptr<DingRtcAdapter> m_rtc;
    std::function<void()> m_onPop;
    TranslationLanguage m_myLanguage = TranslationLanguage::chinese;
    TranslationLanguage m_theirLanguage = TranslationLanguage::english;
    Phase m_phase = Phase::init;
    std::optional<QString> m_chatId;
    std::optional<QString> m_status;
    // The configuration went out and its chat id has not come yet.
    bool m_awaitingChatId = false;
    bool m_broadcast = true;
    bool m_scrollQueued = false;
    TranslationUtteranceModel *m_model;
    // Moves on with every join, so that a join overtaken by a newer one stops.
    Generation m_joinGeneration;

    NolkIconButton *m_back = nullptr;
    NolkButton *m_myChip = nullptr;
    NolkButton *m_theirChip = nullptr;
    NolkIconButton *m_swap = nullptr;
    TranslationPanelView *m_theirPanel = nullptr;
    TranslationPanelView *m_myPanel = nullptr;
    QWidget *m_startArea = nullptr;
    NolkText *m_tapToStart = nullptr;
    NolkIconButton *m_start = nullptr;
    QWidget *m_connectingArea = nullptr;
    NolkSpinner *m_spinner = nullptr;
    NolkText *m_connectingText = nullptr;
    QWidget *m_translatingArea = nullptr;
    NolkText *m_controlStatus = nullptr;
    NolkButton *m_broadcastButton = nullptr;
    NolkButton *m_stopButton = nullptr;
};

} // namespace nolk
