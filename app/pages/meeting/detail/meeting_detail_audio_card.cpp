#include "app/pages/meeting/detail/meeting_detail_audio_card.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_widget_metrics.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QSlider>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;
using std::chrono::milliseconds;

namespace nolk {

MeetingDetailAudioCard::MeetingDetailAudioCard(MeetingDetailAudioCardParams params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
{
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *column = new QVBoxLayout(this);
    const int inset = nolkPx(m_params.embedded ? space.inlineTight() : space.insetCard());
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(nolkPx(space.inlineTight()));

    m_banner = new QWidget;
    auto *banner = new QHBoxLayout(m_banner);
    banner->setContentsMargins(0, 0, 0, 0);
    m_error = new NolkText(QString(), NolkTextVariant::caption, NolkTextTone::danger, NolkTextWeight::medium);
    m_retry = new NolkButton(QString());
    m_retry->setObjectName(kRetryKey.toString());
    m_retry->setSize(NolkControlSize::xs);
    m_retry->setVariant(NolkButtonVariant::secondary);
    m_retry->setOnPressed([this] {
        if (m_params.onRetry)
            m_params.onRetry();
    });
    banner->addWidget(m_error, 1);
    banner->addWidget(m_retry);
    column->addWidget(m_banner);

    auto *controls = new QHBoxLayout;
    controls->setSpacing(nolkPx(space.inlineTight()));
    m_back = new NolkButton(QString());
    m_back->setObjectName(kBackKey.toString());
    m_back->setOnPressed([this] { seekBy(-kSkip); });
    m_play = new NolkButton(QString());
    m_play->setObjectName(kPlayKey.toString());
    m_play->setOnPressed([this] {
        if (m_params.onPlayPause)
            m_params.onPlayPause();
    });
    m_forward = new NolkButton(QString());
    m_forward->setObjectName(kForwardKey.toString());
    m_forward->setOnPressed([this] { seekBy(kSkip); });
    for (NolkButton *button : {m_back, m_play, m_forward}) {
        button->setSize(NolkControlSize::sm);
        button->setVariant(NolkButtonVariant::tonal);
        controls->addWidget(button);
    }
    m_slider = new QSlider(Qt::Horizontal);
    m_slider->setObjectName(kSliderKey.toString());
    m_slider->setSingleStep(5000);
    m_slider->setPageStep(int(kSkip.count()));
    connect(m_slider, &QSlider::sliderReleased, this, [this] {
        if (m_params.onSeek)
            m_params.onSeek(milliseconds(m_slider->value()));
    });
    connect(m_slider, &QSlider::actionTriggered, this, [this](int action) {
        // Keyboard and page steps seek at once; a drag seeks when released.
        if (action != QAbstractSlider::SliderMove && m_params.onSeek)
            m_params.onSeek(milliseconds(m_slider->sliderPosition()));
    });
    controls->addWidget(m_slider, 1);
    m_time = new NolkText(QString(), NolkTextVariant::caption, NolkTextTone::meta, NolkTextWeight::regular);
    controls->addWidget(m_time);
    column->addLayout(controls);
    refresh();
}

void MeetingDetailAudioCard::setParams(MeetingDetailAudioCardParams params)
{
    m_params = std::move(params);
    refresh();
}

bool MeetingDetailAudioCard::controlsEnabled() const
{
    return m_params.ready && !m_params.loading && !m_params.errorMessage;
}

milliseconds MeetingDetailAudioCard::shownDuration() const
{
    return m_params.state.duration > milliseconds(0) ? m_params.state.duration : m_params.fallbackDuration;
}

QString MeetingDetailAudioCard::clockText(milliseconds value)
{
    const qint64 total = std::max<qint64>(0, value.count() / 1000);
    const qint64 hours = total / 3600;
    const qint64 minutes = (total / 60) % 60;
    const qint64 seconds = total % 60;
    const QString ss = QString::number(seconds).rightJustified(2, u'0');
    if (hours > 0)
        return QString::number(hours) + u':' + QString::number(minutes).rightJustified(2, u'0') + u':' + ss;
    return QString::number(minutes) + u':' + ss;
}

QString MeetingDetailAudioCard::timeText() const
{
    return clockText(m_params.state.position) + u" / "_s + clockText(shownDuration());
}

void MeetingDetailAudioCard::seekBy(milliseconds delta)
{
    if (!m_params.onSeek)
        return;
    const milliseconds target
        = std::clamp(m_params.state.position + delta, milliseconds(0), std::max(shownDuration(), milliseconds(0)));
    m_params.onSeek(target);
}

void MeetingDetailAudioCard::refresh()
{
    const S s = S::of(this);
    const bool enabled = controlsEnabled();
    const bool playing = m_params.state.phase == MeetingAudioPhase::playing;
    m_play->setLabel(playing ? s.meetingPausePlayback() : s.meetingPlayRecording());
    m_play->setLoading(m_params.loading);
    m_back->setLabel(s.meetingSkipBack15());
    m_forward->setLabel(s.meetingSkipForward15());
    for (QWidget *control : {static_cast<QWidget *>(m_play), static_cast<QWidget *>(m_back),
                             static_cast<QWidget *>(m_forward), static_cast<QWidget *>(m_slider)})
        control->setEnabled(enabled);
    m_slider->setAccessibleName(s.meetingPlayRecording());
    m_slider->setRange(0, int(std::min<qint64>(shownDuration().count(), std::numeric_limits<int>::max())));
    if (!m_slider->isSliderDown())
        m_slider->setValue(int(m_params.state.position.count()));
    m_time->setText(timeText());
    m_banner->setVisible(m_params.errorMessage.has_value());
    m_error->setText(m_params.errorMessage.value_or(QString()));
    m_retry->setLabel(s.meetingRetryPlayback());
}

void MeetingDetailAudioCard::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        refresh();
}

} // namespace nolk
