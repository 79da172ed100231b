/*
 * Sets up the main window's receiving side in a fixed order. registerMainWindow first takes the
 * window channel, and only then starts following record windows and answering the host. A static
 * flag makes calls after a success return true at once.
 */
#include "app/services/meeting/meeting_record_exit_bridge.h"

#include "app/services/meeting/meeting_multi_process_channel.h"
#include "app/services/meeting/meeting_record_window_manager.h"
#include "app/services/window/nolk_desktop_window_controller.h"
#include "runtime/log/log.h"
#include "runtime/testing/test_hooks.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kExitBridgeTag = u"MeetingRecordExitBridge";

bool &bridgeRegistered()
{
    static bool registered = false;
    return registered;
}

QCoro::Task<MethodResult> answerMeetingWindow(MethodCall call)
{
    // What record windows report here is not read yet.
    co_return MethodResult::error(u"not_implemented"_s, u"Not implemented: "_s + call.method);
}

} // namespace

QCoro::Task<bool> MeetingRecordExitBridge::registerMainWindow()
{
    if (bridgeRegistered())
        co_return true;
    const NolkDesktopWindowChannel window = NolkDesktopWindowChannel::unidirectional(u"nolk/meeting_window"_s);
    // Named and then moved, so no temporary handler lives inside the co_await expression.
    NolkDesktopWindowChannel::Handler handler = answerMeetingWindow;
    const MethodResult taken = co_await window.setMethodCallHandler(std::move(handler));
    if (!taken.isSuccess()) {
        Log::error(kExitBridgeTag,
                   u"registerMainWindow failed: "_s + taken.error().code + u": "_s + taken.error().message);
        co_return false;
    }
    // Set only once the channel is taken, so a refused registration can be tried again.
    bridgeRegistered() = true;
    static bool resetPending = false;
    TestHooks::onResetOnce(resetPending, [] { bridgeRegistered() = false; });
    // Reached only with the channel held: a refused window neither follows record windows nor
    // installs the handler for the host's quit question.
    MeetingRecordWindowManager::installMainWindowLifecycle();
    // The meeting process's end needs nothing of this window yet: no launch path starts one.
    MeetingMultiProcessChannel::installInboundHandler([](bool, int) {});
    Log::info(kExitBridgeTag, u"registerMainWindow ok"_s);
    co_return true;
}

} // namespace nolk
