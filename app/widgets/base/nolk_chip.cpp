/*
 * Paints a selectable chip and works out its size, with fill, border, text tone and opacity
 * derived from the current state at each paint rather than stored. Setters record a value, then
 * ask for a repaint or a new layout. sizeHint() and paintControl() repeat the same text style,
 * icon size and gap, so a change to one must be made in the other or the content no longer fits
 * its box.
 */
#include "app/widgets/base/nolk_chip.h"

#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text_style_painter.h"

#include <QtGui/QPainter>

#include <cmath>

namespace nolk {

NolkChip::NolkChip(QString label, bool compact, QWidget *parent)
    : NolkPressable(parent)
    , m_label(std::move(label))
    , m_compact(compact)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Reads the member, because the label parameter has already been moved from.
    setSemanticLabel(m_label);
    setSelectedState(false);
}

void NolkChip::setLabel(const QString &label)
{
    m_label = label;
    setSemanticLabel(label);
    updateGeometry();
}

void NolkChip::setSelected(bool selected)
{
    m_selected = selected;
    setSelectedState(selected);
    update();
}

void NolkChip::setAppearance(NolkChipAppearance appearance)
{
    m_appearance = appearance;
    update();
}

void NolkChip::setIcon(const QString &asset)
{
    m_icon = asset;
    updateGeometry();
}

void NolkChip::setOnPressed(std::function<void()> onPressed)
{
    // The qualified name reaches the base method; an unqualified call would recurse into this one.
    NolkPressable::setOnPressed(std::move(onPressed));
}

// Selection wins over hover, and hover over the resting look. Hover counts only while not pressed,
// so an unselected full-size outline chip goes from backgroundSurface to backgroundSubtle under
// the pointer and back to backgroundSurface when pressed.
QColor NolkChip::currentFill() const
{
    const NolkColors c = nolk(this);
    if (m_selected)
        return m_compact ? c.textPrimary : c.actionAccentSoft;
    if (hovered() && !pressed())
        return m_appearance == NolkChipAppearance::soft ? c.actionAccentSoft : c.backgroundSubtle;
    if (m_appearance == NolkChipAppearance::soft)
        return c.backgroundSubtle;
    return m_compact ? c.backgroundTransparent : c.backgroundSurface;
}

QColor NolkChip::borderColor() const
{
    const NolkColors c = nolk(this);
    if (m_selected)
        return m_compact ? c.textPrimary : c.actionAccent;
    return m_appearance == NolkChipAppearance::soft ? c.backgroundTransparent : c.borderDefault;
}

NolkTextTone NolkChip::textTone() const
{
    if (m_selected)
        return m_compact ? NolkTextTone::inverse : NolkTextTone::accent;
    return NolkTextTone::secondary;
}

qreal NolkChip::currentOpacity() const
{
    return nolkStateOpacity(!isInteractive(), pressed(), false);
}

NolkTextStyle NolkChip::textStyle() const
{
    // Only a selected full-size chip is 600. Measuring and drawing both take the style from here,
    // so they agree on the text width.
    const int weight = (m_selected && !m_compact) ? 600 : 400;
    return nolkVariantStyle(nolkType(this), m_compact ? NolkTextVariant::label : NolkTextVariant::body)
        .withWeight(weight);
}

QSize NolkChip::sizeHint() const
{
    const NolkSpaceMetrics space = nolkSpace(this);
    const qreal pad = m_compact ? space.insetControl() + 1 : space.insetControl();
    const qreal gap = m_compact ? space.inlineTight() : space.stackRelated();
    // With text 40 wide, padding 12, icon 16 and gap 8, the width is 40 + 24 + 24 = 88.
    qreal width = NolkTextPainter::measure(m_label, textStyle()).width() + 2 * pad;
    if (!m_icon.isEmpty())
        width += nolkIconSize(this).inlineSize() + gap;
    const qreal minHeight = m_compact ? nolkGeometry(this).controlCompact() - space.inlineTight() : 36;
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(minHeight)));
}

void NolkChip::paintControl(QPainter &painter, bool, bool)
{
    const NolkColors c = nolk(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    painter.setOpacity(currentOpacity());
    const qreal radius
        = m_compact ? nolkShape(this).controlDefault() - space.inlineTight() : nolkShape(this).controlDefault();
    // A pen 1 wide is centred on the path, so the half-unit inset keeps the border inside the
    // widget: at width 88 it runs from 0.5 to 87.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(borderColor(), 1));
    painter.setBrush(currentFill());
    painter.drawRoundedRect(box, radius, radius);
    paintFocusRing(painter, box, radius);

    const QColor fg = nolkToneColor(c, textTone());
    const NolkTextStyle style = textStyle();
    const qreal gap = m_compact ? space.inlineTight() : space.stackRelated();
    const qreal icon = m_icon.isEmpty() ? 0 : nolkIconSize(this).inlineSize();
    const qreal textWidth = NolkTextPainter::measure(m_label, style).width();
    const qreal total = textWidth + (icon > 0 ? icon + gap : 0);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Centres icon, gap and text as one group. At width 88 with a total of 64, x is 12: left to
    // right puts the icon at 12 and the text at 36, right to left puts the text at 12 and the icon
    // at 12 + 64 - 16 = 60.
    qreal x = (width() - total) / 2;
    if (icon > 0) {
        const QRectF iconBox(rtl ? x + total - icon : x, (height() - icon) / 2, icon, icon);
        NolkIcon::paint(painter, iconBox, m_icon, fg, nolkMirrorsHere(this, m_icon));
        if (!rtl)
            x += icon + gap;
    }
    NolkTextPainter::draw(painter, QRectF(x, 0, textWidth + 1, height()), m_label, style, fg,
                          Qt::AlignHCenter | Qt::AlignVCenter, 1, true);
}

} // namespace nolk
