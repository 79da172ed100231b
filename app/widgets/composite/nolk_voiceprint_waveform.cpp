#include "app/widgets/composite/nolk_voiceprint_waveform.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"

#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace nolk {

NolkVoiceprintWaveform::NolkVoiceprintWaveform(NolkVoiceprintWaveformState state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(label());
}

void NolkVoiceprintWaveform::setState(NolkVoiceprintWaveformState state)
{
    m_state = state;
    setAccessibleName(label());
    update();
}

void NolkVoiceprintWaveform::setLevels(QList<double> levels)
{
    m_levels = std::move(levels);
    update();
}

QList<double> NolkVoiceprintWaveform::resolvedNormalizedHeights() const
{
    if (m_levels.isEmpty())
        return voiceprintNormalizedShape();
    QList<double> heights;
    for (int i = 0; i < VoiceprintLevelsNotifier::kBarCount; ++i)
        heights.append(std::clamp(i < m_levels.size() ? m_levels.at(i) : m_levels.last(), 0.0, 1.0));
    return heights;
}

QString NolkVoiceprintWaveform::label() const
{
    const S s = S::of(this);
    QString word;
    switch (m_state) {
    case NolkVoiceprintWaveformState::idle: word = s.voiceprintWaveformIdle(); break;
    case NolkVoiceprintWaveformState::ambient: word = s.voiceprintWaveformAmbient(); break;
    case NolkVoiceprintWaveformState::previewing: word = s.voiceprintWaveformPreviewing(); break;
    case NolkVoiceprintWaveformState::recording: word = s.voiceprintWaveformRecording(); break;
    }
    return s.voiceprintWaveformA11y(word);
}

QSize NolkVoiceprintWaveform::sizeHint() const
{
    return QSize(int(std::ceil(kWidth)), int(kHeight));
}

NolkSemantics NolkVoiceprintWaveform::semantics() const
{
    NolkSemantics s;
    s.role = QAccessible::Graphic;
    s.label = label();
    return s;
}

bool NolkVoiceprintWaveform::event(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        setAccessibleName(label());
    return QWidget::event(event);
}

void NolkVoiceprintWaveform::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const NolkColors colors = nolk(this);
    const QList<double> heights = resolvedNormalizedHeights();
    // Scaled down to fit a narrower box.
    const qreal scale = std::min<qreal>(1.0, width() / kWidth);
    painter.translate((width() - kWidth * scale) / 2, (height() - kHeight * scale) / 2);
    painter.scale(scale, scale);
    const qreal r = std::max<qreal>(0, nolkShape(this).detail() - 1);
    for (int i = 0; i < heights.size(); ++i) {
        const double h = heights.at(i);
        const qreal barHeight = std::max<qreal>(kBarWidth, kHeight * h);
        const QRectF bar(i * (kBarWidth + kBarGap), (kHeight - barHeight) / 2, kBarWidth, barHeight);
        const QColor color = h <= 0.2 ? colors.usageOther
            : h <= 0.3                ? colors.textSecondary
            : h <= 0.5                ? colors.textMeta
                                      : colors.textPrimary;
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(bar, r, r);
    }
}

} // namespace nolk
