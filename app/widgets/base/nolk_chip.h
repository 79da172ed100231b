#pragma once

#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/base/nolk_text.h"

namespace nolk {

enum class NolkChipAppearance { outline, soft };

// A selectable chip; without an action it is drawn at 0.42 and ignores the pointer.
class NolkChip final : public NolkPressable {
    Q_OBJECT
public:
    NolkChip(QString label, bool compact, QWidget *parent = nullptr);

    void setLabel(const QString &label);
    void setSelected(bool selected);
    void setAppearance(NolkChipAppearance appearance);
    // An icon asset path, drawn at the inline icon size in the text tone's colour.
    void setIcon(const QString &asset);
    void setOnPressed(std::function<void()> onPressed);

    QColor currentFill() const;
    QColor borderColor() const;
    NolkTextTone textTone() const;
    qreal currentOpacity() const;

    QSize sizeHint() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;

private:
    NolkTextStyle textStyle() const;

    QString m_label;
    bool m_compact;
    bool m_selected = false;
    NolkChipAppearance m_appearance = NolkChipAppearance::outline;
    QString m_icon;
};

} // namespace nolk
