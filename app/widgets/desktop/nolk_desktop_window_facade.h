#pragma once

#include "app/widgets/desktop/nolk_desktop_window_display_options.h"
#include "runtime/channels/cbor_codec.h"

#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtGui/QColor>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace nolk {

// The only way screens and services touch their own engine's native window.
// Every operation acts on the window manager's window; a failure comes back
// as false (the window manager has logged why).
class NolkDesktopWindowFacade final {
public:
    // Prepares the window manager for this engine; first call of every bootstrap.
    [[nodiscard]] static QCoro::Task<bool> ensureInitialized();
    // The primary display's work area when both sides are positive, else its
    // whole size; none without a screen.
    static std::optional<QSizeF> primaryWorkAreaSize();
    [[nodiscard]] static QCoro::Task<NolkDesktopWindowDisplayOptions>
    fitDisplayOptionsToPrimaryScreen(QSizeF fittedSize, QSizeF minimumSize, QSizeF preferredSize, QString title,
                                     std::optional<QColor> backgroundColor = std::nullopt, bool center = true,
                                     bool lockMaximumSize = true, double workAreaFitFactor = 1.0);
    // When the native window is ready, applies `options` and starts
    // `callback`; completes once the options are applied, not when the
    // callback has finished (its failure is logged).
    [[nodiscard]] static QCoro::Task<bool> waitUntilReadyToShow(std::function<QCoro::Task<>()> callback,
                                                                NolkDesktopWindowDisplayOptions options);
    // Moves the window so that it lies inside the primary work area.
    [[nodiscard]] static QCoro::Task<bool> ensureCurrentWindowInPrimaryWorkArea();
    [[nodiscard]] static QCoro::Task<bool> showCurrentWindow();
    [[nodiscard]] static QCoro::Task<bool> focusCurrentWindow();
    // Restores, shows and focuses; logs a failure and still completes.
    [[nodiscard]] static QCoro::Task<> bringCurrentWindowToFront();
    [[nodiscard]] static QCoro::Task<bool> setCurrentWindowTitle(QString title);
    [[nodiscard]] static QCoro::Task<bool> closeCurrentWindow();
    [[nodiscard]] static QCoro::Task<bool> setPreventClose(bool prevent);
    // Asks the host to hide the main window; its error (not implemented
    // where the host offers no such channel) comes back as it is.
    [[nodiscard]] static QCoro::Task<MethodResult> hideOrMinimizeMainWindow();
    [[nodiscard]] static QCoro::Task<bool> applyMeetingRecordWindowGeometry(QSizeF size = QSizeF(1280, 800),
                                                                            QSizeF minimumSize = QSizeF(960, 720),
                                                                            QSizeF maximumSize = QSizeF(1280, 800));

    // Where a window of `bounds` goes to lie inside `workArea`; none when it may stay.
    static std::optional<QPointF> positionInsideWorkArea(QRectF bounds, QRectF workArea);
};

} // namespace nolk
