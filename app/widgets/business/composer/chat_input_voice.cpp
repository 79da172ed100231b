/*
 * Runs voice dictation for the chat composer, with a ChatDictationSession behind a recording bar,
 * a finalizing bar and a push-to-talk on the Space key. buildVoiceBars creates the session, the
 * hold timer and both bars, and has to run before the controls below, which use m_dictation
 * without a check. State changes of the session go through refreshVoiceBars, which shows the
 * recording bar, the finalizing bar or the normal toolbar. Recognized text comes back by signal
 * and is put into the field or handed to onSend. The Space handlers share m_isSpaceHeld and
 * m_spaceHoldTimer to tell a tap from a hold, and a tap still has its usual effect.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/chat/chat_dictation_session.h"
#include "app/services/permissions/runtime_permissions.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/business/composer/chat_input.h"
#include "app/widgets/business/composer/chat_input_field.h"
#include "app/widgets/composite/nolk_voiceprint_waveform.h"
#include "runtime/clock/timer.h"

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
        // The fixed width leaves the remaining room in the row to the widget that stretches, such
        // as the waveform.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }
    // The text is painted by hand, so it is also set as the accessible name. A repaint is enough
    // here because the size hint does not depend on the text.
    void setText(const QString &text)
    {
        m_text = text;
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
        // Families are tried in this order, so the digits stay monospaced where the first font is
        // not installed.
        font.setFamilies(QStringList {u"JetBrains Mono"_s, u"DejaVu Sans Mono"_s, u"monospace"_s});
        font.setPixelSize(nolkPx(nolkType(this).bodyDefault.fontSize.value_or(14)));
        painter.setFont(font);
        painter.setPen(nolk(this).textSecondary);
        painter.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

// Centres a square icon on the circle: at size 16 and centre (20, 20) it covers 12 to 28 both
// ways. The widget passed as "on" serves the theme lookup; nothing is drawn on it here.
void paintChatVoiceIcon(QPainter &painter, const QRectF &circle, const QWidget *on, const QString &asset,
                        const QColor &color)
{
    const qreal size = nolkType(on).bodyLarge.fontSize.value_or(16);
    NolkIcon::paint(painter, QRectF(circle.center().x() - size / 2, circle.center().y() - size / 2, size, size), asset,
                    color, false);
}

} // namespace

// Gives minutes and seconds in two digits: 75 s becomes 01:15. A negative time reads 00:00, and
// the minutes start over at the hour, so 3675 s reads 01:15 as well.
QString formatChatRecordingElapsed(std::chrono::seconds elapsed)
{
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
    // The levels present now are taken by hand, since the signal below brings only later changes.
    m_waveform->setLevels(m_levels->levels());
    connect(m_levels.get(), &VoiceprintLevelsNotifier::changed, m_waveform,
            [this] { m_waveform->setLevels(m_levels->levels()); });
    // The marks look up their colours each time they are painted, so a theme change needs no new
    // closures; applyMetrics renews just the fills.
    m_cancel->setPaintMark([this](QPainter &painter, const QRectF &circle) {
        paintChatVoiceIcon(painter, circle, m_cancel, kChatVoiceCloseIcon, nolk(m_cancel).textSecondary);
    });
    m_stop->setPaintMark([this](QPainter &painter, const QRectF &circle) {
        // One less than the theme's detail radius and never below zero: 4 gives 3, and 0 stays 0
        // instead of turning negative.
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
    // Comes last because it reaches for the layout and the three buttons made above.
    applyMetrics();
}

// Replaces all three callbacks together, which lets one bar serve both ordinary recording and
// hold-to-talk. refreshVoiceBars calls it again on each refresh while recording.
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
    // The cast holds because the constructor creates m_elapsed as this label class, which is local
    // to the anonymous namespace above.
    static_cast<ChatRecordingElapsedLabel *>(m_elapsed)->setText(formatChatRecordingElapsed(elapsed));
}

QString RecordingInputBar::elapsedText() const
{
    return static_cast<ChatRecordingElapsedLabel *>(m_elapsed)->text();
}

// Fills, spacing and translated labels are stored in the child widgets, so a theme or language
// change has to write them again. The event still goes on to QWidget.
bool RecordingInputBar::event(QEvent *event)
{
    if (nolkIsThemeEvent(event) || event->type() == QEvent::LanguageChange)
        applyMetrics();
    return QWidget::event(event);
}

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

// --- set-up ---

void ChatInput::buildVoiceBars()
{
    m_dictation = std::make_unique<ChatDictationSession>(m_params.authService);
    // The closure keeps a QPointer, so a prompt asked for after the input is gone gets a null
    // pointer and ends at its first check.
    m_dictation->setPromptOpenSettings(
        [self = QPointer<ChatInput>(this)] { return promptOpenMicrophoneSettings(self); });
    // The bars are switched before the signal goes out, so its listeners find them already
    // matching the new state.
    connect(m_dictation.get(), &ChatDictationSession::stateChanged, this, [this] {
        refreshVoiceBars();
        Q_EMIT voiceStateChanged();
    });
    connect(m_dictation.get(), &ChatDictationSession::recognizedTextChanged, this, &ChatInput::voiceStateChanged);
    connect(m_dictation.get(), &ChatDictationSession::notice, this, &ChatInput::showDictationNotice);
    // The text goes in before the focus: focusing marks the field as having had a caret, and text
    // meant for the end of a never-focused field would then be inserted at the caret instead.
    connect(m_dictation.get(), &ChatDictationSession::textForInput, this, [this](const QString &text) {
        applyRecognizedTextToInput(text);
        m_field->setFocus(Qt::OtherFocusReason);
    });
    connect(m_dictation.get(), &ChatDictationSession::textToSend, this, [this](const QString &text) {
        // The typed text and the attachments stay where they are.
        if (m_params.onSend)
            m_params.onSend(text, ChatSendOptions {});
    });
    m_spaceHoldTimer = new Timer(this);
    m_spaceHoldTimer->setSingleShot(true);
    m_spaceHoldTimer->setInterval(kSpaceHoldDelay);
    // The conditions are checked when the delay is over, since the input may have been hidden
    // since the key went down.
    connect(m_spaceHoldTimer, &Timer::timeout, this, [this] {
        if (isVisible() && m_isSpaceHeld && !m_dictation->isHoldToTalk())
            m_dictation->startHoldToTalk();
    });

    // Starts without actions; refreshVoiceBars supplies them when a recording shows the bar.
    m_recordingBar = new RecordingInputBar(m_dictation->levels(), {}, {}, {}, m_surface);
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
    // The box has no layout, so the spinner is centred by hand: a box of 32 and a spinner of 16
    // put it at (8, 8).
    spinner->setGeometry((compact - icon) / 2, (compact - icon) / 2, icon, icon);
    auto *label = new NolkText(S::of(this).chatAsrFinalizing(), NolkTextVariant::body, NolkTextTone::secondary,
                               NolkTextWeight::regular, m_finalizingBar);
    label->setObjectName(u"asr-finalizing-label"_s);
    label->setMaxLines(1);
    label->setEllipsis(true);
    auto *elapsed = new ChatRecordingElapsedLabel(m_finalizingBar);
    // refreshVoiceBars finds the label by this name, so the two strings have to change together.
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
    // The session is created before the recording bar, so once the bar is set m_dictation can be
    // used as well.
    if (!m_recordingBar)
        return;
    const ChatDictationSession &dictation = *m_dictation;
    // Exactly one of the two bars and the toolbar is visible afterwards. Finalizing wins over
    // recording, so a session that reports both shows the finalizing bar.
    const bool finalizing = dictation.isAsrFinalizing();
    const bool recording = !finalizing && (dictation.isHoldToTalk() || dictation.isRecording());
    m_finalizingBar->setVisible(finalizing);
    m_recordingBar->setVisible(recording);
    m_toolbar->setVisible(!finalizing && !recording);
    const std::chrono::seconds shown
        = dictation.isHoldToTalk() ? dictation.holdElapsed() : dictation.recordingElapsed();
    if (recording) {
        m_recordingBar->setObjectName(dictation.isHoldToTalk() ? u"hold-to-talk-toolbar"_s : u"recording-toolbar"_s);
        // The mode may differ from one refresh to the next, so the buttons are bound anew. In
        // hold-to-talk, cancel and send both call endHoldToTalk, with true and false, while stop
        // sends the text to the input.
        if (dictation.isHoldToTalk())
            m_recordingBar->setActions([this] { m_dictation->endHoldToTalk(true); },
                                       [this] { m_dictation->stopHoldToTalkToInput(); },
                                       [this] { m_dictation->endHoldToTalk(false); });
        else
            m_recordingBar->setActions([this] { cancelRecording(); }, [this] { stopRecording(); },
                                       [this] { sendRecognizedText(); });
        m_recordingBar->setElapsed(shown);
    }
    if (finalizing) {
        if (auto *elapsed = m_finalizingBar->findChild<ChatRecordingElapsedLabel *>(u"asr-finalizing-elapsed"_s))
            elapsed->setText(formatChatRecordingElapsed(shown));
    }
    // Set on every refresh, whichever bar is shown, so the loading look is taken away again as
    // well as put on.
    m_mic->setLoading(dictation.isStartingRecording());
}

void ChatInput::showDictationNotice(ChatDictationNotice notice)
{
    const S s = S::of(this);
    // A new notice needs its own case here; without one the function ends and no toast appears.
    switch (notice) {
    case ChatDictationNotice::connectFailed: showToast(s.chatAsrConnectFailed()); return;
    case ChatDictationNotice::micStartFailed: showToast(s.chatMicStartFailed()); return;
    case ChatDictationNotice::micPermissionNeeded: showToast(s.chatMicPermissionNeeded()); return;
    case ChatDictationNotice::processTimeout: showToast(s.chatAsrProcessTimeout()); return;
    case ChatDictationNotice::interrupted: showToast(s.chatAsrInterrupted()); return;
    case ChatDictationNotice::noSpeech: showToast(s.chatNoSpeechDetected()); return;
    case ChatDictationNotice::cancelled: showToast(s.chatCancelled()); return;
    }
}

// Works on a QPointer taken by value, because the input can be destroyed while the dialog is open.
// After the wait self is not used again, so it needs no second check.
QCoro::Task<> ChatInput::promptOpenMicrophoneSettings(QPointer<ChatInput> self)
{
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
    // A dialog closed without an answer counts as a refusal.
    if (open.value_or(false)) {
        QCoro::Task<> settings = RuntimePermissions::openSystemSettings();
        co_await std::move(settings);
    }
}

// --- the session's controls ---

void ChatInput::startRecording()
{
    m_dictation->start();
}

void ChatInput::stopRecording()
{
    m_dictation->stop();
}

void ChatInput::sendRecognizedText()
{
    m_dictation->sendRecognizedText();
}

void ChatInput::cancelRecording()
{
    m_dictation->cancel();
}

// Blank text leaves the field untouched. Otherwise the trimmed text goes in at the user's caret,
// or at the end if the field never had one: "Hello" and " world " then give "Hello world".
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
        // A space is added only where words would run together; an empty field, a trailing space
        // or a trailing line break needs none.
        const bool separate = !current.isEmpty() && !current.endsWith(u' ') && !current.endsWith(u'\n');
        cursor.insertText(separate ? u' ' + text : text);
    } else {
        // At the user's own caret no space is added, and selected text is replaced.
        cursor.insertText(text);
    }
    // textCursor() returned a copy, so it has to be set back for the visible caret to move behind
    // the new text.
    m_field->setTextCursor(cursor);
}

// --- Space: hold to talk ---

bool ChatInput::handlePageWideSpaceHoldKeyEvent(QKeyEvent *event)
{
    // Replayed Space events are let through here; otherwise replaySpaceTo would have its own
    // events held back again.
    if (!isVisible() || event->key() != Qt::Key_Space || m_replayingSpace)
        return false;
    // A Space typed into another text field or into a running composition belongs there.
    if (hasForeignEditableTextFocus() || fieldIsComposing())
        return false;
    return handleSpaceHoldKeyEvent(event);
}

// Returns true when the event is used up and false when the caller should treat it as an ordinary
// key.
bool ChatInput::handleSpaceHoldKeyEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Space)
        return false;
    // During an ordinary recording Space keeps its normal meaning and starts no hold.
    if (m_dictation->isRecording() && !m_dictation->isHoldToTalk())
        return false;
    // X11 repeats a held key as release-press pairs marked as repeats: neither is a real edge.
    if (event->isAutoRepeat())
        return m_isSpaceHeld;
    const Qt::KeyboardModifiers blocking = Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier;
    if (event->type() == QEvent::KeyPress) {
        // With attachments present, or with a modifier such as Shift, a fresh press is not held
        // back and returns false. A press that comes while Space is already held is swallowed.
        const bool eligible = m_attachments.isEmpty() && !(event->modifiers() & blocking);
        if (!eligible || m_isSpaceHeld || m_dictation->isHoldToTalk())
            return m_isSpaceHeld;
        // The press is used up before it is known whether it is a tap or a hold; the release below
        // makes up for a tap.
        m_isSpaceHeld = true;
        m_spaceHoldTimer->start();
        Q_EMIT voiceStateChanged();
        return true;
    }
    if (event->type() != QEvent::KeyRelease || !m_isSpaceHeld)
        return false;
    // Clearing the flag and stopping the timer first means no hold can start once the key is up.
    m_isSpaceHeld = false;
    m_spaceHoldTimer->stop();
    // A release after a started hold ends the talk and sends the text to the input. A release
    // before that was a tap: the focused field gets its space, and any other focused widget gets
    // the key replayed.
    if (m_dictation->isHoldToTalk())
        m_dictation->stopHoldToTalkToInput();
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
    // sendEvent delivers before it returns, so the flag covers everything both events set off.
    m_replayingSpace = true;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, u" "_s);
    QApplication::sendEvent(target, &press);
    // Handling the press may have destroyed the target, for example a button that closes its own
    // panel.
    if (target) {
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, u" "_s);
        QApplication::sendEvent(target, &release);
    }
    m_replayingSpace = false;
}

// Works like typing the space: a selection is replaced, and the caret ends up behind it.
void ChatInput::insertSpaceAtCaret()
{
    QTextCursor cursor = m_field->textCursor();
    cursor.insertText(u" "_s);
    m_field->setTextCursor(cursor);
}

// --- outside cancel ---

void ChatInput::cancelActiveVoiceInput()
{
    // A press still waiting for its delay counts as active too, so it can be called off before any
    // recording starts.
    if (!m_dictation->isActive() && !m_isSpaceHeld && !m_spaceHoldTimer->isActive())
        return;
    m_spaceHoldTimer->stop();
    // The release that follows finds no held key, so it is not taken for a tap and inserts no
    // space.
    m_isSpaceHeld = false;
    m_dictation->abort();
}

} // namespace nolk
