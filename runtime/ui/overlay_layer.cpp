/*
 * Keeps a window's overlay widgets as its direct children, raised above its other children and
 * placed again when the window or an anchor changes. The insert functions build an Entry and hand
 * it to add(), which reparents, records, stacks, places and, where needed, shows it; after that
 * eventFilter() drives the work. One filter serves three kinds of object: the native window for
 * presses, the top-level widget for resizes and new children, and entries or anchor chains for
 * geometry. The order of m_entries is the stacking order, last on top, and notePress() also relies
 * on it.
 */
#include "runtime/ui/overlay_layer.h"

#include <QtCore/QEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// A full-window surface that takes presses (Block) or lets them through (PassThrough).
class OverlayBarrier final : public QWidget {
public:
    OverlayBarrier(BarrierMode mode, std::function<void()> onTap, QColor color)
        : m_onTap(std::move(onTap))
        , m_color(color)
    {
        setObjectName(mode == BarrierMode::Block ? u"overlay-barrier"_s : u"overlay-pass-through-barrier"_s);
        // With this attribute Qt delivers no mouse events here, and childAt() in notePress() looks
        // through the barrier too.
        setAttribute(Qt::WA_TransparentForMouseEvents, mode == BarrierMode::PassThrough);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    const std::function<void()> &onTap() const { return m_onTap; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_color.alpha() == 0)
            return;
        QPainter painter(this);
        painter.fillRect(rect(), m_color);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // Accepted with or without a callback, so the press does not travel on to the parent
        // window.
        event->accept();
        // The copy keeps the callable and its captures alive for the whole call, whatever the
        // callback does to this barrier.
        if (const std::function<void()> onTap = m_onTap)
            onTap();
    }

private:
    std::function<void()> m_onTap;
    QColor m_color;
};

} // namespace

// What is read depends on `kind`: `anchor` counts for Anchored and `mode` for Barrier.
struct OverlayLayer::Entry {
    enum class Kind { Free, Filling, Anchored, Barrier };

    // Reads null once the widget is deleted elsewhere; the loops over the records skip such
    // entries.
    QPointer<QWidget> widget;
    Kind kind = Kind::Free;
    OverlayAnchor anchor;
    BarrierMode mode = BarrierMode::Block;
};

OverlayLayer *OverlayLayer::of(QWidget *widget)
{
    if (!widget)
        return nullptr;
    QWidget *window = widget->window();
    // The layer is a direct child of the window, so it is found again here and dies with the
    // window.
    if (auto *layer = window->findChild<OverlayLayer *>(QString(), Qt::FindDirectChildrenOnly))
        return layer;
    return new OverlayLayer(window);
}

OverlayLayer::OverlayLayer(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    window->installEventFilter(this);
    watchWindowHandle();
}

OverlayLayer::~OverlayLayer() = default;

// setParent() hides the widget, which is why it has to be shown again at the end. The record is
// listed before restack(), so that the newest entry is raised last and ends on top.
void OverlayLayer::add(QWidget *entry, Entry record)
{
    if (!m_window || !entry)
        return;
    record.widget = entry;
    entry->setParent(m_window);
    m_entries.push_back(record);
    entry->installEventFilter(this);
    restack();
    layoutEntry(m_entries.back());
    // layoutEntry() has already shown or hidden an anchored panel to suit its anchor; a show()
    // here would bring up one whose anchor is hidden.
    if (record.kind != Entry::Kind::Anchored)
        entry->show();
}

void OverlayLayer::insertFilling(QWidget *entry)
{
    Entry record;
    record.kind = Entry::Kind::Filling;
    add(entry, record);
}

void OverlayLayer::insert(QWidget *entry)
{
    add(entry, Entry());
}

void OverlayLayer::insertAnchored(QWidget *panel, OverlayAnchor anchor)
{
    if (!panel)
        return;
    // Sized before it is placed: layoutEntry() takes a fraction of the panel's own size off its
    // position.
    panel->adjustSize();
    // Without an anchor the panel still becomes an entry, but layoutEntry() keeps it hidden.
    if (anchor.anchor) {
        watchAnchorChain(anchor.anchor);
        // Once the anchor is gone its panel hides; later, when the pointer has cleared.
        connect(anchor.anchor, &QObject::destroyed, this,
                [this] { QMetaObject::invokeMethod(this, &OverlayLayer::layoutAll, Qt::QueuedConnection); });
    }
    Entry record;
    record.kind = Entry::Kind::Anchored;
    record.anchor = anchor;
    add(panel, record);
}

QWidget *OverlayLayer::insertBarrier(BarrierMode mode, std::function<void()> onTap, QColor color)
{
    auto *barrier = new OverlayBarrier(mode, std::move(onTap), color);
    Entry record;
    record.kind = Entry::Kind::Barrier;
    record.mode = mode;
    add(barrier, record);
    // Another try at the native window, in case it did not exist before: a PassThrough barrier's
    // callback runs only from presses seen there.
    watchWindowHandle();
    return barrier;
}

// The index is also the stacking level, 0 being the lowest; -1 means not an entry.
qsizetype OverlayLayer::indexOf(const QWidget *entry) const
{
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].widget == entry)
            return qsizetype(i);
    }
    return -1;
}

bool OverlayLayer::contains(const QWidget *entry) const
{
    // Null is ruled out first, as it would match a record whose widget has been deleted.
    return entry && indexOf(entry) >= 0;
}

QList<QWidget *> OverlayLayer::entries() const
{
    QList<QWidget *> widgets;
    for (const Entry &entry : m_entries) {
        if (entry.widget)
            widgets.append(entry.widget);
    }
    return widgets;
}

void OverlayLayer::remove(QWidget *entry)
{
    const qsizetype index = indexOf(entry);
    if (index < 0)
        return;
    // Record and filter go before hide(), so the Hide event finds no entry to lay out.
    m_entries.erase(m_entries.begin() + index);
    entry->removeEventFilter(this);
    entry->hide();
    // Later: the entry may be removing itself from one of its own handlers.
    entry->deleteLater();
}

void OverlayLayer::clear()
{
    // Walks a copy, because remove() erases from m_entries.
    const QList<QWidget *> widgets = entries();
    for (QWidget *widget : widgets)
        remove(widget);
}

void OverlayLayer::restack()
{
    // raise() puts a widget above all its siblings, so raising A, B, C in turn leaves C over B
    // over A over the pages.
    for (const Entry &entry : m_entries) {
        if (entry.widget)
            entry.widget->raise();
    }
}

void OverlayLayer::layoutEntry(const Entry &entry)
{
    QWidget *widget = entry.widget;
    if (!widget || !m_window)
        return;
    switch (entry.kind) {
    case Entry::Kind::Free: return;
    case Entry::Kind::Filling:
    case Entry::Kind::Barrier: widget->setGeometry(m_window->rect()); return;
    case Entry::Kind::Anchored: break;
    }
    QWidget *anchor = entry.anchor.anchor;
    // isVisibleTo() asks whether the anchor would show if the window did, so panels are placed
    // even before the window is first shown. The ancestor check also guards mapTo(), which needs a
    // parent to map to.
    if (!anchor || !m_window->isAncestorOf(anchor) || !anchor->isVisibleTo(m_window)) {
        widget->hide();
        return;
    }
    const QPointF origin = anchor->mapTo(m_window, QPoint(0, 0));
    // An anchor at (100, 40) sized 80 x 30 with anchorPoint (0, 1) gives (100, 70).
    const QPointF at = origin
        + QPointF(anchor->width() * entry.anchor.anchorPoint.x(), anchor->height() * entry.anchor.anchorPoint.y());
    // From (100, 70), a panel 60 wide with panelPoint (0.5, 0) and offset (0, 4) gets its top-left
    // at (70, 74).
    const QPointF topLeft = at
        - QPointF(widget->width() * entry.anchor.panelPoint.x(), widget->height() * entry.anchor.panelPoint.y())
        + entry.anchor.offset;
    widget->move(topLeft.toPoint());
    widget->show();
}

void OverlayLayer::layoutAll()
{
    for (const Entry &entry : m_entries)
        layoutEntry(entry);
}

void OverlayLayer::watchAnchorChain(QWidget *anchor)
{
    // A widget is told of a move only within its own parent, so each ancestor below the window is
    // watched as well.
    for (QWidget *widget = anchor; widget && widget != m_window; widget = widget->parentWidget())
        widget->installEventFilter(this);
}

void OverlayLayer::watchWindowHandle()
{
    // The flag is set only once a handle was found; until then later calls try again.
    if (m_watchingHandle || !m_window)
        return;
    // Presses reach the native window once, before any widget: the place to see pass-through taps.
    if (QWindow *handle = m_window->windowHandle()) {
        handle->installEventFilter(this);
        m_watchingHandle = true;
    }
}

void OverlayLayer::notePress(QPointF windowPosition)
{
    if (!m_window)
        return;
    const QWidget *target = m_window->childAt(windowPosition.toPoint());
    // The stacking level of the entry under the press, or -1 when it fell on a page below them.
    qsizetype hit = -1;
    for (const QWidget *widget = target; widget && widget != m_window && hit < 0; widget = widget->parentWidget())
        hit = indexOf(widget);
    std::vector<std::function<void()>> taps;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const Entry &entry = m_entries[i];
        // A barrier sees the press unless it landed on an entry above it. With a barrier at 0 and
        // a dialog at 1, a press on the dialog has hit 1 and skips the barrier; one on the page
        // has hit -1 and runs it.
        if (entry.kind != Entry::Kind::Barrier || entry.mode != BarrierMode::PassThrough || hit > qsizetype(i))
            continue;
        // The cast holds because only insertBarrier() sets this kind.
        if (const auto *barrier = static_cast<const OverlayBarrier *>(entry.widget.data()); barrier && barrier->onTap())
            taps.push_back(barrier->onTap());
    }
    // After the walk: a tap may remove entries.
    for (const auto &tap : taps)
        tap();
}

// Each path returns false: the filter watches events and never swallows one.
bool OverlayLayer::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (m_window && watched == m_window->windowHandle()) {
        if (type == QEvent::MouseButtonPress)
            notePress(static_cast<QMouseEvent *>(event)->position());
        return false;
    }
    if (watched == m_window) {
        switch (type) {
        case QEvent::Resize: layoutAll(); break;
        // The native window may first appear, or be replaced, at these events.
        case QEvent::Show:
        case QEvent::WinIdChange: watchWindowHandle(); break;
        // A new child is stacked above its siblings, so the entries are raised over it again.
        case QEvent::ChildAdded:
            if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child());
                child && indexOf(child) < 0)
                restack();
            break;
        default: break;
        }
        return false;
    }
    const qsizetype index = indexOf(qobject_cast<QWidget *>(watched));
    if (index >= 0) {
        // An anchored panel whose content changed its size hint.
        if (type == QEvent::LayoutRequest && m_entries[size_t(index)].kind == Entry::Kind::Anchored) {
            m_entries[size_t(index)].widget->adjustSize();
            layoutEntry(m_entries[size_t(index)]);
        }
        return false;
    }
    // What is left is an anchor or a widget above one. Which panel hangs on it is not recorded, so
    // each anchored panel is placed anew.
    switch (type) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
        for (const Entry &entry : m_entries) {
            if (entry.kind == Entry::Kind::Anchored)
                layoutEntry(entry);
        }
        break;
    default: break;
    }
    return false;
}

} // namespace nolk
