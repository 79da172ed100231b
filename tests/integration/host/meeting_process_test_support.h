#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <chrono>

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

} // namespace nolk::test
