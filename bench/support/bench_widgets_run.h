#pragma once

#include "bench/support/bench_run.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <functional>

namespace nolk::bench {

// The main of a benchmark of widgets: a private home, the offscreen platform
// unless the caller chose one, an application, then `prepare` before the runs.
inline int runWidgetBenchmarks(int argc, char **argv, const std::function<void()> &prepare = {})
{
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (prepare)
        prepare();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    return runSelectedBenchmarks();
}

} // namespace nolk::bench
