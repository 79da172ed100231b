/*
 * Shows a recording's playback state and turns clicks, keys and drags into callbacks; it plays
 * nothing itself. State comes in through the card's params, each setParams replaces them whole,
 * and refresh derives texts, visibility and enabled flags from them. Requests leave through
 * onToggle, onRetry and onSeek, and what is shown changes once new params arrive. The slider
 * reports pointer and keyboard movement through its value change, and m_updating keeps the
 * positions written by refresh from coming back as seeks.
 */
#include "app/pages/meeting/detail/meeting_detail_audio_card.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/detail/utils/meeting_detail_formatters.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_widget_metrics.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;
using std::chrono::milliseconds;

namespace nolk {

MeetingAudioProgress::MeetingAudioProgress(QWidget *parent)
    : QSlider(Qt::Horizontal, parent)
{
    setObjectName(kKey.toString());
    setFocusPolicy(Qt::StrongFocus);
    // Slider values are milliseconds, so an arrow key moves 5 s and a page key 15 s.
    setSingleStep(5000);
    setPageStep(15000);
    setRange(0, 1);
    // Pointer and keyboard both end here. Qt emits valueChanged only when the value differs, so
    // pressing on the value the slider already holds asks for no seek.
    connect(this, &QSlider::valueChanged, this, [this](int value) {
        if (!m_updating && m_enabled && m_onSeek)
            m_onSeek(milliseconds(value));
    });
}

// 20 px high with a 12 px thumb, since the focus ring of radius 7 and pen 1.5 is about 15.5 px
// across.
QSize MeetingAudioProgress::sizeHint() const
{
    return {120, kThumbSize + 8};
}

void MeetingAudioProgress::setProgress(qint64 positionMs, qint64 durationMs, bool enabled)
{
    // At least 1, so fraction() cannot divide by zero when the duration is unknown.
    m_durationMs = std::max<qint64>(durationMs, 1);
    m_positionMs = std::clamp<qint64>(positionMs, 0, m_durationMs);
    m_enabled = enabled;
    // Raised before setRange as well as setValue: a shorter range can clamp the current value and
    // emit valueChanged, which would otherwise go out as a seek by the user.
    m_updating = true;
    setEnabled(enabled);
    // QSlider works with int, so durations beyond the int range are capped here while m_durationMs
    // keeps the full value.
    const int maximum = int(std::min<qint64>(m_durationMs, std::numeric_limits<int>::max()));
    setRange(0, maximum);
    // While the slider is held, its value belongs to the pointer and a playback update must not
    // pull it back.
    if (!isSliderDown())
        setValue(int(std::min<qint64>(m_positionMs, maximum)));
    m_updating = false;
    update();
}

// Taken from the last position given to setProgress, not from the slider's own value, so the
// painted thumb moves when the new position is reported. For example, 30000 of 120000 ms gives
// 0.25.
double MeetingAudioProgress::fraction() const
{
    return std::clamp(double(m_positionMs) / double(m_durationMs), 0.0, 1.0);
}

// Maps a pointer position to a slider value; setValue then emits valueChanged, which carries the
// seek. The thumb's centre travels from 6 px inside the left edge to 6 px inside the right one. At
// width 212 the usable way is 200 px, so x = 106 gives (106 - 6) / 200 = 0.5, or 60000 of 120000
// ms. Positions beyond the ends are clamped.
void MeetingAudioProgress::seekToX(int x)
{
    if (!m_enabled)
        return;
    // The lower bound of 1 avoids a division by zero when the widget is no wider than its thumb.
    const double usable = std::max(1, width() - kThumbSize);
    const double at = std::clamp((x - kThumbSize / 2.0) / usable, 0.0, 1.0);
    setValue(int(std::lround(at * maximum())));
}

// Handled here without QSlider's own press handling, so a press jumps straight to the pointer
// whatever the style would do with a click on the groove.
void MeetingAudioProgress::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_enabled) {
        event->ignore();
        return;
    }
    // Set before the seek, so that a setProgress called in answer to it leaves the slider's value
    // alone. mouseMoveEvent also depends on this flag.
    setSliderDown(true);
    seekToX(int(event->position().x()));
    event->accept();
}

void MeetingAudioProgress::mouseMoveEvent(QMouseEvent *event)
{
    if (!isSliderDown()) {
        event->ignore();
        return;
    }
    seekToX(int(event->position().x()));
    event->accept();
}

void MeetingAudioProgress::paintEvent(QPaintEvent *)
{
    const NolkColors colors = nolkColors(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal half = kThumbSize / 2.0;
    const qreal track = 4;
    const qreal middle = height() / 2.0;
    // Inset by half a thumb on both sides, the same mapping as in seekToX, so the thumb is drawn
    // where a click would hit. At width 212 and fraction 0.25 the thumb's centre is at 6 + 50 =
    // 56, where the filled part ends.
    const QRectF whole(half, middle - track / 2, std::max<qreal>(0, width() - kThumbSize), track);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.borderSubtle);
    painter.drawRoundedRect(whole, track / 2, track / 2);
    const QColor fill = m_enabled ? colors.actionAccent : colors.textDisabled;
    QRectF done = whole;
    done.setWidth(whole.width() * fraction());
    painter.setBrush(fill);
    painter.drawRoundedRect(done, track / 2, track / 2);
    const QPointF thumb(half + fraction() * (width() - kThumbSize), middle);
    painter.setBrush(colors.backgroundSurface);
    painter.setPen(QPen(fill, 2));
    // Radius 5 plus half of the 2 px pen reaches 6, exactly half the thumb size.
    painter.drawEllipse(thumb, half - 1, half - 1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(thumb, half / 2.5, half / 2.5);
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(colors.borderFocus, 1.5));
        painter.drawEllipse(thumb, half + 1, half + 1);
    }
}

// Builds the row once and leaves the texts empty, since refresh sets them; only the error banner
// is made and destroyed later.
MeetingDetailAudioCard::MeetingDetailAudioCard(MeetingDetailAudioCardParams params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
{
    setObjectName(kKey.toString());
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *column = new QVBoxLayout(this);
    const int vertical = nolkPx(m_params.compact ? space.inlineTight() : space.insetCard());
    column->setContentsMargins(nolkPx(space.insetCard()), vertical, nolkPx(space.insetCard()), vertical);
    column->setSpacing(nolkPx(space.inlineTight()));

    // A fixed holder keeps the banner's place at the top of the column while refresh deletes and
    // recreates the banner in it.
    m_bannerBox = new QWidget;
    auto *bannerLayout = new QVBoxLayout(m_bannerBox);
    bannerLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_bannerBox);
    m_buffering = new NolkText(QString(), NolkTextVariant::caption, NolkTextTone::meta, NolkTextWeight::regular);
    m_buffering->setObjectName(kBufferingKey.toString());
    m_buffering->setTextAlign(Qt::AlignHCenter);
    column->addWidget(m_buffering);

    auto *rowBox = new QWidget;
    // The transport reads left to right in every locale.
    rowBox->setLayoutDirection(Qt::LeftToRight);
    auto *row = new QHBoxLayout(rowBox);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(nolkPx(space.inlineTight()));
    const auto iconButton = [](const QString &icon, QStringView key) {
        auto *button = new NolkIconButton(icon, QString());
        button->setObjectName(key.toString());
        button->setSize(NolkControlSize::sm);
        button->setFocusPolicy(Qt::StrongFocus);
        return button;
    };
    m_back = iconButton(u"assets/icons/nolk/rewind-15.svg"_s, kBackKey);
    // Near the start the target stops at zero: 8 s back 15 s would be -7 s and becomes 0.
    m_back->setOnPressed([this] {
        if (controlsEnabled())
            seekTo(std::max(shownPosition() - kSkip, milliseconds(0)));
    });
    m_play = iconButton(u"assets/icons/nolk/play-solid.svg"_s, kPlayKey);
    m_play->setOnPressed([this] {
        if (controlsEnabled() && m_params.onToggle)
            m_params.onToggle();
    });
    m_forward = iconButton(u"assets/icons/nolk/forward-15.svg"_s, kForwardKey);
    // Near the end the target stops at the duration: 110 s plus 15 s in a 120 s recording becomes
    // 120 s. With no known duration the target is 0.
    m_forward->setOnPressed([this] {
        if (controlsEnabled())
            seekTo(std::min(shownPosition() + kSkip, shownDuration()));
    });
    m_position = new NolkMonoLabel(QString(), NolkTextTone::meta);
    m_position->setObjectName(kPositionKey.toString());
    m_duration = new NolkMonoLabel(QString(), NolkTextTone::meta);
    m_duration->setObjectName(kDurationKey.toString());
    m_progress = new MeetingAudioProgress;
    m_progress->setOnSeek([this](milliseconds target) {
        if (controlsEnabled())
            seekTo(target);
    });
    row->addWidget(m_back);
    row->addWidget(m_play);
    row->addWidget(m_forward);
    row->addWidget(m_position);
    row->addWidget(m_progress, 1);
    row->addWidget(m_duration);
    column->addWidget(rowBox);

    m_noRecording = new NolkText(QString(), NolkTextVariant::caption, NolkTextTone::meta, NolkTextWeight::regular);
    m_noRecording->setObjectName(kNoRecordingKey.toString());
    m_noRecording->setTextAlign(Qt::AlignHCenter);
    column->addWidget(m_noRecording);
    // Has to come last, because refresh writes to all the widgets made above.
    refresh();
}

// The button handlers read m_params when pressed, so new callbacks take effect without connecting
// anything again.
void MeetingDetailAudioCard::setParams(MeetingDetailAudioCardParams params)
{
    m_params = std::move(params);
    refresh();
}

bool MeetingDetailAudioCard::isLoading() const
{
    return m_params.isPreparing || m_params.state.phase == MeetingAudioPhase::loading;
}

// Either source is enough: a message from the owner or the player's own error phase.
bool MeetingDetailAudioCard::isFailed() const
{
    return m_params.errorMessage.has_value() || m_params.state.phase == MeetingAudioPhase::error;
}

// Gates the transport and the slider alike. The retry button does not ask it, as a failed state
// would block it.
bool MeetingDetailAudioCard::controlsEnabled() const
{
    return m_params.hasAudio && !isLoading() && !isFailed() && !m_params.isBusy;
}

// A positive duration from the player wins; otherwise the fallback counts, with negative values
// raised to 0.
milliseconds MeetingDetailAudioCard::shownDuration() const
{
    return m_params.state.duration > milliseconds(0) ? m_params.state.duration
                                                     : std::max(m_params.fallbackDuration, milliseconds(0));
}

milliseconds MeetingDetailAudioCard::shownPosition() const
{
    return std::clamp(m_params.state.position, milliseconds(0), std::max(shownDuration(), milliseconds(1)));
}

QString MeetingDetailAudioCard::timeText() const
{
    return formatMeetingPlaybackDuration(shownPosition()) + u" / "_s + formatMeetingPlaybackDuration(shownDuration());
}

void MeetingDetailAudioCard::seekTo(milliseconds target)
{
    if (m_params.onSeek)
        m_params.onSeek(target);
}

// Can be called at any time, as it derives everything from m_params and the current language.
void MeetingDetailAudioCard::refresh()
{
    const S s = S::of(this);
    const bool enabled = controlsEnabled();
    const bool loading = isLoading();
    const bool failed = isFailed();
    const bool playing = m_params.state.phase == MeetingAudioPhase::playing;

    // The banner's texts are fixed when it is made: a new one for a new text.
    const std::optional<QString> shownError = failed
        ? std::optional<QString>(m_params.errorMessage.value_or(s.meetingPlaybackFailedMessage()))
        : std::nullopt;
    // The banner is kept while its text stays the same, so frequent position updates do not
    // replace the retry button under the pointer or the keyboard focus. The second test covers a
    // failure that has no banner yet.
    if (shownError != m_shownError || (failed && !m_banner)) {
        m_shownError = shownError;
        delete m_banner;
        m_banner = nullptr;
        m_retry = nullptr;
        if (shownError) {
            m_retry = new NolkButton(s.meetingRetryPlayback());
            m_retry->setObjectName(kRetryKey.toString());
            m_retry->setSize(NolkControlSize::xs);
            m_retry->setVariant(NolkButtonVariant::secondary);
            m_retry->setFocusPolicy(Qt::StrongFocus);
            m_retry->setOnPressed([this] {
                if (m_params.onRetry)
                    m_params.onRetry();
            });
            m_banner = new NolkBanner(s.meetingPlaybackFailedTitle(), NolkTone::danger, *shownError,
                                      u"assets/icons/nolk/warning.svg"_s, m_retry);
            m_banner->setObjectName(kErrorKey.toString());
            m_bannerBox->layout()->addWidget(m_banner);
        }
    }
    // The holder is hidden too, so that an empty row adds no spacing to the column.
    m_bannerBox->setVisible(failed);
    m_buffering->setText(s.meetingAudioBuffering());
    // A failure takes precedence: with both an error and isPreparing set, only the banner shows.
    m_buffering->setVisible(!failed && loading);

    m_play->setLoading(loading);
    m_play->setIcon(playing ? u"assets/icons/nolk/pause.svg"_s : u"assets/icons/nolk/play-solid.svg"_s);
    // Names what a press will do, not the present state.
    const QString playLabel = playing ? s.meetingPausePlayback() : s.meetingPlayRecording();
    m_play->setSemanticLabel(playLabel);
    m_play->setToolTip(playLabel);
    m_back->setSemanticLabel(s.meetingSkipBack15());
    m_back->setToolTip(s.meetingSkipBack15());
    m_forward->setSemanticLabel(s.meetingSkipForward15());
    m_forward->setToolTip(s.meetingSkipForward15());
    for (QWidget *control :
         {static_cast<QWidget *>(m_play), static_cast<QWidget *>(m_back), static_cast<QWidget *>(m_forward)})
        control->setEnabled(enabled);
    m_progress->setAccessibleName(s.meetingPlayRecording());
    m_progress->setProgress(shownPosition().count(), shownDuration().count(), enabled);
    m_position->setText(formatMeetingPlaybackDuration(shownPosition()));
    m_duration->setText(formatMeetingPlaybackDuration(shownDuration()));
    m_noRecording->setText(s.meetingNoRecording());
    m_noRecording->setVisible(!m_params.compact && !m_params.hasAudio && !failed);
    update();
}

void MeetingDetailAudioCard::paintEvent(QPaintEvent *)
{
    const NolkColors colors = nolkColors(this);
    QPainter painter(this);
    painter.fillRect(rect(), m_params.compact ? colors.backgroundSubtle : colors.backgroundSurface);
    painter.fillRect(QRect(0, 0, width(), 1), m_params.compact ? colors.borderDefault : colors.borderSubtle);
}

void MeetingDetailAudioCard::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        // An error message given by the owner may be the same text after the switch, and the
        // comparison in refresh would then keep the old title and retry label. Forgetting it
        // forces a new banner if the state is still failed.
        m_shownError.reset();
        refresh();
    }
}

} // namespace nolk
