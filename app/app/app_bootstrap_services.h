#pragma once

// What the entry, the main bootstrap and the root view call of other
// subsystems through hooks, so that tests can replace them to watch or steer
// a step. For subsystems that are not built yet (the calendar's date
// formatting) a hook carries the name of the call it
// stands in for and the least behaviour that lets every start-up step run;
// the meeting windows and processes, the custom-URL bridge, the offline-audio
// flush, the onboarding page, the update gate and the environment badge are the real calls. Everything else that exists
// (HTTP client, session guard and bridge, auth service, auth state, appearance, language, analytics, toasts, the login
// and shell pages, the onboarding question) is called directly.

#include "app/common/environment/app_environment.h"
#include "app/services/meeting/meeting_multi_process_entry.h"
#include "app/services/meeting/meeting_window_arguments.h"
#include "app/services/window/nolk_desktop_window_controller.h"

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace nolk {

class AuthService;
class ProviderContainer;

// The hooks of this engine. Defaults are installed at first use.
struct AppBootstrapServices {
    // Entry and meeting windows: the real bootstraps; hooks so that tests can
    // watch which one the entry picks.
    std::function<QCoro::Task<bool>()> meetingRecordExitBridgeRegisterMainWindow;
    std::function<QCoro::Task<bool>(MeetingSyncPromptWindowArguments, NolkDesktopWindowController)>
        meetingSyncPromptSubWindowRun;
    std::function<QCoro::Task<bool>(MeetingRecordWindowArguments, NolkDesktopWindowController)>
        meetingRecordSubWindowBootstrapRun;
    std::function<QCoro::Task<std::optional<MeetingLaunchConfig>>()> tryClaimMeetingSubprocess;
    std::function<QCoro::Task<bool>(MeetingRecordWindowArguments)> meetingRecordProcessBootstrapRun;

    // Main bootstrap.
    std::function<QCoro::Task<bool>()> calendarDateFormattingEnsureInitialized;
    std::function<void()> desktopProtocolBridgeEnsureBound;

    // Root view: pages and the wrappers around the navigator.
    std::function<QWidget *(ProviderContainer &container)> onboardingFlowPage;
    std::function<QWidget *(ProviderContainer &container, QWidget *child)> appUpdateGate;
    std::function<QWidget *(ProviderContainer &container, QWidget *child)> nolkEnvOverlay;
    // The offline-audio backfill's pass over every pending meeting, not awaited.
    std::function<void(std::shared_ptr<AuthService> auth)> flushPendingOfflineAudio;

    static AppBootstrapServices &current();
    // The hooks to change in a test; undone after the test case.
    static AppBootstrapServices &replaceForTesting();
    // Back to the defaults at once, for a fixture whose hooks capture itself
    // and that ends before the test case does.
    static void reset();
    static AppBootstrapServices defaults();
};

} // namespace nolk
