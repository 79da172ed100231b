#pragma once

#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <functional>

namespace nolk {

struct NolkColors;
class OverlayLayer;
class Timer;

enum class NolkAnchoredPopoverVertical { above, below };

struct NolkAnchoredPopoverLayout {
    NolkAnchoredPopoverVertical vertical = NolkAnchoredPopoverVertical::below;
    qreal maxHeight = 0;
    // Left edges aligned; else the right edges.
    bool alignLeft = true;
    friend bool operator==(const NolkAnchoredPopoverLayout &, const NolkAnchoredPopoverLayout &) = default;
};

// Above or below by the room there is, the card height clamped to
// [minHeight, maxHeight]; all in the overlay's coordinates.
NolkAnchoredPopoverLayout resolveNolkAnchoredPopoverLayout(const QRectF &anchor, const QSizeF &overlay, qreal margin,
                                                           qreal gap, qreal width, qreal maxHeight, qreal minHeight);

// A fixed-width card of the caller's content next to an anchor, opened and
// closed by a tap on the anchor; at most one is open per engine.
class NolkAnchoredPopover final : public QWidget {
    Q_OBJECT
public:
    // Given the card's maximum height, returns the card's content.
    using ContentBuilder = std::function<QWidget *(qreal maxHeight)>;

    NolkAnchoredPopover(QWidget *child, ContentBuilder contentBuilder, QString semanticLabel,
                        QWidget *parent = nullptr);
    ~NolkAnchoredPopover() override;

    void setCardWidth(qreal width) { m_width = width; }
    void setMaxCardHeight(qreal height) { m_maxHeight = height; }
    void setMinCardHeight(qreal height) { m_minHeight = height; }

    bool isOpen() const { return m_card != nullptr; }
    QWidget *card() const { return m_card; }
    QWidget *barrier() const { return m_barrier; }
    const NolkAnchoredPopoverLayout &layoutUsed() const { return m_layout; }

    void toggle();
    void showCard();
    void removeCard();

    static NolkAnchoredPopover *currentAnchoredPopover();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_child;
    ContentBuilder m_contentBuilder;
    QString m_semanticLabel;
    qreal m_width = 392;
    qreal m_maxHeight = 392;
    qreal m_minHeight = 220;
    NolkAnchoredPopoverLayout m_layout;
    QPointer<OverlayLayer> m_layer;
    QPointer<QWidget> m_card;
    QPointer<QWidget> m_barrier;
};

// The inverted colours of a hover tip: a dark panel on light themes and a
// light one on dark themes, the panel at 0.9 opacity.
struct NolkHoverTipColors {
    QColor panel;
    QColor ink;
};
NolkHoverTipColors nolkHoverTipColors(const NolkColors &colors);

// Explains after a short hover why a main-navigation row cannot be used:
// a small tip hung below the row that never takes the pointer.
class NolkDisabledMenuItemHoverTip final : public QWidget {
    Q_OBJECT
public:
    NolkDisabledMenuItemHoverTip(QString message, QWidget *child, QWidget *parent = nullptr);
    ~NolkDisabledMenuItemHoverTip() override;

    bool isTipShown() const { return m_tip != nullptr; }
    bool isPending() const;
    QWidget *tip() const { return m_tip; }
    const QString &message() const { return m_message; }

    static constexpr int kShowDelayMs = 300;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void showTip();
    void hideTip();

    QString m_message;
    Timer *m_showTimer;
    QPointer<OverlayLayer> m_layer;
    QPointer<QWidget> m_tip;
};

} // namespace nolk
