#pragma once

#include <QtCore/QObject>

class QWidget;

namespace nolk {

// Tells the host's start (and the start-up benchmark) when the engine's
// first window has come up.
class AppStartProgress final : public QObject {
    Q_OBJECT
public:
    static AppStartProgress &instance();

    void windowUp(QWidget *window) { Q_EMIT windowShown(window); }
    // After the root view's first frame has been painted.
    void rootViewPainted() { Q_EMIT firstFrame(); }

Q_SIGNALS:
    void windowShown(QWidget *window);
    void firstFrame();
};

} // namespace nolk
