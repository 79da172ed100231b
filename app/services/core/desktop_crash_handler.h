#pragma once

#include <QtCore/QString>

#include <cstddef>
#include <cstdint>

namespace nolk {

// Writes a crash report when the process dies of SIGSEGV, SIGABRT, SIGBUS,
// SIGFPE or SIGILL. The handler only calls async-signal-safe functions: the
// folder is opened, the names and texts are prepared when it is installed.
// Reports are named "Nolk-2025-03-01-090507.crash" (a "-N" before the
// extension when the name is taken), the form the report collector takes.
class DesktopCrashHandler final {
public:
    // Installs the handler for this process, writing into `directory`
    // (created when missing). False when the folder cannot be used.
    static bool install(const QString &directory);
    // install() into the crash-report folder of the application data folder.
    static bool install();
    static bool isInstalled();

    // "Nolk-YYYY-MM-DD-HHMMSS" for the local time of `epochSeconds` at the
    // given offset, "-counter" when counter > 0, then ".crash". Writes a
    // terminated string into `out` and returns its length (0 when it does
    // not fit). Safe inside a signal handler.
    static std::size_t formatReportName(char *out, std::size_t size, std::int64_t epochSeconds, int utcOffsetSeconds,
                                        int counter);
};

} // namespace nolk
