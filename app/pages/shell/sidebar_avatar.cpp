/*
 * Shows the round user picture: SidebarAvatar wraps a cached image widget and hands it a
 * placeholder disc that paints itself from the theme's colours and type. A new URL goes straight
 * to the wrapped widget, so the avatar keeps its place and fixed size.
 */
#include "app/pages/shell/sidebar_avatar.h"

#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/business/nolk_cached_avatar.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {

SidebarAvatarPlaceholder::SidebarAvatarPlaceholder(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"sidebar-avatar-placeholder"_s);
}

void SidebarAvatarPlaceholder::paintEvent(QPaintEvent *)
{
    // The theme is looked up on each paint, so a repaint is enough to pick up changed colours.
    const NolkColors colors = nolkColors(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.actionAccent);
    painter.drawEllipse(QRectF(rect()));
    const NolkTextStyle style = nolkType(this).supportingMicro.withWeight(600);
    painter.setFont(style.font());
    painter.setPen(colors.textInverse);
    // The initials of the product, not of the user: the same mark for everyone.
    painter.drawText(QRectF(rect()), Qt::AlignCenter, u"NL"_s);
}

SidebarAvatar::SidebarAvatar(const QString &avatarUrl, QWidget *parent)
    : QWidget(parent)
    , m_avatar(new NolkCachedAvatar(avatarUrl, kSidebarAvatarSize, new SidebarAvatarPlaceholder))
{
    setObjectName(u"sidebar-avatar"_s);
    // Presses pass through to the widget underneath, so a picture inside a clickable row doesn't
    // swallow that row's clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_avatar);
    setFixedSize(nolkPx(kSidebarAvatarSize), nolkPx(kSidebarAvatarSize));
}

void SidebarAvatar::setAvatarUrl(const QString &avatarUrl)
{
    m_avatar->setUrl(avatarUrl);
}

} // namespace nolk
