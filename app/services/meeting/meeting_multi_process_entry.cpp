/*
 * Decides at start-up whether this process takes over a meeting launch. tryClaimMeetingSubprocess
 * goes through its stages in order: ping the host until it answers, ask for the shared folder,
 * look at the launch file there, then ask the host to claim it. A stage that cannot be passed ends
 * in none, and the later ones are not tried. The claimed map is checked field by field before it
 * becomes a MeetingLaunchConfig, and the host's chrome is armed last.
 */
#include "app/services/meeting/meeting_multi_process_entry.h"

#include "runtime/async/sleep.h"
#include "runtime/channels/method_channel.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <algorithm>
#include <climits>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
// Named, not anonymous: a coroutine frame over a type of an anonymous
// namespace warns when the file is compiled in a unity batch.
inline namespace meeting_multi_process_entry_internal {

constexpr QStringView kMeetingEntryTag = u"MeetingMultiProcessEntry";
// A launch file this old was left by a parent that is gone.
constexpr qint64 kMeetingEntryStaleSeconds = 30;

// Only ours lets the claim go on; the other three all end it.
enum class MeetingLaunchFileLook { absent, stale, otherProcess, ours };

// Classifies the launch file without claiming it. A file that exists but cannot be opened, or does
// not hold a JSON object, counts as ours, which leaves the decision to the host's claim. Age is
// tested before the pid, so a stale file is removed even when it names another process.
MeetingLaunchFileLook lookAtMeetingLaunchFile(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return MeetingLaunchFileLook::absent;
    if (!file.open(QIODevice::ReadOnly))
        return MeetingLaunchFileLook::ours;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    file.close();
    if (!document.isObject())
        return MeetingLaunchFileLook::ours;
    const QJsonObject object = document.object();
    const qint64 timestamp = static_cast<qint64>(object.value(u"timestamp"_s).toDouble());
    // The clock is cut to whole seconds first: with timestamp 1000, a clock of 1029999 ms gives 29
    // and the file is kept, 1030000 ms gives 30 and it is removed. A missing or non-numeric
    // timestamp reads as 0 and skips the age test.
    if (timestamp > 0 && Clock::current().nowMs() / 1000 - timestamp >= kMeetingEntryStaleSeconds) {
        QFile::remove(path);
        return MeetingLaunchFileLook::stale;
    }
    const QJsonValue pid = object.value(u"pid"_s);
    // A pid that is missing, not a number or 0 names no process, so the file stays open to this
    // one.
    if (pid.isDouble() && pid.toInteger() != 0 && pid.toInteger() != QCoreApplication::applicationPid())
        return MeetingLaunchFileLook::otherProcess;
    return MeetingLaunchFileLook::ours;
}

// A string field: absent or null is none, any other type refuses the launch.
std::optional<std::optional<QString>> meetingLaunchText(const QVariantMap &config, const QString &key)
{
    const QVariant value = config.value(key);
    // The outer optional is filled here and only the inner one is empty. Returning std::nullopt
    // instead would read as a refusal in meetingLaunchConfigOf.
    if (!value.isValid() || value.isNull())
        return std::optional<QString>();
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return std::optional<QString>(value.toString());
}

bool isMeetingLaunchNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double: return true;
    default: return false;
    }
}

// None when a field has the wrong type: such a launch is not this program's.
std::optional<MeetingLaunchConfig> meetingLaunchConfigOf(const QVariantMap &config)
{
    // A missing port is allowed and becomes 0 below. A valid variant that holds null is refused,
    // unlike in the text fields, where null counts as absent.
    const QVariant port = config.value(u"ws_port"_s);
    if (port.isValid() && !isMeetingLaunchNumber(port))
        return std::nullopt;
    const auto conversationId = meetingLaunchText(config, u"conversation_id"_s);
    const auto scheduleId = meetingLaunchText(config, u"schedule_id"_s);
    const auto scheduleTitle = meetingLaunchText(config, u"schedule_title"_s);
    // These tests see the outer optional only, so an absent field passes and a field of the wrong
    // type does not.
    if (!conversationId || !scheduleId || !scheduleTitle)
        return std::nullopt;
    // The reminder cannot refuse a launch: anything but a bool that is true reads as false.
    const QVariant reminder = config.value(u"show_entry_reminder"_s);
    return MeetingLaunchConfig {
        // Bounded first: a cast of a double beyond int's range is undefined.
        .webSocketPort
        = port.isValid() ? static_cast<int>(std::clamp(port.toDouble(), double(INT_MIN), double(INT_MAX))) : 0,
        .conversationId = *conversationId,
        .scheduleId = *scheduleId,
        .scheduleTitle = *scheduleTitle,
        .showEntryReminder = reminder.typeId() == QMetaType::Bool && reminder.toBool(),
    };
}

// Plain functions that build each call: operands of a co_await are built
// apart, GCC 12 destroys temporaries in them twice.
QCoro::Task<MethodResult> callMeetingHost(const QString &method, const QVariant &arguments)
{
    const MethodChannel channel(MeetingMultiProcessEntry::kChannelName.toString());
    return channel.invokeMethod(method, arguments);
}

QCoro::Task<MethodResult> pingMeetingHost()
{
    return callMeetingHost(u"ping"_s, QVariant());
}

QCoro::Task<MethodResult> askMeetingHostForAppGroupPath()
{
    return callMeetingHost(u"getAppGroupPath"_s, QVariantMap {});
}

QCoro::Task<MethodResult> claimFromMeetingHost()
{
    return callMeetingHost(u"claimMeetingLaunchConfig"_s, QVariant());
}

QCoro::Task<MethodResult> armMeetingHostChrome()
{
    return callMeetingHost(u"armMeetingChrome"_s, QVariantMap {{u"isMeeting"_s, true}});
}

QCoro::Task<> waitBetweenMeetingHostCalls(std::chrono::milliseconds delay)
{
    return sleepFor(delay);
}

} // namespace meeting_multi_process_entry_internal

QCoro::Task<std::optional<MeetingLaunchConfig>> MeetingMultiProcessEntry::tryClaimMeetingSubprocess()
{
    bool answered = false;
    // A host without the channel ends the search at once, while any other error counts as not
    // ready yet. Twenty failed pings with 50 ms after each add up to one second of waiting, plus
    // the time of the calls.
    for (int attempt = 0; attempt < kPingTries && !answered; ++attempt) {
        const MethodResult ping = co_await pingMeetingHost();
        if (ping.isNotImplemented()) {
            Log::debug(kMeetingEntryTag, u"tryClaim skip MissingPlugin"_s);
            co_return std::nullopt;
        }
        if (ping.isSuccess()) {
            answered = true;
            break;
        }
        co_await waitBetweenMeetingHostCalls(50ms);
    }
    if (!answered) {
        Log::debug(kMeetingEntryTag, u"tryClaim channelNotReady"_s);
        co_return std::nullopt;
    }
    const MethodResult group = co_await askMeetingHostForAppGroupPath();
    // A failed call and an empty path end the same way, as an empty folder.
    const QString folder = group.isSuccess() ? group.value().toString() : QString();
    if (folder.isEmpty())
        co_return std::nullopt;
    const QString launchFile = folder + u"/launch_meeting.json"_s;
    // An ordinary start has no launch file and leaves here, before the long claim loop.
    if (lookAtMeetingLaunchFile(launchFile) != MeetingLaunchFileLook::ours)
        co_return std::nullopt;
    for (int attempt = 0; attempt < kClaimTries; ++attempt) {
        // The first try follows directly on the look above. Each later one waits and looks again,
        // because in the meantime the file may have gone, reached the stale age or been given
        // another pid.
        if (attempt > 0) {
            co_await waitBetweenMeetingHostCalls(100ms);
            if (lookAtMeetingLaunchFile(launchFile) != MeetingLaunchFileLook::ours)
                co_return std::nullopt;
        }
        const MethodResult claim = co_await claimFromMeetingHost();
        // A failed claim or an answer that is not a map is tried again: 80 tries have 79 pauses of
        // 100 ms between them, so 7.9 seconds of waiting at most, besides the calls themselves.
        if (!claim.isSuccess() || claim.value().typeId() != QMetaType::QVariantMap)
            continue;
        const std::optional<MeetingLaunchConfig> launch = meetingLaunchConfigOf(claim.value().toMap());
        if (!launch) {
            // The host has taken the file: this start goes on as a main window.
            Log::warning(kMeetingEntryTag, u"tryClaim refused: a launch field has the wrong type"_s);
            co_return std::nullopt;
        }
        const MethodResult armed = co_await armMeetingHostChrome();
        // The launch is already claimed at this point, so a failure to arm is only logged and the
        // config is still returned.
        if (!armed.isSuccess())
            Log::warning(kMeetingEntryTag, u"armMeetingChrome failed"_s);
        Log::info(kMeetingEntryTag, u"tryClaim claimed wsPort="_s + QString::number(launch->webSocketPort));
        co_return launch;
    }
    Log::debug(kMeetingEntryTag, u"tryClaim timeout"_s);
    co_return std::nullopt;
}

} // namespace nolk
