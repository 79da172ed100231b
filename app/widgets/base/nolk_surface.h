#pragma once

#include "app/theme/design_style/nolk_colors.h"
#include "app/theme/design_style/nolk_effects.h"
#include "app/theme/design_style/nolk_theme_types.h"
#include "app/widgets/base/nolk_text.h"

#include <QtCore/QMargins>
#include <QtCore/QPointer>

class QPainter;
class QVBoxLayout;

namespace nolk {

// Fills `widget`'s rectangle as a rounded box, with a 1 px border inside it
// when one is given; the radius never exceeds half the shorter side.
void nolkPaintRoundedBox(QWidget *widget, const QColor &fill, std::optional<QColor> border, qreal radius);
// The bordered box on an open painter, drawn from a cached render of its
// corners stretched along its edges, for boxes painted often (a streamed
// reply's code and tables): stroking the outline at each paint costs as much
// as the text inside.
void nolkPaintRoundedBox(QPainter &painter, const QRect &rect, const QColor &fill, const QColor &border, qreal radius);

enum class NolkSurfaceVariant { card, subtle, elevated, outline };

// A rounded box around one child: fill, border and shadow by variant. The
// shadow is painted by an underlay behind the surface, so it may reach past
// the surface's own bounds without changing its size in a layout.
class NolkSurface : public QWidget {
    Q_OBJECT
public:
    explicit NolkSurface(NolkSurfaceVariant variant, QWidget *child = nullptr, QWidget *parent = nullptr);
    ~NolkSurface() override;

    void setChild(QWidget *child);
    QWidget *child() const { return m_child; }
    void setVariant(NolkSurfaceVariant variant);
    NolkSurfaceVariant variant() const { return m_variant; }
    void setPadding(std::optional<QMargins> padding);
    void setBorderRadius(std::optional<qreal> radius);
    // Draws the child inside the rounded shape, edges smoothed.
    void setClip(bool clip);
    bool clips() const { return m_clip; }
    void setFixedExtent(std::optional<qreal> width, std::optional<qreal> height);
    // Roles in place of the variant's own (panels that name their fill, border or shadow).
    void setFillRole(std::optional<QColor NolkColors::*> role);
    void setBorderRole(std::optional<QColor NolkColors::*> role);
    void setShadowRole(std::optional<NolkShadowList NolkEffects::*> role);

    QColor fill() const;
    std::optional<QColor> borderColor() const;
    NolkShadowList shadow() const;
    qreal radius() const;
    QMargins effectivePadding() const;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyMetrics();
    void syncUnderlay();
    void syncClip();

    NolkSurfaceVariant m_variant;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_child;
    std::optional<QMargins> m_padding;
    std::optional<qreal> m_radius;
    bool m_clip = false;
    std::optional<QColor NolkColors::*> m_fillRole;
    std::optional<QColor NolkColors::*> m_borderRole;
    std::optional<NolkShadowList NolkEffects::*> m_shadowRole;
    QPointer<QWidget> m_underlay;
    // The rounded corners drawn over a clipped child.
    QList<QWidget *> m_corners;
};

// A 1 px line along an axis.
class NolkDivider final : public QWidget {
    Q_OBJECT
public:
    explicit NolkDivider(Qt::Orientation axis, std::optional<QColor> color = std::nullopt, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QColor lineColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::Orientation m_axis;
    std::optional<QColor> m_color;
};

// A title and a subtitle, one line each.
class NolkHeader final : public QWidget {
    Q_OBJECT
public:
    NolkHeader(QString title, QString subtitle, QWidget *parent = nullptr);
    NolkText *titleText() const { return m_title; }
    NolkText *subtitleText() const { return m_subtitle; }

protected:
    bool event(QEvent *event) override;

private:
    void applyMetrics();
    NolkText *m_title;
    NolkText *m_subtitle;
};

// An elevated surface 240 wide holding items in a column.
class NolkMenu final : public NolkSurface {
    Q_OBJECT
public:
    explicit NolkMenu(const QList<QWidget *> &items, QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;

private:
    QVBoxLayout *m_items;
};

} // namespace nolk
