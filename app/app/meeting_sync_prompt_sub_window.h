#pragma once

#include "app/services/meeting/meeting_window_arguments.h"
#include "app/services/window/nolk_desktop_window_controller.h"
#include "runtime/channels/cbor_codec.h"

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>

#include <qcoro/qcorotask.h>

namespace nolk {

// Turns a secondary engine started with sync-prompt arguments into the
// prompt: a small frameless, always-on-top window at the top right of the
// primary screen, sized to its panel.
class MeetingSyncPromptSubWindow final {
public:
    static constexpr qreal kWidth = 420;
    static constexpr qreal kMinHeight = 120;
    static constexpr qreal kMaxHeight = 320;
    static constexpr qreal kScreenMargin = 10;
    static constexpr qreal kPanelMargin = 10;
    // Used when the panel never tells its height.
    static constexpr qreal kFallbackPanelHeight = 300;

    MeetingSyncPromptSubWindow() = delete;

    // Completes once the root view is in the window.
    [[nodiscard]] static QCoro::Task<bool> run(MeetingSyncPromptWindowArguments arguments,
                                               NolkDesktopWindowController windowController);

    // The window for a panel of `panelHeight`: its margins and a pixel, within the limits, rounded up.
    static QSizeF windowSizeForPanelHeight(qreal panelHeight);
    // The window's top-left for a screen's visible area.
    static QPointF windowPosition(QRectF visibleArea);

    // The main window's calls on the prompt window.
    [[nodiscard]] static QCoro::Task<MethodResult> answerWindowMethod(MethodCall call);
};

} // namespace nolk
