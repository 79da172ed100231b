/*
 * Talks with the host over one named method channel, in both directions. An outgoing call opens a
 * channel object of its own, awaits the reply and reduces it to a plain value, where a failure
 * becomes none or false. Incoming calls go to a single handler, whose channel is kept in a static
 * state next to the latest termination callback.
 */
#include "app/services/meeting/window/meeting_multi_process_channel.h"

#include "app/services/meeting/meeting_multi_process_entry.h"
#include "app/services/meeting/window/meeting_record_window_manager.h"
#include "runtime/channels/method_channel.h"
#include "runtime/log/log.h"
#include "runtime/testing/test_hooks.h"

#include <memory>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kMultiProcessChannelTag = u"MeetingMultiProcessChannel";

// A channel that is set means the handler is installed; it is held here so that it outlives the
// installing call.
struct MeetingInboundState {
    std::unique_ptr<MethodChannel> channel;
    MeetingMultiProcessChannel::SubprocessTerminated onSubprocessTerminated;
};

MeetingInboundState &inboundState()
{
    static MeetingInboundState state;
    return state;
}

// Takes the call by value, as the coroutine may be suspended while the window manager decides. A
// method name it does not know is answered with an error.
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
        // A missing or non-boolean value counts as an orphan.
        const bool orphan = orphanValue.typeId() == QMetaType::Bool ? orphanValue.toBool() : true;
        bool isNumber = false;
        const double needSaveNumber = needSaveValue.toDouble(&isNumber);
        const int needSave = isNumber && needSaveValue.typeId() != QMetaType::QString ? int(needSaveNumber) : 1;
        Log::info(kMultiProcessChannelTag,
                  u"onMeetingSubprocessTerminated orphan="_s + (orphan ? u"true"_s : u"false"_s) + u" needSave="_s
                      + QString::number(needSave));
        // Calls a copy, so the callback may itself install a new one without destroying the
        // function that is running. Without a callback the host still gets a success.
        if (const MeetingMultiProcessChannel::SubprocessTerminated callback = inboundState().onSubprocessTerminated)
            callback(orphan, needSave);
        co_return MethodResult::success();
    }
    co_return MethodResult::error(u"not_implemented"_s, u"Not implemented: "_s + call.method);
}

// Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
QCoro::Task<MethodResult> callMeetingMultiProcessHost(QString method, QVariant arguments)
{
    // Lives in the coroutine frame until the reply has arrived.
    const MethodChannel channel(MeetingMultiProcessEntry::kChannelName.toString());
    co_return co_await channel.invokeMethod(std::move(method), std::move(arguments));
}

// Only a real boolean true counts; a reply of 1 or "true" yields false.
QCoro::Task<bool> askMeetingHostForFlag(QString method)
{
    QVariant none;
    const MethodResult answer = co_await callMeetingMultiProcessHost(std::move(method), std::move(none));
    co_return answer.isSuccess() && answer.value().typeId() == QMetaType::Bool &&answer.value().toBool();
}

} // namespace

QCoro::Task<std::optional<QString>> MeetingMultiProcessChannel::getAppGroupPath()
{
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QString method = u"getAppGroupPath"_s;
    QVariant empty = QVariantMap {};
    const MethodResult answer = co_await callMeetingMultiProcessHost(std::move(method), std::move(empty));
    if (answer.isError()) {
        Log::warning(kMultiProcessChannelTag,
                     u"getAppGroupPath failed: "_s + answer.error().code + u": "_s + answer.error().message);
        co_return std::nullopt;
    }
    // An empty path is treated like no folder, which also keeps it out of the cache in
    // meetingAppGroupFolder().
    if (!answer.isSuccess() || answer.value().typeId() != QMetaType::QString || answer.value().toString().isEmpty())
        co_return std::nullopt;
    co_return answer.value().toString();
}

QCoro::Task<bool> MeetingMultiProcessChannel::hasMeetingSubprocess()
{
    return askMeetingHostForFlag(u"hasMeetingSubprocess"_s);
}

QCoro::Task<bool> MeetingMultiProcessChannel::activateMeetingSubprocess()
{
    return askMeetingHostForFlag(u"activateMeetingSubprocess"_s);
}

void MeetingMultiProcessChannel::installInboundHandler(SubprocessTerminated onSubprocessTerminated)
{
    MeetingInboundState &state = inboundState();
    // Stored before the channel check, so a later call swaps the callback while the handler stays
    // in place.
    state.onSubprocessTerminated = std::move(onSubprocessTerminated);
    if (state.channel)
        return;
    static bool resetPending = false;
    TestHooks::onResetOnce(resetPending, [] { inboundState() = {}; });
    state.channel = std::make_unique<MethodChannel>(MeetingMultiProcessEntry::kChannelName.toString());
    state.channel->setMethodCallHandler(&answerMeetingHost);
}

} // namespace nolk
