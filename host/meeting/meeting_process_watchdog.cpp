// The watch each side keeps on the other: the main process on the child it
// started, the meeting process on its parent.

#include "host/meeting/meeting_launch_file.h"
#include "host/meeting/meeting_multi_process_controller.h"
#include "runtime/async/spawn.h"
#include "runtime/channels/method_channel.h"
#include "runtime/clock/clock.h"
#include "runtime/clock/timer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>

#include <cerrno>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk {
namespace {

// Whole seconds for the exit files' timestamps; the division drops the rest, so 5999 ms gives 5.
qint64 watchdogNowSeconds()
{
    return Clock::current().nowMs() / 1000;
}

} // namespace

// May be called again: each flag lets its part run once, so the quit handler is connected a single
// time and the child is not ended twice.
void MeetingMultiProcessController::installWatchdogIfNeeded()
{
    if (!terminateObserver) {
        terminateObserver = true;
        const QPointer<MeetingMultiProcessController> weak(this);
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [weak] {
            if (weak)
                weak->terminateMeetingSubprocessForMainExit();
        });
    }
    // The children this process starts report their end through their QProcess
    // (see launchMeetingSubprocess); from here on those reports count.
    if (!childTerminateObserver)
        childTerminateObserver = true;
}

// Only the end of the child now on record counts. Once terminateMeetingSubprocessForMainExit has
// zeroed the pid, a late report for that child, say pid 4200 against 0, stops at this check and
// writes no exit file.
void MeetingMultiProcessController::applicationDidTerminate(qint64 pid)
{
    if (!meetingSubprocess || m_meetingSubprocessPid != pid || pid <= 0)
        return;
    // Forgotten before the notification, so a second report of the same end finds no child and is
    // dropped.
    meetingSubprocess = nullptr;
    m_meetingSubprocessPid = 0;
    appendNativeLog(u"childTerminated,pid:"_s + QString::number(pid) + u",writeOrphanExit:true"_s);
    notifyMeetingSubprocessTerminated(true, 1);
}

void MeetingMultiProcessController::terminateMeetingSubprocessForMainExit()
{
    // Cleared first: the end this causes is no orphan, and no exit file is written for it.
    const QPointer<QProcess> child = meetingSubprocess;
    // Copied while it is still known: the log line below needs it after the member is zeroed.
    const qint64 childPid = m_meetingSubprocessPid;
    meetingSubprocess = nullptr;
    m_meetingSubprocessPid = 0;
    if (!child || child->state() == QProcess::NotRunning)
        return;
    appendNativeLog(u"mainWillTerminate,forceTerminateChildPid:"_s + QString::number(childPid));
    // The force-terminate request, not a polite quit; reaped, so that no zombie is left behind.
    child->kill();
    // The wait blocks this thread, so it is bounded: quitting is held up by about a second at
    // most.
    child->waitForFinished(1000);
}

// Leaves an exit file for the ended child unless one exists, then tells the channel in either
// case. wroteOrphanExit is true only if this call wrote the file; a file already there, an unknown
// container or a failed write all report false.
void MeetingMultiProcessController::notifyMeetingSubprocessTerminated(bool orphan, int needSave)
{
    bool wroteOrphanExit = false;
    const Result<QString, MeetingFileError> location = exitFileURL();
    if (!location) {
        appendNativeLog(u"orphanExitWriteFailed,error:"_s + location.error().description);
    } else if (const QString &path = location.value(); QFileInfo::exists(path)) {
        // An existing file wins: overwriting it would replace its contents with this generic
        // orphan record.
        appendNativeLog(u"exitFileAlreadyPresent,skipOrphanWrite,path:"_s + path);
    } else {
        const QJsonObject exit {
            {u"meetingId"_s, QJsonValue::Null},
            {u"needSave"_s, needSave},
            {u"orphan"_s, orphan},
            {u"timestamp"_s, watchdogNowSeconds()},
        };
        const Result<void, QString> written = writeMeetingJsonFileAtomically(path, exit, MeetingJsonLayout::pretty);
        if (written) {
            wroteOrphanExit = true;
            appendNativeLog(u"wroteOrphanExit,needSave:"_s + QString::number(needSave) + u",path:"_s + path);
        } else {
            appendNativeLog(u"orphanExitWriteFailed,error:"_s + written.error());
        }
    }
    if (!channel)
        return;
    // No answer is awaited: the call runs on by itself.
    spawn(kMeetingMultiProcessLogTag, u"onMeetingSubprocessTerminated"_s,
          channel->invokeMethod(
              u"onMeetingSubprocessTerminated"_s,
              QVariantMap {{u"orphan"_s, orphan}, {u"needSave"_s, needSave}, {u"wroteOrphanExit"_s, wroteOrphanExit}}));
}

// Replaces any earlier watch. The old timer goes before the checks, so a call outside meeting mode
// or with an unusable pid also ends the watch that was running.
void MeetingMultiProcessController::startParentWatchdog(qint64 parentPid)
{
    if (parentWatchdogTimer) {
        parentWatchdogTimer->stop();
        parentWatchdogTimer->deleteLater();
        parentWatchdogTimer = nullptr;
    }
    if (!meetingModeArmed)
        return;
    // Pid 1 is the system's init process, which does not end while the system runs, and 0 or
    // negative values address process groups in kill(). Watching our own pid would never report an
    // end either.
    if (parentPid < 2 || parentPid == QCoreApplication::applicationPid()) {
        appendNativeLog(u"parentWatchdogSkipped,reason:invalidParentPid,parentPid:"_s + QString::number(parentPid));
        return;
    }
    parentWatchdogTimer = new Timer(this);
    parentWatchdogTimer->setInterval(std::chrono::milliseconds(kParentWatchIntervalMs));
    const QPointer<MeetingMultiProcessController> weak(this);
    connect(parentWatchdogTimer, &Timer::timeout, this, [weak, parentPid] {
        if (weak)
            weak->parentWatchdogTick(parentPid);
    });
    // The first check comes one interval later, after 1000 ms, not at once.
    parentWatchdogTimer->start();
    appendNativeLog(u"parentWatchdogStarted,parentPid:"_s + QString::number(parentPid));
}

bool MeetingMultiProcessController::parentWatchdogActive() const
{
    // The pointer is null before the first start and after a stop, so it is tested first.
    return parentWatchdogTimer && parentWatchdogTimer->isActive();
}

// Once the parent is gone the order matters: the marker is written before hardExit, because the
// default one ends the process on the spot and nothing after it would run.
void MeetingMultiProcessController::parentWatchdogTick(qint64 parentPid)
{
    if (isParentProcessAlive(parentPid))
        return;
    appendNativeLog(u"parentGone,hardExitMeetingSubprocess,parentPid:"_s + QString::number(parentPid));
    if (parentWatchdogTimer) {
        parentWatchdogTimer->stop();
        // This runs inside the timer's own timeout signal, so the object is deleted later, from
        // the event loop, and not under its caller.
        parentWatchdogTimer->deleteLater();
        parentWatchdogTimer = nullptr;
    }
    writeWatchdogExitMarker(parentPid);
    platform().hardExit(0);
}

// Asks the process table first and signal 0 only when that gives no answer. A zombie parent shows
// why: kill(pid, 0) still succeeds for it, while the table already says it has ended.
bool MeetingMultiProcessController::isParentProcessAlive(qint64 pid)
{
    if (const std::optional<bool> running = platform().runningProcessAlive(pid))
        return *running;
    const MeetingSignalProbe probe = platform().signalZero(pid);
    if (probe.returnValue == 0)
        return true;
    // Only ESRCH proves that no such process exists. Any other error, such as EPERM for a process
    // of another user, counts as alive, since a wrong "gone" would end a running meeting.
    if (probe.error == ESRCH)
        return false;
    appendNativeLog(u"parentProbeTreatAsAlive,parentPid:"_s + QString::number(pid) + u",killRc:"_s
                    + QString::number(probe.returnValue) + u",errno:"_s + QString::number(probe.error));
    return true;
}

// The meeting process's own record of a lost parent. It shares the exit file with
// notifyMeetingSubprocessTerminated and, like it, keeps a file that is already there. Failures are
// only logged, so the caller goes on to exit.
void MeetingMultiProcessController::writeWatchdogExitMarker(qint64 parentPid)
{
    const Result<QString, MeetingFileError> location = exitFileURL();
    if (!location) {
        appendNativeLog(u"watchdogExitMarkerFailed,error:"_s + location.error().description);
        return;
    }
    const QString &path = location.value();
    if (QFileInfo::exists(path))
        return;
    const QJsonObject marker {
        {u"orphan"_s, true},
        {u"needSave"_s, 1},
        {u"reason"_s, u"parent_watchdog"_s},
        {u"parent_pid"_s, parentPid},
        {u"timestamp"_s, watchdogNowSeconds()},
    };
    const Result<void, QString> written = writeMeetingJsonFileAtomically(path, marker, MeetingJsonLayout::compact);
    if (!written) {
        appendNativeLog(u"watchdogExitMarkerFailed,error:"_s + written.error());
        return;
    }
    appendNativeLog(u"wroteWatchdogExitMarker,path:"_s + path);
}

} // namespace nolk
