/*
 * Plays the engine's part on the two bridge channels: a method call is answered from a small
 * shared state, and a join also queues an event for whoever listens. The method handler and the
 * stream handler hold the same state, so the sink stored by a listen is the one a later join
 * reports through.
 */
#include "app/services/translation/ding_rtc_demo_bridge.h"

#include "app/common/channels/channel_names.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QVariantMap>

using namespace Qt::StringLiterals;

namespace nolk {

struct DemoDingRtcHost::State {
    EventSink sink;
    bool inCall = false;
};

DemoDingRtcHost::DemoDingRtcHost()
    : m_methods(kDingRtcBridgeChannel.toString(), BinaryMessenger::platform())
    , m_events(kDingRtcBridgeEventsChannel.toString(), BinaryMessenger::platform())
    , m_state(std::make_shared<State>())
{
    // The handlers capture the shared state and not `this`, so a join event still queued when the
    // host is destroyed finds its state alive.
    m_methods.setMethodCallHandler([state = m_state](MethodCall call) -> QCoro::Task<MethodResult> {
        MethodResult result = MethodResult::success(qint64(0));
        if (call.method == u"joinChannel") {
            state->inCall = true;
            const QVariantMap arguments = call.arguments.toMap();
            // Channel and user are echoed from the call: joining "c1" as "u1" reports result 0,
            // channel "c1", userId "u1", elapsed 0.
            const QVariantMap joined {{u"type"_s, u"onJoinChannelResult"_s},
                                      {u"result"_s, qint64(0)},
                                      {u"channel"_s, arguments.value(u"channelId"_s)},
                                      {u"userId"_s, arguments.value(u"userId"_s)},
                                      {u"elapsed"_s, qint64(0)}};
            // After the answer to the join, as an engine reports it.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [state, joined] { state->sink.success(joined); }, Qt::QueuedConnection);
        } else if (call.method == u"leaveChannel" || call.method == u"destroyEngine") {
            state->inCall = false;
        } else if (call.method == u"isInCall") {
            // The one answer that is a bool; the others keep the integer 0 set above.
            result = MethodResult::success(state->inCall);
        }
        co_return result;
    });
    m_events.setStreamHandler({
        .onListen = [state = m_state](const QVariant &, EventSink sink) -> std::optional<MethodError> {
            state->sink = std::move(sink);
            return std::nullopt;
        },
        .onCancel = [state = m_state](const QVariant &) -> std::optional<MethodError> {
            state->sink = {};
            return std::nullopt;
        },
    });
}

DemoDingRtcHost::~DemoDingRtcHost()
{
    m_methods.setMethodCallHandler({});
    m_events.setStreamHandler({});
}

} // namespace nolk
