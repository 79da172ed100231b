/*
 * Fades a widget's opacity linearly: fadeTowards notes the start value and clock time, and each
 * timer step derives the opacity from the elapsed time until the target is reached.
 */
#include "app/widgets/base/pressed_opacity_fade.h"

#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"

#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace nolk {

PressedOpacityFade::PressedOpacityFade(QWidget *target, std::chrono::milliseconds duration)
    : QObject(target)
    , m_effect(new QGraphicsOpacityEffect(target))
    , m_timer(new Timer(this))
    , m_duration(duration)
{
    m_effect->setOpacity(1);
    m_effect->setEnabled(false);
    target->setGraphicsEffect(m_effect);
    m_timer->setInterval(std::chrono::milliseconds(16));
    connect(m_timer, &Timer::timeout, this, &PressedOpacityFade::step);
}

void PressedOpacityFade::fadeTowards(qreal target)
{
    if (target == m_to)
        return;
    // Starting from the current value lets a fade that is reversed midway carry on without a jump.
    m_from = m_now;
    m_to = target;
    m_startedAt = Clock::current().monotonic();
    if (m_duration.count() <= 0) {
        step();
        return;
    }
    m_effect->setEnabled(true);
    m_timer->start();
}

void PressedOpacityFade::step()
{
    const auto elapsed = Clock::current().monotonic() - m_startedAt;
    const qreal t = m_duration.count() <= 0
        ? 1
        : std::clamp(qreal(elapsed.count()) / qreal(m_duration.count()), qreal(0), qreal(1));
    // Halfway from 1 to 0.6 this gives 1 + (0.6 - 1) * 0.5 = 0.8.
    m_now = m_from + (m_to - m_from) * t;
    if (t >= 1) {
        m_now = m_to;
        m_timer->stop();
    }
    m_effect->setOpacity(m_now);
    m_effect->setEnabled(m_now < 1);
}

} // namespace nolk
