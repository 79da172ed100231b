#pragma once

#include "runtime/windows/window_types.h"

#include <QtCore/QVariantList>

namespace nolk {

// What the window layer does to its engine's own window. The runtime's UI part
// provides it over the window manager, which makes itself the process's
// default when it is created; an engine without one has no window.
class EngineWindow {
public:
    virtual bool hasWindow() const = 0;
    virtual bool isWindowVisible() const = 0;
    virtual void applyWindowAction(WindowAction action) = 0;
    // The engine's top-level windows with the texts of their labels: the
    // layer's self-check reads them from another process.
    virtual QVariantList describeTopLevels() const = 0;

    // Null until a window manager exists in this process.
    static EngineWindow *processDefault();
    static void setProcessDefault(EngineWindow *window);

protected:
    ~EngineWindow() = default;
};

} // namespace nolk
