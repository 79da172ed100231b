#pragma once

#include <QtCore/QPointer>
#include <QtGui/QAccessible>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QWidget>

namespace nolk {

// The items a canvas paints itself (cards, day cells), as the accessibility
// bus sees them: children of the canvas with a name, a role, a place and a
// press. `Traits` names the types and answers for them:
//   using Canvas = ...; using Item = ...; (QObjects, the item a child of its canvas)
//   static QList<Item *> items(const Canvas &);
//   static Item *itemAt(const Canvas &, QPoint local);
//   static Item *current(const Canvas &);   the item the keyboard is on
//   static bool focusable(const Canvas &, const Item &);
//   static QAccessible::Role role(const Item &);
//   static void press(Canvas &, Item &);
// and the item has accessibleName() and a `rect` in canvas coordinates.
template<typename Traits>
class PaintedItemAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    using Canvas = typename Traits::Canvas;
    using Item = typename Traits::Item;

    explicit PaintedItemAccessible(Item *item)
        : m_item(item)
    {
    }

    bool isValid() const override { return m_item && canvas(); }
    QObject *object() const override { return m_item; }
    QWindow *window() const override { return canvas() ? canvas()->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(canvas()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        return m_item && t == QAccessible::Name ? m_item->accessibleName() : QString();
    }
    void setText(QAccessible::Text, const QString &) override { }
    QRect rect() const override
    {
        const Canvas *c = canvas();
        if (!c || !m_item)
            return {};
        return QRect(c->mapToGlobal(m_item->rect.topLeft().toPoint()), m_item->rect.size().toSize());
    }
    QAccessible::Role role() const override { return m_item ? Traits::role(*m_item) : QAccessible::NoRole; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        const Canvas *c = canvas();
        s.focusable = c && m_item && Traits::focusable(*c, *m_item);
        s.focused = c && c->hasFocus() && Traits::current(*c) == m_item;
        s.invisible = !c || !c->isVisible();
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (Canvas *c = canvas(); name == pressAction() && c && m_item)
            Traits::press(*c, *m_item);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    Canvas *canvas() const { return m_item ? qobject_cast<Canvas *>(m_item->parent()) : nullptr; }

    QPointer<Item> m_item;
};

template<typename Traits>
class PaintedCanvasAccessible final : public QAccessibleWidget {
public:
    using Canvas = typename Traits::Canvas;
    using Item = typename Traits::Item;

    explicit PaintedCanvasAccessible(Canvas *canvas)
        : QAccessibleWidget(canvas, QAccessible::Grouping)
    {
    }

    int childCount() const override { return int(Traits::items(canvas()).size()); }
    QAccessibleInterface *child(int index) const override
    {
        return QAccessible::queryAccessibleInterface(Traits::items(canvas()).value(index));
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child ? int(Traits::items(canvas()).indexOf(qobject_cast<Item *>(child->object()))) : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        return QAccessible::queryAccessibleInterface(Traits::itemAt(canvas(), canvas().mapFromGlobal(QPoint(x, y))));
    }
    QAccessibleInterface *focusChild() const override
    {
        return canvas().hasFocus() ? QAccessible::queryAccessibleInterface(Traits::current(canvas())) : nullptr;
    }

private:
    const Canvas &canvas() const { return *static_cast<const Canvas *>(widget()); }
};

// For QAccessible::installFactory.
template<typename Traits>
QAccessibleInterface *paintedItemAccessibleFactory(const QString &, QObject *object)
{
    if (auto *item = qobject_cast<typename Traits::Item *>(object))
        return new PaintedItemAccessible<Traits>(item);
    if (auto *canvas = qobject_cast<typename Traits::Canvas *>(object))
        return new PaintedCanvasAccessible<Traits>(canvas);
    return nullptr;
}

} // namespace nolk
