/*
 * Times media uploads against a fake gateway: through the upload service, as one plain PUT for
 * comparison, and through a separate uploader process whose peak memory is read. The three
 * benchmarks share one gateway, made on first use, and test files written to disk once per size.
 * Network work is started and then waited for until a flag is set, so the flags and files have to
 * outlive the request.
 */
#include "app/services/media/upload_service.h"
#include "bench/support/bench_signed_in_gateway.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>

#include <benchmark/benchmark.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The signed-in gateway with a plain PUT route beside the object store, for
// the whole run.
nolk::bench::SignedInGateway &mediaUploadBenchWorld()
{
    // A static pointer and not a static object: the gateway is made on the first call, and its
    // destructor does not run at exit.
    static auto *world = new nolk::bench::SignedInGateway([](nolk::test::FakeGateway &gateway) {
        gateway.route("PUT", u"/bench/plain-put"_s, nolk::test::FakeResponse::raw({}, "text/plain"));
    });
    return *world;
}

// A file of `size` bytes that differ along it, made once per size.
QString mediaBenchFile(qint64 size)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + u"/nolk-media-bench"_s;
    QDir().mkpath(folder);
    const QString path = folder + u"/upload-"_s + QString::number(size) + u".bin"_s;
    // The size is the whole test for reuse: a file cut short by a stopped run has another size and
    // is written again.
    if (QFileInfo(path).size() == size)
        return path;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    QByteArray chunk(1024 * 1024, '\0');
    for (qint64 written = 0; written < size;) {
        // The value follows the position in the file and grows by one about every 31 bytes (4099 /
        // 131): positions 0 to 31 give 0, position 32 gives 1. As `written` is part of it, the
        // second chunk does not begin like the first.
        for (qsizetype i = 0; i < chunk.size(); ++i)
            chunk[i] = char((written + i) * 131 / 4099);
        const qint64 count = std::min<qint64>(chunk.size(), size - written);
        file.write(chunk.constData(), count);
        written += count;
    }
    return path;
}

// The upload service to the object store: one signed PUT up to 5 MiB, parts above.
void BM_MediaUploadServiceToObjectStore(benchmark::State &state)
{
    nolk::bench::SignedInGateway &world = mediaUploadBenchWorld();
    if (!world.auth->session()) {
        state.SkipWithError("the fake account service did not sign in");
        return;
    }
    const qint64 size = state.range(0);
    const QString path = mediaBenchFile(size);
    for (auto _ : state) {
        bool done = false;
        bool uploaded = false;
        // The lambda takes parameters and captures nothing: parameters are copied into the
        // coroutine's frame, while captures would go with the lambda object at the end of this
        // statement, before the upload is done. The service is a local of the coroutine and so
        // lives across the co_await.
        [](std::shared_ptr<nolk::AuthService> auth, QString file, bool *ok, bool *flag) -> QCoro::Task<> {
            nolk::UploadService service(auth);
            QCoro::Task<std::optional<nolk::PresignResult>> uploading
                = service.uploadFile(u"application/octet-stream"_s, u"bench.bin"_s, file);
            const std::optional<nolk::PresignResult> result = co_await std::move(uploading);
            *ok = result.has_value();
            *flag = true;
        }(world.auth, path, &uploaded, &done);
        nolk::bench::spinUntil(done);
        if (!uploaded) {
            state.SkipWithError("the upload failed");
            return;
        }
    }
    // With UseRealTime() the rate is taken over wall time, which counts the waiting that CPU time
    // would miss.
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_MediaUploadServiceToObjectStore)
    ->Arg(5 * 1024 * 1024)
    ->Arg(50 * 1024 * 1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same bytes from the same file in one plain PUT to the same server.
void BM_MediaPlainHttpPut(benchmark::State &state)
{
    nolk::bench::SignedInGateway &world = mediaUploadBenchWorld();
    const qint64 size = state.range(0);
    const QString path = mediaBenchFile(size);
    QNetworkAccessManager network;
    QNetworkRequest request(world.gateway.url(u"/bench/plain-put"_s));
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/octet-stream"_s);
    for (auto _ : state) {
        // Opened anew for every iteration, so the PUT reads from the first byte. Opening is inside
        // the timing, as the upload service too is given just a path.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("the file did not open");
            return;
        }
        bool done = false;
        // The manager reads from the device while the event loop runs, so the file has to stay
        // open until the reply has finished.
        QNetworkReply *reply = network.put(request, &file);
        QObject::connect(reply, &QNetworkReply::finished, [&done] { done = true; });
        nolk::bench::spinUntil(done);
        const bool ok = reply->error() == QNetworkReply::NoError;
        delete reply;
        if (!ok) {
            state.SkipWithError("the plain PUT failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_MediaPlainHttpPut)
    ->Arg(5 * 1024 * 1024)
    ->Arg(50 * 1024 * 1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Peak resident size of an uploader process of its own (the store stays in
// this one) for a file of the given size; 1 KiB gives the fixed cost.
void BM_MediaUploaderPeakRss(benchmark::State &state)
{
    nolk::bench::SignedInGateway &world = mediaUploadBenchWorld();
    const qint64 size = state.range(0);
    const QString path = mediaBenchFile(size);
    const QString uploader = QCoreApplication::applicationDirPath() + u"/nolk_media_uploader"_s;
    if (!QFile::exists(uploader)) {
        state.SkipWithError("nolk_media_uploader is not built");
        return;
    }
    int run = 0;
    double peakKb = 0;
    for (auto _ : state) {
        QProcess child;
        child.setProgram(uploader);
        // A new key each time: no saved state to resume from.
        child.setArguments({world.gateway.baseUrl().toString(), path,
                            u"rss-bench-"_s + QString::number(size) + u'-' + QString::number(++run)});
        bool done = false;
        QObject::connect(&child, &QProcess::finished, [&done] { done = true; });
        child.start();
        nolk::bench::spinUntil(done);
        const QByteArray output = child.readAllStandardOutput();
        const qsizetype at = output.indexOf("peak_rss_kb=");
        // A program that cannot be started emits no finished signal, so the flag is tested before
        // the exit code.
        if (!done || child.exitCode() != 0 || at < 0) {
            state.SkipWithError("the uploader failed");
            return;
        }
        // 12 is the length of "peak_rss_kb=": a line "peak_rss_kb=20480" gives 20480, reported
        // below as 20 MiB.
        peakKb = output.mid(at + 12).split('\n').value(0).toDouble();
    }
    state.counters["peak_rss_MiB"] = peakKb / 1024;
    state.counters["file_MiB"] = double(size) / (1024 * 1024);
}
BENCHMARK(BM_MediaUploaderPeakRss)
    ->Arg(1024)
    ->Arg(50 * 1024 * 1024)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
