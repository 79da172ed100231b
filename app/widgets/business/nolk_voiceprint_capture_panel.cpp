/*
 * Lays out a voice capture step as a title, a card with a figure, a message and a prompt, and a
 * consent line with a checkbox and a link. The constructor builds the fixed widgets once; apply()
 * then fills in whatever depends on the phase, the consent or the language, and runs again when
 * the phase or the language changes. The waveform and the link are replaced when their state or
 * text differs, while the other widgets are updated in place. User input leaves through two
 * callbacks, and the owner sets the phase and the consent from outside.
 */
#include "app/widgets/business/nolk_voiceprint_capture_panel.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_shadow_painter.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_checkbox.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_semantics.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/composite/nolk_identity.h"
#include "app/widgets/composite/nolk_voiceprint_waveform.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

using Phase = NolkVoiceprintCapturePhase;

// The card's ground by phase: success when done, a listening glow while recording.
class VoiceprintCaptureCard final : public QWidget {
public:
    using QWidget::QWidget;

    void setPhase(Phase phase)
    {
        m_phase = phase;
        // A widget cannot paint outside its own rectangle, so while recording the card's ground
        // shrinks to leave the glow room. An inset of 16 in a card of 300 by 200 leaves a ground
        // of 268 by 168. The layout keeps to the same margins, so the content moves in with it.
        const int inset = m_phase == Phase::recording ? int(nolkSpace(this).insetCard()) : 0;
        setContentsMargins(inset, inset, inset, inset);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const NolkColors colors = nolk(this);
        const qreal radius = nolkShape(this).containerCard();
        const QRectF box = QRectF(contentsRect());
        QColor fill = colors.actionAccentSoft;
        if (m_phase == Phase::completed) {
            fill = colors.statusSuccessSoft;
        } else if (m_phase == Phase::recording) {
            fill = colors.backgroundSubtle;
            // Painted before the fill, so that the card's ground lies over the glow.
            NolkShadowPainter::paint(painter, box, radius, nolkEffects(this).glowListening);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, radius, radius);
    }

private:
    Phase m_phase = Phase::ready;
};

// The sentence and the phase messages: a large semibold title with a 34-pixel line.
class VoiceprintCaptureMessage final : public NolkText {
public:
    VoiceprintCaptureMessage()
        : NolkText({}, NolkTextVariant::title, NolkTextTone::primary, NolkTextWeight::semibold)
    {
        setTextAlign(Qt::AlignHCenter);
    }

protected:
    NolkTextStyle baseStyle() const override
    {
        NolkTextStyle style = NolkText::baseStyle().withWeight(600);
        const qreal size = style.fontSize.value_or(22);
        // The style's height is a multiple of the font size, so the fixed line height is divided
        // by it: 34 / 22 is about 1.55 when the style gives no size.
        style.height = NolkVoiceprintCapturePanel::kMessageLineHeight / size;
        return style;
    }
};

// Completed maps to idle only to give every phase a value, since apply() keeps no waveform in that
// phase.
NolkVoiceprintWaveformState waveformStateOf(Phase phase)
{
    switch (phase) {
    case Phase::recording: return NolkVoiceprintWaveformState::recording;
    case Phase::processing: return NolkVoiceprintWaveformState::ambient;
    case Phase::ready:
    case Phase::completed: break;
    }
    return NolkVoiceprintWaveformState::idle;
}

} // namespace

NolkVoiceprintCapturePanel::NolkVoiceprintCapturePanel(QWidget *parent)
    : QWidget(parent)
    , m_title(new NolkText({}, NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold))
    , m_card(new VoiceprintCaptureCard)
    , m_check(new NolkIcon(NolkIcons::check))
    , m_message(new VoiceprintCaptureMessage)
    , m_prompt(new NolkMonoLabel({}, NolkTextTone::tertiary))
    , m_consentLine(new QWidget)
    , m_consent(new NolkCheckbox(false, QString(),
                                 [this](bool accepted) {
                                     // The callback is looked up at each change, so it can be set
                                     // after construction. The panel only reports the new value
                                     // here and does not store it; see setConsentAccepted().
                                     if (m_onConsentChanged)
                                         m_onConsentChanged(accepted);
                                 }))
    , m_consentPrefix(new NolkText({}, NolkTextVariant::caption, NolkTextTone::secondary, NolkTextWeight::regular))
{
    setObjectName(u"voiceprint-capture-panel"_s);
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(space.groupDefault()));
    m_title->setHeading(true);
    column->addWidget(m_title);

    m_card->setObjectName(u"voiceprint-capture-card"_s);
    auto *cardColumn = new QVBoxLayout(m_card);
    // This stretch and the one after the content share the spare height and so centre the content
    // in the card.
    cardColumn->addStretch(1);
    auto *content = new QWidget;
    content->setMaximumWidth(kContentMaxWidth);
    auto *inner = new QVBoxLayout(content);
    inner->setSpacing(int(space.groupDefault()));
    // Holds the check for good and, in front of it, the waveform that apply() inserts; the two are
    // not visible together.
    m_figureSlot = new QVBoxLayout;
    m_figureSlot->setContentsMargins(0, 0, 0, 0);
    m_check->setObjectName(u"voiceprint-capture-done"_s);
    m_check->setColorRole(&NolkColors::statusSuccess);
    m_figureSlot->addWidget(m_check, 0, Qt::AlignHCenter);
    inner->addLayout(m_figureSlot);
    m_message->setObjectName(u"voiceprint-capture-message"_s);
    inner->addWidget(m_message);
    m_prompt->setObjectName(u"voiceprint-capture-prompt"_s);
    m_prompt->setTextAlign(Qt::AlignHCenter);
    inner->addWidget(m_prompt);
    cardColumn->addWidget(content, 0, Qt::AlignHCenter);
    cardColumn->addStretch(1);
    // The stretch of 1 gives the card the height that the title and the consent line leave over.
    column->addWidget(m_card, 1);

    auto *consent = new QHBoxLayout(m_consentLine);
    consent->setContentsMargins(0, 0, 0, 0);
    consent->setSpacing(int(space.inlineTight()));
    m_consentLine->setObjectName(u"voiceprint-capture-consent"_s);
    m_consent->setObjectName(u"voiceprint-consent-checkbox"_s);
    m_consent->setSize(NolkCheckboxSize::compact);
    m_consent->setShape(NolkCheckboxShape::square);
    m_consent->setFocusPolicy(Qt::StrongFocus);
    consent->addWidget(m_consent);
    consent->addWidget(m_consentPrefix);
    consent->addStretch(1);
    column->addWidget(m_consentLine);
    // Must come last, as it touches all the widgets and layouts made above.
    apply();
}

void NolkVoiceprintCapturePanel::setPhase(NolkVoiceprintCapturePhase phase)
{
    // A repeated phase returns here and so is not announced again.
    if (m_phase == phase)
        return;
    m_phase = phase;
    // Runs before the announcement, so that the message already holds the text of the new phase.
    apply();
    // A change of phase is said aloud, as the sighted user sees the card change.
    nolkAnnounceLiveRegion(m_message);
}

void NolkVoiceprintCapturePanel::setConsentAccepted(bool accepted)
{
    // The only place that changes the stored consent. An owner that accepts a reported tick must
    // pass it back here, as the next apply() sets the checkbox from this member and would
    // otherwise undo it.
    m_consentAccepted = accepted;
    m_consent->setValue(accepted);
}

void NolkVoiceprintCapturePanel::setOnConsentChanged(std::function<void(bool)> onConsentChanged)
{
    m_onConsentChanged = std::move(onConsentChanged);
}

void NolkVoiceprintCapturePanel::setOnOpenAgreement(std::function<void()> onOpenAgreement)
{
    m_onOpenAgreement = std::move(onOpenAgreement);
}

QString NolkVoiceprintCapturePanel::messageText() const
{
    return m_message->text();
}

QString NolkVoiceprintCapturePanel::promptText() const
{
    return m_prompt->text();
}

void NolkVoiceprintCapturePanel::changeEvent(QEvent *event)
{
    // All texts are set in apply(), so running it again translates the whole panel; the phase
    // stays and nothing is announced.
    if (event->type() == QEvent::LanguageChange)
        apply();
    QWidget::changeEvent(event);
}

void NolkVoiceprintCapturePanel::apply()
{
    const S s = S::of(this);
    m_title->setText(s.onboardingVoiceSectionTitle());
    // The cast holds because the constructor makes m_card as a VoiceprintCaptureCard.
    static_cast<VoiceprintCaptureCard *>(m_card)->setPhase(m_phase);

    const bool completed = m_phase == Phase::completed;
    m_check->setVisible(completed);
    m_check->setSemanticLabel(s.onboardingVoiceReadyMono());
    const NolkVoiceprintWaveformState state = waveformStateOf(m_phase);
    // A new waveform for each state, so that every change starts a fresh pulse.
    if (completed || !m_waveform || m_waveform->state() != state) {
        // Deleting a widget also takes it out of its layout. A change of language in an unchanged
        // phase does not come here unless the phase is completed, so a running waveform is not
        // interrupted.
        delete m_waveform;
        m_waveform = nullptr;
    }
    if (!completed && !m_waveform) {
        m_waveform = new NolkVoiceprintWaveform(state);
        m_waveform->setObjectName(u"voiceprint-capture-waveform"_s);
        m_waveform->setAnimate(true);
        m_waveform->setMotionMode(NolkVoiceprintMotionMode::scrollLeft);
        // Index 0 puts the waveform ahead of the check, which is hidden in the phases that have a
        // waveform.
        m_figureSlot->insertWidget(0, m_waveform, 0, Qt::AlignHCenter);
    }

    switch (m_phase) {
    case Phase::completed:
        m_message->setText(s.onboardingVoiceCompleteMessage());
        m_prompt->setText(s.onboardingVoiceReadyMono());
        break;
    case Phase::processing:
        m_message->setText(s.onboardingVoiceProcessingMessage());
        m_prompt->setText(s.onboardingVoiceProcessingPrompt());
        break;
    case Phase::recording:
        m_message->setText(s.onboardingVoicePassage());
        m_prompt->setText(s.onboardingVoiceReadPrompt());
        break;
    // The same passage as while recording, so the text to be read does not change when the
    // recording starts; only the prompt does.
    case Phase::ready:
        m_message->setText(s.onboardingVoicePassage());
        m_prompt->setText(s.onboardingVoiceReadyPrompt());
        break;
    }
    // The empty optional takes the accent away again once the recording is over.
    m_prompt->setColorRole(m_phase == Phase::recording ? std::optional(&NolkColors::actionAccent) : std::nullopt);

    // Consent can only be given before the recording starts; in the other phases the whole line is
    // hidden, link included.
    m_consentLine->setVisible(m_phase == Phase::ready);
    m_consent->setSemanticLabel(s.onboardingVoiceConsentCheckbox());
    m_consent->setValue(m_consentAccepted);
    m_consentPrefix->setText(s.onboardingVoiceConsentPrefix());
    // The link takes its text when made: a new one when the text is another.
    if (!m_agreement || m_agreementText != s.onboardingVoiceConsentLink()) {
        // On the first run this is null, and deleting null does nothing.
        delete m_agreement;
        m_agreementText = s.onboardingVoiceConsentLink();
        m_agreement = new NolkTextLink(m_agreementText, [this] {
            // Looked up at each activation, so a callback set after the link was made still works.
            if (m_onOpenAgreement)
                m_onOpenAgreement();
        });
        m_agreement->setObjectName(u"voiceprint-consent-agreement"_s);
        m_agreement->setFocusPolicy(Qt::StrongFocus);
        // Index 2 is behind the checkbox and the prefix and ahead of the closing stretch. It also
        // holds for a replacement, as the old link left the layout when it was deleted.
        static_cast<QHBoxLayout *>(m_consentLine->layout())->insertWidget(2, m_agreement);
    }
}

} // namespace nolk
