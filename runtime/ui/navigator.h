#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

class QStackedLayout;

namespace nolk {

// One page on a navigator's stack.
struct NavigatorRoute {
    QString name;
    QPointer<QWidget> page;
};

// Told of every push and pop. `previous` is the route below (the one that
// becomes current after a pop); null when there is none.
class NavigatorObserver {
public:
    virtual ~NavigatorObserver() = default;
    virtual void didPush(const NavigatorRoute &route, const NavigatorRoute *previous);
    virtual void didPop(const NavigatorRoute &route, const NavigatorRoute *previous);
};

// A stack of named pages in one view; only the top page shows. Navigators
// nest: a page may hold a navigator of its own.
class Navigator final : public QWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget *parent = nullptr);
    ~Navigator() override;

    // The nearest navigator that holds `widget`; null when there is none.
    static Navigator *of(const QWidget *widget);

    // Takes `page` over and shows it on top.
    void push(const QString &name, QWidget *page);
    // Removes the top page; false (and nothing changes) when it is the first one.
    bool pop();
    // Pops, one route at a time, until only the first is left.
    void popUntilFirst();
    bool canPop() const { return m_routes.size() > 1; }

    int depth() const { return int(m_routes.size()); }
    QString currentName() const;
    QWidget *currentPage() const;
    QStringList routeNames() const;

    // Not owned; an observer removes itself before it goes.
    void addObserver(NavigatorObserver *observer);
    void removeObserver(NavigatorObserver *observer);

Q_SIGNALS:
    void currentChanged(const QString &name);

private:
    QStackedLayout *m_stack = nullptr;
    QList<NavigatorRoute> m_routes;
    QList<NavigatorObserver *> m_observers;
};

} // namespace nolk
