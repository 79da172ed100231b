#pragma once

class QString;

namespace nolk {

// Every engine holds a shared advisory lock on the log file it writes, so that
// trimming and clearing in another engine can tell a live file from a
// finished one. The lock goes with the process, a crash included.
class DesktopLogFileLock final {
public:
    // Marks an open log file as being written by this engine.
    static bool holdShared(int fd);
    // True when a running engine holds the file (through another open file).
    static bool isHeldByAnotherEngine(const QString &path);
    // Deletes the file unless a running engine holds it; false when kept or
    // when the deletion failed.
    static bool removeUnlessHeld(const QString &path);
};

} // namespace nolk
