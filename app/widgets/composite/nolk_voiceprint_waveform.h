#pragma once

#include "app/theme/design_style/nolk_colors.h"
#include "app/utils/voiceprint_levels.h"
#include "app/widgets/base/nolk_semantics.h"

#include <QtWidgets/QWidget>

#include <chrono>

namespace nolk {

class Timer;

enum class NolkVoiceprintWaveformState { idle, ambient, previewing, recording };
enum class NolkVoiceprintWaveformTone { standard };

// The 17-bar voice level meter, 91 by 20: live levels when given, else the
// fixed shape, which (when allowed) pulses by itself in a one-second loop,
// each bar scaled by its row of keyframes. One accessible image named by
// its state.
class NolkVoiceprintWaveform final : public QWidget, public NolkSemanticsSource {
    Q_OBJECT
public:
    static constexpr qreal kWidth = 91;
    static constexpr qreal kHeight = 20;
    static constexpr qreal kBarWidth = 3;
    static constexpr qreal kBarGap = 2.5;

    static constexpr std::chrono::milliseconds kLoop {1000};

    explicit NolkVoiceprintWaveform(NolkVoiceprintWaveformState state, QWidget *parent = nullptr);
    ~NolkVoiceprintWaveform() override;

    void setState(NolkVoiceprintWaveformState state);
    void setLevels(QList<double> levels);
    // Allows the self-running pulse while no levels are given.
    void setAnimate(bool animate);
    // The owner's motion mode: it draws nothing differently, a change looks at the pulse again.
    void setMotionMode(NolkVoiceprintMotionMode mode);
    void setTone(NolkVoiceprintWaveformTone) { }

    NolkVoiceprintWaveformState state() const { return m_state; }
    bool shouldAnimate() const;
    bool isAnimating() const;
    // Where the loop is, 0..1 (0 while it does not run).
    qreal phase() const;
    // The vertical scale of bar `bar` now.
    qreal barScale(int bar) const;
    // The keyframed scale of bar `bar` at `phase` of the loop.
    static qreal scaleFor(int bar, qreal phase);
    // A bar's colour by its unscaled height.
    static QColor barColor(const NolkColors &colors, double height);
    // The 17 heights drawn, 0..1.
    QList<double> resolvedNormalizedHeights() const;
    QString label() const;

    QSize sizeHint() const override;
    NolkSemantics semantics() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void syncAnimation();

    NolkVoiceprintWaveformState m_state;
    QList<double> m_levels;
    bool m_animate = true;
    NolkVoiceprintMotionMode m_motionMode = NolkVoiceprintMotionMode::scrollLeft;
    // Redraws the pulse while it runs; the phase comes from the runtime clock.
    Timer *m_ticker;
    std::chrono::milliseconds m_startedAt {0};
};

} // namespace nolk
