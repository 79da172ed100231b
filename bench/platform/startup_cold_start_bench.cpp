// Cold start: from starting the process to the first painted frame of its
// window, and the resident memory then; the application beside a bare Qt
// Widgets window measured the same way. The two start in turn, so that both
// see the same machine, and the medians are compared: a cold start on a
// shared machine has outliers that would swamp a mean.
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct Start {
    double ms = 0;
    double rssMb = 0;
};

std::optional<Start> coldStart(const QString &helper)
{
    const QString program = QCoreApplication::applicationDirPath() + u'/' + helper;
    QTemporaryDir home; // a first start every time: nothing stored yet
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, home.path());
    environment.insert(u"XDG_DATA_HOME"_s, home.path() + u"/.local/share"_s);
    environment.insert(u"XDG_CONFIG_HOME"_s, home.path() + u"/.config"_s);
    environment.insert(u"XDG_RUNTIME_DIR"_s, home.path());
    // On the X display it is given, so the frame is one the X server shows.
    if (!environment.contains(u"QT_QPA_PLATFORM"_s))
        environment.insert(u"QT_QPA_PLATFORM"_s, environment.value(u"DISPLAY"_s).isEmpty() ? u"offscreen"_s : u"xcb"_s);
    QProcess process;
    process.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    process.start(program);
    if (!process.waitForReadyRead(30000))
        return std::nullopt;
    Start start;
    start.ms = double(clock.nsecsElapsed()) / 1e6;
    const QByteArray line = process.readAllStandardOutput().trimmed();
    start.rssMb = line.mid(line.indexOf('=') + 1).toDouble() / (1024.0 * 1024.0);
    process.waitForFinished(10000);
    return start;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void BM_ColdStartToFirstFrame(benchmark::State &state)
{
    std::vector<double> nolkMs, bareMs, nolkRss, bareRss;
    for (auto _ : state) {
        const std::optional<Start> bare = coldStart(u"startup_minimal_window"_s);
        const std::optional<Start> nolk = coldStart(u"startup_probe"_s);
        if (!bare || !nolk) {
            state.SkipWithError("a helper did not report");
            break;
        }
        state.SetIterationTime(nolk->ms / 1e3);
        nolkMs.push_back(nolk->ms);
        bareMs.push_back(bare->ms);
        nolkRss.push_back(nolk->rssMb);
        bareRss.push_back(bare->rssMb);
    }
    const double nolk = median(nolkMs), bare = median(bareMs);
    state.counters["nolk_ms"] = nolk;
    state.counters["bare_ms"] = bare;
    state.counters["time_ratio"] = bare > 0 ? nolk / bare : 0;
    const double nolkMb = median(nolkRss), bareMb = median(bareRss);
    state.counters["nolk_rss_mb"] = nolkMb;
    state.counters["bare_rss_mb"] = bareMb;
    state.counters["rss_ratio"] = bareMb > 0 ? nolkMb / bareMb : 0;
}
BENCHMARK(BM_ColdStartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace
