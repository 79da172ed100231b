/*
 * Builds one menu row from its params and keeps its look in step with pointer, highlight and
 * theme. The constructor makes the children, and applyMetrics sizes and colours them, again on
 * each theme event. Hover, press and highlight meet in active(), which picks the fill, while
 * presses also drive the opacity fade from event(). Callbacks may destroy the row, so the code
 * after them has to be careful with members.
 */
#include "app/widgets/business/composer/attachment_menu_item.h"

#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/base/pressed_opacity_fade.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

const QString kAttachmentMenuChevron = u"assets/icons/nolk/chevron-right.svg"_s;
constexpr qreal kAttachmentMenuChevronSize = 12;

} // namespace

// m_params has to stay declared ahead of m_icon and m_label, whose initialisers read it after
// params was moved from.
AttachmentMenuItem::AttachmentMenuItem(AttachmentMenuItemParams params, QWidget *parent)
    : NolkPressable(parent)
    , m_params(std::move(params))
    , m_icon(new NolkIcon(m_params.iconAsset))
    , m_label(new NolkText(m_params.label, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular))
{
    setObjectName(u"attachment-menu-item"_s);
    setUsable(true);
    setOnPressed(m_params.onTap ? m_params.onTap : [] {});
    setClickCursor(Qt::PointingHandCursor);
    setSemanticLabel(m_params.label);
    // The children let the mouse through, so hover and presses belong to the whole row.
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->setMaxLines(1);
    m_label->setEllipsis(true);
    m_label->setTextAlign(Qt::AlignLeading | Qt::AlignVCenter);
    auto *row = new QHBoxLayout(this);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 1, Qt::AlignVCenter);
    if (m_params.hasSubmenu) {
        m_chevron = new NolkIcon(kAttachmentMenuChevron);
        m_chevron->setObjectName(u"attachment-menu-item-chevron"_s);
        m_chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_chevron->setIconSize(kAttachmentMenuChevronSize);
        m_chevron->setMatchTextDirection(true);
        row->addWidget(m_chevron, 0, Qt::AlignVCenter);
    }
    m_fade = new PressedOpacityFade(this, kAttachmentMenuItemFade);
    // Runs last because it needs the layout and, if there is one, the chevron.
    applyMetrics();
}

void AttachmentMenuItem::applyMetrics()
{
    const NolkSpaceMetrics space = nolkSpace(this);
    const int gap = nolkPx(space.stackRelated());
    layout()->setContentsMargins(gap, 0, gap, 0);
    layout()->setSpacing(gap);
    setFixedWidth(nolkPx(kAttachmentMenuItemWidth));
    setMinimumHeight(nolkPx(nolkGeometry(this).minimumTarget()));
    const NolkColors colors = nolkColors(this);
    m_icon->setIconSize(nolkIconSize(this).inlineSize());
    m_icon->setColor(colors.textSecondary);
    if (m_chevron)
        m_chevron->setColor(colors.textTertiary);
}

void AttachmentMenuItem::setHighlighted(bool highlighted)
{
    if (m_params.highlighted == highlighted)
        return;
    m_params.highlighted = highlighted;
    update();
}

QColor AttachmentMenuItem::currentFill() const
{
    const NolkColors colors = nolkColors(this);
    return active() ? colors.backgroundSubtle : colors.backgroundTransparent;
}

// Ignores the hovered and pressed arguments: currentFill() asks active(), which also counts the
// highlight.
void AttachmentMenuItem::paintControl(QPainter &painter, bool, bool)
{
    const qreal radius = nolkShape(this).controlDefault();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(currentFill());
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

void AttachmentMenuItem::enterEvent(QEnterEvent *event)
{
    NolkPressable::enterEvent(event);
    if (m_pointerInside)
        return;
    // Set before the callback, since the row may be gone when it returns. The callback is run from
    // a local copy for the same reason, and no member is touched after it.
    m_pointerInside = true;
    // The menu may open or close a side panel, rebuilding the rows.
    if (const std::function<void()> onHover = m_params.onHover)
        onHover();
}

void AttachmentMenuItem::leaveEvent(QEvent *event)
{
    m_pointerInside = false;
    NolkPressable::leaveEvent(event);
}

bool AttachmentMenuItem::event(QEvent *event)
{
    const QEvent::Type type = event->type();
    if (nolkIsThemeEvent(event))
        applyMetrics();
    // The base handler may run onTap, which can delete this row; the guard then turns null and the
    // fade is left alone. The target opacity is read after the base call, once pressed() is up to
    // date.
    const QPointer<AttachmentMenuItem> guard(this);
    const bool handled = NolkPressable::event(event);
    // A press or its end, by the mouse or by leaving, moves the fade.
    if (guard && m_fade
        && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease || type == QEvent::MouseMove
            || type == QEvent::Leave))
        m_fade->fadeTowards(targetOpacity());
    return handled;
}

qreal AttachmentMenuItem::currentOpacity() const
{
    return m_fade ? m_fade->current() : 1.0;
}

} // namespace nolk
