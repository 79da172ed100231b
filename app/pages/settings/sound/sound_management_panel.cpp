/*
 * Builds the sound settings panel, where the user records, names and plays back their own voice
 * and previews the official one. Provider changes, playback changes and language changes all end
 * in sync(), which reads the providers again and replaces the whole body, so the widgets keep no
 * state of their own between rebuilds. m_view decides who owns the body: sync() does nothing
 * unless it is home, so the recording view stays until closeRecording() switches back. Previews go
 * through the coordinator's serial queue. Work started by a click runs as a coroutine that may
 * outlive the panel, so it checks a guard before touching the panel after a wait.
 */
#include "app/pages/settings/sound/sound_management_panel.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/onboarding/onboarding_step_support.h"
#include "app/pages/settings/sound/voiceprint_recording_view.h"
#include "app/providers/auth_state_provider.h"
#include "app/providers/settings/settings_providers.h"
#include "app/services/audio/playback/chat_tts_service.h"
#include "app/services/audio/playback/settings_preview_audio.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/pressed_opacity_fade.h"
#include "app/widgets/composite/nolk_identity.h"
#include "app/widgets/composite/nolk_voiceprint_waveform.h"
#include "runtime/async/guard.h"
#include "runtime/async/spawn.h"
#include "runtime/log/log.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kSoundPanelTag = u"SoundManagementPanel";

// The length of one edge of a polyline.
qreal soundEdgeLength(const QPointF &a, const QPointF &b)
{
    return std::hypot(b.x() - a.x(), b.y() - a.y());
}

// Linear interpolation: t = 0 gives a and t = 1 gives b.
QPointF soundPointAlong(const QPointF &a, const QPointF &b, qreal t)
{
    return a + (b - a) * t;
}

// Play or Pause, by whether the preview plays.
NolkButton *soundPlaybackAction(const QString &label, bool playing, std::function<void()> onPressed,
                                const QString &name)
{
    // The label passed in is for the idle state only; a playing preview shows the shared Pause
    // text instead. The button is built for one state and does not switch by itself, as the
    // panel's rebuild supplies a new one.
    auto *button = new NolkButton(playing ? S::current().commonPause() : label);
    button->setObjectName(name);
    button->setVariant(NolkButtonVariant::ghost);
    button->setSize(NolkControlSize::xs);
    button->setLeadingIcon(playing ? u"assets/icons/nolk/pause.svg"_s : u"assets/icons/nolk/play.svg"_s);
    button->setOnPressed(std::move(onPressed));
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// Both cards get their frame here, so their padding stays the same. The name goes on the card and
// not on the content inside it.
NolkSurface *soundCard(QWidget *content, const QString &name)
{
    auto *card = new NolkSurface(NolkSurfaceVariant::card, content);
    card->setObjectName(name);
    card->setPadding(QMargins(16, 16, 16, 16));
    return card;
}

QCoro::Task<> soundStopReadAloud(std::shared_ptr<AuthService> auth)
{
    // A null instance means there is nothing to stop, and the task just ends.
    if (ChatTtsService *readAloud = ChatTtsService::instance(std::move(auth))) {
        QCoro::Task<> stopping = readAloud->stop();
        co_await std::move(stopping);
    }
}

// One queued step: read-aloud stops, the timbre preview goes unless the own
// voice plays already, then the own voice starts or stops.
QCoro::Task<> soundMyVoiceStep(std::shared_ptr<AuthService> auth, SettingsPreviewAudioCoordinator *coordinator,
                               QPointer<WsTtsStreamPreviewPlayer> player, QString voiceId, bool *failed)
{
    QCoro::Task<> stopping = soundStopReadAloud(auth);
    co_await std::move(stopping);
    // The player is a QPointer and may have been destroyed during the wait, so it is tested again
    // after each await that comes before its use. Leaving here keeps *failed as the caller set it,
    // so a vanished player is not reported as a synthesis failure.
    if (!player)
        co_return;
    const QString session = SoundManagementPanel::myVoiceSession(voiceId);
    // Read before play(), because the same call starts an idle session and stops a playing one.
    // Afterwards, "not active" would mean either a normal stop or a failed start, and only this
    // earlier value tells them apart.
    const bool wasPlaying = player->isActive(session);
    if (!wasPlaying) {
        // Stopping the own voice needs no release of the other player, so this is done only ahead
        // of a start. The step already runs inside the coordinator's runSerial().
        QCoro::Task<> releasing = coordinator->_releaseTimbreImpl();
        co_await std::move(releasing);
    }
    if (!player)
        co_return;
    QCoro::Task<> playing = player->play(session, S::current().settingsSoundMyVoicePreviewText(), voiceId);
    co_await std::move(playing);
    // Asked to start, and nothing plays: synthesis failed.
    *failed = !wasPlaying && player && !player->isActive(session);
}

// The same for the official voice, releasing the own voice's preview first.
QCoro::Task<> soundTimbreStep(std::shared_ptr<AuthService> auth, SettingsPreviewAudioCoordinator *coordinator,
                              QPointer<WsTtsPreviewPlayer> player, QString text, TtsVoiceSelection voice, bool *failed)
{
    QCoro::Task<> stopping = soundStopReadAloud(auth);
    co_await std::move(stopping);
    if (!player)
        co_return;
    // Unlike the own voice, no session is compared: whatever this player is playing counts as the
    // preview, and pressing the button again stops it.
    const bool wasPlaying = player->isActive();
    if (!wasPlaying) {
        QCoro::Task<> releasing = coordinator->_releaseMyVoiceImpl();
        co_await std::move(releasing);
    }
    if (!player)
        co_return;
    QCoro::Task<> playing = player->play(voice.platform, text, voice.voiceId);
    co_await std::move(playing);
    *failed = !wasPlaying && player && !player->isActive();
}

} // namespace

// Cuts each contour of the path into separate polylines, one per dash, with lengths in the path's
// own units. With on = 4 and off = 3, a contour of length 10 gives dashes 0 to 4 and 7 to 10, the
// last one cut short at the end. The sum on + off must be above zero, or the dash loop would not
// advance.
QList<QPolygonF> dashedContours(const QPainterPath &path, qreal on, qreal off)
{
    QList<QPolygonF> dashes;
    for (const QPolygonF &contour : path.toSubpathPolygons()) {
        // Each contour starts its pattern afresh at its own start.
        qreal length = 0;
        // An empty or single-point contour keeps length 0, so the dash loop below does not run and
        // pointAt() is not asked to index a missing edge.
        for (qsizetype i = 1; i < contour.size(); ++i)
            length += soundEdgeLength(contour.at(i - 1), contour.at(i));
        // The edge from point edge - 1 to point edge is the current one. This cursor is shared by
        // pointAt() and the corner loop and only moves forward, so distances must be asked for in
        // rising order within a contour.
        qsizetype edge = 1;
        qreal edgeStart = 0; // the distance at which the current edge begins
        const auto pointAt = [&](qreal distance) {
            // Stops at the last edge even if rounding puts the distance slightly past its end,
            // which keeps contour.at(edge) in range.
            while (edge < contour.size() - 1
                   && edgeStart + soundEdgeLength(contour.at(edge - 1), contour.at(edge)) < distance) {
                edgeStart += soundEdgeLength(contour.at(edge - 1), contour.at(edge));
                ++edge;
            }
            const qreal edgeLength = soundEdgeLength(contour.at(edge - 1), contour.at(edge));
            // Repeated points make an edge of length zero, which would otherwise divide by zero.
            // The clamp absorbs rounding at either end of the edge.
            const qreal t = edgeLength > 0 ? std::clamp((distance - edgeStart) / edgeLength, 0.0, 1.0) : 0.0;
            return soundPointAlong(contour.at(edge - 1), contour.at(edge), t);
        };
        for (qreal start = 0; start < length; start += on + off) {
            const qreal end = std::min(start + on, length);
            QPolygonF dash;
            dash.append(pointAt(start));
            // The corners the dash passes on its way.
            qreal corner = edgeStart + soundEdgeLength(contour.at(edge - 1), contour.at(edge));
            // Without these points a dash would cut straight across a bend. Take the points (0,0),
            // (10,0), (10,10) with on = 6 and off = 2: the second dash runs from 8 to 14, passes
            // the corner at 10, and becomes (8,0), (10,0), (10,4).
            while (edge < contour.size() - 1 && corner < end) {
                dash.append(contour.at(edge));
                // The cursor moves together with the corner, so the pointAt(end) that follows
                // measures from the start of the right edge. In the example above, edgeStart is 10
                // and the end lies 4 into the second edge.
                edgeStart = corner;
                ++edge;
                corner += soundEdgeLength(contour.at(edge - 1), contour.at(edge));
            }
            dash.append(pointAt(end));
            dashes.append(dash);
        }
    }
    return dashes;
}

// The button lays out its icon and label itself, with a stretch on both sides to keep the pair
// centred at any width. The same text serves as the semantic label.
DashedRecordButton::DashedRecordButton(std::function<void()> onPressed, QWidget *parent)
    : NolkPressable(parent)
    , m_fade(new PressedOpacityFade(this, std::chrono::milliseconds(0)))
{
    const S &s = S::current();
    setObjectName(u"sound-record-voiceprint"_s);
    setSemanticLabel(s.settingsSoundRecord());
    setClickCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setOnPressed(std::move(onPressed));
    setMinimumHeight(36);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(6);
    row->addStretch();
    auto *plus = new NolkIcon(u"assets/icons/nolk/plus.svg"_s);
    plus->setIconSize(16);
    plus->setColorRole(&NolkColors::textPrimary);
    row->addWidget(plus);
    row->addWidget(
        new NolkText(s.settingsSoundRecord(), NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold));
    row->addStretch();
}

// The outline is pulled in by 0.75 on every side, so a 100 by 36 button gets a 98.5 by 34.5 path.
// A pen is centred on its path, so without the inset the outer half of the stroke would be clipped
// at the widget's edge.
QPainterPath DashedRecordButton::borderPath(const QSizeF &size) const
{
    const qreal radius = nolkShape(this).controlDefault();
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), size).adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    return path;
}

// Hover and press are ignored here; the press feedback is the opacity fade driven from event().
// The fill comes first, then the dashes, then the focus ring, so that each lies on top of the one
// before.
void DashedRecordButton::paintControl(QPainter &painter, bool, bool)
{
    const NolkColors colors = nolkColors(this);
    const qreal radius = nolkShape(this).controlDefault();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.backgroundSubtle);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    QPen pen(colors.borderDefault, kStroke);
    // Round caps add half the pen width to both ends of a dash, so the visible gap is kGap less
    // one kStroke.
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (const QPolygonF &dash : dashedContours(borderPath(size()), kDash, kGap))
        painter.drawPolyline(dash);
    paintFocusRing(painter, QRectF(rect()), radius);
}

bool DashedRecordButton::event(QEvent *event)
{
    // The base class goes first, so that pressed() below already reflects this event.
    const bool handled = NolkPressable::event(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::Leave:
    case QEvent::KeyPress:
    // The target is worked out from pressed() and not from the event type. A key that does not
    // press the button therefore leaves it at full opacity, and leaving the button restores the
    // opacity only if the base has dropped the press.
    case QEvent::KeyRelease: m_fade->fadeTowards(pressed() ? 0.68 : 1); break;
    default: break;
    }
    return handled;
}

SoundManagementPanel::SoundManagementPanel(ProviderContainer &container, Params params, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_params(std::move(params))
    , m_coordinator(m_params.coordinator ? *m_params.coordinator : SettingsPreviewAudioCoordinator::instance())
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(u"sound-management-panel"_s);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // The players are connected before the release below starts, so a change it causes in them
    // reaches sync() and the cards do not keep showing Pause.
    attachPlayers();
    // No preview of an earlier visit plays on.
    spawn(kSoundPanelTag, u"releaseAll"_s, m_coordinator.releaseAll());
    // The callbacks ignore the values they are given and let sync() read both providers, so one
    // path builds the body whichever of them changed.
    m_subscriptions.push_back(
        m_container.listen(voiceSettingsProvider,
                           [this](const AsyncValue<VoiceSettings> &, const AsyncValue<VoiceSettings> &) { sync(); }));
    m_subscriptions.push_back(m_container.listen(
        modelSettingsProvider,
        [this](const AsyncValue<ModelSettingsData> &, const AsyncValue<ModelSettingsData> &) { sync(); }));
    // Puts a first body up right away, be it loading, error or home, without waiting for a
    // provider to change.
    sync();
    // The page shows its own title once this panel is up.
    const QPointer<SoundManagementPanel> self(this);
    // The call waits for the event loop, and the view is checked again when it runs: if the
    // recorder has opened by then, its header must not be wiped.
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_view == View::home && self->m_params.onHeaderChanged)
            self->m_params.onHeaderChanged(std::nullopt);
    });
}

SoundManagementPanel::~SoundManagementPanel()
{
    // Comes before the release, whose playback changes would otherwise call sync() on a panel that
    // is being destroyed. The spawned release may go on after the panel is gone, so a coordinator
    // passed in Params has to outlive it.
    detachPlayers();
    spawn(kSoundPanelTag, u"releaseAll"_s, m_coordinator.releaseAll());
}

// Takes the first character after trimming: " anna " gives "A", and a blank name gives the
// fallback. Only ASCII letters are put in upper case; other characters are returned as they are,
// so "élan" gives "é".
QString SoundManagementPanel::initialsFromName(const QString &name, const QString &fallback)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return fallback;
    // Decoded to whole code points, because a character outside the basic plane takes two QChars
    // and taking the first would leave half of it.
    const char32_t first = trimmed.toUcs4().first();
    if ((first >= U'a' && first <= U'z') || (first >= U'A' && first <= U'Z'))
        return QString(QChar(char16_t(first))).toUpper();
    return QString::fromUcs4(&first, 1);
}

// The id under which the player knows this voice, for example "settings-my-voice-v1" for "v1".
// Playing and asking whether it plays must both use it, or a running preview would look idle.
QString SoundManagementPanel::myVoiceSession(const QString &voiceId)
{
    return u"settings-my-voice-"_s + voiceId;
}

VoiceprintRecordingView *SoundManagementPanel::recordingView() const
{
    // The cast also copes with a body that is already gone, giving null.
    return m_view == View::recording ? qobject_cast<VoiceprintRecordingView *>(m_body.data()) : nullptr;
}

void SoundManagementPanel::run(const QString &what, QCoro::Task<> task)
{
    // Nobody awaits the task or sees a result, so each one has to report its own failures and
    // check that the panel still exists.
    spawn(kSoundPanelTag, what, std::move(task));
}

QString SoundManagementPanel::userId() const
{
    return m_container.read(authStateProvider).userId.value_or(QString());
}

void SoundManagementPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The texts were fixed when the widgets were built, so a new language needs a rebuild. The
    // recording view is left alone, since replacing it would drop a take in progress.
    if (event->type() == QEvent::LanguageChange && m_view == View::home)
        sync();
}

void SoundManagementPanel::attachPlayers()
{
    // Makes repeated calls harmless: the toggles call this before each preview, and a second
    // connection would run sync() twice for every change. If the player has been destroyed, the
    // QPointer is null and both are fetched afresh.
    if (m_myVoice)
        return;
    m_myVoice = &m_coordinator.myVoice(m_params.authService);
    m_timbre = &m_coordinator.timbre(m_params.authService);
    // Play and Pause and the waveform follow playback.
    const auto changed = [this] {
        if (m_view == View::home)
            sync();
    };
    connect(m_myVoice.data(), &WsTtsStreamPreviewPlayer::changed, this, changed);
    connect(m_timbre.data(), &WsTtsPreviewPlayer::changed, this, changed);
}

void SoundManagementPanel::detachPlayers()
{
    if (m_myVoice)
        disconnect(m_myVoice.data(), nullptr, this, nullptr);
    if (m_timbre)
        disconnect(m_timbre.data(), nullptr, this, nullptr);
    m_myVoice = nullptr;
    m_timbre = nullptr;
}

bool SoundManagementPanel::myVoiceActive(const QString &voiceId) const
{
    // An empty id counts as idle, as its session name would be nothing but the prefix.
    return !voiceId.isEmpty() && m_myVoice && m_myVoice->isActive(myVoiceSession(voiceId));
}

bool SoundManagementPanel::timbreActive() const
{
    return m_timbre && m_timbre->isActive();
}

void SoundManagementPanel::showBody(QWidget *body)
{
    // A rebuild destroys the button that has the keyboard focus, so its object name is noted and
    // the widget of that name in the new body gets the focus. Object names must therefore stay the
    // same across rebuilds; "sound-my-voice-play" is used for both Play and Pause.
    const QString focused = m_body ? focusedObjectNameIn(m_body) : QString();
    retireView(m_body);
    m_body = body;
    m_layout->addWidget(body);
    body->show();
    refocusObjectNamed(body, focused);
}

void SoundManagementPanel::sync()
{
    if (m_view != View::home)
        return;
    const AsyncValue<VoiceSettings> voice = m_container.read(voiceSettingsProvider);
    // Errors are tested before the value, so a failed load shows the error with its retry even if
    // a value is present. Retrying invalidates the provider.
    if (voice.hasError()) {
        showBody(new SettingsPanelError([this] { m_container.invalidate(voiceSettingsProvider); },
                                        S::of(this).settingsSoundLoadFailed()));
        return;
    }
    if (!voice.value()) {
        // A loading view that is already up stays, so repeated notifications do not restart it.
        if (!qobject_cast<SettingsPanelLoading *>(m_body.data()))
            showBody(new SettingsPanelLoading);
        return;
    }
    showBody(buildHome());
}

QWidget *SoundManagementPanel::buildHome()
{
    QList<QWidget *> children {buildVoiceprintCard()};
    const AsyncValue<ModelSettingsData> models = m_container.read(modelSettingsProvider);
    // Model settings that are loading, failed or lacking a preview voice just leave out the timbre
    // card. The voiceprint card does not depend on them, and their arrival triggers another
    // sync().
    if (!models.hasError() && models.value()) {
        const ModelSettingsData &data = *models.value();
        const QString label = data.ttsPreviewLabel();
        if (data.hasTtsPreviewVoice() && !label.isEmpty()) {
            auto *gap = new QWidget;
            gap->setFixedHeight(12);
            children.append(gap);
            children.append(buildTimbreCard(label, data.ttsPreviewVoice()));
        }
    }
    auto *closing = new QWidget;
    closing->setFixedHeight(24);
    children.append(closing);
    auto *scroll = new SettingsPanelScrollView(children);
    scroll->setObjectName(u"sound-home"_s);
    return scroll;
}

QWidget *SoundManagementPanel::buildVoiceprintCard()
{
    const S &s = S::current();
    // Dereferenced without a check: sync() has just made sure that a value is there, and any new
    // caller must do the same.
    const VoiceSettings settings = *m_container.read(voiceSettingsProvider).value();
    const QString displayName
        = settings.voiceprintNickname.isEmpty() ? s.onboardingVoiceSelfLabel() : settings.voiceprintNickname;
    const QString voiceId = settings.voiceId.trimmed();
    // The stored nickname, which may be empty, goes to the rename dialog in place of displayName.
    // An unnamed voiceprint then opens an empty field and not one filled with the default label.
    const QString nickname = settings.voiceprintNickname;
    const QPointer<SoundManagementPanel> self(this);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *top = new QHBoxLayout;
    top->addWidget(new NolkText(s.settingsSoundMyVoiceprint(), NolkTextVariant::titleSmall, NolkTextTone::primary,
                                NolkTextWeight::semibold));
    top->addStretch();
    auto *badge = settings.voiceprintRegistered ? new NolkBadge(s.settingsSoundRegistered(), NolkTone::success)
                                                : new NolkBadge(s.settingsSoundNotRegistered(), NolkTone::neutral);
    badge->setObjectName(u"sound-voiceprint-badge"_s);
    top->addWidget(badge);
    column->addLayout(top);

    const auto record = [self, nickname] {
        if (self)
            self->run(u"openRecorder"_s, self->openRecorder(nickname));
    };
    // Without a voiceprint there is nothing to play, rename or record again, so the card ends with
    // the record button.
    if (!settings.voiceprintRegistered) {
        column->addWidget(new DashedRecordButton(record));
        return soundCard(content, u"sound-voiceprint-card"_s);
    }

    auto *identity = new QHBoxLayout;
    identity->setSpacing(12);
    auto *avatar = new NolkAvatar(initialsFromName(displayName, s.commonSelfInitial()), NolkAvatarSize::md,
                                  NolkAvatarTone::soft);
    avatar->setObjectName(u"sound-voiceprint-avatar"_s);
    identity->addWidget(avatar);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    auto *name = new NolkText(displayName, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold);
    name->setObjectName(u"sound-voiceprint-name"_s);
    name->setMaxLines(1);
    name->setEllipsis(true);
    names->addWidget(name);
    names->addWidget(new NolkText(s.settingsSoundDisplayHint(), NolkTextVariant::caption, NolkTextTone::secondary,
                                  NolkTextWeight::regular));
    identity->addLayout(names, 1);
    // Sampled once for both the button and the waveform, so they agree; the players' changed
    // signals rebuild the card when it goes out of date.
    const bool playing = myVoiceActive(voiceId);
    if (!voiceId.isEmpty()) {
        identity->addWidget(soundPlaybackAction(
            s.commonPlay(), playing,
            [self, voiceId] {
                if (self)
                    self->run(u"toggleMyVoicePreview"_s, self->toggleMyVoicePreview(voiceId));
            },
            u"sound-my-voice-play"_s));
    }
    column->addLayout(identity);

    auto *waveform = new NolkVoiceprintWaveform(playing ? NolkVoiceprintWaveformState::previewing
                                                        : NolkVoiceprintWaveformState::idle);
    waveform->setObjectName(u"sound-voiceprint-waveform"_s);
    waveform->setMotionMode(NolkVoiceprintMotionMode::scrollLeft);
    column->addWidget(waveform, 0, Qt::AlignLeft);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto *rename = new NolkButton(s.settingsSoundEditName());
    rename->setObjectName(u"sound-edit-name"_s);
    rename->setVariant(NolkButtonVariant::secondary);
    rename->setSize(NolkControlSize::sm);
    rename->setFullWidth(true);
    rename->setFocusPolicy(Qt::StrongFocus);
    rename->setOnPressed([self, nickname] {
        if (self)
            self->run(u"editNickname"_s, self->editNickname(nickname));
    });
    auto *rerecord = new NolkButton(s.settingsSoundRerecord());
    rerecord->setObjectName(u"sound-rerecord"_s);
    rerecord->setVariant(NolkButtonVariant::secondary);
    rerecord->setSize(NolkControlSize::sm);
    rerecord->setFullWidth(true);
    rerecord->setFocusPolicy(Qt::StrongFocus);
    rerecord->setOnPressed(record);
    buttons->addWidget(rename, 1);
    buttons->addWidget(rerecord, 1);
    column->addLayout(buttons);
    return soundCard(content, u"sound-voiceprint-card"_s);
}

QWidget *SoundManagementPanel::buildTimbreCard(const QString &label, std::optional<TtsVoiceSelection> voice)
{
    const S &s = S::current();
    const QPointer<SoundManagementPanel> self(this);
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new NolkText(s.settingsSoundTimbre(), NolkTextVariant::titleSmall, NolkTextTone::primary,
                                  NolkTextWeight::semibold));
    auto *hint = new NolkText(s.settingsSoundTimbreHint(label), NolkTextVariant::caption, NolkTextTone::secondary,
                              NolkTextWeight::regular);
    hint->setObjectName(u"sound-timbre-hint"_s);
    texts->addWidget(hint);
    row->addLayout(texts, 1);
    row->addWidget(soundPlaybackAction(
        s.settingsSoundPreview(), timbreActive(),
        [self, voice] {
            // With no voice the press does nothing. The spoken text is looked up at the press, not
            // when the card is built.
            if (self && voice)
                self->run(u"toggleOfficialTimbrePreview"_s,
                          self->toggleOfficialTimbrePreview(S::current().settingsSoundTimbrePreviewText(), *voice));
        },
        u"sound-timbre-preview"_s));
    return soundCard(content, u"sound-timbre-card"_s);
}

QCoro::Task<> SoundManagementPanel::openRecorder(QString nickname)
{
    const Guard guard(this);
    const QString user = userId();
    if (user.isEmpty())
        co_return;
    // Wait until nothing plays: the microphone should not hear a preview.
    QCoro::Task<> releasing = m_coordinator.releaseAll();
    co_await std::move(releasing);
    // The panel may have been destroyed while the players were stopping, so no member is touched
    // before this check.
    if (!guard)
        co_return;
    const S &s = S::current();
    m_recordingNickname = nickname.trimmed().isEmpty() ? s.onboardingVoiceSelfLabel() : nickname.trimmed();
    // Set before the body is swapped: from here on sync() returns early, and a provider or
    // playback change can't replace the recording view with the home view.
    m_view = View::recording;
    const QPointer<SoundManagementPanel> self(this);
    VoiceprintRecordingView::Params params;
    params.userId = user;
    params.nickname = m_recordingNickname;
    params.repository = m_container.read(settingsExtrasRepositoryProvider);
    params.onExit = [self] {
        if (self)
            self->closeRecording();
    };
    params.onComplete = [self] {
        if (!self)
            return;
        // Invalidated before closing, so that the home view built by the queued sync() reads the
        // provider after the new voiceprint was saved. A notification sent at once is ignored, as
        // m_view still says recording.
        self->m_container.invalidate(voiceSettingsProvider);
        self->closeRecording();
    };
    params.onHeaderChanged = m_params.onHeaderChanged;
    auto *recording = new VoiceprintRecordingView(std::move(params));
    showBody(recording);
    // The keyboard goes on where the take starts.
    if (recording->actions() && recording->actions()->primaryButton())
        recording->actions()->primaryButton()->setFocus(Qt::OtherFocusReason);
    if (m_params.onHeaderChanged) {
        SettingsSubpageHeader header;
        header.title = s.onboardingVoiceRecordTitle();
        header.onBack = [self] {
            if (self)
                self->closeRecording();
        };
        m_params.onHeaderChanged(std::move(header));
    }
}

void SoundManagementPanel::closeRecording()
{
    // The recording view may be in the click that closes it.
    const QPointer<SoundManagementPanel> self(this);
    QTimer::singleShot(0, this, [self] {
        // If the recorder was opened again before this ran, the new recording view must stay.
        if (!self || self->m_view != View::home)
            return;
        self->sync();
    });
    // Switched at once although the old widget stays on screen until the timer fires, so
    // recordingView() already gives null in between.
    m_view = View::home;
    if (m_params.onHeaderChanged)
        m_params.onHeaderChanged(std::nullopt);
}

// Asks for a name in a dialog, then saves it through the voice settings notifier. Without a user
// id the dialog does not open at all.
QCoro::Task<> SoundManagementPanel::editNickname(QString current)
{
    const Guard guard(this);
    if (userId().isEmpty())
        co_return;
    NolkDialogBuilder build = [current](NolkDialogRoute &route) -> QWidget * {
        const S &s = S::current();
        const QPointer<NolkDialogRoute> dialog(&route);
        NolkTextField::Params fieldParams;
        fieldParams.label = s.settingsSoundNameLabel();
        fieldParams.hint = s.settingsSoundNameHint();
        fieldParams.text = current;
        fieldParams.autofocus = true;
        auto *field = new NolkTextField(std::move(fieldParams));
        field->setObjectName(u"sound-name-field"_s);
        const QPointer<NolkTextField> fieldGuard(field);
        // Only Save closes the dialog with a text; the other actions dismiss it. The text is
        // trimmed here, so "  Ann " is saved as "Ann".
        const auto save = [dialog, fieldGuard] {
            if (dialog && fieldGuard)
                dialog->popWith(fieldGuard->text().trimmed());
        };
        NolkDesktopDialogPanelParams panel;
        panel.title = new NolkDesktopDialogPanelTitle(s.settingsSoundEditNameTitle());
        panel.message = s.settingsSoundEditNameDesc();
        panel.onClose = [dialog] {
            if (dialog)
                dialog->dismiss();
        };
        panel.closeLabel = s.settingsSoundEditNameClose();
        panel.body = field;
        panel.primaryAction
            = NolkDesktopDialogAction {.label = s.commonSave(), .onPressed = save, .key = u"sound-name-save"_s};
        panel.secondaryAction = NolkDesktopDialogAction {.label = s.commonCancel(),
                                                         .onPressed =
                                                             [dialog] {
                                                                 if (dialog)
                                                                     dialog->dismiss();
                                                             },
                                                         .variant = NolkButtonVariant::secondary,
                                                         .key = u"sound-name-cancel"_s};
        panel.width = NolkDesktopDialogWidth::standard;
        panel.fitContent = true;
        auto *content = new NolkDesktopDialogPanel(std::move(panel));
        content->setObjectName(u"sound-name-dialog"_s);
        content->setAccessibleName(s.settingsSoundEditNameTitle());
        return content;
    };
    NolkDialogOptions options;
    options.barrierDismissible = true;
    options.dialogWidth = NolkDesktopDialogWidth::standard;
    QCoro::Task<std::optional<QString>> shown = showNolkDialog<QString>(this, std::move(build), options);
    const std::optional<QString> answer = co_await std::move(shown);
    // No answer means the dialog was left without saving, which ends quietly. An empty answer is
    // different: Save was pressed on a blank field, so "   " arrives as "" and gets the "name
    // required" tip below.
    if (!guard || !answer)
        co_return;
    if (answer->isEmpty()) {
        showSettingsTip(this, S::current().settingsSoundNameRequired());
        co_return;
    }
    VoiceSettingsNotifier *voice = m_container.notifier(voiceSettingsProvider);
    if (!voice)
        co_return;
    QCoro::Task<bool> renaming = voice->updateVoiceprintNickname(*answer);
    const bool renamed = co_await std::move(renaming);
    // The guard is tested again because the panel may have closed while the name was being saved;
    // the tip needs it as its parent.
    if (!renamed && guard)
        showSettingsTip(this, S::current().commonSaveFailed());
}

QCoro::Task<> SoundManagementPanel::toggleMyVoicePreview(QString voiceId)
{
    if (voiceId.isEmpty())
        co_return;
    const Guard guard(this);
    attachPlayers();
    // The queued step may start after the panel is gone, so it gets its own copies of the player
    // pointer, coordinator, service and id, and does not capture the panel.
    const QPointer<WsTtsStreamPreviewPlayer> player = m_myVoice;
    SettingsPreviewAudioCoordinator *coordinator = &m_coordinator;
    const std::shared_ptr<AuthService> auth = m_params.authService;
    // Written by the step through a pointer into this coroutine's frame, so the step has to be
    // awaited to its end before this function returns.
    bool failed = false;
    QCoro::Task<> step = coordinator->runSerial(
        [=, &failed] { return soundMyVoiceStep(auth, coordinator, player, voiceId, &failed); });
    co_await std::move(step);
    // The failure is logged even when the panel is gone; only the tip needs a living panel.
    if (failed) {
        Log::debug(kSoundPanelTag, u"[my-voice] tts preview failed: nothing played\n"_s);
        if (guard)
            showSettingsTip(this, S::current().settingsSoundPlayFailed());
    }
}

QCoro::Task<> SoundManagementPanel::toggleOfficialTimbrePreview(QString text, TtsVoiceSelection voice)
{
    // An id of nothing but spaces is refused here, before any read-aloud or preview is stopped for
    // it.
    if (voice.voiceId.trimmed().isEmpty())
        co_return;
    const Guard guard(this);
    attachPlayers();
    const QPointer<WsTtsPreviewPlayer> player = m_timbre;
    SettingsPreviewAudioCoordinator *coordinator = &m_coordinator;
    const std::shared_ptr<AuthService> auth = m_params.authService;
    bool failed = false;
    // Runs in the same queue as the own voice's step, so quick presses on the two buttons are
    // handled one after the other and each step sees the state the one before it left.
    QCoro::Task<> step = coordinator->runSerial(
        [=, &failed] { return soundTimbreStep(auth, coordinator, player, text, voice, &failed); });
    co_await std::move(step);
    if (failed) {
        Log::debug(kSoundPanelTag, u"[timbre] tts preview failed: nothing played\n"_s);
        if (guard)
            showSettingsTip(this, S::current().settingsSoundTimbreFailed());
    }
}

} // namespace nolk
