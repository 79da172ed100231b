/*
 * Starts the meeting process from the main one and lets the child recognise its role through a
 * JSON launch file. The parent stamps the file with its own pid and the time, starts the program,
 * then adds the child's pid. The child claims the file only if that pid is its own and the
 * timestamp is fresh, which arms it and unlocks the icon calls. One class serves both roles, with
 * meetingModeArmed telling them apart, and a method channel offers the steps to the app.
 */
#include "host/meeting/meeting_multi_process_controller.h"

#include "host/meeting/meeting_launch_file.h"
#include "runtime/async/signal_latch.h"
#include "runtime/channels/channel_number.h"
#include "runtime/channels/method_channel.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"
#include "runtime/testing/test_hooks.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Created by shared() and owned here; resetForTesting deletes it and sets it back to null.
MeetingMultiProcessController *g_meetingController = nullptr;

// Kept outside the controller, so a test can set its hooks before the controller exists and they
// outlast resetForTesting. An empty hook means not overridden.
MeetingProcessPlatform &meetingPlatformOverride()
{
    static MeetingProcessPlatform platform;
    return platform;
}

template<typename F>
void fillMissingMeetingHook(F &member, const F &fallback)
{
    if (!member)
        member = fallback;
}

// Merges hook by hook: a test that sets only programPath keeps the defaults for the rest. A new
// hook needs its own line here, or it stays empty whenever no override sets it.
MeetingProcessPlatform effectiveMeetingPlatform()
{
    MeetingProcessPlatform platform = meetingPlatformOverride();
    const MeetingProcessPlatform linux = MeetingProcessPlatform::defaults();
    fillMissingMeetingHook(platform.bundleAppIdentifierPrefix, linux.bundleAppIdentifierPrefix);
    fillMissingMeetingHook(platform.codeSignatureTeamIdentifier, linux.codeSignatureTeamIdentifier);
    fillMissingMeetingHook(platform.keychainAccessGroup, linux.keychainAccessGroup);
    fillMissingMeetingHook(platform.groupContainerPath, linux.groupContainerPath);
    fillMissingMeetingHook(platform.applicationSupportPath, linux.applicationSupportPath);
    fillMissingMeetingHook(platform.programPath, linux.programPath);
    fillMissingMeetingHook(platform.runningProcessAlive, linux.runningProcessAlive);
    fillMissingMeetingHook(platform.signalZero, linux.signalZero);
    fillMissingMeetingHook(platform.hardExit, linux.hardExit);
    return platform;
}

qint64 meetingOwnPid()
{
    return QCoreApplication::applicationPid();
}

qint64 meetingUnixSecondsNow()
{
    // Whole seconds, the unit of the launch file's timestamp: 1999 ms gives 1.
    return Clock::current().nowMs() / 1000;
}

// A true or false argument, bare or under `key` in a map; anything else is false.
bool meetingFlagArgument(const QVariant &arguments, const QString &key)
{
    // A map without the key gives an invalid QVariant, which fails the type test. No conversion
    // takes place, so 1 or the text "true" also counts as false.
    const QVariant value = arguments.typeId() == QMetaType::QVariantMap ? arguments.toMap().value(key) : arguments;
    return value.typeId() == QMetaType::Bool && value.toBool();
}

// Wraps a ready result in a task, so that both branches of the channel handler return the same
// type.
QCoro::Task<MethodResult> meetingChannelAnswer(MethodResult result)
{
    co_return result;
}

} // namespace

MeetingMultiProcessController &MeetingMultiProcessController::shared()
{
    if (!g_meetingController)
        g_meetingController = new MeetingMultiProcessController;
    return *g_meetingController;
}

void MeetingMultiProcessController::resetForTesting()
{
    delete g_meetingController;
    g_meetingController = nullptr;
}

void MeetingMultiProcessController::setPlatformForTesting(MeetingProcessPlatform platform)
{
    static bool pending = false;
    meetingPlatformOverride() = std::move(platform);
    // A live controller holds its own merged copy, made in its constructor, and would otherwise go
    // on using the old hooks.
    if (g_meetingController)
        g_meetingController->m_platform = effectiveMeetingPlatform();
    TestHooks::onResetOnce(pending, [] {
        // An empty platform brings back the defaults. The controller is looked up again at reset,
        // as it may by then be gone or a different one.
        meetingPlatformOverride() = MeetingProcessPlatform {};
        if (g_meetingController)
            g_meetingController->m_platform = effectiveMeetingPlatform();
    });
}

MeetingMultiProcessController::MeetingMultiProcessController()
    : m_platform(effectiveMeetingPlatform())
{
}

MeetingMultiProcessController::~MeetingMultiProcessController()
{
    // A child started by a test ends with it; the program's controller is never destroyed.
    if (meetingSubprocess) {
        // Disconnected first, so that the finished signal raised by the kill cannot call
        // applicationDidTerminate on an object being destroyed. The wait is limited to five
        // seconds.
        meetingSubprocess->disconnect(this);
        meetingSubprocess->kill();
        meetingSubprocess->waitForFinished(5000);
    }
}

void MeetingMultiProcessController::registerChannel(BinaryMessenger &messenger)
{
    channel = std::make_unique<MethodChannel>(kChannelName.toString(), messenger);
    // The handler can be called after the controller is gone; the weak pointer turns that into
    // notImplemented.
    const QPointer<MeetingMultiProcessController> weak(this);
    channel->setMethodCallHandler([weak](MethodCall call) {
        if (!weak)
            return meetingChannelAnswer(MethodResult::notImplemented());
        return weak->handle(std::move(call));
    });
    // Called for its side effect: it sets nativeLogDirectoryPath before the registration is
    // logged.
    static_cast<void>(resolveAppGroupPath());
    appendNativeLog(u"channelRegistered"_s);
    installWatchdogIfNeeded();
}

// Answers one channel call. Only launchMeetingSubprocess waits for something; the other branches
// finish at once. The call is taken by value, so it lives in the coroutine's frame and the
// reference to its method name stays valid.
QCoro::Task<MethodResult> MeetingMultiProcessController::handle(MethodCall call)
{
    const QString &method = call.method;
    if (method == u"ping"_s) {
        const std::optional<QString> path = resolveAppGroupPath();
        co_return MethodResult::success(QVariantMap {
            {u"ok"_s, true},
            {u"armed"_s, meetingModeArmed},
            {u"appGroupPath"_s, path ? QVariant(*path) : QVariant()},
            {u"bundlePath"_s, QFileInfo(platform().programPath()).absolutePath()},
        });
    }
    if (method == u"getAppGroupPath"_s) {
        // Arguments that are not a map, or an identifier that is not a string, count as no
        // override and not as an error.
        std::optional<QString> identifier;
        if (call.arguments.typeId() == QMetaType::QVariantMap) {
            const QVariant value = call.arguments.toMap().value(u"appGroupIdentifier"_s);
            if (value.typeId() == QMetaType::QString)
                identifier = value.toString();
        }
        const std::optional<QString> path = resolveAppGroupPath(identifier);
        co_return MethodResult::success(path ? QVariant(*path) : QVariant());
    }
    if (method == u"writeLaunchMeetingPayload"_s) {
        if (call.arguments.typeId() != QMetaType::QVariantMap)
            co_return MethodResult::error(u"bad_args"_s, u"expected map"_s);
        // A failed write reaches the app as write_failed with the text from writeLaunchPayload.
        const Result<void, QString> written = writeLaunchPayload(call.arguments.toMap());
        if (!written)
            co_return MethodResult::error(u"write_failed"_s, written.error());
        co_return MethodResult::success();
    }
    if (method == u"launchMeetingSubprocess"_s)
        co_return co_await launchMeetingSubprocess();
    if (method == u"claimMeetingLaunchConfig"_s) {
        const std::optional<QVariantMap> claimed = claimMeetingLaunchConfig();
        co_return MethodResult::success(claimed ? QVariant(*claimed) : QVariant());
    }
    if (method == u"armMeetingChrome"_s)
        co_return MethodResult::success(armMeetingChrome(meetingFlagArgument(call.arguments, u"isMeeting"_s)));
    if (method == u"setMeetingDockRecording"_s)
        co_return MethodResult::success(setMeetingDockRecording(meetingFlagArgument(call.arguments, u"active"_s)));
    if (method == u"isMeetingModeArmed"_s)
        co_return MethodResult::success(meetingModeArmed);
    if (method == u"hasMeetingSubprocess"_s)
        co_return MethodResult::success(hasMeetingSubprocess());
    if (method == u"activateMeetingSubprocess"_s)
        co_return MethodResult::success(activateMeetingSubprocess());
    co_return MethodResult::notImplemented();
}

// Asks the app whether the main process may quit. Only an explicit false holds it back: a missing
// channel, an error, an answer that is not a bool or a controller destroyed meanwhile all give
// true, so a silent app cannot block quitting with a failed call.
QCoro::Task<bool> MeetingMultiProcessController::askAppBeforeMainQuit()
{
    if (!channel)
        co_return true;
    const QPointer<MeetingMultiProcessController> guard(this);
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QString method = u"onMainAppQuitRequested"_s;
    QVariant noArguments;
    const MethodResult answer = co_await channel->invokeMethod(std::move(method), std::move(noArguments));
    // The controller may have been deleted during the wait; no member may be touched before this
    // test.
    if (!guard)
        co_return true;
    if (answer.isSuccess() && answer.value().typeId() == QMetaType::Bool)
        co_return answer.value().toBool();
    co_return true;
}

// Writes the payload as the whole new launch file, except that a known pid survives and parent_pid
// is maintained here. Damaged JSON stops the write with the parser's error, while a missing file
// or one that holds no object is replaced.
Result<void, QString> MeetingMultiProcessController::writeLaunchPayload(QVariantMap payload)
{
    const Result<QString, MeetingFileError> location = launchFileURL();
    if (!location)
        return location.error().description;
    const QString &path = location.value();
    const MeetingJsonFileRead existing = readMeetingJsonFile(path);
    if (existing.status == MeetingJsonFileRead::Status::invalidJson)
        return existing.error;
    // With pid 42 in the file, a payload without a numeric pid keeps 42 and a payload with pid 7
    // writes 7. Without this, a later write by the app would erase the pid the child looks for.
    if (existing.status == MeetingJsonFileRead::Status::object && !isChannelNumber(payload.value(u"pid"_s))) {
        const QJsonValue pid = existing.object.value(u"pid"_s);
        if (pid.isDouble() && pid.toDouble() >= 1)
            payload.insert(u"pid"_s, pid.toVariant());
    }
    // An armed process is the child, so it must not enter itself as the parent; whatever
    // parent_pid the payload holds is left alone.
    if (!meetingModeArmed)
        payload.insert(u"parent_pid"_s, meetingOwnPid());
    const Result<void, QString> written
        = writeMeetingJsonFileAtomically(path, QJsonObject::fromVariantMap(payload), MeetingJsonLayout::pretty);
    if (!written)
        return written.error();
    appendNativeLog(u"wroteLaunchFile,path:"_s + path);
    return {};
}

// Stamps the file, starts the program and waits until it has either started or failed to. Once the
// child runs, a failed pid write does not undo the launch: the reply is still a success and
// carries pid_write_error.
QCoro::Task<MethodResult> MeetingMultiProcessController::launchMeetingSubprocess()
{
    const QString program = platform().programPath();
    // The child decides its role from the file: a fresh timestamp is there
    // before it starts, its own pid right after, never a half-made handshake.
    {
        const Result<void, QString> stamped = updateLaunchFile({});
        // A failed stamp is only logged, and the launch goes on.
        if (!stamped)
            appendNativeLog(u"timestampWriteFailed,error:"_s + stamped.error());
    }
    auto *process = new QProcess(this);
    process->setProgram(program);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // A child object of the process, so both go together. It fires on a start or on a failed
    // start, which gives the coroutine a single thing to wait for.
    auto *started = new SignalLatch(process);
    // Shared between the signal handler and the coroutine, so the text outlives either of them.
    const auto failureText = std::make_shared<QString>();
    connect(process, &QProcess::started, started, &SignalLatch::fire);
    connect(process, &QProcess::errorOccurred, started, [process, started, failureText](QProcess::ProcessError error) {
        // Other errors, such as a crash, come after the start and must not be reported as a failed
        // launch.
        if (error == QProcess::FailedToStart && !started->isFired()) {
            *failureText = process->errorString();
            started->fire();
        }
    });
    appendNativeLog(u"openApplication,bundle:"_s + program);
    const QPointer<MeetingMultiProcessController> guard(this);
    const QPointer<QProcess> child(process);
    process->start();
    // start() can fail before it returns, and the latch has then already fired; waiting for its
    // signal after that would never end.
    if (!started->isFired())
        co_await qCoro(started, &SignalLatch::fired);
    // Either object may have been destroyed during the wait. The reply uses only the local copy of
    // the program path.
    if (!guard || !child)
        co_return MethodResult::error(u"launch_failed"_s, u"runningApp is nil"_s, QVariantMap {{u"bundle"_s, program}});
    const QVariantMap details {{u"bundle"_s, program}};
    const QString failure = *failureText;
    // No failure text but not running means that the child started and has already ended, which is
    // also reported as a failed launch.
    if (!failure.isEmpty() || process->state() == QProcess::NotRunning) {
        const QString description = failure.isEmpty() ? u"runningApp is nil"_s : failure;
        appendNativeLog(failure.isEmpty() ? u"openApplicationFailed,error:runningAppNil"_s
                                          : QString(u"openApplicationFailed,error:"_s + failure));
        process->deleteLater();
        co_return MethodResult::error(u"launch_failed"_s, description, details);
    }
    // Stored now and captured by value below, because processId() returns 0 once the process has
    // ended.
    const qint64 childPid = process->processId();
    meetingSubprocess = process;
    m_meetingSubprocessPid = childPid;
    connect(process, &QProcess::finished, this, [this, childPid] {
        if (childTerminateObserver)
            applicationDidTerminate(childPid);
    });
    activateMeetingSubprocess();
    const Result<void, QString> updated = updateLaunchFile(childPid);
    QVariantMap reply {{u"pid"_s, childPid}, {u"bundle"_s, program}};
    if (!updated) {
        appendNativeLog(u"pidWriteFailed,error:"_s + updated.error());
        reply.insert(u"pid_write_error"_s, updated.error());
    }
    appendNativeLog(u"launchOk,childPid:"_s + QString::number(childPid) + u",pidWriteError:"_s
                    + (updated ? u"nil"_s : updated.error()));
    co_return MethodResult::success(reply);
}

// Reads the file, changes only the handshake fields and passes the result to writeLaunchPayload,
// so other keys the app has stored survive. With {"spike": true} and child 42 the file gains pid,
// parent_pid and timestamp next to spike. Without a child pid, one already in the file stays.
Result<void, QString> MeetingMultiProcessController::updateLaunchFile(std::optional<qint64> childPid)
{
    const Result<QString, MeetingFileError> location = launchFileURL();
    if (!location)
        return location.error().description;
    const MeetingJsonFileRead existing = readMeetingJsonFile(location.value());
    // Stops here on damaged JSON, so the broken content is not replaced by a payload that lacks
    // the app's keys.
    if (existing.status == MeetingJsonFileRead::Status::invalidJson)
        return existing.error;
    QVariantMap payload;
    if (existing.status == MeetingJsonFileRead::Status::object)
        payload = existing.object.toVariantMap();
    if (childPid)
        payload.insert(u"pid"_s, *childPid);
    payload.insert(u"parent_pid"_s, meetingOwnPid());
    payload.insert(u"timestamp"_s, meetingUnixSecondsNow());
    return writeLaunchPayload(payload);
}

// Arms this process if the launch file is meant for it, and returns the file's content as its
// configuration. Any mismatch gives nullopt and leaves the process unarmed.
std::optional<QVariantMap> MeetingMultiProcessController::claimMeetingLaunchConfig()
{
    if (meetingModeArmed) {
        // The file is gone after the first claim, so a repeated call answers from the saved
        // configuration, marked with already_armed.
        QVariantMap again = claimedLaunchPayload.value_or(QVariantMap {});
        again.insert(u"already_armed"_s, true);
        if (!again.contains(u"spike"_s))
            again.insert(u"spike"_s, false);
        return again;
    }
    const Result<QString, MeetingFileError> location = launchFileURL();
    if (!location)
        return std::nullopt;
    const QString &path = location.value();
    const MeetingJsonFileRead file = readMeetingJsonFile(path);
    if (file.status != MeetingJsonFileRead::Status::object)
        return std::nullopt;
    const std::optional<qint64> pid = readMeetingProcessId(file.object, u"pid"_s);
    // Tested before the age, so that a file naming another process, or none yet, stays on disk for
    // the process it belongs to.
    if (!pid || *pid < 1 || *pid != meetingOwnPid())
        return std::nullopt;
    const qint64 timestamp = readMeetingTimestamp(file.object);
    const qint64 now = meetingUnixSecondsNow();
    // An absent or unusable timestamp reads as 0 and is refused. An age of exactly
    // kLaunchMaxAgeSeconds still passes.
    if (timestamp > 0 && now - timestamp <= kLaunchMaxAgeSeconds) {
        meetingModeArmed = true;
        // Removed at once, so that the same launch cannot be claimed twice; everything below works
        // from the copy in memory.
        QFile::remove(path);
        appendNativeLog(u"claimSuccess,pid:"_s + QString::number(meetingOwnPid()));
        // A missing parent pid does not undo the claim; the child then runs without a watchdog on
        // its parent.
        const std::optional<qint64> parentPid = readMeetingProcessId(file.object, u"parent_pid"_s);
        if (parentPid)
            startParentWatchdog(*parentPid);
        else
            appendNativeLog(u"claimMissingParentPid,watchdogSkipped"_s);
        QVariantMap config = file.object.toVariantMap();
        // The pid has served its purpose and is left out of the configuration, whereas parent_pid
        // stays in it.
        config.remove(u"pid"_s);
        config.insert(u"claimed"_s, true);
        if (!config.contains(u"spike"_s))
            config.insert(u"spike"_s, false);
        claimedLaunchPayload = config;
        return config;
    }
    // The file names this process but is too old; removing it keeps it from being examined again.
    QFile::remove(path);
    appendNativeLog(u"claimRejected,reason:staleTimestamp,timestamp:"_s + QString::number(timestamp) + u",now:"_s
                    + QString::number(now));
    return std::nullopt;
}

// Judges, without claiming, whether this start looks like a meeting launch. It neither removes the
// file nor arms the process, so claimMeetingLaunchConfig can still do its work afterwards.
bool MeetingMultiProcessController::shouldSkipNativeSplashForMeetingLaunch()
{
    if (meetingModeArmed)
        return true;
    const Result<QString, MeetingFileError> location = launchFileURL();
    if (!location)
        return false;
    const MeetingJsonFileRead file = readMeetingJsonFile(location.value());
    if (file.status != MeetingJsonFileRead::Status::object)
        return false;
    const qint64 timestamp = readMeetingTimestamp(file.object);
    if (timestamp <= 0 || meetingUnixSecondsNow() - timestamp > kLaunchMaxAgeSeconds)
        return false;
    const std::optional<qint64> pid = readMeetingProcessId(file.object, u"pid"_s);
    // A missing pid counts as a yes, because the parent can only add it after the child has
    // started. A pid that belongs to another process is a no.
    return !pid || *pid < 1 || *pid == meetingOwnPid();
}

// Only NotRunning is excluded, so a child that is still starting counts as present.
bool MeetingMultiProcessController::hasMeetingSubprocess() const
{
    return meetingSubprocess && meetingSubprocess->state() != QProcess::NotRunning;
}

// 0 stands for no running child, which keeps the pid of an ended one from being handed out.
qint64 MeetingMultiProcessController::meetingSubprocessPid() const
{
    return hasMeetingSubprocess() ? meetingSubprocess->processId() : 0;
}

bool MeetingMultiProcessController::activateMeetingSubprocess()
{
    // Raising another process's window is the window manager's to grant; it
    // may refuse quietly (Wayland), the child is there all the same.
    return hasMeetingSubprocess();
}

} // namespace nolk
