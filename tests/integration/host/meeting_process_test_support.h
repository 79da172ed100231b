#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <chrono>

namespace nolk {
class MethodResult;
}

namespace nolk::test {

// A real Nolk starts, loads the application library and claims under the sanitizers.
inline constexpr std::chrono::seconds kMeetingProcessBound {60};

// The folder both processes find without a team identifier: the fallback in Application Support.
QString meetingFallbackFolder();
QString meetingLaunchFilePath();
QString meetingExitFilePath();
QString meetingNativeLogPath();
QString meetingNativeLogText();

void writeMeetingJson(const QString &path, const QJsonObject &object);
QJsonObject readMeetingJson(const QString &path);

// The id of a process that has ended and been reaped.
qint64 endedProcessId();
qint64 unixSecondsNow();

// A session bus nobody listens on, for this process and what it starts.
void pointSessionBusAtNothing();

// The Nolk program next to the test.
QString nolkProgramPath();
// Whether the process runs (a zombie does not).
bool meetingProcessRuns(qint64 pid);
// A fresh controller in this process that starts Nolk as its meeting process, on a bus nobody listens on.
void useNolkForMeetingProcesses();
// A call on the multi-process channel from the application's side.
MethodResult callMeetingChannel(const QString &method, const QVariant &arguments = {},
                                std::chrono::milliseconds bound = kMeetingProcessBound);
// Registers this process's controller and has it write a launch and start Nolk as its meeting
// process, as a main process does; the child's id (0 when it did not start).
qint64 launchNolkMeetingProcess();

} // namespace nolk::test
