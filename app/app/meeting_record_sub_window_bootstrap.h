#pragma once

#include "app/common/environment/app_environment.h"
#include "app/services/meeting/meeting_window_arguments.h"
#include "app/services/window/nolk_desktop_window_controller.h"
#include "runtime/channels/cbor_codec.h"

#include <QtGui/QColor>

#include <qcoro/qcorotask.h>

#include <memory>

namespace nolk {

class MeetingRecordSubWindowExitCoordinator;
class NolkAppearanceController;

// Turns a secondary engine started with record-window arguments into the
// record window.
class MeetingRecordSubWindowBootstrap final {
public:
    MeetingRecordSubWindowBootstrap() = delete;

    // Completes once the root view is in the window; false when a step the
    // window cannot do without failed.
    [[nodiscard]] static QCoro::Task<bool> run(MeetingRecordWindowArguments arguments,
                                               NolkDesktopWindowController windowController);

    static QColor bootstrapWindowBackgroundColor(const NolkAppearanceController &appearance);

    // The record engine's part of the session's end (either kind of record
    // window); nothing in an engine that runs none.
    [[nodiscard]] static QCoro::Task<> finishBeforeSessionEnd();

    // The environment a record window talks to: the stored name's, "pro" when
    // the name matches none (a production token must never reach another gateway).
    static AppEnvironment recordWindowEnvironment(const QString &persistedName);

    // The main window's calls on a record window.
    [[nodiscard]] static QCoro::Task<MethodResult> answerWindowMethod(MethodCall call,
                                                                      MeetingRecordSubWindowExitCoordinator *exit);
};

// The same for a meeting process that the entry claimed.
class MeetingRecordProcessBootstrap final {
public:
    MeetingRecordProcessBootstrap() = delete;

    [[nodiscard]] static QCoro::Task<bool> run(MeetingRecordWindowArguments arguments);
};

} // namespace nolk
