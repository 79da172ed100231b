#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

namespace nolk {

enum class AppLifecycleState { Resumed, Inactive, Hidden, Paused, Detached };

// Where the engine stands: resumed (its window is active), inactive (shown,
// not active), hidden (its window is hidden or minimised), paused (the
// platform suspended it) and detached (quitting). The runtime's UI part
// reports Qt's application state and the engine window's visibility
// (ApplicationLifecycleTracker); the quit is seen here.
class ApplicationLifecycle final : public QObject {
    Q_OBJECT
public:
    // The engine's lifecycle; its window manager's tracker feeds it.
    static ApplicationLifecycle &instance();

    explicit ApplicationLifecycle(QObject *parent = nullptr);

    AppLifecycleState state() const { return m_state; }
    // What the UI part sees: the application's state and whether the engine
    // window is shown (true when the engine has none).
    void report(Qt::ApplicationState applicationState, bool windowShown);

    static AppLifecycleState resolve(Qt::ApplicationState applicationState, bool windowShown, bool quitting);
    static QString name(AppLifecycleState state);

Q_SIGNALS:
    void stateChanged(nolk::AppLifecycleState state);

private:
    void update();

    AppLifecycleState m_state = AppLifecycleState::Inactive;
    Qt::ApplicationState m_applicationState = Qt::ApplicationInactive;
    bool m_windowShown = true;
    bool m_quitting = false;
};

} // namespace nolk
