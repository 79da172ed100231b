#pragma once

#include "app/widgets/base/nolk_pressable.h"

#include <QtCore/QPointer>

#include <functional>

namespace nolk {

class NolkSurface;

struct ConversationTileParams {
    QString title;
    // The shell shows the chat home and this is the open conversation.
    bool selected = false;
    // Not read and not the open conversation.
    bool unread = false;
    // The relative time of the last activity; may be empty.
    QString timeLabel;
    std::function<void()> onTap;
    // Runs at once, without a confirmation.
    std::function<void()> onDelete;
};

// One row of the sidebar's conversation list: the title, an unread dot or,
// while hovered, the time; a secondary click (or the context-menu key, or
// Shift+F10) opens a one-item menu that deletes. At most one tile of the
// engine has its menu open.
class ConversationTile final : public NolkPressable {
    Q_OBJECT
public:
    static constexpr qreal kMenuWidth = 112;

    explicit ConversationTile(ConversationTileParams params, QWidget *parent = nullptr);
    ~ConversationTile() override;

    void setParams(ConversationTileParams params);
    const ConversationTileParams &params() const { return m_params; }

    bool menuOpen() const { return m_menuOpen; }
    // The open menu panel, else none.
    QWidget *menuPanel() const;
    // Whether the dot or the time label shows now.
    bool showsUnreadDot() const;
    bool showsTimeLabel() const;
    QColor currentFill() const;

    // Where a menu opened at `position` (in the overlay's coordinates) sits in an overlay of `size`.
    static QPointF menuPositionFor(QPointF position, QSizeF size);

    NolkSemantics semantics() const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void onTapped();
    void _openMenuAt(QPoint globalPosition, bool fromKeyboard = false);
    void _removeMenu(bool immediate = false);
    void chooseDelete();

    ConversationTileParams m_params;
    bool m_menuOpen = false;
    QPointer<QWidget> m_barrier;
    QPointer<NolkSurface> m_menu;
};

} // namespace nolk
