#include "bench/support/bench_run.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

// Benchmarks run with a loop (channel replies are queued) and a private home.
int main(int argc, char **argv)
{
    // A display reached through the caller's home stays reachable from the private one.
    const QString callerAuthority = QDir::home().filePath(u".Xauthority"_s);
    if (qEnvironmentVariableIsEmpty("XAUTHORITY") && QFile::exists(callerAuthority))
        qputenv("XAUTHORITY", QFile::encodeName(callerAuthority));
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + u"/.local/share"_s));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + u"/.config"_s));
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(u"Nolk"_s);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    return nolk::bench::runSelectedBenchmarks();
}
