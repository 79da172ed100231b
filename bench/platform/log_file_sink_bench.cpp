#include "app/services/core/desktop_log_file_sink.h"
#include "app/services/core/format_desktop_log_time.h"
#include "runtime/log/log.h"
#include "runtime/paths/standard_paths.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Runs the loop until the task ends (at most a minute).
void await(QCoro::Task<> task)
{
    bool done = false;
    [](QCoro::Task<> t, bool *flag) -> QCoro::Task<> {
        co_await std::move(t);
        *flag = true;
    }(std::move(task), &done);
    const QDeadlineTimer deadline(std::chrono::minutes(1));
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void clearLogFolder()
{
    QDir(nolk::StandardPaths::documents() + u'/' + nolk::DesktopLogFileSink::logFolderName()).removeRecursively();
}

const QString kLine = u"[ChatStream] delta received conversation=8f1c2 seq=1042 bytes=318 elapsed=12ms"_s;

// What a caller pays per line: stamp, copy and queue. Median and p99 of single
// calls. mode 0: appendLine; 1: through the log facade into the sink; 2: the
// facade with no output at all (console off, no sink): what a dropped line costs.
void BM_LogLineCallerCost(benchmark::State &state)
{
    clearLogFolder();
    auto sink = nolk::DesktopLogFileSink::create();
    await(sink->init());
    const auto mode = state.range(0);
    nolk::Log::setConsoleEnabled(false);
    if (mode == 1)
        sink->installDebugPrintBridge();
    std::vector<double> samples;
    samples.reserve(1 << 20);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (mode == 0)
            sink->appendLine(kLine);
        else
            nolk::Log::info(u"Bench", kLine);
        samples.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
        if (samples.size() % 4096 == 0) {
            state.PauseTiming();
            QCoreApplication::processEvents(); // lets the flush timer run as in an app
            state.ResumeTiming();
        }
    }
    std::sort(samples.begin(), samples.end());
    if (!samples.empty()) {
        state.counters["p50_ns"] = samples[samples.size() / 2];
        state.counters["p99_ns"] = samples[samples.size() * 99 / 100];
    }
    await(sink->flush());
    nolk::Log::setConsoleEnabled(true);
}
BENCHMARK(BM_LogLineCallerCost)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"mode"})->Iterations(200000);

// The line stamp alone.
void BM_FormatLineStamp(benchmark::State &state)
{
    const QDateTime now = QDateTime::currentDateTime();
    for (auto _ : state)
        benchmark::DoNotOptimize(nolk::FormatDesktopLogTime::formatLocalIso8601(now));
}
BENCHMARK(BM_FormatLineStamp);

// Lines per second that reach the disk, rotation and trimming included.
void BM_LogLinesToDisk(benchmark::State &state)
{
    clearLogFolder();
    auto sink = nolk::DesktopLogFileSink::create();
    await(sink->init());
    const int batch = 50000;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i)
            sink->appendLine(kLine);
        await(sink->flush());
    }
    state.SetItemsProcessed(state.iterations() * batch);
    state.SetBytesProcessed(state.iterations() * batch * (kLine.size() + 27));
}
BENCHMARK(BM_LogLinesToDisk)->Unit(benchmark::kMillisecond)->UseRealTime();

// One rotation with the folder limit walked over 300 other files.
void BM_RotateWithThreeHundredFiles(benchmark::State &state)
{
    clearLogFolder();
    const QString folder = nolk::StandardPaths::documents() + u'/' + nolk::DesktopLogFileSink::logFolderName();
    QDir().mkpath(folder);
    const QByteArray content(64 * 1024, 'o'); // 300 x 64 KiB stays under the limit: every file is walked
    for (int i = 0; i < 300; ++i) {
        QFile file(folder + u"/nolk_meeting_old_"_s + QString::number(i) + u".log"_s);
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
    }
    auto sink = nolk::DesktopLogFileSink::create();
    await(sink->init());
    const QString chunk(nolk::DesktopLogFileSink::kRotateBytes, u'r'); // one chunk, one rotation
    for (auto _ : state) {
        sink->appendLine(chunk);
        await(sink->settle());
        state.PauseTiming();
        // Keep the folder at 300 others plus the current file.
        for (const QFileInfo &info : QDir(folder).entryInfoList({u"nolk_app_*"_s}, QDir::Files, QDir::Time)) {
            if (info.absoluteFilePath() != sink->currentFilePath())
                QFile::remove(info.absoluteFilePath());
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RotateWithThreeHundredFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

} // namespace
