#pragma once

#include <QtCore/QString>

#include <functional>
#include <optional>

class QObject;

namespace nolk {

// How the kernel answered a probe with signal 0.
struct MeetingSignalProbe {
    int returnValue = 0;
    int error = 0; // errno after the call
};

// What the meeting process controller asks of the system: code-signing and
// keychain facts, the app-group container, the program and its processes.
// Tests replace single members; `defaults()` is the Linux layer.
struct MeetingProcessPlatform {
    // Sources of the developer team prefix. Linux has no bundle information,
    // code signature or keychain access group: all three give none there.
    std::function<std::optional<QString>()> bundleAppIdentifierPrefix;
    std::function<std::optional<QString>()> codeSignatureTeamIdentifier;
    std::function<std::optional<QString>()> keychainAccessGroup;
    // The container folder of a group identifier that passed the checks; empty when there is none.
    std::function<QString(const QString &identifier)> groupContainerPath;
    // The user's application support folder; empty when unknown.
    std::function<QString()> applicationSupportPath;
    // The program a new instance runs, and the folder it lies in.
    std::function<QString()> programPath;
    // Whether the system knows a process of that id: its answer is whether it
    // still runs (a zombie has ended); none when it knows no such process.
    std::function<std::optional<bool>(qint64 pid)> runningProcessAlive;
    std::function<MeetingSignalProbe(qint64 pid)> signalZero;
    // Ends this process at once with `status`: no quit sequence runs.
    std::function<void(int status)> hardExit;

    static MeetingProcessPlatform defaults();
};

} // namespace nolk
