/*
 * Draws a one-action pill with an icon and a label, and runs its action from the keyboard as well
 * as by pointer. The pill is painted into an image that later paints copy while nothing visible
 * has changed, and its size hint is kept in the same way. Whatever alters the text, font, theme or
 * direction must go through forgetLook, or the old picture or size stays in use.
 */
#include "app/pages/meeting/record/transcript/meeting_desktop_selection_toolbar.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_shadow_painter.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text_style_painter.h"

#include <QtGui/QAccessible>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>

namespace nolk {

namespace {
const QString kMeetingSelectionToolbarIcon = QStringLiteral("assets/icons/nolk/search.svg");
} // namespace

MeetingDesktopSelectionToolbar::MeetingDesktopSelectionToolbar(std::function<void()> onAction, QWidget *parent)
    : NolkPressable(parent)
{
    setObjectName(QStringLiteral("meeting-desktop-selection-toolbar"));
    setOnPressed(std::move(onAction));
    setFocusPolicy(Qt::StrongFocus);
    setSemanticLabel(text());
    setAttribute(Qt::WA_TranslucentBackground);
}

QString MeetingDesktopSelectionToolbar::text() const
{
    return S::of(this).meetingWordInterpret();
}

QSize MeetingDesktopSelectionToolbar::sizeHint() const
{
    if (m_sizeHint)
        return *m_sizeHint;
    const NolkSpaceMetrics space = nolkSpace(this);
    const NolkTextStyle style = nolkType(this).bodyDefault;
    const QSizeF label = NolkTextPainter::measure(text(), style);
    const qreal icon = nolkIconSize(this).inlineSize();
    const qreal width = space.insetControl() * 2 + icon + space.stackRelated() + label.width();
    const qreal height = space.stackRelated() * 2 + std::max(icon, label.height());
    m_sizeHint = QSize(int(std::ceil(width)), int(std::ceil(height)));
    return *m_sizeHint;
}

// Drops the measured size together with the image, so callers follow it with updateGeometry to
// have the layout ask again. The state -1 matches no real one, as those run from 0 to 7.
void MeetingDesktopSelectionToolbar::forgetLook()
{
    m_sizeHint.reset();
    m_look = QImage();
    m_lookState = -1;
}

void MeetingDesktopSelectionToolbar::paintControl(QPainter &painter, bool hovered, bool pressed)
{
    const qreal dpr = devicePixelRatioF();
    // One bit for each input that changes the drawing: hovered with focus gives 1 + 4 = 5. Theme,
    // language and direction are not part of this key, which is why the event handlers clear the
    // image for them.
    const int state = (hovered ? 1 : 0) | (pressed ? 2 : 0) | (hasFocus() ? 4 : 0);
    if (m_look.isNull() || m_lookState != state || m_look.deviceIndependentSize() != QSizeF(size())
        || m_look.devicePixelRatio() != dpr) {
        m_look = QImage((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        // Set before the painter opens, so paintPill works in logical coordinates: a 100 by 32
        // widget at ratio 2 draws into 200 by 64 pixels.
        m_look.setDevicePixelRatio(dpr);
        m_look.fill(Qt::transparent);
        // This painter ends with the block, before the image it writes to is drawn below.
        QPainter look(&m_look);
        look.setRenderHint(QPainter::Antialiasing);
        look.setLayoutDirection(layoutDirection());
        paintPill(look, hovered, pressed);
        m_lookState = state;
    }
    painter.drawImage(QPointF(0, 0), m_look);
}

void MeetingDesktopSelectionToolbar::paintPill(QPainter &painter, bool hovered, bool pressed)
{
    const NolkColors colors = nolk(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    const qreal radius = nolkShape(this).controlDefault();
    // A pen 1 wide is centred on its path, so the half-pixel inset keeps the border inside the
    // widget instead of clipping its outer half.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    NolkShadowPainter::paint(painter, box, radius, nolkEffects(this).floating);
    QPainterPath pill;
    pill.addRoundedRect(box, radius, radius);
    painter.fillPath(pill, colors.backgroundSurface);
    if (hovered || pressed) {
        QColor ink = colors.textPrimary;
        // Pressed wins when both are set, since a pressed pill is usually hovered too.
        ink.setAlphaF(pressed ? 0.12 : 0.06);
        painter.fillPath(pill, ink);
    }
    painter.setPen(QPen(colors.borderSubtle, 1));
    painter.drawPath(pill);
    // Drawn after the subtle border on the same path, so the focus colour covers it.
    if (hasFocus()) {
        painter.setPen(QPen(colors.borderFocus, nolkStroke(this).focusRing() / 2));
        painter.drawPath(pill);
    }
    // The icon leads: on the right when mirrored.
    const qreal icon = nolkIconSize(this).inlineSize();
    const bool mirrored = isRightToLeft();
    const qreal iconX = mirrored ? width() - space.insetControl() - icon : space.insetControl();
    NolkIcon::paint(painter, QRectF(iconX, (height() - icon) / 2, icon, icon), kMeetingSelectionToolbarIcon,
                    colors.textPrimary, false);
    // With width 109, insets 12, icon 16 and gap 8 the text gets 61. Left to right the icon starts
    // at 12 and the text at 36; mirrored, the text runs from 12 to 73 and the icon starts at 81,
    // keeping the same gap.
    const qreal textWidth = width() - 2 * space.insetControl() - icon - space.stackRelated();
    const qreal textX = mirrored ? space.insetControl() : iconX + icon + space.stackRelated();
    NolkTextPainter::draw(painter, QRectF(textX, 0, textWidth, height()), text(), nolkType(this).bodyDefault,
                          colors.textPrimary, (mirrored ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, 1);
}

void MeetingDesktopSelectionToolbar::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Returning here keeps the base class from handling the same key again; while the control
        // is not interactive the key goes on to it.
        if (isInteractive()) {
            performSemanticAction(QAccessibleActionInterface::pressAction());
            return;
        }
        break;
    default: break;
    }
    NolkPressable::keyPressEvent(event);
}

void MeetingDesktopSelectionToolbar::changeEvent(QEvent *event)
{
    // Both changes alter the label's width, and a new language also changes the name read out by
    // assistive tools.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::FontChange) {
        forgetLook();
        setSemanticLabel(text());
        updateGeometry();
        update();
    }
    NolkPressable::changeEvent(event);
}

bool MeetingDesktopSelectionToolbar::event(QEvent *event)
{
    // The mirrored picture has the same size and state as the unmirrored one, so a direction
    // change has to drop the image explicitly.
    if (nolkIsThemeEvent(event) || event->type() == QEvent::LayoutDirectionChange) {
        forgetLook();
        updateGeometry();
    }
    // A focus change needs only a repaint: the focus bit in the state makes paintControl redraw
    // the image, and the size stays the same.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut
        || event->type() == QEvent::LayoutDirectionChange)
        update();
    return NolkPressable::event(event);
}

} // namespace nolk
