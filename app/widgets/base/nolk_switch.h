#pragma once

#include "app/widgets/base/nolk_pressable.h"

class QVariantAnimation;

namespace nolk {

// An on/off switch. With showLabel the label sits beside it but only the
// switch reacts to clicks.
class NolkSwitch final : public NolkPressable {
    Q_OBJECT
public:
    NolkSwitch(bool value, QString label, bool showLabel, std::function<void(bool)> onChanged,
               QWidget *parent = nullptr);
    ~NolkSwitch() override;

    void setValue(bool value);
    bool value() const { return m_value; }
    void setEnabledState(bool enabled);

    qreal trackWidth() const;
    qreal trackHeight() const;
    qreal thumbDiameter() const;
    // Where the switch box and the thumb sit in the current geometry.
    QRectF switchRect() const;
    QRectF thumbRect() const;
    // The track fill now (it blends over 180 ms after a change).
    QColor currentTrackFill() const;
    qreal currentOpacity() const;
    bool isAnimating() const;

    QSize sizeHint() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;
    bool hitTest(const QPoint &point) const override;

private:
    void applyAction();

    bool m_value;
    QString m_label;
    bool m_showLabel;
    std::function<void(bool)> m_onChanged;
    bool m_enabled = true;
    QVariantAnimation *m_blend;
    qreal m_onAmount;
};

} // namespace nolk
