/*
 * Drives a live spoken translation between two people: a socket carries the language setup and the
 * translated texts, and a voice channel carries the microphone. Pressing start checks the
 * microphone permission, waits for the socket and sends the two languages; the chat id that comes
 * back starts the channel join, and a published microphone completes the start. The phase decides
 * which control area shows and which actions are accepted, while one shared model feeds both text
 * panels. Coroutines suspend between steps, so they check after a wait that the page still exists,
 * and the join also checks that nothing newer has replaced it.
 */
#include "app/pages/translation/face_to_face_translation_page.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/translation/translation_panel_view.h"
#include "app/services/permissions/runtime_permissions.h"
#include "app/services/translation/ding_rtc_adapter.h"
#include "app/services/translation/translation_utterance_model.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_snack_bar.h"
#include "runtime/async/signal_latch.h"
#include "runtime/async/sleep.h"
#include "runtime/async/spawn.h"
#include "runtime/log/log.h"

#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGraphicsOpacityEffect>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kTranslationPageTag = u"FaceToFace";
constexpr int kTopBarHeight = 56;
constexpr int kControlAreaHeight = 132;
constexpr int kStopButtonHeight = 44;
constexpr qreal kInactiveOpacity = 0.3;

// The join's one-shot answer: the first of the engine's events decides.
struct JoinWait {
    SignalLatch latch;
    // Holds the outcome once the latch has fired; before that, false just means that no answer has
    // come yet.
    bool joined = false;

    void end(bool value)
    {
        // Later events are ignored: a join result of 0 followed by an engine error still counts as
        // joined, while an error followed by a result of 0 stays a failure.
        if (latch.isFired())
            return;
        // Stored before the latch fires, so that a waiter woken by it reads the final value.
        joined = value;
        latch.fire();
    }
};

// Fades a control through an opacity effect that is made once and then reused. The widget owns the
// effect, and setting a fresh one on each call would make Qt delete the one before it.
void setDimmed(QWidget *widget, bool dimmed)
{
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(dimmed ? kInactiveOpacity : 1.0);
}

} // namespace

FaceToFaceTranslationPage::FaceToFaceTranslationPage(Params params, QWidget *parent)
    : QWidget(parent)
    , m_wsClient(new TranslationWsClient(params.authService, this))
    , m_rtc(std::make_unique<DingRtcAdapter>())
    , m_onPop(std::move(params.onPop))
    , m_model(new TranslationUtteranceModel(this))
{
    setObjectName(u"translation-module-page"_s);
    // The listener is in place before the connect at the end of the constructor, so the first
    // state change already reaches the page.
    m_wsClient->setListener(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new QWidget;
    bar->setObjectName(u"translation-top-bar"_s);
    bar->setFixedHeight(kTopBarHeight);
    buildTopBar(bar);
    column->addWidget(bar);

    m_theirPanel = new TranslationPanelView(m_model, m_theirLanguage, false, true);
    m_theirPanel->setOnJump([this] { scrollToBottom(); });
    // The numbers are stretch factors, not pixels. With 730 pixels to share, their panel gets
    // about 270 and the lower half 460, of which the fixed control area takes 132 and my panel the
    // remaining 328.
    column->addWidget(m_theirPanel, 270);
    column->addSpacing(int(nolkSpace(this).stackRelated()));
    auto *lower = new QWidget;
    auto *lowerColumn = new QVBoxLayout(lower);
    lowerColumn->setContentsMargins(0, 0, 0, 0);
    lowerColumn->setSpacing(0);
    m_myPanel = new TranslationPanelView(m_model, m_myLanguage, true, false);
    m_myPanel->setOnJump([this] { scrollToBottom(); });
    lowerColumn->addWidget(m_myPanel, 1);
    lowerColumn->addWidget(buildControlArea());
    column->addWidget(lower, 460);
    // Reading order: the top bar, my panel and its controls, then theirs.
    setTabOrder(m_theirChip, m_myPanel);

    applyTexts();
    applyPhase();
    // The socket opens as soon as the page is shown.
    spawn(kTranslationPageTag, u"connect"_s, m_wsClient->connect());
}

FaceToFaceTranslationPage::~FaceToFaceTranslationPage()
{
    // Turns the guard of a suspended join false, so that it stops at its next check instead of
    // going on with a page that is being destroyed.
    m_joinGeneration.bump();
    // Leaving must not keep the microphone in the channel, nor the conversation running.
    if (m_chatId || m_phase == Phase::translating || m_phase == Phase::connecting) {
        // The chat id survives a failed join, so it can be set in the error phase too. The stop
        // message goes out here, ahead of the disconnect that ends this destructor.
        if (m_chatId)
            m_wsClient->sendTranslateStop(*m_chatId);
        DingRtcAdapter &rtc = *m_rtc;
        spawn(kTranslationPageTag, u"unpublish"_s, rtc.publishLocalAudioStream(false));
        // Cleared before leaving, so that events raised by the leave do not run this page's
        // handlers.
        rtc.clearCallbacks();
        spawn(kTranslationPageTag, u"leave channel"_s, rtc.leaveChannel());
    }
    m_wsClient->disconnect();
}

// --- building ---

void FaceToFaceTranslationPage::buildTopBar(QWidget *bar)
{
    auto *row = new QHBoxLayout(bar);
    const int gutter = int(nolkSpace(this).sectionDefault());
    row->setContentsMargins(gutter, 0, gutter, 0);
    row->setSpacing(int(nolkSpace(this).inlineTight()));
    // Without a pop callback there is nowhere to go back to, so m_back stays null and later code
    // has to test it.
    if (m_onPop) {
        m_back = new NolkIconButton(NolkIcons::back, QString());
        m_back->setObjectName(u"translation-back"_s);
        m_back->setFocusPolicy(Qt::StrongFocus);
        m_back->setOnPressed([this] { requestPop(); });
        row->addWidget(m_back);
    }
    row->addStretch(1);
    // Builds either language chip; mine is captured so that the press knows which side to change.
    // The labels start empty and are filled by applyTexts, which needs both chips to exist.
    const auto chip = [this](const QString &key, bool mine) {
        auto *button = new NolkButton(QString());
        button->setObjectName(key);
        button->setFocusPolicy(Qt::StrongFocus);
        button->setVariant(NolkButtonVariant::ghost);
        button->setTrailingIcon(u"assets/icons/nolk/chevron-down.svg"_s);
        button->setOnPressed([this, mine] { spawn(kTranslationPageTag, u"pick language"_s, pickLanguage(mine)); });
        return button;
    };
    m_myChip = chip(u"translation-my-language"_s, true);
    m_swap = new NolkIconButton(u"assets/icons/nolk/swap-lang.svg"_s, QString());
    m_swap->setObjectName(u"translation-swap-languages"_s);
    m_swap->setFocusPolicy(Qt::StrongFocus);
    m_swap->setOnPressed([this] { swapLanguages(); });
    m_theirChip = chip(u"translation-their-language"_s, false);
    row->addWidget(m_myChip);
    row->addWidget(m_swap);
    row->addWidget(m_theirChip);
    row->addStretch(1);
    if (m_back) {
        // Keeps the title centred against the back control.
        row->addSpacing(m_back->sizeHint().width());
    }
}

// Builds three areas in one column and keeps the widgets for good. They take turns: applyPhase
// shows the one that fits the phase and hides the other two, so a new phase has to be given an
// area there.
QWidget *FaceToFaceTranslationPage::buildControlArea()
{
    auto *area = new QWidget;
    area->setObjectName(u"translation-controls"_s);
    area->setFixedHeight(kControlAreaHeight);
    auto *stack = new QVBoxLayout(area);
    const int gutter = int(nolkSpace(this).sectionDefault());
    stack->setContentsMargins(gutter, 0, gutter, gutter);

    m_startArea = new QWidget;
    auto *start = new QVBoxLayout(m_startArea);
    start->setContentsMargins(0, 0, 0, 0);
    start->setSpacing(int(nolkSpace(this).stackRelated()));
    m_tapToStart = new NolkText({}, NolkTextVariant::label, NolkTextTone::secondary, NolkTextWeight::regular);
    m_tapToStart->setTextAlign(Qt::AlignHCenter);
    start->addWidget(m_tapToStart);
    m_start = new NolkIconButton(u"assets/icons/nolk/mic.svg"_s, QString());
    m_start->setObjectName(u"translation-start"_s);
    m_start->setFocusPolicy(Qt::StrongFocus);
    m_start->setSize(NolkControlSize::lg);
    m_start->setSelected(true);
    m_start->setOnPressed([this] { spawn(kTranslationPageTag, u"start"_s, startTranslate()); });
    start->addWidget(m_start, 0, Qt::AlignHCenter);
    stack->addWidget(m_startArea);

    m_connectingArea = new QWidget;
    auto *connecting = new QHBoxLayout(m_connectingArea);
    connecting->setContentsMargins(0, 0, 0, 0);
    connecting->addStretch(1);
    m_spinner = new NolkSpinner;
    m_spinner->setSpinnerSize(16);
    connecting->addWidget(m_spinner);
    m_connectingText = new NolkText({}, NolkTextVariant::label, NolkTextTone::secondary, NolkTextWeight::regular);
    m_connectingText->setObjectName(u"translation-connecting-status"_s);
    connecting->addWidget(m_connectingText);
    connecting->addStretch(1);
    stack->addWidget(m_connectingArea);

    m_translatingArea = new QWidget;
    auto *translating = new QVBoxLayout(m_translatingArea);
    translating->setContentsMargins(0, 0, 0, 0);
    translating->setSpacing(int(nolkSpace(this).stackRelated()));
    m_controlStatus = new NolkText({}, NolkTextVariant::label, NolkTextTone::secondary, NolkTextWeight::regular);
    m_controlStatus->setObjectName(u"translation-listening-status"_s);
    m_controlStatus->setTextAlign(Qt::AlignHCenter);
    translating->addWidget(m_controlStatus);
    auto *buttons = new QHBoxLayout;
    m_broadcastButton = new NolkButton(QString());
    m_broadcastButton->setObjectName(u"translation-broadcast"_s);
    m_broadcastButton->setFocusPolicy(Qt::StrongFocus);
    m_broadcastButton->setVariant(NolkButtonVariant::tonal);
    m_broadcastButton->setFullWidth(true);
    m_broadcastButton->setAccessoryPlacement(NolkButtonAccessoryPlacement::adjacent);
    m_broadcastButton->setFixedHeight(kStopButtonHeight);
    m_broadcastButton->setOnPressed([this] { spawn(kTranslationPageTag, u"broadcast"_s, toggleBroadcast()); });
    m_stopButton = new NolkButton(QString());
    m_stopButton->setObjectName(u"translation-stop"_s);
    m_stopButton->setFocusPolicy(Qt::StrongFocus);
    m_stopButton->setVariant(NolkButtonVariant::danger);
    m_stopButton->setLeadingIcon(u"assets/icons/nolk/stop.svg"_s);
    m_stopButton->setFullWidth(true);
    m_stopButton->setAccessoryPlacement(NolkButtonAccessoryPlacement::adjacent);
    m_stopButton->setFixedHeight(kStopButtonHeight);
    m_stopButton->setOnPressed([this] { spawn(kTranslationPageTag, u"stop"_s, stopTranslation()); });
    buttons->addWidget(m_broadcastButton, 1);
    buttons->addWidget(m_stopButton, 1);
    translating->addLayout(buttons);
    stack->addWidget(m_translatingArea);
    return area;
}

// Rewrites the page's labels, icons and usability from the languages, phase, status and broadcast
// flag. It can be repeated freely and has to run after one of these changes, since nothing here
// observes them. The panels and the control area must already be built.
void FaceToFaceTranslationPage::applyTexts()
{
    const S s = S::of(this);
    m_myChip->setLabel(translationLanguageLabel(s, m_myLanguage));
    m_myChip->setSemanticLabel(s.translationSelectMyLanguage() + u": "_s + translationLanguageLabel(s, m_myLanguage));
    m_theirChip->setLabel(translationLanguageLabel(s, m_theirLanguage));
    m_theirChip->setSemanticLabel(s.translationSelectTheirLanguage() + u": "_s
                                  + translationLanguageLabel(s, m_theirLanguage));
    m_swap->setSemanticLabel(s.translationSwapLanguages());
    if (m_back)
        m_back->setSemanticLabel(s.commonBack());
    m_myPanel->setPlaceholder(s.translationPlaceholderSource());
    m_theirPanel->setPlaceholder(s.translationPlaceholderTarget());
    m_myPanel->jumpButton()->setSemanticLabel(s.translationJumpToLatest());
    m_theirPanel->jumpButton()->setSemanticLabel(s.translationJumpToLatest());
    m_tapToStart->setText(s.translationTapToStart());
    m_start->setSemanticLabel(s.translationTapToStart());
    // The status overrides the default text, which is how the microphone check and the channel
    // join show their own wording in the same area.
    m_connectingText->setText(m_status.value_or(s.translationConnecting()));
    m_controlStatus->setText(m_broadcast ? s.translationListeningBroadcast() : s.translationListeningMuted());
    m_broadcastButton->setLabel(m_broadcast ? s.translationBroadcast() : s.translationMute());
    m_broadcastButton->setLeadingIcon(m_broadcast ? u"assets/icons/nolk/speak.svg"_s
                                                  : u"assets/icons/nolk/speak-mute.svg"_s);
    m_broadcastButton->setVariant(m_broadcast ? NolkButtonVariant::tonal : NolkButtonVariant::secondary);
    m_broadcastButton->setCheckedState(m_broadcast);
    m_stopButton->setLabel(s.translationStop());
    // After the labels: a button's new label makes it usable again.
    const bool idle = m_phase == Phase::init;
    for (NolkPressable *control : {static_cast<NolkPressable *>(m_myChip), static_cast<NolkPressable *>(m_theirChip),
                                   static_cast<NolkPressable *>(m_swap)}) {
        // Just the init phase counts as idle. In the error phase the start button is back but the
        // languages stay locked, matching the phase checks in pickLanguage and swapLanguages.
        control->setUsable(idle);
        setDimmed(control, !idle);
    }
}

void FaceToFaceTranslationPage::applyPhase()
{
    m_startArea->setVisible(m_phase == Phase::init || m_phase == Phase::error);
    m_connectingArea->setVisible(m_phase == Phase::checkingMic || m_phase == Phase::connecting);
    m_translatingArea->setVisible(m_phase == Phase::translating);
    applyTexts();
}

void FaceToFaceTranslationPage::setPhase(Phase phase)
{
    // Setting the same phase again refreshes nothing, so a caller that may have changed only the
    // status or another text input must call applyTexts itself.
    if (m_phase == phase)
        return;
    // Stored first, because applyPhase and applyTexts read the member.
    m_phase = phase;
    applyPhase();
}

void FaceToFaceTranslationPage::showNotice(const QString &message, bool persistentWithRetry)
{
    NolkSnackBarOptions options;
    if (persistentWithRetry) {
        options.duration = std::chrono::milliseconds(0);
        options.actionLabel = S::of(this).translationRetry();
        // The notice may still be on screen when the page is gone, so its action holds a guarded
        // pointer instead of this.
        const QPointer<FaceToFaceTranslationPage> self(this);
        // Retry goes through startTranslate, which checks the phase itself: it begins a new
        // attempt from init or error and does nothing while one is under way.
        options.onAction = [self] {
            if (self)
                spawn(kTranslationPageTag, u"retry"_s, self->startTranslate());
        };
    }
    Log::info(kTranslationPageTag, u"notice: "_s + message);
    showNolkSnackBar(this, message, std::move(options));
}

// Returns the page to its starting state but keeps the chosen languages and the broadcast flag. It
// neither tells the service to stop nor leaves the voice channel; callers see to that.
void FaceToFaceTranslationPage::resetConversation()
{
    // Ends a join that is still waiting on the engine; otherwise it could resume later and move
    // the page to translating with no chat id.
    m_joinGeneration.bump();
    m_model->clear();
    // With no chat id, onAsrText drops texts of the old conversation that arrive late.
    m_chatId.reset();
    m_status.reset();
    m_awaitingChatId = false;
    setPhase(Phase::init);
    // Needed when the phase was init already: setPhase then returns early and the cleared status
    // would not be drawn.
    applyTexts();
}

// Sends the language pair that opens a conversation. The reply is a chat id delivered to onChatId,
// so both a first start and a reconnect lead from here to the channel join.
void FaceToFaceTranslationPage::sendConfig()
{
    m_wsClient->sendAsrTranslateConfig(translationLanguageCode(m_myLanguage), translationLanguageCode(m_theirLanguage));
}

// --- the steps ---

QCoro::Task<> FaceToFaceTranslationPage::startTranslate()
{
    // The phase leaves init or error before the first wait below, so a second press during the
    // permission check ends here and cannot start a parallel attempt.
    if (m_phase != Phase::init && m_phase != Phase::error)
        co_return;
    const QPointer<FaceToFaceTranslationPage> self(this);
    m_status = S::of(this).translationCheckingMic();
    setPhase(Phase::checkingMic);
    applyTexts();
    QCoro::Task<bool> checking = checkMicrophonePermission();
    const bool granted = co_await std::move(checking);
    if (!self)
        co_return;
    if (!granted) {
        // No notice is needed here, because checkMicrophonePermission has already told the user
        // through its dialog or snack bar.
        m_status.reset();
        setPhase(Phase::init);
        co_return;
    }
    m_status = S::of(this).translationConnecting();
    setPhase(Phase::connecting);
    applyTexts();
    if (m_wsClient->state() != WsConnectionState::connected) {
        // The page's own first opening may still be under way: wait for it
        // rather than fail at once.
        QCoro::Task<bool> opening = m_wsClient->state() == WsConnectionState::connecting
            ? m_wsClient->waitForConnection()
            : m_wsClient->connect();
        const bool connected = co_await std::move(opening);
        if (!self)
            co_return;
        // A failed connection goes back to init rather than error, which also unlocks the language
        // controls.
        if (!connected) {
            m_status.reset();
            setPhase(Phase::init);
            showNotice(S::of(this).translationConnectFailed());
            co_return;
        }
    }
    // Set once the socket is up, not earlier: the connected event of the wait above then finds it
    // false and does not send the configuration a second time. From here on, a reconnect while
    // still connecting does send it again. The method ends with the phase at connecting, and
    // onChatId carries on.
    m_awaitingChatId = true;
    sendConfig();
}

QCoro::Task<bool> FaceToFaceTranslationPage::checkMicrophonePermission()
{
    const QPointer<FaceToFaceTranslationPage> self(this);
    QCoro::Task<MicPermissionState> status = RuntimePermissions::microphoneStatus();
    const MicPermissionState current = co_await std::move(status);
    if (!self)
        co_return false;
    if (current == MicPermissionState::granted)
        co_return true;
    // Asking again would not help in this state, so the user is pointed to the system settings.
    // The answer is false even if they open them, and the start button has to be pressed again
    // afterwards.
    if (current == MicPermissionState::permanentlyDenied) {
        QCoro::Task<> prompt = promptOpenMicrophoneSettings();
        co_await std::move(prompt);
        co_return false;
    }
    // Reached when the permission is neither granted nor permanently denied. The answer can itself
    // be a permanent denial, which is why the settings prompt appears a second time below.
    QCoro::Task<MicPermissionState> request = RuntimePermissions::requestMicrophone();
    const MicPermissionState answer = co_await std::move(request);
    if (!self)
        co_return false;
    if (answer == MicPermissionState::granted)
        co_return true;
    if (answer == MicPermissionState::permanentlyDenied) {
        QCoro::Task<> prompt = promptOpenMicrophoneSettings();
        co_await std::move(prompt);
    } else {
        showNotice(S::of(this).translationMicPermissionNeeded());
    }
    co_return false;
}

QCoro::Task<> FaceToFaceTranslationPage::promptOpenMicrophoneSettings()
{
    const S s = S::of(this);
    NolkConfirmationDialogOptions options;
    options.title = s.translationMicPermissionTitle();
    options.message = s.translationMicPermissionBody();
    options.confirmLabel = s.translationOpenSettings();
    options.cancelLabel = s.translationCancel();
    QCoro::Task<std::optional<bool>> asking = showNolkConfirmationDialog(this, std::move(options));
    const std::optional<bool> open = co_await std::move(asking);
    // A dialog closed without a choice gives no value and counts as a refusal. Nothing after the
    // wait touches the page, so no check for its existence is needed.
    if (open.value_or(false)) {
        QCoro::Task<> opening = RuntimePermissions::openSystemSettings();
        co_await std::move(opening);
    }
}

QCoro::Task<> FaceToFaceTranslationPage::joinRtcAndStart(ChatIdData data)
{
    // Bumped before the guard is made, so this join replaces an earlier one still in progress. A
    // later bump by a reset, a newer chat id or the destructor invalidates this guard in turn, and
    // it is tested after the waits before the page or the engine is used again.
    m_joinGeneration.bump();
    const Guard guard(this, m_joinGeneration);
    if (!data.rtcInfo || data.rtcInfo->channelId.isEmpty()) {
        setPhase(Phase::error);
        showNotice(S::of(this).translationJoinChannelFailed());
        co_return;
    }
    DingRtcAdapter &rtc = *m_rtc;
    QCoro::Task<bool> inCall = rtc.isInCall();
    // A failed publish ends in the error phase without leaving the channel, so the next attempt
    // can find the engine still in a call. The old call is then taken down in order: microphone,
    // callbacks, channel, engine.
    if (co_await std::move(inCall)) {
        if (!guard)
            co_return;
        QCoro::Task<int> unpublish = rtc.publishLocalAudioStream(false);
        co_await std::move(unpublish);
        if (!guard)
            co_return;
        // The old handlers go before the leave, so that its events are not taken for news about
        // the new join.
        rtc.clearCallbacks();
        QCoro::Task<int> leave = rtc.leaveChannel();
        co_await std::move(leave);
        if (!guard)
            co_return;
        QCoro::Task<> destroy = rtc.destroyEngine();
        co_await std::move(destroy);
    }
    if (!guard)
        co_return;
    QCoro::Task<> init = rtc.initEngine();
    co_await std::move(init);
    if (!guard)
        co_return;
    QCoro::Task<> setup = rtc.setupAudioOnly();
    co_await std::move(setup);
    if (!guard)
        co_return;

    // The coroutine owns the wait and the handlers hold it weakly. The engine keeps the handlers
    // after the join is settled, and their later events then find nothing to end and are merely
    // logged.
    const auto wait = std::make_shared<JoinWait>();
    const std::weak_ptr<JoinWait> weakWait = wait;
    DingRtcEngineHandlers handlers;
    handlers.onJoinChannelResult = [weakWait](qint64 result, const QString &channel, const QString &userId, qint64) {
        Log::info(kTranslationPageTag,
                  u"RTC join result="_s + QString::number(result) + u" channel="_s + channel + u" userId="_s + userId);
        // Zero is the engine's success value here; other results end the wait as a failure without
        // running down the timeout.
        if (const std::shared_ptr<JoinWait> w = weakWait.lock())
            w->end(result == 0);
    };
    handlers.onOccurError = [weakWait](qint64 code, const QString &message) {
        Log::info(kTranslationPageTag, u"RTC error "_s + QString::number(code) + u": "_s + message);
        if (const std::shared_ptr<JoinWait> w = weakWait.lock())
            w->end(false);
    };
    // Nothing rejoins from here. A new join needs a new chat id, which is requested when the
    // socket reports connected again and the configuration is resent.
    handlers.onConnectionLost = [&rtc] {
        Log::info(kTranslationPageTag, u"RTC connection lost, waiting for WS reconnect"_s);
        spawn(kTranslationPageTag, u"leave channel"_s, rtc.leaveChannel());
    };
    // Installed before joinChannel is called, so that a quick join result is not missed.
    rtc.setEngineCallback(std::move(handlers));

    QCoro::Task<int> joining = rtc.joinChannel(*data.rtcInfo);
    const int joinResult = co_await std::move(joining);
    if (!guard)
        co_return;
    // A negative value means the request itself was refused. Zero or more says just that it was
    // accepted, and whether the channel was joined comes through the handlers.
    if (joinResult < 0) {
        setPhase(Phase::error);
        showNotice(S::of(this).translationJoinChannelFailed());
        co_return;
    }
    // Points at the latch but shares ownership of the whole JoinWait, so waitForLatch keeps the
    // struct alive without knowing its type.
    const std::shared_ptr<SignalLatch> latch(wait, &wait->latch);
    QCoro::Task<> waiting = waitForLatch(latch, kJoinTimeout, this);
    co_await std::move(waiting);
    if (!guard)
        co_return;
    // An unfired latch means the time ran out; a fired one with joined false means the engine
    // reported a failure. Both end the attempt in the same way.
    if (!wait->latch.isFired() || !wait->joined) {
        setPhase(Phase::error);
        // A fixed text of the service, the same in every locale.
        showNotice(u"RTC 频道连接超时，请重试"_s);
        co_return;
    }
    QCoro::Task<int> publishing = rtc.publishLocalAudioStream(true);
    const int published = co_await std::move(publishing);
    if (!guard)
        co_return;
    // Stricter than the join call above: a positive value is a failure here too.
    if (published != 0) {
        setPhase(Phase::error);
        showNotice(S::of(this).translationMicStartFailed());
        co_return;
    }
    m_status.reset();
    setPhase(Phase::translating);
    applyTexts();
}

QCoro::Task<> FaceToFaceTranslationPage::stopTranslation()
{
    if (m_phase != Phase::translating)
        co_return;
    const QPointer<FaceToFaceTranslationPage> self(this);
    // Sent first, while the chat id is still known; resetConversation at the end clears it.
    if (m_chatId)
        m_wsClient->sendTranslateStop(*m_chatId);
    DingRtcAdapter &rtc = *m_rtc;
    QCoro::Task<int> unpublish = rtc.publishLocalAudioStream(false);
    co_await std::move(unpublish);
    if (!self)
        co_return;
    rtc.clearCallbacks();
    QCoro::Task<int> leave = rtc.leaveChannel();
    co_await std::move(leave);
    if (!self)
        co_return;
    // The reset leaves this flag alone, so it is set here, ahead of the redraw that the reset
    // triggers.
    m_broadcast = true;
    resetConversation();
}

QCoro::Task<> FaceToFaceTranslationPage::toggleBroadcast()
{
    const QPointer<FaceToFaceTranslationPage> self(this);
    // The flag keeps its old value during the wait and flips afterwards: with broadcast on, this
    // asks to unsubscribe, and the button changes once the call has returned.
    QCoro::Task<int> subscribing = m_rtc->subscribeAllRemoteAudioStreams(!m_broadcast);
    co_await std::move(subscribing);
    if (!self)
        co_return;
    m_broadcast = !m_broadcast;
    applyTexts();
}

QCoro::Task<> FaceToFaceTranslationPage::pickLanguage(bool mine)
{
    if (m_phase != Phase::init)
        co_return;
    const QPointer<FaceToFaceTranslationPage> self(this);
    const TranslationLanguage current = mine ? m_myLanguage : m_theirLanguage;
    const S s = S::of(this);
    const QString title = mine ? s.translationSelectMyLanguage() : s.translationSelectTheirLanguage();
    // The builder captures copies, so it does not depend on this coroutine's locals or on the
    // page.
    NolkDialogBuilder build = [title, current, s](NolkDialogRoute &route) -> QWidget * {
        auto *sheet = new QWidget;
        sheet->setObjectName(u"translation-language-sheet"_s);
        auto *column = new QVBoxLayout(sheet);
        column->setSpacing(0);
        auto *heading
            = new NolkText(title, NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold);
        heading->setHeading(true);
        column->addWidget(heading);
        column->addSpacing(8);
        const QList<TranslationLanguage> &languages = translationLanguages();
        for (int i = 0; i < languages.size(); ++i) {
            auto *row = new NolkButton(translationLanguageLabel(s, languages.at(i)));
            row->setObjectName(u"translation-language-"_s + translationLanguageCode(languages.at(i)));
            row->setVariant(NolkButtonVariant::ghost);
            row->setFocusPolicy(Qt::StrongFocus);
            row->setFullWidth(true);
            row->setAccessoryPlacement(NolkButtonAccessoryPlacement::edge);
            if (languages.at(i) == current) {
                row->setTrailingIcon(NolkIcons::check);
                row->setSelectedState(true);
            }
            // The row's index is the dialog's result: the third row pops 2, which is looked up in
            // the same translationLanguages list below.
            row->setOnPressed([&route, i] { route.popWith(i); });
            column->addWidget(row);
        }
        return sheet;
    };
    QCoro::Task<std::optional<int>> picking = showNolkDialog<int>(this, std::move(build));
    const std::optional<int> picked = co_await std::move(picking);
    // The phase is tested again because it may have changed while the sheet was open. A dismissed
    // sheet gives no value, and the range test guards the lookup that follows.
    if (!self || !picked || *picked < 0 || *picked >= translationLanguages().size() || m_phase != Phase::init)
        co_return;
    const TranslationLanguage language = translationLanguages().at(*picked);
    setLanguages(mine ? language : m_myLanguage, mine ? m_theirLanguage : language);
}

void FaceToFaceTranslationPage::swapLanguages()
{
    if (m_phase != Phase::init)
        return;
    setLanguages(m_theirLanguage, m_myLanguage);
}

// The parameters are taken by value because swapLanguages passes the two members crossed over;
// with references, the first assignment would overwrite the value meant for the second.
void FaceToFaceTranslationPage::setLanguages(TranslationLanguage mine, TranslationLanguage theirs)
{
    m_myLanguage = mine;
    m_theirLanguage = theirs;
    m_myPanel->setLanguage(mine);
    m_theirPanel->setLanguage(theirs);
    applyTexts();
}

void FaceToFaceTranslationPage::requestPop()
{
    if (!m_onPop)
        return;
    // With no conversation starting or running, the page leaves without asking. Other phases go
    // through the exit dialog.
    if (m_phase == Phase::init || m_phase == Phase::error) {
        m_onPop();
        return;
    }
    spawn(kTranslationPageTag, u"exit dialog"_s, showExitDialog());
}

QCoro::Task<> FaceToFaceTranslationPage::showExitDialog()
{
    const QPointer<FaceToFaceTranslationPage> self(this);
    const S s = S::of(this);
    NolkConfirmationDialogOptions options;
    options.title = s.translationExitFaceTitle();
    options.message = s.translationExitMessage();
    options.confirmLabel = s.translationExitConfirm();
    options.cancelLabel = s.translationCancel();
    options.confirmVariant = NolkButtonVariant::danger;
    QCoro::Task<std::optional<bool>> asking = showNolkConfirmationDialog(this, std::move(options));
    const std::optional<bool> leave = co_await std::move(asking);
    if (!self || !leave.value_or(false))
        co_return;
    // Sends the stop message and begins leaving the channel when translating. In the connecting
    // phase stopTranslation returns at once, and the destructor does the cleanup when the page
    // goes.
    spawn(kTranslationPageTag, u"stop"_s, stopTranslation());
    if (m_onPop)
        m_onPop();
}

// Merges requests: three texts arriving before the event loop runs again cause one jump. It moves
// both panels, whichever one's jump button was pressed.
void FaceToFaceTranslationPage::scrollToBottom()
{
    if (m_scrollQueued)
        return;
    m_scrollQueued = true;
    QMetaObject::invokeMethod(this, &FaceToFaceTranslationPage::scrollToBottomNow, Qt::QueuedConnection);
}

void FaceToFaceTranslationPage::scrollToBottomNow()
{
    // Cleared before the jumps, so that a request made during them is queued rather than lost.
    m_scrollQueued = false;
    m_myPanel->jumpToBottom();
    m_theirPanel->jumpToBottom();
}

// --- what the socket says ---

void FaceToFaceTranslationPage::onConnectionStateChanged(WsConnectionState state)
{
    if (state == WsConnectionState::connected) {
        // Back after a loss: a running conversation, or one whose chat id
        // never came, is configured again.
        if ((m_chatId && m_phase == Phase::translating) || (m_awaitingChatId && m_phase == Phase::connecting)) {
            // The reply brings a chat id and with it a fresh join through onChatId, so the voice
            // channel is rebuilt along with the socket's conversation.
            sendConfig();
            m_status = S::of(this).translationReconnecting();
            applyTexts();
        }
        return;
    }
    // The phase is left as it is, because the connected branch above relies on it to recognise a
    // conversation to resume. In init there is no channel to leave.
    if (state == WsConnectionState::error && m_phase != Phase::init) {
        spawn(kTranslationPageTag, u"leave channel"_s, m_rtc->leaveChannel());
        m_status = S::of(this).translationDisconnectedReconnecting();
        applyTexts();
    }
}

void FaceToFaceTranslationPage::onChatId(const ChatIdData &data)
{
    m_chatId = data.chatId;
    m_awaitingChatId = false;
    m_status = S::of(this).translationJoiningChannel();
    applyTexts();
    // The join takes its own copy of the data, since it goes on after this handler has returned
    // and the reference may be gone. If another join is in progress, the new one replaces it.
    spawn(kTranslationPageTag, u"join"_s, joinRtcAndStart(data));
}

void FaceToFaceTranslationPage::onAsrText(const AsrTextData &data)
{
    // Drops texts that arrive with no conversation open, belong to another chat id or carry no
    // translation, so the model holds the current conversation alone.
    if (!m_chatId || data.chatId != *m_chatId || data.translations.isEmpty())
        return;
    m_model->apply(data);
    scrollToBottom();
}

// The service has confirmed the end, so no stop message is sent. The leave runs in the background
// while the page returns to init at once, and the reset also ends a join in progress.
void FaceToFaceTranslationPage::onTranslateStopAck()
{
    spawn(kTranslationPageTag, u"leave channel"_s, m_rtc->leaveChannel());
    resetConversation();
}

void FaceToFaceTranslationPage::onBackError(const ErrorData &data)
{
    const QString message = data.errorMessage.isEmpty() ? S::of(this).translationServiceError() : data.errorMessage;
    // Shows the message without changing the phase; a retryable error adds the retry action.
    showNotice(message, data.retryable);
}

// Just informs the user. Leaving the channel and preparing to reconnect belong to
// onConnectionStateChanged.
void FaceToFaceTranslationPage::onError(const QString &error)
{
    showNotice(S::of(this).translationConnectionError(error));
}

} // namespace nolk
