// Cold start: from starting the process to the first painted frame of its
// window, and the resident memory then; the application beside a bare Qt
// Widgets window measured the same way.
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

void coldStart(benchmark::State &state, const QString &helper)
{
    const QString program = QCoreApplication::applicationDirPath() + u'/' + helper;
    double rss = 0;
    for (auto _ : state) {
        QTemporaryDir home; // a first start every time: nothing stored yet
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_s, home.path());
        environment.insert(u"XDG_DATA_HOME"_s, home.path() + u"/.local/share"_s);
        environment.insert(u"XDG_CONFIG_HOME"_s, home.path() + u"/.config"_s);
        environment.insert(u"XDG_RUNTIME_DIR"_s, home.path());
        // On the X display it is given, so the frame is one the X server shows.
        if (!environment.contains(u"QT_QPA_PLATFORM"_s))
            environment.insert(u"QT_QPA_PLATFORM"_s,
                               environment.value(u"DISPLAY"_s).isEmpty() ? u"offscreen"_s : u"xcb"_s);
        QProcess process;
        process.setProcessEnvironment(environment);
        QElapsedTimer clock;
        clock.start();
        process.start(program);
        if (!process.waitForReadyRead(30000)) {
            state.SkipWithError("the helper did not report");
            break;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        const QByteArray line = process.readAllStandardOutput().trimmed();
        rss = line.mid(line.indexOf('=') + 1).toDouble();
        process.waitForFinished(10000);
    }
    state.counters["rss_mb"] = rss / (1024.0 * 1024.0);
}

void BM_ColdStartNolkToRootViewFrame(benchmark::State &state)
{
    coldStart(state, u"startup_probe"_s);
}
BENCHMARK(BM_ColdStartNolkToRootViewFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ColdStartMinimalQtWindow(benchmark::State &state)
{
    coldStart(state, u"startup_minimal_window"_s);
}
BENCHMARK(BM_ColdStartMinimalQtWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
