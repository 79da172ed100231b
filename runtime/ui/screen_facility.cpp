#include "runtime/ui/screen_facility.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

namespace nolk {

std::optional<ScreenArea> ScreenFacility::primary()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    // Qt's screen geometry is already in device-independent pixels.
    return ScreenArea {.frame = QRectF(screen->geometry()), .workArea = QRectF(screen->availableGeometry())};
}

} // namespace nolk
