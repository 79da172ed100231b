#pragma once

#include "app/theme/design_style/nolk_colors.h"
#include "app/theme/design_style/nolk_type_scale.h"
#include "app/widgets/base/nolk_semantics.h"
#include "app/widgets/base/nolk_text_style_painter.h"

#include <QtWidgets/QWidget>

namespace nolk {

enum class NolkTextVariant { display, title, titleSmall, bodyLarge, body, nav, label, caption, micro };
enum class NolkTextTone { primary, secondary, tertiary, meta, disabled, inverse, accent, danger, success, warning };
enum class NolkTextWeight { regular, medium, semibold, bold };

int nolkFontWeightOf(NolkTextWeight weight);
QColor nolkToneColor(const NolkColors &colors, NolkTextTone tone);
const NolkTextStyle &nolkVariantStyle(const NolkTypeScale &scale, NolkTextVariant variant);

// Plain text in a role, tone and weight of the current theme. Never markup.
class NolkText : public QWidget, public NolkSemanticsSource {
    Q_OBJECT
public:
    NolkText(QString text, NolkTextVariant variant, NolkTextTone tone, NolkTextWeight weight,
             QWidget *parent = nullptr);

    void setText(const QString &text);
    const QString &text() const { return m_text; }
    void setVariant(NolkTextVariant variant);
    NolkTextVariant variant() const { return m_variant; }
    void setColor(std::optional<QColor> color);
    // A colour of the theme in place of the tone's, read when drawing.
    void setColorRole(std::optional<QColor NolkColors::*> role);
    void setTextAlign(std::optional<Qt::Alignment> align);
    void setMaxLines(std::optional<int> lines);
    // Cut the last line with an ellipsis instead of clipping.
    void setEllipsis(bool ellipsis);
    void setDecoration(bool underline, bool lineThrough);
    void setHeading(bool heading) { m_heading = heading; }

    // The concrete style the text is drawn in.
    NolkTextStyle resolvedStyle() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return !m_maxLines || *m_maxLines != 1; }
    int heightForWidth(int width) const override;
    NolkSemantics semantics() const override;
    // How many times the text was laid out since the label was made.
    int layoutsMade() const { return m_layouts.layoutsMade(); }

protected:
    // Overridden by the mono label, which keeps the role but changes the family.
    virtual NolkTextStyle baseStyle() const;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    NolkTextVariant m_variant;
    NolkTextTone m_tone;
    NolkTextWeight m_weight;

private:
    QString m_text;
    std::optional<QColor> m_color;
    std::optional<QColor NolkColors::*> m_colorRole;
    std::optional<Qt::Alignment> m_align;
    std::optional<int> m_maxLines;
    bool m_ellipsis = false;
    bool m_underline = false;
    bool m_lineThrough = false;
    bool m_heading = false;
    // Measures and paints ask again and again at the same few widths.
    mutable NolkTextLayoutCache m_layouts;
};

// Body text in the monospace family.
class NolkMonoLabel final : public NolkText {
    Q_OBJECT
public:
    NolkMonoLabel(QString text, NolkTextTone tone, NolkTextWeight weight = NolkTextWeight::medium,
                  QWidget *parent = nullptr);

protected:
    NolkTextStyle baseStyle() const override;
};

// A section heading over a group of rows.
class NolkSectionLabel final : public QWidget {
    Q_OBJECT
public:
    explicit NolkSectionLabel(QString text, std::optional<qreal> top = std::nullopt,
                              std::optional<qreal> bottom = std::nullopt, QWidget *parent = nullptr);
    NolkText *label() const { return m_label; }

protected:
    bool event(QEvent *event) override;

private:
    void applyMetrics();
    NolkText *m_label;
    std::optional<qreal> m_top, m_bottom;
};

} // namespace nolk
