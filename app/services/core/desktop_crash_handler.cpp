/*
 * Writes a text report when the process gets a fatal signal, then lets the default action end it.
 * install() must run first, in normal context: it opens the report directory, caches the
 * executable path, version and UTC offset in one global state, and registers onCrash. The handler
 * works from that state with stack buffers and direct system calls instead of Qt. The first thread
 * to crash claims the report, and other crashing threads wait for the process to end.
 */
#include "app/services/core/desktop_crash_handler.h"

#include "app/services/core/desktop_crash_report_collector.h"
#include "runtime/clock/clock.h"
#include "runtime/paths/standard_paths.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QFile>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace nolk {
namespace {

// Registering and resetting both walk this list. A signal added here also needs a case in
// signalName, or its report says "unknown".
constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr std::size_t kAltStackSize = 64 * 1024;
constexpr int kMaxNameAttempts = 100;
constexpr int kMaxFrames = 64;

// Everything the handler reads, prepared by install().
struct CrashState {
    // -1 means no directory is open yet, and writeReport then returns without a report.
    std::atomic<int> directoryFd {-1};
    char executable[4096] = {};
    char version[64] = {};
    std::atomic<int> utcOffsetSeconds {0};
    // 0 means that no thread is handling a crash; otherwise the kernel id of the one that is.
    std::atomic<long> handlingThread {0};
    bool installed = false;
    void *altStack = nullptr;
};

CrashState g_state;

struct CivilTime {
    std::int64_t year;
    int month, day, hour, minute, second;
};

// Days-to-civil conversion (proleptic Gregorian), no library call.
CivilTime breakDown(std::int64_t epochSeconds, int offset)
{
    const std::int64_t local = epochSeconds + offset;
    std::int64_t days = local / 86400;
    std::int64_t rem = local % 86400;
    // C++ division rounds towards zero, so times before 1970 need the remainder moved into
    // 0..86399. One hour before the epoch gives days 0, rem -3600, corrected to days -1, rem
    // 82800: 23:00 on the previous day.
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    // Counts days from 1 March of year 0, which puts the leap day at the end of each computed
    // year. Eras are 400-year blocks of 146097 days.
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March as 0. For 1970-01-01 doy is 306, so mp is 10, which becomes day
    // 1 of month 1; January and February then add one to the year.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day, int(rem / 3600), int(rem % 3600 / 60), int(rem % 60)};
}

// A tiny append-only text buffer on the stack.
struct Text {
    char *out;
    std::size_t size;
    std::size_t used = 0;
    bool overflow = false;

    // One byte is held back for the terminator, so a buffer of 4 takes 3 characters. Later ones
    // are dropped and overflow stays set.
    void put(char c)
    {
        if (used + 1 >= size) {
            overflow = true;
            return;
        }
        out[used++] = c;
    }
    void put(const char *s)
    {
        while (*s)
            put(*s++);
    }
    // Digits are produced lowest first, padded with zeros and emitted in reverse: 7 with width 2
    // is stored as '7', '0' and comes out as "07".
    void number(std::uint64_t value, int width = 1, int base = 10)
    {
        char digits[24];
        int n = 0;
        do {
            const int d = int(value % unsigned(base));
            digits[n++] = char(d < 10 ? '0' + d : 'a' + d - 10);
            value /= unsigned(base);
        } while (value > 0 && n < int(sizeof digits));
        while (n < width && n < int(sizeof digits))
            digits[n++] = '0';
        while (n > 0)
            put(digits[--n]);
    }
    void signedNumber(std::int64_t value)
    {
        if (value < 0) {
            put('-');
            // Adding one before negating keeps the smallest int64 value from overflowing.
            number(std::uint64_t(-(value + 1)) + 1);
        } else {
            number(std::uint64_t(value));
        }
    }
    void finish() { out[used < size ? used : size - 1] = 0; }
};

// write() may take only part of the data or be interrupted, so the loop carries on from where it
// stopped. On any other error the rest is given up silently.
void writeAll(int fd, const char *data, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        length -= std::size_t(n);
    }
}

void writeText(int fd, const char *text)
{
    writeAll(fd, text, std::strlen(text));
}

const char *signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    }
    return "unknown";
}

// Reads until end of file rather than asking for a size, which files under /proc do not report
// usefully.
void copyFile(int out, const char *path)
{
    const int in = ::open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    char block[4096];
    for (;;) {
        const ssize_t n = ::read(in, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        writeAll(out, block, std::size_t(n));
    }
    ::close(in);
}

void writeReport(int signal, const siginfo_t *info)
{
    const int directory = g_state.directoryFd.load();
    if (directory < 0)
        return;
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int offset = g_state.utcOffsetSeconds.load();

    char name[128];
    int fd = -1;
    // O_EXCL makes an existing report fail with EEXIST, and the next counter gives a new name, up
    // to 100 tries. Any other error ends the attempt, since another name would not help.
    for (int counter = 0; counter < kMaxNameAttempts && fd < 0; ++counter) {
        if (DesktopCrashHandler::formatReportName(name, sizeof name, now.tv_sec, offset, counter) == 0)
            return;
        fd = ::openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != EEXIST)
            return;
    }
    if (fd < 0)
        return;

    char line[512];
    Text t {line, sizeof line};
    t.put("Nolk crash report\nProcess: Nolk [");
    t.number(std::uint64_t(::getpid()));
    t.put("]\nThread: ");
    t.number(std::uint64_t(::syscall(SYS_gettid)));
    t.put("\nDate/Time: ");
    const CivilTime c = breakDown(now.tv_sec, offset);
    t.signedNumber(c.year);
    t.put('-');
    t.number(unsigned(c.month), 2);
    t.put('-');
    t.number(unsigned(c.day), 2);
    t.put(' ');
    t.number(unsigned(c.hour), 2);
    t.put(':');
    t.number(unsigned(c.minute), 2);
    t.put(':');
    t.number(unsigned(c.second), 2);
    t.put(offset < 0 ? " -" : " +");
    // The sign is already written, so the hours and minutes come from the absolute value: -12600
    // seconds prints as "-0330".
    const int absOffset = offset < 0 ? -offset : offset;
    t.number(unsigned(absOffset / 3600), 2);
    t.number(unsigned(absOffset % 3600 / 60), 2);
    t.put("\nSignal: ");
    t.number(unsigned(signal));
    t.put(" (");
    t.put(signalName(signal));
    t.put(")\nCode: ");
    t.signedNumber(info ? info->si_code : 0);
    t.put("\nAddress: 0x");
    t.number(std::uint64_t(reinterpret_cast<std::uintptr_t>(info ? info->si_addr : nullptr)), 16, 16);
    t.put('\n');
    t.finish();
    // The header is written before the backtrace is taken, so it is already in the file if
    // unwinding faults.
    writeAll(fd, line, t.used);
    writeText(fd, "Path: ");
    writeText(fd, g_state.executable);
    writeText(fd, "\nVersion: ");
    writeText(fd, g_state.version);
    writeText(fd, "\n\nBacktrace:\n");
    void *frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, count, fd);
    // Addresses are only useful with the load addresses beside them.
    writeText(fd, "\nMemory map:\n");
    // The map shows where each library was loaded, which turns raw frame addresses into offsets
    // within a library.
    copyFile(fd, "/proc/self/maps");
    ::close(fd);
}

void restoreDefaults()
{
    struct sigaction action { };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

void onCrash(int signal, siginfo_t *info, void *)
{
    const int savedErrno = errno;
    const long self = long(::syscall(SYS_gettid));
    long expected = 0;
    // On failure the exchange stores the current owner in expected, which separates a fault inside
    // the handler from a crash on a second thread.
    if (!g_state.handlingThread.compare_exchange_strong(expected, self)) {
        if (expected == self) {
            // The handler itself faulted: let the default action end the process.
            restoreDefaults();
            ::raise(signal);
            return;
        }
        // Another thread is writing the report and will end the process.
        for (;;)
            ::pause();
    }
    // The defaults come back only after the report, so that a different signal raised while
    // writing it still reaches the branch above.
    writeReport(signal, info);
    restoreDefaults();
    errno = savedErrno;
    // Delivered with the default action once the handler returns; a fault
    // re-executes its instruction and ends the process the same way.
    ::raise(signal);
}

} // namespace

// Returns the length without the terminator, or 0 if the buffer is missing or too small. Epoch 0
// at offset 0 gives "Nolk-1970-01-01-000000.crash", 28 characters needing 29 bytes; counter 2 puts
// "-2" before ".crash". It also runs inside the signal handler, so it must not allocate.
std::size_t DesktopCrashHandler::formatReportName(char *out, std::size_t size, std::int64_t epochSeconds,
                                                  int utcOffsetSeconds, int counter)
{
    if (!out || size == 0)
        return 0;
    const CivilTime c = breakDown(epochSeconds, utcOffsetSeconds);
    Text t {out, size};
    t.put("Nolk-");
    t.number(std::uint64_t(c.year < 0 ? 0 : c.year), 4);
    t.put('-');
    t.number(unsigned(c.month), 2);
    t.put('-');
    t.number(unsigned(c.day), 2);
    t.put('-');
    t.number(unsigned(c.hour), 2);
    t.number(unsigned(c.minute), 2);
    t.number(unsigned(c.second), 2);
    if (counter > 0) {
        t.put('-');
        t.number(unsigned(counter));
    }
    t.put(".crash");
    if (t.overflow) {
        out[0] = 0;
        return 0;
    }
    t.finish();
    return t.used;
}

bool DesktopCrashHandler::install()
{
    return install(DesktopCrashReportCollector::crashReportDirectory());
}

// May be called again: the directory, path, version and offset are refreshed, while the handlers
// and their stack are set up once. False means that the directory could not be prepared or opened,
// and the earlier state is left as it was.
bool DesktopCrashHandler::install(const QString &directory)
{
    if (directory.isEmpty() || !StandardPaths::ensurePrivateDirectory(directory))
        return false;
    const int fd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The new descriptor is published before the old one is closed, so g_state does not hold a
    // closed number.
    const int previous = g_state.directoryFd.exchange(fd);
    if (previous >= 0)
        ::close(previous);

    const ssize_t n = ::readlink("/proc/self/exe", g_state.executable, sizeof g_state.executable - 1);
    // readlink() adds no terminator and returns -1 on failure, which leaves an empty path here.
    g_state.executable[n > 0 ? n : 0] = 0;
    QByteArray version = QCoreApplication::applicationVersion().toUtf8();
    if (version.isEmpty())
        version = "unknown";
    std::strncpy(g_state.version, version.constData(), sizeof g_state.version - 1);
    // Converting to local time is not safe in a handler; the offset of the
    // moment of installation names the reports.
    g_state.utcOffsetSeconds = Clock::current().now().offsetFromUtc();

    if (g_state.installed)
        return true;
    // The first backtrace() loads the unwinder, which allocates: not in the handler.
    void *frame = nullptr;
    ::backtrace(&frame, 1);

    // A stack of its own, so that a stack overflow still gets its report.
    g_state.altStack = std::malloc(kAltStackSize);
    // Without this memory the handlers are still registered and run on the normal stack.
    // sigaltstack() applies to the calling thread only. The block is not freed, because the
    // handler may need it until the process ends.
    if (g_state.altStack) {
        stack_t stack {};
        stack.ss_sp = g_state.altStack;
        stack.ss_size = kAltStackSize;
        ::sigaltstack(&stack, nullptr);
    }
    struct sigaction action { };
    action.sa_sigaction = onCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
    g_state.installed = true;
    return true;
}

bool DesktopCrashHandler::isInstalled()
{
    return g_state.installed;
}

} // namespace nolk
