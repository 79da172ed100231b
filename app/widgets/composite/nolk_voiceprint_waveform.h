#pragma once

#include "app/utils/voiceprint_levels.h"
#include "app/widgets/base/nolk_semantics.h"

#include <QtWidgets/QWidget>

namespace nolk {

enum class NolkVoiceprintWaveformState { idle, ambient, previewing, recording };

// The 17-bar voice level meter, 91 by 20: live levels when given, else the
// still fixed shape. One accessible image named by its state.
class NolkVoiceprintWaveform final : public QWidget, public NolkSemanticsSource {
    Q_OBJECT
public:
    static constexpr qreal kWidth = 91;
    static constexpr qreal kHeight = 20;
    static constexpr qreal kBarWidth = 3;
    static constexpr qreal kBarGap = 2.5;

    explicit NolkVoiceprintWaveform(NolkVoiceprintWaveformState state, QWidget *parent = nullptr);

    void setState(NolkVoiceprintWaveformState state);
    void setLevels(QList<double> levels);
    // The 17 heights drawn, 0..1.
    QList<double> resolvedNormalizedHeights() const;
    QString label() const;

    QSize sizeHint() const override;
    NolkSemantics semantics() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    NolkVoiceprintWaveformState m_state;
    QList<double> m_levels;
};

} // namespace nolk
