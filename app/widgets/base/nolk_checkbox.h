/*
 * Declares a selection mark that only draws itself and a pressable checkbox that carries its own
 * label. The mark can live as a child widget or be drawn through its static paint(), which works
 * from its arguments alone. The checkbox stores the value it shows, and reports a click through
 * its callback instead of toggling that stored value.
 */
#pragma once

#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/base/nolk_text.h"

namespace nolk {

enum class NolkSelectionMarkKind { single, multi };
enum class NolkSelectionMarkSize { standard, compact };
enum class NolkCheckboxSize { standard, compact, auth };
enum class NolkCheckboxShape { square, circle };

// The round radio- or check-style mark; no interaction of its own.
class NolkSelectionMark final : public QWidget {
    Q_OBJECT
public:
    NolkSelectionMark(NolkSelectionMarkKind kind, bool selected, QWidget *parent = nullptr);
    void setSelected(bool selected);
    void setDisabled(bool disabled);
    void setMarkSize(NolkSelectionMarkSize size);
    qreal edge() const;
    QSize sizeHint() const override;

    static qreal edgeFor(const QWidget *context, NolkSelectionMarkSize size);
    // A static method cannot read m_selected, m_size or m_disabled, so the caller passes the state
    // to draw. The context widget is a separate argument because there is no instance to ask.
    static void paint(QPainter &painter, const QRectF &box, const QWidget *context, NolkSelectionMarkKind kind,
                      bool selected, NolkSelectionMarkSize size);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    NolkSelectionMarkKind m_kind;
    bool m_selected;
    bool m_disabled = false;
    NolkSelectionMarkSize m_size = NolkSelectionMarkSize::standard;
};

// A checkbox whose label is part of the control. The caller owns the value:
// a click calls onChanged(!value) and the caller sets the new value.
class NolkCheckbox final : public NolkPressable {
    Q_OBJECT
public:
    NolkCheckbox(bool value, QString label, std::function<void(bool)> onChanged, QWidget *parent = nullptr);

    void setValue(bool value);
    bool value() const { return m_value; }
    void setLabel(const QString &label);
    void setLabelTone(NolkTextTone tone);
    void setSize(NolkCheckboxSize size);
    void setShape(NolkCheckboxShape shape);
    void setEnabledState(bool enabled);
    void setCrossAxisAlignment(std::optional<Qt::Alignment> alignment);

    // True for compact and for auth alike: code that must tell these two apart has to compare
    // m_size itself.
    bool isSmall() const { return m_size != NolkCheckboxSize::standard; }
    qreal boxEdge() const;
    qreal rowMinimumHeight() const;
    qreal checkIconEdge() const;
    QRectF markRect() const;
    qreal currentOpacity() const;

    QSize sizeHint() const override;
    // Makes Qt layouts ask heightForWidth() for the height at the width they offer, so the two
    // overrides belong together.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;

private:
    NolkTextStyle labelStyle() const;
    void applyAction();

    bool m_value;
    QString m_label;
    // May be an empty std::function, and calling an empty one throws std::bad_function_call.
    std::function<void(bool)> m_onChanged;
    NolkTextTone m_labelTone = NolkTextTone::primary;
    NolkCheckboxSize m_size = NolkCheckboxSize::standard;
    NolkCheckboxShape m_shape = NolkCheckboxShape::square;
    bool m_enabled = true;
    std::optional<Qt::Alignment> m_alignment;
};

} // namespace nolk
