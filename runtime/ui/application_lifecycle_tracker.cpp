/*
 * Passes Qt's application state and the window's visibility to a lifecycle held by reference,
 * which must outlive the tracker. Application state changes, window events and a change of window
 * all end in report(), which reads both inputs afresh and does not filter repeats.
 */
#include "runtime/ui/application_lifecycle_tracker.h"

#include "runtime/lifecycle/application_lifecycle.h"

#include <QtCore/QEvent>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QWidget>

namespace nolk {

ApplicationLifecycleTracker::ApplicationLifecycleTracker(ApplicationLifecycle &lifecycle, QWidget *window,
                                                         QObject *parent)
    : QObject(parent)
    , m_lifecycle(lifecycle)
{
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::applicationStateChanged, this, &ApplicationLifecycleTracker::report);
    // Either branch reports once; setWindow() with null would return early, since no window is set
    // yet.
    if (window)
        setWindow(window);
    else
        report();
}

ApplicationLifecycleTracker::~ApplicationLifecycleTracker()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

void ApplicationLifecycleTracker::setWindow(QWidget *window)
{
    if (m_window == window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (window)
        window->installEventFilter(this);
    report();
}

void ApplicationLifecycleTracker::report()
{
    // A missing or destroyed window counts as shown.
    const bool windowShown = !m_window || (m_window->isVisible() && !m_window->isMinimized());
    m_lifecycle.report(QGuiApplication::applicationState(), windowShown);
}

bool ApplicationLifecycleTracker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange: report(); break;
        default: break;
        }
    }
    // The filter only observes; the event still goes on to the window.
    return QObject::eventFilter(watched, event);
}

} // namespace nolk
