#pragma once

#include "app/theme/design_style/nolk_colors.h"
#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/base/nolk_text.h"

#include <QtCore/QMargins>

class QVariantAnimation;

namespace nolk {

enum class NolkControlSize { xs, sm, md, lg };
enum class NolkButtonVariant { primary, accent, secondary, tonal, ghost, danger, confirm, inactive };
enum class NolkButtonAccessoryPlacement { edge, adjacent };

qreal nolkControlHeight(NolkControlSize size);

struct NolkButtonPalette {
    QColor background, foreground, border;
    static NolkButtonPalette of(const NolkColors &colors, NolkButtonVariant variant);
};

// The text button: eight variants, four sizes, optional icon accessories and
// a loading state that shows a spinner in the leading slot.
class NolkButton final : public NolkPressable {
    Q_OBJECT
public:
    explicit NolkButton(QString label, QWidget *parent = nullptr);
    ~NolkButton() override;

    void setLabel(const QString &label);
    void setVariant(NolkButtonVariant variant);
    void setSize(NolkControlSize size);
    void setRadius(std::optional<qreal> radius);
    void setTextVariant(std::optional<NolkTextVariant> variant);
    void setWeight(NolkTextWeight weight);
    void setLoading(bool loading);
    // Accessories are icon asset paths, drawn in the palette foreground at the inline icon size.
    void setLeadingIcon(const QString &asset);
    void setTrailingIcon(const QString &asset);
    void setFullWidth(bool fullWidth);
    void setAccessoryPlacement(NolkButtonAccessoryPlacement placement);
    void setPadding(std::optional<QMargins> padding);
    void setOnPressed(std::function<void()> onPressed);

    NolkButtonVariant variant() const { return m_variant; }
    bool isInactive() const { return m_variant == NolkButtonVariant::inactive; }
    bool isBlocked() const;
    bool loading() const { return m_loading; }
    const QString &leadingIcon() const { return m_leading; }

    // What the current state draws (tests and the gallery read these).
    QColor currentFill() const;
    qreal currentOpacity() const;
    NolkTextVariant effectiveTextVariant() const;
    // Where the label and the accessories sit in the current geometry.
    QRectF labelRect() const;
    QRectF leadingRect() const;
    QRectF trailingRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;

private:
    struct Layout {
        QRectF leading, label, trailing;
    };
    Layout layoutFor(const QRectF &box) const;
    std::optional<QColor> hoverFill(bool hovered) const;
    bool hasLeading() const { return m_loading || !m_leading.isEmpty(); }
    QMargins padding() const;
    void applyAction();

    QString m_label;
    NolkButtonVariant m_variant = NolkButtonVariant::primary;
    NolkControlSize m_size = NolkControlSize::sm;
    std::optional<qreal> m_radius;
    std::optional<NolkTextVariant> m_textVariant;
    NolkTextWeight m_weight = NolkTextWeight::semibold;
    bool m_loading = false;
    QString m_leading;
    QString m_trailing;
    bool m_fullWidth = false;
    NolkButtonAccessoryPlacement m_placement = NolkButtonAccessoryPlacement::edge;
    std::optional<QMargins> m_padding;
    std::function<void()> m_action;
    QVariantAnimation *m_spin = nullptr;
};

// The round icon button; the circle's diameter is the size's height.
class NolkIconButton final : public NolkPressable {
    Q_OBJECT
public:
    NolkIconButton(QString icon, QString semanticLabel, QWidget *parent = nullptr);
    ~NolkIconButton() override;

    void setIcon(const QString &icon);
    void setSelected(bool selected);
    void setLoading(bool loading);
    void setSize(NolkControlSize size);
    void setIconSize(std::optional<qreal> size);
    // The icon turned clockwise by `degrees` (a chevron that points up).
    void setIconRotation(qreal degrees);
    void setOnPressed(std::function<void()> onPressed);

    bool isBlocked() const { return !m_action || m_loading; }
    QColor currentFill() const;
    QColor foreground() const;
    qreal currentOpacity() const;

    QSize sizeHint() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;

private:
    void applyAction();

    QString m_icon;
    bool m_selected = false;
    bool m_loading = false;
    NolkControlSize m_size = NolkControlSize::sm;
    std::optional<qreal> m_iconSize;
    qreal m_iconRotation = 0;
    std::function<void()> m_action;
    QVariantAnimation *m_spin = nullptr;
};

} // namespace nolk
