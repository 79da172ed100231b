/*
 * Keeps a list of named routes in step with a stacked layout, the last route being the visible
 * page. A push or pop first updates the list and layout, then tells the observers, then emits
 * currentChanged, so anyone notified already sees the new top page. Pages are held weakly, so a
 * route can outlast its page.
 */
#include "runtime/ui/navigator.h"

#include "runtime/log/log.h"

#include <QtWidgets/QStackedLayout>

#include <optional>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {
constexpr auto kNavigatorTag = u"Navigator";
} // namespace

void NavigatorObserver::didPush(const NavigatorRoute &, const NavigatorRoute *)
{
}
void NavigatorObserver::didPop(const NavigatorRoute &, const NavigatorRoute *)
{
}

Navigator::Navigator(QWidget *parent)
    : QWidget(parent)
    , m_stack(new QStackedLayout(this))
{
    m_stack->setContentsMargins(0, 0, 0, 0);
}

Navigator::~Navigator() = default;

Navigator *Navigator::of(const QWidget *widget)
{
    // The search starts at the parent, so passing a navigator finds the one around it, not itself.
    for (QWidget *ancestor = widget ? widget->parentWidget() : nullptr; ancestor; ancestor = ancestor->parentWidget()) {
        if (auto *navigator = qobject_cast<Navigator *>(ancestor))
            return navigator;
    }
    return nullptr;
}

void Navigator::push(const QString &name, QWidget *page)
{
    if (!page) {
        Log::warning(kNavigatorTag, u"push of "_s + name + u" without a page"_s);
        return;
    }
    m_routes.append({name, page});
    m_stack->addWidget(page);
    // Needed because a stacked layout does not switch to an added page unless it is the first.
    m_stack->setCurrentWidget(page);
    // Copies: an observer may push or pop in turn.
    const NavigatorRoute route = m_routes.last();
    const std::optional<NavigatorRoute> previous
        = m_routes.size() > 1 ? std::optional(m_routes[m_routes.size() - 2]) : std::nullopt;
    // Iterating a copy lets observers register or unregister during the loop; one added now first
    // hears of the next change.
    const auto observers = m_observers;
    for (NavigatorObserver *observer : observers)
        observer->didPush(route, previous ? &*previous : nullptr);
    Q_EMIT currentChanged(name);
}

bool Navigator::pop()
{
    if (!canPop())
        return false;
    const NavigatorRoute route = m_routes.takeLast();
    const NavigatorRoute previous = m_routes.last();
    // The page below is shown before the old one leaves the layout. With routes home and chat,
    // chat is taken off and home becomes current.
    m_stack->setCurrentWidget(previous.page);
    if (route.page) {
        m_stack->removeWidget(route.page);
        route.page->hide();
        // Deletion is deferred because pop() may be called from a handler of the very page being
        // removed.
        route.page->deleteLater();
    }
    const auto observers = m_observers;
    for (NavigatorObserver *observer : observers)
        observer->didPop(route, &previous);
    Q_EMIT currentChanged(previous.name);
    return true;
}

void Navigator::popUntilFirst()
{
    while (pop()) { }
}

QString Navigator::currentName() const
{
    return m_routes.isEmpty() ? QString() : m_routes.last().name;
}

QWidget *Navigator::currentPage() const
{
    // Also null when the top page was destroyed elsewhere.
    return m_routes.isEmpty() ? nullptr : m_routes.last().page.data();
}

QStringList Navigator::routeNames() const
{
    QStringList names;
    for (const NavigatorRoute &route : m_routes)
        names << route.name;
    return names;
}

void Navigator::addObserver(NavigatorObserver *observer)
{
    // A null or already registered observer is ignored, so each is told once per change.
    if (observer && !m_observers.contains(observer))
        m_observers.append(observer);
}

void Navigator::removeObserver(NavigatorObserver *observer)
{
    m_observers.removeAll(observer);
}

} // namespace nolk
