/*
 * Runs the voice side of the chat input, from microphone permission through streaming recognition
 * to text that is inserted or sent. Tapped recording and Space hold-to-talk share one start
 * coroutine, one recorder and one client slot, but end on separate paths. Flags changed through
 * setVoiceFlags decide which bar shows. m_isVoiceBusy keeps ordinary endings from overlapping
 * while one is awaited, and m_voiceGeneration invalidates a start that an outside cancel has
 * overtaken. The coroutines hold the input as a QPointer, since it can be destroyed while they
 * wait, and check it again after resuming.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/audio/audio_recorder_service.h"
#include "app/services/audio/audio_recording_handoff_guard.h"
#include "app/services/chat/asr_ws_client.h"
#include "app/services/permissions/runtime_permissions.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_dialogs.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/business/chat_input.h"
#include "app/widgets/business/chat_input_field.h"
#include "app/widgets/composite/nolk_voiceprint_waveform.h"
#include "runtime/async/guard.h"
#include "runtime/async/spawn.h"
#include "runtime/clock/timer.h"
#include "runtime/log/log.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

constexpr QStringView kChatAsrTag = u"[CHAT_ASR]";
const QString kChatVoiceCloseIcon = u"assets/icons/nolk/close.svg"_s;
const QString kChatVoiceSendIcon = u"assets/icons/nolk/send-up.svg"_s;
constexpr qreal kChatVoiceStopSquare = 15;

// The elapsed time: JetBrains Mono at the body size in the secondary colour,
// centred in a box of the region space.
class ChatRecordingElapsedLabel final : public QWidget {
public:
    explicit ChatRecordingElapsedLabel(QWidget *parent)
        : QWidget(parent)
    {
        // The fixed policy takes its width from sizeHint, which does not depend on the text, so
        // the buttons beside it stay put as the time changes.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }
    void setText(const QString &text)
    {
        m_text = text;
        // The text is painted rather than held by a label, so assistive technology can only learn
        // it from the accessible name.
        setAccessibleName(text);
        update();
    }
    const QString &text() const { return m_text; }
    QSize sizeHint() const override
    {
        return QSize(nolkPx(nolkSpace(this).regionDefault()), nolkPx(nolkGeometry(this).controlCompact()));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QFont font(u"JetBrains Mono"_s);
        // Fallbacks in order of preference, all monospaced, so that the digits keep their places
        // from one second to the next.
        font.setFamilies(QStringList {u"JetBrains Mono"_s, u"DejaVu Sans Mono"_s, u"monospace"_s});
        font.setPixelSize(nolkPx(nolkType(this).bodyDefault.fontSize.value_or(14)));
        painter.setFont(font);
        painter.setPen(nolk(this).textSecondary);
        painter.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

void paintChatVoiceIcon(QPainter &painter, const QRectF &circle, const QWidget *on, const QString &asset,
                        const QColor &color)
{
    // The icon is a square of the large body size, or 16 when the style has none, centred in the
    // circle: a centre at 20 and a size of 16 put its left edge at 12.
    const qreal size = nolkType(on).bodyLarge.fontSize.value_or(16);
    NolkIcon::paint(painter, QRectF(circle.center().x() - size / 2, circle.center().y() - size / 2, size, size), asset,
                    color, false);
}

} // namespace

QString formatChatRecordingElapsed(std::chrono::seconds elapsed)
{
    // Negative durations count as zero. Hours are not shown and the minutes wrap: 75 s gives
    // 01:15, 3600 s gives 00:00 again.
    const qint64 total = std::max<qint64>(0, elapsed.count());
    return u"%1:%2"_s.arg((total / 60) % 60, 2, 10, QLatin1Char('0')).arg(total % 60, 2, 10, QLatin1Char('0'));
}

// --- recording bar ---

RecordingInputBar::RecordingInputBar(std::shared_ptr<VoiceprintLevelsNotifier> levels, std::function<void()> onCancel,
                                     std::function<void()> onStop, std::function<void()> onSend, QWidget *parent)
    : QWidget(parent)
    , m_levels(std::move(levels))
    , m_cancel(new ChatComposerCircleButton(this))
    , m_waveform(new NolkVoiceprintWaveform(NolkVoiceprintWaveformState::recording, this))
    , m_elapsed(new ChatRecordingElapsedLabel(this))
    , m_stop(new ChatComposerCircleButton(this))
    , m_send(new ChatComposerCircleButton(this))
{
    setObjectName(u"recording-input-surface"_s);
    m_cancel->setObjectName(u"recording-cancel-button"_s);
    m_waveform->setObjectName(u"recording-waveform"_s);
    m_elapsed->setObjectName(u"recording-elapsed"_s);
    m_stop->setObjectName(u"recording-stop-button"_s);
    m_send->setObjectName(u"recording-send-button"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_cancel, 0, Qt::AlignVCenter);
    row->addWidget(m_waveform, 1, Qt::AlignVCenter);
    row->addWidget(m_elapsed, 0, Qt::AlignVCenter);
    row->addWidget(m_stop, 0, Qt::AlignVCenter);
    row->addWidget(m_send, 0, Qt::AlignVCenter);
    m_waveform->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The signal only reports later changes, so the levels present now are handed over once by
    // hand.
    m_waveform->setLevels(m_levels->levels());
    // The waveform is the context object: the connection ends with it, although the shared
    // notifier may live on.
    connect(m_levels.get(), &VoiceprintLevelsNotifier::changed, m_waveform,
            [this] { m_waveform->setLevels(m_levels->levels()); });
    // The paint marks look up their colours on each paint, so applyMetrics only has to renew the
    // fills and texts.
    m_cancel->setPaintMark([this](QPainter &painter, const QRectF &circle) {
        paintChatVoiceIcon(painter, circle, m_cancel, kChatVoiceCloseIcon, nolk(m_cancel).textSecondary);
    });
    m_stop->setPaintMark([this](QPainter &painter, const QRectF &circle) {
        // The corner radius is one less than the detail radius but not below zero: 4 gives 3, and
        // 0 stays 0.
        const qreal r = std::max<qreal>(0, nolkShape(m_stop).detail() - 1);
        painter.setPen(Qt::NoPen);
        painter.setBrush(nolk(m_stop).textPrimary);
        painter.drawRoundedRect(QRectF(circle.center().x() - kChatVoiceStopSquare / 2,
                                       circle.center().y() - kChatVoiceStopSquare / 2, kChatVoiceStopSquare,
                                       kChatVoiceStopSquare),
                                r, r);
    });
    m_send->setPaintMark([this](QPainter &painter, const QRectF &circle) {
        paintChatVoiceIcon(painter, circle, m_send, kChatVoiceSendIcon, nolk(m_send).textInverse);
    });
    setActions(std::move(onCancel), std::move(onStop), std::move(onSend));
    setElapsed(0s);
    applyMetrics();
}

// One bar serves both tapped recording and hold-to-talk; refreshVoiceBars swaps the three
// callbacks here whenever it shows the bar.
void RecordingInputBar::setActions(std::function<void()> onCancel, std::function<void()> onStop,
                                   std::function<void()> onSend)
{
    m_cancel->setOnTap(std::move(onCancel));
    m_stop->setOnTap(std::move(onStop));
    m_send->setOnTap(std::move(onSend));
}

void RecordingInputBar::setElapsed(std::chrono::seconds elapsed)
{
    m_elapsedValue = elapsed;
    // The constructor makes m_elapsed as a ChatRecordingElapsedLabel, which is what allows the
    // unchecked cast here and in elapsedText.
    static_cast<ChatRecordingElapsedLabel *>(m_elapsed)->setText(formatChatRecordingElapsed(elapsed));
}

QString RecordingInputBar::elapsedText() const
{
    return static_cast<ChatRecordingElapsedLabel *>(m_elapsed)->text();
}

bool RecordingInputBar::event(QEvent *event)
{
    if (nolkIsThemeEvent(event) || event->type() == QEvent::LanguageChange)
        applyMetrics();
    return QWidget::event(event);
}

// Holds what depends on theme or language and can be run again at will: event() calls it on each
// such change, before the base class sees the event.
void RecordingInputBar::applyMetrics()
{
    const NolkColors colors = nolk(this);
    const S s = S::of(this);
    layout()->setSpacing(nolkPx(nolkSpace(this).stackRelated()));
    m_cancel->setFill(colors.backgroundSubtle);
    m_cancel->setToolTip(s.chatCancelRecording());
    m_cancel->setSemanticLabel(s.chatCancelRecording());
    m_stop->setFill(colors.backgroundSubtle);
    m_stop->setToolTip(s.chatStopRecording());
    m_stop->setSemanticLabel(s.chatStopRecording());
    m_send->setFill(colors.actionAccent);
    m_send->setToolTip(s.chatSendVoice());
    m_send->setSemanticLabel(s.chatSendVoice());
}

// --- listener ---

class ChatInput::AsrListener final : public AsrWsListener {
public:
    // Passes the client's callbacks on to the input. The owner is a QPointer because the client is
    // deleted late and may still report after the input has gone; such callbacks are then dropped.
    explicit AsrListener(ChatInput *owner)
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
            m_owner->onAsrError(message);
    }

private:
    QPointer<ChatInput> m_owner;
};

// --- set-up ---

void ChatInput::buildVoiceBars()
{
    // Needs m_surface and m_column to exist. Both bars go into that column and stay hidden until
    // refreshVoiceBars shows one of them.
    m_voiceLevels = createVoiceprintLevelsNotifier();
    m_asrListener = std::make_shared<AsrListener>(this);
    m_spaceHoldTimer = new Timer(this);
    m_spaceHoldTimer->setSingleShot(true);
    m_spaceHoldTimer->setInterval(kSpaceHoldDelay);
    connect(m_spaceHoldTimer, &Timer::timeout, this, [this] {
        // The input may have been hidden during the delay, so a Space that is still held starts
        // hold-to-talk only on a visible input.
        if (isVisible() && m_isSpaceHeld && !m_isHoldToTalk)
            handleHoldToTalkStart();
    });
    m_holdTicker = new Timer(this);
    m_holdTicker->setInterval(1s);
    connect(m_holdTicker, &Timer::timeout, this, &ChatInput::onHoldTick);
    m_recordingElapsedTimer = new Timer(this);
    m_recordingElapsedTimer->setInterval(1s);
    connect(m_recordingElapsedTimer, &Timer::timeout, this, &ChatInput::onRecordingElapsedTick);

    // The bar starts without callbacks; refreshVoiceBars sets the ones for the current mode before
    // the user can see it.
    m_recordingBar = new RecordingInputBar(m_voiceLevels, {}, {}, {}, m_surface);
    m_column->addWidget(m_recordingBar);
    m_recordingBar->hide();

    m_finalizingBar = new QWidget(m_surface);
    m_finalizingBar->setObjectName(u"asr-finalizing-toolbar"_s);
    auto *row = new QHBoxLayout(m_finalizingBar);
    row->setContentsMargins(0, 0, 0, 0);
    auto *spinnerBox = new QWidget(m_finalizingBar);
    const int compact = nolkPx(nolkGeometry(this).controlCompact());
    spinnerBox->setFixedSize(compact, compact);
    auto *spinner = new NolkSpinner(spinnerBox);
    const int icon = nolkPx(nolkIconSize(this).inlineSize());
    spinner->setSpinnerSize(icon);
    spinner->setColor(nolk(this).textSecondary);
    // Centres the spinner in its box: a box of 32 and an icon of 16 leave an offset of 8 on both
    // axes.
    spinner->setGeometry((compact - icon) / 2, (compact - icon) / 2, icon, icon);
    auto *label = new NolkText(S::of(this).chatAsrFinalizing(), NolkTextVariant::body, NolkTextTone::secondary,
                               NolkTextWeight::regular, m_finalizingBar);
    label->setObjectName(u"asr-finalizing-label"_s);
    label->setMaxLines(1);
    label->setEllipsis(true);
    auto *elapsed = new ChatRecordingElapsedLabel(m_finalizingBar);
    elapsed->setObjectName(u"asr-finalizing-elapsed"_s);
    row->setSpacing(nolkPx(nolkSpace(this).stackRelated()));
    row->addWidget(spinnerBox, 0, Qt::AlignVCenter);
    row->addWidget(label, 1, Qt::AlignVCenter);
    row->addWidget(elapsed, 0, Qt::AlignVCenter);
    m_column->addWidget(m_finalizingBar);
    m_finalizingBar->hide();
}

void ChatInput::refreshVoiceBars()
{
    // Before buildVoiceBars has run there are no bars to update.
    if (!m_recordingBar)
        return;
    const bool finalizing = m_isAsrFinalizing;
    // Finalizing wins, because m_isRecording stays set while the final text is awaited. A hold
    // counts as recording even while the client is still connecting. Together the three conditions
    // leave exactly one of the two bars and the toolbar visible.
    const bool recording = !finalizing && (m_isHoldToTalk || m_isRecording);
    m_finalizingBar->setVisible(finalizing);
    m_recordingBar->setVisible(recording);
    m_toolbar->setVisible(!finalizing && !recording);
    // A hold counts from the moment it begins, a tapped recording from the moment the recorder
    // runs, so the two times are kept apart.
    const std::chrono::seconds shown = m_isHoldToTalk ? m_holdElapsed : m_recordingElapsed;
    if (recording) {
        m_recordingBar->setObjectName(m_isHoldToTalk ? u"hold-to-talk-toolbar"_s : u"recording-toolbar"_s);
        if (m_isHoldToTalk)
            m_recordingBar->setActions([this] { handleHoldToTalkEnd(true); }, [this] { stopHoldToTalkToInput(); },
                                       [this] { handleHoldToTalkEnd(false); });
        else
            m_recordingBar->setActions([this] { cancelRecording(); }, [this] { stopRecording(); },
                                       [this] { sendRecognizedText(); });
        m_recordingBar->setElapsed(shown);
    }
    if (finalizing) {
        if (auto *elapsed = m_finalizingBar->findChild<ChatRecordingElapsedLabel *>(u"asr-finalizing-elapsed"_s))
            elapsed->setText(formatChatRecordingElapsed(shown));
    }
    // A tapped start leaves the toolbar visible until recording begins, and the microphone button
    // shows the wait in the meantime.
    m_mic->setLoading(m_isStartingRecording);
}

// Applies the whole change before refreshing the bars and emitting, so a group of flags set in one
// call is seen together and gives a single signal. Flags that pick the bar or its time need to
// change through here, or the display lags behind.
void ChatInput::setVoiceFlags(const std::function<void()> &change)
{
    change();
    refreshVoiceBars();
    Q_EMIT voiceStateChanged();
}

// Leaves the busy flag, the Space flag and the timers alone. Its callers clear the busy flag
// afterwards, in a step of their own.
void ChatInput::resetAllVoiceState()
{
    setVoiceFlags([this] {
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

void ChatInput::startRecording()
{
    spawn(kChatAsrTag, u"voice start"_s, startRecordingIn(QPointer<ChatInput>(this)));
}

// Shared by tap and hold, and true only once the recorder runs and m_isRecording is set. The order
// is handoff window, permission, client, recorder, so that audio has a connected client to go to.
// The waits in between can be long, which is why the generation is tested after each stage.
QCoro::Task<bool> ChatInput::startRecordingIn(QPointer<ChatInput> self)
{
    if (!self || self->m_isRecording || self->m_isStartingRecording || self->m_isVoiceBusy)
        co_return false;
    const int generation = self->m_voiceGeneration;
    // Ties this run to the generation read above. cancelActiveVoiceInput raises the count, so a
    // start overtaken by a cancel stops at its next check.
    const CountGuard current(self.data(), &ChatInput::m_voiceGeneration, generation);
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<> handoff = AudioRecordingHandoffGuard::waitForChatStartWindow();
    co_await std::move(handoff);
    if (!current())
        co_return false;
    self->setVoiceFlags([&] {
        self->m_isStartingRecording = true;
        self->m_recognizedText.clear();
    });
    QCoro::Task<bool> permission = ensureMicrophonePermission(self);
    const bool granted = co_await std::move(permission);
    if (!granted || !current()) {
        // After a cancel the flags belong to the abort, which resets them itself; only a start
        // that is still current clears its own.
        if (current())
            self->setVoiceFlags([&] { self->m_isStartingRecording = false; });
        co_return false;
    }
    // The client may go from inside one of its socket's signals: it is deleted
    // later, and the listener outlives it.
    const std::shared_ptr<AsrListener> listener = self->m_asrListener;
    const std::shared_ptr<AsrWsClient> client(new AsrWsClient(self->m_params.authService, listener.get()),
                                              [](AsrWsClient *done) { done->deleteLater(); });
    // The empty slot exists for its capture: the connection holds a reference to the listener for
    // as long as the client object lives.
    QObject::connect(client.get(), &QObject::destroyed, client.get(), [listener] {});
    self->m_asrClient = client;
    QCoro::Task<bool> connecting = client->connect();
    const bool connected = co_await std::move(connecting);
    if (!connected) {
        if (self)
            self->failStart(client, generation, S::of(self).chatAsrConnectFailed());
        co_return false;
    }
    if (!current()) {
        QCoro::Task<> release = releaseRecordingResources(self);
        co_await std::move(release);
        co_return false;
    }
    AudioRecorderService &recorder = AudioRecorderService::instance();
    // The recorder is shared and can outlive this input, so its callback holds weak references:
    // frames that arrive after the meter or the client is gone are dropped, and the callback keeps
    // neither alive.
    const std::weak_ptr<VoiceprintLevelsNotifier> levels = self->m_voiceLevels;
    const std::weak_ptr<AsrWsClient> weakClient = client;
    // Set before the recorder starts, so that the first frames already reach the client.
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
            self->failStart(client, generation, S::of(self).chatMicStartFailed());
        co_return false;
    }
    // A cancel during the wait may have stopped the recorder before it was running. Releasing once
    // more stops the recording that has started since, also when the input itself is gone.
    if (!current()) {
        QCoro::Task<> release = releaseRecordingResources(self);
        co_await std::move(release);
        co_return false;
    }
    // Counting begins here, so the time spent on permission and connecting does not use up the
    // recording limit.
    self->startRecordingElapsedTimer();
    self->setVoiceFlags([&] {
        self->m_isStartingRecording = false;
        self->m_isRecording = true;
    });
    co_return true;
}

// Disconnects the failed client in any case, but clears m_asrClient only if it still holds that
// client, as a newer start may have stored its own. If the generation has moved on, the flags and
// the toast are left to whoever raised it.
void ChatInput::failStart(const std::shared_ptr<AsrWsClient> &client, int generation, const QString &toast)
{
    client->disconnect();
    if (m_asrClient == client)
        m_asrClient.reset();
    if (m_voiceGeneration != generation)
        return;
    setVoiceFlags([&] { m_isStartingRecording = false; });
    showToast(toast);
}

// Asks the system only when the status is neither granted nor permanently denied; a permanent
// denial leads to the settings prompt instead. That prompt still gives false, even if the user
// opens the settings, so recording has to be started again afterwards.
QCoro::Task<bool> ChatInput::ensureMicrophonePermission(QPointer<ChatInput> self)
{
    QCoro::Task<MicPermissionState> reading = RuntimePermissions::microphoneStatus();
    const MicPermissionState status = co_await std::move(reading);
    if (status == MicPermissionState::granted)
        co_return true;
    if (status == MicPermissionState::permanentlyDenied) {
        QCoro::Task<> prompt = promptOpenMicrophoneSettings(self);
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
        QCoro::Task<> prompt = promptOpenMicrophoneSettings(self);
        co_await std::move(prompt);
    } else {
        self->showToast(S::of(self).chatMicPermissionNeeded());
    }
    co_return false;
}

QCoro::Task<> ChatInput::promptOpenMicrophoneSettings(QPointer<ChatInput> self)
{
    // The input may have been hidden or destroyed while the permission was being read, and then no
    // dialog should appear.
    if (!self || !self->isVisible())
        co_return;
    const S s = S::of(self);
    NolkConfirmationDialogOptions options;
    options.title = s.chatMicPermissionTitle();
    options.message = s.chatMicPermissionBody();
    options.confirmLabel = s.chatOpenSettings();
    options.cancelLabel = s.commonCancel();
    QCoro::Task<std::optional<bool>> shown = showNolkConfirmationDialog(self, options);
    const std::optional<bool> open = co_await std::move(shown);
    // A dialog closed without an answer yields no value and counts as a no.
    if (open.value_or(false)) {
        QCoro::Task<> settings = RuntimePermissions::openSystemSettings();
        co_await std::move(settings);
    }
}

// --- ASR callbacks ---

void ChatInput::onAsrResult(const QString &text)
{
    // Each result replaces the text so far; nothing is appended.
    m_recognizedText = text;
    Q_EMIT voiceStateChanged();
}

void ChatInput::onAsrVadTimeout()
{
    // Silence does not end a hold, which lasts until the key or a button ends it. While
    // finalizing, a stop is already under way.
    if (!m_isHoldToTalk && !m_isAsrFinalizing)
        stopRecording();
}

void ChatInput::onAsrError(const QString &)
{
    // Failures before recording has begun are reported by failStart, so reacting here too would
    // show a second toast.
    if (!m_isRecording && !m_isAsrFinalizing)
        return;
    showToast(S::of(this).chatAsrInterrupted());
    if (m_isHoldToTalk) {
        // The completion has to be set first: runPendingHoldCompletion does nothing without one.
        m_pendingHoldCompletion = HoldToTalkCompletion::cancel;
        runPendingHoldCompletion();
    } else {
        cancelRecording();
    }
}

// --- elapsed time ---

void ChatInput::startRecordingElapsedTimer()
{
    m_recordingElapsedTimer->stop();
    m_recordingElapsed = 0s;
    m_recordingElapsedTimer->start();
}

void ChatInput::stopRecordingElapsedTimer()
{
    m_recordingElapsedTimer->stop();
}

void ChatInput::onRecordingElapsedTick()
{
    // A tick that arrives while an ending is awaited must not move the time on or trigger a second
    // stop.
    if (!m_isRecording || m_isVoiceBusy)
        return;
    const std::chrono::seconds next = m_recordingElapsed + 1s;
    // If the limit were 60 s, the tick after 58 would show 59, and the next would show 60 and end
    // the recording.
    if (next < kMaxRecording) {
        setVoiceFlags([&] { m_recordingElapsed = next; });
        return;
    }
    setVoiceFlags([&] { m_recordingElapsed = kMaxRecording; });
    // At the limit the text goes into the field in both modes; it is not sent without the user
    // asking.
    if (m_isHoldToTalk)
        stopHoldToTalkToInput();
    else
        stopRecording();
}

void ChatInput::onHoldTick()
{
    if (!m_isHoldToTalk)
        return;
    // This time is for display only. The length limit is enforced by onRecordingElapsedTick, which
    // runs during a hold as well.
    setVoiceFlags([&] { m_holdElapsed += 1s; });
}

// --- stopping ---

QCoro::Task<QString> ChatInput::stopMicAndAwaitFinalAsrText(QPointer<ChatInput> self)
{
    // The input must be alive on entry, as it is used before the first wait. m_isAsrFinalizing is
    // still set on return: callers clear it along with their other flags. An empty result means no
    // text was recognised or the input has gone.
    self->setVoiceFlags([&] { self->m_isAsrFinalizing = true; });
    AudioRecorderService &recorder = AudioRecorderService::instance();
    // Frames are cut off before the recorder stops and the client is asked to finish, so no audio
    // follows the end of the stream.
    recorder.setOnAudioFrame({});
    QCoro::Task<std::optional<QString>> stopping = recorder.stopRecording();
    co_await std::move(stopping);
    if (!self)
        co_return QString();
    resetVoiceprintLevels(*self->m_voiceLevels);
    const std::shared_ptr<AsrWsClient> client = self->m_asrClient;
    // With no client left to finish, the last interim result serves as the final text.
    if (!client) {
        const QString last = self->m_recognizedText.trimmed();
        co_return last;
    }
    QCoro::Task<AsrFinalTextResult> finishing = client->finishAndAwaitFinalText();
    const AsrFinalTextResult final = co_await std::move(finishing);
    // A timeout only adds a toast; whatever text came with the result is still returned.
    if (final.timedOut && self)
        self->showToast(S::of(self).chatAsrProcessTimeout());
    client->disconnect();
    // During the wait a cancel may have emptied the slot or a new start may have filled it, so
    // only this client is removed.
    if (self && self->m_asrClient == client)
        self->m_asrClient.reset();
    co_return final.text.trimmed();
}

// Stops client and recorder without touching the flags, which are the caller's to reset. A null
// input is allowed: the recorder is stopped all the same. Client and levels are moved or copied
// into locals first, so the work can be completed even if the input is destroyed during the wait.
QCoro::Task<> ChatInput::releaseRecordingResources(QPointer<ChatInput> self)
{
    std::shared_ptr<AsrWsClient> client;
    std::shared_ptr<VoiceprintLevelsNotifier> levels;
    if (self) {
        client = std::move(self->m_asrClient);
        self->m_asrClient.reset();
        levels = self->m_voiceLevels;
    }
    if (client) {
        // Another coroutine may be waiting on this client for the final text, so that wait is
        // ended before the connection goes.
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

void ChatInput::applyRecognizedTextToInput(const QString &recognized)
{
    const QString text = recognized.trimmed();
    if (text.isEmpty())
        return;
    QTextCursor cursor = m_field->textCursor();
    const QString current = m_field->toPlainText();
    // A field never focused has no caret of the user's: the text goes to the end, after a space.
    if (cursor.isNull() || !fieldHadCaret()) {
        cursor = QTextCursor(m_field->document());
        cursor.movePosition(QTextCursor::End);
        // A field holding "hello" becomes "hello world", while an empty field or one ending in a
        // space or line break gets no extra space.
        const bool separate = !current.isEmpty() && !current.endsWith(u' ') && !current.endsWith(u'\n');
        cursor.insertText(separate ? u' ' + text : text);
    } else {
        // At a real caret the text goes in as it is, and a selection is replaced by it.
        cursor.insertText(text);
    }
    m_field->setTextCursor(cursor);
}

void ChatInput::stopRecording()
{
    if (m_isVoiceBusy || (!m_isRecording && !m_isAsrFinalizing))
        return;
    spawn(kChatAsrTag, u"voice stop"_s, stopRecordingIn(QPointer<ChatInput>(this)));
}

// The common end of a tapped recording for stop and send. No value means the input was destroyed
// during the wait; an empty string means no speech was recognised. A caller that gets a value can
// therefore use the input without checking it again.
QCoro::Task<std::optional<QString>> ChatInput::endTapRecordingIn(QPointer<ChatInput> self, bool clearRecognized)
{
    // Set before the first wait, so that another press on stop, send or cancel is turned away from
    // here on.
    self->setVoiceFlags([&] { self->m_isVoiceBusy = true; });
    self->stopRecordingElapsedTimer();
    QCoro::Task<QString> finish = stopMicAndAwaitFinalAsrText(self);
    const QString text = co_await std::move(finish);
    if (!self)
        co_return std::nullopt;
    self->setVoiceFlags([&] {
        self->m_isRecording = false;
        self->m_isStartingRecording = false;
        self->m_isAsrFinalizing = false;
        // Sending drops the interim text, whereas stopping keeps it in m_recognizedText.
        if (clearRecognized)
            self->m_recognizedText.clear();
        self->m_recordingElapsed = 0s;
        self->m_isVoiceBusy = false;
    });
    co_return text;
}

QCoro::Task<> ChatInput::stopRecordingIn(QPointer<ChatInput> self)
{
    QCoro::Task<std::optional<QString>> end = endTapRecordingIn(self, false);
    const std::optional<QString> text = co_await std::move(end);
    if (!text)
        co_return;
    self->applyRecognizedTextToInput(*text);
    // The caret returns to the field so that the inserted text can be edited at once.
    self->m_field->setFocus(Qt::OtherFocusReason);
}

void ChatInput::sendRecognizedText()
{
    if (!m_isRecording || m_isVoiceBusy)
        return;
    spawn(kChatAsrTag, u"voice send"_s, sendRecognizedTextIn(QPointer<ChatInput>(this)));
}

QCoro::Task<> ChatInput::sendRecognizedTextIn(QPointer<ChatInput> self)
{
    QCoro::Task<std::optional<QString>> end = endTapRecordingIn(self, true);
    const std::optional<QString> ended = co_await std::move(end);
    if (!ended)
        co_return;
    const QString text = *ended;
    if (text.isEmpty()) {
        self->showToast(S::of(self).chatNoSpeechDetected());
        co_return;
    }
    // The typed text and the attachments stay where they are.
    if (self->m_params.onSend)
        self->m_params.onSend(text, ChatSendOptions {});
}

void ChatInput::cancelRecording()
{
    if (m_isVoiceBusy)
        return;
    spawn(kChatAsrTag, u"voice cancel"_s, cancelRecordingIn(QPointer<ChatInput>(this)));
}

QCoro::Task<> ChatInput::cancelRecordingIn(QPointer<ChatInput> self)
{
    self->setVoiceFlags([&] { self->m_isVoiceBusy = true; });
    self->stopRecordingElapsedTimer();
    QCoro::Task<> release = releaseRecordingResources(self);
    co_await std::move(release);
    if (!self)
        co_return;
    self->resetAllVoiceState();
    // Busy is lifted in a second step: a start triggered by the signal of the reset above is still
    // refused.
    self->setVoiceFlags([&] { self->m_isVoiceBusy = false; });
}

// --- Space: hold to talk ---

bool ChatInput::handlePageWideSpaceHoldKeyEvent(QKeyEvent *event)
{
    // A replayed Space has to pass through here untouched, or it would be taken for the start of
    // another hold.
    if (!isVisible() || event->key() != Qt::Key_Space || m_replayingSpace)
        return false;
    // A Space typed into another editor or into an unfinished input method composition belongs
    // there.
    if (hasForeignEditableTextFocus() || fieldIsComposing())
        return false;
    return handleSpaceHoldKeyEvent(event);
}

// Returns true when the event is consumed. A press only arms the delay timer. A release before
// hold-to-talk has begun gives the Space back, typed into the field or replayed to the focused
// control; a release after that ends the hold and puts the text into the field.
bool ChatInput::handleSpaceHoldKeyEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Space)
        return false;
    // During a tapped recording Space keeps its ordinary meaning.
    if (m_isRecording && !m_isHoldToTalk)
        return false;
    // X11 repeats a held key as release-press pairs marked as repeats: neither is a real edge.
    if (event->isAutoRepeat())
        return m_isSpaceHeld;
    const Qt::KeyboardModifiers blocking = Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier;
    if (event->type() == QEvent::KeyPress) {
        // Attachments or a modifier rule out a new hold. A further press during a hold is still
        // swallowed, because the return value follows m_isSpaceHeld.
        const bool eligible = m_attachments.isEmpty() && !(event->modifiers() & blocking);
        if (!eligible || m_isSpaceHeld || m_isHoldToTalk)
            return m_isSpaceHeld;
        m_isSpaceHeld = true;
        m_spaceHoldTimer->start();
        Q_EMIT voiceStateChanged();
        return true;
    }
    if (event->type() != QEvent::KeyRelease || !m_isSpaceHeld)
        return false;
    m_isSpaceHeld = false;
    m_spaceHoldTimer->stop();
    if (m_isHoldToTalk)
        stopHoldToTalkToInput();
    else if (m_field->hasFocus())
        insertSpaceAtCaret();
    else if (QWidget *focus = QApplication::focusWidget())
        replaySpaceTo(focus);
    Q_EMIT voiceStateChanged();
    return true;
}

void ChatInput::replaySpaceTo(QWidget *focus)
{
    // A short press was held back for hold-to-talk: the focused control (a
    // button) still takes its Space.
    const QPointer<QWidget> target(focus);
    // Stays set across both events, since either can come back through the page-wide handler.
    m_replayingSpace = true;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, u" "_s);
    QApplication::sendEvent(target, &press);
    // The press can destroy its target, as with a button that closes its own dialog, so the
    // release goes only to a widget that still exists.
    if (target) {
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, u" "_s);
        QApplication::sendEvent(target, &release);
    }
    m_replayingSpace = false;
}

void ChatInput::insertSpaceAtCaret()
{
    // The original press was consumed, so the character it would have typed is inserted here.
    QTextCursor cursor = m_field->textCursor();
    cursor.insertText(u" "_s);
    m_field->setTextCursor(cursor);
}

void ChatInput::handleHoldToTalkStart()
{
    if (m_isRecording || m_isStartingRecording || m_isVoiceBusy)
        return;
    // A completion left over from an earlier hold must not end this one.
    m_pendingHoldCompletion.reset();
    m_holdTicker->stop();
    // Set before the coroutine runs, so the recording bar appears while the client is still
    // connecting.
    setVoiceFlags([&] {
        m_isHoldToTalk = true;
        m_holdElapsed = 0s;
    });
    m_holdTicker->start();
    spawn(kChatAsrTag, u"hold to talk"_s, beginHoldToTalkRecording(QPointer<ChatInput>(this)));
}

QCoro::Task<> ChatInput::beginHoldToTalkRecording(QPointer<ChatInput> self)
{
    QCoro::Task<bool> start = startRecordingIn(self);
    const bool started = co_await std::move(start);
    if (!self)
        co_return;
    // A button or key release during the start could only leave a pending completion; it is
    // carried out now that recording runs. After a failed start there is nothing to complete, so
    // the hold is just undone.
    if (started)
        self->runPendingHoldCompletion();
    else
        self->resetHoldToTalkState();
}

void ChatInput::runPendingHoldCompletion()
{
    // During a start the completion stays stored, and beginHoldToTalkRecording calls again once
    // the start is over.
    if (!m_pendingHoldCompletion || m_isStartingRecording)
        return;
    const HoldToTalkCompletion completion = *m_pendingHoldCompletion;
    m_pendingHoldCompletion.reset();
    if (m_isRecording)
        spawn(kChatAsrTag, u"hold to talk end"_s, completeHoldToTalk(QPointer<ChatInput>(this), completion));
    else
        resetHoldToTalkState();
}

void ChatInput::handleHoldToTalkEnd(bool cancel)
{
    if (!m_isHoldToTalk)
        return;
    m_holdTicker->stop();
    // Stored rather than run directly, because the recorder may not have started; a later choice
    // made during the start replaces this one.
    m_pendingHoldCompletion = cancel ? HoldToTalkCompletion::cancel : HoldToTalkCompletion::send;
    runPendingHoldCompletion();
}

void ChatInput::stopHoldToTalkToInput()
{
    if (!m_isHoldToTalk)
        return;
    m_holdTicker->stop();
    // Space was released before recording began: the hold stays on, and the wish to stop is
    // carried out after the start.
    if (m_isStartingRecording) {
        m_pendingHoldCompletion = HoldToTalkCompletion::stopToInput;
        return;
    }
    m_pendingHoldCompletion.reset();
    // From here on this is an ordinary tapped recording, and stopRecording ends it as one, with
    // the text going into the field.
    setVoiceFlags([&] {
        m_isHoldToTalk = false;
        m_holdElapsed = 0s;
    });
    stopRecording();
}

// Ends a running hold in one of three ways: cancel discards the audio, send passes the text to
// onSend, stopToInput puts it into the field. The last arrives here only when the stop was asked
// for during the start; otherwise stopHoldToTalkToInput goes through stopRecording.
QCoro::Task<> ChatInput::completeHoldToTalk(QPointer<ChatInput> self, HoldToTalkCompletion completion)
{
    if (!self || self->m_isVoiceBusy)
        co_return;
    self->setVoiceFlags([&] { self->m_isVoiceBusy = true; });
    self->m_holdTicker->stop();
    self->stopRecordingElapsedTimer();
    if (completion == HoldToTalkCompletion::cancel) {
        QCoro::Task<> release = releaseRecordingResources(self);
        co_await std::move(release);
        if (!self)
            co_return;
        self->resetAllVoiceState();
        self->setVoiceFlags([&] { self->m_isVoiceBusy = false; });
        self->showToast(S::of(self).chatCancelled());
        co_return;
    }
    QCoro::Task<QString> finish = stopMicAndAwaitFinalAsrText(self);
    const QString text = co_await std::move(finish);
    if (!self)
        co_return;
    // The text is held locally, so the state can return to idle before onSend or the field sees
    // it.
    self->resetAllVoiceState();
    self->setVoiceFlags([&] { self->m_isVoiceBusy = false; });
    if (text.isEmpty()) {
        self->showToast(S::of(self).chatNoSpeechDetected());
        co_return;
    }
    if (completion == HoldToTalkCompletion::stopToInput) {
        self->applyRecognizedTextToInput(text);
        self->m_field->setFocus(Qt::OtherFocusReason);
    } else if (self->m_params.onSend) {
        self->m_params.onSend(text, ChatSendOptions {});
    }
}

// For a hold that has no recording to finish. m_isRecording and the client are left as they are.
void ChatInput::resetHoldToTalkState()
{
    m_holdTicker->stop();
    stopRecordingElapsedTimer();
    m_pendingHoldCompletion.reset();
    setVoiceFlags([&] {
        m_isHoldToTalk = false;
        m_holdElapsed = 0s;
    });
}

// --- outside cancel ---

void ChatInput::cancelActiveVoiceInput()
{
    // A held Space or a running delay timer counts as active too; otherwise the timer could start
    // a recording after the cancel.
    if (!m_isHoldToTalk && !m_isRecording && !m_isStartingRecording && !m_isAsrFinalizing && !m_isSpaceHeld
        && !m_spaceHoldTimer->isActive())
        return;
    // Raised before the release begins, so that a start still waiting finds itself outdated when
    // it resumes.
    ++m_voiceGeneration;
    m_spaceHoldTimer->stop();
    m_isSpaceHeld = false;
    m_pendingHoldCompletion.reset();
    m_holdTicker->stop();
    stopRecordingElapsedTimer();
    spawn(kChatAsrTag, u"voice abort"_s, forceAbortVoiceResources(QPointer<ChatInput>(this)));
}

// Unlike cancelRecording it does not stand back when the busy flag is set: it also cuts short an
// ending in progress, whose wait for the final text is cancelled by the release. The input must be
// alive on entry.
QCoro::Task<> ChatInput::forceAbortVoiceResources(QPointer<ChatInput> self)
{
    self->setVoiceFlags([&] { self->m_isVoiceBusy = true; });
    QCoro::Task<> release = releaseRecordingResources(self);
    co_await std::move(release);
    if (!self)
        co_return;
    self->resetAllVoiceState();
    self->setVoiceFlags([&] { self->m_isVoiceBusy = false; });
}

} // namespace nolk
