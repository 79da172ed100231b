// Starts the real application the way the host does and reports, once the
// root view's first frame is in the main window, the resident memory on stdout.
#include "app/app/app_entry.h"
#include "app/app/app_start_progress.h"
#include "host/app/main_window_channel.h"
#include "runtime/channels/plugin_registrar.h"
#include "runtime/log/log.h"
#include "runtime/windows/multi_window_layer.h"

#include <QtCore/QFile>
#include <QtWidgets/QApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

static long long residentBytes()
{
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(1).toLongLong() * 4096;
}

// With NOLK_PROBE_SMAPS set, the process's mappings and status at the first
// frame are copied to that file, for a breakdown of what is resident; with
// NOLK_PROBE_STOP set too, the probe then stops itself, so that its page map
// can be read from outside (/proc/PID/pagemap) before it exits.
static void copyMappings()
{
    const char *target = std::getenv("NOLK_PROBE_SMAPS");
    if (!target || !*target)
        return;
    QFile out(QString::fromLocal8Bit(target));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    for (const QString &source : {u"/proc/self/status"_s, u"/proc/self/smaps"_s}) {
        QFile in(source);
        if (in.open(QIODevice::ReadOnly))
            out.write(in.readAll());
    }
    out.close();
    if (std::getenv("NOLK_PROBE_STOP"))
        raise(SIGSTOP);
}

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(u"Nolk"_s);
    nolk::Log::setMinimumLevel(nolk::LogLevel::Warning);
    nolk::MultiWindowLayer::startForEngine();
    nolk::PluginRegistrar registrar;
    registrar.loadPlugin(QCoreApplication::applicationDirPath() + u"/libnolk_system_audio.so"_s);
    nolk::MainWindowChannel mainWindowChannel;
    // Queued: the signal comes from inside the paint, before the frame has been
    // flushed to the window.
    QObject::connect(
        &nolk::AppStartProgress::instance(), &nolk::AppStartProgress::firstFrame, &application,
        [] {
            const long long resident = residentBytes();
            copyMappings();
            std::printf("rss=%lld\n", resident);
            std::fflush(stdout);
            QCoreApplication::exit(0);
        },
        Qt::QueuedConnection);
    nolk::AppEntry::start();
    return QApplication::exec();
}
