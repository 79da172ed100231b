/*
 * Reduces Qt's application state, the window's visibility and the quit to one state, and signals
 * when it changes. report() and the quit handler store their input and then call update(), which
 * lets resolve() decide and emits only on a difference.
 */
#include "runtime/lifecycle/application_lifecycle.h"

#include "runtime/log/log.h"

#include <QtCore/QCoreApplication>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {
constexpr auto kAppLifecycleTag = u"AppLifecycle";
} // namespace

ApplicationLifecycle &ApplicationLifecycle::instance()
{
    static ApplicationLifecycle *const lifecycle = new ApplicationLifecycle;
    return *lifecycle;
}

ApplicationLifecycle::ApplicationLifecycle(QObject *parent)
    : QObject(parent)
{
    // The quit is seen only if the application object already exists, so the first call of
    // instance() must come after its creation.
    if (QCoreApplication *core = QCoreApplication::instance()) {
        connect(core, &QCoreApplication::aboutToQuit, this, [this] {
            m_quitting = true;
            update();
        });
    }
}

void ApplicationLifecycle::report(Qt::ApplicationState applicationState, bool windowShown)
{
    m_applicationState = applicationState;
    m_windowShown = windowShown;
    update();
}

// The order of the tests is the priority. An active application whose window is not shown gives
// Hidden, not Resumed; a suspended one gives Paused whether or not the window is shown.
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
    const AppLifecycleState next = resolve(m_applicationState, m_windowShown, m_quitting);
    if (next == m_state)
        return;
    // Stored before the signal, so a slot that calls state() or report() already works with the
    // new value.
    m_state = next;
    Log::debug(kAppLifecycleTag, u"state -> "_s + name(next));
    Q_EMIT stateChanged(next);
}

} // namespace nolk
