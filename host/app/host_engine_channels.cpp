/*
 * Gives one engine the channels that belong to its role and reports which names its messenger
 * answers. The constructor registers the set common to all roles, then adds the role's own, and
 * finally logs the names found by probing the messenger. Channels kept in members stop answering
 * when the object is destroyed, while those registered through the shared controller and the push
 * bridge are not held here. The two window-role channels are built from a plain function each,
 * wrapped to fit the asynchronous handler.
 */
#include "host/app/host_engine_channels.h"

#include "app/common/channels/channel_names.h"
#include "host/analytics/desktop_analytics_channel.h"
#include "host/app/app_delegate.h"
#include "host/app/main_window_channel.h"
#include "host/calendar/desktop_calendar_channel.h"
#include "host/camera/desktop_camera_channel.h"
#include "host/desktop/desktop_audio_input_channel.h"
#include "host/desktop/desktop_host_channels.h"
#include "host/desktop/desktop_meeting_detection_channel.h"
#include "host/desktop/desktop_native_push_bridge.h"
#include "host/desktop/desktop_permissions_channel.h"
#include "host/desktop/desktop_recording_power_events.h"
#include "host/desktop/desktop_system_proxy_channel.h"
#include "host/meeting/meeting_multi_process_controller.h"
#include "nolk_system_audio/nolk_system_audio_channels.h"
#include "runtime/channels/binary_messenger.h"
#include "runtime/channels/method_channel.h"
#include "runtime/log/log.h"
#include "runtime/ui/window_manager.h"

#include <QtWidgets/QWidget>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr auto kHostEngineChannelsTag = u"HostEngineChannels";
// The property that marks the window of a meeting record engine.
constexpr char kHostWindowIdentifierProperty[] = "nolkWindowIdentifier";

// Turns a result that is ready at once into the task a channel handler must return. The result is
// taken by value, so it lives in the coroutine's frame.
QCoro::Task<MethodResult> hostEngineChannelAnswer(MethodResult result)
{
    co_return result;
}

// "markRecordingWindow": true once the engine's window carries the record identifier.
MethodResult markRecordingWindow()
{
    QWidget *window = WindowManager::instance().window();
    // No window yet is reported as success with false, not as an error, so the caller can tell it
    // from an unknown method.
    if (!window)
        return MethodResult::success(false);
    window->setProperty(kHostWindowIdentifierProperty, AppDelegate::meetingRecordWindowIdentifier.toString());
    return MethodResult::success(true);
}

// "makeTransparent": a window not made yet has nothing to clear.
MethodResult makeSyncPromptTransparent()
{
    WindowManager &manager = WindowManager::instance();
    if (manager.window()) {
        manager.setBackgroundColor(Qt::transparent);
        manager.setTransparent(true);
        manager.setShadow(false);
    }
    return MethodResult::success();
}

// Builds a channel that knows a single method and answers any other name with notImplemented. The
// handler keeps method as a view, so the text behind it must outlive the channel; the callers pass
// string literals, which do.
std::unique_ptr<MethodChannel> windowRoleChannel(QStringView name, QStringView method, MethodResult (*answer)(),
                                                 BinaryMessenger &messenger)
{
    auto channel = std::make_unique<MethodChannel>(name.toString(), messenger);
    channel->setMethodCallHandler([method, answer](MethodCall call) {
        // The answer runs right here, inside the handler call, and only its finished result is
        // wrapped in a task.
        return hostEngineChannelAnswer(call.method == method ? answer() : MethodResult::notImplemented());
    });
    return channel;
}

} // namespace

QString hostEngineRoleName(HostEngineRole role)
{
    // There is no default case, so a compiler that checks enum switches can point out a role added
    // later without a name.
    switch (role) {
    case HostEngineRole::mainWindow: return u"main"_s;
    case HostEngineRole::secondaryWindow: return u"secondary"_s;
    case HostEngineRole::meetingProcess: return u"meeting"_s;
    }
    // Reached only by a value outside the enum, which gives an empty name.
    return {};
}

HostEngineChannels::HostEngineChannels(HostEngineRole role, BinaryMessenger &messenger)
{
    // Every engine: its power events and the desktop channels.
    m_desktop = std::make_unique<DesktopHostChannels>(messenger);
    // Ownership moves into m_channels, which is what keeps these channels answering; a dropped
    // return value would end its channel at once.
    m_channels.push_back(DesktopCalendarChannel::registerWith(messenger));
    m_channels.push_back(DesktopCameraChannel::registerWith(messenger));
    m_channels.push_back(DesktopAnalyticsChannel::registerWith(messenger));
    switch (role) {
    case HostEngineRole::mainWindow:
        // Only the main window hides instead of closing.
        m_mainWindow = std::make_unique<MainWindowChannel>(messenger);
        MeetingMultiProcessController::shared().registerChannel(messenger);
        DesktopNativePushBridge::registerPushChannels(messenger);
        break;
    // Differs from the main window only in having no MainWindowChannel, so mainWindowChannel()
    // returns null here, as it does for a secondary window.
    case HostEngineRole::meetingProcess:
        MeetingMultiProcessController::shared().registerChannel(messenger);
        DesktopNativePushBridge::registerPushChannels(messenger);
        break;
    case HostEngineRole::secondaryWindow:
        // These act on the window of the engine's own process-wide or per-engine WindowManager
        // instance at call time, so registering them before a window exists is fine.
        m_channels.push_back(
            windowRoleChannel(kMeetingWindowRoleChannel, u"markRecordingWindow", &markRecordingWindow, messenger));
        m_channels.push_back(windowRoleChannel(kMeetingSyncPromptWindowChannel, u"makeTransparent",
                                               &makeSyncPromptTransparent, messenger));
        break;
    }
    // Comes last, because the list is read back from the messenger and would miss anything
    // registered later.
    Log::info(kHostEngineChannelsTag,
              u"role "_s + hostEngineRoleName(role) + u": "_s + registeredChannelNames(messenger).join(u' '));
}

// Defined here because the header only forward-declares the channel types, and unique_ptr needs
// them complete to delete them.
HostEngineChannels::~HostEngineChannels() = default;

// Probes a fixed list, so a new host channel shows up in the log line only once its name is added
// to it. Names of other roles are simply not found: a secondary window's messenger has no handler
// for the main window's channel.
QStringList HostEngineChannels::registeredChannelNames(BinaryMessenger &messenger)
{
    // The names any role may get; the messenger keeps no list of its own.
    const QStringView known[] = {
        DesktopPermissionsChannel::kChannelName,
        DesktopCalendarChannel::kChannelName,
        DesktopCameraChannel::kChannelName,
        DesktopSystemProxyChannel::kChannelName,
        DesktopAudioInputChannel::kChannelName,
        DesktopMeetingDetectionChannel::kChannelName,
        DesktopAnalyticsChannel::kChannelName,
        kMainWindowChannel,
        kMeetingWindowRoleChannel,
        kMeetingSyncPromptWindowChannel,
        MeetingMultiProcessController::kChannelName,
        DesktopNativePushBridge::kPushMethodChannelName,
        DesktopNativePushBridge::kPushEventChannelName,
        kSystemAudioChannel,
        kSystemAudioStreamChannel,
        kSystemAudioStatusChannel,
    };
    QStringList names;
    for (const QStringView name : known) {
        if (messenger.hasMessageHandler(name.toString()))
            names << name.toString();
    }
    // The power events only call the application and answer nothing: their source stands for them.
    if (DesktopRecordingPowerEvents::sourceCount() > 0)
        names << DesktopRecordingPowerEvents::kChannelName.toString();
    // Sorted so that the line does not depend on the order of the list above.
    names.sort();
    return names;
}

} // namespace nolk
