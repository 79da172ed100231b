/*
 * Draws a row of rounded bars from live levels or from a fixed shape that can pulse. The setters,
 * show and hide events and appearance changes all end in syncAnimation, the one place that starts
 * or stops the ticker. The ticker only asks for repaints; each paint works out the phase from the
 * monotonic clock and scales every bar by its keyframes, so a late tick skips ahead and does not
 * slow the loop.
 */
#include "app/widgets/composite/nolk_voiceprint_waveform.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"
#include "runtime/ui/desktop_appearance.h"

#include <QtGui/QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace nolk {
namespace {

// Shared by all rows below. The times must rise strictly, since scaleFor divides by the gap
// between neighbours.
constexpr std::array<qreal, 7> kKeyTimes {0.0, 0.14, 0.31, 0.5, 0.68, 0.85, 1.0};
// Each row ends where it starts, so the loop has no jump.
constexpr std::array<std::array<qreal, 7>, 9> kKeyScales {{
    {0.72, 1.12, 0.64, 1.25, 0.78, 0.94, 0.72},
    {1.05, 0.68, 1.18, 0.82, 1.28, 0.74, 1.05},
    {0.84, 1.3, 0.76, 1.04, 0.62, 1.18, 0.84},
    {1.16, 0.78, 1.32, 0.7, 1.02, 0.86, 1.16},
    {0.66, 1.04, 0.82, 1.26, 0.72, 1.14, 0.66},
    {1.24, 0.72, 0.96, 1.16, 0.68, 1.3, 1.24},
    {0.78, 1.22, 0.7, 0.94, 1.28, 0.82, 0.78},
    {1.12, 0.82, 1.26, 0.64, 1.06, 0.76, 1.12},
    {0.7, 0.98, 1.2, 0.74, 1.3, 0.88, 0.7},
}};
constexpr std::chrono::milliseconds kTick {16};

} // namespace

// The ticker is not started here: a new widget is still hidden, and showEvent starts it.
NolkVoiceprintWaveform::NolkVoiceprintWaveform(NolkVoiceprintWaveformState state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_ticker(new Timer(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(label());
    m_ticker->setSingleShot(false);
    connect(m_ticker, &Timer::timeout, this, qOverload<>(&QWidget::update));
    connect(&DesktopAppearance::instance(), &DesktopAppearance::changed, this, [this] { syncAnimation(); });
}

NolkVoiceprintWaveform::~NolkVoiceprintWaveform() = default;

void NolkVoiceprintWaveform::setState(NolkVoiceprintWaveformState state)
{
    if (m_state == state)
        return;
    m_state = state;
    setAccessibleName(label());
    syncAnimation();
    update();
}

// Any non-empty list stops the pulse; an empty one brings back the fixed shape and lets the pulse
// resume.
void NolkVoiceprintWaveform::setLevels(QList<double> levels)
{
    m_levels = std::move(levels);
    syncAnimation();
    update();
}

void NolkVoiceprintWaveform::setAnimate(bool animate)
{
    if (m_animate == animate)
        return;
    m_animate = animate;
    syncAnimation();
    update();
}

void NolkVoiceprintWaveform::setMotionMode(NolkVoiceprintMotionMode mode)
{
    m_motionMode = mode;
    syncAnimation();
}

// Levels, the idle state and a false m_animate each rule the pulse out, even for a recording.
bool NolkVoiceprintWaveform::shouldAnimate() const
{
    if (!m_levels.isEmpty() || m_state == NolkVoiceprintWaveformState::idle || !m_animate)
        return false;
    // A recording always shows that it listens; the rest honours reduced motion.
    return m_state == NolkVoiceprintWaveformState::recording || !DesktopAppearance::instance().reducedMotion();
}

bool NolkVoiceprintWaveform::isAnimating() const
{
    return m_ticker->isActive();
}

// Acts only on a change. A running ticker keeps m_startedAt, so going from ambient to previewing
// does not make the pulse jump.
void NolkVoiceprintWaveform::syncAnimation()
{
    const bool run = shouldAnimate() && isVisible();
    if (run && !m_ticker->isActive()) {
        m_startedAt = Clock::current().monotonic();
        m_ticker->start(kTick);
    } else if (!run && m_ticker->isActive()) {
        m_ticker->stop();
        // Without this repaint the bars would stay frozen in mid-pulse.
        update();
    }
}

qreal NolkVoiceprintWaveform::phase() const
{
    if (!m_ticker->isActive())
        return 0;
    const qint64 gone = (Clock::current().monotonic() - m_startedAt).count();
    // 2350 ms after the start leaves 350 of 1000, so the phase is 0.35.
    return qreal(gone % kLoop.count()) / qreal(kLoop.count());
}

// Interpolates linearly between the two keyframes around the phase. For bar 0 at 0.405 the segment
// is 2, from 0.31 to 0.5; u is 0.095 / 0.19 = 0.5, and halfway from 0.64 to 1.25 is 0.945.
qreal NolkVoiceprintWaveform::scaleFor(int bar, qreal phase)
{
    // Nine rows serve all bars, so bar 9 moves like bar 0; abs keeps a negative bar from giving a
    // negative index.
    const std::array<qreal, 7> &scales = kKeyScales[size_t(std::abs(bar) % 9)];
    // Stays at the last segment for a phase above 1, where the clamp on u then gives the row's
    // final value.
    size_t segment = 5;
    for (size_t k = 0; k < 6; ++k) {
        if (kKeyTimes[k + 1] >= phase) {
            segment = k;
            break;
        }
    }
    const qreal span = kKeyTimes[segment + 1] - kKeyTimes[segment];
    const qreal u = std::clamp((phase - kKeyTimes[segment]) / span, 0.0, 1.0);
    return scales[segment] + (scales[segment + 1] - scales[segment]) * u;
}

qreal NolkVoiceprintWaveform::barScale(int bar) const
{
    if (!m_levels.isEmpty() || m_state == NolkVoiceprintWaveformState::idle)
        return 1;
    return scaleFor(bar, phase());
}

// The limits are inclusive: 0.2 still gets usageOther. Going by the unscaled height keeps a bar's
// colour steady while it pulses.
QColor NolkVoiceprintWaveform::barColor(const NolkColors &colors, double height)
{
    return height <= 0.2 ? colors.usageOther
        : height <= 0.3  ? colors.textSecondary
        : height <= 0.5  ? colors.textMeta
                         : colors.textPrimary;
}

void NolkVoiceprintWaveform::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    syncAnimation();
}

void NolkVoiceprintWaveform::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    syncAnimation();
}

QList<double> NolkVoiceprintWaveform::resolvedNormalizedHeights() const
{
    if (m_levels.isEmpty())
        return voiceprintNormalizedShape();
    QList<double> heights;
    // A short list repeats its last level and a long one is cut: 0.2, 0.6 gives 0.2 for the first
    // bar and 0.6 for the rest. last() is valid because the empty list returned above.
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
    // Centres the drawing first, then scales. A box 45.5 wide would give 0.5, and a height of 20
    // then leaves 5 above and below.
    painter.translate((width() - kWidth * scale) / 2, (height() - kHeight * scale) / 2);
    painter.scale(scale, scale);
    const qreal r = std::max<qreal>(0, nolkShape(this).detail() - 1);
    for (int i = 0; i < heights.size(); ++i) {
        const double h = heights.at(i);
        // At least as tall as wide, so silence still shows a dot: level 0.1 gives 2, raised to 3.
        const qreal barHeight = std::max<qreal>(kBarWidth, kHeight * h);
        // Scaled about its centre; a tall pulse may overflow the box.
        const qreal scaled = barHeight * barScale(i);
        const QRectF bar(i * (kBarWidth + kBarGap), (kHeight - scaled) / 2, kBarWidth, scaled);
        const QColor color = barColor(colors, h);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(bar, r, r);
    }
}

} // namespace nolk
