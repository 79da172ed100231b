/*
 * Paints and lays out the top of the sidebar by hand, in an expanded and a collapsed form. The
 * logo draws its mark in the theme's text colour, the header places logo and toggle without a
 * layout, and the new-recording button paints its own box, icon and label. The owner gives the
 * collapsed state at construction and later through setCollapsed, which returns early when nothing
 * changes and otherwise refreshes texts, visibility and geometry. A press just runs the callback
 * given at construction, so the owner has to call setCollapsed itself.
 */
#include "app/pages/shell/sidebar_navigation_views.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/business/nav_destination_tile.h"

#include <QtCore/QEvent>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

const QString kSidebarLogoAsset = u"assets/icons/nolk/nolk-logo-default.svg"_s;
const QString kSidebarToggleAsset = u"assets/icons/nolk/sidebar-collapse.svg"_s;
const QString kSidebarPlusAsset = u"assets/icons/nolk/plus.svg"_s;
constexpr qreal kSidebarToggleSlotWidth = 18;
constexpr qreal kSidebarPressedOpacity = 0.68;

// The header and the new-recording button both take their height from here, which keeps the two
// rows equally tall. The cast drops a fraction of a pixel.
int sidebarControlHeight()
{
    return int(nolkControlHeight(NolkControlSize::md));
}

} // namespace

// --- the logo ---

SidebarLogo::SidebarLogo(QWidget *parent)
    : QWidget(parent)
{
    nolkInstallAccessibility();
    setObjectName(u"sidebar-logo"_s);
    setAccessibleName(u"Nolk"_s);
    setFixedSize(sizeHint());
}

QSize SidebarLogo::sizeHint() const
{
    // Rounding up gives 64 x 32, so the 63.18 wide clip fits whole; plain truncation to 63 would
    // cut its last fraction.
    return QSize(int(std::ceil(kClipWidth)), int(kLogoHeight));
}

NolkSemantics SidebarLogo::semantics() const
{
    NolkSemantics s;
    s.role = QAccessible::Graphic;
    s.label = u"Nolk"_s;
    return s;
}

void SidebarLogo::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(QRectF(0, 0, kClipWidth, kLogoHeight));
    // The mark keeps its own proportions inside the logo's box, at the start.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const qreal edge = kLogoHeight;
    // The mark is a 32 x 32 square. In the 64 wide widget it starts at x 0, or at 64 - 32 = 32
    // from right to left.
    const QRectF mark(rtl ? width() - edge : 0, 0, edge, edge);
    NolkIcon::paint(painter, mark, kSidebarLogoAsset, nolk(this).textPrimary, false);
}

// --- the header ---

SidebarHeader::SidebarHeader(bool collapsed, std::function<void()> onToggle, QWidget *parent)
    : QWidget(parent)
    , m_collapsed(collapsed)
{
    setObjectName(u"sidebar-header"_s);
    m_logo = new SidebarLogo(this);
    m_toggle = new NolkIconButton(kSidebarToggleAsset, QString(), this);
    m_toggle->setObjectName(u"sidebar-collapse-toggle"_s);
    m_toggle->setSize(NolkControlSize::xs);
    m_toggle->setOnPressed(std::move(onToggle));
    nolkEnableKeyboardPress(m_toggle);
    setFixedHeight(sidebarControlHeight());
    // Reads the logo and the toggle and places them by the fixed height, so it has to come after
    // all of the steps above.
    applyState();
}

void SidebarHeader::setCollapsed(bool collapsed)
{
    if (collapsed == m_collapsed)
        return;
    m_collapsed = collapsed;
    applyState();
}

void SidebarHeader::applyState()
{
    const S s = S::of(this);
    const QString tip = m_collapsed ? s.shellExpandNavigation() : s.shellCollapseNavigation();
    m_toggle->setToolTip(tip);
    m_toggle->setSemanticLabel(tip);
    m_toggle->setAccessibleName(tip);
    m_logo->setVisible(!m_collapsed);
    // Logo and toggle positions depend on the collapsed state and the layout direction, yet
    // neither change resizes the widget. Calling the handler with an event of equal old and new
    // size places both again.
    QResizeEvent event(size(), size());
    resizeEvent(&event);
}

void SidebarHeader::changeEvent(QEvent *event)
{
    // The direction matters as well as the language, because resizeEvent mirrors the positions
    // from right to left.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LayoutDirectionChange)
        applyState();
    QWidget::changeEvent(event);
}

void SidebarHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QSize toggle = m_toggle->sizeHint();
    const int h = height();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Collapsed, the toggle is centred in whatever width the header has; the logo is hidden by
    // applyState and needs no place.
    if (m_collapsed) {
        m_toggle->setGeometry((width() - toggle.width()) / 2, (h - toggle.height()) / 2, toggle.width(),
                              toggle.height());
        return;
    }
    const QSize logo = m_logo->size();
    m_logo->move(rtl ? width() - logo.width() : 0, (h - logo.height()) / 2);
    // An 18 wide slot at the end inset; the toggle is centred on it and may overflow it.
    const qreal inset = nolkSpace(this).stackRelated();
    // With a width of 240, an inset of 8 and a toggle 24 wide, the slot's centre is 240 - 8 - 9 =
    // 223 and the toggle starts at 211. Mirrored, it starts at 240 - 211 - 24 = 5, which puts its
    // centre 17 from the left, the same distance as before from the right.
    const qreal slotCentre = width() - inset - kSidebarToggleSlotWidth / 2;
    int x = int(slotCentre - toggle.width() / 2.0);
    if (rtl)
        x = width() - x - toggle.width();
    m_toggle->setGeometry(x, (h - toggle.height()) / 2, toggle.width(), toggle.height());
}

// --- the new-recording button ---

SidebarNewRecordingButton::SidebarNewRecordingButton(bool collapsed, std::function<void()> onTap, QWidget *parent)
    : NolkPressable(parent)
    , m_collapsed(collapsed)
{
    setObjectName(u"global-new-recording"_s);
    setAttribute(Qt::WA_Hover, true);
    setClickCursor(Qt::PointingHandCursor);
    setIsButton(true);
    setOnPressed(std::move(onTap));
    nolkEnableKeyboardPress(this);
    applyTexts();
}

void SidebarNewRecordingButton::setCollapsed(bool collapsed)
{
    if (collapsed == m_collapsed)
        return;
    m_collapsed = collapsed;
    applyTexts();
    // The size hint and the size policy both depend on the state, so the surrounding layout has to
    // ask for them again; update alone would repaint in the old box.
    updateGeometry();
    update();
}

QString SidebarNewRecordingButton::text() const
{
    return S::of(this).meetingUploadNewRecording();
}

void SidebarNewRecordingButton::applyTexts()
{
    const QString label = text();
    setSemanticLabel(label);
    setAccessibleName(label);
    // The tooltip stands in for the label, which is not painted while collapsed.
    setToolTip(m_collapsed ? label : QString());
    setSizePolicy(m_collapsed ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SidebarNewRecordingButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        applyTexts();
    NolkPressable::changeEvent(event);
}

QSize SidebarNewRecordingButton::sizeHint() const
{
    const int h = sidebarControlHeight();
    // 200 is just a starting width when expanded, since the Expanding policy lets a layout stretch
    // the button.
    return QSize(m_collapsed ? h : 200, h);
}

QSize SidebarNewRecordingButton::minimumSizeHint() const
{
    // A square minimum lets the expanded row shrink below its label, which is then elided in
    // paintControl.
    const int h = sidebarControlHeight();
    return QSize(h, h);
}

void SidebarNewRecordingButton::paintControl(QPainter &painter, bool hovered, bool pressed)
{
    const NolkColors colors = nolk(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The opacity stays set for the rest of the method, so box, border, icon and text fade
    // together while pressed.
    painter.setOpacity(pressed ? kSidebarPressedOpacity : 1.0);
    const qreal radius = nolkShape(this).controlDefault();
    QRectF box(rect());
    if (m_collapsed) {
        // The shorter side gives the square, centred in the widget: a 56 x 32 area yields a 32 x
        // 32 box starting at x 12.
        const qreal edge = std::min(box.width(), box.height());
        box = QRectF(box.center().x() - edge / 2, box.center().y() - edge / 2, edge, edge);
    }
    painter.setBrush(hovered ? colors.backgroundSubtle : colors.backgroundTransparent);
    if (m_collapsed) {
        painter.setPen(Qt::NoPen);
    } else {
        const qreal stroke = nolkStroke(this).boundaryDefault();
        painter.setPen(QPen(colors.borderDefault, stroke));
        // A pen is centred on its path, so moving the path in by half the stroke keeps the whole
        // border inside the widget.
        box.adjust(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    }
    painter.drawRoundedRect(box, radius, radius);
    if (hasFocus()) {
        painter.setPen(QPen(colors.borderFocus, nolkStroke(this).focusRing()));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, radius, radius);
    }

    const qreal e = nolkIconSize(this).control();
    if (m_collapsed) {
        NolkIcon::paint(painter, QRectF(box.center().x() - e / 2, box.center().y() - e / 2, e, e), kSidebarPlusAsset,
                        colors.textPrimary, false);
        return;
    }
    const qreal gap = nolkSpace(this).stackRelated();
    const QFont font = nolkVariantStyle(nolkType(this), NolkTextVariant::nav).withWeight(600).font();
    const QFontMetricsF metrics(font);
    // Besides the icon and its gap, one gap is kept free at either end. A box 200 wide with an
    // icon of 16 and a gap of 8 leaves 200 - 16 - 8 - 16 = 160 for the text; the floor of 0 covers
    // very narrow boxes.
    const qreal room = std::max<qreal>(0, box.width() - e - gap - 2 * gap);
    const QString shown = metrics.elidedText(text(), Qt::ElideRight, room);
    const qreal contentWidth = e + gap + metrics.horizontalAdvance(shown);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Icon, gap and shown text are centred as one block. In a box 200 wide from x 0, with a text
    // of 100, the block is 124 wide and starts at 38: icon at 38, text at 62. From right to left
    // the text starts at 38 and the icon at 146.
    const qreal start = box.center().x() - contentWidth / 2;
    const qreal iconX = rtl ? start + contentWidth - e : start;
    const qreal textX = rtl ? start : start + e + gap;
    NolkIcon::paint(painter, QRectF(iconX, box.center().y() - e / 2, e, e), kSidebarPlusAsset, colors.textPrimary,
                    false);
    painter.setFont(font);
    painter.setPen(colors.textPrimary);
    // textX is already mirrored, so AlignAbsolute stops Qt from swapping left for right a second
    // time.
    painter.drawText(QRectF(textX, box.top(), contentWidth - e - gap, box.height()),
                     Qt::AlignVCenter | Qt::AlignAbsolute | Qt::AlignLeft | Qt::TextSingleLine, shown);
}

} // namespace nolk
