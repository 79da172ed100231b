/*
 * Builds a voice recording dialog from one fixed set of parameters. The constructor asks
 * contentFor to turn the state into texts, icon, body kind and actions, lets buildBody make the
 * matching middle widget, and hands it all to a NolkDesktopDialogPanel that layoutPanel centres.
 * Nothing here records audio or changes state: buttons run the callbacks from the parameters, and
 * there is no setter, so a new state or elapsed time needs a new sheet. Unless embedded, the sheet
 * covers its parent and follows its size through an event filter.
 */
#include "app/widgets/composite/nolk_voice_recording_sheet.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/composite/nolk_share_sheet.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

const QString kVoiceSheetMicIcon = u"assets/icons/nolk/mic.svg"_s;
constexpr int kVoiceSheetRecordingCardMinHeight = 164;
constexpr int kVoiceSheetSpinnerBoxHeight = 82;

// Pairs a title with a body for each reason. The switch has no default, so a compiler can warn
// when a new reason lacks its case.
std::pair<QString, QString> voiceSheetErrorTexts(NolkVoiceRecordingErrorReason reason, const S &s)
{
    switch (reason) {
    case NolkVoiceRecordingErrorReason::noSpeech:
        return {s.voiceSheetErrNoSpeechTitle(), s.voiceSheetErrNoSpeechBody()};
    case NolkVoiceRecordingErrorReason::noisy: return {s.voiceSheetErrNoisyTitle(), s.voiceSheetErrNoisyBody()};
    case NolkVoiceRecordingErrorReason::interrupted:
        return {s.voiceSheetErrInterruptedTitle(), s.voiceSheetErrInterruptedBody()};
    case NolkVoiceRecordingErrorReason::network: return {s.voiceSheetErrNetworkTitle(), s.voiceSheetErrNetworkBody()};
    case NolkVoiceRecordingErrorReason::timeout: return {s.voiceSheetErrTimeoutTitle(), s.voiceSheetErrTimeoutBody()};
    }
    // Reached only by a value outside the listed reasons; the network wording keeps the dialog
    // from having no text.
    return {s.voiceSheetErrNetworkTitle(), s.voiceSheetErrNetworkBody()};
}

NolkDesktopDialogAction voiceSheetAction(QString label, std::function<void()> onPressed, NolkButtonVariant variant,
                                         QString key)
{
    NolkDesktopDialogAction action;
    action.label = std::move(label);
    action.onPressed = std::move(onPressed);
    action.variant = variant;
    action.key = std::move(key);
    return action;
}

} // namespace

// An explicit reason wins in either error state. Without one, captureError gives noSpeech and any
// other state gives network, so a bare processingError shows the network texts.
NolkVoiceRecordingErrorReason NolkVoiceRecordingSheet::effectiveErrorReason(const Params &params)
{
    if (params.errorReason)
        return *params.errorReason;
    return params.state == NolkVoiceRecordingState::captureError ? NolkVoiceRecordingErrorReason::noSpeech
                                                                 : NolkVoiceRecordingErrorReason::network;
}

// Needs no widget: the result depends only on the parameters and strings passed in. Each case
// fills what its state needs and leaves the rest at the defaults, which mean no icon, Body::none
// and no actions. A case that sets icon must set iconColor too, because the constructor
// dereferences that member pointer whenever icon is not empty.
NolkVoiceRecordingContent NolkVoiceRecordingSheet::contentFor(const Params &p, const S &s)
{
    using Body = NolkVoiceRecordingContent::Body;
    const auto secondary = [](QString label, std::function<void()> action) {
        return voiceSheetAction(std::move(label), std::move(action), NolkButtonVariant::secondary,
                                u"voice-sheet-secondary"_s);
    };
    const auto primary = [](QString label, std::function<void()> action) {
        return voiceSheetAction(std::move(label), std::move(action), NolkButtonVariant::primary,
                                u"voice-sheet-primary"_s);
    };
    NolkVoiceRecordingContent c;
    switch (p.state) {
    case NolkVoiceRecordingState::ready:
        c.title = s.voiceSheetReadyTitle();
        c.description = p.prompt.value_or(QString());
        c.icon = kVoiceSheetMicIcon;
        c.iconColor = &NolkColors::actionAccent;
        c.secondary = secondary(s.voiceSheetSkip(), p.onClose);
        c.primary = primary(s.voiceSheetStart(), p.onStart);
        break;
    case NolkVoiceRecordingState::recording:
        c.title = s.voiceSheetRecordingTitle();
        c.description = s.voiceSheetRecordingDesc();
        c.body = Body::recordingCard;
        c.secondary = secondary(s.voiceSheetCancelRecording(), p.onClose);
        c.primary = primary(s.voiceSheetStopOrganize(), p.onStop);
        break;
    // Both actions stay unset here, so neither onStop nor onUse can be pressed from this state.
    case NolkVoiceRecordingState::processing:
        c.title = s.voiceSheetOrganizingTitle();
        c.description = s.voiceSheetOrganizingDesc();
        c.body = Body::spinner;
        break;
    case NolkVoiceRecordingState::complete:
        c.title = s.voiceSheetDoneTitle();
        c.description = s.voiceSheetDoneDesc();
        c.icon = NolkIcons::check;
        c.iconColor = &NolkColors::statusSuccess;
        c.body = Body::transcript;
        c.secondary = secondary(s.voiceSheetClose(), p.onClose);
        // useLabel changes the wording only; the button runs onUse either way.
        c.primary = primary(p.useLabel.value_or(s.commonDone()), p.onUse);
        break;
    case NolkVoiceRecordingState::captureError:
    case NolkVoiceRecordingState::processingError: {
        const auto [title, body] = voiceSheetErrorTexts(effectiveErrorReason(p), s);
        c.title = title;
        c.description = body;
        c.icon = NolkIcons::warning;
        c.iconColor = &NolkColors::statusDanger;
        c.secondary = secondary(s.voiceSheetDismiss(), p.onClose);
        if (p.state == NolkVoiceRecordingState::captureError) {
            c.primary = primary(s.voiceSheetRerecord(), p.onRerecord);
        } else {
            // A processing failure offers two ways on: the primary button reorganizes, and the
            // ghost button that buildBody makes for this kind runs onRerecord.
            c.body = Body::ghostButton;
            // Without onReorganize the primary button falls back to onRerecord and then does the
            // same as the ghost button.
            c.primary = primary(s.voiceSheetReorganize(), p.onReorganize ? p.onReorganize : p.onRerecord);
        }
        break;
    }
    }
    return c;
}

// The parameters are moved into m_params first because buildBody reads the elapsed time, the
// transcript and onRerecord from there, not from its argument.
NolkVoiceRecordingSheet::NolkVoiceRecordingSheet(Params params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
{
    setObjectName(u"nolk-voice-recording-sheet"_s);
    // Returning here leaves m_panel, m_scrim and m_body null, which is why sizeHint and
    // layoutPanel test the pointers before using them.
    if (!m_params.visible) {
        // Nothing drawn, no clicks taken.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        return;
    }
    const S s = S::of(parent);
    const NolkVoiceRecordingContent content = contentFor(m_params, s);
    if (m_params.showScrim)
        m_scrim = new NolkSheetScrim(s.voiceSheetCloseA11y(), m_params.onClose, this);
    NolkDesktopDialogPanelParams panel;
    auto *title = new NolkDesktopDialogPanelTitle(content.title);
    title->setObjectName(u"voice-sheet-title"_s);
    panel.title = title;
    panel.message = content.description;
    if (!content.icon.isEmpty()) {
        auto *icon = new NolkIcon(content.icon);
        icon->setIconSize(nolkIconSize(this).prominent());
        // iconColor selects a field of the current theme's colours, so contentFor can choose a
        // colour without knowing the theme.
        icon->setColor(nolkColors(this).*content.iconColor);
        panel.icon = icon;
    }
    panel.onClose = m_params.onClose;
    panel.closeLabel = s.voiceSheetCloseA11y();
    panel.body = buildBody(content);
    // Taken before panel is moved into the dialog panel below; afterwards its fields should not be
    // read.
    m_body = panel.body;
    panel.primaryAction = content.primary;
    panel.secondaryAction = content.secondary;
    panel.width = NolkDesktopDialogWidth::compact;
    panel.fitContent = true;
    m_panel = new NolkDesktopDialogPanel(std::move(panel), this);
    // An embedded sheet leaves its geometry to whoever holds it. Otherwise it takes the parent's
    // whole rectangle now, and eventFilter does so again on each parent resize.
    if (parent && !m_params.embedded) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    // Called directly because Qt holds back the resize event of a widget that is not shown yet,
    // and an embedded sheet has had no setGeometry here at all.
    layoutPanel();
}

// Makes the widget for the panel's middle, or null for Body::none. Theme values are read through
// this sheet, since the new widgets have no place in the tree yet.
QWidget *NolkVoiceRecordingSheet::buildBody(const NolkVoiceRecordingContent &content)
{
    using Body = NolkVoiceRecordingContent::Body;
    const S s = S::of(parentWidget());
    switch (content.body) {
    case Body::none: return nullptr;
    case Body::recordingCard: {
        auto *inner = new QWidget;
        auto *column = new QVBoxLayout(inner);
        column->setSpacing(int(nolkSpace(this).insetControl()));
        // Together with the stretch after the elapsed time, this keeps both texts vertically
        // centred when the card is taller than they are.
        column->addStretch(1);
        auto *badge = new NolkText(s.voiceSheetRecordingBadge(), NolkTextVariant::titleSmall, NolkTextTone::accent,
                                   NolkTextWeight::semibold);
        badge->setTextAlign(Qt::AlignHCenter);
        column->addWidget(badge);
        auto *elapsed = new NolkText(m_params.elapsedText, NolkTextVariant::title, NolkTextTone::accent,
                                     NolkTextWeight::semibold);
        elapsed->setObjectName(u"voice-sheet-elapsed"_s);
        elapsed->setTextAlign(Qt::AlignHCenter);
        column->addWidget(elapsed);
        column->addStretch(1);
        auto *card = new NolkSurface(NolkSurfaceVariant::subtle, inner);
        card->setObjectName(u"voice-sheet-recording-card"_s);
        card->setBorderRadius(nolkShape(this).overlayDialog());
        card->setShadowRole(&NolkEffects::glowListening);
        card->setMinimumHeight(kVoiceSheetRecordingCardMinHeight);
        // Joins title and time into one name, so the card can be announced as a whole.
        card->setAccessibleName(s.voiceSheetRecordingTitle() + u' ' + m_params.elapsedText);
        return card;
    }
    case Body::spinner: {
        auto *box = new QWidget;
        box->setObjectName(u"voice-sheet-spinner"_s);
        box->setFixedHeight(kVoiceSheetSpinnerBoxHeight);
        auto *row = new QHBoxLayout(box);
        auto *spinner = new NolkSpinner;
        spinner->setColor(nolkColors(this).actionAccent);
        row->addWidget(spinner, 0, Qt::AlignCenter);
        return box;
    }
    case Body::transcript: {
        // Only an unset transcript gets the default text; one set to an empty string is shown
        // empty.
        auto *text = new NolkText(m_params.transcript.value_or(s.voiceSheetDefaultTranscript()), NolkTextVariant::body,
                                  NolkTextTone::secondary, NolkTextWeight::regular);
        text->setObjectName(u"voice-sheet-transcript"_s);
        return text;
    }
    case Body::ghostButton: {
        auto *button = new NolkButton(s.voiceSheetSwitchRerecord());
        button->setObjectName(u"voice-sheet-switch-rerecord"_s);
        button->setVariant(NolkButtonVariant::ghost);
        button->setSize(NolkControlSize::sm);
        button->setWeight(NolkTextWeight::semibold);
        button->setAccessoryPlacement(NolkButtonAccessoryPlacement::edge);
        button->setOnPressed(m_params.onRerecord);
        return button;
    }
    }
    return nullptr;
}

// The panel's hint with a gutter on every side: a 400 by 300 panel and a gutter of 24 give 448 by
// 348.
QSize NolkVoiceRecordingSheet::sizeHint() const
{
    if (!m_panel)
        return {0, 0};
    const int gutter = int(nolkSpace(this).pageGutter());
    return m_panel->sizeHint() + QSize(2 * gutter, 2 * gutter);
}

// Only observes: the base class returns false, so the parent still handles its own resize.
bool NolkVoiceRecordingSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && !m_params.embedded)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void NolkVoiceRecordingSheet::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPanel();
}

// Runs from the constructor and on every resize, and derives everything from the current size, so
// repeating it does no harm.
void NolkVoiceRecordingSheet::layoutPanel()
{
    if (m_scrim)
        m_scrim->setGeometry(rect());
    if (!m_panel)
        return;
    const int gutter = int(nolkSpace(this).pageGutter());
    const QSize hint = m_panel->sizeHint();
    // The panel keeps its class width; it is centred on that.
    const int width = std::max(hint.width(), m_panel->minimumWidth());
    // A panel with wrapping text gets taller as it gets narrower, so its height is asked for at
    // the final width instead of taken from the hint.
    const int wanted = m_panel->hasHeightForWidth() ? m_panel->heightForWidth(width) : hint.height();
    // The cap comes last and beats the panel's minimum height. With a gutter of 24, a sheet 600
    // high allows 552, so a wanted 700 becomes 552 and a wanted 300 stays. The inner max stops a
    // sheet smaller than two gutters from giving a negative height.
    const int height = std::min(std::max(wanted, m_panel->minimumHeight()), std::max(0, this->height() - 2 * gutter));
    m_panel->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
    // The scrim is a sibling covering the whole sheet; the panel must stay above it to receive
    // clicks.
    m_panel->raise();
}

void NolkVoiceRecordingSheet::paintEvent(QPaintEvent *)
{
    if (!m_params.visible)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), nolkColors(this).backgroundScrim);
}

} // namespace nolk
