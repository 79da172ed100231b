#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

class QWidget;

namespace nolk {

class ApplicationLifecycle;

// Reports Qt's application state and the engine window's visibility to a
// lifecycle. The window manager makes one for the engine's lifecycle.
class ApplicationLifecycleTracker final : public QObject {
    Q_OBJECT
public:
    // Watches `window` (not owned) when given; without one only the application state counts.
    explicit ApplicationLifecycleTracker(ApplicationLifecycle &lifecycle, QWidget *window = nullptr,
                                         QObject *parent = nullptr);
    ~ApplicationLifecycleTracker() override;

    void setWindow(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void report();

    ApplicationLifecycle &m_lifecycle;
    QPointer<QWidget> m_window;
};

} // namespace nolk
