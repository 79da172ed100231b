/*
 * Answers the calls the host makes on the multi-process channel. installInboundHandler keeps one
 * channel and one callback in a function-local static and routes calls to answerMeetingHost, which
 * looks the callback up again for each report. A quit question goes on to
 * MeetingRecordWindowManager, whose bool becomes the reply; the report of an ended meeting process
 * is decoded and handed to the callback.
 */
#include "app/services/meeting/meeting_multi_process_channel.h"

#include "app/services/meeting/meeting_multi_process_entry.h"
#include "app/services/meeting/meeting_record_window_manager.h"
#include "runtime/channels/method_channel.h"
#include "runtime/log/log.h"
#include "runtime/testing/test_hooks.h"

#include <memory>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kMultiProcessChannelTag = u"MeetingMultiProcessChannel";

struct MeetingInboundState {
    std::unique_ptr<MethodChannel> channel;
    MeetingMultiProcessChannel::SubprocessTerminated onSubprocessTerminated;
};

MeetingInboundState &inboundState()
{
    static MeetingInboundState state;
    return state;
}

QCoro::Task<MethodResult> answerMeetingHost(MethodCall call)
{
    if (call.method == u"onMainAppQuitRequested"_s) {
        const bool keepRunning = co_await MeetingRecordWindowManager::focusAndRequestStopIfOpen();
        co_return MethodResult::success(keepRunning);
    }
    if (call.method == u"onMeetingSubprocessTerminated"_s) {
        const QVariantMap arguments = call.arguments.toMap();
        const QVariant orphanValue = arguments.value(u"orphan"_s);
        const QVariant needSaveValue = arguments.value(u"needSave"_s);
        // Only a real bool is taken: a missing value or the string "false" gives true.
        const bool orphan = orphanValue.typeId() == QMetaType::Bool ? orphanValue.toBool() : true;
        bool isNumber = false;
        const double needSaveNumber = needSaveValue.toDouble(&isNumber);
        const int needSave = isNumber && needSaveValue.typeId() != QMetaType::QString ? int(needSaveNumber) : 1;
        Log::info(kMultiProcessChannelTag,
                  u"onMeetingSubprocessTerminated orphan="_s + (orphan ? u"true"_s : u"false"_s) + u" needSave="_s
                      + QString::number(needSave));
        // Called through a copy, so a callback that installs another one does not destroy the
        // function it is running in.
        if (const MeetingMultiProcessChannel::SubprocessTerminated callback = inboundState().onSubprocessTerminated)
            callback(orphan, needSave);
        co_return MethodResult::success();
    }
    co_return MethodResult::error(u"not_implemented"_s, u"Not implemented: "_s + call.method);
}

} // namespace

void MeetingMultiProcessChannel::installInboundHandler(SubprocessTerminated onSubprocessTerminated)
{
    MeetingInboundState &state = inboundState();
    // Stored before the early return, so a later install swaps the callback and keeps the channel.
    state.onSubprocessTerminated = std::move(onSubprocessTerminated);
    if (state.channel)
        return;
    static bool resetPending = false;
    // Emptying the whole state lets the next install build a new channel instead of returning
    // early.
    TestHooks::onResetOnce(resetPending, [] { inboundState() = {}; });
    state.channel = std::make_unique<MethodChannel>(MeetingMultiProcessEntry::kChannelName.toString());
    state.channel->setMethodCallHandler(&answerMeetingHost);
}

} // namespace nolk
