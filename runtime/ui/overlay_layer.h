#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtGui/QColor>

#include <functional>
#include <vector>

class QWidget;

namespace nolk {

enum class BarrierMode {
    // Takes every press in the window; nothing below sees it.
    Block,
    // Sees every press below the entries above it, and lets it through.
    PassThrough,
};

// Ties a panel to an anchor widget: the panel's `panelPoint` (fractions of
// its own size; (0, 0) its top-left) sits on the anchor's `anchorPoint`
// (fractions of the anchor's size), moved by `offset`. The panel hides while
// the anchor does not show.
struct OverlayAnchor {
    QPointer<QWidget> anchor;
    QPointF anchorPoint {0.0, 1.0};
    QPointF panelPoint {0.0, 0.0};
    QPointF offset;
};

// The entries of one window that sit above all of its pages: toasts,
// popovers, dialogs and their barriers. Entries are the window's own
// children, kept above its other children in the order inserted (newest on
// top). The layer takes each entry over; remove() deletes it.
class OverlayLayer final : public QObject {
    Q_OBJECT
public:
    // The layer of `widget`'s window, made on first use.
    static OverlayLayer *of(QWidget *widget);

    explicit OverlayLayer(QWidget *window);
    ~OverlayLayer() override;

    QWidget *window() const { return m_window; }

    // Covers the whole window and follows its size.
    void insertFilling(QWidget *entry);
    // Placed where the caller puts it.
    void insert(QWidget *entry);
    // Follows `anchor` wherever layout moves it; sized to its own size hint.
    void insertAnchored(QWidget *panel, OverlayAnchor anchor);
    // A barrier over the whole window, painted in `color`; `onTap` runs on
    // each press it sees. The barrier is an entry like any other.
    QWidget *insertBarrier(BarrierMode mode, std::function<void()> onTap = {}, QColor color = QColor(Qt::transparent));

    bool contains(const QWidget *entry) const;
    // Bottom to top.
    QList<QWidget *> entries() const;
    void remove(QWidget *entry);
    void clear();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry;

    void add(QWidget *entry, Entry record);
    void restack();
    void layoutEntry(const Entry &entry);
    void layoutAll();
    void watchAnchorChain(QWidget *anchor);
    void watchWindowHandle();
    void notePress(QPointF windowPosition);
    qsizetype indexOf(const QWidget *entry) const;

    QPointer<QWidget> m_window;
    std::vector<Entry> m_entries;
    bool m_watchingHandle = false;
};

} // namespace nolk
