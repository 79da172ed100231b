/*
 * Sizes, lays out and paints a text button and a round icon button on top of NolkPressable.
 * Setters store a value and then refresh what depends on it: applyAction() for what the base class
 * must know, updateGeometry() for the size, update() for the look. Colours and metrics are fetched
 * from the theme at each use instead of being stored, so painting and measuring follow the current
 * theme. Both buttons share the spinner helpers, and both withhold their action from the base
 * while blocked.
 */
#include "app/widgets/base/nolk_button.h"

#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text_style_painter.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>

namespace nolk {

namespace {

// The owner is the parent, so the animation is destroyed with it. It runs from 0 to 1 in 900 ms
// and repeats without end until stopped; each new value repaints the owner.
QVariantAnimation *makeSpin(QWidget *owner)
{
    auto *spin = new QVariantAnimation(owner);
    spin->setStartValue(0.0);
    spin->setEndValue(1.0);
    spin->setDuration(900);
    spin->setLoopCount(-1);
    QObject::connect(spin, &QVariantAnimation::valueChanged, owner, [owner] { owner->update(); });
    return spin;
}

// Takes the owner's pointer by reference so that the animation can be created on first use and
// then kept. A button that never loads has none, and switching off before the first use does
// nothing.
void runSpin(QVariantAnimation *&spin, QWidget *owner, bool on)
{
    if (on) {
        if (!spin)
            spin = makeSpin(owner);
        spin->start();
    } else if (spin) {
        spin->stop();
    }
}

qreal spinValue(const QVariantAnimation *spin)
{
    // Zero until the first loading state has created the animation.
    return spin ? spin->currentValue().toReal() : 0;
}

} // namespace

qreal nolkControlHeight(NolkControlSize size)
{
    switch (size) {
    case NolkControlSize::xs: return 32;
    case NolkControlSize::sm: return 36;
    case NolkControlSize::md: return 44;
    case NolkControlSize::lg: return 48;
    }
    // Reached only by a value outside the enum; it equals the sm height.
    return 36;
}

// The values are in the order background, foreground, border. Filled variants repeat the
// background as the border, so their outline blends in while the shape keeps the same size as the
// outlined ones.
NolkButtonPalette NolkButtonPalette::of(const NolkColors &c, NolkButtonVariant variant)
{
    switch (variant) {
    case NolkButtonVariant::primary: return {c.actionPrimary, c.textInverse, c.actionPrimary};
    case NolkButtonVariant::accent: return {c.actionAccent, c.textInverse, c.actionAccent};
    case NolkButtonVariant::secondary: return {c.backgroundSurface, c.textPrimary, c.borderStrong};
    case NolkButtonVariant::tonal: return {c.actionAccentSoft, c.actionAccent, c.actionAccentSoft};
    case NolkButtonVariant::ghost: return {c.backgroundTransparent, c.actionAccent, c.backgroundTransparent};
    case NolkButtonVariant::danger: return {c.actionDanger, c.textInverse, c.actionDanger};
    case NolkButtonVariant::confirm: return {c.actionConfirm, c.textInverse, c.actionConfirm};
    case NolkButtonVariant::inactive: return {c.backgroundInactive, c.textMeta, c.borderDefault};
    }
    return {c.actionPrimary, c.textInverse, c.actionPrimary};
}

NolkButton::NolkButton(QString label, QWidget *parent)
    : NolkPressable(parent)
    , m_label(std::move(label))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // No action is set yet, so the button starts out blocked.
    applyAction();
}

NolkButton::~NolkButton() = default;

void NolkButton::setLabel(const QString &label)
{
    m_label = label;
    // The label is also the semantic label, which applyAction() passes on.
    applyAction();
    updateGeometry();
}

void NolkButton::setVariant(NolkButtonVariant variant)
{
    m_variant = variant;
    // Entering or leaving the inactive variant changes isBlocked(), so the base must be told
    // again.
    applyAction();
}

void NolkButton::setSize(NolkControlSize size)
{
    m_size = size;
    updateGeometry();
    update();
}

void NolkButton::setRadius(std::optional<qreal> radius)
{
    m_radius = radius;
    update();
}

void NolkButton::setTextVariant(std::optional<NolkTextVariant> variant)
{
    m_textVariant = variant;
    updateGeometry();
    update();
}

void NolkButton::setWeight(NolkTextWeight weight)
{
    m_weight = weight;
    updateGeometry();
    update();
}

void NolkButton::setLoading(bool loading)
{
    m_loading = loading;
    runSpin(m_spin, this, loading);
    applyAction();
    // The spinner takes the leading slot, so a button without a leading icon grows while loading;
    // one that has an icon keeps its width.
    updateGeometry();
}

void NolkButton::setLeadingIcon(const QString &asset)
{
    m_leading = asset;
    updateGeometry();
    update();
}

void NolkButton::setTrailingIcon(const QString &asset)
{
    m_trailing = asset;
    updateGeometry();
    update();
}

void NolkButton::setFullWidth(bool fullWidth)
{
    m_fullWidth = fullWidth;
    // A full-width button takes spare width from its layout; the height stays fixed either way.
    setSizePolicy(fullWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
}

void NolkButton::setAccessoryPlacement(NolkButtonAccessoryPlacement placement)
{
    m_placement = placement;
    update();
}

void NolkButton::setPadding(std::optional<QMargins> padding)
{
    m_padding = padding;
    updateGeometry();
    update();
}

void NolkButton::setOnPressed(std::function<void()> onPressed)
{
    m_action = std::move(onPressed);
    applyAction();
}

// An empty callback blocks too, and the inactive variant stays blocked even when it has an action.
bool NolkButton::isBlocked() const
{
    return !m_action || m_loading || isInactive();
}

// Brings the base class in line with the label, loading state, variant and action. Call it after
// changing any of them.
void NolkButton::applyAction()
{
    setSemanticLabel(m_label);
    setIsButton(true);
    setBusyState(m_loading);
    // The class name is needed: the unqualified call would pick this class's setOnPressed(), which
    // calls applyAction() again without end. While blocked the base gets an empty function, and
    // m_action is kept so that it works again once loading ends.
    NolkPressable::setOnPressed(isBlocked() ? std::function<void()>() : m_action);
    setUsable(!isBlocked());
}

NolkTextVariant NolkButton::effectiveTextVariant() const
{
    if (m_textVariant)
        return *m_textVariant;
    // Without an override, xs and sm use the label style, md and lg the body style.
    return (m_size == NolkControlSize::xs || m_size == NolkControlSize::sm) ? NolkTextVariant::label
                                                                            : NolkTextVariant::body;
}

QMargins NolkButton::padding() const
{
    if (m_padding)
        return *m_padding;
    // The cast drops any fraction. Vertical padding is zero because the height comes from the
    // control size.
    const int h = static_cast<int>(nolkSpace(this).insetCard());
    return QMargins(h, 0, h, 0);
}

// An empty result means the variant has no hover colour of its own: currentFill() then uses the
// palette, and currentOpacity() shows the hover by dimming instead.
std::optional<QColor> NolkButton::hoverFill(bool isHovered) const
{
    if (!isHovered || isBlocked() || isInactive() || !NolkHoverBackground::isEnabledOf(this))
        return std::nullopt;
    const NolkColors c = nolk(this);
    if (m_variant == NolkButtonVariant::ghost)
        return c.actionAccentSoft;
    if (m_variant == NolkButtonVariant::secondary)
        return c.backgroundSubtle;
    return std::nullopt;
}

QColor NolkButton::currentFill() const
{
    return hoverFill(hovered()).value_or(NolkButtonPalette::of(nolk(this), m_variant).background);
}

qreal NolkButton::currentOpacity() const
{
    // The inactive look comes from its palette alone, so blocking does not fade it as well.
    if (isInactive())
        return 1;
    // Hover is shown by a fill or by dimming, not both.
    const bool dims = hovered() && !hoverFill(true);
    return nolkStateOpacity(isBlocked(), pressed(), dims);
}

// Adds up the same parts that layoutFor() places; keep the two in step. With a label 50.3 wide, a
// leading icon of 16, a gap of 8 and side padding of 16, the width is 74.3, rounded up to 75, plus
// 32, giving 107.
QSize NolkButton::sizeHint() const
{
    const NolkTextStyle style
        = nolkVariantStyle(nolkType(this), effectiveTextVariant()).withWeight(nolkFontWeightOf(m_weight));
    const qreal icon = nolkIconSize(this).inlineSize();
    const qreal gap = nolkSpace(this).stackRelated();
    qreal width = NolkTextPainter::measure(m_label, style).width();
    if (hasLeading())
        width += icon + gap;
    if (!m_trailing.isEmpty())
        width += icon + gap;
    const QMargins pad = padding();
    // Rounded up so that a fraction of the label's width is not lost. The text height is not
    // considered, only the control height and the vertical padding.
    return QSize(static_cast<int>(std::ceil(width)) + pad.left() + pad.right(),
                 std::max(static_cast<int>(nolkControlHeight(m_size)), pad.top() + pad.bottom()));
}

// A full-width button may shrink to its padding plus 24, and layoutFor() then narrows the label.
// Others do not go below their hint.
QSize NolkButton::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    return m_fullWidth ? QSize(padding().left() + padding().right() + 24, hint.height()) : hint;
}

// Works left to right and mirrors at the end. Slots for absent accessories stay null rectangles.
NolkButton::Layout NolkButton::layoutFor(const QRectF &box) const
{
    const QMargins pad = padding();
    const QRectF content = box.adjusted(pad.left(), pad.top(), -pad.right(), -pad.bottom());
    const qreal icon = nolkIconSize(this).inlineSize();
    const qreal gap = nolkSpace(this).stackRelated();
    const NolkTextStyle style
        = nolkVariantStyle(nolkType(this), effectiveTextVariant()).withWeight(nolkFontWeightOf(m_weight));
    const qreal textWidth = NolkTextPainter::measure(m_label, style).width();
    const qreal cy = content.center().y();
    const auto iconAt = [&](qreal x) { return QRectF(x, cy - icon / 2, icon, icon); };
    Layout l;
    // Edge placement is the default but needs full width and at least one accessory; otherwise
    // icons and label form one centred row.
    const bool edge
        = m_fullWidth && m_placement == NolkButtonAccessoryPlacement::edge && (hasLeading() || !m_trailing.isEmpty());
    if (edge) {
        if (hasLeading())
            l.leading = iconAt(content.left());
        if (!m_trailing.isEmpty())
            l.trailing = iconAt(content.right() - icon);
        // The same space is kept free on both sides, even for a single icon, so the label stays
        // centred. With content 200 wide, icon 16 and gap 8, the reserve is 24 and the label gets
        // at most 152.
        qreal reserve = std::max(hasLeading() ? icon + gap : 0.0, m_trailing.isEmpty() ? 0.0 : icon + gap);
        const qreal w = std::min(textWidth, std::max<qreal>(0, content.width() - 2 * reserve));
        l.label = QRectF(content.center().x() - w / 2, content.top(), w, content.height());
    } else {
        // The row is centred as a whole. In content from 0 to 200 with a leading icon of 16, a gap
        // of 8 and a label of 60, x starts at 58, the icon ends at 74 and the label runs from 82
        // to 142.
        const qreal accessories = (hasLeading() ? icon + gap : 0) + (m_trailing.isEmpty() ? 0 : icon + gap);
        const qreal w = std::min(textWidth, std::max<qreal>(0, content.width() - accessories));
        qreal x = content.center().x() - (w + accessories) / 2;
        if (hasLeading()) {
            l.leading = iconAt(x);
            x += icon + gap;
        }
        l.label = QRectF(x, content.top(), w, content.height());
        x += w + gap;
        if (!m_trailing.isEmpty())
            l.trailing = iconAt(x);
    }
    // Flips around the whole box, not the content, so uneven left and right padding changes sides
    // too. In a box from 0 to 200, an icon at 58 to 74 moves to 126 to 142.
    if (layoutDirection() == Qt::RightToLeft) {
        const auto mirror = [&](QRectF r) {
            // A null rectangle is left alone; flipping it would move an empty slot to the far
            // edge.
            return r.isNull() ? r : QRectF(box.left() + box.right() - r.right(), r.top(), r.width(), r.height());
        };
        l = Layout {mirror(l.leading), mirror(l.label), mirror(l.trailing)};
    }
    return l;
}

QRectF NolkButton::labelRect() const
{
    // Uses the same rectangle as paintControl(), so the result matches what is drawn.
    return layoutFor(QRectF(rect())).label;
}
QRectF NolkButton::leadingRect() const
{
    return layoutFor(QRectF(rect())).leading;
}
QRectF NolkButton::trailingRect() const
{
    return layoutFor(QRectF(rect())).trailing;
}

void NolkButton::paintControl(QPainter &painter, bool isHovered, bool)
{
    const NolkColors c = nolk(this);
    const NolkButtonPalette palette = NolkButtonPalette::of(c, m_variant);
    painter.setOpacity(currentOpacity());
    const qreal stroke = nolkStroke(this).selectionEmphasis();
    // The pen is centred on the path, so the box is inset by half the stroke; otherwise the outer
    // half of the border would be clipped.
    const QRectF box = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    // Capped at half the height, which gives a pill: a radius of 999 in a box 34 high becomes 17.
    const qreal radius = std::min(m_radius.value_or(nolkShape(this).controlDefault()), box.height() / 2);
    painter.setPen(palette.border.alpha() ? QPen(palette.border, stroke) : Qt::NoPen);
    painter.setBrush(hoverFill(isHovered).value_or(palette.background));
    painter.drawRoundedRect(box, radius, radius);
    // The ring follows the widget's edge, half a stroke outside the path, so its radius grows by
    // the same amount.
    paintFocusRing(painter, QRectF(rect()), radius + stroke / 2);

    const Layout l = layoutFor(QRectF(rect()));
    // The spinner replaces the leading icon in its slot; a trailing icon is still drawn.
    if (m_loading)
        NolkSpinner::paint(painter, l.leading, palette.foreground, spinValue(m_spin));
    else if (!m_leading.isEmpty())
        NolkIcon::paint(painter, l.leading, m_leading, palette.foreground, nolkMirrorsHere(this, m_leading));
    if (!m_trailing.isEmpty())
        NolkIcon::paint(painter, l.trailing, m_trailing, palette.foreground, nolkMirrorsHere(this, m_trailing));
    const NolkTextStyle style
        = nolkVariantStyle(nolkType(this), effectiveTextVariant()).withWeight(nolkFontWeightOf(m_weight));
    // The label rectangle can be exactly as wide as the measured text, so one unit of slack is
    // added on each side.
    NolkTextPainter::draw(painter, l.label.adjusted(-1, 0, 1, 0), m_label, style, palette.foreground,
                          Qt::AlignHCenter | Qt::AlignVCenter, 1, true);
}

NolkIconButton::NolkIconButton(QString icon, QString semanticLabel, QWidget *parent)
    : NolkPressable(parent)
    , m_icon(std::move(icon))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Set once here, since this class's applyAction() does not pass a label on.
    setSemanticLabel(semanticLabel);
    applyAction();
}

NolkIconButton::~NolkIconButton() = default;

void NolkIconButton::setIcon(const QString &icon)
{
    m_icon = icon;
    update();
}

void NolkIconButton::setSelected(bool selected)
{
    m_selected = selected;
    setSelectedState(selected);
    update();
}

void NolkIconButton::setLoading(bool loading)
{
    m_loading = loading;
    // The size does not depend on loading, so unlike in the text button no new geometry is needed.
    runSpin(m_spin, this, loading);
    applyAction();
}

void NolkIconButton::setSize(NolkControlSize size)
{
    m_size = size;
    updateGeometry();
}

void NolkIconButton::setIconSize(std::optional<qreal> size)
{
    // Affects the drawn icon only; the circle and the size hint follow the control size.
    m_iconSize = size;
    update();
}

void NolkIconButton::setIconRotation(qreal degrees)
{
    m_iconRotation = degrees;
    update();
}

void NolkIconButton::setOnPressed(std::function<void()> onPressed)
{
    m_action = std::move(onPressed);
    applyAction();
}

void NolkIconButton::applyAction()
{
    setSelectedState(m_selected);
    setBusyState(m_loading);
    // Qualified for the same reason as in NolkButton: the unqualified name would recurse through
    // setOnPressed().
    NolkPressable::setOnPressed(isBlocked() ? std::function<void()>() : m_action);
    setUsable(!isBlocked());
}

QColor NolkIconButton::foreground() const
{
    const NolkColors c = nolk(this);
    return m_selected ? c.actionAccent : c.textSecondary;
}

QColor NolkIconButton::currentFill() const
{
    const NolkColors c = nolk(this);
    // Selection comes before hover, so a selected button keeps its fill under the pointer.
    if (m_selected)
        return c.actionAccentSoft;
    if (hovered() && NolkHoverBackground::isEnabledOf(this))
        return c.backgroundSubtle;
    return c.backgroundTransparent;
}

qreal NolkIconButton::currentOpacity() const
{
    // Hover is passed as false because the fill already shows it.
    return nolkStateOpacity(isBlocked(), pressed(), false);
}

QSize NolkIconButton::sizeHint() const
{
    const int d = static_cast<int>(nolkControlHeight(m_size));
    return {d, d};
}

void NolkIconButton::paintControl(QPainter &painter, bool, bool)
{
    painter.setOpacity(currentOpacity());
    const qreal d = nolkControlHeight(m_size);
    // Centred at its own diameter, so the circle stays round if the widget is given more room than
    // its hint.
    const QRectF circle((width() - d) / 2, (height() - d) / 2, d, d);
    painter.setPen(Qt::NoPen);
    painter.setBrush(currentFill());
    painter.drawEllipse(circle);
    paintFocusRing(painter, circle, d / 2);
    if (m_loading) {
        const qreal e = nolkIconSize(this).inlineSize();
        NolkSpinner::paint(painter, QRectF(circle.center().x() - e / 2, circle.center().y() - e / 2, e, e),
                           foreground(), spinValue(m_spin));
        // Leaves before the rotation below, so the spinner is not turned by it.
        return;
    }
    const qreal e = m_iconSize.value_or(nolkIconSize(this).control());
    if (m_iconRotation != 0) {
        // Moves the origin to the centre, turns, and moves back, so that the icon spins in place.
        // The transform stays on the painter, so anything drawn after the icon would be turned
        // too.
        painter.translate(circle.center());
        painter.rotate(m_iconRotation);
        painter.translate(-circle.center());
    }
    NolkIcon::paint(painter, QRectF(circle.center().x() - e / 2, circle.center().y() - e / 2, e, e), m_icon,
                    foreground(), nolkMirrorsHere(this, m_icon));
}

} // namespace nolk
