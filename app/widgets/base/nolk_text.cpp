/*
 * Shows plain theme text whose size, wrapping and drawing all come from one style. Variant, tone
 * and weight are kept as roles and turned into a concrete style by resolvedStyle at each use, so
 * the theme in force when measuring or painting decides the look. The size hints, heightForWidth
 * and paintEvent pass that style and the same line limit to a shared layout cache, which keeps the
 * reserved height in step with what is drawn. The mono label swaps only the base style; the
 * section label wraps a heading text in margins it recomputes on theme events.
 */
#include "app/widgets/base/nolk_text.h"

#include "app/theme/design_style/nolk_font_fallbacks.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_text_style_painter.h"

#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace nolk {

int nolkFontWeightOf(NolkTextWeight weight)
{
    switch (weight) {
    case NolkTextWeight::regular: return 400;
    case NolkTextWeight::medium: return 500;
    case NolkTextWeight::semibold: return 600;
    case NolkTextWeight::bold: return 700;
    }
    // Reached only by a value outside the enum; with no default case a compiler can still warn
    // when an enumerator is left out above.
    return 400;
}

QColor nolkToneColor(const NolkColors &c, NolkTextTone tone)
{
    switch (tone) {
    case NolkTextTone::primary: return c.textPrimary;
    case NolkTextTone::secondary: return c.textSecondary;
    case NolkTextTone::tertiary: return c.textTertiary;
    case NolkTextTone::meta: return c.textMeta;
    case NolkTextTone::disabled: return c.textDisabled;
    case NolkTextTone::inverse: return c.textInverse;
    case NolkTextTone::accent: return c.actionAccent;
    case NolkTextTone::danger: return c.statusDangerText;
    case NolkTextTone::success: return c.statusSuccessText;
    case NolkTextTone::warning: return c.statusWarningText;
    }
    return c.textPrimary;
}

// The reference points into scale, so scale must outlive it. baseStyle copies the result by value
// before the end of its return statement, and so may pass whatever nolkType returns.
const NolkTextStyle &nolkVariantStyle(const NolkTypeScale &scale, NolkTextVariant variant)
{
    switch (variant) {
    case NolkTextVariant::display: return scale.displayBrand;
    case NolkTextVariant::title: return scale.headingHero;
    case NolkTextVariant::titleSmall: return scale.headingPage;
    case NolkTextVariant::bodyLarge: return scale.bodyLarge;
    case NolkTextVariant::body:
    case NolkTextVariant::nav: return scale.bodyDefault;
    case NolkTextVariant::label: return scale.controlLabel;
    case NolkTextVariant::caption: return scale.supportingCaption;
    case NolkTextVariant::micro: return scale.supportingMicro;
    }
    return scale.bodyDefault;
}

NolkText::NolkText(QString text, NolkTextVariant variant, NolkTextTone tone, NolkTextWeight weight, QWidget *parent)
    : QWidget(parent)
    , m_variant(variant)
    , m_tone(tone)
    , m_weight(weight)
    , m_text(std::move(text))
{
    nolkInstallAccessibility();
    // Texts hug their height; the width is the layout's to give.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void NolkText::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

void NolkText::setVariant(NolkTextVariant variant)
{
    if (m_variant == variant)
        return;
    m_variant = variant;
    updateGeometry();
    update();
}

void NolkText::setColor(std::optional<QColor> color)
{
    m_color = color;
    update();
}

void NolkText::setColorRole(std::optional<QColor NolkColors::*> role)
{
    m_colorRole = role;
    update();
}

void NolkText::setTextAlign(std::optional<Qt::Alignment> align)
{
    m_align = align;
    update();
}

void NolkText::setMaxLines(std::optional<int> lines)
{
    m_maxLines = lines;
    QSizePolicy policy = sizePolicy();
    // m_maxLines must be set by now, since hasHeightForWidth reads it: a limit of 1 turns the flag
    // off, no limit or any other turns it on.
    policy.setHeightForWidth(hasHeightForWidth());
    if (lines == 1)
        policy.setHorizontalPolicy(QSizePolicy::Preferred);
    setSizePolicy(policy);
    updateGeometry();
}

void NolkText::setEllipsis(bool ellipsis)
{
    m_ellipsis = ellipsis;
    update();
}

void NolkText::setDecoration(bool underline, bool lineThrough)
{
    m_underline = underline;
    m_lineThrough = lineThrough;
    update();
}

NolkTextStyle NolkText::baseStyle() const
{
    return nolkVariantStyle(nolkType(this), m_variant);
}

NolkTextStyle NolkText::resolvedStyle() const
{
    NolkTextStyle style = baseStyle();
    const NolkColors colors = nolk(this);
    // An explicit colour wins over a role, and a role over the tone. The role is a member pointer
    // looked up in the current theme, so it follows a theme change, which an explicit colour does
    // not.
    style.color = m_color.value_or(m_colorRole ? colors.*(*m_colorRole) : nolkToneColor(colors, m_tone));
    style.fontWeight = nolkFontWeightOf(m_weight);
    style.underline = m_underline;
    style.lineThrough = m_lineThrough;
    return style;
}

QSize NolkText::sizeHint() const
{
    const NolkTextStyle style = resolvedStyle();
    const QSizeF size = m_layouts.measure(m_text, style, devicePixelRatioF(), -1, m_maxLines.value_or(0));
    // Rounded up with a spare pixel, 99.2 becoming 101, so a text given exactly its hint does not
    // wrap over a fraction.
    const int natural = static_cast<int>(std::ceil(size.width())) + 1;
    if (hasHeightForWidth()) {
        // A layout caps a fixed-height item at its hint, so the hint is the
        // height at the width the text wraps to: its maximum, or the narrower
        // width its layout gave it (one line there would lose the rest).
        const int wrapWidth = testAttribute(Qt::WA_Resized) ? std::min(width(), maximumWidth()) : maximumWidth();
        // With a natural width of 300 and a current width of 120 the hint is 300 wide but as tall
        // as the text wrapped at 120. The width stays natural so that the layout can still widen
        // the text.
        if (natural > wrapWidth)
            return QSize(std::min(natural, maximumWidth()), heightForWidth(wrapWidth));
    }
    return QSize(natural, static_cast<int>(std::ceil(size.height())));
}

// A hint 300 wide gives a minimum of 24 on one line and 160 when wrapping; a hint of 20 stays 20
// in both.
QSize NolkText::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    // One-line texts may shrink (they elide); short wrapping texts keep their width.
    if (m_maxLines == 1)
        return QSize(std::min(hint.width(), 24), hint.height());
    return QSize(std::min(hint.width(), 160), hint.height());
}

int NolkText::heightForWidth(int width) const
{
    // Layouts ask at the width they have, which may be past the text's own
    // maximum; measured there, a wrapped text would lose its last line.
    width = std::min(width, maximumWidth());
    return static_cast<int>(std::ceil(
        m_layouts.measure(m_text, resolvedStyle(), devicePixelRatioF(), width, m_maxLines.value_or(0)).height()));
}

// A new request is made only while the hinted height differs from the actual one, so it stops once
// the layout has granted it.
void NolkText::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The hint follows the width (see sizeHint): ask again for the new one.
    if (hasHeightForWidth() && event->size().width() != event->oldSize().width() && sizeHint().height() != height())
        updateGeometry();
}

NolkSemantics NolkText::semantics() const
{
    NolkSemantics s;
    s.role = m_heading ? QAccessible::Heading : QAccessible::StaticText;
    s.label = m_text;
    s.heading = m_heading;
    return s;
}

void NolkText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setLayoutDirection(layoutDirection());
    const NolkTextStyle style = resolvedStyle();
    const Qt::Alignment align = m_align.value_or(Qt::AlignLeading) | Qt::AlignTop;
    const int lines = m_maxLines.value_or(0);
    // visualAlignment turns leading into right for right-to-left text. resolvedStyle has set the
    // colour, so reading it is valid, and a one-line text gets its ellipsis even without
    // setEllipsis.
    m_layouts.draw(painter, QRectF(rect()), m_text, style, *style.color,
                   QStyle::visualAlignment(layoutDirection(), align), lines, m_ellipsis || lines == 1);
}

NolkMonoLabel::NolkMonoLabel(QString text, NolkTextTone tone, NolkTextWeight weight, QWidget *parent)
    : NolkText(std::move(text), NolkTextVariant::body, tone, weight, parent)
{
}

// Ignores m_variant, so setVariant does not change how a mono label looks. Weight, colour and
// decoration still come from resolvedStyle.
NolkTextStyle NolkMonoLabel::baseStyle() const
{
    const NolkTypeScale scale = nolkType(this);
    NolkTextStyle style = scale.bodyDefault;
    style.fontFamily = scale.monoFamily;
    style.fontFamilyFallback = NolkFontFallbacks::mono();
    return style;
}

NolkSectionLabel::NolkSectionLabel(QString text, std::optional<qreal> top, std::optional<qreal> bottom, QWidget *parent)
    : QWidget(parent)
    , m_label(new NolkText(std::move(text), NolkTextVariant::label, NolkTextTone::secondary, NolkTextWeight::semibold,
                           this))
    , m_top(top)
    , m_bottom(bottom)
{
    m_label->setHeading(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    // The layout has to exist first: applyMetrics writes to it.
    applyMetrics();
}

void NolkSectionLabel::applyMetrics()
{
    const NolkSpaceMetrics space = nolkSpace(this);
    const int side = static_cast<int>(space.inlineTight());
    layout()->setContentsMargins(side, static_cast<int>(m_top.value_or(space.insetCard())), side,
                                 static_cast<int>(m_bottom.value_or(space.stackRelated())));
}

bool NolkSectionLabel::event(QEvent *event)
{
    if (nolkIsThemeEvent(event))
        applyMetrics();
    return QWidget::event(event);
}

} // namespace nolk
