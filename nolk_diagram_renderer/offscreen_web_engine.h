#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/qglobal.h>

#include <unistd.h>

namespace nolk {

// How a helper over Qt WebEngine starts it, before its application exists:
// offscreen and alone, so that no display is opened, drawing in software into
// a context the page shares; moreFlags go to Chromium besides.
inline void prepareOffscreenWebEngine(const QByteArray &moreFlags = {})
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += " --disable-gpu --disable-gpu-compositing " + moreFlags;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    // Chromium's sandbox cannot start as root; for anyone else it stays.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

} // namespace nolk
