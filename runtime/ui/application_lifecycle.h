#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

class QWidget;

namespace nolk {

enum class AppLifecycleState { Resumed, Inactive, Hidden, Paused, Detached };

// Where the engine stands: resumed (its window is active), inactive (shown,
// not active), hidden (its window is hidden or minimised), paused (the
// platform suspended it) and detached (quitting). Follows Qt's application
// state, the engine window's visibility and the application's quit.
class ApplicationLifecycle final : public QObject {
    Q_OBJECT
public:
    // The engine's lifecycle, over the window manager's window.
    static ApplicationLifecycle &instance();

    // Watches `window` (not owned) when given; without one only the application state counts.
    explicit ApplicationLifecycle(QWidget *window = nullptr, QObject *parent = nullptr);
    ~ApplicationLifecycle() override;

    void setWindow(QWidget *window);
    AppLifecycleState state() const { return m_state; }

    static AppLifecycleState resolve(Qt::ApplicationState applicationState, bool windowShown, bool quitting);
    static QString name(AppLifecycleState state);

Q_SIGNALS:
    void stateChanged(nolk::AppLifecycleState state);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void update();

    QPointer<QWidget> m_window;
    AppLifecycleState m_state = AppLifecycleState::Inactive;
    bool m_quitting = false;
};

} // namespace nolk
