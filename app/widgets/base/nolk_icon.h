#pragma once

#include "app/theme/design_style/nolk_colors.h"
#include "app/widgets/base/nolk_semantics.h"

#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <optional>

class QVariantAnimation;

namespace nolk {

// The icon asset paths and their two rules.
struct NolkIcons final {
    static inline const QString back = QStringLiteral("assets/icons/nolk/back.svg");
    static inline const QString check = QStringLiteral("assets/icons/nolk/check.svg");
    static inline const QString close = QStringLiteral("assets/icons/nolk/close.svg");
    static inline const QString warning = QStringLiteral("assets/icons/nolk/warning.svg");
    static inline const QString chevronRight = QStringLiteral("assets/icons/nolk/chevron-right.svg");

    // Exact, case-sensitive comparison of the whole path.
    static bool mirrorsInRtl(const QString &path);
    static bool isBrandAsset(const QString &path);
    // The Qt resource path of an asset path ("assets/..." → ":/assets/...").
    static QString resourcePath(const QString &assetPath);
};

// Whether an icon drawn inside `widget` is flipped: a direction icon in right-to-left text.
bool nolkMirrorsHere(const QWidget *widget, const QString &asset);

// An SVG icon, tinted (source-in) unless it is a brand mark, mirrored in
// right-to-left text where the icon's direction means something.
class NolkIcon final : public QWidget, public NolkSemanticsSource {
    Q_OBJECT
public:
    explicit NolkIcon(QString asset, QWidget *parent = nullptr);

    void setAsset(const QString &asset);
    void setIconSize(std::optional<qreal> size);
    void setColor(std::optional<QColor> color);
    // A colour of the theme, read when painting so that it follows a theme change.
    void setColorRole(std::optional<QColor NolkColors::*> role);
    void setSemanticLabel(const QString &label);
    void setMatchTextDirection(std::optional<bool> match);

    const QString &asset() const { return m_asset; }
    qreal edge() const;
    std::optional<QColor> effectiveColor() const;
    bool mirrored() const;

    QSize sizeHint() const override;
    NolkSemantics semantics() const override;

    // Draws an icon into `rect`; shared by every control that paints one.
    static void paint(QPainter &painter, const QRectF &rect, const QString &asset, const std::optional<QColor> &color,
                      bool mirrored);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_asset;
    std::optional<qreal> m_size;
    std::optional<QColor> m_color;
    std::optional<QColor NolkColors::*> m_colorRole;
    QString m_semanticLabel;
    std::optional<bool> m_matchTextDirection;
};

// The busy indicator: a quarter arc turning once every 900 ms over a faint ring.
class NolkSpinner final : public QWidget, public NolkSemanticsSource {
    Q_OBJECT
public:
    explicit NolkSpinner(QWidget *parent = nullptr);
    ~NolkSpinner() override;

    void setSpinnerSize(std::optional<qreal> size);
    void setColor(std::optional<QColor> color);
    qreal edge() const;
    QColor effectiveColor() const;
    bool isRunning() const;

    QSize sizeHint() const override;
    NolkSemantics semantics() const override;

    // Stroke width and ring radius of a spinner of edge s.
    static qreal strokeWidth(qreal edge) { return edge * 1.8 / 24; }
    static qreal ringRadius(qreal edge) { return edge / 3 - strokeWidth(edge) / 2; }
    static void paint(QPainter &painter, const QRectF &rect, const QColor &color, qreal turns);
    // The shared 900 ms turn, in [0, 1).
    static qreal currentTurn();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<qreal> m_size;
    std::optional<QColor> m_color;
    QVariantAnimation *m_animation;
};

} // namespace nolk
