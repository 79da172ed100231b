/*
 * Provides a round selection mark that just displays its state, and a checkbox with an optional
 * wrapping label that can be toggled. The circle-shaped checkbox draws itself through the mark's
 * paint function, so both look alike. Sizes come from the theme at each call, and the checkbox's
 * size hint, height for width and painting rely on the same box edge, gap and label style. The
 * checkbox hands its callback and a reader of its current value to the base class, while its own
 * value is set through setValue().
 */
#include "app/widgets/base/nolk_checkbox.h"

#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text_style_painter.h"

#include <QtGui/QPainter>

#include <cmath>

namespace nolk {

NolkSelectionMark::NolkSelectionMark(NolkSelectionMarkKind kind, bool selected, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_selected(selected)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void NolkSelectionMark::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

void NolkSelectionMark::setDisabled(bool disabled)
{
    m_disabled = disabled;
    update();
}

void NolkSelectionMark::setMarkSize(NolkSelectionMarkSize size)
{
    m_size = size;
    updateGeometry();
}

qreal NolkSelectionMark::edgeFor(const QWidget *context, NolkSelectionMarkSize size)
{
    const NolkIconMetrics icons = nolkIconSize(context);
    // Compact marks use the inline icon size, any other size the control icon size.
    return size == NolkSelectionMarkSize::compact ? icons.inlineSize() : icons.control();
}

qreal NolkSelectionMark::edge() const
{
    return edgeFor(this, m_size);
}

QSize NolkSelectionMark::sizeHint() const
{
    // Rounded up so that a fractional edge still fits; paintEvent() centres the exact edge inside.
    const int e = static_cast<int>(std::ceil(edge()));
    return {e, e};
}

// Draws in a box the caller chooses, taking the colours from `context`. The painter's pen, brush
// and render hints are restored afterwards, and an opacity set by the caller applies to the whole
// mark.
void NolkSelectionMark::paint(QPainter &painter, const QRectF &box, const QWidget *context, NolkSelectionMarkKind kind,
                              bool selected, NolkSelectionMarkSize size)
{
    const NolkColors c = nolk(context);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half of the 1.5 pen so that the ring stays inside the box. The filled disc below
    // has no pen and uses the full box.
    const QRectF ring = box.adjusted(0.75, 0.75, -0.75, -0.75);
    if (kind == NolkSelectionMarkKind::multi && selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(c.textPrimary);
        painter.drawEllipse(box);
        // The tick has a fixed side chosen by `size` and does not scale with the box.
        const qreal check = size == NolkSelectionMarkSize::compact ? 8 : 10;
        NolkIcon::paint(painter, QRectF(box.center().x() - check / 2, box.center().y() - check / 2, check, check),
                        NolkIcons::check, c.textInverse, false);
    } else if (kind == NolkSelectionMarkKind::single && selected) {
        painter.setPen(QPen(c.textPrimary, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(ring);
        // The dot is half the box: in a box of 20 it is 10 wide and runs from 5 to 15.
        const qreal dot = box.width() / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(c.textPrimary);
        painter.drawEllipse(QRectF(box.center().x() - dot / 2, box.center().y() - dot / 2, dot, dot));
    } else {
        // Both kinds look the same while unselected.
        painter.setPen(QPen(c.borderStrong, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(ring);
    }
    painter.restore();
}

void NolkSelectionMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Set before paint(), whose save and restore leave the opacity in force while it draws.
    painter.setOpacity(m_disabled ? 0.42 : 1.0);
    const qreal e = edge();
    paint(painter, QRectF((width() - e) / 2, (height() - e) / 2, e, e), this, m_kind, m_selected, m_size);
}

NolkCheckbox::NolkCheckbox(bool value, QString label, std::function<void(bool)> onChanged, QWidget *parent)
    : NolkPressable(parent)
    , m_value(value)
    , m_label(std::move(label))
    , m_onChanged(std::move(onChanged))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Layouts ask for heightForWidth() only when the policy says so; without this a wrapped label
    // would get the height of a single line.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setIsButton(false);
    applyAction();
}

void NolkCheckbox::applyAction()
{
    setSemanticLabel(m_label);
    setCheckedState(m_value);
    // The lambda reads m_value when called, so the binding need not be renewed after setValue().
    // It returns a copy and cannot change the value, so the owner calls setValue() to make the new
    // state show.
    bindToggle(m_enabled, m_onChanged, [this] { return m_value; });
}

// Does not call m_onChanged, so an owner can call it from that callback without starting a loop
// here.
void NolkCheckbox::setValue(bool value)
{
    m_value = value;
    setCheckedState(value);
}

void NolkCheckbox::setLabel(const QString &label)
{
    m_label = label;
    applyAction();
    updateGeometry();
}

void NolkCheckbox::setLabelTone(NolkTextTone tone)
{
    m_labelTone = tone;
    update();
}

void NolkCheckbox::setSize(NolkCheckboxSize size)
{
    m_size = size;
    updateGeometry();
}

void NolkCheckbox::setShape(NolkCheckboxShape shape)
{
    m_shape = shape;
    update();
}

void NolkCheckbox::setEnabledState(bool enabled)
{
    m_enabled = enabled;
    applyAction();
}

void NolkCheckbox::setCrossAxisAlignment(std::optional<Qt::Alignment> alignment)
{
    m_alignment = alignment;
    update();
}

qreal NolkCheckbox::boxEdge() const
{
    return isSmall() ? nolkIconSize(this).inlineSize() : nolkIconSize(this).control();
}

qreal NolkCheckbox::rowMinimumHeight() const
{
    switch (m_size) {
    case NolkCheckboxSize::auth: return nolkIconSize(this).inlineSize();
    case NolkCheckboxSize::compact: return nolkGeometry(this).controlCompact();
    case NolkCheckboxSize::standard: break;
    }
    // The standard size, or a value outside the enum.
    return 36;
}

qreal NolkCheckbox::checkIconEdge() const
{
    return isSmall() ? nolkSpace(this).insetControl() : nolkIconSize(this).inlineSize();
}

NolkTextStyle NolkCheckbox::labelStyle() const
{
    return nolkVariantStyle(nolkType(this), isSmall() ? NolkTextVariant::caption : NolkTextVariant::body)
        .withWeight(400);
}

qreal NolkCheckbox::currentOpacity() const
{
    return nolkStateOpacity(!m_enabled, pressed(), false);
}

// Measures the label without a width limit. With a box of 20, a gap of 8 and text 61.5 by 22, the
// width is 89.5, rounded up to 90, and the standard size raises the height to 36.
QSize NolkCheckbox::sizeHint() const
{
    const qreal edge = boxEdge();
    qreal width = edge;
    qreal height = edge;
    if (!m_label.isEmpty()) {
        const QSizeF text = NolkTextPainter::measure(m_label, labelStyle());
        width += nolkSpace(this).stackRelated() + text.width();
        height = std::max(height, text.height());
    }
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(std::max(height, rowMinimumHeight()))));
}

// The label wraps in what the box and the gap leave over, and the tallest of box, text and row
// minimum wins.
int NolkCheckbox::heightForWidth(int width) const
{
    qreal height = boxEdge();
    if (!m_label.isEmpty()) {
        const qreal textWidth = width - boxEdge() - nolkSpace(this).stackRelated();
        // The wrap width is kept at 1 or more: a width of 20 with a box of 20 and a gap of 8 would
        // leave -8.
        height
            = std::max(height, NolkTextPainter::measure(m_label, labelStyle(), std::max<qreal>(textWidth, 1)).height());
    }
    return static_cast<int>(std::ceil(std::max(height, rowMinimumHeight())));
}

QRectF NolkCheckbox::markRect() const
{
    const qreal edge = boxEdge();
    // Without an override, the mark is centred in the standard size or when there is no label;
    // smaller sizes put it at the top, beside the first line of a wrapped label.
    const Qt::Alignment align = m_alignment.value_or(
        (m_size == NolkCheckboxSize::standard || m_label.isEmpty()) ? Qt::AlignVCenter : Qt::AlignTop);
    // Stays 0 for top and for any alignment that is neither centred nor bottom.
    qreal y = 0;
    if (align & Qt::AlignVCenter)
        y = (height() - edge) / 2;
    else if (align & Qt::AlignBottom)
        y = height() - edge;
    qreal x = 0;
    // A box without a label sits in the middle; with one it takes the leading side, which is the
    // right in right-to-left layouts.
    if (m_label.isEmpty())
        x = (width() - edge) / 2;
    else if (layoutDirection() == Qt::RightToLeft)
        x = width() - edge;
    return QRectF(x, y, edge, edge);
}

void NolkCheckbox::paintControl(QPainter &painter, bool, bool)
{
    const NolkColors c = nolk(this);
    painter.setOpacity(currentOpacity());
    const QRectF mark = markRect();
    if (m_shape == NolkCheckboxShape::circle) {
        // The multi kind is used because its selected form carries a tick, not a dot.
        NolkSelectionMark::paint(painter, mark, this, NolkSelectionMarkKind::multi, m_value,
                                 isSmall() ? NolkSelectionMarkSize::compact : NolkSelectionMarkSize::standard);
    } else {
        const qreal radius = nolkShape(this).detail();
        painter.setPen(QPen(m_value ? c.actionAccent : c.borderStrong, 1));
        painter.setBrush(m_value ? c.actionAccent : c.backgroundSurface);
        // Half of the 1-wide pen, so that the outline stays within the mark.
        painter.drawRoundedRect(mark.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        if (m_value) {
            const qreal e = checkIconEdge();
            NolkIcon::paint(painter, QRectF(mark.center().x() - e / 2, mark.center().y() - e / 2, e, e),
                            NolkIcons::check, c.textInverse, false);
        }
    }
    // The ring surrounds the mark, not the label, and takes its corner radius from the mark's
    // shape.
    paintFocusRing(painter, mark, m_shape == NolkCheckboxShape::circle ? mark.height() / 2 : nolkShape(this).detail());
    if (m_label.isEmpty())
        return;
    const qreal gap = nolkSpace(this).stackRelated();
    const qreal textWidth = width() - mark.width() - gap;
    const NolkTextStyle style = labelStyle();
    const QSizeF text = NolkTextPainter::measure(m_label, style, textWidth);
    // The label starts at the top only when the mark sits there and is shorter than the widget. In
    // a height of 40, a mark of 16 at the top puts the text at 0; with the mark at 12, text 30
    // high starts at 5.
    const bool centred = !(mark.top() == 0 && mark.height() < height());
    const qreal top = centred ? (height() - text.height()) / 2 : 0;
    // Must agree with markRect(): in right-to-left layouts the mark is on the right, so the text
    // begins at 0.
    const qreal x = layoutDirection() == Qt::RightToLeft ? 0 : mark.width() + gap;
    NolkTextPainter::draw(painter, QRectF(x, top, textWidth, text.height()), m_label, style,
                          nolkToneColor(c, m_labelTone), Qt::AlignLeading | Qt::AlignTop, 0, false);
}

} // namespace nolk
