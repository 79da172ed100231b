#include "tests/support/hostile_http_server.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

#include <benchmark/benchmark.h>

#include <map>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kDownloadPiece = 64 * 1024;

// The loopback server of the download benchmarks: a Content-Length body of
// the asked size, written as the client reads.
nolk::test::HostileHttpServer &downloadServer(qint64 size)
{
    static nolk::test::HostileHttpServer *server = [] {
        auto *created = new nolk::test::HostileHttpServer();
        created->listen();
        return created;
    }();
    QByteArray piece(std::min(kDownloadPiece, size), '\0');
    for (qsizetype i = 0; i < piece.size(); ++i)
        piece[i] = char(i * 131 / 4099);
    server->setScript({nolk::test::HostileStep::write(nolk::test::HostileHttpServer::lengthHead(size)),
                       nolk::test::HostileStep::repeat(piece, size / piece.size())});
    return *server;
}

QString downloadTarget(const char *who)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + u"/nolk-download-bench"_s;
    QDir().mkpath(folder);
    const QString path = folder + u'/' + QString::fromLatin1(who) + u".bin"_s;
    QFile::remove(path);
    return path;
}

// Runs a program to its end with the loop turning (the server lives in this
// process); its standard output, or nothing when it failed.
std::optional<QByteArray> runToEnd(const QString &program, const QStringList &arguments)
{
    QProcess child;
    child.setProgram(program);
    child.setArguments(arguments);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bool done = false;
    QObject::connect(&child, &QProcess::finished, [&done] { done = true; });
    child.start();
    const QDeadlineTimer deadline(std::chrono::seconds(120));
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    if (!done || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return std::nullopt;
    return child.readAllStandardOutput();
}

QByteArray valueAfter(const QByteArray &output, QByteArrayView key)
{
    const qsizetype at = output.indexOf(key);
    return at < 0 ? QByteArray() : output.mid(at + key.size()).split('\n').value(0).trimmed();
}

// The last curl time per size, for the ratio of the engine's run after it.
std::map<qint64, double> &curlSeconds()
{
    static std::map<qint64, double> seconds;
    return seconds;
}

// The yardstick: curl fetching the same URL into a file in the same folder.
void BM_CurlDownloadToFile(benchmark::State &state)
{
    const qint64 size = state.range(0);
    const QString curl = QStandardPaths::findExecutable(u"curl"_s);
    if (curl.isEmpty()) {
        state.SkipWithError("curl is not installed");
        return;
    }
    const QString url = downloadServer(size).url(u"/download"_s).toString();
    const QString target = downloadTarget("curl");
    double total = 0;
    for (auto _ : state) {
        const std::optional<QByteArray> output
            = runToEnd(curl, {u"-sS"_s, u"--fail"_s, u"-o"_s, target, u"-w"_s, u"%{time_total}"_s, url});
        if (!output || QFileInfo(target).size() != size) {
            state.SkipWithError("curl failed");
            return;
        }
        const double seconds = output->trimmed().toDouble();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    curlSeconds()[size] = total / double(state.iterations());
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_CurlDownloadToFile)->Arg(128 * 1024 * 1024)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// ApiHttpManager::download of the same URL in a downloader process of its
// own: the time of the download, its peak resident size (1 KiB gives the
// fixed cost) and the ratio to curl's time in this run.
void BM_NetworkDownloadToFile(benchmark::State &state)
{
    const qint64 size = state.range(0);
    const QString downloader = QCoreApplication::applicationDirPath() + u"/nolk_network_downloader"_s;
    if (!QFile::exists(downloader)) {
        state.SkipWithError("nolk_network_downloader is not built");
        return;
    }
    const QString url = downloadServer(size).url(u"/download"_s).toString();
    const QString target = downloadTarget("nolk");
    double total = 0;
    double peakKb = 0;
    for (auto _ : state) {
        const std::optional<QByteArray> output = runToEnd(downloader, {url, target});
        if (!output || QFileInfo(target).size() != size) {
            state.SkipWithError("the download failed");
            return;
        }
        const double seconds = valueAfter(*output, "elapsed_ms=").toDouble() / 1000;
        state.SetIterationTime(seconds);
        total += seconds;
        peakKb = std::max(peakKb, valueAfter(*output, "peak_rss_kb=").toDouble());
    }
    state.counters["peak_rss_MiB"] = peakKb / 1024;
    state.counters["body_MiB"] = double(size) / (1024 * 1024);
    if (const auto curl = curlSeconds().find(size); curl != curlSeconds().end() && curl->second > 0)
        state.counters["x_curl"] = total / double(state.iterations()) / curl->second;
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_NetworkDownloadToFile)
    ->Arg(1024)
    ->Arg(128 * 1024 * 1024)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
