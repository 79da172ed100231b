#pragma once

#include <QtWidgets/QWidget>

namespace nolk {

class NolkCachedAvatar;

// The "NL" disc in the accent colour that stands in for the user's picture.
class SidebarAvatarPlaceholder final : public QWidget {
    Q_OBJECT
public:
    explicit SidebarAvatarPlaceholder(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The signed-in user's 28-point round avatar in the sidebar and the account menu.
class SidebarAvatar final : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kSidebarAvatarSize = 28;

    explicit SidebarAvatar(const QString &avatarUrl, QWidget *parent = nullptr);

    void setAvatarUrl(const QString &avatarUrl);
    NolkCachedAvatar *cachedAvatar() const { return m_avatar; }

private:
    NolkCachedAvatar *m_avatar;
};

} // namespace nolk
