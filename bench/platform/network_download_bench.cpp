#include "tests/support/network/hostile_http_server.h"
#include "tests/support/network/test_tls.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtNetwork/QSslConfiguration>

#include <benchmark/benchmark.h>

#include <map>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kDownloadPiece = 64 * 1024;

// The loopback servers of the download benchmarks, plain and TLS (with a
// certificate of the test authority): a Content-Length body of the asked
// size, written as the client reads.
nolk::test::HostileHttpServer &downloadServer(qint64 size, bool tls)
{
    static nolk::test::HostileHttpServer *servers[2] = {};
    nolk::test::HostileHttpServer *&server = servers[tls ? 1 : 0];
    if (!server) {
        server = new nolk::test::HostileHttpServer();
        if (tls)
            server->listenTls(nolk::test::TestTls::serverConfiguration(nolk::test::TestTls::Identity::trusted));
        else
            server->listen();
    }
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

// The test authority as a file, for the clients in other processes.
QString authorityFile()
{
    static const QString path = [] {
        const QString file = downloadTarget("authority").replace(u".bin"_s, u".pem"_s);
        QFile out(file);
        if (!nolk::test::TestTls::install() || !out.open(QIODevice::WriteOnly)
            || out.write(nolk::test::TestTls::authorityPem()) < 0)
            return QString();
        return file;
    }();
    return path;
}

QByteArray valueAfter(const QByteArray &output, QByteArrayView key)
{
    const qsizetype at = output.indexOf(key);
    return at < 0 ? QByteArray() : output.mid(at + key.size()).split('\n').value(0).trimmed();
}

// The last curl time per size and scheme, for the ratio of the engine's run after it.
std::map<std::pair<qint64, bool>, double> &curlSeconds()
{
    static std::map<std::pair<qint64, bool>, double> seconds;
    return seconds;
}

// The yardstick: curl fetching the same URL into a file in the same folder;
// the second argument is 1 for https.
void BM_CurlDownloadToFile(benchmark::State &state)
{
    const qint64 size = state.range(0);
    const bool tls = state.range(1) != 0;
    const QString curl = QStandardPaths::findExecutable(u"curl"_s);
    if (curl.isEmpty()) {
        state.SkipWithError("curl is not installed");
        return;
    }
    if (tls && authorityFile().isEmpty()) {
        state.SkipWithError("the test authority could not be made");
        return;
    }
    const QString url = downloadServer(size, tls).url(u"/download"_s).toString();
    const QString target = downloadTarget("curl");
    QStringList arguments {u"-sS"_s, u"--fail"_s, u"-o"_s, target, u"-w"_s, u"%{time_total}"_s};
    if (tls)
        arguments += {u"--cacert"_s, authorityFile()};
    double total = 0;
    for (auto _ : state) {
        const std::optional<QByteArray> output = runToEnd(curl, arguments + QStringList {url});
        if (!output || QFileInfo(target).size() != size) {
            state.SkipWithError("curl failed");
            return;
        }
        const double seconds = output->trimmed().toDouble();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    curlSeconds()[{size, tls}] = total / double(state.iterations());
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_CurlDownloadToFile)
    ->Args({128 * 1024 * 1024, 0})
    ->Args({128 * 1024 * 1024, 1})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ApiHttpManager::download of the same URL in a downloader process of its
// own: the time of the download, its peak resident size (1 KiB gives the
// fixed cost) and the ratio to curl's time in this run; the second argument
// is 1 for https.
void BM_NetworkDownloadToFile(benchmark::State &state)
{
    const qint64 size = state.range(0);
    const bool tls = state.range(1) != 0;
    const QString downloader = QCoreApplication::applicationDirPath() + u"/nolk_network_downloader"_s;
    if (!QFile::exists(downloader)) {
        state.SkipWithError("nolk_network_downloader is not built");
        return;
    }
    if (tls && authorityFile().isEmpty()) {
        state.SkipWithError("the test authority could not be made");
        return;
    }
    const QString url = downloadServer(size, tls).url(u"/download"_s).toString();
    const QString target = downloadTarget("nolk");
    QStringList arguments {url, target};
    if (tls)
        arguments.append(authorityFile());
    double total = 0;
    double peakKb = 0;
    for (auto _ : state) {
        const std::optional<QByteArray> output = runToEnd(downloader, arguments);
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
    if (const auto curl = curlSeconds().find({size, tls}); curl != curlSeconds().end() && curl->second > 0)
        state.counters["x_curl"] = total / double(state.iterations()) / curl->second;
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_NetworkDownloadToFile)
    ->Args({1024, 0})
    ->Args({128 * 1024 * 1024, 0})
    ->Args({128 * 1024 * 1024, 1})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
