#pragma once

#include "host/app/host_engine_channels.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtGui/QColor>

#include <optional>

class QWidget;

namespace nolk {

class MainWindowChannel;

// The engine's own window as the host sets it up before the application
// starts: in the main process its close button hides it, in a meeting
// process it gets the meeting window's size. A secondary window is the
// window layer's; the host only gives it the light canvas.
class MainHostWindow final : public QObject {
    Q_OBJECT
public:
    static constexpr QSizeF kMeetingContentSize {1280, 800};
    static constexpr QSizeF kMeetingMinimumSize {960, 720};
    // Where a window is centred when the platform reports no screen.
    static constexpr QRectF kVisibleFrameWithoutScreen {0, 0, 1440, 900};

    static QColor lightCanvasColor();

    // Creates the engine's window for `role` when it has one of its own;
    // `hider` hides the main window (leaving full screen first). For a
    // secondary engine it makes no window and paints the one the layer makes.
    static MainHostWindow *setUp(HostEngineRole role, MainWindowChannel *hider, QObject *parent = nullptr);

    bool hidesOnClose() const { return m_hidesOnClose; }

    // The frame of `frameSize` centred in `visibleFrame` (none: no screen), not rounded.
    static QRectF centeredFrame(QSizeF frameSize, std::optional<QRectF> visibleFrame);
    // Content 1280 x 800 centred on the window's screen, minimum 960 x 720, the light canvas.
    static void applyMeetingGeometry(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    MainHostWindow(bool hidesOnClose, MainWindowChannel *hider, QObject *parent);
    void watch(QWidget *window);

    bool m_hidesOnClose = false;
    bool m_paintsCanvas = false;
    MainWindowChannel *m_hider = nullptr;
    QPointer<QWidget> m_window;
};

} // namespace nolk
