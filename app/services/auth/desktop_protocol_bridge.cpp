/*
 * Turns the host's "urlOpened" calls on the desktop protocol channel into the urlOpened signal of
 * one process-wide bridge object, dropping text that is empty or not a valid URL.
 */
#include "app/services/auth/desktop_protocol_bridge.h"

#include "app/common/channels/channel_names.h"
#include "runtime/channels/method_channel.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

MethodChannel &desktopProtocolChannel()
{
    // Allocated once and not deleted, so no static destructor takes the channel down at process
    // exit while its handler is still installed.
    static MethodChannel *const channel = new MethodChannel(kDesktopProtocolChannel.toString());
    return *channel;
}

QCoro::Task<MethodResult> answerDesktopProtocolCall(MethodCall call)
{
    // Every call is answered with null; only "urlOpened" carries anything.
    if (call.method == u"urlOpened"_s) {
        const QString text = call.arguments.toString().trimmed();
        // StrictMode makes a malformed address invalid instead of letting Qt repair it.
        const QUrl url(text, QUrl::StrictMode);
        if (!text.isEmpty() && url.isValid())
            Q_EMIT DesktopProtocolBridge::instance().urlOpened(url);
    }
    co_return MethodResult::success();
}

} // namespace

DesktopProtocolBridge &DesktopProtocolBridge::instance()
{
    static DesktopProtocolBridge *const bridge = new DesktopProtocolBridge;
    return *bridge;
}

void DesktopProtocolBridge::ensureBound()
{
    if (m_bound)
        return;
    m_bound = true;
    desktopProtocolChannel().setMethodCallHandler(
        [](MethodCall call) { return answerDesktopProtocolCall(std::move(call)); });
}

void DesktopProtocolBridge::resetForTesting()
{
    DesktopProtocolBridge &bridge = instance();
    if (!bridge.m_bound)
        return;
    desktopProtocolChannel().setMethodCallHandler({});
    bridge.m_bound = false;
}

} // namespace nolk
