/*
 * Keeps one table of replaceable start-up calls for the whole process, filled with the real
 * functions on first use. Callers fetch the table through current() and call a hook from it when
 * they reach that step, so a replacement takes effect from the next call on. Tests write into this
 * same table through replaceForTesting(), and reset() puts the defaults back by assigning over it.
 */
#include "app/app/app_bootstrap_services.h"

#include "app/app/app_entry.h"
#include "app/app/meeting_record_sub_window_bootstrap.h"
#include "app/app/meeting_sync_prompt_sub_window.h"
#include "app/app/nolk_desktop_app.h"
#include "app/common/environment/app_constant.h"
#include "app/network/session/auth_session_guard.h"
#include "app/pages/dev/nolk_env_overlay.h"
#include "app/pages/onboarding/onboarding_flow_page.h"
#include "app/pages/settings/about/app_update_views.h"
#include "app/providers/auth_state_provider.h"
#include "app/services/auth/desktop_protocol_bridge.h"
#include "app/services/calendar/calendar_date_format.h"
#include "app/services/core/desktop_log_file_sink.h"
#include "app/services/core/desktop_runtime_diagnostics.h"
#include "app/services/meeting/offline/offline_audio_backfill_service.h"
#include "app/services/meeting/window/meeting_record_exit_bridge.h"
#include "runtime/log/log.h"
#include "runtime/testing/test_hooks.h"
#include "runtime/ui/window_manager.h"
#include "runtime/windows/multi_window_layer.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtWidgets/QWidget>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

AppBootstrapServices &engineServices()
{
    // Never deleted, so a hook can still be called while other statics are destroyed at exit.
    static AppBootstrapServices *const services = new AppBootstrapServices(AppBootstrapServices::defaults());
    return *services;
}

} // namespace

AppBootstrapServices AppBootstrapServices::defaults()
{
    AppBootstrapServices s;
    s.meetingRecordExitBridgeRegisterMainWindow = &MeetingRecordExitBridge::registerMainWindow;
    s.meetingSyncPromptSubWindowRun = &MeetingSyncPromptSubWindow::run;
    s.meetingRecordSubWindowBootstrapRun = &MeetingRecordSubWindowBootstrap::run;
    s.tryClaimMeetingSubprocess = &MeetingMultiProcessEntry::tryClaimMeetingSubprocess;
    s.meetingRecordProcessBootstrapRun = &MeetingRecordProcessBootstrap::run;

    s.calendarDateFormattingEnsureInitialized = &nolk::calendarDateFormattingEnsureInitialized;
    s.desktopProtocolBridgeEnsureBound = [] { DesktopProtocolBridge::instance().ensureBound(); };

    s.onboardingFlowPage = [](ProviderContainer &container) { return new OnboardingFlowPage(container); };
    s.appUpdateGate
        = [](ProviderContainer &container, QWidget *child) -> QWidget * { return new AppUpdateGate(container, child); };
    s.flushPendingOfflineAudio = &OfflineAudioBackfillService::startFlushAllPending;
    s.nolkEnvOverlay = [](ProviderContainer &container, QWidget *child) -> QWidget * {
        // The navigator state is looked up when the overlay calls this, not when the overlay is
        // built.
        return new NolkEnvOverlay(container, child, [] { return rootNavigatorKey().currentState(); });
    };
    return s;
}

AppBootstrapServices &AppBootstrapServices::current()
{
    return engineServices();
}

AppBootstrapServices &AppBootstrapServices::replaceForTesting()
{
    static bool pending = false;
    // One static flag for all calls, so a test that replaces several hooks need not book several
    // resets.
    TestHooks::onResetOnce(pending, [] { reset(); });
    return current();
}

void AppBootstrapServices::reset()
{
    // Assigns into the existing object: references handed out earlier by current() stay valid and
    // see the defaults.
    engineServices() = defaults();
}

} // namespace nolk
