// Installs the crash handler, says so, and then dies the way its argument asks.
#include "app/services/core/desktop_crash_handler.h"

#include <QtCore/QCoreApplication>

#include <cfenv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void die(const char *kind)
{
    if (std::strcmp(kind, "segv") == 0) {
        // A page with no access: a real fault, not one the sanitizers catch first.
        auto *page = static_cast<volatile int *>(::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (page != MAP_FAILED)
            page[0] = 1;
    } else if (std::strcmp(kind, "abort") == 0) {
        std::abort();
    } else if (std::strcmp(kind, "ill") == 0) {
        __builtin_trap();
    } else if (std::strcmp(kind, "fpe") == 0) {
        feenableexcept(FE_DIVBYZERO);
        volatile double zero = 0.0;
        volatile double result = 1.0 / zero;
        (void)result;
    } else if (std::strcmp(kind, "bus") == 0) {
        // A mapped page whose file was cut away under it.
        char path[] = "/tmp/nolk-crash-bus-XXXXXX";
        const int fd = ::mkstemp(path);
        ::unlink(path);
        if (fd >= 0 && ::ftruncate(fd, 4096) == 0) {
            auto *page = static_cast<volatile char *>(::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
            if (page != MAP_FAILED && ::ftruncate(fd, 0) == 0)
                page[0] = 1;
        }
    }
    std::_Exit(3); // the crash did not happen
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"Nolk"_s);
    if (argc < 2 || !nolk::DesktopCrashHandler::install())
        return 2;
    std::fputs("installed\n", stdout);
    std::fflush(stdout);
    die(argv[1]);
}
