/*
 * Reduces Qt's application state, the window's visibility and the quit signal to one lifecycle
 * state. Signals and filtered window events all lead to update(), which gathers the inputs afresh,
 * has resolve() choose a state and emits stateChanged only when it differs from the stored one.
 * The window is held weakly, and the event filter moves along when the window is replaced.
 */
#include "runtime/ui/application_lifecycle.h"

#include "runtime/log/log.h"
#include "runtime/windows/window_manager.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QWidget>

using namespace Qt::StringLiterals;

namespace nolk {

ApplicationLifecycle &ApplicationLifecycle::instance()
{
    // Created on first use and never deleted, so it stays valid through static destruction.
    static ApplicationLifecycle *const lifecycle = [] {
        auto *created = new ApplicationLifecycle(WindowManager::instance().window());
        QObject::connect(&WindowManager::instance(), &WindowManager::windowAttached, created,
                         &ApplicationLifecycle::setWindow);
        return created;
    }();
    return *lifecycle;
}

ApplicationLifecycle::ApplicationLifecycle(QWidget *window, QObject *parent)
    : QObject(parent)
{
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::applicationStateChanged, this, &ApplicationLifecycle::update);
    if (QCoreApplication *core = QCoreApplication::instance()) {
        connect(core, &QCoreApplication::aboutToQuit, this, [this] {
            // The flag must be set before update(), which passes it to resolve(); Qt's application
            // state has no value for quitting.
            m_quitting = true;
            update();
        });
    }
    setWindow(window);
    // Set directly because setWindow() returns early for a null window and would leave the initial
    // Inactive in place.
    m_state = resolve(QGuiApplication::applicationState(),
                      !m_window || (m_window->isVisible() && !m_window->isMinimized()), false);
}

ApplicationLifecycle::~ApplicationLifecycle()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

void ApplicationLifecycle::setWindow(QWidget *window)
{
    if (m_window == window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (window)
        window->installEventFilter(this);
    update();
}

// The order of the checks is the priority: an active application with a minimised window is
// Hidden, not Resumed, and a suspended one is Paused whether its window shows or not.
AppLifecycleState ApplicationLifecycle::resolve(Qt::ApplicationState applicationState, bool windowShown, bool quitting)
{
    if (quitting)
        return AppLifecycleState::Detached;
    if (applicationState == Qt::ApplicationSuspended)
        return AppLifecycleState::Paused;
    if (applicationState == Qt::ApplicationHidden || !windowShown)
        return AppLifecycleState::Hidden;
    if (applicationState == Qt::ApplicationActive)
        return AppLifecycleState::Resumed;
    return AppLifecycleState::Inactive;
}

QString ApplicationLifecycle::name(AppLifecycleState state)
{
    switch (state) {
    case AppLifecycleState::Resumed: return u"resumed"_s;
    case AppLifecycleState::Inactive: return u"inactive"_s;
    case AppLifecycleState::Hidden: return u"hidden"_s;
    case AppLifecycleState::Paused: return u"paused"_s;
    case AppLifecycleState::Detached: return u"detached"_s;
    }
    return {};
}

void ApplicationLifecycle::update()
{
    // Detached is final: nothing after the quit brings the engine back.
    if (m_state == AppLifecycleState::Detached)
        return;
    // With no window, or one already destroyed, visibility counts as shown and the application
    // state decides.
    const bool windowShown = !m_window || (m_window->isVisible() && !m_window->isMinimized());
    const AppLifecycleState next = resolve(QGuiApplication::applicationState(), windowShown, m_quitting);
    if (next == m_state)
        return;
    // Stored before the signal, so a slot that reads state() sees the new value.
    m_state = next;
    Log::debug(u"AppLifecycle", u"state -> "_s + name(next));
    Q_EMIT stateChanged(next);
}

bool ApplicationLifecycle::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange: update(); break;
        default: break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace nolk
