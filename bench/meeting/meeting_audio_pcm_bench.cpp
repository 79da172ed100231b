/*
 * Measures how fast a long PCM recording becomes a WAV file and how far resident memory rises
 * meanwhile, from the figures the Linux kernel gives under /proc/self. The source file is written
 * once before the timing. Then each iteration resets the peak, notes the current size, runs the
 * preparation coroutine to its end and compares the new peak with that size.
 */
#include "app/network/http/api_http_types.h"
#include "app/services/meeting/recordings/meeting_audio_pcm.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// A resident-memory figure of /proc/self/status, in kB.
qint64 meetingPcmBenchStatusKb(QByteArrayView field)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "VmRSS: 20480 kB" loses the field name and the blanks around the rest, then
    // gives its first word, 20480. The result is -1 when the file does not open or the field is
    // not there.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The peak resident size starts again from the current one.
void meetingPcmBenchResetPeak()
{
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// About a six-hour meeting: 700 MB of 16 kHz mono PCM turned into a WAV file.
// "MB_per_s" is the throughput (goal: at least 200), "rss_growth_MB" the peak
// resident size above the one at the start (goal: at most 32).
void BM_MeetingPcmToWav(benchmark::State &state)
{
    const qint64 size = 700LL * 1000 * 1000;
    const QString source = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + u"/bench-meeting.pcm"_s;
    {
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            state.SkipWithError("cannot write the source");
            return;
        }
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (qsizetype i = 0; i < chunk.size(); ++i)
            chunk[i] = char(i * 13);
        // 700,000,000 bytes take 668 writes: 667 full chunks and a last one of 599,808 bytes.
        for (qint64 written = 0; written < size; written += chunk.size())
            file.write(chunk.constData(), std::min<qint64>(chunk.size(), size - written));
    }
    double rssGrowthMb = 0;
    for (auto _ : state) {
        // The kernel's peak covers the life of the process, so without the reset an earlier,
        // higher peak would count as growth of this iteration.
        meetingPcmBenchResetPeak();
        const qint64 before = meetingPcmBenchStatusKb("VmRSS:");
        std::optional<nolk::Result<QString, nolk::MeetingPcmFailure>> done;
        [](QString from, std::optional<nolk::Result<QString, nolk::MeetingPcmFailure>> *out) -> QCoro::Task<> {
            *out = co_await nolk::prepareMeetingPcmAudio(std::move(from), nolk::ApiHttpCancelToken::create());
        }(source, &done);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        rssGrowthMb = std::max(rssGrowthMb, double(meetingPcmBenchStatusKb("VmHWM:") - before) / 1024.0);
        if (!done->isSuccess()) {
            state.SkipWithError("the preparation failed");
            // Leaves the loop and not the function, so that the source file is still removed.
            break;
        }
        nolk::removePreparedMeetingPcmAudio(done->value());
    }
    QFile::remove(source);
    state.SetBytesProcessed(state.iterations() * size);
    // A rate in units of 10^6 bytes over wall time: 3.5 s for one iteration is 200 MB/s.
    state.counters["MB_per_s"]
        = benchmark::Counter(double(state.iterations()) * double(size) / 1e6, benchmark::Counter::kIsRate);
    state.counters["rss_growth_MB"] = rssGrowthMb;
}
BENCHMARK(BM_MeetingPcmToWav)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
