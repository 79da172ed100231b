#include "app/widgets/business/voiceprint_take.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/audio/capture/audio_recorder_service.h"
#include "app/services/audio/voice_recording_wav_file.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/composite/nolk_identity.h"
#include "runtime/async/spawn.h"

#include <QtCore/QPointer>
#include <QtWidgets/QHBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kVoiceprintTakeTag = u"VoiceprintTake";

} // namespace

QCoro::Task<bool> showVoiceprintConsentDialog(QWidget *context, std::function<void()> openAgreement)
{
    NolkDialogBuilder build = [openAgreement](NolkDialogRoute &route) -> QWidget * {
        const S &s = S::current();
        const QPointer<NolkDialogRoute> guard(&route);
        const auto answer = [guard](bool agreed) {
            return [guard, agreed] {
                if (guard)
                    guard->popWith(agreed);
            };
        };
        auto *footer = new QWidget;
        auto *row = new QHBoxLayout(footer);
        row->setContentsMargins(0, 0, 0, 0);
        auto *view = new NolkTextLink(s.onboardingVoiceViewConsent(), [guard, openAgreement] {
            if (guard)
                guard->popWith(false);
            if (openAgreement)
                openAgreement();
        });
        view->setObjectName(u"onboarding-voice-view-consent"_s);
        view->setFocusPolicy(Qt::StrongFocus);
        row->addWidget(view);
        row->addStretch();
        auto *disagree = new NolkButton(s.onboardingVoiceDisagree());
        disagree->setObjectName(u"onboarding-voice-disagree"_s);
        disagree->setVariant(NolkButtonVariant::secondary);
        disagree->setOnPressed(answer(false));
        disagree->setFocusPolicy(Qt::StrongFocus);
        row->addWidget(disagree);
        auto *agree = new NolkButton(s.onboardingVoiceAgreeAndStart());
        agree->setObjectName(u"onboarding-voice-agree"_s);
        agree->setOnPressed(answer(true));
        agree->setFocusPolicy(Qt::StrongFocus);
        row->addWidget(agree);

        NolkDesktopDialogPanelParams panel;
        panel.title = new NolkDesktopDialogPanelTitle(s.onboardingVoiceDialogTitle());
        panel.message = s.onboardingVoiceDialogDescription();
        panel.onClose = answer(false);
        panel.closeLabel = s.onboardingVoiceDialogClose();
        panel.footer = footer;
        panel.width = NolkDesktopDialogWidth::standard;
        panel.fitContent = true;
        auto *content = new NolkDesktopDialogPanel(std::move(panel));
        content->setObjectName(u"onboarding-voice-consent-dialog"_s);
        content->setAccessibleName(s.onboardingVoiceDialogTitle());
        return content;
    };
    NolkDialogOptions options;
    options.barrierDismissible = true;
    options.dialogWidth = NolkDesktopDialogWidth::standard;
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<std::optional<bool>> shown = showNolkDialog<bool>(context, std::move(build), options);
    const std::optional<bool> result = co_await std::move(shown);
    co_return result.value_or(false);
}

QString voiceprintStartFailureMessage(std::optional<AudioRecorderStartFailure> failure)
{
    const S &s = S::current();
    if (failure == AudioRecorderStartFailure::permissionDenied)
        return s.onboardingVoiceErrorPermission();
    if (failure == AudioRecorderStartFailure::noInputDevice)
        return s.onboardingVoiceErrorNoDevice();
    return s.onboardingVoiceErrorStartFailed();
}

VoiceprintTake::VoiceprintTake(AudioRecorderService &recorder, QObject *parent)
    : QObject(parent)
    , m_recorder(recorder)
{
    m_ticker.setInterval(std::chrono::seconds(1));
    connect(&m_ticker, &Timer::timeout, this, [this] { ++m_elapsedSeconds; });
}

VoiceprintTake::~VoiceprintTake()
{
    m_ticker.stop();
    releaseFrames();
    // Not awaited: the recorder is the process's and stops by itself.
    if (m_recorder.state() == AudioRecorderState::recording)
        spawn(kVoiceprintTakeTag, u"stopRecording"_s, m_recorder.stopRecording());
}

qint64 VoiceprintTake::recordedBytes() const
{
    return m_file ? m_file->pcmBytes() : 0;
}

QString VoiceprintTake::finishedWavPath()
{
    return m_file && m_file->finish() ? m_file->path() : QString();
}

bool VoiceprintTake::begin()
{
    m_elapsedSeconds = 0;
    m_file = VoiceRecordingWavFile::create();
    if (!m_file)
        return false;
    const QPointer<VoiceprintTake> self(this);
    m_recorder.setOnAudioFrame([self](const QString &base64, int) {
        if (self && self->m_file)
            self->m_file->append(QByteArray::fromBase64(base64.toLatin1()));
    });
    m_ownsFrames = true;
    return true;
}

QCoro::Task<VoiceprintStart> VoiceprintTake::start(QPointer<QObject> owner)
{
    // The recorder is the process's and outlives the take.
    AudioRecorderService &recorder = m_recorder;
    bool started = false;
    if (begin()) {
        QCoro::Task<bool> starting = recorder.startStreamRecording();
        started = co_await std::move(starting);
    }
    if (!owner) {
        // Gone while the microphone started, this take with it: its frame slot is free, the capture stops here.
        if (started && recorder.state() == AudioRecorderState::recording) {
            QCoro::Task<std::optional<QString>> stopping = recorder.stopRecording();
            co_await std::move(stopping);
        }
        co_return VoiceprintStart::ownerGone;
    }
    if (started) {
        m_ticker.start();
        co_return VoiceprintStart::started;
    }
    QCoro::Task<> stopping = stop();
    co_await std::move(stopping);
    if (!owner)
        co_return VoiceprintStart::ownerGone;
    discard();
    co_return VoiceprintStart::refused;
}

QCoro::Task<> VoiceprintTake::stop()
{
    m_ticker.stop();
    releaseFrames();
    if (m_recorder.state() == AudioRecorderState::recording) {
        // The recorder is the process's: it is awaited through its own reference.
        AudioRecorderService &recorder = m_recorder;
        QCoro::Task<std::optional<QString>> stopping = recorder.stopRecording();
        co_await std::move(stopping);
    }
}

void VoiceprintTake::discard()
{
    m_file.reset();
    m_elapsedSeconds = 0;
}

void VoiceprintTake::releaseFrames()
{
    if (!m_ownsFrames)
        return;
    m_recorder.setOnAudioFrame({});
    m_ownsFrames = false;
}

void VoiceprintErrorToast::show(QWidget *context, const QString &message, std::function<void()> action)
{
    dismissNow();
    NolkToastOptions options;
    options.tone = NolkTone::warning;
    options.duration = std::chrono::milliseconds(2000);
    options.actionLabel = S::current().onboardingVoiceRetry();
    options.onAction = std::move(action);
    const std::weak_ptr<State> state = m_state;
    const quint64 serial = ++m_state->serial;
    options.onDismissed = [state, serial] {
        if (const std::shared_ptr<State> alive = state.lock(); alive && alive->serial == serial)
            alive->dismiss = nullptr;
    };
    m_state->dismiss = showNolkToast(context, message, std::move(options));
}

void VoiceprintErrorToast::dismissNow()
{
    if (std::function<void()> dismiss = std::exchange(m_state->dismiss, nullptr))
        dismiss();
}

} // namespace nolk
