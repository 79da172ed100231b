#pragma once

class QWidget;

namespace nolk {

// The application library's start: builds the main window of this engine.
// The host calls it once its channels and plug-ins are registered.
class AppEntry final {
public:
    static QWidget *start();
};

} // namespace nolk
