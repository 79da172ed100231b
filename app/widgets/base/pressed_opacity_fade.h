#pragma once

#include <QtCore/QObject>

#include <chrono>

class QGraphicsOpacityEffect;
class QWidget;

namespace nolk {

class Timer;

// Dims a widget (and what it holds) towards an opacity on the runtime clock,
// linearly over a duration; a zero duration jumps at once. Full opacity
// switches the effect off so the widget draws directly.
class PressedOpacityFade final : public QObject {
    Q_OBJECT
public:
    PressedOpacityFade(QWidget *target, std::chrono::milliseconds duration);

    void fadeTowards(qreal target);
    qreal current() const { return m_now; }
    qreal target() const { return m_to; }

private:
    void step();

    QGraphicsOpacityEffect *m_effect;
    Timer *m_timer;
    std::chrono::milliseconds m_duration;
    qreal m_now = 1;
    qreal m_from = 1;
    qreal m_to = 1;
    std::chrono::milliseconds m_startedAt {0};
};

} // namespace nolk
