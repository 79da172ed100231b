#pragma once

// Brings the debug lines of record windows and of a meeting process to the
// main window's console: the secondary engine appends every line to a shared
// file as well, and the main window tails that file every 200 ms and prints
// each new line with a prefix that says where it came from.

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace nolk {

// Where the main window prints forwarded lines; the process's standard error
// unless a test listens.
using MeetingForwardedLinePrinter = std::function<void(const QString &line)>;
void setMeetingForwardedLinePrinterForTesting(MeetingForwardedLinePrinter printer);

// "meeting_subwindow.log" in the application support folder, shared by the
// record windows. Kept across windows, but rotated once it passes
// kRotateBytes, so that it cannot grow without end.
class MeetingSubWindowLogBridge final {
public:
    static constexpr QStringView kFileName = u"meeting_subwindow.log";
    static constexpr QStringView kConsolePrefix = u"[MeetingSubWin] ";
    static constexpr qint64 kRotateBytes = 4 * 1024 * 1024;

    MeetingSubWindowLogBridge() = delete;

    static QString filePath();
    // Once per engine: every later non-empty log line goes to the shared file too.
    static void installWriter(const QString &windowId);
    static void appendSharedLine(const QString &line);
    static void startForwardingToConsole();
};

// "meeting_subprocess.log" in the app-group folder, emptied by each meeting
// process at its start.
class MeetingSubprocessLogBridge final {
public:
    static constexpr QStringView kFileName = u"meeting_subprocess.log";
    static constexpr QStringView kConsolePrefix = u"[MeetingSub] ";

    MeetingSubprocessLogBridge() = delete;

    // Nothing without an app-group folder.
    [[nodiscard]] static QCoro::Task<> installWriter();
    static void appendLine(const QString &line);
    static void startForwardingToConsole();
};

} // namespace nolk
