/*
 * Draws a row of dots and moves the lit one along with a repeating timer. The timer runs between
 * show and hide; each tick advances the index and asks for a repaint, which reads the index and
 * the layout direction.
 */
#include "app/pages/meeting/record/interpret/meeting_loading_dots.h"

#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "runtime/clock/timer.h"

#include <QtGui/QPainter>

#include <chrono>

namespace nolk {

MeetingLoadingDots::MeetingLoadingDots(QWidget *parent)
    : QWidget(parent)
    , m_timer(std::make_unique<Timer>())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer->setInterval(std::chrono::milliseconds(400));
    connect(m_timer.get(), &Timer::timeout, this, [this] {
        // Wraps round: 0, 1, 2, then 0 again.
        m_index = (m_index + 1) % kDotCount;
        update();
    });
}

// Defined here because the header only forward-declares Timer, which unique_ptr must know in full
// to delete.
MeetingLoadingDots::~MeetingLoadingDots() = default;

QSize MeetingLoadingDots::sizeHint() const
{
    // With a gap of 4 the width is 3 * 4 + 2 * 4 = 20.
    const qreal gap = nolkSpace(this).inlineTight();
    return {nolkPx(kDotCount * kDotSize + (kDotCount - 1) * gap), nolkPx(kDotSize)};
}

void MeetingLoadingDots::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Steps only while on screen, so hidden rows cost nothing.
    m_timer->start();
}

void MeetingLoadingDots::hideEvent(QHideEvent *event)
{
    // The index is kept, so the next show goes on from the same dot.
    m_timer->stop();
    QWidget::hideEvent(event);
}

void MeetingLoadingDots::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const NolkColors colors = nolk(this);
    const qreal dot = nolkPx(kDotSize);
    const qreal gap = nolkPx(nolkSpace(this).inlineTight());
    const qreal width = kDotCount * dot + (kDotCount - 1) * gap;
    qreal x = (this->width() - width) / 2;
    const qreal y = (height() - dot) / 2;
    // The lit dot walks in reading order: right to left in a right-to-left layout.
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    for (int i = 0; i < kDotCount; ++i) {
        // With three dots, mirroring maps i = 0, the leftmost, to index 2.
        const int index = mirrored ? kDotCount - 1 - i : i;
        painter.setBrush(index == m_index ? colors.textPrimary : colors.textSecondary);
        painter.drawEllipse(QRectF(x, y, dot, dot));
        x += dot + gap;
    }
}

} // namespace nolk
